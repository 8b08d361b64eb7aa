package hevra.pym;

/** An export's failure, thrown by {@link PymExporter}. */
public class PymExportException extends PymException {
    private static final long serialVersionUID = 1L;

    /**
     * Made by the native library when an export fails.
     *
     * @param message the toolkit's message
     * @param noteId the note the failure arose on; 0 for none
     * @param tamselErrorCode the groupware interface's status; 0 for the toolkit's own failures
     * @param tamselException whether the groupware interface's status is behind the failure
     * @param databaseServer the server of the database exported; null for none
     * @param databasePath the path of that database; null for none
     */
    public PymExportException(String message, int noteId, int tamselErrorCode, boolean tamselException,
                              String databaseServer, String databasePath) {
        super(message, noteId, tamselErrorCode, tamselException, databaseServer, databasePath);
    }

    @Override
    public boolean isExportException() {
        return true;
    }
}
