// Views and folders through the object layer: created, designed, saved and read back
// (here and in another process), renamed, deleted; the checks of the design records on
// load; columns and their array; the setters' limits.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "testsupport/process.h"
#include "toolkit/cppapi/memory.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/tests/viewdump.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vkview.h"
#include "toolkit/design/vkactions.h"

namespace {

using layer::textList;

// The tests design views and folders in a real database and check them at three depths: through
// VkViewFolder and its columns, in the raw items of the note, and in a second process that reads
// the same file. The load tests go the other way and write design records straight into notes, so
// that Open meets data the setters would not produce. The fixture's db_ is shared by the helpers,
// and one of them closes and reopens it, so views have to be closed before that call. Refused
// calls are compared by status where the throw mode is off and through thrownBy where they throw.
template <typename T>
std::string bytes(const T& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

VkString text(const std::string& s) { return VkString::FromGMBCS(s.c_str(), static_cast<std::uint32_t>(s.size())); }

class Views : public Layer {
protected:
    void SetUp() override {
        // The session has to be running first, because the database is built through it.
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"views.hzf", "Views", {}, "", ""}, &db_);
    }
    void TearDown() override {
        // The throw mode goes off first, so that a failing Close cannot throw out of the
        // tear-down. The database is closed and its handle emptied while the session is still up;
        // Layer::TearDown runs last.
        VkSetThrowMode(false);
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }

    // The stored item of the note, after its type word ("" and false when missing).
    bool stored(std::uint32_t id, const char* name, std::string* value, std::uint16_t* type = nullptr,
                std::uint16_t* flags = nullptr) {
        ZNOTEHANDLE note = 0;
        // A note that cannot be opened counts as an item that is not there.
        if (zphNoteOpen(db_.GetDatabaseHandle(), id, 0, &note)) return false;
        ZBLOCKID item{}, block{};
        std::uint16_t t = 0;
        std::uint32_t length = 0;
        bool found =
            zphItemInfo(note, name, static_cast<std::uint16_t>(std::strlen(name)), &item, &t, &block, &length) == 0;
        if (found) {
            // The block starts with the two-byte type word and length includes it, hence p + 2 and
            // length - 2. The value is copied while the block is locked, because the pointer is
            // only good until the unlock.
            const char* p = static_cast<const char*>(zphBlockLock(block));
            value->assign(p + 2, length - 2);
            zphBlockUnlock(block);
            if (type) *type = t;
            if (flags) zphItemQuery(note, item, nullptr, 0, nullptr, flags, nullptr, nullptr, nullptr);
        }
        zphNoteClose(note);
        return found;
    }

    // Has another process open the view by name and returns its output lines without the "view."
    // prefix, so "view.flags=" becomes "flags=". The result can then be compared directly with
    // viewdump::describe.
    std::vector<std::string> probe(const std::string& view) {
        // The file is closed here so that the other process reads what is stored, not what this
        // one still holds.
        EXPECT_EQ(db_.Close(), 0u);
        testsupport::ProcessResult r =
            testsupport::runProcess({testsupport::helperPath("dbprobe"), home_.path(), "views.hzf", "--view", view});
        // Only an EXPECT, so the database is opened again below even when the other process
        // failed.
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::vector<std::string> lines;
        std::size_t at = 0;
        while ((at = r.out.find("view.", at)) != std::string::npos) {
            // Without a final newline end becomes npos; the rest of the output is taken and the
            // next search ends the loop.
            std::size_t end = r.out.find('\n', at);
            lines.push_back(r.out.substr(at + 5, end - at - 5));
            at = end;
        }
        EXPECT_EQ(db_.Open(), 0u);
        return lines;
    }

    // Writes a view note item by item, past the checks of the setters. Without flags there is no
    // $Flags item, not an empty one.
    std::uint32_t viewNote(const std::vector<testsupport::GroupwareItem>& extra, const std::string& flags = "") {
        testsupport::GroupwareNote spec{ZNOTE_CLASS_VIEW, {}};
        spec.items.push_back({"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, textList({"Fixture"})});
        if (!flags.empty()) spec.items.push_back({"$Flags", ZITEM_SUMMARY, ZTYPE_TEXT, flags});
        for (const auto& item : extra) spec.items.push_back(item);
        return testsupport::buildNote(db_, spec);
    }

    std::uint32_t document(const std::string& subject) {
        testsupport::GroupwareNote spec{ZNOTE_CLASS_DOCUMENT, {}};
        spec.items.push_back({"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, subject});
        return testsupport::buildNote(db_, spec);
    }

    // Assign reports by throwing and Open by its return value; both come back as one status, so
    // the cases can be compared in a single table.
    VKSTATUS openFixture(std::uint32_t id, VkViewFolder* view) {
        VkThrowModeScope off(false);
        try {
            view->Assign(&db_, id);
        } catch (VKSTATUS s) {
            return s;
        }
        return view->Open(VKVFOPENFLAGS_DESIGN_ONLY);
    }

    VkDatabase db_;
};

// A categorized, sorted and resortable view with a selection, totals and the table
// options set; saved, it reads back the same here and in a process of its own.
TEST_F(Views, ADesignedViewReadsBackEqualHereAndInAnotherProcess) {
    VkViewFolder view;
    ASSERT_EQ(db_.CreateView(text("Sales\\By Region"), 0, &view), 0u);
    EXPECT_FALSE(db_.ViewFolderExists(text("Sales"))) << "the parent made on the way is removed";
    ASSERT_EQ(view.SetAlias(text("region")), 0u);
    ASSERT_EQ(view.SetComment(text("Orders by region")), 0u);
    ASSERT_EQ(view.SetSelectionFormula(VkFormula(text("SELECT Form = \"Order\""))), 0u);
    ASSERT_EQ(view.AppendColumns(3), 0u);
    VkVFColumn region, amount, hidden;
    // The handles are taken after all columns exist, and each is bound to a position: 0 is the
    // category, 1 the formula column, 2 the hidden one.
    ASSERT_EQ(view.GetColumn(0, &region), 0u);
    ASSERT_EQ(view.GetColumn(1, &amount), 0u);
    ASSERT_EQ(view.GetColumn(2, &hidden), 0u);
    ASSERT_EQ(region.SetItemName(text("Region")), 0u);
    ASSERT_EQ(region.SetTitle(text("Region")), 0u);
    ASSERT_EQ(region.SetSortOrder(1), 0u);
    region.SetCategorized(true);
    ASSERT_EQ(amount.SetFormula(VkFormula(text("Amount * 2"))), 0u);
    ASSERT_EQ(amount.SetTitle(text("Double")), 0u);
    ASSERT_EQ(amount.SetSortOrder(2), 0u);
    // Asks for both resort directions, which later appear as $Collation1 and $Collation2.
    ASSERT_EQ(amount.SetResort(0x300), 0u);
    ASSERT_EQ(amount.SetTotals(4), 0u);
    ASSERT_EQ(amount.SetDisplayWidth(120), 0u);
    ASSERT_EQ(hidden.SetItemName(text("Amount")), 0u);
    hidden.SetHidden(true);
    ASSERT_EQ(view.SetHeaderStyle(1), 0u);
    ASSERT_EQ(view.SetRowLineCount(3), 0u);
    ASSERT_EQ(view.SetAlternateRowColor(VkColor(std::uint16_t{7})), 0u);
    ASSERT_EQ(view.SetUnreadMarks(0x10), 0u);
    view.SetExtendLastColumn(true);
    view.SetShowResponseHierarchy(false);
    ASSERT_EQ(view.Save(), 0u);
    // Taken while the view is open, because a closed view no longer answers for its design.
    std::vector<std::string> saved = viewdump::describe(view);
    std::uint32_t id = view.GetNoteID();
    ASSERT_EQ(view.Close(), 0u);

    // The formula column got the next generated item name, and the sequence moved on.
    EXPECT_NE(std::find(saved.begin(), saved.end(), "column.1.item=$1"), saved.end());
    EXPECT_NE(std::find(saved.begin(), saved.end(), "selection=SELECT Form = \"Order\""), saved.end());
    EXPECT_NE(std::find(saved.begin(), saved.end(), "flags="), saved.end()) << "a view keeps no folder letters";

    VkViewFolder again;
    // Found by its alias, while the other process below is given the full cascaded name.
    ASSERT_EQ(db_.GetViewFolder(text("region"), &again), 0u);
    EXPECT_EQ(again.GetNoteID(), id);
    ASSERT_EQ(again.Open(VKVFOPENFLAGS_DESIGN_ONLY), 0u);
    EXPECT_EQ(viewdump::describe(again), saved);
    ASSERT_EQ(again.Close(), 0u);
    EXPECT_EQ(probe("Sales\\By Region"), saved);

    // What the collection engine reads: one key per sorted column, one collation per
    // resort direction, the totals codes, no $Name.
    std::string value;
    std::uint16_t type = 0, flags = 0;
    ASSERT_TRUE(stored(id, "$Collation", &value, &type));
    EXPECT_EQ(type, ZTYPE_COLLATION);
    // A six-byte header is followed by one seven-byte descriptor per sorted column, at 6 and 13,
    // and by the item names from 6 + 2 * 7 = 20 on. They are copied out with memcpy because
    // offsets such as 13 are not aligned for the record types.
    VkCollationHeader header{};
    std::memcpy(&header, value.data(), sizeof header);
    EXPECT_EQ(header.Items, 2u);
    VkCollationDescriptor first{}, second{};
    std::memcpy(&first, value.data() + 6, 7);
    std::memcpy(&second, value.data() + 13, 7);
    EXPECT_EQ(first.KeyType, 7u);
    EXPECT_EQ(second.Flags & 0x01, 0x01) << "descending";
    // The names stand in column order without separators. The hidden column is missing because it
    // is not sorted.
    EXPECT_EQ(value.substr(20), "Region$1");
    ASSERT_TRUE(stored(id, "$Collation1", &value));
    // Byte 6 is the first byte of the first descriptor, and its lowest bit is the direction.
    EXPECT_EQ(static_cast<std::uint8_t>(value[6]) & 0x01, 0) << "ascending resort";
    ASSERT_TRUE(stored(id, "$Collation2", &value));
    EXPECT_EQ(static_cast<std::uint8_t>(value[6]) & 0x01, 1) << "descending resort";
    EXPECT_FALSE(stored(id, "$Collation3", &value));
    ASSERT_TRUE(stored(id, "$Totals", &value, nullptr, &flags));
    // One code per column: the 4 given to SetTotals is stored as "1", and columns without totals
    // get "0".
    EXPECT_EQ(value, textList({"0", "1", "0"}));
    EXPECT_EQ(flags, ZITEM_SUMMARY | ZITEM_SIGN);
    EXPECT_FALSE(stored(id, "$Name", &value));
    ASSERT_TRUE(stored(id, "$Formula", &value, &type));
    EXPECT_EQ(type, ZTYPE_FORMULA);
    // The summary formula has to cover the hidden column's item as well, and $Conflict, which no
    // column asks for.
    for (const char* summary : {"Region", "$1", "Amount", "$Conflict"})
        EXPECT_NE(value.find(summary), std::string::npos) << summary;
    EXPECT_EQ(value.find("$REF"), std::string::npos) << "a flat view has no response reference";
}

// The view's action bar, its two scripts and its older action formulas are saved into
// their items and read back by a new open.
TEST_F(Views, ActionBarScriptsAndActionFormulasSurviveASave) {
    VkViewFolder view;
    ASSERT_EQ(db_.CreateView(text("Toolbar"), 0, &view), 0u);
    VkActions bar;
    ASSERT_EQ(view.GetActions(&bar), 0u);
    // The new action goes behind these six, so after reading back it is expected at index 6 of 7.
    ASSERT_EQ(bar.GetCount(), 6u) << "a view carries the system actions";
    VkAction refresh;
    ASSERT_EQ(refresh.SetTitle(text("Refresh")), 0u);
    ASSERT_EQ(refresh.SetFormula(VkFormula(text("@Command([ViewRefreshFields])"))), 0u);
    ASSERT_EQ(bar.Append(refresh), 0u);
    // The bar is handed back explicitly after the change, before the view is saved.
    ASSERT_EQ(view.SetActions(bar), 0u);
    const char code[] = {4, 3, 2, 1};
    // Source and object code go into separate items, $ViewScript and $ViewScript_O. The global
    // script below comes without code and must not leave an empty second item.
    ASSERT_EQ(view.SetScript(VkHevraScript(text("Sub Postopen\nEnd Sub"), code, sizeof code)), 0u);
    ASSERT_EQ(view.SetGlobalScript(VkHevraScript(text("Dim x"))), 0u);
    const VkFormula action(text("@Command([FilePrint])"));
    ASSERT_EQ(view.SetActionFormula(3, action), 0u);
    // Position 3 is accepted and 11 is past the last one. The refused call must not disturb the
    // formula already set.
    EXPECT_EQ(view.SetActionFormula(11, action), VKERR_SUBSCRIPT_RANGE);
    EXPECT_EQ(view.GetActions(nullptr), VKERR_NULL_POINTER);
    ASSERT_EQ(view.Save(), 0u);
    const std::uint32_t id = view.GetNoteID();
    ASSERT_EQ(view.Close(), 0u);

    std::string value;
    std::uint16_t type = 0;
    ASSERT_TRUE(stored(id, "$ViewScript", &value, &type));
    EXPECT_EQ(type, ZTYPE_TEXT);
    ASSERT_TRUE(stored(id, "$ViewScript_O", &value, &type));
    EXPECT_EQ(type, ZTYPE_OBJECT_CODE);
    EXPECT_EQ(value, std::string(code, sizeof code));
    EXPECT_FALSE(stored(id, "$ViewGlobalScript_O", &value)) << "no object code, no item";
    ASSERT_TRUE(stored(id, "$ViewAction3", &value, &type));
    EXPECT_EQ(type, ZTYPE_FORMULA);
    // Only the position that was set gets an item, and the number in the item name is the
    // position.
    EXPECT_FALSE(stored(id, "$ViewAction2", &value));
    EXPECT_TRUE(stored(id, "$V5ACTIONS", &value));
    EXPECT_TRUE(stored(id, "$ACTIONS", &value));

    VkViewFolder again;
    ASSERT_EQ(db_.GetViewFolder(text("Toolbar"), &again), 0u);
    ASSERT_EQ(again.Open(VKVFOPENFLAGS_DESIGN_ONLY), 0u);
    VkHevraScript script, global;
    ASSERT_EQ(again.GetScript(&script), 0u);
    ASSERT_EQ(again.GetGlobalScript(&global), 0u);
    EXPECT_STREQ(script.GetSource().GetTextPtr(), "Sub Postopen\nEnd Sub");
    ASSERT_EQ(script.GetObjectCodeSize(), sizeof code);
    EXPECT_EQ(std::memcmp(script.GetObjectCode(), code, sizeof code), 0);
    EXPECT_STREQ(global.GetSource().GetTextPtr(), "Dim x");
    VkFormula read;
    ASSERT_EQ(again.GetActionFormula(3, &read), 0u);
    // The sizes are compared first, so the memcmp below stays inside both formulas.
    ASSERT_EQ(read.GetCompiledSize(), action.GetCompiledSize());
    EXPECT_EQ(std::memcmp(read.GetCompiledFormula(), action.GetCompiledFormula(), read.GetCompiledSize()), 0);
    VkActions readBar;
    ASSERT_EQ(again.GetActions(&readBar), 0u);
    ASSERT_EQ(readBar.GetCount(), 7u);
    EXPECT_STREQ(readBar[6].GetTitle().GetTextPtr(), "Refresh");

    // A null bar and an empty script take their items away.
    ASSERT_EQ(again.SetActions(VkActions()), 0u);
    ASSERT_EQ(again.SetScript(VkHevraScript()), 0u);
    ASSERT_EQ(again.Save(), 0u);
    ASSERT_EQ(again.Close(), 0u);
    EXPECT_FALSE(stored(id, "$V5ACTIONS", &value));
    EXPECT_FALSE(stored(id, "$ViewScript", &value));
    EXPECT_FALSE(stored(id, "$ViewScript_O", &value));
    // The global script was not touched and has to survive the save that removes the other items.
    EXPECT_TRUE(stored(id, "$ViewGlobalScript", &value));
    VkHevraScript none;
    // The handle is still there after Close, but the view's content is not.
    EXPECT_EQ(again.GetScript(&none), VKERR_VIEW_NOT_OPEN);
}

TEST_F(Views, ACalendarViewKeepsItsCalendarRecordsAndRefusesCalendarOnlyProperties) {
    VkViewFolder view;
    ASSERT_EQ(db_.CreateView(text("Calendar"), 0, &view), 0u);
    // Turned on before the column is set up, since the refusals below depend on the view already
    // being a calendar.
    view.SetCalendar(true);
    ASSERT_EQ(view.AppendColumns(1), 0u);
    VkVFColumn when;
    ASSERT_EQ(view.GetColumn(0, &when), 0u);
    ASSERT_EQ(when.SetItemName(text("StartDate")), 0u);
    {
        VkThrowModeScope off(false);
        EXPECT_EQ(when.SetTotals(4), VKERR_VIEW_IS_CALENDAR);
        EXPECT_EQ(view.SetHeaderLineCount(9), VKERR_VIEW_IS_CALENDAR) << "before the range test";
    }
    // SetCategorized returns no status, so its refusal is thrown even though the throw mode is
    // off.
    EXPECT_EQ(thrownBy([&] { when.SetCategorized(true); }), VKERR_VIEW_IS_CALENDAR);
    ASSERT_EQ(view.Save(), 0u);
    std::vector<std::string> saved = viewdump::describe(view);
    std::uint32_t id = view.GetNoteID();
    ASSERT_EQ(view.Close(), 0u);
    std::string value;
    std::uint16_t type = 0;
    ASSERT_TRUE(stored(id, "$CalendarFormat", &value, &type));
    EXPECT_EQ(type, ZTYPE_CALENDAR_FORMAT);
    // Both calendar records are written, 48 and 32 bytes, although the test sets nothing in them
    // beyond the calendar flag.
    EXPECT_EQ(value.size(), 48u + 32u);
    EXPECT_EQ(probe("Calendar"), saved);
}

TEST_F(Views, CreationChecksNamesSharingAndKeepsParentsThatExisted) {
    VkThrowModeScope off(false);
    // Each level of a cascade takes up to 64 bytes.
    std::string longest = std::string(60, 'a') + "\\" + std::string(60, 'b') + "\\" + std::string(7, 'c');
    // 60 + 1 + 60 + 1 + 7 = 129 bytes is the longest name accepted. No level comes near its own
    // limit, so adding one byte tests the limit of the whole name.
    ASSERT_EQ(longest.size(), 129u);
    EXPECT_EQ(db_.CreateView(text(longest), 0), 0u);
    EXPECT_EQ(db_.CreateView(text(longest + "v"), 0), VKERR_STRING_TOO_LONG);
    EXPECT_EQ(db_.CreateView(text("Other"), 2), VKERR_INVALID_PARAMETER);
    ASSERT_EQ(db_.CreateView(text("A"), 0), 0u);
    // Names compare in any case, but only among views of the same sharing: the same "a" is
    // accepted as a private view.
    EXPECT_EQ(db_.CreateView(text("a"), 0), VKERR_VIEW_EXISTS);
    EXPECT_EQ(db_.CreateView(text("a"), 1), 0u) << "a private view of the name is another";
    // A existed before and stays. A\B was made only to reach the last level and is taken away
    // again.
    ASSERT_EQ(db_.CreateView(text("A\\B\\C"), 0), 0u);
    EXPECT_TRUE(db_.ViewFolderExists(text("A")));
    EXPECT_FALSE(db_.ViewFolderExists(text("A\\B")));
    EXPECT_TRUE(db_.ViewFolderExists(text("A\\B\\C")));

    // Handed over unsaved: closing it deletes it.
    VkViewFolder unsaved;
    ASSERT_EQ(db_.CreateView(text("Scratch"), 0, &unsaved), 0u);
    EXPECT_TRUE(db_.ViewFolderExists(text("Scratch")));
    unsaved.Close();
    EXPECT_FALSE(db_.ViewFolderExists(text("Scratch")));
    // The unsaved view leaves no entry behind, so a lookup by name fails as well.
    EXPECT_EQ(db_.GetViewFolder(text("Scratch"), &unsaved), VKERR_NO_MATCH);
}

TEST_F(Views, AFolderIsRenamedWithItsCascadeAndDeletedWithItsContents) {
    VkViewFolder folder;
    ASSERT_EQ(db_.CreateFolder(text("Projects"), 0, &folder), 0u);
    EXPECT_TRUE(folder.IsFolder());
    // Saving keeps the folder in the database, so the Close below does not delete it.
    ASSERT_EQ(folder.Save(), 0u);
    std::uint32_t id = folder.GetNoteID();
    ASSERT_EQ(folder.Close(), 0u);
    ASSERT_TRUE(db_.ViewFolderExists(text("Projects"))) << "saved, it stays";
    ASSERT_EQ(db_.CreateFolder(text("Taken"), 0), 0u);

    ZIDTABLE docs = 0;
    ASSERT_EQ(zphIDCreate(4, &docs), 0);
    std::uint32_t a = document("a"), b = document("b");
    zphIDInsert(docs, a, nullptr);
    zphIDInsert(docs, b, nullptr);
    // Two documents go in and one comes out again, so the folder still has contents when it is
    // deleted at the end.
    ASSERT_EQ(zphFolderAddDocuments(db_.GetDatabaseHandle(), id, docs), 0);
    ZIDTABLE one = 0;
    ASSERT_EQ(zphIDCreate(4, &one), 0);
    zphIDInsert(one, a, nullptr);
    EXPECT_EQ(zphFolderRemoveDocuments(db_.GetDatabaseHandle(), id, one), 0);

    ASSERT_EQ(db_.GetViewFolder(text("Projects"), &folder), 0u);
    ASSERT_EQ(folder.Open(VKVFOPENFLAGS_DESIGN_ONLY), 0u);
    {
        VkThrowModeScope off(false);
        // SetName does not look for other folders of that name; the clash only appears in Save.
        // The view stays open after the failed save, so the next name can be set on the same
        // handle.
        EXPECT_EQ(folder.SetName(text("Taken")), 0u);
        EXPECT_EQ(folder.Save(), 0x478u) << "the rename meets the other folder";
    }
    // The backslash separates the levels and the bar the alias, so GetName gives
    // "Archive\Old_Stuff" while the stored title keeps the whole text.
    ASSERT_EQ(folder.SetName(text("Archive\\Old_Stuff|old")), 0u);
    ASSERT_EQ(folder.Save(), 0u);
    EXPECT_EQ(viewdump::textOf(folder.GetName()), "Archive\\Old_Stuff");
    ASSERT_EQ(folder.Close(), 0u);
    std::string value;
    ASSERT_TRUE(stored(id, "$TITLE", &value));
    EXPECT_EQ(value, textList({"Archive\\Old_Stuff|old"}));
    // A folder keeps its title in $Name too, so a rename must write both items; a view has no
    // $Name.
    ASSERT_TRUE(stored(id, "$Name", &value));
    EXPECT_EQ(value, textList({"Archive\\Old_Stuff|old"}));
    EXPECT_TRUE(db_.ViewFolderExists(text("Archive"))) << "the rename made the parent";
    EXPECT_FALSE(db_.ViewFolderExists(text("Projects")));

    // The alias finds the folder under its new name. Deleting it through the handle also empties
    // the handle.
    ASSERT_EQ(db_.GetViewFolder(text("old"), &folder), 0u);
    EXPECT_EQ(db_.DeleteNote(&folder), 0u);
    EXPECT_TRUE(folder.IsNull());
    EXPECT_EQ(ZERR(zphNoteGetInfo(db_.GetDatabaseHandle(), id, nullptr, nullptr, nullptr)), ZERR_NOTE_DELETED);
    // Uses docs once more, so the ID tables may be destroyed only after this call.
    EXPECT_NE(zphFolderRemoveDocuments(db_.GetDatabaseHandle(), id, docs), 0) << "no folder to remove from";
    zphIDDestroy(docs);
    zphIDDestroy(one);
}

TEST_F(Views, OpenFlagsDesignOnlyAndWidening) {
    ASSERT_EQ(db_.CreateView(text("Plain"), 0), 0u);
    VkViewFolder view;
    ASSERT_EQ(db_.GetViewFolder(text("Plain"), &view), 0u);
    VkThrowModeScope off(false);
    // Design-only cannot be combined with this flag, and 0x0008 is refused on its own. Both are
    // turned down before the view opens, as the next check shows.
    EXPECT_EQ(view.Open(VKVFOPENFLAGS_DESIGN_ONLY | 0x0001), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(view.Open(0x0008), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(thrownBy([&] { view.GetName(); }), VKERR_VIEW_NOT_OPEN) << "throws with the throw mode off";
    ASSERT_EQ(view.Open(VKVFOPENFLAGS_DESIGN_ONLY), 0u);
    // A repeated open answers with a warning and changes nothing, so callers must not treat every
    // nonzero status as a failed open.
    EXPECT_EQ(view.Open(VKVFOPENFLAGS_DESIGN_ONLY), VKWARN_ALREADY_OPEN);
    EXPECT_EQ(view.Open(0), 0u) << "a full open widens a design-only one";
    EXPECT_EQ(view.Open(0), VKWARN_ALREADY_OPEN);
    // OpenInDatabase refuses the design-only flag that Open accepts.
    EXPECT_EQ(view.OpenInDatabase(VKVFOPENFLAGS_DESIGN_ONLY, &db_), VKERR_INVALID_PARAMETER);
    view.Close();

    // A collection that does not exist yet, when it must not be made.
    VkViewFolder fresh;
    ASSERT_EQ(db_.GetViewFolder(text("Plain"), &fresh), 0u);
    // The full open above built the collection and it outlasted Close, so nothing has to be made
    // now. The view "Never" was not opened before, so there the flag leads to an error.
    EXPECT_EQ(fresh.Open(VKVFOPENFLAGS_NO_CREATE), 0u) << "built by the open above";
    fresh.Close();
    ASSERT_EQ(db_.CreateView(text("Never"), 0), 0u);
    ASSERT_EQ(db_.GetViewFolder(text("Never"), &fresh), 0u);
    EXPECT_EQ(fresh.Open(VKVFOPENFLAGS_NO_CREATE), VKERR_VIEW_NO_COLLECTION);
}

// Creating and finding views leaves no object of the layer behind, which the layer's end
// would report and delete under a later use.
TEST_F(Views, CreatingAndFindingViewsKeepsNoObject) {
    std::uint32_t before = VkGetLiveObjectCount();
    // The cascaded name is chosen because creation makes a parent on the way, whose object has to
    // be released too.
    ASSERT_EQ(db_.CreateView(text("Kept\\Inner"), 0), 0u);
    {
        // The inner block releases the handle before the objects are counted again.
        VkViewFolder view;
        ASSERT_EQ(db_.GetViewFolder(text("Kept\\Inner"), &view), 0u);
    }
    EXPECT_EQ(VkGetLiveObjectCount(), before);
}

TEST_F(Views, HandlesRefuseNotesAndBodiesOfAnotherKind) {
    std::uint32_t doc = document("x");
    VkNote note(&db_, doc);
    ASSERT_EQ(note.Open(), 0u);
    // The constructor and Assign check the class of the note separately, so both ways into a view
    // handle are tested.
    EXPECT_EQ(thrownBy([&] { VkViewFolder v(note); }), VKERR_WRONG_NOTE_CLASS);
    VkViewFolder view;
    EXPECT_EQ(thrownBy([&] { view.Assign(&db_, doc); }), VKERR_WRONG_NOTE_CLASS);
    note.Close();

    // A plain note handle on a view note shares the view body with a view handle.
    ASSERT_EQ(db_.CreateView(text("Shared"), 0), 0u);
    VkNote plain;
    // The plain handle still receives a view body. A typed handle made from it needs no second
    // open, because the shared body is already loaded.
    ASSERT_EQ(db_.GetViewFolder(text("Shared"), &plain), 0u);
    ASSERT_EQ(plain.Open(), 0u);
    ASSERT_NE(plain.GetNoteBody(), nullptr);
    EXPECT_EQ(plain.GetNoteBody()->GetClassID(), VKCLASSID_VIEWFOLDERBODY);
    VkViewFolder typed(plain);
    EXPECT_EQ(viewdump::textOf(typed.GetName()), "Shared");
}

// The checks of the stored design on load, over notes written straight into the store.
TEST_F(Views, LoadRefusesDamagedRecordsAndCompletesMissingParts) {
    // A valid header of version 1 without columns. The other records are variants of valid ones,
    // so each case fails for the reason it names.
    VkViewTableFormat table{1, 0, 0, 1, 0x0008, 0};
    VkViewTableFormat badVersion{2, 0, 0, 1, 0, 0};
    // A second part without a signature but with the accepted length 34: the loader takes it and
    // completes it. Length 30 is refused.
    VkViewTableFormat2 unsigned2{};
    unsigned2.Length = 34;
    unsigned2.BackgroundIndex = 5;
    VkViewTableFormat2 short2 = unsigned2;
    short2.Length = 30;
    VkViewColumnFormat column{};
    column.Signature = 0x4356;
    column.TitleSize = 40;  // runs past the value
    auto format = [](const std::string& parts) {
        return testsupport::GroupwareItem{"$ViewFormat", ZITEM_SUMMARY, ZTYPE_VIEW_FORMAT, parts};
    };
    // States one column, which makes the loader go on to the column record. That record claims 40
    // bytes of title where the value already ends.
    VkViewTableFormat oneColumn = table;
    oneColumn.Columns = 1;
    VkViewCalendarFormat calendar{};
    calendar.Version = 1;
    struct Case {
        const char* what;
        std::vector<testsupport::GroupwareItem> items;
        std::string flags;
        VKSTATUS expected;
    } cases[] = {
        {"version 2", {format(bytes(badVersion))}, "", VKERR_VIEW_VERSION},
        {"second part of another length", {format(bytes(table) + bytes(short2))}, "", VKERR_VIEW_INVALID},
        {"column data past the end", {format(bytes(oneColumn) + bytes(column))}, "", VKERR_VIEW_INVALID},
        {"value shorter than the header", {format("\x01")}, "", VKERR_VIEW_INVALID},
        {"calendar remainder of 5 bytes",
         {format(bytes(table)), {"$CalendarFormat", ZITEM_SUMMARY, ZTYPE_CALENDAR_FORMAT, bytes(calendar) + "12345"}},
         "c",
         VKERR_VIEW_CALENDAR_INVALID},
        {"calendar first record only",
         {format(bytes(table)), {"$CalendarFormat", ZITEM_SUMMARY, ZTYPE_CALENDAR_FORMAT, bytes(calendar)}},
         "c",
         0},
    };
    for (const Case& c : cases) {
        VkViewFolder view;
        // Both damaged records and completable ones pass through here; an expected 0 means the
        // design must load.
        EXPECT_EQ(openFixture(viewNote(c.items, c.flags), &view), c.expected) << c.what;
        if (c.expected) {
            EXPECT_EQ(view.GetNoteBody(), nullptr) << c.what << ": no half-open body is left";
        }
    }

    VkViewFolder completed;
    // The signature and the line counts of 1 are filled in, and the background index 5 is carried
    // into the extended field. A third part of 66 bytes appears although none was stored.
    ASSERT_EQ(openFixture(viewNote({format(bytes(table) + bytes(unsigned2))}), &completed), 0u);
    const VkViewTableFormat2& t2 = completed.GetTableFormat2();
    EXPECT_EQ(t2.Signature, 0x2BAD);
    EXPECT_EQ(t2.RowLines, 1u);
    EXPECT_EQ(t2.HeaderLines, 1u);
    EXPECT_EQ(t2.ExtBackgroundIndex, 5u);
    EXPECT_EQ(completed.GetTableFormat3().Length, 66u);

    VkViewFolder bare;
    // No $ViewFormat item at all: the view still opens, with a single column that already has a
    // formula.
    ASSERT_EQ(openFixture(viewNote({}), &bare), 0u);
    ASSERT_EQ(bare.GetColumnCount(), 1u);
    VkVFColumn only;
    ASSERT_EQ(bare.GetColumn(0, &only), 0u);
    VkFormula f;
    ASSERT_EQ(only.GetFormula(&f), 0u);
    EXPECT_EQ(viewdump::textOf(f.GetText()), "@@146@@");
}

TEST_F(Views, SummaryItemsOfAViewWithoutColumns) {
    // Hierarchy on: the response reference; flat: the placeholder.
    for (bool flat : {false, true}) {
        VkViewFolder view;
        std::string name = flat ? "Flat" : "Tree";
        ASSERT_EQ(db_.CreateView(text(name), 0, &view), 0u);
        VkViewTableFormat& t = view.GetViewFolderBody()->TableFormat;
        t.Flags = flat ? 0x0002 : 0;
        // The flags were written straight into the record, past the setters, so the body is marked
        // as changed by hand before Save.
        view.GetViewFolderBody()->MarkDesignModified();
        ASSERT_EQ(view.Save(), 0u);
        std::uint32_t id = view.GetNoteID();
        view.Close();
        std::string value;
        ASSERT_TRUE(stored(id, "$Formula", &value));
        EXPECT_EQ(value.find("$REF") != std::string::npos, !flat) << name;
        EXPECT_EQ(value.find("$$$$") != std::string::npos, flat) << name;
    }
}

// Columns without a name, title, formula or constant leave the view no variable data.
TEST_F(Views, ColumnsThatHoldNoVariableDataAreSaved) {
    VkViewFolder view;
    ASSERT_EQ(db_.CreateView(text("Blank"), 0, &view), 0u);
    ASSERT_EQ(view.AppendColumns(2), 0u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        VkVFColumn column;
        ASSERT_EQ(view.GetColumn(i, &column), 0u);
        VkFormula f;
        // A column without a formula answers with a warning, not an error. This is the empty case
        // that saving and the other process must carry unchanged.
        EXPECT_EQ(column.GetFormula(&f), VKWARN_NO_MATCH);
    }
    ASSERT_EQ(view.Save(), 0u);
    std::vector<std::string> saved = viewdump::describe(view);
    ASSERT_EQ(view.Close(), 0u);
    EXPECT_EQ(probe("Blank"), saved);
}

TEST_F(Views, TitleAndSetterLimits) {
    VkViewFolder view;
    ASSERT_EQ(db_.CreateView(text("Limits"), 0, &view), 0u);
    VkThrowModeScope off(false);
    // 63 bytes are the longest level accepted. The failing calls in this test return their status
    // because the throw mode is off.
    EXPECT_EQ(view.SetName(text(std::string(63, 'n'))), 0u);
    EXPECT_EQ(view.SetName(text(std::string(64, 'n'))), VKERR_VIEW_NAME_TOO_LONG);
    // The new text below has 66 bytes; with these 190 that makes 256, which is refused although
    // "Short" alone would fit.
    ASSERT_EQ(view.SetAlias(text(std::string(190, 'a'))), 0u);
    EXPECT_EQ(view.SetName(text("Short|" + std::string(60, 'b'))), VKERR_VIEW_NAME_TOO_LONG)
        << "alias and text together, before the split";
    EXPECT_EQ(view.SetComment(text(std::string(257, 'c'))), VKERR_STRING_TOO_LONG);
    EXPECT_EQ(view.SetHeaderStyle(3), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(view.SetRowLineCount(10), VKERR_OUT_OF_RANGE);
    EXPECT_EQ(view.SetRowSpacing(5), VKERR_OUT_OF_RANGE);
    EXPECT_EQ(view.SetOnOpenGoTo(0x30), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(view.SetOnRefresh(0x1001), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(view.SetUnreadMarks(0x14), VKERR_INVALID_PARAMETER);
    VkFontStyle none;
    // A font style that was never given a value is refused, while a set one is stored in the
    // record as the same 32-bit number.
    EXPECT_EQ(view.SetUnreadFontStyle(none), VKERR_UNINITIALIZED_ARGUMENT);
    VkFontStyle font(0x0A000102u);
    EXPECT_EQ(view.SetUnreadFontStyle(font), 0u);
    EXPECT_EQ(view.GetTableFormat2().UnreadFont, 0x0A000102u);
    ASSERT_EQ(view.AppendColumns(1), 0u);
    VkVFColumn c;
    ASSERT_EQ(view.GetColumn(0, &c), 0u);
    // The smallest width is 8, so 7 and 8 test both sides of the limit.
    EXPECT_EQ(c.SetDisplayWidth(7), VKERR_OUT_OF_RANGE);
    EXPECT_EQ(c.SetDisplayWidth(8), 0u);
    EXPECT_EQ(c.SetItemName(text("")), VKERR_NULL_STRING);
    EXPECT_EQ(c.SetFormula(VkFormula()), VKERR_INVALID_PARAMETER);
    // Refused because no second column has been chosen yet; a direction alone has nothing to refer
    // to.
    EXPECT_EQ(c.SetSecondResort(1), VKERR_VIEW_SECOND_SORT_NONE);
    // SetFlatCategory returns nothing, so it throws even in this scope. The column is not
    // categorized, which the flat form requires.
    EXPECT_EQ(thrownBy([&] { c.SetFlatCategory(true); }), VKERR_VIEW_NOT_CATEGORIZED);
    VkFormula f;
    EXPECT_EQ(c.GetFormula(&f), VKWARN_NO_MATCH);
    EXPECT_EQ(view.SetSelectionFormula(VkFormula(text("SELECT 1"))), 0u);
    VkViewFolder folder;
    ASSERT_EQ(db_.CreateFolder(text("NoSelection"), 0, &folder), 0u);
    // The call that a view accepts just above is refused for a folder.
    EXPECT_EQ(folder.SetSelectionFormula(VkFormula(text("SELECT 1"))), VKERR_VIEW_IS_FOLDER);
}

// Column array operations and how they move secondary resort references.
TEST_F(Views, ColumnInsertDeleteAndSecondaryResortReferences) {
    VkViewFolder view;
    ASSERT_EQ(db_.CreateView(text("Columns"), 0, &view), 0u);
    // A reference into the view's body, so changes made through the view show here at once.
    VkVFColumnBodyArray& columns = view.GetViewFolderBody()->GetColumns();
    VkThrowModeScope off(false);
    ASSERT_EQ(view.AppendColumns(3), 0u);
    // With three columns the valid positions are 0 to 3, so 4 would leave a gap.
    EXPECT_EQ(columns.Insert(4, new VkVFColumnBody(view.GetViewFolderBody())), VKERR_OUT_OF_RANGE);
    auto* appended = new VkVFColumnBody(view.GetViewFolderBody());
    EXPECT_EQ(columns.Insert(3, appended), 0u) << "position 3 of 3 appends";
    EXPECT_EQ(appended->GetPosition(), 3u);
    // Brings the count to five, so column 4 exists as a target for the reference below.
    ASSERT_EQ(view.AppendColumns(1), 0u);
    ASSERT_EQ(view.GetColumnCount(), 5u);

    VkVFColumn c0, c3;
    ASSERT_EQ(view.GetColumn(0, &c0), 0u);
    ASSERT_EQ(view.GetColumn(3, &c3), 0u);
    // A column cannot be its own second sort key, and position 5 is one past the last column.
    EXPECT_EQ(c0.SetSecondResortColumn(0), VKERR_VIEW_SECOND_SORT_SELF);
    EXPECT_EQ(c0.SetSecondResortColumn(5), VKERR_OUT_OF_RANGE);
    // Column 0 now refers to 4 and column 3 to 2. Deleting positions 1 and 2 tests both outcomes:
    // a target that moves and a target that goes away.
    ASSERT_EQ(c0.SetSecondResortColumn(4), 0u);
    ASSERT_EQ(c3.SetSecondResortColumn(2), 0u);
    ASSERT_EQ(view.DeleteColumns(1, 2), 0u);
    EXPECT_EQ(c0.GetSecondResortColumn(), 2u) << "column 4 moved down to 2";
    // Handles follow their column and not the position: c3 was at 3 and now answers 1.
    EXPECT_EQ(c3.GetPosition(), 1u);
    EXPECT_EQ(c3.GetSecondResort(), 0u) << "its reference was deleted";
    EXPECT_EQ(c3.GetSecondResortColumn(), 0u);
    // Three columns are left, so five from position 1 run past the end. A count of 0 is refused as
    // well.
    EXPECT_EQ(view.DeleteColumns(1, 5), VKERR_OUT_OF_RANGE);
    EXPECT_EQ(view.DeleteColumns(0, 0), VKERR_OUT_OF_RANGE);

    // The limit: 65535 columns, and an insert that would pass it adds none.
    ASSERT_EQ(view.AppendColumns(65535 - 3), 0u);
    EXPECT_EQ(view.GetColumnCount(), 65535u);
    EXPECT_EQ(view.AppendColumns(1), VKERR_VIEW_TOO_MANY_COLUMNS);
    ASSERT_EQ(view.DeleteColumns(0, 65535), 0u);
    // The limit also holds for a single request on an empty array, and the count of 0 below shows
    // that none of them were added.
    EXPECT_EQ(view.AppendColumns(65536), VKERR_VIEW_TOO_MANY_COLUMNS);
    EXPECT_EQ(view.GetColumnCount(), 0u);

    // A column of a closed view answers "not initialised".
    ASSERT_EQ(view.AppendColumns(1), 0u);
    // Outlives the open view on purpose: the handle stays usable enough to refuse the call.
    VkVFColumn kept;
    ASSERT_EQ(view.GetColumn(0, &kept), 0u);
    view.Close();
    EXPECT_EQ(kept.SetTitle(text("late")), VKERR_NOT_INITIALIZED_OBJECT);
}

TEST_F(Views, SummaryMappingSkipsColumnsMissingFromTheEntry) {
    VkViewFolder view;
    ASSERT_EQ(db_.CreateView(text("Map"), 0, &view), 0u);
    ASSERT_EQ(view.AppendColumns(3), 0u);
    const char* names[] = {"A", "Missing", "C"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        VkVFColumn c;
        // The item names are what ties a column to an entry; "Missing" will have no counterpart in
        // the table built below.
        view.GetColumn(i, &c);
        ASSERT_EQ(c.SetItemName(text(names[i])), 0u);
    }
    // Items "A" = "1" and "C" = "3".
    std::string table;
    // Builds the summary by hand: two leading words, of which the second is the item count, then a
    // name length and a value length for each item, then the text packed without separators. All
    // four lengths are 1, so "A1C3" splits into A = 1 and C = 3.
    auto put = [&](std::uint16_t v) { table += bytes(v); };
    put(0);
    put(2);
    put(1), put(1), put(1), put(1);
    table += "A1C3";
    view.GetViewFolderBody()->MapSummaryColumns(table.data(), true);
    VkVFColumnBodyArray& columns = view.GetViewFolderBody()->GetColumns();
    EXPECT_EQ(columns[0]->GetSummaryIndex(), 0u);
    // 0xFFFF marks a column without an entry. It does not use up an index: column 2 gets entry 1,
    // its place in the table and not in the view.
    EXPECT_EQ(columns[1]->GetSummaryIndex(), 0xFFFFu);
    EXPECT_EQ(columns[2]->GetSummaryIndex(), 1u);
    std::uint32_t index = 0;
    // None of the columns was given a title, so a search by title matches nothing.
    EXPECT_EQ(view.GetViewFolderBody()->GetColumnIndexByTitle(text("x"), &index), VKERR_NO_MATCH);
}

}  // namespace
