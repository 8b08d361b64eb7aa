package hevra.pym;

/**
 * A toolkit failure: its message and values, read through the methods below. It holds nothing
 * of the toolkit's, so it need not be destroyed; {@link #destroy} still empties it.
 */
public class PymException extends Exception {
    private static final long serialVersionUID = 1L;

    /** The note the failure arose on; 0 for none. */
    private int noteId;
    /** The groupware interface's status; 0 for the toolkit's own failures. */
    private int tamselErrorCode;
    /** Whether the groupware interface's status is behind the failure. */
    private boolean tamselException;
    /** The server of the database the failure arose in; null for none. */
    private String databaseServer;
    /** The path of that database; null for none. */
    private String databasePath;

    /**
     * Made by the native library when a toolkit call fails.
     *
     * @param message the toolkit's message
     * @param noteId the note the failure arose on; 0 for none
     * @param tamselErrorCode the groupware interface's status; 0 for the toolkit's own failures
     * @param tamselException whether the groupware interface's status is behind the failure
     * @param databaseServer the server of the database the failure arose in; null for none
     * @param databasePath the path of that database; null for none
     */
    public PymException(String message, int noteId, int tamselErrorCode, boolean tamselException,
                        String databaseServer, String databasePath) {
        super(message);
        this.noteId = noteId;
        this.tamselErrorCode = tamselErrorCode;
        this.tamselException = tamselException;
        this.databaseServer = databaseServer;
        this.databasePath = databasePath;
    }

    /**
     * The database the failure arose in.
     *
     * @return a new object naming it (not opened; its user may destroy it), or null when the
     *     failure was not about a database, or after {@link #destroy}
     */
    public PymDatabase getDatabase() {
        return databasePath == null ? null : new PymDatabase(databaseServer, databasePath);
    }

    /**
     * The note the failure arose on.
     *
     * @return the note ID; 0 when the failure was not about one note
     */
    public int getNoteID() {
        return noteId;
    }

    /**
     * The groupware interface's status behind the failure.
     *
     * @return the status; 0 when the failure was the toolkit's own
     */
    public int getTamselErrorCode() {
        return tamselErrorCode;
    }

    /**
     * Whether an export failed.
     *
     * @return true for an export's failure
     */
    public boolean isExportException() {
        return false;
    }

    /**
     * Whether an import failed.
     *
     * @return true for an import's failure
     */
    public boolean isImportException() {
        return false;
    }

    /**
     * Whether the groupware interface failed (then {@link #getTamselErrorCode} says how).
     *
     * @return true when its status is behind the failure
     */
    public boolean isTamselException() {
        return tamselException;
    }

    /**
     * Empties the values read above (the message stays); a second call does nothing. Nothing
     * needs freeing: an exception never destroyed costs only its Java memory.
     */
    public void destroy() {
        noteId = 0;
        tamselErrorCode = 0;
        tamselException = false;
        databaseServer = null;
        databasePath = null;
    }
}
