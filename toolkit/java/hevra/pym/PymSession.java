package hevra.pym;

public class PymSession extends PymBase {
    public PymSession() {
        cpp_object = CreatePymSession();
    }

    private native int CreatePymSession();

    public native String getPymUserName();

    public native void initPym(String userName) throws PymException;

    public native void initPymThread(String userName) throws PymException;

    public native boolean isPymInitialized();

    public native void termPym() throws PymException;
}
