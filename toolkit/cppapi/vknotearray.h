#pragma once
// Note arrays: an ordered set of note objects of one database, held as note IDs in an
// ID table; the database fills them with its searches, modified-note queries and design
// lookups. Copies of an array share the table; the typed arrays differ only in class.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vkidtab.h"

inline constexpr VKSTATUS VKERR_NOTE_OF_OTHER_DATABASE = 0xC0000035u;
inline constexpr VKSTATUS VKERR_NOTE_NEVER_SAVED = 0xC0000041u;
inline constexpr VKSTATUS VKERR_EMPTY_ID_SET = 0xC0000065u;

class VkViewFolder;
class VkVFNavigator;

class PVO_EXPORT VkNoteArray : public VkSmartPtr {
public:
    VkNoteArray() = default;
    // A new empty array of the database; throws 0xC0000021 for a handle without body.
    explicit VkNoteArray(const VkDatabase& database);
    VkNoteArray(const VkNoteArray& other);
    VkNoteArray& operator=(const VkNoteArray& other);
    ~VkNoteArray() override;

    static void* operator new(std::size_t size) { return VkTamselClass::operator new(size); }
    static void operator delete(void* object) { VkTamselClass::operator delete(object); }

    VKCLASSID GetClassID() const override { return VKCLASSID_NOTEARRAY; }
    VkTamselSession* GetSession() const override { return Database.GetSession(); }
    bool IsNull() const override { return Body == nullptr; }

    virtual VKSTATUS AppendTable(ZIDTABLE table);
    virtual VKSTATUS Append(VkNoteArray& other);
    virtual VKSTATUS Append(ZNOTEID id);
    virtual VKSTATUS Append(const VkNote& note);
    // The documents of the navigator, or of the view's main navigator.
    virtual VKSTATUS Append(VkVFNavigator& navigator);
    virtual VKSTATUS Append(const VkViewFolder& view);
    virtual VKSTATUS GetCopy(VkNoteArray* other);
    virtual bool Contains(ZNOTEID id);
    virtual bool Contains(const VkNote& note);
    virtual VKSTATUS RemoveTable(ZIDTABLE table);
    virtual VKSTATUS Remove(VkNoteArray& other);
    virtual VKSTATUS Remove(ZNOTEID id);
    virtual VKSTATUS Remove(const VkNote& note);
    virtual VKSTATUS Remove(VkVFNavigator& navigator);
    virtual VKSTATUS Remove(const VkViewFolder& view);
    virtual VKSTATUS RemoveAll();

    std::uint32_t GetCount() const;
    ZIDTABLE GetHandle() const;
    ZNOTEID GetNoteID(std::uint32_t position) const;
    // Binds the note handle to the note at that position (not opened).
    void GetNote(std::uint32_t position, VkNote* note) const;
    VkDatabase GetDatabase() const { return Database; }
    std::uint32_t GetClassMask() const { return ClassMask; }

    // The database's side: the content and its database.
    void SetContent(VkDatabaseBody* database, VkIDTable* table, std::uint32_t classMask);
    // A new ID-table body over the handle, kept among the database's open objects.
    void WrapTable(ZIDTABLE handle);

protected:
    VkIDTable* Table() const;

private:
    // Adds or takes away the navigator's document table (only an append compares the
    // databases).
    VKSTATUS ApplyNavigator(VkVFNavigator& navigator, bool append);
    VKSTATUS ApplyView(const VkViewFolder& view, bool append);

public:
private:
    VkDatabase Database;
    std::uint32_t ClassMask = 0;
};

template <VKCLASSID Id>
class VkTypedNoteArray : public VkNoteArray {
public:
    VkTypedNoteArray() = default;
    VkTypedNoteArray(const VkTypedNoteArray& other) = default;
    VkTypedNoteArray& operator=(const VkTypedNoteArray& other) {
        VkNoteArray::operator=(other);
        return *this;
    }
    ~VkTypedNoteArray() override = default;
    VKCLASSID GetClassID() const override { return Id; }
};

using VkAppletResourceArray = VkTypedNoteArray<VKCLASSID_APPLETRESOURCEARRAY>;
using VkCalendarEntryArray = VkTypedNoteArray<VKCLASSID_CALENDARENTRYARRAY>;
using VkDocumentArray = VkTypedNoteArray<VKCLASSID_DOCUMENTARRAY>;
using VkFormArray = VkTypedNoteArray<VKCLASSID_FORMARRAY>;
using VkFramesetArray = VkTypedNoteArray<VKCLASSID_FRAMESETARRAY>;
using VkImageResourceArray = VkTypedNoteArray<VKCLASSID_IMAGERESOURCEARRAY>;
using VkNavigatorArray = VkTypedNoteArray<VKCLASSID_NAVIGATORARRAY>;
using VkOutlineArray = VkTypedNoteArray<VKCLASSID_OUTLINEARRAY>;
using VkPageArray = VkTypedNoteArray<VKCLASSID_PAGEARRAY>;
using VkScriptLibraryArray = VkTypedNoteArray<VKCLASSID_SCRIPTLIBRARYARRAY>;
using VkSharedFieldArray = VkTypedNoteArray<VKCLASSID_SHAREDFIELDARRAY>;
using VkSubformArray = VkTypedNoteArray<VKCLASSID_SUBFORMARRAY>;
using VkViewFolderArray = VkTypedNoteArray<VKCLASSID_VIEWFOLDERARRAY>;

class PVO_EXPORT VkAgentArray : public VkTypedNoteArray<VKCLASSID_AGENTARRAY> {
public:
    VkAgentArray() = default;
    VkAgentArray(const VkAgentArray& other) = default;
    VkAgentArray& operator=(const VkAgentArray& other) {
        VkNoteArray::operator=(other);
        return *this;
    }
    // The agent at that position; a note of another kind throws 0xC0000042.
    VkAgent operator[](std::uint32_t position) const {
        VkAgent agent;
        GetNote(position, &agent);
        return agent;
    }
};
