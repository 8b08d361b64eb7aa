package hevra.pym;

/** Reads the toolkit exception behind a PymException; the argument is not used. */
public class PymExceptionSub extends PymBase {
    public PymExceptionSub(int handle) {
        super(handle);
    }

    public native PymDatabase getPymDatabase(int unused);

    public native int getPymNoteID(int unused);

    public native int getPymTamselErrorCode(int unused);

    public native boolean isPymExportException(int unused);

    public native boolean isPymImportException(int unused);

    public native boolean isPymTamselException(int unused);
}
