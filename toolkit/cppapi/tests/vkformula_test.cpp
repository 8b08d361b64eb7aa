// Formulas, ID tables and search options over the stand-in.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vkidtab.h"
#include "toolkit/cppapi/vklists.h"
#include "toolkit/cppapi/vksrchopt.h"
#include "toolkit/cppapi/vktext.h"

namespace {

// Copies by pointer and byte count instead of stopping at a terminator, so a comparison covers
// exactly the bytes the string reports.
std::string str(const VkString& s) { return std::string(s.GetTextPtr(), s.GetByteCount()); }

VkString G(const char* s) { return VkString::FromGMBCS(s); }

// A list without entries gives an empty vector, because the loop is bounded by GetCount alone. A
// check that expects no entries therefore can't tell an empty list from an unbound one.
std::vector<std::string> entries(VkText& t) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < t.GetCount(); ++i) out.push_back(str(t[i].GetText()));
    return out;
}

// Compiles and evaluates in one go. A syntax error throws from the constructor, so the status
// carries evaluation failures only. The target is a text list, so a formula has to yield text to
// give entries, and numbers have to pass through @Text first.
std::vector<std::string> evaluate(const char* formula, VKSTATUS* status = nullptr) {
    VkFormula f(G(formula));
    VkText result;
    VKSTATUS st = f.Evaluate(&result);
    if (status) *status = st;
    return entries(result);
}

using Formulas = Layer;
using IDTables = Layer;
using SearchOptions = Layer;

}  // namespace

TEST_F(Formulas, TextAndCompiledFormStayTogether) {
    VkFormula f;
    // An unset formula answers 0 for its handle, while the size and the bytes have no such neutral
    // value and throw instead.
    EXPECT_EQ(f.GetCompiledHandle(), 0u);
    EXPECT_EQ(thrownBy([&] { f.GetCompiledSize(); }), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(thrownBy([&] { f.GetCompiledFormula(); }), VKERR_NOT_INITIALIZED_OBJECT);

    // The line break and the two letters outside ASCII make the round trip below sensitive to any
    // translation of the text on its way into the compiled form and back.
    const char* text = "SELECT Form = \"Memo\" & @Contains(Subject; \"ünï\")\n| @All";
    ASSERT_EQ(f.SetText(G(text)), 0u);
    EXPECT_EQ(str(f.GetText()), text);
    // Asks the memory block itself for its size, so GetCompiledSize is checked against an
    // independent answer. The same number bounds the byte comparison further down.
    uint32_t size = 0;
    ASSERT_EQ(zphMemSize(f.GetCompiledHandle(), &size), 0);
    EXPECT_EQ(f.GetCompiledSize(), size);

    // Another formula made from the compiled bytes gets the text back from them.
    VkFormula copy(f.GetCompiledFormula(), f.GetCompiledSize(), 0);
    EXPECT_EQ(str(copy.GetText()), text);
    // Equal bytes under different handles: the copy holds a block of its own and does not share
    // that of the first formula.
    EXPECT_NE(copy.GetCompiledHandle(), f.GetCompiledHandle());
    EXPECT_EQ(std::memcmp(copy.GetCompiledFormula(), f.GetCompiledFormula(), size), 0);

    // An empty text is no syntax error. It succeeds and clears the formula, dropping the text set
    // before, and the constructor treats an empty literal the same way.
    EXPECT_EQ(f.SetText(VkString()), 0u);
    EXPECT_TRUE(f.IsNull());
    EXPECT_TRUE(f.GetText().IsNull());
    VkFormula empty("");
    EXPECT_TRUE(empty.IsNull());
}

TEST_F(Formulas, ASyntaxErrorLeavesTheFormulaUnsetWithItsPlace) {
    VkFormula f(G("1"));
    uint16_t a = 0, b = 0;
    // The place is counted from 1: in "x := (1 +" the plus is the ninth character. The formula "1"
    // set before does not survive the failure, so a caller can't fall back on the old one.
    EXPECT_EQ(f.SetText(G("x := (1 +"), &a, &b), ZERR_FORMULA_SYNTAX);
    EXPECT_EQ(a, 9) << "the \"+\" that has no operand";
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(f.IsNull());
    EXPECT_TRUE(f.GetText().IsNull());
    // Constructors and the assignment operator have no status to return, so they throw even
    // without throw mode. SetText throws only inside a VkThrowModeScope, as the block below shows.
    EXPECT_EQ(thrownBy([] { VkFormula g(G("\"open")); }), ZERR_FORMULA_SYNTAX);
    EXPECT_EQ(thrownBy([] {
                  VkFormula g;
                  g = "@If(1;2";
              }),
              ZERR_FORMULA_SYNTAX);
    {
        // The scope ends with the block. It must be closed before the injected failure further
        // down, which is expected as a returned status.
        VkThrowModeScope on(true);
        EXPECT_EQ(thrownBy([&] { f.SetText(G(";")); }), ZERR_FORMULA_SYNTAX);
    }
    // Other failures of the compile call give no place.
    a = b = 9;
    // Both places hold 9 at this point, so the zeros checked afterwards prove that the call
    // cleared them and did not merely leave them alone.
    zphTestInjectStatus("zphFormulaCompile", 1, ZERR_NO_MEMORY);
    EXPECT_EQ(f.SetText(G("1"), &a, &b), ZERR_NO_MEMORY);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
}

TEST_F(Formulas, SharedBodiesAreNeverChanged) {
    VkFormula a(G("\"first\""));
    VkFormula b = a;
    ASSERT_EQ(a.GetBody(), b.GetBody());
    // Keeps the handle from before the change to b. If a still has it afterwards, a was neither
    // recompiled nor moved to another block.
    ZMEMHANDLE compiled = a.GetCompiledHandle();
    // Both formulas point to one body here, so this write has to give b a new body first.
    // Compiling into the shared one would change a as well.
    ASSERT_EQ(b.SetText(G("\"second\"")), 0u);
    EXPECT_NE(a.GetBody(), b.GetBody());
    EXPECT_EQ(str(a.GetText()), "\"first\"");
    EXPECT_EQ(a.GetCompiledHandle(), compiled);
    EXPECT_EQ(evaluate("\"first\""), std::vector<std::string>{"first"});
    // A body of its own is recompiled in place.
    VkBody* own = b.GetBody();
    ASSERT_EQ(b.SetText(G("\"third\"")), 0u);
    EXPECT_EQ(b.GetBody(), own);
    EXPECT_EQ(str(b.GetText()), "\"third\"");
}

TEST_F(Formulas, CompiledBytesOfAnotherProducerOrCutShort) {
    unsigned char foreign[40];
    std::memset(foreign, 0x5C, sizeof foreign);
    VkFormula f;
    // Unknown bytes are accepted and kept unchanged. Only the evaluation further down fails,
    // because it needs a text, so a status of 0 here does not mean that the formula can be run.
    ASSERT_EQ(f.SetCompiledFormula(foreign, sizeof foreign, 0), 0u);
    EXPECT_TRUE(f.GetText().IsNull()) << "kept compiled, without text";
    EXPECT_EQ(f.GetCompiledSize(), sizeof foreign);
    EXPECT_EQ(std::memcmp(f.GetCompiledFormula(), foreign, sizeof foreign), 0);
    VkText result;
    EXPECT_EQ(f.Evaluate(&result), ZERR_FORMULA_NO_TEXT);

    ASSERT_EQ(f.SetCompiledFormula(foreign, 3, 0), 0u) << "shorter than a header";
    EXPECT_EQ(f.GetCompiledSize(), 3u);

    // Takes the bytes of a real compiled formula, so that its header states a true length. Cutting
    // two bytes off the end then makes the header disagree with the size passed in.
    VkFormula good(G("Subject"));
    std::vector<unsigned char> bytes(
        static_cast<const unsigned char*>(good.GetCompiledFormula()),
        static_cast<const unsigned char*>(good.GetCompiledFormula()) + good.GetCompiledSize());
    EXPECT_EQ(f.SetCompiledFormula(bytes.data(), static_cast<uint32_t>(bytes.size() - 2), 0), ZERR_DB_CORRUPT)
        << "a header that claims more bytes than given";
    // The failed call also dropped the three bytes that f held before, just as a failed SetText
    // drops the old text.
    EXPECT_TRUE(f.IsNull());
    EXPECT_EQ(f.SetCompiledFormula(nullptr, 4, 0), VKERR_NULL_POINTER);
    EXPECT_EQ(f.SetCompiledFormula(bytes.data(), 0, 0), VKERR_INVALID_PARAMETER);
}

TEST_F(Formulas, EvaluationResultsBecomeTextListsOrRefuseTheWrongHandle) {
    // The list is built first and "c" is then added to each element, giving "ac" and "bc". Had the
    // plus bound first, the result would be "a" and "bc".
    EXPECT_EQ(evaluate("\"a\" : \"b\" + \"c\""), (std::vector<std::string>{"ac", "bc"})) << "\":\" binds first";
    EXPECT_EQ(evaluate("@If(@Elements(\"x\" : \"y\") = 2; \"two\"; \"other\")"), std::vector<std::string>{"two"});
    // The sum is 1 + 2 + 3.5 = 6.5. @Text turns it into text, without which the text list would
    // refuse it.
    EXPECT_EQ(evaluate("@Text(@Sum(1; 2; 3.5))"), std::vector<std::string>{"6.5"});

    // A number into a text list handle: refused, the handle as it was.
    VkText result;
    // Puts an entry into the list so that a refused evaluation can be seen to leave it untouched.
    ASSERT_EQ(result.Append(G("kept")), 0u);
    VkFormula number(G("1 + 2"));
    EXPECT_EQ(number.Evaluate(&result), VKERR_WRONG_ITEM_TYPE);
    EXPECT_EQ(entries(result), std::vector<std::string>{"kept"});
    VkFormula date(G("@Today"));
    EXPECT_EQ(date.Evaluate(&result), VKERR_WRONG_ITEM_TYPE);
    // ... and taken by a handle of its kind or a plain item.
    VkNumbers sum;
    ASSERT_EQ(number.Evaluate(&sum), 0u);
    EXPECT_EQ(sum[0].GetValue(), 3.0);
    // A plain item takes a result of whatever type the formula yields, and its type then tells
    // what came out.
    VkItem any;
    ASSERT_EQ(date.Evaluate(&any), 0u);
    EXPECT_EQ(any.GetType(), VKITEMTYPE_DATETIMES);
    // A result with no value leaves the handle without a body.
    VkFormula none(G("\"\""));
    EXPECT_EQ(none.Evaluate(&result), 0u);
    EXPECT_TRUE(result.IsNull());
    // An assignment alone yields no value. That counts as success, and the entry appended next is
    // gone afterwards, unlike after a refused type, which keeps the old content.
    VkFormula assignOnly(G("x := 1"));
    ASSERT_EQ(result.Append(G("again")), 0u);
    EXPECT_EQ(assignOnly.Evaluate(&result), 0u);
    EXPECT_EQ(result.GetCount(), 0u);

    VKSTATUS st = 0;
    evaluate("@Prompt([OK]; \"a\"; \"b\")", &st);
    EXPECT_EQ(st, ZERR_FORMULA_EVAL);
    VkFormula unset;
    EXPECT_EQ(unset.Evaluate(&result), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(number.Evaluate(nullptr), VKERR_NULL_POINTER);

    // The answers of the evaluation, through the body.
    VkFormula keep(G("\"yes\""));
    // Starts at 9, a value neither evaluation below gives, so the checks prove that the flags were
    // written.
    uint16_t flags = 9;
    ASSERT_EQ(static_cast<VkFormulaBody*>(keep.GetBody())->Evaluate(&result, &flags), 0u);
    EXPECT_EQ(flags, 1);
    // A first element that is empty turns the answer to 0, but the status is still 0 and both
    // elements are delivered. The flags therefore say nothing about whether the evaluation worked.
    VkFormula falsy(G("\"\" : \"b\""));
    ASSERT_EQ(static_cast<VkFormulaBody*>(falsy.GetBody())->Evaluate(&result, &flags), 0u);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(entries(result), (std::vector<std::string>{"", "b"}));
}

TEST_F(Formulas, MergeAndSummaryItemsKeepTheTextAndTheSelection) {
    // Counts the open handles before the inner block. The objects are destroyed at its closing
    // brace, so the second count must match, even though a merge fails on the way.
    uint32_t before = zphTestOpenHandles();
    {
        VkFormula base(G("@@SELECT@@ @@102@@"));
        VkFormula user(G("SELECT @Contains(\"memo\"; \"em\")"));
        VkFormula column(G("1"));
        VkString name = G("$1");
        // Passes a name along with the text, which the body's SetText takes by pointer. The column
        // formula needs the cast to the body because the name goes through the body's method.
        ASSERT_EQ(static_cast<VkFormulaBody*>(column.GetBody())->SetText(G("@UpperCase(Subject)"), &name), 0u);
        auto* b = static_cast<VkFormulaBody*>(base.GetBody());
        VkText result;
        ASSERT_EQ(base.Evaluate(&result), VKERR_WRONG_ITEM_TYPE) << "starts the context on the old formula";
        ASSERT_EQ(b->Merge(static_cast<VkFormulaBody*>(user.GetBody())), 0u);
        ASSERT_EQ(b->Merge(static_cast<VkFormulaBody*>(column.GetBody())), 0u);
        ASSERT_EQ(b->SetSummaryItem(G("$Conflict")), 0u);
        uint32_t size = 0;
        // The merges and the summary item have changed the compiled block, so the size is asked
        // from it again. A size remembered from the first compilation would fail the next check.
        zphMemSize(base.GetCompiledHandle(), &size);
        EXPECT_EQ(base.GetCompiledSize(), size);
        EXPECT_EQ(str(base.GetText()), "@@SELECT@@ @@102@@") << "the text is never changed by these";
        // Loading the merged bytes yields the user's selection, while the base still reports the
        // text it was made with. After a merge, GetText is no guide to what the compiled form
        // holds.
        VkFormula reloaded(base.GetCompiledFormula(), base.GetCompiledSize(), 0);
        EXPECT_EQ(str(reloaded.GetText()), "SELECT @Contains(\"memo\"; \"em\")");

        EXPECT_EQ(b->SetSummaryItem(VkString()), VKERR_NULL_STRING);
        EXPECT_EQ(b->Merge(nullptr), VKERR_NULL_POINTER);
        // No VkFormula holds this body, so the test deletes it itself. The refused merge does not
        // take it over.
        VkFormulaBody* empty = new VkFormulaBody();
        EXPECT_EQ(b->Merge(empty), VKERR_UNINITIALIZED_ARGUMENT);
        delete empty;

        // A merge the C interface refuses leaves the formula without compiled form.
        unsigned char foreign[32] = {1, 2, 3};
        VkFormula other;
        // Setting the foreign bytes succeeds, so the failure shows up in the merge and not
        // earlier.
        ASSERT_EQ(other.SetCompiledFormula(foreign, sizeof foreign, 0), 0u);
        EXPECT_EQ(b->Merge(static_cast<VkFormulaBody*>(other.GetBody())), ZERR_FORMULA_NOT_MERGED);
        EXPECT_EQ(thrownBy([&] { base.GetCompiledFormula(); }), VKERR_NOT_INITIALIZED_OBJECT);
        // A summary item needs a compiled form to go into, and the failed merge has removed it.
        // The formula would have to be set again before further changes.
        EXPECT_EQ(b->SetSummaryItem(G("$REF")), VKERR_NOT_INITIALIZED_OBJECT);
    }
    EXPECT_EQ(zphTestOpenHandles(), before) << "compiled blocks and contexts are all freed";
}

TEST_F(Formulas, TimeFunctionsAreFoundInTheText) {
    struct Case {
        const char* text;
        bool uses;
    } cases[] = {
        {"@Now", true},  {"x := @Today + 1", true}, {"@Yesterday", true}, {"@Tomorrow", true}, {"@Accessed", true},
        {"@Zone", true}, {"@Todayish", true},       {"Yesterday", false}, {"@Created", false}, {"\"@now\"", false},
    };
    // "@Todayish" counts because it begins with "@Today": the search does not ask for a whole
    // name. "Yesterday" without its sign does not count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VkFormula f(G(c.text));
        EXPECT_EQ(static_cast<VkFormulaBody*>(f.GetBody())->UsesTimeFunctions(), c.uses);
    }
    // A body without text simply answers false, where the getters for the compiled form throw.
    VkFormulaBody empty;
    EXPECT_FALSE(empty.UsesTimeFunctions());
}

TEST_F(IDTables, ThousandsOfIdsWalkedBothWays) {
    ZIDTABLE h = 0;
    ASSERT_EQ(zphIDCreate(4, &h), 0);
    std::set<ZNOTEID> ids;
    // The fixed seed makes each run draw the same ids and the same random positions, so a failure
    // can be repeated.
    std::mt19937 rng(133);
    // The ids are multiples of 4 from 4 to 400,000. A number drawn twice is inserted twice and
    // must succeed both times, while the set keeps one of it, so the loop runs until 4000
    // different ids exist.
    while (ids.size() < 4000) {
        ZNOTEID id = (rng() % 100000 + 1) * 4;
        ids.insert(id);
        ASSERT_EQ(zphIDInsert(h, id, nullptr), 0);
    }
    std::vector<ZNOTEID> sorted(ids.begin(), ids.end());
    uint32_t before = zphTestOpenHandles();
    // The object takes over the handle and destroys it in Close, so the test must not destroy it
    // too. The count above was taken with the table already open, which is why it drops by one
    // later.
    auto* table = new VkIDTable(h);
    ASSERT_EQ(table->GetCount(), sorted.size());
    for (uint32_t i = 0; i < sorted.size(); ++i) ASSERT_EQ((*table)[i], sorted[i]) << i;
    // The test compares before it decrements, so i runs from 3999 down to 0 and the unsigned index
    // never reaches the body wrapped around.
    for (uint32_t i = static_cast<uint32_t>(sorted.size()); i-- > 0;) ASSERT_EQ((*table)[i], sorted[i]) << i;
    for (int k = 0; k < 200; ++k) {
        uint32_t i = rng() % sorted.size();
        ASSERT_EQ((*table)[i], sorted[i]) << i;
    }
    EXPECT_EQ(thrownBy([&] { (*table)[table->GetCount()]; }), VKERR_SUBSCRIPT_RANGE);
    EXPECT_TRUE(table->IsPresent(sorted[17]));
    // The ids inserted so far are multiples of 4, so 3 can't be among them.
    EXPECT_FALSE(table->IsPresent(3));
    EXPECT_EQ(zphIDEntries(table->GetHandle()), sorted.size());

    // A change shows at once in the count and the positions.
    ASSERT_EQ(table->Insert(1), 0u);
    EXPECT_EQ(table->GetCount(), sorted.size() + 1);
    EXPECT_EQ((*table)[0], 1u);
    EXPECT_EQ((*table)[1], sorted[0]);
    ASSERT_EQ(table->Delete(sorted.back()), 0u);
    EXPECT_EQ((*table)[table->GetCount() - 1], sorted[sorted.size() - 2]);

    ASSERT_EQ(table->Close(), 0u);
    EXPECT_EQ(table->Close(), VKWARN_NOT_OPEN);
    EXPECT_EQ(zphTestOpenHandles(), before - 1) << "the C-interface table is destroyed";
    // After Close, methods with a status return the error, while the count and the subscript,
    // which return plain values, throw it.
    EXPECT_EQ(table->Insert(8), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(thrownBy([&] { table->GetCount(); }), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(thrownBy([&] { (*table)[0]; }), VKERR_NOT_INITIALIZED_OBJECT);
    delete table;
}

TEST_F(IDTables, SetOperationsFailuresAndAssertions) {
    // Uses EXPECT and not ASSERT, because the fatal form returns without a value and so can't
    // stand in a lambda that returns a handle.
    auto make = [](std::initializer_list<ZNOTEID> ids) {
        ZIDTABLE h = 0;
        EXPECT_EQ(zphIDCreate(4, &h), 0);
        for (ZNOTEID id : ids) EXPECT_EQ(zphIDInsert(h, id, nullptr), 0);
        return h;
    };
    VkIDTable table(make({4, 8}));
    ZIDTABLE other = make({8, 12, 16});
    // The union of 4, 8 and 8, 12, 16 has four ids, since 8 is held once. The highest, 16, is at
    // position 3.
    ASSERT_EQ(table.InsertTable(other), 0u);
    EXPECT_EQ(table.GetCount(), 4u);
    EXPECT_EQ(table[3], 16u);
    // Taking the same table out again leaves only 4. The 8 goes too although it was there from the
    // start, so this does not undo the insertion.
    ASSERT_EQ(table.DeleteTable(other), 0u);
    EXPECT_EQ(table.GetCount(), 1u);
    EXPECT_EQ(table[0], 4u);

    zphTestInjectStatus("zphIDInsert", 1, ZERR_NO_MEMORY);
    EXPECT_EQ(table.Insert(20), ZERR_NO_MEMORY);
    EXPECT_EQ(table.GetCount(), 1u);
    {
        VkThrowModeScope on(true);
        zphTestInjectStatus("zphIDDeleteAll", 1, ZERR_DISK);
        EXPECT_EQ(thrownBy([&] { table.DeleteAll(); }), ZERR_DISK);
    }
    ASSERT_EQ(table.DeleteAll(), 0u);
    EXPECT_EQ(table.GetCount(), 0u);

    // A broken precondition throws even though throw mode is off here. An id of 0, an empty table
    // and a handle of 0 are all refused this way, not by a status.
    EXPECT_EQ(thrownBy([&] { table.Insert(0); }), VKERR_ASSERTION_FAILED);
    ZIDTABLE empty = make({});
    EXPECT_EQ(thrownBy([&] { table.InsertTable(empty); }), VKERR_ASSERTION_FAILED);
    EXPECT_EQ(thrownBy([&] { table.DeleteTable(0); }), VKERR_ASSERTION_FAILED);
    // The set operations only read the other tables, which stay with the caller and are destroyed
    // here. The handle given to the constructor is not.
    zphIDDestroy(empty);
    zphIDDestroy(other);
}

TEST_F(SearchOptions, DefaultsAndValues) {
    VkSearchOptions o;
    EXPECT_TRUE(o.GetSinceTime().IsWildCard());
    EXPECT_TRUE(o.GetSecondTime().IsWildCard());
    EXPECT_EQ(o.EndTime.date, ZTIME_WILD);
    EXPECT_EQ(o.GetSearchNumber(), 0u);
    EXPECT_EQ(o.GetNoteClass(), 1u);
    // The value needs more than 16 bits: cut to a 16-bit word it would read back as 4.
    ASSERT_EQ(o.SetNoteType(0x10004), 0u);
    EXPECT_EQ(o.GetNoteClass(), 0x10004u);
    ZTIME end{};
    zphTimeNow(&end);
    ASSERT_EQ(o.SetEndTime(end), 0u);
    EXPECT_EQ(std::memcmp(&o.EndTime, &end, sizeof end), 0);
}

TEST_F(SearchOptions, FlagsPatternsSplitIntoThreeSets) {
    struct Case {
        const char* pattern;
        VKSTATUS status;
        const char *plus, *minus, *star;
    } cases[] = {
        {"", 0, "", "", ""},
        {"+", 0, "", "", ""},
        {"+s", 0, "s", "", ""},
        {"-FQMUGXWy#i@", 0, "", "FQMUGXWy#i@", ""},
        {"*sj", 0, "", "", "sj"},
        {"(+s-j*", 0, "s", "j", ""},
        {"(+-*W", 0, "", "", "W"},
        {"(+ab-cd*ef", 0, "ab", "cd", "ef"},
        {"(x+a-b*c", 0, "a", "b", "c"},
        {"(+é-ü*ß", 0, "é", "ü", "ß"},
        {"(", VKERR_INVALID_PARAMETER, "", "", ""},
        {"(abc", VKERR_INVALID_PARAMETER, "", "", ""},
        {"(+a*b-c", VKERR_INVALID_PARAMETER, "", "", ""},
        {"(-a+b*c", VKERR_INVALID_PARAMETER, "", "", ""},
        {"(+a-b", VKERR_INVALID_PARAMETER, "", "", ""},
        {")", VKERR_INVALID_PARAMETER, "", "", ""},
        {",", VKERR_INVALID_PARAMETER, "", "", ""},
        {"W", VKERR_INVALID_PARAMETER, "", "", ""},
    };
    // One object serves all cases, so what a pattern leaves behind could leak into the next one.
    VkSearchOptions o;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_EQ(o.SetFlagsPattern(G("(+x-y*z")), 0u);  // sets left over from before are emptied
        // With a parenthesis, plus, minus and star must all be present in that order, and letters
        // before the plus are skipped: "(x+a-b*c" gives a, b and c. Without one, the leading sign
        // sends the rest to a single set. A refused pattern empties the three sets but is itself
        // kept as the pattern.
        EXPECT_EQ(o.SetFlagsPattern(G(c.pattern)), c.status);
        EXPECT_EQ(str(o.GetFlagsPattern()), c.pattern);
        EXPECT_EQ(str(o.GetPlusLetters()), c.plus);
        EXPECT_EQ(str(o.GetMinusLetters()), c.minus);
        EXPECT_EQ(str(o.GetStarLetters()), c.star);
    }
    VkThrowModeScope on(true);
    EXPECT_EQ(thrownBy([&] { o.SetFlagsPattern(G("(")); }), VKERR_INVALID_PARAMETER);
}
