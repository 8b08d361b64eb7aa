package hevra.pym;

public class PymImportException extends PymException {
    public PymImportException(String message, int handle) {
        super(message, handle);
    }
}
