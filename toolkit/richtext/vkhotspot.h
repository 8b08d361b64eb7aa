#pragma once
// Hotspots: stretches of rich text that do something when clicked or pointed at. A
// hotspot is a container whose own record is a hotspot begin record (its kind, flags and
// data: pop-up text, a compiled formula, script source) and which owns its end record.
// Pop-ups, computed text and action hotspots are hotspots of their own classes.

#include <cstdint>
#include <vector>

#include "toolkit/cppapi/vkformula.h"
#include "toolkit/design/vkscript.h"
#include "toolkit/design/vksimple.h"
#include "toolkit/richtext/vkrtrec.h"

class VkGraphic;

#pragma pack(push, 1)
struct VkHotspotRecord {  // structure 230
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint16_t Type;
    std::uint32_t Flags;
    std::uint16_t DataLength;
};
#pragma pack(pop)
static_assert(sizeof(VkHotspotRecord) == 12);

enum : std::uint32_t {
    VKHOTSPOT_SHOW_BORDER = 0x04,
    VKHOTSPOT_NO_BORDER = 0x08,
    VKHOTSPOT_FORMULA = 0x10,
    VKHOTSPOT_ACTIONS = 0x80,
    VKHOTSPOT_SCRIPT = 0x100,
    VKHOTSPOT_URL = 0x1000,
    VKHOTSPOT_IN_DOCUMENT = 0x10000,
    VKHOTSPOT_COMPUTED = 0x40000,
    VKHOTSPOT_JAVASCRIPT = 0x200000,
};

// The end signature that goes with a begin signature (0 for a foreign one).
PVO_EXPORT std::uint16_t VkHotspotEndSignature(std::uint16_t beginSignature);
// Adjusts the in-document flag of a begin record (0xFFAD) to the note the records are
// committed into: cleared in forms, set in documents unless it runs JavaScript.
PVO_EXPORT VKSTATUS VkAdjustHotspotForNote(VkRTObjectBody* record, VkRTRecordSink* sink);
// Rewrites a hotspot begin record (type kept) with the data behind its fixed part.
PVO_EXPORT VKSTATUS VkRewriteHotspotRecord(VkRTObjectBody* body, std::uint16_t signature, std::uint32_t flags,
                                           const void* data, std::uint32_t dataLength);
// Writes a new script object-code record (0xFFB1) with the code behind its fixed part.
PVO_EXPORT VKSTATUS VkMakeObjectCodeRecord(const void* code, std::uint32_t size, VkRTObject* out);
// What a hotspot record holds for simple actions: the value 16, then the list's records
// (0xC0000019 for a list without actions).
PVO_EXPORT VKSTATUS VkSimpleActionsHotspotData(const VkSimpleActions& list, std::vector<unsigned char>* data);
// A list of the one action (an unset action gives an empty list).
PVO_EXPORT VkSimpleActions VkSimpleActionsOf(const VkSimpleAction& action);

class PVO_EXPORT VkHotspotEnd : public VkRTTypedHandle<VKRTTYPE_HOTSPOT_END, VKCLASSID_HOTSPOTEND> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkHotspotEnd() = default;
    // A new end record: 0x7F, 0xAA or 0xAE (0xC000001B otherwise, thrown).
    explicit VkHotspotEnd(std::uint16_t signature);
    VkHotspotEnd& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }
};

class PVO_EXPORT VkHotspotBody : public VkRTContainerBody {
public:
    // A new hotspot: signature 0xFFA9, 0xFFAD or 0xFF7E (else 0xC000001B, thrown), with
    // its markers and end record.
    VkHotspotBody(std::uint16_t signature, std::uint16_t kind, std::uint32_t flags);
    // Over a stored begin record; the end record comes from the reader.
    VkHotspotBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    ~VkHotspotBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_HOTSPOTBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;

    // The end record the reader read (0xC0000019 for a null one).
    VKSTATUS SetHotspotEndRecord(const VkRTObject& record);
    const VkHotspotEnd& GetHotspotEndRecord() const { return End; }
    // Exactly one of the two border bits stays set.
    VKSTATUS SetShowBorder(bool show);
    // The only child becomes a copy of the picture.
    VKSTATUS SetGraphic(const VkRTObject& picture);
    // Copies what the hotspot holds, without the hotspot itself, into the rich text
    // (0xC0000019 for none; 0xC0000026 for a hotspot without children).
    virtual VKSTATUS CopyContentsTo(VkRichText* target);

    VKSTATUS ReadBeginRecord(VkHotspotRecord* out);
    // Rewrites the begin record with its data behind the fixed part.
    VKSTATUS WriteBeginRecord(std::uint16_t signature, std::uint32_t flags, const void* data, std::uint32_t dataLength);

protected:
    // Commit and size of what every hotspot writes, with room for a kind's own records
    // behind the begin record.
    VKSTATUS CommitHotspot(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset,
                           const VkRTObject* extras, std::uint32_t extraCount);
    std::uint32_t HotspotSize();

    VkHotspotEnd End;
};

class PVO_EXPORT VkHotspot : public VkRTTypedHandle<VKRTTYPE_HOTSPOT, VKCLASSID_HOTSPOT, VkRTContainer> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkHotspot() = default;
    VkHotspot& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }

    VkHotspotBody* GetHotspotBody() const { return dynamic_cast<VkHotspotBody*>(GetRTObjectBody()); }
    // Throws 0xC0000020 without a body.
    VKSTATUS SetShowBorder(bool show);
    VKSTATUS SetGraphic(const VkGraphic& picture);
    VKSTATUS CopyContentsTo(VkRichText* target);
};

// ---- Pop-ups and computed text ---------------------------------------------------

template <std::uint32_t T, VKCLASSID ClassID, std::uint32_t BeginFlags>
class VkPopupBody : public VkHotspotBody {
public:
    explicit VkPopupBody(std::uint16_t signature) : VkHotspotBody(signature, 1, BeginFlags) { SetType(T); }
    VkPopupBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size)
        : VkHotspotBody(signature, handle, offset, size) {
        SetType(T);
    }
    VKCLASSID GetClassID() const override { return ClassID; }
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override {
        VKSTATUS status = VkRTCheckCopySource(this, other, T);
        return status ? status : VkHotspotBody::CopyFrom(other, mode);
    }
};

using VkTextPopupBody = VkPopupBody<VKRTTYPE_TEXT_POPUP, VKCLASSID_TEXTPOPUPBODY, 0x10005>;
using VkFormulaPopupBody = VkPopupBody<VKRTTYPE_FORMULA_POPUP, VKCLASSID_FORMULAPOPUPBODY, 0x10015>;

class PVO_EXPORT VkComputedTextBody : public VkPopupBody<VKRTTYPE_COMPUTED_TEXT, VKCLASSID_COMPUTEDTEXTBODY, 0x50018> {
public:
    using VkPopupBody::VkPopupBody;
    // Begin record 0xFFAD with the compiled formula as its data.
    explicit VkComputedTextBody(const VkFormula& formula);
};

class PVO_EXPORT VkTextPopup : public VkRTTypedHandle<VKRTTYPE_TEXT_POPUP, VKCLASSID_TEXTPOPUP, VkHotspot> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkTextPopup() = default;
    VkTextPopup& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }
    VkTextPopupBody* GetTextPopupBody() const { return static_cast<VkTextPopupBody*>(GetRTObjectBody()); }
};

class PVO_EXPORT VkFormulaPopup : public VkRTTypedHandle<VKRTTYPE_FORMULA_POPUP, VKCLASSID_FORMULAPOPUP, VkHotspot> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkFormulaPopup() = default;
    VkFormulaPopup& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }
    VkFormulaPopupBody* GetFormulaPopupBody() const { return static_cast<VkFormulaPopupBody*>(GetRTObjectBody()); }
};

class PVO_EXPORT VkComputedText : public VkRTTypedHandle<VKRTTYPE_COMPUTED_TEXT, VKCLASSID_COMPUTEDTEXT, VkHotspot> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkComputedText() = default;
    // Computed text showing the formula's result, holding one empty text run.
    explicit VkComputedText(const VkFormula& formula);
    VkComputedTextBody* GetComputedTextBody() const { return static_cast<VkComputedTextBody*>(GetRTObjectBody()); }
};

// ---- Action hotspots -------------------------------------------------------------

enum VkActionKind : std::uint32_t {
    VKACTION_NONE = 0,
    VKACTION_FORMULA = 1,
    VKACTION_SCRIPT = 2,
    VKACTION_SIMPLE_ACTIONS = 3,
    VKACTION_JAVASCRIPT = 6,
};

class PVO_EXPORT VkActionHotspotBody : public VkHotspotBody {
public:
    // A hotspot that runs nothing yet (flags 0x4).
    explicit VkActionHotspotBody(std::uint16_t signature = 0xFFAD);
    VkActionHotspotBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    // Runs the formula (0xC000001B for an unset one, thrown).
    explicit VkActionHotspotBody(const VkFormula& formula);
    // Runs the script (0xC0000019 with neither source nor object code, thrown).
    explicit VkActionHotspotBody(const VkHevraScript& script);
    // Runs the simple actions (0xC000001B for an unset action or list, thrown).
    explicit VkActionHotspotBody(const VkSimpleAction& action);
    explicit VkActionHotspotBody(const VkSimpleActions& actions);
    ~VkActionHotspotBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_ACTIONHOTSPOTBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;

    std::uint32_t GetActionType();
    VKSTATUS SetFormula(const VkFormula& formula);
    VKSTATUS SetScript(const VkHevraScript& script);
    VKSTATUS SetSimpleActions(const VkSimpleActions& actions);
    VKSTATUS SetSimpleActions(const VkSimpleAction& action);
    // What the reader hands over.
    VKSTATUS SetObjectCodeRecord(const VkRTObject& record);
    VKSTATUS AppendJavaScriptRecord(const VkRTObject& record);
    const VkRTObject& GetObjectCodeRecord() const { return ObjectCode; }
    const VkRTContainer& GetJavaScriptContainer() const { return JavaScript; }

private:
    bool NeedsMarkers() const;

    VkRTObject ObjectCode;
    VkRTContainer JavaScript;
};

class PVO_EXPORT VkActionHotspot : public VkRTTypedHandle<VKRTTYPE_ACTION_HOTSPOT, VKCLASSID_ACTIONHOTSPOT, VkHotspot> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkActionHotspot() = default;
    explicit VkActionHotspot(const VkFormula& formula);
    explicit VkActionHotspot(const VkHevraScript& script);
    explicit VkActionHotspot(const VkSimpleAction& action);
    explicit VkActionHotspot(const VkSimpleActions& actions);

    VkActionHotspotBody* GetActionHotspotBody() const { return dynamic_cast<VkActionHotspotBody*>(GetRTObjectBody()); }
    // Throws 0xC0000020 without a body.
    std::uint32_t GetActionType() const;
};
