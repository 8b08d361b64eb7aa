// The container body: construction, copying, paragraph ids, text and fields.

#include "toolkit/design/vkfield.h"
#include "toolkit/richtext/vkrtobj.h"

namespace {

// Implements the general container body: how it is set up and copied, how paragraph ids are handed
// out, how its text is gathered and how a wrapper is dissolved. Ids come from one counter in the
// outermost container; copying carries the counter over and noting an existing record raises it,
// so that new ids lie above the known ones. Text is joined child by child up to the byte limit
// below.
constexpr std::uint32_t kTextLimit = 0xFFFE;

// Keeps a body alive for a scope by counting one more reference, and deletes it at the end if that
// was the last. Copying is forbidden because each copy would give back a reference it never took.
class Hold {
public:
    explicit Hold(VkBody* body) : body_(body) { ++body_->RefCount; }
    ~Hold() {
        if (--body_->RefCount == 0) delete body_;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    VkBody* body_;
};

}  // namespace

VkRTContainerBody::VkRTContainerBody(std::uint16_t signature) : VkRTBaseContainerBody(signature) {
    SetType(VKRTTYPE_CONTAINER);
}

VkRTContainerBody::VkRTContainerBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset,
                                     std::uint32_t size)
    : VkRTBaseContainerBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_CONTAINER);
}

VKSTATUS VkRTContainerBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    if (!other || other == this) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (other->IsClosed() || Closed) return VkRaiseStatus(VKERR_CLOSED);
    auto* source = other->AsContainer();
    if (!other->IsType(VKRTTYPE_CONTAINER)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    // The counter comes along with the content, so that ids allocated later continue after those
    // the source has handed out.
    if (source) PABIDCounter = source->PABIDCounter;
    return VkRTBaseContainerBody::CopyFrom(other, mode);
}

std::uint16_t VkRTContainerBody::AllocatePABID() {
    // Passes the request to the nearest container above, which does the same, so the outermost one
    // counts. With 3 in a nested container and 7 at the top, the result is 8 and the nested 3
    // stays.
    for (VkRTObjectBody* up = GetRTParentBody(); up; up = up->GetRTParentBody())
        if (auto* container = up->AsContainer()) return container->AllocatePABID();
    return ++PABIDCounter;
}

VKSTATUS VkRTContainerBody::NoteParagraphID(const VkRTObject& object) {
    VkRTObjectBody* body = object.GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // Where each kind keeps its id: byte-form records at 2, word-form ones at 4.
    std::uint32_t at = 0;
    switch (body->GetType()) {
        case VKRTTYPE_PAB_REFERENCE: at = 2; break;
        case VKRTTYPE_PAB_FORMULA_REFERENCE: {
            // This kind names two paragraph ids, a source at 2 and its own at 4; the counter must
            // reach the larger of them.
            std::uint16_t source = 0;
            VKSTATUS status = body->ReadStructure(ZODS_WORD, &source, 2);
            if (VkIsError(status)) return VkRaiseStatus(status);
            if (source > PABIDCounter) PABIDCounter = source;
            at = 4;
            break;
        }
        case VKRTTYPE_PAB_HIDE:
        case VKRTTYPE_PAB_DEFINITION: at = 4; break;
        case VKRTTYPE_PAB_STYLE_NAME: at = 6; break;
        default: return VkRaiseStatus(VKERR_RT_WRONG_TYPE);
    }
    std::uint16_t id = 0;
    VKSTATUS status = body->ReadStructure(ZODS_WORD, &id, at);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // The counter only grows: at 5, an id of 9 makes it 9 and the next allocation gives 10, while
    // an id of 3 changes nothing.
    if (id > PABIDCounter) PABIDCounter = id;
    return 0;
}

VKSTATUS VkRTContainerBody::GetText(VkString* out) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    VkString text = VkString::FromGMBCS("");
    for (VkRTObject child(FirstChild.GetRTObjectBody()); !child.IsNull();
         child.SetBody(child.GetRTObjectBody()->NextSibling.GetRTObjectBody())) {
        VkString part;
        VKSTATUS status = child.GetRTObjectBody()->GetText(&part);
        if (status == VKWARN_TEXT_OVER_64K) {
            *out = part;
            return status;
        }
        if (VkIsError(status)) return VkRaiseStatus(status);
        // A child's text goes in whole or not at all. After 65000 bytes, a part of 533 still fits
        // (65533), but one of 534 reaches 65534 and ends the text before it.
        const std::uint32_t bytes = part.GetByteCount();
        if (bytes == 0) continue;
        // Texts stop short of 64K; the caller learns where from the status.
        if (text.GetByteCount() + bytes >= kTextLimit) {
            *out = text;
            return VKWARN_TEXT_OVER_64K;
        }
        status = text.Append(part);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    *out = text;
    return 0;
}

VKSTATUS VkRTContainerBody::UnwrapContainer(VkRTBaseContainerBody* container) {
    if (!container) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (!container->GetRTParentBody()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    // Taking the container out of its parent may drop the last reference to it, yet it is used
    // until the end of this method.
    Hold hold(container);
    for (VkRTObject child(container->FirstChild.GetRTObjectBody()); !child.IsNull();
         child.SetBody(container->FirstChild.GetRTObjectBody())) {
        // The first child is taken each time because removal shortens the list. Inserting each one
        // directly before the container keeps their order: A, then B between A and the container.
        // After a failure, the children already moved stay outside.
        VKSTATUS status = child.GetRTObjectBody()->RemoveFromParent(true);
        if (!VkIsError(status)) status = container->InsertBefore(child);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    VKSTATUS status = container->RemoveFromParent(false);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}
