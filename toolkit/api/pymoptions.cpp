// Export and import options.

#include "toolkit/api/pymbody.h"

namespace {

// Gives the export and import options their defaults and guards their setters. A setter with a
// limited range passes its test to require before it assigns, so a refused value throws and the
// old one stays. The three export switches depend on each other: while raw data is off, both
// interpret switches are on.
void require(bool accepted) {
    if (!accepted) PymThrowCode(PYM_ERROR_INVALID_PARAMETER);
}

}  // namespace

PymExportOptions::PymExportOptions() { setDefaults(); }

// Each member is named once, in the class; a copy takes them all.
PymExportOptions::PymExportOptions(const PymExportOptions& other) = default;
PymExportOptions& PymExportOptions::operator=(const PymExportOptions& other) = default;
PymExportOptions::~PymExportOptions() = default;

void PymExportOptions::setDefaults() {
    outputCharacterSet = PYMOUTPUTCHARSET_UTF8;
    exportUninterpretedData = true;
    interpretTamsel = true;
    interpretRichText = true;
    exportedSchemaName = PymString("orvik.dtd");
}

void PymExportOptions::setOutputCharacterSet(PYMOUTPUTCHARSET value) {
    require(value == PYMOUTPUTCHARSET_UTF8 || value == PYMOUTPUTCHARSET_UNICODE);
    outputCharacterSet = value;
}

void PymExportOptions::setExportUninterpretedData(bool value) {
    exportUninterpretedData = value;
    // Switching raw data off overrides an earlier setInterpretTamsel(false) or
    // setInterpretRichText(false).
    if (!value) interpretTamsel = interpretRichText = true;
}

void PymExportOptions::setInterpretTamsel(bool value) {
    interpretTamsel = value;
    // The other side of the same rule, so the later call wins: raw data set to false and then this
    // option set to false leaves raw data true. Passing true changes nothing else.
    if (!value) exportUninterpretedData = true;
}

void PymExportOptions::setInterpretRichText(bool value) {
    interpretRichText = value;
    if (!value) exportUninterpretedData = true;
}

PymImportOptions::PymImportOptions() { setDefaults(); }

PymImportOptions::PymImportOptions(const PymImportOptions& other) = default;
PymImportOptions& PymImportOptions::operator=(const PymImportOptions& other) = default;
PymImportOptions::~PymImportOptions() = default;

void PymImportOptions::setDefaults() {
    aclOption = 1;
    createDbOption = 2;
    designOption = 2;
    documentsOption = 0;
    replaceDbProperties = false;
    useValidatingParser = true;
    fileFolder = PymString();
}

void PymImportOptions::setACLOption(PYMIMPORTOPTION value) {
    require(value >= 1 && value <= 3);
    aclOption = value;
}

void PymImportOptions::setCreateDbOption(PYMCREATEDBOPTION value) {
    // The type is unsigned, so the upper bound is enough: -1 arrives as 4294967295 and is refused.
    require(value <= 2);
    createDbOption = value;
}

void PymImportOptions::setDesignOption(PYMIMPORTOPTION value) {
    require(value <= 2);
    designOption = value;
}

void PymImportOptions::setDocumentsOption(PYMIMPORTOPTION value) {
    require(value <= 3);
    documentsOption = value;
}
