#pragma once
// Paragraph attributes: definitions with their tab stops (0xFF82), references to them
// (0x83, 0xBC), hide-when formulas (0xFFBB), paragraph breaks (0x81), style names
// (0xA6), and the paragraph styles through which callers set attributes one by one.

#include <cstdint>
#include <string>

#include "toolkit/cppapi/vkformula.h"
#include "toolkit/richtext/vkrtobj.h"

#pragma pack(push, 1)
// The definition record as stored (structure 110), followed on disk by the extension.
struct VkCDPabDef {
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint16_t PABID;
    std::uint16_t Alignment;
    std::uint16_t LineSpacing;
    std::uint16_t SpaceBefore;
    std::uint16_t SpaceAfter;
    std::uint16_t LeftMargin;
    std::uint16_t RightMargin;
    std::uint16_t FirstLineLeftMargin;
    std::uint16_t TabCount;
    std::int16_t TabPositions[20];
    std::uint16_t Flags;
    std::uint32_t TabTypes;
    std::uint16_t Flags2;
};
#pragma pack(pop)
static_assert(sizeof(VkCDPabDef) == 70);

// Extension words: left twips, left percent, first-line twips, first-line percent,
// right twips, right percent.
struct VkCDPabExtension {
    std::uint16_t Words[6] = {};
};

inline constexpr VKSTATUS VKERR_TAB_ARRAY_FULL = 0xC00000D5u;
inline constexpr VKSTATUS VKERR_BAD_MARGIN = 0xC00000D4u;
inline constexpr VKSTATUS VKERR_LEFT_OVER_RIGHT = 0xC00000E9u;
inline constexpr VKSTATUS VKWARN_TAB_EXISTS = 0xD000013Bu;

class VkPABDefinitionBody;

class PVO_EXPORT VkPABDefinition : public VkRTObject {
public:
    VkPABDefinition() = default;
    VkPABDefinition(const VkPABDefinition& other) = default;
    explicit VkPABDefinition(VkPABDefinitionBody* body);
    // A new definition from a native record; extension may be null.
    VkPABDefinition(const VkCDPabDef& record, const VkCDPabExtension* extension, std::uint32_t units);
    VkPABDefinition& operator=(const VkPABDefinition& other) = default;

    VKCLASSID GetClassID() const override { return VKCLASSID_PABDEFINITION; }
    bool operator==(const VkRTObject& other) const override;
    // Two of this type compare as above; one exact overload keeps the comparison one-way.
    bool operator==(const VkPABDefinition& other) const { return operator==(static_cast<const VkRTObject&>(other)); }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;

    VkPABDefinitionBody* GetPABDefinitionBody() const;
    // The body, created with defaults when there is none (setters).
    VkPABDefinitionBody* GetOrCreateBody();
    // The body; 0xC0000020 without one and 0xC000001F when closed (getters).
    VkPABDefinitionBody* GetOpenBody() const;

    VKSTATUS SetPABID(std::uint16_t id);
    VKSTATUS Reset();
};

class PVO_EXPORT VkPABDefinitionBody : public VkRTObjectBody {
public:
    // A new record: defaults, with a new paragraph id once placed in a container.
    explicit VkPABDefinitionBody(std::uint16_t signature = 0xFF82);
    // Over a stored record; refuses a size that is neither the structure nor the
    // structure with its extension.
    VkPABDefinitionBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    VkPABDefinitionBody(std::uint16_t pabid, std::uint32_t units, std::uint16_t flags);
    VkPABDefinitionBody(const VkCDPabDef& record, const VkCDPabExtension* extension, std::uint32_t units);

    VKCLASSID GetClassID() const override { return VKCLASSID_PABDEFINITIONBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;

    void SetDefaults(bool newPABID);
    bool Equals(const VkPABDefinitionBody& other, bool ignorePABID = false) const;

    // Getters.
    std::uint16_t GetPABID() const { return Def.PABID; }
    std::uint16_t GetAlignment() const { return Def.Alignment; }
    std::uint16_t GetFlags() const { return Def.Flags; }
    std::uint16_t GetFlags2() const { return Def.Flags2; }
    bool GetFlag0800() const { return (Def.Flags & 0x0800) != 0; }
    bool GetHideFromWebBrowsers() const { return (Def.Flags2 & 0x0001) != 0; }
    bool GetHideFromTamsel46() const { return (Def.Flags & 0x8000) != 0; }
    bool IsLeftMarginPercent() const { return (Def.Flags2 & 0x0008) != 0; }
    double GetLeftMargin() const;
    std::uint32_t GetMeasurementUnits() const { return MarginUnits; }
    std::uint32_t GetTabUnits() const { return TabUnits; }
    // With extension: record and extension as held; without: the record as it stands
    // alone (margins brought into line, no extension bits, structure length).
    void GetPABRecord(VkCDPabDef* record, VkCDPabExtension* extension) const;
    const VkCDPabExtension& GetExtension() const { return Ext; }

    // Setters.
    VKSTATUS SetPABID(std::uint16_t id);
    VKSTATUS SetAlignment(std::uint16_t value);
    VKSTATUS SetLineSpacing(std::uint16_t value);
    VKSTATUS SetSpaceBefore(std::uint16_t value);
    VKSTATUS SetSpaceAfter(std::uint16_t value);
    VKSTATUS SetPABRecord(const VkCDPabDef& record, const VkCDPabExtension* extension);
    VKSTATUS SetFlags(std::uint16_t value);
    VKSTATUS SetFlags2(std::uint16_t value);
    VKSTATUS SetListType(std::uint32_t code);
    VKSTATUS SetFlag(std::uint16_t bit, bool on);
    VKSTATUS SetFlag2(std::uint16_t bit, bool on);
    VKSTATUS SetLeftMargin(double value);
    VKSTATUS SetLeftMarginPercent(std::uint32_t percent);
    VKSTATUS SetFirstLineLeftMargin(double value);
    VKSTATUS SetRightMargin(double value);
    VKSTATUS SetRightMarginPercent(std::uint32_t percent);
    VKSTATUS SetMeasurementUnits(std::uint32_t units);
    VKSTATUS SetTabUnits(std::uint32_t units);
    VKSTATUS AddTab(double position, std::uint32_t kind);
    // Sign 1 positive, 2 negative, else none; amount in twips or percent like the margin.
    void SetFirstLineOffset(std::uint32_t sign, std::uint32_t amount);
    bool IsInTableCell();
    // The record as a commit writes it (margins and flags brought into line), appended to
    // out; for writers that make a rich text's records without placing the definition.
    // inCell: a definition placed in a table cell; cellLeft: the left edge its cell-relative
    // margins are written from (a column's definition), else 0.
    VKSTATUS AppendRecord(std::string* out, bool inCell = false, std::uint16_t cellLeft = 0);
    // A stored record read into a cell: its margins are held from the cell's left edge.
    void MakeCellRelative(std::uint16_t cellLeft);

    static std::uint32_t ResolveUnits(std::uint32_t units);

private:
    void Check() const;
    VKSTATUS Changed();
    VKSTATUS SetSmall(std::uint16_t* field, std::uint16_t value, std::uint16_t maximum);
    void NormalizeFlags();
    void DeriveFirstLine();
    static void NormalizeMargins(VkCDPabDef& def, VkCDPabExtension& ext, bool inCell);
    VkCDPabDef WrittenRecord(bool inCell, std::uint16_t cellLeft);
    void ReadStored();

    VkCDPabDef Def{};
    VkCDPabExtension Ext;
    std::uint32_t MarginUnits = 3;
    std::uint32_t TabUnits = 3;
    std::uint32_t FirstLineSign = 0;
    std::uint32_t FirstLineAmount = 0;
    VkRTObject TableCell;
    std::uint32_t State = 0;  // 0x01 first line explicit, 0x04 inside a table cell
};

// Tab stops of a definition, added one by one.
class PVO_EXPORT VkTabs : public VkSmartPtr {
public:
    VkTabs() = default;
    explicit VkTabs(VkPABDefinitionBody* body) : VkSmartPtr(body) {}
    VKCLASSID GetClassID() const override { return VKCLASSID_TABS; }
    // kind: 0 left, 1 right, 2 decimal, 3 centre.
    VKSTATUS AddTab(double position, std::uint32_t kind);
    VKSTATUS SetUnits(std::uint32_t units);

private:
    VkPABDefinitionBody* Definition();
};

// ---- Records of paragraphs -------------------------------------------------------

class PVO_EXPORT VkPABHide : public VkRTObject {
public:
    VkPABHide() = default;
    VkPABHide(const VkPABHide& other) = default;
    explicit VkPABHide(const VkRTObject& object) : VkRTObject(object) {}
    VkPABHide(std::uint16_t pabid, const VkFormula& formula);
    VkPABHide& operator=(const VkPABHide& other) = default;

    VKCLASSID GetClassID() const override { return VKCLASSID_PABHIDE; }
    bool operator==(const VkRTObject& other) const override;
    // Two of this type compare as above; one exact overload keeps the comparison one-way.
    bool operator==(const VkPABHide& other) const { return operator==(static_cast<const VkRTObject&>(other)); }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;

    std::uint16_t GetPABID() const;
    VKSTATUS SetPABID(std::uint16_t id);
    VKSTATUS GetFormula(VkFormula* out) const;
    VKSTATUS SetFormula(const VkFormula& formula);

private:
    VKSTATUS Write(std::uint16_t pabid, const VkFormula& formula);
};

class PVO_EXPORT VkPABReference : public VkRTObject {
public:
    VkPABReference() = default;
    VkPABReference(const VkPABReference& other) = default;
    explicit VkPABReference(const VkRTObject& object) : VkRTObject(object) {}
    explicit VkPABReference(std::uint16_t pabid);
    VkPABReference& operator=(const VkPABReference& other) = default;

    VKCLASSID GetClassID() const override { return VKCLASSID_PABREFERENCE; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;

    virtual std::uint16_t GetPABID() const;
    virtual VKSTATUS SetPABID(std::uint16_t id);
    // Different ids make the record a formula reference, equal ones a plain reference.
    virtual VKSTATUS SetPABID(std::uint16_t destination, std::uint16_t source);
    // Whether the paragraph builders may treat this reference as continuing the
    // previous paragraph.
    bool SameParagraphAsPrevious() const;

protected:
    VKSTATUS WritePlain(std::uint16_t id);
    VKSTATUS WriteFormula(std::uint16_t destination, std::uint16_t source);
};

class PVO_EXPORT VkPABFormulaReference : public VkPABReference {
public:
    VkPABFormulaReference() = default;
    explicit VkPABFormulaReference(const VkRTObject& object) : VkPABReference(object) {}

    VKCLASSID GetClassID() const override { return VKCLASSID_PABFORMULAREFERENCE; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;

    std::uint16_t GetPABID() const override;
    std::uint16_t GetSourcePABID() const;
    VKSTATUS SetPABID(std::uint16_t id) override;
    VKSTATUS SetSourcePABID(std::uint16_t id);
    VKSTATUS SetPABID(std::uint16_t destination, std::uint16_t source) override;
};

class PVO_EXPORT VkNewParagraph : public VkRTObject {
public:
    VkNewParagraph() = default;
    explicit VkNewParagraph(const VkRTObject& object) : VkRTObject(object) {}
    VKCLASSID GetClassID() const override { return VKCLASSID_NEWPARAGRAPH; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;
    VKSTATUS WriteParagraphRecord();
};

// ---- Style names -----------------------------------------------------------------

class VkPABStyleNameBody;

class PVO_EXPORT VkPABStyleName : public VkRTObject {
public:
    VkPABStyleName() = default;
    VkPABStyleName(const VkPABStyleName& other) = default;
    explicit VkPABStyleName(const VkRTObject& object) : VkRTObject(object) {}
    VkPABStyleName& operator=(const VkPABStyleName& other) = default;

    VKCLASSID GetClassID() const override { return VKCLASSID_PABSTYLENAME; }
    bool operator==(const VkRTObject& other) const override;
    // Two of this type compare as above; one exact overload keeps the comparison one-way.
    bool operator==(const VkPABStyleName& other) const { return operator==(static_cast<const VkRTObject&>(other)); }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;

    VkPABStyleNameBody* GetPABStyleNameBody() const;
    VKSTATUS GetName(VkString* out) const;
    VKSTATUS SetName(const VkString& name);
    std::uint16_t GetPABID() const;
    VKSTATUS SetPABID(std::uint16_t id);
    bool HasFontStyle() const;
    // The style's font ID; 0xD000012F when the name carries no font.
    VKSTATUS GetFontID(std::uint32_t* out) const;
    VKSTATUS SetFontID(std::uint32_t fontID);
    VKSTATUS RemoveFontStyle();

private:
    VkPABStyleNameBody* Checked() const;
};

class PVO_EXPORT VkPABStyleNameBody : public VkRTObjectBody {
public:
    // A new record named "NoName" with paragraph id 0 and no font.
    explicit VkPABStyleNameBody(std::uint16_t signature = 0xA6);
    // Names of 36 bytes or more keep their first 35.
    VkPABStyleNameBody(std::uint16_t pabid, const VkString& name);
    // Over a stored record; a record flagged with a font but too short for it is repaired.
    VkPABStyleNameBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);

    VKCLASSID GetClassID() const override { return VKCLASSID_PABSTYLENAMEBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;

    VKSTATUS GetName(VkString* out);
    VKSTATUS SetName(const VkString& name);
    std::uint16_t GetPABID();
    VKSTATUS SetPABID(std::uint16_t id);
    bool HasFontStyle();
    VKSTATUS GetFontID(std::uint32_t* out);
    // fontID null: the font (and a counted string behind it) goes.
    VKSTATUS SetFontStyle(const std::uint32_t* fontID);
    VKSTATUS RemoveFontStyle();
    bool Equals(VkPABStyleNameBody& other);

    struct Fixed;

private:
    void ReadFixed(void* fixed);
    void WriteName(void* fixed, const VkString& name);
    // A record flagged with a font it has no room for is given the default font once it
    // is changed; untouched, it goes back as it was stored.
    VKSTATUS WriteMissingFont();

    bool HasFont = false;
    bool FontMissing = false;
    std::uint32_t FontID = 0;
};

// ---- Paragraph styles ------------------------------------------------------------

class PVO_EXPORT VkParagraphStyleBody : public VkBody {
public:
    VkParagraphStyleBody(std::uint16_t pabid, std::uint32_t units);
    // Shares both; a null or empty definition is refused.
    VkParagraphStyleBody(const VkPABDefinition& definition, const VkPABHide* hide);
    ~VkParagraphStyleBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_PARAGRAPHSTYLEBODY; }
    VKSTATUS Close() override;

    virtual VKSTATUS CopyFrom(VkParagraphStyleBody* other);
    virtual VKSTATUS GetHideWhenFormula(VkFormula* out);
    virtual VKSTATUS GetHideWhenRecord(VkPABHide* out);
    virtual VKSTATUS GetStyleName(VkPABStyleName* out);
    virtual bool MatchesPAB(const VkPABDefinition& definition, const VkPABHide& hide);
    virtual bool IsNamedStyle() const { return false; }
    virtual VKSTATUS SetDefaults();
    virtual VKSTATUS SetHideWhenFormula(const VkFormula& formula);
    virtual VKSTATUS SetPABID(std::uint16_t id);
    virtual bool Equals(VkParagraphStyleBody* other);

    VkPABDefinition Definition;
    VkPABHide Hide;
    // The id a new definition of this style takes where the item has it free (0: the next).
    std::uint16_t WantedPABID = 0;
};

class PVO_EXPORT VkNamedStyleBody : public VkParagraphStyleBody {
public:
    explicit VkNamedStyleBody(const VkString& name);
    VkNamedStyleBody(const VkPABDefinition& definition, const VkPABStyleName& styleName);

    VKCLASSID GetClassID() const override { return VKCLASSID_NAMEDSTYLEBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkParagraphStyleBody* other) override;
    VKSTATUS GetHideWhenFormula(VkFormula* out) override;
    VKSTATUS GetStyleName(VkPABStyleName* out) override;
    bool MatchesPAB(const VkPABDefinition&, const VkPABHide&) override { return false; }
    bool IsNamedStyle() const override { return true; }
    VKSTATUS SetDefaults() override;
    VKSTATUS SetHideWhenFormula(const VkFormula& formula) override;
    VKSTATUS SetPABID(std::uint16_t id) override;
    bool Equals(VkParagraphStyleBody* other) override { return MatchesNamedStyle(other); }

    bool MatchesStyle(const VkPABDefinition& definition, const VkPABStyleName& styleName);
    bool MatchesNamedStyle(VkParagraphStyleBody* other);

    VkPABStyleName StyleName;
};

class PVO_EXPORT VkParagraphStyle : public VkSmartPtr {
public:
    VkParagraphStyle() = default;
    explicit VkParagraphStyle(VkParagraphStyleBody* body) : VkSmartPtr(body) {}
    // An independent copy.
    VkParagraphStyle(const VkParagraphStyle& other);
    VkParagraphStyle& operator=(const VkParagraphStyle& other);

    VKCLASSID GetClassID() const override { return VKCLASSID_PARAGRAPHSTYLE; }
    bool operator==(const VkParagraphStyle& other) const;
    bool operator!=(const VkParagraphStyle& other) const { return !(*this == other); }
    virtual VKSTATUS CopyContents(const VkParagraphStyle& other);
    VKSTATUS SetDefaults();

    VkParagraphStyleBody* GetParagraphStyleBody() const { return static_cast<VkParagraphStyleBody*>(Body); }

    // Getters: 0xC0000020 without a body.
    VKSTATUS GetAlignment(std::uint16_t* out) const;
    VKSTATUS GetPABRecord(VkCDPabDef* record, VkCDPabExtension* extension) const;
    VKSTATUS GetLeftMargin(double* out) const;
    bool IsLeftMarginPercent() const;
    VKSTATUS GetTabs(VkTabs* out) const;
    bool GetHideFromWebBrowsers() const;
    bool GetHideFromTamsel46() const;
    bool IsNamedStyle() const;
    bool MatchesPAB(const VkPABDefinition& definition, const VkPABHide& hide) const;
    VkPABDefinition GetDefinition() const;

    // Setters: a plain body is made first when there is none.
    VKSTATUS SetAlignment(std::uint16_t value);
    VKSTATUS SetPABRecord(const VkCDPabDef& record, const VkCDPabExtension* extension);
    VKSTATUS SetFlags(std::uint16_t value);
    VKSTATUS SetFlags2(std::uint16_t value);
    VKSTATUS SetFirstLineLeftMargin(double value);
    VKSTATUS SetHideFromWebBrowsers(bool on);
    VKSTATUS SetHideFromTamsel46(bool on);
    VKSTATUS SetHideFromCopy(bool on);
    VKSTATUS SetHideFromEdit(bool on);
    VKSTATUS SetHideFromPreviewEdit(bool on);
    VKSTATUS SetHideFromRead(bool on);
    VKSTATUS SetHideFromPreview(bool on);
    VKSTATUS SetHideFromPrint(bool on);
    VKSTATUS SetKeepTogether(bool on);
    VKSTATUS SetKeepWithNext(bool on);
    VKSTATUS SetLeftMargin(double value);
    VKSTATUS SetLeftMarginPercent(std::uint32_t percent);
    VKSTATUS SetLineSpacing(std::uint16_t value);
    VKSTATUS SetListType(std::uint32_t code);
    VKSTATUS SetNewPage(bool on);
    VKSTATUS SetRightMargin(double value);
    VKSTATUS SetRightMarginPercent(std::uint32_t percent);
    VKSTATUS SetSpaceBefore(std::uint16_t value);
    VKSTATUS SetSpaceAfter(std::uint16_t value);
    VKSTATUS SetUnits(std::uint32_t units);
    VKSTATUS SetHideWhenFormula(const VkFormula& formula);
    // A definition made for this style takes that id where the item has it free, as an
    // imported definition keeps the id its file gave it.
    VKSTATUS SetWantedPABID(std::uint16_t id);

protected:
    VkParagraphStyleBody* OwnBody();
    VkPABDefinitionBody* Def();
    const VkPABDefinitionBody* ConstDef() const;
};

class PVO_EXPORT VkNamedStyle : public VkParagraphStyle {
public:
    VkNamedStyle() = default;
    // The source must be null or a named style.
    VkNamedStyle(const VkParagraphStyle& other);
    VkNamedStyle& operator=(const VkParagraphStyle& other);

    VKCLASSID GetClassID() const override { return VKCLASSID_NAMEDSTYLE; }
    VKSTATUS CopyContents(const VkParagraphStyle& other) override;
    VKSTATUS GetName(VkString* out) const;
    VKSTATUS GetFontID(std::uint32_t* out) const;
    bool HasFontStyle() const;
    bool MatchesStyle(const VkPABDefinition& definition, const VkPABStyleName& styleName) const;

    VkNamedStyleBody* GetNamedStyleBody() const { return dynamic_cast<VkNamedStyleBody*>(GetParagraphStyleBody()); }

private:
    const VkPABStyleName& Name() const;
};
