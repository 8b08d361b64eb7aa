package hevra.pym;

/** Reads the parser's part of the toolkit exception behind a PymImportException; the argument is not used. */
public class PymImportExceptionSub extends PymBase {
    public PymImportExceptionSub(int handle) {
        super(handle);
    }

    public native int getPymColumnNumber(int unused);

    public native int getPymLineNumber(int unused);

    public native String getPymInputFileName(int unused);

    public native boolean isPymParserException(int unused);
}
