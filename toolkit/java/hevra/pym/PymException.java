package hevra.pym;

/** A toolkit failure; it owns a copy of the toolkit's exception. */
public class PymException extends Exception {
    protected int cpp_object;

    public PymException(String message, int handle) {
        super(message);
        cpp_object = handle;
    }

    private PymExceptionSub sub() {
        return new PymExceptionSub(cpp_object);
    }

    public PymDatabase getDatabase() {
        return sub().getPymDatabase(0);
    }

    public int getNoteID() {
        return sub().getPymNoteID(0);
    }

    public int getTamselErrorCode() {
        return sub().getPymTamselErrorCode(0);
    }

    public boolean isExportException() {
        return sub().isPymExportException(0);
    }

    public boolean isImportException() {
        return sub().isPymImportException(0);
    }

    public boolean isTamselException() {
        return sub().isPymTamselException(0);
    }

    /** Deletes the toolkit copy. */
    public void destroy() {
        sub().destroyPymBase();
        cpp_object = 0;
    }
}
