package hevra.pym;

/** What an import may create, replace, update or leave alone. */
public class PymImportOptions extends PymBase {
    public static final int CREATE = 0;
    public static final int IGNORE = 1;
    public static final int REPLACE = 2;
    public static final int UPDATE = 3;
    public static final int RECREATE_DB = 0;
    public static final int CREATE_DB_IF_MISSING = 1;
    public static final int DONT_CREATE_DB = 2;

    public PymImportOptions() {
        cpp_object = CreatePymImportOptions();
    }

    private native int CreatePymImportOptions();

    public native int getPymACLOption();

    public native int getPymCreateDbOption();

    public native int getPymDesignOption();

    public native int getPymDocumentsOption();

    /** A value out of range is refused and the option keeps its value. */
    public native void setPymACLOption(int value) throws PymException;

    public native void setPymCreateDbOption(int value) throws PymException;

    public native void setPymDesignOption(int value) throws PymException;

    public native void setPymDocumentsOption(int value) throws PymException;

    public native boolean getPymReplaceDbProperties();

    public native boolean getPymUseValidatingParser();

    public native void setPymReplaceDbProperties(boolean value);

    public native void setPymUseValidatingParser(boolean value);

    public native void setPymDefaults();
}
