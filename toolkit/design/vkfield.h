#pragma once
// Form fields: one field of a form, subform or shared field is a run of records in the
// "$Body" rich text (begin record, companion records, the field record, the field's own
// child records, end record). VkFormFieldBody owns that run; the three handle classes
// share it and differ only in the rich-text types they accept. A field can stand for a
// shared field (a design note of its own): then property setters work on the shared
// field's definition.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/design/vkfieldowner.h"
#include "toolkit/design/vkscript.h"
#include "toolkit/richtext/vkrtobj.h"
#include "toolkit/richtext/vkrtrec.h"

class VkDatetimeFormat;
class VkFormula;
class VkHTMLTags;
class VkNumberFormat;
class VkText;
class VkSharedFieldBody;
class VkFormFieldBody;

inline constexpr VKSTATUS VKERR_FIELD_DUPLICATE = 0xC0000091u;
inline constexpr VKSTATUS VKERR_FIELD_NAME_ILLEGAL = 0xC0000092u;
inline constexpr VKSTATUS VKERR_FIELD_NEWER_FORMAT = 0xC0000093u;
inline constexpr VKSTATUS VKERR_FIELD_NO_FORMULA = 0xC0000094u;
inline constexpr VKSTATUS VKERR_FIELD_TOO_LARGE = 0xC0000095u;
inline constexpr VKSTATUS VKERR_FIELD_NO_FEATURE = 0xC000009Du;
inline constexpr VKSTATUS VKWARN_FIELD_NOT_SHARED = 0xD0000144u;

// The rule for a field's name (GMBCS bytes) that ValidateName applies: 0, or the status it
// raises (the exporter refuses a stored name the layer would refuse).
PVO_EXPORT VKSTATUS VkFieldNameStatus(const char* text, std::uint32_t byteCount);

// Field record flags.
enum : std::uint16_t {
    VKFIELD_AUTHORS = 0x0001,
    VKFIELD_EDITABLE = 0x0002,
    VKFIELD_NAMES = 0x0004,
    VKFIELD_STORED = 0x0008,
    VKFIELD_READERS = 0x0010,
    VKFIELD_SECTION_ACCESS = 0x0020,
    VKFIELD_NEW = 0x0080,
    VKFIELD_COMPUTED = 0x0100,
    VKFIELD_KEYWORDS = 0x0200,
    VKFIELD_PROTECTED = 0x0400,
    VKFIELD_SHARED_REFERENCE = 0x0800,
    VKFIELD_SIGN = 0x1000,
    VKFIELD_SEAL = 0x2000,
    VKFIELD_CHECKBOXES = 0x4000,
    VKFIELD_RADIO = 0x8000,
};

// Field data types.
enum : std::uint16_t {
    VKFIELD_TYPE_RICHTEXT = 0x0001,
    VKFIELD_TYPE_RICHTEXT_OLD = 0x0019,
    VKFIELD_TYPE_NUMBER = 0x0300,
    VKFIELD_TYPE_NUMBER_LIST = 0x0301,
    VKFIELD_TYPE_TIME = 0x0400,
    VKFIELD_TYPE_TIME_LIST = 0x0401,
    VKFIELD_TYPE_TEXT = 0x0500,
    VKFIELD_TYPE_TEXT_LIST = 0x0501,
    VKFIELD_TYPE_FORMULA = 0x0600,
    VKFIELD_TYPE_AUTHORS = 0x0700,
};

// Rich-text types of the companion records.
enum : std::uint32_t {
    VKRTTYPE_FIELD_BEGIN = 74,
    VKRTTYPE_FIELD_END = 75,
    VKRTTYPE_FIELD_EXTENDED = 78,
    VKRTTYPE_FIELD_EXTENDED2 = 79,
    VKRTTYPE_FIELD_CONTROL = 80,
};

#pragma pack(push, 1)
struct VkCDField {  // structure 118 (signature 0xFF8A); 112 (0xFF84) ends before TextValueLength
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint16_t Flags;
    std::uint16_t DataType;
    std::uint16_t ListDelimiters;
    ZNFMT NumberFormat;
    ZTFMT TimeFormat;
    std::uint32_t FontID;
    std::uint16_t DefaultValueLength;
    std::uint16_t InputTranslationLength;
    std::uint16_t TabOrder;
    std::uint16_t InputValidationLength;
    std::uint16_t NameLength;
    std::uint16_t DescriptionLength;
    std::uint16_t TextValueLength;
};
struct VkCDExtField {  // structure 342 (signature 0xFFB0)
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint32_t Flags1;
    std::uint32_t Flags2;
    std::uint16_t ChoicesDialog;
    std::uint16_t DatabaseNameLength;
    std::uint16_t ViewNameLength;
    std::uint16_t ViewColumn;
};
struct VkCDExtField2 {  // structure 672 (signature 0xFFFE)
    std::uint16_t Signature;
    std::uint16_t Length;
    unsigned char Bytes[64];
};
struct VkCDEmbeddedControl {  // structure 636 (signature 0xFFF7)
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint32_t Word;
    std::uint16_t Flags;
    std::uint16_t Width;
    std::uint16_t Height;
    std::uint16_t Spare[4];
    std::uint16_t Percent;
    unsigned char Reserved[12];
};
#pragma pack(pop)
static_assert(sizeof(VkCDField) == 36);
static_assert(sizeof(VkCDExtField) == 20);
static_assert(sizeof(VkCDExtField2) == 68);
static_assert(sizeof(VkCDEmbeddedControl) == 36);

inline constexpr std::uint16_t VKFIELD_SIGNATURE = 0xFF8A;
inline constexpr std::uint16_t VKFIELD_SIGNATURE_OLD = 0xFF84;
inline constexpr std::uint32_t VKFIELD_DEFAULT_FONT = 0x0A000001u;

class PVO_EXPORT VkFormFieldBody : public VkRTElementBody {
public:
    // A new field of the name; type is 47 or a type below it. Throws.
    VkFormFieldBody(const VkString& name, std::uint32_t richTextType);
    // A stored field met by the rich-text reader; the companion records come along.
    VkFormFieldBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size,
                    std::uint32_t richTextType, VkRichTextBody* item, const VkRTObject& extendedRecord,
                    const VkRTObject& extendedRecord2, const VkRTObject& embeddedControl);
    // An empty body for a copy to fill.
    explicit VkFormFieldBody(std::uint32_t richTextType);
    ~VkFormFieldBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_FORMFIELDBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    VKSTATUS Delete() override;
    bool IsLastReference() const override;
    VKSTATUS SetFontStyleAt(const VkRTCursor& cursor, const VkFontStyle& style) override;
    VKSTATUS SetFontStyleRange(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                               std::uint32_t mask) override;
    VKSTATUS AddFonts(const VkRichText& target) override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;
    virtual VKSTATUS SetFontStyle(const VkFontStyle& style);
    // Writes the font style's id into the field record when the two differ.
    VKSTATUS RefreshFontID();

    VKSTATUS GetName(VkString* out) override;
    // The name, or empty when the record cannot be read.
    VkString GetFieldName();
    std::uint16_t GetDataType();
    VKSTATUS ValidateName(const VkString& name);
    VKSTATUS Rename(const VkString& name);
    VKSTATUS GetScript(VkHevraScript* out);
    VKSTATUS WriteScript(const VkHevraScript& script, VkNoteBody* note);
    // requireFormula: a computed field without a formula is refused (a form's field; a
    // subform keeps it, as the forms that include it decide).
    VKSTATUS PrepareForSave(bool requireFormula = true);
    VKSTATUS ConvertSharedToLocal();
    VKSTATUS ReadFieldRecord(VkCDField* out);
    VKSTATUS WriteFieldRecord(const VkCDField& record);
    VKSTATUS ReadExtendedRecord(VkCDExtField* out);
    VKSTATUS WriteExtendedRecord(const VkCDExtField& record);
    VKSTATUS ReadExtendedRecord2(VkCDExtField2* out);
    VKSTATUS WriteExtendedRecord2(const VkCDExtField2& record);
    VKSTATUS CreateEmbeddedControl();
    VKSTATUS AddBeginRecord(bool forEmbedded);
    VKSTATUS AddEndRecord(bool forEmbedded);
    static std::uint32_t FieldTypeFromRecord(std::uint16_t dataType, std::uint16_t flags);
    // A computed field with no formula to give it a value: a form refuses to save it.
    static bool LacksComputedFormula(const VkCDField& record);

    // ---- Properties of the field record ----
    void SetAllowMultipleValues(bool on);
    VKSTATUS SetFieldKind(std::uint32_t kind);
    VKSTATUS SetDisplaySeparator(std::uint32_t code);
    VKSTATUS SetInputSeparators(std::uint32_t bits);
    VKSTATUS SetDescription(const VkString& text);
    VKSTATUS SetDefaultValueFormula(const VkFormula& formula);
    VKSTATUS SetInputTranslationFormula(const VkFormula& formula);
    VKSTATUS SetInputValidationFormula(const VkFormula& formula);
    VKSTATUS SetTabOrder(std::uint16_t order);
    VKSTATUS SetSecurityOptions(std::uint32_t bits);
    VKSTATUS SetNumberFormat(const VkNumberFormat& format);
    VKSTATUS SetTimeFormat(const VkDatetimeFormat& format);
    VKSTATUS SetKeywordList(const VkText& list);
    VKSTATUS SetKeywordFormula(const VkFormula& formula);
    VKSTATUS SetJavaScript(const VkJavaScript& code);
    VKSTATUS SetHTMLTags(const VkHTMLTags& tags) override;

    // ---- Properties of the extended record ----
    void SetComputeAfterValidation(bool on);
    void SetDefaultFocus(bool on);
    void SetShowDelimiters(bool on);
    void SetAllowTabOut(bool on);
    void SetKeywordsRightToLeft(bool on);
    VKSTATUS SetUseAppletInBrowser(std::uint32_t on);
    VKSTATUS SetLookUpEachChar(bool on);
    VKSTATUS SetHelperButton(bool on);
    VKSTATUS SetRecalcOnChange(bool on);
    VKSTATUS SetRecalcChoices(bool on);
    VKSTATUS SetKeywordColumns(std::uint32_t columns);
    VKSTATUS SetKeywordBorder(std::uint32_t border);
    VKSTATUS SetKeywordUI(std::uint32_t ui);
    VKSTATUS SetChoicesSource(std::uint32_t source);
    VKSTATUS SetChoicesDialog(std::uint32_t dialog);
    VKSTATUS SetChoicesViewColumn(std::uint32_t column);
    VKSTATUS SetChoicesDatabaseName(const VkString& name);
    VKSTATUS SetChoicesViewName(const VkString& name);
    VKSTATUS SetHTMLAttributesFormula(const VkFormula& formula);

    // ---- Shared-field reference ----
    bool IsSharedReference() const { return SharedReference != 0; }
    void SetSharedReference(bool on) { SharedReference = on ? 1 : 0; }
    VkSharedField& GetSharedField() { return SharedField; }
    const VkFontStyle& GetFontStyle() const { return FontStyle; }
    const VkRTObject& GetExtendedRecordObject() const { return ExtendedRecord; }
    const VkRTObject& GetExtendedRecord2Object() const { return ExtendedRecord2; }
    const VkRTObject& GetEmbeddedControlObject() const { return EmbeddedControl; }
    const VkRTContainer& GetJavaScriptRecords() const { return JavaScriptRecords; }
    // The reader hands over the event records stored after the field record.
    VKSTATUS AppendJavaScriptRecord(const VkRTObject& record);
    // Sets or clears record flags (used for the shared-reference mark).
    VKSTATUS ChangeFlags(std::uint16_t set, std::uint16_t clear);
    // Drops the extended records (a section's access field keeps none).
    void ClearCompanionRecords();

private:
    void InitNew(const VkString& name);
    VKSTATUS ReplacePart(std::uint32_t partIndex, const void* bytes, std::uint32_t length);
    VKSTATUS ChangeExtended(std::uint32_t set1, std::uint32_t clear1, std::uint32_t set2, std::uint32_t clear2);
    VKSTATUS ReplaceExtendedName(bool viewName, const VkString& name);
    VKSTATUS RequireKind(bool keywords, bool names) const;
    VKSTATUS ResolveSharedAtLoad(VkRichTextBody* item);
    VKSTATUS AdoptDefinition(VkFormFieldBody* definition);

    std::uint32_t SharedReference = 0;
    VkSharedField SharedField;
    VkFontStyle FontStyle;
    VkRTObject EmbeddedControl;
    VkRTObject ExtendedRecord2;
    VkRTObject ExtendedRecord;
    VkRTContainer JavaScriptRecords;
    VkHevraScript Script;
    bool ScriptLoaded = false;
};

// Any field; accepts bodies of type 47 and below it.
class PVO_EXPORT VkFormField : public VkRTElement {
public:
    VkFormField() = default;
    VkFormField(const VkString& name, std::uint32_t richTextType);
    VkFormField(const VkFormField& other);
    VkFormField(const VkRTObject& object);
    explicit VkFormField(VkFormFieldBody* body);
    ~VkFormField() override;
    VkFormField& operator=(const VkFormField& other);
    VkFormField& operator=(VkFormFieldBody* body);

    VKCLASSID GetClassID() const override { return VKCLASSID_FORMFIELD; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;

    VkFormFieldBody* GetFormFieldBody() const;

    VkString* GetName(VkString* out) const;
    VkFontStyle GetFontStyle() const;
    VKSTATUS SetFontStyle(const VkFontStyle& style);
    bool IsShared() const;
    VKSTATUS ConvertSharedToLocal();
    VKSTATUS SetName(const VkString& name);

    void SetAllowMultipleValues(bool on);
    void SetComputeAfterValidation(bool on);
    VKSTATUS SetFieldKind(std::uint32_t kind);
    VKSTATUS SetTimeFormat(const VkDatetimeFormat& format);
    VKSTATUS SetDisplaySeparator(std::uint32_t code);
    void SetDefaultFocus(bool on);
    VKSTATUS SetDescription(const VkString& text);
    VKSTATUS SetHTMLAttributesFormula(const VkFormula& formula);
    VKSTATUS SetHTMLTags(const VkHTMLTags& tags);
    VKSTATUS SetInputTranslationFormula(const VkFormula& formula);
    VKSTATUS SetInputValidationFormula(const VkFormula& formula);
    VKSTATUS SetInputSeparators(std::uint32_t bits);
    VKSTATUS SetJavaScript(const VkJavaScript& code);
    VKSTATUS SetNumberFormat(const VkNumberFormat& format);
    VKSTATUS SetTabOrder(std::uint16_t order);
    void SetKeywordsRightToLeft(bool on);
    VKSTATUS SetSecurityOptions(std::uint32_t bits);
    void SetShowDelimiters(bool on);
    void SetAllowTabOut(bool on);
    VKSTATUS SetDefaultValueFormula(const VkFormula& formula);
    VKSTATUS SetUseAppletInBrowser(std::uint32_t on);

protected:
    // The body the property setters work on: the shared field's definition for a
    // reference, else the own body.
    VkFormFieldBody* GetTargetBody() const;
    VkFormFieldBody* RequireTarget() const;
    // Keeps the definition of a resolved reference alive for the call.
    mutable VkRTObject TargetHold;
};

// A field with a choice list (type 51).
class PVO_EXPORT VkKeywordsField : public VkFormField {
public:
    VkKeywordsField() = default;
    VkKeywordsField(const VkString& name);
    VkKeywordsField(const VkKeywordsField& other);
    VkKeywordsField(const VkRTObject& object);
    explicit VkKeywordsField(VkFormFieldBody* body);
    VkKeywordsField& operator=(const VkKeywordsField& other);
    VkKeywordsField& operator=(VkFormFieldBody* body);

    VKCLASSID GetClassID() const override { return VKCLASSID_KEYWORDSFIELD; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;

    VKSTATUS SetChoicesViewColumn(std::uint32_t column);
    VKSTATUS SetKeywordFormula(const VkFormula& formula);
    VKSTATUS SetChoicesSource(std::uint32_t source);
    VKSTATUS SetChoicesViewName(const VkString& name);
    VKSTATUS SetHelperButton(bool on);
    VKSTATUS SetKeywordList(const VkText& list);
    VKSTATUS SetKeywordColumns(std::uint32_t columns);
    VKSTATUS SetKeywordBorder(std::uint32_t border);
    VKSTATUS SetKeywordUI(std::uint32_t ui);
    VKSTATUS SetLookUpEachChar(bool on);
    VKSTATUS SetRecalcChoices(bool on);
    VKSTATUS SetRecalcOnChange(bool on);
};

// A field of user, group or server names (type 55, 56 authors or 57 readers).
class PVO_EXPORT VkNamesField : public VkFormField {
public:
    VkNamesField() = default;
    VkNamesField(const VkString& name, std::uint32_t richTextType = VKRTTYPE_FORM_FIELD_55);
    VkNamesField(const VkNamesField& other);
    VkNamesField(const VkRTObject& object);
    explicit VkNamesField(VkFormFieldBody* body);
    VkNamesField& operator=(const VkNamesField& other);
    VkNamesField& operator=(VkFormFieldBody* body);

    VKCLASSID GetClassID() const override { return VKCLASSID_NAMESFIELD; }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;

    VKSTATUS SetChoicesDialog(std::uint32_t dialog);
    VKSTATUS SetChoicesDatabaseName(const VkString& name);
};
