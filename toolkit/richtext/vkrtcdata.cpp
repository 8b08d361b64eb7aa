// Composite-data mode: an object's records handed out as raw records, which the caller
// may change byte by byte and which are then what the object stores.

#include <string>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtcomp.h"
#include "toolkit/richtext/vkrtrec.h"

namespace {

// The copy mode of commit, on for the scratch commit only.
class CopyModeScope {
public:
    // Saving the flag found here and restoring it in the destructor keeps the mode right when the
    // commit inside throws, and when the flag was already on.
    CopyModeScope() : Saved(VkGetGlobalRTFlag()) { VkSetGlobalRTFlag(true); }
    ~CopyModeScope() { VkSetGlobalRTFlag(Saved); }
    CopyModeScope(const CopyModeScope&) = delete;
    CopyModeScope& operator=(const CopyModeScope&) = delete;

private:
    bool Saved;
};

}  // namespace

// An object without raw records has a size of 0, because the null array ends the loop before its
// first pass.
std::uint32_t VkRTObjectBody::GetRawRecordsSize() const {
    std::uint32_t size = 0;
    for (std::uint32_t i = 0; RawRecords && i < RawRecords->GetCount(); ++i) size += RawRecords->GetAt(i).GetSize();
    return size;
}

// nextOffset doubles as the running position: each record is written where the one before it
// ended. On a failure the earlier records have already gone to the sink and the modified flag
// stays set.
VKSTATUS VkRTObjectBody::CommitRawRecords(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    VK_ASSERT(!Closed, "vkrtobjb");
    if (!nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *nextOffset = offset;
    for (std::uint32_t i = 0; RawRecords && i < RawRecords->GetCount(); ++i) {
        VkCompositeData record = RawRecords->GetAt(i);
        VKSTATUS status = record.Commit(*nextOffset, sink, nextOffset);
        if (VkIsError(status)) return status;
    }
    Flags &= ~kModified;
    return 0;
}

VKSTATUS VkRTObjectBody::GetCompositeData(VkCompositeDataArray* out) {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    VKSTATUS status = 0;
    {
        // Inside this block failures are thrown and collected by the catch below. The block ends
        // before the last line of the method, so that an error is raised again under the caller's
        // own throw mode.
        VkThrowModeScope throwing(true);
        try {
            if (Closed) VkThrowStatus(VKERR_CLOSED);
            // The records are built on the first call only. Later calls hand out the existing
            // array, so changes made to the stored records are not overwritten by a new commit.
            if (!IsCompositeDataMode()) {
                VkRichText item;
                status = GetRichText(&item);
                VkNoteBody* note = status == 0 && item.HasNote() ? item.GetNote().GetNoteBody() : nullptr;
                if (!note) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
                // What is written back first, so that the records handed out are the stored ones.
                status = note->Flush();
                if (VkIsError(status)) VkThrowStatus(status);
                // Taken after the flush, because this one number sizes the scratch buffer, the
                // byte copy and the walk over the records.
                const std::uint32_t size = GetSize();
                VkRTRecordBuffer scratch(size);
                std::uint32_t next = 0;
                {
                    CopyModeScope copyMode;
                    // The scratch commit starts at offset 2, and the read below uses the same
                    // offset to find the first record.
                    status = Commit(2, &scratch, &next);
                }
                if (VkIsError(status)) VkThrowStatus(status);
                std::string bytes(size, '\0');
                if (size) {
                    status = scratch.GetBlock().Read(size, bytes.data(), 2);
                    if (VkIsError(status)) VkThrowStatus(status);
                }
                auto* records = new VkCompositeDataArray();
                records->SetOwner(this);
                // Records start on even offsets: one of length 5 at offset 0 puts the next at 6.
                // The pad byte is stepped over and not copied into the record.
                for (std::uint32_t at = 0; at < size;) {
                    std::uint16_t signature = 0;
                    std::uint32_t length = 0, header = 0;
                    if (!VkRTRecordLength(reinterpret_cast<const unsigned char*>(bytes.data()) + at, size - at,
                                          &signature, &length, &header) ||
                        length > size - at) {
                        // Nothing owns the new array yet, so it has to be freed before the throw.
                        delete records;
                        VkThrowStatus(VKERR_CORRUPT);
                    }
                    VkCompositeData record;
                    status = record.WriteBytes(length, bytes.data() + at, 0);
                    if (VkIsError(status)) {
                        delete records;
                        VkThrowStatus(status);
                    }
                    records->AppendRecords(record);
                    at += length + (length & 1u);
                }
                // The old array goes only once the new one is complete. A corrupt record found
                // earlier therefore leaves both RawRecords and the mode flag as they were.
                delete RawRecords;
                RawRecords = records;
                Flags |= kCompositeDataMode;
            }
            *out = *RawRecords;
            // Drops a warning left by the flush or the commit, so success is reported as 0.
            status = 0;
        } catch (VKSTATUS thrown) {
            status = thrown;
        }
    }
    return VkIsError(status) ? VkRaiseStatus(status) : status;
}
