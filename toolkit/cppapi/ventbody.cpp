// View entries.

#include "toolkit/cppapi/ventbody.h"

#include <cstring>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vklists.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/cppapi/vkview.h"

namespace {

// Turns one row read by a navigator into an entry that gives its kind, counts, column values and
// document. The constructor decodes the header and keeps the raw buffer, so that column values can
// be picked from the summary behind it later. A value comes from the summary, a column constant or
// a formula, and itemOf builds the item in each case. LoadCounts reads the counts on demand, and
// they stand until the navigator's change count moves. The handle class checks that it has a body
// before it forwards a call.
constexpr const char* kSource = "cppapi\\ventbody";
constexpr std::uint32_t kAll = 0xFFFFFFFFu;

std::uint32_t read32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint16_t read16(const unsigned char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

// The buffer is stored in the initializer list, so Close frees it even when the body ends up with
// a nonzero status. The header has the note ID at 0, the indent level at 6 and the unread word at
// 8; VkVFCache reads the same layout.
VkVFEntryBody::VkVFEntryBody(VkVFNavigatorBody* navigator, const VkVFPosition& position, ZMEMHANDLE buffer,
                             std::uint32_t length, VKSTATUS* status)
    : VkBody(navigator ? navigator->GetSession() : nullptr), Buffer(buffer), Position(position) {
    VK_ASSERT(status, kSource);
    VK_ASSERT(navigator && position.GetCollectionPosition() && buffer != 0 && length, kSource);
    Navigator = navigator;
    UnreadList = navigator->GetUnreadList();
    const unsigned char* p = static_cast<const unsigned char*>(zphMemLock(Buffer));
    if (length < VKVF_ENTRY_HEADER) {
        zphMemUnlock(Buffer);
        VK_ASSERT(length >= VKVF_ENTRY_HEADER, kSource);
    }
    NoteID = read32(p);
    IndentLevel = read16(p + 6);
    if (UnreadList && read16(p + 8)) Flags |= kUnread;
    // A header alone, or a summary that claims more than the buffer holds, is no entry.
    *status = length < VKVF_ENTRY_HEADER + 2 || length < VKVF_ENTRY_HEADER + read16(p + VKVF_ENTRY_HEADER)
                  ? VKERR_CANNOT_CREATE_ENTRY
                  : 0;
    zphMemUnlock(Buffer);
    if (*status) return;
    // Both top bits mark a total and are tested before the category bit, so 0xC0000004 is a total
    // whatever ZCOLL_CATEGORY matches. The rest are documents: indent 0 is a main document, 1 or
    // more a response.
    if ((NoteID & 0xC0000000u) == 0xC0000000u) Kind = VKVFENTRY_TOTAL;
    else if (NoteID & ZCOLL_CATEGORY) Kind = VKVFENTRY_CATEGORY;
    else Kind = IndentLevel ? VKVFENTRY_RESPONSE : VKVFENTRY_MAIN;
}

VkVFEntryBody::~VkVFEntryBody() { Close(); }

// Zeroing the handle makes a second call do nothing, as when the destructor runs after an explicit
// Close. The decoded header fields stay readable; the summary does not.
VKSTATUS VkVFEntryBody::Close() {
    if (Buffer) zphMemFree(Buffer);
    Buffer = 0;
    return 0;
}

const unsigned char* VkVFEntryBody::LockSummary() {
    if (!Buffer) return nullptr;
    return static_cast<const unsigned char*>(zphMemLock(Buffer)) + VKVF_ENTRY_HEADER;
}

void VkVFEntryBody::UnlockSummary() {
    if (Buffer) zphMemUnlock(Buffer);
}

// The first read takes the counts reported for the entry itself; the second replaces the
// descendant count when the navigator has a start or begins with a category. Both work on a copy,
// so the entry's own position stays as it was read.
void VkVFEntryBody::LoadCounts() {
    VkVFNavigatorBody* nav = GetNavigatorBody();
    VK_ASSERT(nav, kSource);
    const std::uint32_t now = nav->ChangeCountNow();
    if ((Flags & kCountsLoaded) && CountsChange == now) return;
    COLLECTIONPOSITION here = *Position.GetCollectionPosition();
    CountsChange = now;
    // An entry with a valid anchor is looked up again, because its old position may belong to
    // another row by now. If it is gone, the zeros count as loaded until the next change.
    if (Anchor.Valid && !nav->EntryNow(Anchor, here)) {
        SiblingCount = ChildCount = DescendantCount = 0;
        Flags |= kCountsLoaded;
        return;
    }
    ZMEMHANDLE buffer = 0;
    // Skipping 0 and returning 1 from ZNAV_CURRENT reads the entry itself. The result holds
    // siblings at 0, children at 4, descendants at 8 and the unread word at 12.
    VKSTATUS s = nav->ReadEntries(&here, ZNAV_CURRENT, 0, ZNAV_CURRENT, 1, VKVF_MASK_COUNTS, &buffer, nullptr, nullptr,
                                  nullptr, nullptr);
    if (s == VKWARN_NO_MATCH) VkThrowStatus(VKERR_READ_ENTRIES);
    if (s) VkThrowStatus(s);
    const unsigned char* p = static_cast<const unsigned char*>(zphMemLock(buffer));
    SiblingCount = read32(p);
    ChildCount = read32(p + 4);
    DescendantCount = read32(p + 8);
    UnreadValue = read16(p + 12);
    zphMemUnlock(buffer);
    zphMemFree(buffer);
    Flags |= kCountsLoaded;

    COLLECTIONPOSITION from = here;
    std::uint16_t code = ZNAV_NEXT_DESCENDANT;
    if (nav->HasStart()) {
        const COLLECTIONPOSITION& start = *nav->GetStart().GetCollectionPosition();
        // Nothing deeper than the start's MaxLevel is within reach: with MaxLevel 2, an entry at
        // level 2 has no children here, whatever the view holds.
        if (from.Level >= start.MaxLevel) {
            ChildCount = 0;
            DescendantCount = 0;
            return;
        }
        if (start.MaxLevel < 31) {
            VK_ASSERT(start.MaxLevel, kSource);
            from.MaxLevel = start.MaxLevel;
            code |= ZNAV_MAXLEVEL;
        }
    }
    // Below a navigator's start, and under categories, count what this navigator walks.
    if (nav->HasStart() || nav->FirstIsCategory()) {
        std::uint32_t skipped = 0;
        // Skips all descendants and returns no entries, so there is no buffer to free and the
        // number skipped is the count.
        s = nav->ReadEntries(&from, code, kAll, ZNAV_CURRENT, 0, 0, nullptr, nullptr, &skipped, nullptr, nullptr);
        if (s) {
            DescendantCount = 0;
            VkThrowStatus(s == VKWARN_NO_MATCH ? VKERR_READ_ENTRIES : s);
        }
        DescendantCount = skipped;
    }
}

std::uint32_t VkVFEntryBody::GetSiblingCount() {
    LoadCounts();
    return SiblingCount;
}

std::uint32_t VkVFEntryBody::GetChildCount() {
    LoadCounts();
    return ChildCount;
}

std::uint32_t VkVFEntryBody::GetDescendantCount() {
    LoadCounts();
    return DescendantCount;
}

VKSTATUS VkVFEntryBody::GetDocument(VkDocument* document) {
    VkVFNavigatorBody* nav = GetNavigatorBody();
    VK_ASSERT(nav, kSource);
    *document = VkDocument(nav->GetDatabaseBody(), NoteID);
    document->SetFTSearchScore(0);
    return 0;
}

VkVFEntry::~VkVFEntry() = default;

VkVFEntryBody* VkVFEntry::Checked() const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetVFEntryBody();
}

VKSTATUS VkVFEntry::GetDocument(VkDocument* document) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!document) return VkRaiseStatus(VKERR_NULL_POINTER);
    VKVFENTRYKIND kind = GetVFEntryBody()->GetKind();
    if (kind == VKVFENTRY_CATEGORY || kind == VKVFENTRY_TOTAL) return VkRaiseStatus(VKERR_CATEGORY_HAS_NO_DOCUMENT);
    return GetVFEntryBody()->GetDocument(document);
}

namespace {

VkViewFolderBody* viewOf(VkVFNavigatorBody* nav) {
    VkNoteBody* view = nav ? nav->GetViewBody() : nullptr;
    if (!view || view->GetClassID() != VKCLASSID_VIEWFOLDERBODY) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return static_cast<VkViewFolderBody*>(view);
}

// A free-standing item of the typed value (type word first), or none.
VkItem itemOf(const unsigned char* value, std::uint32_t length) {
    VkItem item;
    if (length <= 2) return item;
    std::uint16_t type = read16(value);
    const unsigned char* data = value + 2;
    std::uint32_t size = length - 2;
    switch (type) {
        case ZTYPE_NUMBER:
        case ZTYPE_NUMBER_RANGE: item = new VkNumbersBody(data, type, size); break;
        case ZTYPE_TIME:
        case ZTYPE_TIME_RANGE: item = new VkDatetimesBody(data, type, size); break;
        case ZTYPE_TEXT:
        case ZTYPE_TEXT_LIST: item = new VkTextBody(data, type, size); break;
        default: break;
    }
    return item;
}

}  // namespace

// Tries the sources in a fixed order: the summary if the column has an index there, then the
// constant, then the formula. Each path unlocks the summary on its way out, expansion and
// evaluation before they start.
VkItem VkVFEntryBody::GetColumnValue(std::uint32_t column, bool includeHidden) {
    VkViewFolderBody* view = viewOf(GetNavigatorBody());
    VkVFColumnBodyArray& columns = view->GetColumns();
    if (column >= columns.GetCount()) VkThrowStatus(VKERR_OUT_OF_RANGE);
    VkVFColumn col;
    col = columns[column];
    VK_ASSERT(col.GetColumnBody(), kSource);
    const bool category = Kind == VKVFENTRY_CATEGORY;
    std::int32_t responseColumn = view->GetResponseColumn();
    // Categorized columns show on category rows and the others on the rest, so one comparison
    // covers both. A response shows nothing to the right of the response column: with that at 2,
    // column 2 can have a value and column 3 is empty. A negative response column sets no limit.
    if (category != col.IsCategorized() || (col.IsResponsesOnly() && Kind != VKVFENTRY_RESPONSE) ||
        (Kind == VKVFENTRY_RESPONSE && responseColumn >= 0 && static_cast<std::int32_t>(column) > responseColumn) ||
        (col.IsHidden() && !includeHidden))
        return VkItem();
    const unsigned char* summary = LockSummary();
    if (!summary) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // The mapping has to be done before the index is read below. It is made from an entry's
    // summary, so it waits until one is locked.
    if (!(view->GetState() & VkViewFolderBody::kSummaryMapped)) view->MapSummaryColumns(summary, !category);
    VkVFColumnBody* body = col.GetColumnBody();
    std::uint16_t index = body->GetSummaryIndex();
    VkItem result;
    if (index != 0xFFFF) {
        std::uint16_t count = read16(summary + 2);
        if (index < count) {
            // Each 4-byte descriptor holds the number of bytes ahead of a value, then the value's
            // length; the data follows the table. With descriptors (0, 4) and (0, 10) the data
            // starts at byte 12 of the summary, and index 1 lies at 12 + 4 = 16 and is 10 bytes
            // long.
            const unsigned char* descriptors = summary + 4;
            const unsigned char* at = descriptors + 4u * count;
            for (std::uint16_t i = 0; i < index; ++i)
                at += read16(descriptors + 4 * i) + read16(descriptors + 4 * i + 2);
            at += read16(descriptors + 4 * index);
            result = itemOf(at, read16(descriptors + 4 * index + 2));
        }
    } else if (!body->ConstantValue.empty()) {
        const auto* value = reinterpret_cast<const unsigned char*>(body->ConstantValue.data());
        std::uint32_t length = static_cast<std::uint32_t>(body->ConstantValue.size());
        std::uint16_t type = length >= 2 ? read16(value) : 0;
        bool special = (type == ZTYPE_TEXT || type == ZTYPE_TEXT_LIST) && length > 2 &&
                       body->ConstantValue.find('\x7F', 2) != std::string::npos;
        if (!special) {
            result = itemOf(value, length);
        } else {
            // The value points into the column's constant, not into the summary, so the lock can
            // go before the expansion, which may throw.
            UnlockSummary();
            std::string out = ExpandSpecialText(view, value, length);
            return itemOf(reinterpret_cast<const unsigned char*>(out.data()), static_cast<std::uint32_t>(out.size()));
        }
    } else {
        VkFormula formula;
        if (col.GetFormula(&formula) == 0) {
            UnlockSummary();
            return EvaluateColumn(formula);
        }
    }
    UnlockSummary();
    return result;
}

VkItem VkVFEntryBody::EvaluateColumn(VkFormula& formula) {
    VkItem result;
    VKSTATUS s = 0;
    {
        // Failures are gathered in s whether they are returned or thrown, so callers see the one
        // error VKERR_COLUMN_FORMULA.
        VkThrowModeScope quiet(false);
        try {
            // A document row's formula reads the document's items; other rows have none.
            if (Kind == VKVFENTRY_MAIN || Kind == VKVFENTRY_RESPONSE) {
                VkDocument document(GetNavigatorBody()->GetDatabaseBody(), NoteID);
                s = document.Open();
                if (!s) s = formula.Evaluate(&result, &document);
                if (document.IsOpen()) document.Close();
            } else {
                s = formula.Evaluate(&result);
            }
        } catch (VKSTATUS thrown) {
            s = thrown;
        }
    }
    if (s) VkThrowStatus(VKERR_COLUMN_FORMULA);
    // The same kinds of item as a summary value gives.
    auto* body = static_cast<VkItemBody*>(result.GetBody());
    if (!body) return result;
    std::string value(body->GetValueSize(), '\0');
    if (body->GetValueBytes(0, static_cast<std::uint32_t>(value.size()), value.data()))
        VkThrowStatus(VKERR_COLUMN_FORMULA);
    return itemOf(reinterpret_cast<const unsigned char*>(value.data()), static_cast<std::uint32_t>(value.size()));
}

std::string VkVFEntryBody::ExpandSpecialText(VkViewFolderBody* view, const unsigned char* value, std::uint32_t length) {
    LoadCounts();
    ZENTRYCOUNTS counts{SiblingCount, ChildCount, DescendantCount, UnreadValue};
    ZIDTABLE empty = 0;
    // The empty table also stands in for a missing unread list. It has to outlive the expansions
    // and is destroyed before a failure in z is thrown.
    if (ZSTATUS z = zphIDCreate(4, &empty)) VkThrowStatus(z);
    ZIDTABLE unread = UnreadList ? UnreadList : empty;
    VkString title = view->GetDatabase().GetTitle();
    VkString name = view->GetName();
    std::string t = title.IsNull() ? std::string() : std::string(title.GetTextPtr(), title.GetByteCount());
    std::string v = name.IsNull() ? std::string() : std::string(name.GetTextPtr(), name.GetByteCount());
    // Leaves room for the text to grow: 10 bytes get 128, 100 bytes get 400.
    std::uint32_t capacity = length < 32 ? 128 : 4 * length;
    std::string out(capacity, '\0');
    std::memcpy(out.data(), value, 2);
    const COLLECTIONPOSITION* pos = Position.GetCollectionPosition();
    auto expand = [&](const unsigned char* in, std::uint32_t inLength, std::uint32_t at, std::uint16_t* outLength) {
        std::uint32_t room = capacity > at ? capacity - at : 0;
        return zphCollExpandSpecialText(reinterpret_cast<const char*>(in), static_cast<std::uint16_t>(inLength),
                                        out.data() + at, static_cast<std::uint16_t>(room > 0xFFFF ? 0xFFFF : room),
                                        NoteID, pos, &counts, unread, empty, t.c_str(), v.c_str(), outLength);
    };
    ZSTATUS z = 0;
    std::uint32_t total = 0;
    if (read16(value) == ZTYPE_TEXT) {
        std::uint16_t n = 0;
        z = expand(value + 2, length - 2, 2, &n);
        total = 2u + n;
    } else {
        std::uint16_t count = read16(value + 2);
        // A list is the type word, a count, one length word per text and then the texts end to
        // end. For texts of 3 and 5 bytes the head is 4 + 4 = 8; if the first grows to 12 bytes,
        // the second is read from 11 but written at 20.
        std::uint32_t head = 4u + 2u * count;
        std::memcpy(out.data() + 2, value + 2, 2);
        const unsigned char* in = value + head;
        std::uint32_t at = head;
        for (std::uint16_t i = 0; i < count && !z; ++i) {
            std::uint16_t inLength = read16(value + 4 + 2 * i), n = 0;
            z = expand(in, inLength, at, &n);
            std::memcpy(out.data() + 4 + 2 * i, &n, 2);
            in += inLength;
            at += n;
        }
        total = at;
    }
    zphIDDestroy(empty);
    if (z) VkThrowStatus(VKERR_SPECIAL_TEXT);
    out.resize(total);
    return out;
}

VkItem VkVFEntry::operator[](const VkString& title) const {
    VkVFEntryBody* body = Checked();
    std::uint32_t index = 0;
    VkViewFolderBody* view = viewOf(body->GetNavigatorBody());
    if (VKSTATUS s = view->GetColumnIndexByTitle(title, &index)) VkThrowStatus(s);
    return body->GetColumnValue(index, false);
}
