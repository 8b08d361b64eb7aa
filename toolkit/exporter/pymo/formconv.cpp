// Forms, subforms, pages and help documents, image resources and shared fields.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "toolkit/exporter/pymo/codeconv.h"
#include "toolkit/exporter/pymo/converters.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/pymo/richtext.h"

namespace {

// Turns design notes made of rich text and formulas into their elements. Each of the three Write
// methods resets the document's item filter, writes the design header, converts the items it
// knows, and ends with WriteItems for whatever the filter does not name. An item that is handled
// must therefore be in the filter before that last call, or it would go out twice. Composite items
// are read as record streams by small converters that put attributes on the element under
// construction, so those runs come before the element is marked open for streaming. Content the
// import could not take back is refused with the name of the item at fault.
constexpr ZSTATUS kBadKind = 257;
// Its stored length is the offset at which the field name behind the fixed part of the document
// record begins.
constexpr std::uint16_t kOdsDocument = 114;

bool itemExists(ZNOTEHANDLE note, const char* name) {
    // Only success counts as present: any failing status is treated like a missing item.
    return zphItemInfo(note, name, static_cast<std::uint16_t>(std::strlen(name)), nullptr, nullptr, nullptr, nullptr) ==
           0;
}

// Only the first character decides, so "1" and "10" both count as set, while an empty text does
// not.
bool textStartsWithOne(ZNOTEHANDLE note, const char* name) {
    char buffer[8] = {};
    return zphItemGetText(note, name, buffer, sizeof buffer) > 0 && buffer[0] == '1';
}

// A composite item's records through a converter; nothing when the item is missing.
template <typename Converter, typename... Args>
void runOver(ZNOTEHANDLE note, const char* item, Args&&... args) {
    if (!itemExists(note, item)) return;
    CdStream stream(note, item);
    Converter converter(note, &stream, std::forward<Args>(args)...);
    converter.Run();
}

// Rich text under the parent; the first element of the promote list takes its place.
void richText(ZNOTEHANDLE note, const char* item, CPymElementCursor& parent, const PymChar* const* promote,
              const PymChar* promoteName) {
    if (!itemExists(note, item)) return;
    CdStream stream(note, item);
    RichTextConverter converter(note, &stream, &parent);
    // A null list or name leaves the converter's own setting untouched.
    if (promote) converter.SetPromoteList(promote);
    if (promoteName) converter.SetPromoteName(promoteName);
    converter.Run();
}

// The form's document record: its colour, kind and flags.
class InfoRecordConverter : public CdConverter {
public:
    // The background cursor is only borrowed and must live until Run has returned, since
    // ConvertRecord may write on it.
    InfoRecordConverter(ZNOTEHANDLE note, CdStream* stream, CPymElementCursor* form, CPymElementCursor* background)
        : CdConverter(note, stream, form), mpBackground(background) {}

    void ConvertRecord() override {
        // The low byte of the signature identifies the record; others in the item are passed over.
        if ((mSignature & 0xFF) != 0x86) return;
        CPymElementCursor& form = *mpParent;
        std::uint16_t paper = R16(2), flags = R16(4), flags2 = R16(8), nameLength = R16(10), paperEx = R16(12),
                      flags3 = R16(20);
        ZCOLOR_VALUE color = RColor(14);
        // The three colour forms are tried in order: the full colour value if it is marked as set,
        // then the extended index if it is not zero, and last the palette colour.
        if (color.flags) form.writeColor(PYMW("bgcolor"), color);
        else if (paperEx) form.writeColorIndex(PYMW("bgcolor"), paperEx, 1);
        else form.writePaletteColor(PYMW("bgcolor"), paper, 1);
        static const PymEnumAttr kTypes[] = {{0, u""}, {4, u"responsetoresponse"}, {8, u"response"}, {0, nullptr}};
        // The two type bits are cut out before the lookup: flags of 0x0009 give 8, which is
        // written as "response".
        form.writeEnum(PYMW("type"), flags & 0x000Cu, kTypes);
        static const PymTripleAttr kVersions[] = {
            {{0, 0, 0}, u""},
            {{0x4000, 0, 0}, u"newresponse"},
            {{0x8000, 0, 0}, u"oldresponse"},
            {{0, 0x80, 0}, u"newsibling"},
            {{0, 0, 0}, nullptr},
        };
        // The version setting is spread over two flag words, so the table compares triples: 0x4000
        // in the first word is "newresponse", 0x80 in the second is "newsibling".
        std::uint32_t versions[3] = {flags & 0xC000u, flags2 & 0x0080u, 0};
        form.writeTriple(PYMW("versions"), versions, kVersions);
        static const PymFlagAttr kFlags[] = {
            {0x0001, u"inherit"}, {0x0002, u"mailable"}, {0x0010, u"recalc"}, {0x0020, PYMW("storeform")},
            {0x0040, u""},        {0x0080, u""},         {0, nullptr},
        };
        // The mask drops 0x000C and 0xC000, which the type and versions attributes above have
        // already dealt with.
        form.writeFlagsTrue(flags & 0x3FF3u, kFlags, u"x.formflags");
        // The hide attribute describes the background picture, so it is written only when one of
        // the two picture items is there.
        if (itemExists(mhNote, "$Background") || itemExists(mhNote, "$BackgroundR5")) {
            static const PymWordFlagAttr kHide[] = {{0, 0x2000, u""}, {0, 0x8000, u"editdesign"}, {0, 0, nullptr}};
            std::uint32_t words[10] = {flags2 & 0xA000u};
            mpBackground->writeWordFlagsList(PYMW("hide"), words, kHide);
        }
        if (flags2 & 0x0001) {
            // Both bits must be tested first, because the test for 0x0002 alone would also match
            // them. So 0x0007 gives "collapsed", 0x0003 "richtext" and 0x0001 "link".
            form.addAttribute(u"inheritdoc", (flags2 & 0x0006) == 0x0006 ? u"collapsed"
                                             : (flags2 & 0x0002)         ? PYMW("richtext")
                                                                         : u"link");
            std::uint32_t got = 0;
            // The name follows the fixed part of the record. The attribute is left out when no
            // bytes of it could be had.
            const char* name = RBytes(zphOdsLength(kOdsDocument), nameLength, &got);
            if (got) form.addAttributeGmbcs(u"inheritdocfield", name, static_cast<int>(got));
        }
        // Bit 0x0010 switches the pane on and 0x0020 only chooses its kind, so 0x0020 alone writes
        // nothing.
        if (flags2 & 0x0010) form.addAttribute(u"contextpane", (flags2 & 0x0020) ? u"parent" : u"link");
        if (flags2 & 0x4000) form.addAttribute(PYMW("readingorder"), PYMW("righttoleft"));
        static const PymFlagAttr kFlags2[] = {
            {0x0008, u"editonopen"},
            {0x0040, u"manualversion"},
            {0x0100, u"anonymous"},
            {0x0800, u"nofieldexchange"},
            {0, nullptr},
        };
        // 0xE0B7 collects the bits handled above: hide, reading order, versions, context pane and
        // inheritance. What remains is 0x1F48, which holds the four named flags and bits without a
        // name here. A new attribute for one of those bits needs its bit added to the mask.
        form.writeFlagsTrue(flags2 & ~0xE0B7u & 0xFFFFu, kFlags2, u"x.formflags2");
        static const PymFlagAttr kNone[] = {{0, nullptr}};
        // No bit of this word has a name here, so the table holds nothing but its end mark.
        form.writeFlagsTrue(flags3, kNone, u"x.formflags3");
    }

private:
    CPymElementCursor* mpBackground;
};

// "$HTMLCode": link colours, the target frame and browser events.
class HtmlCodeConverter : public CdConverter {
public:
    HtmlCodeConverter(ZNOTEHANDLE note, CdStream* stream, CPymElementCursor* form) : CdConverter(note, stream, form) {}

    void ConvertRecord() override {
        switch (mSignature & 0xFF) {
            case 0x77:
                // The three colours lie six bytes apart in the record, at 8, 14 and 20.
                mpParent->writeColor(u"unvisitedlinkcolor", RColor(8));
                mpParent->writeColor(u"activelinkcolor", RColor(14));
                mpParent->writeColor(PYMW("visitedlinkcolor"), RColor(20));
                return;
            case 0xF2: WriteTargetFrameCode(*mpParent); return;
            case 0xF9: WriteEventCode(*mpParent); return;
            // A record of another kind is dumped under the form, so that its content is not
            // silently dropped.
            default: DumpRecord(*mpParent); return;
        }
    }
};

// The event a written code element names, and the name of the element of its code.
std::u16string codeEvent(const CPymDomNode* code, std::u16string* language) {
    // Stays empty when the code element has no event attribute.
    std::u16string event;
    if (const CPymDomAttribute* a = static_cast<const CPymDomElement*>(code)->findAttribute(u"event"))
        event.assign(a->getValue(), a->getValueLength());
    // The first child element names the language. The caller must pass an empty string, since the
    // loop does not run on one that is already filled.
    for (const CPymDomNode* c = code->getFirstChild(); c && language->empty(); c = c->getNextSibling())
        if (c->getNodeType() == CPymDomNode::kElement) language->assign(c->getName());
    return event;
}

// Whether the import takes that event in a design element of the kind: a subform has no
// window, web or help formulas and keeps only the header script, a page no web formulas
// (its mode and save formulas, which the design layer files, are written as ever), a help
// document no code at all.
bool eventTaken(int kind, const std::u16string& event, const std::u16string& language) {
    // These lists name the formula events that are accepted, so an event missing from them is
    // refused. A subform with a window title formula fails because "windowtitle" stands only in
    // the page's list.
    static const std::u16string kSubform[] = {u"queryopen",      u"postopen",   u"querymodechange",
                                              u"postmodechange", u"postrecalc", u"querysave",
                                              u"postsave",       u"queryclose", u"queryrecalc"};
    static const std::u16string kPage[] = {u"postopen",    u"queryclose",  u"queryopen",       u"queryrecalc",
                                           u"postrecalc",  u"windowtitle", u"htmlhead",        u"htmlbody",
                                           u"helprequest", u"targetframe", u"querymodechange", u"postmodechange",
                                           u"querysave",   u"postsave"};
    // Takes the array by reference, which keeps its length, so one lambda serves both lists.
    auto in = [&](const auto& list) { return std::find(std::begin(list), std::end(list), event) != std::end(list); };
    if (kind == NoteConverter::kclHelpAbout || kind == NoteConverter::kclHelpUsing) return false;
    if (language == u"javascript") return kind != NoteConverter::kclSubform || event == u"jsheader";
    // By now help documents and JavaScript are settled; code in a language other than formulas is
    // accepted in the remaining kinds.
    if (language != u"formula") return true;
    return kind == NoteConverter::kclSubform ? in(kSubform) : kind == NoteConverter::kclPage ? in(kPage) : true;
}

// Both lists end with a null pointer, as their readers get no count.
const PymChar* const kBackgroundImages[] = {PYMW("gif"), PYMW("jpeg"), PYMW("tamselbitmap"), PYMW("imageref"), nullptr};
const PymChar* const kImages[] = {PYMW("gif"), PYMW("jpeg"), nullptr};

}  // namespace

// Writes a form, subform, page or help document, all of which share one layout. The order matters:
// attributes from the header and "$Info" first, then the start is released for streaming, then the
// background, the body and the remaining items.
void NoteConverter::WriteFormNote() {
    // The filter belongs to the document and outlives a note, so names left from the note before
    // must go first.
    doc().resetItemFilter();
    ItemFilter& filter = doc().getItemFilter();
    const PymChar* name = mClass == kclForm        ? PYMW("form")
                          : mClass == kclSubform   ? PYMW("subform")
                          : mClass == kclPage      ? u"page"
                          : mClass == kclHelpAbout ? u"helpaboutdocument"
                          : mClass == kclHelpUsing ? u"helpusingdocument"
                                                   : nullptr;
    // Thrown before an element is begun, so a note of another kind leaves no output here.
    if (!name) throw TamselStatusException(kBadKind);
    CPymElementCursor form(doc(), name);
    AddStandardDesignFilter(filter);
    WriteDesignHeader(form, filter);
    {
        CPymElementCursor globals(form, u"globals");
        // The element is made before it is known whether the note has a script; without content it
        // is left out.
        globals.getNode()->setFlags(CPymDomNode::omitIfEmpty);
        PymWriteScriptItem(mhNote, "$Script", globals);
    }
    filter.Add("$Script");
    // Used twice: to write the formulas, and further down to find the item behind an event that
    // must be refused.
    static const struct {
        const char* item;
        const PymChar* event;
    } kEvents[] = {
        {"$WindowTitle", u"windowtitle"},        {"$WEBQuerySave", PYMW("webquerysave")},
        {"$WEBQueryOpen", PYMW("webqueryopen")}, {"$HTMLBodyTag", u"htmlbody"},
        {"$AppHelpFormula", u"helprequest"},     {"$HTMLHeadTag", u"htmlhead"},
        {"$$FormAction0", u"queryopen"},         {"$$FormAction1", u"postopen"},
        {"$$FormAction2", u"queryclose"},        {"$$FormAction3", u"querymodechange"},
        {"$$FormAction4", u"postmodechange"},    {"$$FormAction5", u"postrecalc"},
        {"$$FormAction6", u"querysave"},         {"$$FormAction7", u"postsave"},
    };
    // No filter entry is added here because WriteFormulaCode adds the name itself when it finds
    // the item.
    for (const auto& e : kEvents) WriteFormulaCode(e.item, form, e.event);
    PymWriteScriptItem(mhNote, "$$FormScript", form);
    filter.Add("$$FormScript");
    filter.Add("$HTMLCode");
    runOver<HtmlCodeConverter>(mhNote, "$HTMLCode", &form);
    // An event the kind cannot have could not be imported again: the note is damaged.
    for (CPymDomNode* c = form.getNode()->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() != CPymDomNode::kElement) continue;
        bool help = mClass == kclHelpAbout || mClass == kclHelpUsing;
        const char* item = nullptr;
        if (c->nameIs(u"globals")) {
            if (help && c->getFirstChild()) item = "$Script";
        } else if (c->nameIs(u"code")) {
            // The language is declared first because the call that initializes the event fills it.
            std::u16string language, event = codeEvent(c, &language);
            if (eventTaken(mClass, event, language)) continue;
            // The written element no longer tells its source, so the item is worked out backwards:
            // JavaScript and the target frame come from "$HTMLCode", a formula from the table,
            // anything else from "$$FormScript". A page with a "$WEBQuerySave" formula is thus
            // refused under that name.
            if (language == u"javascript" || event == u"targetframe") item = "$HTMLCode";
            for (const auto& e : kEvents)
                if (!item && language == u"formula" && event == e.event) item = e.item;
            if (!item) item = "$$FormScript";
        }
        if (item) refuseDamaged(item, static_cast<std::uint16_t>(std::strlen(item)));
    }
    if (mClass == kclHelpAbout || mClass == kclHelpUsing) {
        // Help documents cannot have actions, so either item, even an empty one, is enough to
        // refuse the note.
        for (const char* actions : {"$V5ACTIONS", "$ACTIONS"})
            if (zphItemInfo(mhNote, actions, static_cast<std::uint16_t>(std::strlen(actions)), nullptr, nullptr,
                            nullptr, nullptr) == 0)
                refuseDamaged(actions, static_cast<std::uint16_t>(std::strlen(actions)));
    }
    PymWriteActionBar(mhNote, form, false);
    filter.Add("$Fields");
    filter.Add("$SubForms");
    // Background and body are created before "$Info" is read: its record puts the hide attribute
    // on the background, and creating them in this order fixes their places in the form. Their
    // contents follow later.
    CPymElementCursor background(form, u"background");
    background.getNode()->setFlags(CPymDomNode::omitIfEmpty);
    CPymElementCursor body(form, PYMW("body"));
    // A subform's "$Info" is neither read nor put in the filter, so if it has one, the item is
    // left to WriteItems.
    if (mClass != kclSubform) {
        filter.Add("$Info");
        runOver<InfoRecordConverter>(mhNote, "$Info", &form, &background);
    }
    if (textStartsWithOne(mhNote, "$ConflictAction")) form.addAttribute(u"mergeconflicts", PYMW("true"));
    filter.Add("$ConflictAction");
    // The form's last attribute is the one for merging conflicts just above; one added below this
    // line could come too late.
    doc().markCanStreamOpen(form);
    filter.Add("$PaperColor");
    filter.Add("$PaperColorEx");
    if (mClass == kclForm && textStartsWithOne(mhNote, "$NoBackgroundOverride"))
        background.addAttribute(u"allowoverride", PYMW("false"));
    filter.Add("$NoBackgroundOverride");
    if (textStartsWithOne(mhNote, "$BackgroundRepeat")) background.addAttribute(PYMW("tile"), PYMW("false"));
    filter.Add("$BackgroundRepeat");
    // The background's start is final only once its own attributes are on it.
    doc().markCanStreamOpen(background);
    // Only one picture is written, and "$BackgroundR5" wins when both items exist. Both go into
    // the filter, so the one not chosen does not appear as a plain item.
    const char* picture = itemExists(mhNote, "$BackgroundR5") ? "$BackgroundR5"
                          : itemExists(mhNote, "$Background") ? "$Background"
                                                              : nullptr;
    if (picture) richText(mhNote, picture, background, kBackgroundImages, nullptr);
    filter.Add("$Background");
    filter.Add("$BackgroundR5");
    // The body keeps its rich text as it is, so neither a promote list nor a name is given.
    richText(mhNote, "$Body", body, nullptr, nullptr);
    filter.Add("$Body");
    filter.Add("$FormLinks");
    // Must stay behind the last filter entry, since it writes the items the filter does not name.
    WriteItems(form, &filter);
    doc().markCanStreamClose(form);
}

void NoteConverter::WriteImageResource() {
    doc().resetItemFilter();
    ItemFilter& filter = doc().getItemFilter();
    CPymElementCursor image(doc(), u"imageresource");
    AddStandardDesignFilter(filter);
    WriteDesignHeader(image, filter);
    // The import takes the counts of images as whole numbers; another is a damaged value.
    for (const char* count : {"$ImagesWide", "$ImagesHigh"}) {
        double n = 0;
        // The condition is negated as a whole so that a value that is not a number fails too. 3
        // passes, 2.5 and -1 are refused, and the upper limit is the largest unsigned 32-bit
        // number. A count that is missing is not refused.
        if (zphItemGetNumber(mhNote, count, &n) && !(n >= 0 && n <= 4294967295.0 && n == std::floor(n)))
            refuseDamaged(count, static_cast<std::uint16_t>(std::strlen(count)));
    }
    image.writeItemNumber(mhNote, u"across", "$ImagesWide", 1);
    image.writeItemNumber(mhNote, u"down", "$ImagesHigh", 1);
    // Only the value 1 sets the attribute; a missing item reads as the default 0.
    if (zphItemGetLong(mhNote, "$ImagesColorize", 0) == 1) image.addAttribute(u"colorizegrays", PYMW("true"));
    if (zphItemGetLong(mhNote, "$WebBrowserCompatible", 0) == 1) image.addAttribute(u"browsercompatible", PYMW("true"));
    filter.Add("$ImagesColorize");
    filter.Add("$WebBrowserCompatible");
    char first[501] = {}, title[501] = {};
    std::uint16_t n = zphItemGetTextListEntry(mhNote, "$ImageNames", 0, first, sizeof first);
    std::uint16_t t = zphItemGetTextListEntry(mhNote, "$TITLE", 0, title, sizeof title);
    // The image name is written only if it differs from the first title entry, so "logo.gif" in
    // both gives no attribute. Lengths are compared first, which keeps memcmp to texts of equal
    // length.
    if (n && (n != t || std::memcmp(first, title, n) != 0)) image.addAttributeGmbcs(u"imagename", first, n);
    filter.Add("$ImageNames");
    doc().markCanStreamOpen(image);
    // The picture takes the place of the rich text around it, so it stands directly in the
    // resource.
    richText(mhNote, "$ImageData", image, kImages, nullptr);
    // The import makes a resource from its picture: one without it is damaged.
    if (!image.getNode()->findDescendant(kImages)) refuseDamaged("$ImageData", 10);
    filter.Add("$ImageData");
    // Also covers items whose names merely begin with these characters.
    filter.AddPrefix("$ImageData");
    WriteItems(image, &filter);
    doc().markCanStreamClose(image);
}

void NoteConverter::WriteSharedField() {
    doc().resetItemFilter();
    ItemFilter& filter = doc().getItemFilter();
    CPymElementCursor field(doc(), PYMW("sharedfield"));
    AddStandardDesignFilter(filter);
    WriteDesignHeader(field, filter);
    doc().markCanStreamOpen(field);
    // These two are filtered without being read: the definition comes from the body alone.
    filter.Add("$Fields");
    filter.Add("$Info");
    // Naming the field element for promotion puts it directly under the shared field, without the
    // rich text that encloses it in the item.
    richText(mhNote, "$Body", field, nullptr, PYMW("field"));
    // The field is the shared field's definition: the import cannot make one without it,
    // nor from a reference to a shared field.
    if (!field.getNode()->findDescendant(PYMW("field")) || field.getNode()->findDescendant(PYMW("sharedfieldref")))
        refuseDamaged("$Body", 5);
    filter.Add("$Body");
    WriteItems(field, &filter);
    doc().markCanStreamClose(field);
}
