#pragma once
// The settings of an export and of an import, with their defaults and accepted values.

#include <cstdint>

#include "toolkit/api/pymbase.h"
#include "toolkit/api/pymstring.h"

enum PYMOUTPUTCHARSET : std::uint32_t {
    PYMOUTPUTCHARSET_UTF8 = 0,
    PYMOUTPUTCHARSET_UNICODE = 1,  // UTF-16, into a memory buffer only
};

// What each value makes the importer do belongs to the importer.
using PYMIMPORTOPTION = std::uint32_t;
using PYMCREATEDBOPTION = std::uint32_t;

class PVO_EXPORT PymExportOptions : public PymBase {
public:
    // The defaults (setDefaults). Options are plain values: copies are independent.
    PymExportOptions();
    PymExportOptions(const PymExportOptions& other);
    PymExportOptions& operator=(const PymExportOptions& other);
    ~PymExportOptions() override;

    // UTF-8, raw data and both interpret options on, the schema name "orvik.dtd".
    void setDefaults();
    // A value but the two of PYMOUTPUTCHARSET throws code 50 and keeps the option.
    PYMOUTPUTCHARSET getOutputCharacterSet() const { return outputCharacterSet; }
    void setOutputCharacterSet(PYMOUTPUTCHARSET value);
    // Whether what is not interpreted is written as raw item data.
    bool getExportUninterpretedData() const { return exportUninterpretedData; }
    // false also makes both interpret options true.
    void setExportUninterpretedData(bool value);
    // Whether items are written as typed elements.
    bool getInterpretTamsel() const { return interpretTamsel; }
    // false also makes exportUninterpretedData true (and so for the rich-text option).
    void setInterpretTamsel(bool value);
    // Whether rich text is written as paragraphs, runs and tables; false makes raw data true.
    bool getInterpretRichText() const { return interpretRichText; }
    void setInterpretRichText(bool value);
    // The DOCTYPE's system identifier; empty writes no DOCTYPE line.
    PymString getExportedSchemaName() const { return exportedSchemaName; }
    void setExportedSchemaName(const PymString& name) { exportedSchemaName = name; }

private:
    PYMOUTPUTCHARSET outputCharacterSet;
    bool exportUninterpretedData;
    bool interpretTamsel;
    bool interpretRichText;
    PymString exportedSchemaName;
};

class PVO_EXPORT PymImportOptions : public PymBase {
public:
    // The defaults (setDefaults). Options are plain values: copies are independent.
    PymImportOptions();
    PymImportOptions(const PymImportOptions& other);
    PymImportOptions& operator=(const PymImportOptions& other);
    ~PymImportOptions() override;

    // ACL ignore, create-database don't, design replace, documents create, properties kept,
    // the validating parser on, no file folder.
    void setDefaults();
    // The PYMIMPORTOPTION_... and PYMCREATEDBOPTION_... values (pymimporter.h); a setter given
    // a value outside the range beside it throws code 50 and keeps the option.
    PYMIMPORTOPTION getACLOption() const { return aclOption; }
    void setACLOption(PYMIMPORTOPTION value);  // 1..3
    PYMCREATEDBOPTION getCreateDbOption() const { return createDbOption; }
    void setCreateDbOption(PYMCREATEDBOPTION value);  // 0..2
    PYMIMPORTOPTION getDesignOption() const { return designOption; }
    void setDesignOption(PYMIMPORTOPTION value);  // 0..2
    PYMIMPORTOPTION getDocumentsOption() const { return documentsOption; }
    void setDocumentsOption(PYMIMPORTOPTION value);  // 0..3
    // Whether the database's title and template names are set from the file; whether the file
    // is checked against its DTD first.
    bool getReplaceDbProperties() const { return replaceDbProperties; }
    void setReplaceDbProperties(bool value) { replaceDbProperties = value; }
    bool getUseValidatingParser() const { return useValidatingParser; }
    void setUseValidatingParser(bool value) { useValidatingParser = value; }
    // The folder whose files rich text may attach or show; null: the imported file's own
    // folder (an import from memory or standard input then reads no file).
    PymString getFileFolder() const { return fileFolder; }
    void setFileFolder(const PymString& value) { fileFolder = value; }

private:
    PYMIMPORTOPTION aclOption;
    PYMCREATEDBOPTION createDbOption;
    PYMIMPORTOPTION designOption;
    PYMIMPORTOPTION documentsOption;
    bool replaceDbProperties;
    bool useValidatingParser;
    PymString fileFolder;
};
