// Rich text: the "richtext" element's blocks, paragraphs and their definitions, runs with
// their fonts and highlights, and line breaks, appended in document order to the end of
// the container being filled.

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vkinline.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/importer/pardefmap.h"
#include "toolkit/importer/pymimporter.h"
#include "toolkit/importer/readers.h"
#include "toolkit/importer/rtreaders.h"
#include "toolkit/richtext/vkhrule.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtobj.h"
#include "platform/zephrin/zephrin.h"

using namespace pymimport;

namespace {

constexpr std::uint32_t kReplace = 0x20000;
constexpr std::uint32_t kDefaultFontId = 0x0A000001;
constexpr std::uint16_t kTextSignature = 0xFF85;

// The object layer passes a long text run with a warning; only errors end the import.
void vkText(VKSTATUS status) {
    if (status == VKWARN_TEXT_RUN_LONG) return;
    vk(status);
}

Text parentName(const DOMNode* node) { return nameOf(node->getParentNode()); }

// What the exporter notes of records it could not interpret; they hold nothing to import.
bool isExporterNote(const DOMElement* element) {
    return isNamed(element, u"x.cdrecord") || isNamed(element, u"x.hotspotbegin") || isNamed(element, u"x.hotspotend");
}

[[noreturn]] void unexpected(const DOMElement* element) {
    fail(PYM_ERROR_CODE(9), parentName(element), nameOf(element));
}

// The id of the definition the paragraph at the cursor names; 0 where it names none.
std::uint16_t definitionIdAt(const VkRTContainer& container, const VkRTCursor& at) {
    VkParagraphStyle shown;
    vk(container.GetParagraphStyle(at, &shown));
    const VkPABDefinitionBody* definition =
        shown.IsNull() ? nullptr : shown.GetParagraphStyleBody()->Definition.GetPABDefinitionBody();
    return definition ? definition->GetPABID() : 0;
}

// ---- raw records ------------------------------------------------------------------------------

#pragma pack(push, 1)
struct WordHeader {
    std::uint16_t signature;
    std::uint16_t length;
};
struct ByteHeader {
    std::uint8_t signature;
    std::uint8_t length;
};
struct HtmlRecord {
    WordHeader header;
    std::uint32_t zero;
};
struct BeginEndRecord {
    ByteHeader header;
    std::uint16_t version;
    std::uint16_t bracketed;
};
struct TextRecord {
    WordHeader header;
    std::uint32_t fontId;
};
struct ColorRecord {
    ByteHeader header;
    ZCOLOR_VALUE color;
};
#pragma pack(pop)

void appendRecord(VkRTContainer& container, std::uint16_t diskType, const void* record) {
    VkCompositeData data;
    vk(data.WriteStructure(diskType, record, 0));
    vk(container.Append(data));
}

void appendHtml(VkRTContainer& container, bool begin) {
    HtmlRecord r{{static_cast<std::uint16_t>(begin ? 0xFFCC : 0xFFCD), sizeof(HtmlRecord)}, 0};
    appendRecord(container, begin ? 564 : 565, &r);
}

// ---- font faces -------------------------------------------------------------------------------

struct InstalledFace {
    std::string name;             // as installed
    std::uint8_t pitchAndFamily;  // pitch in the low two bits, family group in the high four
};

// An installed face of that family name. Font matching always offers a substitute, so
// only a font whose own family name is the one asked for counts.
bool findInstalledFace(const Text& requested, InstalledFace* face) {
    // Face names are kept to 31 characters.
    std::string name = toNative(requested.substr(0, 31));
    if (!FcInit()) return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    bool found = false;
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(name.c_str())) == 0) {
            face->name = reinterpret_cast<const char*>(family);
            found = true;
            break;
        }
    }
    if (found) {
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(match, FC_SPACING, 0, &spacing);
        bool fixed = spacing == FC_MONO || spacing == FC_CHARCELL || spacing == FC_DUAL;
        // Families: 0x10 with serifs, 0x20 without, 0x30 fixed pitch; the rest unknown.
        std::uint8_t group = 0x00;
        if (fixed) group = 0x30;
        else if (face->name.find("Sans") != std::string::npos) group = 0x20;
        else if (face->name.find("Serif") != std::string::npos) group = 0x10;
        face->pitchAndFamily = static_cast<std::uint8_t>(group | (fixed ? 1 : 2));
    }
    FcPatternDestroy(match);
    return found;
}

bool beforeSection(const DOMElement* par) {
    DOMNode* n = par->getNextSibling();
    while (n && n->getNodeType() != DOMNode::ELEMENT_NODE) n = n->getNextSibling();
    return n && isNamed(n, u"section");
}

// A form's body as it is made: the paragraph break it starts with, and nothing else yet.
bool holdsOnlyLeadingBreak(const VkRTContainer& container) {
    VkRTContainerBody* body = container.GetRTContainerBody();
    VkRTObject child;
    if (!body || !body->IsType(VKRTTYPE_ROOT_CONTAINER) || body->GetFirstChild(&child) != 0) return false;
    return child.IsType(VKRTTYPE_NEW_PARAGRAPH) && child.GetNextSibling(&child) != 0;
}

}  // namespace

// ---- shared with the readers of tables, sections, links and objects ----------------------

namespace pymimport {

bool isContent(const DOMNode* node) {
    auto type = node->getNodeType();
    return type == DOMNode::ELEMENT_NODE || type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE;
}

DOMNode* firstContentChild(const DOMNode* node) {
    DOMNode* c = node->getFirstChild();
    while (c && !isContent(c)) c = c->getNextSibling();
    return c;
}

DOMNode* nextContentSibling(const DOMNode* node) {
    DOMNode* c = node->getNextSibling();
    while (c && !isContent(c)) c = c->getNextSibling();
    return c;
}

bool readHtmlAttribute(VkHTMLTags& tags, const Text& name, const Text& value) {
    if (name == u"htmlid") tags.SetIdTag(toVkString(value, true));
    else if (name == u"htmlclass") tags.SetClassTag(toVkString(value, true));
    else if (name == u"htmlstyle") tags.SetStyleTag(toVkString(value, true));
    else if (name == u"htmltitle") tags.SetTitleTag(toVkString(value, true));
    else if (name == u"extrahtmlattrs") tags.SetHTMLCode(toVkString(value, true));
    else return false;
    return true;
}

const VkParagraphStyle* findParagraphDefinition(const PymParDefMap* map, const Text& id) { return map->find(id); }

// A translated text holds at most 64 KiB: a longer one is translated in parts; a text
// more than one record holds goes into as many as it needs, cut between characters, as
// two runs of the same font would be stored.
void forEachRunOf(const Text& value, const std::function<void(const VkString&)>& run) {
    constexpr std::size_t kPart = 16384;
    std::string bytes;
    if (value.size() > kPart) {
        for (std::size_t at = 0; at < value.size();) {
            std::size_t n = std::min(kPart, value.size() - at);
            if (at + n < value.size() && value[at + n - 1] >= 0xD800 && value[at + n - 1] < 0xDC00) --n;
            VkString part = toVkString(value.substr(at, n), true);
            if (!part.IsNull()) bytes.append(part.GetTextPtr(), part.GetByteCount());
            at += n;
        }
    } else {
        VkString text = toVkString(value, true);
        const std::uint32_t length = text.IsNull() ? 0 : text.GetByteCount();
        if (VkRTTextFitsRun(length)) {
            run(text);
            return;
        }
        bytes.assign(text.GetTextPtr(), length);
    }
    const ZCHARSET* cs = zphCharsetGMBCS();
    const auto length = static_cast<std::uint32_t>(bytes.size());
    std::uint32_t from = 0;
    while (from < length) {
        std::uint32_t to = from;
        while (to < length) {
            const auto remain = static_cast<std::uint16_t>(std::min<std::uint32_t>(length - to, 0xFFFE));
            std::uint16_t step = zphCharNext(bytes.data() + to, remain, cs);
            if (!step) step = 1;
            if (!VkRTTextFitsRun(to + step - from)) break;
            to += step;
        }
        run(VkString::FromGMBCS(bytes.data() + from, to - from));
        from = to;
    }
}

VkRTCursor* endOf(const VkRTContainer& container, VkRTCursor* cursor) {
    vk(container.GetEndCursor(cursor));
    return cursor->IsNull() ? nullptr : cursor;
}

}  // namespace pymimport

// ---- the rich text ----------------------------------------------------------------------------

void PymImporter::processRichTextItem(Element* element, const VkString& name, std::uint16_t flags) {
    VkRichText made;
    vk(note->CreateItem(name, &made, flags, kReplace));
    processRichText(element, made);
    // Written now, so that it keeps its place among the note's items: left to the note's
    // save, it would go in after every item read later.
    vk(made.Update(true));
}

void PymImporter::processRichText(Element* element, VkRichText& text) {
    richText = &text;
    // A rich text without content gets its empty root container here.
    VkRTCursor cursor;
    vk(text.GetCursor(&cursor));
    VkRTContainer root(text.GetContainer());
    PymParDefMap map;
    VkFontStyle defaultFont(kDefaultFontId);
    RichTextScope scope(*this, map, defaultFont);
    container = &root;
    for (DOMElement* c = firstElementChild(element); c; c = nextElementSibling(c)) processRTBlock(c);
}

void PymImporter::processRTBlock(Element* element) {
    if (isNamed(element, u"par")) processRTPar(element);
    else if (isNamed(element, u"pardef")) processRTParDef(element);
    else if (isNamed(element, u"block")) processRTBlockElement(element);
    else if (isNamed(element, u"table")) processRTTable(element);
    else if (isNamed(element, u"section")) processRTSection(element);
    else if (isNamed(element, u"subformref")) processRTSubformRef(element);
    else if (!isExporterNote(element)) unexpected(element);
}

// The attributes that blocks and runs share; false for any other. HTML content begins at
// once, so that it brackets everything the element holds.
bool PymImporter::readTextAttribute(const std::u16string& name, const std::u16string& value, bool* html) {
    if (name == u"html") {
        if (parseBoolean(value)) {
            *html = true;
            appendHtml(*container, true);
        }
    } else if (name == u"readingorder") {
        rightToLeft = parseReadingOrder(value);
    } else if (name == u"keepindentation") {
        keepIndentation = parseBoolean(value);
    } else {
        return false;
    }
    return true;
}

void PymImporter::processRTBlockElement(Element* element) {
    bool html = false;
    VkFontStyle own;
    {
        TextScope scope(*this);
        for (DOMAttr* a : attributesOf(element)) {
            Text name = a->getName();
            if (!readTextAttribute(name, a->getValue(), &html)) fail(PYM_ERROR_CODE(1), u"block", name);
        }
        DOMElement* c = firstElementChild(element);
        if (c && isNamed(c, u"font")) {
            own = getFontStyle(c);
            fontStyle = &own;
            c = nextElementSibling(c);
        }
        for (; c; c = nextElementSibling(c)) processRTBlock(c);
    }
    if (html) appendHtml(*container, false);
}

void PymImporter::processRTInline(Element* element, bool allowHotspots) {
    if (isExporterNote(element)) return;
    if (isNamed(element, u"run")) processRTRun(element);
    else if (isNamed(element, u"break")) processRTBreak(element);
    else if (isNamed(element, u"computedtext")) processRTComputedText(element);
    else if (isNamed(element, u"horizrule")) processRTHorizRule(element);
    else if (isNamed(element, u"anchor")) processRTAnchor(element);
    else if (isNamed(element, u"picture")) processRTPicture(element);
    else if (!allowHotspots) unexpected(element);
    else if (isNamed(element, u"attachmentref")) processRTAttachment(element);
    else if (isNamed(element, u"button")) processRTButton(element);
    else if (isNamed(element, u"databaselink") || isNamed(element, u"doclink") || isNamed(element, u"viewlink"))
        processRTLink(element);
    else if (isNamed(element, u"namedelementlink")) processRTNamedElementLink(element);
    else if (isNamed(element, u"urllink")) processRTURLLink(element);
    else if (isNamed(element, u"field")) processRTField(element, nullptr);
    else if (isNamed(element, u"sharedfieldref")) processRTSharedFieldRef(element);
    else unexpected(element);
}

void PymImporter::processRTRun(Element* element) {
    bool html = false;
    std::uint16_t highlight = 0;
    VkFontStyle own;
    {
        TextScope scope(*this);
        for (DOMAttr* a : attributesOf(element)) {
            Text name = a->getName(), value = a->getValue();
            if (name == u"highlight") {
                if (value == u"none") highlight = 0;
                else if (value == u"blue") highlight = 0x2000;
                else if (value == u"pink") highlight = 0x4000;
                else if (value == u"yellow") highlight = 0x8000;
                else fail(PYM_ERROR_CODE(3), u"run", u"highlight", value);
            } else if (!readTextAttribute(name, value, &html)) {
                unknownAttribute(u"run", name);
            }
        }
        appendInlineContent(firstContentChild(element), highlight, &own);
    }
    if (html) appendHtml(*container, false);
}

// Text and the line breaks between it go into one text record, as the exporter read them
// from one: a record per piece would come back as a run per piece. A font (inside a run,
// where own is given) starts a fresh style; the text before it keeps its own.
void PymImporter::appendInlineContent(DOMNode* c, std::uint16_t highlight, VkFontStyle* own) {
    // A highlighted record keeps to its text: the exporter writes no break inside one.
    gatherInline(
        c, keepIndentation, !highlight, [&](const Text& text) { appendText(text, highlight); },
        [&](DOMElement* child) {
            if (own && isNamed(child, u"font")) {
                *own = getFontStyle(child);
                fontStyle = own;
            } else if (isNamed(child, u"computedtext")) {
                processRTComputedText(child, highlight);
            } else {
                processRTInline(child, true);
            }
        });
}

// The text as it stands (its line breaks already folded where they should be).
void PymImporter::appendText(const Text& value, std::uint16_t highlight) {
    if (!highlight) {
        forEachRunOf(value, [this](const VkString& run) { appendRun(run); });
        return;
    }
    VkString text = toVkString(value, true);
    std::uint32_t bytes = text.IsNull() ? 0 : text.GetByteCount();
    if (bytes + sizeof(TextRecord) > 0xFFFF) fail(PYM_ERROR_CODE(29), value.substr(0, 40));
    BeginEndRecord begin{{0xDD, sizeof(BeginEndRecord)}, 0, kTextSignature};
    appendRecord(*container, 577, &begin);
    TextRecord head{{kTextSignature, static_cast<std::uint16_t>(sizeof(TextRecord) + bytes)}, fontStyle->GetFontID()};
    VkCompositeData record;
    vk(record.WriteStructure(113, &head, 0));
    if (bytes) vk(record.WriteBytes(bytes, text.GetTextPtr(), sizeof(TextRecord)));
    vk(container->Append(record));
    ColorRecord color{{0xD2, sizeof(ColorRecord)}, fontStyle->GetColor().GetColorValue()};
    color.color.flags = static_cast<std::uint16_t>(color.color.flags | highlight);
    appendRecord(*container, 645, &color);
    BeginEndRecord end{{0xDE, sizeof(BeginEndRecord)}, 0, kTextSignature};
    appendRecord(*container, 578, &end);
}

void PymImporter::appendRun(const VkString& text) {
    VkStylizedText run(text);
    vk(run.SetFontStyle(*fontStyle));
    vkText(container->Append(run));
}

// A line break within the paragraph, in the font of the text around it.
void PymImporter::processRTBreak(Element*) {
    VkString lineFeed;
    vk(VkStringFromCharSet(u"\n", 0, &lineFeed));
    VkStylizedText run(lineFeed);
    vk(run.SetFontStyle(*fontStyle));
    vk(container->Append(run));
}

// ---- computed text and rules ------------------------------------------------------------------

namespace {

#pragma pack(push, 1)
struct HotspotBegin {
    WordHeader header;
    std::uint16_t type;
    std::uint32_t flags;
    std::uint16_t dataLength;
};
#pragma pack(pop)

}  // namespace

// The highlight of the run around it goes into the colour of its text record, where the
// exporter reads it.
void PymImporter::processRTComputedText(Element* element, std::uint16_t highlight) {
    VkHTMLTags tags;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName();
        if (!readHtmlAttribute(tags, name, a->getValue())) fail(PYM_ERROR_CODE(1), u"computedtext", name);
    }
    VkFormula formula;
    bool haveFormula = false;
    DOMElement* first = firstElementChild(element);
    if (first && isNamed(first, u"code")) {
        formula = parseFormulaCode(first, u"value", u"computedtext");
        haveFormula = true;
    }
    std::uint32_t size = haveFormula ? formula.GetCompiledSize() : 0;
    if (size + 12 > 0xFFFF) fail(PYM_ERROR_CODE(28));
    HotspotBegin begin{
        {0xFFA9, static_cast<std::uint16_t>(12 + size)}, 1, 0x00040018, static_cast<std::uint16_t>(size)};
    VkCompositeData hotspot;
    vk(hotspot.WriteStructure(230, &begin, 0));
    if (size) vk(hotspot.WriteBytes(size, formula.GetCompiledFormula(), 12));
    vk(container->Append(hotspot));
    BeginEndRecord open{{0xDD, sizeof(BeginEndRecord)}, 0, kTextSignature};
    appendRecord(*container, 577, &open);
    TextRecord text{{kTextSignature, sizeof(TextRecord)}, fontStyle->GetFontID()};
    appendRecord(*container, 113, &text);
    ColorRecord color{{0xD2, sizeof(ColorRecord)}, fontStyle->GetColor().GetColorValue()};
    color.color.flags = static_cast<std::uint16_t>(color.color.flags | highlight);
    appendRecord(*container, 645, &color);
    BeginEndRecord close{{0xDE, sizeof(BeginEndRecord)}, 0, kTextSignature};
    appendRecord(*container, 578, &close);
    if (!tags.IsEmpty()) {
        VkRTObject record;
        vk(tags.CreateObject(&record));
        vk(container->Append(record));
    }
    ByteHeader end{0xAA, 2};
    appendRecord(*container, 231, &end);
    if (first && nextElementSibling(first)) fail(PYM_ERROR_CODE(9), u"computedtext", nameOf(nextElementSibling(first)));
}

void PymImporter::processRTHorizRule(Element* element) {
    VkHorizontalRule made(720.0, 7.0);
    VkRTObject inserted;
    vk(container->Append(made, &inserted));
    VkHorizontalRule rule;
    rule = inserted;
    rule.SetMeasurementUnits(2);
    VkHTMLTags tags;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"color") {
            vk(rule.SetColor(parseColor(value)));
        } else if (name == u"gradientcolor") {
            vk(rule.SetGradientColor(parseColor(value)));
        } else if (name == u"colorstyle") {
            if (value == u"solid") vk(rule.SetUseGradient(false));
            else if (value == u"vgradient") vk(rule.SetUseGradient(true));
            else fail(PYM_ERROR_CODE(2), u"horizrule", u"colorstyle", value);
        } else if (name == u"use3dshading") {
            vk(rule.SetUse3DShading(parseBoolean(value)));
        } else if (name == u"height") {
            vk(rule.SetHeight(lengthToTwipsInt(value)));
        } else if (name == u"width") {
            bool percent = false;
            double width = lengthToTwips(value, &percent);
            vk(percent ? rule.SetWidthPercent(static_cast<std::uint32_t>(width + 0.5)) : rule.SetWidth(width));
        } else if (!readHtmlAttribute(tags, name, value)) {
            fail(PYM_ERROR_CODE(1), u"horizrule", name);
        }
    }
    if (!tags.IsEmpty()) {
        auto* body = dynamic_cast<VkRTBaseContainerBody*>(rule.GetCheckedBody());
        if (!body) fail(PYM_ERROR_INTERNAL, u"horizrule");
        vk(body->SetHTMLTags(tags));
    }
    if (DOMElement* c = firstElementChild(element)) fail(PYM_ERROR_CODE(9), u"horizrule", nameOf(c));
}

// ---- paragraphs -------------------------------------------------------------------------------

namespace {

std::uint16_t spacingCode(const Text& attribute, const Text& value) {
    if (value == u"1") return 0;
    if (value == u"1.5") return 1;
    if (value == u"2") return 2;
    fail(PYM_ERROR_CODE(4), attribute, value);
}

std::uint16_t alignmentCode(const Text& value) {
    static const char16_t* const words[] = {u"left", u"right", u"full", u"center", u"none"};
    for (std::uint16_t i = 0; i < 5; ++i)
        if (value == words[i]) return i;
    fail(PYM_ERROR_CODE(4), u"align", value);
}

constexpr double kTwipsPerPercent = 122.4;
constexpr double kPercentPerTwip = 0.008169934640522875;

std::uint32_t roundedPercent(double value) { return static_cast<std::uint32_t>(value + 0.5); }

void setTabs(VkParagraphStyle& style, const Text& value) {
    TokenList tokens(value);
    VkTabs tabs;
    vk(style.GetTabs(&tabs));
    vk(tabs.SetUnits(2));
    for (std::uint32_t i = 0; i < tokens.count(); ++i) {
        const Text& token = tokens[i];
        static const char16_t kinds[] = u"LRDC";
        const char16_t* kind = std::char_traits<char16_t>::find(kinds, 4, token[0]);
        Text position = token;
        std::uint32_t type = 0;
        if (kind) {
            if (token.size() == 1) fail(PYM_ERROR_CODE(3), u"pardef", u"tabs", value);
            type = static_cast<std::uint32_t>(kind - kinds);
            position = token.substr(1);
        }
        vk(tabs.AddTab(lengthToTwipsInt(position), type));
    }
}

void setHides(VkParagraphStyle& style, const Text& value) {
    TokenList tokens(value);
    for (std::uint32_t i = 0; i < tokens.count(); ++i) {
        const Text& t = tokens[i];
        if (t == u"copy") vk(style.SetHideFromCopy(true));
        else if (t == u"edit") vk(style.SetHideFromEdit(true));
        else if (t == u"tamsel") vk(style.SetHideFromTamsel46(true));
        else if (t == u"print") vk(style.SetHideFromPrint(true));
        else if (t == u"previewedit") vk(style.SetHideFromPreviewEdit(true));
        else if (t == u"preview") vk(style.SetHideFromPreview(true));
        else if (t == u"read") vk(style.SetHideFromRead(true));
        else if (t == u"web") vk(style.SetHideFromWebBrowsers(true));
        else fail(PYM_ERROR_CODE(3), u"pardef", u"hide", value);
    }
}

void setList(VkParagraphStyle& style, const Text& value) {
    static const char16_t* const words[] = {u"bullet", u"number",     u"uncheck",    u"check",      u"circle",
                                            u"square", u"alphalower", u"alphaupper", u"romanlower", u"romanupper"};
    if (value == u"none") return;
    for (std::uint32_t i = 0; i < 10; ++i) {
        if (value == words[i]) {
            vk(style.SetListType(i + 1));
            return;
        }
    }
    fail(PYM_ERROR_CODE(3), u"pardef", u"list", value);
}

}  // namespace

void PymImporter::processRTParDef(Element* element) {
    VkParagraphStyle style;
    vk(style.SetUnits(2));
    bool rtl = rightToLeft;
    bool firstLineGiven = false, firstLinePercent = false;
    double firstLine = 0;
    Text id;
    bool rightGiven = false;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"align") {
            vk(style.SetAlignment(alignmentCode(value)));
        } else if (name == u"firstlineleftmargin") {
            firstLine = lengthToTwips(value, &firstLinePercent);
            firstLineGiven = true;
        } else if (name == u"hide") {
            setHides(style, value);
        } else if (name == u"id") {
            id = value;
        } else if (name == u"keeptogether") {
            vk(style.SetKeepTogether(parseBoolean(value)));
        } else if (name == u"keepwithnext") {
            vk(style.SetKeepWithNext(parseBoolean(value)));
        } else if (name == u"leftmargin") {
            bool percent = false;
            double margin = lengthToTwips(value, &percent);
            vk(percent ? style.SetLeftMarginPercent(roundedPercent(margin)) : style.SetLeftMargin(margin));
        } else if (name == u"linespacing") {
            vk(style.SetLineSpacing(spacingCode(name, value)));
        } else if (name == u"list") {
            setList(style, value);
        } else if (name == u"newpage") {
            vk(style.SetNewPage(parseBoolean(value)));
        } else if (name == u"readingorder") {
            rtl = parseReadingOrder(value);
        } else if (name == u"rightmargin") {
            rightGiven = true;
            bool percent = false;
            double margin = lengthToTwips(value, &percent);
            if (percent) {
                vk(style.SetRightMarginPercent(margin == 0 ? 100 : roundedPercent(margin)));
            } else {
                // Never left of the left margin; a left margin in percent is compared in twips.
                double left = 0;
                vk(style.GetLeftMargin(&left));
                if (style.IsLeftMarginPercent()) left *= kTwipsPerPercent;
                if (left > margin) margin = left;
                vk(style.SetRightMargin(margin));
            }
        } else if (name == u"spaceafter") {
            vk(style.SetSpaceAfter(spacingCode(name, value)));
        } else if (name == u"spacebefore") {
            vk(style.SetSpaceBefore(spacingCode(name, value)));
        } else if (name == u"tabs") {
            setTabs(style, value);
        } else {
            unknownAttribute(u"pardef", name);
        }
    }
    // A cell's own definitions hold no right margin in twips, as the table makes them:
    // read the same way, the definition read back is the cell's and keeps its id.
    if (!rightGiven && element->getParentNode() && isNamed(element->getParentNode(), u"tablecell"))
        vk(style.SetRightMargin(0));
    if (rtl) {
        VkCDPabDef record{};
        VkCDPabExtension extension{};
        vk(style.GetPABRecord(&record, &extension));
        vk(style.SetFlags(record.Flags));
        vk(style.SetFlags2(static_cast<std::uint16_t>(record.Flags2 | 0x4000)));
    }
    if (firstLineGiven) {
        bool leftPercent = style.IsLeftMarginPercent();
        if (firstLinePercent && !leftPercent) firstLine *= kTwipsPerPercent;
        else if (!firstLinePercent && leftPercent) firstLine *= kPercentPerTwip;
        vk(style.SetFirstLineLeftMargin(firstLine));
    }
    if (DOMElement* c = firstElementChild(element)) {
        if (!isNamed(c, u"code")) fail(PYM_ERROR_CODE(10), u"pardef", nameOf(c));
        vk(style.SetHideWhenFormula(parseFormulaCode(c, u"hidewhen", u"pardef")));
    }
    if (id.empty()) fail(PYM_ERROR_CODE(6), u"pardef", u"id");
    // The id the file gives is kept where the item has it free, so that an export comes
    // back with the ids it was written with.
    std::uint32_t number = 0;
    bool digits = id.size() <= 5;
    for (char16_t ch : id) {
        if (ch < u'0' || ch > u'9') digits = false;
        else number = number * 10 + static_cast<std::uint32_t>(ch - u'0');
    }
    if (digits && number <= 0xFFFF) vk(style.SetWantedPABID(static_cast<std::uint16_t>(number)));
    parDefMap->add(id, style);
}

void PymImporter::processRTPar(Element* element) {
    VkRTCursor end;
    vk(container->GetEndCursor(&end));
    bool first = container->IsEmpty();
    // The paragraph a subform reference ends with is there already.
    const bool endsReference = followsSubformRef(element);
    // An empty first paragraph of a form before a section is the body's first paragraph,
    // which the section opens: a run here would make it open one more.
    const bool emptyBeforeSection = !firstContentChild(element) && beforeSection(element);
    const bool opensSection = emptyBeforeSection && first && holdsOnlyLeadingBreak(*container);
    // An empty paragraph before a section is the one the section opens itself, unless it
    // is the lead paragraph; the section gives it its style.
    const bool sectionsOwn = emptyBeforeSection && (!first || !leadParagraphClosed || opensSection);
    bool rightAfterTable = false;
    if (first && !leadParagraphClosed && !sectionsOwn) {
        // An empty lead paragraph was read: this one starts after it.
        vk(container->InsertParagraph(&end));
        leadParagraphClosed = true;
        first = false;
    } else if (!first) {
        bool breakNeeded = true;
        if (afterTable) {
            afterTable = false;
            DOMNode* p = element->getPreviousSibling();
            while (p && (p->getNodeType() != DOMNode::ELEMENT_NODE || isNamed(p, u"pardef")))
                p = p->getPreviousSibling();
            if (p && isNamed(p, u"table")) {
                breakNeeded = false;
                rightAfterTable = true;
            }
        }
        if (breakNeeded && (sectionsOwn || endsReference)) breakNeeded = false;
        if (breakNeeded) vk(container->InsertParagraph(&end));
    }
    // That paragraph gets a new id of its own: the reference gives it the style.
    const bool styledByReference = opensSubformParagraph(element);
    // The paragraph's own keepindentation holds for it alone.
    FlagRestore restore(keepIndentation);
    bool defined = false;
    const bool inCell = element->getParentNode() && isNamed(element->getParentNode(), u"tablecell");
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"def") {
            defined = true;
            const VkParagraphStyle* style = parDefMap->find(value);
            if (!style) fail(PYM_ERROR_CODE(31), u"par", u"def", value);
            flowParagraphStyle = style;
            if (styledByReference) continue;
            if (sectionsOwn) {
                sectionParagraphStyle = style;
                continue;
            }
            if (end.IsNull()) {
                // An empty container has no position to style yet: an empty run gives it one.
                vk(container->Append(VkStylizedText(VkString())));
                vk(container->GetEndCursor(&end));
            }
            if (endsReference) {
                restyleParagraph(end, *style);
            } else if (!inCell) {
                vk(container->SetParagraphStyle(end, *style));
            } else if (const std::uint16_t stored = parDefMap->storedId(value);
                       !stored || definitionIdAt(*container, end) != stored) {
                // A cell of a later row names its column's definition, which stands in the
                // first row's cell: given the style again, it would get a copy under a new id.
                vk(container->SetParagraphStyle(end, *style));
                parDefMap->setStoredId(value, definitionIdAt(*container, end));
            }
        } else if (name == u"keepindentation") {
            keepIndentation = parseBoolean(value);
        } else {
            fail(PYM_ERROR_CODE(1), u"par", name);
        }
    }
    if (!defined && rightAfterTable && flowParagraphStyle && !styledByReference && !sectionsOwn && !endsReference &&
        !end.IsNull())
        vk(container->SetParagraphStyle(end, *flowParagraphStyle));
    // After an empty lead paragraph the container still counts as empty: the lead has its
    // definition already, and this paragraph must not overwrite it.
    if (first && leadParagraphClosed && !defined && !styledByReference && !endsReference) {
        // The first paragraph's default definition is written only when the item is saved:
        // made now, a later paragraph of the same style finds it and shares its id.
        if (end.IsNull()) {
            vk(container->Append(VkStylizedText(VkString())));
            vk(container->GetEndCursor(&end));
        }
        VkParagraphStyle plain;
        vk(plain.SetUnits(2));
        vk(container->SetParagraphStyle(end, plain));
    }
    DOMNode* c = firstContentChild(element);
    if (!c) {
        if (first && !sectionsOwn) {
            vk(container->Append(VkStylizedText(VkString())));
            leadParagraphClosed = false;
        }
        return;
    }
    if (!leadParagraphClosed) {
        vk(container->InsertParagraph(&end));
        leadParagraphClosed = true;
    }
    appendInlineContent(c, 0, nullptr);
}

// ---- fonts ------------------------------------------------------------------------------------

VkFontStyle PymImporter::getFontStyle(Element* element) {
    VkFontStyle style(*fontStyle);
    VkColor color = style.GetColor();
    std::int32_t points = style.GetPointSize();
    std::uint32_t attributes = style.GetAttributes();
    Text styleValue;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"name") {
            if (value.empty()) fail(PYM_ERROR_CODE(3), u"font", u"name", value);
            if (value == u"serif") vk(style.SetFaceID(0));
            else if (value == u"sans-serif") vk(style.SetFaceID(1));
            else if (value == u"multilingual") vk(style.SetFaceID(2));
            else if (value == u"monospace") vk(style.SetFaceID(4));
            else {
                InstalledFace face;
                // A face the machine lacks leaves the one in effect.
                if (findInstalledFace(value, &face)) {
                    vk(style.SetFaceName(toVkString(fromNative(face.name), true), face.pitchAndFamily));
                }
            }
        } else if (name == u"color") {
            color = parseColor(value);
        } else if (name == u"size") {
            points = parsePoints(value);
            // The font ID keeps the size in one byte.
            if (points > 255) fail(PYM_ERROR_CODE(29), value);
        } else if (name == u"style") {
            static const struct {
                const char16_t* word;
                std::uint32_t flag;
            } flags[] = {{u"bold", 0x01},        {u"italic", 0x02},    {u"underline", 0x04}, {u"strikethrough", 0x08},
                         {u"superscript", 0x10}, {u"subscript", 0x20}, {u"shadow", 0x80},    {u"emboss", 0x100},
                         {u"extrude", 0x200},    {u"normal", 0}};
            styleValue = value;
            TokenList tokens(value);
            for (std::uint32_t i = 0; i < tokens.count(); ++i) {
                bool known = false;
                for (const auto& f : flags) {
                    if (tokens[i] == f.word) {
                        attributes |= f.flag;
                        known = true;
                    }
                }
                if (!known) fail(PYM_ERROR_CODE(2), u"font", u"style", value);
            }
        } else {
            fail(PYM_ERROR_CODE(1), u"font", name);
        }
    }
    vk(style.SetColor(color));
    vk(style.SetPointSize(static_cast<std::uint8_t>(points)));
    // The font ID holds one of superscript, subscript, shadow, emboss and extrude: a pair
    // (in this element or with the font in effect) is this element's fault.
    std::uint8_t encoded = 0;
    if (!VkEncodeFontAttributes(attributes, &encoded)) fail(PYM_ERROR_CODE(3), u"font", u"style", styleValue);
    vk(style.SetAttributes(attributes));
    return style;
}
