package hevra.pym;

import java.io.BufferedOutputStream;

public class PymExporter extends PymBase {
    public PymExporter(PymSession session) {
        cpp_object = CreatePymexporter2(session);
    }

    private native int CreatePymexporter2(PymSession session);

    /** The whole database. */
    public native void Pymexport(PymDatabase database, BufferedOutputStream stream) throws PymException;

    /** One note by its ID. */
    public native void Pymexport(PymDatabase database, BufferedOutputStream stream, int noteId) throws PymException;

    /** A design element by name. */
    public native void Pymexport(PymDatabase database, BufferedOutputStream stream, String name) throws PymException;

    /** The notes of a class, or the design element of that class and name. */
    public native void Pymexport(PymDatabase database, BufferedOutputStream stream, int noteClass, String name)
            throws PymException;

    public native PymExportOptions getPymExportOptions();

    public native void setPymExportOptions(PymExportOptions options);

    public native double PymgetSchemaVersion();
}
