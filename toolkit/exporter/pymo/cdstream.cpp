// The font table, the record stream over composite items and the record-walking
// converter base.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/pymo/richtext.h"

namespace {

// Cuts composite item values into records and gives converters bounded reads of them. CdStream
// locks one value at a time, frames its records with readFrame and goes on to the next item of the
// same name; a damaged frame throws. CdConverter::Run loads the fonts, then fetches record after
// record and hands them to the derived class's ConvertRecord, which reads fields through R8, R16,
// R32, RColor and RBytes. FontTable turns packed font ids into attributes, with face names taken
// from "$Fonts".
constexpr std::uint16_t kSigFontTable = 0xFF8B;
constexpr std::uint16_t kOdsFontTable = 119;
constexpr std::uint16_t kOdsFace = 120;
constexpr std::uint16_t kOdsTargetFrame = 629;

// A word is written when the font id's bits under mask equal value. An id with 0x9000 gives emboss
// alone, not superscript and shadow, because all bits of 0xB000 are compared at once.
struct StyleWord {
    std::uint32_t mask;
    std::uint32_t value;
    const PymChar* word;
};

// The three effect bits hold one effect: a value of none (0x3000, 0xB000) writes no word
// rather than two, which the import refuses as a pair.
const StyleWord kStyleWords[] = {
    {0x0100, 0x0100, PYMW("bold")},          {0x0200, 0x0200, PYMW("italic")},      {0x0400, 0x0400, PYMW("underline")},
    {0x0800, 0x0800, PYMW("strikethrough")}, {0xB000, 0x1000, PYMW("superscript")}, {0xB000, 0x2000, PYMW("subscript")},
    {0xB000, 0x8000, PYMW("shadow")},        {0xB000, 0x9000, PYMW("emboss")},      {0xB000, 0xA000, PYMW("extrude")},
};

}  // namespace

// ---- font table ------------------------------------------------------------------------

void FontTable::LoadFontTable(ZNOTEHANDLE note, CPymDocumentCursor* document) {
    // Faces of an earlier note must not survive. If the note has no "$Fonts", the table stays
    // empty and just the built-in faces have names.
    mFaces.clear();
    std::uint16_t type = 0;
    ZBLOCKID value{};
    std::uint32_t length = 0;
    if (zphItemInfo(note, "$Fonts", 6, nullptr, &type, &value, &length) != 0) return;
    if (type == ZTYPE_COMPOSITE) {
        CdStream stream(note, "$Fonts");
        const unsigned char* p = nullptr;
        std::uint16_t sig = 0;
        std::uint32_t n = 0;
        while (stream.NextRecord(&p, &sig, &n)) {
            if (sig != kSigFontTable) continue;
            // The record may claim more bytes than the value holds, so the smaller number bounds
            // the reads below.
            std::uint32_t avail = std::min(n, stream.Available());
            std::uint16_t head = zphOdsLength(kOdsFontTable), faceSize = zphOdsLength(kOdsFace);
            if (avail < head || faceSize == 0) break;
            std::uint16_t count = 0;
            // The face count is the last word of the table's fixed part.
            std::memcpy(&count, p + head - 2, 2);
            // A count that passes the record is cut to the faces it holds.
            count = static_cast<std::uint16_t>(std::min<std::uint32_t>(count, (avail - head) / faceSize));
            for (std::uint16_t i = 0; i < count; ++i) {
                const unsigned char* f = p + head + std::uint32_t(i) * faceSize;
                Face face;
                face.number = f[0];
                face.family = f[1];
                std::memcpy(face.name, f + 2, 32);
                // The stored name may fill all 32 bytes, so the terminator is added here.
                face.name[32] = 0;
                mFaces.push_back(face);
            }
            break;
        }
    } else if (type == ZTYPE_TEXT_LIST) {
        std::uint16_t entries = zphItemGetTextListCount(note, "$Fonts");
        // Three entries describe one face: number, family and name. A remainder is ignored, so 7
        // entries give 2 faces.
        std::uint16_t count = entries / 3;
        for (std::uint16_t i = 0; i < count; ++i) {
            char text[40] = {};
            Face face;
            zphItemGetTextListEntry(note, "$Fonts", static_cast<std::uint16_t>(3 * i), text, sizeof text);
            face.number = static_cast<std::uint8_t>(std::atoi(text));
            // Cleared so that no digits of the number are left behind the family.
            std::memset(text, 0, sizeof text);
            zphItemGetTextListEntry(note, "$Fonts", static_cast<std::uint16_t>(3 * i + 1), text, sizeof text);
            face.family = static_cast<std::uint8_t>(std::atoi(text));
            zphItemGetTextListEntry(note, "$Fonts", static_cast<std::uint16_t>(3 * i + 2), face.name, sizeof face.name);
            mFaces.push_back(face);
        }
    }
    if (document) document->getItemFilter().Add("$Fonts");
}

// Faces 0 to 4 are built in, and 1 and 3 of them have no name, which gives null just as an unknown
// face does. A name from the table points into mFaces and is good until the table is loaded again.
const char* FontTable::FindFaceName(std::uint8_t face) const {
    if (face < 5) {
        static const char* const kBuiltIn[5] = {"serif", nullptr, "multilingual", nullptr, "monospace"};
        return kBuiltIn[face];
    }
    // Tables are tried first as if numbered in order from 5, where face 7 sits at index 2; the
    // search below handles the others.
    std::size_t at = face - 5u;
    if (at < mFaces.size() && mFaces[at].number == face) return mFaces[at].name;
    for (const Face& f : mFaces)
        if (f.number == face) return f.name;
    return nullptr;
}

// The mark stays until one of the writers below has set an attribute and clears it.
void FontTable::HideElement(CPymElementCursor& element) { element.getNode()->setFlags(CPymDomNode::transparent); }

// Unpacks size, colour, style bits and face from the top byte down: 0x0C020101 is size 12, colour
// 2, bold and face 1. Size 10 and colour 0 are defaults and are left out. The result tells whether
// an attribute was written, in which case the element also stops being transparent.
bool FontTable::WriteFontAttributes(CPymElementCursor& element, std::uint32_t fontId) const {
    bool wrote = false;
    std::uint32_t size = fontId >> 24;
    if (size != 10) {
        element.writePoints(PYMW("size"), static_cast<std::int32_t>(size));
        wrote = true;
    }
    std::uint16_t color = (fontId >> 16) & 0xFF;
    if (color != 0) {
        element.writeColorIndex(PYMW("color"), color, 0xFFFF);
        wrote = true;
    }
    std::u16string style;
    for (const StyleWord& w : kStyleWords) {
        if ((fontId & w.mask) == w.value) {
            if (!style.empty()) style += u' ';
            style += w.word;
        }
    }
    if (!style.empty()) {
        element.addAttribute(PYMW("style"), style.c_str(), static_cast<int>(style.size()));
        wrote = true;
    }
    if (const char* name = FindFaceName(fontId & 0xFF)) {
        element.addAttributeGmbcs(PYMW("name"), name, static_cast<int>(std::strlen(name)));
        wrote = true;
    }
    if (wrote) element.getNode()->clearFlags(CPymDomNode::transparent);
    return wrote;
}

// Replaces a colour already on the element, so it has to run after WriteFontAttributes. Black
// counts as no colour and leaves the element as it was.
bool FontTable::WriteFontColor(CPymElementCursor& element, const ZCOLOR_VALUE& color) {
    if (color.red == 0 && color.green == 0 && color.blue == 0) return false;
    element.removeAttribute(PYMW("color"));
    element.writeColor(PYMW("color"), color);
    element.getNode()->clearFlags(CPymDomNode::transparent);
    return true;
}

// ---- record stream ---------------------------------------------------------------------

namespace {

// The record at p, left bytes before its value's end: its signature and length, and the
// distance to the next record (padded to a word); 0 when the record is cut short, a damaged
// value that, written, would lose the rest of the text without a word. Length 0 stands for
// the header alone.
std::uint32_t readFrame(const unsigned char* p, std::uint32_t left, std::uint16_t* signature, std::uint32_t* length) {
    std::uint16_t sig = 0;
    // Callers must make sure that two bytes are left.
    std::memcpy(&sig, p, 2);
    std::uint32_t len = 0, header = 2;
    // The high byte picks the form: 0x00 is followed by a four-byte length and 0xFF by a two-byte
    // one, while another value is itself the length, so 0x0A81 is record 0x81 with 10 bytes.
    if (sig < 0x0100) {
        header = 6;
        if (left >= 6) std::memcpy(&len, p + 2, 4);
    } else if ((sig & 0xFF00) == 0xFF00) {
        header = 4;
        std::uint16_t w = 0;
        if (left >= 4) std::memcpy(&w, p + 2, 2);
        len = w;
    } else {
        len = sig >> 8;
        sig &= 0xFF;
    }
    *signature = sig;
    *length = len;
    if (left < header || len > left) return 0;
    std::uint32_t size = len ? len : header;
    // A record of 7 bytes steps 8. An odd last record without its pad byte therefore steps one
    // past the end, which callers have to allow for.
    return size + (size & 1);
}

}  // namespace

// Walks the frames of a whole value without using the records, and throws at the first that is cut
// short.
void PymCheckRecordFraming(ZNOTEHANDLE note, std::string_view item, const unsigned char* records,
                           std::uint32_t length) {
    std::uint64_t at = 0;
    while (at + 2 <= length) {
        std::uint16_t sig = 0;
        std::uint32_t len = 0;
        std::uint32_t step = readFrame(records + at, static_cast<std::uint32_t>(length - at), &sig, &len);
        if (step == 0) PymThrowDamagedIn(note, item);
        at += step;
    }
    // With a length of 9, a last record of 5 bytes at 4 moves on to 10 and passes, but ending on 8
    // leaves a lone byte and throws.
    if (at + 1 == length) PymThrowDamagedIn(note, item);
}

CdStream::CdStream(ZNOTEHANDLE note, const char* itemName) : mhNote(note) {
    std::size_t n = itemName ? std::strlen(itemName) : 0;
    if (n > sizeof mName - 1) n = sizeof mName - 1;
    std::memcpy(mName, itemName, n);
    mName[n] = 0;
    mNameLength = static_cast<std::uint16_t>(n);
    std::uint16_t type = 0;
    // A missing item or one of another type is not an error here: the stream begins at its end.
    if (zphItemInfo(note, mName, mNameLength, &mItem, &type, &mValue, &mValueLength) != 0 ||
        (type != ZTYPE_COMPOSITE && type != ZTYPE_ACTION)) {
        mEndFlag = 1;
        return;
    }
    Lock();
}

// Starts at a given item without looking at its type. The name fetched here is what NextItem uses
// to go on to later items.
CdStream::CdStream(ZNOTEHANDLE note, ZBLOCKID item) : mhNote(note), mItem(item) {
    if (zphItemQuery(note, item, mName, sizeof mName, &mNameLength, nullptr, nullptr, &mValue, &mValueLength) != 0) {
        mEndFlag = 1;
        return;
    }
    Lock();
}

CdStream::~CdStream() { Unlock(); }

void CdStream::Lock() {
    PYM_CHECK(m_plockValue == nullptr, "m_plockValue == NULL");
    Unlock();
    mRecord = mNext = mEnd = 0;
    // Without a value or a lock the pointer stays null, and NextRecord passes on to the next item.
    if (mValue.pool == 0 && mValue.block == 0) return;
    const auto* p = static_cast<const unsigned char*>(zphBlockLock(mValue));
    if (!p) return;
    if (mValueLength < 2) {
        // Not even a type word: nothing to deliver, but the lock is held until released. A
        // lone byte is left to NextRecord, which refuses it as a value cut short.
        m_plockValue = p;
        mEnd = mValueLength;
        return;
    }
    // Skips the value's type word; record offsets count from behind it.
    m_plockValue = p + 2;
    mEnd = mValueLength - 2;
}

void CdStream::Unlock() {
    if (m_plockValue) {
        zphBlockUnlock(mValue);
        m_plockValue = nullptr;
    }
}

bool CdStream::NextItem() {
    // Must come before the query, which overwrites the mValue that the unlock needs.
    Unlock();
    ZBLOCKID next{};
    if (zphItemInfoNext(mhNote, mItem, mName, mNameLength, &next, nullptr, &mValue, &mValueLength) != 0) {
        mEndFlag = 1;
        return false;
    }
    mItem = next;
    ++mOccurrence;
    // NextRecord counts up before use, so the first record of an item gets index 0.
    mIndex = -1;
    Lock();
    return true;
}

// Returns 1 with the next record, or 0 when no item is left. The pointer leads into the locked
// value, so it stops being good once the stream moves to another item or is destroyed.
int CdStream::NextRecord(const unsigned char** position, std::uint16_t* signature, std::uint32_t* length) {
    if (mEndFlag) return 0;
    // Fewer than two bytes left cannot hold a header: none is the value's end, and one is
    // what is left of a record cut short, whose loss would go unsaid.
    while (!m_plockValue || mNext + 2 > mEnd) {
        if (m_plockValue && mNext + 1 == mEnd) PymThrowDamagedIn(mhNote, std::string_view(mName, mNameLength));
        // Loops rather than tests once, because the next item may be empty as well.
        if (!NextItem()) return 0;
    }
    mRecord = mNext;
    const unsigned char* p = m_plockValue + mRecord;
    std::uint16_t sig = 0;
    std::uint32_t len = 0;
    std::uint64_t next = std::uint64_t(mRecord) + readFrame(p, mEnd - mRecord, &sig, &len);
    // A whole frame is at least two bytes long, so no progress means that the record was cut
    // short.
    if (next == mRecord) PymThrowDamagedIn(mhNote, std::string_view(mName, mNameLength));
    // The end may be passed by one when the pad byte is absent; the loop above takes mEnd + 1 as a
    // finished value and not as a lone byte.
    mNext = static_cast<std::uint32_t>(std::min<std::uint64_t>(next, mEnd + 1u));
    ++mIndex;
    mSignature = sig;
    mLength = len;
    if (position) *position = p;
    if (signature) *signature = sig;
    if (length) *length = len;
    return 1;
}

void CdStream::GetCurrent(const unsigned char** position, std::uint16_t* signature, std::uint32_t* length) const {
    if (position) *position = m_plockValue ? m_plockValue + mRecord : nullptr;
    if (signature) *signature = mSignature;
    if (length) *length = mLength;
}

// Gives text such as "cd #3; item $Body(2)", with the bracketed number from the second item on.
// The buffer's size is not checked; callers here provide the name's length plus 32.
int CdStream::FormatLocation(char* buffer) const {
    int n = std::sprintf(buffer, "cd #%d; item %.*s", mIndex, static_cast<int>(mNameLength), mName);
    if (mOccurrence >= 2) n += std::sprintf(buffer + n, "(%d)", mOccurrence);
    return n;
}

// ---- converter base --------------------------------------------------------------------

namespace {

// Adds the record position to error context, behind whatever text the buffer already holds and cut
// to its capacity. It reads the stream when asked, so it names the record current at that moment,
// and the stream has to outlive it.
class CdFrame : public CPymContextFrame {
public:
    explicit CdFrame(const CdStream& stream) : mStream(stream) {}
    void describe(char* buffer, std::size_t capacity) const override {
        std::string text(mStream.ItemNameLength() + 32u, '\0');
        int n = mStream.FormatLocation(text.data());
        std::size_t used = std::strlen(buffer);
        if (used + 1 < capacity) std::snprintf(buffer + used, capacity - used, "%.*s", n, text.c_str());
    }

private:
    const CdStream& mStream;
};

}  // namespace

// Stream and parent are borrowed, not owned, and must outlive the run.
CdConverter::CdConverter(ZNOTEHANDLE note, CdStream* stream, CPymElementCursor* parent)
    : mhNote(note), mpCdStr(stream), mpParent(parent) {}

CdConverter::~CdConverter() = default;

void CdConverter::RefuseDamaged() const {
    PymThrowDamagedIn(mhNote,
                      mpCdStr ? std::string_view(mpCdStr->ItemName(), mpCdStr->ItemNameLength()) : std::string_view());
}

void CdConverter::SetNote(ZNOTEHANDLE note) {
    // This and the two setters below expect a value not given before.
    PYM_CHECK(mhNote == 0, "mhNote == NULLHANDLE");
    mhNote = note;
}

void CdConverter::SetStream(CdStream* stream) {
    PYM_CHECK(mpCdStr == nullptr, "mpCdStr == NULL");
    mpCdStr = stream;
}

void CdConverter::SetParent(CPymElementCursor* parent) {
    PYM_CHECK(mpParent == nullptr, "mpParent == NULL");
    mpParent = parent;
}

std::uint32_t CdConverter::ExportFlags() const {
    return mpParent && mpParent->getDocument() ? mpParent->getDocument()->getExportFlags() : 0;
}

// Needs a parent with a document, unlike ExportFlags, which falls back to 0.
CPymDocumentCursor& CdConverter::Doc() const { return *mpParent->getDocument(); }

void CdConverter::Run() {
    PYM_CHECK(mhNote != 0, "mhNote != NULLHANDLE");
    if (!mpCdStr) return;
    CdFrame frame(*mpCdStr);
    // Loaded before the first record because handlers use mFonts. It opens its own stream, so the
    // position of mpCdStr does not move.
    mFonts.LoadFontTable(mhNote, mpParent ? mpParent->getDocument() : nullptr);
    while (NextRecord()) ConvertRecord();
}

int CdConverter::NextRecord() {
    if (!PYM_CHECK(mpCdStr != nullptr, "mpCdStr")) return 0;
    if (!mpCdStr->NextRecord(&mpRecord, &mSignature, &mLength)) return 0;
    // This is the limit for the read methods below; a field beyond it reads as 0, so short records
    // need no checks in the handlers.
    mAvail = std::min(mLength, mpCdStr->Available());
    return 1;
}

std::uint8_t CdConverter::R8(std::uint32_t offset) const { return offset < mAvail ? mpRecord[offset] : 0; }

std::uint16_t CdConverter::R16(std::uint32_t offset) const {
    std::uint16_t v = 0;
    // The sum is made in 64 bits, since a huge offset would wrap in 32 and pass the test. The copy
    // allows for unaligned fields.
    if (std::uint64_t(offset) + 2 <= mAvail) std::memcpy(&v, mpRecord + offset, 2);
    return v;
}

std::uint32_t CdConverter::R32(std::uint32_t offset) const {
    std::uint32_t v = 0;
    if (std::uint64_t(offset) + 4 <= mAvail) std::memcpy(&v, mpRecord + offset, 4);
    return v;
}

ZCOLOR_VALUE CdConverter::RColor(std::uint32_t offset) const {
    ZCOLOR_VALUE c{};
    if (std::uint64_t(offset) + sizeof c <= mAvail) std::memcpy(&c, mpRecord + offset, sizeof c);
    return c;
}

// May return fewer bytes than wanted, with the number in got. The bytes are not terminated, so
// callers have to pass that length on.
const char* CdConverter::RBytes(std::uint32_t offset, std::uint32_t want, std::uint32_t* got) const {
    if (offset >= mAvail) {
        *got = 0;
        return reinterpret_cast<const char*>(mpRecord + mAvail);
    }
    *got = std::min(want, mAvail - offset);
    return reinterpret_cast<const char*>(mpRecord + offset);
}

void CdConverter::WriteCode(CPymElementCursor& parent, const PymChar* event, std::uint32_t offset,
                            std::uint32_t length) {
    std::uint32_t got = 0;
    const char* p = RBytes(offset, length, &got);
    // The formula reader trusts the formula's own header: give it a zero-padded copy that
    // holds whatever that header claims.
    std::uint32_t room = std::max<std::uint32_t>(got, 64);
    if (got >= 4) {
        std::uint16_t total = 0;
        std::memcpy(&total, p + 2, 2);
        room = std::max<std::uint32_t>(room, total);
    }
    std::vector<unsigned char> copy(room, 0);
    std::memcpy(copy.data(), p, got);
    parent.writeCodeEvent(event, copy.data(), got, false);
}

// Writes nothing unless the export flags ask for unsupported records; the raw bytes need a second
// flag.
void CdConverter::DumpRecord(CPymElementCursor& parent) {
    std::uint32_t flags = ExportFlags();
    if (!(flags & kPymExportUnsupportedRecords)) return;
    CPymElementCursor element(parent, u"x.cdrecord");
    element.writeDecimal(PYMW("signature"), mSignature & 0xFF);
    std::string location(mpCdStr->ItemNameLength() + 32u, '\0');
    int n = mpCdStr->FormatLocation(location.data());
    element.addAttributeAscii(u"location", location.c_str(), n);
    if (flags & kPymExportUnsupportedBytes) {
        Base64Encoder encoder(element);
        encoder.Encode(mpRecord, mAvail);
        encoder.Finish();
    }
}

void CdConverter::WriteTargetFrameCode(CPymElementCursor& element) {
    std::uint16_t length = R16(4);
    // The word at 6 tells by its lowest bit whether a formula is stored; without it nothing is
    // written.
    if (R16(6) & 1) WriteCode(element, PYMW("targetframe"), zphOdsLength(kOdsTargetFrame), length);
}
