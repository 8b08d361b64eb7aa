#pragma once
// Object memory: every value object and body allocated with new comes from VkNew and sits
// on one process-wide live-object list, so that library termination can delete what is
// left and report a leak.
//
// Only the layer's own classes take part: VkTamselClass's class-level operator new and
// delete call VkNew and VkDelete. The process's global allocator is left alone; the
// layer's other blocks (text buffers, list elements, its mutexes) come from
// VkAllocate/VkFree, which are plain heap blocks and not counted.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/export.h"
#include "toolkit/cppapi/error.h"

class VkTamselSession;

PVO_EXPORT void* VkNew(std::size_t size);
PVO_EXPORT void VkDelete(void* object);
PVO_EXPORT std::uint32_t VkDeleteAllObjects();
PVO_EXPORT bool VkIsOnHeap(const void* object);
PVO_EXPORT VKSTATUS VkMemoryStart();
PVO_EXPORT VKSTATUS VkMemoryEnd();
// Blocks handed out by VkNew and not yet released by VkDelete.
PVO_EXPORT std::uint32_t VkGetLiveObjectCount();

// The library-wide allocator: a plain heap block, or null (after a report).
PVO_EXPORT void* VkAllocate(std::size_t size);
PVO_EXPORT void VkFree(void* block);

PVO_EXPORT VkTamselSession* VkGetCurrentSession();
PVO_EXPORT void VkSetCurrentSession(VkTamselSession* session);

// The layer's re-entrant critical section.
class PVO_EXPORT VkMutex {
public:
    VkMutex();
    ~VkMutex();
    VkMutex(const VkMutex&) = delete;
    VkMutex& operator=(const VkMutex&) = delete;
    void Lock();
    void Unlock();
    std::uint32_t GetLockCount() const { return LockCount; }

private:
    std::uint32_t LockCount = 0;
    std::recursive_mutex section_;
    bool MutexValid = false;
};

// The exporter's assertion report, shared with the library-wide allocator: formats
// the text into one process-wide buffer and returns.
PVO_EXPORT void AssertFailed(const char* expression, const char* source, int line);
PVO_EXPORT const char* AssertFailedText();
