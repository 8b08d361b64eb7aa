// Whole databases through the exporter and PymImporter over the groupware stand-in: the
// sample database and one holding every design element the importer reads, each exported,
// imported into a new database and exported again.

#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

#include "samples/groupware/sample.h"
#include "testsupport/tempdir.h"
#include "testsupport/xmllint.h"
#include "toolkit/importer/tests/designfixture.h"

namespace {

// Documents, design and the ACL: all a database export holds.
constexpr unsigned int kWholeDatabase = 0x7FFF;

// A database of every design element the importer reads, with documents of rich text.
const char kEveryElement[] = R"(<!DOCTYPE database SYSTEM 'orvik.dtd'>
<database xmlns='http://hevra.example/pym' version='1.01' title='Everything'
 categories='Tests' templatename='EveryTemplate'>
<acl maxinternetaccess='editor'><role>Buyer</role>
<aclentry name='-Default-' default='true' level='reader'/>
<aclentry name='Ann Lee/Acme' type='person' level='manager'><role>Buyer</role></aclentry></acl>
<sharedfield name='Owner'><field name='Owner' type='authors' kind='editable' choicesdialog='acl'/></sharedfield>
<sharedactions maxid='2'>
<action title='Approve' id='1'><code event='click'><formula>@SetField("Approved"; 1)</formula></code></action>
<action title='Reject' id='2' showinbar='false'><code event='click'><formula>@SetField("Approved"; 0)</formula></code>
</action></sharedactions>
<imageresource name='Logo' alias='lg' across='2' colorizegrays='true' hide='web'>
<gif>R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAkQBADs=</gif>
</imageresource>
<page name='Welcome' alias='w' hide='web' bgcolor='yellow' comment='Hi'>
<code event='windowtitle'><formula>"Welcome"</formula></code>
<actionbar><action title='Start'><code event='click'><formula>@Command([Compose]; "Order")</formula></code></action>
</actionbar><background><imageref name='Logo'/></background>
<body><richtext><pardef id='1' align='center'/><par def='1'><run><font size='14pt' style='bold'/>Welcome</run></par>
</richtext></body></page>
<subform name='Address' alias='addr' insertdialog='true'>
<code event='postopen'><formula>1</formula></code>
<actionbar><action title='Clear'><code event='click'><formula>3</formula></code></action></actionbar>
<body><richtext><par>Street: <field name='Street' type='text' kind='editable'/></par>
<pardef id='1' leftmargin='1in'/><par def='1'>City: <field name='City' type='text' kind='editable'/></par></richtext>
</body></subform>
<form name='Reply' type='response' inheritdoc='richtext' inheritdocfield='Body'><body><richtext><par>Reply: <field
 name='Text' type='text' kind='editable' protected='true' htmlclass='wide'/></par></richtext></body></form>
<form name='Order' alias='O' mailable='true' comment='Orders' storeform='true' hide='v3' bgcolor='yellow'>
<code event='windowtitle'><formula>"Order " + Customer</formula></code>
<code event='postopen'><formula>@Success</formula></code>
<actionbar><action title='Save'><code event='click'><formula>@Command([FileSave])</formula></code></action>
<sharedactionref id='1'/></actionbar>
<background tile='false'><imageref name='Logo'/></background>
<body><richtext>
<pardef id='1' leftmargin='1.5in' spaceafter='1.5'/>
<par def='1'>Customer: <field name='Customer' type='text' kind='editable' description='Who'><code event='defaultvalue'>
<formula>@UserName</formula></code></field></par>
<par def='1'>Amount: <field name='Amount' type='number' kind='editable'><numberformat format='fixed'
 digits='2'/></field>
</par>
<par def='1'>Due: <field name='Due' type='datetime' kind='editable'><datetimeformat show='date' date='yearmonthday'/>
</field></par>
<par def='1'>Colour: <field name='Colour' type='keyword' kind='editable' allowmultivalues='true'><keywords ui='checkbox'
 columns='2'><textlist><text>Red</text><text>Blue</text></textlist></keywords></field></par>
<par def='1'>Size: <field name='Size' type='keyword' kind='editable'><keywords ui='combobox'><formula>
@DbColumn("";"";"Sizes";1)</formula></keywords></field></par>
<par def='1'>Notes: <field name='Notes' type='richtext' kind='editable'/></par>
<par def='1'>Total: <field name='Total' type='number' kind='computed'><code event='value'><formula>Amount * 2</formula>
</code></field></par>
<par def='1'>Check: <field name='Check' type='formula' kind='editable'/></par>
<par def='1'>Secret: <field name='Secret' type='password' kind='editable'/></par>
<par def='1'>People: <field name='People' type='names' kind='editable' choicesdialog='addressbook'
 allowmultivalues='true' listinputseparators='comma semicolon' listdisplayseparator='newline'/></par>
<par def='1'>Readers: <field name='Readers' type='readers'
 kind='computed'><code event='value'><formula>"[Buyer]"</formula>
</code></field></par>
<par def='1'><sharedfieldref name='Owner'/></par>
<subformref name='Address'/>
</richtext></body>
<item name='Kept'><text>k</text></item></form>
<view name='Orders' alias='o'>
<code event='selection'><formula>SELECT Form = "Order"</formula></code>
<actionbar><action title='New order'><code event='click'><formula>@Command([Compose]; "Order")</formula></code></action>
<sharedactionref id='2'/><action title='Sort it' systemcommand='categorize' showinbar='true'/></actionbar>
<column itemname='Customer' sort='ascending' categorized='true'><columnheader title='Customer'/></column>
<column itemname='$1' width='8' resort='both' totals='total' hidden='false'><columnheader title='Twice' align='right'/>
<code event='value'><formula>Amount * 2</formula></code>
</column></view>
<view name='Responses' hide='web'><code event='selection'><formula>SELECT @AllChildren</formula></code>
<column itemname='Subject' responsesonly='true'/></view>
<agent name='Nightly'/>
<folder name='Kept orders'><column itemname='Subject'><columnheader title='Subject'/></column></folder>
<helpaboutdocument><body><richtext><par>About these orders</par></richtext></body></helpaboutdocument>
<helpusingdocument><body><richtext><par>How to use them</par></richtext></body></helpusingdocument>
<document form='Order'><noteinfo unid='00112233445566778899AABBCCDDEEFF'/>
<item name='Customer'><text>Acme Ltd</text></item>
<item name='Body'><richtext><pardef id='1' leftmargin='1.25in'/><par def='1'>A first line<break/>and a second</par>
<par def='1'><run><font size='12pt' style='italic' color='blue'/>Coloured<break/>text</run> then plain</par>
<par><run highlight='yellow'>Marked<break/>twice</run></par>
<table widthtype='fixedleft'><tablecolumn width='2in'/><tablecolumn width='1in'/><tablerow><tablecell><par>a</par>
</tablecell><tablecell><par>b</par></tablecell></tablerow></table>
<section><sectiontitle><text>More</text></sectiontitle><par>Hidden text</par></section>
<block keepindentation='true'><font style='bold'/><par>In a   block</par></block>
<par>Printed <computedtext><code event='value'><formula>@Now</formula></code></computedtext> by <run><font
 style='italic'/><computedtext><code event='value'><formula>@UserName</formula></code></computedtext></run></par>
<par>Read <attachmentref name='terms.txt' displayname='terms.txt' path='terms.txt'/></par>
<par>See <urllink href='http://example.org/'>the site</urllink> and <doclink database='0123456789ABCDEF'
 view='0123456789ABCDEF0123456789ABCDEF' document='FEDCBA9876543210FEDCBA9876543210'/> too</par></richtext></item>
<item name='Amount'><number>12</number></item></document>
<document form='Order' key='order-2'><item name='Customer'><text>Keyed Ltd</text></item></document>
<document form='Reply' response='true' parent='00112233445566778899AABBCCDDEEFF'><item
 name='Subject'><text>Shipped</text></item><item name='Text'><richtext><par>On time</par></richtext></item></document>
</database>)";

// The first line where two exports differ, with its neighbours, for a readable failure.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    std::istringstream a(expected), b(actual);
    std::string x, y;
    for (int line = 1;; ++line) {
        bool moreA = static_cast<bool>(std::getline(a, x)), moreB = static_cast<bool>(std::getline(b, y));
        if (!moreA && !moreB) return "";
        if (x != y || moreA != moreB)
            return "line " + std::to_string(line) + ":\n- " + (moreA ? x : "(end)") + "\n+ " + (moreB ? y : "(end)");
    }
}

class WholeDatabase : public DesignImport {
protected:
    static PymImportOptions everything() {
        PymImportOptions o = recreate();
        o.setACLOption(PYMIMPORTOPTION_REPLACE);
        o.setDocumentsOption(PYMIMPORTOPTION_REPLACE);
        return o;
    }

    // The options with the folder that holds the file the rich text attaches.
    PymImportOptions withFiles(PymImportOptions o) {
        testsupport::writeFile(home_.path() + "/terms.txt", "Payment within 30 days.\n");
        o.setFileFolder(PymString(home_.path().c_str()));
        return o;
    }

    // Exported, imported into a new database through the validating parser, exported
    // again: what differs, or nothing.
    std::string roundTrip(const std::string& first) {
        PymImportOptions validating = everything();
        validating.setUseValidatingParser(true);
        std::string failed = failure([&] { importInto("copy.hzf", first, validating); });
        if (failed != "no failure") return "the import failed: " + failed;
        std::string second = exportOf("copy.hzf", kWholeDatabase);
        return firstDifference(comparable(first), comparable(second));
    }
};

}  // namespace

TEST_F(WholeDatabase, TheSampleDatabaseRoundTrips) {
    db_.Close();
    gwsample::Sample sample = gwsample::build(home_.path());
    std::string first = exportOf(sample.path.c_str(), kWholeDatabase);
    EXPECT_EQ(count(first, "<form "), 2u);
    EXPECT_EQ(count(first, "<view "), 2u);
    EXPECT_EQ(count(first, "<document "), 3u);
    EXPECT_GE(count(first, "<aclentry "), 5u);
    // One text record holding a line break, in a font of its own: one run.
    EXPECT_NE(first.find("'/>Deliver before<break/>the due date</run>"), std::string::npos) << first;
    EXPECT_EQ(roundTrip(first), "");
}

TEST_F(WholeDatabase, ADatabaseOfEveryDesignElementRoundTrips) {
    db_.Close();
    // Keys, agents, blocks, computed text and attachment paths are words of the DTD: the
    // file imports with validation on.
    PymImportOptions options = withFiles(everything());
    options.setUseValidatingParser(true);
    EXPECT_EQ(failure([&] { importInto("every.hzf", kEveryElement, options); }), "no failure");
    std::string first = exportOf("every.hzf", kWholeDatabase);
    EXPECT_EQ(testsupport::pymDtdErrors(first), "");
    for (const char* wanted : {"<sharedfield name='Owner'",
                               "<sharedactions ",
                               "<imageresource name='Logo'",
                               "<page name='Welcome'",
                               "<subform name='Address'",
                               "<form name='Order'",
                               "<view name='Orders'",
                               "<folder name='Kept orders'",
                               "<helpaboutdocument",
                               "<helpusingdocument",
                               "<sharedfieldref name='Owner'/>",
                               "<sharedactionref id='1'/>",
                               "<subformref name='Address'/>",
                               "systemcommand='categorize'",
                               "type='keyword'",
                               "type='readers'",
                               "<table ",
                               "<section>",
                               "<urllink ",
                               "<doclink ",
                               "Amount * 2",
                               "<form name='Reply'",
                               "type='response'",
                               "<view name='Responses'",
                               "response='true'",
                               "<background tile='false'>",
                               "<computedtext>",
                               "@UserName",
                               "<attachmentref name='terms.txt'",
                               "Keyed Ltd",
                               "In a   block"})
        EXPECT_NE(first.find(wanted), std::string::npos) << wanted;
    EXPECT_EQ(roundTrip(first), "");
}

// A form note without a body (made by other means than the object layer) is written with
// an empty body; that file imports, and the form gets the empty body every new form has.
TEST_F(WholeDatabase, AFormWithoutBodyIsReadFromItsEmptyBodyElement) {
    testsupport::buildNote(db_, {ZNOTE_CLASS_FORM, {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT, "Bare"}}});
    db_.Close();
    std::string first = exportOf("sales.hzf");
    ASSERT_NE(first.find("<body/>"), std::string::npos) << first;
    ASSERT_EQ(failure([&] { importInto("copy.hzf", first, everything()); }), "no failure");
    VkDatabase copy;
    open("copy.hzf", &copy);
    VkNote form;
    ASSERT_EQ(copy.GetForm(text("Bare"), &form), 0u);
    ASSERT_EQ(form.Open(0), 0u);
    EXPECT_TRUE(form.HasItem(text("$Body")));
    form.Close();
    copy.Close();
}

// A run that fails halfway, after the design and before the documents, leaves a database
// that opens and exports whole and valid, with what was read before the failure and no
// temporary page; the whole file imported over it then holds each element once.
TEST_F(WholeDatabase, ARunThatFailsHalfwayLeavesAConsistentDatabase) {
    db_.Close();
    importInto("every.hzf", kEveryElement, withFiles(everything()));
    const std::string whole = exportOf("every.hzf", kWholeDatabase);

    std::string broken = kEveryElement;
    broken.insert(broken.find("<document "), "<view name='Broken' rowspacing='3'/>");
    EXPECT_EQ(failure([&] { importInto("half.hzf", broken, withFiles(everything())); }),
              "Unknown <view> attribute value: rowspacing='3'");
    std::string half = exportOf("half.hzf", kWholeDatabase);
    EXPECT_EQ(testsupport::pymDtdErrors(half), "");
    for (const char* kept : {"<form name='Order'", "<sharedfieldref name='Owner'/>", "<view name='Orders'",
                             "<helpusingdocument", "<imageref name='Logo'/>"})
        EXPECT_NE(half.find(kept), std::string::npos) << kept;
    EXPECT_EQ(half.find("<document "), std::string::npos);
    EXPECT_EQ(half.find(kTemporary), std::string::npos);

    PymImportOptions over = withFiles(everything());
    over.setCreateDbOption(PYMCREATEDBOPTION_DONT_CREATE);
    ASSERT_EQ(failure([&] { importInto("half.hzf", kEveryElement, over); }), "no failure");
    // Every element once, none left over from the failed run.
    std::string again = exportOf("half.hzf", kWholeDatabase);
    for (const char* element : {"<sharedfield ", "<sharedactions ", "<imageresource ", "<page ", "<subform ", "<form ",
                                "<view ", "<folder ", "<helpaboutdocument", "<helpusingdocument", "<document "})
        EXPECT_EQ(count(again, element), count(whole, element)) << element;
}

TEST_F(WholeDatabase, AFailedRecreateLeavesTheOldDatabaseAsItWas) {
    db_.Close();
    importInto("every.hzf", kEveryElement, withFiles(everything()));
    const std::string file = home_.path() + "/every.hzf";
    const std::string before = testsupport::readFile(file);
    ASSERT_FALSE(before.empty());

    // The readers fail after the design was stored: the run's half-made database never
    // takes the old one's place, and nothing is left beside it.
    std::string broken = kEveryElement;
    broken.insert(broken.find("<document "), "<view name='Broken' rowspacing='3'/>");
    EXPECT_EQ(failure([&] { importInto("every.hzf", broken, withFiles(everything())); }),
              "Unknown <view> attribute value: rowspacing='3'");
    EXPECT_TRUE(testsupport::readFile(file) == before);
    for (const auto& entry : std::filesystem::directory_iterator(home_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".import-"), std::string::npos) << entry.path();

    // A run that succeeds replaces it.
    std::string renamed = kEveryElement;
    renamed.replace(renamed.find("title='Everything'"), 18, "title='Renamed'");
    ASSERT_EQ(failure([&] { importInto("every.hzf", renamed, withFiles(everything())); }), "no failure");
    std::string after = exportOf("every.hzf", kWholeDatabase);
    EXPECT_NE(after.find("title='Renamed'"), std::string::npos);
    EXPECT_EQ(count(after, "<form "), 2u);
}

TEST_F(WholeDatabase, SharedFieldsAreReadBeforeTheRestWhereverTheyStand) {
    db_.Close();
    importInto("every.hzf", kEveryElement, withFiles(everything()));
    const std::string inOrder = exportOf("every.hzf", kWholeDatabase);
    std::string late = kEveryElement;
    const std::string shared =
        "<sharedfield name='Owner'><field name='Owner' type='authors' kind='editable' "
        "choicesdialog='acl'/></sharedfield>\n";
    late.erase(late.find(shared), shared.size());
    late.insert(late.rfind("</database>"), shared);
    importInto("late.hzf", late, withFiles(everything()));
    // Stored in the order they are read: the shared field before every other design element.
    std::string lateExport = exportOf("late.hzf", kWholeDatabase);
    ASSERT_LT(inOrder.find("<sharedfield "), inOrder.find("<sharedactions "));
    EXPECT_LT(lateExport.find("<sharedfield "), lateExport.find("<sharedactions "));
    EXPECT_EQ(count(lateExport, "<sharedfieldref name='Owner'/>"), count(inOrder, "<sharedfieldref name='Owner'/>"));
}

// Hide-when formulas, names and values past the old limits, computed text with its HTML
// attributes and times at both ends of the stored days, in zones either side of
// Greenwich: export, import and export again give the same file.
TEST_F(WholeDatabase, ValuesAtTheirLimitsRoundTrip) {
    db_.Close();
    const std::string longName = std::string(129, 'n') + "\xC3\xA9" + std::string(100, 'm');
    const std::string comment = std::string(1200, 'c') + "\xE2\x82\xAC";
    std::string xml = std::string("<database ") + kNs + " title='Limits'><form name='Order' comment='" + comment +
                      "' fromtemplate='" + std::string(300, 't') + "' language='" + std::string(280, 'l') +
                      "'><body><richtext><par>Form</par></richtext></body></form>"
                      "<document form='Order'><item name='Body'><richtext><pardef id='1'><code event='hidewhen'>"
                      "<formula>Status = \"Done\" | Flag = 1</formula></code></pardef><par def='1'>Now: "
                      "<computedtext htmlid='now' htmlclass='stamp'><code event='value'><formula>@Now</formula>"
                      "</code></computedtext></par></richtext></item>"
                      "<item name='" +
                      longName + "'><text>one</text></item><item name='" + std::string(200, 'a') +
                      "1'><text>two</text></item><item name='" + std::string(200, 'a') +
                      "2'><text>three</text></item>"
                      "<item name='Ends'><datetimelist><datetime>-47131125T020000,00+00</datetime>"
                      "<datetime>412220508T220000,00+00</datetime><datetime>-0010615T120000,00+00</datetime>"
                      "<datetime>100000101T000000,00+00</datetime></datetimelist></item></document></database>";
    for (const char* zone : {"America/New_York", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        ASSERT_EQ(zphSetEnvText("TimeZone", zone), 0);
        ASSERT_EQ(failure([&] { importInto("limits.hzf", xml, everything()); }), "no failure");
        std::string first = exportOf("limits.hzf", kWholeDatabase);
        EXPECT_EQ(testsupport::pymDtdErrors(first), "");
        for (const std::string& wanted :
             {std::string("<formula>Status = \"Done\" | Flag = 1</formula>"),
              std::string("<item name='") + longName + "'", std::string("<item name='") + std::string(200, 'a') + "2'",
              std::string("comment='") + comment + "'", std::string("<computedtext htmlid='now' htmlclass='stamp'>")})
            EXPECT_NE(first.find(wanted), std::string::npos) << wanted;
        EXPECT_EQ(roundTrip(first), "");
    }
}

// The sample's own export imported back over it, a design element alone and the whole
// database: its forms hold a text "$Info" (not the record a form is opened by), and they are
// rebuilt in their place under their universal ids rather than refused. A second import over
// the result changes no design element.
TEST_F(WholeDatabase, TheSampleDatabaseTakesItsOwnExportBack) {
    db_.Close();
    gwsample::Sample sample = gwsample::build(home_.path());
    const char* path = sample.path.c_str();
    std::string before = exportOf(path, kWholeDatabase);
    std::smatch unid;
    ASSERT_TRUE(std::regex_search(before, unid, std::regex("<form name='Order'[^]*?unid='([0-9A-F]+)'"))) << before;
    PymImportOptions over = replaceOnly();
    over.setACLOption(PYMIMPORTOPTION_REPLACE);
    over.setDocumentsOption(PYMIMPORTOPTION_REPLACE);
    std::string order = before.substr(before.find("<form name='Order'"));
    order = std::string("<database ") + kNs + ">" + order.substr(0, order.find("</form>") + 7) + "</database>";
    ASSERT_EQ(failure([&] { importInto(path, order, over); }), "no failure");
    ASSERT_EQ(failure([&] { importInto(path, before, over); }), "no failure");
    std::string once = exportOf(path, kWholeDatabase);
    EXPECT_EQ(count(once, "<form "), 2u);
    EXPECT_NE(once.find("unid='" + unid[1].str() + "'"), std::string::npos) << "the form kept its universal id";
    const std::string design = exportOf(path, 0x7FFE);
    ASSERT_EQ(failure([&] { importInto(path, once, over); }), "no failure");
    EXPECT_EQ(firstDifference(comparable(design), comparable(exportOf(path, 0x7FFE))), "");
}
