#pragma once
// What the rich-text readers share across their files (not installed).

#include <functional>

#include "toolkit/cppapi/vkinline.h"
#include "toolkit/importer/readers.h"

class PymParDefMap;
class VkGraphic;
class VkParagraphStyle;
class VkRTContainer;
class VkRTCursor;

namespace pymimport {

// Elements, text and CDATA; comments and processing instructions are passed over.
bool isContent(const DOMNode* node);
DOMNode* firstContentChild(const DOMNode* node);
DOMNode* nextContentSibling(const DOMNode* node);
// The five HTML attributes that rich-text objects share; false for any other name.
bool readHtmlAttribute(VkHTMLTags& tags, const Text& name, const Text& value);
// The "value" formula of an image reference's first "code" child; false without one.
bool readImageFormula(const DOMElement* imageref, VkFormula* formula);
// The bytes of a "gif" (kind 1), "jpeg" (2) or "tamselbitmap" (3) element into the picture
// (error 5 without bytes); a GIF too short for its header leaves the picture null.
void readPictureData(const DOMElement* element, VkGraphic& picture, std::uint32_t kind);
// An "imageref" into the picture: by name (its first attribute) or by formula (39, 40).
void readPictureRef(const DOMElement* element, VkGraphic& picture);
// Where a builder appends at the end of the container: null while the container is
// empty, which has no position yet.
VkRTCursor* endOf(const VkRTContainer& container, VkRTCursor* cursor);
// A subform reference's element stands in a paragraph of its own and ends with one more
// (the object layer makes both). The empty "par" just before a reference is the one the
// element takes; the "par" just after it (its "pardef" passed over) fills the one it ends
// with.
bool opensSubformParagraph(const DOMElement* par);
bool followsSubformRef(const DOMElement* par);
// The runs a text goes into: its parts translated, cut between characters where one record
// would not hold it.
void forEachRunOf(const Text& value, const std::function<void(const VkString&)>& run);
// Inline content as one text record gathers it: text (line breaks folded unless
// indentation is kept) and, where breaks join, line breaks, up to the next other element;
// text gets each gathering, element each other element.
template <class TextSink, class ElementSink>
void gatherInline(DOMNode* c, const bool& keepIndentation, bool breaksJoin, TextSink text, ElementSink element) {
    Text pending;
    auto flush = [&] {
        if (!pending.empty()) text(pending);
        pending.clear();
    };
    for (; c; c = nextContentSibling(c)) {
        if (c->getNodeType() != DOMNode::ELEMENT_NODE) {
            Text value = c->getNodeValue();
            pending += keepIndentation ? value : foldLineBreaks(value);
            continue;
        }
        auto* child = static_cast<DOMElement*>(c);
        if (breaksJoin && isNamed(child, u"break")) {
            pending += u'\n';
            continue;
        }
        flush();
        element(child);
    }
    flush();
}
// A flag set back to the value it had when the scope began.
struct FlagRestore {
    explicit FlagRestore(bool& f) : flag(f), value(f) {}
    ~FlagRestore() { flag = value; }
    FlagRestore(const FlagRestore&) = delete;
    FlagRestore& operator=(const FlagRestore&) = delete;
    bool& flag;
    bool value;
};
// The paragraph definition of that id; null when none was defined.
const VkParagraphStyle* findParagraphDefinition(const PymParDefMap* map, const Text& id);

}  // namespace pymimport

// A change of font, indentation or reading order holds for the element's content only.
struct PymImporter::TextScope {
    explicit TextScope(PymImporter& owner)
        : self(owner), font(owner.fontStyle), keep(owner.keepIndentation), rtl(owner.rightToLeft) {}
    ~TextScope() {
        self.fontStyle = font;
        self.keepIndentation = keep;
        self.rightToLeft = rtl;
    }
    PymImporter& self;
    VkFontStyle* font;
    bool keep;
    bool rtl;
};

// The state one rich-text item is read in: its definitions and the default font, with
// the reader's flags at their start; all of it let go when the item is done.
struct PymImporter::RichTextScope {
    RichTextScope(PymImporter& owner, PymParDefMap& map, VkFontStyle& font) : self(owner) {
        self.parDefMap = &map;
        self.fontStyle = &font;
        self.afterTable = false;
        self.rightToLeft = false;
        self.keepIndentation = false;
    }
    ~RichTextScope() {
        self.richText = nullptr;
        self.container = nullptr;
        self.parDefMap = nullptr;
        self.fontStyle = nullptr;
        self.leadParagraphClosed = true;
        self.sectionParagraphStyle = nullptr;
        self.flowParagraphStyle = nullptr;
    }
    PymImporter& self;
};
