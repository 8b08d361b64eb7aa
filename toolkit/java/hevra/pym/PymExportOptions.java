package hevra.pym;

public class PymExportOptions extends PymBase {
    public PymExportOptions() {
        cpp_object = CreatePymExportOptions();
    }

    private native int CreatePymExportOptions();

    public native String getPymExportedSchemaName();

    public native void setPymExportedSchemaName(String name);

    public native boolean getPymExportUninterpretedData();

    public native boolean getPymInterpretTamsel();

    public native boolean getPymInterpretRichText();

    public native void setPymExportUninterpretedData(boolean value);

    public native void setPymInterpretTamsel(boolean value);

    public native void setPymInterpretRichText(boolean value);

    /** 0 UTF-8, 1 UTF-16. */
    public native int getPymOutputCharacterSet();

    public native void setPymOutputCharacterSet(int value) throws PymException;

    public native void setPymDefaults();
}
