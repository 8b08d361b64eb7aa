// Hotspots, pop-ups, computed text, action hotspots and buttons: their records as
// created and changed, the reader's rows, and storing them in documents and forms.

#include <gtest/gtest.h>

#include <string>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/tests/rtstore.h"
#include "toolkit/richtext/vkbutton.h"
#include "toolkit/richtext/vkgraphic.h"
#include "toolkit/richtext/vkhotspot.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"

using namespace rtbytes;

namespace {

// The fixed offsets used in these tests come from one layout. A newly made element commits as a
// 6-byte opening marker and then its begin record, with the signature at 6, the record length at
// 8, the type at 10, the flags at 12, the data length at 16 and the data from 18.
class Hotspots : public Layer {};

// Reads two bytes, low byte first, without a bounds check, so a test has to know that the value
// reaches at least to at + 1.
std::uint16_t word(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }

// Low word first: the bytes 18 00 05 00 give 0x50018.
std::uint32_t dword(const Bytes& b, std::size_t at) { return word(b, at) | (std::uint32_t(word(b, at + 2)) << 16); }

// Builds a begin record as it is stored: type, flags, data length, data. The length word holds 16
// bits, so data must stay under 64 KB. Without data the body is 8 bytes and the record 12, its
// 4-byte header included.
Bytes hotspotBegin(std::uint16_t signature, std::uint16_t type, std::uint32_t flags, const std::string& data = "") {
    Bytes body;
    put16(body, type);
    put32(body, flags);
    put16(body, std::uint16_t(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    return wordRecord(signature, body);
}

// The label has neither a length field nor a terminator, so its end follows from the record length
// alone: 4 header bytes, four words, a dword and "One" make 19. The second word, 2880, is the
// width a new button also gets.
Bytes buttonRecord(const std::string& label) {
    Bytes body;
    for (std::uint16_t v : {std::uint16_t(0), std::uint16_t(2880), std::uint16_t(0), std::uint16_t(5)}) put16(body, v);
    put32(body, 0x0A000001u);
    body.insert(body.end(), label.begin(), label.end());
    return wordRecord(0xFFAB, body);
}

// Stands behind the element under test, so a reader that failed to leave the element at its end
// record would put this one inside it.
const Bytes kParagraph = byteRecord(0x81, {});

// Works on any body that holds a begin record, a button's fallback record included. It uses EXPECT
// because ASSERT cannot be used in a function that returns a value, and the record starts zeroed
// so that a failed read does not return stray memory.
std::uint32_t beginFlags(VkRTObjectBody* body) {
    VkHotspotRecord record{};
    EXPECT_EQ(body->ReadStructure(230, &record, 0), 0u);
    return record.Flags;
}

// Walks from sibling to sibling, using one handle as source and target, and gives nullptr as soon
// as a step fails, as when index is past the last child. The raw pointer outlives the local
// handle, so it is good only while root still holds that child.
VkRTObjectBody* childAt(const VkRTContainer& root, std::uint32_t index) {
    VkRTObject child;
    VKSTATUS s = root.GetRTContainerBody()->GetFirstChild(&child);
    for (std::uint32_t i = 0; i < index && s == 0; ++i) s = child.GetNextSibling(&child);
    return s == 0 ? child.GetRTObjectBody() : nullptr;
}

TEST_F(Hotspots, NewHotspotsAreWellBracketedGroups) {
    Sinks sinks;
    VkHotspot resource(new VkHotspotBody(0xFF7E, 32, 0xC));
    Bytes stored = sinks.commit(resource);
    // 6 bytes of opening marker, 12 of begin record without data, 2 of end record and 6 of closing
    // marker. The end record is therefore at 18 and the closing marker at 20.
    ASSERT_EQ(stored.size(), 26u);
    EXPECT_EQ(stored[0], 0xDD);
    EXPECT_EQ(word(stored, 4), 0xFFAD);
    EXPECT_EQ(word(stored, 6), 0xFF7E);
    EXPECT_EQ(word(stored, 8), 12);
    // The end record depends on the begin signature: 0xFF7E ends with 0x7F although its markers
    // name 0xFFAD and 0xAE, while 0xFFA9 below uses 0xAA for both the end record and the closing
    // marker.
    EXPECT_EQ(stored[18], 0x7F);
    EXPECT_EQ(stored[20], 0xDE);
    EXPECT_EQ(word(stored, 24), 0xAE);

    VkHotspot plain(new VkHotspotBody(0xFFA9, 5, 0));
    stored = sinks.commit(plain);
    ASSERT_EQ(stored.size(), 26u);
    EXPECT_EQ(word(stored, 4), 0xFFA9);
    EXPECT_EQ(word(stored, 16), 0);  // no data
    EXPECT_EQ(stored[18], 0xAA);
    EXPECT_EQ(word(stored, 24), 0xAA);

    EXPECT_EQ(thrownBy([] { VkHotspotBody bad(0xFF85, 1, 0); }), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(thrownBy([] { VkHotspotEnd bad(std::uint16_t(0xAB)); }), VKERR_INVALID_PARAMETER);

    // The border is held in two opposite bits. From the initial 0xC, showing it leaves only 0x4
    // and hiding it leaves only 0x8, so a setter has to clear one bit when it sets the other.
    ASSERT_EQ(resource.SetShowBorder(true), 0u);
    EXPECT_EQ(beginFlags(resource.GetRTObjectBody()), 0x4u);
    ASSERT_EQ(resource.SetShowBorder(false), 0u);
    EXPECT_EQ(beginFlags(resource.GetRTObjectBody()), 0x8u);
    EXPECT_EQ(thrownBy([] { VkHotspot().SetShowBorder(true); }), VKERR_NOT_INITIALIZED_OBJECT);

    // A picture replaces the contents.
    ASSERT_EQ(plain.AddChild(VkStylizedText(VkString("one"))), 0u);
    ASSERT_EQ(plain.AddChild(VkStylizedText(VkString("two"))), 0u);
    VkGraphic picture;
    const std::string gif = "GIF89a-tiny";
    ASSERT_EQ(picture.CreateFromImageData(gif.data(), std::uint32_t(gif.size()), 1), 0u);
    ASSERT_EQ(plain.SetGraphic(picture), 0u);
    EXPECT_EQ(plain.GetHotspotBody()->GetChildCount(), 1u);
    EXPECT_EQ(childAt(plain, 0)->GetType(), VKRTTYPE_GRAPHIC);
    // The child has a body of its own rather than the one passed in, so the caller's picture
    // handle and the tree do not share an object.
    EXPECT_NE(childAt(plain, 0), picture.GetRTObjectBody());

    // A link hotspot handle takes no other kind.
    VkTextPopup popup;
    EXPECT_EQ(thrownBy([&] { popup = resource; }), 0xC0000023u);
}

TEST_F(Hotspots, TheReaderMakesEachKindFromItsBeginRecord) {
    // One stored begin record and the element type the reader has to make of it.
    struct Case {
        std::uint16_t signature;
        std::uint16_t type;
        std::uint32_t flags;
        std::uint32_t element;
    };
    // Signature and type alone do not decide the kind: 0xFFAD with type 1 is a formula pop-up with
    // flags 0x10015 but computed text with 0x50018. Types 7 and 9 have no element class here and
    // come out as composite data.
    const Case cases[] = {
        {0xFFA9, 1, 0x10005, VKRTTYPE_TEXT_POPUP},    {0xFFAD, 1, 0x10015, VKRTTYPE_FORMULA_POPUP},
        {0xFFAD, 1, 0x50018, VKRTTYPE_COMPUTED_TEXT}, {0xFFA9, 22, 0x10005, VKRTTYPE_TEXT_POPUP},
        {0xFFAD, 2, 0x14, VKRTTYPE_ACTION_HOTSPOT},   {0xFFAD, 7, 0x4, VKRTTYPE_COMPOSITE_DATA},
        {0xFFAD, 11, 0x4, VKRTTYPE_RESOURCE_LINK_29}, {0xFFAD, 9, 0x4, VKRTTYPE_COMPOSITE_DATA},
    };
    for (const Case& c : cases) {
        // The flags in the table are all below 0x100000, so type and flags do not overlap in the
        // trace number: type 22 with 0x10005 gives 0x1610005.
        SCOPED_TRACE(c.type * 0x100000 + c.flags);
        // An action hotspot with a name or attributes gains markers when stored.
        const bool named = c.element != VKRTTYPE_ACTION_HOTSPOT && c.element != VKRTTYPE_RESOURCE_LINK_29;
        // The end record has to fit the begin signature, 0xAA for 0xFFA9 and 0xAE for 0xFFAD. The
        // input has no markers around the element.
        const Bytes records =
            join({hotspotBegin(c.signature, c.type, c.flags, "pop!"), named ? wordRecord(0xFFF2, Bytes(8, 0)) : Bytes{},
                  textRecord("here"), named ? wordRecord(0xFF7A, Bytes(12, 0)) : Bytes{},
                  byteRecord(std::uint8_t(c.signature == 0xFFA9 ? 0xAA : 0xAE), {}), kParagraph});
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, records);
        ASSERT_EQ(read(root, value), 0u);
        VkRTObjectBody* first = childAt(root, 0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetType(), c.element);
        // With the name record 0xFFF2 and the attributes record 0xFF7A present, the count is still
        // 1, since the element holds those two itself and does not list them as children.
        if (c.element != VKRTTYPE_COMPOSITE_DATA) {
            // The run is inside (a link hotspot's own text run), the paragraph beside it.
            EXPECT_EQ(static_cast<VkRTBaseContainerBody*>(first)->GetChildCount(),
                      c.element == VKRTTYPE_RESOURCE_LINK_29 ? 0u : 1u);
            EXPECT_EQ(root.GetRTContainerBody()->GetChildCount(), 2u);
        }
        Sinks sinks;
        // Elements read without markers are written without them, unlike newly made ones, so
        // reading and storing a value leaves its bytes as they were.
        EXPECT_EQ(sinks.commit(root), records);
    }
}

TEST_F(Hotspots, ComputedTextAndPopups) {
    VkFormula formula(VkString("@UserName"));
    // An empty formula would make the size checks below pass without proving anything, so the test
    // stops here if nothing was compiled.
    ASSERT_GT(formula.GetCompiledSize(), 0u);
    VkComputedText computed(formula);
    Sinks sinks;
    const Bytes stored = sinks.commit(computed);
    EXPECT_EQ(word(stored, 4), 0xFFAD);
    EXPECT_EQ(word(stored, 6), 0xFFAD);
    EXPECT_EQ(word(stored, 10), 1);
    EXPECT_EQ(dword(stored, 12), 0x50018u);
    EXPECT_EQ(word(stored, 16), formula.GetCompiledSize());
    // The compiled formula is the begin record's data, and a record of odd length is followed by
    // one pad byte that its length does not count. A 13-byte formula would put the text run at 6 +
    // 12 + 13 + 1 = 32.
    const std::size_t run = 6 + 12 + formula.GetCompiledSize() + (formula.GetCompiledSize() & 1);
    EXPECT_EQ(word(stored, run), 0xFF85);
    // Counted from the end: the closing marker takes the last 6 bytes and the 2-byte end record
    // stands just before it.
    EXPECT_EQ(stored[stored.size() - 8], 0xAE);
    EXPECT_EQ(stored[stored.size() - 6], 0xDE);

    VkRTContainer root(new VkRTContainerBody(0));
    VkMemoryBlock value;
    makeValue(value, join({stored, kParagraph}));
    ASSERT_EQ(read(root, value), 0u);
    // The text run (7:ff85) is inside the computed text (32), and the paragraph record (37:81) is
    // its sibling under the root.
    EXPECT_EQ(treeShape(root), "6:0(32:ffad<74>75(7:ff85 ) 37:81 )");
    EXPECT_EQ(sinks.commit(root), join({stored, kParagraph}));

    VkFormulaPopupBody formulaPopup(std::uint16_t(0xFFAD));
    VkTextPopupBody textPopup(std::uint16_t(0xFFAD));
    // Copying goes by element kind, not by signature: a formula pop-up is refused although both
    // bodies use 0xFFAD, and a text pop-up is accepted below although its signature differs.
    EXPECT_EQ(textPopup.CopyFrom(&formulaPopup, 0), VKERR_INAPPROPRIATE);
    VkTextPopupBody other(std::uint16_t(0xFFA9));
    EXPECT_EQ(textPopup.CopyFrom(&other, 0), 0u);
}

// Takes one hotspot from formula to script to simple actions and checks after each change that the
// flags, the data and the object-code record agree. The kind is worked out from the begin record's
// flags, so a setter that left an old kind bit standing would change what the hotspot reports.
TEST_F(Hotspots, ActionHotspotsRunWhatTheirBeginRecordSays) {
    Sinks sinks;
    VkActionHotspot action(VkFormula(VkString("@Command([FileSave])")));
    EXPECT_EQ(action.GetActionType(), VKACTION_FORMULA);
    VkActionHotspotBody* body = action.GetActionHotspotBody();
    EXPECT_EQ(beginFlags(body), 0x14u);
    EXPECT_TRUE(body->GetObjectCodeRecord().IsNull());

    const Bytes code = {1, 2, 3, 4, 5};
    ASSERT_EQ(body->SetScript(VkHevraScript(VkString("Sub Click\nEnd Sub"), code.data(), std::uint32_t(code.size()))),
              0u);
    EXPECT_EQ(action.GetActionType(), VKACTION_SCRIPT);
    // The formula's 0x10 is replaced by 0x100 for a script, while the border bit 0x4 survives the
    // change.
    EXPECT_EQ(beginFlags(body), 0x104u);
    Bytes stored = sinks.commit(action);
    // The source text is 17 bytes, so one pad byte follows it and the object-code record starts at
    // 36, ahead of any contents.
    const std::size_t afterBegin = 6 + 12 + 17 + 1;
    EXPECT_EQ(word(stored, afterBegin), 0xFFB1);
    // The length counts 8 fixed bytes, record header included, and the 5 code bytes: 13.
    EXPECT_EQ(word(stored, afterBegin + 2), 8 + code.size());

    // A header and one mark-read record.
    const Bytes list = {0x81, 0x02, 0x8A, 0x06, 0xAA, 0xBB, 0xCC, 0xDD};
    VkSimpleActions actions;
    // Each record in the list starts with a signature byte and a length byte that counts both:
    // 0x02 for the bare header, 0x06 for the action with its four data bytes.
    ASSERT_EQ(actions.ReadRecords(list.data(), std::uint32_t(list.size())), 0u);
    ASSERT_EQ(body->SetSimpleActions(actions), 0u);
    EXPECT_EQ(action.GetActionType(), VKACTION_SIMPLE_ACTIONS);
    stored = sinks.commit(action);
    // 0x80 marks simple actions; the script's 0x100 is gone and the border bit 0x4 is kept.
    EXPECT_EQ(dword(stored, 12), 0x84u);
    // The data is one leading word and then the list byte for byte, 2 + 8 = 10 bytes. With the
    // data starting at 18, the list is found at 20.
    EXPECT_EQ(word(stored, 16), 2 + list.size());
    EXPECT_EQ(word(stored, 18), 16);
    EXPECT_EQ(Bytes(stored.begin() + 20, stored.begin() + 20 + long(list.size())), list);
    // The object code belonged to the script, so changing to another kind has to drop it or it
    // would still be written behind the begin record.
    EXPECT_TRUE(body->GetObjectCodeRecord().IsNull());
    // One action makes a list of its own, with a new header.
    VkActionHotspot single(actions.GetAt(0));
    EXPECT_EQ(single.GetActionType(), VKACTION_SIMPLE_ACTIONS);
    // A hotspot made directly from the action gives the same bytes as one that was a formula and a
    // script before, so the conversions leave no trace in the stored value.
    EXPECT_EQ(sinks.commit(single), stored);
    // Setters report a missing argument through their status, constructors by throwing, and the
    // codes can differ: an empty formula is VKERR_NULL_POINTER from SetFormula but
    // VKERR_INVALID_PARAMETER from the constructor.
    EXPECT_EQ(body->SetSimpleActions(VkSimpleActions()), VKERR_NULL_POINTER);
    EXPECT_EQ(body->SetScript(VkHevraScript()), VKERR_NULL_POINTER);
    EXPECT_EQ(thrownBy([] { VkActionHotspot unset{VkSimpleAction()}; }), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(thrownBy([] { VkActionHotspot unset{VkHevraScript(VkString(""))}; }), VKERR_NULL_POINTER);
    // Source text is enough for a script hotspot; compiled code is optional.
    VkActionHotspot scriptOnly(VkHevraScript(VkString("Print 2")));
    EXPECT_EQ(scriptOnly.GetActionType(), VKACTION_SCRIPT);
    EXPECT_EQ(body->SetFormula(VkFormula()), VKERR_NULL_POINTER);
    EXPECT_EQ(thrownBy([] { VkActionHotspot unset{VkFormula()}; }), VKERR_INVALID_PARAMETER);

    // The flags are written straight into the begin record without a setter, which shows that
    // GetActionType reads them from there: 0x200000 means JavaScript, and the border bit alone
    // means no action.
    for (auto [flags, kind] : {std::pair{0x200004u, VKACTION_JAVASCRIPT}, std::pair{0x4u, VKACTION_NONE}}) {
        VkActionHotspotBody read(std::uint16_t(0xFFAD));
        ASSERT_EQ(read.WriteBeginRecord(0xFFAD, flags, nullptr, 0), 0u);
        EXPECT_EQ(read.GetActionType(), kind);
    }

    // A script kind without its object code copies without one.
    VkActionHotspot source(new VkActionHotspotBody(std::uint16_t(0xFFAD)));
    // The source text is stored with the script flag, but no object-code record is made, a state
    // in which CopyFrom must not expect one.
    ASSERT_EQ(source.GetActionHotspotBody()->WriteBeginRecord(0xFFAD, 0x104, "src", 3), 0u);
    VkActionHotspot copy;
    ASSERT_EQ(copy.CopyFrom(source), 0u);
    EXPECT_EQ(copy.GetActionType(), VKACTION_SCRIPT);
    EXPECT_TRUE(copy.GetActionHotspotBody()->GetObjectCodeRecord().IsNull());
    VkActionHotspot scripted;
    // The last setter that succeeded on action was SetSimpleActions, so this compares the copy of
    // a simple-action hotspot.
    ASSERT_EQ(scripted.CopyFrom(action), 0u);
    EXPECT_EQ(sinks.commit(scripted), sinks.commit(action));
}

TEST_F(Hotspots, ButtonsConvertBetweenWhatTheyRun) {
    Sinks sinks;
    // A button accepts an empty formula, unlike an action hotspot, and then has a begin record
    // without data.
    VkButton button(VkString("Go"), VkFormula());
    EXPECT_EQ(button.GetButtonType(), VKBUTTON_FORMULA);
    Bytes stored = sinks.commit(button);
    // Marker, begin record without data, button record, end record, marker.
    ASSERT_EQ(stored.size(), 6u + 12 + 18 + 2 + 6);
    EXPECT_EQ(word(stored, 6), 0xFFA9);
    EXPECT_EQ(word(stored, 8), 12);
    EXPECT_EQ(word(stored, 18), 0xFFAB);
    // 4 header bytes, four words, a dword and the two letters of "Go" make 18, which puts the end
    // record at 18 + 18 = 36.
    EXPECT_EQ(word(stored, 20), 18);
    EXPECT_EQ(word(stored, 24), 2880);
    EXPECT_EQ(stored[36], 0xAA);

    const Bytes code = {9, 9};
    ASSERT_EQ(button.SetScript(VkHevraScript(VkString("Print 1"), code.data(), 2)), 0u);
    EXPECT_EQ(button.GetButtonType(), VKBUTTON_SCRIPT);
    VkButtonBody* body = button.GetButtonBody();
    EXPECT_FALSE(body->GetObjectCodeRecord().IsNull());
    // Setting a script on an existing button adds no fallback formula; building a button from a
    // script does, as checked further down.
    EXPECT_TRUE(body->GetFallbackRecord().IsNull());
    ASSERT_EQ(button.SetFormula(VkFormula(VkString("1"))), 0u);
    EXPECT_TRUE(body->GetObjectCodeRecord().IsNull());
    stored = sinks.commit(button);
    // The button record directly follows the begin record and its pad byte, so finding it here
    // also shows that no object code is left between them. With 3 data bytes it would be at 6 + 12
    // + 3 + 1 = 22.
    const std::size_t buttonAt = 6 + 12 + word(stored, 16) + (word(stored, 16) & 1);
    EXPECT_EQ(word(stored, buttonAt), 0xFFAB);

    struct Width {
        std::uint32_t units;
        std::uint16_t twips;
    };
    // Widths are stored in twips, 1440 to the inch. One centimetre is 1440 / 2.54 = 566.93, stored
    // as 567, and unit 2 is the twip itself. SetUnits comes first because SetWidth converts by the
    // unit in force.
    for (const Width& w : {Width{0, 1440}, Width{1, 567}, Width{2, 1}}) {
        ASSERT_EQ(button.SetUnits(w.units), 0u);
        ASSERT_EQ(button.SetWidth(1.0), 0u);
        VkButtonRecord record{};
        ASSERT_EQ(body->GetButtonRecord().GetRTObjectBody()->ReadStructure(237, &record, 0), 0u);
        EXPECT_EQ(record.Width, w.twips) << w.units;
    }
    EXPECT_EQ(button.SetWidth(-1), VKERR_INVALID_PARAMETER);
    // Bit 2 in the record means no wrapping, the reverse of the argument, and only the value 1
    // turns wrapping on: 2 sets the bit just as 0 does.
    for (auto [wrap, flags] : {std::pair{1u, 0}, std::pair{0u, 2}, std::pair{2u, 2}}) {
        ASSERT_EQ(button.SetWrapText(wrap), 0u);
        VkButtonRecord record{};
        ASSERT_EQ(body->GetButtonRecord().GetRTObjectBody()->ReadStructure(237, &record, 0), 0u);
        EXPECT_EQ(record.Flags & 2, flags) << wrap;
    }
    // The label is the tail of the button record, so a longer one has to make the record grow.
    ASSERT_EQ(button.SetLabel(VkString("Longer label")), 0u);
    EXPECT_EQ(std::string(body->GetLabel().GetTextPtr()), "Longer label");

    // A script button carries the fallback formula for readers that cannot run it.
    VkButton script(VkString("Run"), VkHevraScript(VkString("Print 2"), code.data(), 2));
    EXPECT_EQ(script.GetButtonType(), VKBUTTON_SCRIPT);
    // ASSERT, since the next line reads the fallback's body. The fallback is itself a begin
    // record, which is why beginFlags can read it.
    ASSERT_FALSE(script.GetButtonBody()->GetFallbackRecord().IsNull());
    EXPECT_EQ(beginFlags(script.GetButtonBody()->GetFallbackRecord().GetRTObjectBody()), 0x10010018u);
    // A missing label and a missing script are told apart by their codes, while empty simple
    // actions give the same code as the missing label.
    EXPECT_EQ(thrownBy([&] { VkButton none(VkString(), VkHevraScript(VkString("x"))); }), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(thrownBy([&] { VkButton none(VkString("x"), VkHevraScript()); }), VKERR_NULL_POINTER);
    EXPECT_EQ(thrownBy([&] { VkButton none(VkString("x"), VkSimpleActions()); }), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(thrownBy([&] { VkButton none(VkString("x"), VkSimpleAction()); }), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(VkButton().SetLabel(VkString("x")), VKERR_NOT_INITIALIZED_OBJECT);
}

TEST_F(Hotspots, SimpleActionAndJavaScriptButtons) {
    Sinks sinks;
    // The action record is 7 bytes long, 2 of header and 5 of data, so a zero byte pads it to an
    // even length. That byte belongs to the list, which makes the begin record's data 2 + 10 = 12
    // bytes.
    const Bytes list = {0x81, 0x02, 0x88, 0x07, 1, 2, 3, 4, 5, 0};
    VkSimpleActions actions;
    ASSERT_EQ(actions.ReadRecords(list.data(), std::uint32_t(list.size())), 0u);
    VkButton button(VkString("Tidy"), actions);
    EXPECT_EQ(button.GetButtonType(), VKBUTTON_SIMPLE_ACTIONS);
    VkButtonBody* body = button.GetButtonBody();
    EXPECT_FALSE(body->GetFallbackRecord().IsNull());
    Bytes stored = sinks.commit(button);
    // 0x80 for simple actions as in an action hotspot, but with the button's 0x8 in place of 0x4.
    EXPECT_EQ(dword(stored, 12), 0x88u);
    EXPECT_EQ(word(stored, 16), 2 + list.size());
    EXPECT_EQ(word(stored, 18), 16);
    EXPECT_EQ(Bytes(stored.begin() + 20, stored.begin() + 20 + long(list.size())), list);
    VkButton single(VkString("Tidy"), actions.GetAt(0));
    EXPECT_EQ(sinks.commit(single), stored);

    // JavaScript: the events a button has keep their code, the others are dropped.
    VkJavaScript js;
    ASSERT_EQ(js.SetEventCode(0, VkString("go()")), 0u);
    ASSERT_EQ(js.SetEventCode(12, VkString("onLoad()")), 0u);
    ASSERT_EQ(js.SetEventCode(19, VkString("help()")), 0u);
    // The status is a warning, not a refusal: the button has changed kind, and only the code of
    // event 12 is lost.
    EXPECT_EQ(button.SetJavaScript(js), VKWARN_UNSUPPORTED_EVENTS);
    EXPECT_EQ(button.GetButtonType(), VKBUTTON_JAVASCRIPT);
    EXPECT_EQ(beginFlags(body), 0x200008u);
    VkJavaScript back;
    ASSERT_EQ(back.ReadFromContainer(body->GetJavaScriptContainer()), 0u);
    EXPECT_STREQ(back.GetEventCode(0).GetTextPtr(), "go()");
    EXPECT_EQ(back.GetEventCode(12).GetByteCount(), 0u);
    EXPECT_STREQ(back.GetEventCode(19).GetTextPtr(), "help()");
    // The container's records follow the begin record and the fallback in the store.
    stored = sinks.commit(button);
    // A JavaScript begin record has no data, so the next record starts right behind its 12 bytes.
    // That is the fallback made when the button was built from simple actions, which the change to
    // JavaScript keeps.
    const std::size_t fallbackAt = 6 + 12;
    const std::size_t eventAt = fallbackAt + word(stored, fallbackAt + 2) + (word(stored, fallbackAt + 2) & 1);
    EXPECT_EQ(word(stored, eventAt), 0xFFF9);
    EXPECT_EQ(word(stored, eventAt + 8), 1);
    // The event record is 32 bytes long, and the record with its code follows at once.
    EXPECT_EQ(word(stored, eventAt + 32), 0xFFDC);

    // From JavaScript to a script: the container goes, an object-code record comes.
    ASSERT_EQ(button.SetScript(VkHevraScript(VkString("Print 3"))), 0u);
    EXPECT_EQ(button.GetButtonType(), VKBUTTON_SCRIPT);
    EXPECT_TRUE(body->GetJavaScriptContainer().IsNull());
    // The script has source text only, yet a button still gets an object-code record for it.
    EXPECT_FALSE(body->GetObjectCodeRecord().IsNull());
}

TEST_F(Hotspots, TheReaderGivesAButtonItsRecordsAndStartsANewOneAfterItsEnd) {
    // The fallback is a begin record of the same type 3 as the button's own. Inside a button that
    // has not ended, the reader has to take it as a part and not as the start of another button.
    const Bytes first =
        join({hotspotBegin(0xFFAD, 3, 0x108, "Print 1"), wordRecord(0xFFB1, Bytes(6, 0)),
              hotspotBegin(0xFFA9, 3, 0x10010018, "fallback"), buttonRecord("One"), byteRecord(0xAA, {})});
    const Bytes second = join({hotspotBegin(0xFFA9, 3, 0x8, "f"), buttonRecord("Two"), byteRecord(0xAA, {})});
    const Bytes records = join({first, second, kParagraph});
    VkRTContainer root(new VkRTContainerBody(0));
    VkMemoryBlock value;
    makeValue(value, records);
    ASSERT_EQ(read(root, value), 0u);
    // Two buttons (35) and the paragraph as siblings: once the first button's end record is read,
    // the next type 3 begin record opens a new one.
    EXPECT_EQ(treeShape(root), "6:0(35:ffad 35:ffa9 37:81 )");
    auto* one = dynamic_cast<VkButtonBody*>(childAt(root, 0));
    ASSERT_NE(one, nullptr);
    EXPECT_FALSE(one->GetObjectCodeRecord().IsNull());
    EXPECT_FALSE(one->GetFallbackRecord().IsNull());
    EXPECT_EQ(std::string(one->GetLabel().GetTextPtr()), "One");
    EXPECT_TRUE(dynamic_cast<VkButtonBody*>(childAt(root, 1))->GetFallbackRecord().IsNull());
    Sinks sinks;
    EXPECT_EQ(sinks.commit(root), records);

    // Copies carry what the kind needs.
    VkButton copy;
    ASSERT_EQ(copy.CopyFrom(VkRTObject(one)), 0u);
    // Equal bytes mean that the object code, the fallback, the label and the missing markers were
    // all carried over.
    EXPECT_EQ(sinks.commit(copy), first);
}

// A button writes its script's event and code records before its button record, an
// action hotspot before its name record, both before their contents: stored anywhere
// else, they stay where they stood.
TEST_F(Hotspots, ScriptRecordsAreTakenOnlyWhereTheElementWritesThem) {
    // Four zero bytes, four words and zero fill up to 28 bytes; with the 4-byte header this is the
    // 32-byte event record that buttons write themselves.
    Bytes eventBody(4, 0);
    for (std::uint16_t v : {1, 4, 2, 0}) put16(eventBody, v);
    eventBody.resize(28, 0);
    Bytes codeBody;
    for (std::uint16_t v : {0xFFF9, 2, 512, 0, 0, 0, 0}) put16(codeBody, v);
    codeBody.insert(codeBody.end(), {'g', 'o'});
    const Bytes script = join({wordRecord(0xFFF9, eventBody), wordRecord(0xFFDC, codeBody)});
    const Bytes button = hotspotBegin(0xFFAD, 3, 0x200008), action = hotspotBegin(0xFFAD, 2, 0x200000);
    const Bytes buttonEnd = byteRecord(0xAA, {}), actionEnd = byteRecord(0xAE, {});
    const Bytes run = textRecord("go"), name = wordRecord(0xFFF2, Bytes(4, 0));
    struct Case {
        const char* name;
        Bytes records;
        // True when the element should hold the script records in its JavaScript container, false
        // when they should remain separate records in the tree.
        bool taken;
    } cases[] = {
        {"a button's, before its button record", join({button, script, buttonRecord("JS"), buttonEnd}), true},
        {"a button's, behind its button record", join({button, buttonRecord("JS"), script, buttonEnd}), false},
        {"an action hotspot's, before its contents", join({action, script, run, actionEnd}), true},
        {"an action hotspot's, behind its contents", join({action, run, script, actionEnd}), false},
        {"an action hotspot's, behind its name record", join({action, name, script, run, actionEnd}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, c.records);
        ASSERT_EQ(read(root, value), 0u);
        VkRTObjectBody* element = childAt(root, 0);
        // Points at the container handle inside the element, so it is valid only while root is. It
        // stays null if the reader made neither a button nor an action hotspot, and the ASSERT
        // below then ends the test.
        const VkRTContainer* held = nullptr;
        if (auto* b = dynamic_cast<VkButtonBody*>(element)) held = &b->GetJavaScriptContainer();
        if (auto* a = dynamic_cast<VkActionHotspotBody*>(element)) held = &a->GetJavaScriptContainer();
        ASSERT_NE(held, nullptr) << treeShape(root);
        EXPECT_EQ(!held->IsNull(), c.taken);
        Sinks sinks;
        // The bytes must come back unchanged in both outcomes: records that were not taken are
        // written from the place where they stood.
        EXPECT_EQ(sinks.commit(root), c.records) << treeShape(root);
    }
}

// A button writes, after its own record, its object code, fallback formula, script
// records, button record, attributes and contents, in that order: a record of one of its
// parts stored behind a later part (or a second one) stays a plain record where it stood.
TEST_F(Hotspots, AButtonTakesItsPartsOnlyWhereItWritesThem) {
    const Bytes button = hotspotBegin(0xFFAD, 3, 0x108, "Print 1"), code = wordRecord(0xFFB1, Bytes(6, 0));
    const Bytes fallback = hotspotBegin(0xFFA9, 3, 0x10010018, "fallback"), record = buttonRecord("One");
    Bytes eventBody(4, 0);
    for (std::uint16_t v : {1, 4, 2, 0}) put16(eventBody, v);
    eventBody.resize(28, 0);
    // The code record's body is zeros, and the script is still held where the table says so: place
    // and signature decide here, not the code.
    const Bytes script = join({wordRecord(0xFFF9, eventBody), wordRecord(0xFFDC, Bytes(16, 0))});
    const Bytes tags = wordRecord(0xFF7A, Bytes(12, 0)), run = textRecord("go"), end = byteRecord(0xAA, {});
    // A record that is not taken counts as contents, the last part, so nothing behind it is taken
    // either. In "a second object code record" the first is held, the second becomes contents, and
    // the button record after it is lost to the button: 10000. In "a fallback behind the script"
    // the refused fallback shuts out the button record in the same way: 00100.
    struct Case {
        const char* name;
        Bytes records;
        const char* parts;  // code, fallback, script, record, attributes: 1 when held
    } cases[] = {
        {"each in its place", join({button, code, fallback, record, tags, run, end}), "11011"},
        {"the script in its place", join({button, script, record, run, end}), "00110"},
        {"a run before the button record", join({button, run, record, end}), "00000"},
        {"a second button record", join({button, record, buttonRecord("Two"), end}), "00010"},
        {"object code behind the button record", join({button, record, code, end}), "00010"},
        {"a second object code record", join({button, code, code, record, end}), "10000"},
        {"a fallback behind the script", join({button, script, fallback, record, end}), "00100"},
        {"attributes behind the contents", join({button, record, run, tags, end}), "00010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, c.records);
        ASSERT_EQ(read(root, value), 0u);
        // The local name hides the read function from here to the end of the pass, so the value
        // has to be read before this line.
        auto* read = dynamic_cast<VkButtonBody*>(childAt(root, 0));
        ASSERT_NE(read, nullptr) << treeShape(root);
        std::string parts;
        // The order of this list has to match the digits in Case::parts.
        for (bool held :
             {!read->GetObjectCodeRecord().IsNull(), !read->GetFallbackRecord().IsNull(),
              !read->GetJavaScriptContainer().IsNull(), !read->GetButtonRecord().IsNull(), read->HasHTMLTagsRecord()})
            parts += held ? '1' : '0';
        EXPECT_EQ(parts, c.parts) << treeShape(root);
        Sinks sinks;
        EXPECT_EQ(sinks.commit(root), c.records) << treeShape(root);
    }
}

TEST_F(Hotspots, BuildersPutElementsAroundARangeOrAtACursor) {
    VkRTContainer root(new VkRTContainerBody(0));
    ASSERT_EQ(root.AddChild(VkStylizedText(VkString("click here"))), 0u);
    VkRTContainerBody* body = root.GetRTContainerBody();
    VkRTCursor start, end;
    ASSERT_EQ(root.GetStartCursor(&start), 0u);
    // An action hotspot needs something to enclose, so an empty range, with equal cursors, is
    // refused with a status.
    EXPECT_EQ(body->CreateActionHotspot(VkFormula(VkString("1")), start, start, nullptr), 0xC00000BFu);
    ASSERT_EQ(root.GetEndCursor(&end), 0u);
    VkRTObject action;
    ASSERT_EQ(body->CreateActionHotspot(VkFormula(VkString("@Command([FileSave])")), start, end, &action), 0u);
    ASSERT_EQ(action.GetType(), VKRTTYPE_ACTION_HOTSPOT);
    VkString text;
    ASSERT_EQ(action.GetText(&text), 0u);
    // The text in the range now belongs to the hotspot, which has itself become a child of the
    // container the text came from.
    EXPECT_EQ(std::string(text.GetTextPtr()), "click here");
    VkRTObject parent;
    ASSERT_EQ(action.GetParent(&parent), 0u);
    EXPECT_EQ(parent.GetRTObjectBody(), body);

    VkRTObject button, computed;
    // With nullptr in place of a cursor the element goes into the container itself, as the parent
    // check below shows for the computed text.
    ASSERT_EQ(body->CreateButton(VkString("Go"), VkFormula(VkString("1")), nullptr, &button), 0u);
    ASSERT_EQ(body->CreateComputedText(VkFormula(VkString("@Now")), nullptr, &computed), 0u);
    EXPECT_EQ(button.GetType(), VKRTTYPE_BUTTON);
    EXPECT_EQ(computed.GetType(), VKRTTYPE_COMPUTED_TEXT);
    ASSERT_EQ(computed.GetParent(&parent), 0u);
    EXPECT_EQ(parent.GetRTObjectBody(), body);
}

TEST_F(Hotspots, BuildersTakeScriptsAndSimpleActions) {
    VkRTContainer root(new VkRTContainerBody(0));
    ASSERT_EQ(root.AddChild(VkStylizedText(VkString("run"))), 0u);
    VkRTContainerBody* body = root.GetRTContainerBody();
    VkRTCursor start, end;
    ASSERT_EQ(root.GetStartCursor(&start), 0u);
    ASSERT_EQ(root.GetEndCursor(&end), 0u);
    const Bytes list = {0x81, 0x02, 0x8A, 0x06, 0, 0, 0, 0};
    VkSimpleActions actions;
    ASSERT_EQ(actions.ReadRecords(list.data(), std::uint32_t(list.size())), 0u);

    VkRTObject made;
    ASSERT_EQ(body->CreateActionHotspot(VkHevraScript(VkString("Print 1")), start, end, &made), 0u);
    EXPECT_EQ(VkActionHotspot(made).GetActionType(), VKACTION_SCRIPT);
    ASSERT_EQ(body->CreateButton(VkString("A"), actions.GetAt(0), nullptr, &made), 0u);
    EXPECT_EQ(VkButton(made).GetButtonType(), VKBUTTON_SIMPLE_ACTIONS);
    ASSERT_EQ(body->CreateButton(VkString("S"), VkHevraScript(VkString("Print 2")), nullptr, &made), 0u);
    EXPECT_EQ(VkButton(made).GetButtonType(), VKBUTTON_SCRIPT);
    // What cannot be built is reported, not thrown, outside throw mode.
    VkSetThrowMode(false);
    EXPECT_EQ(body->CreateActionHotspot(VkSimpleActions(), start, end, nullptr), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(body->CreateButton(VkString("x"), VkHevraScript(), nullptr, nullptr), VKERR_NULL_POINTER);
}

// These tests go through a real note in the fixture's database, while the Hotspots tests work in
// memory.
class StoredHotspots : public RichTextStore {};

// Saves added elements in a document and in a form, reopens the note and compares tree and bytes.
// The note starts with raw records, so the JavaScript button at index 1 comes from the reader and
// the added elements follow from index 2.
TEST_F(StoredHotspots, ElementsStoredInDocumentsAndFormsReadBackEqual) {
    // A JavaScript button read from the note keeps its flags in either class.
    const Bytes javaScript = join({hotspotBegin(0xFFAD, 3, 0x200008), buttonRecord("JS"), byteRecord(0xAA, {})});
    for (std::uint16_t noteClass : {std::uint16_t(ZNOTE_CLASS_DOCUMENT), std::uint16_t(ZNOTE_CLASS_FORM)}) {
        SCOPED_TRACE(noteClass);
        const bool document = noteClass == ZNOTE_CLASS_DOCUMENT;
        const Bytes initial = join({kParagraph, javaScript});
        const std::uint32_t id = testsupport::buildNote(
            db_, {noteClass, {{"Body", 0, ZTYPE_COMPOSITE, std::string(initial.begin(), initial.end())}}});
        Bytes saved;
        std::string shapeSaved;
        {
            // This note and its handles end with the block, so the comparison further down works
            // on a tree read again from the database.
            VkNote note;
            VkRichText rt = openBody(note, id);
            const VkRTContainer& root = rt.GetContainer();
            ASSERT_FALSE(root.IsNull());
            const Bytes code = {1, 2};
            VkButton script(VkString("Run"), VkHevraScript(VkString("Print 1"), code.data(), 2));
            VkActionHotspot action(VkFormula(VkString("@Command([FileSave])")));
            ASSERT_EQ(action.AddChild(VkStylizedText(VkString("save"))), 0u);
            VkComputedText computed(VkFormula(VkString("@Now")));
            VkGraphic picture;
            const std::string gif = "GIF89a tiny picture";
            ASSERT_EQ(picture.CreateFromImageData(gif.data(), std::uint32_t(gif.size()), 1), 0u);
            // The elements have different handle types; pointers to their common base let one loop
            // add them, in the order the child indexes below rely on.
            for (VkRTObject* element : std::initializer_list<VkRTObject*>{&script, &action, &computed, &picture})
                ASSERT_EQ(root.GetRTContainerBody()->AddChild(*element), 0u);
            ASSERT_EQ(root.GetRTContainerBody()->AddChild(VkStylizedText(VkString("end"))), 0u);
            ASSERT_EQ(note.Save(), 0u);
            // Shape and bytes are taken after Save, because saving may still change the records,
            // such as the document mark checked below.
            shapeSaved = treeShape(root);
            saved.resize(rt.GetRichTextBody()->GetRichTextSize());
            ASSERT_EQ(rt.GetRichTextBody()->ReadValue(0, std::uint32_t(saved.size()), saved.data()), 0u);
            ASSERT_EQ(note.Close(), 0u);
        }
        VkNote note;
        VkRichText rt = openBody(note, id);
        const VkRTContainer& root = rt.GetContainer();
        ASSERT_FALSE(root.IsNull());
        EXPECT_EQ(treeShape(root), shapeSaved);
        // These 16 characters cover the paragraph and the start of the first button, so the
        // original records still stand ahead of the added ones.
        EXPECT_EQ(treeShape(root).substr(0, 16), "38:0(37:81 35:ff");
        Sinks sinks;
        EXPECT_EQ(sinks.commit(const_cast<VkRTContainer&>(root)), saved);
        // In documents buttons and action hotspots are marked, in forms they are not;
        // JavaScript is never marked.
        const std::uint32_t mark = document ? std::uint32_t(VKHOTSPOT_IN_DOCUMENT) : 0u;
        // Child 1 is the JavaScript button from the initial value, 2 the script button and 3 the
        // action hotspot; child 0 is the paragraph.
        EXPECT_EQ(beginFlags(childAt(root, 1)) & VKHOTSPOT_IN_DOCUMENT, 0u);
        EXPECT_EQ(beginFlags(childAt(root, 2)) & VKHOTSPOT_IN_DOCUMENT, mark);
        EXPECT_EQ(beginFlags(childAt(root, 3)) & VKHOTSPOT_IN_DOCUMENT, mark);
        EXPECT_EQ(childAt(root, 4)->GetType(), VKRTTYPE_COMPUTED_TEXT);
        EXPECT_EQ(childAt(root, 5)->GetType(), VKRTTYPE_GRAPHIC);
        ASSERT_EQ(note.Close(), 0u);
    }
}

}  // namespace
