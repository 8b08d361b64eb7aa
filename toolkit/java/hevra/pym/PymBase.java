package hevra.pym;

/** A Java object bound to a toolkit object through a handle the native library checks. */
public class PymBase {
    static {
        System.loadLibrary("pvojava");
    }

    /** The native handle; 0 when there is no toolkit object. */
    protected int cpp_object;

    protected PymBase() {}

    protected PymBase(int handle) {
        cpp_object = handle;
    }

    /** Deletes the toolkit object; a second call does nothing. */
    public native void destroyPymBase();

    public static native double getPymLibraryBuild();

    public static native double getPymLibraryVersion();
}
