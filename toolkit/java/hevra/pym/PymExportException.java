package hevra.pym;

/** An export's failure, thrown by {@link PymExporter}. */
public class PymExportException extends PymException {
    /**
     * Made by the native library when an export fails.
     *
     * @param message the toolkit's message
     * @param handle the library's handle of its copy of the failure
     */
    public PymExportException(String message, int handle) {
        super(message, handle);
    }
}
