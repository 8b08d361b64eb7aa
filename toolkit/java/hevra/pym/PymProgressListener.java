package hevra.pym;

/**
 * Told how far an export or an import has come, for a progress display: the same counts that
 * {@code pymhost --progress} shows.
 *
 * <p>Set one with {@link PymExporter#setPymProgressListener} or
 * {@link PymImporter#setPymProgressListener}. It is called on the thread that runs
 * {@code Pymexport} or {@code Pymimport}, while that call runs; a run it starts on the same
 * exporter or importer is refused with an {@code IllegalStateException}, while another exporter
 * or importer may run. A runtime exception or an error
 * that it throws stops the run: the database export or import ends as after any failure (an
 * import's links are still mended), and the call that ran it throws that same exception, not a
 * {@link PymException}.
 */
@FunctionalInterface
public interface PymProgressListener {
    /**
     * Called after each note of a database export is written, and after each note, document or
     * design element of a database import is imported. Exports of one note, one design element
     * or the ACL alone do not call it.
     *
     * @param done how many have been written or imported so far: 1, 2, ... up to {@code total}
     * @param total how many the export selected, or the number the document holds
     */
    void progress(long done, long total);
}
