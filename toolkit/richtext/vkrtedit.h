#pragma once
// Small helpers shared by the editing operations of the container body (not exported).

#include "toolkit/cppapi/error.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtobj.h"

namespace vkrtedit {

// Errors go through the raise rule; warnings and success come back as they are.
inline VKSTATUS Raise(VKSTATUS status) { return VkIsError(status) ? VkRaiseStatus(status) : status; }

// A character position stands for its text run.
inline VkRTObject Whole(const VkRTObject& object) { return VkRTObject(object.GetRTObjectBody()); }

inline VkRTBaseContainerBody* TreeOf(const VkRTObject& object) { return VkRTContainerBodyOf(object.GetRTObjectBody()); }

inline VkRTContainerBody* ContainerOf(const VkRTObject& object) {
    VkRTObjectBody* body = object.GetRTObjectBody();
    return body ? body->AsContainer() : nullptr;
}

inline VkStylizedTextBody* RunOf(const VkRTObject& object) {
    VkRTObjectBody* body = object.GetRTObjectBody();
    return body ? body->AsStylizedText() : nullptr;
}

// A whole text run (not one of its characters).
inline bool IsRun(const VkRTObject& object) {
    return !object.IsNull() && !object.HasOffset() && object.GetRTObjectBody()->IsType(VKRTTYPE_STYLIZED_TEXT);
}

inline bool IsOf(const VkRTObject& object, std::uint32_t type) { return !object.IsNull() && object.IsType(type); }

inline VkRTObject ParentOf(const VkRTObject& object) {
    VkRTObject parent;
    if (!object.IsNull()) object.GetRTObjectBody()->GetParent(&parent);
    return parent;
}

inline VkRTObject PreviousOf(const VkRTObject& object) {
    VkRTObject sibling;
    if (!object.IsNull()) object.GetRTObjectBody()->GetPreviousSibling(&sibling);
    return sibling;
}

inline VkRTObject NextOf(const VkRTObject& object) {
    VkRTObject sibling;
    if (!object.IsNull()) object.GetRTObjectBody()->GetNextSibling(&sibling);
    return sibling;
}

// The character count of a run, 0 for anything else.
inline std::uint32_t CharactersOf(const VkRTObject& object) {
    VkStylizedTextBody* run = RunOf(object);
    return run ? run->GetCharacterCount() : 0;
}

// A lookup whose "no match" means none: the out handle is emptied then, other failures
// are raised and returned.
inline VKSTATUS NoneOnMiss(VKSTATUS status, VkRTObject* out) {
    if (status == VKWARN_NO_MATCH) {
        out->SetBody(nullptr);
        return 0;
    }
    return Raise(status);
}

// Lookups through a tree body from an object; none gives a null handle.
VKSTATUS NextOfType(VkRTBaseContainerBody* tree, const VkRTObject& from, std::uint32_t type, VkRTObject* out);
VKSTATUS PreviousOfType(VkRTBaseContainerBody* tree, const VkRTObject& from, std::uint32_t type, VkRTObject* out);
VKSTATUS FirstOfType(VkRTBaseContainerBody* tree, std::uint32_t type, VkRTObject* out);
VKSTATUS LastOfType(VkRTBaseContainerBody* tree, std::uint32_t type, VkRTObject* out);
// The root container above an object (null when the top is no container).
VkRTContainerBody* RootOf(const VkRTObject& object);
// The paragraph id of a paragraph-attribute object (a formula reference's destination).
std::uint16_t ParagraphID(const VkRTObject& object);
// A new empty text run, or a paragraph break with its record.
VkRTObject NewEmptyRun();
VkRTObject NewParagraphBreak();

// A stretch takes a section or hotspot whole or stays inside it: one that ends partway
// into one, or begins partway into one and leaves it, would take the records it begins
// with and leave the rest of its text behind (or keep its records around text it no
// longer holds).
bool KeepsWrappersWhole(const VkRTCursor& start, const VkRTCursor& end);
// Whether a section or hotspot holds one end of the stretch and not the other.
bool CrossesWrapper(const VkRTCursor& start, const VkRTCursor& end);
// Whether a hotspot holds both ends (a section may not go there).
bool WithinHotspot(const VkRTCursor& start, const VkRTCursor& end);

}  // namespace vkrtedit
