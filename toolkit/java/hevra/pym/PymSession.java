package hevra.pym;

/**
 * The toolkit's session of the groupware object layer. A program initialises one before it
 * exports or imports, and terminates it at the end.
 */
public class PymSession extends PymBase {
    /** A session not yet initialised. */
    public PymSession() {
        cpp_object = CreatePymSession();
    }

    private native int CreatePymSession();

    /**
     * The user named at initialisation, else the object layer's current user. Before the
     * session is initialised it throws the toolkit's {@link PymException} (code 62), although
     * the method does not declare it.
     *
     * @return the user name
     */
    public native String getPymUserName();

    /**
     * Initialises the object layer and the groupware interface for the process.
     *
     * @param userName the user to act for; empty for the program's own identity (a program on a
     *     server must name one). Must not be null: null leaves the session as it was.
     * @throws PymException when the groupware interface cannot be started
     */
    public native void initPym(String userName) throws PymException;

    /**
     * Initialises the session for the calling thread only, as a worker thread needs.
     *
     * @param userName as for {@link #initPym}
     * @throws PymException when the groupware interface cannot be started
     */
    public native void initPymThread(String userName) throws PymException;

    /**
     * Whether {@link #initPym} or {@link #initPymThread} has succeeded and {@link #termPym} has
     * not been called since.
     *
     * @return true when initialised
     */
    public native boolean isPymInitialized();

    /**
     * Ends the session; exporters and importers made on it no longer work.
     *
     * @throws PymException when the groupware interface fails to stop
     */
    public native void termPym() throws PymException;
}
