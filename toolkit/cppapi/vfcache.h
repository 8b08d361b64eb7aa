#pragma once
// A navigator's entry cache: a run of consecutive entries read in one call, with their
// positions and summaries, that answers most moves and entry reads from memory.

#include <cstdint>

#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/error.h"

class VkVFNavigatorBody;
class VkVFEntry;
class VkVFPosition;

struct VkVFCache {
    static constexpr std::int32_t kUnknown = -1;  // no current entry
    static constexpr std::int32_t kOutside = -2;  // the answer may lie outside the run
    static constexpr std::int32_t kNone = -3;     // no entry that way

    // maxCount 0 disables the cache; unless noEnvironment, the groupware setting
    // "$VKCPPAPI_MAX_CACHE_ENTRIES" (the name with its $, from the settings file or as the
    // session set it; not a process environment variable) overrides it.
    void Init(VkVFNavigatorBody* navigator, std::uint32_t maxCount, bool noEnvironment);
    void Clear();
    void Destroy();
    void Lock();
    void Unlock();
    // The index of the cached entry at the position, kOutside when the position lies
    // outside the run, kNone when it lies inside but names no cached entry.
    std::int32_t Find(const ZCOLLPOS& position) const;
    std::int32_t Step(std::uint32_t direction);
    VKSTATUS Fill(const ZCOLLPOS& position, std::uint16_t skipCode, std::uint32_t skipCount, bool backwards,
                  std::uint32_t* skipped);
    VKSTATUS MakeEntry(std::int32_t index, VkVFEntry* entry);
    VKSTATUS GetEntry(VkVFPosition& position, VkVFEntry* entry, bool noFill);
    // Keeps the run only when it holds the entry at the position as read afresh into the
    // buffer (header and summary): a run that differs, or lacks it, is dropped.
    void KeepIfSame(const ZCOLLPOS& position, ZMEMHANDLE buffer, std::uint32_t length);
    VKSTATUS Goto(std::uint32_t direction, VkVFPosition& position, VkVFEntry* entry);

    std::uint32_t GetMaxCount() const { return MaxCount; }
    std::uint32_t GetCount() const { return Count; }
    std::int32_t GetCurrent() const { return Current; }
    std::int32_t GetOffset() const { return Offset; }

    ZMEMHANDLE Buffer = 0;
    unsigned char* BufferPtr = nullptr;
    std::uint32_t Count = 0;
    std::int32_t Current = kUnknown;
    // Entry i's offset in the buffer, in collection order (offsets, not pointers: they
    // stay 4 bytes wide and valid whatever the buffer's address).
    ZMEMHANDLE Pointers = 0;
    std::uint32_t* Offsets = nullptr;
    std::uint32_t MaxCount = 0;
    VkVFNavigatorBody* Navigator = nullptr;
    std::int32_t Offset = -1;

private:
    VKSTATUS FillMatches(const ZCOLLPOS& position, bool backwards);
    VKSTATUS Install(ZMEMHANDLE buffer, std::uint32_t count, bool backwards, std::uint32_t total);
    const unsigned char* At(std::int32_t index) const;
    ZCOLLPOS PositionOf(std::int32_t index) const;
    std::uint16_t LevelOf(std::int32_t index) const;
    bool IsUnread(std::int32_t index) const;
    bool IsCategory(std::int32_t index) const;
    bool IsMain(std::int32_t index) const;
    bool HoldsFirst() const;
    bool HoldsLast() const;
};
