package hevra.pym;

/**
 * Reads the parser's part of a toolkit exception by its handle. A {@link PymImportException}
 * holds its values itself and no handle, so callers use the exception's own methods; this class
 * is kept for code that names it. The int argument of each method is not used.
 */
public class PymImportExceptionSub extends PymBase {
    /**
     * Reads the toolkit exception of that handle; it stays the {@link PymImportException}'s.
     *
     * @param handle the exception's handle
     */
    public PymImportExceptionSub(int handle) {
        super(handle);
    }

    /**
     * See {@link PymImportException#getColumnNumber}.
     *
     * @param unused not used
     * @return the column, or 0
     */
    public native int getPymColumnNumber(int unused);

    /**
     * See {@link PymImportException#getLineNumber}.
     *
     * @param unused not used
     * @return the line, or 0
     */
    public native int getPymLineNumber(int unused);

    /**
     * See {@link PymImportException#getInputFileName}.
     *
     * @param unused not used
     * @return the name, or empty
     */
    public native String getPymInputFileName(int unused);

    /**
     * See {@link PymImportException#isParserException}.
     *
     * @param unused not used
     * @return true for the parser's failure
     */
    public native boolean isPymParserException(int unused);
}
