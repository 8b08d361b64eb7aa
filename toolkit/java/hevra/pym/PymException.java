package hevra.pym;

/**
 * A toolkit failure. It owns a copy of the toolkit's exception, read through the methods below,
 * which its user frees with {@link #destroy}; after that they read as empty.
 */
public class PymException extends Exception {
    /** The handle of the toolkit's copy of the failure; 0 once destroyed. */
    protected int cpp_object;

    /**
     * Made by the native library when a toolkit call fails.
     *
     * @param message the toolkit's message
     * @param handle the library's handle of its copy of the failure
     */
    public PymException(String message, int handle) {
        super(message);
        cpp_object = handle;
    }

    private PymExceptionSub sub() {
        return new PymExceptionSub(cpp_object);
    }

    /**
     * The database the failure arose in.
     *
     * @return a new object bound to a copy of it (its user destroys it), or null after
     *     {@link #destroy}
     */
    public PymDatabase getDatabase() {
        return sub().getPymDatabase(0);
    }

    /**
     * The note the failure arose on.
     *
     * @return the note ID; 0 when the failure was not about one note
     */
    public int getNoteID() {
        return sub().getPymNoteID(0);
    }

    /**
     * The groupware interface's status behind the failure.
     *
     * @return the status; 0 when the failure was the toolkit's own
     */
    public int getTamselErrorCode() {
        return sub().getPymTamselErrorCode(0);
    }

    /**
     * Whether an export failed.
     *
     * @return true for an export's failure
     */
    public boolean isExportException() {
        return sub().isPymExportException(0);
    }

    /**
     * Whether an import failed.
     *
     * @return true for an import's failure
     */
    public boolean isImportException() {
        return sub().isPymImportException(0);
    }

    /**
     * Whether the groupware interface failed (then {@link #getTamselErrorCode} says how).
     *
     * @return true when its status is behind the failure
     */
    public boolean isTamselException() {
        return sub().isPymTamselException(0);
    }

    /** Deletes the toolkit copy; a second call does nothing. */
    public void destroy() {
        sub().destroyPymBase();
        cpp_object = 0;
    }
}
