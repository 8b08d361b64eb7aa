// The database's design lookups by name and alias, private design, design note arrays,
// special notes, modified notes since a time, the search by formula and class, and
// note arrays over ID tables.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vkdtime.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vknotearray.h"
#include "toolkit/cppapi/vksrchopt.h"

namespace {

using layer::textList;

// The eight bytes of the double in host order, as the value of a number item. The explicit length
// matters because 3.0 alone contains six zero bytes, at which a plain C string would stop.
std::string number(double d) { return std::string(reinterpret_cast<const char*>(&d), sizeof d); }

// Gives each test a fresh database in db_; other_ stays null until a test builds a second one. The
// helpers write notes through testsupport and not through the classes under test, and return the
// note IDs that the expectations compare.
class DatabaseDesign : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"design.hzf", "Design", {}, "", ""}, &db_);
    }
    void TearDown() override {
        // A test may end with throw mode on, so it is switched off before the closes. The handles
        // are then emptied before the base class tears down what they were built on.
        VkSetThrowMode(false);
        db_.Close();
        other_.Close();
        db_ = VkDatabase();
        other_ = VkDatabase();
        Layer::TearDown();
    }
    // Title and aliases go in as one list element, such as "Order | O". The flags decide the kind
    // within a class: a form-class note with "U" is a subform, with "W" a page. Without flags the
    // item is left out altogether, not stored empty. A null `in` means db_.
    std::uint32_t design(std::uint16_t cls, const std::string& title, const std::string& flags,
                         VkDatabase* in = nullptr) {
        testsupport::GroupwareNote spec{cls, {}};
        spec.items.push_back({"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, textList({title})});
        if (!flags.empty()) spec.items.push_back({"$Flags", ZITEM_SUMMARY, ZTYPE_TEXT, flags});
        return testsupport::buildNote(in ? *in : db_, spec);
    }
    std::uint32_t document(double amount, VkDatabase* in = nullptr) {
        testsupport::GroupwareNote spec{ZNOTE_CLASS_DOCUMENT, {}};
        spec.items.push_back({"Amount", ZITEM_SUMMARY, ZTYPE_NUMBER, number(amount)});
        return testsupport::buildNote(in ? *in : db_, spec);
    }
    // Reads the IDs by position, so comparing the result checks the order as well as the contents.
    static std::vector<std::uint32_t> ids(const VkNoteArray& a) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < a.GetCount(); ++i) out.push_back(a.GetNoteID(i));
        return out;
    }
    VkDatabase db_, other_;
};

}  // namespace

// Names are matched against title and aliases, the "U" flag keeps the subform apart from the form
// of the same title, and the class of the handle passed in must suit the note found.
TEST_F(DatabaseDesign, GetFormByTitleAndAliasWithTheHandlesTypeCheck) {
    std::uint32_t order = design(ZNOTE_CLASS_FORM, "Order | O", "");
    design(ZNOTE_CLASS_FORM, "Order", "U");  // a subform of the same title
    std::uint32_t o = design(ZNOTE_CLASS_FORM, "O", "");

    // A searched name may itself hold alternatives: "Order|Other" matches through Order although
    // no note is called Other. "  order " shows that outer blanks and case are ignored, and "| O"
    // that an empty first part is no obstacle.
    struct Case {
        const char* name;
        std::uint32_t id;
    } cases[] = {{"Order | O", order}, {"Order|Other", order}, {"  order ", order}, {"| O", order}, {"O", order}};
    for (const Case& c : cases) {
        VkForm form;
        ASSERT_EQ(db_.GetForm(c.name, &form), 0u) << c.name;
        EXPECT_EQ(form.GetNoteID(), c.id) << c.name;
        EXPECT_EQ(form.GetNoteType(), VKDESIGN_FORM);
    }
    (void)o;  // titled O, but the alias O of the earlier form wins

    VkSubform subform;
    ASSERT_EQ(db_.GetSubform(VkString("Order"), &subform), 0u);
    EXPECT_NE(subform.GetNoteID(), order);
    VkAgent agent;
    // The note exists here, but an agent handle cannot hold a form. That is a different status
    // from finding nothing, and a null handle makes the call a plain lookup.
    EXPECT_EQ(db_.GetForm("Order", &agent), VKERR_WRONG_NOTE_CLASS);
    EXPECT_EQ(db_.GetForm("Nothing", nullptr), VKERR_NO_MATCH);
    // With throw mode on, the same failures arrive as exceptions carrying the same codes, which
    // thrownBy hands back. The library type 3 is refused as a parameter, before it matters whether
    // "Lib" exists.
    VkSetThrowMode(true);
    EXPECT_EQ(thrownBy([&] { db_.GetForm("Nothing", nullptr); }), VKERR_NO_MATCH);
    EXPECT_EQ(thrownBy([&] { db_.GetScriptLibrary(VkString("Lib"), 3, nullptr); }), VKERR_INVALID_PARAMETER);

    // The existence test answers FALSE in either throw mode and leaves the mode alone.
    EXPECT_FALSE(db_.FormExists(VkString("Nothing")));
    EXPECT_TRUE(VkGetThrowMode());
    VkSetThrowMode(false);
    EXPECT_FALSE(db_.FormExists(VkString("Nothing")));
    EXPECT_FALSE(VkGetThrowMode());
    EXPECT_TRUE(db_.FormExists(VkString("O")));
    EXPECT_TRUE(db_.SubformExists(VkString("Order")));

    // A handle without body, and a closed database.
    VkDatabase none;
    EXPECT_EQ(none.GetForm("Order", nullptr), VKERR_NOT_INITIALIZED_OBJECT);
    // Throw mode is off at this point, yet this throws: a yes-or-no result has no room for a
    // status, so a null or closed database cannot be reported as FALSE.
    EXPECT_EQ(thrownBy([&] { none.FormExists(VkString("Order")); }), VKERR_NOT_INITIALIZED_OBJECT);
    db_.Close();
    EXPECT_EQ(db_.GetForm("Order", nullptr), VKERR_DATABASE_NOT_OPEN);
    EXPECT_EQ(thrownBy([&] { db_.FormExists(VkString("Order")); }), VKERR_DATABASE_NOT_OPEN);
}

// The private class bit hides a form from lookup by name but not an agent. Script libraries share
// the filter class with agents and are told apart by their flags.
TEST_F(DatabaseDesign, PrivateDesignIsFoundForAgentsOnly) {
    std::uint32_t mine = design(ZNOTE_CLASS_FILTER | ZNOTE_CLASS_PRIVATE, "Mine", "");
    design(ZNOTE_CLASS_FORM | ZNOTE_CLASS_PRIVATE, "Hidden", "");
    std::uint32_t library = design(ZNOTE_CLASS_FILTER, "Tools", "sj");

    VkAgent agent;
    ASSERT_EQ(db_.GetAgent(VkString("Mine"), &agent), 0u);
    EXPECT_EQ(agent.GetNoteID(), mine);
    EXPECT_EQ(db_.GetForm("Hidden", nullptr), VKERR_NO_MATCH);

    VkScriptLibrary lib;
    // The library made with "sj" answers to the Java type and to ANY. Asking for SCRIPT finds
    // nothing, even though the title fits.
    EXPECT_EQ(db_.GetScriptLibrary(VkString("Tools"), VKSCRIPTLIBRARYTYPE_JAVA, &lib), 0u);
    EXPECT_EQ(lib.GetNoteID(), library);
    EXPECT_EQ(db_.GetScriptLibrary(VkString("Tools"), VKSCRIPTLIBRARYTYPE_SCRIPT, &lib), VKERR_NO_MATCH);
    EXPECT_EQ(db_.GetScriptLibrary(VkString("Tools"), VKSCRIPTLIBRARYTYPE_ANY, &lib), 0u);
}

// Forms, subforms and pages share one note class, so each array has to be filtered by flags. The
// default bit on B must not drop it from the forms, and the document must not appear among them.
TEST_F(DatabaseDesign, DesignNoteArraysOfAKind) {
    std::uint32_t a = design(ZNOTE_CLASS_FORM, "A", "");
    std::uint32_t b = design(ZNOTE_CLASS_FORM | ZNOTE_CLASS_DEFAULT, "B", "");
    design(ZNOTE_CLASS_FORM, "S", "U");
    design(ZNOTE_CLASS_FORM, "P", "W");
    document(1);

    VkFormArray forms;
    ASSERT_EQ(db_.GetDesignNoteArray(VKDESIGN_FORM, &forms), 0u);
    EXPECT_EQ(ids(forms), (std::vector<std::uint32_t>{a, b}));
    EXPECT_EQ(forms.GetClassMask(), VKDESIGN_FORM);
    VkSubformArray subforms;
    ASSERT_EQ(db_.GetDesignNoteArray(VKDESIGN_SUBFORM, &subforms), 0u);
    EXPECT_EQ(subforms.GetCount(), 1u);
    VkPageArray pages;
    ASSERT_EQ(db_.GetDesignNoteArray(VKDESIGN_PAGE, &pages), 0u);
    EXPECT_EQ(pages.GetCount(), 1u);
    // Makes opening the design collection fail as if there were none, which forces the fallback
    // search. Both routes must give the same IDs in the same order. The reset lets the later calls
    // use the collection again.
    zphTestInjectStatus("zphCollOpen", 0, ZERR_NO_COLLECTION);
    VkFormArray searched;
    ASSERT_EQ(db_.GetDesignNoteArray(VKDESIGN_FORM, &searched), 0u);
    EXPECT_EQ(ids(searched), ids(forms));
    zphTestReset();

    // No agents: the warning and an empty array; the throw mode stays as it was.
    VkSetThrowMode(true);
    VkAgentArray agents;
    EXPECT_EQ(db_.GetDesignNoteArray(VKDESIGN_AGENT, &agents, VkString(), true), VKWARN_NO_MATCH);
    EXPECT_TRUE(VkGetThrowMode());
    // An empty result is still a usable array: the handle is bound and its count can be read.
    EXPECT_FALSE(agents.IsNull());
    EXPECT_EQ(agents.GetCount(), 0u);

    // Only private agents. The design collection lists them as agents; without a design
    // collection the search finds them with include private only.
    std::uint32_t mine = design(ZNOTE_CLASS_FILTER | ZNOTE_CLASS_PRIVATE, "Mine", "");
    ASSERT_EQ(db_.GetDesignNoteArray(VKDESIGN_AGENT, &agents, VkString(), false), 0u);
    EXPECT_EQ(ids(agents), (std::vector<std::uint32_t>{mine}));
    // The injected failure is set anew before each of the two calls, so both take the search route
    // and differ only in the include-private argument.
    zphTestInjectStatus("zphCollOpen", 1, ZERR_NO_COLLECTION);
    EXPECT_EQ(db_.GetDesignNoteArray(VKDESIGN_AGENT, &agents, VkString(), false), VKWARN_NO_MATCH);
    zphTestInjectStatus("zphCollOpen", 1, ZERR_NO_COLLECTION);
    ASSERT_EQ(db_.GetDesignNoteArray(VKDESIGN_AGENT, &agents, VkString(), true), 0u);
    EXPECT_EQ(ids(agents), (std::vector<std::uint32_t>{mine}));
    // Only a missing collection leads to the search. A disk error while reading the entries is
    // passed on to the caller.
    zphTestInjectStatus("zphCollReadEntries", 1, ZERR_DISK);
    EXPECT_EQ(thrownBy([&] { db_.GetDesignNoteArray(VKDESIGN_AGENT, &agents); }), ZERR_DISK);
    std::uint32_t shared = design(ZNOTE_CLASS_FILTER, "Shared", "");
    ASSERT_EQ(db_.GetDesignNoteArray(VKDESIGN_AGENT, &agents, VkString(), true), 0u);
    EXPECT_EQ(ids(agents), (std::vector<std::uint32_t>{mine, shared}));
    EXPECT_EQ(agents[1].GetNoteID(), shared);

    // An explicit flag pattern must be well formed, and "x" is not. The array argument is
    // required, unlike the handle in the lookups by name.
    EXPECT_EQ(thrownBy([&] { db_.GetDesignNoteArray(VKDESIGN_FORM, &forms, VkString("x")); }), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(thrownBy([&] { db_.GetDesignNoteArray(VKDESIGN_FORM, nullptr); }), VKERR_NULL_POINTER);
}

// Of the amounts 3, 8 and 12, the condition > 5 keeps the last two. The form note serves the class
// test below.
TEST_F(DatabaseDesign, SearchByFormulaAndClass) {
    std::uint32_t small = document(3), big = document(8), bigger = document(12);
    design(ZNOTE_CLASS_FORM, "F", "");
    (void)small;
    VkDatabaseBody* body = db_.GetDatabaseBody();

    VkNoteArray found;
    VkSearchOptions options;
    ASSERT_EQ(body->Search(VkFormula("SELECT Amount > 5"), &found, &options), 0u);
    EXPECT_EQ(ids(found), (std::vector<std::uint32_t>{big, bigger}));
    // The options are written to as well as read: after the search they hold its end time.
    EXPECT_NE(options.EndTime.date, ZTIME_WILD);

    // A search number bounds the matches; the class comes from the options.
    VkSearchOptions one;
    // 8 and 12 both match, but the limit of 1 stops after the first, which is the note with the
    // lower ID.
    one.SearchNumber = 1;
    ASSERT_EQ(body->Search(VkFormula("SELECT Amount > 5"), &found, &one), 0u);
    EXPECT_EQ(ids(found), (std::vector<std::uint32_t>{big}));
    VkSearchOptions forms;
    forms.SetNoteType(VKDESIGN_FORM);
    ASSERT_EQ(body->Search(VkFormula("@@SELECT@@ @@102@@"), &found, &forms), 0u);
    EXPECT_EQ(found.GetCount(), 1u);

    // Null options are accepted. The array still held the form from the search before, so a count
    // of 0 shows that a search without matches empties it.
    EXPECT_EQ(body->Search(VkFormula("SELECT Amount > 100"), &found, nullptr), VKWARN_NO_MATCH);
    EXPECT_EQ(found.GetCount(), 0u);
    // A selection formula that would ask the user selects nothing and ends in the warning, not in
    // an error.
    EXPECT_EQ(body->Search(VkFormula("SELECT @Prompt(1; \"a\"; \"b\")"), &found, nullptr), VKWARN_NO_MATCH);
    // Failing to create the ID table for the results comes back as the store's own status.
    zphTestInjectStatus("zphIDCreate", 1, ZERR_NO_MEMORY);
    EXPECT_EQ(body->Search(VkFormula("SELECT Amount > 5"), &found, nullptr), ZERR_NO_MEMORY);
}

// A missing special note is a warning, not an error. The modified-notes search hands back an
// until-time that can serve as the start of the next search, so that successive calls pick up
// where the last one ended.
TEST_F(DatabaseDesign, SpecialNotesAndModifiedNotesSinceATime) {
    VkNote help;
    EXPECT_EQ(db_.GetHelpUsingDocument(&help), VKWARN_NO_MATCH);
    std::uint32_t about = testsupport::buildNote(db_, {0x8002, {}});
    ASSERT_EQ(db_.GetHelpAboutDocument(&help), 0u);
    EXPECT_EQ(help.GetNoteID(), about);
    EXPECT_EQ(db_.GetHelpAboutDocument(nullptr), VKERR_NULL_POINTER);

    std::vector<std::uint32_t> docs;
    for (int i = 0; i < 40; ++i) docs.push_back(document(i + 1));
    VkNoteArray modified;
    VkDatetime until;
    // A start time of {0, 0} takes in all 40 documents. The class mask 1 leaves out the about
    // note, which was made earlier in the same database.
    ASSERT_EQ(db_.GetModifiedNoteObjects(VkDatetime(ZTIME{0, 0}), &modified, 1, &until), 0u);
    EXPECT_EQ(ids(modified), docs);
    ASSERT_FALSE(until.IsNull());

    // Nothing since the until-time: the warning, an empty array, and the until-time again.
    VkNoteArray none;
    VkDatetime later;
    EXPECT_EQ(db_.GetModifiedNoteObjects(until, &none, 1, &later), VKWARN_NO_MATCH);
    EXPECT_EQ(none.GetCount(), 0u);
    EXPECT_FALSE(later.IsNull());
    // A datetime handle without a value is refused, whereas the {0, 0} above counts as a value.
    EXPECT_EQ(db_.GetModifiedNoteObjects(VkDatetime(), &none), VKERR_UNINITIALIZED_ARGUMENT);

    // The arrays of the database close with it.
    db_.Close();
    // GetCount throws even with throw mode off, because it returns a number and not a status;
    // Append can return the same code.
    EXPECT_EQ(thrownBy([&] { modified.GetCount(); }), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(modified.Append(docs[0]), VKERR_NOT_INITIALIZED_OBJECT);
}

// An array is an ordered set of note IDs bound to one database. Appending c, a, b reads back as a,
// b, c, so a position says nothing about the order of appending.
TEST_F(DatabaseDesign, NoteArraysKeepIdsInOrderAndCheckTheirDatabase) {
    std::uint32_t a = document(1), b = document(2), c = document(3);
    VkNoteArray array(db_);
    EXPECT_EQ(array.GetCount(), 0u);
    VkNote na, nb, nc;
    db_.GetNote(a, &na);
    db_.GetNote(b, &nb);
    db_.GetNote(c, &nc);
    ASSERT_EQ(array.Append(nc), 0u);
    ASSERT_EQ(array.Append(na), 0u);
    ASSERT_EQ(array.Append(nb), 0u);
    EXPECT_EQ(ids(array), (std::vector<std::uint32_t>{a, b, c}));
    EXPECT_TRUE(array.Contains(nb));
    // Positions start at 0, so with three notes the last valid one is 2.
    EXPECT_EQ(thrownBy([&] { array.GetNoteID(3); }), VKERR_SUBSCRIPT_RANGE);
    VkNote taken;
    array.GetNote(1, &taken);
    EXPECT_EQ(taken.GetNoteID(), b);

    // Copies share the table; GetCopy makes an independent one.
    VkNoteArray shared = array;
    // Removing b through the second handle also shortens the first to {a, c}. The RemoveAll on the
    // copy below leaves those two in place.
    ASSERT_EQ(shared.Remove(nb), 0u);
    EXPECT_EQ(array.GetCount(), 2u);
    VkNoteArray copy;
    ASSERT_EQ(array.GetCopy(&copy), 0u);
    ASSERT_EQ(copy.RemoveAll(), 0u);
    EXPECT_EQ(copy.GetCount(), 0u);
    EXPECT_EQ(array.GetCount(), 2u);

    // Other databases: appending is refused, removing does not compare.
    testsupport::buildDatabase(*session_, {"other.hzf", "Other", {}, "", ""}, &other_);
    std::uint32_t elsewhere = document(9, &other_);
    VkNote foreign;
    other_.GetNote(elsewhere, &foreign);
    EXPECT_EQ(array.Append(foreign), VKERR_NOTE_OF_OTHER_DATABASE);
    VkNoteArray theirs(other_);
    ASSERT_EQ(theirs.Append(elsewhere), 0u);
    EXPECT_EQ(array.Append(theirs), VKERR_NOTE_OF_OTHER_DATABASE);
    ASSERT_EQ(elsewhere, a);  // both databases number their notes alike
    // Removal goes by the bare ID. `theirs` holds the other database's note, whose number equals
    // a, so a disappears and only c remains.
    EXPECT_EQ(array.Remove(theirs), 0u);
    EXPECT_EQ(ids(array), (std::vector<std::uint32_t>{c}));

    // Argument checks.
    VkNoteArray empty;
    // The code tells which side is at fault: a null array gives NOT_INITIALIZED_OBJECT, a null
    // note or array passed in gives UNINITIALIZED_ARGUMENT, and the ID 0 is an invalid parameter.
    EXPECT_EQ(empty.Append(a), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(array.Append(0u), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(array.Append(VkNote()), VKERR_UNINITIALIZED_ARGUMENT);
    EXPECT_EQ(array.Append(empty), VKERR_UNINITIALIZED_ARGUMENT);
    EXPECT_EQ(array.AppendTable(0), VKERR_INVALID_PARAMETER);
    // A valid table without IDs is refused with a code of its own, unlike the null table above.
    // The test created the table and destroys it after both refusals.
    ZIDTABLE blank = 0;
    ASSERT_EQ(zphIDCreate(4, &blank), 0);
    EXPECT_EQ(array.AppendTable(blank), VKERR_EMPTY_ID_SET);
    EXPECT_EQ(array.RemoveTable(blank), VKERR_EMPTY_ID_SET);
    zphIDDestroy(blank);
    EXPECT_EQ(array.GetCopy(nullptr), VKERR_NULL_POINTER);
    EXPECT_EQ(thrownBy([&] { array.Contains(0u); }), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(thrownBy([&] { empty.GetHandle(); }), VKERR_NOT_INITIALIZED_OBJECT);
    // A constructor has no status to return, so a null database makes it throw whatever the throw
    // mode.
    EXPECT_EQ(thrownBy([] { VkNoteArray bad{VkDatabase()}; }), VKERR_UNINITIALIZED_ARGUMENT);

    // A typed array hands out its notes through its own handle class.
    std::uint32_t form = design(ZNOTE_CLASS_FORM, "F", "");
    VkAgentArray agents;
    agents = VkAgentArray();
    VkNoteArray holder(db_);
    holder.Append(form);
    // Assigning through the base class puts a table with a form's ID into the agent array, which
    // keeps its own class ID. The mismatch shows only when an element is taken, since the agent
    // handle then refuses the form.
    static_cast<VkNoteArray&>(agents) = holder;
    EXPECT_EQ(agents.GetClassID(), VKCLASSID_AGENTARRAY);
    EXPECT_EQ(thrownBy([&] { agents[0]; }), VKERR_WRONG_NOTE_CLASS);

    // Deleting through the base pointer is valid only while the VkNoteArray destructor is virtual.
    auto* heap = new VkFormArray();
    delete static_cast<VkNoteArray*>(heap);
}

// Checks the rules by themselves, without stored notes: how flags are matched, which pattern a
// design kind has by default, and which note types a handle class accepts.
TEST_F(DatabaseDesign, FlagMatchingDefaultsAndHandleClasses) {
    // A match needs one character of `any`, no character of `none` and every character of `all`;
    // an empty set imposes nothing. "W" passes any "UW", "FG" fails none "G", and "s" fails all
    // "sj" because the j is missing.
    struct Case {
        const char *flags, *any, *none, *all;
        bool match;
    } cases[] = {
        {"", "", "", "", true},     {"", "", "G", "", true},    {"", "U", "", "", false},  {"", "", "", "s", false},
        {"U", "U", "", "", true},   {"W", "UW", "", "", true},  {"F", "U", "", "", false}, {"FG", "", "G", "", false},
        {"sj", "", "", "sj", true}, {"s", "", "", "sj", false}, {"s", "s", "j", "", true}, {"sj", "s", "j", "", false},
        {"é3", "é", "", "", true},  {"e3", "é", "", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VkDatabaseBody::MatchDesignFlags(VkString::FromGMBCS(c.flags), VkString::FromGMBCS(c.any),
                                                   VkString::FromGMBCS(c.none), VkString::FromGMBCS(c.all)),
                  c.match)
            << c.flags << " +" << c.any << " -" << c.none << " *" << c.all;

    // The starting text "x" shows that the result is really written. For shared fields, which have
    // no default pattern, the string must come back null and not keep the pattern of the call
    // before.
    VkString pattern("x");
    ASSERT_EQ(VkDatabaseBody::GetDefaultDesignFlags(VKDESIGN_VIEW_FOLDER, &pattern), 0u);
    EXPECT_STREQ(pattern.GetTextPtr(), "-G40");
    ASSERT_EQ(VkDatabaseBody::GetDefaultDesignFlags(VKDESIGN_SHARED_FIELD, &pattern), 0u);
    EXPECT_TRUE(pattern.IsNull());
    EXPECT_EQ(VkDatabaseBody::GetDefaultDesignFlags(VKDESIGN_FORM, nullptr), VKERR_INVALID_PARAMETER);

    // A plain note handle takes an agent, while a form handle takes a form but not a page. A class
    // ID that is no note class, such as the one for text, gets FALSE.
    EXPECT_TRUE(VkIsNoteTypeAllowed(VKCLASSID_NOTE, VKDESIGN_AGENT));
    EXPECT_TRUE(VkIsNoteTypeAllowed(VKCLASSID_FORM, VKDESIGN_FORM));
    EXPECT_FALSE(VkIsNoteTypeAllowed(VKCLASSID_FORM, VKDESIGN_PAGE));
    EXPECT_TRUE(VkIsNoteTypeAllowed(VKCLASSID_DOCUMENT, 0x0100));
    EXPECT_FALSE(VkIsNoteTypeAllowed(VKCLASSID_CALENDARENTRY, 0x0002));
    EXPECT_TRUE(VkIsNoteTypeAllowed(VKCLASSID_SHAREDFIELD, VKDESIGN_SHARED_FIELD));
    EXPECT_FALSE(VkIsNoteTypeAllowed(VKCLASSID_TEXT, VKDESIGN_FORM));
}

// Notes taken from an array register their open bodies with its ID table, so a second handle to
// the same position finds the body already open and does not load the note again.
TEST_F(DatabaseDesign, NotesTakenTwiceFromAnArrayShareTheOpenBody) {
    std::uint32_t a = document(1);
    document(2);
    VkNoteArray array;
    ASSERT_EQ(db_.GetModifiedNoteObjects(VkDatetime(ZTIME{0, 0}), &array), 0u);
    VkNote first, second, third;
    array.GetNote(0, &first);
    EXPECT_EQ(first.GetIDTable(), array.GetBody());
    ASSERT_EQ(first.Open(), 0u);
    array.GetNote(0, &second);
    EXPECT_TRUE(second.IsOpen());
    EXPECT_EQ(second.GetNoteBody(), first.GetNoteBody());
    EXPECT_EQ(second.GetNoteID(), a);
    // Closing ends the sharing for later takers: the third handle to the same position starts out
    // closed.
    EXPECT_EQ(first.Close(), 0u);
    array.GetNote(0, &third);
    EXPECT_FALSE(third.IsOpen());
    second.Close();

    // Bodies still registered when the database closes are released with the table.
    VkNote open;
    array.GetNote(1, &open);
    ASSERT_EQ(open.Open(), 0u);
    db_.Close();
    EXPECT_FALSE(open.IsOpen());
}

// A copy is a new note with a universal ID of its own, even within one database. The test follows
// it from the immediate store, through a handle still to be saved, to the sealed form.
TEST_F(DatabaseDesign, CopyNoteRenewsTheUniversalIdInEveryDatabase) {
    testsupport::GroupwareNote spec{ZNOTE_CLASS_DOCUMENT, {}};
    spec.items.push_back({"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "hello"});
    // The seal flag on this item gives the encrypted copies further down something to seal.
    spec.items.push_back({"Secret", ZITEM_SEAL, ZTYPE_TEXT, "s"});
    std::uint32_t id = testsupport::buildNote(db_, spec);
    testsupport::buildDatabase(*session_, {"copies.hzf", "Copies", {}, "", ""}, &other_);
    VkNote source;
    ASSERT_EQ(db_.GetNote(id, &source), 0u);
    VkDatabaseBody* target = other_.GetDatabaseBody();

    // Without a handle the copy is stored at once; the source is left closed as it was.
    ASSERT_EQ(target->CopyNote(source, nullptr), 0u);
    EXPECT_FALSE(source.IsOpen());
    VkNoteArray copies;
    // No handle came back, so the stored copy is looked up as the only modified document of the
    // other database.
    ASSERT_EQ(other_.GetModifiedNoteObjects(VkDatetime(ZTIME{0, 0}), &copies), 0u);
    ASSERT_EQ(copies.GetCount(), 1u);
    VkNote stored;
    copies.GetNote(0, &stored);
    EXPECT_NE(std::memcmp(&stored.GetOriginatorID()->unid, &source.GetOriginatorID()->unid, sizeof(ZUNID)), 0);
    ASSERT_EQ(stored.Open(), 0u);
    EXPECT_TRUE(stored.HasItem(VkString("Subject")));
    stored.Close();

    // Into a handle: open, not yet stored, in this database; an open source stays open.
    ASSERT_EQ(source.Open(), 0u);
    VkNote copy;
    ASSERT_EQ(db_.GetDatabaseBody()->CopyNote(source, &copy), 0u);
    EXPECT_TRUE(source.IsOpen());
    EXPECT_TRUE(copy.IsOpen());
    EXPECT_EQ(copy.GetNoteBody()->GetClassID(), VKCLASSID_DOCUMENTBODY);  // a document stays one
    // The ID stays 0 until Save assigns one. In this same database it must then be higher than the
    // source's.
    EXPECT_EQ(copy.GetNoteID(), 0u);
    ASSERT_EQ(copy.Save(), 0u);
    EXPECT_GT(copy.GetNoteID(), id);
    EXPECT_NE(std::memcmp(&copy.GetOriginatorID()->unid, &source.GetOriginatorID()->unid, sizeof(ZUNID)), 0);
    copy.Close();
    source.Close();

    // A design copy gets the body its kind opens with, as a note opened from the store does.
    VkNote agent;
    ASSERT_EQ(db_.GetNote(design(ZNOTE_CLASS_FILTER, "Copied", ""), &agent), 0u);
    VkNote agentCopy;
    ASSERT_EQ(target->CopyNote(agent, &agentCopy), 0u);
    EXPECT_EQ(agentCopy.GetNoteBody()->GetClassID(), VKCLASSID_AGENTBODY);
    agentCopy.Close();

    VkForm form;
    // The source was closed just before, and the refused copy must leave it closed as well.
    EXPECT_EQ(target->CopyNote(source, &form), VKERR_WRONG_NOTE_CLASS);
    EXPECT_FALSE(source.IsOpen());
    VkNote unbound;
    EXPECT_EQ(target->CopyNote(unbound, nullptr), VKERR_UNINITIALIZED_ARGUMENT);

    // Sealed copies, from this database or another one.
    EXPECT_EQ(other_.CreateEncryptedNote(source, nullptr, 2), VKERR_INVALID_PARAMETER);
    VkNote sealed;
    ASSERT_EQ(other_.CreateEncryptedNote(source, &sealed), 0u);
    int isSigned = 0, isSealed = 0;
    ASSERT_EQ(zphNoteIsSignedSealed(sealed.GetNoteHandle(true), &isSigned, &isSealed), 0);
    EXPECT_EQ(isSealed, 1);
    // The sealed note belongs to the database the call was made on, although its source lives in
    // db_.
    EXPECT_EQ(sealed.GetDatabaseBody(), target);
    sealed.Close();
    ASSERT_EQ(db_.CreateEncryptedNote(source, nullptr), 0u);
    // Still the one document from the first CopyNote: the sealed copy made in this database was
    // closed without a Save.
    ASSERT_EQ(other_.GetModifiedNoteObjects(VkDatetime(ZTIME{0, 0}), &copies), 0u);
    EXPECT_EQ(copies.GetCount(), 1u);  // the copy made for the sealing was never stored there
}

// Deleting by the alias O removes the whole note, so its title Order is gone as well and a second
// delete finds nothing.
TEST_F(DatabaseDesign, DeletingDesignNotesByName) {
    design(ZNOTE_CLASS_FORM, "Order | O", "");
    std::uint32_t sub = design(ZNOTE_CLASS_FORM, "Part", "U");
    ASSERT_EQ(db_.DeleteForm(VkString("O")), 0u);
    EXPECT_FALSE(db_.FormExists(VkString("Order")));
    EXPECT_EQ(db_.DeleteForm(VkString("Order")), VKERR_NO_MATCH);
    EXPECT_EQ(db_.DeleteForm(VkString("Part")), VKERR_NO_MATCH);  // a subform is not a form
    EXPECT_TRUE(db_.SubformExists(VkString("Part")));

    VkNote open;
    ASSERT_EQ(db_.GetNote(sub, &open), 0u);
    ASSERT_EQ(open.Open(), 0u);
    // An open note can be deleted. The call also empties the handle, which is why passing it again
    // below is an invalid parameter and not a null pointer.
    ASSERT_EQ(db_.DeleteNote(&open), 0u);
    EXPECT_TRUE(open.IsNull());
    EXPECT_FALSE(db_.SubformExists(VkString("Part")));
    EXPECT_EQ(db_.DeleteNote(nullptr), VKERR_NULL_POINTER);
    EXPECT_EQ(db_.DeleteNote(&open), VKERR_INVALID_PARAMETER);
}

// Creating a special note only opens it with the right class and body; it can be looked up once it
// has been saved.
TEST_F(DatabaseDesign, CreatingSpecialNotes) {
    VkNote about;
    ASSERT_EQ(db_.CreateHelpAboutDocument(&about), 0u);
    EXPECT_TRUE(about.IsOpen());
    std::uint16_t cls = 0;
    zphNoteGetHeader(about.GetNoteHandle(true), ZNOTE_FIELD_CLASS, &cls);
    EXPECT_EQ(cls, 0x8002);
    EXPECT_EQ(about.GetNoteBody()->GetClassID(), VKCLASSID_DOCUMENTBODY);
    // A document handle takes it, as documents are.
    VkDocument aboutDocument;
    aboutDocument = about;
    EXPECT_EQ(aboutDocument.GetDocumentBody(), about.GetNoteBody());
    ASSERT_EQ(about.Save(), 0u);
    std::uint32_t id = about.GetNoteID();
    about.Close();
    VkNote found;
    ASSERT_EQ(db_.GetHelpAboutDocument(&found), 0u);
    EXPECT_EQ(found.GetNoteID(), id);
    // The about note saved above now exists, so creating another fails.
    EXPECT_EQ(db_.CreateHelpAboutDocument(&about), 0xC000003Eu);

    // Help-using documents are made without an existence test.
    for (int i = 0; i < 2; ++i) {
        VkNote using_;
        ASSERT_EQ(db_.CreateHelpUsingDocument(&using_), 0u);
        EXPECT_EQ(using_.GetNoteBody()->GetClassID(), VKCLASSID_DOCUMENTBODY);
        ASSERT_EQ(using_.Save(), 0u);
        using_.Close();
    }
    ASSERT_EQ(db_.GetHelpUsingDocument(&found), 0u);

    VkDatabaseBody* body = db_.GetDatabaseBody();
    VkNote icon;
    // The requested class 16 is 0x10, and the new note carries it combined with 0x8000, giving
    // 0x8010.
    ASSERT_EQ(body->CreateSpecialNote(16, &icon), 0u);
    zphNoteGetHeader(icon.GetNoteHandle(true), ZNOTE_FIELD_CLASS, &cls);
    EXPECT_EQ(cls, 0x8010);
    icon.Close();  // never saved: nothing stored
    EXPECT_EQ(db_.GetDatabaseBody()->GetSpecialNote(0x10, &found), VKWARN_NO_MATCH);
    VkForm form;
    // The handle class is checked for special notes as well: a form handle can take neither of
    // these classes.
    EXPECT_EQ(body->CreateSpecialNote(2048, &form), VKERR_WRONG_NOTE_CLASS);
    EXPECT_EQ(body->CreateSpecialNote(2, &form), VKERR_WRONG_NOTE_CLASS);
    EXPECT_EQ(body->CreateSpecialNote(5, &icon), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(body->CreateSpecialNote(16, nullptr), VKERR_NULL_POINTER);
}

// The 90 forms carry 90 x 1000 = 90,000 bytes of help text in their summaries, more than one read
// of the collection returns. All IDs must arrive, in order, with none lost or repeated where the
// reads join.
TEST_F(DatabaseDesign, ADesignCollectionLargerThanOneReadIsReadWhole) {
    std::vector<std::uint32_t> made;
    for (int i = 0; i < 90; ++i) {
        testsupport::GroupwareNote spec{ZNOTE_CLASS_FORM, {}};
        spec.items.push_back({"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, textList({"Form " + std::to_string(i)})});
        spec.items.push_back({"Help", ZITEM_SUMMARY, ZTYPE_TEXT, std::string(1000, 'h')});
        made.push_back(testsupport::buildNote(db_, spec));
    }
    VkFormArray forms;
    ASSERT_EQ(db_.GetDesignNoteArray(VKDESIGN_FORM, &forms), 0u);
    EXPECT_EQ(ids(forms), made);
    // It took a second read: failing that one fails the whole.
    zphTestInjectStatus("zphCollReadEntries", 2, ZERR_DISK);
    EXPECT_EQ(db_.GetDesignNoteArray(VKDESIGN_FORM, &forms), ZERR_DISK);
}

// A formula evaluated on a note works on its open body: it sees items not yet saved, and its
// assignments become items that the next Save stores.
TEST_F(DatabaseDesign, FormulasEvaluateOnAnOpenNote) {
    std::uint32_t id = document(8);
    VkNote note;
    ASSERT_EQ(db_.GetNote(id, &note), 0u);
    VkFormulaBody formula;
    ASSERT_EQ(formula.SetText(VkString("FIELD Subject := Pending + \"!\"; Subject")), 0u);
    VkText result;
    std::uint16_t flags = 0;
    // A note that is bound but closed and a handle that is not bound at all are refused with
    // different codes.
    EXPECT_EQ(formula.Evaluate(&result, &note, &flags), VKERR_NOTE_NOT_OPEN);
    VkNote unset;
    EXPECT_EQ(formula.Evaluate(&result, &unset, &flags), VKERR_UNINITIALIZED_ARGUMENT);

    // A change not yet written into the note is seen; the assignment reaches the item bodies.
    ASSERT_EQ(note.Open(), 0u);
    ASSERT_EQ(note.CreateItem(VkString("Pending"), ZTYPE_TEXT, "p", 1, ZITEM_SUMMARY, VkNoteBody::kReplace, nullptr),
              0u);
    // Pending is "p", so the formula assigns "p!" to Subject and also returns it as the result.
    ASSERT_EQ(formula.Evaluate(&result, &note, &flags), 0u);
    VkString text;
    ASSERT_EQ(result.GetText(&text, VkString(";")), 0u);
    EXPECT_STREQ(text.GetTextPtr(), "p!");
    EXPECT_EQ(flags, 1 | 4);
    EXPECT_TRUE(note.HasItem(VkString("Subject")));
    ASSERT_EQ(note.Save(), 0u);
    note.Close();
    ZNOTEHANDLE stored = 0;
    // Reads the note back through the store's own functions, so the check sees what was written
    // and not a body kept in memory. The raw handle belongs to the test, which closes it.
    ASSERT_EQ(zphNoteOpen(db_.GetDatabaseHandle(), id, 0, &stored), 0);
    char subject[16] = {};
    zphItemGetText(stored, "Subject", subject, sizeof subject);
    EXPECT_STREQ(subject, "p!");
    zphNoteClose(stored);
}
