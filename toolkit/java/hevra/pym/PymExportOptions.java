package hevra.pym;

/**
 * The settings of an export. An exporter keeps its own copy: change one got from
 * {@link PymExporter#getPymExportOptions} and give it back with
 * {@link PymExporter#setPymExportOptions}.
 */
public class PymExportOptions extends PymBase {
    /** The defaults: UTF-8, items interpreted and kept raw where not, DOCTYPE "orvik.dtd". */
    public PymExportOptions() {
        own(CreatePymExportOptions());
    }

    private native int CreatePymExportOptions();

    /**
     * The DOCTYPE line's system identifier.
     *
     * @return the name, as "orvik.dtd"; empty when no DOCTYPE line is written
     */
    public native String getPymExportedSchemaName();

    /**
     * Sets the DOCTYPE line's system identifier.
     *
     * @param name the name written; empty to write no DOCTYPE line. Must not be null (null
     *     changes nothing).
     */
    public native void setPymExportedSchemaName(String name);

    /**
     * Whether what the exporter does not interpret is written as raw item data.
     *
     * @return true when it is (the default)
     */
    public native boolean getPymExportUninterpretedData();

    /**
     * Whether items of the groupware interface are interpreted (written as typed elements).
     *
     * @return true when they are (the default)
     */
    public native boolean getPymInterpretTamsel();

    /**
     * Whether rich text is interpreted (paragraphs, runs, tables, ...).
     *
     * @return true when it is (the default)
     */
    public native boolean getPymInterpretRichText();

    /**
     * Sets whether uninterpreted items are written as raw data; false also turns both interpret
     * options on, so that nothing is lost.
     *
     * @param value true to write raw data
     */
    public native void setPymExportUninterpretedData(boolean value);

    /**
     * Sets whether items are interpreted; false also turns raw data on.
     *
     * @param value true to interpret
     */
    public native void setPymInterpretTamsel(boolean value);

    /**
     * Sets whether rich text is interpreted; false also turns raw data on.
     *
     * @param value true to interpret
     */
    public native void setPymInterpretRichText(boolean value);

    /**
     * The character set of the document.
     *
     * @return 0 for UTF-8 (the default), 1 for UTF-16
     */
    public native int getPymOutputCharacterSet();

    /**
     * Sets the character set of the document.
     *
     * @param value 0 for UTF-8, 1 for UTF-16
     * @throws PymException for any other value, which leaves the option as it was
     */
    public native void setPymOutputCharacterSet(int value) throws PymException;

    /** Puts every option back to its default. */
    public native void setPymDefaults();
}
