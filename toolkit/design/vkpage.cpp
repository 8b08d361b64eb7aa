// Page body and page handle.

#include "toolkit/design/vkpage.h"

// Narrows forms to pages, both when a body is made and when a handle is assigned. A body opened
// over a note must have class 3 in the upper half of its type; a new one gets type 0x30004 and its
// design letters.
VkPageBody::VkPageBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status)
    : VkFormBody(database, note, status) {
    if (!*status && (GetNoteType() >> 16) != 3) *status = VKERR_WRONG_NOTE_CLASS;
}

VkPageBody::VkPageBody(VkDatabaseBody* database, const VkString& name, VKSTATUS* status)
    : VkFormBody(database, name, status) {
    VK_ASSERT(database && status, "design/vkpage.cpp");
    if (*status) return;
    SetNoteType(0x30004);
    // C, W, O, 3 and 4, written by the next flush.
    SetDesignLetter(1, 0x0002, true);
    SetDesignLetter(1, 0x0080, true);
    SetDesignLetter(3, 0x0004, true);
    SetDesignLetter(4, 0x0004, true);
    SetDesignLetter(4, 0x0008, true);
}

VkPage::VkPage(const VkPage& other) : VkForm() {
    VkNote::operator=(other);
    ValidateNoteType(static_cast<const VkNote&>(other));
}

VkPage& VkPage::operator=(const VkPage& other) {
    VkNote::operator=(other);
    return *this;
}

VkPage& VkPage::operator=(VkPageBody* body) {
    if (body && body->GetClassID() != VKCLASSID_PAGEBODY) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
    VkNote::operator=(body);
    return *this;
}

void VkPage::ValidateNoteType(std::uint32_t noteType) const {
    // Both bits of the 3 and the 4 must be set: 0x50004 masks to 0x10004 and is refused.
    if ((noteType & 0x30004) != 0x30004) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
}

void VkPage::ValidateNoteType(const VkNoteBody* body) const {
    if (body && body->GetClassID() != VKCLASSID_PAGEBODY) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
}

void VkPage::ValidateNoteType(const VkNote& note) const {
    // A plain note handle passes this test because its body is checked next; a handle without a
    // body is accepted.
    if (note.GetClassID() != VKCLASSID_PAGE && note.GetClassID() != VKCLASSID_NOTE)
        VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
    if (VkNoteBody* body = note.GetNoteBody()) ValidateNoteType(body);
}
