package hevra.pym;

import java.io.File;
import java.io.IOException;
import java.net.URISyntaxException;
import java.security.CodeSource;

/**
 * A Java object bound to a toolkit object through a handle that the native library checks on
 * every call. Loading this class loads {@code libpvojava.so}: from {@code java.library.path}
 * when it is there, else the one installed with this jar.
 */
public class PymBase {
    static {
        loadNativeLibrary();
    }

    // The library on java.library.path first, for callers that name it; else the one installed with this
    // jar, so that an installed copy needs no path given.
    private static void loadNativeLibrary() {
        try {
            System.loadLibrary("pvojava");
        } catch (UnsatisfiedLinkError notOnPath) {
            File installed = installedLibrary();
            if (installed == null) throw notOnPath;
            System.load(installed.getPath());
        }
    }

    private static File installedLibrary() {
        try {
            CodeSource source = PymBase.class.getProtectionDomain().getCodeSource();
            if (source == null) return null;
            File jar = new File(source.getLocation().toURI()).getCanonicalFile();
            File folder = new File(jar.getParentFile(), PymInstalled.LIBRARY_FOLDER);
            File library = new File(folder, System.mapLibraryName("pvojava"));
            return library.isFile() ? library : null;
        } catch (URISyntaxException | IOException | SecurityException e) {
            return null;  // no jar to start from: the caller's own error stands
        }
    }

    /**
     * The native handle: an index into the library's table of toolkit objects, never an address;
     * 0 when there is no toolkit object. A handle the table did not issue, or one already
     * destroyed, is refused with an {@link IllegalStateException}.
     */
    protected int cpp_object;

    /** Without a toolkit object; a subclass's constructor makes one. */
    protected PymBase() {}

    /**
     * Bound to a toolkit object that the native library made.
     *
     * @param handle the library's handle of that object
     */
    protected PymBase(int handle) {
        cpp_object = handle;
    }

    /**
     * Deletes the toolkit object and sets the handle to 0; a second call does nothing. The garbage
     * collector does not do it: every object of this package is destroyed by its user.
     *
     * @throws IllegalStateException when the handle names no live toolkit object
     */
    public native void destroyPymBase();

    /**
     * The toolkit library's build number.
     *
     * @return the build, as 72.0
     */
    public static native double getPymLibraryBuild();

    /**
     * The toolkit library's version.
     *
     * @return the version, as 1.0
     */
    public static native double getPymLibraryVersion();
}
