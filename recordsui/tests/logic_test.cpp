// The record profile's rules without widgets: the form's rows, the saved
// profile, the checks, value texts, recently used lists, relationships.
#include <gtest/gtest.h>

#include "platform/win32/debugout.h"
#include "recordsui/helpers.h"
#include "recordsui/profilelogic.h"
#include "recordsui/sizingdialog.h"

using namespace quessel;
using pvo::xml::Document;

namespace {

// Checks the rules behind the record form on small XML texts, without opening a window. Two
// helpers write field rows as strings, and the form-row tests feed the same five-row structure to
// planForm, adding a profile, defaults or a callback one at a time to see what each changes. The
// later tests send values the other way, from the form back into the XML, and then cover the small
// text, list, error and layout functions. Many tests loop over a local table of cases and use
// SCOPED_TRACE to name the case that failed. The environment is the one thing touched outside a
// test, and the help page test clears its variable again.
std::string field(int no, const char* col, int type, const char* extra = "", const char* text = "", int multi = 0) {
    return "<Field FlPlnCmpntAttrDefNo=\"" + std::to_string(no) + "\" FlPlnCmpntAttrDefColNm=\"" + col +
           "\" FlPlnCmpntAttrDefCapt=\"" + col + " caption\" FlPlnCmpntAttrDefDatTyp=\"" + std::to_string(type) +
           "\" DatTypMaxLngth=\"20\" AttrCntrlMsk=\"0\" MultiValuedFlg=\"" + std::to_string(multi) + "\"" + extra +
           ">" + text + "</Field>";
}

// The row numbered -1 is written by hand because field() fixes the length at 20 and the control
// mask at 0, while this row needs 199 and 1. Row 5 is the one row with a value, "old", so a test
// can tell whether a profile, a default or a callback replaced it.
std::string structure() {
    return "<Fields>" +
           std::string(
               "<Field FlPlnCmpntAttrDefNo=\"-1\" FlPlnCmpntAttrDefColNm=\"FlPlnCmpntNm\" "
               "FlPlnCmpntAttrDefCapt=\"Name\" FlPlnCmpntAttrDefDatTyp=\"6\" DatTypMaxLngth=\"199\" "
               "AttrCntrlMsk=\"1\" MultiValuedFlg=\"0\"></Field>") +
           field(101, "Kv_Department", 6, " PckLstID=\"1\"") + field(102, "Kv_Keywords", 6, " PckLstID=\"2\"") +
           field(5, "Kv_Five", 8, "", "old") + field(105, "Kv_Flag", 1) + "</Fields>";
}

std::vector<std::string> captions(const FormPlan& plan) {
    std::vector<std::string> out;
    for (const FieldSpec& f : plan.fields) out.push_back(f.caption);
    return out;
}

// The pointer leads into plan.fields, so it holds only while the plan lives and its rows stay as
// they are. Tests dereference the result at once, so the number they ask for must be in the plan.
const FieldSpec* byNumber(const FormPlan& plan, int no) {
    for (const FieldSpec& f : plan.fields)
        if (f.number == no) return &f;
    return nullptr;
}

}  // namespace

TEST(FormRows, WithoutAProfileFollowTheStructure) {
    Document doc;
    FormSource src;
    src.structureXml = structure();
    // The empty callback leaves the values as the structure has them.
    FormPlan plan = planForm(doc, src, {});
    ASSERT_FALSE(plan.error);
    // The rows keep the order of the XML, which is -1, 101, 102, 5, 105; they are not sorted by
    // number.
    EXPECT_EQ(captions(plan), (std::vector<std::string>{"Name", "Kv_Department caption", "Kv_Keywords caption",
                                                        "Kv_Five caption", "Kv_Flag caption"}));
    const FieldSpec* name = byNumber(plan, -1);
    EXPECT_TRUE(name->required);
    EXPECT_EQ(name->maxLength, 199);
    EXPECT_EQ(name->controlType, 1);
    EXPECT_EQ(byNumber(plan, 101)->pickListId, 1);
    // Row 5 has no PckLstID attribute, and a missing one reads as 0.
    EXPECT_EQ(byNumber(plan, 5)->pickListId, 0);
    // The row's own XML says 20, but its type is 8, so the plan sets the length to 0.
    EXPECT_EQ(byNumber(plan, 5)->maxLength, 0);  // only text fields have a length
    EXPECT_EQ(byNumber(plan, 5)->value, "old");
}

// The profile decides which rows appear and in what order, while the structure fills in what the
// profile does not say. Rows 101 and 105 are in the structure but not in the profile, so they are
// dropped.
TEST(FormRows, WithAProfileFollowItAndLeaveOutWhatItDoesNotList) {
    Document doc;
    FormSource src;
    src.structureXml = structure();
    src.profileXml =
        "<List>"
        "<Item FlPlnCmpntAttrDefNo=\"102\" PrflCtrlDsplyNm=\"Words\" PrflCtrlTyp=\"2\" PrflCtrlStyl=\"1\"/>"
        "<Item FlPlnCmpntAttrDefNo=\"0\" PrflCtrlDsplyNm=\"Details\" PrflCtrlTyp=\"5\" PrflCtrlStyl=\"0\"/>"
        "<Item FlPlnCmpntAttrDefNo=\"-1\" PrflCtrlDsplyNm=\"\" PrflCtrlTyp=\"1\" PrflCtrlStyl=\"0\"/>"
        "<Item FlPlnCmpntAttrDefNo=\"05\" PrflCtrlDsplyNm=\"Five\" PrflCtrlTyp=\"1\" PrflCtrlStyl=\"0\"/>"
        "</List>";
    FormPlan plan = planForm(doc, src, {});
    ASSERT_FALSE(plan.error);
    // The profile's display name wins over the caption, as in "Words" for row 102. An empty
    // display name falls back to the structure, which is how row -1 is still called "Name".
    EXPECT_EQ(captions(plan), (std::vector<std::string>{"Words", "Details", "Name", "Five"}));
    EXPECT_EQ(plan.fields[0].controlType, 2);
    EXPECT_EQ(plan.fields[0].controlStyle, 1);
    // The pick list comes from structure row 102, which shows that the two sources are joined by
    // attribute number.
    EXPECT_EQ(plan.fields[0].pickListId, 2);
    EXPECT_TRUE(plan.fields[1].semiBold);  // a heading made from the profile row alone
    // No structure row has the number 0, so the type is the 6 that the plan gives a row without a
    // match. The row "05" below ends up with the same type.
    EXPECT_EQ(plan.fields[1].dataType, 6);
    EXPECT_TRUE(plan.fields[2].required);
    // "05" is not "5": the row takes nothing from the structure.
    EXPECT_EQ(plan.fields[3].value, "");
    EXPECT_EQ(plan.fields[3].dataType, 6);
}

// Defaults replace the value of the structure row that has the same number, before the form's rows
// are made.
TEST(FormRows, DefaultsMergeIntoTheStructure) {
    struct Case {
        const char* defaults;
        const char* value;
    };
    // Each <v> child is written out followed by "|:|", so A and B become "A|:|B|:|" with a
    // separator at the end too. Plain text is taken as it is, and an empty item clears "old". Of
    // two items for one number the later wins. "05" is compared as text, matches no row and leaves
    // "old" in place.
    for (const Case& c :
         {Case{"<Item FlPlnCmpntAttrDefNo=\"5\"><v>A</v><v>B</v></Item>", "A|:|B|:|"},
          Case{"<Item FlPlnCmpntAttrDefNo=\"5\">X</Item>", "X"}, Case{"<Item FlPlnCmpntAttrDefNo=\"5\"></Item>", ""},
          Case{"<Item FlPlnCmpntAttrDefNo=\"5\">X</Item><Item FlPlnCmpntAttrDefNo=\"5\">Y</Item>", "Y"},
          Case{"<Item FlPlnCmpntAttrDefNo=\"05\">X</Item>", "old"}}) {
        SCOPED_TRACE(c.defaults);
        Document doc;
        FormSource src;
        src.structureXml = structure();
        src.defaultsXml = std::string("<List>") + c.defaults + "</List>";
        FormPlan plan = planForm(doc, src, {});
        ASSERT_FALSE(plan.error);
        EXPECT_EQ(byNumber(plan, 5)->value, c.value);
    }
}

TEST(FormRows, TheCallbackFillsValuesUnlessItFails) {
    // Builds a callback that edits the text and then ends in the given way. The edit comes first
    // on purpose, so the failing cases prove that a change already made is thrown away.
    auto rewrite = [](std::int32_t result) {
        // The result is captured by value because the inner function is still used after the outer
        // one has returned.
        return [result](std::string& xml) {
            size_t at = xml.find(">old<");
            xml.replace(at, 5, ">new<");
            // 99 is not returned as a code here; it selects the case where the callback throws.
            if (result == 99) throw std::runtime_error("boom");
            return result;
        };
    };
    struct Case {
        std::int32_t result;
        const char* value;
    };
    // Only 0 accepts the callback's text. A negative result and an exception both bring back
    // "merged", the text as it was before the call.
    for (const Case& c : {Case{0, "new"}, Case{-1, "merged"}, Case{99, "merged"}}) {
        SCOPED_TRACE(c.result);
        Document doc;
        FormSource src;
        src.structureXml = structure();
        src.defaultsXml = "<List><Item FlPlnCmpntAttrDefNo=\"5\">merged</Item></List>";
        // The defaults are merged before the callback sees the text.
        FillValues fill = [&](std::string& xml) {
            EXPECT_NE(xml.find(">merged<"), std::string::npos);
            size_t at = xml.find(">merged<");
            // Puts ">old<" back, because rewrite() searches for exactly that text and replace()
            // would throw if it were not found. The 8 is the length of ">merged<".
            xml.replace(at, 8, ">old<");
            return rewrite(c.result)(xml);
        };
        FormPlan plan = planForm(doc, src, fill);
        EXPECT_EQ(byNumber(plan, 5)->value, c.value);
    }
}

// Text that does not parse gives E_FAIL and no rows. In the second case row 2 has nothing but its
// number, which gives E_POINTER: row 1 was already made and stays, and row 3 is never reached.
TEST(FormRows, ABrokenStructureStopsTheBuildWithItsError) {
    struct Case {
        std::string structure;
        HRESULT error;
        size_t rows;
    };
    for (const Case& c :
         {Case{"not xml", E_FAIL, 0},
          Case{"<Fields>" + field(1, "A", 6) + "<Field FlPlnCmpntAttrDefNo=\"2\"/>" + field(3, "C", 6) + "</Fields>",
               E_POINTER, 1}}) {
        SCOPED_TRACE(c.structure);
        Document doc;
        FormSource src;
        src.structureXml = c.structure;
        FormPlan plan = planForm(doc, src, {});
        // An assertion that ends the test, because the next line dereferences the error.
        ASSERT_TRUE(plan.error);
        EXPECT_EQ(plan.error->number(), c.error);
        EXPECT_EQ(plan.fields.size(), c.rows);  // the rows made before it stay
    }
}

namespace {

// Saves the form values into a document with a single row and returns that row's XML. There is no
// white space between the tags, so the first child is the row itself.
std::string savedRow(const std::string& structureRow, const std::vector<FormValue>& form) {
    Document doc;
    doc.loadXML("<Fields>" + structureRow + "</Fields>");
    writeProfileValues(doc, form);
    return doc.documentElement().firstChild().xml();
}

}  // namespace

TEST(SavedProfile, ValuesGoIntoTheRowsByAttributeNumber) {
    const std::string multi = field(7, "Kv_Multi", 6, "", "", 1);
    struct Case {
        std::string row;
        std::vector<FormValue> form;
        std::string contains;
        std::string absent;
    };
    for (const Case& c : {
             // With two form values for one number, the first is saved and the second ignored.
             Case{field(4, "A", 6, "", "was"), {{4, "first"}, {4, "second"}}, ">first<", "second"},
             Case{field(4, "A", 6, "", "was"), {{5, "x"}}, ">was<", ">x<"},
             Case{field(4, "A", 1, "", "True"), {}, ">False<", "True"},
             Case{multi, {{7, "A|:|B|:|"}}, "<v>A</v><v>B</v>", "|:|"},
             Case{multi, {{7, "A|:|B"}}, "<v>A</v>", "<v>B</v>"},
             Case{multi, {{7, "X"}}, "Kv_Multi", "<v>"},
             Case{"<Field FlPlnCmpntAttrDefNo=\"4\" FlPlnCmpntAttrDefDatTyp=\"6\">kept</Field>",
                  {{4, "new"}},
                  ">kept<",
                  "new"},
         }) {
        SCOPED_TRACE(c.row);
        std::string out = savedRow(c.row, c.form);
        EXPECT_NE(out.find(c.contains), std::string::npos) << out;
        EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
    }
}

// The first save turns the row's own text "A|:|B|:|" into <v> children. The second save then meets
// children instead of separated text and must keep them.
TEST(SavedProfile, MultiValuesWithoutAFormRowSurviveASecondSave) {
    Document doc;
    doc.loadXML("<Fields>" + field(7, "Kv_Multi", 6, "", "A|:|B|:|", 1) + "</Fields>");
    pvo::win32::DebugCapture debug;
    writeProfileValues(doc, {});
    writeProfileValues(doc, {});
    // The closing tag is part of the search text, so nothing may follow the second value inside
    // the field.
    EXPECT_NE(doc.xml().find("<v>A</v><v>B</v></Field>"), std::string::npos) << doc.xml();
    EXPECT_TRUE(debug.contains("KvTools: CProfilePage::SaveProfileData(), strToken = A\n"));
}

// The check applies only when the flag is exactly "True"; "true" and "Yes" count as not vital, and
// such a record passes with everything empty. For a vital record a missing unit fails, and so do
// two empty dates, while one date is enough.
TEST(SavedProfile, VitalRecordsNeedTheirReviewValues) {
    auto doc = [](const char* flag, const char* unit, const char* amount, const char* last, const char* next) {
        Document d;
        d.loadXML("<Fields>" + field(-12, "VtlRecFlg", 1, "", flag) + field(-15, "U", 5, "", unit) +
                  field(-16, "P", 5, "", amount) + field(-7, "L", 3, "", last) + field(-17, "N", 3, "", next) +
                  "</Fields>");
        return d;
    };
    struct Case {
        Document d;
        bool complete;
        const char* what;
    };
    for (const Case& c : {Case{doc("True", "2", "3", "", "2004-1-1"), true, "only the next date"},
                          Case{doc("True", "", "3", "2004-1-1", ""), false, "no unit"},
                          Case{doc("True", "2", "3", "", ""), false, "no date"},
                          Case{doc("true", "", "", "", ""), true, "not exactly True"},
                          Case{doc("Yes", "", "", "", ""), true, "not True"}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vitalRecordComplete(c.d), c.complete);
    }
}

// Names that differ only in case are different names. An item without a name attribute is passed
// over, and both an empty list and text that is not XML leave the name free.
TEST(SavedProfile, NamesAreTakenByteForByte) {
    const std::string targets = "<List><Item FlPlnCmpntNm=\"Invoice 17\"/><Item Other=\"x\"/></List>";
    EXPECT_FALSE(nameFreeIn(targets, "Invoice 17"));
    EXPECT_TRUE(nameFreeIn(targets, "invoice 17"));
    EXPECT_TRUE(nameFreeIn("<List/>", "Invoice 17"));
    EXPECT_TRUE(nameFreeIn("garbage", "Invoice 17"));
}

TEST(FieldValues, TextsOfTheEditKinds) {
    struct Real {
        const char* in;
        const char* out;
        bool valid;
    };
    // The value is the number at the start of the text, printed with six decimals: " -3e2x" gives
    // -300.000000, the space and the x being ignored. Validity is a separate answer: among the
    // texts here that yield zero, only the plain "0" is valid.
    for (const Real& c :
         {Real{"0", "0.000000", true}, Real{"0.0", "0.000000", false}, Real{"0.0000001", "0.000000", false},
          Real{"abc", "0.000000", false}, Real{"2.5", "2.500000", true}, Real{" -3e2x", "-300.000000", true}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(realValue(c.in), c.out);
        EXPECT_EQ(isRealValid(c.in), c.valid);
    }
    struct Date {
        const char* in;
        const char* out;
    };
    // Both year-first and day-first texts come out as year-month-day without leading zeros, and a
    // time is cut off. A day that does not exist, such as 32.1., gives an empty text, just as a
    // word does.
    for (const Date& c : {Date{"2003-09-10", "2003-9-10"}, Date{"2003-9-10 14:30", "2003-9-10"},
                          Date{"10.9.2003", "2003-9-10"}, Date{"32.1.2003", ""}, Date{"someday", ""}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(dateValue(c.in, true), c.out);
    }
    EXPECT_EQ(dateValue(todayText(), false).empty(), false);  // the date the form fills in reads back
    EXPECT_TRUE(isCurrencyValid("12.50"));
    EXPECT_FALSE(isCurrencyValid("twelve"));
    EXPECT_EQ(currencyValue("twelve"), "");
}

TEST(RecentList, KeepsFiveMostRecentFirst) {
    struct Case {
        const char* stored;
        std::int32_t chosen;
        const char* after;
    };
    // The chosen id moves to the front and its old place closes up, so choosing 7 in 12,7,3 gives
    // 7,12,3. A new id pushes the others back, and in a full list the fifth drops out: 1,2,3,4,5
    // with 6 becomes 6,1,2,3,4.
    for (const Case& c :
         {Case{"12,7,3,0,0", 7, "7,12,3,0,0"}, Case{"12,7,3,0,0", 9, "9,12,7,3,0"},
          Case{"12,7,3,0,0", 12, "12,7,3,0,0"}, Case{"1,2,3,4,5", 6, "6,1,2,3,4"}, Case{"12,0,7", 7, "7,12,0,0,0"}}) {
        SCOPED_TRACE(c.stored);
        std::optional<RecentIds> ids = RecentIds::parse(c.stored);
        ASSERT_TRUE(ids);
        ids->choose(c.chosen);
        EXPECT_EQ(ids->text(), c.after);
    }
    // A short text is filled up to five with zeros, and a zero in the middle keeps its place until
    // an id is chosen.
    EXPECT_EQ(RecentIds::parse("12,0,7")->ids, (std::array<std::int32_t, 5>{12, 0, 7, 0, 0}));
    EXPECT_FALSE(RecentIds::parse(""));
    EXPECT_FALSE(RecentIds::parse("x,1"));
}

// A row is identified by its view and its component together. The version view, 8 here, has a
// limit of its own: once one such row exists, another is refused.
TEST(Relationships, OneRowPerViewAndComponentAndOneVersion) {
    const std::int32_t version = 8;
    RelationList list;
    EXPECT_TRUE(list.add({7, 1001, 20, "a", "", "Supersedes", ""}, version));
    EXPECT_FALSE(list.add({7, 1001, 20, "a", "", "Supersedes", ""}, version));  // the same pair again
    EXPECT_TRUE(list.add({9, 1001, 20, "a", "", "Cross-references", ""}, version));
    EXPECT_FALSE(list.refusesVersion(version, version));
    EXPECT_TRUE(list.add({version, 1002, 20, "b", "", "Versions", ""}, version));
    EXPECT_TRUE(list.refusesVersion(version, version));
    // The limit concerns the version view alone, so view 9 stays open.
    EXPECT_FALSE(list.refusesVersion(9, version));
    // Only the two ids are written, in the order the rows were added; names and types stay out.
    EXPECT_EQ(list.xml(),
              "<List><Item FlPlnViewID=\"7\" FlPlnCmpntID=\"1001\" />"
              "<Item FlPlnViewID=\"9\" FlPlnCmpntID=\"1001\" />"
              "<Item FlPlnViewID=\"8\" FlPlnCmpntID=\"1002\" /></List>");
    // The index counts from 0, so this removes the third row, the version, and a new version may
    // be added again.
    list.remove(2, version);
    EXPECT_FALSE(list.refusesVersion(version, version));
    list.rows.clear();
    EXPECT_EQ(list.xml(), "<List></List>");
}

// The attribute goes straight after each "<Fields", ahead of any attributes already there.
// "<Field/>" and the closing tag do not contain that text and stay as they are.
TEST(AutoClassification, TheRequestNamesTheRecordTypeAfterEveryFieldsTag) {
    EXPECT_EQ(autoClassifyRequest("<Fields><Field/></Fields>", 20), "<Fields FlPlnCmpntDefID=\"20\"><Field/></Fields>");
    EXPECT_EQ(autoClassifyRequest("<Fields a=\"1\"/><Fields/>", 7),
              "<Fields FlPlnCmpntDefID=\"7\" a=\"1\"/><Fields FlPlnCmpntDefID=\"7\"/>");
    EXPECT_EQ(autoClassifyRequest("", 7), "");
}

TEST(ErrorBox, ShowsWhatTheErrorCarries) {
    using pvo::com::ComError;
    struct Case {
        ComError error;
        const char* text;
    };
    // An <Errors> text is shown as code and description, and any other description is shown alone.
    // Without a description the box shows the HRESULT in hex, its system message and the source in
    // brackets, which stay empty if there is no source. 0x80040201 lies 1 above 0x80040200 and so
    // reads "IDispatch error #1", while 0x80040200 itself is unknown.
    for (const Case& c : {
             Case{ComError(E_FAIL,
                           "<Errors><Error><Code>1303</Code><Description>Name exists</Description></Error>"
                           "</Errors>"),
                  "[1303]  Name exists\n"},
             Case{ComError(E_FAIL, "Server busy"), "Server busy"},
             Case{ComError(E_INVALIDARG), "[80070057]  The parameter is incorrect. ()\n"},
             Case{ComError(pvo::com::hr(0x80040201u)), "[80040201]  IDispatch error #1 ()\n"},
             Case{ComError(pvo::com::hr(0x80040200u)), "[80040200]  Unknown error 0x80040200 ()\n"},
             Case{ComError(E_POINTER, "", "Quessel"), "[80004003]  Invalid pointer (Quessel)\n"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(comErrorText(c.error), c.text);
    }
}

TEST(Texts, PlaceholdersAreFilledAsTextAndHelpPagesFollowTheRoot) {
    // The inserted value looks like a format itself and must come out unchanged, not be filled in
    // a second time.
    EXPECT_EQ(textWith(3905, "%s%d"), "\"%s%d\" needs a value.");
    ::setenv("PVOROOT", "/opt/pvo", 1);
    EXPECT_EQ(helpPath(1), "/opt/pvo/help/pvochelp_en/pvohdrpi.htm");
    EXPECT_EQ(helpPath(12), "/opt/pvo/help/pvochelp_en/index.htm");
    ::setenv("PVOROOT", "/x", 1);  // too short to be a root
    EXPECT_EQ(helpPath(5), "help/pvochelp_en/pvohdrel.htm");
    ::unsetenv("PVOROOT");
}

TEST(Anchors, ControlsFollowTheirAnchorsInWholePixels) {
    const QRect control(10, 20, 50, 30);  // in a client area of 200 × 100
    struct Case {
        Anchor tl, br;
        int w, h;
        QRect out;
        const char* what;
    };
    // From 200 × 100 to 300 × 180 the right edge moves by 100 and the bottom by 80. Anchored at
    // both corners, the control grows to 150 × 110; anchored at the bottom left, it moves from y
    // 20 to 100 and keeps its size. At width 301 the centre moves from 100 to 150, with the half
    // pixel dropped, so x goes from 10 to 60.
    for (const Case& c : {Case{ANCHOR_TOP_LEFT, ANCHOR_NONE, 300, 180, control, "stays"},
                          Case{ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_RIGHT, 300, 180, QRect(10, 20, 150, 110), "grows"},
                          Case{ANCHOR_BOTTOM_LEFT, ANCHOR_NONE, 300, 180, QRect(10, 100, 50, 30), "moves down"},
                          Case{ANCHOR_TOP_CENTER, ANCHOR_NONE, 301, 100, QRect(60, 20, 50, 30), "half, truncated"}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(arrangedRect(anchorLayout(control, 200, 100, c.tl, c.br), c.w, c.h), c.out);
    }
}
