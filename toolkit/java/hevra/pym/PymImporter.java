package hevra.pym;

import java.io.IOException;
import java.io.InputStream;

public class PymImporter extends PymBase {
    public PymImporter(PymSession session) {
        cpp_object = CreatePymimporter2(session);
    }

    private native int CreatePymimporter2(PymSession session);

    /** Into the database that the document's root "database" element names; the stream is read to its end. */
    public native void Pymimport(InputStream stream) throws PymException, IOException;

    /** Into that database. */
    public native void Pymimport(InputStream stream, PymDatabase database) throws PymException, IOException;

    /** Into the database of that name, which a root "database" element may create. */
    public native void Pymimport(InputStream stream, String databaseName) throws PymException, IOException;

    public native PymImportOptions getPymImportOptions();

    public native void setPymImportOptions(PymImportOptions options);

    public native double PymgetSchemaVersion();
}
