// The rich-text converter's fields: the field records of a form's body as "field".

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "toolkit/design/vkfield.h"
#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/codeconv.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/pymo/richtext.h"

namespace {

// Turns the records that describe one form field into a single "field" element inside the current
// run. The control and extension records come first: they leave sizes and a flag bit in members,
// or open the element early through BeginField. OnField then adds type, kind, formats, code and
// choices to that same element. EndField closes it and resets the shared state, so the next field
// starts with a new element.
constexpr std::uint16_t kOdsField = 118, kOdsExtension = 342;

// Codes ending in 01 from 0x0301 up share the type name of their 00 partner; OnField tells the two
// apart with "allowmultivalues".
const PymEnumAttr kTypes[] = {
    {0x0500, PYMW("text")},     {0x0501, PYMW("text")}, {0x0300, u"number"},       {0x0301, u"number"},
    {0x0400, u"datetime"},      {0x0401, u"datetime"},  {0x0600, PYMW("formula")}, {0x0001, PYMW("richtext")},
    {0x0019, PYMW("richtext")}, {0, nullptr},
};
// Zero is a real value here, so the null name ends the table, not the zero code.
const PymEnumAttr kKinds[] = {
    {0x000A, u"editable"},           {0x0002, u"editable"},        {0x0108, u"computed"},
    {0x0100, u"computedfordisplay"}, {0, u"computedwhencomposed"}, {0, nullptr},
};
const PymFlagAttr kFieldFlags[] = {{0x0400, u"protected"}, {0x1000, u"sign"}, {0x2000, u"seal"}, {0, nullptr}};
const PymEnumAttr kKeywordUi[] = {
    {0xC000, u"dialoglist"}, {0, u"dialoglist"}, {0x4000, u"checkbox"}, {0x8000, u"radiobutton"}, {0, nullptr}};
const PymFlagAttr kExtField1[] = {{0x100000, u"defaultfocus"}, {0x80000, u"computeaftervalidation"}, {0, nullptr}};
const PymFlagAttr kExtField2[] = {{0x10, u"allowtabout"},
                                  {0x40, PYMW("useappletinbrowser")},
                                  {0x100, u"literalize"},
                                  {0x400, u"runexitingonchange"},
                                  {0, nullptr}};
const PymFlagAttr kExtKeywords1[] = {{0x20000, u"recalconchange"}, {0x40000, u"helperbutton"}, {0, nullptr}};
const PymFlagAttr kExtKeywords2[] = {{0x1, u"recalcchoices"}, {0, nullptr}};
const PymEnumAttr kBorders[] = {{0, u"inset"}, {0x10000000, PYMW("single")}, {0x20000000, PYMW("none")}, {0, nullptr}};
const PymEnumAttr kListUi[] = {{0, u""}, {0x40000000, u"combobox"}, {0x80000000u, u"listbox"}, {0, nullptr}};
const PymEnumAttr kDialogs[] = {{1, u"addressbook"}, {2, u"acl"}, {3, PYMW("view")}, {0, nullptr}};

// Display separators are codes counted from 1, while input separators are bits counted from 0 that
// index the word list below. The two tables must keep the same order of words.
const PymEnumAttr kDisplaySeparators[] = {{1, PYMW("space")},   {2, PYMW("comma")},     {3, PYMW("semicolon")},
                                          {4, PYMW("newline")}, {5, PYMW("blankline")}, {0, nullptr}};
const PymChar* const kSeparatorWords[] = {PYMW("space"), PYMW("comma"), PYMW("semicolon"), PYMW("newline"),
                                          PYMW("blankline")};

// The list delimiters of a field record: input separators in the low bits, the display
// separator's code in the top four.
void writeListSeparators(CPymElementCursor& field, std::uint16_t delimiters) {
    std::u16string input;
    // Several input separators may be set at once, and they are joined with blanks. For example,
    // 0x3006 has bits 1 and 2 set, giving "comma semicolon", and its top four bits hold 3, giving
    // the display separator "semicolon".
    for (int i = 0; i < 5; ++i) {
        if (!(delimiters & (1u << i))) continue;
        if (!input.empty()) input += u' ';
        input += kSeparatorWords[i];
    }
    if (!input.empty()) field.addAttribute(u"listinputseparators", input.c_str());
    if (delimiters >> 12) field.writeEnum(u"listdisplayseparator", delimiters >> 12, kDisplaySeparators);
}

const PymChar* const kFieldOrder[] = {u"keywords", u"datetimeformat", u"numberformat", PYMW("code"), nullptr};

}  // namespace

// Succeeds at once when a field is already open, which is how an extension record and the field
// record after it share one element. It fails when there is no run to hold the field, and callers
// must then write nothing.
bool RichTextConverter::BeginField() {
    if (mpField) return true;
    if (!EnsureRun() || !mpRun) return false;
    CPymElementCursor run(Doc(), mpRun);
    mpField = std::make_unique<CPymElementCursor>(run, PYMW("field"));
    return true;
}

CPymElementCursor* RichTextConverter::GetKeywords(bool create) {
    if (!mpField) return nullptr;
    if (!mpKeywords) {
        // The cursor is dropped between records while the element stays, so look for an existing
        // child first; creating one straight away would give the field a second "keywords".
        mpKeywords.reset(mpField->findChild(u"keywords", 0));
        if (!mpKeywords && create) mpKeywords = std::make_unique<CPymElementCursor>(*mpField, u"keywords");
    }
    return mpKeywords.get();
}

void RichTextConverter::EndField() {
    if (!mpField) return;
    // OnFieldExtension creates "keywords" before it is known whether the field needs it, so one
    // left without attributes or children is made transparent here.
    if (CPymElementCursor* keywords = GetKeywords(false)) {
        if (keywords->countAttributes() == 0 && !keywords->getNode()->getFirstChild())
            keywords->getNode()->setFlags(CPymDomNode::transparent);
    }
    mpKeywords.reset();
    mpField->reorderChildren(kFieldOrder);
    mpField.reset();
    // The date format bit from OnFieldExtension2 belongs to one field only; left set, it would
    // change the format of the next one.
    mFieldFlags &= ~1u;
    EndRun();
}

void RichTextConverter::OnFieldControl() {
    mControlFlags = R16(8);
    mControlHeight = R16(12);
    // Flag 0x20 marks a width in percent, which is stored at its own offset. OnFieldExtension
    // tests the same flag to choose between percent and twips, so both places must agree.
    mControlWidth = (mControlFlags & 0x20) ? R16(22) : R16(10);
}

void RichTextConverter::OnFieldExtension2() {
    // Kept until OnField passes it to the date format writer, so this record has to be read before
    // the field record.
    if (R8(65) & 0x08) mFieldFlags |= 1u;
}

void RichTextConverter::OnFieldExtension() {
    if (!BeginField()) return;
    CPymElementCursor& field = *mpField;
    std::uint32_t flags1 = R32(4), flags2 = R32(8);
    std::uint16_t dialog = R16(12), dbLength = R16(14), viewLength = R16(16), column = R16(18);
    field.writeFlagsTrue(flags1, kExtField1, nullptr);
    field.writeFlagsTrue(flags2, kExtField2, nullptr);
    CPymElementCursor* keywords = GetKeywords(true);
    keywords->writeFlagsTrue(flags1, kExtKeywords1, nullptr);
    keywords->writeFlagsTrue(flags2, kExtKeywords2, nullptr);
    if (flags2 & 0x04) field.addAttribute(PYMW("showdelimiters"), PYMW("false"));
    // OnField keeps a type that is already set, unless the authors, readers, names or keyword
    // flags choose another, so a password field is not turned back into plain text.
    if (flags2 & 0x20) field.addAttribute(PYMW("type"), u"password");
    // Either bit, 0x80 or 0x200, asks for the size kept by OnFieldControl; only 0x200 also makes
    // the height dynamic.
    if (flags2 & 0x280) {
        field.addAttribute(PYMW("usetamselstyle"), PYMW("false"));
        field.addAttributeAscii(PYMW("height"), PymTwipsText(mControlHeight).c_str());
        if (mControlFlags & 0x20) field.writePercent(PYMW("width"), static_cast<std::int16_t>(mControlWidth));
        else field.addAttributeAscii(PYMW("width"), PymTwipsText(mControlWidth).c_str());
        if (flags2 & 0x200) field.addAttribute(u"heighttype", u"dynamic");
    }
    // Bits 25 to 27 hold the number of columns less one: 0 means one column, and 0x04000000 shifts
    // down to 2 and gives three.
    keywords->writeDecimal(u"columns", static_cast<std::int32_t>(((flags1 >> 25) & 7) + 1));
    keywords->writeEnum(u"borderstyle", flags1 & 0x30000000u, kBorders);
    keywords->writeEnum(PYMW("ui"), flags1 & 0xC0000000u, kListUi);
    if (flags2 & 0x08) keywords->addAttribute(PYMW("readingorder"), PYMW("righttoleft"));
    std::uint32_t at = zphOdsLength(kOdsExtension);
    if (dialog) {
        field.writeEnum(u"choicesdialog", dialog, kDialogs);
        if (dialog == 3) {
            WriteText(field, PYMW("viewdatabase"), at, dbLength);
            WriteText(field, PYMW("view"), at + dbLength, viewLength);
            field.writeDecimal(PYMW("viewcolumn"), column);
        } else if (dialog == 1 && (flags1 & 0x10000)) {
            field.addAttribute(u"lookupeachchar", PYMW("true"));
        }
    }
    // Step over both view texts whatever the dialog is, because the HTML attributes are stored
    // behind them.
    at += dbLength + viewLength;
    if (flags2 & 0x02) {
        std::uint16_t length = R16(at);
        WriteCode(field, u"htmlattributes", at + 4, length);
        at += 4 + length;
    }
    if (ExportFlags() & kPymExportUnknownValues) {
        // The mask keeps the bits of the first flag word that nothing above reads: 0 to 15 and 21
        // to 24. A bit that gains a meaning here should leave the mask.
        WriteUnknownHex(field, u"x.extfieldflags1", flags1 & 0x01E0FFFFu);
        if (flags2 & 0xFFFFFC00u) WriteUnknownHex(field, u"x.extfieldflags2", flags2 & 0xFFFFFC00u);
    }
    mpKeywords.reset();
}

void RichTextConverter::OnField() {
    std::uint16_t flags = R16(4), type = R16(6);
    // Section fields are handled before BeginField, so they open no "field" element.
    if (flags & 0x0020) {
        if (!mSections.empty()) WriteSectionField();
        return;
    }
    if (!BeginField()) return;
    ApplyFont(R32(18));
    std::uint16_t defaultLength = R16(22), translationLength = R16(24), tabOrder = R16(26), validationLength = R16(28),
                  nameLength = R16(30), descriptionLength = R16(32), keywordLength = R16(34);
    std::uint32_t at = zphOdsLength(kOdsField);
    // The data follows the fixed part in the order default, translation, validation, name,
    // description, keywords. With formula lengths 10, 0 and 20 the name starts 30 bytes in. It is
    // located early so that a damaged field is refused before its own attributes are written.
    std::uint32_t nameAt = at + defaultLength + translationLength + validationLength;
    CPymElementCursor& field = *mpField;
    // A field, or a reference to a shared one, is known by its name alone: the import
    // takes none without it, nor a field whose name the object layer would not give it.
    std::uint32_t nameGot = 0;
    const char* nameBytes = RBytes(nameAt, nameLength, &nameGot);
    if (nameGot == 0 || (!(flags & 0x0800) && VkFieldNameStatus(nameBytes, nameGot) != 0)) RefuseDamaged();
    if (flags & 0x0800) {
        field.getNode()->setFlags(CPymDomNode::transparent);
        // An extension record may already have filled the element. The keywords cursor must go
        // before the children are deleted, or it would refer to a deleted node.
        mpKeywords.reset();
        while (CPymDomNode* c = field.getNode()->getFirstChild()) {
            c->detach();
            delete c;
        }
        while (field.countAttributes()) {
            CPymDomElement* e = field.element();
            field.removeAttribute(e->getFirstAttribute()->getName());
        }
        CPymElementCursor ref(field, PYMW("sharedfieldref"));
        WriteText(ref, PYMW("name"), nameAt, nameLength);
        EndField();
        return;
    }
    // The flags outrank the stored data type and are tested in this order: type 0x0500 with flag
    // 0x0200 becomes "keyword", not "text", and 0x0010 together with 0x0004 becomes "readers".
    if ((flags & 0x0001) || (type == 0x0700 && (flags & 0x0004))) field.addAttribute(PYMW("type"), u"authors");
    else if (flags & 0x0010) field.addAttribute(PYMW("type"), u"readers");
    else if (flags & 0x0004) field.addAttribute(PYMW("type"), PYMW("names"));
    else if (flags & 0x0200) field.addAttribute(PYMW("type"), u"keyword");
    // The import needs a field's type: one it does not know could not be made back.
    else if (!field.hasAttribute(PYMW("type")) && !field.writeEnum(PYMW("type"), type, kTypes)) RefuseDamaged();
    if (type == 0x0301 || type == 0x0401 || type == 0x0501) field.addAttribute(u"allowmultivalues", PYMW("true"));
    writeListSeparators(field, R16(8));
    std::uint32_t kind = flags & 0x3D6Au;
    // A rich text field without the editable bit counts as computed. With flags 0x0400 the kind
    // becomes 0x0508: the part under 0x010A is 0x0108, "computed", and the remaining 0x0400 gives
    // "protected".
    if (type == 0x0001 && !(flags & 0x0002)) kind |= 0x0108;
    field.writeEnum(u"kind", kind & 0x010Au, kKinds);
    field.writeFlagsTrue(kind & ~0x010Au, kFieldFlags, u"x.flags");
    bool keyword = (flags & 0x0200) != 0;
    if (keyword) GetKeywords(true);
    if (type == 0x0300 || type == 0x0301) {
        ZNFMT number{R8(10), R8(11), R8(12), R8(13)};
        PymWriteNumberFormat(&number, field, ExportFlags());
    } else if (type == 0x0400 || type == 0x0401) {
        ZTFMT time{R8(14), R8(15), R8(16), R8(17)};
        PymWriteDateTimeFormat(&time, field, (mFieldFlags & 1u) != 0, ExportFlags());
    }
    if (defaultLength) WriteCode(field, u"defaultvalue", at, defaultLength);
    at += defaultLength;
    if (translationLength) WriteCode(field, u"inputtranslation", at, translationLength);
    at += translationLength;
    if (validationLength) WriteCode(field, u"inputvalidation", at, validationLength);
    at += validationLength;
    WriteText(field, PYMW("name"), at, nameLength);
    std::uint32_t got = 0;
    const char* name = RBytes(at, nameLength, &got);
    // The field's script item is named after the field, so "Total" is looked up as "$$Total". The
    // string is built from the bytes actually read and needs no terminating zero.
    std::string itemName = "$$" + std::string(name, got);
    at += nameLength;
    if (descriptionLength) WriteText(field, u"description", at, descriptionLength);
    at += descriptionLength;
    if (tabOrder) field.writeDecimal(PYMW("taborder"), tabOrder);
    if (keyword) {
        CPymElementCursor* keywords = GetKeywords(true);
        // The extension record may already have chosen a ui for the list; the field record's own
        // bits only fill in when it did not.
        if (!keywords->hasAttribute(PYMW("ui"))) keywords->writeEnum(PYMW("ui"), flags & 0xC000u, kKeywordUi);
        if (flags & 0xC000) keywords->addAttribute(u"allownew", PYMW("true"));
        // The keyword data starts with a 16-bit count, so fewer than two bytes hold nothing, and
        // the subtraction further down cannot wrap.
        if (keywordLength >= 2) {
            std::uint16_t count = R16(at);
            if (count) {
                CPymElementCursor list(*keywords, PYMW("textlist"));
                // The texts are packed behind a table of 16-bit lengths. With two choices of 3 and
                // 5 bytes, the lengths stand at offsets 2 and 4 and the texts at 6 and 9.
                std::uint32_t text = at + 2 + 2u * count;
                for (std::uint16_t i = 0; i < count; ++i) {
                    std::uint16_t n = R16(at + 2 + 2u * i);
                    std::uint32_t chars = 0;
                    const char* p = RBytes(text, n, &chars);
                    CPymElementCursor entry(list, PYMW("text"));
                    entry.addTextGmbcs(p, static_cast<int>(chars));
                    text += n;
                }
            } else {
                // A count of zero means the choices are computed, and the rest of the data is a
                // formula. It is copied into a writable buffer padded with zeros to at least 64
                // bytes, while the length passed on stays that of the formula.
                std::uint32_t bytes = 0;
                const char* p = RBytes(at + 2, keywordLength - 2u, &bytes);
                std::string copy(p, bytes);
                copy.resize(std::max<std::size_t>(copy.size(), 64), '\0');
                keywords->writeFormula(copy.data(), bytes);
            }
        }
    } else if (CPymElementCursor* keywords = GetKeywords(false)) {
        // The extension record may have put attributes on "keywords", so EndField's test for an
        // empty element would not hide it for a field that is not a keyword field.
        keywords->getNode()->setFlags(CPymDomNode::transparent);
    }
    mpKeywords.reset();
    PymWriteScriptItem(mhNote, itemName.c_str(), field);
    std::uint16_t top = TopBeginSignature();
    // Inside either of these two begin records the field stays open, so later records still reach
    // the same element through BeginField until EndField is called.
    if (top != 0xFF8A && top != 0xFFF7) EndField();
}
