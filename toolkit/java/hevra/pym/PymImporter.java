package hevra.pym;

import java.io.IOException;
import java.io.InputStream;

/**
 * Reads a Pym document from a Java stream and rebuilds from it the notes, the ACL and the
 * properties of a groupware database. The stream is read to its end (not only what is
 * available at once) before the import starts, and is not closed.
 */
public class PymImporter extends PymBase {
    private PymProgressListener progressListener;

    /**
     * An importer on a session.
     *
     * @param session an initialised session, which must outlive the importer
     */
    public PymImporter(PymSession session) {
        own(CreatePymimporter2(session));
    }

    private native int CreatePymimporter2(PymSession session);

    /**
     * Imports into the database that the document's root "database" element names (its
     * {@code path} attribute).
     *
     * @param stream the document, in any encoding that its XML declaration names
     * @throws IllegalStateException when this importer's own progress listener calls it during its
     *     import ("the importer is busy")
     * @throws PymException when the import fails (a {@link PymImportException})
     * @throws IOException when reading the stream fails; the database is not touched
     */
    public native void Pymimport(InputStream stream) throws PymException, IOException;

    /**
     * Imports into that database.
     *
     * @param stream the document
     * @param database the database; must not be null (null does nothing)
     * @throws IllegalStateException when this importer's own progress listener calls it during its
     *     import ("the importer is busy")
     * @throws PymException when the import fails (a {@link PymImportException})
     * @throws IOException when reading the stream fails; the database is not touched
     */
    public native void Pymimport(InputStream stream, PymDatabase database) throws PymException, IOException;

    /**
     * Imports into the database at that path on this machine, which the create option may let
     * the import make.
     *
     * @param stream the document
     * @param databaseName the database's file path, as {@code "copy.hzf"}; must not be null
     * @throws IllegalStateException when this importer's own progress listener calls it during its
     *     import ("the importer is busy")
     * @throws PymException when the import fails (a {@link PymImportException})
     * @throws IOException when reading the stream fails; the database is not touched
     */
    public native void Pymimport(InputStream stream, String databaseName) throws PymException, IOException;

    /**
     * The importer's options.
     *
     * @return a new object holding a copy (its user destroys it); changing it changes the
     *     importer only through {@link #setPymImportOptions}
     */
    public native PymImportOptions getPymImportOptions();

    /**
     * Sets the importer's options from a copy of these.
     *
     * @param options the options; they stay the caller's
     */
    public native void setPymImportOptions(PymImportOptions options);

    /**
     * Sets who is told how far a database import has come. It is called on the thread that
     * runs {@code Pymimport}, after each note, document or design element imported, with those
     * imported and the number the document holds; an exception it throws stops the import and
     * is thrown by {@code Pymimport} (see {@link PymProgressListener}).
     *
     * @param listener the listener; null for none (the default)
     */
    public void setPymProgressListener(PymProgressListener listener) {
        progressListener = listener;
    }

    /**
     * Who is told how far an import has come.
     *
     * @return the listener, or null
     */
    public PymProgressListener getPymProgressListener() {
        return progressListener;
    }

    /**
     * The version of the document language that the importer reads.
     *
     * @return the version, as 1.01
     */
    public native double PymgetSchemaVersion();
}
