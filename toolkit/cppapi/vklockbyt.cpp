// The paged byte array of OLE compound files, its byte-array face, and VkFile.

#include "toolkit/cppapi/vklockbyt.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vknoteb.h"

namespace {

// Applies when the environment setting is absent, zero or negative.
constexpr std::uint32_t kDefaultPageSize = 8192;
// The header holds little-endian words: the version 1 at offset 0, the page count at 4, the page
// size at 8 and the byte size at 16. WriteHeader leaves the rest zero. The page names follow
// directly, so three pages make 32 + 3 * 10 = 62 bytes.
constexpr std::uint32_t kHeaderLength = 32;  // structure 348
// WritePage makes names of eight characters, which leaves two zero bytes in a slot. A name that
// fills all ten has no terminator, so readers must bound its length.
constexpr std::uint32_t kPageNameLength = 10;
constexpr std::uint16_t kHostType = 0x0700;

// Stores the low byte first whatever the host's byte order: 0x2000 becomes 00 20 00 00. getU32 is
// its exact inverse.
void putU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t getU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

VkDatetime now() {
    ZTIME t{};
    zphTimeNow(&t);
    return VkDatetime(t);
}

// A time as the platform's file time, false for one that names no instant.
bool toFileTime(const VkDatetime& when, std::uint64_t* out) {
    const ZTIME* t = when.GetTIMEDATE();
    // The time counts hundredths of a second from 1, so 1 is midnight and 8640000 the last
    // hundredth of the day. Zero in either field, or a date of all ones, means that part is not
    // set.
    if (!t || t->date == 0 || t->date >= 0xFFFFFF || t->time == 0 || t->time > 8640000) return false;
    // Dates are Julian day numbers and 2440588 is 1 January 1970. For date 2440589 and time 151
    // this gives 86400 + 1 seconds, and the remaining 50 hundredths become 5000000 ticks of 100 ns
    // below. The added 11644473600 seconds move the origin from 1970 to 1601.
    std::int64_t seconds = (std::int64_t(t->date) - 2440588) * 86400 + (t->time - 1) / 100;
    std::int64_t ticks = (seconds + 11644473600ll) * 10000000ll + std::int64_t((t->time - 1) % 100) * 100000ll;
    // A date before 1601 has no file time, and the cast below would turn it into a huge one.
    if (ticks < 0) return false;
    *out = static_cast<std::uint64_t>(ticks);
    return true;
}

}  // namespace

// ---- VkExtendableFile -------------------------------------------------------------------------

VkExtendableFile::~VkExtendableFile() {
    // Close raises an error on a closed file, hence the test. The qualified call avoids virtual
    // dispatch during destruction. Nothing is flushed here, so changes not yet flushed are lost.
    if (FileState != kClosed) VkExtendableFile::Close();
}

VkNoteBody* VkExtendableFile::NoteBody() const { return Note.GetNoteBody(); }

// Forgets the page in memory only; its attachment stays in the note. A caller that still needs the
// name, as SetSize does, must save it first. Clearing the handle makes a second release harmless.
void VkExtendableFile::ReleasePage(VkExtendableFilePage& page) {
    if (page.Memory) zphMemFree(page.Memory);
    page.Memory = 0;
    page.Name = VkString();
    page.Changed = false;
}

// Each successful GetPage must be matched by one call of this, before the page can be released.
void VkExtendableFile::UnlockPage(std::uint32_t index) { zphMemUnlock(Pages[index].Memory); }

// Sets up an empty file in memory and writes nothing to the note; the attachments first appear
// with Flush.
VKSTATUS VkExtendableFile::Create(VkNote note, const VkString& name) {
    if (FileState != kClosed) return VkRaiseStatus(VKERR_OLE_ALREADY_OPEN);
    std::int32_t setting = zphGetEnvInt("HZF_LOCKBYTES_PAGESIZE");
    PageSize = setting > 0 ? static_cast<std::uint32_t>(setting) : kDefaultPageSize;
    ByteSize = 0;
    for (VkExtendableFilePage& p : Pages) ReleasePage(p);
    Pages.clear();
    Name = name;
    Note = note;
    Created = Modified = now();
    // A note without a body is accepted here with class and privileges of zero, but Flush refuses
    // to work until there is one.
    VkNoteBody* body = NoteBody();
    NoteClass = body ? body->GetNoteClass() : 0;
    Privileges = body ? body->GetPrivileges() : 0;
    FileState = kCreated;
    return 0;
}

// Reads only the header. Page contents are fetched by GetPage when they are first needed.
VKSTATUS VkExtendableFile::Open(VkNote note, const VkString& name) {
    if (FileState != kClosed) return VkRaiseStatus(VKERR_OLE_ALREADY_OPEN);
    VkNoteBody* body = note.GetNoteBody();
    if (!body) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    VkAttachment header;
    if (VKSTATUS s = body->GetAttachment(name, &header)) return s;
    ZMEMHANDLE bytes = 0;
    VkAttachmentBody* hb = header.GetAttachmentBody();
    if (VKSTATUS s = hb->ReadObject(0, hb->GetFileSize(), &bytes)) return s;
    std::uint32_t size = 0;
    zphMemSize(bytes, &size);
    const auto* p = static_cast<const std::uint8_t*>(zphMemLock(bytes));
    // From here errors are collected instead of returned, so that every outcome passes the unlock
    // and free at the end.
    VKSTATUS status = 0;
    std::uint32_t count = 0, pageSize = 0, byteSize = 0;
    // The length comes first, because the fields read below lie within these 32 bytes.
    if (size < kHeaderLength) status = VKERR_CORRUPT;
    else if (getU32(p) != 1) status = VKERR_OLE_STORAGE_VERSION;
    else {
        // The count is untested until it is compared with the block's size below. That product is
        // formed in 64 bits: 429496730 names of 10 bytes would wrap to 4 in 32 bits and pass.
        count = getU32(p + 4);
        pageSize = getU32(p + 8);
        byteSize = getU32(p + 16);
        // A header must list every page it counts, and pages must hold bytes.
        if (pageSize == 0 || std::uint64_t(count) * kPageNameLength > size - kHeaderLength) status = VKERR_CORRUPT;
    }
    if (status == 0) {
        // The members change only once the header has been accepted, so a refused one leaves the
        // object closed and free for another try.
        Pages.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            const char* slot = reinterpret_cast<const char*>(p + kHeaderLength + i * kPageNameLength);
            VkExtendableFilePage page;
            // An empty slot leaves the name null, which marks a page that has no attachment yet.
            // GetPage gives such a page a fresh block.
            std::size_t n = strnlen(slot, kPageNameLength);
            if (n) page.Name = VkString::FromGMBCS(slot, static_cast<std::uint32_t>(n));
            Pages.push_back(page);
        }
        PageSize = pageSize;
        // A stored byte size of zero is taken as all pages being full: three pages of 8192 give
        // 24576.
        ByteSize = byteSize ? byteSize : count * pageSize;
        Name = name;
        Created = hb->GetCreated();
        Modified = hb->GetModified();
        Note = note;
        NoteClass = body->GetNoteClass();
        Privileges = body->GetPrivileges();
        FileState = kOpened;
    }
    zphMemUnlock(bytes);
    zphMemFree(bytes);
    return status ? VkRaiseStatus(status) : 0;
}

// Loads a page on first use and returns it locked. An index past the end is returned as a plain
// status, not raised, because ReadAt treats it as the end of the data.
VKSTATUS VkExtendableFile::GetPage(std::uint32_t index, std::uint8_t** bytes) {
    if (index >= Pages.size()) return VKERR_OLE_PAGE_INDEX;
    VkExtendableFilePage& page = Pages[index];
    if (!page.Memory) {
        ZMEMHANDLE block = 0;
        if (page.Name.IsNull()) {
            if (zphMemAlloc(0, PageSize, &block)) return VkRaiseStatus(VKERR_NO_MEMORY);
        } else {
            VkNoteBody* body = NoteBody();
            VkAttachment attachment;
            if (!body) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
            if (VKSTATUS s = body->GetAttachment(page.Name, &attachment)) return s;
            if (VKSTATUS s = attachment.GetAttachmentBody()->ReadObject(0, PageSize, &block)) return s;
            std::uint32_t got = 0;
            zphMemSize(block, &got);
            // A short page reads as zeros after its bytes.
            if (got < PageSize && zphMemRealloc(block, PageSize)) {
                zphMemFree(block);
                return VkRaiseStatus(VKERR_NO_MEMORY);
            }
        }
        // Set only after the block is complete, so a failed load leaves the page unloaded and the
        // next call tries again.
        page.Memory = block;
    }
    *bytes = static_cast<std::uint8_t*>(zphMemLock(page.Memory));
    return 0;
}

namespace {

// Walks [offset, offset + count) page by page, handing each piece to f(index, start, piece, doneSoFar).
template <typename F>
VKSTATUS walkPages(std::uint32_t pageSize, std::uint32_t offset, std::uint32_t count, std::uint32_t* done, F f) {
    *done = 0;
    // The counter moves only after a piece has succeeded, so on an error it holds exactly the
    // bytes finished before it.
    while (*done < count) {
        std::uint32_t index = offset / pageSize, start = offset % pageSize;
        // Cuts at the page's end or the request's end, whichever comes first. With pages of 8192,
        // offset 8000 and count 500, the first piece is 192 bytes at 8000 in page 0, the second
        // 308 bytes at 0 in page 1.
        std::uint32_t piece = std::min(pageSize - start, count - *done);
        if (VKSTATUS s = f(index, start, piece, *done)) return s;
        *done += piece;
        offset += piece;
    }
    return 0;
}

}  // namespace

VKSTATUS VkExtendableFile::ReadAt(std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    return walkPages(PageSize, offset, count, done,
                     [&](std::uint32_t index, std::uint32_t start, std::uint32_t piece, std::uint32_t at) -> VKSTATUS {
                         std::uint8_t* page = nullptr;
                         VKSTATUS s = GetPage(index, &page);
                         // Running out of pages is no failure for a reader: it becomes a warning,
                         // and the bytes copied so far stay counted.
                         if (s == VKERR_OLE_PAGE_INDEX) return VKWARN_OLE_END_OF_DATA;
                         if (s) return s;
                         std::memcpy(out + at, page + start, piece);
                         UnlockPage(index);
                         return 0;
                     });
}

VKSTATUS VkExtendableFile::WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    return walkPages(PageSize, offset, count, done,
                     [&](std::uint32_t index, std::uint32_t start, std::uint32_t piece, std::uint32_t at) -> VKSTATUS {
                         // Grows the file by the one page directly behind the last. With two
                         // pages, index 2 is added, while a write that starts at index 3 fails in
                         // GetPage; SetSize must create the pages between first.
                         if (index == Pages.size()) Pages.push_back(VkExtendableFilePage{});
                         std::uint8_t* page = nullptr;
                         if (VKSTATUS s = GetPage(index, &page)) return s;
                         std::memcpy(page + start, in + at, piece);
                         // Only marked pages are written by Flush. The mark also implies that the
                         // page is in memory, which WritePage relies on.
                         Pages[index].Changed = true;
                         UnlockPage(index);
                         return 0;
                     });
}

VKSTATUS VkExtendableFile::DeleteAttachmentNamed(const VkString& name) {
    VkNoteBody* body = NoteBody();
    if (!body) return VKERR_NOTE_NOT_OPEN;
    // An attachment that is already gone counts as deleted, so a clean-up that stopped halfway can
    // be run again.
    if (!body->HasAttachment(name)) return 0;
    VkThrowModeScope quiet(false);
    return body->DeleteAttachment(name, false);
}

VKSTATUS VkExtendableFile::SetSize(std::uint32_t size) {
    // Rounds up to whole pages: with 8192, a size of 8192 needs one page, 8193 two and 0 none. The
    // sum is taken in 64 bits since it would wrap for sizes close to 4 GB.
    std::uint32_t needed = PageSize ? static_cast<std::uint32_t>((std::uint64_t(size) + PageSize - 1) / PageSize) : 0;
    while (Pages.size() > needed) {
        VkExtendableFilePage& last = Pages.back();
        // The name is saved before ReleasePage clears it. The attachment itself must wait for
        // Flush, as the header stored in the note still lists it. Pages never written have no name
        // and nothing to delete.
        if (!last.Name.IsNull()) Dropped.push_back(last.Name);
        ReleasePage(last);
        Pages.pop_back();
    }
    while (Pages.size() < needed) Pages.push_back(VkExtendableFilePage{});
    // Makes Flush write a new header even when no page has changed. It is only ever set here, so
    // going back to the former size does not cancel it.
    if (size != ByteSize || !Dropped.empty()) SizeChanged = true;
    ByteSize = size;
    return 0;
}

// Stores the page under a new name and never over its old attachment. The old set thus stays whole
// until Flush has a new header in place.
VKSTATUS VkExtendableFile::WritePage(VkExtendableFilePage& page) {
    VkNoteBody* body = NoteBody();
    std::string name;
    // Draws names until one is free in the note.
    do {
        char made[16];
        std::snprintf(made, sizeof made, "STG%05d", std::rand() % 100000);
        name = made;
    } while (body->HasAttachment(VkString::FromGMBCS(name.c_str())));
    VkString newName = VkString::FromGMBCS(name.c_str());
    VkAttachment attachment;
    VkThrowModeScope quiet(false);
    if (VKSTATUS s =
            body->CreateAttachmentObject(newName, PageSize, kHostType, &attachment, newName, false, false, false,
                                         static_cast<std::uint16_t>(NoteClass), static_cast<std::uint16_t>(Privileges)))
        return s;
    VKSTATUS s = attachment.GetAttachmentBody()->WriteObject(0, PageSize, page.Memory);
    // The half-made attachment is removed and the page left without name or mark. Flush puts both
    // back from its own lists.
    if (s) {
        body->DeleteAttachment(&attachment, false);
        page.Name = VkString();
        page.Changed = false;
        return s;
    }
    page.Name = newName;
    page.Changed = false;
    return 0;
}

VKSTATUS VkExtendableFile::WriteHeader() {
    // The zero fill matters: it pads short names and leaves an empty slot for a page without a
    // name, which Open reads back as such.
    std::vector<std::uint8_t> bytes(kHeaderLength + Pages.size() * kPageNameLength, 0);
    putU32(&bytes[0], 1);
    putU32(&bytes[4], static_cast<std::uint32_t>(Pages.size()));
    putU32(&bytes[8], PageSize);
    putU32(&bytes[16], ByteSize);
    for (std::size_t i = 0; i < Pages.size(); ++i)
        if (!Pages[i].Name.IsNull())
            std::memcpy(&bytes[kHeaderLength + i * kPageNameLength], Pages[i].Name.GetTextPtr(),
                        std::min<std::uint32_t>(Pages[i].Name.GetByteCount(), kPageNameLength));
    VkNoteBody* body = NoteBody();
    VkAttachment header;
    VkThrowModeScope quiet(false);
    // The new header takes the same name as the old one, which is still in the note at this point.
    // On a failed write it is therefore deleted through its handle, since the name would not tell
    // the two apart.
    if (VKSTATUS s = body->CreateAttachmentObject(Name, static_cast<std::uint32_t>(bytes.size()), kHostType, &header,
                                                  Name, false, false, false, static_cast<std::uint16_t>(NoteClass),
                                                  static_cast<std::uint16_t>(Privileges)))
        return s;
    if (VKSTATUS s =
            header.GetAttachmentBody()->WriteBytes(0, static_cast<std::uint32_t>(bytes.size()), bytes.data())) {
        body->DeleteAttachment(&header, false);
        return s;
    }
    return 0;
}

// Writes in an order that keeps a usable set in the note: new pages, then the new header, then the
// deletion of what they replace. If page 0 was STG00012 and is rewritten as STG04711, STG00012
// goes only after a header naming STG04711 is stored.
VKSTATUS VkExtendableFile::Flush() {
    VkNoteBody* body = NoteBody();
    if (FileState == kClosed || !body) return VkRaiseStatus(VKERR_OLE_NOT_OPEN);
    std::vector<VkString> before, written, replaced;
    // Taken before any page is written, so that the undo at the end can restore each name by its
    // index.
    for (const VkExtendableFilePage& p : Pages) before.push_back(p.Name);
    // The old header is kept by handle: the new one takes the same name.
    VkAttachment oldHeader;
    bool isNew = false;
    {
        VkThrowModeScope quiet(false);
        VKSTATUS found = body->GetAttachment(Name, &oldHeader);
        // No match just means that this is the first flush, with no old header to delete. Any
        // other failure ends the flush before anything is written.
        if (found == VKERR_NO_MATCH) isNew = true;
        else if (found) return VkRaiseStatus(found);
    }
    VKSTATUS status = 0;
    std::vector<std::size_t> rewritten;
    for (std::size_t i = 0; i < Pages.size() && status == 0; ++i) {
        VkExtendableFilePage& page = Pages[i];
        if (!page.Changed) continue;
        // The old name has to be noted first, because WritePage overwrites it.
        replaced.push_back(page.Name);
        status = WritePage(page);
        // Recorded even when the write failed, since WritePage may have cleared that page's mark
        // and the undo must set it again.
        rewritten.push_back(i);
        if (status == 0) written.push_back(page.Name);
    }
    // With no changed page and no change of size the stored header is still right, and nothing is
    // written.
    if (rewritten.empty() && !SizeChanged) return status ? VkRaiseStatus(status) : 0;
    if (status == 0) status = WriteHeader();
    // Once the new header is stored there is no way back: a failed deletion is reported, but the
    // new pages are kept.
    if (status == 0) {
        if (!isNew) {
            for (const VkString& name : replaced)
                if (!name.IsNull() && status == 0) status = DeleteAttachmentNamed(name);
            if (status == 0) {
                VkThrowModeScope quiet(false);
                status = body->DeleteAttachment(&oldHeader, false);
            }
        }
        // The new header no longer lists the dropped pages.
        for (const VkString& name : Dropped)
            if (status == 0) status = DeleteAttachmentNamed(name);
        // Cleared only after every deletion worked. Otherwise the dropped names and the size flag
        // remain, so the next flush goes through them again.
        if (status == 0) {
            Dropped.clear();
            SizeChanged = false;
            Modified = now();
            return 0;
        }
        return VkRaiseStatus(status);
    }
    // Undo: what this flush wrote goes, the pages take their old names back and stay
    // changed, so that the note keeps the old set and a later flush writes them again.
    for (const VkString& name : written) DeleteAttachmentNamed(name);
    for (std::size_t i = 0; i < Pages.size(); ++i) Pages[i].Name = before[i];
    for (std::size_t i : rewritten) Pages[i].Changed = true;
    return VkRaiseStatus(status);
}

// Discards everything in memory without writing it; call Flush first to keep changes. Afterwards
// the object can be created or opened again.
VKSTATUS VkExtendableFile::Close() {
    if (FileState == kClosed) return VkRaiseStatus(VKERR_OLE_NOT_OPEN);
    Name = VkString();
    ByteSize = PageSize = 0;
    FileState = kClosed;
    // Pages hold raw memory handles, so they are released one by one before the list is emptied.
    for (VkExtendableFilePage& p : Pages) ReleasePage(p);
    Pages.clear();
    Dropped.clear();
    SizeChanged = false;
    Note = VkNote();
    return 0;
}

// ---- VkLockBytes --------------------------------------------------------------------------------

VkLockBytes::~VkLockBytes() { delete File; }

// Success adds a reference that the caller must release. For an unknown interface the output is
// set to null.
HRESULT VkLockBytes::QueryInterface(std::string_view iid, void** out) {
    if (!out) return E_INVALIDARG;
    // Interface ids are compared as text without regard to case, as their hex digits may come in
    // either.
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                                  [](char x, char y) { return std::toupper(x) == std::toupper(y); });
    };
    if (same(iid, kIUnknown) || same(iid, kILockBytes)) {
        AddRef();
        *out = this;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t VkLockBytes::AddRef() { return ++RefCount; }

std::uint32_t VkLockBytes::Release() {
    if (RefCount > 0) --RefCount;
    // Copied because the object no longer exists when the value is returned.
    std::uint32_t left = RefCount;
    if (left == 0) {
        // Closing a file that is not open would raise an error. Close does not flush, so the last
        // holder must call Flush before letting go.
        if (File && File->GetState() != VkExtendableFile::kClosed) {
            VkThrowModeScope quiet(false);
            File->Close();
        }
        delete this;
    }
    return left;
}

HRESULT VkLockBytes::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) {
    // The count is optional. It is zeroed first so that it is also right on the early exits.
    if (done) *done = 0;
    if (!File) return E_FAIL;
    // The file works with 32-bit offsets, so 0x100000000 and above are refused rather than cut
    // down to a wrong position.
    if (!buffer || (offset >> 32)) return E_INVALIDARG;
    std::uint32_t n = 0;
    VKSTATUS s;
    {
        VkThrowModeScope quiet(false);
        s = File->ReadAt(static_cast<std::uint32_t>(offset), buffer, count, &n);
    }
    if (done) *done = n;
    // A read across the end succeeds with a short count. With a single page of 8192, asking for
    // 500 bytes at 8000 returns S_OK and 192.
    if (s == 0 || s == VKWARN_OLE_END_OF_DATA) return S_OK;
    return n == count ? E_FAIL : STG_E_READFAULT;
}

HRESULT VkLockBytes::WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (done) *done = 0;
    if (!File) return E_FAIL;
    if (!buffer || (offset >> 32)) return E_INVALIDARG;
    std::uint32_t n = 0;
    VKSTATUS s;
    {
        VkThrowModeScope quiet(false);
        s = File->WriteAt(static_cast<std::uint32_t>(offset), buffer, count, &n);
    }
    // Set on failure too, so the caller learns how many bytes reached the pages before the error.
    if (done) *done = n;
    if (s == 0) return S_OK;
    return n == count ? E_FAIL : STG_E_WRITEFAULT;
}

HRESULT VkLockBytes::Flush() {
    if (!File) return E_FAIL;
    VkThrowModeScope quiet(false);
    // The detailed status is folded into E_FAIL; callers of this interface see only success or
    // failure.
    return File->Flush() ? E_FAIL : S_OK;
}

HRESULT VkLockBytes::SetSize(std::uint64_t size) {
    if (!File) return E_FAIL;
    if (size >> 32) return E_INVALIDARG;
    VkThrowModeScope quiet(false);
    return File->SetSize(static_cast<std::uint32_t>(size)) ? E_FAIL : S_OK;
}

HRESULT VkLockBytes::Size(std::uint64_t* size) {
    if (!File) return E_FAIL;
    if (!size) return STG_E_INVALIDPOINTER;
    *size = File->GetByteSize();
    return S_OK;
}

// Region locking is not offered; both calls refuse whatever their arguments.
HRESULT VkLockBytes::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) { return STG_E_INVALIDFUNCTION; }

HRESULT VkLockBytes::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) { return STG_E_INVALIDFUNCTION; }

HRESULT VkLockBytes::Stat(VkLockBytesStat* out, std::uint32_t) {
    if (!File) return E_FAIL;
    if (!out) return STG_E_INVALIDPOINTER;
    *out = VkLockBytesStat{};
    out->Type = STGTY_LOCKBYTES;
    out->Size = File->GetByteSize();
    // All three times must convert; a single one that is not fully set fails the call, after type
    // and size have already been filled in.
    if (!toFileTime(File->GetModified(), &out->Modified) || !toFileTime(File->GetCreated(), &out->Created) ||
        !toFileTime(now(), &out->Accessed)) {
        VkThrowModeScope quiet(false);
        VkRaiseStatus(VKERR_DATETIME_CONVERSION);
        return E_FAIL;
    }
    // The two modes differ only in the bit 0x1000, which is STGM_CREATE and is set for a file made
    // by Create rather than Open.
    out->Mode = File->GetState() == VkExtendableFile::kCreated ? 0x11012u : 0x10012u;
    return S_OK;
}

VKSTATUS VkLockBytes::Create(VkNote note, const VkString& name) {
    // A fresh object starts out closed, which File->Create demands. Deleting the former one closes
    // it without a flush, so its unflushed changes are lost.
    delete File;
    File = new VkExtendableFile();
    return File->Create(note, name);
}

VKSTATUS VkLockBytes::Open(VkNote note, const VkString& name) {
    delete File;
    File = new VkExtendableFile();
    return File->Open(note, name);
}

// ---- VkFile ---------------------------------------------------------------------------------------

VkFile::~VkFile() {
    if (Stream) std::fclose(Stream);
}

VKSTATUS VkFile::Open(std::uint32_t mode) {
    // Modes 0 to 3 are binary and 4 to 7 the same four as text: read, update, truncate, append.
    // Modes 2 and 6 empty an existing file.
    static const char* const kModes[] = {"rb", "r+b", "w+b", "a+b", "r", "r+", "w+", "a+"};
    if (mode > 7) return VkRaiseStatus(VKERR_BAD_FILE_MODE);
    // Opening again drops the stream already open, so that its descriptor is not lost.
    if (Stream) std::fclose(Stream);
    Stream = std::fopen(Path.GetPlatformText(), kModes[mode]);
    return Stream ? 0 : VkRaiseStatus(VKERR_OPEN_FILE);
}

VKSTATUS VkFile::Close() {
    std::FILE* s = Stream;
    // The member is cleared before fclose, because the stream is gone even if closing reports an
    // error and the destructor must not close it twice.
    Stream = nullptr;
    if (!s || std::fclose(s) != 0) return VkRaiseStatus(VKERR_CLOSE_FILE);
    return 0;
}

// Measures by seeking to the end, then rewinds. The former position is not restored, so a caller
// in the middle of the file must seek back itself.
VKSTATUS VkFile::GetSize(std::uint32_t* size) {
    if (!Stream || std::fseek(Stream, 0, SEEK_END) != 0) return VkRaiseStatus(VKERR_SET_FILE_OFFSET);
    long at = std::ftell(Stream);
    if (at < 0) return VkRaiseStatus(VKERR_GET_FILE_OFFSET);
    if (std::fseek(Stream, 0, SEEK_SET) != 0) return VkRaiseStatus(VKERR_SET_FILE_OFFSET);
    *size = static_cast<std::uint32_t>(at);
    return 0;
}

VKSTATUS VkFile::Read(std::uint32_t count, void* buffer) {
    // Asks for one item of count bytes, so a short read is an error as a whole. For a count of
    // zero fread returns 0, which is why that case is taken as success, even without a stream.
    if (!Stream || std::fread(buffer, count, 1, Stream) != 1) return count ? VkRaiseStatus(VKERR_READ_FILE) : 0;
    return 0;
}

VKSTATUS VkFile::Seek(long offset, int origin) {
    if (!Stream || std::fseek(Stream, offset, origin) != 0) return VkRaiseStatus(VKERR_SET_FILE_OFFSET);
    return 0;
}
