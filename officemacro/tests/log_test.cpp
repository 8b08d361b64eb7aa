/*
 * Writes messages through the logger and reads the file back to check which lines arrive and how
 * they look. The open file and its level are state shared by the whole process, so each test
 * finishes with StartLogging(nullptr, 0), which closes the file before it is read.
 */
#include "officemacro/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

#include "officemacro/ombrey.h"
#include "testsupport/tempdir.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

void writeOneOfEach() {
    ombrey::logMessage(0, "always");
    ombrey::logMessage(1, "failure");
    ombrey::logMessage(2, "+Entry");
    ombrey::logMessage(3, "progress");
    ombrey::logMessage(7, "seven");
}

TEST(OmbreyLog, LevelDecidesWhatIsWrittenAndWithWhichLetter) {
    struct Case {
        int level;
        std::vector<std::string> expected;
    };
    // A message is written if its level isn't above the chosen one: at 2, levels 3 and 7 are
    // dropped. The letter follows the level of the message, blank, E, T or D, with D for
    // everything from 3 up; the starting line takes the letter of the chosen level.
    const std::vector<Case> cases = {
        {0, {"  ombrey.dll logging started", "  always"}},
        {2, {"T ombrey.dll logging started", "  always", "E failure", "T +Entry"}},
        {3, {"D ombrey.dll logging started", "  always", "E failure", "T +Entry", "D progress", "D seven"}},
        {9, {"D ombrey.dll logging started", "  always", "E failure", "T +Entry", "D progress", "D seven"}},
    };
    // The time stamp is only checked for its form; the captured rest is what gets compared.
    const std::regex stamp(R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\] (.*))");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        testsupport::TempDir dir;
        ASSERT_EQ(StartLogging(dir.file("ombrey.log").c_str(), c.level), 0);
        writeOneOfEach();
        ASSERT_EQ(StartLogging(nullptr, 0), -1);  // closes the file
        std::vector<std::string> got;
        for (const std::string& line : lines(testsupport::readFile(dir.file("ombrey.log")))) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, stamp)) << line;
            got.push_back(m[1]);
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(OmbreyLog, NothingIsWrittenWithoutAnOpenFileAndAppendingKeepsOldLines) {
    testsupport::TempDir dir;
    const std::string log = dir.file("ombrey.log");
    ASSERT_EQ(StartLogging(dir.file("no/such/folder/x.log").c_str(), 3), -1);
    ombrey::logMessage(1, "lost");
    ASSERT_EQ(StartLogging(log.c_str(), 1), 0);
    ombrey::logFormat(1, "value %s and %d", "text", 17);
    ASSERT_EQ(StartLogging(log.c_str(), 1), 0);
    ombrey::logMessage(1, "second");
    StartLogging(nullptr, 0);
    const auto got = lines(testsupport::readFile(log));
    // Opening the log twice writes two starting lines, so the messages are at 1 and 3.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NE(got[1].find("E value text and 17"), std::string::npos);
    EXPECT_NE(got[3].find("E second"), std::string::npos);
    EXPECT_EQ(testsupport::readFile(log).find("lost"), std::string::npos);
}

}  // namespace
