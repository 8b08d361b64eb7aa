// Links and anchors in rich text. A link with content becomes a hotspot over that content,
// in the font of its first character; a document, view or database link without content
// becomes a link icon. Document and view links list the note for the link fix-up that
// runs after the import, which points their ids at the notes' new universal ids.

#include <cstdint>
#include <cstring>
#include <string>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/importer/pymimporter.h"
#include "toolkit/importer/readers.h"
#include "toolkit/importer/rtreaders.h"
#include "toolkit/richtext/vkdoclink.h"
#include "toolkit/richtext/vkhotspot.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtobj.h"
#include "toolkit/richtext/vkurllink.h"

using namespace pymimport;

struct PymLinkCommon {
    VkHTMLTags tags;
    VkString targetFrame;
    bool haveTargetFrame = false;
    bool showBorder = false;
};

// One of the attributes every link kind takes; false for another name.
namespace {

using LinkCommon = PymLinkCommon;

bool readLinkAttribute(const Text& name, const Text& value, LinkCommon* common) {
    if (readHtmlAttribute(common->tags, name, value)) return true;
    if (name == u"showborder") {
        common->showBorder = parseBoolean(value);
    } else if (name == u"targetframe") {
        common->targetFrame = toVkString(value, true);
        common->haveTargetFrame = true;
    } else {
        return false;
    }
    return true;
}

bool isHex(const Text& text) {
    if (text.empty() || text.size() > 16) return false;
    for (char16_t c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
    return true;
}

bool tryParseReplicaId(const Text& text, ZTIME* replica) {
    if (!isHex(text)) return false;
    std::uint32_t words[2] = {0, 0};
    parseHex64(text, words);
    replica->time = words[0];
    replica->date = words[1];
    return true;
}

void setHotspotLook(const VkRTObject& hotspot, const LinkCommon& common) {
    auto* body = dynamic_cast<VkHotspotBody*>(hotspot.GetRTObjectBody());
    if (!body) fail(PYM_ERROR_INTERNAL, u"link hotspot");
    vk(body->SetShowBorder(common.showBorder));
    if (!common.tags.IsEmpty()) vk(body->SetHTMLTags(common.tags));
}

}  // namespace

// The start of the link's content: the end of the container before the content, or none
// while the container is still empty.
struct PymImporter::LinkRange {
    VkRTCursor before;
    bool empty = true;
    bool content = false;
};

void PymImporter::beginLinkRange(LinkRange* range) {
    range->empty = container->IsEmpty();
    if (!range->empty) vk(container->GetEndCursor(&range->before));
}

// Content of a link: elements (no hotspots inside a link), text, and for named-element and
// URL links one "code" child, whose formula is returned through *formula.
void PymImporter::readLinkContent(Element* element, LinkRange* range, const char16_t* codeOwner, VkFormula* formula,
                                  bool* haveFormula) {
    for (DOMNode* c = firstContentChild(element); c; c = nextContentSibling(c)) {
        range->content = true;
        if (c->getNodeType() == DOMNode::ELEMENT_NODE) {
            auto* child = static_cast<DOMElement*>(c);
            if (codeOwner && isNamed(child, u"code")) {
                *formula = parseFormulaCode(child, u"value", codeOwner);
                *haveFormula = true;
                continue;
            }
            processRTInline(child, false);
        } else {
            Text value = c->getNodeValue();
            if (value.empty()) continue;
            VkStylizedText run(toVkString(value, keepIndentation));
            vk(run.SetFontStyle(*fontStyle));
            vk(container->Append(run));
        }
    }
}

// The range from the content's first position to the end; an empty run gives a link
// without content something to cover.
void PymImporter::prepareLinkRange(LinkRange* range, VkRTCursor* start, VkRTCursor* end, VkFontStyle* style) {
    vk(container->GetEndCursor(end));
    bool nothing = range->empty ? container->IsEmpty() : (*end == range->before);
    if (nothing) {
        VkStylizedText run{VkString()};
        vk(run.SetFontStyle(*fontStyle));
        vk(container->Append(run));
        vk(container->GetEndCursor(end));
    }
    if (range->empty) {
        vk(container->GetStartCursor(start));
    } else {
        *start = range->before;
    }
    VkRTCursor first;
    first = *start;
    if (!range->empty) first.GotoNext();
    vk(container->GetFontStyleAt(first, style));
}

// Gives the range the font of its first position, and the hotspot its border and HTML.
void PymImporter::finishLinkRange(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                                  const VkRTObject& hotspot, const PymLinkCommon& common) {
    vk(container->SetFontStyleRange(start, end, style, 0xFFFFFFFFu));
    setHotspotLook(hotspot, common);
}

void PymImporter::processRTLink(Element* element) {
    const Text kind = nameOf(element);
    if (kind != u"doclink" && kind != u"viewlink" && kind != u"databaselink")
        fail(PYM_ERROR_INTERNAL, u"PymImporter::processRTLink: expecting <doclink>, <viewlink>, or <databaselink>");
    LinkRange range;
    beginLinkRange(&range);
    PymLinkCommon common;
    VkRTCursor start, end;
    VkFontStyle style;
    VkRTObject hotspot;
    ZTIME replica{0, 0};
    ZUNID view{}, document{};
    VkString description, anchor, server;
    bool haveDatabase = false, haveView = false, haveDocument = false, haveAnchor = false;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"database") {
            if (!tryParseReplicaId(value, &replica)) fail(PYM_ERROR_CODE(3), kind, u"database", value);
            haveDatabase = true;
        } else if (name == u"view" && kind != u"databaselink") {
            getUnidOrKey(value.c_str(), &view);
            haveView = true;
        } else if (name == u"document" && kind == u"doclink") {
            getUnidOrKey(value.c_str(), &document);
            haveDocument = true;
        } else if (name == u"anchor" && kind == u"doclink") {
            anchor = toVkString(value, true);
            haveAnchor = !value.empty();
        } else if (name == u"description") {
            description = toVkString(value, true);
        } else if (name == u"server") {
            server = toVkString(value, false);
        } else if (!readLinkAttribute(name, value, &common)) {
            fail(PYM_ERROR_CODE(1), kind, name);
        }
    }
    if (kind == u"doclink" && !haveDocument) fail(PYM_ERROR_CODE(6), kind, u"document");
    if (kind == u"viewlink" && !haveView) fail(PYM_ERROR_CODE(6), kind, u"view");
    if (kind == u"databaselink" && !haveDatabase) fail(PYM_ERROR_CODE(6), kind, u"database");
    // The store refuses a zero replica id; a link naming no database, or the zero id (the
    // default), points into the database imported into.
    if ((!haveDatabase || (replica.time == 0 && replica.date == 0)) && database) {
        if (const std::uint8_t* id = database->GetReplicaID()) std::memcpy(&replica, id, sizeof replica);
    }
    readLinkContent(element, &range, nullptr, nullptr, nullptr);

    VkTamselSession* tamsel = session.getTamselSession();
    VkDatabaseLink link;
    if (kind == u"doclink" && haveAnchor)
        link = VkAnchorLink(replica, view, document, description, anchor, tamsel, server);
    else if (kind == u"doclink") link = VkDocumentLink(replica, view, document, description, tamsel, server);
    else if (kind == u"viewlink") link = VkViewLink(replica, view, description, tamsel, server);
    else link = VkDatabaseLink(replica, description, tamsel, server);
    if (common.haveTargetFrame) vk(link.SetTargetFrame(common.targetFrame));
    if (!common.tags.IsEmpty()) vk(link.SetHTMLTags(common.tags));
    if (!range.content) {
        vk(container->Append(link));
    } else {
        prepareLinkRange(&range, &start, &end, &style);
        vk(container->CreateLink(link, start, end, &hotspot));
        // The link already holds the HTML attributes; a second copy on its hotspot
        // would be stored twice.
        PymLinkCommon look = common;
        look.tags = VkHTMLTags();
        finishLinkRange(start, end, style, hotspot, look);
    }
    if (kind != u"databaselink") noteHasLinks = true;
}

void PymImporter::processRTNamedElementLink(Element* element) {
    LinkRange range;
    beginLinkRange(&range);
    PymLinkCommon common;
    VkRTCursor start, end;
    VkFontStyle style;
    VkRTObject hotspot;
    VkNamedElement named;
    VkString name;
    bool haveName = false, haveType = false;
    for (DOMAttr* a : attributesOf(element)) {
        Text attribute = a->getName(), value = a->getValue();
        if (attribute == u"database") {
            static const char16_t* const special[] = {u"mailfile", u"addressbook", u"subscriptions", u"bookmarks"};
            bool done = false;
            for (std::uint32_t i = 0; i < 4 && !done; ++i) {
                if (value == special[i]) {
                    vk(named.SetDatabaseKind(i));
                    done = true;
                }
            }
            ZTIME replica{0, 0};
            if (!done && !tryParseReplicaId(value, &replica))
                fail(PYM_ERROR_CODE(3), u"namedelementlink", u"database", value);
            if (!done) vk(named.SetDatabaseReplicaID(replica));
        } else if (attribute == u"name") {
            name = toVkString(value, true);
            haveName = true;
        } else if (attribute == u"type") {
            static const struct {
                const char16_t* word;
                std::uint32_t code;
            } types[] = {{u"page", 0}, {u"form", 1}, {u"frameset", 2}, {u"view", 3}, {u"folder", 5}, {u"navigator", 7}};
            bool known = false;
            for (const auto& t : types) {
                if (value == t.word) {
                    named.SetType(t.code);
                    known = true;
                }
            }
            if (!known) fail(PYM_ERROR_CODE(3), u"namedelementlink", u"type", value);
            haveType = true;
        } else if (!readLinkAttribute(attribute, value, &common)) {
            unknownAttribute(u"namedelementlink", attribute);
        }
    }
    if (!haveType) fail(PYM_ERROR_CODE(6), u"namedelementlink", u"type");
    VkFormula formula;
    bool haveFormula = false;
    readLinkContent(element, &range, u"namedelementlink", &formula, &haveFormula);
    if (!haveName && !haveFormula) fail(PYM_ERROR_CODE(37), u"namedelementlink", u"name");
    if (haveName && haveFormula) fail(PYM_ERROR_CODE(38), u"namedelementlink", u"name");
    vk(haveName ? named.SetName(name) : named.SetFormula(formula));
    prepareLinkRange(&range, &start, &end, &style);
    vk(container->CreateNamedElementLink(named, start, end, &hotspot));
    finishLinkRange(start, end, style, hotspot, common);
    if (common.haveTargetFrame) vk(VkLinkHotspot(hotspot).SetTargetFrame(common.targetFrame));
}

void PymImporter::processRTURLLink(Element* element) {
    LinkRange range;
    beginLinkRange(&range);
    PymLinkCommon common;
    VkRTCursor start, end;
    VkFontStyle style;
    VkRTObject hotspot;
    VkString url;
    bool haveHref = false;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"href") {
            url = toVkString(value, true);
            haveHref = true;
        } else if (!readLinkAttribute(name, value, &common)) {
            fail(PYM_ERROR_CODE(1), u"urllink", name);
        }
    }
    VkFormula formula;
    bool haveFormula = false;
    readLinkContent(element, &range, u"urllink", &formula, &haveFormula);
    if (haveHref && haveFormula) fail(PYM_ERROR_CODE(38), u"urllink", u"href");
    if (url.IsNull()) url = VkString("");
    prepareLinkRange(&range, &start, &end, &style);
    if (haveFormula) vk(container->CreateURLLinkText(formula, start, end, &hotspot));
    else vk(container->CreateURLLink(url, start, end, &hotspot));
    finishLinkRange(start, end, style, hotspot, common);
    if (common.haveTargetFrame) {
        VkURLLink link;
        link = hotspot;
        vk(link.SetTargetFrame(common.targetFrame));
    }
}

void PymImporter::processRTAnchor(Element* element) {
    // The exporter writes an anchor whose name is empty without "name", as the DTD
    // allows; such an anchor is kept without a name, so that it comes back in its place.
    VkString name;
    if (!attributesOf(element).empty()) name = toVkString(onlyAttribute(element, u"name"), true);
    if (element->getFirstChild()) fail(PYM_ERROR_CODE(15), u"anchor");
    if (name.IsNull()) {
        vk(container->Append(VkAnchorLocation::Nameless()));
        return;
    }
    VkRTCursor end;
    vk(container->CreateAnchorLocation(name, endOf(*container, &end)));
}
