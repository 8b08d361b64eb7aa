// The value lists of id and code fields and the texts of stored values,
// against the engine's seed.

#include <gtest/gtest.h>

#include <QComboBox>

#include <cstdlib>
#include <memory>

#include "emailprofile/valuelists.h"
#include "platform/ui/ui.h"
#include "testsupport/engine.h"
#include "testsupport/profilefixture.h"
#include "testsupport/tempdir.h"

namespace {

// Turns a chooser into pairs of text and value, in display order, so that one comparison covers
// both. An entry without a numeric value reads as 0, because toInt gives 0 when it cannot convert.
std::vector<std::pair<std::string, int>> entries(const QComboBox& c) {
    std::vector<std::pair<std::string, int>> out;
    for (int i = 0; i < c.count(); ++i) out.emplace_back(c.itemText(i).toStdString(), c.itemData(i).toInt());
    return out;
}

class MabrickLists : public testsupport::ProfileTest {
protected:
    void SetUp() override {
        useConfig();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_NO_FATAL_FAILURE(logOn());
        // Drops the logon's requests, so that at(0) and the counts in the tests refer to the calls
        // under test.
        engine_->clearLog();
    }

    // Shared by all calls of one test and new for the next, as gtest builds a fresh fixture each
    // time.
    mabrick::ControllerKeys keys_;
};

TEST_F(MabrickLists, TheTextOfAStoredValue) {
    // Each number picks its own source for the text. An id that is not there, a text that is no
    // number and a field without a built-in list such as 101 all give an empty text, not an error.
    struct Case {
        int number;
        std::string value, text;
    } cases[] = {
        {-18, "2", "Semi-active"},
        {-11, "2", "Permanent"},
        {-3, "1", "DA-7"},
        {-4, "2", "LIBSRV2"},
        {-4, "9", ""},
        {-15, "4", "Quarter Year"},
        {-15, "7", ""},
        {-15, "0", ""},
        {-3, "99", ""},
        {-18, "x", ""},
        {101, "1", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mabrick::DisplayText(session_, c.number, c.value, keys_), c.text) << c.number << " " << c.value;
    // Refers to the first row: the stored value itself is the id that is looked up.
    EXPECT_EQ(engine_->requests("getLifeCyclePhaseDefinitionById").at(0).param("lifeCyclePhaseDefinitionID"), "2");

    engine_->clearLog();
    EXPECT_EQ(mabrick::DisplayText(session_, -18, "", keys_), "");
    EXPECT_TRUE(engine_->requests().empty());  // an empty value asks nothing
    pvo::com::ComError left(S_OK);
    // The lookups that found nothing must leave no error information behind for a later caller.
    EXPECT_FALSE(pvo::com::takeErrorInfo(left));
}

TEST_F(MabrickLists, TheBuiltInLists) {
    pvo::ui::UiCall ui;
    QComboBox units, phases, hosts, codes, authorities, failed;
    mabrick::FillBuiltInList(session_, -15, &units, keys_);
    EXPECT_EQ(units.count(), 6);
    EXPECT_EQ(units.itemText(5).toStdString(), "Year");
    // The value is the entry's position plus one: the sixth entry has 6, and 4 is "Quarter Year"
    // in the test above.
    EXPECT_EQ(units.itemData(5).toInt(), 6);
    mabrick::FillBuiltInList(session_, -18, &phases, keys_);
    EXPECT_EQ(entries(phases),
              (std::vector<std::pair<std::string, int>>{{"Active", 1}, {"Semi-active", 2}, {"Inactive", 3}}));
    mabrick::FillBuiltInList(session_, -4, &hosts, keys_);
    EXPECT_EQ(entries(hosts), (std::vector<std::pair<std::string, int>>{{"LIBSRV", 1}, {"LIBSRV2", 2}}));
    mabrick::FillBuiltInList(session_, -11, &codes, keys_);
    EXPECT_EQ(codes.count(), 2);
    mabrick::FillBuiltInList(session_, -3, &authorities, keys_);
    EXPECT_EQ(entries(authorities), (std::vector<std::pair<std::string, int>>{{"DA-7", 1}, {"DA-PERM", 2}}));
    auto q = engine_->requests("getLifeCyclePhaseDefinitionList");
    ASSERT_EQ(q.size(), 1u);
    // Start 0 with size 0 asks for the whole list, not for an empty block: all three phases came
    // back.
    EXPECT_EQ(q[0].param("blockStart"), "0");
    EXPECT_EQ(q[0].param("blockSize"), "0");
    // The lists filled above share one cache, so this handle is asked for once.
    EXPECT_EQ(engine_->requests("getLifeCycleDesignControllerAsString").size(), 1u);

    engine_->injectFault("getDisposalAuthorityList");
    mabrick::FillBuiltInList(session_, -3, &failed, keys_);
    // A failing server leaves the chooser empty and throws nothing, unlike
    // FillProfileAndDefaultLists, which passes the fault on.
    EXPECT_EQ(failed.count(), 0);
}

TEST_F(MabrickLists, PickListsTheUsersOwnElseTheFullOne) {
    pvo::ui::UiCall ui;
    QComboBox own, full, fallback;
    // JOE's group may use two of the departments.
    EXPECT_TRUE(mabrick::FillPickList(session_, tolvane::Variant::text("1"), &own, keys_));
    // Two of the three departments, under a true result that says the user's own list was used.
    // The entries carry no number, hence the zeros.
    EXPECT_EQ(entries(own), (std::vector<std::pair<std::string, int>>{{"Finance", 0}, {"Legal", 0}}));
    // The full list is asked for only when the user's own cannot be used.
    EXPECT_TRUE(engine_->requests("getPickListEntryList").empty());
    EXPECT_EQ(engine_->requests("getPickListEntryListForUser").at(0).param("userId"), "0");
    // No restriction on the keywords: the full list.
    EXPECT_FALSE(mabrick::FillPickList(session_, tolvane::Variant::i4(2), &full, keys_));
    EXPECT_EQ(full.count(), 3);
    // A user list that does not parse also gives the full list.
    engine_->injectResult("getPickListEntryListForUser", "<List><Item");
    // Pick list 1 again, this time with the reply cut off: the chooser now shows all three
    // departments, so an unreadable restriction widens the choice and does not empty it.
    EXPECT_FALSE(mabrick::FillPickList(session_, tolvane::Variant::i4(1), &fallback, keys_));
    EXPECT_EQ(fallback.count(), 3);
}

}  // namespace
