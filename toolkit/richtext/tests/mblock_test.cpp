// Memory blocks over groupware memory.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/richtext/vkmblock.h"

namespace {

// Checks how a memory block stores its bytes, either inside the object or behind a handle, and how
// reading, writing, attaching, moving, resizing and copying keep within its region. Many refusals
// are returned as a status while throw mode is off and thrown while it is on, whereas failed
// assertions throw in both modes. The thrownBy helper turns an exception into its status and gives
// 0 when nothing was thrown, so both kinds compare alike.
class MemoryBlocks : public Layer {};

std::string bytesOf(const VkMemoryBlock& block) {
    // The string gets its full size first because Read fills existing storage. The block must not
    // be empty, since a read of 0 bytes is refused.
    std::string s(block.GetSize(), '\0');
    EXPECT_EQ(block.Read(block.GetSize(), s.data(), 0), 0u);
    return s;
}

TEST_F(MemoryBlocks, SmallBlocksLiveInlineAndForcedOrLargerOnesTakeAHandle) {
    // 24 bytes is the largest size kept inline; 25 takes a handle, and so does a single byte when
    // forced.
    struct Case {
        std::uint32_t size;
        bool force;
        bool inlined;
    } cases[] = {{24, false, true}, {25, false, false}, {1, true, false}};
    for (const Case& c : cases) {
        VkMemoryBlock block;
        ASSERT_EQ(block.Allocate(c.size, c.force), 0u);
        EXPECT_EQ(block.IsInline(), c.inlined) << c.size;
        EXPECT_EQ(block.GetSize(), c.size);
        EXPECT_TRUE(block.IsAllocated() != c.inlined);
        // A second allocation is refused in both cases, but differently: an inline block fails an
        // assertion, while one with a handle returns a status.
        if (c.inlined) EXPECT_EQ(thrownBy([&] { block.Allocate(4); }), VKERR_ASSERTION_FAILED);
        else EXPECT_EQ(block.Allocate(4), 0xC000002Du) << "a second allocation is refused";
    }
    // Handles are compared with the count taken here, so those already open don't matter. The
    // inner scope makes the destructor run before the last check.
    const std::uint32_t before = zphTestOpenHandles();
    {
        VkMemoryBlock block;
        ASSERT_EQ(block.Allocate(100), 0u);
        EXPECT_EQ(zphTestOpenHandles(), before + 1);
    }
    EXPECT_EQ(zphTestOpenHandles(), before) << "the block frees what it allocated";
}

TEST_F(MemoryBlocks, ReadsAndWritesAreCheckedAgainstTheRegion) {
    VkMemoryBlock block;
    ASSERT_EQ(block.Allocate(10, true), 0u);
    char four[4] = {'a', 'b', 'c', 'd'};
    // Four bytes at offset 6 end exactly at 10, the size of the block. At offset 7 they would end
    // at 11, which a read and a write refuse with different statuses.
    EXPECT_EQ(block.Write(4, four, 6), 0u);
    EXPECT_EQ(block.Read(4, four, 6), 0u);
    EXPECT_EQ(block.Read(4, four, 7), 0xC00000BEu);
    EXPECT_EQ(block.Write(4, four, 7), 0xC0000026u);
    EXPECT_EQ(block.Read(0, four, 0), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(block.Write(1, nullptr, 0), VKERR_INVALID_PARAMETER);
    std::uint16_t words[5] = {1, 2, 3, 4, 5};
    // Five words of two bytes fill the 10 bytes exactly; starting at offset 2 they would need 12.
    EXPECT_EQ(block.WriteStructure(ZODS_WORD, words, 0, 5), 0u);
    EXPECT_EQ(block.WriteStructure(ZODS_WORD, words, 2, 5), 0xC0000026u);
    std::uint16_t back[5] = {};
    EXPECT_EQ(block.ReadStructure(ZODS_WORD, back, 0, 5), 0u);
    EXPECT_EQ(back[4], 5);
    EXPECT_EQ(block.ReadStructure(ZODS_WORD, back, 2, 5), 0xC00000BEu);
    EXPECT_EQ(thrownBy([&] { block.ReadStructure(ZODS_WORD, back, 0, 0); }), VKERR_ASSERTION_FAILED);
    VkMemoryBlock big;
    // The block has 131072 bytes and 65535 words need 131070, so the region is large enough and
    // the assertion has another cause. It must come before any copying, as the destination has
    // room for two words only.
    ASSERT_EQ(big.Allocate(2u * 65535u + 2u, true), 0u);
    std::uint16_t many[2] = {};
    EXPECT_EQ(thrownBy([&] { big.ReadStructure(ZODS_WORD, many, 0, 65535); }), VKERR_ASSERTION_FAILED);
}

// The Try forms answer with the status the raising forms throw in throw mode, and leave
// the block as they do.
TEST_F(MemoryBlocks, TryFormsReturnWhatTheRaisingFormsThrow) {
    VkMemoryBlock block;
    ASSERT_EQ(block.Allocate(10, true), 0u);
    VkMemoryBlock taken;
    ASSERT_EQ(taken.Allocate(30), 0u);
    char four[4] = {};
    std::uint16_t words[5] = {};
    struct Case {
        const char* name;
        std::function<VKSTATUS()> raising, trying;
        VKSTATUS expected;
    };
    // The cases rely on a block of 10 bytes and a source of 30. Copying 31 bytes exceeds the
    // source; copying 11 fits the source but not the block.
    const Case cases[] = {
        {"read past the end", [&] { return block.Read(4, four, 7); }, [&] { return block.TryRead(4, four, 7); },
         0xC00000BEu},
        {"read of nothing", [&] { return block.Read(0, four, 0); }, [&] { return block.TryRead(0, four, 0); },
         VKERR_INVALID_PARAMETER},
        {"read that fits", [&] { return block.Read(4, four, 6); }, [&] { return block.TryRead(4, four, 6); }, 0u},
        {"structure past the end", [&] { return block.ReadStructure(ZODS_WORD, words, 2, 5); },
         [&] { return block.TryReadStructure(ZODS_WORD, words, 2, 5); }, 0xC00000BEu},
        {"structure without a destination", [&] { return block.ReadStructure(ZODS_WORD, nullptr, 0); },
         [&] { return block.TryReadStructure(ZODS_WORD, nullptr, 0); }, VKERR_INVALID_PARAMETER},
        {"second allocation", [&] { return taken.Allocate(40); }, [&] { return taken.TryAllocate(40); }, 0xC000002Du},
        {"copy longer than the source", [&] { return block.CopyFrom(taken, 0, 31); },
         [&] { return block.TryCopyFrom(taken, 0, 31); }, VKERR_INVALID_PARAMETER},
        {"copy past the end", [&] { return block.CopyFrom(taken, 0, 11); },
         [&] { return block.TryCopyFrom(taken, 0, 11); }, 0xC0000026u},
    };
    VkThrowModeScope throwing(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownBy(c.raising), c.expected);
        // This start value matches no expected status, so a Try form that threw before assigning
        // would also fail the comparison below.
        VKSTATUS tried = 0xFFFFFFFFu;
        EXPECT_EQ(thrownBy([&] { tried = c.trying(); }), 0u);
        EXPECT_EQ(tried, c.expected);
    }
    EXPECT_EQ(taken.GetSize(), 30u);
    // An assertion still throws, whatever the form.
    EXPECT_EQ(thrownBy([&] { block.TryReadStructure(ZODS_WORD, words, 0, 0); }), VKERR_ASSERTION_FAILED);
}

TEST_F(MemoryBlocks, AttachedRegionsBlockIdsAndMoves) {
    VkMemoryBlock owner;
    // The block is larger than 65536 bytes so that regions can start on both sides of the highest
    // offset a block id can hold, 65535.
    ASSERT_EQ(owner.Allocate(70000, true), 0u);
    VkMemoryBlock region;
    ASSERT_EQ(region.AttachTo(owner, 8, 65535), 0u);
    ZBLOCKID id{};
    EXPECT_EQ(region.GetBlockID(&id), 0u);
    EXPECT_EQ(id.pool, owner.GetHandle());
    EXPECT_EQ(id.block, 65535);
    ASSERT_EQ(region.Attach(owner.GetHandle(), 65536, 8), 0u);
    EXPECT_EQ(region.GetBlockID(&id), VKERR_OUT_OF_RANGE);
    ASSERT_EQ(region.Attach(0, 0, 0), 0u);
    EXPECT_EQ(region.GetOffset(), 65536u) << "size 0 keeps the earlier region";
    // Eight bytes at 69993 would end at 70001, one past the owner's end.
    EXPECT_EQ(region.AttachTo(owner, 8, 69993), 0xC0000026u);

    VkMemoryBlock inlined;
    ASSERT_EQ(inlined.Allocate(8), 0u);
    // An inline block has no handle that an id could name.
    EXPECT_EQ(inlined.GetBlockID(&id), VKERR_WRONG_SITUATION);

    struct Move {
        std::uint32_t length;
        std::int32_t delta;
        std::uint32_t offset;
        // Source and target overlap in both directions. Moving "abcd" up by 2 must give
        // "ababcdgh"; a plain forward copy would overwrite "cd" before reading it and give
        // "abababgh".
        const char* result;
    } moves[] = {{4, 2, 0, "ababcdgh"}, {4, -2, 2, "cdefefgh"}};
    for (const Move& m : moves) {
        // The text is written anew because each move changes it in place.
        ASSERT_EQ(inlined.Write(8, "abcdefgh", 0), 0u);
        ASSERT_EQ(inlined.MoveBytes(m.length, m.delta, m.offset), 0u);
        EXPECT_EQ(bytesOf(inlined), m.result);
    }
    // Four bytes moved up by 5 would end at 9 in a block of 8. A length or distance of 0 is
    // refused too, with another status.
    EXPECT_EQ(inlined.MoveBytes(4, 5, 0), 0xC0000026u);
    EXPECT_EQ(inlined.MoveBytes(0, 1, 0), VKERR_OUT_OF_RANGE);
    EXPECT_EQ(inlined.MoveBytes(1, 0, 0), VKERR_OUT_OF_RANGE);
}

TEST_F(MemoryBlocks, ResizeOnlyShrinksAndMovesBetweenInlineAndHandle) {
    VkMemoryBlock block;
    ASSERT_EQ(block.Allocate(40), 0u);
    ASSERT_EQ(block.Write(40, std::string(40, 'q').c_str(), 0), 0u);
    EXPECT_EQ(thrownBy([&] { block.Resize(41); }), VKERR_ASSERTION_FAILED);
    // 30 bytes are still over the inline limit, so the handle stays. Shrinking to 10 brings the
    // bytes inline, and forcing at 6 moves them back to a handle; the contents must survive each
    // change.
    ASSERT_EQ(block.Resize(30), 0u);
    EXPECT_FALSE(block.IsInline());
    ASSERT_EQ(block.Resize(10), 0u);
    EXPECT_TRUE(block.IsInline());
    EXPECT_EQ(bytesOf(block), std::string(10, 'q'));
    ASSERT_EQ(block.Resize(6, true), 0u);
    EXPECT_FALSE(block.IsInline());
    EXPECT_EQ(bytesOf(block), std::string(6, 'q'));

    VkMemoryBlock other;
    ASSERT_EQ(other.Allocate(3), 0u);
    // One side is inline and the other has a handle, so the swap must exchange the kind of storage
    // along with size and bytes.
    block.Swap(other);
    EXPECT_EQ(block.GetSize(), 3u);
    EXPECT_EQ(bytesOf(other), std::string(6, 'q'));
    VkMemoryBlock copy;
    ASSERT_EQ(copy.Allocate(8), 0u);
    // A length of 0 means the whole source here, unlike in Read. Its 6 bytes at offset 2 just fill
    // the 8; at offset 3 they would end at 9.
    EXPECT_EQ(copy.CopyFrom(other, 2, 0), 0u);
    EXPECT_EQ(copy.CopyFrom(other, 3, 0), 0xC0000026u);
    EXPECT_EQ(copy.CopyFrom(other, 0, 7), VKERR_INVALID_PARAMETER);
}

}  // namespace
