#pragma once
// The converters of whole notes, databases and access control lists.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/exporter/pymo/cdtoxml.h"

class CPymElementCursor;
class ItemFilter;

// The status a design note of a database with hidden design fails with.
inline constexpr ZSTATUS kPymDesignHidden = 0x0246;

// One note: its element chosen by class and "$Flags", its note information and its items.
class PVO_EXPORT NoteConverter : public CPymDocConverter {
public:
    enum NoteKind : std::uint32_t {
        kclDocument = 0,
        kclForm = 1,
        kclSubform = 2,
        kclPage = 3,
        kclFrameset = 4,
        kclView = 6,
        kclFolder = 7,
        kclNavigator = 8,
        kclSharedField = 9,
        kclSharedActions = 10,
        kclImageResource = 11,
        kclAppletResource = 12,
        kclHelpAbout = 19,
        kclHelpUsing = 20,
    };

    NoteConverter(CPymExportContext& context, ZNOTEHANDLE note, std::uint32_t exportFlags);
    ~NoteConverter() override;
    // The converter closes the note when it goes.
    void TakeNoteOwnership() { mOwnsNote = 1; }
    NoteKind kind() const { return mClass; }

    // The root attributes (root converter only), then the "noteinfo" child.
    void WriteNoteInfo(CPymElementCursor& element);
    // The note's items in stored order, but those the filter (may be null) leaves out.
    void WriteItems(CPymElementCursor& parent, ItemFilter* filter);

    // What every design element starts with.
    void AddStandardDesignFilter(ItemFilter& filter);
    void WriteDesignHeader(CPymElementCursor& element, ItemFilter& filter);
    void WriteDesignProperties(CPymElementCursor& element, ItemFilter& filter);
    // A formula item as a "code" element; nothing when the item is missing.
    void WriteFormulaCode(const char* itemName, CPymElementCursor& parent, const PymChar* eventName);
    void WriteDateTimeFormat(const ZTFMT* format, CPymElementCursor& parent, bool omitThisYear);
    void WriteNumberFormat(const ZNFMT* format, CPymElementCursor& parent);

    // Views and folders.
    struct ViewFormatParts;
    void WriteViewNote();
    bool ReadViewFormat(ViewFormatParts& parts);
    void WriteViewAttributes(CPymElementCursor& element, const ViewFormatParts& parts);
    void WriteColumns(CPymElementCursor& element, const ViewFormatParts& parts);
    // The database's shared actions.
    void WriteSharedActions();
    // Forms, subforms, pages and help documents; image resources; shared fields.
    void WriteFormNote();
    void WriteImageResource();
    void WriteSharedField();

protected:
    void emit() override;

private:
    class NoteFrame;
    void dispatch();
    // The converters read a note's lists through calls that take a damaged one as empty:
    // a damaged list is refused before they run.
    void checkLists();
    void writeGenericNote(std::uint16_t noteClass);
    void writeDocument();
    // One stored item as the walk sees it; data is past the value's type word.
    struct ItemValue {
        ZBLOCKID item{};
        const char* name = nullptr;
        std::uint16_t nameLength = 0;
        std::uint16_t flags = 0;
        std::uint16_t type = 0;
        const unsigned char* data = nullptr;
        std::uint32_t length = 0;
    };
    // One item step; false at the end of the note's items.
    bool writeItem(CPymElementCursor& parent, ItemFilter* filter, ZBLOCKID& item);
    void writeItemAttributes(CPymElementCursor& element, const ItemValue& v);
    void writeItemValue(CPymElementCursor& parent, CPymElementCursor& element, const ItemValue& v);
    // The counts of a number or time list, after refusing one they run past or that has no
    // room for them.
    void listCounts(const ItemValue& v, std::uint16_t* count, std::uint16_t* ranges);
    void writeNumberList(CPymElementCursor& element, const ItemValue& v);
    void writeTimeList(CPymElementCursor& element, const ItemValue& v);
    void writeTextValue(CPymElementCursor& parent, CPymElementCursor& element, const ItemValue& v);
    // The further parts of a script, each an item of the first one's name, as raw data.
    void writeScriptParts(CPymElementCursor& parent, CPymElementCursor& element, const ItemValue& v);
    void writeTextList(CPymElementCursor& element, const ItemValue& v);
    // A value whose stored counts or lengths run past its size ends the export, naming
    // the note and the item.
    [[noreturn]] void refuseDamaged(const char* name, std::uint16_t nameLength);
    void writeRaw(CPymElementCursor& item, std::uint16_t type, const unsigned char* data, std::uint32_t length);
    void writeText(CPymElementCursor& item, const unsigned char* data, std::uint32_t length);
    void writeRichText(CPymElementCursor& item, ZBLOCKID block, const char* name, std::uint16_t nameLength,
                       const unsigned char* data, std::uint32_t length);

    ZNOTEHANDLE mhNote;
    std::uint32_t mOwnsNote = 0;
    std::uint32_t mFlags = 0;
    NoteKind mClass = kclDocument;
    // Items written as further parts of an earlier item of their name.
    std::unordered_set<std::uint32_t> mAbsorbed;
    // Names of rich-text items written whole with their first item.
    std::vector<std::string> mConvertedNames;
};

// A database, or the notes of a class mask, with its information and optionally its ACL.
class PVO_EXPORT DatabaseConverter : public CPymDocConverter {
public:
    DatabaseConverter(CPymExportContext& context, ZDBHANDLE db, std::uint32_t exportFlags, std::uint16_t classMask);

    // The search's callback: collects the IDs of live, matching notes.
    static ZSTATUS CollectNoteId(void* idTable, const ZSEARCHMATCH* match, const void* summary);

protected:
    void emit() override;

private:
    ZDBHANDLE mhDb;
    std::uint16_t mClassMask;
};

// A database's access control list as the "acl" element.
class PVO_EXPORT AclConverter : public CPymDocConverter {
public:
    AclConverter(CPymExportContext& context, const ZDBHANDLE* db, std::uint32_t exportFlags);
    ~AclConverter() override;

    void WriteRoles(CPymElementCursor& acl);
    void WriteEntries(CPymElementCursor& acl);
    bool IsDefaultEntry(std::int32_t index) const { return index == 0; }
    void WriteLogEntries(CPymElementCursor& acl);

protected:
    void emit() override;

private:
    struct EntryWalk;
    static int entryCallback(void* walk, const char* name, std::uint16_t level, std::uint8_t* privileges,
                             std::uint16_t flags);
    void WriteEntry(CPymElementCursor& parent, const char* name, std::uint16_t level, const std::uint8_t* privileges,
                    std::uint16_t accessFlags);

    ZDBHANDLE mhDb;
    ZACLHANDLE mhAcl = 0;
    std::uint16_t mRoleCount = 0;
    std::int16_t mEntryIndex = -1;
};
