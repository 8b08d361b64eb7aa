#pragma once
// Sections: collapsible stretches of rich text with a title. The own record is a hotspot
// begin record (kind 12, or 13 with an access field naming who may edit the section);
// the title and the expand rules live in the section record.

#include <cstdint>

#include "toolkit/cppapi/vkcolor.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/richtext/vkhotspot.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtrec.h"

#pragma pack(push, 1)
struct VkCDSectionRecord {  // structure 308, then the title marker (structure 0)
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint32_t Flags;
    std::uint32_t TitleFont;
};
#pragma pack(pop)
static_assert(sizeof(VkCDSectionRecord) == 12);

enum : std::uint32_t {
    VKSECTION_EXPANDED = 0x00000002,
    VKSECTION_SHOW_AS_TEXT = 0x00000004,
    VKSECTION_TITLE_FORMULA = 0x00002000,
    VKSECTION_HIDE_TITLE = 0x00004000,
    VKSECTION_NEW = 0x04000000,
};

// What the expansion rules apply to.
enum VkSectionContext : std::uint32_t {
    VKSECTION_READ = 0,
    VKSECTION_PREVIEW = 1,
    VKSECTION_EDIT = 2,
    VKSECTION_PRINT = 3
};

class PVO_EXPORT VkSectionBody : public VkRTContainerBody {
public:
    // An empty section beginning with a paragraph break and a reference to id 1.
    explicit VkSectionBody(std::uint16_t signature);
    VkSectionBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    // A new section with a text title; access: it carries an access field named by the title.
    VkSectionBody(const VkString& title, bool access);
    // A new section whose title is a formula (0xC000001B for an unset one, thrown).
    explicit VkSectionBody(const VkFormula& title);
    ~VkSectionBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_SECTIONBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    VKSTATUS EnsureTextAroundParagraphStyle(bool before, bool after, VkRTCursor* cursor) override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;

    // Reader attach operations (0xC0000019 for a null handle).
    VKSTATUS AttachBracketBegin(const VkRTObject& record);
    VKSTATUS AttachSectionRecord(const VkRTObject& record);
    VKSTATUS AttachBracketEnd(const VkRTObject& record);
    VKSTATUS AttachTitleColor(const VkRTObject& record);
    VKSTATUS AttachHotspotEnd(const VkRTObject& record);
    VKSTATUS AttachAccessField(const VkRTObject& field);
    VKSTATUS AttachTitleText(const VkRTObject& run);
    // The parts the section writes, in this order, before its contents.
    enum Part { kBracketBeginPart, kSectionRecordPart, kTitleColorPart, kBracketEndPart, kTitleTextPart };
    // The reader hands a part over only while nothing written after it is held, so that
    // an untouched section writes its records in the order they were read. children: the
    // children it may already hold (the container that frames the part being read).
    bool TakesPart(Part part, std::uint32_t children = 0) const;

    VKSTATUS GetTitle(VkString* out);
    VKSTATUS SetTitle(const VkString& title);
    VKSTATUS SetTitleFormula(const VkFormula& formula);
    VKSTATUS SetTitleFont(std::uint32_t fontID);
    VKSTATUS SetTitleStyle(std::uint32_t style);
    VKSTATUS SetTitleColor(const VkColor& color);
    VKSTATUS SetFlag(std::uint32_t bit, bool on);
    VKSTATUS SetExpansion(VkSectionContext context, std::uint32_t mode, bool forEditors);
    VKSTATUS SetAccessField(const VkFormula& formula, const VkString& name);
    VKSTATUS SetAccessFieldKind(std::uint32_t kind);

    VKSTATUS ReadSectionRecord(VkCDSectionRecord* out);
    const VkRTObject& GetAccessField() const { return AccessField; }
    const VkRTObject& GetSectionRecord() const { return SectionRecord; }
    const VkRTObject& GetTitleColorRecord() const { return TitleColor; }
    const VkStylizedText& GetTitleText() const { return TitleText; }
    const VkHotspotEnd& GetHotspotEndRecord() const { return HotspotEnd; }

private:
    void BuildNew(const void* title, std::uint32_t titleBytes, bool formula, bool access);
    VKSTATUS WriteOwnRecord(std::uint16_t kind);
    VKSTATUS WriteTitle(const void* title, std::uint32_t bytes, bool formula);
    VKSTATUS AddLeadingParagraph();
    // The access field's registration with the form or subform of the note.
    VKSTATUS RegisterAccessField(const VkRTObject& field);

    VkRTObject BracketBegin, SectionRecord, TitleColor, BracketEnd;
    VkHotspotEnd HotspotEnd;
    VkRTObject AccessField;
    VkStylizedText TitleText;
};

class PVO_EXPORT VkSection : public VkRTTypedHandle<VKRTTYPE_SECTION, VKCLASSID_SECTION, VkRTContainer> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkSection() = default;
    VkSection& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }
    VkSectionBody* GetSectionBody() const { return dynamic_cast<VkSectionBody*>(GetRTObjectBody()); }

    // Throws 0xC0000020 without a body.
    VKSTATUS GetTitle(VkString* out) const;
    VKSTATUS SetTitle(const VkString& title);
    VKSTATUS SetTitleFormula(const VkFormula& formula);
    VKSTATUS SetTitleFont(const VkFontStyle& style);
    VKSTATUS SetTitleStyle(std::uint32_t style);
    VKSTATUS SetTitleColor(const VkColor& color);
    VKSTATUS SetHideTitleWhenExpanded(bool on);
    VKSTATUS SetExpanded(bool on);
    VKSTATUS SetShowAsText(bool on);
    VKSTATUS SetReadExpansion(std::uint32_t mode, bool forEditors);
    VKSTATUS SetPreviewExpansion(std::uint32_t mode, bool forEditors);
    VKSTATUS SetEditExpansion(std::uint32_t mode, bool forEditors);
    VKSTATUS SetPrintExpansion(std::uint32_t mode, bool forEditors);
    VKSTATUS SetAccessField(const VkFormula& formula, const VkString& name);
    VKSTATUS SetAccessFieldKind(std::uint32_t kind);

private:
    VKSTATUS Flag(std::uint32_t bit, bool on);
};
