// Design elements through PymImporter over the groupware stand-in: views and folders with
// their columns, formulas and action bars, and the shared actions with their references,
// each exported, imported into a new database and exported again.

#include "toolkit/importer/tests/designfixture.h"

#include "testsupport/xmllint.h"
#include "toolkit/design/vkformitems.h"

// A view with columns of both kinds, its formulas, settings and an action bar with a
// system action changed, a folder, and a second view: equal after the round trip.
TEST_F(DesignImport, ViewsAndFoldersRoundTripWithColumnsFormulasAndActionBars) {
    {
        VkViewFolder view;
        ASSERT_EQ(db_.CreateView(text("By customer"), 0, &view), 0u);
        ASSERT_EQ(view.SetAlias(text("customer")), 0u);
        ASSERT_EQ(view.SetComment(text("Orders by customer")), 0u);
        ASSERT_EQ(view.SetSelectionFormula(VkFormula(text("SELECT Form = \"Order\""))), 0u);
        ASSERT_EQ(view.SetFormFormula(VkFormula(text("\"Order\""))), 0u);
        ASSERT_EQ(view.AppendColumns(3), 0u);
        VkVFColumn who, twice, hidden;
        ASSERT_EQ(view.GetColumn(0, &who), 0u);
        ASSERT_EQ(view.GetColumn(1, &twice), 0u);
        ASSERT_EQ(view.GetColumn(2, &hidden), 0u);
        ASSERT_EQ(who.SetItemName(text("Customer")), 0u);
        ASSERT_EQ(who.SetTitle(text("Who")), 0u);
        ASSERT_EQ(who.SetSortOrder(1), 0u);
        who.SetCategorized(true);
        ASSERT_EQ(twice.SetFormula(VkFormula(text("Amount * 2"))), 0u);
        ASSERT_EQ(twice.SetTitle(text("Twice")), 0u);
        ASSERT_EQ(twice.SetSortOrder(2), 0u);
        ASSERT_EQ(twice.SetResort(0x300), 0u);
        ASSERT_EQ(twice.SetTotals(4), 0u);
        ASSERT_EQ(twice.SetDisplayWidth(84), 0u);
        ASSERT_EQ(twice.SetHeaderAlignment(1), 0u);
        ASSERT_EQ(hidden.SetItemName(text("Amount")), 0u);
        hidden.SetHidden(true);
        ASSERT_EQ(view.SetHeaderStyle(1), 0u);
        ASSERT_EQ(view.SetRowLineCount(3), 0u);
        ASSERT_EQ(view.SetRowSpacing(2), 0u);
        ASSERT_EQ(view.SetUnreadMarks(0x10), 0u);
        view.SetExtendLastColumn(true);
        view.SetOpenCollapsed(true);
        VkActions bar;
        ASSERT_EQ(view.GetActions(&bar), 0u);
        bar[1].SetShowInBar(true);  // a system action, changed
        VkAction refresh;
        ASSERT_EQ(refresh.SetTitle(text("Refresh")), 0u);
        ASSERT_EQ(refresh.SetFormula(VkFormula(text("@Command([ViewRefreshFields])"))), 0u);
        ASSERT_EQ(refresh.SetHideWhenFormula(VkFormula(text("@IsNewDoc"))), 0u);
        refresh.SetShowInBar(true);
        refresh.SetShowWhenEditing(false);
        ASSERT_EQ(bar.Insert(0, refresh), 0u);
        ASSERT_EQ(view.SetActions(bar), 0u);
        ASSERT_EQ(view.Save(), 0u);
        ASSERT_EQ(view.Close(), 0u);
    }
    {
        VkViewFolder folder;
        ASSERT_EQ(db_.CreateFolder(text("Box"), 0, &folder), 0u);
        ASSERT_EQ(folder.AppendColumns(1), 0u);
        VkVFColumn subject;
        ASSERT_EQ(folder.GetColumn(0, &subject), 0u);
        ASSERT_EQ(subject.SetItemName(text("Subject")), 0u);
        ASSERT_EQ(folder.Save(), 0u);
        ASSERT_EQ(folder.Close(), 0u);
    }
    db_.Close();
    std::string first = exportOf("sales.hzf");
    ASSERT_NE(first.find("<folder"), std::string::npos) << first;
    ASSERT_NE(first.find("Amount * 2"), std::string::npos) << first;
    ASSERT_NE(first.find("SELECT Form"), std::string::npos) << first;

    // The file leaves out what the language's defaults say: the parser supplies them.
    std::string second = reimported(first, "copy.hzf");
    EXPECT_EQ(comparable(second), comparable(first));

    // Again over the views that now exist: they are rebuilt in place, the system actions
    // kept once and no column added.
    PymImportOptions again = recreate();
    again.setUseValidatingParser(true);
    again.setCreateDbOption(PYMCREATEDBOPTION_DONT_CREATE);
    importInto("copy.hzf", first, again);
    EXPECT_EQ(comparable(exportOf("copy.hzf")), comparable(first));
}

// A system action named by the file is updated where it stands; the view's other actions
// are dropped before the file's are put in.
TEST_F(DesignImport, SystemActionsAreUpdatedInPlaceAndOtherActionsReplaced) {
    db_.Close();
    std::string xml = std::string("<database ") + kNs +
                      "><view name='Tools'><actionbar>"
                      "<action title='Sort it' systemcommand='categorize' showinbar='true'/>"
                      "<action title='Mine'><code event='click'><formula>1</formula></code></action>"
                      "</actionbar></view></database>";
    importInto("tools.hzf", xml, recreate());
    VkDatabase copy;
    open("tools.hzf", &copy);
    std::vector<std::string> bar = barOf(copy, "Tools");
    ASSERT_EQ(bar.size(), 7u) << "six system actions and one of the file's";
    EXPECT_EQ(bar[0], "Sort it:0");
    EXPECT_EQ(bar[1], "Mine:0");
    copy.Close();

    importInto("tools.hzf", xml, replaceOnly());
    open("tools.hzf", &copy);
    EXPECT_EQ(barOf(copy, "Tools"), bar) << "imported twice, the bar is the same";
    copy.Close();
}

// The definitions are numbered again by their place; every reference follows its
// definition, whether the bar was read before the definitions or after them.
TEST_F(DesignImport, SharedActionReferencesFollowTheNumbersTheirDefinitionsGet) {
    db_.Close();
    auto bar = [](const char* view, const char* ids) {
        std::string out = std::string("<view name='") + view + "'><actionbar>";
        for (const char* id = ids; *id; ++id) out += std::string("<sharedactionref id='") + *id + "'/>";
        return out + "</actionbar></view>";
    };
    std::string xml = std::string("<database ") + kNs + ">" + bar("Before", "94") +
                      "<form name='Early'><actionbar><sharedactionref id='9'/></actionbar>"
                      "<body><richtext><par/></richtext></body></form>" +
                      "<sharedactions maxid='9'>"
                      "<action title='Four' id='4'/><action title='Nine' id='9'/><action title='Two' id='2'/>"
                      "</sharedactions>" +
                      bar("After", "29") + "</database>";
    importInto("shared.hzf", xml, recreate());
    VkDatabase copy;
    open("shared.hzf", &copy);
    // The references lead; the six system actions of a view follow.
    auto tail = [](std::vector<std::string> all) {
        EXPECT_EQ(all.size(), 8u);
        return all.size() < 2 ? all : std::vector<std::string>(all.begin(), all.begin() + 2);
    };
    EXPECT_EQ(tail(barOf(copy, "Before")), (std::vector<std::string>{"Shared Action #2:2", "Shared Action #1:1"}));
    EXPECT_EQ(tail(barOf(copy, "After")), (std::vector<std::string>{"Shared Action #3:3", "Shared Action #2:2"}));
    VkNote form;
    ASSERT_EQ(copy.GetForm(text("Early"), &form), 0u);
    ASSERT_EQ(form.Open(0), 0u);
    VkActions formBar(form);
    ASSERT_EQ(formBar.GetCount(), 1u);
    EXPECT_EQ(formBar[0].GetShareID(), 2u) << "a form's bar read first follows too";
    form.Close();
    VkNote shared;
    ASSERT_EQ(copy.GetSharedActions(&shared), 0u);
    ASSERT_EQ(shared.Open(0), 0u);
    VkActions definitions(shared);
    ASSERT_EQ(definitions.GetCount(), 3u);
    EXPECT_STREQ(definitions[1].GetTitle().GetTextPtr(), "Nine");
    EXPECT_EQ(definitions[1].GetShareID(), 2u);
    ZUNID kept = shared.GetOriginatorID()->unid;
    shared.Close();
    copy.Close();

    // Into the note that exists, under both options: still one, with its universal id.
    for (PYMIMPORTOPTION option : {PYMIMPORTOPTION_CREATE, PYMIMPORTOPTION_REPLACE}) {
        PymImportOptions o = replaceOnly();
        o.setDesignOption(option);
        importInto("shared.hzf", std::string("<sharedactions ") + kNs + "><action title='Only'/></sharedactions>", o);
        open("shared.hzf", &copy);
        VkNote again;
        ASSERT_EQ(copy.GetSharedActions(&again), 0u);
        EXPECT_EQ(std::memcmp(&again.GetOriginatorID()->unid, &kept, sizeof kept), 0);
        ASSERT_EQ(again.Open(0), 0u);
        EXPECT_EQ(VkActions(again).GetCount(), 1u);
        again.Close();
        copy.Close();
    }
}

TEST_F(DesignImport, MalformedActionBarsAndViewsFailWithTheirCodes) {
    db_.Close();
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"<view name='V'><actionbar><font/><actionbuttonstyle/></actionbar></view>",
         "Unknown <actionbar> child element: <actionbuttonstyle>"},
        {"<view name='V'><actionbar><actionbuttonstyle widthtype='minimum'/></actionbar></view>",
         "Invalid <actionbuttonstyle> attribute value: widthtype='minimum'"},
        {"<view name='V'><actionbar><actionbuttonstyle><imageref><code event='onClick'>"
         "<javascript>x</javascript></code></imageref></actionbuttonstyle></actionbar></view>",
         "<imageref> must have either an imageref name attribute or imageref <formula> element"},
        {"<view name='V'><actionbar><action hide='read sideways'/></actionbar></view>",
         "Invalid <action> attribute value: hide='read sideways'"},
        {"<view name='V'><actionbar><action><code event='onClick'><formula>1</formula></code></action>"
         "</actionbar></view>",
         "<code> event='onClick' attribute cannot be used with <formula> elements in <action> elements"},
        {"<view name='V'><actionbar><sharedactionref/></actionbar></view>", "<sharedactionref> must have id attribute"},
        {"<sharedactions hide='sideways'/>", "Invalid <sharedactions> attribute value: hide='sideways'"},
        {"<sharedactions><item name='a'><text>x</text></item><action/></sharedactions>",
         "Unknown <sharedactions> child element: <action>"},
        {"<view name='V' rowspacing='1.2'/>", "Unknown <view> attribute value: rowspacing='1.2'"},
        {"<folder name='F'><code event='selection'><formula>SELECT @All</formula></code></folder>",
         "<code> event='selection' attribute cannot be used with <formula> elements in <folder> elements"},
        {"<view name='V'><code event='onClick'><javascript>x</javascript></code></view>",
         "<code> element <javascript> cannot be used in <view> elements"},
        {"<view name='V'><column><numberformat/><datetimeformat/></column></view>",
         "Unexpected <column> child element: datetimeformat"},
        {"<view name='V'><column><code event='selection'><formula>1</formula></code></column></view>",
         "<code> event='selection' attribute cannot be used with <formula> elements in <column> elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::string xml = std::string("<database ") + kNs + ">" + c.body + "</database>";
        EXPECT_EQ(failure([&] { importInto("bad.hzf", xml, recreate()); }), c.message);
    }
    EXPECT_NE(failure([&] {
                  importInto("bad.hzf", std::string("<database ") + kNs + "><sharedactions maxid='5x'/></database>",
                             recreate());
              }),
              "no failure");
    // With design ignored nothing of a design element is read.
    importInto("bad.hzf", std::string("<database ") + kNs + "><view bogus='1'/><sharedactions bogus='1'/></database>",
               recreate(PYMIMPORTOPTION_IGNORE));
}

// A run that fails after a view whose column resorts to a view made later still rewrites
// the kept universal id: the link fix-up runs after the failure too.
TEST_F(DesignImport, AFailedRunStillFixesTheLinksOfTheViewsItMade) {
    db_.Close();
    std::string xml = std::string("<database ") + kNs +
                      "><view name='Linked'><column itemname='A' resort='toview' resorttoview='later'/></view>"
                      "<document key='later'><item name='x'><text>1</text></item></document>"
                      "<view name='Broken' rowspacing='3'/></database>";
    EXPECT_EQ(failure([&] { importInto("links.hzf", xml, recreate()); }),
              "Unknown <view> attribute value: rowspacing='3'");
    VkDatabase copy;
    open("links.hzf", &copy);
    VkViewFolder view;
    ASSERT_EQ(copy.GetViewFolder(text("Linked"), &view), 0u);
    ASSERT_EQ(view.Open(0x20000), 0u);
    VkVFColumn column;
    ASSERT_EQ(view.GetColumn(0, &column), 0u);
    ZUNID resort = column.GetFormat2().ResortView;
    view.Close();
    ZIDTABLE table = 0;
    ASSERT_EQ(zphDbGetModifiedNotes(copy.GetDatabaseHandle(true), ZNOTE_CLASS_DOCUMENT, nullptr, &table, nullptr), 0);
    std::uint32_t id = 0;
    ASSERT_TRUE(zphIDScan(table, 1, &id));
    zphIDDestroy(table);
    ZOID oid{};
    zphNoteGetInfo(copy.GetDatabaseHandle(true), id, &oid, nullptr, nullptr);
    EXPECT_EQ(std::memcmp(&resort, &oid.unid, sizeof resort), 0) << "the key's placeholder was rewritten";
    copy.Close();
}

// A page with its bar and body, and both help documents, imported from a file, exported,
// imported into a new database and exported again: the two exports are equal, and no
// temporary page is left. A help document's name and alias, or its title item, are its title,
// which the export writes as the item.
TEST_F(DesignImport, PagesAndHelpDocumentsRoundTripAndLeaveNoTemporaryPage) {
    db_.Close();
    std::string xml = std::string("<database ") + kNs +
                      "><page name='Welcome' alias='w' hide='web tamsel' bgcolor='yellow' comment='Hi'"
                      " readingorder='righttoleft'>"
                      "<code event='windowtitle'><formula>\"Welcome\"</formula></code>"
                      "<actionbar><action title='Go'><code event='click'><formula>1</formula></code></action>"
                      "</actionbar><body><richtext><par>Hello</par></richtext></body>"
                      "<item name='Kept'><text>x</text></item></page>"
                      "<helpaboutdocument name='Guide' alias='g'><body><richtext><par>About</par></richtext>"
                      "</body></helpaboutdocument><helpusingdocument hide='v3 web'><body><richtext><par>Using</par>"
                      "</richtext></body><item name='$TITLE'><text>How</text></item></helpusingdocument></database>";
    importInto("a.hzf", xml, recreate());
    const unsigned int all = kDesign | ZNOTE_CLASS_HELP | ZNOTE_CLASS_INFO;
    std::string first = exportOf("a.hzf", all);
    for (const char* wanted :
         {"<page name='Welcome'", "hide='", "Hello", "'Go'", "<helpaboutdocument", "<helpusingdocument", "About",
          "Using", "'Kept'", "<item name='$TITLE'><text>Guide|g</text>", "<item name='$TITLE'><text>How</text>"})
        EXPECT_NE(first.find(wanted), std::string::npos) << wanted << "\n" << first;
    EXPECT_EQ(first.find("PymImporterHelpTemporaryPageName"), std::string::npos) << first;
    // A help document keeps its hide words.
    std::size_t using_ = first.find("<helpusingdocument");
    ASSERT_NE(using_, std::string::npos);
    EXPECT_NE(first.substr(using_, first.find('>', using_) - using_).find("hide='web'"), std::string::npos) << first;

    std::string second = reimported(first, "b.hzf", all);
    EXPECT_EQ(comparable(second), comparable(first));

    // Replacing keeps the help document's universal id and leaves only the file's items.
    VkDatabase a;
    open("a.hzf", &a);
    VkNote before;
    ASSERT_EQ(a.GetHelpUsingDocument(&before), 0u);
    ZUNID kept = before.GetOriginatorID()->unid;
    a.Close();
    importInto("a.hzf",
               std::string("<helpusingdocument ") + kNs +
                   "><body><richtext><par>Again</par></richtext></body></helpusingdocument>",
               replaceOnly());
    open("a.hzf", &a);
    VkNote after;
    ASSERT_EQ(a.GetHelpUsingDocument(&after), 0u);
    EXPECT_EQ(std::memcmp(&after.GetOriginatorID()->unid, &kept, sizeof kept), 0);
    VkNote temporary;
    EXPECT_NE(a.GetPage(VkString(kTemporary), &temporary), 0u);
    a.Close();
    std::string third = exportOf("a.hzf", ZNOTE_CLASS_HELP);
    EXPECT_NE(third.find("Again"), std::string::npos);
    EXPECT_EQ(third.find("Using"), std::string::npos) << third;
}

TEST_F(DesignImport, MalformedPagesAndHelpDocumentsFailWithTheirMessages) {
    db_.Close();
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"<page name='P' hide='v3'><body><richtext/></body></page>", "Unknown <page> attribute value: hide='v3'"},
        {"<page alias=''><body><richtext/></body></page>", "<page> element must have a name or alias attribute"},
        {"<page name='P'><background allowoverride='true'/><body><richtext/></body></page>",
         "Unknown <page> attribute: allowoverride"},
        {"<page name='P'><code event='onhelp'><formula>1</formula></code><body><richtext/></body></page>",
         "<code> event='onhelp' attribute cannot be used with <formula> elements in <page> elements"},
        {"<page name='P'/>", "<page> must contain <body> element"},
        {"<page name='P'><body><richtext/><par/></body></page>", "Unknown <body> child element: <par>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::string xml = std::string("<database ") + kNs + ">" + c.body + "</database>";
        EXPECT_EQ(failure([&] { importInto("bad.hzf", xml, recreate()); }), c.message);
    }
    // A help document without a body leaves the temporary page behind, as the error says.
    EXPECT_EQ(failure([&] {
                  importInto("bad.hzf", std::string("<database ") + kNs + "><helpusingdocument/></database>",
                             recreate());
              }),
              "<helpusingdocument> must contain <body> element");
}

// A subform from a file round-trips through a second database; its hide words keep the
// letters the other attributes set.
TEST_F(DesignImport, SubformsRoundTripWithTheirFlagsEventsAndBar) {
    db_.Close();
    std::string xml = std::string("<database ") + kNs +
                      "><subform name='Address' alias='addr' hide='web v4' insertdialog='true' comment='Where'>"
                      "<code event='postopen'><formula>1</formula></code>"
                      "<code event='queryclose'><formula>2</formula></code>"
                      "<actionbar><action title='Clear'><code event='click'><formula>3</formula></code></action>"
                      "</actionbar><body><richtext><par>Street</par></richtext></body></subform>"
                      "<subform name='Plain' hide='v3' norenderv3='false'><body><richtext><par>x</par></richtext>"
                      "</body></subform><view name='Hidden' hide='v3 web'/></database>";
    importInto("a.hzf", xml, recreate());
    std::string first = exportOf("a.hzf");
    for (const char* wanted :
         {"<subform name='Address' alias='addr'", "'Clear'", "Street", "event='postopen'", "event='queryclose'"})
        EXPECT_NE(first.find(wanted), std::string::npos) << wanted << "\n" << first;
    std::smatch hide;
    ASSERT_TRUE(std::regex_search(first, hide, std::regex("<subform name='Address'[^>]* hide='([^']*)'"))) << first;
    EXPECT_EQ(hide[1], "web v4");
    EXPECT_EQ(first.find("<subform name='Plain' hide"), std::string::npos) << "norenderv3 cleared the v3 mark";
    ASSERT_TRUE(std::regex_search(first, hide, std::regex("<view name='Hidden'[^>]* hide='([^']*)'"))) << first;
    EXPECT_EQ(hide[1], "web v3");

    EXPECT_EQ(comparable(reimported(first)), comparable(first));

    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"<subform name='S'><background/><body><richtext/></body></subform>", "<subform> must contain <body> element"},
        {"<subform name='S'><code event='windowtitle'><formula>1</formula></code><body><richtext/></body></subform>",
         "<code> event='windowtitle' attribute cannot be used with <formula> elements in <subform> elements"},
        // The DTD gives subforms every form word; a word it does not declare is refused.
        {"<subform name='S' colour='red'><body><richtext/></body></subform>", "Unknown <subform> attribute: colour"},
        {"<subform><body><richtext/></body></subform>", "<subform> element must have a name or alias attribute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(failure([&] {
                      importInto("bad.hzf", std::string("<database ") + kNs + ">" + c.body + "</database>", recreate());
                  }),
                  c.message);
    }
}

// A form from a file with its form flags, design letters, formulas, bar, background
// settings and body round-trips through a second database; "readingorder" reaches the
// stored form record after the save.
TEST_F(DesignImport, FormsRoundTripWithTheirFlagsFormulasAndBar) {
    db_.Close();
    std::string xml =
        std::string("<database ") + kNs +
        "><form name='Order' alias='O' type='response' mailable='true' storeform='true' editonopen='true'"
        " inheritdoc='richtext' inheritdocfield='Body' contextpane='parent' versions='newsibling'"
        " nocompose='true' noquery='true' hide='web v3' bgcolor='yellow' readingorder='righttoleft'"
        " comment='Orders'>"
        "<code event='windowtitle'><formula>\"Order\"</formula></code>"
        "<code event='webqueryopen'><formula>1</formula></code>"
        "<actionbar><action title='Send'><code event='click'><formula>@MailSend</formula></code></action>"
        "</actionbar><background tile='false' allowoverride='false'/>"
        "<body><richtext><par>Customer</par></richtext></body><item name='Kept'><text>k</text></item></form>"
        "<form alias='onlyalias'><body><richtext><par/></richtext></body></form></database>";
    importInto("a.hzf", xml, recreate());
    std::string first = exportOf("a.hzf");
    for (const char* wanted :
         {"<form name='Order' alias='O'", "type='response'", "mailable='true'", "inheritdoc='richtext'",
          "inheritdocfield='Body'", "contextpane='parent'", "versions='newsibling'", "nocompose='true'",
          "readingorder='righttoleft'", "event='windowtitle'", "'Send'", "Customer", "'Kept'", "alias='onlyalias'"})
        EXPECT_NE(first.find(wanted), std::string::npos) << wanted << "\n" << first;
    std::smatch hide;
    ASSERT_TRUE(std::regex_search(first, hide, std::regex("<form name='Order'[^>]* hide='([^']*)'"))) << first;
    EXPECT_EQ(hide[1], "web v3");

    EXPECT_EQ(comparable(reimported(first)), comparable(first));

    // Imported again without "v3", the letter goes and the others stay.
    std::string again = std::regex_replace(xml, std::regex("hide='web v3'"), "hide='web'");
    importInto("a.hzf", again, replaceOnly());
    std::string second = exportOf("a.hzf");
    ASSERT_TRUE(std::regex_search(second, hide, std::regex("<form name='Order'[^>]* hide='([^']*)'"))) << second;
    EXPECT_EQ(hide[1], "web");
    EXPECT_EQ(std::regex_search(second, std::regex("<form name='Order'")), true);
    EXPECT_EQ(second.find("<form name='Order'"), second.rfind("<form name='Order'")) << "replaced, not added";

    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"<form name='F' type='Response'><body><richtext/></body></form>",
         "Unknown <form> attribute value: type='Response'"},
        {"<form name='F'><code event='onClick'><formula>1</formula></code><body><richtext/></body></form>",
         "<code> event='onClick' attribute cannot be used with <formula> elements in <form> elements"},
        {"<form name='F'><actionbar/><code event='postopen'><formula>1</formula></code><body><richtext/></body>"
         "</form>",
         "<form> must contain <body> element"},
        {"<form name='F'><background hide='sometimes'/><body><richtext/></body></form>",
         "Invalid <form> attribute value: hide='sometimes'"},
        {"<form name='F'><body><par/></body></form>", "<body> must contain <richtext> element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(failure([&] {
                      importInto("bad.hzf", std::string("<database ") + kNs + ">" + c.body + "</database>", recreate());
                  }),
                  c.message);
    }
}

// A form, a subform and a page whose body starts with a paragraph definition: the new
// body already holds the paragraph break such notes start with, and the first paragraph
// still gets its definition and keeps it through a second database.
TEST_F(DesignImport, BodiesWhoseFirstParagraphHasADefinitionRoundTrip) {
    db_.Close();
    const std::string body =
        "<body><richtext><pardef id='1' leftmargin='1.5in' align='center'/><par def='1'>x</par>"
        "<pardef id='2' leftmargin='2in'/><par def='2'>y</par><par def='1'>z</par></richtext></body>";
    const std::string xml = std::string("<database ") + kNs + "><form name='F'>" + body + "</form><subform name='S'>" +
                            body + "</subform><page name='P'>" + body + "</page></database>";
    ASSERT_EQ(failure([&] { importInto("a.hzf", xml, recreate()); }), "no failure");
    const std::string first = exportOf("a.hzf");
    for (const char* element : {"<form name='F'", "<subform name='S'", "<page name='P'"}) {
        SCOPED_TRACE(element);
        const std::size_t at = first.find(element);
        ASSERT_NE(at, std::string::npos) << first;
        const std::string part = first.substr(at, first.find("</body>", at) - at);
        std::smatch x, y, z;
        ASSERT_TRUE(std::regex_search(
            part, x, std::regex("<pardef id='(\\d+)' [^>]*leftmargin='1.5000in'[^>]*/>\\s*<par def='(\\d+)'>x</par>")))
            << part;
        EXPECT_EQ(x[1], x[2]);
        EXPECT_NE(part.find("align='center'"), std::string::npos) << part;
        ASSERT_TRUE(std::regex_search(
            part, y, std::regex("<pardef id='(\\d+)' leftmargin='2in'/>\\s*<par def='(\\d+)'>y</par>")))
            << part;
        EXPECT_EQ(y[1], y[2]);
        EXPECT_NE(x[1], y[1]);
        ASSERT_TRUE(std::regex_search(part, z, std::regex("<par def='(\\d+)'>z</par>"))) << part;
        EXPECT_EQ(z[1], x[1]) << "z shares x's definition";
    }

    EXPECT_EQ(comparable(reimported(first)), comparable(first));
}

// A link that opens the body of a form, a subform or a page keeps its text and its place in
// the first paragraph, with or without a definition, through a second database too.
TEST_F(DesignImport, ALinkThatOpensABodyKeepsItsText) {
    db_.Close();
    const char* const links[] = {
        "<pardef id='1'/><par def='1'><urllink href='http://x.invalid/'>yr</urllink>gn</par>",
        "<par><urllink href='http://x.invalid/'>yr</urllink>gn</par>",
        "<par><doclink document='11111111BBBB00033333333322222222' database='0000000000000002'>yr</doclink>gn</par>",
    };
    for (const char* link : links) {
        SCOPED_TRACE(link);
        const std::string body = std::string("<body><richtext>") + link + "</richtext></body>";
        const std::string xml = std::string("<database ") + kNs + "><form name='F'>" + body +
                                "</form><subform name='S'>" + body + "</subform><page name='P'>" + body +
                                "</page></database>";
        ASSERT_EQ(failure([&] { importInto("a.hzf", xml, recreate()); }), "no failure");
        const std::string first = exportOf("a.hzf");
        for (const char* element : {"<form name='F'", "<subform name='S'", "<page name='P'"}) {
            SCOPED_TRACE(element);
            const std::size_t at = first.find(element);
            ASSERT_NE(at, std::string::npos) << first;
            const std::string part = first.substr(at, first.find("</body>", at) - at);
            EXPECT_TRUE(std::regex_search(part, std::regex("<richtext>\\s*(<pardef id='1'/>\\s*)?<par( def='1')?>"
                                                           "<(url|doc)link [^>]*>yr</(url|doc)link>gn</par>"
                                                           "</richtext>")))
                << part;
        }
        EXPECT_EQ(comparable(reimported(first)), comparable(first));
    }
}

// Every formula event that a form, a subform and a page accept, and JavaScript where the
// element takes it: each formula lands in the item the design layer keeps it in (a
// subform's and a page's "queryclose" in the same item as a form's), the others stay
// empty, and the elements round-trip. "targetframe" and the scripts live in records of
// other items, so only the round trip shows them.
TEST_F(DesignImport, FormSubformAndPageEventsLandInTheirItemsAndRoundTrip) {
    db_.Close();
    struct Event {
        const char* event;
        const char* item;                // null: not a formula item of its own
        const char* exported = nullptr;  // when the export names the event otherwise
    };
    const std::vector<Event> actions = {{"queryopen", "$$FormAction0"},      {"postopen", "$$FormAction1"},
                                        {"queryclose", "$$FormAction2"},     {"querymodechange", "$$FormAction3"},
                                        {"postmodechange", "$$FormAction4"}, {"postrecalc", "$$FormAction5"},
                                        {"querysave", "$$FormAction6"},      {"postsave", "$$FormAction7"}};
    struct Element {
        const char* tag;
        std::vector<Event> events;
        std::vector<const char*> scripts;
    } elements[] = {
        {"form",
         {{"windowtitle", "$WindowTitle"},
          {"htmlhead", "$HTMLHeadTag"},
          {"htmlbody", "$HTMLBodyTag"},
          {"webqueryopen", "$WEBQueryOpen"},
          {"webquerysave", "$WEBQuerySave"},
          {"onhelp", "$AppHelpFormula", "helprequest"},
          {"targetframe", nullptr}},
         {"onLoad", "onSubmit", "jsheader"}},
        {"subform", {}, {"jsheader"}},
        {"page",
         {{"windowtitle", "$WindowTitle"},
          {"htmlhead", "$HTMLHeadTag"},
          {"htmlbody", "$HTMLBodyTag"},
          {"helprequest", "$AppHelpFormula"},
          {"targetframe", nullptr},
          actions[0],
          actions[1],
          actions[2],
          actions[5]},
         {"onLoad", "onUnload"}},
    };
    elements[0].events.insert(elements[0].events.end(), actions.begin(), actions.end());
    elements[1].events = actions;

    // Each formula is a text literal naming its element and event, so that a formula in
    // the wrong place shows where it came from.
    auto formulaOf = [](const Element& e, const Event& ev) {
        return std::string("\"") + e.tag + " " + (ev.exported ? ev.exported : ev.event) + "\"";
    };
    std::string xml = std::string("<database ") + kNs + ">";
    for (const Element& e : elements) {
        xml += std::string("<") + e.tag + " name='Events'>";
        for (const Event& ev : e.events)
            xml += std::string("<code event='") + ev.event + "'><formula>" + formulaOf(e, ev) + "</formula></code>";
        for (const char* js : e.scripts)
            xml += std::string("<code event='") + js + "'><javascript>" + e.tag + "_" + js + "()</javascript></code>";
        xml += std::string("<body><richtext><par>x</par></richtext></body></") + e.tag + ">";
    }
    importInto("a.hzf", xml + "</database>", recreate());
    std::string first = exportOf("a.hzf");

    const char* const formulaItems[] = {"$WindowTitle",  "$HTMLHeadTag",    "$HTMLBodyTag",  "$WEBQueryOpen",
                                        "$WEBQuerySave", "$AppHelpFormula", "$$FormAction0", "$$FormAction1",
                                        "$$FormAction2", "$$FormAction3",   "$$FormAction4", "$$FormAction5",
                                        "$$FormAction6", "$$FormAction7"};
    VkDatabase a;
    open("a.hzf", &a);
    std::vector<std::string> missing;
    for (const Element& e : elements) {
        SCOPED_TRACE(e.tag);
        for (const Event& ev : e.events) {
            std::string code = std::string("<code event='") + (ev.exported ? ev.exported : ev.event) + "'><formula>" +
                               formulaOf(e, ev) + "</formula></code>";
            if (first.find(code) == std::string::npos) missing.push_back(code);
        }
        for (const char* js : e.scripts) {
            std::string code =
                std::string("<code event='") + js + "'><javascript>" + e.tag + "_" + js + "()</javascript></code>";
            if (first.find(code) == std::string::npos) missing.push_back(code);
        }

        VkNote stored;
        const std::string tag = e.tag;
        ASSERT_EQ(tag == "form"      ? a.GetForm(text("Events"), &stored)
                  : tag == "subform" ? a.GetSubform(text("Events"), &stored)
                                     : a.GetPage(text("Events"), &stored),
                  0u);
        ASSERT_EQ(stored.Open(), 0u);
        std::vector<std::string> wanted, found;
        for (const char* item : formulaItems) {
            std::string expected;
            for (const Event& ev : e.events)
                if (ev.item && std::strcmp(ev.item, item) == 0) expected = formulaOf(e, ev);
            wanted.push_back(std::string(item) + "=" + expected);
            VkFormula formula;
            std::string held;
            if (vkform::readFormulaItem(stored.GetNoteBody()->GetNoteHandle(), item, &formula))
                held = native(PymString(formula.GetText()));
            found.push_back(std::string(item) + "=" + held);
        }
        EXPECT_EQ(found, wanted);
        stored.Close();
    }
    a.Close();
    EXPECT_EQ(missing, std::vector<std::string>()) << first;

    EXPECT_EQ(comparable(reimported(first)), comparable(first));

    // What each element refuses: a recalculation query the design layer has no item for,
    // events another kind of element has, and a subform's browser events.
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"<form name='F'><code event='queryrecalc'><formula>1</formula></code><body><richtext/></body></form>",
         "Unsupported event for design note of this type"},
        {"<subform name='S'><code event='queryrecalc'><formula>1</formula></code><body><richtext/></body></subform>",
         "Invalid parameter passed to function"},
        {"<page name='P'><code event='queryrecalc'><formula>1</formula></code><body><richtext/></body></page>",
         "Unsupported event for design note of this type"},
        {"<page name='P'><code event='querysave'><formula>1</formula></code><body><richtext/></body></page>",
         "<code> event='querysave' attribute cannot be used with <formula> elements in <page> elements"},
        {"<page name='P'><code event='webqueryopen'><formula>1</formula></code><body><richtext/></body></page>",
         "<code> event='webqueryopen' attribute cannot be used with <formula> elements in <page> elements"},
        {"<subform name='S'><code event='onLoad'><javascript>f()</javascript></code><body><richtext/></body>"
         "</subform>",
         "<code> event='onLoad' attribute cannot be used with <javascript> elements in <subform> elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(failure([&] {
                      importInto("bad.hzf", std::string("<database ") + kNs + ">" + c.body + "</database>", recreate());
                  }),
                  c.message);
    }
}

// A reference read before its subform makes a placeholder that the subform's own element
// replaces (with "create", a placeholder left in place would make a second "Footer"); a
// placeholder whose subform never comes is gone after the run.
TEST_F(DesignImport, SubformPlaceholdersAreReplacedByTheirSubformOrRemoved) {
    db_.Close();
    const std::string head = std::string("<database ") + kNs + ">";
    const std::string footer = "<subform name='Footer'><body><richtext><par>Signed</par></richtext></body></subform>";
    const std::string form =
        "<form name='Letter'><body><richtext><par>Dear</par><subformref name='Footer'/></richtext></body></form>";

    importInto("c.hzf", head + form + footer + "</database>", recreate(PYMIMPORTOPTION_CREATE));
    std::string later = exportOf("c.hzf");
    std::size_t at = later.find("<subform name='Footer'");
    ASSERT_NE(at, std::string::npos) << later;
    EXPECT_EQ(at, later.rfind("<subform name='Footer'")) << later;
    EXPECT_NE(later.find("Signed", at), std::string::npos) << later;
    EXPECT_NE(later.find("<subformref name='Footer'/>"), std::string::npos) << later;

    importInto("d.hzf", head + form + "</database>", recreate());
    VkDatabase d;
    open("d.hzf", &d);
    EXPECT_FALSE(d.SubformExists(text("Footer")));
    d.Close();
}

// The rich text of a form in an export, and its paragraphs and references alone: no
// definitions, no ids, no line ends.
std::string formBody(const std::string& xml, const std::string& form) {
    std::size_t at = xml.find("<form name='" + form + "'");
    at = xml.find("<richtext>", at);
    if (at == std::string::npos) return "";
    return xml.substr(at, xml.find("</richtext>", at) - at);
}

std::string paragraphsOf(const std::string& body) {
    static const std::regex gone("<pardef[^>]*/>| def='[0-9]+'|\n|<code.*?</code>");
    return std::regex_replace(body, gone, "");
}

// A subform reference stands in a paragraph of its own and ends with one more (the store
// makes both). The empty paragraph a file gives just before a reference styles the first,
// the paragraph just after it fills the second; the empty ones between and after them stay
// as many as they were, and a reference at the start or right after another still gets its
// own paragraph.
TEST_F(DesignImport, SubformReferencesKeepTheParagraphsAroundThem) {
    db_.Close();
    const std::string address = "<subformref><code event='value'><formula>\"Address\"</formula></code></subformref>";
    const std::string xml =
        std::string("<database ") + kNs +
        "><subform name='Footer'><body><richtext><par>Signed</par></richtext></body></subform>"
        "<form name='Letter'><body><richtext><par>Dear</par>"
        "<pardef id='1' align='center'/><par def='1'>Sir</par>" +
        address +
        "<par/><pardef id='2' align='right'/><par def='2'/><subformref name='Footer'/>"
        "<pardef id='3' leftmargin='2in'/><par def='3'/><par/></richtext></body></form>"
        "<form name='Card'><body><richtext>" +
        address +
        "<subformref name='Footer'><code event='value'><formula>\"Other\"</formula></code></subformref>"
        "<par>after</par></richtext></body></form></database>";
    importInto("a.hzf", xml, recreate());
    const std::string first = exportOf("a.hzf");

    const std::string letter = formBody(first, "Letter");
    EXPECT_EQ(paragraphsOf(letter),
              "<richtext><par>Dear</par><par>Sir</par><par/><subformref></subformref><par/><par/>"
              "<subformref name='Footer'/><par/><par/>")
        << letter;
    EXPECT_TRUE(std::regex_search(
        letter, std::regex("<pardef id='(\\d+)' align='right'/>\n<par def='\\1'/><subformref name='Footer'/>")))
        << letter;
    EXPECT_TRUE(std::regex_search(
        letter, std::regex("<subformref name='Footer'/>\n<pardef id='(\\d+)' leftmargin='2in'/>\n<par def='\\1'/>")))
        << letter;
    const std::string card = formBody(first, "Card");
    EXPECT_EQ(paragraphsOf(card),
              "<richtext><par/><subformref></subformref><par/><par/><subformref name='Footer'/><par/><par/>"
              "<subformref></subformref><par>after</par>")
        << card;

    importInto("b.hzf", first, recreate());
    EXPECT_EQ(comparable(exportOf("b.hzf")), comparable(first));
}

// What export, import and export again must keep of a shared field and an image resource.
TEST_F(DesignImport, ASharedFieldsCommentAndAnImagesBrowserSettingSurviveARoundTrip) {
    db_.Close();
    std::string xml = std::string("<database ") + kNs +
                      "><sharedfield name='Owner' comment='Who owns it'><field name='Owner' type='text'"
                      " kind='editable'/></sharedfield>"
                      "<imageresource name='Logo' browsercompatible='true'>"
                      "<gif>R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAkQBADs=</gif></imageresource></database>";
    importInto("a.hzf", xml, recreate());
    std::string first = exportOf("a.hzf");
    for (const char* wanted : {"comment='Who owns it'", "browsercompatible='true'"})
        EXPECT_NE(first.find(wanted), std::string::npos) << wanted << "\n" << first;
    EXPECT_EQ(comparable(reimported(first)), comparable(first));
}

// A form's globals script and a view's document selection on the web: export, import and
// export again keeps both.
TEST_F(DesignImport, AFormsGlobalsAndAViewsDocumentSelectionSurviveARoundTrip) {
    db_.Close();
    std::string xml = std::string("<database ") + kNs +
                      "><form name='Order'><globals><code event='options'><hevrascript>Option Public\n"
                      "</hevrascript></code><code event='initialize'><hevrascript>a = 1</hevrascript></code>"
                      "</globals><body><richtext><par>Customer</par></richtext></body></form>"
                      "<view name='All' allowdocselection='true'><column><columnheader title='Who'/></column>"
                      "</view></database>";
    importInto("a.hzf", xml, recreate());
    std::string first = exportOf("a.hzf");
    for (const char* wanted : {"<globals>\n<code event='options'><hevrascript>Option Public\n</hevrascript>",
                               "<code event='initialize'><hevrascript>a = 1</hevrascript>", "allowdocselection='true'"})
        EXPECT_NE(first.find(wanted), std::string::npos) << wanted << "\n" << first;
    EXPECT_EQ(comparable(reimported(first)), comparable(first));
}

// A compiled selection formula without source text (another producer's: a block of no
// known form, or one whose signature is not ours) is kept as its bytes: the import takes
// back what the export writes of it, and a second export writes the same bytes.
TEST_F(DesignImport, AViewsCompiledSelectionWithoutTextComesBackAsItsBytes) {
    db_.Close();
    auto base64 = [](const std::string& bytes) {
        static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
            if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
            if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
            out += digits[n >> 18 & 63];
            out += digits[n >> 12 & 63];
            out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
            out += i + 2 < bytes.size() ? digits[n & 63] : '=';
        }
        return out;
    };
    VkFormula ours(text("SELECT Form = \"Order\""));
    std::string resigned(static_cast<const char*>(ours.GetCompiledFormula()), ours.GetCompiledSize());
    resigned[1] = static_cast<char>(resigned[1] ^ 0x7F);
    for (const std::string& compiled : {std::string("\x01\x02\xff\xff", 4), resigned}) {
        SCOPED_TRACE(base64(compiled));
        const std::string element = "<formula compiled='true'>\n" + base64(compiled) + "\n</formula>";
        std::string xml = std::string("<database ") + kNs + "><view name='Foreign'><code event='selection'>" + element +
                          "</code><column><columnheader title='Who'/></column></view></database>";
        ASSERT_EQ(failure([&] { importInto("a.hzf", xml, recreate()); }), "no failure");
        std::string first = exportOf("a.hzf", ZNOTE_CLASS_VIEW);
        EXPECT_NE(first.find(element), std::string::npos) << first;
        std::string second;
        ASSERT_EQ(failure([&] { second = reimported(first, "b.hzf", ZNOTE_CLASS_VIEW); }), "no failure");
        EXPECT_EQ(comparable(second), comparable(first));
    }
}

// A help document is found by its kind: its title and comment go out as items, which the
// import takes (it keeps the comment; the title is the one its transfer gives), not as the
// name and comment it refuses on that element.
TEST_F(DesignImport, AHelpDocumentsTitleAndCommentGoOutAsItemsTheImportTakes) {
    testsupport::buildNote(
        db_, {ZNOTE_CLASS_INFO,
              {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT, "About us"}, {"$Comment", ZITEM_SUMMARY, ZTYPE_TEXT, "Read me"}}});
    db_.Close();
    std::string first = exportOf("sales.hzf", ZNOTE_CLASS_INFO);
    EXPECT_NE(first.find("<helpaboutdocument "), std::string::npos) << first;
    EXPECT_EQ(first.find(" name='About us'"), std::string::npos) << first;
    EXPECT_EQ(first.find(" comment="), std::string::npos) << first;
    for (const char* item :
         {"<item name='$TITLE'><text>About us</text></item>", "<item name='$Comment'><text>Read me</text></item>"})
        EXPECT_NE(first.find(item), std::string::npos) << item << "\n" << first;
    std::string second;
    ASSERT_EQ(failure([&] { second = reimported(first, "b.hzf", ZNOTE_CLASS_INFO); }), "no failure");
    EXPECT_NE(second.find("<item name='$Comment'><text>Read me</text></item>"), std::string::npos) << second;
}

// A generic filter note holding its title, and one whose $Flags are bytes that name no kind
// of filter: imported once and again into the same database as a new design note.
TEST_F(DesignImport, AGenericFilterNoteImportsAgainAsANewNote) {
    db_.Close();
    for (const char* flags :
         {"", "<item name='$Flags'><itemdata type='2'>ZGluZgAAf54AAHVucmVhZGluZm8vAAAgAAAAAA==</itemdata></item>"}) {
        SCOPED_TRACE(flags);
        std::string xml = std::string("<database ") + kNs +
                          "><note class='filter'><item name='$TITLE'><text>Tidy</text></item>" + flags +
                          "</note></database>";
        EXPECT_EQ(failure([&] { importInto("a.hzf", xml, recreate(PYMIMPORTOPTION_CREATE)); }), "no failure");
        PymImportOptions again = recreate(PYMIMPORTOPTION_CREATE);
        again.setCreateDbOption(PYMCREATEDBOPTION_DONT_CREATE);
        EXPECT_EQ(failure([&] { importInto("a.hzf", xml, again); }), "no failure");
        EXPECT_EQ(count(exportOf("a.hzf", ZNOTE_CLASS_FILTER), "<text>Tidy</text>"), 2u);
    }
}

// Formulas kept inside records of their own (a paragraph's hide-when, an action's click
// and hide-when, a button, computed text, a section title, a field's default) come out as
// their text, not as compiled bytes, and come back the same through a second database.
TEST_F(DesignImport, FormulasInsideRecordsComeBackAsTheirText) {
    db_.Close();
    const char* formulas[] = {
        "Status = \"Done\" | Flag = 1",
        "@SetField(\"Flag\"; 1)",
        "@IsNewDoc | Status != \"Open\"",
        "@Command([FileSave])",
        "@Text(Flag + 1)",
        "\"Title \" + Status",
        "@If(Flag = 1; \"one\"; \"other\")",
    };
    std::string xml =
        std::string("<database ") + kNs +
        "><form name='Order'><actionbar><action title='Save'><code event='click'><formula>" + formulas[3] +
        "</formula></code><code event='hidewhen'><formula>" + formulas[2] +
        "</formula></code></action></actionbar><body><richtext><pardef id='1'><code event='hidewhen'><formula>" +
        formulas[0] +
        "</formula></code></pardef><par def='1'>Hidden when done <button width='1in' widthtype='fixed' "
        "wraptext='true'><code event='click'><formula>" +
        formulas[1] + "</formula></code>Go</button> <computedtext><code event='value'><formula>" + formulas[4] +
        "</formula></code></computedtext></par><section><sectiontitle><code event='value'><formula>" + formulas[5] +
        "</formula></code></sectiontitle><par>in</par></section><par>Flag: <field name='Flag' type='text' "
        "kind='editable'><code event='defaultvalue'><formula>" +
        formulas[6] + "</formula></code></field></par></richtext></body></form></database>";
    importInto("a.hzf", xml, recreate());
    std::string first = exportOf("a.hzf");
    EXPECT_EQ(testsupport::pymDtdErrors(first), "");
    EXPECT_EQ(first.find("compiled="), std::string::npos) << first;
    for (const char* formula : formulas) {
        std::string escaped = std::regex_replace(formula, std::regex("\""), "&quot;");
        bool found = first.find(std::string("<formula>") + formula + "</formula>") != std::string::npos ||
                     first.find("<formula>" + escaped + "</formula>") != std::string::npos;
        EXPECT_TRUE(found) << formula << "\n" << first;
    }
    std::string second = reimported(first);
    EXPECT_EQ(comparable(second), comparable(first));
    EXPECT_EQ(comparable(reimported(second, "c.hzf")), comparable(second));
}

// Every setting a view or a column takes from one attribute is stored where the exporter
// reads it back, under the same name and with the same value; the link colours and the
// template name, which the exporter leaves out, are read through the view. (A view that may
// not be refreshed from its template keeps no template name.)
TEST_F(DesignImport, EveryViewAndColumnSettingComesBackAsGiven) {
    db_.Close();
    const std::vector<std::string> view = {"allowdocselection='true'", "default='true'",
                                           "defaultdesign='true'",     "extendlastcolumn='true'",
                                           "noreplace='true'",         "opencollapsed='true'",
                                           "publicaccess='true'",      "showinmenu='true'",
                                           "showmargin='false'",       "showresponsehierarchy='false'",
                                           "shrinkrows='true'",        "treatashtml='true'",
                                           "uniquekeys='true'",        "headerlinecount='2'",
                                           "rowlinecount='3'",         "headers='beveled'",
                                           "onopengoto='bottom'",      "onrefresh='refreshtop'",
                                           "unreadmarks='standard'",   "altrowcolor='lime'",
                                           "bgcolor='blue'",           "comment='Orders'"};
    const std::vector<std::string> column = {
        "hidden='true'",         "hidedetailrows='true'", "resizable='false'",
        "responsesonly='true'",  "showasicons='true'",    "showaslinks='true'",
        "sortnoaccent='true'",   "sortnocase='true'",     "separatemultiplevalues='true'",
        "twisties='true'",       "align='center'",        "listseparator='semicolon'",
        "resort='descending'",   "resort2='descending'",  "sort='descending'",
        "totals='percentparent'"};
    auto joined = [](const std::vector<std::string>& attributes) {
        std::string out;
        for (const std::string& a : attributes) out += " " + a;
        return out;
    };
    importInto("a.hzf",
               std::string("<database ") + kNs + "><view name='All'" + joined(view) +
                   " activelinkcolor='#102030' visitedlinkcolor='#654321' unvisitedlinkcolor='#123456'>"
                   "<column itemname='A'" +
                   joined(column) +
                   "/><column itemname='B'/></view><view name='Kept' fromtemplate='Sales template'/></database>",
               recreate());
    const std::string exported = exportOf("a.hzf");
    for (const std::string& a : view) EXPECT_NE(exported.find(" " + a), std::string::npos) << a << "\n" << exported;
    for (const std::string& a : column) EXPECT_NE(exported.find(" " + a), std::string::npos) << a << "\n" << exported;

    VkDatabase db;
    ASSERT_NO_FATAL_FAILURE(open("a.hzf", &db));
    VkViewFolder all;
    ASSERT_EQ(db.GetViewFolder(text("All"), &all), 0u);
    ASSERT_EQ(all.Open(0x20000), 0u);
    EXPECT_EQ(all.GetActiveLinkColor().GetRGBValue(), 0x102030u);
    EXPECT_EQ(all.GetVisitedLinkColor().GetRGBValue(), 0x654321u);
    EXPECT_EQ(all.GetUnvisitedLinkColor().GetRGBValue(), 0x123456u);
    all.Close();
    VkViewFolder kept;
    ASSERT_EQ(db.GetViewFolder(text("Kept"), &kept), 0u);
    ASSERT_EQ(kept.Open(0x20000), 0u);
    EXPECT_STREQ(kept.GetDesignTemplateName().GetTextPtr(), "Sales template");
    kept.Close();
}

// As for views: each setting a form takes from one attribute, given a value other than its
// default, comes back from the export as given.
TEST_F(DesignImport, EveryFormSettingComesBackAsGiven) {
    db_.Close();
    const std::vector<std::string> form = {"inherit='true'",
                                           "mailable='true'",
                                           "recalc='true'",
                                           "storeform='true'",
                                           "editonopen='true'",
                                           "anonymous='true'",
                                           "nofieldexchange='true'",
                                           "manualversion='true'",
                                           "mergeconflicts='true'",
                                           "publicaccess='true'",
                                           "default='true'",
                                           "treatashtml='true'",
                                           "htmlallfields='true'",
                                           "noquery='true'",
                                           "noreplace='true'",
                                           "type='responsetoresponse'",
                                           "versions='oldresponse'",
                                           "inheritdoc='link'",
                                           "contextpane='link'",
                                           "bgcolor='blue'",
                                           "activelinkcolor='lime'",
                                           "visitedlinkcolor='yellow'",
                                           "unvisitedlinkcolor='red'",
                                           "inheritdocfield='Body'",
                                           "comment='Orders'",
                                           "language='de'"};
    std::string attributes;
    for (const std::string& a : form) attributes += " " + a;
    importInto("a.hzf",
               std::string("<database ") + kNs + "><form name='Order'" + attributes +
                   "><body><richtext><par/></richtext></body></form><form name='Kept' fromtemplate='Sales'>"
                   "<body><richtext><par/></richtext></body></form></database>",
               recreate());
    const std::string exported = exportOf("a.hzf");
    for (const std::string& a : form) EXPECT_NE(exported.find(" " + a), std::string::npos) << a << "\n" << exported;
    EXPECT_NE(exported.find(" fromtemplate='Sales'"), std::string::npos) << exported;
}
