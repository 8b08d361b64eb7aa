// Base classes of values, bodies and handles.

#include "toolkit/cppapi/vkcommon.h"

#include "toolkit/cppapi/memory.h"
#include "toolkit/cppapi/objlist.h"

namespace {
constexpr const char* kSource = "cppapi/vkcommon.cpp";
}

VkTamselClass::~VkTamselClass() {
    // An object that is in no list has nothing to undo. A status thrown by the removal is caught
    // because an exception leaving a destructor would end the program.
    if (Element && Element->ObjectList) {
        try {
            Element->ObjectList->RemoveObject(this);
        } catch (VKSTATUS) {
            // The element keeps its place but no longer points here.
            if (Element) Element->Object = nullptr;
        }
    }
}

VKSTATUS VkTamselClass::Close() { return 0; }

const char* VkTamselClass::GetClassName() const { return VkGetClassName(GetClassID()); }

VkTamselSession* VkTamselClass::GetSession() const { return Session; }

bool VkTamselClass::IsBody() const { return false; }

bool VkTamselClass::IsOnHeap() const { return VkIsOnHeap(this); }

void* VkTamselClass::operator new(std::size_t size) { return VkNew(size); }

void VkTamselClass::operator delete(void* object) { VkDelete(object); }

// The extra count keeps the body alive while Close runs, even if Close releases the last handle.
// With one such handle the count goes 1, 2, 1 and then 0 here, where the body is deleted. The body
// must not be null.
bool VkCloseBody(VkBody* body) {
    ++body->RefCount;
    body->Close();
    VK_ASSERT(body->RefCount > 0, kSource);
    if (--body->RefCount == 0) {
        delete body;
        return true;
    }
    return false;
}

VkSmartPtr::VkSmartPtr(VkBody* body) : Body(body) {
    if (Body) ++Body->RefCount;
}

VkSmartPtr::VkSmartPtr(const VkSmartPtr& other) : Body(other.Body) {
    if (Body) ++Body->RefCount;
}

VkSmartPtr::~VkSmartPtr() { VkSmartPtr::ReleaseBody(); }

VkSmartPtr& VkSmartPtr::AssignHandle(const VkSmartPtr& other) {
    // Two handles sharing one body also pass through here; the count rises and falls again.
    if (this != &other) *this = other.Body;
    return *this;
}

// The new body is attached before the old one goes, so giving a handle its own body
// never deletes it.
VkSmartPtr& VkSmartPtr::operator=(VkBody* body) {
    if (body) ++body->RefCount;
    VkSmartPtr::ReleaseBody();
    Body = body;
    return *this;
}

bool VkSmartPtr::ReleaseBody() {
    if (!Body) return false;
    VkBody* body = Body;
    // Emptied before the count drops, so code run by the body's destructor finds this handle
    // already null.
    Body = nullptr;
    VK_ASSERT(body->RefCount > 0, kSource);
    if (--body->RefCount == 0) {
        delete body;
        return true;
    }
    return false;
}

const char* VkSmartPtr::GetClassName() const { return VkGetClassName(GetClassID()); }

// An empty handle has no session, so callers must expect null.
VkTamselSession* VkSmartPtr::GetSession() const { return Body ? Body->GetSession() : nullptr; }

bool VkSmartPtr::IsNull() const { return Body == nullptr; }
