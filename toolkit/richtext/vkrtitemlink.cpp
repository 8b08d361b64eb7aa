// The rich-text item's way to its note's document-link table.

#include <algorithm>
#include <cstring>

#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtlink.h"

namespace {

bool usesFormLinks(std::uint32_t noteType) {
    switch (noteType) {
        case 2:
        case 0x100:
        case 0x10004:
        case 0x20004:
        case 0x30004:
        case 0x40004: return true;
        default: return false;
    }
}

}  // namespace

const char* VkRichTextBody::GetLinkTableName() const {
    VkNoteBody* note = GetNote().GetNoteBody();
    return note && usesFormLinks(note->GetNoteType()) ? "$FormLinks" : "$Links";
}

VKSTATUS VkRichTextBody::GetLinks(VkLinks* out) {
    if (RTClosed) return VkRaiseStatus(VKERR_CLOSED);
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *out = VkLinks();
    VkNoteBody* note = HasNote() ? GetNote().GetNoteBody() : nullptr;
    if (!note) return VKWARN_NO_MATCH;
    const VkString name(GetLinkTableName());
    if (!note->HasItem(name)) return VKWARN_NO_MATCH;
    VkItem item;
    VKSTATUS status = note->GetItem(name, &item);
    if (status) return VkIsError(status) ? VkRaiseStatus(status) : status;
    try {
        *out = VkLinks(item.GetItemBody());
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    return 0;
}

VKSTATUS VkRichTextBody::AddLink(const void* record, std::uint16_t* index) {
    if (RTClosed) return VkRaiseStatus(VKERR_CLOSED);
    if (!index || !record) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VKSTATUS status = ParseState ? 0 : Initialize();
    if (VkIsError(status)) return status;
    VkLinks links;
    status = GetLinks(&links);
    if (VkIsError(status)) return status;
    if (status == 0) {
        // A link the table already holds, and no other new link of this rich text was given,
        // is used where it stands: a note imported again, its table with it, would otherwise
        // gain a copy of every link of its rich text. Each new link still has an entry.
        unsigned char held[VK_LINK_SIZE];
        for (std::uint16_t i = 0; i < links.GetCount(); ++i) {
            links.GetLink(held, i);
            if (std::memcmp(held, record, VK_LINK_SIZE) == 0 &&
                std::find(LinksTaken.begin(), LinksTaken.end(), i) == LinksTaken.end()) {
                LinksTaken.push_back(i);
                *index = i;
                return 0;
            }
        }
        if (links.GetCount() == 0xFFFF) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
        status = links.AddLink(record);
        if (VkIsError(status)) return status;
        *index = std::uint16_t(links.GetCount() - 1);
        LinksTaken.push_back(*index);
        return 0;
    }
    VkNoteBody* note = HasNote() ? GetNote().GetNoteBody() : nullptr;
    if (!note) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    // A new table of one entry: the count, then the record.
    unsigned char value[2 + VK_LINK_SIZE] = {1, 0};
    std::memcpy(value + 2, record, VK_LINK_SIZE);
    status = note->CreateItem(VkString(GetLinkTableName()), ZTYPE_NOTELINK_LIST, value, sizeof value, 0,
                              VkNoteBody::kReplace, nullptr);
    if (VkIsError(status)) return status;
    *index = 0;
    LinksTaken.push_back(0);
    return 0;
}
