#pragma once
// One button of an action bar: the action record (title, program, hide-when formula),
// the icon-resource and target-frame records behind it in the full item form, and, for
// JavaScript, the event records. VkActionBody mirrors the stored records; VkAction is
// its handle.

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vkstring.h"
#include "toolkit/design/vkscript.h"
#include "toolkit/design/vksimple.h"

class VkActionsBody;
class VkNoteBody;

enum VKACTIONPROGRAM : std::uint32_t {
    VKACTIONPROGRAM_NONE = 0,
    VKACTIONPROGRAM_RAW = 1,
    VKACTIONPROGRAM_FORMULA = 2,
    VKACTIONPROGRAM_SCRIPT = 3,
    VKACTIONPROGRAM_SIMPLE = 4,
    VKACTIONPROGRAM_JAVASCRIPT = 5,
};

// Action flags.
enum : std::uint32_t {
    VKACTION_SHOW_IN_MENU = 0x1,
    VKACTION_SHOW_IN_BAR = 0x2,
    VKACTION_SHOW_PREVIEWING = 0x4,
    VKACTION_SHOW_READING = 0x8,
    VKACTION_SHOW_EDITING = 0x10,
    VKACTION_NO_HIDE_WHEN = 0x80,
    VKACTION_SHOW_PREVIEW_EDITING = 0x100,
    VKACTION_HIDE_FROM_CLIENT = 0x2000,
    VKACTION_HIDE_FROM_WEB = 0x4000,
    VKACTION_SHARED = 0x10000,
    VKACTION_ICON_RIGHT = 0x80000,
    VKACTION_ICON_IMAGE = 0x100000,
    VKACTION_ONLY_ICON = 0x800000,
    VKACTION_ALIGN_RIGHT = 0x1000000,
};

struct VkSystemAction {
    std::uint32_t value;
    std::uint16_t command;
    const char* title;
};
// The six system actions, ended by an all-zero entry.
PVO_EXPORT extern const VkSystemAction kVkSystemActions[7];

// Where an action is written: the note of the list (null outside a note), the item form,
// whether the note is the shared-actions note.
struct VkActionWriteTarget {
    VkNoteBody* note = nullptr;
    bool fullForm = true;
    bool sharedNote = false;
    bool objectCode = true;  // append the object-code items of scripts
};

class PVO_EXPORT VkActionBody : public VkBody {
public:
    static constexpr std::uint16_t kSignature = 0xFFBE, kStructure = 340;
    static constexpr std::uint16_t kIconSignature = 0xFFF6, kIconStructure = 631;
    static constexpr std::uint16_t kTargetSignature = 0xFFF2, kTargetStructure = 629;
    static constexpr std::uint16_t kTimeStructure = 10;

    VkActionBody();
    VkActionBody(const VkActionBody& other);
    // One action of an item value (type word included) at offset; next is the position
    // after its last record. Throws what it finds wrong; the object code of a script
    // comes from the note's "$SCRIPTOBJ_<index>".
    VkActionBody(std::uint32_t index, const std::uint8_t* value, std::uint32_t size, std::uint32_t offset,
                 std::uint32_t* next, VkActionsBody* owner, VkNoteBody* note);
    // A system action (value 1..6, else 0xC000001B thrown).
    VkActionBody(const VkString& title, std::uint32_t value, std::uint16_t command);
    VKCLASSID GetClassID() const override { return VKCLASSID_ACTIONBODY; }

    // The bytes of this action in the item form (0 for JavaScript in the reduced form).
    std::uint32_t GetRecordsSize(bool fullForm) const;
    // Writes at *p (even), advancing it.
    VKSTATUS WriteActionRecords(std::uint32_t index, const VkActionWriteTarget& target, std::uint8_t** p);
    // Takes the other's records and program; owner and last note stay.
    void CopyFrom(const VkActionBody& other);

    std::uint32_t GetShareID() const;
    bool IsShared() const { return (GetFlags() & VKACTION_SHARED) != 0; }
    std::uint16_t GetStoredType() const;
    std::uint32_t GetPublicType() const;
    std::uint32_t GetFlags() const;
    std::uint32_t GetRecordLength() const;
    std::uint32_t ComputeRecordLength() const;
    void SetOwner(VkActionsBody* owner) { Owner = owner; }
    VkActionsBody* GetOwner() const { return Owner; }
    bool IsSharedPending() const { return SharedPending; }
    void ClearSharedPending() { SharedPending = false; }

    // After every change: the record length, the owner's modified mark, shared-pending.
    void Changed();
    void FreeProgram();
    void SetStoredType(std::uint16_t type);
    void SetFlag(std::uint32_t mask, bool on);
    void SetWord(std::uint32_t offset, std::uint16_t value);
    void SetDword(std::uint32_t offset, std::uint32_t value);
    std::uint16_t IconWord(std::uint32_t offset) const;
    void SetIconWord(std::uint32_t offset, std::uint16_t value);
    std::uint32_t IconFlags() const;
    void SetIconFlags(std::uint32_t flags);
    std::uint16_t TargetLength() const;

    std::uint8_t Record[22] = {};
    std::uint8_t Icon[26] = {};
    std::uint8_t Target[12] = {};
    VkString IconName;
    VkFormula IconFormula;
    VkString TargetFrame;
    VkString Title;
    VkFormula HideWhen;
    std::uint32_t ProgramKind = VKACTIONPROGRAM_NONE;
    std::uint32_t ProgramSize = 0;
    std::string Raw;
    VkFormula Formula;
    VkHevraScript Script;
    VkSimpleActions Simple;
    VkJavaScript Java;

private:
    void Defaults();
    VKSTATUS Read(std::uint32_t index, const std::uint8_t* value, std::uint32_t size, std::uint32_t offset,
                  std::uint32_t* next, VkNoteBody* note);
    VKSTATUS ReadExtension(const std::uint8_t* record, std::uint16_t signature, std::uint32_t length);
    VKSTATUS WriteProgram(std::uint32_t index, const VkActionWriteTarget& target, std::uint8_t*& p) const;
    void WriteExtensions(std::uint8_t*& p) const;

    VkActionsBody* Owner = nullptr;
    // The replica of the database the action was last written into.
    bool WrittenBefore = false;
    std::uint8_t LastReplica[8] = {};
    bool SharedPending = false;
};

class PVO_EXPORT VkAction : public VkSmartPtr {
public:
    VkAction() = default;
    VkAction(const VkAction& other) = default;
    explicit VkAction(VkActionBody* body) : VkSmartPtr(body) {}
    VkAction& operator=(const VkAction& other) {
        AssignHandle(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_ACTION; }
    VkActionBody* GetActionBody() const { return static_cast<VkActionBody*>(Body); }

    // 0 unknown, 1 formula, 2 script, 3 simple actions, 4 system command, 6 JavaScript.
    std::uint32_t GetType() const;
    // 1..6, or 0 for a command outside the table; 0xC0000007 thrown for other actions.
    std::uint32_t GetSystemActionType() const;
    VkString GetTitle() const;
    std::uint32_t GetFlags() const;
    std::uint32_t GetShareID() const;
    std::uint16_t GetIconNumber() const;

    VKSTATUS SetTitle(const VkString& title);
    VKSTATUS SetFormula(const VkFormula& formula);
    VKSTATUS SetHevraScript(const VkHevraScript& script);
    VKSTATUS SetSimpleActions(const VkSimpleActions& actions);
    VKSTATUS SetSimpleAction(const VkSimpleAction& action);
    void SetSystemActionType(std::uint32_t value);
    VKSTATUS SetJavaScript(const VkJavaScript& script);
    VKSTATUS SetHideWhenFormula(const VkFormula& formula);
    VKSTATUS SetIconNumber(std::uint16_t number);
    VKSTATUS SetIconImageName(const VkString& name);
    VKSTATUS SetIconImageFormula(const VkFormula& formula);
    VKSTATUS SetShareID(std::uint32_t id);

    void SetShowInMenu(bool on) { Flag(VKACTION_SHOW_IN_MENU, on); }
    void SetShowInBar(bool on) { Flag(VKACTION_SHOW_IN_BAR, on); }
    void SetShowWhenPreviewing(bool on) { Flag(VKACTION_SHOW_PREVIEWING, on); }
    void SetShowWhenReading(bool on) { Flag(VKACTION_SHOW_READING, on); }
    void SetShowWhenEditing(bool on) { Flag(VKACTION_SHOW_EDITING, on); }
    void SetShowWhenPreviewEditing(bool on) { Flag(VKACTION_SHOW_PREVIEW_EDITING, on); }
    void SetHideFromTamsel(bool on) { Flag(VKACTION_HIDE_FROM_CLIENT, on); }
    void SetHideFromWeb(bool on) { Flag(VKACTION_HIDE_FROM_WEB, on); }
    void SetIconAlignRight(bool on) { Flag(VKACTION_ICON_RIGHT, on); }
    void SetOnlyIconInBar(bool on) { Flag(VKACTION_ONLY_ICON, on); }
    void SetAlignRight(bool on) { Flag(VKACTION_ALIGN_RIGHT, on); }

private:
    VkActionBody* Created();
    VkActionBody* Needed() const;
    void Flag(std::uint32_t mask, bool on);
};
