// Fields, keyword choices, shared fields and their references through PymImporter over the
// groupware stand-in, each exported, imported into a new database and exported again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "testsupport/groupwarefixture.h"
#include "testsupport/zephrinhome.h"
#include "toolkit/api/pymbody.h"
#include "toolkit/cppapi/vknotearray.h"
#include "toolkit/cppapi/vkview.h"
#include "toolkit/design/vkaction.h"
#include "toolkit/design/vkactions.h"

namespace {

std::string native(const PymString& s) { return s.isNull() ? std::string() : s.getNativeString(); }
VkString text(const char* s) { return VkString::FromGMBCS(s); }

const char kNs[] = "xmlns='http://hevra.example/pym' version='1.01'";
constexpr unsigned int kDesign = ZNOTE_CLASS_VIEW | ZNOTE_CLASS_FORM | ZNOTE_CLASS_FIELD;
const char kTemporary[] = "PymImporterHelpTemporaryPageName";

// What a second export may change: times, note IDs, sequence numbers, the path.
std::string comparable(std::string xml) {
    static const std::regex gone[] = {
        std::regex("<(modified|revised|lastaccessed|addedtofile|datamodified|designmodified)>.*?</\\1>"),
        std::regex(" (noteid|sequence|dbid|path)='[^']*'"),
        std::regex("<logentry>.*?</logentry>"),
    };
    for (const std::regex& r : gone) xml = std::regex_replace(xml, r, "");
    return xml;
}

class FieldImport : public ::testing::Test {
protected:
    FieldImport() : home_("UserName=Ann Lee/Acme\n") {}
    void SetUp() override {
        setenv("ZEPHRIN_HOME", home_.path().c_str(), 1);
        session_.init(PymString(""));
        builder_ = std::make_unique<VkTamselSession>();
        ASSERT_EQ(builder_->Init(home_.path().c_str()), 0u);
        testsupport::buildDatabase(*builder_, {"sales.hzf", "Sales 2026", {}, "", ""}, &db_);
    }
    void TearDown() override {
        if (db_.IsOpen()) db_.Close();
        builder_.reset();
        session_.term();
        unsetenv("ZEPHRIN_HOME");
    }

    std::string exportOf(const char* path, unsigned int noteClass = kDesign) {
        PymExporter exporter(session_);
        PymDatabase db(PymString(""), PymString(path));
        PymOutputStream out(nullptr, 0);
        exporter.exportPym(db, out, noteClass);
        return std::string(out.getBuffer(), std::strlen(out.getBuffer()));
    }

    void importInto(const char* path, const std::string& xml, PymImportOptions options) {
        PymImporter importer(session_);
        importer.setImportOptions(options);
        PymInputStream in(const_cast<char*>(xml.data()), static_cast<std::uint32_t>(xml.size()));
        try {
            importer.importPym(in, PymDatabase(PymString(""), PymString(path)));
        } catch (const PymImportException& e) {
            last_ = native(e.getMessage());
            throw;
        }
    }

    static PymImportOptions recreate(PYMIMPORTOPTION design = PYMIMPORTOPTION_REPLACE) {
        PymImportOptions o;
        o.setCreateDbOption(PYMCREATEDBOPTION_RECREATE);
        o.setDesignOption(design);
        o.setUseValidatingParser(false);
        return o;
    }

    static PymImportOptions replaceOnly() {
        PymImportOptions o;
        o.setDesignOption(PYMIMPORTOPTION_REPLACE);
        o.setUseValidatingParser(false);
        return o;
    }

    void open(const char* path, VkDatabase* db) {
        ASSERT_EQ(builder_->GetDatabase(path, db), 0u);
        ASSERT_EQ(db->Open(), 0u);
    }

    // The action bar of a design element, as "title:flags:share id" per action.
    std::vector<std::string> barOf(VkDatabase& db, const char* view) {
        VkViewFolder v;
        EXPECT_EQ(db.GetViewFolder(text(view), &v), 0u);
        EXPECT_EQ(v.Open(0x20000), 0u);
        VkActions bar;
        EXPECT_EQ(v.GetActions(&bar), 0u);
        std::vector<std::string> out;
        for (std::uint32_t i = 0; i < bar.GetCount(); ++i) {
            VkAction a = bar[i];
            out.push_back(std::string(a.GetTitle().GetTextPtr()) + ":" + std::to_string(a.GetShareID()));
        }
        v.Close();
        return out;
    }

    testsupport::ZephrinHome home_;
    PymSession session_;
    std::unique_ptr<VkTamselSession> builder_;
    VkDatabase db_;
    std::string last_;
};

std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const PymImportException& e) {
        return native(e.getMessage());
    }
    return "no failure";
}

}  // namespace

// Fields of every group with their formulas, choices and security flags, a shared field
// and a reference to it: equal after export, import into a new database, export.
TEST_F(FieldImport, FieldsSharedFieldsAndReferencesRoundTrip) {
    db_.Close();
    std::string xml =
        std::string("<database ") + kNs +
        "><sharedfield name='Owner' noreplace='true'><field name='Owner' type='authors' kind='editable'"
        " choicesdialog='acl'/></sharedfield>"
        "<form name='Order'><body><richtext><par>Name: <field name='Customer' type='text' kind='editable'"
        " description='Who' protected='true' htmlclass='wide'><code event='defaultvalue'><formula>@UserName</formula>"
        "</code><code event='inputvalidation'><formula>@Success</formula></code></field>"
        "<field name='Total' type='number' kind='computed' seal='true' sign='false'><numberformat format='fixed'"
        " digits='2'/><code event='value'><formula>1+1</formula></code></field>"
        "<field name='Shade' type='keyword' kind='editable' choicesdialog='view' view='Colours' viewcolumn='2'/>"
        "<field name='Colour' type='keyword' kind='editable' allowmultivalues='true'><keywords ui='checkbox' "
        "columns='2' borderstyle='single'><textlist>"
        "<text>Red</text><text>Blue</text></textlist></keywords></field>"
        "<field name='Size' type='keyword' kind='editable'><keywords ui='combobox' recalconchange='true'><formula>"
        "@DbColumn(\"\";\"\";\"Sizes\";1)</formula></keywords></field>"
        "<field name='Mime' type='mimepart' anything='x'><whatever/></field>"
        "<sharedfieldref name='Owner'/></par></richtext></body></form>"
        "</database>";
    ASSERT_EQ(failure([&] { importInto("a.hzf", xml, recreate()); }), "no failure");
    std::string first = exportOf("a.hzf");
    for (const char* wanted :
         {"<sharedfield name='Owner'", "noreplace='true'", "choicesdialog='acl'", "name='Customer'",
          "description='Who'", "protected='true'", "@UserName", "event='inputvalidation'", "seal='true'", "1+1",
          "ui='checkbox'", "columns='2'", "borderstyle='single'", "<text>Blue</text>", "choicesdialog='view'",
          "view='Colours'", "ui='combobox'", "recalconchange='true'", "Sizes"})
        EXPECT_NE(first.find(wanted), std::string::npos) << wanted << "\n" << first;
    EXPECT_EQ(first.find("Mime"), std::string::npos) << "a mime part field is passed over";
    EXPECT_EQ(std::regex_search(first, std::regex("name='Total'[^>]*protected")), false) << "seal replaces the rest";
    EXPECT_NE(first.find("<sharedfieldref name='Owner'/>"), std::string::npos) << first;

    PymImportOptions validating = recreate();
    validating.setUseValidatingParser(true);
    // New universal ids each time: a shared field given the file's id after it was made is
    // not yet found again through the form's reference.
    auto fresh = [](const std::string& xml) { return std::regex_replace(xml, std::regex(" replicaid='[^']*'"), ""); };
    importInto("b.hzf", fresh(first), validating);
    std::string second = exportOf("b.hzf");
    importInto("c.hzf", fresh(second), validating);
    static const std::regex unids(" unid='[^']*'|<databaseinfo.*?</databaseinfo>|<created>.*?</created>");
    EXPECT_EQ(std::regex_replace(comparable(exportOf("c.hzf")), unids, ""),
              std::regex_replace(comparable(second), unids, ""));

    // Imported again, with either option, the shared field is replaced, not added.
    for (PYMIMPORTOPTION option : {PYMIMPORTOPTION_REPLACE, PYMIMPORTOPTION_CREATE}) {
        SCOPED_TRACE(option);
        PymImportOptions again = replaceOnly();
        again.setDesignOption(option);
        importInto("b.hzf", fresh(second), again);
        VkDatabase db;
        open("b.hzf", &db);
        VkNoteArray shared;
        ASSERT_EQ(db.GetDesignNoteArray(0x0400, &shared), 0u);
        EXPECT_EQ(shared.GetCount(), 1u);
        db.Close();
    }
}

TEST_F(FieldImport, MalformedFieldsKeywordsAndReferencesFailWithTheirMessages) {
    db_.Close();
    importInto("a.hzf",
               std::string("<database ") + kNs +
                   "><sharedfield name='Owner'><field name='Owner' type='names'/></sharedfield></database>",
               recreate());
    struct Case {
        const char* element;
        const char* message;
    } cases[] = {
        {"<field name='F' kind='editable'/>", "<field> must have type attribute"},
        {"<field type='text'/>", "<field> must have name attribute"},
        {"<field name='F' type='memo'/>", "Invalid <field> attribute value: type='memo'"},
        {"<field name='F' type='text' choicesdialog='acl'/>",
         "<field> attribute choicesdialog cannot be used with text fields"},
        {"<field name='F' type='keyword' choicesdialog='list'/>",
         "Invalid <field> attribute value: choicesdialog='list'"},
        {"<field name='F' type='text' listinputseparators='comma dot'/>",
         "Invalid <field> attribute value: listinputseparators='comma dot'"},
        {"<field name='F' type='text' colour='red'/>", "Unknown <field> attribute: colour"},
        {"<field name='F' type='datetime'><numberformat/><datetimeformat/></field>",
         "Unexpected <field> child element: datetimeformat"},
        {"<field name='F' type='text'><code event='onhelp'><formula>1</formula></code></field>",
         "<code> event='onhelp' attribute cannot be used with <formula> elements in <field> elements"},
        {"<field name='F' type='keyword'><keywords ui='Combobox'/></field>",
         "Invalid <keywords> attribute value: ui='Combobox'"},
        {"<field name='F' type='keyword'><keywords><text>a</text></keywords></field>",
         "Unknown <keywords> child element: <text>"},
        {"<field name='F' type='keyword'><keywords size='2'/></field>", "Unknown <keywords> attribute: size"},
        {"<sharedfieldref name='Missing'/>", "Specified shared field does not exist in the database"},
        {"<sharedfieldref name='Owner' id='1'/>", "<sharedfieldref> cannot have more than one attribute"},
        {"<sharedfieldref name='Owner'><par/></sharedfieldref>", "<sharedfieldref> cannot contain child elements"},
        {"<sharedfieldref/>", "<sharedfieldref> must have name attribute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        std::string xml = std::string("<database ") + kNs + "><form name='F'><body><richtext><par>" + c.element +
                          "</par></richtext></body></form></database>";
        EXPECT_NE(failure([&] { importInto("a.hzf", xml, replaceOnly()); }).find(c.message), std::string::npos)
            << last_;
    }
    EXPECT_EQ(failure([&] {
                  importInto("a.hzf",
                             std::string("<database ") + kNs +
                                 "><sharedfield><field name='X' type='text'/></sharedfield></database>",
                             replaceOnly());
              }),
              "<sharedfield> must have name attribute");
}
