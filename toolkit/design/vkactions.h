#pragma once
// Action bars: the list of actions of a form, page, subform, view or the shared-actions
// note with the bar's own records, stored twice in a note: in full in "$V5ACTIONS" and
// reduced (no extension records, no JavaScript) in "$ACTIONS". The body parses its item
// on first use and builds the value again when the note saves it, keeping both items in
// step.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "toolkit/cppapi/vkcolor.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vkitem.h"
#include "toolkit/design/vkaction.h"

class VkNoteBody;

class PVO_EXPORT VkActionsBody : public VkCompositeItemBody {
public:
    static constexpr std::uint8_t kBarSignature = 0xBD;
    static constexpr std::uint16_t kBarStructure = 360;
    static constexpr std::uint16_t kExtSignature = 0xFF79, kExtStructure = 719;
    static constexpr std::uint16_t kLeadingSignature = 0xFF8B;

    // Outside any note: parsed, empty, full form, never carrying system actions.
    VkActionsBody();
    // A value (type word first) outside any note, parsed on first use.
    VkActionsBody(const void* value, std::uint32_t size, bool fullForm);
    // An item of a note, parsed on first use.
    VkActionsBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
                  std::uint32_t size, bool fullForm);
    ~VkActionsBody() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_ACTIONSBODY; }

    std::uint32_t GetCount() override;
    bool IsModified() const override { return VkItemBody::IsModified(); }
    void SetModified(bool on) override;
    // Rebuilds the value (the note's save).
    VKSTATUS Save(const char* name) override;

    VKSTATUS Parse();
    bool IsLoaded() const { return Loaded; }
    // The item value without its type word, in the form.
    std::uint32_t GetBuiltSize(bool fullForm) const;
    // The item value (type word first) as it is written into a note: this list's own
    // note, or into when given.
    VKSTATUS BuildValue(bool fullForm, std::string* out, VkNoteBody* into = nullptr, bool objectCode = true);

    VkAction GetAt(std::uint32_t index);
    VKSTATUS Append(const VkAction& action);
    VKSTATUS Insert(std::uint32_t position, const VkAction& action);
    VKSTATUS Remove(std::uint32_t position, std::uint32_t count);
    VKSTATUS AddSystemActions();
    // Becomes a deep copy of the other list (its records, and a new body per action).
    void CopyFrom(VkActionsBody& other);

    std::uint32_t GetHeightType() const;
    std::uint32_t GetWidthType() const;
    void SetHighestShareID(std::uint32_t id);
    std::uint32_t GetHighestShareID() const;
    std::uint32_t GetBarFlags() const;
    void SetBarFlag(std::uint32_t mask, bool on);
    void ResetRecords();

    bool FullForm = true;
    bool NeverSystem = true;
    bool SystemPresent = false;
    VkActionsBody* Sibling = nullptr;
    std::uint32_t Capacity = 10;
    std::string Leading;
    std::uint8_t Bar[28] = {};
    std::uint8_t Ext[108] = {};
    std::uint8_t BgIcon[26] = {};
    VkString BgName;
    VkFormula BgFormula;
    std::vector<VkAction> Actions;

private:
    void ResetExtension();
    void ResetBackground();
    void Detach();
    bool BelongsToSharedNote() const;
    VKSTATUS CarrySharedActions();

    bool Loaded = true;
};

class PVO_EXPORT VkActions : public VkItem {
public:
    VkActions() = default;
    VkActions(const VkActions& other) : VkItem(other) {}
    VkActions(VkNoteBody* note, VkActionsBody* body) : VkItem(note, body) {}
    // The action bar of an open form, subform, page, shared-actions note or view; every
    // failure is thrown.
    explicit VkActions(const VkNote& note);
    VkActions& operator=(const VkActions& other) {
        VkItem::operator=(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_ACTIONS; }
    VkActionsBody* GetActionsBody() const { return static_cast<VkActionsBody*>(Body); }

    VkAction operator[](std::uint32_t index) const;
    std::uint32_t GetCount() const;
    VKSTATUS Append(const VkAction& action);
    VKSTATUS Insert(std::uint32_t position, const VkAction& action);
    VKSTATUS Remove(std::uint32_t position, std::uint32_t count);

    VKSTATUS SetBackgroundColor(const VkColor& color);
    VKSTATUS SetBorderColor(const VkColor& color);
    VKSTATUS SetButtonColor(const VkColor& color);
    VKSTATUS SetBackgroundImageName(const VkString& name);
    VKSTATUS SetBackgroundImageFormula(const VkFormula& formula);
    VKSTATUS SetBorderDisplay(std::uint16_t display);
    VKSTATUS SetHeightType(std::uint32_t type);
    VKSTATUS SetButtonHeight(std::uint16_t height);
    VKSTATUS SetMarginType(std::uint32_t type);
    VKSTATUS SetMargin(std::uint16_t margin);
    VKSTATUS SetWidthType(std::uint32_t type);
    VKSTATUS SetFont(const VkFontStyle& style);

    // Binds to the note's "$V5ACTIONS", else "$ACTIONS", else a new empty "$ACTIONS";
    // with system actions asked for the list carries the six system actions.
    VKSTATUS ReadFromNote(VkNoteBody* note, bool withSystemActions);
    // Writes the list as both items; a null list deletes both.
    VKSTATUS WriteToNote(VkNote* note);

private:
    VkActionsBody* Created();
};

// Whether an item value (type word first) holds an action bar: its first record is the
// bar's, or the leading font record followed by the bar's.
PVO_EXPORT bool VkIsActionsValue(std::uint16_t dataType, ZBLOCKID value, std::uint32_t length);

// The body for a note's composite item of that name: an action bar for the two action
// items long enough to hold the bar's records, else null.
PVO_EXPORT VkItemBody* VkNewActionsItemBody(VkNoteBody* note, const char* name, ZBLOCKID item, std::uint16_t dataType,
                                            std::uint16_t itemFlags, ZBLOCKID value, std::uint32_t size);
