package hevra.pym;

import java.io.BufferedOutputStream;

/**
 * Writes a groupware database, one design element, one note or the ACL as a Pym document into a
 * Java stream. The document is made in memory first, then written to the stream and flushed;
 * the stream is not closed.
 */
public class PymExporter extends PymBase {
    private PymProgressListener progressListener;

    /**
     * An exporter on a session.
     *
     * @param session an initialised session, which must outlive the exporter
     */
    public PymExporter(PymSession session) {
        own(CreatePymexporter2(session));
    }

    private native int CreatePymexporter2(PymSession session);

    /**
     * Exports the documents of the database. The database is opened for the run when it is not
     * open, and closed again after it.
     *
     * @param database the database
     * @param stream where the document goes
     * @throws NullPointerException when the database or the stream is null
     * @throws IllegalStateException when this exporter or the database was destroyed, or when this
     *     exporter's own progress listener calls it during its export ("the exporter is busy")
     * @throws PymException when the export fails (a {@link PymExportException})
     */
    public native void Pymexport(PymDatabase database, BufferedOutputStream stream) throws PymException;

    /**
     * Exports one note.
     *
     * @param database the database
     * @param stream where the document goes
     * @param noteId the note's ID in the database (read as unsigned)
     * @throws NullPointerException when the database or the stream is null
     * @throws IllegalStateException when this exporter or the database was destroyed, or when this
     *     exporter's own progress listener calls it during its export ("the exporter is busy")
     * @throws PymException when the export fails, as for a note that does not exist
     */
    public native void Pymexport(PymDatabase database, BufferedOutputStream stream, int noteId) throws PymException;

    /**
     * Exports one design element found by its name or alias.
     *
     * @param database the database
     * @param stream where the document goes
     * @param name the element's name or alias; must not be null
     * @throws NullPointerException when the database, the stream or the name is null
     * @throws IllegalStateException when this exporter or the database was destroyed, or when this
     *     exporter's own progress listener calls it during its export ("the exporter is busy")
     * @throws PymException when the export fails, as for a name that no element has
     */
    public native void Pymexport(PymDatabase database, BufferedOutputStream stream, String name) throws PymException;

    /**
     * Exports the notes of a class, or the design element of that class and name.
     *
     * @param database the database
     * @param stream where the document goes
     * @param noteClass a mask of note classes: 1 the documents, 0x7FFE all design, 0x10000 the
     *     ACL alone
     * @param name a design element's name or alias; empty for every note of the class. Must not
     *     be null.
     * @throws NullPointerException when the database, the stream or the name is null
     * @throws IllegalStateException when this exporter or the database was destroyed, or when this
     *     exporter's own progress listener calls it during its export ("the exporter is busy")
     * @throws PymException when the export fails
     */
    public native void Pymexport(PymDatabase database, BufferedOutputStream stream, int noteClass, String name)
            throws PymException;

    /**
     * The exporter's options.
     *
     * @return a new object holding a copy (its user destroys it); changing it changes the
     *     exporter only through {@link #setPymExportOptions}
     */
    public native PymExportOptions getPymExportOptions();

    /**
     * Sets the exporter's options from a copy of these.
     *
     * @param options the options; they stay the caller's
     */
    public native void setPymExportOptions(PymExportOptions options);

    /**
     * Sets who is told how far a database export has come. It is called on the thread that
     * runs {@code Pymexport}, after each note written, with the notes written and the notes
     * selected; an exception it throws stops the export and is thrown by {@code Pymexport}
     * (see {@link PymProgressListener}).
     *
     * @param listener the listener; null for none (the default)
     */
    public void setPymProgressListener(PymProgressListener listener) {
        progressListener = listener;
    }

    /**
     * Who is told how far an export has come.
     *
     * @return the listener, or null
     */
    public PymProgressListener getPymProgressListener() {
        return progressListener;
    }

    /**
     * The version of the document language that the exporter writes.
     *
     * @return the version, as 1.01
     */
    public native double PymgetSchemaVersion();
}
