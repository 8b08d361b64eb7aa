// PymString: the three forms, their counts, caching and sharing.

#include <utility>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "testsupport/zephrinhome.h"
#include "testsupport/toolkitfixture.h"
#include "toolkit/api/pymbody.h"

namespace {

// Checks that PymString converts between its native, UTF-16 and GMBCS forms, counts each of them
// correctly and keeps a converted form for later calls. Equal pointers from repeated calls show
// that a form was made once, and equal pointers from copies show that they share a body. Native
// and UTF-16 text convert without a session; GMBCS needs a started groupware interface, so those
// tests use WithSession or expect the status.
const unsigned short* utf16(const std::u16string& s) { return reinterpret_cast<const unsigned short*>(s.c_str()); }

std::u16string units(const unsigned short* p) { return std::u16string(reinterpret_cast<const char16_t*>(p)); }

// The pointer type is just what the interface asks for: the text is bytes, may be shorter than one
// int, and must not be read through this pointer as ints.
const unsigned int* gmbcs(const char* text) { return reinterpret_cast<const unsigned int*>(text); }

std::string bytesOf(const unsigned int* p) { return reinterpret_cast<const char*>(p); }

// A started toolkit session, so that GMBCS text can be translated.
class WithSession : public testsupport::ToolkitTest {};

}  // namespace

TEST(PymStrings, NullAndEmptyTexts) {
    PymString none;
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(none.getCharacterCount(), 0u);
    EXPECT_STREQ(none.getNativeString(), "");
    EXPECT_EQ(none.getUnicodeString()[0], 0);
    PymString fromNull(static_cast<const char*>(nullptr));
    EXPECT_TRUE(fromNull.isNull());
    EXPECT_EQ(fromNull.getNativeByteCount(), 0u);
    EXPECT_STREQ(fromNull.getNativeString(), "");
    // Text of length zero counts as null, just like a null pointer.
    PymString empty(utf16(u""));
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(empty.getUnicodeByteCount(), 0u);
}

TEST(PymStrings, NativeTextCountsBytesAndTranslatesToUnicodeOnce) {
    PymString s("Caf\xc3\xa9");
    // For native text the character count is the byte count: 3 letters and the 2 bytes of the
    // accented one make 5. In UTF-16 it is 4 units, or 8 bytes.
    EXPECT_EQ(s.getCharacterCount(), 5u);
    EXPECT_EQ(s.getNativeByteCount(), 5u);
    const unsigned short* first = s.getUnicodeString();
    EXPECT_EQ(units(first), u"Caf\u00e9");
    EXPECT_EQ(s.getUnicodeByteCount(), 8u);
    EXPECT_EQ(s.getUnicodeString(), first);
}

TEST(PymStrings, UnicodeTextTranslatesToNativeOnceAndSharesItsBody) {
    std::u16string text = u"\u00e9t\u00e9 \U0001F600";
    PymString s(utf16(text));
    // Here units are counted: two accented letters, a t, a space and a surrogate pair make 6, or
    // 12 bytes. In UTF-8 the same text takes 2+1+2+1+4 = 10 bytes.
    EXPECT_EQ(s.getCharacterCount(), 6u);
    EXPECT_EQ(s.getUnicodeByteCount(), 12u);
    const char* native = s.getNativeString();
    EXPECT_STREQ(native, "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80");
    EXPECT_EQ(s.getNativeByteCount(), 10u);
    EXPECT_EQ(s.getNativeString(), native);
    PymString copy(s);
    {
        PymString other("x");
        other = s;
        other = std::as_const(other);  // assignment to itself
        EXPECT_EQ(other.getNativeString(), native);
    }
    // Assigning gives s a new body; the old one lives on in copy, so the earlier pointer stays
    // valid.
    s = "replaced";
    EXPECT_EQ(copy.getNativeString(), native);
    EXPECT_STREQ(s.getNativeString(), "replaced");
}

TEST(PymStrings, AUnicodeTextThatIsNotUtf16FailsWithCode54) {
    // A low surrogate with no high one before it. The constructor accepts it; the error comes when
    // the native form is first asked for.
    std::u16string broken = std::u16string(u"a") + char16_t(0xDC00);
    PymString s(utf16(broken));
    try {
        s.getNativeString();
        FAIL() << "no exception";
    } catch (const PymException& e) {
        EXPECT_FALSE(e.isTamselException());
        EXPECT_STREQ(e.getMessage().getNativeString(),
                     "PymString: error while translating from Unicode to native character set");
    }
}

TEST_F(WithSession, GmbcsTextGivesTheOtherFormsThroughTheObjectLayer) {
    // The literal is split because the e would otherwise be read as another hex digit of the
    // escape before it.
    PymString s(
        gmbcs("Stra\xc3\x9f"
              "e \xf0\x9f\x98\x80"));
    // GMBCS text counts real characters: 8 here, though they take 12 bytes. The last one needs two
    // UTF-16 units, which gives 9 units or 18 bytes.
    EXPECT_EQ(s.getCharacterCount(), 8u);
    EXPECT_EQ(s.getGMBCSByteCount(), 12u);
    EXPECT_EQ(units(s.getUnicodeString()), u"Stra\u00dfe \U0001F600");
    EXPECT_EQ(s.getUnicodeByteCount(), 18u);
    EXPECT_STREQ(s.getNativeString(),
                 "Stra\xc3\x9f"
                 "e \xf0\x9f\x98\x80");
    PymString wide(utf16(u"\u00e9"));
    EXPECT_EQ(bytesOf(wide.getGMBCSString()), "\xc3\xa9");
    EXPECT_EQ(wide.getGMBCSByteCount(), 2u);
}

TEST(PymStrings, GmbcsWithoutAnyGroupwareSettingsFailsWithTheStatus) {
    unsetenv("ZEPHRIN_HOME");
    testsupport::TempDir nowhere;
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    ASSERT_EQ(chdir(nowhere.path().c_str()), 0);
    try {
        // For GMBCS the constructor itself already needs the interface, so it throws before any
        // form is requested.
        PymString s(gmbcs("x"));
        ADD_FAILURE() << "no exception";
    } catch (const PymException& e) {
        EXPECT_EQ(e.getTamselErrorCode(), ZERR_NO_SETTINGS_FILE);
        EXPECT_TRUE(e.isTamselException());
    }
    ASSERT_EQ(chdir(here), 0);
}
