#pragma once
// Design note kinds: the kind codes of the design lookups, which handle class may hold a
// note of a kind, and the typed note handles of design notes. The handles here bind
// and check the kind only; their bodies and properties come with the design classes.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/cppapi/vknoteb.h"

// Kind codes: design type high, note class low.
inline constexpr std::uint32_t VKDESIGN_FORM = 0x00010004;
inline constexpr std::uint32_t VKDESIGN_SUBFORM = 0x00020004;
inline constexpr std::uint32_t VKDESIGN_PAGE = 0x00030004;
inline constexpr std::uint32_t VKDESIGN_FRAMESET = 0x00040004;
inline constexpr std::uint32_t VKDESIGN_IMAGE_RESOURCE = 0x00050004;
inline constexpr std::uint32_t VKDESIGN_APPLET_RESOURCE = 0x00060004;
inline constexpr std::uint32_t VKDESIGN_SHARED_ACTIONS = 0x00070004;
inline constexpr std::uint32_t VKDESIGN_AGENT = 0x00080200;
inline constexpr std::uint32_t VKDESIGN_SCRIPT_LIBRARY = 0x00090200;
inline constexpr std::uint32_t VKDESIGN_OUTLINE = 0x000D0200;
inline constexpr std::uint32_t VKDESIGN_VIEW_FOLDER = 0x000E0008;
inline constexpr std::uint32_t VKDESIGN_NAVIGATOR = 0x000F0008;
inline constexpr std::uint32_t VKDESIGN_SHARED_FIELD = 0x00000400;
inline constexpr std::uint32_t VKDESIGN_PRIVATE = 0x00001000;

enum VKSCRIPTLIBRARYTYPE : std::uint32_t {
    VKSCRIPTLIBRARYTYPE_ANY = 0,
    VKSCRIPTLIBRARYTYPE_SCRIPT = 1,
    VKSCRIPTLIBRARYTYPE_JAVA = 2,
};

// Whether a handle of that class may hold a note of that kind code.
PVO_EXPORT bool VkIsNoteTypeAllowed(VKCLASSID handleClass, std::uint32_t kindCode);

// A note handle of one class: a note of another kind is refused with 0xC0000042.
template <VKCLASSID Id>
class VkTypedNote : public VkNote {
public:
    VkTypedNote() = default;
    VkTypedNote(const VkTypedNote& other) = default;
    VkTypedNote& operator=(const VkTypedNote& other) {
        VkNote::operator=(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return Id; }
    void ValidateNoteType(std::uint32_t noteType) const override {
        if (noteType != 0 && !VkIsNoteTypeAllowed(Id, noteType)) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
    }
    void ValidateNoteType(const VkNoteBody* body) const override {
        if (body) ValidateNoteType(body->GetNoteType());
    }
    // A handle of this class or a plain note handle, holding a note of the kind.
    void ValidateNoteType(const VkNote& note) const override {
        if (note.GetClassID() != Id && note.GetClassID() != VKCLASSID_NOTE) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
        if (note.GetNoteClass() != 0) ValidateNoteType(VkNote::TypeWord(note.GetNoteClass(), note.GetDesignType()));
    }
};

using VkFrameset = VkTypedNote<VKCLASSID_FRAMESET>;
using VkImageResource = VkTypedNote<VKCLASSID_IMAGERESOURCE>;
using VkAppletResource = VkTypedNote<VKCLASSID_APPLETRESOURCE>;
class VkAgentBody;
class VkDatetime;

// An agent: the typed checks, and the trigger and schedule setters that forward to the
// open body (0xC0000020 for a handle never bound, 0xC0000040 without an open body).
class PVO_EXPORT VkAgent : public VkTypedNote<VKCLASSID_AGENT> {
public:
    VkAgent() = default;
    VkAgent(const VkAgent& other) : VkTypedNote<VKCLASSID_AGENT>(other) { ValidateNoteType(other); }
    VkAgent& operator=(const VkAgent& other) {
        VkTypedNote<VKCLASSID_AGENT>::operator=(other);
        return *this;
    }
    // A body of another class than the agent body is refused (0xC0000042).
    void ValidateNoteType(std::uint32_t noteType) const override {
        VkTypedNote<VKCLASSID_AGENT>::ValidateNoteType(noteType);
    }
    void ValidateNoteType(const VkNoteBody* body) const override;
    void ValidateNoteType(const VkNote& note) const override;

    VkAgentBody* GetAgentBody() const;
    VKSTATUS SetTrigger(std::uint32_t code);
    VKSTATUS SetChooseServerWhenEnabled(std::int32_t value);
    VKSTATUS SetScheduleDay(std::uint32_t day);
    VKSTATUS SetEndDate(const VkDatetime& date);
    VKSTATUS SetEndTime(std::uint32_t hour);
    VKSTATUS SetInterval(std::uint32_t hours, std::uint32_t minutes);
    VKSTATUS SetRunOnWeekends(std::int32_t on);
    VKSTATUS SetServerName(const VkString& name);
    VKSTATUS SetStartDate(const VkDatetime& date);
    VKSTATUS SetStartTime(std::uint32_t hour);

private:
    VkAgentBody* OpenBody() const;
};
using VkScriptLibrary = VkTypedNote<VKCLASSID_SCRIPTLIBRARY>;
using VkOutline = VkTypedNote<VKCLASSID_OUTLINE>;
using VkNavigator = VkTypedNote<VKCLASSID_NAVIGATOR>;
using VkSharedField = VkTypedNote<VKCLASSID_SHAREDFIELD>;

// The form-class handles with their properties.
#include "toolkit/design/vkform.h"
#include "toolkit/design/vkpage.h"
#include "toolkit/design/vksubform.h"
