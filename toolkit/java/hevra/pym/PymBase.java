package hevra.pym;

import java.io.File;
import java.io.IOException;
import java.lang.ref.Cleaner;
import java.net.URISyntaxException;
import java.security.CodeSource;

/**
 * A Java object bound to a toolkit object through a handle that the native library checks on
 * every call. The toolkit object is freed by {@link #destroyPymBase}, or once the Java object
 * is no longer reachable. Loading this class loads {@code libpvojava.so}: from
 * {@code java.library.path} when it is there, else the one installed with this jar.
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

    private static final Cleaner CLEANER = Cleaner.create();

    // The handle the cleaner frees once this object is unreachable, unless destroyPymBase
    // took it first. It holds nothing of the object itself, which it must not keep reachable.
    private static final class Release implements Runnable {
        private int handle;

        Release(int handle) {
            this.handle = handle;
        }

        synchronized int take() {
            int h = handle;
            handle = 0;
            return h;
        }

        @Override
        public void run() {
            int h = take();
            if (h != 0) releasePymHandle(h);
        }
    }

    private Release release;

    /** Without a toolkit object; a subclass's constructor makes one. */
    protected PymBase() {}

    /**
     * Bound to a toolkit object that another object owns (it is not freed with this one).
     *
     * @param handle the library's handle of that object
     */
    protected PymBase(int handle) {
        cpp_object = handle;
    }

    /**
     * Binds this object to a toolkit object it owns: the object is freed by
     * {@link #destroyPymBase} or, when that is never called, after this object becomes
     * unreachable.
     *
     * @param handle the library's handle of the object; 0 for none
     */
    protected final void own(int handle) {
        cpp_object = handle;
        if (handle != 0) {
            release = new Release(handle);
            CLEANER.register(this, release);
        }
    }

    /**
     * Deletes the toolkit object now and sets the handle to 0; a second call does nothing.
     * Without this call the object is deleted some time after this Java object becomes
     * unreachable (a session, whose end the caller decides, only by this call or
     * {@code termPym}).
     *
     * @throws IllegalStateException when the handle names no live toolkit object
     */
    public void destroyPymBase() {
        if (release != null) release.take();
        destroyPymObject();
    }

    private native void destroyPymObject();

    private static native void releasePymHandle(int handle);

    // How many toolkit objects the table holds, after freeing those of collected objects.
    static native int livePymHandles();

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
