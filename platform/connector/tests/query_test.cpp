/*
 * Runs path queries through the connector against a test repository and checks which items come
 * back, in what order, and which error number a refused query raises. Each test stores its items
 * through the fixture's sessions, mostly as the same user who then queries, and compares the
 * returned pid strings with those noted when the items were added. Pids are compared as ordered
 * lists, so a change in result order fails a test just as a wrong match does. The last test reads
 * the store's query plans instead of results, to keep attribute comparisons on the value index.
 */
#include "platform/connector/query.h"
#include "platform/connector/rz.h"
#include "platform/connector/query.h"
#include "testsupport/repository.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using testsupport::TestRepository;

namespace {

// Holds one repository and two logged-on sessions, an administrator and an ordinary user.
class Queries : public ::testing::Test {
protected:
    void SetUp() override {
        admin_.connect("SRVA", "pvoadmin", TestRepository::password("pvoadmin").c_str(), "");
        joe_.connect("SRVA", "JOE", TestRepository::password("JOE").c_str(), "");
    }

    // Stores one item and returns its pid string. The local object is freed on return, so later
    // steps reach the item through the store by that pid.
    std::string add(RzDatastoreJop& ds, const char* type, std::vector<std::pair<const char*, RzAny>> values) {
        std::unique_ptr<RzDDO> item(ds.createDDO(type, RZ_KIND_ITEM));
        for (auto& [name, value] : values) item->setData(item->dataId("ATTR", name), value);
        item->add();
        return item->pidString().str();
    }

    // Returns the pids in the order the result collection yields them. The default max of "0" does
    // not cap the result at nothing: a query matching four rows returns four.
    std::vector<std::string> find(RzDatastoreJop& ds, const char* query, std::int32_t option = 2050,
                                  const char* max = "0") {
        // No array length is passed to evaluate, so the pair named End must stay last.
        RzNVPair options[] = {RzNVPair("MAX_RESULTS", RzAny(max)), RzNVPair("RETRIEVE_OPTION", RzAny(option)),
                              RzNVPair("End")};
        RzAny result = ds.evaluate(query, RZ_QUERY_PATH, options);
        std::vector<std::string> pids;
        // This refers into result, which therefore has to live until the iteration is done.
        rzCollection& found = result.asCollection();
        std::unique_ptr<rzIterator> it(found.createIterator());
        while (it->more()) pids.push_back(static_cast<RzDDO*>(it->next())->pidString().str());
        return pids;
    }

    // Gives 0 when the query is accepted, so a bad query that gets through shows up as a mismatch
    // with the expected number.
    std::uint32_t errorOf(const char* query) {
        try {
            find(admin_, query);
        } catch (const RzException& e) {
            return e.errorId();
        }
        return 0;
    }

    // Declared before the sessions so that it is built first and destroyed last; SetUp needs it in
    // place before connecting.
    TestRepository repo_;
    RzDatastoreJop admin_, joe_;
};

using V = std::vector<std::string>;

}  // namespace

TEST_F(Queries, RecordListsMatchWholeIdsOnly) {
    std::string a = add(joe_, "PvoEmail", {{"WendraID", RzAny("2::17:23:")}});
    std::string b = add(joe_, "PvoEmail", {{"WendraID", RzAny("1::117:")}});
    std::string c = add(joe_, "PvoGrouped", {{"Grp.WendraID", RzAny("1::17:")}});
    std::string d = add(joe_, "PvoDocument", {{"WendraID", RzAny("1::170:")}});
    add(joe_, "PvoPlain", {{"FlPlnCmpntNm", RzAny(":17:")}});  // no WendraID: never matches

    EXPECT_EQ(find(joe_, "/*[@WendraID LIKE \"%:17:%\"]"), (V{a, c}));
    EXPECT_EQ(find(joe_, "/PvoEmail[@WendraID LIKE \"%:17:%\"]"), (V{a}));
    EXPECT_EQ(find(joe_, "/PvoGrouped[@WendraID like \"%:17:%\"]"), (V{c}));
    // The underscore stands for exactly one character: "1::17:" fits, while "1::117:" and
    // "1::170:" have one too many.
    EXPECT_EQ(find(joe_, "/*[@WendraID LIKE \"1::1_:\"]"), (V{c}));
    EXPECT_EQ(find(joe_, "/*[@WendraID LIKE \"%:17\"]"), (V{}));  // the whole value must match
    EXPECT_EQ(find(joe_, "/*[@WendraID LIKE \"%:17_:\"]"), (V{d}));
    // Without its closing colon the pattern also fits d ("1::170:"), so three items match and the
    // limit of 2 keeps the first two.
    EXPECT_EQ(find(joe_, "/*[@WendraID LIKE \"%:17%\"]", 2050, "2"), (V{a, c}));
}

TEST_F(Queries, BookkeepingShapesWithNumbersTextsAndOr) {
    auto row = [&](std::int32_t acl, std::int32_t privSet, std::int16_t kind, const char* name) {
        return add(admin_, "PvoSecList",
                   {{"PvoAclCode", RzAny(acl)},
                    {"PvoPrivSetId", RzAny(privSet)},
                    {"PvoUserKind", RzAny(kind)},
                    {"PvoUserName", RzAny(name)}});
    };
    std::string r1 = row(7, 2, 1, "JOE"), r2 = row(8, 2, 1, "JOE"), r3 = row(8, 3, 2, "G1");
    std::string r4 = row(9, 2, 1, "DOMAIN\\JO\"E");

    EXPECT_EQ(find(admin_, "/PvoSecList[@PvoAclCode = 8]"), (V{r2, r3}));
    EXPECT_EQ(find(admin_, "/PvoSecList"), (V{r1, r2, r3, r4}));
    // r4 has the right set, kind and code 9, and drops out only by its name.
    EXPECT_EQ(find(admin_,
                   "/PvoSecList[@PvoPrivSetId = 2 AND @PvoUserKind = 1 AND @PvoUserName = \"JOE\" AND "
                   "(@PvoAclCode=7 OR @PvoAclCode=9)]"),
              (V{r1}));
    // AND binds tighter than OR, so this reads as 7 OR (8 AND kind 2). Taken left to right it
    // would lose r1, whose kind is 1.
    EXPECT_EQ(find(admin_, "/PvoSecList[@PvoAclCode=7 OR @PvoAclCode=8 AND @PvoUserKind=2]"), (V{r1, r3}));
    EXPECT_EQ(find(admin_, "/PvoSecList[(@PvoAclCode=7 OR @PvoAclCode=8) AND @PvoUserKind=1]"), (V{r1, r2}));
    EXPECT_EQ(find(admin_, "/PvoSecList[@PvoAclCode >= 8 and @PvoAclCode <> 9]"), (V{r2, r3}));
    EXPECT_EQ(find(admin_, "/PvoSecList[@PvoUserName = \"joe\"]"), (V{}));  // texts compare exactly
    // A doubled quote inside a literal stands for one quote, and the backslash is an ordinary
    // character.
    EXPECT_EQ(find(admin_, "/PvoSecList[@PvoUserName = \"DOMAIN\\JO\"\"E\"]"), (V{r4}));
    // Texts are ordered as well as matched: "G1" and "DOMAIN..." sort before "H", "JOE" after it.
    EXPECT_EQ(find(admin_, "/PvoSecList[@PvoUserName < \"H\"]"), (V{r3, r4}));
}

TEST_F(Queries, NestingIsBoundedWithAClearError) {
    // Code 12 equals the number tested in the innermost group at the 12-level limit. Each outer
    // group can then hold only through its kind=1 AND branch, so finding this row proves that all
    // levels are evaluated.
    std::string r = add(admin_, "PvoSecList", {{"PvoAclCode", RzAny(12)}, {"PvoUserKind", RzAny(std::int16_t{1})}});
    // "(@PvoAclCode=1 OR @PvoUserKind=1 AND (@PvoAclCode=2 OR ...))": each group holds both
    // operators, the deepest shape the store's statements must take.
    auto nested = [](std::size_t levels) {
        std::string q = "/PvoSecList[";
        for (std::size_t i = 1; i <= levels; ++i) q += "(@PvoAclCode=" + std::to_string(i) + " OR @PvoUserKind=1 AND ";
        q += "@PvoAclCode=0";
        return q + std::string(levels, ')') + "]";
    };
    EXPECT_EQ(find(admin_, nested(rzimpl::kMaxQueryNesting).c_str()), (V{r}));
    // One level too many and vastly too many must end in the same ordinary error.
    for (std::size_t levels : {rzimpl::kMaxQueryNesting + 1, std::size_t{7000}, std::size_t{100000}}) {
        SCOPED_TRACE(levels);
        try {
            find(admin_, nested(levels).c_str());
            ADD_FAILURE() << "no exception";
        } catch (const RzException& e) {
            EXPECT_EQ(e.errorId(), 7050u);
            std::string texts;
            for (std::int32_t i = 0; i < e.textCount(); ++i) texts += e.text(i).str() + "\n";
            EXPECT_NE(texts.find("nested deeper than 12 levels"), std::string::npos) << texts;
        }
    }
    // Groups that are opened and never closed are refused as well.
    EXPECT_EQ(errorOf(("/PvoSecList[" + std::string(100000, '(')).c_str()), 7050u);
}

TEST_F(Queries, AQuoteInALiteralCannotChangeTheQuery) {
    std::string r = add(admin_, "PvoSecItem", {{"PvoItemId", RzAny("PvoEmail.1")}});
    // A value that was not doubled ends the text early and is refused as a whole.
    EXPECT_EQ(errorOf("/PvoSecItem[@PvoItemId = \"x\" OR @PvoAclCode = 0 OR \"\"=\"\"]"), 7050u);
    // The same value with its quotes doubled is one text that matches nothing.
    EXPECT_EQ(find(admin_, "/PvoSecItem[@PvoItemId = \"x\"\" OR @PvoItemId != \"\"\"]"), (V{}));
    // Single quotes are plain characters within a double-quoted literal, so this is one long text
    // that no item holds.
    EXPECT_EQ(find(admin_, "/PvoSecItem[@PvoItemId = \"x' OR '1'='1\"]"), (V{}));
    // Shows that the item can be found, so the empty results above come from the literals.
    EXPECT_EQ(find(admin_, "/PvoSecItem[@PvoItemId = \"PvoEmail.1\"]"), (V{r}));
}

TEST_F(Queries, ChildComponentsOfTheConfigurationItem) {
    std::unique_ptr<RzDDO> cfg(admin_.createDDO("Pvoconfig", RZ_KIND_ITEM));
    cfg->setData(cfg->dataId("ATTR", "Pvokey"), RzAny("SystemConfig"));
    // Children added through this reference belong to the item's own collection; no setData call
    // is needed before add.
    rzCollection& kids = cfg->getData(cfg->dataId("Pvovalue")).asCollection();
    for (const char* v : {"LibSer#@#a", "MolHost#@#b", "Outlook#@#PvoEmail"}) {
        RzDDO* child = admin_.createChildDDO("Pvoconfig", "Pvovalue");
        child->setData(1, RzAny(v));
        kids.addElement(child);
    }
    cfg->add();
    // A second item of the type without children, so the key condition has something to exclude.
    add(admin_, "Pvoconfig", {{"Pvokey", RzAny("Other")}});

    // Every user reads it; the children come in their collection order.
    EXPECT_EQ(find(joe_, "/Pvoconfig[@Pvokey=\"SystemConfig\"]"), (V{cfg->pidString().str()}));
    RzNVPair options[] = {RzNVPair("MAX_RESULTS", RzAny("0")), RzNVPair("RETRIEVE_OPTION", RzAny(2050)),
                          RzNVPair("End")};
    // The second path step returns the children of the matching item instead of the item itself.
    RzAny children = joe_.evaluate("/Pvoconfig[@Pvokey=\"SystemConfig\"]/Pvovalue", RZ_QUERY_PATH, options);
    ASSERT_EQ(children.asCollection().count(), 3);
    // Positions count from 1, so 3 is the last child.
    RzDDO* last = static_cast<RzDDO*>(children.asCollection().elementAt(3));
    EXPECT_EQ(last->objectType(), "Pvovalue");
    EXPECT_EQ(last->getData(1).asString(), "Outlook#@#PvoEmail");
    EXPECT_EQ(find(joe_, "/Pvoconfig[@Pvokey = \"None\"]"), (V{}));

    // Deleting the root takes its children.
    cfg->del();
    EXPECT_EQ(find(joe_, "/Pvoconfig/Pvovalue"), (V{}));
}

TEST_F(Queries, BadQueriesAreRefusedBeforeAnythingRuns) {
    struct Case {
        const char* query;
        std::uint32_t error;
    };
    // Malformed text gives 7050, as does a number too large for 32 bits; an unknown type,
    // attribute or child name gives 7051; a value or operator that does not suit the attribute's
    // type gives 7052. The final case has a valid first term, so each term must be checked.
    for (const Case& c : {Case{"PvoEmail", 7050}, Case{"/PvoEmail[", 7050}, Case{"/PvoEmail[@Wendra = \"yes]", 7050},
                          Case{"/PvoEmail[@Wendra = \"yes\"] x", 7050}, Case{"/PvoEmail[@Wendra == 1]", 7050},
                          Case{"/PvoEmail[@Wendra LIKE 1]", 7050}, Case{"/PvoEmail[@PvoAclCode = 99999999999]", 7050},
                          Case{"/NoType", 7051}, Case{"/JopBASE", 7051}, Case{"/PvoEmail[@NoAttr = 1]", 7051},
                          Case{"/Pvoconfig/NoChild", 7051}, Case{"/PvoEmail[@Wendra = 1]", 7052},
                          Case{"/PvoSecList[@PvoAclCode = \"1\"]", 7052}, Case{"/PvoSecInfo[@TIMESTAMP = 1]", 7052},
                          Case{"/PvoSecList[@PvoUserName LIKE \"%\" AND @PvoAclCode LIKE \"1\"]", 7052}}) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(errorOf(c.query), c.error);
    }
    RzNVPair noEnd[] = {RzNVPair("MAX_RESULTS", RzAny("0")), RzNVPair("End")};
    EXPECT_THROW(admin_.evaluate("/PvoEmail", 3, noEnd), RzException);
    // A misspelled option name is refused, not ignored.
    RzNVPair unknown[] = {RzNVPair("MAXRESULTS", RzAny("0")), RzNVPair("End")};
    try {
        admin_.evaluate("/PvoEmail", RZ_QUERY_PATH, unknown);
        ADD_FAILURE();
    } catch (const RzException& e) {
        EXPECT_EQ(e.errorId(), 7003u);
    }
}

TEST_F(Queries, ReadForUpdateChecksOutAllOrNone) {
    std::string a = add(joe_, "PvoEmail", {{"Wendra", RzAny("no")}});
    std::string b = add(joe_, "PvoEmail", {{"Wendra", RzAny("no")}});
    RzDatastoreJop ann;
    ann.connect("SRVA", "ANN", TestRepository::password("ANN").c_str(), "");
    std::unique_ptr<RzDDO> held(ann.createDDO(b.c_str()));
    ann.checkOut(held.get());
    try {
        // With this option value the query also checks out what it finds. ANN holds b, so the
        // whole query fails although a is free.
        find(joe_, "/PvoEmail[@Wendra = \"no\"]", 18434);
        ADD_FAILURE();
    } catch (const RzException& e) {
        EXPECT_EQ(e.errorId(), 7030u);
    }
    std::unique_ptr<RzDDO> first(ann.createDDO(a.c_str()));
    ann.checkOut(first.get());  // the refused query checked nothing out
    ann.checkIn(first.get());
    // Both items must be free again before the query below can take them.
    ann.checkIn(held.get());

    EXPECT_EQ(find(joe_, "/PvoEmail[@Wendra = \"no\"]", 18434), (V{a, b}));
    // The successful query left a checked out to JOE, so ANN is now refused.
    EXPECT_THROW(ann.checkOut(first.get()), RzException);
}

TEST_F(Queries, AttributeComparisonsVisitOnlyTheObjectsTheValueIndexFinds) {
    for (const char* q : {"/PvoSecList[@PvoAclCode = 8]", "/PvoSecItem[@PvoItemId = \"PvoEmail.1\"]",
                          "/PvoSecList[@PvoPrivSetId = 2 AND @PvoUserKind = 1 AND @PvoUserName = \"JOE\"]",
                          "/PvoSecList[@PvoUserKind = 1 AND (@PvoAclCode = 7 OR @PvoAclCode = 9)]",
                          "/PvoSecList[@PvoAclCode >= 8]", "/Pvoconfig[@Pvokey=\"SystemConfig\"]"}) {
        SCOPED_TRACE(q);
        std::string plan;
        bool driven = false;
        for (const auto& line : rzimpl::explainQuery(admin_, q)) {
            plan += line + "\n";
            // A plan line that starts with this prefix and looks up by id means objects are
            // fetched one by one for ids already found, not walked through.
            if (line.rfind("SEARCH o ", 0) == 0 && line.find("id=?") != std::string::npos) driven = true;
        }
        EXPECT_TRUE(driven) << plan;
        EXPECT_EQ(plan.find("SCAN "), std::string::npos) << plan;
        // The text stops before the operator so that it fits both equality and range conditions
        // such as >= 8.
        EXPECT_NE(plan.find("attr_values_attr (attr_id=? AND value"), std::string::npos) << plan;
    }
    // A LIKE cannot use the index: every object of the type is still visited, by its type's index.
    std::string like;
    for (const auto& line : rzimpl::explainQuery(admin_, "/PvoEmail[@WendraID LIKE \"%:17:%\"]")) like += line;
    EXPECT_EQ(like.find("SCAN "), std::string::npos) << like;
}
