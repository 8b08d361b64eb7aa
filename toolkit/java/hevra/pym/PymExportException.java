package hevra.pym;

public class PymExportException extends PymException {
    public PymExportException(String message, int handle) {
        super(message, handle);
    }
}
