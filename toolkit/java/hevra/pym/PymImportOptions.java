package hevra.pym;

/**
 * What an import may create, replace, update or leave alone. An importer keeps its own copy:
 * change one got from {@link PymImporter#getPymImportOptions} and give it back with
 * {@link PymImporter#setPymImportOptions}.
 */
public class PymImportOptions extends PymBase {
    /** Documents, design elements or ACL entries: add what the document holds as new ones. */
    public static final int CREATE = 0;
    /** Leave what the document holds of that kind alone. */
    public static final int IGNORE = 1;
    /** Replace the database's matching ones (by universal id, name or alias) with the document's. */
    public static final int REPLACE = 2;
    /** Update the database's matching ones from the document. */
    public static final int UPDATE = 3;
    /** Replace the database with a new one (only a run that succeeds replaces it). */
    public static final int RECREATE_DB = 0;
    /** Create the database when there is none. */
    public static final int CREATE_DB_IF_MISSING = 1;
    /** Import only into a database that exists. */
    public static final int DONT_CREATE_DB = 2;

    /**
     * The defaults: documents {@link #CREATE}, design {@link #REPLACE}, ACL {@link #IGNORE},
     * {@link #DONT_CREATE_DB}, database properties kept, the validating parser on.
     */
    public PymImportOptions() {
        own(CreatePymImportOptions());
    }

    private native int CreatePymImportOptions();

    /**
     * What is done with the document's ACL.
     *
     * @return {@link #IGNORE}, {@link #REPLACE} or {@link #UPDATE}
     */
    public native int getPymACLOption();

    /**
     * Whether the database may be created.
     *
     * @return {@link #RECREATE_DB}, {@link #CREATE_DB_IF_MISSING} or {@link #DONT_CREATE_DB}
     */
    public native int getPymCreateDbOption();

    /**
     * What is done with the document's design elements.
     *
     * @return {@link #CREATE}, {@link #IGNORE} or {@link #REPLACE}
     */
    public native int getPymDesignOption();

    /**
     * What is done with the document's documents.
     *
     * @return {@link #CREATE}, {@link #IGNORE}, {@link #REPLACE} or {@link #UPDATE}
     */
    public native int getPymDocumentsOption();

    /**
     * Sets what is done with the document's ACL.
     *
     * @param value {@link #IGNORE}, {@link #REPLACE} or {@link #UPDATE}
     * @throws PymException for any other value, which leaves the option as it was
     */
    public native void setPymACLOption(int value) throws PymException;

    /**
     * Sets whether the database may be created.
     *
     * @param value {@link #RECREATE_DB}, {@link #CREATE_DB_IF_MISSING} or {@link #DONT_CREATE_DB}
     * @throws PymException for any other value, which leaves the option as it was
     */
    public native void setPymCreateDbOption(int value) throws PymException;

    /**
     * Sets what is done with the document's design elements.
     *
     * @param value {@link #CREATE}, {@link #IGNORE} or {@link #REPLACE}
     * @throws PymException for any other value, which leaves the option as it was
     */
    public native void setPymDesignOption(int value) throws PymException;

    /**
     * Sets what is done with the document's documents.
     *
     * @param value {@link #CREATE}, {@link #IGNORE}, {@link #REPLACE} or {@link #UPDATE}
     * @throws PymException for any other value, which leaves the option as it was
     */
    public native void setPymDocumentsOption(int value) throws PymException;

    /**
     * Whether the database's title and template names are set from the document.
     *
     * @return true when they are; false (the default) keeps them, but for a database the import
     *     creates
     */
    public native boolean getPymReplaceDbProperties();

    /**
     * Whether the document is checked against its DTD before the database is touched.
     *
     * @return true when it is (the default)
     */
    public native boolean getPymUseValidatingParser();

    /**
     * Sets whether the database's title and template names are set from the document.
     *
     * @param value true to set them
     */
    public native void setPymReplaceDbProperties(boolean value);

    /**
     * Sets whether the document is checked against its DTD.
     *
     * @param value true to check
     */
    public native void setPymUseValidatingParser(boolean value);

    /** Puts every option back to its default. */
    public native void setPymDefaults();
}
