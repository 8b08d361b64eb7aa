// Object memory, the live-object list, VkMutex and the thread's current session.

#include "toolkit/cppapi/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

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
// Set while the list can be used (between VkMemoryStart and the end of the last object).
bool listReady = false;

// The list's lock: never taken twice by one thread, so a plain mutex; every object of
// the layer passes here twice.
std::mutex& listMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

// The blocks VkNew handed out, in an open-addressed table that allocates nothing per
// block. VkIsOnHeap and VkDelete ask it instead of reading memory in front of a pointer
// that may not be one of ours.
class LiveSet {
public:
    bool contains(const void* p) const { return !slots_.empty() && slots_[find(p)] == p; }
    void insert(const void* p) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        std::size_t at = find(p);
        if (slots_[at] == p) return;
        // A reused grave keeps the count of occupied slots.
        if (slots_[at] == nullptr) ++used_;
        slots_[at] = p;
    }
    bool erase(const void* p) {
        if (slots_.empty()) return false;
        std::size_t at = find(p);
        if (slots_[at] != p) return false;
        slots_[at] = grave();
        return true;
    }

private:
    static const void* grave() { return reinterpret_cast<const void*>(std::uintptr_t{1}); }
    std::size_t home(const void* p) const {
        auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 20) & (slots_.size() - 1);
    }
    // The slot of p, or where it would go: the first grave passed, else the empty slot.
    std::size_t find(const void* p) const {
        std::size_t at = home(p), firstGrave = SIZE_MAX;
        while (slots_[at] != nullptr && slots_[at] != p) {
            if (slots_[at] == grave() && firstGrave == SIZE_MAX) firstGrave = at;
            at = (at + 1) & (slots_.size() - 1);
        }
        return slots_[at] == p || firstGrave == SIZE_MAX ? at : firstGrave;
    }
    void grow() {
        std::size_t live = 0;
        for (const void* p : slots_)
            if (p && p != grave()) ++live;
        std::size_t size = 1024;
        while (size < live * 4) size *= 2;
        // Made before the old table is left, so that a failed allocation loses nothing.
        std::vector<const void*> old(size, nullptr);
        old.swap(slots_);
        used_ = 0;
        for (const void* p : old) {
            if (!p || p == grave()) continue;
            slots_[find(p)] = p;
            ++used_;
        }
    }
    std::vector<const void*> slots_;
    std::size_t used_ = 0;  // slots live or grave
};

LiveSet& liveObjects() {
    static auto* set = new LiveSet();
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

struct ListLock {
    ListLock() {
        VK_ASSERT(listReady, kSource);
        listMutex().lock();
    }
    ~ListLock() { listMutex().unlock(); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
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
    listReady = true;
    allocateSlot();
    memoryStarted = true;
    return 0;
}

VKSTATUS VkMemoryEnd() {
    if (!memoryStarted) return 0;
    endPending = true;
    if (LiveObjectCount != 0) return 0;
    listReady = false;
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
    if (!listReady) VkThrowStatus(VKERR_NOT_FROM_VKNEW);
    BlockHeader* header = headerOf(object);
    bool last;
    {
        // One lock and one look-up for the check and the removal: every object of the
        // layer passes here.
        ListLock lock;
        if (!liveObjects().erase(object)) VkThrowStatus(VKERR_NOT_FROM_VKNEW);
        unlink(header);
        header->Magic = 0;
        VkFree(header);
        --LiveObjectCount;
        last = LiveObjectCount == 0;
    }
    if (last && endPending) VkMemoryEnd();
}

bool VkIsOnHeap(const void* object) {
    if (!object || !listReady) return false;
    ListLock lock;
    return liveObjects().contains(object);
}

std::uint32_t VkGetLiveObjectCount() { return LiveObjectCount; }

std::uint32_t VkDeleteAllObjects() {
    if (deletingAll) return 0;
    deletingAll = true;
    std::uint32_t passes = 0;
    while (true) {
        BlockHeader* head;
        {
            if (!listReady) break;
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
