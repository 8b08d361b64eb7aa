// Identities of special databases.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/zephrin/zephrin.h"
#include "testsupport/zephrinhome.h"

// Checks the eight bytes of a special identity: the code, low byte first, then six zeros, so
// 0x0E01 gives 01 0E and zeros.
TEST(DatabaseIdentity, SpecialCodesGiveTheCodeAndAZeroWordOthersAreRefused) {
    testsupport::ZephrinHome home;
    ASSERT_EQ(zphInitDir(home.path().c_str()), 0);
    for (uint16_t code = 0x0E00; code <= 0x0E03; ++code) {
        uint8_t id[8];
        // Filled with a value that the expected bytes do not contain, so a byte left unwritten is
        // noticed.
        std::memset(id, 0xAA, sizeof id);
        ASSERT_EQ(zphDbIdSpecial(0, code, id), 0);
        const uint8_t want[8] = {uint8_t(code & 0xFF), uint8_t(code >> 8), 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(id, want, 8), 0) << code;
    }
    uint8_t id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(zphDbIdSpecial(0, 0x0DFF, id), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphDbIdSpecial(0, 0x0E04, id), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphDbIdSpecial(0, 0x0E00, nullptr), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(id[0], 1) << "a refused call leaves the output alone";
    zphTerm();
    EXPECT_EQ(zphDbIdSpecial(0, 0x0E00, id), ZERR_NOT_STARTED);
}
