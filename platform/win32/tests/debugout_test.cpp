/*
 * Checks which captures receive a debug line within this process, and, through a helper program
 * run with two environments, when a line reaches standard error.
 */
#include "platform/win32/debugout.h"

#include <gtest/gtest.h>

#include "testsupport/process.h"
#include "testsupport/tempdir.h"

using pvo::win32::DebugCapture;
using pvo::win32::OutputDebugString;

TEST(DebugOutput, CapturesSeeEveryLineWhileTheyLive) {
    OutputDebugString("before\n");
    DebugCapture outer;
    OutputDebugString("KvTools: A::b(), one\n");
    {
        DebugCapture inner;
        OutputDebugString("KvTools: A::b(), two\n");
        EXPECT_EQ(inner.text(), "KvTools: A::b(), two\n");
    }
    // The inner capture has left the list by now; a pointer still there would be written through
    // after its object's life.
    OutputDebugString("three\n");
    EXPECT_EQ(outer.text(), "KvTools: A::b(), one\nKvTools: A::b(), two\nthree\n");
}

TEST(DebugOutput, GoesToStandardErrorOnlyWhenPvoDebugIsSet) {
    const std::string demo = testsupport::helperPath("debugoutdemo");
    testsupport::ProcessOptions off, on;
    off.env = {{"PVO_DEBUG", std::nullopt}};
    // Empty still counts as set, because the writer only compares getenv's result with null.
    on.env = {{"PVO_DEBUG", ""}};
    auto quiet = testsupport::runProcess({demo, "KvTools: x"}, off);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    auto loud = testsupport::runProcess({demo, "KvTools: x", "modA: y"}, on);
    EXPECT_EQ(loud.err, "KvTools: x\nmodA: y\n");
    EXPECT_EQ(loud.out, "");
}
