#pragma once
// Buttons: a labelled push button in rich text that runs a formula, a script or simple
// actions. Its own record is a hotspot begin record of kind 3; it owns the button record
// (label, width, font), the script's object code, a fallback formula for older readers,
// JavaScript event records and its hotspot end record. What it runs is always read from
// the begin record, so every setter converts from what is stored.

#include <cstdint>

#include "toolkit/cppapi/vkformula.h"
#include "toolkit/richtext/vkhotspot.h"

inline constexpr VKSTATUS VKWARN_UNSUPPORTED_EVENTS = 0xD000014Cu;

#pragma pack(push, 1)
struct VkButtonRecord {  // structure 237, followed by the label
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint16_t Flags;
    std::uint16_t Width;
    std::uint16_t Height;
    std::uint16_t Lines;
    std::uint32_t FontID;
};
#pragma pack(pop)
static_assert(sizeof(VkButtonRecord) == 16);

enum VkButtonKind : std::uint32_t {
    VKBUTTON_FORMULA = 1,
    VKBUTTON_SCRIPT = 2,
    VKBUTTON_SIMPLE_ACTIONS = 3,
    VKBUTTON_JAVASCRIPT = 6,
};

class PVO_EXPORT VkButtonBody : public VkRTElementBody {
public:
    // For a copy: no records yet.
    explicit VkButtonBody(std::uint16_t signature = 0xFFAD);
    VkButtonBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    // A formula button (an unset formula runs nothing).
    VkButtonBody(const VkString& label, const VkFormula& formula);
    // A script button (a script with neither source nor object code: 0xC0000019).
    VkButtonBody(const VkString& label, const VkHevraScript& script);
    // A simple-action button (a label and actions are both needed: 0xC000001B).
    VkButtonBody(const VkString& label, const VkSimpleAction& action);
    VkButtonBody(const VkString& label, const VkSimpleActions& actions);
    ~VkButtonBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_BUTTONBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;

    std::uint32_t GetButtonType();
    VKSTATUS SetFormula(const VkFormula& formula);
    VKSTATUS SetScript(const VkHevraScript& script);
    // Keeps the code of the events a button supports; the warning 0xD000014C says that
    // the code of others was dropped.
    VKSTATUS SetJavaScript(const VkJavaScript& javaScript);
    VKSTATUS SetLabel(const VkString& label);
    VkString GetLabel();
    VKSTATUS SetUnits(std::uint32_t units);
    std::uint32_t GetUnits() const { return Units; }
    VKSTATUS SetWidth(double width);
    VKSTATUS SetWrapText(std::uint32_t wrap);
    // The label's font (face, attributes, colour, size).
    std::uint32_t GetFontID() const { return FontID; }
    VKSTATUS SetFontID(std::uint32_t fontID);

    // What the reader hands over (0xC0000019 for a null record).
    VKSTATUS SetObjectCodeRecord(const VkRTObject& record);
    VKSTATUS SetFallbackRecord(const VkRTObject& record);
    VKSTATUS SetHotspotEndRecord(const VkRTObject& record);
    VKSTATUS SetButtonRecord(const VkRTObject& record);
    VKSTATUS AppendJavaScriptRecord(const VkRTObject& record);
    const VkRTObject& GetObjectCodeRecord() const { return ObjectCode; }
    const VkRTObject& GetFallbackRecord() const { return Fallback; }
    const VkRTObject& GetButtonRecord() const { return ButtonRecord; }
    const VkHotspotEnd& GetHotspotEndRecord() const { return End; }
    const VkRTContainer& GetJavaScriptContainer() const { return JavaScript; }

private:
    void StartNew();
    VKSTATUS WriteButtonRecord(const VkString& label, const VkButtonRecord* fixed);
    VKSTATUS ReadButtonRecord(VkButtonRecord* out);
    VKSTATUS MakeFallback();
    VKSTATUS Convert(std::uint32_t to);
    VKSTATUS WriteScript(const VkHevraScript& script);
    void StartSimpleActions(const VkString& label, const VkSimpleActions& actions);

    VkRTObject ObjectCode;
    VkRTObject Fallback;
    VkRTObject ButtonRecord;
    VkHotspotEnd End;
    std::uint32_t FontID = 0x0A000001u;
    VkRTContainer JavaScript;
    std::uint32_t Units = 3;
};

class PVO_EXPORT VkButton : public VkRTTypedHandle<VKRTTYPE_BUTTON, VKCLASSID_BUTTON, VkRTElement> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkButton() = default;
    VkButton(const VkString& label, const VkFormula& formula);
    VkButton(const VkString& label, const VkHevraScript& script);
    VkButton(const VkString& label, const VkSimpleAction& action);
    VkButton(const VkString& label, const VkSimpleActions& actions);

    VkButtonBody* GetButtonBody() const { return dynamic_cast<VkButtonBody*>(GetRTObjectBody()); }
    // These throw 0xC0000020 without a body.
    std::uint32_t GetButtonType() const;
    std::uint32_t GetFontID() const;
    VKSTATUS SetFontID(std::uint32_t fontID);
    // These report 0xC0000020 without a body.
    VKSTATUS SetFormula(const VkFormula& formula);
    VKSTATUS SetScript(const VkHevraScript& script);
    VKSTATUS SetJavaScript(const VkJavaScript& javaScript);
    VKSTATUS SetLabel(const VkString& label);
    VKSTATUS SetUnits(std::uint32_t units);
    VKSTATUS SetWidth(double width);
    VKSTATUS SetWrapText(std::uint32_t wrap);
    VKSTATUS SetHTMLTags(const VkHTMLTags& tags);

private:
    VkButtonBody* Checked(bool throwing) const;
};
