// The names and part types of detached files, and the OLE switch.
#include <gtest/gtest.h>

#include <cstdlib>

#include "groupware/harnel/harnel.h"

// The expected part type comes from the stored name, not the detached one, so the tick never
// enters it. For "dir/.." the text after the last dot is empty, while the name falls back to
// "attachment" plus the tick.
TEST(DetachedFiles, TheTickGoesBeforeTheFirstDotOfTheLastComponent) {
    struct Case {
        const char* stored;
        const char* name;
        const char* type;
    };
    const Case cases[] = {
        {"report.final.pdf", "report123456.final.pdf", "PDF"},
        {"a.doc", "a123456.doc", "DOC"},
        {"README", "README123456", "README"},
        {"../../etc/passwd", "passwd123456", "PASSWD"},
        {"C:\\temp\\x.txt", "x123456.txt", "TXT"},
        {"dir/..", "attachment123456", ""},
        {"", "attachment123456", ""},
        {"tab\there.txt", "tab_here123456.txt", "TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string name = harnel::detachedName(c.stored, 123456);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(harnel::partType(c.stored), c.type);
    }
}

// The environment belongs to the whole process, so the variable is unset at both ends and no value
// reaches a later test.
TEST(DetachedFiles, OleObjectsAreAllowedUnlessTheSwitchSaysOtherwise) {
    ::unsetenv("PVOOLE");
    EXPECT_EQ(harnel::readOleSwitch(), "YES");
    ::setenv("PVOOLE", "", 1);
    EXPECT_EQ(harnel::readOleSwitch(), "YES");
    ::setenv("PVOOLE", "no", 1);
    // A value that is set comes back as written, in its own case.
    EXPECT_EQ(harnel::readOleSwitch(), "no");
    ::unsetenv("PVOOLE");
}
