package hevra.pym;

public class PymImportException extends PymException {
    public PymImportException(String message, int handle) {
        super(message, handle);
    }

    private PymImportExceptionSub importSub() {
        return new PymImportExceptionSub(cpp_object);
    }

    /** Where the parser stopped; 0 when the failure was not the parser's. */
    public int getLineNumber() {
        return importSub().getPymLineNumber(0);
    }

    public int getColumnNumber() {
        return importSub().getPymColumnNumber(0);
    }

    public String getInputFileName() {
        return importSub().getPymInputFileName(0);
    }

    public boolean isParserException() {
        return importSub().isPymParserException(0);
    }
}
