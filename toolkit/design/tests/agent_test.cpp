// Agents over real notes of a stand-in database: every trigger and program kind saved
// and reopened equal, the old one-letter format read and kept or converted, the
// server-name and new-mail rules, and the handle's refusals.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "testsupport/tempdir.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vknotearray.h"
#include "toolkit/cppapi/vkview.h"
#include "toolkit/design/recbytes.h"
#include "toolkit/design/vkagent.h"
#include "toolkit/design/vksearchrec.h"

namespace {

using testsupport::GroupwareItem;

// A null VkString becomes "", so a test cannot tell null from empty through this helper. The
// length comes from the byte count, so the text needs no terminator.
std::string str(const VkString& s) { return s.IsNull() ? "" : std::string(s.GetTextPtr(), s.GetByteCount()); }

// Makes a text-list item even when there is a single entry. `letter` below makes plain text
// instead, the type these tests use for the one-letter items of the old format.
GroupwareItem text(const char* name, const std::vector<std::string>& list, std::uint16_t flags = ZITEM_SUMMARY) {
    return {name, flags, ZTYPE_TEXT_LIST, layer::textList(list)};
}

GroupwareItem letter(const char* name, char c) { return {name, ZITEM_SUMMARY, ZTYPE_TEXT, std::string(1, c)}; }

// A schedule record of a user-started agent.
GroupwareItem info(std::uint16_t version = 1) {
    // A zeroed record of 102 bytes with three 16-bit fields filled in: the version at offset 0 and
    // the value 4 at offsets 2 and 4. Version 1 opens, while a test below passes 2 to see the
    // record refused as corrupt.
    std::string r(102, '\0');
    vkrec::set16(&r[0], version);
    vkrec::set16(&r[2], 4);
    vkrec::set16(&r[4], 4);
    return {"$AssistInfo", ZITEM_SIGN, ZTYPE_ASSISTANT_INFO, r};
}

// Copies the compiled bytes by their size, so zero bytes inside them survive and the result
// outlives the local formula object.
std::string compiled(const char* formula) {
    VkFormula f(formula);
    return std::string(static_cast<const char*>(f.GetCompiledFormula()), f.GetCompiledSize());
}

// Fixture with one fresh database per test. Tests write raw notes with `note` or `current`, open
// them through the class under test, and then look at the stored items directly through the note
// handle, so a save is judged by what is in the note and not only by the cached fields.
class Agents : public Layer {
protected:
    // The settings text goes on to Layer. JavaRelease at the end of the document uses it to choose
    // the server release.
    explicit Agents(const std::string& settings = "") : Layer(settings) {}
    void SetUp() override {
        // The base class goes first, because buildDatabase needs its session.
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"agents.hzf", "Agents", {}, "", ""}, &db_);
    }
    void TearDown() override {
        // Throw mode is switched off first, so a test that turned it on cannot make the cleanup
        // throw. The database is then closed and its handle replaced by an empty one before the
        // base class tears down.
        VkSetThrowMode(false);
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }
    // Returns the note ID. The items are stored as given, with no check by the agent classes,
    // which is what lets tests write damaged and old-format agents.
    std::uint32_t note(const std::vector<GroupwareItem>& items, std::uint16_t cls = ZNOTE_CLASS_FILTER) {
        return testsupport::buildNote(db_, {cls, items});
    }
    // A current-format agent that a user starts.
    std::uint32_t current(const char* title, std::vector<GroupwareItem> more = {}) {
        // The smallest set of items that opens as an agent in the current format. Extra items are
        // appended after these, so `more` should not repeat one of the four names, or the note
        // would hold that item twice.
        std::vector<GroupwareItem> items{text("$TITLE", {title}), text("$Flags", {"f3"}), info(),
                                         text("$AssistFlags", {"E"})};
        items.insert(items.end(), more.begin(), more.end());
        return note(items);
    }
    // By its name, or by the name in parentheses of a hidden agent.
    VKSTATUS open(const char* name, VkAgent* agent) {
        // A nonzero status from the first lookup leads to a second one with parentheses: "Hidden"
        // is tried as is and then as "(Hidden)". If both fail, the caller gets the status of the
        // second.
        if (db_.GetAgent(VkString(name), agent))
            if (VKSTATUS s = db_.GetAgent(VkString(("(" + std::string(name) + ")").c_str()), agent)) return s;
        // Finding an agent does not open it. Without this call the setters answer
        // VKERR_NOTE_NOT_OPEN, as the handle test shows.
        return agent->Open(0);
    }
    // Needs an open agent, since the body pointer is used without a check. The item helpers below
    // go through this method and share the condition.
    ZNOTEHANDLE handle(const VkAgent& agent) { return agent.GetAgentBody()->GetNoteHandle(); }
    std::vector<std::string> entries(const VkAgent& agent, const char* item) {
        std::vector<std::string> out;
        // Nothing is collected when the count is zero, so a comparison with {} holds for an item
        // without entries as well as for one that is absent. The buffer is cleared for each entry,
        // so no rest of a longer one can show through.
        for (std::uint16_t i = 0, n = zphItemGetTextListCount(handle(agent), item); i < n; ++i) {
            char buf[512] = {};
            zphItemGetTextListEntry(handle(agent), item, i, buf, sizeof buf);
            out.emplace_back(buf);
        }
        return out;
    }
    bool has(const VkAgent& agent, const char* item) {
        // Only the status matters here, so the four output pointers are null. Zero means that the
        // item was found.
        return zphItemInfo(handle(agent), item, std::uint16_t(std::strlen(item)), nullptr, nullptr, nullptr, nullptr) ==
               0;
    }
    // The lookup status is dropped, so the caller must know that the item exists. The Java test
    // uses the result to delete an item before appending its replacement.
    ZBLOCKID itemOf(const VkAgent& agent, const char* name) {
        ZBLOCKID item{};
        zphItemInfo(handle(agent), name, std::uint16_t(std::strlen(name)), &item, nullptr, nullptr, nullptr);
        return item;
    }
    // How many items of the name the note holds.
    int count(const VkAgent& agent, const char* name) {
        int n = 0;
        ZBLOCKID item{};
        // Finds the first item and then asks for the next one after it, with `item` serving as
        // both the starting point and the result, until a status other than zero ends the walk.
        // Unlike `has`, this reveals a save that appended a second item instead of replacing the
        // first.
        for (ZSTATUS s =
                 zphItemInfo(handle(agent), name, std::uint16_t(std::strlen(name)), &item, nullptr, nullptr, nullptr);
             s == 0; s = zphItemInfoNext(handle(agent), item, name, std::uint16_t(std::strlen(name)), &item, nullptr,
                                         nullptr, nullptr))
            ++n;
        return n;
    }
    // Gives only the first entry of the list, or "" when there is none, so searching the result
    // for a letter needs no separate check for a missing item.
    std::string flags(const VkAgent& agent) {
        auto e = entries(agent, "$Flags");
        return e.empty() ? "" : e[0];
    }

    VkDatabase db_;
};

// The items of a stored Java agent whose code record holds the two texts and no files.
std::vector<GroupwareItem> javaProgram(const std::string& text1, const std::string& text2) {
    // The fixed part takes 18 bytes. Offset 2 holds the length of the whole record: for "Hello"
    // and "Main.java" that is 18 + 5 + 9 + 4 = 36. Offsets 4 and 6 hold the lengths of the two
    // texts, which follow the fixed part directly. The two lengths of 2 at offsets 8 and 10
    // account for the four zero bytes at the end.
    std::string record(18, '\0');
    vkrec::set16(&record[0], 0xFF93);
    vkrec::set16(&record[2], std::uint16_t(18 + text1.size() + text2.size() + 4));
    vkrec::set16(&record[4], std::uint16_t(text1.size()));
    vkrec::set16(&record[6], std::uint16_t(text2.size()));
    vkrec::set16(&record[8], 2);
    vkrec::set16(&record[10], 2);
    record += text1 + text2 + std::string(4, '\0');
    // The same number as the 0xFF93 at the start of the record, here stored as the raw bytes of a
    // double because the item is of number type.
    double kind = 65427;
    std::string number(sizeof kind, '\0');
    std::memcpy(&number[0], &kind, sizeof kind);
    // The action item starts with two bytes of its own before the record, so an offset within the
    // record is 2 higher within the item. The Java record test relies on this when it patches a
    // length.
    return {{"$AssistAction", ZITEM_SIGN, ZTYPE_ACTION, std::string("\x81\x02", 2) + record},
            {"$AssistType", ZITEM_SIGN | ZITEM_SUMMARY, ZTYPE_NUMBER, number}};
}

// The cached fields that must survive a save and a reopening.
struct Snapshot {
    // The initializer in `of` is positional, so a new field has to be put at the same place there,
    // and it only counts once it is also added to operator==.
    std::uint32_t agentType, trigger, searchType, intervalType, interval, time1, time2, scheduleFlags, agentFlags;
    std::uint32_t formulaKind, criteria;
    std::string name, program;

    // Bit 0x001 of the agent flags is masked out, so a difference in that bit alone does not fail
    // a comparison. The query and the simple actions may have no body; they count as 0 then, and
    // GetCount is not called on them.
    static Snapshot of(VkAgentBody* b) {
        Snapshot s{b->AgentType,
                   b->GetTrigger(),
                   b->SearchType,
                   b->IntervalType,
                   b->Interval,
                   b->Time1,
                   b->Time2,
                   b->ScheduleFlags,
                   b->AgentFlags & ~0x001u,
                   b->FormulaKind,
                   b->Query.GetBody() ? b->Query.GetCount() : 0,
                   str(b->Name),
                   ""};
        // Reads only the member that belongs to the agent type. Simple actions are compared by
        // their number alone, and the two Java texts are joined, for instance "Main.class/code".
        // Another type leaves the program empty.
        switch (b->AgentType) {
            case 1: s.program = str(b->Formula.GetText()); break;
            case 2: s.program = str(b->Script.GetSource()); break;
            case 3: s.program = std::to_string(b->SimpleActions.GetBody() ? b->SimpleActions.GetCount() : 0); break;
            case 5: s.program = str(b->Java.GetText1()) + "/" + str(b->Java.GetText2()); break;
        }
        return s;
    }
    bool operator==(const Snapshot& o) const {
        return agentType == o.agentType && trigger == o.trigger && searchType == o.searchType &&
               intervalType == o.intervalType && interval == o.interval && time1 == o.time1 && time2 == o.time2 &&
               scheduleFlags == o.scheduleFlags && agentFlags == o.agentFlags && formulaKind == o.formulaKind &&
               criteria == o.criteria && name == o.name && program == o.program;
    }
};

// GoogleTest finds this operator through the type's namespace and prints both snapshots with it
// when EXPECT_EQ fails, instead of dumping raw bytes.
std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
    return out << "type " << s.agentType << " trigger " << s.trigger << " interval " << s.intervalType << "/"
               << s.interval << " times " << s.time1 << "/" << s.time2 << " flags " << s.scheduleFlags << "/"
               << s.agentFlags << " kind " << s.formulaKind << " criteria " << s.criteria << " name " << s.name
               << " program " << s.program;
}

}  // namespace

// Crosses 22 trigger codes with 4 program kinds, which gives 88 agents in one database. Each is
// changed through the setters, saved, closed and read back through a new handle, so the second
// snapshot comes from the stored items and not from the first body.
TEST_F(Agents, EveryTriggerAndProgramKindIsSavedAndReopenedEqual) {
    VkSimpleActions actions;
    const unsigned char records[] = {0x81, 0x02, 0x88, 0x06, 0, 0, 0, 0};
    ASSERT_EQ(actions.ReadRecords(records, sizeof records), 0u);

    for (std::uint32_t code = 0; code <= 21; ++code) {
        // These are the AgentType values that Snapshot::of tells apart: formula, script, simple
        // actions and Java. The value 4 has no case there and is left out here.
        for (std::uint32_t kind : {1u, 2u, 3u, 5u}) {
            SCOPED_TRACE("trigger " + std::to_string(code) + " program " + std::to_string(kind));
            std::string name = "A" + std::to_string(code) + "_" + std::to_string(kind);
            current(name.c_str());
            VkAgent agent;
            ASSERT_EQ(open(name.c_str(), &agent), 0u);
            VkAgentBody* body = agent.GetAgentBody();
            ASSERT_NE(body, nullptr);
            ASSERT_EQ(agent.SetTrigger(code), 0u);
            // Code 0 gets an explicit interval as well, given as hours and minutes: 0 and 45.
            if (code == 0) {
                ASSERT_EQ(agent.SetInterval(0, 45), 0u);
            }
            switch (kind) {
                // With false as the last argument the setters change only the cached body, and the
                // later Save writes it. SetJava has no such argument; its null pointer means that
                // no copy of the stored program is wanted.
                case 1: ASSERT_EQ(body->SetFormula(VkFormula("SELECT @All"), 2, false), 0u); break;
                case 2:
                    ASSERT_EQ(body->SetHevraScript(VkHevraScript(VkString("Sub Initialize\nEnd Sub")), false), 0u);
                    break;
                case 3: ASSERT_EQ(body->SetSimpleActions(actions, false), 0u); break;
                case 5:
                    ASSERT_EQ(body->SetJava(VkAgentJava(VkString("Main.class"), VkString("code"), VkText(), nullptr),
                                            nullptr),
                              0u);
                    break;
            }
            // Two criteria of different kinds, so the snapshot's criteria count is 2 and a lost
            // one shows up after reopening.
            VkSearches query;
            query.Append(VkSearchByPlainText(VkString("budget")));
            query.Append(VkSearchByAuthor(
                [] {
                    VkText t;
                    t.Append(VkString("Ann"));
                    return t;
                }(),
                1));
            ASSERT_EQ(body->SetQuery(query, false), 0u);
            // Taken after the last setter and before Save. It records what the body holds,
            // including anything the setters derived, rather than the values passed in.
            Snapshot before = Snapshot::of(body);
            ASSERT_EQ(agent.Save(0), 0u);
            agent.Close();

            VkAgent again;
            ASSERT_EQ(open(name.c_str(), &again), 0u);
            EXPECT_EQ(Snapshot::of(again.GetAgentBody()), before);
            // The agent already had a title and a schedule record before the save, so a count of 1
            // shows that saving replaced them and did not add second items.
            for (const char* item : {"$AssistInfo", "$AssistQuery", "$AssistAction", "$AssistType", "$TITLE"})
                EXPECT_EQ(count(again, item), 1) << item;
            // The item holds TriggerType as decimal text. That is a coarser number than the code
            // SetTrigger takes: the old-format tests read a daily agent as TriggerType 1 but
            // GetTrigger 6.
            EXPECT_EQ(entries(again, "$AssistTrigger"),
                      std::vector<std::string>{std::to_string(again.GetAgentBody()->TriggerType)});
            // Only one enabled before-new-mail agent may exist: disable it for the next kind.
            if (code == 18) {
                // Without this the next kind with code 18 would be refused with
                // VKERR_NEW_MAIL_AGENT_TWICE. The flag is changed directly in the body, and an
                // agent that counts as unchanged does not get its items rewritten, so a setter
                // call goes with it to make the save write.
                again.GetAgentBody()->AgentFlags &= ~VkAgentBody::kEnabled;
                again.GetAgentBody()->SetComment(VkString("off"), false);
                ASSERT_EQ(again.Save(0), 0u);
            }
            again.Close();
        }
    }
}

// Each note lacks one item or carries one damaged record. The notes are opened by ID as plain
// VkNote objects, because an agent without a title could not be looked up by name.
TEST_F(Agents, ReadingRefusesDamagedAgents) {
    struct Case {
        const char* what;
        std::vector<GroupwareItem> items;
        VKSTATUS status;
    };
    // The query bytes contain zeros, so that string is built with its length of 10; without it the
    // text would end at the first zero.
    const std::vector<Case> cases = {
        {"no title", {text("$Flags", {"f3"}), info(), text("$AssistFlags", {"E"})}, VKERR_AGENT_NO_NAME},
        {"record version 2",
         {text("$TITLE", {"V2"}), text("$Flags", {"f3"}), info(2), text("$AssistFlags", {""})},
         VKERR_CORRUPT},
        {"no agent letters", {text("$TITLE", {"NoLetters"}), text("$Flags", {"f3"}), info()}, VKERR_CORRUPT},
        {"foreign query record",
         {text("$TITLE", {"Q"}),
          text("$Flags", {"f3"}),
          info(),
          text("$AssistFlags", {""}),
          {"$AssistQuery", ZITEM_SIGN, ZTYPE_QUERY, std::string("\x81\x06\0\0\0\0\x84\xFF\x04\0", 10)}},
         VKERR_CORRUPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VkNote plain(&db_, note(c.items));
        EXPECT_EQ(plain.Open(0), c.status);
        // A refused open must not leave a half-read body behind.
        EXPECT_EQ(plain.GetBody(), nullptr);
    }
}

// The parentheses belong to the stored title only. Reading strips them from Title and Name, and
// saving with trigger 17 writes them again, so code working with the body sees "Hidden" while the
// note keeps "(Hidden)".
TEST_F(Agents, TitlesInParenthesesAndTheFlagsOfAPrivateAgent) {
    current("(Hidden)");
    VkAgent agent;
    ASSERT_EQ(open("Hidden", &agent), 0u);
    VkAgentBody* b = agent.GetAgentBody();
    EXPECT_EQ(str(b->Title), "Hidden");
    EXPECT_EQ(str(b->Name), "Hidden");
    // Besides choosing the trigger, this call makes the body count as changed, so the two direct
    // field assignments below are written by the same Save.
    ASSERT_EQ(agent.SetTrigger(17), 0u);
    b->AgentFlags |= VkAgentBody::kPrivate;
    b->DesignTemplateName = VkString("Template");
    ASSERT_EQ(agent.Save(0), 0u);
    EXPECT_EQ(entries(agent, "$TITLE"), std::vector<std::string>{"(Hidden)"});
    // The note began with "E" alone; the save added the other two letters.
    EXPECT_EQ(entries(agent, "$AssistFlags"), std::vector<std::string>{"EHP"});
    EXPECT_FALSE(has(agent, "$Class"));
    EXPECT_NE(flags(agent).find('V'), std::string::npos);
    // The class is part of the note header and not an item, so `has` and `entries` cannot show it.
    std::uint16_t cls = 0;
    zphNoteGetHeader(handle(agent), ZNOTE_FIELD_CLASS, &cls);
    EXPECT_EQ(cls, 0x1200);

    // A parenthesised name followed by an alias is not balanced and stays whole.
    current("(One)|Two");
    VkAgent other;
    // The lookup takes the name part without its alias. It succeeds at the first attempt, since
    // the parentheses are part of the name here.
    ASSERT_EQ(open("(One)", &other), 0u);
    EXPECT_EQ(str(other.GetAgentBody()->Name), "(One)");
    EXPECT_EQ(str(other.GetAgentBody()->Alias), "Two");

    // Clearing a letter removes it, and setting it appends it at the end, so "EP" becomes "P" and
    // then "PE". The original order is not restored, and code comparing whole letter strings has
    // to allow for that.
    std::string letters = "EP";
    VkSetFlagLetter(&letters, 'E', false);
    EXPECT_EQ(letters, "P");
    VkSetFlagLetter(&letters, 'E', true);
    EXPECT_EQ(letters, "PE");
}

// Follows one agent through three openings: read from the old items, changed in a way they can
// express, and changed in a way they cannot. FitsOldFormat tells the two kinds of change apart,
// and Save picks the format accordingly.
TEST_F(Agents, OldFormatIsKeptWhileItFitsAndConvertedWhenNot) {
    std::string formula = compiled("FIELD Seen := 1");
    note({text("$TITLE", {"Nightly"}),
          text("$Flags", {"M"}),
          letter("$Type", '1'),
          letter("$Period", '1'),
          letter("$Operation", '0'),
          {"$Formula", ZITEM_SIGN, ZTYPE_FORMULA, formula},
          letter("$Query", 'x'),
          text("$MachineName", {"CN=Server"})});
    // Set before the agent is opened, because the old items carry no hour and the start time is
    // taken from this setting while reading.
    zphSetEnvText("DailyMacrosHour", "5");
    VkAgent agent;
    ASSERT_EQ(open("Nightly", &agent), 0u);
    VkAgentBody* b = agent.GetAgentBody();
    EXPECT_EQ(b->AgentType, 1u);
    EXPECT_EQ(b->GetTrigger(), 6u);
    // Times are hundredths of a second since midnight, so one hour is 360000. The start is 5:00,
    // and the end of 8280000 is 23 * 360000, or 23:00.
    EXPECT_EQ(b->Time1, 5u * 360000);
    EXPECT_EQ(b->Time2, 8280000u);
    EXPECT_TRUE(b->AgentFlags & VkAgentBody::kOldFormat);
    EXPECT_EQ(str(b->ServerName), "CN=Server");
    // The single letter item "$Query" is read as exactly one criterion. That is why adding a
    // second one later forces the conversion.
    ASSERT_EQ(b->Query.GetCount(), 1u);
    EXPECT_TRUE(b->FitsOldFormat());

    // Saved after a change it stays in the old format: letters, no schedule record.
    ASSERT_EQ(b->SetComment(VkString("runs at night"), false), 0u);
    ASSERT_EQ(agent.Save(0), 0u);
    EXPECT_FALSE(has(agent, "$AssistInfo"));
    EXPECT_EQ(entries(agent, "$Type"), std::vector<std::string>{"1"});
    // The note had no "$Scan" item at first, so this letter was written by the save, derived from
    // the fields of the body.
    EXPECT_EQ(entries(agent, "$Scan"), std::vector<std::string>{"5"});
    EXPECT_EQ(entries(agent, "$Period"), std::vector<std::string>{"1"});
    EXPECT_EQ(entries(agent, "$Query"), std::vector<std::string>{"x"});
    EXPECT_TRUE(has(agent, "$AssistVersion"));
    agent.Close();

    // A second criterion does not fit the old items: the agent moves to the current format.
    VkAgent again;
    // Opened again from the items just written, which also shows that the comment and the one
    // criterion survive in the old format.
    ASSERT_EQ(open("Nightly", &again), 0u);
    b = again.GetAgentBody();
    EXPECT_EQ(str(b->Comment), "runs at night");
    ASSERT_EQ(b->Query.GetCount(), 1u);
    VkSearches more = b->Query;
    more.Append(VkSearchInFolder(VkString("Nowhere")));
    // The setter accepts a folder that does not exist. Folder names are compared with the database
    // only when the agent is saved.
    ASSERT_EQ(b->SetQuery(more, false), 0u);
    EXPECT_FALSE(b->FitsOldFormat());
    EXPECT_EQ(again.Save(0), VKERR_FOLDER_SEARCH_MISSING);  // the folder must exist
    // After the refusal the query is built anew from the first criterion and a plain text search.
    // The count stays at 2, so the agent still does not fit the old format, but nothing in the
    // query names a folder any more.
    VkSearches plain = b->Query;
    VkSearches fixed;
    fixed.Append(plain[0]);
    fixed.Append(VkSearchByPlainText(VkString("second")));
    ASSERT_EQ(b->SetQuery(fixed, false), 0u);
    ASSERT_EQ(again.Save(0), 0u);
    EXPECT_TRUE(has(again, "$AssistInfo"));
    // Conversion has to remove the old letters as well as write the new records, or the note would
    // describe the agent in both formats.
    EXPECT_FALSE(has(again, "$Type"));
    EXPECT_FALSE(has(again, "$Query"));
    again.Close();
    VkAgent current;
    ASSERT_EQ(open("Nightly", &current), 0u);
    // The schedule read from letters must mean the same in the current format: daily is still code
    // 6.
    EXPECT_EQ(current.GetAgentBody()->GetTrigger(), 6u);
    EXPECT_EQ(current.GetAgentBody()->Query.GetCount(), 2u);
    EXPECT_FALSE(current.GetAgentBody()->AgentFlags & VkAgentBody::kOldFormat);
}

// Each agent starts with "CN=Kept" in "$MachineName", so the outcome shows whether a save removed
// the item, replaced it or left it alone. An empty expected list stands for no entries.
TEST_F(Agents, ServerNameAndNewMailRules) {
    struct Case {
        const char* what;
        std::uint32_t trigger;
        bool chooseServer;
        // Null and "" are different cases: null skips SetServerName and keeps the stored name,
        // while "" calls it and makes the save write the user's name.
        const char* serverName;  // null: not set
        std::vector<std::string> machineName;
    };
    const std::vector<Case> cases = {
        {"user-started agents have none", 16, false, "CN=S", {}},
        {"scheduled with a name", 2, false, "CN=S", {"CN=S"}},
        {"chosen when enabled", 2, true, "CN=S", {}},
        {"cleared: the user's name", 20, false, "", {"user-of-test"}},
        {"unchanged name left alone", 2, false, nullptr, {"CN=Kept"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "S" + std::to_string(n++);
        current(name.c_str(), {text("$MachineName", {"CN=Kept"})});
        VkAgent agent;
        ASSERT_EQ(open(name.c_str(), &agent), 0u);
        ASSERT_EQ(agent.SetTrigger(c.trigger), 0u);
        ASSERT_EQ(agent.SetChooseServerWhenEnabled(c.chooseServer ? 1 : 0), 0u);
        if (c.serverName) {
            ASSERT_EQ(agent.SetServerName(VkString(c.serverName)), 0u);
        }
        ASSERT_EQ(agent.Save(0), 0u);
        std::vector<std::string> expected = c.machineName;
        // The session's user name is known only at run time, so the table holds a marker that is
        // exchanged for the real name here.
        if (expected == std::vector<std::string>{"user-of-test"}) expected = {str(session_->GetUserName())};
        EXPECT_EQ(entries(agent, "$MachineName"), expected);
    }

    // Only one enabled before-new-mail agent, and never a private one.
    current("Mail1");
    current("Mail2");
    VkAgent first, second;
    ASSERT_EQ(open("Mail1", &first), 0u);
    ASSERT_EQ(first.SetTrigger(18), 0u);
    // This save puts an enabled before-new-mail agent into the database. The check made when the
    // second agent is saved looks for such an agent.
    ASSERT_EQ(first.Save(0), 0u);
    first.Close();
    ASSERT_EQ(open("Mail2", &second), 0u);
    ASSERT_EQ(second.SetTrigger(18), 0u);
    EXPECT_EQ(second.Save(0), VKERR_NEW_MAIL_AGENT_TWICE);
    // The refusal comes before anything is written, so the note has no trigger item yet.
    EXPECT_FALSE(has(second, "$AssistTrigger"));
    second.GetAgentBody()->AgentFlags |= VkAgentBody::kPrivate;
    // The first agent is still enabled, so both rules are broken now. The status shows that the
    // rule about private agents is applied before the one about a second agent.
    EXPECT_EQ(second.Save(0), VKERR_NEW_MAIL_AGENT_PRIVATE);
    // Once disabled, the second agent may be saved beside the first, because only enabled ones are
    // counted.
    second.GetAgentBody()->AgentFlags &= ~(VkAgentBody::kPrivate | VkAgentBody::kEnabled);
    EXPECT_EQ(second.Save(0), 0u);

    // An agent saved unchanged gets nothing written but its server name.
    current("Still");
    VkAgent still;
    ASSERT_EQ(open("Still", &still), 0u);
    ASSERT_EQ(still.Save(0), 0u);
    EXPECT_FALSE(has(still, "$AssistVersion"));
    EXPECT_FALSE(has(still, "$AssistTrigger"));
    EXPECT_FALSE(has(still, "$UpdatedBy"));
}

// Checks the two states in which a handle refuses its setters, empty and found but not opened, and
// then the ranges of the schedule values on an open agent.
TEST_F(Agents, HandleChecksAndScheduleSetters) {
    VkAgent none;
    EXPECT_EQ(none.SetTrigger(1), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(none.Save(0), VKERR_NOT_INITIALIZED_OBJECT);
    current("Plain");
    VkAgent closed;
    ASSERT_EQ(db_.GetAgent(VkString("Plain"), &closed), 0u);
    EXPECT_EQ(closed.SetStartTime(1), VKERR_NOTE_NOT_OPEN);

    VkAgent agent;
    ASSERT_EQ(open("Plain", &agent), 0u);
    VkAgentBody* b = agent.GetAgentBody();
    // Takes hours and minutes and stores minutes: 2 * 60 + 0 = 120. The call also moves the agent
    // to trigger 3, without a SetTrigger.
    ASSERT_EQ(agent.SetInterval(2, 0), 0u);
    EXPECT_EQ(b->GetTrigger(), 3u);
    EXPECT_EQ(b->Interval, 120u);
    // The trigger brings its own defaults. Time1 becomes 720000, which is 2:00, and Time2 becomes
    // 3, which is no time of day in this trigger.
    ASSERT_EQ(agent.SetTrigger(9), 0u);
    EXPECT_EQ(b->Time2, 3u);
    EXPECT_EQ(b->Time1, 720000u);
    // 21 is the highest code, so 22 is the first one refused, and the refusal leaves the earlier
    // trigger in place.
    EXPECT_EQ(agent.SetTrigger(22), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(b->GetTrigger(), 9u);
    // Hour 24 is still accepted and stored as 24 * 360000 = 8640000, the end of the day; 25 is the
    // first hour out of range.
    EXPECT_EQ(agent.SetStartTime(24), 0u);
    EXPECT_EQ(b->Time1, 8640000u);
    EXPECT_EQ(agent.SetStartTime(25), VKERR_OUT_OF_RANGE);
    EXPECT_EQ(agent.SetScheduleDay(32), VKERR_OUT_OF_RANGE);
    // GetTrigger works the code out of the stored fields and returns it directly, with no status
    // to report a failure. With a Time2 of 0 the fields match no code here, and it throws.
    b->Time2 = 0;
    EXPECT_EQ(thrownBy([&] { b->GetTrigger(); }), VKERR_INVALID_PARAMETER);

    // A form handle cannot take an agent's body.
    VkNoteArray all;
    ASSERT_EQ(db_.GetAgents(&all, false), 0u);
    // Three handles have been used, but the database holds a single agent note.
    EXPECT_EQ(all.GetCount(), 1u);
    // Copying a handle does not copy the body. Both handles point to the same one, so a change
    // made through either is seen through the other.
    VkAgent copy(agent);
    EXPECT_EQ(copy.GetAgentBody(), b);
}

TEST_F(Agents, JavaCodeRecordIsSavedAndLoaded) {
    current("Coffee");
    VkAgent agent;
    ASSERT_EQ(open("Coffee", &agent), 0u);
    VkAgentBody* b = agent.GetAgentBody();
    VkText files;
    files.Append(VkString("Tool.jar"));

    // Not a Java agent yet, and without the item the object is left as it was.
    VkAgentJava loaded(b);
    EXPECT_EQ(loaded.Load(), VKERR_AGENT_TYPE);
    // Load looks at the type before it looks for the item. With the type set and no
    // "$AssistAction" present it reports success and the texts stay empty.
    b->AgentType = 5;
    EXPECT_EQ(loaded.Load(), 0u);
    EXPECT_EQ(str(loaded.GetText1()), "");

    VkAgentJava java(VkString("Hello"), VkString("Main.java"), files, b);
    java.SetJLetterAbsent(false);
    ASSERT_EQ(java.Save(), 0u);
    std::uint32_t length = 0;
    ZBLOCKID value{};
    ASSERT_EQ(zphItemInfo(handle(agent), "$AssistAction", 13, nullptr, nullptr, &value, &length), 0u);
    // The 2 bytes in front of the record come first. Of the record's 46 bytes, 18 are the fixed
    // part and 5 + 9 the texts "Hello" and "Main.java", which leaves 14 bytes after them.
    EXPECT_EQ(length, 2u + 46u);
    EXPECT_NE(flags(agent).find('j'), std::string::npos);
    ASSERT_EQ(loaded.Load(), 0u);
    EXPECT_EQ(str(loaded.GetText1()), "Hello");
    EXPECT_EQ(str(loaded.GetText2()), "Main.java");
    EXPECT_EQ(loaded.GetFileNames().GetCount(), 1u);
    EXPECT_EQ(loaded.GetNameList().GetCount(), 0u);
    // Agrees with the 'j' found in "$Flags" above: the letter was asked for before saving, and
    // loading reports it as present.
    EXPECT_FALSE(loaded.GetJLetterAbsent());

    // File names are trimmed and empty parts dropped.
    std::string record(18, '\0');
    // The explicit length keeps the zeros, which separate the names. The ten bytes split into "
    // A.jar " and empty parts, and only the trimmed "A.jar" is to remain.
    const std::string blanks(" A.jar \0\0\0", 10);
    vkrec::set16(&record[0], 0xFF93);
    // The texts are one byte each, "x" and "y". Offset 8 holds the byte length of the file list,
    // 10 here.
    vkrec::set16(&record[4], 1);
    vkrec::set16(&record[6], 1);
    vkrec::set16(&record[8], std::uint16_t(blanks.size()));
    record += "xy" + blanks;
    std::string item = std::string("\x81\x02", 2) + record;
    // Appending does not replace an item of the same name, so the old one is deleted first.
    // Otherwise Load might still find the earlier record.
    zphItemDelete(handle(agent), itemOf(agent, "$AssistAction"));
    ASSERT_EQ(zphItemAppend(handle(agent), ZITEM_SIGN, "$AssistAction", 13, ZTYPE_ACTION, item.data(),
                            std::uint32_t(item.size())),
              0u);
    ASSERT_EQ(loaded.Load(), 0u);
    ASSERT_EQ(loaded.GetFileNames().GetCount(), 1u);
    EXPECT_EQ(str(loaded.GetFileNames()[0].GetText()), "A.jar");

    // A record that announces more than it holds is refused.
    vkrec::set16(&item[2 + 8], 0x4000);
    zphItemDelete(handle(agent), itemOf(agent, "$AssistAction"));
    zphItemAppend(handle(agent), ZITEM_SIGN, "$AssistAction", 13, ZTYPE_ACTION, item.data(),
                  std::uint32_t(item.size()));
    EXPECT_EQ(loaded.Load(), VKERR_CORRUPT);
    // A default-constructed object has no agent body to read from.
    EXPECT_EQ(VkAgentJava().Load(), VKERR_NOT_INITIALIZED_OBJECT);
    // An empty first text is refused even though the body, the second text and the file list are
    // present.
    EXPECT_EQ(VkAgentJava(VkString(""), VkString("x"), files, b).Save(), VKERR_INVALID_PARAMETER);
}

// Each row gives the letters of a stored agent and the fields they must be read as. Missing
// letters are cases of their own: without "$Period" a scheduled agent comes out disabled, and
// without "$Type" a note of the default class is a new-mail agent.
TEST_F(Agents, OldFormatLettersReadAsTheirFields) {
    // Hour 24 is out of range for this setting, so the daily row expects 1:00 instead, which is
    // 360000. The rows that are not daily expect a Time1 of 0 and do not depend on it.
    zphSetEnvText("DailyMacrosHour", "24");
    std::string formula = compiled("SELECT @All");
    struct Case {
        const char* what;
        std::vector<GroupwareItem> letters;
        std::uint16_t noteClass;
        std::uint32_t trigger, search, interval, time1;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"hourly", {letter("$Type", '1'), letter("$Period", '0')}, ZNOTE_CLASS_FILTER, 1, 3, 1, 0, true},
        {"daily, hour out of range",
         {letter("$Type", '1'), letter("$Period", '1')},
         ZNOTE_CLASS_FILTER,
         1,
         3,
         2,
         360000,
         true},
        {"no period: disabled", {letter("$Type", '1')}, ZNOTE_CLASS_FILTER, 1, 3, 0, 0, false},
        {"new mail by the default class", {}, ZNOTE_CLASS_FILTER | ZNOTE_CLASS_DEFAULT, 2, 0, 0, 0, true},
        {"user started, scan 2", {letter("$Type", '0'), letter("$Scan", '2')}, ZNOTE_CLASS_FILTER, 4, 5, 0, 0, true},
        {"user started, scan missing", {letter("$Type", '0')}, ZNOTE_CLASS_FILTER, 4, 1, 0, 0, true},
        {"type 3", {letter("$Type", '3')}, ZNOTE_CLASS_FILTER, 4, 8, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The formula is the same in each row, so the agent type is 1 throughout and only the
        // letters make the difference. The description serves as the title, because an agent
        // without one is refused.
        std::vector<GroupwareItem> items{text("$Flags", {""}), {"$Formula", ZITEM_SIGN, ZTYPE_FORMULA, formula}};
        items.insert(items.end(), c.letters.begin(), c.letters.end());
        items.push_back(text("$TITLE", {c.what}));
        VkNote plain(&db_, note(items, c.noteClass));
        ASSERT_EQ(plain.Open(0), 0u);
        auto* b = static_cast<VkAgentBody*>(plain.GetBody());
        // The cast above is unchecked, so the class ID is confirmed before a field is read through
        // the pointer.
        ASSERT_EQ(b->GetClassID(), VKCLASSID_AGENTBODY);
        EXPECT_EQ(b->TriggerType, c.trigger);
        EXPECT_EQ(b->SearchType, c.search);
        EXPECT_EQ(b->IntervalType, c.interval);
        EXPECT_EQ(b->Time1, c.time1);
        EXPECT_EQ((b->AgentFlags & VkAgentBody::kEnabled) != 0, c.enabled);
        EXPECT_EQ(b->AgentType, 1u);
        plain.Close();
    }

    // An hourly agent saved in the old form keeps its letters.
    VkNote hourly(&db_, note({text("$TITLE", {"Hourly"}),
                              text("$Flags", {""}),
                              letter("$Type", '1'),
                              letter("$Period", '0'),
                              {"$Formula", ZITEM_SIGN, ZTYPE_FORMULA, formula}}));
    ASSERT_EQ(hourly.Open(0), 0u);
    auto* b = static_cast<VkAgentBody*>(hourly.GetBody());
    // An agent saved unchanged would not have its letters rewritten, and the check below would
    // then prove nothing about the writing side.
    ASSERT_EQ(b->SetComment(VkString("c"), false), 0u);
    ASSERT_EQ(hourly.Save(0), 0u);
    // "$Scan" and "$Operation" were not in the note that was read. The save fills them in, so the
    // old form is complete afterwards.
    for (auto [item, value] : {std::pair{"$Type", '1'}, {"$Scan", '5'}, {"$Period", '0'}, {"$Operation", '0'}}) {
        char buf[8] = {};
        zphItemGetText(b->GetNoteHandle(), item, buf, sizeof buf);
        EXPECT_EQ(std::string(buf), std::string(1, value)) << item;
    }
    EXPECT_EQ(zphItemInfo(b->GetNoteHandle(), "$AssistInfo", 11, nullptr, nullptr, nullptr, nullptr),
              ZERR_ITEM_NOT_FOUND);
}

// An old-format agent with a query takes the query's formula from "$Formula2"; what the
// formula does still comes from "$Operation", and a save writes that letter back.
TEST_F(Agents, AnOldFormatQueryAgentKeepsItsOperation) {
    std::string formula = compiled("FIELD Seen := 1");
    // The letter and the field run in opposite directions: operation '1' reads as formula kind 2,
    // and '2' as kind 1. Testing both catches a mapping that passes the digit straight through,
    // and the save must turn the number back into the same letter.
    for (char operation : {'1', '2'}) {
        SCOPED_TRACE(operation);
        std::string title = std::string("Query ") + operation;
        note({text("$TITLE", {title}),
              text("$Flags", {"M"}),
              letter("$Type", '0'),
              letter("$Operation", operation),
              {"$Formula", ZITEM_SIGN, ZTYPE_FORMULA, formula},
              {"$Formula2", ZITEM_SIGN, ZTYPE_FORMULA, formula},
              letter("$Query", 'x')});
        VkAgent agent;
        ASSERT_EQ(open(title.c_str(), &agent), 0u);
        VkAgentBody* b = agent.GetAgentBody();
        EXPECT_EQ(b->FormulaKind, operation == '1' ? 2u : 1u);
        // The source text has no SELECT statement of its own, yet the text read back ends with
        // SELECT @All.
        EXPECT_EQ(str(b->Formula.GetText()), "FIELD Seen := 1;SELECT @All");
        ASSERT_TRUE(b->FitsOldFormat());
        ASSERT_EQ(b->SetComment(VkString("changed"), false), 0u);
        ASSERT_EQ(agent.Save(0), 0u);
        EXPECT_EQ(entries(agent, "$Operation"), std::vector<std::string>{std::string(1, operation)});
        agent.Close();
    }
}

TEST_F(Agents, JavaFilesTravelWithTheProgramAndLeaveWithIt) {
    testsupport::TempDir dir;
    const std::string jar = dir.path() + "/Tool.jar";
    {
        // The file is closed before it is attached, so its bytes have left the stream buffer.
        // Their content does not matter here; only the attachment's name is checked.
        std::FILE* f = std::fopen(jar.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("PK-bytes", f);
        std::fclose(f);
    }
    current("Source");
    current("Target");
    VkAgent source, target;
    ASSERT_EQ(open("Source", &source), 0u);
    ASSERT_EQ(open("Target", &target), 0u);
    VkAgentBody* from = source.GetAgentBody();
    VkAgentBody* to = target.GetAgentBody();
    VkAttachment made;
    // Only the source agent gets the file. The target can come to have it only through SetJava.
    ASSERT_EQ(from->CreateAttachment(VkString(jar.c_str()), false, VkString("Tool.jar"), false, &made), 0u);

    VkText files;
    files.Append(VkString("Tool.jar"));
    // The last argument names the owner, the agent whose attachments the file list refers to.
    // SetJava copies the listed files from there to the target, and the object it hands back is
    // owned by the target.
    VkAgentJava java(VkString("Main"), VkString("Tool.jar"), files, from);
    VkAgentJava copy;
    ASSERT_EQ(to->SetJava(java, &copy), 0u);
    EXPECT_EQ(copy.GetOwner(), to);
    EXPECT_TRUE(to->HasAttachment(VkString("Tool.jar")));
    EXPECT_EQ(to->AgentType, 5u);

    // A listed file that the owner does not have.
    VkText missing;
    missing.Append(VkString("Gone.jar"));
    // "Gone.jar" is listed, but the source agent has no such attachment, so the program is refused
    // instead of being stored with a dangling name.
    EXPECT_EQ(to->SetJava(VkAgentJava(VkString("Main"), VkString("x"), missing, from), nullptr),
              VKERR_JAVA_CODE_MISSING);

    // Writing another program at once removes the Java files of the cached program.
    to->Java = copy;
    to->AgentType = 5;
    // With true as the last argument the formula is written at once, without a Save, and the
    // attachment is gone as soon as the call returns.
    ASSERT_EQ(to->SetFormula(VkFormula("SELECT @All"), 0, true), 0u);
    EXPECT_FALSE(to->HasAttachment(VkString("Tool.jar")));
}

// Saving compares the criteria with the forms and folders of the database and also completes them
// from there, so what is read back can hold more than what was set.
TEST_F(Agents, CriteriaNamingFormsAndFoldersAreCheckedAgainstTheDatabase) {
    VkViewFolder folder;
    ASSERT_EQ(db_.CreateFolder(VkString("Archive"), 0, &folder), 0u);
    ASSERT_EQ(folder.Save(), 0u);
    folder.Close();
    // A bare form note with an alias in its title and two fields is enough for the checks on form
    // and field names.
    note({text("$TITLE", {"Memo|M"}), text("$Flags", {""}), text("$Fields", {"Subject", "To"})}, ZNOTE_CLASS_FORM);
    current("Finder");
    VkAgent agent;
    ASSERT_EQ(open("Finder", &agent), 0u);
    VkAgentBody* b = agent.GetAgentBody();
    VkText names, values, forms;
    names.Append(VkString("To"));
    values.Append(VkString("Ann"));
    forms.Append(VkString("Memo"));
    VkSearches query;
    query.Append(VkSearchInFolder(VkString("Archive")));
    query.Append(VkSearchByFieldsInForm(VkString("Memo"), names, values));
    query.Append(VkSearchByFormUsed(forms));
    ASSERT_EQ(b->SetQuery(query, false), 0u);
    ASSERT_EQ(agent.Save(0), 0u);
    agent.Close();

    VkAgent again;
    ASSERT_EQ(open("Finder", &again), 0u);
    VkSearches back = again.GetAgentBody()->Query;
    ASSERT_EQ(back.GetCount(), 3u);
    VkSearchByFieldsInForm f(back[1]);
    // Only "To" was given, but the form has two fields. The saved criterion lists both, and the
    // value stays with the field it was given for.
    EXPECT_EQ(f.GetFieldNames().GetCount(), 2u);
    VkString v;
    ASSERT_EQ(f.GetFieldValue(VkString("To"), &v), 0u);
    EXPECT_EQ(str(v), "Ann");
    // The query named the form "Memo"; the stored criterion carries the full title with its alias.
    EXPECT_EQ(str(VkSearchByFormUsed(back[2]).GetFormNames()[0].GetText()), "Memo|M");

    // A field the form lacks is refused on saving.
    VkText wrong;
    wrong.Append(VkString("Nope"));
    VkSearches bad;
    bad.Append(VkSearchByFieldsInForm(VkString("Memo"), wrong, values));
    // As with the missing folder, the setter takes the query and the refusal comes from Save.
    ASSERT_EQ(again.GetAgentBody()->SetQuery(bad, false), 0u);
    EXPECT_EQ(again.Save(0), VKERR_FIELDS_IN_FORM_INVALID);
}

namespace {

// One server release and the status that each of the Java calls must return under it; 0 means
// accepted.
struct ReleaseCase {
    int release;
    VKSTATUS expected;
};

// Agents over a home whose servers report the release of the case.
class JavaRelease : public Agents, public ::testing::WithParamInterface<ReleaseCase> {
protected:
    // GetParam is static and GoogleTest sets the parameter before it creates the fixture, so it
    // can be used while the Agents base is still being constructed.
    JavaRelease() : Agents("ZPH_SERVER_VERSION=" + std::to_string(GetParam().release) + "\n") {}
};

}  // namespace

// Below release 147 a Java program is neither read, written nor opened, and a refused
// write leaves the agent as it was; from 147 on all three work.
TEST_P(JavaRelease, JavaProgramsNeedTheServerRelease) {
    const ReleaseCase c = GetParam();
    std::uint16_t reported = 0;
    // Confirms that the setting reached the server, so that a wrong release is not mistaken for a
    // wrong Java rule.
    ASSERT_EQ(session_->GetServerVersion(&reported), 0u);
    EXPECT_EQ(reported, c.release);
    const bool accepted = c.expected == 0;

    current("Coffee");
    VkAgent agent;
    ASSERT_EQ(open("Coffee", &agent), 0u);
    VkAgentBody* b = agent.GetAgentBody();
    // Kept from before the call, so that a refusal can be shown to change neither the type nor the
    // state bits.
    const std::uint32_t type = b->AgentType, state = b->State;
    // The text "kept" marks the output object: finding it afterwards means that the refused call
    // did not write to it.
    VkAgentJava out(VkString("kept"), VkString("kept"), VkText(), nullptr);
    EXPECT_EQ(b->SetJava(VkAgentJava(VkString("Main.class"), VkString("code"), VkText(), nullptr), &out), c.expected);
    EXPECT_EQ(b->AgentType, accepted ? 5u : type);
    // An accepted program adds the modified bit to the bits already set and changes no other.
    EXPECT_EQ(b->State, accepted ? (state | VkAgentBody::kModified) : state);
    // No Save has been called, so an accepted SetJava writes its item to the note straight away.
    EXPECT_EQ(has(agent, "$AssistAction"), accepted);
    EXPECT_EQ(str(out.GetText1()), accepted ? "Main.class" : "kept");
    EXPECT_EQ(b->GetJava(&out, true), c.expected);
    EXPECT_EQ(str(out.GetText1()), accepted ? "Main.class" : "kept");
    agent.Close();

    std::vector<GroupwareItem> stored = javaProgram("Hello", "Main.java");
    // Stored as raw items, since SetJava would refuse to write the program under the lower
    // release. This way the reading side is tested by itself.
    current("Stored", stored);
    VkAgent java;
    // Opening reads the program along with the agent, so under the lower release the whole agent
    // is refused, not just its Java part.
    EXPECT_EQ(open("Stored", &java), c.expected);
    if (accepted) {
        EXPECT_EQ(str(java.GetAgentBody()->Java.GetText2()), "Main.java");
    }
}

// The two releases on either side of the limit: 146 is the last one refused and 147 the first one
// accepted.
INSTANTIATE_TEST_SUITE_P(Releases, JavaRelease,
                         ::testing::Values(ReleaseCase{146, VKERR_JAVA_RELEASE}, ReleaseCase{147, 0}),
                         [](const ::testing::TestParamInfo<ReleaseCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and needs them to be unique, which the release number
                             // ensures, as in Release146.
                             return "Release" + std::to_string(info.param.release);
                         });
