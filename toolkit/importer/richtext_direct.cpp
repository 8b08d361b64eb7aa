// The plainest rich text of a document (paragraphs and their definitions, runs with their
// fonts, line breaks and URL links) written straight as the records the object tree would
// commit, without building the tree: an import of many such documents spends most of its
// time there otherwise. Whatever else an item holds goes the tree's way, which also keeps
// every refusal as it was.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/cppapi/vkfont.h"
#include "toolkit/importer/directrt.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/importer/pardefmap.h"
#include "toolkit/importer/pymimporter.h"
#include "toolkit/importer/readers.h"
#include "toolkit/importer/rtreaders.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vktable.h"
#include "platform/zephrin/zephrin.h"

using namespace pymimport;

namespace {

// Thrown where the item turns out to need the tree after all; nothing is written then.
struct NotDirect {};

std::atomic<bool> directWanted{true};
std::atomic<std::uint64_t> directWritten{0};

bool onlyAttributes(const DOMElement* element, std::initializer_list<const char16_t*> allowed) {
    for (DOMAttr* a : attributesOf(element)) {
        bool known = false;
        for (const char16_t* name : allowed) known = known || Text(a->getName()) == name;
        if (!known) return false;
    }
    return true;
}

// Inline content the records below are known for: text, line breaks, runs with fonts and
// URL links holding text, breaks and runs. inRun: fonts may come; inLink: no links.
bool directInline(const DOMNode* c, bool inRun, bool inLink) {
    for (; c; c = nextContentSibling(c)) {
        if (c->getNodeType() != DOMNode::ELEMENT_NODE) continue;
        if (isNamed(c, u"break")) continue;
        const auto* e = static_cast<const DOMElement*>(c);
        if (isNamed(e, u"font")) {
            if (!inRun || firstElementChild(e)) return false;
            // A face by its own name goes into the item's font table, which the tree keeps.
            bool present = false;
            const Text face = attributeValue(e, u"name", &present);
            if (present && face != u"serif" && face != u"sans-serif" && face != u"multilingual" && face != u"monospace")
                return false;
        } else if (isNamed(e, u"run")) {
            if (!onlyAttributes(e, {u"keepindentation"}) || !directInline(firstContentChild(e), true, inLink))
                return false;
        } else if (isNamed(e, u"urllink")) {
            if (inLink || !onlyAttributes(e, {u"href"}) || attributesOf(e).empty()) return false;
            for (const DOMNode* k = firstContentChild(e); k; k = nextContentSibling(k)) {
                if (k->getNodeType() != DOMNode::ELEMENT_NODE || isNamed(k, u"break")) continue;
                if (!isNamed(k, u"run") || !onlyAttributes(static_cast<const DOMElement*>(k), {u"keepindentation"}) ||
                    !directInline(firstContentChild(k), true, true))
                    return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

bool directParagraph(const DOMElement* par) {
    // An empty paragraph leaves the lead paragraph open, which the tree resolves.
    return onlyAttributes(par, {u"def", u"keepindentation"}) && firstContentChild(par) &&
           directInline(firstContentChild(par), false, false);
}

// A table of fixed columns, every row a cell for each, cells of paragraphs; none of the
// attributes, borders, spans, definitions or tables inside that the tree places.
bool directTable(const DOMElement* table) {
    if (!attributesOf(table).empty()) return false;
    const DOMElement* c = firstElementChild(table);
    std::uint32_t columns = 0;
    for (; c && isNamed(c, u"tablecolumn"); c = nextElementSibling(c)) {
        std::vector<DOMAttr*> attributes = attributesOf(c);
        if (attributes.size() != 1 || Text(attributes[0]->getName()) != u"width" || firstElementChild(c)) return false;
        ++columns;
    }
    if (columns == 0 || columns > 64 || !c) return false;
    std::uint32_t rows = 0;
    for (; c; c = nextElementSibling(c)) {
        if (!isNamed(c, u"tablerow") || !attributesOf(c).empty() || ++rows > 255) return false;
        std::uint32_t cells = 0;
        for (const DOMElement* cell = firstElementChild(c); cell; cell = nextElementSibling(cell)) {
            if (!isNamed(cell, u"tablecell") || !attributesOf(cell).empty() || !firstElementChild(cell)) return false;
            for (const DOMElement* p = firstElementChild(cell); p; p = nextElementSibling(p))
                if (!isNamed(p, u"par") || !directParagraph(p)) return false;
            ++cells;
        }
        if (cells != columns) return false;
    }
    return true;
}

bool directShape(const DOMElement* richtext) {
    const DOMElement* previous = nullptr;
    for (const DOMElement* c = firstElementChild(richtext); c; c = nextElementSibling(c)) {
        if (isNamed(c, u"pardef")) {
            // A hide-when formula and right-to-left reading add records of their own.
            if (firstElementChild(c)) return false;
            for (DOMAttr* a : attributesOf(c))
                if (Text(a->getName()) == u"readingorder") return false;
            continue;
        }
        if (isNamed(c, u"par")) {
            if (!directParagraph(c)) return false;
        } else if (isNamed(c, u"table")) {
            // A table opening the item or following one closes paragraphs the tree's way.
            if (!previous || !isNamed(previous, u"par") || !directTable(c)) return false;
        } else {
            return false;
        }
        previous = c;
    }
    return true;
}

#pragma pack(push, 1)
struct DirectWordHeader {
    std::uint16_t signature;
    std::uint16_t length;
};
struct DirectByteHeader {
    std::uint8_t signature;
    std::uint8_t length;
};
struct DirectBeginEnd {
    DirectByteHeader header;
    std::uint16_t version;
    std::uint16_t bracketed;
};
struct DirectTextRecord {
    DirectWordHeader header;
    std::uint32_t fontId;
};
struct DirectColorRecord {
    DirectByteHeader header;
    ZCOLOR_VALUE color;
};
#pragma pack(pop)

// How a run of a font is stored: its font id, and its colour record where the colour is
// one the id cannot carry.
struct FontForm {
    std::uint32_t fontId = VKRT_DEFAULT_FONT_ID;
    bool bracketed = false;
    ZCOLOR_VALUE color{};
};

}  // namespace

namespace pymimport {

void setDirectRichText(bool on) { directWanted = on; }

std::uint64_t directRichTextWritten() { return directWritten.load(); }

}  // namespace pymimport

struct PymDirectRecords {
    std::string bytes;
    std::string ascii;  // a text's bytes on their way into a record
    bool itemHasText = false;
    // Paragraph ids: the counter the tree keeps, the ids paragraphs refer to, and the
    // definitions written (kept to compare later styles with, as the tree compares them).
    std::uint16_t counter = 0;
    std::vector<std::uint16_t> referenced;
    struct Written {
        VkPABDefinition definition;
        std::uint16_t id;
    };
    std::vector<Written> definitions;
    // Where the last record starts while it is a new empty run (a paragraph's first or the
    // one behind a link): the tree's end position lies in front of it, and so does a
    // paragraph break made there.
    std::size_t behindLink = std::string::npos;
    // While a link's content is written: where its text records' font ids lie.
    std::vector<std::size_t>* linkFonts = nullptr;

    void record(std::uint16_t odsType, const void* structure, const void* tail = nullptr, std::size_t tailSize = 0) {
        behindLink = std::string::npos;
        const std::size_t at = bytes.size();
        const std::uint16_t length = zphOdsLength(odsType);
        bytes.resize(at + length);
        void* to = bytes.data() + at;
        if (zphOdsWrite(&to, odsType, structure, 1)) throw NotDirect{};
        if (tailSize) bytes.append(static_cast<const char*>(tail), tailSize);
        if (bytes.size() & 1) bytes.push_back('\0');
    }

    // Ids of the definitions in table cells, which only their cell compares with.
    std::vector<std::uint16_t> cellIds;
    // The style the paragraph after a table takes where it names none.
    const VkParagraphStyle* flow = nullptr;
    // A table was just written: its paragraph break stands, the next paragraph goes on it.
    bool afterTable = false;
    // While a cell is written: its definitions, and whether it holds text yet.
    std::vector<Written>* cell = nullptr;
    std::uint16_t cellColumn = 0;
    std::uint32_t cellRow = 0;
    bool cellHasText = false;

    bool usesId(std::uint16_t id) const {
        for (std::uint16_t r : referenced)
            if (r == id) return true;
        for (const Written& w : definitions)
            if (w.id == id) return true;
        for (std::uint16_t c : cellIds)
            if (c == id) return true;
        return false;
    }

    // A paragraph break at the end goes in front of a new empty run there: that run is
    // taken off, to go back behind the new paragraph's own.
    std::string takeBehind() {
        std::string held;
        if (behindLink != std::string::npos) {
            held = bytes.substr(behindLink);
            bytes.resize(behindLink);
            behindLink = std::string::npos;
        }
        return held;
    }

    void raw(std::initializer_list<unsigned char> record) {
        behindLink = std::string::npos;
        for (unsigned char b : record) bytes.push_back(static_cast<char>(b));
    }
};

namespace {

// The font id a run's record holds: a shadow bit moves where the record keeps it.
std::uint32_t storedFont(std::uint32_t fontID) {
    if (!(fontID & 0x8000u)) return fontID;
    return (fontID & 0xFFFF00FFu) | (fontID & 0x4F00u);
}

// A font's stored form hangs on its id and colour alone (the probe below belongs to no
// note), so the forms found are kept for the thread's later items too.
struct FontKey {
    std::uint32_t fontId;
    ZCOLOR_VALUE color;
};
thread_local std::vector<std::pair<FontKey, FontForm>> knownFonts;

const FontForm& fontForm(const VkFontStyle& style) {
    const FontKey key{style.GetFontID(), style.GetColor().GetColorValue()};
    for (const auto& [font, form] : knownFonts)
        if (font.fontId == key.fontId && !std::memcmp(&font.color, &key.color, sizeof key.color)) return form;
    // Shadow, emboss and extrude go into an effect record of their own.
    if (style.GetAttributes() & 0x380u) throw NotDirect{};
    // As a run is given its font: the font merged into the run's own, the colour applied.
    FontForm form;
    VkStylizedText probe{VkString()};
    vk(probe.SetFontStyle(style));
    VkStylizedTextBody* body = probe.GetStylizedTextBody();
    if (!body) throw NotDirect{};
    form.fontId = body->GetFontID();
    VkFontStyle mine(VKRT_DEFAULT_FONT_ID);
    vk(mine.Merge(style, 0xFFFFFFFFu));
    const VkColor color = mine.GetColor();
    if (color.IsRGB() || color.IsNoColor() || color.IsSystemColor()) {
        form.bracketed = true;
        form.color = color.GetColorValue();
        form.color.flags = static_cast<std::uint16_t>((form.color.flags & ~0x0010u) | 0x0001u);
    }
    // A file of many colours must not make the search long.
    if (knownFonts.size() >= 256) knownFonts.clear();
    knownFonts.emplace_back(key, form);
    return knownFonts.back().second;
}

}  // namespace

// One text record in the font in effect (bracketed with its colour where it has one).
void PymImporter::directRun(PymDirectRecords& d, const char* text, std::size_t size) {
    if (!VkRTTextFitsRun(static_cast<std::uint32_t>(size)) || size + sizeof(DirectTextRecord) > 0xFFFF)
        throw NotDirect{};
    const FontForm& form = fontForm(*fontStyle);
    if (form.bracketed) {
        if (d.linkFonts) throw NotDirect{};
        DirectBeginEnd begin{{0xDD, sizeof(DirectBeginEnd)}, 0, 0xFF85};
        d.record(577, &begin);
    }
    if (d.linkFonts) d.linkFonts->push_back(d.bytes.size() + 4);
    DirectTextRecord head{{0xFF85, static_cast<std::uint16_t>(sizeof(DirectTextRecord) + size)},
                          storedFont(form.fontId)};
    const std::size_t at = d.bytes.size() + sizeof(DirectTextRecord);
    d.record(113, &head, text, size);
    // A run holds its line breaks as zero bytes.
    for (std::size_t i = at; i < at + size; ++i)
        if (d.bytes[i] == '\n') d.bytes[i] = '\0';
    if (size) {
        d.itemHasText = true;
        d.cellHasText = true;
    }
    if (form.bracketed) {
        DirectColorRecord color{{0xD2, sizeof(DirectColorRecord)}, form.color};
        d.record(645, &color);
        DirectBeginEnd end{{0xDE, sizeof(DirectBeginEnd)}, 0, 0xFF85};
        d.record(578, &end);
    }
}

void PymImporter::directRun(PymDirectRecords& d, const VkString& text) {
    directRun(d, text.IsNull() ? "" : text.GetTextPtr(), text.IsNull() ? 0 : text.GetByteCount());
}

void PymImporter::directText(PymDirectRecords& d, const Text& value) {
    // ASCII is its own stored form: a text that fits one run needs no translation.
    if (VkRTTextFitsRun(value.size()) &&
        std::all_of(value.begin(), value.end(), [](char16_t c) { return c > 0 && c < 0x80; })) {
        d.ascii.assign(value.begin(), value.end());
        directRun(d, d.ascii.data(), d.ascii.size());
        return;
    }
    forEachRunOf(value, [&](const VkString& run) { directRun(d, run); });
}

// As appendInlineContent: text and the breaks between it in one record; a font (inside a
// run, where own is given) starts a fresh style.
void PymImporter::directInlineContent(PymDirectRecords& d, DOMNode* c, VkFontStyle* own) {
    gatherInline(
        c, keepIndentation, true, [&](const Text& text) { directText(d, text); },
        [&](DOMElement* child) {
            if (own && isNamed(child, u"font")) {
                *own = getFontStyle(child);
                fontStyle = own;
            } else if (isNamed(child, u"run")) {
                directRunElement(d, child);
            } else if (isNamed(child, u"urllink")) {
                directLink(d, child);
            } else {
                throw NotDirect{};
            }
        });
}

void PymImporter::directRunElement(PymDirectRecords& d, Element* element) {
    VkFontStyle own;
    TextScope scope(*this);
    for (DOMAttr* a : attributesOf(element)) {
        if (Text(a->getName()) == u"keepindentation") keepIndentation = parseBoolean(a->getValue());
        else throw NotDirect{};
    }
    directInlineContent(d, firstContentChild(element), &own);
}

// A URL link: its hotspot records around the content, which takes the font of its first
// position, and the empty run the tree leaves behind a hotspot.
void PymImporter::directLink(PymDirectRecords& d, Element* element) {
    // A link that would open the item goes round the tree's first position.
    if (!(d.cell ? d.cellHasText : d.itemHasText)) throw NotDirect{};
    const Text href = attributeValue(element, u"href");
    VkString url = toVkString(href, true);
    const char* urlBytes = url.IsNull() ? "" : url.GetTextPtr();
    const std::size_t urlSize = url.IsNull() ? 0 : url.GetByteCount();
    if (urlSize + 27 > 0xFFFF) throw NotDirect{};
    DirectBeginEnd begin{{0xDD, sizeof(DirectBeginEnd)}, 0, 0xFFAD};
    d.record(577, &begin);
    static const unsigned char kEvent[12] = {0x7E, 0xFF, 0x0C, 0x00, 0x20, 0x00, 0x09, 0x00, 0x01, 0x10, 0x00, 0x00};
    d.bytes.append(reinterpret_cast<const char*>(kEvent), sizeof kEvent);
    {
        std::string action(26, '\0');
        const auto length = static_cast<std::uint16_t>(26 + urlSize);
        action[0] = '\xF6';
        action[1] = '\xFF';
        action[2] = static_cast<char>(length & 0xFF);
        action[3] = static_cast<char>(length >> 8);
        action[8] = 1;
        const auto n = static_cast<std::uint32_t>(urlSize);
        for (int i = 0; i < 4; ++i) action[12 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        action.append(urlBytes, urlSize);
        if (action.size() & 1) action.push_back('\0');
        d.bytes += action;
    }
    {
        std::string hotspot(12, '\0');
        const auto length = static_cast<std::uint16_t>(12 + urlSize + 1);
        const auto data = static_cast<std::uint16_t>(urlSize + 1);
        hotspot[0] = '\xAD';
        hotspot[1] = '\xFF';
        hotspot[2] = static_cast<char>(length & 0xFF);
        hotspot[3] = static_cast<char>(length >> 8);
        hotspot[4] = 0x0B;
        hotspot[6] = 0x08;
        hotspot[7] = 0x10;
        hotspot[10] = static_cast<char>(data & 0xFF);
        hotspot[11] = static_cast<char>(data >> 8);
        hotspot.append(urlBytes, urlSize);
        hotspot.push_back('\0');
        if (hotspot.size() & 1) hotspot.push_back('\0');
        d.bytes += hotspot;
    }
    std::vector<std::size_t> fonts;
    d.linkFonts = &fonts;
    struct Done {
        PymDirectRecords& d;
        ~Done() { d.linkFonts = nullptr; }
    } done{d};
    for (DOMNode* c = firstContentChild(element); c; c = nextContentSibling(c)) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE) {
            auto* child = static_cast<DOMElement*>(c);
            if (isNamed(child, u"run")) {
                directRunElement(d, child);
            } else if (isNamed(child, u"break")) {
                directRun(d, "\n", 1);
            } else {
                throw NotDirect{};
            }
        } else {
            Text value = c->getNodeValue();
            if (value.empty()) continue;
            directRun(d, toVkString(value, keepIndentation));
        }
    }
    if (fonts.empty()) directRun(d, "", 0);
    std::uint32_t first = 0;
    std::memcpy(&first, d.bytes.data() + fonts.front(), 4);
    for (std::size_t at : fonts) std::memcpy(d.bytes.data() + at, &first, 4);
    d.linkFonts = nullptr;
    DirectByteHeader end{0xAE, 2};
    d.bytes.append(reinterpret_cast<const char*>(&end), 2);
    DirectBeginEnd close{{0xDE, sizeof(DirectBeginEnd)}, 0, 0x00AE};
    d.record(578, &close);
    // That run is a new one: it has the default font, whatever font is in effect.
    const std::size_t behind = d.bytes.size();
    DirectTextRecord empty{{0xFF85, sizeof(DirectTextRecord)}, VKRT_DEFAULT_FONT_ID};
    d.record(113, &empty);
    d.behindLink = behind;
}

// A paragraph given a style: an equal definition written before is shared; else the id
// the file wanted where it is free, the paragraph's own id where no other paragraph has
// it, or a new one, with the definition written in front of the reference.
std::uint16_t PymImporter::directStyle(PymDirectRecords& d, const VkParagraphStyle& style, std::uint16_t current,
                                       bool alone) {
    if (style.IsNull() || style.IsNamedStyle()) throw NotDirect{};
    for (const auto& w : d.definitions)
        if (style.MatchesPAB(w.definition, VkPABHide())) return w.id;
    std::uint16_t id = 0;
    if (directClaim(d, style, current)) id = style.GetParagraphStyleBody()->WantedPABID;
    else if (alone) id = current;
    else id = directNewId(d);
    d.definitions.push_back({directDefinition(d, style, id, false), id});
    return id;
}

// The id the style wants, where the item has it free (the tree's claim).
bool PymImporter::directClaim(PymDirectRecords& d, const VkParagraphStyle& style, std::uint16_t current) {
    const std::uint16_t wanted = style.GetParagraphStyleBody()->WantedPABID;
    if (wanted <= 1 || wanted > 0x7FFF) return false;
    if (wanted <= d.counter && (d.usesId(wanted) || wanted == current)) return false;
    if (wanted > d.counter) d.counter = wanted;
    return true;
}

std::uint16_t PymImporter::directNewId(PymDirectRecords& d) {
    // The counter is 16 bits: the tree refuses a new id past its top.
    if (d.counter == 0xFFFF) throw NotDirect{};
    return ++d.counter;
}

// The style's definition under that id: written, and kept to compare later styles with.
VkPABDefinition PymImporter::directDefinition(PymDirectRecords& d, const VkParagraphStyle& style, std::uint16_t id,
                                              bool inCell) {
    VkRTObject kept;
    vk(kept.CopyFrom(style.GetParagraphStyleBody()->Definition));
    auto* body = static_cast<VkPABDefinitionBody*>(kept.GetRTObjectBody());
    if (!body) throw NotDirect{};
    vk(body->SetPABID(id));
    VkRTObject written;
    vk(written.CopyFrom(kept));
    d.behindLink = std::string::npos;
    vk(static_cast<VkPABDefinitionBody*>(written.GetRTObjectBody())->AppendRecord(&d.bytes, inCell));
    return VkPABDefinition(body);
}

// A paragraph in a cell given a style: the style marked as a cell's, an equal definition of
// this cell shared, else the wanted id where free or a new one (a cell keeps none of its own).
std::uint16_t PymImporter::directCellStyle(PymDirectRecords& d, const VkParagraphStyle& style, std::uint16_t current) {
    if (style.IsNull() || style.IsNamedStyle()) throw NotDirect{};
    VkParagraphStyle working(style);
    VkPABDefinitionBody* definition = working.GetParagraphStyleBody()->Definition.GetPABDefinitionBody();
    if (!definition) throw NotDirect{};
    VkCDPabDef record{};
    VkCDPabExtension extension;
    definition->GetPABRecord(&record, &extension);
    if (!(record.Flags & 0x0080)) {
        record.Flags |= 0x0080;
        vk(definition->SetPABRecord(record, &extension));
    }
    for (std::size_t i = 0; i < d.cell->size(); ++i) {
        if (!working.MatchesPAB((*d.cell)[i].definition, VkPABHide())) continue;
        // The column's own definition would take the cell mark: the tree's to write.
        if ((*d.cell)[i].id == d.cellColumn) throw NotDirect{};
        return (*d.cell)[i].id;
    }
    const std::uint16_t id =
        directClaim(d, working, current) ? working.GetParagraphStyleBody()->WantedPABID : directNewId(d);
    d.cell->push_back({directDefinition(d, working, id, true), id});
    d.cellIds.push_back(id);
    return id;
}

// As processRTPar for the shapes written here: the paragraph break (none for the lead
// paragraph, a cell's first or the one after a table), the style, the reference and the
// empty run the tree starts a paragraph with, then the content.
std::uint16_t PymImporter::directParagraph(PymDirectRecords& d, Element* element, std::uint16_t previous, bool first) {
    const VkParagraphStyle* style = nullptr;
    Text defName;
    // The paragraph's own keepindentation holds for it alone.
    FlagRestore restore(keepIndentation);
    for (DOMAttr* a : attributesOf(element)) {
        if (Text(a->getName()) == u"def") {
            defName = a->getValue();
            style = parDefMap->find(defName);
            if (!style) throw NotDirect{};
        } else {
            keepIndentation = parseBoolean(a->getValue());
        }
    }
    std::string held;
    std::uint16_t id = previous;
    VkParagraphStyle plain;
    if (first || !style) vk(plain.SetUnits(2));
    if (d.cell) {
        if (!first) {
            held = d.takeBehind();
            d.raw({0x81, 0x02});
        }
        if (style) {
            // A paragraph naming the definition its cell already holds keeps it. In a later
            // row the tree finds the style of a paragraph under another cell's definition
            // by rules of its own: that is left to it.
            const std::uint16_t stored = parDefMap->storedId(defName);
            if (stored && previous == stored && d.cellRow > 0) throw NotDirect{};
            if (!stored || previous != stored) {
                id = directCellStyle(d, *style, previous);
                parDefMap->setStoredId(defName, id);
            }
        } else if (first) {
            id = directCellStyle(d, plain, previous);
        }
    } else if (first) {
        // The lead paragraph's reference takes the first id; a paragraph without a
        // definition there gets the plain one.
        d.counter = 1;
        id = directStyle(d, style ? *style : plain, 1, true);
    } else if (d.afterTable) {
        // The paragraph the table ends with refers to the lead's first id; where no other
        // paragraph does, a new definition takes it.
        d.afterTable = false;
        id = 1;
        const bool alone = std::find(d.referenced.begin(), d.referenced.end(), 1) == d.referenced.end();
        if (style || d.flow) id = directStyle(d, style ? *style : *d.flow, 1, alone);
    } else {
        held = d.takeBehind();
        d.raw({0x81, 0x02});
        if (style) id = directStyle(d, *style, previous, false);
    }
    if (style && !d.cell) d.flow = style;
    d.raw({0x83, 0x04, static_cast<unsigned char>(id & 0xFF), static_cast<unsigned char>(id >> 8)});
    d.referenced.push_back(id);
    std::size_t last = d.bytes.size();
    directRun(d, "", 0);
    if (!held.empty()) {
        last = d.bytes.size();
        d.bytes += held;
    }
    d.behindLink = last;
    directInlineContent(d, firstContentChild(element), nullptr);
    // A lead paragraph (of the item or a cell) that holds no text leaves it empty: the tree
    // starts the next one as the lead again.
    if (first && !(d.cell ? d.cellHasText : d.itemHasText)) throw NotDirect{};
    return id;
}

namespace {

#pragma pack(push, 1)
struct DirectTableBegin {
    DirectByteHeader header;
    std::uint16_t leftMargin, columnSpacing, rowSpacing, wideColumnSpacing, wideRowSpacing, flags;
};
struct DirectTableCell {
    DirectByteHeader header;
    std::uint8_t row, column;
    std::uint16_t left, right, fraction;
    std::uint8_t border, flags;
    std::uint16_t borderWidths;
    std::uint8_t rowSpan, columnSpan;
    std::uint16_t background;
};
#pragma pack(pop)

constexpr std::uint16_t kTableLeft = 1440;

}  // namespace

// A table as the tree makes one of fixed columns: its paragraph break, the extension and
// begin records, each cell with its record, break, column definition (first row), and
// paragraphs, the end record and the paragraph break the next paragraph goes on.
void PymImporter::directTable(PymDirectRecords& d, Element* element) {
    if (d.behindLink != std::string::npos) throw NotDirect{};
    std::vector<std::uint16_t> widths;
    DOMElement* c = firstElementChild(element);
    std::uint32_t total = kTableLeft;
    for (; c && isNamed(c, u"tablecolumn"); c = nextElementSibling(c)) {
        bool percent = false;
        double width = lengthToTwips(attributesOf(c)[0]->getValue(), &percent);
        if (percent) throw NotDirect{};
        width = std::floor(width + 0.5);
        // Automatic widths and shrinking to the limit are the tree's.
        if (width <= 0) throw NotDirect{};
        width = width < 180 ? 180 : width;
        total += static_cast<std::uint32_t>(width);
        if (total > 0x7FFF) throw NotDirect{};
        widths.push_back(static_cast<std::uint16_t>(width));
    }
    std::uint32_t rows = 0;
    for (DOMElement* r = c; r; r = nextElementSibling(r)) ++rows;
    const auto columns = static_cast<std::uint32_t>(widths.size());
    d.raw({0x81, 0x02});
    {
        unsigned char extension[44] = {0xFB, 0xFF, 44, 0, 1};
        extension[8] = static_cast<unsigned char>(rows);
        extension[9] = static_cast<unsigned char>(columns);
        for (std::uint32_t i = 0; i < columns; ++i) extension[10 + i / 8] |= static_cast<unsigned char>(1u << (i % 8));
        extension[32] = 1;
        d.behindLink = std::string::npos;
        d.bytes.append(reinterpret_cast<const char*>(extension), sizeof extension);
    }
    DirectTableBegin begin{{0xA3, sizeof(DirectTableBegin)}, kTableLeft, 40, 60, 0, 0, 2};
    d.record(176, &begin);
    std::vector<std::uint16_t> columnIds;
    // The first row's cells, with their columns' definitions, are made with the table.
    for (std::uint32_t i = 0; i < columns; ++i) columnIds.push_back(directNewId(d));
    d.cellIds.insert(d.cellIds.end(), columnIds.begin(), columnIds.end());
    std::vector<std::uint16_t> firstIds(columnIds);
    struct Leave {
        PymDirectRecords& d;
        ~Leave() { d.cell = nullptr; }
    } leave{d};
    std::uint32_t row = 0;
    for (; c; c = nextElementSibling(c), ++row) {
        std::uint32_t column = 0;
        std::uint16_t left = kTableLeft;
        for (DOMElement* cell = firstElementChild(c); cell; cell = nextElementSibling(cell), ++column) {
            const std::uint16_t right = static_cast<std::uint16_t>(left + widths[column]);
            DirectTableCell record{{0xA4, sizeof(DirectTableCell)},
                                   static_cast<std::uint8_t>(row),
                                   static_cast<std::uint8_t>(column),
                                   left,
                                   right,
                                   0,
                                   0x55,
                                   0x02,
                                   0x1111,
                                   1,
                                   1,
                                   0};
            d.record(177, &record);
            d.raw({0x81, 0x02});
            std::vector<PymDirectRecords::Written> definitions;
            d.cell = &definitions;
            d.cellColumn = columnIds[column];
            d.cellRow = row;
            d.cellHasText = false;
            if (row == 0) {
                // The column's definition: margins from the cell's left edge, written from it.
                // Writing brings a definition into line, so the one kept to compare with is
                // a fresh one, as the tree's is.
                VkRTObject written = VkNewColumnDefinition(columnIds[column], widths[column], 2);
                VkPABDefinition kept(static_cast<VkPABDefinitionBody*>(
                    VkNewColumnDefinition(columnIds[column], widths[column], 2).GetRTObjectBody()));
                vk(static_cast<VkPABDefinitionBody*>(written.GetRTObjectBody())->AppendRecord(&d.bytes, true, left));
                definitions.push_back({kept, columnIds[column]});
            }
            // The cell's flow starts with its column's definition; a later row's cell, made
            // when its row comes, with the id its column's first cell starts with by then.
            std::uint16_t id = row == 0 ? columnIds[column] : firstIds[column];
            bool first = true;
            for (DOMElement* par = firstElementChild(cell); par; par = nextElementSibling(par)) {
                id = directParagraph(d, par, id, first);
                if (first && row == 0) firstIds[column] = id;
                first = false;
            }
            d.cell = nullptr;
            d.behindLink = std::string::npos;
            left = right;
        }
    }
    d.raw({0xA5, 0x04, 0x00, 0x00});
    d.raw({0x81, 0x02});
    d.afterTable = true;
}

bool PymImporter::writeRichTextDirect(Element* element, const VkString& name, std::uint16_t flags) {
    if (!directWanted || !note || note->GetNoteClass() != ZNOTE_CLASS_DOCUMENT || !directShape(element)) return false;
    PymDirectRecords d;
    PymParDefMap map;
    VkFontStyle defaultFont(VKRT_DEFAULT_FONT_ID);
    RichTextScope scope(*this, map, defaultFont);
    try {
        std::uint16_t previous = 0;
        bool first = true;
        for (DOMElement* c = firstElementChild(element); c; c = nextElementSibling(c)) {
            if (isNamed(c, u"pardef")) {
                processRTParDef(c);
            } else if (isNamed(c, u"table")) {
                directTable(d, c);
            } else {
                previous = directParagraph(d, c, previous, first);
                first = false;
            }
        }
        if (d.afterTable) {
            // A table at the end: the paragraph after it as the tree leaves it.
            d.raw({0x83, 0x04, 0x01, 0x00});
            directRun(d, "", 0);
        }
        if (first) return false;
    } catch (...) {
        // Refusals and what only the tree knows are the tree's to report.
        return false;
    }
    VkRichText made;
    vk(note->CreateItem(name, &made, flags, VkNoteBody::kReplace));
    vk(made.WriteRecords(d.bytes.data(), static_cast<std::uint32_t>(d.bytes.size())));
    ++directWritten;
    return true;
}
