// GMBCS strings and characters, text lists and the library helpers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/memory.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkstring.h"
#include "toolkit/cppapi/vktext.h"

namespace {

// Adds nothing to the Layer fixture but a suite name. Tests that must run without the layer use
// plain TEST instead.
class Strings : public Layer {};

std::string str(const VkString& s) { return std::string(s.GetTextPtr(), s.GetByteCount()); }

// Subscripts a copy, so the caller's list can be const. The copy is only read.
std::vector<std::string> pieces(const VkText& t) {
    std::vector<std::string> out;
    VkText copy = t;
    for (std::uint32_t i = 0; i < copy.GetCount(); ++i) out.push_back(str(copy[i].GetText()));
    return out;
}

VkString G(const char* s) { return VkString::FromGMBCS(s); }

}  // namespace

TEST_F(Strings, LengthLimitIs65534Bytes) {
    // One text exactly at the limit and one a single byte above it, to pin down the side on which
    // 65534 falls.
    std::string max(65534, 'x'), over(65535, 'x');
    EXPECT_EQ(VkString::FromGMBCS(max.c_str()).GetByteCount(), 65534u);
    EXPECT_EQ(VkString(max.c_str(), 65533).GetByteCount(), 65533u);
    // Objects are counted before the failing constructions, so a body left over by a throw would
    // show as a higher number.
    std::uint32_t live = VkGetLiveObjectCount();
    EXPECT_EQ(thrownBy([&] { VkString::FromGMBCS(over.c_str()); }), VKERR_STRING_TOO_LONG);
    EXPECT_EQ(thrownBy([&] { VkString s(over.c_str()); }), VKERR_STRING_TOO_LONG);
    EXPECT_EQ(VkGetLiveObjectCount(), live);  // no body left half-built

    // 65000 and 600 bytes make 65600, which passes the limit. The append is refused as a whole,
    // and both strings keep their lengths instead of being filled up to the limit.
    VkString big = G(std::string(65000, 'a').c_str());
    VkString tail = G(std::string(600, 'b').c_str());
    EXPECT_EQ(big.Append(tail), VKERR_STRING_TOO_LONG);
    EXPECT_EQ(big.GetByteCount(), 65000u);
    EXPECT_EQ(tail.GetByteCount(), 600u);
    // The operator has no status to return, so it throws where Append returns the same error.
    EXPECT_EQ(thrownBy([&] { big += tail; }), VKERR_STRING_TOO_LONG);
    EXPECT_EQ(big.Insert(0, tail), VKERR_STRING_TOO_LONG);
    // Giving up one byte does not help: 65000 - 1 + 600 is 65599, still too long.
    EXPECT_EQ(big.Replace(0, 1, tail), VKERR_STRING_TOO_LONG);
    {
        VkThrowModeScope on(true);
        EXPECT_EQ(thrownBy([&] { big.Append(tail); }), VKERR_STRING_TOO_LONG);
    }
}

TEST_F(Strings, ZeroBytesOfGMBCSInputBecomeLineFeeds) {
    // The length is passed because the text would otherwise end at its zero byte.
    VkString s = VkString::FromGMBCS("a\0b", 3);
    EXPECT_EQ(s.GetByteCount(), 3u);
    EXPECT_EQ(str(s), "a\nb");
    EXPECT_EQ(s.GetCharacterCount(), 3u);
}

TEST_F(Strings, CopiesShareUntilWrittenAndCharsWriteInPlace) {
    VkString a = G("hello");
    VkString b = a;
    EXPECT_EQ(a.GetStringBody(), b.GetStringBody());
    ASSERT_EQ(b.Append(G(" world")), 0u);
    EXPECT_EQ(str(a), "hello");
    EXPECT_EQ(str(b), "hello world");

    // The char refers to the body of the string, so assigning to it changes the string itself as
    // long as both still use that body.
    VkChar c = a[0];
    c = 'J';
    EXPECT_EQ(str(a), "Jello");
    c.AssignByte('M', true);
    EXPECT_EQ(str(a), "Mello");
    // The char still holds the old body, so the append moves the string to a new one. From here on
    // the two no longer affect each other.
    ASSERT_EQ(a.Append(G("!")), 0u);
    c = 'Y';  // the string moved on to a new text; the char writes the old body
    EXPECT_EQ(str(a).back(), '!');
    EXPECT_NE(str(a)[0], 'Y');
    // A char holds a reference, so taking a second one gives the string a private copy.
    VkString word = G("xy");
    VkChar first = word[0];
    // The first char already holds the body, so this access moves the string to a copy. Writing to
    // the first char then reaches only the body that the string has left, and the string stays
    // "xy".
    VkChar second = word[1];
    first = second;
    EXPECT_EQ(str(VkString(first)), "y");
    EXPECT_EQ(str(word), "xy");
}

TEST_F(Strings, PositionsCountCharactersNotBytes) {
    // The characters take 1, 2, 3, 4 and 1 bytes, 11 in all for 5 characters, so a position
    // mistaken for a byte offset fails from the third character on.
    VkString s = G("aé€😀b");
    EXPECT_EQ(s.GetByteCount(), 11u);
    EXPECT_EQ(s.GetCharacterCount(), 5u);
    EXPECT_EQ(VkString().GetCharacterCount(), 0u);
    VkString sub;
    ASSERT_EQ(s.GetSubString(1, 3, &sub), 0u);
    EXPECT_EQ(str(sub), "é€😀");
    // Three characters from position 3 would end at 6, past the count of 5. The range is refused
    // and not shortened, and a count of zero is refused as well.
    EXPECT_EQ(s.GetSubString(3, 3, &sub), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(s.GetSubString(0, 0, &sub), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(s.GetSubString(0, 1, nullptr), VKERR_INVALID_PARAMETER);

    ASSERT_EQ(s.Insert(5, G("!")), 0u);  // the character count appends
    ASSERT_EQ(s.Insert(1, G("-")), 0u);
    EXPECT_EQ(str(s), "a-é€😀b!");
    // The string has 7 characters after the two inserts. Position 7 would still append, but 9 lies
    // beyond the end.
    EXPECT_EQ(s.Insert(9, G("x")), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(s.Insert(0, VkString()), VKERR_INVALID_PARAMETER);
    // Removes the two characters é and €, 5 bytes, and leaves 5 characters. Deleting 2 from
    // position 4 would then reach 6 and is refused.
    ASSERT_EQ(s.Delete(2, 2), 0u);
    EXPECT_EQ(str(s), "a-😀b!");
    EXPECT_EQ(s.Delete(0, 0), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(s.Delete(4, 2), VKERR_INVALID_PARAMETER);
    // One character becomes two, yet the byte count stays the same, since the emoji takes 4 bytes
    // and so does "éé".
    ASSERT_EQ(s.Replace(2, 1, G("éé")), 0u);  // longer
    EXPECT_EQ(str(s), "a-ééb!");
    ASSERT_EQ(s.Replace(2, 2, G("x")), 0u);  // shorter
    EXPECT_EQ(str(s), "a-xb!");
    ASSERT_EQ(s.Replace(0, 1, G("€")), 0u);
    EXPECT_EQ(str(s), "€-xb!");
    ASSERT_EQ(s.Replace(1, 1, VkString()), 0u);  // empty replacement deletes
    EXPECT_EQ(str(s), "€xb!");
    EXPECT_EQ(s.Replace(4, 1, G("x")), VKERR_INVALID_PARAMETER);  // the count is no position
    EXPECT_EQ(thrownBy([&] { (void)s[4]; }), VKERR_INVALID_PARAMETER);
}

TEST_F(Strings, PositionLookupWalksFromTheCacheOrRestarts) {
    VkString s = G("abcdef");
    VkStringBody* body = s.GetStringBody();
    // Leaves the position cache at character 4, which the next checks depend on.
    EXPECT_EQ(body->GetByteOffset(4), 4u);
    // The same position again takes no step: a failing step would throw.
    zphTestInjectStatus("zphCharNext", 0, ZERR_BAD_ARGUMENT);
    EXPECT_EQ(body->GetByteOffset(4), 4u);
    // The failing step reaches the caller as VKERR_NO_MATCH and not as the status that was
    // injected.
    EXPECT_EQ(thrownBy([&] { body->GetByteOffset(2); }), VKERR_NO_MATCH);  // lower: restarts and steps
    // The injected failure lasts until it is reset. Without this call the lookups below would fail
    // too.
    zphTestReset();
    EXPECT_EQ(body->GetByteOffset(2), 2u);
    EXPECT_EQ(body->GetByteOffset(6), 6u);  // the count gives the terminator's offset
}

TEST_F(Strings, FindAndFindFirstOf) {
    // Counted in characters, the commas are at 1 and 5 and the euro sign is at 4. In bytes the
    // second comma would be at 7, so the results show which unit is used.
    VkString s = G("a,b;€,c");
    std::uint32_t at = 99;
    ASSERT_EQ(s.Find(G("€,"), 0, &at), 0u);
    EXPECT_EQ(at, 4u);
    ASSERT_EQ(s.Find(G(","), 2, &at), 0u);
    EXPECT_EQ(at, 5u);
    EXPECT_EQ(s.Find(G("zz"), 0, &at), VKWARN_NO_MATCH);
    EXPECT_EQ(s.Find(G("c"), 7, &at), VKWARN_NO_MATCH);  // the count searches an empty rest
    EXPECT_EQ(s.Find(G("c"), 8, &at), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(s.Find(VkString(), 0, &at), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(s.Find(G("a"), 0, nullptr), VKERR_INVALID_PARAMETER);
    // An empty string to search in is merely a warning, whereas an empty text to search for is an
    // error.
    EXPECT_EQ(VkString().Find(G("a"), 0, &at), VKWARN_NO_MATCH);
    // The earliest place in the text wins, not the first character of the set: the semicolon at 3
    // comes before the euro sign at 4.
    ASSERT_EQ(s.FindFirstOf(G(";€"), 0, &at), 0u);
    EXPECT_EQ(at, 3u);
    ASSERT_EQ(s.FindChar(',', 2, &at), 0u);
    EXPECT_EQ(at, 5u);
    {
        VkThrowModeScope on(true);
        EXPECT_EQ(s.Find(G("zz"), 0, &at), VKWARN_NO_MATCH);  // a warning is never thrown
    }
    zphTestInjectStatus("zphTextFind", 1, ZERR_BAD_HANDLE);
    // A failure of the C interface is passed on as it is and not turned into a missing match.
    EXPECT_EQ(s.Find(G("b"), 0, &at), ZERR_BAD_HANDLE);
}

TEST_F(Strings, SplitCases) {
    // Empty pieces from neighbouring, leading or trailing delimiters are dropped. Flag 1 trims
    // blanks, but a piece of blanks alone stays as an empty entry, as in " \t ,z". Flag 2 splits
    // at the first delimiter only. A text without a delimiter comes back whole with a warning.
    struct Case {
        const char* text;
        const char* delimiters;
        std::uint16_t flags;
        std::vector<std::string> out;
        VKSTATUS status;
    };
    const Case cases[] = {
        {",a,,b,", ",", 0, {"a", "b"}, 0},
        {"abc", ",", 0, {"abc"}, VKWARN_NO_MATCH},
        {"  x  ,  y", ",", 1, {"x", "y"}, 0},
        {" \t ,z", ",", 1, {"", "z"}, 0},
        {"a,b,c", ",", 2, {"a", "b,c"}, 0},
        {"", ",", 0, {""}, VKWARN_NO_MATCH},
        {"TCPIP, NETBIOS ;LAN0", ",;", 1, {"TCPIP", "NETBIOS", "LAN0"}, 0},
        {"ä€ö", "€", 0, {"ä", "ö"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VkText result;
        // The old entry must be gone afterwards, which shows that Split replaces the content of
        // the list and does not append to it.
        result.Append(G("old"));
        EXPECT_EQ(G(c.text).Split(G(c.delimiters), &result, c.flags), c.status);
        EXPECT_EQ(pieces(result), c.out);
    }
    VkText result;
    EXPECT_EQ(G("a").Split(VkString(), &result, 0), VKERR_NULL_STRING);
    EXPECT_EQ(G("a").Split(G(","), nullptr, 0), VKERR_NULL_POINTER);
    EXPECT_EQ(G("a").Split(G(","), &result, 4), VKERR_INVALID_PARAMETER);
}

TEST_F(Strings, PlatformTextAndNumbers) {
    VkString s("Grüße\n");
    EXPECT_STREQ(s.GetPlatformText(), "Grüße\n");
    // The ü and the ß take two bytes each and the other four characters one, which makes 8.
    EXPECT_EQ(s.GetPlatformByteCount(), 8u);
    // A null string converts to an empty C string and not to a null pointer, so the result can be
    // read directly.
    EXPECT_STREQ(static_cast<const char*>(VkString()), "");
    EXPECT_EQ(VkString().GetPlatformByteCount(), 0u);
    VkString embedded("a\0b", 3);  // platform bytes taken as they are
    EXPECT_STREQ(embedded.GetPlatformText(), "a\nb");
    // The suffix matches the constructor for unsigned long exactly. A plain 0 could also stand for
    // a null pointer.
    EXPECT_EQ(str(VkString(0ul)), "0");
    EXPECT_EQ(str(VkString(4294967295ul)), "4294967295");
    VkString n;
    n = 120ul;
    EXPECT_EQ(str(n), "120");
    n.SetPlatformText(nullptr);
    EXPECT_TRUE(n.IsNull());
    // Shares one body between two strings, so clearing one of them must not clear the text of the
    // other.
    VkString shared = G("keep");
    VkString other = shared;
    other.SetGMBCSText("");  // shared: a new body, the other keeps its text
    EXPECT_EQ(str(shared), "keep");
    EXPECT_TRUE(other.IsNull());
}

TEST_F(Strings, CharactersReadAsPlatformBytes) {
    VkString s = G("aé ");
    EXPECT_EQ(static_cast<char>(s[0]), 'a');
    // A char can't hold both bytes, so the conversion gives 0 and not the first half of the
    // character. GetByteCount tells such a case apart.
    EXPECT_EQ(static_cast<char>(s[1]), 0);  // two bytes in the platform character set
    EXPECT_EQ(s[1].GetByteCount(), 2u);
    EXPECT_TRUE(s[1].IsAlpha());
    EXPECT_FALSE(s[1].IsSpace());
    EXPECT_TRUE(s[2].IsSpace());
    VkChar c('Q');
    EXPECT_EQ(static_cast<char>(c), 'Q');
    EXPECT_EQ(str(VkString(s[1])), "é");
    EXPECT_EQ(VkCharCompare(s[1], s[1], 0), 0);
    zphTestInjectStatus("zphCharCopy", 1, ZERR_BAD_ARGUMENT);
    // The conversion operator has no status to return, so a failed copy throws.
    EXPECT_EQ(thrownBy([&] { (void)static_cast<char>(s[0]); }), ZERR_BAD_ARGUMENT);
}

TEST_F(Strings, CompareAndNormalize) {
    EXPECT_EQ(VkStringCompare(G("Résumé"), G("résumé"), 0) < 0, true);
    // Option 3 ignores both case and accents, while 0 above tells "R" from "r". A value of 4 is
    // refused, by a throw because the function returns the comparison itself.
    EXPECT_EQ(VkStringCompare(G("Résumé"), G("resume"), 3), 0);
    EXPECT_EQ(VkStringCompare("abc", "abc", 0), 0);
    EXPECT_EQ(thrownBy([] { VkStringCompare("a", "b", 4); }), VKERR_INVALID_PARAMETER);
    VkString s = G("Crème BRÛLÉE");
    // Shares the body before the text is changed, so the last check proves that normalizing works
    // on a separate copy.
    VkString copy = s;
    s.NormalizeAccents();
    EXPECT_EQ(str(s), "Creme BRULEE");
    s.NormalizeCase();
    EXPECT_EQ(str(s), "creme brulee");
    EXPECT_EQ(str(copy), "Crème BRÛLÉE");
}

TEST_F(Strings, OutsideCharacterSets) {
    const char16_t wide[] = u"Grüße €😀";
    VkString s;
    std::uint32_t n = 0;
    ASSERT_EQ(VkStringFromCharSet(wide, 0, &s, &n), 0u);
    EXPECT_EQ(str(s), "Grüße €😀");
    // The count reported is in bytes of the translated text, not in units of the input.
    EXPECT_EQ(n, s.GetByteCount());
    // Texts of ASCII alone beside those whose first other character comes last.
    const struct {
        const char16_t* in;
        const char* out;
    } texts[] = {{u"Plain text\twith a\nbreak", "Plain text\twith a\nbreak"},
                 {u"\x7F~", "\x7F~"},
                 {u"abc\u0080", "abc\xC2\x80"},
                 {u"Contact 12\u00FF", "Contact 12\xC3\xBF"}};
    for (const auto& t : texts) {
        ASSERT_EQ(VkStringFromCharSet(t.in, 0, &s, &n), 0u);
        EXPECT_EQ(str(s), t.out);
        EXPECT_EQ(n, std::strlen(t.out));
    }
    // Character set 1 has one byte per character, so \xE9 becomes the two bytes of é. Set 0, used
    // above, reads 16-bit units.
    ASSERT_EQ(VkStringFromCharSet("caf\xE9", 1, &s, &n), 0u);
    EXPECT_EQ(str(s), "café");
    ASSERT_EQ(VkStringFromCharSet(nullptr, 0, &s, &n), 0u);
    EXPECT_TRUE(s.IsNull());
    EXPECT_EQ(VkStringFromCharSet("x", 2, &s, &n), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(VkStringFromCharSet("x", 1, nullptr, &n), VKERR_INVALID_PARAMETER);

    char buf[64];
    ASSERT_EQ(VkStringToCharSet(G("é€"), 0, sizeof buf, buf, &n), 0u);
    // Two units of two bytes make 4; the terminator is written but not counted. The comparison
    // below covers 6 bytes to include it.
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::memcmp(buf, "\xE9\x00\xAC\x20\x00\x00", 6), 0);
    ASSERT_EQ(VkStringToCharSet(G("é€"), 1, sizeof buf, buf, &n), 0u);
    EXPECT_EQ(std::string(buf, n), "\xE9\x80");
    // With no text to translate, the unknown character set 9 goes unnoticed. The same number is
    // refused further down once there is a text.
    ASSERT_EQ(VkStringToCharSet(VkString(), 9, sizeof buf, buf, &n), 0u);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(VkStringToCharSet(G("x"), 9, sizeof buf, buf, &n), VKERR_INVALID_PARAMETER);
    // A text that does not fit with its terminator is refused, never cut.
    char tight[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    n = 99;
    // Three units need 6 bytes and the terminator 2 more, so 8 do not fit into 6. The buffer is
    // left as an empty text and the count keeps its 99. "ab" needs 4 + 2 and fits exactly.
    EXPECT_EQ(VkStringToCharSet(G("abc"), 0, sizeof tight, tight, &n), VKERR_STRING_TOO_LONG);
    EXPECT_EQ(tight[0], 0);
    EXPECT_EQ(n, 99u);
    ASSERT_EQ(VkStringToCharSet(G("ab"), 0, sizeof tight, tight, &n), 0u);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(tight[4], 0);
    EXPECT_EQ(tight[5], 0);
}

TEST_F(Strings, ConversionsTranslateWholeTextsAndRefuseWhatPassesTheLimit) {
    VkString s;
    std::uint32_t n = 0;
    // 8-bit text grows in GMBCS: every byte of it arrives.
    ASSERT_EQ(VkStringFromCharSet("\xE9\xE9\xE9\xE9", 1, &s, &n), 0u);
    EXPECT_EQ(str(s), "éééé");
    EXPECT_EQ(n, 8u);
    std::string ascii(65534, 'a');
    ASSERT_EQ(VkStringFromCharSet(ascii.c_str(), 1, &s, &n), 0u);
    EXPECT_EQ(n, 65534u);
    EXPECT_EQ(VkString(ascii.c_str()).GetByteCount(), 65534u);
    // The input has 65534 bytes and would pass on its own. Its last byte grows to two, so the
    // limit is applied to the result of the translation.
    std::string grown = std::string(65533, 'a') + "\xE9";  // 65535 bytes once translated
    EXPECT_EQ(VkStringFromCharSet(grown.c_str(), 1, &s, &n), VKERR_STRING_TOO_LONG);
    std::string over(65535, 'a');
    EXPECT_EQ(VkStringFromCharSet(over.c_str(), 1, &s, &n), VKERR_STRING_TOO_LONG);
    EXPECT_EQ(thrownBy([&] { VkString x(over.c_str()); }), VKERR_STRING_TOO_LONG);

    // 16-bit text of 90,000 bytes is 45,000 bytes of GMBCS, all of it.
    std::u16string wide(45000, u'w');
    ASSERT_EQ(VkStringFromCharSet(wide.c_str(), 0, &s, &n), 0u);
    EXPECT_EQ(n, 45000u);
    std::u16string accented(40000, u'é');  // 80,000 bytes of GMBCS
    EXPECT_EQ(VkStringFromCharSet(accented.c_str(), 0, &s, &n), VKERR_STRING_TOO_LONG);
    // A surrogate pair at the place where the text is cut into pieces stays whole.
    for (std::size_t before : {10920u, 10921u, 10922u}) {
        SCOPED_TRACE(before);
        std::u16string pair = std::u16string(before, u'a') + u"😀" + u"b";
        ASSERT_EQ(VkStringFromCharSet(pair.c_str(), 0, &s, &n), 0u);
        EXPECT_EQ(str(s), std::string(before, 'a') + "😀b");
        // The longest text has 10922 + 2 + 1 units and a terminator, 10926 in all, so the buffer
        // holds each of the three.
        char16_t back[10930];
        ASSERT_EQ(VkStringToCharSet(s, 0, sizeof back, back, &n), 0u);
        EXPECT_EQ(std::u16string(back), pair);
    }
}

TEST_F(Strings, FoldingThatGrowsIsKeptWholeOrRefused) {
    // U+0130 (2 bytes) folds to "i" and a combining dot (3 bytes).
    std::string dotted, folded;
    for (int i = 0; i < 15000; ++i) {
        dotted += "İ";
        folded += "i\xCC\x87";
    }
    VkString s = G(dotted.c_str());
    s.NormalizeCase();
    EXPECT_EQ(s.GetByteCount(), 45000u);
    EXPECT_TRUE(str(s) == folded);
    // U+0390 (2 bytes) folds to three characters (6 bytes): 30,000 of them pass the limit.
    std::string greek;
    // The input has 60,000 bytes and is accepted, but folding would make it 180,000. The call
    // throws, and the string must still hold its old text.
    for (int i = 0; i < 30000; ++i) greek += "\xCE\x90";
    VkString g = G(greek.c_str());
    EXPECT_EQ(thrownBy([&] { g.NormalizeCase(); }), VKERR_STRING_TOO_LONG);
    EXPECT_TRUE(str(g) == greek);
}

TEST_F(Strings, LongSixteenBitTextConvertsInTwoCalls) {
    // The input takes 80,000 bytes, more than a string may hold, but its translation takes 40,000.
    // Only the size of the result counts.
    std::u16string wide(40000, u'w');
    VkString s;
    std::uint32_t n = 0;
    ASSERT_EQ(VkStringFromCharSet(wide.c_str(), 0, &s, &n), 0u);
    EXPECT_EQ(n, 40000u);
    EXPECT_EQ(s.GetByteCount(), 40000u);
}

// Uses TEST without the fixture, so the layer is not started here.
TEST(StringsUnstarted, ConversionsNeedTheLayer) {
    EXPECT_EQ(thrownBy([] { VkString s("platform"); }), VKERR_NOT_INITIALIZED);
    VkString g = VkString::FromGMBCS("gmbcs");  // GMBCS input needs no translation
    EXPECT_EQ(g.GetByteCount(), 5u);
    // The byte count is known without the layer, but counting characters needs it to step through
    // the text.
    EXPECT_EQ(thrownBy([&] { g.GetCharacterCount(); }), VKERR_NOT_INITIALIZED);
    std::uint32_t at;
    EXPECT_EQ(g.Find(VkString::FromGMBCS("g"), 0, &at), VKERR_NOT_INITIALIZED);
    EXPECT_EQ(thrownBy([] { VkStringCompare("a", "b", 0); }), VKERR_NOT_INITIALIZED);
}

TEST_F(Strings, TextListsJoinFindAndDelete) {
    VkText list;
    EXPECT_EQ(list.GetCount(), 0u);
    // Each shift appends one entry and returns the list, which allows the chain.
    list << G("one") << G("two");
    ASSERT_EQ(list.Insert(0, G("zero")), 0u);
    EXPECT_EQ(list.Insert(9, G("x")), VKERR_OUT_OF_RANGE);
    VkString joined;
    ASSERT_EQ(list.GetText(&joined, G(", ")), 0u);
    // The separator goes between entries only, with none after the last.
    EXPECT_EQ(str(joined), "zero, one, two");
    std::uint32_t at = 0;
    ASSERT_EQ(list.Find(G("two"), &at), 0u);
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(list.Find(G("six"), &at), VKWARN_NO_MATCH);
    // Assigning through the subscript replaces the entry within the list; the entries around it
    // stay where they are.
    list[1] = G("ONE");
    EXPECT_EQ(pieces(list), (std::vector<std::string>{"zero", "ONE", "two"}));
    ASSERT_EQ(list.Delete(0, 2), 0u);
    EXPECT_EQ(pieces(list), (std::vector<std::string>{"two"}));
    EXPECT_EQ(thrownBy([&] { (void)list[1]; }), VKERR_SUBSCRIPT_RANGE);
    VkText unbound;
    // Deleting from a list that was never filled is an error, while joining it succeeds and gives
    // a null string.
    EXPECT_EQ(unbound.Delete(0, 1), VKERR_NOT_INITIALIZED_OBJECT);
    ASSERT_EQ(unbound.GetText(&joined, G(",")), 0u);
    EXPECT_TRUE(joined.IsNull());
}

TEST_F(Strings, FileNamesOfPaths) {
    struct Case {
        const char *path, *name;
    };
    // The name begins after the last slash, backslash or colon. A "." or ".." that follows one of
    // these names a directory and gives an empty name, whereas "." alone is returned as it is.
    for (const Case& c : {Case{"c:\\dir\\file.hzf", "file.hzf"}, Case{"dir/sub/", ""}, Case{"d:..", ""},
                          Case{"plain.hzf", "plain.hzf"}, Case{".", "."}, Case{"a/.", ""},
                          Case{"srv::mail/ann.hzf", "ann.hzf"}, Case{"/data/naïve.hzf", "naïve.hzf"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(str(VkExtractFileName(G(c.path))), c.name);
    }
}

TEST(Helpers, RecordHeadersInTheirThreeForms) {
    struct Case {
        std::vector<unsigned char> bytes;
        std::uint16_t signature;
        std::uint32_t length;
    };
    // The second byte selects the form. 0xFF means a 16-bit length follows and belongs to the
    // signature, giving 0xFF85. Zero means a 32-bit length follows, low byte first, so 00 00 01 00
    // is 65536. Other values are the length itself. A long form with length 0 reports 6, the size
    // of its own header.
    const Case cases[] = {
        {{0x85, 0x0A}, 0x85, 10},                               // byte form: 0x0A85
        {{0x85, 0xFF, 0x10, 0x00}, 0xFF85, 16},                 // word form
        {{0x95, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x0095, 6},      // long form, length 0
        {{0x95, 0x00, 0x00, 0x00, 0x01, 0x00}, 0x0095, 65536},  // long form
        {{0x81, 0x02}, 0x81, 2},                                // byte form
    };
    for (const Case& c : cases) {
        std::uint32_t length = 1;
        EXPECT_EQ(VkGetCDRecordSignature(c.bytes.data(), &length), c.signature);
        EXPECT_EQ(length, c.length);
    }
    std::uint32_t length = 5;
    // A null record gives signature 0 and also sets the length to 0, so the 5 from before is not
    // left standing.
    EXPECT_EQ(VkGetCDRecordSignature(nullptr, &length), 0);
    EXPECT_EQ(length, 0u);
    const unsigned char word[] = {0x34, 0x12};
    // The low byte comes first on disk: 0x34, 0x12 reads as 0x1234.
    EXPECT_EQ(VkReadOnDiskWord(word), 0x1234);
    // Reads the flag before setting it, so this check depends on nothing earlier in the process
    // having turned it on.
    EXPECT_FALSE(VkGetGlobalRTFlag());
    VkSetGlobalRTFlag(true);
    EXPECT_TRUE(VkGetGlobalRTFlag());
}
