// Frameset layouts: reading and writing the record tree of "$FrameSet".

#include "toolkit/design/vkframeset.h"

#include "toolkit/cppapi/helpers.h"
#include "toolkit/design/recbytes.h"
#include "toolkit/design/vkformitems.h"

using vkrec::even;
using vkrec::get16;
using vkrec::get32;

namespace {

// Turns the "$FrameSet" value into a tree of nodes and lays the same records out again on a flush.
// VkFramesets handles the type word and header, then the root recurses through its children, each
// call taking an offset and handing back where the next record starts. Writing takes two passes:
// GetSize adds up the tree, then Write fills a buffer of that size. VkFramesetBody moves values
// between note and tree, guided by the pending bits in FramesetState.
constexpr std::uint16_t kHeaderSignature = 0xFFEF;
constexpr std::uint16_t kFramesetSignature = 0xFFF0;
constexpr std::uint16_t kFrameSignature = 0xFFF1;
constexpr std::uint16_t kContentLinkSignature = 0xFFF6;
constexpr std::uint16_t kHTMLTagsSignature = 0xFF7A;

// A record's 16-bit signature and length at the offset; false when it does not fit.
bool recordAt(const std::string& s, std::uint32_t at, std::uint16_t* signature, std::uint16_t* length) {
    if (at + 4 > s.size()) return false;
    *signature = get16(s.data() + at);
    *length = get16(s.data() + at + 2);
    return true;
}

// Replaces as many bytes as it inserts, so the target keeps its size only if it already reaches
// past the last byte put. It must have been sized through GetSize first.
void put(std::string& target, std::uint32_t at, const std::string& bytes) { target.replace(at, bytes.size(), bytes); }

}  // namespace

// Frames.

std::uint32_t VkFrameBody::GetSize() const {
    // The stored length covers the fixed part and both texts; the content link is a record of its
    // own. A length of 75 takes 76 bytes.
    std::uint32_t size = even(get16(Record.data() + 2));
    if (HasContentLink()) size += even(static_cast<std::uint32_t>(ContentLink.size()));
    return size;
}

VKSTATUS VkFrameBody::Read(const std::string& source, std::uint32_t offset, std::uint32_t* nextOffset) {
    const std::uint16_t fixed = zphOdsLength(628);
    std::uint16_t signature = 0, length = 0;
    if (!recordAt(source, offset, &signature, &length) || signature != kFrameSignature) return VKERR_CORRUPT;
    if (offset + fixed > source.size()) return VKERR_CORRUPT;
    Record = source.substr(offset, fixed);
    const std::uint16_t first = get16(Record.data() + 22), second = get16(Record.data() + 26);
    std::uint32_t at = offset + fixed;
    // Both texts must lie within the source and within the record's own length, or they would take
    // in bytes of the next record.
    if (at + first + second > source.size() || fixed + first + second > length) return VKERR_CORRUPT;
    FirstText = source.substr(at, first);
    SecondText = source.substr(at + first, second);
    // The next record is found from the stored length, as the texts may end before it does.
    at = offset + even(length);
    ContentLink.clear();
    std::uint16_t linkSignature = 0, linkLength = 0;
    // The link is optional. A link record that is cut short is left in place without an error
    // here; a parent expecting another child at that offset then refuses its signature.
    if (at + zphOdsLength(631) <= source.size() && recordAt(source, at, &linkSignature, &linkLength) &&
        linkSignature == kContentLinkSignature && linkLength >= zphOdsLength(631) && at + linkLength <= source.size()) {
        ContentLink = source.substr(at, linkLength);
        at += even(linkLength);
    }
    *nextOffset = at;
    return 0;
}

VKSTATUS VkFrameBody::Write(std::string& target, std::uint32_t offset, std::uint32_t* nextOffset) const {
    put(target, offset, Record);
    std::uint32_t at = offset + static_cast<std::uint32_t>(Record.size());
    put(target, at, FirstText);
    put(target, at + static_cast<std::uint32_t>(FirstText.size()), SecondText);
    at = offset + even(get16(Record.data() + 2));
    if (HasContentLink()) {
        put(target, at, ContentLink);
        at += even(static_cast<std::uint32_t>(ContentLink.size()));
    }
    *nextOffset = at;
    return 0;
}

// Framesets.

std::uint16_t VkFramesetTreeBody::GetRows() const { return Record.size() >= 38 ? get16(Record.data() + 34) : 0; }

// Rows and columns are the words at 34 and 36, hence the test for 38 bytes. A shorter record
// counts as zero of both, so it has neither sizes nor children.
std::uint16_t VkFramesetTreeBody::GetColumns() const { return Record.size() >= 38 ? get16(Record.data() + 36) : 0; }

std::uint32_t VkFramesetTreeBody::GetSize() const {
    const std::uint16_t length = get16(Record.data() + 2);
    // Each row and each column has one 4-byte entry: 2 rows and 3 columns add 20 bytes to the
    // fixed part. The error is thrown because the return value is the size.
    if (length != zphOdsLength(627) + 4u * (GetRows() + GetColumns())) VkThrowStatus(VKERR_CORRUPT);
    std::uint32_t size = even(length);
    if (!HTMLTags.empty()) size += even(static_cast<std::uint32_t>(HTMLTags.size()));
    for (const auto& child : Children) size += child->GetSize();
    return size;
}

VKSTATUS VkFramesetTreeBody::Read(const std::string& source, std::uint32_t offset, std::uint32_t* nextOffset) {
    Children.clear();
    Sizes.clear();
    HTMLTags.clear();
    const std::uint16_t fixed = zphOdsLength(627);
    std::uint16_t signature = 0, length = 0;
    if (!recordAt(source, offset, &signature, &length) || signature != kFramesetSignature ||
        offset + fixed > source.size())
        return VKERR_CORRUPT;
    // Record has to be filled before the counts are taken, because GetRows and GetColumns read it.
    Record = source.substr(offset, fixed);
    const std::uint32_t entries = GetRows() + GetColumns();
    if (length != fixed + 4 * entries || offset + length > source.size()) return VKERR_CORRUPT;
    for (std::uint32_t i = 0; i < entries; ++i) Sizes.push_back(get32(source.data() + offset + fixed + 4 * i));
    std::uint32_t at = offset + even(length);
    std::uint16_t next = 0, nextLength = 0;
    if (recordAt(source, at, &next, &nextLength) && next == kHTMLTagsSignature) {
        if (nextLength < 4 || at + nextLength > source.size()) return VKERR_CORRUPT;
        HTMLTags = source.substr(at, nextLength);
        at += even(nextLength);
    }
    // Cells are rows times columns, while sizes are rows plus columns: 2 by 3 gives 6 children but
    // 5 sizes.
    const std::uint32_t count = std::uint32_t(GetRows()) * GetColumns();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!recordAt(source, at, &next, &nextLength)) return VKERR_CORRUPT;
        std::unique_ptr<VkFramesetBaseBody> child;
        if (next == kFrameSignature) child = std::make_unique<VkFrameBody>();
        else if (next == kFramesetSignature) child = std::make_unique<VkFramesetTreeBody>();
        else return VKERR_CORRUPT;
        child->Parent = this;
        child->Index = i;
        VkFramesetBaseBody* raw = child.get();
        // The list takes ownership before the child is read, so raw stays valid, and a child that
        // fails stays in Children until the next Read.
        Children.push_back(std::move(child));
        if (VKSTATUS s = raw->Read(source, at, &at)) return s;
    }
    *nextOffset = at;
    return 0;
}

VKSTATUS VkFramesetTreeBody::Write(std::string& target, std::uint32_t offset, std::uint32_t* nextOffset) const {
    put(target, offset, Record);
    std::uint32_t at = offset + static_cast<std::uint32_t>(Record.size());
    for (std::uint32_t size : Sizes) {
        std::string entry(4, '\0');
        vkrec::set32(entry.data(), size);
        put(target, at, entry);
        at += 4;
    }
    // Children start after the length stored in Record, so the number of Sizes must keep matching
    // the rows and columns there.
    at = offset + even(get16(Record.data() + 2));
    if (!HTMLTags.empty()) {
        put(target, at, HTMLTags);
        at += even(static_cast<std::uint32_t>(HTMLTags.size()));
    }
    for (const auto& child : Children)
        if (VKSTATUS s = child->Write(target, at, &at)) return s;
    *nextOffset = at;
    return 0;
}

// The layout.

VkFramesets::VkFramesets() : Header(zphOdsLength(626), '\0') {
    vkrec::set16(Header.data(), kHeaderSignature);
    vkrec::set16(Header.data() + 2, static_cast<std::uint16_t>(Header.size()));
    vkrec::set16(Header.data() + 4, 1);
    vkrec::set16(Header.data() + 6, 3);
}

VKSTATUS VkFramesets::Read(const std::string& source) {
    const std::uint16_t fixed = zphOdsLength(626);
    if (source.size() < 2u + fixed || get16(source.data() + 2) != kHeaderSignature) return VKERR_CORRUPT;
    Header = source.substr(2, fixed);
    if (!Root) Root = std::make_unique<VkFramesetTreeBody>();
    std::uint32_t next = 0;
    if (VKSTATUS s = Root->Read(source, 2u + fixed, &next)) return s;
    ReadDone = true;
    return 0;
}

std::uint32_t VkFramesets::GetSize() const {
    if (!Root) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // The header's stored length leaves out the type word, hence the 2 added before padding.
    return even(get16(Header.data() + 2) + 2u) + Root->GetSize();
}

VKSTATUS VkFramesets::Write(std::string& target) const {
    const std::uint32_t size = GetSize();
    // In a fresh buffer the zero fill supplies the pad bytes after odd-length records, which no
    // put writes.
    if (target.size() != size) target.assign(size, '\0');
    vkrec::set16(target.data(), ZTYPE_COMPOSITE);
    put(target, 2, Header);
    std::uint32_t next = 0;
    if (VKSTATUS s = Root->Write(target, even(2u + static_cast<std::uint32_t>(Header.size())), &next)) return s;
    // Counts as read from here on, so WriteProperties does not force the same layout out again.
    ReadDone = true;
    return 0;
}

// The body.

VkFramesetBody::VkFramesetBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status)
    : VkDesignNoteBody(database, note, status) {
    if (*status) return;
    // The class sits in the upper half of the type: 0x00040004 >> 16 is 4.
    if ((GetNoteType() >> 16) != 4) {
        *status = VKERR_WRONG_NOTE_CLASS;
        return;
    }
    // FramesetState starts at 0 and ReadProperties skips a layout or title whose bit is clear, so
    // the bits are set first.
    SetPropertiesPending(true);
    *status = ReadProperties();
}

void VkFramesetBody::SetPropertiesPending(bool on) {
    VkDesignNoteBody::SetPropertiesPending(on);
    FramesetState = on ? (kWindowTitlePending | kLayoutPending) : 0;
}

void VkFramesetBody::SetWindowTitle(const VkFormula& formula) {
    WindowTitle = formula;
    FramesetState |= kWindowTitlePending;
}

VKSTATUS VkFramesetBody::ReadProperties() {
    if (VKSTATUS s = VkDesignNoteBody::ReadProperties()) return VkRaiseStatus(s);
    ZNOTEHANDLE note = GetNoteHandle();
    if (FramesetState & kLayoutPending) {
        const vkform::RawItem layout = vkform::readRaw(note, "$FrameSet");
        if (layout.found) {
            // The raw item data comes without its type word, but the offsets in VkFramesets count
            // from one, so it is put back in front.
            std::string source(2, '\0');
            vkrec::set16(source.data(), ZTYPE_COMPOSITE);
            source += layout.data;
            if (VKSTATUS s = Framesets.Read(source)) return VkRaiseStatus(s);
        }
    }
    if (FramesetState & kWindowTitlePending) {
        const vkform::RawItem title = vkform::readRaw(note, "$WindowTitle");
        if (title.found) {
            if (title.data.empty()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
            if (VKSTATUS s =
                    WindowTitle.SetCompiledFormula(title.data.data(), static_cast<std::uint32_t>(title.data.size()), 1))
                return VkRaiseStatus(s);
        }
    }
    const vkform::RawItem links = vkform::readRaw(note, "$FormLinks");
    FormLinks = links.data;
    FormLinksType = links.type;
    // Reached only when everything was read; an earlier return leaves the bits set, so a later
    // call tries again.
    FramesetState = 0;
    return 0;
}

VKSTATUS VkFramesetBody::WriteProperties() {
    if (VKSTATUS s = VkDesignNoteBody::WriteProperties()) return VkRaiseStatus(s);
    // A layout neither read nor written before is treated as pending. Without a root there is
    // still nothing to write, and ReadDone, set at the end, stops the next flush from asking
    // again.
    if (!(FramesetState & kLayoutPending) && !Framesets.WasRead()) FramesetState |= kLayoutPending;
    if ((FramesetState & kLayoutPending) && Framesets.GetRoot()) {
        std::string value;
        if (VKSTATUS s = Framesets.Write(value)) return VkRaiseStatus(s);
        // The type word is skipped in the value because the type is passed separately.
        if (VKSTATUS s = CreateItem(VkString::FromGMBCS("$FrameSet"), ZTYPE_COMPOSITE, value.data() + 2,
                                    static_cast<std::uint32_t>(value.size() - 2), 0, kReplace, nullptr))
            return VkRaiseStatus(s);
    }
    if ((FramesetState & kWindowTitlePending) && vkform::compiledSize(WindowTitle))
        if (VKSTATUS s = vkform::writeFormulaItem(this, "$WindowTitle", WindowTitle)) return VkRaiseStatus(s);
    if (!FormLinks.empty())
        if (VKSTATUS s = CreateItem(VkString::FromGMBCS("$FormLinks"), FormLinksType, FormLinks.data(),
                                    static_cast<std::uint32_t>(FormLinks.size()), 0, kReplace, nullptr))
            return VkRaiseStatus(s);
    SetPropertiesPending(false);
    Framesets.ReadDone = true;
    return 0;
}
