// Actions and action bars: records built byte by byte read and written back identical,
// every program kind, damaged records refused, the bar's setters, and the two action
// items of real notes kept in step with system and shared actions.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/design/vkactions.h"
#include "toolkit/richtext/tests/rtbytes.h"

using namespace rtbytes;

namespace {

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Parts of a record start at even offsets. The zero byte added here is not counted in the title,
// hide-when or name length stored beside the part.
Bytes padded(Bytes b) {
    if (b.size() & 1) b.push_back(0);
    return b;
}

// The program bytes come from the formula compiler itself, so the records carry real compiled code
// and no byte table has to be kept in the test.
Bytes compiled(const char* formula) {
    VkFormula f(formula);
    const auto* p = static_cast<const unsigned char*>(f.GetCompiledFormula());
    return Bytes(p, p + f.GetCompiledSize());
}

VkString gm(const std::string& s) { return VkString::FromGMBCS(s.c_str(), std::uint32_t(s.size())); }

std::string str(const VkString& s) { return s.IsNull() ? "" : std::string(s.GetTextPtr(), s.GetByteCount()); }

// An action record: type, flags, title, program and hide-when as stored.
Bytes actionRecord(std::uint16_t type, std::uint32_t flags, const std::string& title, const Bytes& program,
                   const Bytes& hide = {}, std::uint32_t shareID = 0) {
    // A record of type 7 holds no program; its JavaScript follows in records of its own, as
    // eventRecords builds them.
    const Bytes t = padded(text(title)), h = padded(hide), p = type == 7 ? Bytes{} : padded(program);
    Bytes r;
    put16(r, 0xFFBE);
    // The header takes 2 + 4 + 2 + 2 + 4 + 2 + 2 + 4 = 22 bytes. The record length counts the
    // padded parts, while the title and hide-when lengths below are the unpadded ones: "Odd" is
    // stored with length 3 and takes 4 bytes.
    put32(r, std::uint32_t(22 + t.size() + h.size() + p.size()));
    put16(r, type);
    put16(r, 0);
    put32(r, flags);
    put16(r, std::uint16_t(title.size()));
    put16(r, std::uint16_t(hide.size()));
    put32(r, shareID);
    // The program lies between the title and the hide-when. The header has no length for it, so it
    // follows from the record length less the other parts.
    return r + t + p + h;
}

Bytes iconRecord(const std::string& name, std::uint32_t flags = 0) {
    Bytes r;
    put16(r, 0xFFF6);
    // 34 fixed bytes and the name, without the pad byte: "bar.gif" gives 41 in a record that takes
    // 42 bytes.
    put16(r, std::uint16_t(34 + name.size()));
    put32(r, flags);
    put16(r, 3);
    put16(r, 19);
    put16(r, std::uint16_t(name.size()));
    // The 14 bytes written so far grow by 4 and 8 zero bytes to 26, the offset the time value is
    // copied to below.
    r.resize(r.size() + 4 + 8);
    r.resize(r.size() + 8);  // the time value: the constant of selector 0 is all zero here
    ZTIME t{};
    zphTimeConstant(0, &t);
    std::memcpy(r.data() + 26, &t, 8);
    return padded(r + text(name));
}

Bytes targetRecord(const std::string& frame) {
    Bytes r;
    put16(r, 0xFFF2);
    put16(r, std::uint16_t(12 + frame.size()));
    put16(r, std::uint16_t(frame.size()));
    // Each byte of this word and the next field has a different value, so the byte-for-byte test
    // notices when one of them is lost or swapped.
    put16(r, 0x0102);
    put32(r, 0x03040506);
    return padded(r + text(frame));
}

Bytes barRecord(std::uint32_t flags = 1) {
    // The length is a single byte behind the signature byte: 2 bytes, five words, three 32-bit
    // fields and two words make 28.
    Bytes r{0xBD, 28};
    for (std::uint16_t v : {15, 0, 1, 1, 0}) put16(r, v);
    put32(r, flags);
    put32(r, 0);
    put32(r, 0x9000001);
    put16(r, 8);
    put16(r, 2);
    return r;
}

Bytes extRecord() {
    Bytes r;
    put16(r, 0xFF79);
    put16(r, 108);
    // i * 7 cut to a byte does not repeat within 104 steps, so a lost or shifted byte shows up in
    // expectSame. With the four header bytes the record has the 108 bytes it states.
    for (int i = 0; i < 104; ++i) r.push_back(std::uint8_t(i * 7));
    return r;
}

// VkJavaScript writes these records itself, so the tests look at how a bar carries them and not at
// their inner layout. GetRecordsSize has to size the buffer first.
Bytes eventRecords(const std::string& code) {
    VkJavaScript js;
    js.SetEventCode(0, gm(code));
    Bytes out(js.GetRecordsSize());
    std::uint8_t* end = nullptr;
    EXPECT_EQ(js.WriteEventRecords(out.data(), &end), 0u);
    return out;
}

Bytes simpleList() {
    Bytes body;
    put32(body, 0);
    // 6 is the length of "Folder", which follows after the next word.
    put16(body, 6);
    put16(body, 0);
    body = body + text("Folder");
    return Bytes{0x81, 0x02} + wordRecord(0xFF8C, body);
}

// Puts the leading word in front of the records; the hand-made action values in these tests all
// start with it.
Bytes value(const Bytes& records) {
    Bytes v;
    put16(v, 1);
    return v + records;
}

Bytes build(VkActionsBody& body, bool fullForm) {
    std::string out;
    EXPECT_EQ(body.BuildValue(fullForm, &out), 0u);
    return Bytes(out.begin(), out.end());
}

// Equal bytes, or the first offset where they differ.
void expectSame(const Bytes& got, const Bytes& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    // Comparing inside EXPECT_TRUE keeps two long byte dumps out of the message. The offset and
    // both sizes are enough to find the record that went wrong.
    EXPECT_TRUE(got == want) << "first difference at offset " << i << " of " << got.size() << "/" << want.size();
}

class Actions : public Layer {};

// The value mixes records ahead of the bar, behind the bar and behind single actions. Parsing and
// building the full form has to give back each byte, also of the records whose content the test
// does not look at.
TEST_F(Actions, StoredBarsAreReadAndBuiltBackByteForByte) {
    const Bytes formula = compiled("@Command([FileSave])");
    const Bytes hide = compiled("@IsNewDoc");
    Bytes leading;
    put16(leading, 0xFF8B);
    // 7 is the four header bytes and three of content; the pad byte lies outside the length. This
    // record stands ahead of the bar and has to come back in the full form only.
    put16(leading, 7);
    leading = padded(leading + Bytes{1, 2, 3});
    Bytes system;
    // The pair {3, 2563} is the program of system action 3, which GetSystemActionType is asked for
    // below.
    put16(system, 3);
    put16(system, 2563);
    // Icon and target records belong to the action in front of them. The icon record that stands
    // before the first action names the background image of the bar, read back below as BgName.
    const Bytes records = leading + barRecord(0x11) + extRecord() + iconRecord("bar.gif") +
                          actionRecord(1, 0x10019F, "Save", formula, hide) + iconRecord("save.gif") +
                          targetRecord("_top") + actionRecord(5, 0x19D, "Send Docu_ment", system) +
                          actionRecord(3, 0x19F, "Odd", Bytes{16, 0} + simpleList()) +
                          actionRecord(7, 0x19F, "Web", {}) + targetRecord("frame") + eventRecords("alert(1)");
    const Bytes stored = value(records);
    VkActionsBody body(stored.data(), std::uint32_t(stored.size()), true);
    body.NeverSystem = false;  // as for a form
    ASSERT_EQ(body.Parse(), 0u);
    ASSERT_EQ(body.Actions.size(), 4u);
    const VkActionBody* save = body.Actions[0].GetActionBody();
    EXPECT_EQ(str(save->Title), "Save");
    EXPECT_EQ(str(save->IconName), "save.gif");
    EXPECT_EQ(str(save->TargetFrame), "_top");
    EXPECT_EQ(save->HideWhen.GetCompiledSize(), hide.size());
    EXPECT_EQ(body.Actions[1].GetSystemActionType(), 3u);
    // The stored type and GetType are numbered differently: stored 7 is reported as 6. Compare
    // like with like when a case is added.
    EXPECT_EQ(body.Actions[3].GetType(), 6u);
    EXPECT_EQ(str(body.BgName), "bar.gif");
    expectSame(build(body, true), stored);

    // The reduced form: the bar record and the actions without extensions or JavaScript.
    const Bytes reduced = value(barRecord(0x11) + actionRecord(1, 0x10019F, "Save", formula, hide) +
                                actionRecord(5, 0x19D, "Send Docu_ment", system) +
                                actionRecord(3, 0x19F, "Odd", Bytes{16, 0} + simpleList()));
    expectSame(build(body, false), reduced);
    // The reduced value goes through parsing and building once more. Nothing may be added on the
    // way, so the same bytes are expected.
    VkActionsBody again(reduced.data(), std::uint32_t(reduced.size()), false);
    again.NeverSystem = false;
    ASSERT_EQ(again.Parse(), 0u);
    EXPECT_EQ(again.Actions.size(), 3u);
    expectSame(build(again, false), reduced);
}

// Each case breaks one rule of the record order or of the lengths. Parse has to stop there with
// the status given, and the actions taken before it stay in the list.
TEST_F(Actions, DamagedRecordsAreRefusedWithoutReadingPastThem) {
    const Bytes good = actionRecord(1, 0x19F, "Ok", compiled("1"));
    Bytes longTitle = actionRecord(1, 0x19F, "Ok", compiled("1"));
    // Offset 14 is the title length, which now claims far more than the record holds.
    longTitle[14] = 200;
    Bytes longRecord = good;
    // Offset 2 is the low byte of the record length, so the record now reaches past the end of the
    // value.
    longRecord[2] = 250;
    struct Case {
        const char* name;
        Bytes records;
        VKSTATUS status;
        // Actions expected in the list after the throw. A bad action record leaves the complete
        // one before it, so 1 stays; a bad record that trails an action costs that action too, so
        // 0 stays.
        std::size_t kept;
    } cases[] = {
        {"record past the value", barRecord() + good + longRecord, VKERR_CORRUPT, 1},
        {"title past the record", barRecord() + longTitle, VKERR_CORRUPT, 0},
        {"foreign record after an action", barRecord() + good + wordRecord(0xFF85, Bytes(6, 0)), VKERR_CORRUPT, 0},
        {"target before the icon twice", barRecord() + good + targetRecord("a") + targetRecord("b"), VKERR_CORRUPT, 0},
        {"event code behind a formula action", barRecord() + good + eventRecords("x"), VKERR_CORRUPT, 0},
        {"unknown stored type", barRecord() + actionRecord(6, 0x19F, "?", Bytes{1, 2}), VKERR_RT_INVALID, 0},
        {"icon record shorter than its parts", barRecord() + good + wordRecord(0xFFF6, Bytes(4, 0)), VKERR_CORRUPT, 0},
        {"truncated action", barRecord() + Bytes(good.begin(), good.begin() + 10), VKERR_CORRUPT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stored = value(c.records);
        VkActionsBody body(stored.data(), std::uint32_t(stored.size()), false);
        EXPECT_EQ(thrownBy([&] { body.Parse(); }), c.status);
        EXPECT_EQ(body.Actions.size(), c.kept);
    }
    // The bar claims 28 bytes and only 4 are there. Parse is expected to return the status here,
    // while the cases above go through thrownBy.
    const Bytes tooShort = value(Bytes{0xBD, 28, 0, 0});
    VkActionsBody body(tooShort.data(), std::uint32_t(tooShort.size()), false);
    EXPECT_EQ(body.Parse(), VKERR_CORRUPT);
    EXPECT_FALSE(body.IsLoaded()) << "a bad header leaves the list unparsed";
}

// Goes through the program kinds on single actions without a note. Besides the types and flags it
// checks that GetRecordsSize equals the number of bytes WriteActionRecords puts out, padding
// included.
TEST_F(Actions, ProgramsAndTheirRecordLengths) {
    VkAction formula;
    ASSERT_EQ(formula.SetTitle(gm("Send")), 0u);
    ASSERT_EQ(formula.SetFormula(VkFormula("@Command([MailSend])")), 0u);
    const std::uint32_t size = formula.GetActionBody()->Formula.GetCompiledSize();
    // 22 and the 4 bytes of "Send" are even already, so only an odd program size brings a pad
    // byte.
    EXPECT_EQ(formula.GetActionBody()->GetRecordLength(), (22 + 4 + size + 1) & ~1u);
    EXPECT_EQ(formula.GetType(), 1u);
    EXPECT_EQ(formula.GetFlags(), 0x19Fu);

    VkAction system;
    system.SetSystemActionType(3);
    EXPECT_EQ(system.GetSystemActionType(), 3u);
    // The length 4 has to be given because the text holds a zero byte. Read low byte first, 03 0A
    // is 0x0A03 = 2563.
    EXPECT_EQ(system.GetActionBody()->Raw, std::string("\x03\x00\x03\x0A", 4)) << "{3, 2563}";
    std::memcpy(system.GetActionBody()->Raw.data() + 2, "\x06\x0A", 2);  // 2566 is no table entry
    // A pair that is not in the table answers 0 and is no error. Asking an action that holds a
    // formula is one, as the next check shows.
    EXPECT_EQ(system.GetSystemActionType(), 0u);
    EXPECT_EQ(thrownBy([&] { formula.GetSystemActionType(); }), VKERR_WRONG_SITUATION);
    EXPECT_EQ(thrownBy([&] { system.SetSystemActionType(7); }), VKERR_INVALID_PARAMETER);

    // An action made without anything refuses setters that need a body. SetTitle succeeds on it,
    // and from then on the action can be filled step by step.
    VkAction blank;
    EXPECT_EQ(thrownBy([&] { blank.SetShowInBar(false); }), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(blank.SetIconNumber(3), VKERR_NOT_INITIALIZED_OBJECT);
    ASSERT_EQ(blank.SetTitle(gm("Odd")), 0u);
    std::uint8_t buffer[64] = {};
    std::uint8_t* p = buffer;
    EXPECT_EQ(blank.GetActionBody()->WriteActionRecords(0, {}, &p), VKERR_CORRUPT) << "no program yet";
    // A hide-when formula on an action without a program also makes it a formula action of type 1,
    // and the write refused above now succeeds.
    ASSERT_EQ(blank.SetHideWhenFormula(VkFormula("1")), 0u);
    EXPECT_EQ(blank.GetType(), 1u);
    EXPECT_FALSE(blank.GetFlags() & VKACTION_NO_HIDE_WHEN);
    // Set back to the start, since the size check below measures how far the write moves the
    // pointer.
    p = buffer;
    ASSERT_EQ(blank.GetActionBody()->WriteActionRecords(0, {}, &p), 0u);
    EXPECT_EQ(std::size_t(p - buffer), blank.GetActionBody()->GetRecordsSize(true));
    // The title starts at offset 22 and "Odd" fills three bytes, so offset 25 is the pad byte.
    EXPECT_EQ(buffer[22 + 3], 0) << "an odd title is padded";
    EXPECT_EQ(buffer[14], 3) << "and keeps its odd length";

    // Icons: an image name adds the resource record, an icon number takes it away.
    const std::uint32_t plain = formula.GetActionBody()->GetRecordsSize(true);
    ASSERT_EQ(formula.SetIconImageName(gm("\xC3\xA9t\xC3\xA9.gif")), 0u);
    // The name has 7 characters but 9 bytes, as each accented letter takes two. Offset 12 of the
    // icon record is its name length.
    EXPECT_EQ(formula.GetActionBody()->IconWord(12), 9u) << "the name length counts bytes";
    EXPECT_TRUE(formula.GetFlags() & VKACTION_ICON_IMAGE);
    // The icon record adds 34 fixed bytes and the 9-byte name padded to 10. The reduced form has
    // no icon records, so its size does not move.
    EXPECT_EQ(formula.GetActionBody()->GetRecordsSize(true), plain + 34 + 10);
    EXPECT_EQ(formula.GetActionBody()->GetRecordsSize(false), plain);
    ASSERT_EQ(formula.SetIconNumber(12), 0u);
    EXPECT_EQ(formula.GetActionBody()->GetRecordsSize(true), plain);
    EXPECT_FALSE(formula.GetFlags() & VKACTION_ICON_IMAGE);
    EXPECT_EQ(formula.GetIconNumber(), 12u);
    // A copied action whose icon is a formula writes without error.
    ASSERT_EQ(formula.SetIconImageFormula(VkFormula("\"a.gif\"")), 0u);
    // Copies the body and not just the handle, so the icon formula has to come through the copy
    // for the written bytes to match the size below.
    VkAction copy(new VkActionBody(*formula.GetActionBody()));
    std::uint8_t big[256] = {};
    p = big;
    EXPECT_EQ(copy.GetActionBody()->WriteActionRecords(0, {}, &p), 0u);
    EXPECT_EQ(std::size_t(p - big), copy.GetActionBody()->GetRecordsSize(true));

    // Stored type 4 is read but never written.
    const Bytes stored = value(barRecord() + actionRecord(4, 0x19F, "Old", Bytes{1, 0, 0x4E, 0x7C}));
    VkActionsBody list(stored.data(), std::uint32_t(stored.size()), false);
    ASSERT_EQ(list.Parse(), 0u);
    EXPECT_EQ(list.Actions[0].GetType(), 4u);
    EXPECT_EQ(list.Actions[0].GetSystemActionType(), 1u);
    // Set as for a form, so the system action is not left out of the build and its stored type is
    // what gets refused.
    list.NeverSystem = false;
    std::string out;
    EXPECT_EQ(list.BuildValue(false, &out), VKERR_CORRUPT);
}

// Works on a bar that belongs to no note: first the list with its index rules, then the setters of
// the bar record, and at the end a round trip through the built bytes.
TEST_F(Actions, BarListAndSetters) {
    VkActions bar;
    EXPECT_EQ(bar.GetCount(), 0u);
    // Without a body the list counts 0, but removing is refused. The first Append below is what
    // fills the handle.
    EXPECT_EQ(bar.Remove(0, 1), VKERR_NOT_INITIALIZED_OBJECT);
    for (int i = 0; i < 4; ++i) {
        VkAction a;
        a.SetTitle(gm("A" + std::to_string(i)));
        a.SetFormula(VkFormula("1"));
        ASSERT_EQ(bar.Append(a), 0u);
    }
    VkAction js;
    js.SetTitle(gm("Web"));
    VkJavaScript code;
    code.SetEventCode(2, gm("go()"));
    js.SetJavaScript(code);
    // The list is now A0, Web, A1, A2, A3.
    ASSERT_EQ(bar.Insert(1, js), 0u);
    EXPECT_EQ(str(bar[1].GetTitle()), "Web");
    // JavaScript goes to the full form only.
    VkActionsBody* body = bar.GetActionsBody();
    // The full form has the 108-byte extension record and the Web action on top. The formula
    // actions carry no icon or target, so they weigh the same in both forms.
    EXPECT_EQ(body->GetBuiltSize(true) - body->GetBuiltSize(false), 108 + js.GetActionBody()->GetRecordsSize(true));
    // Starts at A2 and asks for five, but only A2 and A3 are left there. A0, Web and A1 remain.
    EXPECT_EQ(bar.Remove(3, 5), 0u);
    EXPECT_EQ(bar.GetCount(), 3u) << "removing past the end stops there";
    // Index 3 equals the count. A start there is out of range, even though a number of actions
    // that is too large is not an error.
    EXPECT_EQ(bar.Remove(3, 1), VKERR_SUBSCRIPT_RANGE);
    EXPECT_EQ(thrownBy([&] { bar[3]; }), VKERR_SUBSCRIPT_RANGE);

    // Kept to show that a refused height type changes no bit.
    const std::uint32_t flags = body->GetBarFlags();
    EXPECT_EQ(bar.SetHeightType(4), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(body->GetBarFlags(), flags);
    // Type 0 comes last on purpose: the height type 2 checked further down then cannot be left
    // over from this loop.
    for (std::uint32_t type : {1u, 2u, 3u, 0u}) {
        ASSERT_EQ(bar.SetHeightType(type), 0u);
        EXPECT_EQ(body->GetHeightType(), type);
    }
    ASSERT_EQ(bar.SetWidthType(1), 0u);
    EXPECT_EQ(body->GetWidthType(), 1u);
    EXPECT_EQ(bar.SetMarginType(2), VKERR_INVALID_PARAMETER);
    ASSERT_EQ(bar.SetBackgroundImageName(gm("back.gif")), 0u);
    const std::uint32_t withImage = body->GetBarFlags();
    EXPECT_TRUE(withImage & 0x10);
    ASSERT_EQ(bar.SetBackgroundImageName(VkString()), 0u);
    EXPECT_EQ(body->GetBarFlags(), withImage & ~0x10u) << "only the image bit changes";
    // Setting a height in this way also switches the height type to 2, without a call to
    // SetHeightType.
    ASSERT_EQ(bar.SetButtonHeight(20), 0u);
    EXPECT_EQ(body->GetHeightType(), 2u);
    // A built bar parses back to the same bytes.
    const Bytes built = build(*body, true);
    // Parse is not called on this list, so building and counting have to cope with a value that
    // was not parsed beforehand.
    VkActionsBody again(built.data(), std::uint32_t(built.size()), true);
    EXPECT_EQ(build(again, true), built);
    EXPECT_EQ(again.GetCount(), 3u);
}

// Gives each test a newly built database, and helpers that make design notes, reopen them and
// fetch the raw bytes of an item.
class ActionStorage : public Layer {
protected:
    void SetUp() override {
        // The base goes first, because the database is built with session_.
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"actions.hzf", "Actions", {}, "", ""}, &db_);
    }
    void TearDown() override {
        // The throw mode goes off before the closing calls, so a test that ended with it on passes
        // it neither to them nor to the next test.
        VkSetThrowMode(false);
        // The database is closed and its handle dropped while the layer is still up; the base ends
        // the layer last.
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }
    // The note is always of the form class, and the "$Flags" letters decide the design: none is a
    // form, "U" a subform, "y" the shared actions and "#" a frameset. The note is handed over open
    // and has no action item yet.
    VkNote design(const std::string& title, const std::string& flags) {
        testsupport::GroupwareNote spec{ZNOTE_CLASS_FORM, {}};
        spec.items.push_back({"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, layer::textList({title})});
        spec.items.push_back({"$Flags", ZITEM_SUMMARY, ZTYPE_TEXT, flags});
        VkNote note(&db_, testsupport::buildNote(db_, spec));
        // EXPECT and not ASSERT, because the fatal macros need a function that returns void.
        EXPECT_EQ(note.Open(), 0u);
        return note;
    }
    Bytes item(VkNote& note, const char* name) {
        VkItem it;
        // A missing item gives no bytes, which cannot equal a built value.
        if (note.GetItem(VkString(name), &it)) return {};
        Bytes out(it.GetItemBody()->GetValueSize());
        it.GetValueBytes(0, std::uint32_t(out.size()), out.data());
        return out;
    }
    // Closing and opening makes the checks that follow look at the stored items and not at what
    // the open note held. The callers save first. A failing ASSERT leaves only this function, not
    // the test that called it.
    static void reopen(VkNote& note) {
        note.Close();
        ASSERT_EQ(note.Open(), 0u);
    }
    static VkAction formulaAction(const std::string& title) {
        VkAction a;
        a.SetTitle(gm(title));
        a.SetFormula(VkFormula("@Command([FileSave])"));
        return a;
    }
    VkDatabase db_;
};

// A form gets the six system actions without asking, in a new list as well as in front of the
// user's own actions. A subform must not store them, even when they were added by hand.
TEST_F(ActionStorage, FormsGetSystemActionsSubformsNever) {
    VkNote form = design("Memo", "");
    VkActions bar;
    // The form has no action item yet. With true as the second argument the read makes "$ACTIONS"
    // at once and fills the list with the system actions, before any save.
    ASSERT_EQ(bar.ReadFromNote(form.GetNoteBody(), true), 0u);
    EXPECT_TRUE(form.HasItem(VkString("$ACTIONS")));
    ASSERT_EQ(bar.GetCount(), 6u);
    EXPECT_EQ(str(bar[0].GetTitle()), "Categori_ze");
    EXPECT_EQ(str(bar[5].GetTitle()), "_Remove From Folder");
    EXPECT_FALSE(bar[0].GetFlags() & VKACTION_SHOW_IN_BAR);

    // A form list that holds one user action and no system actions gets them in front.
    VkNote other = design("Other", "");
    VkActions list;
    ASSERT_EQ(list.ReadFromNote(other.GetNoteBody(), false), 0u);
    ASSERT_EQ(list.Append(formulaAction("Save")), 0u);
    ASSERT_EQ(other.Save(), 0u);
    reopen(other);
    VkActions reread(other);
    // Six system actions and the one appended above, which now has index 6.
    ASSERT_EQ(reread.GetCount(), 7u);
    EXPECT_EQ(str(reread[6].GetTitle()), "Save");

    VkNote subform = design("Part", "U");
    ASSERT_EQ(subform.GetDesignType(), VKDESIGNTYPE_SUBFORM);
    VkActions sub;
    ASSERT_EQ(sub.ReadFromNote(subform.GetNoteBody(), false), 0u);
    // Fills the list by hand with what a subform may not keep, so that the save has something to
    // leave out.
    ASSERT_EQ(sub.GetActionsBody()->AddSystemActions(), 0u);
    ASSERT_EQ(sub.Append(formulaAction("Mine")), 0u);
    ASSERT_EQ(subform.Save(), 0u);
    reopen(subform);
    VkActions subRead(subform);
    ASSERT_EQ(subRead.GetCount(), 1u) << "a subform writes no system actions";
    EXPECT_EQ(str(subRead[0].GetTitle()), "Mine");
}

// Takes one action of each program kind through a save and a reopen, then changes the list and
// saves again. Along the way it checks the full item, the reduced item and the separate items that
// hold script object code.
TEST_F(ActionStorage, EveryProgramSavedToBothItemsAndReopenedEqual) {
    VkNote form = design("Memo", "");
    VkActions bar;
    VkAction formula = formulaAction("Save");
    formula.SetHideWhenFormula(VkFormula("@IsNewDoc"));
    VkAction script;
    script.SetTitle(gm("Run"));
    const char object[] = {1, 2, 3};
    script.SetHevraScript(VkHevraScript(gm("Sub Click\nEnd Sub"), object, sizeof object));
    VkAction simple;
    simple.SetTitle(gm("File"));
    const Bytes records = simpleList();
    VkSimpleActions steps;
    ASSERT_EQ(steps.ReadRecords(records.data(), std::uint32_t(records.size())), 0u);
    simple.SetSimpleActions(steps);
    VkAction system;
    system.SetTitle(gm("Edit"));
    system.SetSystemActionType(2);
    VkAction web;
    web.SetTitle(gm("Web"));
    VkJavaScript code;
    code.SetEventCode(0, gm("alert('x')"));
    web.SetJavaScript(code);
    for (VkAction* a : {&formula, &script, &simple, &system, &web}) ASSERT_EQ(bar.Append(*a), 0u);
    // This list was made without a note, so the flag is set as for a form to keep the system
    // action "Edit" in it.
    bar.GetActionsBody()->NeverSystem = false;
    // Stores the list as it stands: five actions come back after the reopen, with no system
    // actions added. Those arrive with the later save of a changed list.
    ASSERT_EQ(bar.WriteToNote(&form), 0u);
    ASSERT_EQ(form.Save(), 0u);
    reopen(form);

    VkActions full(form);
    ASSERT_EQ(full.GetCount(), 5u);
    // In the order of appending: formula, script, simple actions, system action, JavaScript.
    const std::uint32_t types[] = {1, 2, 3, 4, 6};
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(full[i].GetType(), types[i]) << i;
    EXPECT_EQ(full[3].GetSystemActionType(), 2u);
    const VkHevraScript& read = full[1].GetActionBody()->Script;
    EXPECT_EQ(str(read.GetSource()), "Sub Click\nEnd Sub");
    ASSERT_EQ(read.GetObjectCodeSize(), 3u);
    EXPECT_EQ(std::memcmp(read.GetObjectCode(), object, 3), 0);
    full.GetActionsBody()->NeverSystem = false;
    // What was read has to build to exactly the bytes stored in the item, so neither reading nor
    // writing loses a part.
    expectSame(build(*full.GetActionsBody(), true), item(form, "$V5ACTIONS"));
    VkActions reduced;
    ASSERT_EQ(form.GetItem(VkString("$ACTIONS"), &reduced), 0u);
    EXPECT_EQ(reduced.GetCount(), 4u) << "no JavaScript in the reduced form";

    // A change through the full list writes both items again, with the system actions.
    ASSERT_EQ(full.Append(formulaAction("Later")), 0u);
    ASSERT_EQ(form.Save(), 0u);
    reopen(form);
    VkActions after(form);
    // Six system actions, the five from before and "Later" make 12, and "Save" moves to index 6.
    // The reduced item leaves out "Web" and holds 11.
    ASSERT_EQ(after.GetCount(), 12u);
    EXPECT_EQ(str(after[6].GetTitle()), "Save");
    EXPECT_EQ(after[7].GetActionBody()->Script.GetObjectCodeSize(), 3u) << "object code numbered as read";
    VkActions afterReduced;
    ASSERT_EQ(form.GetItem(VkString("$ACTIONS"), &afterReduced), 0u);
    EXPECT_EQ(afterReduced.GetCount(), 11u);
    // Only one action carries object code, so one item is expected after two saves. A range of
    // numbers is tried because the check is about how many there are, not which number is used.
    int objectItems = 0;
    for (int i = 0; i < 20; ++i)
        objectItems += form.HasItem(VkString(("$SCRIPTOBJ_" + std::to_string(i)).c_str())) ? 1 : 0;
    EXPECT_EQ(objectItems, 1) << "stale object code is removed, none written twice";

    // A null list takes both items away; a note without them is no error.
    ASSERT_EQ(VkActions().WriteToNote(&form), 0u);
    EXPECT_FALSE(form.HasItem(VkString("$V5ACTIONS")));
    EXPECT_FALSE(form.HasItem(VkString("$ACTIONS")));
    EXPECT_EQ(VkActions().WriteToNote(&form), 0u);
    EXPECT_EQ(VkActions().WriteToNote(nullptr), VKERR_INVALID_PARAMETER);
}

// Follows a shared action from its note into a form and back: the change is made to a copy in the
// form, and saving the form has to bring it to the shared note.
TEST_F(ActionStorage, SharedActionsGetIdsAndChangesReachTheSharedNote) {
    VkNote shared = design("$ACTIONS", "y");
    ASSERT_EQ(shared.GetDesignType(), VKDESIGNTYPE_SHARED_ACTIONS);
    VkActions list;
    ASSERT_EQ(list.ReadFromNote(shared.GetNoteBody(), false), 0u);
    ASSERT_EQ(list.Append(formulaAction("First")), 0u);
    ASSERT_EQ(list.Append(formulaAction("Second")), 0u);
    // Appending to the list of a shared-actions note gives out the share IDs, 1 and 2 here, and
    // sets the shared flag.
    EXPECT_EQ(list[0].GetShareID(), 1u);
    EXPECT_EQ(list[1].GetShareID(), 2u);
    EXPECT_TRUE(list[1].GetFlags() & VKACTION_SHARED);
    EXPECT_EQ(list.GetActionsBody()->GetHighestShareID(), 2u);
    ASSERT_EQ(shared.Save(), 0u) << "saving the shared note itself carries nothing";
    reopen(shared);
    VkActions stored(shared);
    ASSERT_EQ(stored.GetCount(), 2u);
    EXPECT_EQ(stored[1].GetShareID(), 2u);
    // Closed so that the save of the form has to reach the stored note and the check opens it
    // anew. The list in stored remains usable for the copy below.
    shared.Close();

    // A form holding a changed copy of the second one replaces it in the shared note.
    VkNote form = design("Memo", "");
    VkActions bar;
    ASSERT_EQ(bar.ReadFromNote(form.GetNoteBody(), true), 0u);
    // Copies the body, so the new formula does not change the action still held in stored. Share
    // ID 2 goes along with the copy.
    VkAction copy(new VkActionBody(*stored[1].GetActionBody()));
    ASSERT_EQ(copy.SetFormula(VkFormula("@Command([EditDocument])")), 0u);
    ASSERT_EQ(bar.Append(copy), 0u);
    ASSERT_EQ(form.Save(), 0u);
    ASSERT_EQ(shared.Open(), 0u);
    VkActions carried(shared);
    ASSERT_EQ(carried.GetCount(), 2u);
    // An action read from a note has its program bytes in Raw, so these are compared with the
    // compiled formula of the copy.
    EXPECT_EQ(carried[1].GetActionBody()->Raw.size(), copy.GetActionBody()->Formula.GetCompiledSize());
    EXPECT_EQ(std::memcmp(carried[1].GetActionBody()->Raw.data(), copy.GetActionBody()->Formula.GetCompiledFormula(),
                          carried[1].GetActionBody()->Raw.size()),
              0);
    // The other shared action must not be touched by the change.
    EXPECT_EQ(str(carried[0].GetTitle()), "First");
}

TEST_F(ActionStorage, NotesThatHoldNoActionBar) {
    // The note class is the same as for a form; the letter "#" makes it a frameset, and that is
    // enough for the refusal.
    VkNote frameset = design("Frames", "#");
    EXPECT_EQ(thrownBy([&] { VkActions bar(frameset); }), VKERR_WRONG_NOTE_CLASS);
    // A note that is not open gives a status of its own, different from that for a note of the
    // wrong kind.
    VkNote closed;
    EXPECT_EQ(thrownBy([&] { VkActions bar(closed); }), VKERR_NOTE_NOT_OPEN);
    VkActions bar;
    EXPECT_EQ(bar.ReadFromNote(nullptr, false), VKERR_INVALID_PARAMETER);
}

// The first call has to make the shared-actions note, the second to find it again and replace its
// list, so the note ID stays the same.
TEST_F(ActionStorage, CreateSharedActionsMakesTheNoteOnceAndWritesTheBar) {
    VkActions bar;
    ASSERT_EQ(bar.Append(formulaAction("One")), 0u);
    ASSERT_EQ(bar.Append(formulaAction("Two")), 0u);
    // The bar was made without a note. The stored actions are expected to carry share IDs and the
    // shared flag all the same.
    ASSERT_EQ(db_.CreateSharedActions(bar), 0u);
    VkNote shared;
    ASSERT_EQ(db_.GetSharedActions(&shared), 0u);
    ASSERT_EQ(shared.Open(), 0u);
    EXPECT_EQ(shared.GetDesignType(), VKDESIGNTYPE_SHARED_ACTIONS);
    char letters[64] = {};
    // Read from the note itself and not through VkDesignFlags. The letters stand in the write
    // order of kLetters: "C" and "y" from Word1, "Q" from Word3, "3" and "4" from Word4.
    zphItemGetText(shared.GetNoteBody()->GetNoteHandle(), "$Flags", letters, sizeof letters);
    EXPECT_STREQ(letters, "CyQ34");
    EXPECT_TRUE(shared.HasItem(VkString("$Info")));
    EXPECT_TRUE(shared.HasItem(VkString("$Body")));
    VkActions stored(shared);
    ASSERT_EQ(stored.GetCount(), 2u);
    EXPECT_EQ(stored[1].GetShareID(), 2u);
    EXPECT_TRUE(stored[1].GetFlags() & VKACTION_SHARED);
    EXPECT_EQ(stored.GetActionsBody()->GetHighestShareID(), 2u);
    // Closed first, so the second call has to open the note by itself.
    shared.Close();

    // A second call reuses the note and hands it over open.
    VkActions one;
    ASSERT_EQ(one.Append(formulaAction("Only")), 0u);
    VkNote handed;
    ASSERT_EQ(db_.CreateSharedActions(one, &handed), 0u);
    EXPECT_TRUE(handed.IsOpen());
    EXPECT_EQ(handed.GetNoteID(), shared.GetNoteID());
    VkActions replaced(handed);
    // One action and not three: the second bar replaces the first and is not appended to it.
    EXPECT_EQ(replaced.GetCount(), 1u);
    handed.Close();
    db_.Close();
    EXPECT_EQ(db_.CreateSharedActions(one), VKERR_DATABASE_NOT_OPEN);
}

// Making the item and giving it a value are separate steps here: the create calls bind a list to
// the item, and the save writes what the list holds by then.
TEST_F(ActionStorage, ActionItemsMadeEmptyOrFromAListTakeTheirValueAtSave) {
    VkNote form = design("Memo", "");
    VkNoteBody* note = form.GetNoteBody();
    VkActions source;
    ASSERT_EQ(source.Append(formulaAction("One")), 0u);
    ASSERT_EQ(source.Append(formulaAction("Two")), 0u);
    VkActions full;
    // The item name decides the form of the list: FullForm is expected to be set for "$V5ACTIONS"
    // and clear for "$ACTIONS" further down.
    ASSERT_EQ(note->CreateActionsItem(VkString("$V5ACTIONS"), source, ZITEM_SIGN, VkNoteBody::kReplace, &full), 0u);
    ASSERT_EQ(full.GetCount(), 2u);
    EXPECT_TRUE(full.GetActionsBody()->FullForm);
    EXPECT_FALSE(full.GetActionsBody()->NeverSystem) << "a form carries system actions";
    EXPECT_NE(full[0].GetActionBody(), source[0].GetActionBody()) << "the list is copied, not shared";
    ASSERT_EQ(form.Save(), 0u);
    reopen(form);
    VkActions read(form);
    // The save put the six system actions in front, so the two from source start at index 6.
    ASSERT_EQ(read.GetCount(), 8u);
    EXPECT_EQ(str(read[6].GetTitle()), "One");
    EXPECT_TRUE(form.HasItem(VkString("$ACTIONS"))) << "the reduced item follows the full one";

    VkActions empty;
    // Takes the place of the reduced item that the save made, and so leaves an item behind for the
    // kFailIfExists case in the table.
    ASSERT_EQ(
        form.GetNoteBody()->CreateEmptyActionsItem(VkString("$ACTIONS"), ZITEM_SIGN, VkNoteBody::kReplace, &empty), 0u);
    EXPECT_EQ(empty.GetCount(), 0u);
    EXPECT_FALSE(empty.GetActionsBody()->FullForm);
    VkActions bound;
    EXPECT_EQ(form.GetItem(VkString("$ACTIONS"), &bound), 0u) << "a new, still empty item binds";

    // Arguments both create calls have to refuse with the same status: no name, a name that is not
    // an action item, and an item that is already there when it must not be.
    struct Refused {
        const char* name;
        std::uint32_t option;
        VKSTATUS status;
    } refused[] = {{"", VkNoteBody::kReplace, VKERR_NULL_STRING},
                   {"$Body", VkNoteBody::kReplace, VKERR_INVALID_PARAMETER},
                   {"$ACTIONS", VkNoteBody::kFailIfExists, 0xC0000046u}};
    for (const Refused& r : refused) {
        VkActions out;
        EXPECT_EQ(form.GetNoteBody()->CreateEmptyActionsItem(VkString(r.name), 0, r.option, &out), r.status) << r.name;
        // The missing output list must not change the answer; the name or the option is still what
        // gets reported.
        EXPECT_EQ(form.GetNoteBody()->CreateActionsItem(VkString(r.name), source, 0, r.option, nullptr), r.status)
            << r.name;
    }
    // With valid arguments the empty item does need an output list, since that list is the only
    // way to fill it.
    EXPECT_EQ(form.GetNoteBody()->CreateEmptyActionsItem(VkString("$ACTIONS"), 0, VkNoteBody::kReplace, nullptr),
              VKERR_NULL_POINTER);
    VkNote frameset = design("Frames", "#");
    VkActions out;
    EXPECT_EQ(frameset.GetNoteBody()->CreateEmptyActionsItem(VkString("$ACTIONS"), 0, VkNoteBody::kReplace, &out),
              VKERR_WRONG_NOTE_CLASS);
    EXPECT_FALSE(frameset.HasItem(VkString("$ACTIONS"))) << "a refused list leaves no item behind";
    VkNote subform = design("Part", "U");
    ASSERT_EQ(subform.GetNoteBody()->CreateEmptyActionsItem(VkString("$ACTIONS"), 0, VkNoteBody::kReplace, &out), 0u);
    EXPECT_TRUE(out.GetActionsBody()->NeverSystem);
}

TEST_F(ActionStorage, ActionHandlesBindOnlyToActionBarValues) {
    VkNote form = design("Memo", "");
    VkActions bar;
    // Fills the form with the system actions, so a real bar of six is saved and can be bound
    // first.
    ASSERT_EQ(bar.ReadFromNote(form.GetNoteBody(), true), 0u);
    ASSERT_EQ(form.Save(), 0u);
    reopen(form);
    VkActions bound;
    ASSERT_EQ(form.GetItem(VkString("$ACTIONS"), &bound), 0u);
    EXPECT_EQ(bound.GetCount(), 6u);
    // Rich text stored under the action item's name is not an action bar.
    const Bytes paragraph{0x81, 0x02};
    ASSERT_EQ(form.GetNoteBody()->CreateItem(VkString("$ACTIONS"), ZTYPE_COMPOSITE, paragraph.data(), 2, 0,
                                             VkNoteBody::kReplace, nullptr),
              0u);
    VkActions wrong;
    EXPECT_EQ(form.GetItem(VkString("$ACTIONS"), &wrong), VKERR_WRONG_ITEM_TYPE);
}

// A script is kept in two items, one for the source and one for the object code. The test writes
// both, then only the source, then neither, and reads after each step.
TEST_F(ActionStorage, ScriptPairsAreReadAndWrittenAsSourceAndObjectItems) {
    VkNote form = design("Memo", "");
    VkNoteBody* note = form.GetNoteBody();
    const VkString src = VkString("$Script"), obj = VkString("$Script_O");
    const char code[] = {7, 8, 9, 10};
    ASSERT_EQ(note->WriteScript(VkHevraScript(gm("Sub Go\nEnd Sub"), code, sizeof code), src, obj, true), 0u);
    ASSERT_EQ(form.Save(), 0u);
    reopen(form);
    // The body is fetched again after the reopen, so the test does not depend on the pointer taken
    // before the close.
    note = form.GetNoteBody();
    EXPECT_EQ(note->GetItemType(src), VKITEMTYPE_TEXT);
    Bytes stored = item(form, "$Script_O");
    // A type word and the four code bytes make six. The word is put together low byte first in the
    // next check.
    ASSERT_EQ(stored.size(), 2u + sizeof code);
    EXPECT_EQ(stored[0] | stored[1] << 8, ZTYPE_OBJECT_CODE);
    VkHevraScript read;
    ASSERT_EQ(note->ReadScript(src, obj, &read), 0u);
    EXPECT_EQ(str(read.GetSource()), "Sub Go\nEnd Sub");
    ASSERT_EQ(read.GetObjectCodeSize(), sizeof code);
    EXPECT_EQ(std::memcmp(read.GetObjectCode(), code, sizeof code), 0);

    // Without writing the object code its item goes and the source stays.
    ASSERT_EQ(note->WriteScript(read, src, obj, false), 0u);
    EXPECT_TRUE(form.HasItem(src));
    EXPECT_FALSE(form.HasItem(obj));
    // The warning does not mean that nothing was read: the source is filled, and only the object
    // code is missing.
    ASSERT_EQ(note->ReadScript(src, obj, &read), VKWARN_NO_MATCH);
    EXPECT_FALSE(read.HasObjectCode()) << "a missing object item clears the code";
    EXPECT_EQ(str(read.GetSource()), "Sub Go\nEnd Sub");
    // An empty script takes both items away.
    ASSERT_EQ(note->WriteScript(VkHevraScript(), src, obj, true), 0u);
    EXPECT_FALSE(form.HasItem(src));
    // read still holds the source from the step before, so HasSource turning false shows that
    // ReadScript clears what it does not find.
    EXPECT_EQ(note->ReadScript(src, obj, &read), VKWARN_NO_MATCH);
    EXPECT_FALSE(read.HasSource());

    EXPECT_EQ(note->ReadScript(src, obj, nullptr), VKERR_NULL_POINTER);
    EXPECT_EQ(note->WriteScript(read, VkString(""), obj, true), VKERR_NULL_STRING);
}

}  // namespace
