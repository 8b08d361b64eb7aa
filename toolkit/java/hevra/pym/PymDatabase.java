package hevra.pym;

public class PymDatabase extends PymBase {
    public PymDatabase(String server, String path) {
        cpp_object = CreatePymdb(server, path);
    }

    /** Bound to a toolkit database the native library made. */
    public PymDatabase(int handle) {
        super(handle);
    }

    private native int CreatePymdb(String server, String path);

    public native void ClosePymdb() throws PymException;

    public native String getPymFileName();

    public native String getPymServerName();

    public native String getPymTitle();

    public native boolean isPymdbOpen();

    public native void OpenPymdb() throws PymException;

    public native void OpenPymdb_String(String userName) throws PymException;
}
