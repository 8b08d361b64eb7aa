// Design elements: the common header, views and folders with their columns, formulas and
// action bars, and the shared actions, over notes stored in the groupware stand-in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "testsupport/xmllint.h"
#include "testsupport/zephrinhome.h"
#include "testsupport/toolkitfixture.h"
#include "toolkit/design/vkform.h"
#include "toolkit/design/vkpage.h"
#include "toolkit/design/vksubform.h"
#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/tests/cdrecords.h"
#include "toolkit/exporter/tests/xmlcheck.h"

using namespace cd;
using testsupport::GroupwareItem;
using testsupport::GroupwareNote;

namespace {

// Checks exported design notes against raw item values that are built here byte by byte. The
// builders make the values, the fixture stores them as a note, opens it and runs a converter for
// that one note, and the tests read the parsed elements or compare the status. design() adds DTD
// validation and parsing, while run() hands back the status and bytes for notes that may be
// refused. The parsed document has to be kept while its elements are read, and note handles stay
// open until the fixture is torn down.
std::vector<xercesc::DOMElement*> children(xercesc::DOMElement* e, const char16_t* name) {
    std::vector<xercesc::DOMElement*> out;
    for (xercesc::DOMElement* c = e ? e->getFirstElementChild() : nullptr; c; c = c->getNextElementSibling())
        if (std::u16string(c->getTagName()) == name) out.push_back(c);
    return out;
}
// Picks the nth child of that name, counted from 0, and gives null when there are too few. As
// children() takes a null element as having none, calls can be nested without a check in between.
xercesc::DOMElement* child(xercesc::DOMElement* e, const char16_t* name, std::size_t n = 0) {
    std::vector<xercesc::DOMElement*> all = children(e, name);
    return n < all.size() ? all[n] : nullptr;
}
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
std::string attr(xercesc::DOMElement* e, const char16_t* name) {
    if (!e) return "<none>";
    return e->hasAttribute(name) ? narrow(attributeOf(e, name)) : "-";
}

// UTF-8 of a text of the parsed document, for values that are not ASCII.
std::string utf8(const std::u16string& s) {
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair takes four for its two
    // units. The extra byte keeps the buffer from being empty. The lengths passed are 16-bit,
    // which limits the text to 21844 units; the 2001 units of the long comment tested below need a
    // buffer of 6004 bytes.
    std::string out(3 * s.size() + 1, '\0');
    std::uint16_t n =
        zphTranslate(ZXLATE_UTF16_TO_GMBCS, reinterpret_cast<const char*>(s.data()),
                     static_cast<std::uint16_t>(2 * s.size()), out.data(), static_cast<std::uint16_t>(out.size()));
    out.resize(n);
    return out;
}
// Unlike attr(), gives "-" for a missing element as well as for a missing attribute.
std::string utf8Attr(xercesc::DOMElement* e, const char16_t* name) {
    return e && e->hasAttribute(name) ? utf8(attributeOf(e, name)) : "-";
}

GroupwareItem textItem(const char* name, const std::string& value) { return {name, 0, ZTYPE_TEXT, value}; }
// The source is compiled first, since the item holds the compiled form; a source that does not
// compile gives an item with an empty value.
GroupwareItem formulaItem(const char* name, const std::string& source) {
    return {name, 0, ZTYPE_FORMULA, formula(source)};
}

// One column format and its texts.
struct Column {
    std::uint16_t flags1 = 0, flags2 = 0, width = 80;
    std::string item, title, code;
};

// "$ViewFormat": type word, table format, column formats, texts, optionally the later parts.
std::string viewFormat(std::uint16_t tableFlags, const std::vector<Column>& columns, bool extensions = false,
                       std::uint16_t type = 5) {
    // The header is 12 bytes with the type word. Callers cut that word off with substr(2), because
    // the item carries its type in a field of its own. The two-byte string is given its length, as
    // the zero in it would otherwise end the literal.
    std::string out = u16(type) + std::string("\x01\x00", 2) + u16(static_cast<std::uint16_t>(columns.size())) +
                      u16(0) + u16(tableFlags) + u16(0);
    // A column record takes 32 bytes and stores the lengths of the item name, title and code, not
    // the texts themselves.
    for (const Column& c : columns)
        out += u16(0x00BE) + u16(c.flags1) + u16(static_cast<std::uint16_t>(c.item.size())) +
               u16(static_cast<std::uint16_t>(c.title.size())) + u16(static_cast<std::uint16_t>(c.code.size())) +
               u16(0) + u16(c.width) + u32(0x0A000001) + u16(c.flags2) + zeros(4) + std::string("\x00\x00\x00\x02", 4) +
               u16(0) + u16(0);
    // The texts follow after the last record, column by column in the order item, title, code, so
    // the lengths in the records are all that separates them; hence the second pass.
    for (const Column& c : columns) out += c.item + c.title + c.code;
    if (extensions) {
        // Of the six bytes after 0x2BAD the first is the row line count, the second picks the row
        // spacing and the fifth is the header line count: 2, 1 and 3 here, exported as 2, 1.25 and
        // 3.
        std::string t2 = u16(43) + u16(4) + zeros(6) + u32(0x0A020001) + u32(0) + u16(0) + u16(0) + u16(0x2BAD) +
                         std::string("\x02\x01\x00\x00\x03\x02", 6) + zeros(4);
        out += t2;
        for (std::size_t i = 0; i < columns.size(); ++i) out += u16(0x04CA) + u32(0x0C000001) + zeros(38);
    }
    return out;
}

// An action record (long form) with its title, program and hide-when formula.
std::string action(std::uint16_t type, std::uint32_t flags, const std::string& title, const std::string& program,
                   const std::string& hideWhen = "", std::uint32_t shareId = 0) {
    // The title and hide-when lengths are stored without padding, the program's length not at all:
    // a reader has to work it out from the record length and the other texts.
    std::string body = u16(type) + u16(0) + u32(flags) + u16(static_cast<std::uint16_t>(title.size())) +
                       u16(static_cast<std::uint16_t>(hideWhen.size())) + u32(shareId);
    std::string rest = pad(title) + pad(program) + pad(hideWhen);
    // The length counts the 6-byte head, the 16-byte body and the padded texts, so an action
    // without texts has 22.
    return u16(0xFFBE) + u32(static_cast<std::uint32_t>(6 + body.size() + rest.size())) + body + rest;
}

std::string bar(std::uint32_t flags, std::uint32_t font, std::uint32_t maxId = 0) {
    return byte(0xBD,
                u16(15) + u16(0) + u16(1) + u16(1) + u16(0) + u32(flags) + u32(maxId) + u32(font) + u16(8) + u16(2));
}

class Design : public testsupport::ObjectLayerTest {
protected:
    // The guard returns if the base setup fails, because the next line dereferences the session.
    void SetUp() override {
        PymExporterSetUp();
        ASSERT_NO_FATAL_FAILURE(ObjectLayerTest::SetUp());
        testsupport::buildDatabase(*session_, {"design.hzf", "Design", {}, "", ""}, &db_);
    }
    // Notes are closed before the base class's teardown, as they belong to its database.
    void TearDown() override {
        for (ZNOTEHANDLE h : opened_) zphNoteClose(h);
        ObjectLayerTest::TearDown();
    }
    // The note exported alone: its status and bytes.
    ZSTATUS run(std::uint16_t noteClass, const std::vector<GroupwareItem>& items, std::string* xml,
                std::uint32_t flags = 0) {
        GroupwareNote stored;
        stored.noteClass = noteClass;
        stored.items = items;
        return exportNote(testsupport::buildNote(db_, stored), xml, flags);
    }
    // A stored note exported alone.
    ZSTATUS exportNote(std::uint32_t id, std::string* xml, std::uint32_t flags = 0) {
        ZNOTEHANDLE h = 0;
        EXPECT_EQ(zphNoteOpen(db_.GetDatabaseHandle(), id, 0, &h), 0u);
        // Recorded at once, so that TearDown closes the note however the export ends.
        opened_.push_back(h);
        CPymExportContext context;
        CPymConverter* converter = nullptr;
        EXPECT_EQ(context.createNoteConverter(h, flags, &converter), 0u);
        // Not zero, so a missing converter cannot pass for a successful export.
        if (!converter) return 0xFFFF;
        Capture out;
        converter->setRoot(1);
        ZSTATUS s = converter->convert(*out.writer);
        // A failed conversion can leave incomplete output, so the capture is told before its bytes
        // are read. The bytes are handed back in that case too.
        if (s != 0) out.notAnExport();
        delete converter;
        *xml = out.bytes();
        return s;
    }
    // Exported, valid, and parsed.
    std::unique_ptr<Parsed> design(std::uint16_t noteClass, const std::vector<GroupwareItem>& items,
                                   std::uint32_t flags = 0) {
        // The checks are expectations, not assertions, which lets the function go on and return a
        // value even for a failed export; callers therefore test the root for null before they
        // read it.
        std::string xml;
        EXPECT_EQ(run(noteClass, items, &xml, flags), 0u);
        EXPECT_EQ(testsupport::pymDtdErrors(xml), "") << xml;
        last_ = xml;
        auto parsed = std::make_unique<Parsed>(xml);
        EXPECT_TRUE(parsed->ok()) << parsed->error();
        return parsed;
    }

    std::vector<ZNOTEHANDLE> opened_;
    // The XML of the latest design() call, for failure messages and text searches; run() and
    // exportNote() do not set it.
    std::string last_;
};

}  // namespace

TEST_F(Design, TheHeaderNamesTheElementAndWritesItsFlagsAgainstTheKindsDefaults) {
    // In the rows for views, "Y" takes the element out of the menu, "C" sets nocompose and "D"
    // sets noquery, while "n", "3", "4" and "w" name the clients to hide from. A "-" expects the
    // attribute to be left out, as with a folder's "3", which is its default. The title is split
    // at its first bar: "Main|M|Mn" gives the name "Main" and the alias "M|Mn".
    struct Case {
        std::uint16_t noteClass;
        std::string title, flags;
        const char* root;
        const char* name;
        const char* alias;
        const char* hide;
        const char* showinmenu;
        const char* nocompose;
        const char* noquery;
    } cases[] = {
        {ZNOTE_CLASS_VIEW, "Main|M", "", "view", "Main", "M", "-", "true", "-", "-"},
        {ZNOTE_CLASS_VIEW, "Main|M|Mn", "YCD", "view", "Main", "M|Mn", "-", "false", "true", "true"},
        {ZNOTE_CLASS_VIEW, "W|x", "w", "view", "W", "x", "web", "true", "-", "-"},
        {ZNOTE_CLASS_VIEW, "Plain", "n34", "view", "Plain", "-", "tamsel v3 v4", "true", "-", "-"},
        // Folders hide from version 3 clients by default.
        {ZNOTE_CLASS_VIEW, "F1", "F3", "folder", "F1", "-", "-", "true", "-", "-"},
        {ZNOTE_CLASS_VIEW, "F2", "F34", "folder", "F2", "-", "v4", "true", "-", "-"},
        {ZNOTE_CLASS_VIEW, "F3", "F", "folder", "F3", "-", "-", "true", "-", "-"},
        // Shared actions: 'C' is a default letter, "n" the default hide letter; no name.
        {ZNOTE_CLASS_FORM, "Shared", "yn", "sharedactions", "-", "-", "-", "-", "false", "-"},
        {ZNOTE_CLASS_FORM, "Shared", "ynwC", "sharedactions", "-", "-", "web", "-", "-", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " / " + c.flags);
        std::vector<GroupwareItem> items = {textItem("$TITLE", c.title), textItem("$Flags", c.flags),
                                            textItem("$Comment", "About it")};
        auto xml = design(c.noteClass, items);
        xercesc::DOMElement* root = xml->root();
        ASSERT_NE(root, nullptr) << last_;
        EXPECT_EQ(narrow(root->getTagName()), c.root);
        EXPECT_EQ(attr(root, u"name"), c.name);
        EXPECT_EQ(attr(root, u"alias"), c.alias);
        EXPECT_EQ(attr(root, u"hide"), c.hide);
        EXPECT_EQ(attr(root, u"showinmenu"), c.showinmenu);
        EXPECT_EQ(attr(root, u"nocompose"), c.nocompose);
        EXPECT_EQ(attr(root, u"noquery"), c.noquery);
        EXPECT_EQ(attr(root, u"publicaccess"), "false");
        EXPECT_EQ(attr(root, u"comment"), std::string(c.root) == "sharedactions" ? "-" : "About it");
        // An item written as an attribute must not appear a second time as an item. Shared actions
        // have no comment attribute, so there "$Comment" may stay an item.
        for (xercesc::DOMElement* item : children(root, u"item")) {
            std::string name = attr(item, u"name");
            EXPECT_TRUE(name != "$TITLE" && name != "$Flags") << name;
            EXPECT_TRUE(name != "$Comment" || std::string(c.root) == "sharedactions") << name;
        }
    }
}

// The header reads its items by their exact names: an item whose name differs only in
// letter case is not the one written as an attribute, so it stays an item.
TEST_F(Design, AHeaderItemOfAnotherLetterCaseIsStillWrittenAsAnItem) {
    auto xml = design(ZNOTE_CLASS_FORM, {textItem("$TITLE", "Memo"), textItem("$Comment", "About it"),
                                         textItem("$COMMENT", "Shouted"), textItem("$flags", "CD")});
    xercesc::DOMElement* root = xml->root();
    ASSERT_NE(root, nullptr) << last_;
    EXPECT_EQ(attr(root, u"comment"), "About it");
    EXPECT_EQ(attr(root, u"nocompose"), "-");
    std::vector<std::string> names;
    for (xercesc::DOMElement* item : children(root, u"item")) names.push_back(attr(item, u"name"));
    EXPECT_EQ(names, (std::vector<std::string>{"$COMMENT", "$flags"})) << last_;
}

// The template, language and comment have no limit of their own and are written whole;
// where a limit holds (the title, an updater's name), a character the limit would split is
// left out whole.
TEST_F(Design, HeaderValuesAreWholeAndLimitsCutBeforeACharacter) {
    // Aliases of 59 bytes each, as the title check lets a form have, so that the accent of
    // the last one lies at bytes 499-500.
    std::string aliases;
    // Eight aliases of 59 bytes with seven bars make 479 bytes, the next bar and 14 letters bring
    // them to 494, and "Memo|" in front puts the accent at offset 499. A cut at 500 bytes would
    // keep half of it, so the accent and the alias after it have to go while everything before
    // them stays.
    for (int i = 0; i < 8; ++i) aliases += (i ? "|" : "") + std::string(59, static_cast<char>('a' + i));
    aliases += "|" + std::string(14, 't');
    std::string title = "Memo|" + aliases + "\xC3\xA9|alias";
    std::string updater = std::string(255, 'u') + "\xE2\x82\xAC" + "x";  // the euro at bytes 255-257
    std::string comment = std::string(1500, 'c') + "\xC3\xA9" + std::string(500, 'd');
    std::string from = std::string(300, 'f') + "\xE2\x82\xAC" + "end";
    std::string language = std::string(254, 'l') + "\xC3\xA9";
    const std::string other = "Ann Lee/Acme";
    // A text list starts with the count, then the 16-bit lengths, then the texts without
    // separators: 2 + 4 + 259 + 12 = 277 bytes.
    std::string list = u16(2) + u16(static_cast<std::uint16_t>(updater.size())) +
                       u16(static_cast<std::uint16_t>(other.size())) + updater + other;
    auto xml = design(ZNOTE_CLASS_FORM, {textItem("$TITLE", title),
                                         textItem("$Comment", comment),
                                         textItem("$Class", from),
                                         textItem("$LANGUAGE", language),
                                         {"$UpdatedBy", 0, ZTYPE_TEXT_LIST, list}});
    xercesc::DOMElement* root = xml->root();
    ASSERT_NE(root, nullptr) << last_;
    EXPECT_EQ(utf8Attr(root, u"name"), "Memo");
    EXPECT_EQ(utf8Attr(root, u"alias"), aliases);
    EXPECT_EQ(utf8Attr(root, u"comment"), comment);
    EXPECT_EQ(utf8Attr(root, u"fromtemplate"), from);
    EXPECT_EQ(utf8Attr(root, u"language"), language);
    std::vector<std::string> names;
    for (xercesc::DOMElement* updated : children(root, u"updatedby"))
        for (xercesc::DOMElement* name : children(updated, u"name")) names.push_back(utf8(textOf(name)));
    EXPECT_EQ(names, (std::vector<std::string>{std::string(255, 'u'), other}));
    // These three bytes are U+FFFD in UTF-8, which a decoder puts in place of a split character.
    EXPECT_EQ(last_.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character";
}

// Item names are written whole, up to the 255 bytes the store takes: names that agree in
// their first 130 bytes stay apart, and a character past byte 130 stays whole.
TEST_F(Design, LongItemNamesAreWrittenWhole) {
    // The first two names differ at offset 200 alone, the third has its accent at offsets 129 and
    // 130, and the last has the full 255 bytes.
    const std::string names[] = {std::string(200, 'a') + "1", std::string(200, 'a') + "2",
                                 std::string(129, 'b') + "\xC3\xA9" + "c", std::string(255, 'z')};
    std::vector<GroupwareItem> items = {textItem("$TITLE", "Memo")};
    for (const std::string& name : names) items.push_back({name, 0, ZTYPE_TEXT, "v"});
    auto xml = design(ZNOTE_CLASS_FORM, items);
    xercesc::DOMElement* root = xml->root();
    ASSERT_NE(root, nullptr) << last_;
    std::vector<std::string> written;
    for (xercesc::DOMElement* item : children(root, u"item")) written.push_back(utf8Attr(item, u"name"));
    EXPECT_EQ(written, std::vector<std::string>(std::begin(names), std::end(names)));
}

TEST_F(Design, AViewWritesItsSettingsColumnsFormulasAndActionBar) {
    std::vector<Column> columns(3);
    columns[0].flags1 = 0x0001 | 0x0002;  // sorted, categorized
    columns[0].item = "Customer";
    columns[0].title = "Who";
    columns[1].width = 84;
    columns[1].flags2 = 0x0004 | 0x0040;  // total, header right
    columns[1].code = formula("Amount * 2");
    columns[1].title = "Twice";
    columns[2].flags1 = 0x0800 | 0x0100;  // resort to a view: a table value it lacks
    std::string hideWhen = formula("@IsNewDoc");
    // Bit 0x1 puts an action in the menu and 0x2 in the bar. The bits of 0x011C say where it
    // shows, so clearing 0x0008 hides "Read hidden" when reading. Bit 0x10000 with the share id 7
    // makes a reference to a shared action, and the 0xFFF9 record after it must be skipped. The
    // last action has two words as its program in place of a formula and is exported as a system
    // command without code.
    std::string actions = bar(0x1 | 0x100 | 0x200, 0) + action(1, 0x1 | 0x2 | 0x011C, "Save", formula("1"), hideWhen) +
                          action(1, 0x1 | (0x011C & ~0x0008u), "Read hidden", "") + action(0, 0x10000, "", "", "", 7) +
                          word(0xFFF9, zeros(4) + u16(1) + u16(4) + u32(4) + zeros(16)) +
                          action(5, 0x2 | 0x011C, "Forward", u16(0) + u16(2564));
    // Both action items are present so that the test shows which one is used: the "Old" action of
    // "$ACTIONS" must not come out.
    std::vector<GroupwareItem> items = {
        textItem("$TITLE", "By customer"),
        {"$ViewFormat", 0, 5, viewFormat(0x0004 | 0x0020 | 0x3000 | 0x0001, columns, true).substr(2)},
        formulaItem("$Formula", "SELECT Form = \"Order\""),
        formulaItem("$FormFormula", "\"Order\""),
        {"$ACTIONS", 0, ZTYPE_COMPOSITE, bar(0, 0) + action(1, 0x3, "Old", formula("2"))},
        {"$V5ACTIONS", 0, ZTYPE_COMPOSITE, actions},
        textItem("Other", "kept")};
    auto xml = design(ZNOTE_CLASS_VIEW, items);
    xercesc::DOMElement* view = xml->root();
    ASSERT_NE(view, nullptr) << last_;
    EXPECT_EQ(attr(view, u"unreadmarks"), "standard");
    EXPECT_EQ(attr(view, u"onopengoto"), "top");
    EXPECT_EQ(attr(view, u"onrefresh"), "refresh");
    EXPECT_EQ(attr(view, u"headers"), "beveled");
    EXPECT_EQ(attr(view, u"opencollapsed"), "true");
    EXPECT_EQ(attr(view, u"showresponsehierarchy"), "true");
    EXPECT_EQ(attr(view, u"unreadcolor"), "red");
    EXPECT_EQ(attr(view, u"rowlinecount"), "2");
    EXPECT_EQ(attr(view, u"headerlinecount"), "3");
    EXPECT_EQ(attr(view, u"rowspacing"), "1.25");
    EXPECT_EQ(attr(view, u"treatashtml"), "true");

    std::vector<xercesc::DOMElement*> code = children(view, u"code");
    ASSERT_EQ(code.size(), 2u) << last_;
    EXPECT_EQ(attr(code[0], u"event"), "selection");
    EXPECT_EQ(narrow(textOf(code[0])), "SELECT Form = \"Order\"");
    EXPECT_EQ(attr(code[1], u"event"), "form");

    std::vector<xercesc::DOMElement*> cols = children(view, u"column");
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(attr(cols[0], u"sort"), "ascending");
    EXPECT_EQ(attr(cols[0], u"categorized"), "true");
    EXPECT_EQ(attr(cols[0], u"separatemultiplevalues"), "true");
    EXPECT_EQ(attr(cols[0], u"flatinr5"), "false");
    EXPECT_EQ(attr(cols[0], u"itemname"), "Customer");
    EXPECT_EQ(attr(cols[0], u"width"), "10");
    EXPECT_EQ(attr(child(cols[0], u"columnheader"), u"title"), "Who");
    // The second column record carries the font 0x0C000001, whose top byte 12 is the size expected
    // here, not the 10 of the font in the first record.
    EXPECT_EQ(attr(child(child(cols[0], u"columnheader"), u"font"), u"size"), "12pt") << "the header font";
    EXPECT_EQ(attr(child(cols[0], u"datetimeformat"), u"show"), "datetime");
    EXPECT_EQ(attr(child(cols[0], u"numberformat"), u"format"), "general");
    // Widths are stored in eighths of a character: 84 / 8 = 10.5 has a fraction and is written
    // with four decimals, while 80 / 8 = 10 above is written without any.
    EXPECT_EQ(attr(cols[1], u"width"), "10.5000");
    EXPECT_EQ(attr(cols[1], u"totals"), "total");
    EXPECT_EQ(attr(cols[1], u"hidedetailrows"), "false");
    EXPECT_EQ(attr(child(cols[1], u"columnheader"), u"align"), "right");
    EXPECT_EQ(narrow(textOf(child(cols[1], u"code"))), "Amount * 2");
    EXPECT_EQ(attr(cols[2], u"resort"), "-") << "0x900 is no value of the table";
    EXPECT_NE(attr(cols[2], u"resorttoview"), "-");

    // The bar comes from "$V5ACTIONS"; neither item is written as an item.
    xercesc::DOMElement* actionBar = child(view, u"actionbar");
    ASSERT_NE(actionBar, nullptr) << last_;
    EXPECT_EQ(attr(child(actionBar, u"actionbuttonstyle"), u"heighttype"), "fixed");
    EXPECT_EQ(attr(child(actionBar, u"actionbuttonstyle"), u"height"), "8");
    EXPECT_EQ(attr(child(actionBar, u"font"), u"size"), "9pt");
    std::vector<xercesc::DOMElement*> acts = children(actionBar, u"action");
    ASSERT_EQ(acts.size(), 3u) << last_;
    EXPECT_EQ(attr(acts[0], u"title"), "Save");
    EXPECT_EQ(attr(acts[0], u"hide"), "-");
    std::vector<xercesc::DOMElement*> saveCode = children(acts[0], u"code");
    ASSERT_EQ(saveCode.size(), 2u);
    EXPECT_EQ(attr(saveCode[0], u"event"), "click");
    EXPECT_EQ(narrow(textOf(saveCode[0])), "1");
    EXPECT_EQ(attr(saveCode[1], u"event"), "hidewhen");
    EXPECT_EQ(narrow(textOf(saveCode[1])), "@IsNewDoc");
    EXPECT_EQ(attr(acts[1], u"hide"), "read");
    EXPECT_EQ(attr(acts[1], u"showinbar"), "false");
    EXPECT_TRUE(children(acts[1], u"code").empty()) << "an empty program writes nothing";
    xercesc::DOMElement* ref = child(actionBar, u"sharedactionref");
    EXPECT_EQ(attr(ref, u"id"), "7");
    EXPECT_EQ(attr(acts[2], u"systemcommand"), "forward");
    EXPECT_EQ(attr(acts[2], u"showinmenu"), "false");
    EXPECT_TRUE(children(acts[2], u"code").empty()) << "the reference's event record is passed over";
    // Attribute values are written between apostrophes, so this looks for "Old" as a title.
    EXPECT_EQ(last_.find("'Old'"), std::string::npos);
    std::vector<std::string> names;
    for (xercesc::DOMElement* item : children(view, u"item")) names.push_back(attr(item, u"name"));
    // "$ACTIONS" is left out as well, although the bar did not come from it.
    EXPECT_EQ(names, std::vector<std::string>{"Other"});
}

// A script action whose code has no section line keeps its code as click code.
TEST_F(Design, AScriptActionWithoutSectionLinesKeepsItsCode) {
    std::vector<Column> columns(1);
    columns[0].item = "Subject";
    // The code has 47 bytes, so action() adds a zero byte to make the length even; the comparison
    // at the end proves that this padding does not reach the exported text.
    const std::string code = "Sub Click(Source As Button)\nMsgbox \"hi\"\nEnd Sub";
    std::vector<GroupwareItem> items = {textItem("$TITLE", "Scripted"),
                                        {"$ViewFormat", 0, 5, viewFormat(0, columns).substr(2)},
                                        formulaItem("$Formula", "SELECT @All"),
                                        {"$V5ACTIONS", 0, ZTYPE_COMPOSITE, bar(0, 0) + action(2, 0x3, "Run", code)}};
    auto xml = design(ZNOTE_CLASS_VIEW, items);
    ASSERT_NE(xml->root(), nullptr) << last_;
    xercesc::DOMElement* actionBar = child(xml->root(), u"actionbar");
    ASSERT_NE(actionBar, nullptr) << last_;
    std::vector<xercesc::DOMElement*> acts = children(actionBar, u"action");
    ASSERT_EQ(acts.size(), 1u) << last_;
    std::vector<xercesc::DOMElement*> got = children(acts[0], u"code");
    ASSERT_EQ(got.size(), 1u) << last_;
    EXPECT_EQ(attr(got[0], u"event"), "click");
    EXPECT_EQ(narrow(textOf(child(got[0], u"hevrascript"))), code);
}

TEST_F(Design, FoldersHaveNoSelectionAndADamagedViewFormatFailsTheNote) {
    std::vector<Column> columns(1);
    columns[0].item = "Subject";
    // The folder is given a "$Formula" too, which a view exports as its selection code; here it
    // must yield no code element.
    auto folder = design(ZNOTE_CLASS_VIEW, {textItem("$TITLE", "Box"),
                                            textItem("$Flags", "F"),
                                            {"$ViewFormat", 0, 5, viewFormat(0, columns).substr(2)},
                                            formulaItem("$Formula", "SELECT @All")});
    ASSERT_NE(folder->root(), nullptr);
    EXPECT_TRUE(children(folder->root(), u"code").empty()) << last_;
    EXPECT_EQ(attr(folder->root(), u"unreadmarks"), "none");
    EXPECT_EQ(attr(folder->root(), u"onopengoto"), "lastopened");
    EXPECT_EQ(attr(folder->root(), u"onrefresh"), "displayindicator");
    EXPECT_EQ(attr(folder->root(), u"showmargin"), "true");
    EXPECT_EQ(attr(folder->root(), u"rowlinecount"), "-") << "no second table format";

    // The second case keeps 20 bytes: the 10 of the table format and 10 of the 32 of a column
    // record, so the column runs past the end. The first and third fail by their type, which is
    // not the 5 of a sound view format.
    struct Bad {
        const char* what;
        GroupwareItem item;
    } bad[] = {
        {"data type", {"$ViewFormat", 0, 6, viewFormat(0, columns).substr(2)}},
        {"columns past the end", {"$ViewFormat", 0, 5, viewFormat(0, columns).substr(2, 20)}},
        {"a formula item of another type", formulaItem("$ViewFormat", "1")},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        std::string xml;
        // Damaged data must be reported through the status, without an assertion message on
        // standard error. The capture is ended before the next case starts, as gtest allows one at
        // a time.
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(ZNOTE_CLASS_VIEW, {textItem("$TITLE", "V"), b.item}, &xml), 257u);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("Failed assert"), std::string::npos) << said;
    }
    std::string xml;
    // Text where a formula is needed is another failure than damage, with its own status: 575 in
    // place of 257.
    EXPECT_EQ(run(ZNOTE_CLASS_VIEW, {textItem("$TITLE", "V"), textItem("$FormFormula", "not a formula")}, &xml), 575u);
}

namespace {

// A form's document record: colour index, flags, flags 2, an inherit-field name.
std::string info(std::uint16_t flags, std::uint16_t flags2, const std::string& inheritField = "") {
    // The name comes after the 22 fixed bytes, with its length in the fifth word: "Body" gives a
    // body of 26 and a record of 28 bytes. The byte form has one byte for the length, so the name
    // can have at most 231 bytes.
    std::string body = u16(5) + u16(flags) + u16(0) + u16(flags2) +
                       u16(static_cast<std::uint16_t>(inheritField.size())) + u16(0) + zeros(6) + u16(0) + u16(0) +
                       inheritField;
    return byte(0x86, body);
}

// Three records in a row. The last one holds the image data: its length field says 6 + 4 + 3 = 13,
// while it takes up 14 bytes with the padding, so a reader has to round up to reach what follows.
std::string gifPicture() {
    return word(0xFF99, zeros(20)) + lng(0x7D, u16(1) + u16(2) + u16(2) + zeros(18)) +
           lng(0x7C, u16(3) + u16(3) + "GIF");
}

}  // namespace

TEST_F(Design, FormsSubformsPagesAndImageResourcesHaveTheirOwnElements) {
    std::string body = word(0xFF85, u32(0x0A000001) + "Hello");
    auto form =
        design(ZNOTE_CLASS_FORM,
               {textItem("$TITLE", "Order|O"),
                textItem("$Flags", "CD"),
                {"$Info", 0, ZTYPE_COMPOSITE, info(0x0008 | 0x0002 | 0x0020, 0x0001 | 0x0002 | 0x0010, "Body")},
                {"$Body", 0, ZTYPE_COMPOSITE, body},
                {"$Background", 0, ZTYPE_COMPOSITE, gifPicture()},
                textItem("$BackgroundRepeat", "1"),
                formulaItem("$WindowTitle", "\"Order\""),
                textItem("$Script", "'++HevraScript Development Environment:2:5:(Options):0:66\nOption Public\n"),
                textItem("Kept", "x")});
    xercesc::DOMElement* f = form->root();
    ASSERT_NE(f, nullptr) << last_;
    EXPECT_EQ(narrow(f->getTagName()), "form");
    EXPECT_EQ(attr(f, u"nocompose"), "true");
    EXPECT_EQ(attr(f, u"noquery"), "true");
    EXPECT_EQ(attr(f, u"publicaccess"), "false");
    EXPECT_EQ(attr(f, u"bgcolor"), "fuchsia") << "entry 5 of the old palette";
    EXPECT_EQ(attr(f, u"type"), "response");
    EXPECT_EQ(attr(f, u"mailable"), "true");
    EXPECT_EQ(attr(f, u"storeform"), "true");
    EXPECT_EQ(attr(f, u"inheritdoc"), "richtext");
    EXPECT_EQ(attr(f, u"inheritdocfield"), "Body");
    EXPECT_EQ(attr(f, u"contextpane"), "link");
    EXPECT_EQ(attr(child(child(f, u"globals"), u"code"), u"event"), "options");
    EXPECT_EQ(attr(child(f, u"code"), u"event"), "windowtitle");
    // The text "1" in "$BackgroundRepeat" is exported as tiling turned off.
    xercesc::DOMElement* background = child(f, u"background");
    EXPECT_EQ(attr(background, u"tile"), "false");
    EXPECT_NE(child(background, u"gif"), nullptr) << "the picture's image takes the rich text's place";
    EXPECT_NE(last_.find("Hello"), std::string::npos);
    EXPECT_NE(child(child(f, u"body"), u"richtext"), nullptr);
    // The form's other items were written as attributes or child elements, so "Kept" is the one
    // left.
    std::vector<std::string> names;
    for (xercesc::DOMElement* item : children(f, u"item")) names.push_back(attr(item, u"name"));
    EXPECT_EQ(names, std::vector<std::string>{"Kept"});

    // A subform's "$Info" is not its settings: it stays an item.
    auto subform =
        design(ZNOTE_CLASS_FORM,
               {textItem("$TITLE", "Sub"), textItem("$Flags", "U"), {"$Info", 0, ZTYPE_COMPOSITE, info(0x0008, 0)}});
    xercesc::DOMElement* s = subform->root();
    ASSERT_NE(s, nullptr) << last_;
    EXPECT_EQ(narrow(s->getTagName()), "subform");
    EXPECT_EQ(attr(s, u"insertdialog"), "false");
    EXPECT_EQ(attr(s, u"norenderv3"), "false");
    EXPECT_EQ(attr(s, u"type"), "-");
    EXPECT_EQ(attr(s, u"publicaccess"), "-");
    EXPECT_EQ(attr(s, u"hide"), "-");
    EXPECT_EQ(attr(child(s, u"item"), u"name"), "$Info");

    // A page without a background writes none; its hide letters against its defaults.
    auto page = design(ZNOTE_CLASS_FORM, {textItem("$TITLE", "P"), textItem("$Flags", "W34w")});
    ASSERT_NE(page->root(), nullptr) << last_;
    EXPECT_EQ(narrow(page->root()->getTagName()), "page");
    EXPECT_EQ(child(page->root(), u"background"), nullptr);
    // Of the letters 3, 4 and w, the first two match the page's defaults, so the one for web
    // clients alone is written.
    EXPECT_EQ(attr(page->root(), u"hide"), "web");

    // The eight bytes of "$ImagesWide" are the double 2.0 in little-endian order, with an explicit
    // length because of the zeros. "$ImageNames" repeats the title here, and no imagename
    // attribute is expected for it.
    auto image = design(ZNOTE_CLASS_FORM, {textItem("$TITLE", "logo.gif"),
                                           textItem("$Flags", "i"),
                                           textItem("$ImageNames", "logo.gif"),
                                           {"$ImageData", 0, ZTYPE_COMPOSITE, gifPicture()},
                                           {"$ImageData2", 0, ZTYPE_COMPOSITE, gifPicture()},
                                           {"$ImagesWide", 0, ZTYPE_NUMBER, std::string("\0\0\0\0\0\0\0@", 8)}});
    xercesc::DOMElement* i = image->root();
    ASSERT_NE(i, nullptr) << last_;
    EXPECT_EQ(narrow(i->getTagName()), "imageresource");
    EXPECT_EQ(attr(i, u"imagename"), "-");
    EXPECT_EQ(attr(i, u"across"), "2");
    EXPECT_NE(child(i, u"gif"), nullptr) << last_;
    EXPECT_TRUE(children(i, u"item").empty()) << last_;
}

// An event formula the kind cannot have (a subform's window title, a page's web events,
// any code of a help document) could not be imported again: the note is refused as
// damaged; the events the kind has are written.
TEST_F(Design, AnEventTheKindCannotHaveIsRefused) {
    // The rows set the same item on different kinds: "$WindowTitle" is refused on a subform ("U")
    // and accepted on a page ("W"), and "$WEBQueryOpen" is refused on a page and accepted on a
    // plain form.
    struct Case {
        std::uint16_t noteClass;
        const char* flags;
        const char* item;
        bool refused;
    } cases[] = {
        {ZNOTE_CLASS_FORM, "U", "$WindowTitle", true},   {ZNOTE_CLASS_FORM, "U", "$$FormAction6", false},
        {ZNOTE_CLASS_FORM, "W", "$WEBQueryOpen", true},  {ZNOTE_CLASS_FORM, "W", "$WindowTitle", false},
        {ZNOTE_CLASS_FORM, "W", "$$FormAction6", false}, {ZNOTE_CLASS_FORM, "", "$WEBQueryOpen", false},
        {ZNOTE_CLASS_INFO, "", "$$FormAction0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flags) + " " + c.item);
        std::vector<GroupwareItem> items = {textItem("$TITLE", "Memo"), formulaItem(c.item, "\"x\"")};
        if (*c.flags) items.push_back(textItem("$Flags", c.flags));
        std::string xml;
        ZSTATUS s = run(c.noteClass, items, &xml);
        if (c.refused) {
            // Any status but zero counts as a refusal; the exact value is not fixed here.
            EXPECT_NE(s, 0u) << xml;
        } else {
            EXPECT_EQ(s, 0u);
            EXPECT_NE(xml.find("<code event="), std::string::npos) << xml;
        }
    }
}

// A number past what its design element can hold (a view's row or header lines or row
// spacing, a column narrower than a character, a second sort by no other column, an image
// resource's counts of images) is damaged: the import refuses it, so the
// export refuses it too; the same element with sound numbers is written.
TEST_F(Design, ANumberPastItsBoundIsRefusedAsDamaged) {
    std::vector<Column> columns(1);
    columns[0].item = "Subject";
    // Puts six other bytes after the 0x2BAD marker. This needs the later parts, hence the true:
    // without the marker find() would give npos, and adding 2 would wrap round to offset 1, inside
    // the header.
    auto view = [&](const std::string& lines) {
        std::string format = viewFormat(0, columns, true).substr(2);
        format.replace(format.find(u16(0x2BAD)) + 2, 6, lines);
        return std::vector<GroupwareItem>{textItem("$TITLE", "V"), {"$ViewFormat", 0, 5, format}};
    };
    // A width of 8 is exactly one character and passes; 7 and 0 fall below it.
    auto wide = [&](std::uint16_t width) {
        std::vector<Column> one(1);
        one[0].item = "Subject";
        one[0].width = width;
        return std::vector<GroupwareItem>{textItem("$TITLE", "V"), {"$ViewFormat", 0, 5, viewFormat(0, one).substr(2)}};
    };
    // Columns of which one sorts second by column 0 (the second records hold index 0).
    auto second = [&](std::size_t count, std::size_t sorting) {
        // The column at position sorting, counted from 0 and below count, gets the second-sort
        // flag 0x1000. With sorting 1 it refers to column 0, another column; with sorting 0 it
        // refers to itself, which is refused.
        std::vector<Column> some(count);
        for (Column& c : some) c.item = "Subject";
        some[sorting].flags1 = 0x1000;
        return std::vector<GroupwareItem>{textItem("$TITLE", "V"),
                                          {"$ViewFormat", 0, 5, viewFormat(0, some, true).substr(2)}};
    };
    auto image = [&](double wide, double high) {
        return std::vector<GroupwareItem>{
            textItem("$TITLE", "logo.gif"),
            textItem("$Flags", "i"),
            {"$ImageData", 0, ZTYPE_COMPOSITE, gifPicture()},
            {"$ImagesWide", 0, ZTYPE_NUMBER, std::string(reinterpret_cast<char*>(&wide), 8)},
            {"$ImagesHigh", 0, ZTYPE_NUMBER, std::string(reinterpret_cast<char*>(&high), 8)}};
    };
    // The sound view holds 9 row lines, spacing 4 and 5 header lines. The bad ones take one of
    // these a step further, to 10, 5 or 6, and keep the other two in range, so that a missing
    // check shows up alone. The fraction 3.0517578125e-05 is 1/32768, above zero but less than one
    // image.
    const struct {
        const char* what;
        std::uint16_t cls;
        std::vector<GroupwareItem> items;
        ZSTATUS status;
    } cases[] = {
        {"sound lines and spacing", ZNOTE_CLASS_VIEW, view(std::string("\x09\x04\x00\x00\x05\x02", 6)), 0},
        {"ten row lines", ZNOTE_CLASS_VIEW, view(std::string("\x0A\x01\x00\x00\x03\x02", 6)), ZERR_DB_CORRUPT},
        {"a spacing of no name", ZNOTE_CLASS_VIEW, view(std::string("\x02\x05\x00\x00\x03\x02", 6)), ZERR_DB_CORRUPT},
        {"six header lines", ZNOTE_CLASS_VIEW, view(std::string("\x02\x01\x00\x00\x06\x02", 6)), ZERR_DB_CORRUPT},
        {"a column a character wide", ZNOTE_CLASS_VIEW, wide(8), 0},
        {"a column of no width", ZNOTE_CLASS_VIEW, wide(0), ZERR_DB_CORRUPT},
        {"a column narrower than a character", ZNOTE_CLASS_VIEW, wide(7), ZERR_DB_CORRUPT},
        {"a second sort by another column", ZNOTE_CLASS_VIEW, second(2, 1), 0},
        {"a second sort by the column itself", ZNOTE_CLASS_VIEW, second(2, 0), ZERR_DB_CORRUPT},
        {"a second sort in a view of one column", ZNOTE_CLASS_VIEW, second(1, 0), ZERR_DB_CORRUPT},
        {"sound counts of images", ZNOTE_CLASS_FORM, image(2, 3), 0},
        {"a fraction of an image across", ZNOTE_CLASS_FORM, image(3.0517578125e-05, 1), ZERR_DB_CORRUPT},
        {"images down below none", ZNOTE_CLASS_FORM, image(2, -1), ZERR_DB_CORRUPT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string xml;
        EXPECT_EQ(run(c.cls, c.items, &xml), c.status) << xml;
        if (c.status == 0) {
            EXPECT_EQ(testsupport::pymDtdErrors(xml), "") << xml;
        }
    }
}

// The design layer files each event code under an action number of its own; the export
// names every number by the event filed there, on forms, subforms and pages alike.
TEST_F(Design, FormActionsAreWrittenAsTheEventsTheDesignLayerFiledThem) {
    const struct {
        std::uint32_t code;
        const char* event;
    } events[] = {{15, "queryopen"},  {16, "postopen"},  {17, "querymodechange"}, {18, "postmodechange"},
                  {19, "postrecalc"}, {28, "querysave"}, {29, "postsave"},        {30, "queryclose"}};
    // Works for form, subform and page alike through calls that they share. An assertion that
    // fails leaves the lambda, not the test; the failure is still recorded and the later steps
    // run.
    auto fill = [&](auto& element, const char* kind) {
        // The formula text names kind and event, such as "form queryopen" in quotes, so an event
        // filed or exported under another name is seen in the output.
        for (const auto& e : events)
            ASSERT_EQ(
                element.SetEventFormula(
                    VkFormula(VkString::FromGMBCS((std::string("\"") + kind + " " + e.event + "\"").c_str())), e.code),
                0u);
        ASSERT_EQ(element.Save(), 0u);
    };
    VkForm form;
    ASSERT_EQ(db_.CreateForm(VkString::FromGMBCS("Order"), &form), 0u);
    fill(form, "form");
    VkSubform subform;
    ASSERT_EQ(db_.CreateSubform(VkString::FromGMBCS("Address"), &subform), 0u);
    fill(subform, "subform");
    VkPage page;
    ASSERT_EQ(db_.CreatePage(VkString::FromGMBCS("Welcome"), &page), 0u);
    fill(page, "page");

    const struct {
        const char* kind;
        std::uint32_t id;
    } notes[] = {{"form", form.GetNoteID()}, {"subform", subform.GetNoteID()}, {"page", page.GetNoteID()}};
    for (const auto& n : notes) {
        SCOPED_TRACE(n.kind);
        std::string xml;
        ASSERT_EQ(exportNote(n.id, &xml), 0u);
        Parsed parsed(xml);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        ASSERT_EQ(narrow(parsed.root()->getTagName()), n.kind);
        // The wanted order is the exporter's, not the order of filing: queryclose is filed last
        // but comes third. Comparing the full lists also rules out a code element too many.
        std::vector<std::string> written, wanted;
        // Relies on a formula child in each code element; child() would give null for one that
        // holds script instead.
        for (xercesc::DOMElement* code : children(parsed.root(), u"code"))
            written.push_back(attr(code, u"event") + "=" + narrow(child(code, u"formula")->getTextContent()));
        for (const char* event : {"queryopen", "postopen", "queryclose", "querymodechange", "postmodechange",
                                  "postrecalc", "querysave", "postsave"})
            wanted.push_back(std::string(event) + "=\"" + n.kind + " " + event + "\"");
        EXPECT_EQ(written, wanted) << xml;
    }
}
