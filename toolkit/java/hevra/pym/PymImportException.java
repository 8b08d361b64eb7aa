package hevra.pym;

/**
 * An import's failure, thrown by {@link PymImporter}; its message reads
 * {@code FILE:LINE: cause}, or {@code FILE:LINE:COLUMN: cause} for the parser's.
 */
public class PymImportException extends PymException {
    /**
     * Made by the native library when an import fails.
     *
     * @param message the toolkit's message
     * @param handle the library's handle of its copy of the failure
     */
    public PymImportException(String message, int handle) {
        super(message, handle);
    }

    private PymImportExceptionSub importSub() {
        return new PymImportExceptionSub(cpp_object);
    }

    /**
     * Where the failure arose: the parser's line, or the line of the element being read.
     *
     * @return the line, from 1; 0 when no line is known
     */
    public int getLineNumber() {
        return importSub().getPymLineNumber(0);
    }

    /**
     * The parser's column.
     *
     * @return the column, from 1; 0 when the failure was not the parser's
     */
    public int getColumnNumber() {
        return importSub().getPymColumnNumber(0);
    }

    /**
     * The document's name as the message gives it; an import from a Java stream reads from
     * memory, so it is {@code "PymImporter"}.
     *
     * @return the name; empty after {@link #destroy}
     */
    public String getInputFileName() {
        return importSub().getPymInputFileName(0);
    }

    /**
     * Whether the XML parser failed (a document that is not well formed or not valid).
     *
     * @return true for the parser's failure
     */
    public boolean isParserException() {
        return importSub().isPymParserException(0);
    }
}
