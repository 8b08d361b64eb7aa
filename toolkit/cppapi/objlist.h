#pragma once
// Object lists: an owner keeps the objects it handed out; emptying the list deletes them,
// except bodies that handles still use. An object is in at most one list and takes itself
// off when it is destroyed.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/vkcommon.h"

// A plain block of the library-wide allocator, not an object of the layer.
struct VkObjectListElement {
    VkObjectListElement* Next = nullptr;
    VkObjectListElement* Previous = nullptr;
    VkTamselClass* Object = nullptr;
    VkObjectList* ObjectList = nullptr;
    std::uint32_t Key = 0;  // used by VkSortedObjectList
};

class PVO_EXPORT VkObjectList : public VkTamselClass {
public:
    VkObjectList() = default;
    VkObjectList(const VkObjectList&) = delete;
    VkObjectList& operator=(const VkObjectList&) = delete;
    ~VkObjectList() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_OBJECTLIST; }
    virtual VKSTATUS AddObject(VkTamselClass* object);

    VKSTATUS RemoveObject(VkTamselClass* object);
    VKSTATUS DeleteObject(VkTamselClass* object);
    void DeleteAllObjects();
    std::uint32_t GetCount() const { return Count; }
    VkTamselClass* GetFirstObject() const;
    VkTamselClass* GetLastObject() const;
    VkTamselClass* GetNextObject(VkTamselClass* object) const;
    VKSTATUS FindElement(VkTamselClass* object, VkObjectListElement** element) const;

protected:
    VKSTATUS CheckNewObject(VkTamselClass* object) const;
    VkObjectListElement* NewElement(VkTamselClass* object);
    void Append(VkObjectListElement* element);
    void Unlink(VkObjectListElement* element);
    void AssertValid() const;
    static void Dispose(VkTamselClass* object);

    std::uint32_t Count = 0;
    VkObjectListElement* First = nullptr;
    VkObjectListElement* Last = nullptr;
};

class PVO_EXPORT VkSortedObjectList : public VkObjectList {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_SORTEDOBJECTLIST; }
    // Always refused: a sorted list needs a key.
    VKSTATUS AddObject(VkTamselClass* object) override;
    VKSTATUS AddObject(VkTamselClass* object, std::uint32_t key);
    VkTamselClass* GetObject(std::uint32_t key) const;
    using VkObjectList::DeleteObject;
    VKSTATUS DeleteObject(std::uint32_t key);

private:
    VkObjectListElement* FindKey(std::uint32_t key) const;
};
