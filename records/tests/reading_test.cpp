// Rules for reading what the records engine answers: fault texts, numbers, list rows.
#include <gtest/gtest.h>

#include <string>

#include "records/qvrlist.h"
#include "records/qvrsoapclient.h"

// A description is taken only when it holds at least two characters and its closing tag follows
// its opening tag. In every other case here faultText returns its input unchanged, so the caller
// still gets some text.
TEST(FaultText, MessageBetweenDescriptionTagsIsTaken) {
    struct Case {
        std::string in;
        std::string out;
    };
    // One character between the tags is too few to be taken, while the two of "ab" are enough. The
    // accented case shows that characters are counted, not bytes.
    const std::string oneChar = "<Errors><Description>x</Description></Errors>";
    const std::string accented = "<Description>\xC3\xA9</Description>";
    for (const Case& c : {
             Case{"<Errors><Error><Code>1999</Code><Description>Injected fault</Description></Error></Errors>",
                  "Injected fault"},
             Case{"before <Description>ab</Description> after", "ab"},
             Case{oneChar, oneChar},
             Case{accented, accented},  // one character, two bytes
             Case{"<Description></Description>", "<Description></Description>"},
             Case{"Server busy", "Server busy"},
             Case{"<Description>no end", "<Description>no end"},
             Case{"</Description>x<Description>late</Description>", "</Description>x<Description>late</Description>"},
             Case{"<Description>first</Description><Description>second</Description>", "first"},
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(faultText(c.in), c.out);
    }
}

TEST(FaultText, LongDescriptionIsCutTo511BytesBeforeTheTagsAreSought) {
    // The opening tag is 13 bytes long and starts at byte 500, so it would end at 513. The cut at
    // 511 leaves only its first 11 characters.
    const std::string padding(500, 'p');
    // The closing tag lies beyond byte 511: after the cut there is none, so the cut text itself is the message.
    std::string description = padding + "<Description>message</Description>";
    std::string text = faultText(description);
    EXPECT_EQ(text.size(), 511u);
    EXPECT_EQ(text, description.substr(0, 511));

    // Here the tags and text take 13 + 9 + 14 = 36 bytes, so both tags survive the cut.
    std::string early = "<Description>short one</Description>" + std::string(600, 'z');
    EXPECT_EQ(faultText(early), "short one");

    // A cut never splits a character.
    std::string wide(510, 'w');
    // A cut at byte 511 would keep the first half of a two-byte character, so the result stops at
    // 510.
    wide += "\xC3\xA9\xC3\xA9";
    EXPECT_EQ(faultText(wide), std::string(510, 'w'));
}

TEST(ListReading, DecimalsAreReadAsTheColumnsNeed) {
    struct Case {
        const char* in;
        bool ok;
        std::int32_t value;
    };
    for (const Case& c : {Case{"42", true, 42}, Case{"  -7", true, -7}, Case{"+5x", true, 5}, Case{"12abc3", true, 12},
                          Case{"", true, 0}, Case{"abc", true, 0}, Case{"2147483647", true, 2147483647},
                          Case{"-2147483648", true, -2147483647 - 1}, Case{"2147483648", false, 0},
                          Case{"99999999999999999999", false, 0}}) {
        SCOPED_TRACE(c.in);
        // No case expects -1, so an expected 0 proves that readDecimal writes its output even for
        // empty, non-numeric or overflowing text.
        std::int32_t value = -1;
        EXPECT_EQ(readDecimal(c.in, value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

TEST(ListReading, RowsAreTheChildrenOfTheListElement) {
    pvo::xml::Document doc;
    ASSERT_TRUE(doc.loadXML(
        "<?xml version=\"1.0\"?>\n<List>\n  <Item FlPlnCmpntID=\"1\"/>\n  <Row FlPlnCmpntID=\"2\"/>\n</List>"));
    // The line breaks and spaces between the elements must not count as rows, and the element's
    // name does not matter: Item and Row both do.
    std::vector<pvo::xml::Node> rows = listRows(doc);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].getAttribute("FlPlnCmpntID"), "2");

    pvo::xml::Document empty;
    ASSERT_TRUE(empty.loadXML("<List/>"));
    EXPECT_TRUE(listRows(empty).empty());
    EXPECT_TRUE(listRows(pvo::xml::Document()).empty());
}
