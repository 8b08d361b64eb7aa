#pragma once
// What forms, pages and subforms share: the document record of "$Info", formula items,
// the composite records of an item, and one-entry text items.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/design/vkscript.h"

// The document record ("$Info"), in the layout the structure conversion reads and writes.
#pragma pack(push, 1)
struct PVO_EXPORT VkDocumentRecord {
    std::uint8_t Signature = 0x86;
    std::uint8_t Length = 24;
    std::uint16_t OldColor = 1;
    std::uint16_t FormFlags = 0x0080;
    std::uint16_t Privileges = 0;
    std::uint16_t FormFlags2 = 0;
    std::uint16_t NameLength = 0;
    std::uint16_t NewColor = 1;
    ZCOLOR_VALUE Color{};
    std::uint16_t FormFlags3 = 0;
    std::uint16_t Spare = 0;

    // The defaults of a record built from scratch by other design elements: white.
    static VkDocumentRecord White();
};
#pragma pack(pop)
static_assert(sizeof(VkDocumentRecord) == 24);

// The auto-launch record ("$AUTOLAUNCH"): what the form opens by itself, and how.
#pragma pack(push, 1)
struct PVO_EXPORT VkAutoLaunchRecord {
    std::uint16_t Signature = 0xFFBF;
    std::uint16_t Length = 50;
    std::uint32_t LaunchKind = 0;  // 0 none, 1, 2, 4, 8, 16
    std::uint32_t OptionsA = 4;
    std::uint32_t OptionsB = 4;
    std::uint32_t ObjectFlags = 0;
    std::uint32_t FieldBits = 2;  // 0x4: a field name follows the record
    std::uint8_t Spare[8] = {};
    std::uint16_t NameLength = 0;
    std::uint8_t Identifier[16] = {};
};
#pragma pack(pop)
static_assert(sizeof(VkAutoLaunchRecord) == 50);

namespace vkform {

inline constexpr std::uint16_t kDocumentSignature = 0x86;
inline constexpr std::uint16_t kItemFlagPlaceholder = 0x0100;

// One composite record of an item: its signature and its bytes (header included).
struct Record {
    std::uint16_t signature = 0;
    std::string bytes;
};

// The item's value behind its type word; found is false when the note has none.
struct RawItem {
    bool found = false;
    std::uint16_t type = 0;
    std::uint16_t flags = 0;
    std::string data;
};
PVO_EXPORT RawItem readRaw(ZNOTEHANDLE note, const char* name);
// The composite records in order; false for a value that does not parse.
PVO_EXPORT bool splitRecords(const std::string& data, std::vector<Record>* out);
PVO_EXPORT std::string joinRecords(const std::vector<Record>& records);
PVO_EXPORT std::vector<std::string> textEntries(const RawItem& raw);

// A formula item into the formula: an item of another type leaves it alone (false).
PVO_EXPORT bool readFormulaItem(ZNOTEHANDLE note, const char* name, VkFormula* formula);
PVO_EXPORT std::uint32_t compiledSize(const VkFormula& formula);
// An unset or empty formula deletes the item, a compiled one replaces it.
PVO_EXPORT VKSTATUS writeFormulaItem(VkNoteBody* body, const char* name, const VkFormula& formula);
// Replaces every item of the name by a text list (flags as given).
PVO_EXPORT VKSTATUS writeTextList(VkNoteBody* body, const char* name, const std::vector<std::string>& entries,
                                  std::uint16_t itemFlags);
PVO_EXPORT VKSTATUS deleteItem(VkNoteBody* body, const char* name);
// The item of the name holding "1" unless it is there already, or deleted when off.
PVO_EXPORT VKSTATUS writeMarker(VkNoteBody* body, const char* name, bool on, std::uint16_t itemFlags);

// An item whose first record is a structure of the type, with the bytes behind it: the
// record must carry the signature (else 0xC0000003). Written as one composite record.
PVO_EXPORT VKSTATUS readStructureItem(ZNOTEHANDLE note, const char* name, std::uint16_t signature, std::uint16_t type,
                                      void* record, std::string* trailing);
PVO_EXPORT VKSTATUS writeStructureItem(VkNoteBody* body, const char* name, std::uint16_t type, const void* record,
                                       const std::string& trailing);

// "$Info": the first record (must be a document record) and the text behind it.
PVO_EXPORT VKSTATUS readDocumentRecord(ZNOTEHANDLE note, VkDocumentRecord* record, std::string* trailing);
// The record's name length and record length are set from the trailing text first.
PVO_EXPORT VKSTATUS writeDocumentRecord(VkNoteBody* body, VkDocumentRecord* record, const std::string& trailing);

// The eight form actions "$$FormAction0".."7" and their event codes.
inline constexpr std::uint32_t kFormActionEvents[8] = {15, 16, 30, 17, 18, 19, 28, 29};
PVO_EXPORT int formActionSlot(std::uint32_t event);
PVO_EXPORT void readFormActions(ZNOTEHANDLE note, VkFormula actions[8]);
PVO_EXPORT VKSTATUS writeFormActions(VkNoteBody* body, const VkFormula actions[8]);

// A text list of the names ("$SubForms", "$Fields"): appended unless present.
PVO_EXPORT VKSTATUS appendName(VkNoteBody* body, const char* item, const std::string& name, bool* added);

// The two script pairs of forms and subforms: source text and compiled object code.
struct ScriptPair {
    const char* source;
    const char* object;
};
inline constexpr ScriptPair kFormScriptPair{"$Script", "$$Script_O"};
inline constexpr ScriptPair kFormGlobalsPair{"$$FormScript", "$$FormScript_O"};
// Read when the source item is there (else the script stays null); a null script deletes
// both items.
PVO_EXPORT VKSTATUS readScriptPair(VkNoteBody* body, const ScriptPair& pair, VkHevraScript* script);
PVO_EXPORT VKSTATUS writeScriptPair(VkNoteBody* body, const ScriptPair& pair, const VkHevraScript& script);

// Detached text lists (null for no entries) and their entries.
PVO_EXPORT VkText textListOf(const std::vector<std::string>& entries);
PVO_EXPORT std::vector<std::string> entriesOf(const VkText& list);

// JavaScript event code among the records of "$HTMLCode": the event and blob-part records
// are read into the value (others are passed over), or built from it (none for a null or
// empty value).
PVO_EXPORT bool isJavaScriptRecord(std::uint16_t signature);
PVO_EXPORT VKSTATUS readJavaScript(const std::vector<Record>& records, VkJavaScript* out);
PVO_EXPORT VKSTATUS javaScriptRecords(const VkJavaScript& js, std::vector<Record>* out);

inline void setBits(std::uint16_t& word, std::uint16_t set, std::uint16_t clear) {
    word = static_cast<std::uint16_t>((word | set) & ~clear);
}

inline std::string textOf(const VkString& s) {
    return s.IsNull() || !s.GetTextPtr() ? std::string() : std::string(s.GetTextPtr(), s.GetByteCount());
}
inline VkString gmbcs(const std::string& s) {
    return VkString::FromGMBCS(s.c_str(), static_cast<std::uint32_t>(s.size()));
}

}  // namespace vkform
