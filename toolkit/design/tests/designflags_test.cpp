// Design flag and web flag letters: parsing, write order, unknown letters, and the round
// trip through a stored note.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/design/designflags.h"

namespace {

class Flags : public Layer {};

// Parsing starts from a fresh object, so the result depends on the input alone and no bits or
// unknown letters carry over between cases.
std::string roundTrip(const std::string& letters) {
    VkDesignFlags f;
    f.ParseLetters(letters.data(), letters.size());
    return f.GetLetters();
}

}  // namespace

TEST_F(Flags, LettersComeBackInTheirFixedOrderWithUnknownOnesBehind) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Known letters come out in write order and unknown ones follow in input order: in "Kn" only
    // "n" is known, so "K" moves behind it. The two bytes of the accented letter are unknown too
    // and stay together behind "C". That literal is split because "C" is a hex digit and would
    // otherwise be read as part of the escape.
    const Case cases[] = {
        {"W#i", "W#i"},
        {"i#W", "W#i"},
        {"PzK", "PzK"},
        {"Kn", "nK"},
        {"LjJ", "JjL"},
        {"9876543wnYVRrPdOMQmutsXqLjJIfESBTpoGFcy@i#WxUNHDCA", "ACDHNUxW#i@ycFGopTBSEfIJjLqXstumQMOdPrRVY nw3456789"},
        {"\xC3\xA9"
         "C",
         "C\xC3\xA9"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string expected = c.out;
        // The blank in the long case only marks for the reader where the unknown letters begin, so
        // it is taken out before comparing.
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        EXPECT_EQ(roundTrip(c.in), expected);
    }
    VkDesignFlags f;
    std::string w = "W#i";
    f.ParseLetters(w.data(), w.size());
    // Three known letters give three bits, 0x0200 + 0x0100 + 0x0080. Parsing alone does not count
    // as a change; the setter below does.
    EXPECT_EQ(f.Word1, 0x0380);
    EXPECT_FALSE(f.IsChanged());
    f.SetLetters4To9(1);
    EXPECT_TRUE(f.AreLetters4To9Set());
    EXPECT_TRUE(f.IsChanged());
    f.SetWord4Flag(0x0100, 0);  // "9" cleared
    f.SetWord4Flag(0x0004, 1);  // "3" does not count
    EXPECT_FALSE(f.AreLetters4To9Set());

    VkWebFlags web;
    std::string letters = "JxB";
    web.ParseLetters(letters.data(), letters.size());
    // "J" and "B" set one bit each, while "x" adds none and is kept as an unknown letter at the
    // end.
    EXPECT_EQ(web.Flags, 0x11);
    EXPECT_EQ(web.GetLetters(), "BJx");
}

TEST_F(Flags, FlagsSurviveAStoredNoteAndEmptyOnesAreWrittenOrDeleted) {
    ASSERT_EQ(zphDbCreate("flags.hzf", 0, 0, 0, 0, 0), 0);
    ZDBHANDLE db = 0;
    ASSERT_EQ(zphDbOpen("flags.hzf", &db), 0);
    ZNOTEHANDLE note = 0;
    ASSERT_EQ(zphNoteCreate(db, &note), 0);
    std::uint16_t cls = ZNOTE_CLASS_FORM;
    zphNoteSetHeader(note, ZNOTE_FIELD_CLASS, &cls);

    VkDesignFlags flags;
    EXPECT_EQ(flags.ReadFromNote(note), VKWARN_NO_MATCH);
    std::string letters = "i#Wz";
    flags.ParseLetters(letters.data(), letters.size());
    // The setter adds to what was parsed, so "P" must land between the known "W#i" and the unknown
    // "z".
    flags.SetWord3Flag(0x0010, 1);  // "P"
    ASSERT_EQ(flags.WriteToNote(note), 0u);
    EXPECT_FALSE(flags.IsChanged());
    VkWebFlags web;
    web.SetFlag(0x02, 1);
    ASSERT_EQ(web.WriteToNote(note), 0u);
    // The note is stored, closed and reopened by its id, so the reads below cannot be served from
    // the first handle.
    ASSERT_EQ(zphNoteUpdate(note, 0), 0);
    std::uint32_t id = 0;
    zphNoteGetHeader(note, ZNOTE_FIELD_ID, &id);
    zphNoteClose(note);

    ASSERT_EQ(zphNoteOpen(db, id, 0, &note), 0);
    VkDesignFlags back;
    ASSERT_EQ(back.ReadFromNote(note), 0u);
    EXPECT_EQ(back.GetLetters(), "W#iPz");
    EXPECT_EQ(back.Word3 & 0x0010, 0x0010);
    char stored[64];
    zphItemGetText(note, "$Flags", stored, sizeof stored);
    EXPECT_STREQ(stored, "W#iPz");
    VkWebFlags webBack;
    ASSERT_EQ(webBack.ReadFromNote(note), 0u);
    EXPECT_EQ(webBack.GetLetters(), "H");

    // Everything cleared: "$Flags" stays as an empty entry, "$WebFlags" goes.
    back.Clear();
    // The unknown letters are emptied separately, otherwise the "z" read above could still be
    // written and "$Flags" would not be empty.
    back.UnknownLetters = VkString();
    ASSERT_EQ(back.WriteToNote(note), 0u);
    webBack.Clear();
    ASSERT_EQ(webBack.WriteToNote(note), 0u);
    EXPECT_EQ(zphItemGetTextListCount(note, "$Flags"), 1);
    EXPECT_EQ(zphItemInfo(note, "$WebFlags", 9, nullptr, nullptr, nullptr, nullptr), ZERR_ITEM_NOT_FOUND);
    // An empty first entry clears the words and keeps the letters held before.
    VkDesignFlags keeps;
    std::string before = "Wq?";
    keeps.ParseLetters(before.data(), before.size());
    ASSERT_EQ(keeps.ReadFromNote(note), 0u);
    EXPECT_EQ(keeps.GetLetters(), "?");
    // More letters than the item takes are refused, not cut.
    keeps.UnknownLetters = VkString::FromGMBCS(std::string(64, 'z').c_str());
    EXPECT_EQ(keeps.WriteToNote(note), VKERR_STRING_TOO_LONG);
    zphNoteClose(note);
    zphDbClose(db);
}
