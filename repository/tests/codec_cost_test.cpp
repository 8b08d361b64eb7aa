// The record-id list decoder's work grows with the list, not with its square: it reads
// the text in place. Counted here as allocations, which a copy of the rest per id makes.
#include "repository/oxbycodec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(RecordIdList, LongListsDecodeWithOneAllocation) {
    const int n = 20000;
    std::string text = std::to_string(n) + "::";
    for (int i = 0; i < n; ++i) text += std::to_string(1000000 + i) + ":";
    int count = 0;
    std::int32_t* ids = nullptr;
    const long before = allocations.load();
    ASSERT_EQ(DecodeStr2LongArray(text.c_str(), count, ids), 0);
    const long used = allocations.load() - before;
    std::unique_ptr<std::int32_t[]> owned(ids);
    EXPECT_EQ(used, 1);  // the array handed out
    ASSERT_EQ(count, n);
    EXPECT_EQ(ids[0], 1000000);
    EXPECT_EQ(ids[n - 1], 1000000 + n - 1);
}
