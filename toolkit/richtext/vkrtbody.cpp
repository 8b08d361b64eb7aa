// The rich-text item: reading its values into a tree, committing the tree into blocks of
// at most 40,960 bytes, and writing those back as the note's items.

#include "toolkit/richtext/vkrtbody.h"

#include <algorithm>
#include <cstring>

#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtedit.h"
#include "toolkit/richtext/vkrtparse.h"
#include "toolkit/richtext/vkrtrec.h"
#include "toolkit/richtext/vktable.h"

namespace {

// Keeps one rich-text value as stored items, as a tree built from them on first demand, and as
// memory blocks ready for a note. Initialize builds the tree; Commit lays it out through
// GetRecordPlace and TrimBlocks, and WriteBlocks turns the result into items. WriteRecords fills
// blocks from raw bytes by the same placing rules, while CopyItemsAs renames stored items without
// parsing. The methods share the block list, MBIndex as the block being filled, and OwnedHandles,
// which lists the memory this body must free until a note takes it over.
constexpr const char* kSource = "vkrtbody";
// As MBIndex, this value means that FirstBlock is being filled; any other value is an index into
// Blocks.
constexpr std::uint32_t kUnused = 65535;

bool isNull(ZBLOCKID id) { return id.pool == 0 && id.block == 0; }

// The reader takes a cell only inside a table: a tree with one elsewhere would be written
// as records that no longer read.
bool cellsOnlyInTables(const VkRTBaseContainerBody* tree) {
    VkRTObject child;
    for (tree->GetFirstChild(&child); !child.IsNull(); child = vkrtedit::NextOf(child)) {
        if (child.IsType(VKRTTYPE_TABLE_CELL) && !tree->IsType(VKRTTYPE_TABLE)) return false;
        const VkRTBaseContainerBody* inner = vkrtedit::TreeOf(child);
        // Text runs are not searched. Other containers are walked to the bottom, and the first
        // misplaced cell ends the whole search.
        if (inner && !child.IsType(VKRTTYPE_STYLIZED_TEXT) && !cellsOnlyInTables(inner)) return false;
    }
    return true;
}

}  // namespace

// ---- Construction and life -------------------------------------------------------

VkRichTextBody::VkRichTextBody() : VkItemBody() { DataType = ZTYPE_COMPOSITE; }

VkRichTextBody::VkRichTextBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags,
                               ZBLOCKID value, std::uint32_t size)
    : VkItemBody(note, item, dataType, itemFlags, value, size) {
    // Only the first value is attached here. The further items of the same value arrive through
    // RegisterItem and have to come in stored order, since ValueBlocks reads them in that order.
    if (!isNull(value) && size > 0) FirstBlock.Attach(value.pool, value.block, size);
}

VkRichTextBody::~VkRichTextBody() { VkRichTextBody::Close(); }

void VkRichTextBody::FreeHandles(std::vector<ZMEMHANDLE>& handles) {
    for (ZMEMHANDLE h : handles) zphMemFree(h);
    // Clearing the list keeps a second call from freeing the same handles again.
    handles.clear();
}

VKSTATUS VkRichTextBody::Close() {
    if (RTClosed) return VKWARN_NOT_OPEN;
    // The flag is set before anything is torn down, so a call that comes back here during the
    // closing returns at once. The destructor after an explicit Close ends the same way.
    RTClosed = 1;
    if (auto* root = dynamic_cast<VkRTContainerBody*>(Root.GetRTObjectBody())) {
        // The root is detached first because others may still hold it, and it must not reach back
        // into a body that is going away.
        root->DetachFromRichText();
        if (!root->IsClosed()) root->Close();
    }
    Root = VkRTContainer();
    Items.clear();
    Blocks.clear();
    // The block views let go of the memory before the handles behind them are freed. Free on a
    // block gives up the view only, as TrimBlocks shows by attaching the same handle again.
    FirstBlock.Free();
    FreeHandles(OwnedHandles);
    OwnFonts = VkFontTable();
    return IsOpen() ? VkItemBody::Close() : 0;
}

VKSTATUS VkRichTextBody::CheckOpen() const { return RTClosed ? VkRaiseStatus(VKERR_CLOSED) : 0; }

VKSTATUS VkRichTextBody::RegisterItem(ZBLOCKID item, ZBLOCKID value, std::uint32_t size) {
    VkAssertionFailed(GetClassID() == VKCLASSID_RICHTEXTBODY ? 1 : 0, "GetClassID() == VKCLASS_VKRICHTEXTBODY", kSource,
                      __LINE__);
    Items.push_back(Entry{item, value, size});
    return 0;
}

bool VkRichTextBody::IsModified() const {
    if (RTClosed) return false;
    // Commit clears the root's own flag, so Unwritten carries the change until the blocks have
    // reached the note. Without a tree, the item's flag decides.
    if (!Root.IsNull()) return Unwritten || Root.IsModified();
    return VkItemBody::IsModified();
}

std::uint32_t VkRichTextBody::GetRichTextSize() {
    if (ParseState == 2 && !RTClosed) {
        VKSTATUS status = Commit();
        if (VkIsError(status)) VkThrowStatus(status);
    }
    if (TotalSize) return TotalSize;
    // Each value starts with a 2-byte type word that is not part of the records: values of 1002
    // and 502 bytes give 1500.
    std::uint32_t size = FirstBlock.GetSize() >= 2 ? FirstBlock.GetSize() - 2 : 0;
    for (const Entry& entry : Items) size += entry.size >= 2 ? entry.size - 2 : 0;
    return size;
}

// Gives the value as views on existing memory, in order. After a commit these are the committed
// blocks, before it the stored items; the views are good only as long as that memory is kept.
std::vector<std::unique_ptr<VkMemoryBlock>> VkRichTextBody::ValueBlocks() const {
    std::vector<std::unique_ptr<VkMemoryBlock>> out;
    auto attached = [](const VkMemoryBlock& source, std::uint32_t size) {
        auto block = std::make_unique<VkMemoryBlock>();
        block->Attach(source.GetHandle(), source.GetOffset(), size);
        return block;
    };
    if (FirstBlock.GetSize())
        out.push_back(attached(FirstBlock, Committed && FirstBlockUsed ? FirstBlockUsed : FirstBlock.GetSize()));
    if (Committed) {
        for (const Further& further : Blocks)
            if (further.block && further.used) out.push_back(attached(*further.block, further.used));
    } else {
        for (const Entry& entry : Items) {
            auto block = std::make_unique<VkMemoryBlock>();
            block->Attach(entry.value.pool, entry.value.block, entry.size);
            out.push_back(std::move(block));
        }
    }
    return out;
}

// ---- Reading ---------------------------------------------------------------------

VKSTATUS VkRichTextBody::Initialize() {
    if (RTClosed) return VkRaiseStatus(VKERR_CORRUPT);
    // State 1 means that reading is under way and 2 that the tree is complete. Both return at
    // once, so a call made during reading does not start a second one.
    if (ParseState) return 0;
    ParseState = 1;
    auto* root = new VkRTContainerBody(0);
    root->AttachToRichText(this);
    Root = VkRTContainer(root);
    std::vector<std::unique_ptr<VkMemoryBlock>> blocks = ValueBlocks();
    std::vector<const VkMemoryBlock*> values;
    for (auto& block : blocks) {
        // Two bytes or fewer hold no record, so such a value is passed over without its type word
        // being checked.
        if (block->GetSize() <= 2) continue;
        // A value whose last record lacks its pad byte is read from a copy that has it,
        // so that the record is taken and no record reaches past its value.
        if (block->GetSize() & 1) {
            const std::uint32_t size = block->GetSize();
            // A value of 13 bytes becomes 14 with a 0 at the end. Writing the whole copy also puts
            // back the original type word over the one from NewBlock, so a wrong type is still
            // refused by the reader.
            std::vector<unsigned char> bytes(size + 1, 0);
            auto padded = std::make_unique<VkMemoryBlock>();
            VKSTATUS status = block->Read(size, bytes.data(), 0);
            if (!VkIsError(status)) status = NewBlock(size + 1, padded.get());
            if (!VkIsError(status)) status = padded->Write(size + 1, bytes.data(), 0);
            if (VkIsError(status)) {
                root->Close();
                Root = VkRTContainer();
                ParseState = 0;
                return status;
            }
            block = std::move(padded);
        }
        // The reader gets bare pointers into the list of blocks, so the padded copy has to replace
        // its original before the pointer is taken.
        values.push_back(block.get());
    }
    VKSTATUS status = VkRTReadValues(root, values.data(), std::uint32_t(values.size()), this);
    // Going back to state 0 with an empty root lets a later call try again, and keeps a half-read
    // tree from being committed.
    if (VkIsError(status)) {
        root->Close();
        Root = VkRTContainer();
        ParseState = 0;
        return status;
    }
    ParseState = 2;
    return 0;
}

const VkRTContainer& VkRichTextBody::GetContainer() {
    // The status of the read is not passed on; after a failure the caller gets a null container
    // and has to test for it.
    if (!RTClosed && ParseState == 0) Initialize();
    return Root;
}

VKSTATUS VkRichTextBody::GetCursor(VkRTCursor* out) {
    if (VKSTATUS s = CheckOpen()) return s;
    if (ParseState == 0) {
        VKSTATUS status = Initialize();
        if (VkIsError(status)) return status;
    }
    if (Root.IsNull() || !Root.IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    return Root.GetStartCursor(out);
}

VKSTATUS VkRichTextBody::ReadValue(std::uint32_t offset, std::uint32_t length, void* destination) {
    if (VKSTATUS s = CheckOpen()) return s;
    if (!destination && length) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // The records of an edited tree are those it commits, not the stored ones.
    if (ParseState == 2 && !Root.IsNull() && Root.IsModified()) {
        VKSTATUS status = Commit();
        if (VkIsError(status)) return status;
    }
    auto* out = static_cast<unsigned char*>(destination);
    std::uint32_t at = 0;  // start of the current block's records in the whole value
    for (const auto& block : ValueBlocks()) {
        const std::uint32_t records = block->GetSize() >= 2 ? block->GetSize() - 2 : 0;
        // Offsets count record bytes only. With 100 and 50 bytes in two blocks, a request for 20
        // at 90 takes 10 from block offset 92 and then 10 from offset 2 of the next. The running
        // offset does not fall below the start of the block, so the subtraction cannot wrap.
        if (length && offset < at + records) {
            const std::uint32_t from = offset - at;
            const std::uint32_t n = std::min(length, records - from);
            VKSTATUS status = block->Read(n, out, 2 + from);
            if (VkIsError(status)) return status;
            out += n;
            offset += n;
            length -= n;
        }
        at += records;
    }
    // Asking for more than there is copies what exists and returns a warning, not an error.
    return length ? VKWARN_END_OF_DATA : 0;
}

// ---- Committing ------------------------------------------------------------------

VKSTATUS VkRichTextBody::NewBlock(std::uint32_t size, VkMemoryBlock* block) {
    ZMEMHANDLE handle = 0;
    if (ZSTATUS s = zphMemAlloc(0, size, &handle)) return VkRaiseStatus(s);
    // The handle is recorded before anything else can fail, so cleaning up through OwnedHandles
    // covers a half-prepared block too.
    OwnedHandles.push_back(handle);
    VKSTATUS status = block->Attach(handle, 0, size);
    const std::uint16_t composite = 1;
    if (!VkIsError(status)) status = block->WriteStructure(ZODS_WORD, &composite, 0);
    return status;
}

VKSTATUS VkRichTextBody::GetRecordPlace(std::uint32_t size, std::uint32_t* offset, VkMemoryBlock** block) {
    VkMemoryBlock* current = MBIndex == kUnused ? &FirstBlock : Blocks[MBIndex].block.get();
    // On entry, offset is where the last record ended; on return, it is where the new one starts.
    // If the record fits, both block and offset stay as they are.
    if (!FirstBlock.IsEmpty() && current->GetSize() >= *offset + size) {
        *block = current;
        return 0;
    }
    if (!FirstBlock.IsEmpty()) {
        if (MBIndex == kUnused) {
            // The current block is finished: its fill is noted, since later sizes depend on it,
            // and the index moves on. On the very first call FirstBlock is empty and there is
            // nothing to finish.
            FirstBlockUsed = *offset;
            MBIndex = 0;
        } else {
            Blocks[MBIndex].used = *offset;
            ++MBIndex;
        }
        if (Blocks.size() <= MBIndex) Blocks.resize(MBIndex + 1);
    }
    // Adds up the record bytes already placed, less 2 per block for the type word. More than the
    // announced total is an error, and without that test the remainder would wrap to a huge
    // number.
    std::uint32_t used = FirstBlockUsed ? FirstBlockUsed - 2 : 0;
    for (std::uint32_t i = 0; MBIndex != kUnused && i < MBIndex; ++i) used += Blocks[i].used - 2;
    if (used > TotalSize) return VkRaiseStatus(VKERR_CORRUPT);
    const std::uint32_t remaining = TotalSize - used;
    // A block takes at least the record it is made for.
    std::uint32_t blockSize = remaining <= VKRT_BLOCK_LIMIT - 2 ? remaining + 2 : VKRT_BLOCK_LIMIT;
    // With 100 bytes left, the block gets 102. A record too large for the usual limit still gets a
    // block of its own size, because records are not split.
    blockSize = std::max(blockSize, size + 2);
    auto fresh = std::make_unique<VkMemoryBlock>();
    VKSTATUS status = NewBlock(blockSize, fresh.get());
    if (VkIsError(status)) return status;
    *offset = 2;
    if (MBIndex == kUnused) {
        VkAssertionFailed(FirstBlock.IsEmpty() ? 1 : 0, "newBlock->IsEmpty()", kSource, __LINE__);
        FirstBlock.Attach(fresh->GetHandle(), 0, blockSize);
        *block = &FirstBlock;
    } else {
        Blocks[MBIndex].block = std::move(fresh);
        Blocks[MBIndex].used = 0;
        *block = Blocks[MBIndex].block.get();
    }
    VkAssertionFailed(FirstBlock.IsEmpty() ? 0 : 1, "!GetFirstBlock()->IsEmpty()", kSource, __LINE__);
    return 0;
}

VKSTATUS VkRichTextBody::TrimBlocks(std::uint32_t lastUsed) {
    // The last block has not been closed by a further record, so its fill is set here; the others
    // were noted in GetRecordPlace.
    if (MBIndex == kUnused) FirstBlockUsed = lastUsed;
    else Blocks[MBIndex].used = lastUsed;
    auto shrink = [](VkMemoryBlock& block, std::uint32_t used) -> VKSTATUS {
        if (used == block.GetSize()) return 0;
        VkAssertionFailed(block.GetSize() >= used ? 1 : 0, "sizeAllocated >= sizeUsed", kSource, __LINE__);
        const ZMEMHANDLE handle = block.GetHandle();
        // Memory left over where a record did not fit is given back, so that a block's size equals
        // its used bytes. The view is renewed because it still carries the old size.
        if (ZSTATUS s = zphMemRealloc(handle, used)) return VkRaiseStatus(s);
        block.Free();
        return block.Attach(handle, 0, used);
    };
    VKSTATUS status = shrink(FirstBlock, FirstBlockUsed);
    for (std::size_t i = 0; !VkIsError(status) && i < Blocks.size(); ++i)
        if (Blocks[i].block) status = shrink(*Blocks[i].block, Blocks[i].used);
    return status;
}

VKSTATUS VkRichTextBody::Commit() {
    if (VKSTATUS s = CheckOpen()) return s;
    if (ParseState == 0) {
        VKSTATUS status = Initialize();
        if (VkIsError(status)) return status;
    }
    if (Root.IsNull()) return VkRaiseStatus(VKERR_RT_INVALID);
    // Checked before any block is touched, so a refused tree leaves the earlier state intact.
    if (const auto* tree = vkrtedit::TreeOf(Root); tree && !cellsOnlyInTables(tree))
        return VkRaiseStatus(VKERR_TABLE_CORRUPT);
    // The previous blocks go once the tree lies in new ones; a note's values stay the note's.
    std::vector<ZMEMHANDLE> previous;
    // The old handles are set aside, not freed: the tree's records may still lie in that memory
    // while they are copied into the new blocks.
    previous.swap(OwnedHandles);
    std::vector<Further> oldBlocks;
    oldBlocks.swap(Blocks);
    // Taken now, because the flag is cleared further down and would no longer tell whether the
    // note is out of date.
    const bool edited = Root.IsModified();
    MBIndex = kUnused;
    FirstBlock.Free();
    FirstBlockUsed = 0;
    // The total has to be known before the first record is placed, since GetRecordPlace sizes
    // blocks by what remains of it.
    TotalSize = Root.GetSize();
    std::uint32_t next = 0;
    VKSTATUS status = 0;
    if (TotalSize == 0) {
        // An empty tree still gives a valid value, made of the type word alone.
        status = NewBlock(2, &FirstBlock);
        next = 2;
    } else {
        status = Root.Commit(0, this, &next);
    }
    if (!VkIsError(status)) status = TrimBlocks(next);
    if (VkIsError(status)) {
        // Only the new memory is freed here; the earlier handles become this body's property again
        // and are not leaked.
        FreeHandles(OwnedHandles);
        OwnedHandles.swap(previous);
        return VkRaiseStatus(status);
    }
    if (edited) Unwritten = true;
    Root.GetRTObjectBody()->SetModified(false);
    Committed = true;
    oldBlocks.clear();
    FreeHandles(previous);
    if (!Root.IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    return 0;
}

VKSTATUS VkRichTextBody::Update(bool force) { return UpdateAs(force, nullptr, 0); }

VKSTATUS VkRichTextBody::UpdateAs(bool force, const char* name, std::uint16_t nameLength) {
    // An unmodified body returns 0 even when closed; only a forced call reaches the error below.
    if (!force && !IsModified()) return 0;
    if (RTClosed) return VkRaiseStatus(VKERR_CLOSED);
    // A tree never built changed nothing: the values already lie in the note.
    if (ParseState != 2) {
        SetModified(false);
        return 0;
    }
    VKSTATUS status = Commit();
    if (VkIsError(status)) return status;
    return WriteBlocks(name, nameLength);
}

// The committed blocks go into the note as its items of the name; the old ones go.
VKSTATUS VkRichTextBody::WriteBlocks(const char* name, std::uint16_t nameLength) {
    std::vector<std::pair<VkMemoryBlock*, std::uint32_t>> blocks;
    // The first block goes in even if it holds just the type word, so there is at least one entry
    // and written[0] exists further down.
    blocks.emplace_back(&FirstBlock, FirstBlockUsed);
    for (Further& further : Blocks)
        if (further.block && further.used) blocks.emplace_back(further.block.get(), further.used);
    if (!HasNote()) {
        // Outside a note the blocks are the value; they stay this body's.
        Items.clear();
        // Without a note there are no item identifiers, so the entries carry an empty one and name
        // only the memory. The handles stay in OwnedHandles and are freed by the next commit or by
        // Close.
        for (std::size_t i = 1; i < blocks.size(); ++i)
            Items.push_back(Entry{ZBLOCKID{}, ZBLOCKID{blocks[i].first->GetHandle(), 0}, blocks[i].second});
        ValueBlockID = ZBLOCKID{FirstBlock.GetHandle(), 0};
        ValueSize = FirstBlockUsed;
        SetModified(false);
        Unwritten = false;
        return 0;
    }
    auto* note = static_cast<VkNoteBody*>(Note.GetBody());
    if (!name) {
        name = GetNameBytes();
        nameLength = GetNameLength();
    }
    VkAssertionFailed(nameLength > 0 ? 1 : 0, "item_name", kSource, __LINE__);
    const ZNOTEHANDLE handle = NoteHandle();
    std::vector<Entry> written;
    for (auto& [block, used] : blocks) {
        ZBLOCKID value{block->GetHandle(), 0}, item{};
        // New items are appended before old ones are deleted, so a refused append leaves the old
        // value in the note. Blocks appended up to that point already belong to the note.
        ZSTATUS s = note->AppendItemValueBlock(handle, ItemFlags, name, nameLength, value, used, &item);
        if (s) return VkRaiseStatus(s);
        // The note owns the memory now.
        OwnedHandles.erase(std::remove(OwnedHandles.begin(), OwnedHandles.end(), block->GetHandle()),
                           OwnedHandles.end());
        written.push_back(Entry{item, value, used});
    }
    // The old items go: first the first one, then the others of the name.
    if (!isNull(ItemBlockID)) {
        if (ZSTATUS s = zphItemDelete(handle, ItemBlockID)) return VkRaiseStatus(s);
    }
    for (const Entry& entry : Items) {
        if (ZSTATUS s = zphItemDelete(handle, entry.item)) return VkRaiseStatus(s);
    }
    // The body now stands for the first new item, and Items again lists only those after it, the
    // layout that RegisterItem builds.
    Rebind(written[0].item, DataType, ItemFlags, written[0].value, written[0].size);
    Items.assign(written.begin() + 1, written.end());
    SetModified(false);
    Unwritten = false;
    return 0;
}

VKSTATUS VkRichTextBody::WriteRecords(const void* records, std::uint32_t size) {
    if (VKSTATUS s = CheckOpen()) return s;
    if (RTClosed) return VkRaiseStatus(VKERR_CLOSED);
    if (!records || size == 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const auto* bytes = static_cast<const unsigned char*>(records);
    // Every record is placed as a commit of the tree places it, so that the blocks break
    // where that commit would break them.
    std::vector<ZMEMHANDLE> previous;
    previous.swap(OwnedHandles);
    std::vector<Further> oldBlocks;
    oldBlocks.swap(Blocks);
    MBIndex = kUnused;
    FirstBlock.Free();
    FirstBlockUsed = 0;
    TotalSize = size;
    std::uint32_t next = 0;
    VkMemoryBlock* block = nullptr;
    // A size of 0 opens the first block and sets next to 2, behind the type word, before any
    // record is looked at.
    VKSTATUS status = GetRecordPlace(0, &next, &block);
    // The records that go into one block are copied there together.
    VkMemoryBlock* filling = block;
    std::uint32_t from = 0, fromOffset = next;
    auto flush = [&](std::uint32_t to) {
        if (!VkIsError(status) && to > from) status = filling->Write(to - from, bytes + from, fromOffset);
    };
    std::uint32_t at = 0;
    while (!VkIsError(status) && at < size) {
        std::uint16_t signature = 0;
        std::uint32_t length = 0, header = 0;
        // The bytes are checked as they are placed: each length has to be readable and, rounded up
        // to even, fit in what is left. A bad record ends the loop, and nothing reaches the note.
        if (!VkRTRecordLength(bytes + at, size - at, &signature, &length, &header) ||
            length + (length & 1u) > size - at) {
            status = VkRaiseStatus(VKERR_INVALID_PARAMETER);
            break;
        }
        length += length & 1u;
        const std::uint32_t expected = next;
        status = GetRecordPlace(length, &next, &block);
        if (VkIsError(status)) break;
        // Records that follow each other in one block form a single write. Lengths 6 and 4 land at
        // 2 and 8, and one write of 10 bytes at 2 covers both; a move to another block flushes
        // what has gathered.
        if (block != filling || next != expected) {
            flush(at);
            filling = block;
            from = at;
            fromOffset = next;
        }
        next += length;
        at += length;
    }
    // Writes the last run. After an error it does nothing, since flush tests the status first.
    flush(at);
    if (!VkIsError(status)) status = TrimBlocks(next);
    if (VkIsError(status)) {
        FreeHandles(OwnedHandles);
        OwnedHandles.swap(previous);
        Blocks.swap(oldBlocks);
        return VkRaiseStatus(status);
    }
    Unwritten = true;
    Committed = true;
    FreeHandles(previous);
    return WriteBlocks(nullptr, 0);
}

VKSTATUS VkRichTextBody::Save(const char* name) {
    if (!name) return Update(false);
    if (VKSTATUS s = CheckOpen()) return s;
    const auto length = static_cast<std::uint16_t>(std::strlen(name));
    // A new name has to be written even when nothing was edited, so the update is forced. Without
    // a tree the stored values are copied as they are, and parsing is spared.
    if (ParseState == 2) return UpdateAs(true, name, length);
    return CopyItemsAs(name, length);
}

VKSTATUS VkRichTextBody::CopyItemsAs(const char* name, std::uint16_t nameLength) {
    if (!HasNote()) return VkRaiseStatus(VKERR_ITEM_NOT_IN_NOTE);
    auto* note = static_cast<VkNoteBody*>(Note.GetBody());
    const ZNOTEHANDLE handle = NoteHandle();
    // The first item is kept apart from Items, so it is put in front to treat all of them alike
    // and in order.
    std::vector<Entry> old{Entry{ItemBlockID, ValueBlockID, ValueSize}};
    old.insert(old.end(), Items.begin(), Items.end());
    // The copies go in before the old items go, so a refused append loses nothing.
    std::vector<Entry> written;
    for (const Entry& entry : old) {
        ZBLOCKID copy{};
        if (VKSTATUS s = note->CopyValueBlock(entry.value, entry.size, &copy)) return s;
        ZBLOCKID item{};
        if (ZSTATUS s = note->AppendItemValueBlock(handle, ItemFlags, name, nameLength, copy, entry.size, &item)) {
            // The note has not taken the copy after a failed append, so it is freed here; nobody
            // else knows the handle.
            zphMemFree(copy.pool);
            return VkRaiseStatus(s & 0xFFFF);
        }
        written.push_back(Entry{item, copy, entry.size});
    }
    for (const Entry& entry : old)
        if (ZSTATUS s = zphItemDelete(handle, entry.item)) return VkRaiseStatus(s & 0xFFFF);
    // The old first value went with its item, so the view is moved to the copy that replaces it.
    FirstBlock.Free();
    Rebind(written[0].item, DataType, ItemFlags, written[0].value, written[0].size);
    FirstBlock.Attach(written[0].value.pool, written[0].value.block, written[0].size);
    Items.assign(written.begin() + 1, written.end());
    SetModified(false);
    return 0;
}

void VkRichTextBody::GetBlockEntry(std::uint32_t index, ZBLOCKID* item, ZBLOCKID* value, std::uint32_t* size) const {
    // Index 0 is the second item of the value, as the first is held by the body itself. An index
    // past the end throws, and null pointers skip the parts not wanted.
    if (index >= Items.size()) VkThrowStatus(VKERR_OUT_OF_RANGE);
    if (item) *item = Items[index].item;
    if (value) *value = Items[index].value;
    if (size) *size = Items[index].size;
}

// ---- VkRichText ------------------------------------------------------------------

VkRichText::VkRichText(VkRichTextBody* body) : VkItem() { VkSmartPtr::operator=(body); }

VkRichText& VkRichText::operator=(const VkItem& other) {
    if (&other == this) return *this;
    // The class is tested here because GetRichTextBody later casts without a check. An item
    // without a body is accepted and makes this one null.
    if (other.GetBody() && other.GetItemBody()->GetClassID() != VKCLASSID_RICHTEXTBODY) VkThrowStatus(VKERR_CONVERSION);
    VkItem::operator=(other);
    return *this;
}

VkRichText& VkRichText::operator=(const VkRichText& other) {
    VkItem::operator=(other);
    return *this;
}

VkRichTextBody* VkRichText::GetRichTextBody() const { return static_cast<VkRichTextBody*>(GetItemBody()); }

// For methods that have no status to return: a null object throws here, whereas Update and
// WriteRecords report the same error as a status.
VkRichTextBody* VkRichText::Checked() const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetRichTextBody();
}

const VkRTContainer& VkRichText::GetContainer() const { return Checked()->GetContainer(); }

VKSTATUS VkRichText::GetCursor(VkRTCursor* out) {
    if (!Body) {
        // A null object gets an empty text first, since the cursor is asked of the body below.
        VKSTATUS status = AppendText(VkString(""), false);
        if (VkIsError(status)) return status;
    }
    return GetRichTextBody()->GetCursor(out);
}

std::uint32_t VkRichText::GetValueSize() const { return Checked()->GetRichTextSize(); }

VKSTATUS VkRichText::Update(bool force) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetRichTextBody()->Update(force);
}

VKSTATUS VkRichText::WriteRecords(const void* records, std::uint32_t size) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetRichTextBody()->WriteRecords(records, size);
}
