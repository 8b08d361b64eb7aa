// Shared checks of the element classes.

#include "toolkit/richtext/vkrtrec.h"

#include <cstring>

VKSTATUS VkRTCheckCopySource(VkRTObjectBody* self, VkRTObjectBody* other, std::uint32_t type) {
    if (!other || other == self)
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (other->IsClosed() || self->IsClosed())
        return VkRaiseStatus(0xC000001Fu);
    if (!other->IsType(type))
        return VkRaiseStatus(VKERR_INAPPROPRIATE);
    return 0;
}

bool VkRTRecordLength(const unsigned char* record, std::uint32_t available, std::uint16_t* signature,
                      std::uint32_t* length, std::uint32_t* header) {
    if (!record || available < 2)
        return false;
    const std::uint16_t first = std::uint16_t(record[0] | (record[1] << 8));
    std::uint32_t stored = 0;
    switch (first >> 8) {
    case 0x00:
        *header = 6;
        if (available < 6)
            return false;
        std::memcpy(&stored, record + 2, 4);
        *signature = first;
        break;
    case 0xFF:
        *header = 4;
        if (available < 4)
            return false;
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
    if (!record)
        return VkRaiseStatus(VKERR_NULL_POINTER);
    const std::uint32_t fixed = zphOdsLength(structure);
    std::uint16_t signature = 0;
    std::uint32_t length = 0, header = 0;
    if (fixed == 0 || available < fixed ||
        !VkRTRecordLength(static_cast<const unsigned char*>(record), available, &signature, &length, &header) ||
        length < fixed || length > available)
        return VkRaiseStatus(VKERR_CORRUPT);
    return body->WriteStructure(structure, record, 0, length);
}

std::uint32_t VkRTChildrenSize(const VkRTBaseContainerBody* body) {
    std::uint32_t size = 0;
    VkRTObject child;
    for (VKSTATUS s = body->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child))
        size += child.GetSize();
    return size;
}

VKSTATUS VkRTCommitChildren(const VkRTBaseContainerBody* body, VkRTRecordSink* sink, std::uint32_t* next) {
    VkRTObject child;
    for (VKSTATUS s = body->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        VKSTATUS status = child.Commit(*next, sink, next);
        if (VkIsError(status))
            return status;
    }
    return 0;
}

VKSTATUS VkRTCommitIfSet(const VkRTObject& record, VkRTRecordSink* sink, std::uint32_t* next) {
    if (record.IsNull())
        return 0;
    return const_cast<VkRTObject&>(record).Commit(*next, sink, next);
}
