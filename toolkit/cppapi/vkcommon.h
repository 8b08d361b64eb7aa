#pragma once
// The three base classes of the object layer:
//  - VkTamselClass: value objects, copied whole; allocated by new from the object memory;
//  - VkBody: shared state behind handles, counted by RefCount;
//  - VkSmartPtr: handles (a body pointer) held by callers; copying shares the body.

#include <cstddef>
#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkclassid.h"

class VkTamselSession;
class VkObjectList;
struct VkObjectListElement;

PVO_EXPORT const char* VkGetClassName(std::uint32_t id);

class PVO_EXPORT VkTamselClass {
public:
    VkTamselClass() = default;
    explicit VkTamselClass(VkTamselSession* session) : Session(session) {}
    VkTamselClass(const VkTamselClass& other) : Session(other.Session) {}
    // List membership never travels with a copy.
    VkTamselClass& operator=(const VkTamselClass& other) {
        Session = other.Session;
        return *this;
    }
    virtual ~VkTamselClass();

    virtual VKSTATUS Close();
    virtual VKCLASSID GetClassID() const = 0;
    virtual const char* GetClassName() const;
    virtual VkTamselSession* GetSession() const;
    virtual bool IsBody() const;
    virtual bool IsOnHeap() const;

    static void* operator new(std::size_t size);
    static void operator delete(void* object);

protected:
    void SetSession(VkTamselSession* session) { Session = session; }

private:
    friend class VkObjectList;
    friend struct VkObjectListElement;
    VkObjectListElement* Element = nullptr;
    VkTamselSession* Session = nullptr;
};

class PVO_EXPORT VkBody : public VkTamselClass {
public:
    VkBody() = default;
    explicit VkBody(VkTamselSession* session) : VkTamselClass(session) {}
    VkBody(const VkBody& other) : VkTamselClass(other) {}
    VkBody& operator=(const VkBody&) = delete;

    VKCLASSID GetClassID() const override { return VKCLASSID_BODY; }
    bool IsBody() const override { return true; }

    std::uint32_t RefCount = 0;
};

// Closes a body at the end of its owner's life: raises RefCount around its Close and
// deletes it when no handle holds it any more. True when it was deleted.
PVO_EXPORT bool VkCloseBody(VkBody* body);

class PVO_EXPORT VkSmartPtr {
public:
    VkSmartPtr() = default;
    explicit VkSmartPtr(VkBody* body);
    VkSmartPtr(const VkSmartPtr& other);
    VkSmartPtr& operator=(const VkSmartPtr& other) { return AssignHandle(other); }
    VkSmartPtr& operator=(VkBody* body);
    virtual ~VkSmartPtr();

    // Detaches and releases the body; true when this release deleted it.
    virtual bool ReleaseBody();
    virtual VKCLASSID GetClassID() const = 0;
    virtual const char* GetClassName() const;
    virtual VkTamselSession* GetSession() const;
    virtual bool IsNull() const;

    VkBody* GetBody() const { return Body; }

protected:
    VkSmartPtr& AssignHandle(const VkSmartPtr& other);
    VkBody* Body = nullptr;
};
