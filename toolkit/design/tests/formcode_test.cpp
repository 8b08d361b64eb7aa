// The code, launch, background and access-list items of forms and subforms over a real
// stand-in database: set, saved, reopened equal; a stored form nobody changes is saved
// byte for byte as it was.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/design/vkform.h"
#include "toolkit/design/vksubform.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/vkbutton.h"

namespace {

using rtbytes::Bytes;

std::string str(const VkString& s) { return s.IsNull() ? "" : std::string(s.GetTextPtr(), s.GetByteCount()); }
// Passes the byte count along, so the length does not depend on a terminating NUL.
VkString gm(const std::string& s) { return VkString::FromGMBCS(s.c_str(), std::uint32_t(s.size())); }

// A 1x1 GIF, stored as given.
const Bytes kGif = {'G', 'I', 'F', '8', '9', 'a',  1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 4,
                    1,   0,   0,   0,   0,   0x2C, 0, 0, 0, 0, 1,    0, 1, 0, 0, 2, 2,    0x44, 1,    0,    0x3B};

// A bitmap header with one segment: the groupware's own picture records.
Bytes bitmapRecords() {
    // Each body opens with zero bytes, 16 for the header and 8 for the segment, before its words
    // are added. The segment record must follow the header record it belongs to.
    Bytes header(16, 0), segment(8, 0);
    for (std::uint16_t v : {8, 4, 8, 1, 8, 1, 0, 0}) rtbytes::put16(header, v);
    rtbytes::put16(segment, 1);
    rtbytes::put16(segment, 4);
    for (char c : std::string("abcd")) segment.push_back(std::uint8_t(c));
    Bytes out = rtbytes::longRecord(0x95, header);
    const Bytes seg = rtbytes::longRecord(0x96, segment);
    out.insert(out.end(), seg.begin(), seg.end());
    return out;
}

// The kind has to match the bytes handed in. A failed conversion is reported with EXPECT, as the
// function returns a value, and the caller then gets whatever state the graphic was left in.
VkGraphic picture(const Bytes& data, std::uint32_t kind) {
    VkGraphic g;
    EXPECT_EQ(g.CreateFromImageData(data.data(), std::uint32_t(data.size()), kind), 0u);
    return g;
}

VkText textList(const std::vector<std::string>& entries) {
    VkText list;
    for (const std::string& e : entries) EXPECT_EQ(list.Append(gm(e)), 0u);
    return list;
}

std::vector<std::string> entries(const VkText* list) {
    return list ? vkform::entriesOf(*list) : std::vector<std::string>{"<none>"};
}

// Every stored item of a note, in order: name, flags and value with its type word.
using Item = std::tuple<std::string, std::uint16_t, std::string>;
// Opens the note through the plain C interface with its own handle and bypasses the form classes,
// so the result shows what is stored and not what an open form holds in memory.
std::vector<Item> storedItems(VkDatabase& db, std::uint32_t noteID) {
    ZNOTEHANDLE h = 0;
    EXPECT_EQ(zphNoteOpen(db.GetDatabaseBody()->GetDatabaseHandle(true), noteID, 0, &h), 0u);
    std::vector<Item> out;
    // The callback is a plain function pointer, so the lambda may capture nothing; the vector
    // travels through the context pointer. Name and value are copied inside the callback by their
    // given lengths.
    zphNoteScanItems(
        h,
        [](std::uint16_t flags, const char* name, std::uint16_t nameLen, const void* value, std::uint32_t valueLen,
           void* ctx) -> std::uint16_t {
            static_cast<std::vector<Item>*>(ctx)->emplace_back(std::string(name, nameLen), flags,
                                                               std::string(static_cast<const char*>(value), valueLen));
            return 0;
        },
        &out);
    zphNoteClose(h);
    return out;
}

// Reads from the handle of the open note, so call it after Save to see the records that were
// written.
std::vector<std::uint16_t> signatures(VkNote& note, const char* item) {
    std::vector<vkform::Record> records;
    EXPECT_TRUE(vkform::splitRecords(vkform::readRaw(note.GetNoteBody()->GetNoteHandle(), item).data, &records));
    std::vector<std::uint16_t> out;
    for (const vkform::Record& r : records) out.push_back(r.signature);
    return out;
}

// Commits a copy, so the picture passed in is not the object handed to the sink. Two pictures are
// then compared by their full record bytes, not only by type.
std::string imageBytesOf(const VkGraphic& g) {
    rtbytes::Sinks sinks;
    VkGraphic copy;
    EXPECT_EQ(copy.CopyFrom(g), 0u);
    const Bytes b = sinks.commit(copy);
    return std::string(b.begin(), b.end());
}

// Each test works on its own database and looks at items both through the form classes and as raw
// values.
class FormCode : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"formcode.hzf", "Form code", {}, "", ""}, &db_);
    }
    // The database handle is emptied before the base class tears down, and throw mode is switched
    // off in case a test left it on.
    void TearDown() override {
        VkSetThrowMode(false);
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }
    static bool has(VkNote& note, const char* item) { return note.HasItem(VkString::FromGMBCS(item)); }
    static vkform::RawItem raw(VkNote& note, const char* item) {
        return vkform::readRaw(note.GetNoteBody()->GetNoteHandle(), item);
    }
    static std::vector<std::string> listOf(VkNote& note, const char* item) {
        return vkform::textEntries(raw(note, item));
    }

    VkDatabase db_;
};

// The code of one event is stored as two records, an event record followed by a blob record, so
// the expected lists below contain these signatures in pairs.
constexpr std::uint16_t kEvent = VkJavaScript::kEventSignature, kBlob = VkJavaScript::kBlobSignature;

// Sets each kind of code and list on a new form, saves it, checks the items, reads everything back
// through a second handle, then clears most of it and checks which items disappear.
TEST_F(FormCode, CodeLaunchBackgroundAndListsSavedAndReopenedEqual) {
    VkForm form;
    ASSERT_EQ(db_.CreateForm(gm("Order"), &form), 0u);
    VkFormBody* body = form.GetFormBody();
    VkJavaScript js;
    ASSERT_EQ(js.SetEventCode(0, gm("a()")), 0u);
    ASSERT_EQ(js.SetEventCode(14, gm("var x = 1;")), 0u);
    ASSERT_EQ(form.SetJavaScript(js), 0u);
    const std::string object = "\x01\x02\x03\x04";
    // The script carries source and object code together, yet they end up in separate items,
    // $Script and $$Script_O. The globals script below has source only.
    ASSERT_EQ(body->SetFormScript(VkHevraScript(gm("Sub Initialize\nEnd Sub"), object.data(), 4)), 0u);
    ASSERT_EQ(body->SetFormGlobalsScript(VkHevraScript(gm("Dim g As Integer"))), 0u);
    // Fields not set here keep the record's own defaults. Kind 1 with the first bit in both option
    // sets is meant to raise a single form flag, checked after the save.
    VkAutoLaunchRecord launch;
    launch.LaunchKind = 1;
    launch.OptionsA = 0x1;
    launch.OptionsB = 0x1;
    launch.FieldBits = 0x4;
    ASSERT_EQ(body->SetAutoLaunch(launch, gm("Attach")), 0u);
    const VkGraphic gif = picture(kGif, VKIMAGE_GIF);
    ASSERT_EQ(form.SetBackgroundGraphic(gif), 0u);
    form.SetBackgroundRepeat(1);
    const VkText users = textList({"CN=Ann", "CN=Bob"}), readers = textList({"[Readers]"}),
                 keys = textList({"Payroll"});
    // Users and readers are passed by pointer because null has a meaning of its own for them, no
    // list at all; the encryption keys are passed by reference and have no such case.
    ASSERT_EQ(body->SetFormUsers(&users), 0u);
    ASSERT_EQ(body->SetReaders(&readers), 0u);
    ASSERT_EQ(body->SetEncryptionKeys(keys), 0u);
    body->SetKeepPrivate(true);
    ASSERT_EQ(form.Save(), 0u);

    // JavaScript first, then the link colours the default set needs.
    EXPECT_EQ(signatures(form, "$HTMLCode"), (std::vector<std::uint16_t>{kEvent, kBlob, kEvent, kBlob, 0xFF77}));
    // A GIF goes into $BackgroundR5, and the older item name must not appear beside it.
    EXPECT_TRUE(has(form, "$BackgroundR5"));
    EXPECT_FALSE(has(form, "$Background"));
    EXPECT_EQ(listOf(form, "$BackgroundRepeat"), std::vector<std::string>{"1"});
    EXPECT_EQ(raw(form, "$KeepPrivate").flags & (ZITEM_SIGN | ZITEM_SUMMARY), ZITEM_SIGN | ZITEM_SUMMARY);
    // The fixed part is 50 bytes and the field name Attach adds 6. The sum is even, so no pad byte
    // is needed.
    EXPECT_EQ(raw(form, "$AUTOLAUNCH").data.size(), 50u + 6u);
    // Launch option 1 with its first option bit: the first form flag of its pair only.
    EXPECT_EQ(body->GetDocumentRecord().FormFlags & 0x3F00, 0x0100);
    // Taken as a copy, not a reference, because the form is closed on the next line and the record
    // is compared later. It is read after Save, so it includes the adjustments made there.
    const VkAutoLaunchRecord written = body->GetAutoLaunchRecord();
    form.Close();

    VkForm again;
    ASSERT_EQ(db_.GetForm("Order", &again), 0u);
    // Finding the form by name is not enough; it has to be opened before its code and lists are
    // read.
    ASSERT_EQ(again.Open(), 0u);
    VkFormBody* read = again.GetFormBody();
    EXPECT_EQ(str(read->GetJavaScript().GetEventCode(0)), "a()");
    EXPECT_EQ(str(read->GetJavaScript().GetEventCode(14)), "var x = 1;");
    EXPECT_EQ(str(read->GetFormScript().GetSource()), "Sub Initialize\nEnd Sub");
    ASSERT_EQ(read->GetFormScript().GetObjectCodeSize(), 4u);
    EXPECT_EQ(std::memcmp(read->GetFormScript().GetObjectCode(), object.data(), 4), 0);
    EXPECT_EQ(str(read->GetFormGlobalsScript().GetSource()), "Dim g As Integer");
    // Compares the records byte by byte, so members that no getter check names are covered too.
    EXPECT_EQ(std::memcmp(&read->GetAutoLaunchRecord(), &written, sizeof written), 0);
    EXPECT_EQ(str(read->GetAutoLaunchFieldName()), "Attach");
    EXPECT_EQ(read->GetDocumentRecord().FormFlags & 0x3F00, 0x0100);
    ASSERT_FALSE(read->GetBackgroundGraphic().IsNull());
    EXPECT_EQ(read->GetBackgroundGraphic().GetImageType(), std::uint32_t{VKIMAGE_GIF});
    EXPECT_EQ(imageBytesOf(read->GetBackgroundGraphic()), imageBytesOf(gif));
    EXPECT_TRUE(read->GetBackgroundRepeat());
    EXPECT_EQ(entries(read->GetFormUsers()), (std::vector<std::string>{"CN=Ann", "CN=Bob"}));
    EXPECT_EQ(entries(read->GetReaders()), std::vector<std::string>{"[Readers]"});
    EXPECT_EQ(vkform::entriesOf(read->GetEncryptionKeys()), std::vector<std::string>{"Payroll"});
    EXPECT_TRUE(read->GetKeepPrivate());

    // Taken away again: the items go, a list without entries stays as one empty entry.
    ASSERT_EQ(again.SetJavaScript(VkJavaScript()), 0u);
    ASSERT_EQ(read->SetFormScript(VkHevraScript()), 0u);
    ASSERT_EQ(read->SetAutoLaunch(VkAutoLaunchRecord(), VkString()), 0u);
    // A null pointer removes the user list with its item. The empty list given to the readers
    // below is a different case: its item stays.
    ASSERT_EQ(read->SetFormUsers(nullptr), 0u);
    const VkText none;
    ASSERT_EQ(read->SetReaders(&none), 0u);
    // An empty key list removes the item, unlike an empty reader list.
    ASSERT_EQ(read->SetEncryptionKeys(VkText()), 0u);
    read->SetKeepPrivate(false);
    ASSERT_EQ(again.Save(), 0u);
    // The link colours remain, so the item itself survives with one record after all JavaScript
    // has gone.
    EXPECT_EQ(signatures(again, "$HTMLCode"), std::vector<std::uint16_t>{0xFF77});
    for (const char* gone :
         {"$Script", "$$Script_O", "$AUTOLAUNCH", "$FormUsers", "SecretEncryptionKeys", "$KeepPrivate"})
        EXPECT_FALSE(has(again, gone)) << gone;
    // The globals script was not cleared. It must outlive the form script, whose source and object
    // items are both gone.
    EXPECT_TRUE(has(again, "$$FormScript"));
    EXPECT_EQ(listOf(again, "$Readers"), std::vector<std::string>{""});
}

// Calls AdjustAutoLaunch directly and compares the launch record and the form flags it produces,
// first for kinds driven by option bits, then for kinds 8 and 16.
TEST_F(FormCode, LaunchRecordAdjustedByLaunchKind) {
    VkForm form;
    ASSERT_EQ(db_.CreateForm(gm("Launch"), &form), 0u);
    ASSERT_EQ(form.Save(), 0u);
    VkFormBody* body = form.GetFormBody();
    // Applied one after the other: each row starts from the form flags the row above left.
    struct Case {
        // The columns a, b and objectFlags are the input; those ending in After are the same
        // members once adjusted. Each option bit in b owns two form flags: bit 0 has 0x0100 and
        // 0x0800, bit 1 has 0x0200 and 0x1000, bit 2 has 0x0400 and 0x2000.
        const char* name;
        std::uint32_t kind, a, b, objectFlags;
        std::uint16_t formFlags;  // the launch bits 0x3F00 afterwards
        std::uint32_t aAfter, bAfter, objectAfter, kindAfter;
    } cases[] = {
        {"no option bits A: every pair set, A loses its second bits", 2, 0x00, 0x7, 0x2, 0x3F00, 0x00, 0x7, 0x2, 2},
        {"one option with its A bit: only its first flag", 1, 0x01, 0x1, 0x0, 0x0100, 0x01, 0x1, 0x0, 1},
        {"object flag 1 clears A and the third option", 1, 0x3F, 0x7, 0x3, 0x1B00, 0x00, 0x3, 0x3, 1},
        {"all six A bits drop object flag 2", 2, 0x3F, 0x7, 0x2, 0x0700, 0x3F, 0x7, 0x0, 2},
        {"an unknown kind launches nothing", 3, 0x01, 0x1, 0x0, 0x0700, 0x01, 0x1, 0x0, 0},
    };
    // In the third row object flag 1 empties A and cuts B from 7 to 3, so two full pairs are
    // raised: 0x0100, 0x0800, 0x0200 and 0x1000 make 0x1B00. In the fourth, A stays full, so only
    // the first flag of each pair is raised, 0x0700. The last row keeps that 0x0700 because an
    // unknown kind leaves the flags alone, so the order of the rows matters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkAutoLaunchRecord r;
        r.LaunchKind = c.kind;
        r.OptionsA = c.a;
        r.OptionsB = c.b;
        r.ObjectFlags = c.objectFlags;
        // The empty name means that no field name is stored with the record; these rows are about
        // the option bits alone.
        ASSERT_EQ(body->SetAutoLaunch(r, VkString()), 0u);
        body->AdjustAutoLaunch();
        const VkAutoLaunchRecord& after = body->GetAutoLaunchRecord();
        EXPECT_EQ(body->GetDocumentRecord().FormFlags & 0x3F00, c.formFlags);
        EXPECT_EQ(after.OptionsA, c.aAfter);
        EXPECT_EQ(after.OptionsB, c.bAfter);
        EXPECT_EQ(after.ObjectFlags, c.objectAfter);
        EXPECT_EQ(after.LaunchKind, c.kindAfter);
        EXPECT_EQ(body->GetMarks() & VkFormBody::kDocumentMark, 0u) << "these reach $Info only with another change";
    }

    // The other kinds start from fixed options and mark the document record.
    for (std::uint32_t kind : {8u, 16u}) {
        SCOPED_TRACE(kind);
        // Saving first clears the marks, so the document mark checked at the end comes from this
        // round and not from the kind tried before it.
        ASSERT_EQ(form.Save(), 0u);
        VkAutoLaunchRecord r;
        r.LaunchKind = kind;
        // Each member starts with a value that differs from the expected one, so a member the
        // adjustment skipped would be noticed. The identifier is filled with 0x7E for the same
        // reason.
        r.OptionsA = r.OptionsB = 0x3;
        r.ObjectFlags = 0x5;
        r.FieldBits = 0x4;
        r.NameLength = 4;
        std::memset(r.Identifier, 0x7E, sizeof r.Identifier);
        ASSERT_EQ(body->SetAutoLaunch(r, gm("Name")), 0u);
        body->AdjustAutoLaunch();
        const VkAutoLaunchRecord& after = body->GetAutoLaunchRecord();
        EXPECT_EQ(after.OptionsA, 4u);
        EXPECT_EQ(after.OptionsB, 4u);
        EXPECT_EQ(after.ObjectFlags, 0u);
        // The field bits are where the two kinds differ: the 4 given becomes 2 for kind 8 and 0
        // for kind 16.
        EXPECT_EQ(after.FieldBits, kind == 16 ? 0u : 2u);
        EXPECT_EQ(after.NameLength, 0u);
        // A zero result needs both the first and the last identifier byte to be zero, so clearing
        // only part of the 16 bytes at either end would fail.
        EXPECT_EQ(after.Identifier[0] | after.Identifier[15], 0);
        EXPECT_EQ(body->GetDocumentRecord().FormFlags & 0x0400, 0x0400);
        EXPECT_NE(body->GetMarks() & VkFormBody::kDocumentMark, 0u);
    }
}

// Saves three combinations of picture and tiling and checks which of the two background items is
// used. The plain $Background item is left for an untiled picture of the groupware's own kind.
TEST_F(FormCode, BackgroundItemFollowsThePictureKindAndTiling) {
    struct Case {
        const char* name;
        Bytes data;
        std::uint32_t kind;
        bool repeat;
        const char* item;
    } cases[] = {
        {"own bitmap, not tiled", bitmapRecords(), VKIMAGE_RECORDS, false, "$Background"},
        {"own bitmap, tiled", bitmapRecords(), VKIMAGE_RECORDS, true, "$BackgroundR5"},
        {"a GIF", kGif, VKIMAGE_GIF, false, "$BackgroundR5"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives the forms the names Back0, Back1 and Back2. The lookup of Back0 after
        // the loop depends on it starting at 0.
        const std::string name = "Back" + std::to_string(n++);
        VkForm form;
        ASSERT_EQ(db_.CreateForm(gm(name), &form), 0u);
        // Tiling is set before the picture here, while the first test does it the other way round;
        // the item name is checked after Save, when both are known.
        form.SetBackgroundRepeat(c.repeat);
        ASSERT_EQ(form.SetBackgroundGraphic(picture(c.data, c.kind)), 0u);
        ASSERT_EQ(form.Save(), 0u);
        // Checks the opposite item as well, so a save that wrote both names would fail.
        const std::string other = std::string(c.item) == "$Background" ? "$BackgroundR5" : "$Background";
        EXPECT_TRUE(has(form, c.item));
        EXPECT_FALSE(has(form, other.c_str()));
        form.Close();

        VkForm again;
        ASSERT_EQ(db_.GetForm(name.c_str(), &again), 0u);
        ASSERT_EQ(again.Open(), 0u);
        EXPECT_EQ(again.GetFormBody()->GetBackgroundGraphic().GetImageType(), c.kind);
    }
    VkForm form;
    ASSERT_EQ(db_.GetForm("Back0", &form), 0u);
    ASSERT_EQ(form.Open(), 0u);
    // An empty picture is refused as a parameter error; passing one is not a way to remove the
    // background.
    EXPECT_EQ(form.SetBackgroundGraphic(VkGraphic()), VKERR_INVALID_PARAMETER);
}

// A subform keeps only the code of event 14, the header, whereas a form in the first test kept
// event 0 as well.
TEST_F(FormCode, SubformKeepsHeaderJavaScriptAndScripts) {
    VkSubform sub;
    ASSERT_EQ(db_.CreateSubform(gm("Part"), &sub), 0u);
    VkJavaScript js;
    ASSERT_EQ(js.SetEventCode(0, gm("clicked()")), 0u);
    ASSERT_EQ(js.SetEventCode(14, gm("var header;")), 0u);
    // The warning does not mean refusal: the header code is taken and the code of event 0 is left
    // out, as the single pair of records after saving shows.
    EXPECT_EQ(sub.SetJavaScript(js), VKWARN_UNSUPPORTED_EVENTS);
    VkSubformBody* body = sub.GetSubformBody();
    ASSERT_EQ(body->SetFormScript(VkHevraScript(gm("Sub Postopen\nEnd Sub"))), 0u);
    ASSERT_EQ(body->SetFormGlobalsScript(VkHevraScript(gm("Dim s"))), 0u);
    ASSERT_EQ(sub.Save(), 0u);
    // No 0xFF77 record follows here; the link colours belong to the form's item, not to the
    // subform's.
    EXPECT_EQ(signatures(sub, "$HTMLCode"), (std::vector<std::uint16_t>{kEvent, kBlob}));
    sub.Close();

    VkSubform again;
    ASSERT_EQ(db_.GetSubform(gm("Part"), &again), 0u);
    ASSERT_EQ(again.Open(), 0u);
    VkSubformBody* read = again.GetSubformBody();
    EXPECT_EQ(str(read->GetJavaScript().GetEventCode(14)), "var header;");
    // Asking for an event that was not kept gives an empty text rather than an error.
    EXPECT_EQ(read->GetJavaScript().GetEventCode(0).GetByteCount(), 0u);
    EXPECT_EQ(str(read->GetFormScript().GetSource()), "Sub Postopen\nEnd Sub");
    EXPECT_EQ(str(read->GetFormGlobalsScript().GetSource()), "Dim s");
    // Opening the subform and reading its code must not count as a change.
    EXPECT_FALSE(read->IsModified());

    // Header code alone is taken without a warning; no code at all removes the item.
    VkJavaScript header;
    ASSERT_EQ(header.SetEventCode(14, gm("var other;")), 0u);
    EXPECT_EQ(again.SetJavaScript(header), 0u);
    EXPECT_TRUE(read->IsModified());
    // Without code and without link colours nothing is left to store, so the item disappears on
    // saving, where a form would keep it for its colours.
    EXPECT_EQ(again.SetJavaScript(VkJavaScript()), 0u);
    ASSERT_EQ(again.Save(), 0u);
    EXPECT_FALSE(has(again, "$HTMLCode"));
    EXPECT_EQ(VkSubform().SetJavaScript(js), VKERR_NOT_INITIALIZED_OBJECT);
}

// Builds a note item by item with content that a rewrite would alter, opens and saves it as a
// form, and expects each item back unchanged and in the same order. A second pass changes one
// colour to see what a rewrite does keep.
TEST_F(FormCode, StoredFormNobodyChangesIsSavedAsItWas) {
    using testsupport::GroupwareItem;
    VkDocumentRecord info;
    VkAutoLaunchRecord launch;
    launch.LaunchKind = 2;
    launch.OptionsA = 0x20;  // a rewrite would drop it
    launch.FieldBits = 0x4;
    launch.NameLength = 3;
    // The length is the 50 fixed bytes plus the 3 of the name Fld. The NUL added to the item
    // further down pads it to an even size and is not counted in this length.
    launch.Length = 53;
    VkJavaScript js;
    ASSERT_EQ(js.SetEventCode(3, gm("focused()")), 0u);
    // Not in the order a rewrite puts them in.
    std::vector<vkform::Record> jsRecords{{0xFF10, std::string("\x10\xFF\x06\x00\x2A\x2A", 6)}}, events;
    ASSERT_EQ(vkform::javaScriptRecords(js, &events), 0u);
    jsRecords.insert(jsRecords.end(), events.begin(), events.end());
    // The record is 40 bytes long and starts with its own signature and length: 77 FF, then 40,
    // with the high length byte left at zero. The first colour starts at offset 8 with its kind,
    // low byte first, and its red value is at offset 10.
    std::string colours(40, '\0');
    colours[0] = char(0x77), colours[1] = char(0xFF), colours[2] = 40;
    colours[8] = char(VkColor::kRGB & 0xFF), colours[9] = char(VkColor::kRGB >> 8);
    colours[10] = 9;  // unvisited: red 9
    jsRecords.push_back({0xFF77, colours});
    rtbytes::Sinks sinks;
    VkGraphic gif = picture(kGif, VKIMAGE_GIF);
    const Bytes background = sinks.commit(gif);

    testsupport::GroupwareNote spec{ZNOTE_CLASS_FORM, {}};
    // Captures spec by reference, so the items are stored in the order of the calls. That order is
    // part of what is compared after the save.
    auto add = [&spec](const char* name, std::uint16_t flags, std::uint16_t type, const std::string& data) {
        spec.items.push_back(GroupwareItem{name, flags, type, data});
    };
    add("$TITLE", ZITEM_SUMMARY | ZITEM_SIGN, ZTYPE_TEXT_LIST, layer::textList({"Stored"}));
    add("$Info", ZITEM_SIGN, ZTYPE_COMPOSITE, std::string(reinterpret_cast<const char*>(&info), sizeof info));
    add("$AUTOLAUNCH", ZITEM_SIGN, ZTYPE_COMPOSITE,
        std::string(reinterpret_cast<const char*>(&launch), sizeof launch) + "Fld" + '\0');
    add("$Script", ZITEM_SIGN, ZTYPE_TEXT, "Sub Click\nEnd Sub");
    add("$$Script_O", 0, ZTYPE_OBJECT_CODE, "\x05\x06");
    add("$$FormScript", ZITEM_SIGN, ZTYPE_TEXT, "Dim f");
    // Joined from three sources in the order set up above: the 0xFF10 record, the event records,
    // then the colours.
    add("$HTMLCode", 0, ZTYPE_COMPOSITE, vkform::joinRecords(jsRecords));
    add("$BackgroundR5", ZITEM_SIGN, ZTYPE_COMPOSITE, std::string(background.begin(), background.end()));
    add("$BackgroundRepeat", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, layer::textList({"1"}));
    add("$FormUsers", ZITEM_SUMMARY | ZITEM_SIGN, ZTYPE_TEXT_LIST, layer::textList({"CN=Ann"}));
    add("$Readers", ZITEM_SUMMARY | ZITEM_SIGN, ZTYPE_TEXT_LIST, layer::textList({"CN=Bob", "[All]"}));
    add("SecretEncryptionKeys", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, layer::textList({"Payroll"}));
    add("$KeepPrivate", ZITEM_SUMMARY | ZITEM_SIGN, ZTYPE_TEXT_LIST, layer::textList({"1"}));
    add("$Body", ZITEM_SIGN, ZTYPE_COMPOSITE, "");
    const std::uint32_t id = testsupport::buildNote(db_, spec);
    // Taken before the form is ever opened. The size check makes sure that building the note
    // neither lost nor added an item.
    const std::vector<Item> before = storedItems(db_, id);
    ASSERT_EQ(before.size(), spec.items.size());

    VkForm form;
    ASSERT_EQ(db_.GetForm("Stored", &form), 0u);
    ASSERT_EQ(form.Open(), 0u);
    VkFormBody* body = form.GetFormBody();
    // The getters are called before the save on purpose: reading each part must leave the form
    // unmodified, or the save would rewrite items.
    EXPECT_EQ(str(body->GetJavaScript().GetEventCode(3)), "focused()");
    EXPECT_EQ(body->GetLinkColor(0).GetRedValue(), 9);
    EXPECT_EQ(str(body->GetFormScript().GetSource()), "Sub Click\nEnd Sub");
    EXPECT_EQ(body->GetFormScript().GetObjectCodeSize(), 2u);
    EXPECT_EQ(str(body->GetFormGlobalsScript().GetSource()), "Dim f");
    EXPECT_EQ(body->GetAutoLaunchRecord().LaunchKind, 2u);
    EXPECT_EQ(str(body->GetAutoLaunchFieldName()), "Fld");
    EXPECT_EQ(body->GetBackgroundGraphic().GetImageType(), std::uint32_t{VKIMAGE_GIF});
    EXPECT_EQ(entries(body->GetFormUsers()), std::vector<std::string>{"CN=Ann"});
    EXPECT_EQ(entries(body->GetReaders()), (std::vector<std::string>{"CN=Bob", "[All]"}));
    EXPECT_EQ(vkform::entriesOf(body->GetEncryptionKeys()), std::vector<std::string>{"Payroll"});
    EXPECT_TRUE(body->GetKeepPrivate());
    EXPECT_FALSE(body->IsModified());
    ASSERT_EQ(form.Save(), 0u);
    form.Close();
    // Compares name, flags, type word and value of each item, so a rewrite that only reordered
    // records or dropped an option bit would show.
    EXPECT_EQ(storedItems(db_, id), before);

    // Rewriting the HTML code keeps the record this layer does not know, behind its own.
    VkForm again;
    ASSERT_EQ(db_.GetForm("Stored", &again), 0u);
    ASSERT_EQ(again.Open(), 0u);
    // The explicit std::uint16_t fixes which VkColor constructor is used. This single change
    // forces $HTMLCode to be rebuilt, and the 0xFF10 record moves from first to last place.
    ASSERT_EQ(again.SetVisitedLinkColor(VkColor(std::uint16_t{4})), 0u);
    ASSERT_EQ(again.Save(), 0u);
    EXPECT_EQ(signatures(again, "$HTMLCode"), (std::vector<std::uint16_t>{kEvent, kBlob, 0xFF77, 0xFF10}));
}

// Checks that a launch item of the wrong kind makes opening fail as a whole instead of being
// ignored.
TEST_F(FormCode, DamagedLaunchRecordKeepsTheFormClosed) {
    testsupport::GroupwareNote spec{ZNOTE_CLASS_FORM, {}};
    // The same document record serves twice, as a correct $Info item and as the wrong content of
    // $AUTOLAUNCH, so the failure can be put down to the launch item.
    VkDocumentRecord info;
    spec.items.push_back({"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, layer::textList({"Odd"})});
    spec.items.push_back(
        {"$Info", ZITEM_SIGN, ZTYPE_COMPOSITE, std::string(reinterpret_cast<const char*>(&info), sizeof info)});
    // A document record where the launch record belongs.
    spec.items.push_back(
        {"$AUTOLAUNCH", ZITEM_SIGN, ZTYPE_COMPOSITE, std::string(reinterpret_cast<const char*>(&info), sizeof info)});
    testsupport::buildNote(db_, spec);
    VkForm form;
    // The lookup by title still succeeds, because the launch record is examined only when the form
    // is opened.
    ASSERT_EQ(db_.GetForm("Odd", &form), 0u);
    EXPECT_EQ(form.Open(), VKERR_NO_MATCH);
    // After the failed Open the handle still refers to a form, but the form must not be left half
    // open.
    EXPECT_FALSE(form.IsOpen());
}

}  // namespace
