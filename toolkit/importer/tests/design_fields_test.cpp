// Fields, keyword choices, shared fields and their references through PymImporter over the
// groupware stand-in, each exported, imported into a new database and exported again.

#include "toolkit/importer/tests/designfixture.h"

namespace {

// Puts design XML through an import, an export, a second import and a second export, and compares
// the two exports with each other, not with the source text, because the first import already
// settles some values. Searches for single strings in the first export tie it back to what the
// source said. XML that must be refused goes through the same import, and the message of the
// failure is the result. Databases are named by path, and what one import leaves in a file is what
// the next one in the same test starts from, so the order of the imports matters.
class FieldImport : public DesignImport {};

}  // namespace

// Fields of every group with their formulas, scripts, choices, separators and security
// flags, a shared field and a reference to it, and a second paragraph (whose definition
// the store makes): equal after export, import into a new database, export.
TEST_F(FieldImport, FieldsSharedFieldsAndReferencesRoundTrip) {
    // The handle db_ is not used again in this test; from here the databases are reached by path.
    db_.Close();
    // The shared field stands before the form because a reference to a shared field that is not in
    // the database fails. The "Mime" field carries an attribute and a child that no field knows,
    // and "Tags" has a display separator that is missing from its input separators; both must
    // still import.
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
        "<field name='Tags' type='text' kind='editable' allowmultivalues='true' listinputseparators='space newline'"
        " listdisplayseparator='blankline'><code event='onFocus'><javascript>focused()</javascript></code></field>"
        "<field name='Size' type='keyword' kind='editable'><keywords ui='combobox' recalconchange='true'><formula>"
        "@DbColumn(\"\";\"\";\"Sizes\";1)</formula></keywords></field>"
        "<field name='Mime' type='mimepart' anything='x'><whatever/></field>"
        "<sharedfieldref name='Owner'/></par><par>Notes</par></richtext></body></form>"
        "</database>";
    // The outcome is compared as text, so a refused import shows its message in the test log. It
    // is an ASSERT because the export below has nothing to say after a failed import.
    ASSERT_EQ(failure([&] { importInto("a.hzf", xml, recreate()); }), "no failure");
    std::string first = exportOf("a.hzf");
    // These are plain substring searches over the whole export, so most entries show that a value
    // survived, not which field holds it. An entry with two attributes also fixes their order and
    // the single space between them.
    for (const char* wanted :
         {"<sharedfield name='Owner'", "noreplace='true'", "choicesdialog='acl'", "name='Customer'",
          "description='Who'", "protected='true'", "@UserName", "event='inputvalidation'", "seal='true'", "1+1",
          "ui='checkbox'", "columns='2'", "borderstyle='single'", "<text>Blue</text>", "choicesdialog='view'",
          "view='Colours'", "ui='combobox'", "recalconchange='true'", "Sizes", "htmlclass='wide'",
          // The display separator is an input separator too.
          "listinputseparators='space newline blankline' listdisplayseparator='blankline'",
          "<code event='onFocus'><javascript>focused()</javascript></code>"})
        EXPECT_NE(first.find(wanted), std::string::npos) << wanted << "\n" << first;
    // The import above succeeded although this field has anything='x' and a "whatever" child, so
    // such a field is skipped before its content is checked; on a text field an unknown attribute
    // is an error.
    EXPECT_EQ(first.find("Mime"), std::string::npos) << "a mime part field is passed over";
    // "Customer" rightly has protected='true', so a search of the whole text would find it. The
    // [^>]* keeps the match inside the tag that names "Total".
    EXPECT_EQ(std::regex_search(first, std::regex("name='Total'[^>]*protected")), false) << "seal replaces the rest";
    EXPECT_NE(first.find("<sharedfieldref name='Owner'/>"), std::string::npos) << first;
    EXPECT_EQ(first.find("CD records"), std::string::npos) << "every record of the body is read\n" << first;

    std::string second = reimported(first);
    // Comparing with the source would fail on settled values: "Tags" goes in with 'space newline'
    // and comes out with 'space newline blankline'. From the first export on, the text has to stay
    // the same.
    EXPECT_EQ(comparable(second), comparable(first));

    // Imported again, with either option, the shared field is replaced, not added.
    for (PYMIMPORTOPTION option : {PYMIMPORTOPTION_REPLACE, PYMIMPORTOPTION_CREATE}) {
        // The passes share b.hzf: the second one, with the create option, meets the shared field
        // that the first one left, so a count of one proves replacement there.
        SCOPED_TRACE(option);
        PymImportOptions again = replaceOnly();
        again.setDesignOption(option);
        importInto("b.hzf", second, again);
        VkDatabase db;
        open("b.hzf", &db);
        VkNoteArray shared;
        // A nonzero status ends the test here, since the count below means something only when the
        // array was filled.
        ASSERT_EQ(db.GetDesignNoteArray(0x0400, &shared), 0u);
        EXPECT_EQ(shared.GetCount(), 1u);
        db.Close();
        std::string third = exportOf("b.hzf");
        // The space after the element name matters: the form also exports a "sharedfieldref",
        // which a search without the space would accept.
        EXPECT_NE(third.find("<sharedfield "), std::string::npos) << third;
    }
}

// "Owner" is imported first and must stay in a.hzf through all the cases, which is why they run
// with replaceOnly() and not recreate(). Without it the "Owner" reference cases could fail for a
// missing shared field instead of for the extra attribute or child they are about.
TEST_F(FieldImport, MalformedFieldsKeywordsAndReferencesFailWithTheirMessages) {
    db_.Close();
    importInto("a.hzf",
               std::string("<database ") + kNs +
                   "><sharedfield name='Owner'><field name='Owner' type='names'/></sharedfield></database>",
               recreate());
    struct Case {
        // Placed inside a paragraph of a form's body, so it has to be well-formed there.
        const char* element;
        // Looked for as a part of the failure message, not as the whole of it. Values are
        // case-sensitive: ui='Combobox' is refused while the round trip accepts 'combobox'.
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
    // This one stands apart because a shared field belongs directly under the database element,
    // not in a paragraph. The inner field has a name, so the message also shows that the outer
    // name is not taken from it.
    EXPECT_EQ(failure([&] {
                  importInto("a.hzf",
                             std::string("<database ") + kNs +
                                 "><sharedfield><field name='X' type='text'/></sharedfield></database>",
                             replaceOnly());
              }),
              "<sharedfield> must have name attribute");
}

// A form is not saved with a computed field that nothing fills: the import stops at the
// field and says what it lacks. Any other field, and any field of a subform, comes back.
TEST_F(FieldImport, AComputedFieldWithoutFormulaFailsAFormAtTheField) {
    db_.Close();
    const struct {
        const char* type;
        const char* kind;  // null: none written
        // Whether the field gets a "defaultvalue" formula.
        bool formula;
        bool refused;  // by a form
    } cases[] = {
        {"text", nullptr, false, false},
        {"text", "editable", false, false},
        {"text", "editable", true, false},
        {"text", "computed", false, true},
        {"text", "computed", true, false},
        {"number", "computedfordisplay", false, true},
        {"number", "computedfordisplay", true, false},
        {"text", "computedwhencomposed", false, false},
        {"text", "computedwhencomposed", true, false},
        // A formula field computes unless it is made editable.
        {"formula", nullptr, false, true},
        {"readers", "computed", false, true},
        // An authors field and a rich-text field are saved computed without one.
        {"authors", "computed", false, false},
        {"richtext", "computed", false, false},
    };
    for (const auto& c : cases) {
        // A null kind gives an empty string, which is found in any tag, so for those rows the
        // later search for the kind adds nothing to the one for the name.
        const std::string kind = c.kind ? std::string("kind='") + c.kind + "'" : std::string();
        SCOPED_TRACE(std::string(c.type) + " " + kind + (c.formula ? " with a formula" : ""));
        // The event is "defaultvalue" even for computed kinds, and the rows show that it counts as
        // filling them; the round trip fills its computed field with "value" instead.
        const std::string field = std::string("<field name='F' type='") + c.type + "' " + kind + ">" +
                                  (c.formula ? "<code event='defaultvalue'><formula>\"x\"</formula></code>" : "") +
                                  "</field>";
        // Wraps the same field in a form or a subform, so a different outcome can come only from
        // the kind of design element.
        const auto design = [&](const char* element) {
            return std::string("<database ") + kNs + "><" + element + " name='D'><body><richtext><par>" + field +
                   "</par></richtext></body></" + element + "></database>";
        };
        const std::string formFailure = failure([&] { importInto("a.hzf", design("form"), recreate()); });
        if (c.refused) {
            EXPECT_EQ(formFailure, "<field> must contain <code> element");
            // The very field that the form was refused for is accepted in a subform. The row ends
            // after this, as there is no saved form to export.
            EXPECT_EQ(failure([&] { importInto("a.hzf", design("subform"), recreate()); }), "no failure");
            continue;
        }
        ASSERT_EQ(formFailure, "no failure");
        const std::string first = exportOf("a.hzf");
        const std::size_t at = first.find("<field ");
        ASSERT_NE(at, std::string::npos) << first;
        // Cuts out the opening tag without its closing bracket, so that the name and kind are
        // looked for in the field itself and not elsewhere in the export.
        const std::string tag = first.substr(at, first.find('>', at) - at);
        EXPECT_NE(tag.find("name='F'"), std::string::npos) << tag;
        EXPECT_NE(tag.find(kind), std::string::npos) << tag;
        // Checks both ways: a formula that was given must come back, and a row without one must
        // not gain one.
        EXPECT_EQ(first.find("<formula>\"x\"</formula>") != std::string::npos, c.formula) << first;
        EXPECT_EQ(comparable(reimported(first)), comparable(first));
    }
}
