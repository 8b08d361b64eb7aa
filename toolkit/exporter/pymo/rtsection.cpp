// Sections of rich text with their titles and access fields, borders, links and anchors.

#include <cstdio>
#include <cstring>
#include <string>

#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/color.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/pymo/rtinternal.h"

namespace {

// These record numbers are passed to zphOdsLength, and the result is used as the offset at which
// the variable data behind a record's fixed fields begins.
constexpr std::uint16_t kOdsSection = 308;
constexpr std::uint16_t kOdsField = 118;
constexpr std::uint16_t kOdsDocLink = 72;
constexpr std::uint16_t kOdsInlineLink = 97;
constexpr std::uint16_t kOdsAnchor = 559;
constexpr std::uint16_t kOdsResource = 631;
constexpr std::uint16_t kOdsTargetFrame = 629;

const ZCOLOR_VALUE kBlack{kColorRGB, 0, 0, 0, 0};

// The null name ends the table, not the value 0, because 0 is itself an entry here. A lookup that
// stopped at the value would miss "shadow".
const PymEnumAttr kBorderStyle[] = {
    {0, PYMW("shadow")},  {1, u""},     {2, PYMW("single")}, {3, PYMW("double")}, {4, PYMW("triple")},
    {5, PYMW("twoline")}, {0, nullptr},
};

const PymEnumAttr kBoxStyle[] = {
    {0, u""},           {1, PYMW("solid")},  {2, PYMW("double")}, {3, PYMW("inset")}, {4, PYMW("outset")},
    {5, PYMW("ridge")}, {6, PYMW("groove")}, {7, PYMW("dot")},    {8, PYMW("dash")},  {0, nullptr},
};

// Looked up with the field flags masked by 0x010A. Both 0x000A and 0x0002 give "editable", so bit
// 0x0008 makes no difference there, while beside 0x0100 it separates "computed" from
// "computedfordisplay".
const PymEnumAttr kAccessKind[] = {
    {0x000A, PYMW("editable")},
    {0x0002, PYMW("editable")},
    {0x0108, PYMW("computed")},
    {0x0100, PYMW("computedfordisplay")},
    {0x0000, PYMW("computedwhencomposed")},
    {0, nullptr},
};

// Keyed by the class word of a type 3 resource record in OnResourceLink.
const PymEnumAttr kNamedElementType[] = {
    {2, PYMW("view")}, {3, PYMW("form")},    {4, PYMW("navigator")}, {6, PYMW("frameset")},
    {7, PYMW("page")}, {20, PYMW("folder")}, {0, nullptr},
};

// Tells whether an id is set: an id whose bytes are all zero counts as absent. The link code uses
// this both to choose the element name and to decide which attributes to write.
bool present(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i]) return true;
    return false;
}

// The count is in 4-byte words, not bytes. Copying avoids reading 32-bit values through a byte
// pointer that may not be aligned for them.
void words(const unsigned char* p, std::uint32_t* out, int count) { std::memcpy(out, p, 4u * count); }

}  // namespace

// ---- sections --------------------------------------------------------------------------

void RichTextConverter::OpenSection() {
    // mSections and mSectionTitled are parallel stacks, and each entry has one pushed flow.
    // Whatever adds to or takes from one must do the same to the others, as ClosePendingSections
    // does. Without a paragraph or a parent nothing is pushed at all.
    if (!EnsureParagraph()) return;
    CPymDomNode* parent = ParParent();
    if (!parent) return;
    CPymDomNode* section = NewChild(parent, PYMW("section"));
    mSections.push_back(section);
    mSectionTitled.push_back(false);
    PushFlow(section);
}

// The end is merely counted here; the stacks and the flow stay as they are until
// ClosePendingSections runs, so the section is still the innermost one in between.
void RichTextConverter::EndSection() {
    if (EnsureParagraph()) ++mPendingSectionCloses;
}

// Works off the counted ends from the innermost section outwards, dropping one entry from both
// stacks and one flow for each.
void RichTextConverter::ClosePendingSections() {
    while (mPendingSectionCloses > 0) {
        if (PYM_CHECK(!mSections.empty(), "mSecStack.GetCount() > 0")) {
            // A section without its section record has no title: the import could not
            // make it again, so the rich text is damaged.
            if (!mSectionTitled.back()) RefuseDamaged();
            mSections.pop_back();
            mSectionTitled.pop_back();
            PopFlow();
        }
        // Counted down even when the check found no open section, so surplus section ends cannot
        // keep the loop running.
        --mPendingSectionCloses;
    }
}

void RichTextConverter::OnSection() {
    // Outside a section the record has no title to give: it is an unknown record there.
    if (mSections.empty()) {
        Unknown();
        return;
    }
    // The bit has to be set before EnsureParagraph runs, because the paragraph in place afterwards
    // is used as the title element. If there is no paragraph the bit is taken back, so that it
    // does not linger for a later one.
    mParFlags |= 1;
    if (!EnsureParagraph()) {
        mParFlags &= ~1u;
        return;
    }
    if (!mpPar) return;
    // Records that the innermost section has its section record; ClosePendingSections refuses the
    // rich text as damaged if this is still false.
    mSectionTitled.back() = true;
    CPymElementCursor section(Doc(), mSections.back());
    CPymElementCursor title(Doc(), mpPar);
    std::uint32_t flags = R32(4);
    static const PymChar* const kModes[4] = {PYMW("onread"), PYMW("onpreview"), PYMW("onedit"), PYMW("onprint")};
    static const PymChar* const kTokens[4] = {PYMW("expand"), PYMW("collapse"), PYMW("editorexpand"),
                                              PYMW("editorcollapse")};
    static const std::uint32_t kShift[4] = {0, 4, 12, 16};
    // Each mode gathers its tokens into one attribute, separated by spaces. The bit is 0x10 moved
    // left by the mode and then by the token's shift. For example, flags 0x00100010 has the bits
    // for mode 0 with shifts 0 and 16, which gives onread="expand editorcollapse". A mode without
    // tokens gets no attribute.
    for (int mode = 0; mode < 4; ++mode) {
        std::u16string value;
        for (int token = 0; token < 4; ++token) {
            if (flags & (0x10u << mode << kShift[token])) {
                if (!value.empty()) value += u' ';
                value += kTokens[token];
            }
        }
        if (!value.empty()) section.addAttribute(kModes[mode], value.c_str(), static_cast<int>(value.size()));
    }
    if (flags & 0x00000002) section.addAttribute(PYMW("expanded"), PYMW("true"));
    CPymElementCursor font(title, PYMW("font"));
    if (!mFonts.WriteFontAttributes(font, R32(8))) FontTable::HideElement(font);
    std::uint32_t at = zphOdsLength(kOdsSection);
    // The title takes up whatever follows the fixed part. The comparison comes first because the
    // lengths are unsigned, and a record no longer than its fixed part would otherwise wrap to a
    // huge length.
    std::uint32_t titleLength = RecordSize() > at ? RecordSize() - at : 0;
    // With this bit a two-byte palette index stands between the fixed part and the title. If 12
    // bytes follow the fixed part, the first 2 are the colour and the title is the remaining 10,
    // so offset and length must move together.
    if (flags & 0x04000000) {
        title.writePaletteColor(PYMW("color"), R16(at), 0xFFFF);
        at += 2;
        titleLength = titleLength >= 2 ? titleLength - 2 : 0;
    }
    // This bit tells how to read the same bytes: as compiled code for the value attribute, or as
    // plain text for a text child.
    if (flags & 0x00002000) {
        WriteCode(title, PYMW("value"), at, titleLength);
    } else {
        CPymElementCursor text(title, PYMW("text"));
        std::uint32_t got = 0;
        const char* p = RBytes(at, titleLength, &got);
        if (got) text.addTextGmbcs(p, static_cast<int>(got));
    }
    // The border style sits in bits 28 to 30, so it ranges from 0 to 7. Flags 0x30000000 give 3,
    // "double". The table ends at 5, so 6 and 7 are kept as a hex value instead.
    std::uint32_t border = (flags >> 28) & 7;
    if (border >= 6) WriteUnknownHex(title, u"x.borderstyle", border);
    else title.writeEnum(PYMW("borderstyle"), border, kBorderStyle);
    if (flags & 0x00004000) title.addAttribute(PYMW("hidewhenexpanded"), PYMW("true"));
    if (flags & 0x00000004) section.addAttribute(PYMW("showastext"), PYMW("true"));
    std::uint32_t rest =
        flags & ~(0x00F00FF0u | 0x00000002u | 0x00000004u | 0x00002000u | 0x00004000u | 0x04000000u | 0x70000000u);
    if (rest) WriteUnknownHex(section, u"x.flags", rest);
}

// The colour record beside the section record holds the title's colour as the layer sets
// it; the palette index in the section record is only the one a new section starts with.
void RichTextConverter::OnSectionTitleColor() {
    // Accepts the record only while the current paragraph is a section title. Once an ordinary
    // paragraph has begun, the colour would land on the wrong element, so the record goes to
    // Unknown.
    if (mSections.empty() || !mpPar || std::u16string(mpPar->getName()) != PYMW("sectiontitle")) {
        Unknown();
        return;
    }
    CPymElementCursor title(Doc(), mpPar);
    // OnSection may already have written a palette colour under the same name, so that one is
    // removed before the new one goes in.
    title.removeAttribute(PYMW("color"));
    title.writeColor(PYMW("color"), RColor(2));
}

void RichTextConverter::WriteSectionField() {
    // Applies to the innermost open section, so the field record has to arrive before that section
    // is closed. The field must also carry bit 0x0020, which marks it as belonging to a section.
    if (!PYM_CHECK(!mSections.empty(), "sec.pel != NULL")) return;
    std::uint16_t flags = R16(4);
    if (!PYM_CHECK(flags & 0x0020, "cdField.Flags & FSECTION")) return;
    CPymElementCursor section(Doc(), mSections.back());
    section.writeEnum(PYMW("accessfieldkind"), flags & 0x010A, kAccessKind);
    std::uint32_t at = zphOdsLength(kOdsField);
    std::uint16_t defaultLength = R16(22);
    if (defaultLength) WriteCode(section, PYMW("defaultvalue"), at, defaultLength);
    // The variable data holds the default value, then two parts that are not used here, then the
    // name. All of them must be stepped over even when empty or unwanted: with lengths 10, 4 and 6
    // the name starts 20 bytes after the fixed part.
    at += defaultLength + R16(24) + R16(28);
    WriteText(section, PYMW("accessfieldname"), at, R16(30));
}

void RichTextConverter::WriteBorder(CPymDomNode* element) {
    if (!PYM_CHECK(element != nullptr, "pel != NULL")) return;
    CPymElementCursor parent(Doc(), element);
    CPymElementCursor border(parent, PYMW("border"));
    border.writeEnum(PYMW("style"), R16(8), kBoxStyle);
    // The record keeps each group of four widths in consecutive words, but writeBox takes them as
    // first, fourth, third, second. The same reordering applies to all three groups, so a change
    // to one call must be made in the others too.
    border.writeBox(PYMW("width"), R16(10), R16(16), R16(14), R16(12), 0);
    border.writeBox(PYMW("insidewidth"), R16(26), R16(32), R16(30), R16(28), 0);
    border.writeBox(PYMW("outsidewidth"), R16(34), R16(40), R16(38), R16(36), 0);
    border.writeColor(PYMW("color"), RColor(42), &kBlack);
    std::uint16_t flags = R16(22);
    if (flags & 0x0001) {
        border.addAttribute(PYMW("dropshadow"), PYMW("true"));
        border.writePixels(PYMW("dropshadowwidth"), R16(24), 12);
    }
    // Bit 0 is the drop shadow handled above; any other bit is kept as hex so that it is not
    // silently lost.
    if (flags & ~1u) WriteUnknownHex(border, u"x.borderflags", flags & ~1u);
    Doc().markCanStreamClose(border);
}

// ---- links and anchors -----------------------------------------------------------------

void RichTextConverter::MarkUnresolved(bool on) {
    // The transparent flag doubles as the mark of a link without a target.
    // CloseResourceLinkHotspot reads it back to decide what becomes of the element.
    if (!mpLink) return;
    if (on) mpLink->setFlags(CPymDomNode::transparent);
    else mpLink->clearFlags(CPymDomNode::transparent);
}

CPymDomNode* RichTextConverter::NewInline(const PymChar* name) {
    // Returns null when there is no paragraph or no parent for text. Callers store the result
    // straight into mpLink or test it, so null means that no link or anchor was begun.
    if (!EnsureParagraph()) return nullptr;
    CPymDomNode* parent = TextParent();
    if (!parent) return nullptr;
    // Links and anchors stand beside runs, never inside one.
    EndRun();
    return NewChild(parent, name);
}

bool RichTextConverter::OpenHotspotLink(std::uint32_t flags) {
    // The check comes first in the condition, so when a link is already open no element is made
    // and mpLink keeps the open one.
    if (!PYM_CHECK(mpLink == nullptr, "lnk.pel == 0") || !(mpLink = NewInline(PYMW("doclink")))) return false;
    // A hotspot link starts out as unresolved, since its target is not known yet. OnResourceLink
    // or the URL case in OpenUrlHotspot lifts the mark.
    MarkUnresolved(true);
    CPymElementCursor link(Doc(), mpLink);
    link.addAttribute(PYMW("showborder"), (flags & 0x08) ? PYMW("false") : PYMW("true"));
    return true;
}

void RichTextConverter::OnLinkBegin() {
    // Inside a resource link hotspot the test stops before the assignment, so the hotspot's own
    // link is not replaced. Otherwise the text that follows flows into the new element until
    // OnLinkEnd.
    if (mInRcLink || !(mpLink = NewInline(PYMW("doclink")))) return;
    PushTextFlow(mpLink);
}

void RichTextConverter::OnLinkEnd() {
    // A link that belongs to a resource link hotspot is left for CloseResourceLinkHotspot, which
    // pops its flow; popping it here as well would unbalance the flows.
    if (!mpLink || mInRcLink) return;
    EndRun();
    if (!IsSuppressed()) PopFlow();
    mpLink = nullptr;
}

// Serves two cases. With a link already open, the record fills in that element. With none open, it
// makes an element of its own, which gets no text flow and is let go at the end, so the text after
// it stays outside.
void RichTextConverter::OnDocLink(bool inlineTarget) {
    bool standAlone = false;
    if (mpLink) {
        if (mInRcLink) return;
    } else {
        if (!(mpLink = NewInline(PYMW("doclink")))) return;
        standAlone = true;
    }
    unsigned char target[40] = {};
    std::uint32_t at = 0;
    bool found = true;
    if (inlineTarget) {
        std::uint32_t got = 0;
        const char* p = RBytes(4, 40, &got);
        // Bytes that a short record does not supply stay zero from the initialiser, and zero ids
        // are treated as absent.
        std::memcpy(target, p, got);
        at = zphOdsLength(kOdsInlineLink);
    } else {
        found = FindLinkTarget(R16(4), target);
        at = zphOdsLength(kOdsDocLink);
    }
    if (found) WriteLink(target, at, RecordSize() > at ? RecordSize() - at : 0);
    else MarkUnresolved(true);
    if (standAlone) mpLink = nullptr;
}

bool RichTextConverter::FindLinkTarget(std::uint16_t index, unsigned char target[40]) {
    // A table whose count does not match its length is damaged: the link's target would be
    // lost without a word. (An index past a whole table leaves the link's text alone.)
    for (const char* name : {"$Links", "$FormLinks"}) {
        // $Links is tried before $FormLinks, and the first item of the right type decides the
        // outcome. An index past its end does not lead on to the second table.
        std::uint16_t type = 0;
        ZBLOCKID value{};
        std::uint32_t length = 0;
        if (zphItemInfo(mhNote, name, static_cast<std::uint16_t>(std::strlen(name)), nullptr, &type, &value, &length) !=
                0 ||
            type != ZTYPE_NOTELINK_LIST)
            continue;
        const auto* p = static_cast<const unsigned char*>(zphBlockLock(value));
        if (!p) return false;
        std::uint16_t count = 0;
        if (length >= 4) std::memcpy(&count, p + 2, 2);
        // The table is a 4-byte head with the count at offset 2, then 40 bytes per entry, and its
        // length must match exactly. A count of 3 needs 124 bytes, and index 2 then copies bytes
        // 84 to 123. Only a whole table is indexed, so the copy stays inside the block.
        bool whole = length >= 4 && 4u + 40u * count == length;
        bool found = whole && index < count;
        if (found) std::memcpy(target, p + 4 + 40u * index, 40);
        // The block is unlocked before damage is reported, since throwing would skip an unlock
        // placed after it.
        zphBlockUnlock(value);
        if (!whole) PymThrowDamagedIn(mhNote, name);
        return found;
    }
    return false;
}

void RichTextConverter::WriteLinkTarget(const unsigned char target[40]) {
    // A target is 40 bytes: the database id in bytes 0 to 7, the view in 8 to 23 and the document
    // in 24 to 39. Parts that are all zero get no attribute. The caller must have a link open, as
    // mpLink is not tested here.
    CPymElementCursor link(Doc(), mpLink);
    if (present(target + 24, 16)) {
        std::uint32_t w[4];
        words(target + 24, w, 4);
        link.writeUnid(PYMW("document"), w);
    }
    if (present(target + 8, 16)) {
        std::uint32_t w[4];
        words(target + 8, w, 4);
        link.writeUnid(PYMW("view"), w);
    }
    if (present(target, 8)) {
        std::uint32_t w[2];
        words(target, w, 2);
        link.writeNoteId(PYMW("database"), w);
    }
}

void RichTextConverter::WriteLink(const unsigned char target[40], std::uint32_t areaOffset, std::uint32_t areaLength) {
    if (!PYM_CHECK(mpLink != nullptr, "lnk.pel != NULL")) return;
    CPymElementCursor link(Doc(), mpLink);
    // The most specific part that is set names the element. A document keeps the name "doclink";
    // without one, a view makes it "viewlink", and a database alone "databaselink". A target of
    // zeros leaves the link unresolved and without attributes.
    bool document = present(target + 24, 16);
    if (!document) {
        if (present(target + 8, 16)) {
            link.setName(PYMW("viewlink"));
        } else if (present(target, 8)) {
            link.setName(PYMW("databaselink"));
        } else {
            MarkUnresolved(true);
            return;
        }
    }
    WriteLinkTarget(target);
    std::uint32_t got = 0;
    const char* area = RBytes(areaOffset, areaLength, &got);
    std::uint32_t i = 0;
    const char* texts[3] = {nullptr, nullptr, nullptr};
    std::uint32_t lengths[3] = {0, 0, 0};
    // The area holds up to three zero-terminated strings in fixed order: description, server,
    // anchor. An empty string still takes its place. The bytes of "A", zero, zero, "x", zero give
    // description "A", no server and anchor "x". A last string without a terminator ends with the
    // data.
    for (int k = 0; k < 3 && i < got; ++k) {
        texts[k] = area + i;
        while (i < got && area[i]) ++i;
        lengths[k] = static_cast<std::uint32_t>(area + i - texts[k]);
        ++i;  // past the terminator
    }
    if (lengths[0]) link.addAttributeGmbcs(PYMW("description"), texts[0], static_cast<int>(lengths[0]));
    if (lengths[1]) link.addAttributeGmbcs(PYMW("server"), texts[1], static_cast<int>(lengths[1]));
    // An anchor names a place within a document, so it is dropped for view and database links.
    if (document && lengths[2]) link.addAttributeGmbcs(PYMW("anchor"), texts[2], static_cast<int>(lengths[2]));
}

void RichTextConverter::OnResourceLink() {
    if (!PYM_CHECK(mpLink != nullptr, "lnk.pel != 0")) return;
    // The link is taken as resolved first; the branches below that find no usable target set the
    // mark again before they return.
    MarkUnresolved(false);
    CPymElementCursor link(Doc(), mpLink);
    std::uint32_t flags = R32(4);
    std::uint16_t type = R16(8), cls = R16(10), dataLength = R16(12), serverHint = R16(14), fileHint = R16(16);
    std::uint32_t at = zphOdsLength(kOdsResource);
    // The server hint and the file hint lie between the fixed part and the data, whether or not
    // they are used. With hints of 6 and 10 bytes, the data starts 16 bytes after the fixed part.
    std::uint32_t data = at + serverHint + fileHint;
    switch (type) {
        case 1:
            link.setName(PYMW("urllink"));
            if (flags & 0x01) WriteCode(link, PYMW("value"), data, dataLength);
            else WriteText(link, PYMW("href"), data, dataLength);
            return;
        case 2: {
            // Class 1 passes through the whole chain and keeps the name "doclink" from the opening
            // of the hotspot. Classes not listed have no element here and leave the link
            // unresolved.
            if (cls == 2 || cls == 20) link.setName(PYMW("viewlink"));
            else if (cls == 5) link.setName(PYMW("databaselink"));
            else if (cls != 1) {
                MarkUnresolved(true);
                return;
            }
            if (serverHint) WriteText(link, PYMW("server"), at, serverHint);
            // The file hint carries the link's description; without it a link made
            // from XML loses its description on the way back.
            if (fileHint) WriteText(link, PYMW("description"), at + serverHint, fileHint);
            unsigned char target[40] = {};
            bool found = true;
            // Follows the end of the target, because the anchor text starts there: 40 bytes on
            // when the target is held in the record, 2 bytes on when the record has just an index
            // into the note's link table.
            std::uint32_t after = data;
            if (flags & 0x02) {
                std::uint32_t got = 0;
                const char* p = RBytes(data, 40, &got);
                std::memcpy(target, p, got);
                after += 40;
            } else {
                found = FindLinkTarget(R16(data), target);
                after += 2;
            }
            if (!found) {
                MarkUnresolved(true);
                return;
            }
            WriteLinkTarget(target);
            if (cls == 1 && dataLength) WriteText(link, PYMW("anchor"), after, dataLength);
            return;
        }
        case 3: {
            link.setName(PYMW("namedelementlink"));
            link.writeEnum(PYMW("type"), cls, kNamedElementType);
            std::uint32_t got = 0;
            const char* p = RBytes(data, 8, &got);
            std::uint8_t replica[8] = {};
            std::memcpy(replica, p, got);
            // An ordinary database id is written as it is. With bit 0x80, or when the id does not
            // count as set, it is examined for a code that names a special database instead.
            if (!(flags & 0x80) && zphDbIdIsSet(replica)) {
                std::uint32_t w[2];
                std::memcpy(w, replica, 8);
                link.writeNoteId(PYMW("database"), w);
            } else {
                std::uint16_t code = zphDbIdSpecialCode(replica);
                switch (code) {
                    case 0: break;
                    case 0x0E00: link.addAttribute(PYMW("database"), PYMW("mailfile")); break;
                    case 0x0E01: link.addAttribute(PYMW("database"), PYMW("addressbook")); break;
                    case 0x0E02: link.addAttribute(PYMW("database"), PYMW("subscriptions")); break;
                    case 0x0E03: link.addAttribute(PYMW("database"), PYMW("bookmarks")); break;
                    // A code without a name here still has its raw id written, so the information
                    // survives; code 0 above gets no attribute.
                    default: {
                        std::uint32_t w[2];
                        std::memcpy(w, replica, 8);
                        link.writeNoteId(PYMW("database"), w);
                        break;
                    }
                }
            }
            // The name or its code follows the 8-byte database id, hence the extra 8.
            if (flags & 0x01) WriteCode(link, PYMW("value"), data + 8, dataLength);
            else WriteText(link, PYMW("name"), data + 8, dataLength);
            return;
        }
        default: MarkUnresolved(true); return;
    }
}

void RichTextConverter::OpenResourceLinkHotspot(std::uint32_t flags) {
    if (!OpenHotspotLink(flags)) return;
    // While this is set, OnLinkBegin, OnLinkEnd and OnDocLink leave the hotspot's link alone, so
    // link records inside it cannot rename, replace or end it.
    mInRcLink = true;
    PushTextFlow(mpLink);
}

void RichTextConverter::CloseResourceLinkHotspot() {
    EndRun();
    if (!IsSuppressed() && mpLink) {
        PopFlow();
        if (mpLink->getFlags() & CPymDomNode::transparent) {
            // No target was found: the content stays, as a link without one.
            mpLink->setName(PYMW("urllink"));
            MarkUnresolved(false);
        }
    }
    // Both are reset even when output is suppressed or no link was made. If mInRcLink stayed set,
    // later link begin records would be ignored.
    mpLink = nullptr;
    mInRcLink = false;
}

void RichTextConverter::OpenUrlHotspot(std::uint32_t flags, std::uint16_t dataLength, std::uint32_t dataOffset) {
    if (!OpenHotspotLink(flags)) return;
    // With this bit the data is the address itself, so the link is resolved at once. Without it
    // the element stays a "doclink" marked as unresolved.
    if (flags & 0x1000) {
        CPymElementCursor link(Doc(), mpLink);
        link.setName(PYMW("urllink"));
        MarkUnresolved(false);
        if (dataLength) WriteText(link, PYMW("href"), dataOffset, dataLength);
    }
    PushTextFlow(mpLink);
}

void RichTextConverter::CloseUrlHotspot() {
    // Refuses to close a link that a resource link hotspot opened; that one needs
    // CloseResourceLinkHotspot, which also clears mInRcLink.
    if (!PYM_CHECK(!mInRcLink, "!lnk.bInRcLink")) return;
    EndRun();
    if (!IsSuppressed() && mpLink) PopFlow();
    mpLink = nullptr;
}

void RichTextConverter::OnAnchor() {
    CPymDomNode* node = NewInline(PYMW("anchor"));
    if (!node) return;
    CPymElementCursor anchor(Doc(), node);
    // The word at 4 is the length of the name after the fixed part. An anchor without a name is
    // still written, just without the attribute. No flow is pushed, so following text does not go
    // inside it.
    std::uint16_t n = R16(4);
    if (n) WriteText(anchor, PYMW("name"), zphOdsLength(kOdsAnchor), n);
}

void RichTextConverter::OnTargetFrame() {
    // Adds to the link that is open at this moment, so the record counts only between the opening
    // and the closing of a link. Data marked by bit 0 of the word at 6 is not written as a frame
    // name.
    if (!mpLink || (R16(6) & 1) || R16(4) == 0) return;
    CPymElementCursor link(Doc(), mpLink);
    WriteText(link, PYMW("targetframe"), zphOdsLength(kOdsTargetFrame), R16(4));
}
