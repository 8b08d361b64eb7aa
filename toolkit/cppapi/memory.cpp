// Object memory, the live-object list, VkMutex and the thread's current session.

#include "toolkit/cppapi/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "toolkit/cppapi/vkcommon.h"

namespace {

constexpr std::uint32_t kMagic = 9457;
constexpr const char* kSource = "cppapi/memory.cpp";

// Two links and the magic word, which lies just before the object. 32 bytes keep the
// object aligned for any type.
struct alignas(16) BlockHeader {
    BlockHeader* Previous;
    BlockHeader* Next;
    std::uint32_t reserved[3];
    std::uint32_t Magic;
};
static_assert(sizeof(BlockHeader) == 32);

BlockHeader* listHead = nullptr;
std::uint32_t LiveObjectCount = 0;
bool memoryStarted = false;
bool endPending = false;
bool deletingAll = false;
VkMutex* MemMutex = nullptr;

// The blocks VkNew handed out. VkIsOnHeap and VkDelete ask this set instead of reading
// memory in front of a pointer that may not be one of ours.
std::unordered_set<const void*>& liveObjects() {
    static auto* set = new std::unordered_set<const void*>();
    return *set;
}

// The thread slot: a generation per allocation, so that freeing the slot forgets every
// thread's value as the platform's slot would.
std::uint32_t slotGeneration = 0;  // 0: not allocated
std::uint32_t lastGeneration = 0;
struct ThreadSlot {
    std::uint32_t generation = 0;
    VkTamselSession* session = nullptr;
};
thread_local ThreadSlot threadSlot;

void allocateSlot() {
    if (slotGeneration == 0) slotGeneration = ++lastGeneration;
}

void lockList() {
    VK_ASSERT(MemMutex, kSource);
    MemMutex->Lock();
}

void unlockList() {
    VK_ASSERT(MemMutex, kSource);
    MemMutex->Unlock();
}

struct ListLock {
    ListLock() { lockList(); }
    ~ListLock() { unlockList(); }
};

BlockHeader* headerOf(void* object) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(object) - sizeof(BlockHeader));
}

void* objectOf(BlockHeader* header) { return reinterpret_cast<char*>(header) + sizeof(BlockHeader); }

void unlink(BlockHeader* header) {
    if (header->Previous) {
        header->Previous->Next = header->Next;
    } else if (listHead == header) {
        listHead = header->Next;
    } else {
        // Not linked: fine when it has no Next either, else the list is broken.
        VkAssertionFailed(header->Next == nullptr, "header->Previous == 0", kSource, __LINE__);
        return;
    }
    if (header->Next) header->Next->Previous = header->Previous;
    header->Previous = nullptr;
    header->Next = nullptr;
}

char assertReport[512];

}  // namespace

void AssertFailed(const char* expression, const char* source, int line) {
    const char* slash = source ? std::strrchr(source, '/') : nullptr;
    std::snprintf(assertReport, sizeof assertReport, "**** Failed assert: %s [%s %d] %s\n",
                  expression ? expression : "", slash ? slash + 1 : (source ? source : ""), line, "");
}

const char* AssertFailedText() { return assertReport; }

void* VkAllocate(std::size_t size) {
    if (size == 0) AssertFailed("size > 0", kSource, __LINE__);
    void* p = std::malloc(size ? size : 1);
    if (!p) AssertFailed("p", kSource, __LINE__);
    return p;
}

void VkFree(void* block) { std::free(block); }

VkMutex::VkMutex() { MutexValid = true; }

VkMutex::~VkMutex() { MutexValid = false; }

void VkMutex::Lock() {
    VK_ASSERT(MutexValid, "cppapi/mutex.cpp");
    section_.lock();
    ++LockCount;
}

void VkMutex::Unlock() {
    if (!(MutexValid && LockCount)) VkAssertionFailed(0, "MutexValid && LockCount", "cppapi/mutex.cpp", __LINE__);
    --LockCount;
    section_.unlock();
}

VKSTATUS VkMemoryStart() {
    endPending = false;
    if (memoryStarted) return 0;
    void* block = VkAllocate(sizeof(VkMutex));
    if (!block) return VKERR_NO_MEMORY;
    MemMutex = new (block) VkMutex();
    allocateSlot();
    memoryStarted = true;
    return 0;
}

VKSTATUS VkMemoryEnd() {
    if (!memoryStarted) return 0;
    endPending = true;
    if (LiveObjectCount != 0) return 0;
    MemMutex->~VkMutex();
    VkFree(MemMutex);
    MemMutex = nullptr;
    slotGeneration = 0;
    memoryStarted = false;
    return 0;
}

void* VkNew(std::size_t size) {
    if (deletingAll) VkThrowStatus(VKERR_DELETE_ALL_RUNNING);
    if (!memoryStarted) {
        if (VKSTATUS s = VkMemoryStart()) VkThrowStatus(s);
    }
    void* block = nullptr;
    try {
        block = VkAllocate(size + sizeof(BlockHeader));
    } catch (...) {
        block = nullptr;
    }
    if (!block) VkThrowStatus(VKERR_NO_MEMORY);
    auto* header = static_cast<BlockHeader*>(block);
    void* object = objectOf(header);
    ListLock lock;
    try {
        liveObjects().insert(object);
    } catch (...) {
        VkFree(block);
        VkThrowStatus(VKERR_NO_MEMORY);
    }
    ++LiveObjectCount;
    header->Magic = kMagic;
    header->Previous = nullptr;
    header->Next = listHead;
    if (listHead) listHead->Previous = header;
    listHead = header;
    return object;
}

void VkDelete(void* object) {
    if (!object) return;
    if (!MemMutex) VkThrowStatus(VKERR_NOT_FROM_VKNEW);
    BlockHeader* header = headerOf(object);
    bool last;
    {
        // One lock and one look-up for the check and the removal: every object of the
        // layer passes here.
        ListLock lock;
        auto& live = liveObjects();
        auto found = live.find(object);
        if (found == live.end()) VkThrowStatus(VKERR_NOT_FROM_VKNEW);
        unlink(header);
        live.erase(found);
        header->Magic = 0;
        VkFree(header);
        --LiveObjectCount;
        last = LiveObjectCount == 0;
    }
    if (last && endPending) VkMemoryEnd();
}

bool VkIsOnHeap(const void* object) {
    if (!object || !MemMutex) return false;
    ListLock lock;
    return liveObjects().count(object) != 0;
}

std::uint32_t VkGetLiveObjectCount() { return LiveObjectCount; }

std::uint32_t VkDeleteAllObjects() {
    if (deletingAll) return 0;
    deletingAll = true;
    std::uint32_t passes = 0;
    while (true) {
        BlockHeader* head;
        {
            if (!MemMutex) break;
            ListLock lock;
            head = listHead;
        }
        if (!head) break;
        ++passes;
        auto* object = static_cast<VkTamselClass*>(objectOf(head));
        if (object->IsBody() && static_cast<VkBody*>(object)->RefCount > 0) {
            if (!VkCloseBody(static_cast<VkBody*>(object))) {
                // Handles elsewhere still use it: it leaves the list and stays alive.
                ListLock lock;
                unlink(head);
            }
        } else {
            delete object;
        }
    }
    deletingAll = false;
    return passes;
}

VkTamselSession* VkGetCurrentSession() {
    if (slotGeneration == 0 || threadSlot.generation != slotGeneration) return nullptr;
    return threadSlot.session;
}

void VkSetCurrentSession(VkTamselSession* session) {
    allocateSlot();
    threadSlot.generation = slotGeneration;
    threadSlot.session = session;
}
