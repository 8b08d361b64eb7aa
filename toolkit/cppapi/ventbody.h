#pragma once
// View entries: one row of a view as a navigator read it (a category, a main document, a
// response or a total row), with its summary, its counts and its document.

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkitem.h"
#include "toolkit/cppapi/vnavbody.h"

class VkDocument;

enum VKVFENTRYKIND : std::uint32_t {
    VKVFENTRY_CATEGORY = 0,
    VKVFENTRY_MAIN = 1,
    VKVFENTRY_RESPONSE = 2,
    VKVFENTRY_TOTAL = 3,
};

class PVO_EXPORT VkVFEntryBody : public VkBody {
public:
    // Takes over the buffer (the entry header, then the summary). On failure *status is
    // nonzero and the caller deletes the body; the buffer then goes with it.
    VkVFEntryBody(VkVFNavigatorBody* navigator, const VkVFPosition& position, ZMEMHANDLE buffer, std::uint32_t length,
                  VKSTATUS* status);
    ~VkVFEntryBody() override;
    VkVFEntryBody(const VkVFEntryBody&) = delete;
    VkVFEntryBody& operator=(const VkVFEntryBody&) = delete;

    VKCLASSID GetClassID() const override { return VKCLASSID_VFENTRYBODY; }
    VKSTATUS Close() override;

    // Siblings, children and descendants as far as the navigator reaches, of the entry as
    // the view is now (read again after a change; all 0 once the entry went).
    void LoadCounts();
    // Where the entry sorts, so that its counts follow it when the view changes.
    void SetAnchor(const VkVFAnchor& anchor) { Anchor = anchor; }
    VKSTATUS GetDocument(VkDocument* document);

    std::uint32_t GetNoteID() const { return NoteID; }
    std::uint16_t GetIndentLevel() const { return IndentLevel; }
    VKVFENTRYKIND GetKind() const { return Kind; }
    bool IsUnread() const { return (Flags & kUnread) != 0; }
    const VkVFPosition& GetPosition() const { return Position; }
    VkVFNavigatorBody* GetNavigatorBody() const { return Navigator.GetVFNavigatorBody(); }
    std::uint32_t GetSiblingCount();
    std::uint32_t GetChildCount();
    std::uint32_t GetDescendantCount();
    // The column's value for this entry as a free-standing item (an item without body
    // when the entry has none there). Throws on failure.
    VkItem GetColumnValue(std::uint32_t column, bool includeHidden);
    // The summary (null after Close); the caller unlocks with UnlockSummary.
    const unsigned char* LockSummary();
    void UnlockSummary();

private:
    enum : std::uint16_t { kUnread = 0x0002, kCountsLoaded = 0x0004 };
    // A column constant with entry-dependent codes, expanded for this entry.
    std::string ExpandSpecialText(class VkViewFolderBody* view, const unsigned char* value, std::uint32_t length);
    // A column formula evaluated for this entry (on its document, for a document row).
    VkItem EvaluateColumn(class VkFormula& formula);

    VkVFAnchor Anchor;
    std::uint32_t ChildCount = 0;
    std::uint32_t CountsChange = 0;
    std::uint32_t DescendantCount = 0;
    ZMEMHANDLE Buffer = 0;
    std::uint16_t Flags = 0;
    std::uint16_t IndentLevel = 0;
    VkVFNavigator Navigator;
    std::uint32_t NoteID = 0;
    VkVFPosition Position;
    std::uint32_t SiblingCount = 0;
    VKVFENTRYKIND Kind = VKVFENTRY_CATEGORY;
    std::uint16_t UnreadValue = 0;
    ZIDTABLE UnreadList = 0;
};

// A handle on an entry body; an entry no move has filled has none.
class PVO_EXPORT VkVFEntry : public VkSmartPtr {
public:
    VkVFEntry() = default;
    VkVFEntry(const VkVFEntry& other) : VkSmartPtr(other) {}
    VkVFEntry& operator=(const VkVFEntry& other) {
        AssignHandle(other);
        return *this;
    }
    explicit VkVFEntry(VkVFEntryBody* body) : VkSmartPtr(body) {}
    VkVFEntry& operator=(VkVFEntryBody* body) {
        VkSmartPtr::operator=(body);
        return *this;
    }
    ~VkVFEntry() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_VFENTRY; }

    // The column's value (an item without body when the entry has none there).
    VkItem operator[](std::uint32_t column) const { return Checked()->GetColumnValue(column, false); }
    VkItem operator[](const VkString& title) const;
    // The entry's document: 0xC0000073 for a category or total row.
    VKSTATUS GetDocument(VkDocument* document);
    VkVFEntryBody* GetVFEntryBody() const { return static_cast<VkVFEntryBody*>(Body); }

private:
    VkVFEntryBody* Checked() const;
};
