// Shared checks of the element classes.

#include "toolkit/richtext/vkrtrec.h"

#include <cstring>

// Gives the element classes their common checks and the record arithmetic for reading, sizing and
// committing. Images come in through VkRTWriteRecordImage, which has VkRTRecordLength decode the
// header before a body takes the bytes. On the way out VkRTFramedSize and VkRTCommitFramed walk
// the same parts, so a part added to one must be added to the other. The commit helpers share one
// running offset: each record is written at *next and moves it on for the following one.
VKSTATUS VkRTCheckCopySource(VkRTObjectBody* self, VkRTObjectBody* other, std::uint32_t type) {
    if (!other || other == self) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (other->IsClosed() || self->IsClosed()) return VkRaiseStatus(VKERR_CLOSED);
    if (!other->IsType(type)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    return 0;
}

// The high byte of the first word picks the header form. Bytes 7F 08 give signature 0x7F, length 8
// and a 2-byte header; AD FF 20 00 give 0xFFAD, length 32 and a 4-byte header. A high byte of 0
// means a 4-byte length follows, and a stored length of 0 counts as the header alone.
bool VkRTRecordLength(const unsigned char* record, std::uint32_t available, std::uint16_t* signature,
                      std::uint32_t* length, std::uint32_t* header) {
    if (!record || available < 2) return false;
    const std::uint16_t first = std::uint16_t(record[0] | (record[1] << 8));
    std::uint32_t stored = 0;
    switch (first >> 8) {
        case 0x00:
            *header = 6;
            if (available < 6) return false;
            std::memcpy(&stored, record + 2, 4);
            *signature = first;
            break;
        case 0xFF:
            *header = 4;
            if (available < 4) return false;
            stored = std::uint32_t(record[2] | (record[3] << 8));
            *signature = first;
            break;
        default:
            *header = 2;
            stored = first >> 8;
            *signature = first & 0xFF;
            break;
    }
    *length = stored ? stored : *header;
    return *length >= *header;
}

VKSTATUS VkRTWriteRecordImage(VkRTObjectBody* body, std::uint16_t structure, const void* record,
                              std::uint32_t available) {
    if (!record) return VkRaiseStatus(VKERR_NULL_POINTER);
    const std::uint32_t fixed = zphOdsLength(structure);
    std::uint16_t signature = 0;
    std::uint32_t length = 0, header = 0;
    // A fixed length of 0 is refused before the header is read. After that the header's length
    // must lie between the fixed part and the bytes available, so the write never reaches past the
    // buffer.
    if (fixed == 0 || available < fixed ||
        !VkRTRecordLength(static_cast<const unsigned char*>(record), available, &signature, &length, &header) ||
        length < fixed || length > available)
        return VkRaiseStatus(VKERR_CORRUPT);
    return body->WriteStructure(structure, record, 0, length);
}

std::uint32_t VkRTChildrenSize(const VkRTBaseContainerBody* body) {
    std::uint32_t size = 0;
    VkRTObject child;
    // The walk ends at the first non-zero status, be it a warning or an error.
    for (VKSTATUS s = body->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) size += child.GetSize();
    return size;
}

VKSTATUS VkRTCommitChildren(const VkRTBaseContainerBody* body, VkRTRecordSink* sink, std::uint32_t* next) {
    VkRTObject child;
    for (VKSTATUS s = body->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        VKSTATUS status = child.Commit(*next, sink, next);
        if (VkIsError(status)) return status;
    }
    return 0;
}

VKSTATUS VkRTCommitIfSet(const VkRTObject& record, VkRTRecordSink* sink, std::uint32_t* next) {
    if (record.IsNull()) return 0;
    return const_cast<VkRTObject&>(record).Commit(*next, sink, next);
}

std::uint32_t VkRTFramedSize(VkRTBaseContainerBody* body, std::initializer_list<const VkRTObject*> before,
                             std::initializer_list<const VkRTObject*> after) {
    VkRTObject begin, end;
    body->GetBeginRecord(&begin);
    body->GetEndRecord(&end);
    // The qualified call skips virtual dispatch, so an element whose own GetSize calls this
    // function does not recurse.
    std::uint32_t size = body->VkRTObjectBody::GetSize() + VkRTSizeIfSet(begin) + VkRTSizeIfSet(end);
    for (const VkRTObject* part : before) size += VkRTSizeIfSet(*part);
    for (const VkRTObject* part : after) size += VkRTSizeIfSet(*part);
    return size + VkRTChildrenSize(body);
}

VKSTATUS VkRTCommitFramed(VkRTBaseContainerBody* body, std::initializer_list<const VkRTObject*> before,
                          std::initializer_list<const VkRTObject*> after, std::uint32_t offset, VkRTRecordSink* sink,
                          std::uint32_t* nextOffset) {
    if (!nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkRTObject begin, end;
    body->GetBeginRecord(&begin);
    body->GetEndRecord(&end);
    *nextOffset = offset;
    VKSTATUS status = VkRTCommitIfSet(begin, sink, nextOffset);
    // Qualified for the same reason as in VkRTFramedSize: only the body's own record is written
    // here.
    if (!VkIsError(status)) status = body->VkRTObjectBody::Commit(*nextOffset, sink, nextOffset);
    for (const VkRTObject* part : before)
        if (!VkIsError(status)) status = VkRTCommitIfSet(*part, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitChildren(body, sink, nextOffset);
    for (const VkRTObject* part : after)
        if (!VkIsError(status)) status = VkRTCommitIfSet(*part, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(end, sink, nextOffset);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

VKSTATUS VkRTCopyPart(const VkRTObject& from, VkRTObject* to) {
    // Cleared first and set only from a finished copy, so *to is null after a failure, not half
    // copied.
    to->SetBody(nullptr);
    if (from.IsNull()) return 0;
    VkRTObject copy;
    VKSTATUS status = copy.CreateCopy(from, 2);
    if (!VkIsError(status)) *to = copy;
    return status;
}
