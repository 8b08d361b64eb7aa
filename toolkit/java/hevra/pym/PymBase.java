package hevra.pym;

import java.io.File;
import java.io.IOException;
import java.net.URISyntaxException;
import java.security.CodeSource;

/** A Java object bound to a toolkit object through a handle the native library checks. */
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
