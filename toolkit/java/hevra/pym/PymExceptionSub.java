package hevra.pym;

/**
 * Reads a toolkit exception by its handle. A {@link PymException} holds its values itself and
 * no handle, so callers use the exception's own methods; this class is kept for code that
 * names it. The int argument of each method is not used.
 */
public class PymExceptionSub extends PymBase {
    /**
     * Reads the toolkit exception of that handle; it stays the {@link PymException}'s.
     *
     * @param handle the exception's handle
     */
    public PymExceptionSub(int handle) {
        super(handle);
    }

    /**
     * See {@link PymException#getDatabase}.
     *
     * @param unused not used
     * @return a new database object, or null
     */
    public native PymDatabase getPymDatabase(int unused);

    /**
     * See {@link PymException#getNoteID}.
     *
     * @param unused not used
     * @return the note ID, or 0
     */
    public native int getPymNoteID(int unused);

    /**
     * See {@link PymException#getTamselErrorCode}.
     *
     * @param unused not used
     * @return the status, or 0
     */
    public native int getPymTamselErrorCode(int unused);

    /**
     * See {@link PymException#isExportException}.
     *
     * @param unused not used
     * @return true for an export's failure
     */
    public native boolean isPymExportException(int unused);

    /**
     * See {@link PymException#isImportException}.
     *
     * @param unused not used
     * @return true for an import's failure
     */
    public native boolean isPymImportException(int unused);

    /**
     * See {@link PymException#isTamselException}.
     *
     * @param unused not used
     * @return true when the groupware interface's status is behind the failure
     */
    public native boolean isPymTamselException(int unused);
}
