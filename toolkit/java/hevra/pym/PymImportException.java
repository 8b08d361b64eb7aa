package hevra.pym;

/**
 * An import's failure, thrown by {@link PymImporter}; its message reads
 * {@code FILE:LINE: cause}, or {@code FILE:LINE:COLUMN: cause} for the parser's.
 */
public class PymImportException extends PymException {
    private static final long serialVersionUID = 1L;

    /** The line the failure arose on; 0 for none. */
    private int lineNumber;
    /** The parser's column; 0 for none. */
    private int columnNumber;
    /** The document's name as the message gives it; null for none. */
    private String inputFileName;
    /** Whether the XML parser failed. */
    private boolean parserException;

    /**
     * Made by the native library when an import fails.
     *
     * @param message the toolkit's message
     * @param noteId the note the failure arose on; 0 for none
     * @param tamselErrorCode the groupware interface's status; 0 for the toolkit's own failures
     * @param tamselException whether the groupware interface's status is behind the failure
     * @param databaseServer the server of the database imported into; null for none
     * @param databasePath the path of that database; null for none
     * @param lineNumber the line the failure arose on; 0 for none
     * @param columnNumber the parser's column; 0 for none
     * @param inputFileName the document's name as the message gives it; null for none
     * @param parserException whether the XML parser failed
     */
    public PymImportException(String message, int noteId, int tamselErrorCode, boolean tamselException,
                              String databaseServer, String databasePath, int lineNumber, int columnNumber,
                              String inputFileName, boolean parserException) {
        super(message, noteId, tamselErrorCode, tamselException, databaseServer, databasePath);
        this.lineNumber = lineNumber;
        this.columnNumber = columnNumber;
        this.inputFileName = inputFileName;
        this.parserException = parserException;
    }

    @Override
    public boolean isImportException() {
        return true;
    }

    /**
     * Where the failure arose: the parser's line, or the line of the element being read.
     *
     * @return the line, from 1; 0 when no line is known
     */
    public int getLineNumber() {
        return lineNumber;
    }

    /**
     * The parser's column.
     *
     * @return the column, from 1; 0 when the failure was not the parser's
     */
    public int getColumnNumber() {
        return columnNumber;
    }

    /**
     * The document's name as the message gives it; an import from a Java stream reads from
     * memory, so it is {@code "PymImporter"}.
     *
     * @return the name; empty after {@link #destroy}
     */
    public String getInputFileName() {
        return inputFileName == null ? "" : inputFileName;
    }

    /**
     * Whether the XML parser failed (a document that is not well formed or not valid).
     *
     * @return true for the parser's failure
     */
    public boolean isParserException() {
        return parserException;
    }

    /** Empties the values read above (the message stays); a second call does nothing. */
    @Override
    public void destroy() {
        super.destroy();
        lineNumber = 0;
        columnNumber = 0;
        inputFileName = null;
        parserException = false;
    }
}
