// Object lists and sorted object lists.

#include "toolkit/cppapi/objlist.h"

#include <new>

#include "toolkit/cppapi/memory.h"

namespace {
// Doubly linked lists of heap objects, plain or ordered by an ascending 32-bit key. Each link is a
// separately allocated element, and the object points back to it, so an object sits in at most one
// list and is found there without a search. Adding checks the object, allocates the element, then
// links it; Unlink undoes both the link and the back pointer. The list deletes what it still holds
// when it is destroyed, but a body with a reference count above 0 goes to VkCloseBody instead.
constexpr const char* kSource = "cppapi/objlist.cpp";
}

VkObjectList::~VkObjectList() { DeleteAllObjects(); }

void VkObjectList::AssertValid() const {
    VK_ASSERT((Count && First && Last) || (Count == 0 && First == 0 && Last == 0), kSource);
}

// Runs before an element is allocated, so a refusal leaves nothing to undo. The object must come
// from the heap because the list may later delete it. With the throw mode on, a refusal is thrown
// rather than returned.
VKSTATUS VkObjectList::CheckNewObject(VkTamselClass* object) const {
    if (!object) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (object->Element) return VkRaiseStatus(VKERR_ALREADY_IN_LIST);
    if (!object->IsOnHeap()) return VkRaiseStatus(VKERR_NOT_ON_HEAP);
    return 0;
}

// Sets the object's back pointer at once, but ObjectList only when the element is linked. The
// caller must therefore link it straight away.
VkObjectListElement* VkObjectList::NewElement(VkTamselClass* object) {
    void* block = VkAllocate(sizeof(VkObjectListElement));
    if (!block) return nullptr;
    auto* element = new (block) VkObjectListElement();
    element->Object = object;
    object->Element = element;
    return element;
}

void VkObjectList::Append(VkObjectListElement* element) {
    VK_ASSERT(element, kSource);
    AssertValid();
    element->Next = nullptr;
    if (!Last) {
        First = Last = element;
        element->Previous = nullptr;
    } else {
        Last->Next = element;
        element->Previous = Last;
        Last = element;
    }
    ++Count;
    element->ObjectList = this;
}

void VkObjectList::Unlink(VkObjectListElement* element) {
    VK_ASSERT(element && element->ObjectList == this, kSource);
    AssertValid();
    if (element->Next) element->Next->Previous = element->Previous;
    else Last = element->Previous;
    if (element->Previous) element->Previous->Next = element->Next;
    else First = element->Next;
    // Clearing the back pointer lets the object join a list again. The element is freed just
    // below, so callers fetch its Object beforehand.
    if (element->Object) element->Object->Element = nullptr;
    element->~VkObjectListElement();
    VkFree(element);
    --Count;
}

// Deletes an object that left its list, unless handles still use it as a body.
void VkObjectList::Dispose(VkTamselClass* object) {
    if (!object) return;
    if (object->IsBody() && static_cast<VkBody*>(object)->RefCount > 0) VkCloseBody(static_cast<VkBody*>(object));
    else delete object;
}

VKSTATUS VkObjectList::AddObject(VkTamselClass* object) {
    if (VKSTATUS s = CheckNewObject(object)) return s;
    VkObjectListElement* element = NewElement(object);
    if (!element) return VkRaiseStatus(VKERR_NO_MEMORY);
    Append(element);
    return 0;
}

// Returns its status without raising it, so RemoveObject can raise while GetNextObject just
// answers null. An object in another list counts as not found.
VKSTATUS VkObjectList::FindElement(VkTamselClass* object, VkObjectListElement** element) const {
    if (!object || !element) return VKERR_NULL_POINTER;
    if (!object->Element || object->Element->ObjectList != this) return VKERR_NOT_IN_LIST;
    *element = object->Element;
    return 0;
}

VKSTATUS VkObjectList::RemoveObject(VkTamselClass* object) {
    if (!object) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkObjectListElement* element = nullptr;
    if (FindElement(object, &element)) return VkRaiseStatus(VKERR_NOT_IN_LIST);
    Unlink(element);
    return 0;
}

VKSTATUS VkObjectList::DeleteObject(VkTamselClass* object) {
    if (VKSTATUS s = RemoveObject(object)) return s;
    // A body still in use leaves the list but stays alive, and the result is still 0. Unlike
    // Dispose, this does not call VkCloseBody.
    if (object->IsBody() && static_cast<VkBody*>(object)->RefCount > 0) return 0;
    delete object;
    return 0;
}

void VkObjectList::DeleteAllObjects() {
    // Works from the tail. Each object is unlinked before it is disposed of, so Last has already
    // moved on and the object is out of the list when its destructor runs.
    while (Last) {
        VkTamselClass* object = Last->Object;
        Unlink(Last);
        Dispose(object);
    }
    VK_ASSERT(Count == 0 && First == 0, kSource);
}

VkTamselClass* VkObjectList::GetFirstObject() const { return First ? First->Object : nullptr; }

VkTamselClass* VkObjectList::GetLastObject() const { return Last ? Last->Object : nullptr; }

VkTamselClass* VkObjectList::GetNextObject(VkTamselClass* object) const {
    // Null starts a walk. Null comes back after the last object and also for an object not in this
    // list, so fetch the next one before removing the current.
    if (!object) return GetFirstObject();
    VkObjectListElement* element = nullptr;
    if (FindElement(object, &element)) return nullptr;
    return element->Next ? element->Next->Object : nullptr;
}

VKSTATUS VkSortedObjectList::AddObject(VkTamselClass*) { return VkRaiseStatus(VKERR_SORT_KEY_REQUIRED); }

VKSTATUS VkSortedObjectList::AddObject(VkTamselClass* object, std::uint32_t key) {
    if (VKSTATUS s = CheckNewObject(object)) return s;
    VkObjectListElement* element = NewElement(object);
    if (!element) return VkRaiseStatus(VKERR_NO_MEMORY);
    element->Key = key;
    AssertValid();
    // A key equal to the last one goes behind it. This also covers the empty list, so the code
    // below has at least one element and a key below Last->Key.
    if (!Last || key >= Last->Key) {
        Append(element);
        return 0;
    }
    // Before the first element whose key is not below the new one.
    VkObjectListElement* p = First;
    while (p && p->Key < key) p = p->Next;
    // The walk stops at Last at the latest, since its key is greater. Adding 20 to 10, 20, 30 puts
    // the new element before the old 20.
    VK_ASSERT(p != 0, kSource);
    element->Next = p;
    element->Previous = p->Previous;
    if (!p->Previous) {
        VK_ASSERT(First == p, kSource);
        First = element;
    } else {
        p->Previous->Next = element;
    }
    p->Previous = element;
    ++Count;
    element->ObjectList = this;
    return 0;
}

VkObjectListElement* VkSortedObjectList::FindKey(std::uint32_t key) const {
    AssertValid();
    // The last key is the highest, so a greater one needs no walk. Among equal keys the first in
    // list order is found.
    if (!Last || key > Last->Key) return nullptr;
    for (VkObjectListElement* e = First; e; e = e->Next)
        if (e->Key == key) return e;
    return nullptr;
}

VkTamselClass* VkSortedObjectList::GetObject(std::uint32_t key) const {
    VkObjectListElement* e = FindKey(key);
    return e ? e->Object : nullptr;
}

VKSTATUS VkSortedObjectList::DeleteObject(std::uint32_t key) {
    VkObjectListElement* e = FindKey(key);
    // The warning is returned directly and never thrown, whatever the throw mode. With duplicate
    // keys one call removes only the first match.
    if (!e) return VKWARN_NO_MATCH;
    VkTamselClass* object = e->Object;
    Unlink(e);
    if (object && !(object->IsBody() && static_cast<VkBody*>(object)->RefCount > 0)) delete object;
    return 0;
}
