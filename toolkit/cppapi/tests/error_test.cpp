// Statuses, the throw mode per process and per session, assertions and status texts.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vktext.h"
#include "testsupport/tempdir.h"
#include "toolkit/cppapi/tests/layer.h"

namespace {

std::string statusText(VKSTATUS s, unsigned size = 2048) {
    std::string buf(size, '\x7F');
    unsigned n = VkGetStatusText(s, buf.data(), size);
    EXPECT_EQ(n, std::strlen(buf.c_str()));
    return buf.c_str();
}

}  // namespace

TEST(Statuses, ErrorsAreTheCFamilyAndInterfaceStatuses) {
    struct Case {
        VKSTATUS s;
        bool error;
    };
    for (const Case& c :
         {Case{0, false}, Case{0x0103, true}, Case{0xC103, true}, Case{0xC0000001, true}, Case{0xC1230000, true},
          Case{0xD000012F, false}, Case{0x00010000, false}, Case{0x80000000, false}}) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(VkIsError(c.s), c.error);
    }
}

TEST(Statuses, RaiseThrowsOnlyErrorsAndOnlyInThrowMode) {
    EXPECT_EQ(VkRaiseStatus(0xC000001B), 0xC000001Bu);
    VkSetGlobalThrowMode(true);
    EXPECT_EQ(VkRaiseStatus(VKWARN_NO_MATCH), VKWARN_NO_MATCH);
    EXPECT_EQ(VkRaiseStatus(0), 0u);
    EXPECT_EQ(thrownBy([] { VkRaiseStatus(0x0103); }), 0x0103u);
    // Thrown as the 32-bit status type itself.
    try {
        VkRaiseStatus(0xC000001B);
        ADD_FAILURE();
    } catch (std::uint32_t s) {
        EXPECT_EQ(s, 0xC000001Bu);
    }
    VkSetGlobalThrowMode(false);
}

TEST(ThrowMode, SessionsFollowTheGlobalModeUntilTheyChooseTheirOwn) {
    std::uint32_t seq0 = 0;
    EXPECT_FALSE(VkGetGlobalThrowMode(&seq0));
    VkSetGlobalThrowMode(true);
    std::uint32_t seq1 = 0;
    EXPECT_TRUE(VkGetGlobalThrowMode(&seq1));
    EXPECT_EQ(seq1, seq0 + 1);
    EXPECT_TRUE(VkGetThrowMode());  // no session on this thread: the global mode

    auto first = std::make_unique<VkTamselSession>();
    EXPECT_TRUE(VkGetThrowMode());  // starts in throw mode
    VkSetThrowMode(false);
    EXPECT_FALSE(VkGetThrowMode());
    std::uint32_t seq = 0;
    EXPECT_TRUE(VkGetGlobalThrowMode(&seq));  // global left alone

    // Another thread's session keeps the global mode.
    bool otherMode = false;
    std::thread([&] {
        VkTamselSession second;
        otherMode = VkGetThrowMode();
    }).join();
    EXPECT_TRUE(otherMode);
    EXPECT_FALSE(VkGetThrowMode());

    // A new global change reaches every session at its next query.
    VkSetGlobalThrowMode(true);
    EXPECT_TRUE(VkGetThrowMode());
    VkSetGlobalThrowMode(false);
    EXPECT_FALSE(first->GetThrowMode());
    first.reset();
    VkSetThrowMode(true);  // without a session: the global mode
    EXPECT_TRUE(VkGetGlobalThrowMode(&seq));
    VkSetGlobalThrowMode(false);
}

TEST(ThrowMode, ScopeRestoresTheModeOnEveryPath) {
    EXPECT_FALSE(VkGetThrowMode());
    EXPECT_EQ(thrownBy([] {
                  VkThrowModeScope on(true);
                  VkRaiseStatus(VKERR_OUT_OF_RANGE);
              }),
              VKERR_OUT_OF_RANGE);
    EXPECT_FALSE(VkGetThrowMode());
}

TEST(Assertions, FailureThrowsAndItsTextNamesExpressionSourceAndLine) {
    // the table's text; the status text carries the last failure, which earlier tests may have set
    EXPECT_STREQ(VkMessageTableEntry(VKERR_ASSERTION_FAILED & 0xFFFF), "Assertion failed");
    VkAssertionFailed(1, "fine", "cppapi/x.cpp", 1);
    VkThrowModeScope off(false);  // assertions throw whatever the mode
    EXPECT_EQ(thrownBy([] { VkAssertionFailed(0, "RefCount > 0", "cppapi/vkcommon.cpp", 42); }),
              VKERR_ASSERTION_FAILED);
    EXPECT_EQ(statusText(VKERR_ASSERTION_FAILED),
              "Assertion failed in file cppapi/vkcommon.cpp at line 42.\n\nExpression: RefCount > 0\n\n");
}

TEST(StatusTexts, EveryEntryOfTheTableHasItsText) {
    for (std::uint32_t n = 1; n <= 0x14F; ++n) {
        SCOPED_TRACE(n);
        const char* text = VkMessageTableEntry(n);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 0u);
        if (n != 1 && n != 2) {
            EXPECT_EQ(statusText(VkError(n)), text);
        }
    }
    EXPECT_EQ(VkMessageTableEntry(0), nullptr);
    EXPECT_EQ(statusText(0xC000000B), "Tamsel session has not been initialized");
    EXPECT_EQ(statusText(0xD0000130), statusText(0xC0000130));
    EXPECT_EQ(statusText(0xD0000130), "Undeleted objects found; possible memory leak");
    EXPECT_EQ(statusText(0xD000012F), statusText(0xC0000003));
    EXPECT_EQ(statusText(0xC000009F),
              "Rich text containing fields, shared fields, \t\t  subforms, and some of the embedded controls \t\t  can "
              "not be inserted into a page");
    EXPECT_EQ(statusText(0xC0000056), "Names may not end with the '\\' symbol");
    EXPECT_EQ(statusText(0x1234014F), "Table cell is not the merge cell");  // the high word is not looked at
}

TEST(StatusTexts, MissingTextsAndSmallBuffers) {
    EXPECT_EQ(statusText(0xC0000150), "Error code 0xC0000150 (no error message available)");
    EXPECT_EQ(statusText(0xC0000150, 40), std::string("Error code 0xC0000150 (no error message available)", 39));
    EXPECT_EQ(statusText(0xC0000002), "Error code 0xC0000002 (no error message available)");
    EXPECT_EQ(statusText(0xC000002B, 1), "");
    EXPECT_EQ(statusText(0xC000002B, 10), "Insuffici");
    EXPECT_EQ(statusText(0), "");
    char buf[8];
    EXPECT_EQ(thrownBy([] { VkGetStatusText(1, nullptr, 10); }), VKERR_NULL_POINTER);
    EXPECT_EQ(thrownBy([&] { VkGetStatusText(1, buf, 0); }), VKERR_OUT_OF_RANGE);
    EXPECT_EQ(thrownBy([&] { VkGetStatusText(1, buf, 65536); }), VKERR_OUT_OF_RANGE);
}

// A settings file that is not found is told by the folders searched, as the interface saw them.
TEST(StatusTexts, InterfaceStatusesWithoutTheLayerStarted) {
    ASSERT_FALSE(VkIsInitialized());
    testsupport::TempDir empty;
    ::setenv("ZEPHRIN_HOME", empty.path().c_str(), 1);
    ASSERT_EQ(zphInitDir(empty.path().c_str()), ZERR_NO_SETTINGS_FILE);
    ::unsetenv("ZEPHRIN_HOME");
    EXPECT_EQ(statusText(ZERR_NO_SETTINGS_FILE)
                  .rfind("no groupware settings file zephrin.ini in " + empty.path() + ", $ZEPHRIN_HOME (" +
                             empty.path() + ") or the current folder (",
                         0),
              0u)
        << statusText(ZERR_NO_SETTINGS_FILE);
    EXPECT_EQ(statusText(ZERR_NO_SETTINGS_FILE | 0x8000), statusText(ZERR_NO_SETTINGS_FILE));
    EXPECT_EQ(statusText(ZERR_NOTE_DELETED), "Error code 0x225 (no error message available)");
}

class InterfaceTexts : public Layer {};

TEST_F(InterfaceTexts, InterfaceStatusesTakeTheInterfaceText) {
    EXPECT_EQ(statusText(ZERR_NOTE_DELETED), "Note has been deleted");
    EXPECT_EQ(statusText(ZERR_NOTE_DELETED | 0xC000), "Note has been deleted");  // flag bits masked
    EXPECT_EQ(statusText(ZERR_NOTE_DELETED, 5), "Note");
    EXPECT_NE(statusText(ZERR_NO_SETTINGS_FILE).find("zephrin.ini"), std::string::npos);
    // A database that is not there is named with the data folder it was looked for in.
    ZDBHANDLE db = 0;
    ASSERT_EQ(zphDbOpen("nowhere.hzf", &db), ZERR_DB_NOT_FOUND);
    const std::string missing = statusText(ZERR_DB_NOT_FOUND);
    EXPECT_EQ(missing.rfind("no database nowhere.hzf in the data folder /", 0), 0u) << missing;
    EXPECT_NE(missing.find(" (Database not found)"), std::string::npos) << missing;
    EXPECT_EQ(statusText(0x0103), "Error code 0x103 (no error message available)");
    // When the interface gives no text the layer's fallback is used.
    zphTestInjectStatus("zphGetText", 1, ZERR_BAD_ARGUMENT);
    EXPECT_EQ(statusText(ZERR_NOTE_DELETED), "Error code 0x225 (no error message available)");
}

// The end is said on standard error, with the status nobody caught when there is one.
TEST(LastResort, TerminateStopsTheLibraryAndExitsWithTheStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VkInit(VK_API_VERSION);
            VkInit(VK_API_VERSION);  // nested: the forced end runs whatever the count
            std::terminate();
        },
        ::testing::ExitedWithCode(static_cast<int>(VKERR_TERMINATE_CALLED & 0xFF)),
        "^terminate\\(\\) function called\n$");
    // A read past the end of a list throws whatever the mode; out of a function that lets
    // nothing through, it ends the process.
    EXPECT_EXIT(
        {
            VkInit(VK_API_VERSION);
            [&]() noexcept {
                VkText list;
                (void)list[1].GetText();
            }();
        },
        ::testing::ExitedWithCode(static_cast<int>(VKERR_TERMINATE_CALLED & 0xFF)),
        "terminate\\(\\) function called: uncaught status 0xC000001D \\(Array subscript is out of range\\)");
}
