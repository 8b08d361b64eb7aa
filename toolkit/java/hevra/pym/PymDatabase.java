package hevra.pym;

/**
 * The groupware database an export reads or an import writes, named by server and file path.
 * Making one does not open it: an export or import opens it for its run when it is not open.
 */
public class PymDatabase extends PymBase {
    /**
     * Names (does not open) a database.
     *
     * @param server the server; empty for this machine. Must not be null.
     * @param path the database's file path, relative to the groupware data folder
     *     ({@code ZEPHRIN_HOME}) or absolute, as {@code "sample.hzf"}. Must not be null.
     * @throws NullPointerException when the server or the path is null
     */
    public PymDatabase(String server, String path) {
        own(CreatePymdb(server, path));
    }

    /**
     * Bound to a toolkit database the native library made, which this object then owns; 0 for
     * none.
     *
     * @param handle the library's handle of that database
     */
    public PymDatabase(int handle) {
        own(handle);
    }

    private native int CreatePymdb(String server, String path);

    /**
     * Closes the database if it is open.
     *
     * @throws PymException when the groupware interface fails to close it
     */
    public native void ClosePymdb() throws PymException;

    /**
     * The file path, as given or as the open database reports it.
     *
     * @return the path; empty without a toolkit object
     */
    public native String getPymFileName();

    /**
     * The server.
     *
     * @return the server's name; empty for this machine
     */
    public native String getPymServerName();

    /**
     * The database's title.
     *
     * @return the title; empty when the database is not open or has none
     */
    public native String getPymTitle();

    /**
     * Whether the database is open.
     *
     * @return true when open
     */
    public native boolean isPymdbOpen();

    /**
     * Opens the database with the program's own identity.
     *
     * @throws PymException when it does not exist or cannot be opened
     */
    public native void OpenPymdb() throws PymException;

    /**
     * Opens the database on behalf of a user.
     *
     * @param userName the user; empty for the program's own identity. Must not be null.
     * @throws PymException when it does not exist, cannot be opened, or the user may not
     */
    public native void OpenPymdb_String(String userName) throws PymException;
}
