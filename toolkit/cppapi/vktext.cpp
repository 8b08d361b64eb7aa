// Text items and text lists.

#include "toolkit/cppapi/vktext.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/cppapi/session.h"

namespace {

constexpr const char* kSource = "cppapi/vktext.cpp";
// The largest text list value, type word included.
constexpr std::uint32_t kMaxListSize = 65535;

// The text's GMBCS bytes, line feeds turned into the items' zero-byte line breaks.
std::string itemBytes(const VkString& text, bool convert) {
    // The length is passed explicitly, so zero bytes inside the text are kept instead of ending
    // it. The empty literal stands in when there is no text pointer.
    std::string bytes(text.GetTextPtr() ? text.GetTextPtr() : "", text.GetByteCount());
    if (convert) std::replace(bytes.begin(), bytes.end(), '\n', '\0');
    return bytes;
}

// The entries of a value (type word first), copied out.
std::vector<std::string> entriesOf(const std::uint8_t* p, std::uint32_t size, std::uint16_t type) {
    std::vector<std::string> out;
    // Two bytes or fewer hold no more than the type word, so there are no entries.
    if (size <= 2) return out;
    if (type == ZTYPE_TEXT) {
        // A plain text is one entry made of everything after the type word: a 7-byte value gives a
        // 5-byte entry.
        out.emplace_back(reinterpret_cast<const char*>(p + 2), size - 2);
        return out;
    }
    // The check comes first because the count and lengths used below are read from the value
    // itself. The argument 1 says that the type word is in front of the list; the constructor
    // below passes 0 with a pointer past it.
    if (zphListCheck(p, 1, size) != 0) VkThrowStatus(VKERR_CORRUPT);
    std::uint16_t n = zphListGetCount(p, 1);
    for (std::uint16_t i = 0; i < n; ++i) {
        const char* t = nullptr;
        std::uint16_t len = 0;
        if (ZSTATUS s = zphListGetEntry(p, 1, i, &t, &len)) VkThrowStatus(s & 0xFFFF);
        out.emplace_back(t, len);
    }
    return out;
}

}  // namespace

// ---- VkTextBody -------------------------------------------------------------------------

VkTextBody::VkTextBody(const void* value, std::uint16_t dataType, std::uint32_t count)
    : VkItemBody(nullptr, dataType, count + 2) {
    VK_ASSERT(dataType == ZTYPE_TEXT || dataType == ZTYPE_TEXT_LIST, kSource);
    // count leaves out the type word, for which the base class is given two bytes more: a 5-byte
    // text makes a 7-byte value, with the text starting at p + 2.
    std::uint8_t* p = LockPool();
    if (count) {
        VK_ASSERT(value != nullptr, kSource);
        std::memcpy(p + 2, value, count);
    }
    // An empty text counts as no entry and a non-empty one as a single entry; a list is counted
    // from its own header below.
    std::int32_t entries = count == 0 ? 0 : 1;
    // A list that does not fit in the bytes given is refused before anyone reads it.
    bool fits = true;
    if (dataType == ZTYPE_TEXT_LIST && count) {
        fits = zphListCheck(p + 2, 0, count) == 0;
        entries = fits ? zphListGetCount(p + 2, 0) : 0;
    }
    UnlockPool();
    // Thrown only after UnlockPool, so that the failure leaves no lock behind.
    if (!fits) VkThrowStatus(VKERR_CORRUPT);
    EntryCount = entries;
}

// The edit methods call this before touching the value, and return its status unchanged.
VKSTATUS VkTextBody::CheckBody() {
    if (!VkIsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (!HasValue()) return VkRaiseStatus(VKERR_ITEM_UNINITIALIZED);
    return 0;
}

std::uint32_t VkTextBody::GetCount() {
    // -1 means not counted yet. Later calls trust the cached number, so code that changes the
    // entries must also set EntryCount.
    if (EntryCount != -1) return static_cast<std::uint32_t>(EntryCount);
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    std::uint32_t n = 0;
    // No value, or a value of just the type word, counts as zero. A corrupt list throws, and this
    // reaches callers that otherwise report by status.
    if (HasValue() && ValueSize > 2) {
        if (DataType == ZTYPE_TEXT) {
            n = 1;
        } else {
            // A stored count or length that runs past the value is refused before any entry
            // is read.
            const std::uint8_t* p = LockPool();
            bool fits = zphListCheck(p, 1, ValueSize) == 0;
            n = fits ? zphListGetCount(p, 1) : 0;
            UnlockPool();
            if (!fits) VkThrowStatus(VKERR_CORRUPT);
        }
    }
    EntryCount = static_cast<std::int32_t>(n);
    return n;
}

// The index is not checked against the count here. It is ignored for a plain text and narrowed to
// 16 bits for a list, so callers keep it below GetCount.
VkString VkTextBody::GetEntry(std::uint32_t index) {
    if (!HasValue()) VkThrowStatus(VKERR_ITEM_UNINITIALIZED);
    // A whole block is read without a lock, which would write the appends kept aside into
    // the value (moving every text) at every read of a list built entry by entry.
    if (DataType == ZTYPE_TEXT_LIST && ValueBlockID.block == 0 && !LockedValue) {
        const char* t = nullptr;
        std::uint16_t len = 0;
        if (ZSTATUS s = zphListReadEntry(ValueBlockID.pool, 1, static_cast<std::uint16_t>(index), &t, &len))
            VkThrowStatus(s & 0xFFFF);
        return VkString::FromGMBCS(t, len);
    }
    std::uint8_t* p = LockPool();
    VkString text;
    if (DataType == ZTYPE_TEXT) {
        text = VkString::FromGMBCS(reinterpret_cast<const char*>(p + 2), ValueSize - 2);
    } else {
        const char* t = nullptr;
        std::uint16_t len = 0;
        ZSTATUS s = zphListGetEntry(p, 1, static_cast<std::uint16_t>(index), &t, &len);
        if (s) {
            // Released before the throw, since the unlock at the end is then not reached.
            UnlockPool();
            VkThrowStatus(s & 0xFFFF);
        }
        // Here t points into the locked value, so the string is made before UnlockPool.
        text = VkString::FromGMBCS(t, len);
    }
    UnlockPool();
    return text;
}

// Turns a list of at most one entry into a plain text in place. The result always fits: a list
// with one 5-byte entry takes 11 bytes (type word, count, length, text), the plain text 7.
VKSTATUS VkTextBody::ToSingleValue() {
    if (DataType != ZTYPE_TEXT_LIST || GetCount() >= 2) return 0;
    auto* p = static_cast<std::uint8_t*>(LockValue());
    // The entry is copied out first because its bytes lie in the area that is overwritten from p +
    // 2 on.
    std::string text;
    if (GetCount() == 1) {
        const char* t = nullptr;
        std::uint16_t len = 0;
        if (zphListGetEntry(p, 1, 0, &t, &len) == 0) text.assign(t, len);
    }
    DataType = ZTYPE_TEXT;
    // The type is kept both in the member and in the value's first two bytes, and the two must
    // agree.
    std::memcpy(p, &DataType, 2);
    std::memcpy(p + 2, text.data(), text.size());
    UnlockValue(false);
    // One empty entry becomes zero entries here, as an empty plain text counts as none.
    EntryCount = text.empty() ? 0 : 1;
    return SetValueSize(static_cast<std::uint32_t>(text.size()) + 2);
}

// Turns a plain text into a list with that text as its entry, or into a list without entries if
// the text is empty. The list is built in a new block, and the old value stays in place until the
// new one is complete.
VKSTATUS VkTextBody::ToList() {
    if (DataType != ZTYPE_TEXT) return 0;
    VK_ASSERT(ValueSize >= 2, kSource);
    std::uint32_t len = ValueSize - 2;
    std::string text(len, '\0');
    if (len) GetValueBytes(2, len, text.data());
    ZMEMHANDLE list = 0;
    std::uint16_t size = 0;
    if (ZSTATUS s = zphListAllocate(len ? 1 : 0, static_cast<std::uint16_t>(len), 1, &list, &size))
        return VkRaiseStatus(s & 0xFFFF);
    if (len) {
        ZSTATUS s = zphListPutEntry(zphMemLock(list), 1, 0, text.data(), static_cast<std::uint16_t>(len));
        // Unlocked before the status is looked at, so the block can be freed on failure and handed
        // over on success.
        zphMemUnlock(list);
        if (s) {
            zphMemFree(list);
            return VkRaiseStatus(s & 0xFFFF);
        }
    }
    // The value's block is about to be replaced, so a lock still held on it is given up first.
    UnlockValue(true);
    if (IsItemOfNote()) {
        if (VKSTATUS s = ReplaceValue(ZBLOCKID{list, 0}, size)) {
            zphMemFree(list);  // refused when the note took it
            return s;
        }
    } else {
        // The old block is freed only if this body owns it; otherwise it is merely let go. From
        // here on the body owns the new list.
        if ((Flags & kOwnsValue) && HasValue()) zphMemFree(ValueBlockID.pool);
        ValueBlockID = ZBLOCKID{list, 0};
        ValueSize = size;
        DataType = ZTYPE_TEXT_LIST;
        Flags |= kOwnsValue;
    }
    EntryCount = len ? 1 : 0;
    return 0;
}

// Runs an edit on a duplicate of the list and swaps the duplicate in if it succeeds. Until the
// swap this function owns the duplicate and frees it on each failure. The edit receives the
// address of the handle because zphListAddEntry takes it that way. newCount is stored as given,
// without a recount, so it must match what the edit does.
template <typename Edit>
VKSTATUS VkTextBody::EditList(Edit edit, std::uint32_t newCount) {
    UnlockValue(true);
    ZMEMHANDLE copy = 0;
    ZSTATUS s = zphListDuplicate(LockPool(), 1, &copy);
    UnlockPool();
    if (s) return VkRaiseStatus(s & 0xFFFF);
    std::uint16_t size = 0;
    if (ZSTATUS e = edit(&copy, &size)) {
        zphMemFree(copy);
        return VkRaiseStatus(e & 0xFFFF);
    }
    // The size is read from the finished list, whatever the edit left in its size argument, so
    // edits of several steps need not keep it right.
    size = zphListGetSize(zphMemLock(copy), 1);
    zphMemUnlock(copy);
    // Edited on a copy also when free-standing, so that a refused edit changes nothing.
    if (!IsItemOfNote()) {
        if ((Flags & kOwnsValue) && HasValue()) zphMemFree(ValueBlockID.pool);
        ValueBlockID = ZBLOCKID{copy, 0};
        ValueSize = size;
        Flags |= kOwnsValue;
        EntryCount = static_cast<std::int32_t>(newCount);
        SetModified(true);
        return 0;
    }
    if (VKSTATUS r = ReplaceValue(ZBLOCKID{copy, 0}, size)) {
        zphMemFree(copy);
        return r;
    }
    EntryCount = static_cast<std::int32_t>(newCount);
    return 0;
}

// An index equal to the count is valid and means the end. An entry's length is held in 16 bits,
// hence the bound of 0xFFFF on its bytes.
VKSTATUS VkTextBody::Insert(std::uint32_t index, const VkString& text) {
    if (VKSTATUS s = CheckBody()) return s;
    if (index > GetCount()) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    std::string bytes = itemBytes(text, true);
    if (bytes.size() > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    // Refused before anything changes: a list holds 65,535 entries in 65,535 bytes.
    const std::uint32_t single = ValueSize > 2 ? 2 + ValueSize - 2 : 0;
    // The size the value has, or will have, as a list. A text of 5 bytes has ValueSize 7, so
    // single is 7 and the list 4 + 7 = 11. Adding 3 bytes then needs 11 + 2 + 3 = 16, the 2 being
    // the new entry's length word. An empty text becomes a list of 4 bytes.
    const std::uint32_t listSize = DataType == ZTYPE_TEXT ? 4 + single : ValueSize;
    if (GetCount() >= 0xFFFF || listSize + 2 + bytes.size() > kMaxListSize) return VkRaiseStatus(ZERR_BAD_ARGUMENT);
    if (VKSTATUS s = ToList()) return VkRaiseStatus(s);
    std::uint32_t count = GetCount();
    // Only an insert ahead of existing entries pays for duplicating the whole list.
    if (index == count) return Append(bytes);
    return EditList(
        [&](ZMEMHANDLE* h, std::uint16_t* size) {
            return zphListAddEntry(h, 1, size, static_cast<std::uint16_t>(index), bytes.data(),
                                   static_cast<std::uint16_t>(bytes.size()));
        },
        count + 1);
}

// Appends go to the groupware interface's append, which writes a run of them into the
// value in one go when it is next read: one move of the texts for the run, not one per
// append. An item of a note grows through the note, which minds its summary room.
VKSTATUS VkTextBody::Append(const std::string& bytes) {
    // The list must fill a memory block of its own, because the free-standing append below is
    // given just the pool handle and no block within it.
    VK_ASSERT(ValueBlockID.block == 0, kSource);
    UnlockValue(true);
    // Taken before the append: counting afterwards could need a lock, which would write out the
    // pending appends. Setting EntryCount below keeps the count known through a run of them.
    const std::uint32_t count = GetCount();
    // Nothing is cut off here, as Insert has already refused more than 0xFFFF bytes.
    const auto len = static_cast<std::uint16_t>(bytes.size());
    if (IsItemOfNote()) {
        std::uint32_t size = 0;
        if (ZSTATUS s = zphItemAppendListEntry(NoteHandle(), ItemBlockID, bytes.data(), len, nullptr, &size))
            return VkRaiseStatus(s & 0xFFFF);
        ValueSize = size;
    } else {
        std::uint16_t size = 0;
        if (ZSTATUS s = zphListAppendEntry(ValueBlockID.pool, 1, bytes.data(), len, &size))
            return VkRaiseStatus(s & 0xFFFF);
        ValueSize = size;
    }
    EntryCount = static_cast<std::int32_t>(count + 1);
    SetModified(true);
    return 0;
}

VKSTATUS VkTextBody::Insert(std::uint32_t index, const VkText& other) {
    if (VKSTATUS s = CheckBody()) return s;
    if (index > GetCount()) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    VkTextBody* from = other.GetTextBody();
    if (!from) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (!from->HasValue()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint32_t k = from->GetCount();
    // Inserting a list without entries succeeds and changes nothing. A list inserted into itself
    // while empty also ends here.
    if (k == 0) return 0;
    // An empty target takes over the other value whole, so there is no need to build and edit a
    // list.
    if (GetCount() == 0) {
        if (VKSTATUS s = SetValue(other)) return s;
        EntryCount = static_cast<std::int32_t>(k);
        return 0;
    }
    // Copied out first: the other list may be this one.
    std::vector<std::string> entries =
        entriesOf(static_cast<const std::uint8_t*>(from->LockValue()), from->GetValueSize(), from->GetDataType());
    from->UnlockValue(false);
    if (VKSTATUS s = ToList()) return VkRaiseStatus(s);
    std::uint32_t count = GetCount();
    // Entry i goes in at index + i, which keeps their order: x, y inserted at 1 into a, b gives a,
    // x, y, b. All of them go into one duplicate, so a failure halfway adds none.
    return EditList(
        [&](ZMEMHANDLE* h, std::uint16_t* size) -> ZSTATUS {
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (ZSTATUS s = zphListAddEntry(h, 1, size, static_cast<std::uint16_t>(index + i), entries[i].data(),
                                                static_cast<std::uint16_t>(entries[i].size())))
                    return s;
            return 0;
        },
        count + static_cast<std::uint32_t>(entries.size()));
}

VKSTATUS VkTextBody::Delete(std::uint32_t index, std::uint32_t count) {
    if (VKSTATUS s = CheckBody()) return s;
    if (count == 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint32_t n = GetCount();
    // The sum is made in 64 bits because it could wrap in 32: index 1 with count 0xFFFFFFFF would
    // give 0 and pass the check.
    if (index >= n || std::uint64_t(index) + count > n) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    // A plain text has at most one entry, so after the range check this can only be index 0 with
    // count 1. Cutting the value to its type word removes it.
    if (DataType == ZTYPE_TEXT) {
        if (VKSTATUS s = SetValueSize(2)) return s;
        EntryCount = 0;
        return 0;
    }
    return EditList(
        [&](ZMEMHANDLE* h, std::uint16_t* size) -> ZSTATUS {
            if (count == n) return zphListRemoveAll(*h, 1, size);
            // The index stays the same because the later entries move down after each removal:
            // deleting 2 at index 1 from a, b, c, d takes b, then c.
            for (std::uint32_t i = 0; i < count; ++i)
                if (ZSTATUS s = zphListRemoveEntry(*h, 1, static_cast<std::uint16_t>(index), size)) return s;
            return 0;
        },
        n - count);
}

// Gives the first entry that compares equal. An empty search text is refused, so empty entries
// cannot be looked up. Without a match the result is a warning status and *index is left as it
// was.
VKSTATUS VkTextBody::Find(const VkString& text, std::uint32_t* index) {
    if (text.IsNull()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint32_t n = GetCount();
    for (std::uint32_t i = 0; i < n; ++i) {
        if (VkStringCompare(GetEntry(i), text, 0) == 0) {
            *index = i;
            return 0;
        }
    }
    return VKWARN_NO_MATCH;
}

VKSTATUS VkTextBody::SetEntry(std::uint32_t index, const VkString& text) {
    if (VKSTATUS s = CheckBody()) return s;
    if (index >= GetCount()) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    // The text is the whole value, so replacing its one entry means setting the value anew.
    if (DataType == ZTYPE_TEXT) return SetText(text, true);
    std::string bytes = itemBytes(text, true);
    if (bytes.size() > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    // The new text takes the old one's place in one edit of the copy: the list's bound and
    // a note's summary room see it instead of the old entry, never beside it, so that a
    // replace that does not grow the list is not refused at a full room.
    return EditList(
        [&](ZMEMHANDLE* h, std::uint16_t* size) -> ZSTATUS {
            // Removing first and adding at the same index leaves the other entries where they were
            // and the count unchanged.
            if (ZSTATUS s = zphListRemoveEntry(*h, 1, static_cast<std::uint16_t>(index), size)) return s;
            return zphListAddEntry(h, 1, size, static_cast<std::uint16_t>(index), bytes.data(),
                                   static_cast<std::uint16_t>(bytes.size()));
        },
        GetCount());
}

VKSTATUS VkTextBody::SetText(const VkString& text, bool convertLineFeeds) {
    if (VKSTATUS s = CheckBody()) return s;
    std::string bytes = itemBytes(text, convertLineFeeds);
    // 65533 is the 65535-byte limit of a value less the two bytes of the type word.
    if (bytes.size() > 65533) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    // Resized before the bytes are written, so that they have room. If the resize is refused, type
    // and count still describe the old value. A list loses all its entries here and becomes one
    // text.
    if (VKSTATUS s = SetValueSize(static_cast<std::uint32_t>(bytes.size()) + 2)) return s;
    SetDataType(ZTYPE_TEXT);
    if (!bytes.empty()) SetValueBytes(2, static_cast<std::uint32_t>(bytes.size()), bytes.data());
    EntryCount = bytes.empty() ? 0 : 1;
    return 0;
}

// ---- VkTextElement ----------------------------------------------------------------------

VkTextElement::VkTextElement(VkTextBody* body, std::uint32_t index) : TextBody(body), Index(index) {
    VK_ASSERT(body, kSource);
    // Index 0 is allowed even without entries; GetText then returns an empty string.
    VK_ASSERT(index == 0 || index < body->GetCount(), kSource);
    ++TextBody->RefCount;
}

VkTextElement::VkTextElement(const VkTextElement& other)
    : VkTamselClass(other), TextBody(other.TextBody), Index(other.Index) {
    ++TextBody->RefCount;
}

VkTextElement::~VkTextElement() {
    VK_ASSERT(TextBody->RefCount > 0, kSource);
    // The last holder deletes the body.
    if (--TextBody->RefCount == 0) delete TextBody;
}

VkString VkTextElement::GetText() const {
    VK_ASSERT(TextBody->GetDataType() == ZTYPE_TEXT || TextBody->GetDataType() == ZTYPE_TEXT_LIST, kSource);
    // A plain text ignores Index, and no entries give an empty string, so GetEntry is not called
    // where there is nothing to read.
    if (TextBody->GetDataType() == ZTYPE_TEXT || TextBody->GetCount() == 0)
        return TextBody->GetCount() == 0 ? VkString::FromGMBCS("", 0) : TextBody->GetEntry(0);
    return TextBody->GetEntry(Index);
}

VkTextElement& VkTextElement::operator=(const VkString& text) {
    if (VKSTATUS s = TextBody->SetEntry(Index, text)) VkThrowStatus(s);
    return *this;
}

// Copies the other element's text into this entry; it does not make this element refer to the
// other one. The text is taken out before the write, so both may belong to the same list.
VkTextElement& VkTextElement::operator=(const VkTextElement& other) { return *this = other.GetText(); }

// ---- VkText -----------------------------------------------------------------------------

std::uint32_t VkText::GetCount() const { return Body ? GetTextBody()->GetCount() : 0; }

VkTextElement VkText::operator[](std::uint32_t index) {
    if (!Body) {
        if (index > 0) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
        // The element is the only holder of this new body, and this VkText remains without one.
        return VkTextElement(new VkTextBody(nullptr, ZTYPE_TEXT, 0), 0);
    }
    if (index > 0 && index >= GetCount()) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
    return VkTextElement(GetTextBody(), index);
}

VKSTATUS VkText::Insert(std::uint32_t index, const VkString& text) {
    if (!Body) {
        // Without a body there are no entries, so 0 is the only valid position. The two zero bytes
        // below are the count word of an empty list.
        if (index != 0) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
        // A list from the start: as one text, an empty first entry would count as none.
        const std::uint8_t empty[2] = {0, 0};
        *this = new VkTextBody(empty, ZTYPE_TEXT_LIST, sizeof empty);
    }
    return GetTextBody()->Insert(index, text);
}

VKSTATUS VkText::Insert(std::uint32_t index, const VkText& other) {
    // With no body to insert into, the other value is simply taken over.
    if (!Body) return index == 0 ? SetValue(other) : VkRaiseStatus(VKERR_OUT_OF_RANGE);
    return GetTextBody()->Insert(index, other);
}

VkText& VkText::operator<<(const VkString& text) {
    // A failure is thrown because the operator returns the object for chaining and has no status
    // to give back.
    if (VKSTATUS s = Insert(GetCount(), text)) VkThrowStatus(s);
    return *this;
}

VkText& VkText::operator<<(const VkTextElement& element) {
    if (VKSTATUS s = Append(element)) VkThrowStatus(s);
    return *this;
}

VKSTATUS VkText::Delete(std::uint32_t index, std::uint32_t count) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetTextBody()->Delete(index, count);
}

VKSTATUS VkText::Find(const VkString& text, std::uint32_t* index) const {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!index) return VkRaiseStatus(VKERR_NULL_POINTER);
    return GetTextBody()->Find(text, index);
}

VKSTATUS VkText::GetText(VkString* result, const VkString& separator) const {
    if (!result) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Joined in a local string, so result may be the same object as separator, and is untouched if
    // reading an entry throws.
    VkString joined = VkString::FromGMBCS("", 0);
    std::uint32_t n = GetCount();
    for (std::uint32_t i = 0; i < n; ++i) {
        // The separator goes between entries only: a and b with ";" give a;b, and a single entry
        // gets none.
        if (i) joined += separator;
        joined += GetTextBody()->GetEntry(i);
    }
    *result = joined;
    return 0;
}

VKSTATUS VkText::SetValue(const VkText& other) {
    if (!VkIsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    VkTextBody* from = other.GetTextBody();
    // Taking the value of a text without a body drops this one's body too.
    if (!from) {
        ReleaseBody();
        return 0;
    }
    // Both already share one body, so there is nothing to copy.
    if (from == GetTextBody()) return 0;
    auto* bytes = static_cast<const std::uint8_t*>(from->LockValue());  // 0xC0000045 without value
    std::string copy(reinterpret_cast<const char*>(bytes), from->GetValueSize());
    from->UnlockValue(false);
    // An existing body is changed in place and not exchanged, so elements that hold it see the new
    // value.
    if (Body) return GetTextBody()->SetValue(other);
    // The copy starts with the type word, which the constructor adds itself, so it is given the
    // bytes from offset 2 and a size smaller by 2. The constructor checks and counts a list again.
    auto* body = new VkTextBody(copy.data() + 2, from->GetDataType(), static_cast<std::uint32_t>(copy.size() - 2));
    body->SetModified(true);
    *this = body;
    return 0;
}

VKSTATUS VkText::SetValue(const VkString& text, bool convertLineFeeds) {
    if (!VkIsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    // As above, an existing body is kept and rewritten; a new one is made only when there is none.
    if (Body) return GetTextBody()->SetText(text, convertLineFeeds);
    std::string bytes = itemBytes(text, convertLineFeeds);
    // The same limit as in SetText, needed here because the constructor does not check the length.
    if (bytes.size() > 65533) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    *this = new VkTextBody(bytes.data(), ZTYPE_TEXT, static_cast<std::uint32_t>(bytes.size()));
    return 0;
}
