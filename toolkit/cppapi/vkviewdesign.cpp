// The design items of a view or folder: decoded into the body's fields when the design
// opens, encoded back when it is saved; and the handle's design setters.

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vkview.h"

namespace {

// Signatures that tell whether a record read from the note carries the fields this code expects.
// The table record is completed when its signature differs, the calendar record is refused, and
// link colour records are found by theirs.
constexpr std::uint16_t kTable2Signature = 0x2BAD;
constexpr std::uint16_t kCalendar2Signature = 0x0323;
constexpr std::uint16_t kLinkColorSignature = 0xFF77;
// Stands in for a missing selection in SaveDesign and is the base that RebuildSelection merges the
// view's own selection into.
constexpr const char* kSelectAll = "@@SELECT@@ @@102@@";

// A copy of one item's value, independent of the note's memory. An item too short to hold more
// than its type word has found set and data empty, so callers that need content must test both.
struct Raw {
    bool found = false;
    std::uint16_t type = 0;
    std::string data;  // after the type word
};

// Looks the item up by name and copies its value out while the block is locked, so the result
// stays valid after the unlock. A lookup that fails returns found as false, with no status for the
// caller.
Raw readRaw(ZNOTEHANDLE note, const char* name) {
    Raw r;
    ZBLOCKID value{};
    std::uint32_t length = 0;
    if (zphItemInfo(note, name, static_cast<std::uint16_t>(std::strlen(name)), nullptr, &r.type, &value, &length))
        return r;
    r.found = true;
    const char* bytes = static_cast<const char*>(zphBlockLock(value));
    // The length counts the 16-bit type word in front of the value: a length of 10 gives 8 bytes
    // of data.
    if (bytes && length >= 2) r.data.assign(bytes + 2, length - 2);
    zphBlockUnlock(value);
    return r;
}

// Brings text and text list items to one form. A plain text item gives exactly one entry, even an
// empty one. A missing item, another type or a list that fails its check gives none, which callers
// treat as "not set".
std::vector<std::string> entriesOf(const Raw& r) {
    std::vector<std::string> out;
    if (!r.found) return out;
    if (r.type == ZTYPE_TEXT) {
        out.push_back(r.data);
    } else if (r.type == ZTYPE_TEXT_LIST &&
               zphListCheck(r.data.data(), 0, static_cast<std::uint32_t>(r.data.size())) == 0) {
        // The list check above comes first because the count and the entry lengths are taken from
        // the stored bytes themselves.
        for (std::uint16_t i = 0; i < zphListGetCount(r.data.data(), 0); ++i) {
            const char* entry = nullptr;
            std::uint16_t n = 0;
            if (zphListGetEntry(r.data.data(), 0, i, &entry, &n) == 0) out.emplace_back(entry, n);
        }
    }
    return out;
}

std::string textList(const std::vector<std::string>& entries) { return VkTextListValue(entries); }

// A null string and one without a text pointer both become an empty std::string, so the writers
// need no null test of their own.
std::string bytesOf(const VkString& s) {
    return s.IsNull() || !s.GetTextPtr() ? std::string() : std::string(s.GetTextPtr(), s.GetByteCount());
}

VkString stringOf(const std::string& s) { return VkString::FromGMBCS(s.c_str(), static_cast<std::uint32_t>(s.size())); }

// Copies the object's memory as it stands, so T must be a plain record whose layout in memory is
// the stored layout. A pointer or a string member would end up in the item as an address.
template <typename T>
void append(std::string& out, const T& record) {
    out.append(reinterpret_cast<const char*>(&record), sizeof record);
}

ZCOLOR_VALUE paletteColor(std::uint16_t index) { return VkColor(index).GetColorValue(); }

// Gives access to the body's merge and summary operations. The cast is unchecked, so the handle
// must really hold a formula body; RebuildSelection tests column formulas for null before it comes
// here.
VkFormulaBody* formulaBody(const VkFormula& f) { return static_cast<VkFormulaBody*>(f.GetBody()); }

}  // namespace

// ---- Load ------------------------------------------------------------------------------

void VkViewFolderBody::ApplyDefaults() {
    // Defaults go in before anything is read, so a field whose item is absent from the note keeps
    // a usable value.
    TableFormat = VkViewTableFormat{1, 0, 0, 1, 0x0008, 0};
    TableFormat2 = VkViewTableFormat2{};
    TableFormat3 = VkViewTableFormat3{};
    // The order matters: the third record takes its background from the ExtBackgroundIndex that
    // completing the second one has just set.
    CompleteTableFormat2();
    CompleteTableFormat3();
    CalendarFormat = VkViewCalendarFormat{};
    CalendarFormat.Version = 1;
    CalendarFormat.Marker = 0xFF;
    CalendarFormat.Fonts[0] = 0x09000001;
    CalendarFormat.Fonts[1] = 0x09000001;
    CalendarFormat.Fonts[2] = 0x0A000101;
    CalendarFormat.Values[1] = 2;
    CalendarFormat.Values[3] = 1;
    CalendarFormat.SlotStart = 480;
    CalendarFormat.SlotEnd = 1080;
    CalendarFormat.SlotDuration = 60;
    CalendarFormat.Colors[0] = paletteColor(0);
    CalendarFormat.Colors[1] = paletteColor(1);
    CalendarFormat.Byte1 = 1;
    // The signature has to be set here too, because SaveDesign writes this record for a calendar
    // as it stands, and ReadCalendarFormat refuses it with any other signature.
    CalendarFormat2 = VkViewCalendarFormat2{};
    CalendarFormat2.Signature = kCalendar2Signature;
    CalendarFormat2.Colors[0] = paletteColor(14);
    CalendarFormat2.Colors[1] = paletteColor(1);
    CalendarFormat2.Colors[2] = paletteColor(0);
    Flags.Clear();
    Flags.SetWord3Flag(0x100, 1);  // Y
    // Clearing the changed bit after the default flag is set keeps the defaults from counting as
    // an edit that SaveDesign would have to write.
    Flags.Word3 &= static_cast<std::uint16_t>(~VkDesignFlags::kChanged);
    // Without a readers or updaters item nobody is shut out. LoadDesign takes the matching bit
    // away when it finds the item.
    State |= kAllUpdaters | kAllReaders;
}

// Brings the second table record to a complete state, whatever was stored. A length of 0 means the
// record was absent and gets defaults; the exact stored length is accepted; another length is an
// error. The signature is then checked separately, since a record of the right length may still
// lack the newer fields.
VKSTATUS VkViewFolderBody::CompleteTableFormat2() {
    VkViewTableFormat2& t = TableFormat2;
    if (t.Length != 0 && t.Length != zphOdsLength(43)) return VKERR_VIEW_INVALID;
    if (t.Length == 0) {
        t = VkViewTableFormat2{};
        t.Length = zphOdsLength(43);
        t.Font = 0x09000101;
        t.UnreadFont = 0x0A000001;
        t.TotalsFont = 0x0A0E0101;
        t.AlternateIndex = 1;
    }
    // Without the signature the newer fields hold nothing usable, so they are filled in. The
    // extended background follows the older index: a record with BackgroundIndex 5 gets
    // ExtBackgroundIndex 5. Setting the signature makes a second call leave the values alone.
    if (t.Signature != kTable2Signature) {
        t.Signature = kTable2Signature;
        t.RowLines = 1;
        t.RowSpacing = 0;
        t.ExtBackgroundIndex = t.BackgroundIndex;
        t.HeaderLines = 1;
        t.FlagByte = 0;
        std::memset(t.Reserved, 0, sizeof t.Reserved);
    }
    return 0;
}

// Uses the same length rule as CompleteTableFormat2, which must have run before, because the
// colours of an absent record are derived from the palette indexes in TableFormat2.
VKSTATUS VkViewFolderBody::CompleteTableFormat3() {
    VkViewTableFormat3& t = TableFormat3;
    if (t.Length != 0 && t.Length != zphOdsLength(707)) return VKERR_VIEW_INVALID;
    if (t.Length == 0) {
        t = VkViewTableFormat3{};
        t.Length = zphOdsLength(707);
        t.Background = paletteColor(TableFormat2.ExtBackgroundIndex);
        VkColor alternate(TableFormat2.AlternateIndex);
        // The alternate colour keeps its palette value but is marked as no colour, so a view
        // without this record does not gain striped rows through it.
        alternate.SetNoColor(true);
        t.Alternate = alternate.GetColorValue();
    }
    return 0;
}

// Decodes the item front to back: table header, one fixed record per column, the columns' variable
// data, the second table record, one second record per column, the third table record. The parts
// from the second table record on may be missing and are then completed with defaults.
// WriteViewFormat must keep the same order.
VKSTATUS VkViewFolderBody::ReadViewFormat() {
    Raw raw = readRaw(GetNoteHandle(), "$ViewFormat");
    if (!raw.found) {
        // A new note starts without columns. An existing note that lacks the item gets one column
        // with a default formula instead.
        if (State & kNew) return 0;
        auto* column = new VkVFColumnBody(this);
        VKSTATUS s = DefaultColumnFormula(column);
        if (s == 0) s = Columns.Insert(Columns.GetCount(), column);
        // The column belongs to this function until Insert succeeds, so it is deleted on failure
        // alone. Whatever went wrong, the caller sees VKERR_VIEW_INIT.
        if (s) {
            delete column;
            return VKERR_VIEW_INIT;
        }
        return 0;
    }
    std::uint16_t header = zphOdsLength(29);
    // Type and size are checked before the header is copied, since the copy reads straight from
    // the item's bytes.
    if (raw.type != ZTYPE_VIEW_FORMAT || raw.data.size() < header) return VKERR_VIEW_INVALID;
    const std::string& v = raw.data;
    const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
    const std::uint8_t* end = p + v.size();
    std::memcpy(&TableFormat, p, sizeof TableFormat);
    // The cursor moves by the stored length and not by sizeof, so the next part is found by the
    // size it has in the item.
    p += header;
    if (TableFormat.Version != 1 || TableFormat.Type != 0) return VKERR_VIEW_VERSION;
    std::uint32_t count = TableFormat.Columns;
    std::uint32_t recordLength = zphOdsLength(30);
    // The product is formed in size_t, so a large column count cannot wrap round and pass. Once
    // this holds, the start of the variable data computed below lies inside the item.
    if (static_cast<std::size_t>(end - p) < std::size_t(count) * recordLength) return VKERR_VIEW_INVALID;
    if (VKSTATUS s = Columns.Reserve(count)) return s;
    // Two cursors run side by side: p over the fixed records and data over the variable area
    // behind the last of them. ReadFormat gets the addresses of both, and of the remaining byte
    // count, so that one column leaves off where the next begins.
    const std::uint8_t* data = p + std::size_t(count) * recordLength;
    std::uint32_t remaining = static_cast<std::uint32_t>(end - data);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto* column = new VkVFColumnBody(this);
        VKSTATUS s = column->ReadFormat(&p, &data, &remaining);
        if (s == 0 && Columns.Insert(Columns.GetCount(), column) != 0) s = VKERR_VIEW_INIT;
        // A column that was not inserted is deleted here, and those already inserted are cleared,
        // so a failed read leaves no partial column list behind.
        if (s) {
            delete column;
            Columns.Clear();
            return s;
        }
    }
    // After the loop the data cursor stands at the end of the variable area, which is where the
    // second table record starts.
    p = data;
    if (static_cast<std::size_t>(end - p) >= zphOdsLength(43)) {
        std::memcpy(&TableFormat2, p, sizeof TableFormat2);
        p += zphOdsLength(43);
    } else {
        // Length 0 is the sign for CompleteTableFormat2 to fill in defaults, as for an item that
        // ends after its columns.
        TableFormat2.Length = 0;
    }
    if (VKSTATUS s = CompleteTableFormat2()) {
        Columns.Clear();
        return s;
    }
    std::uint32_t second = zphOdsLength(428);
    // The second records are read when there is room for the whole set; otherwise the columns keep
    // what they have and the cursor stays put. With no columns the test holds and the loop does
    // nothing.
    if (static_cast<std::size_t>(end - p) >= std::size_t(count) * second) {
        for (std::uint32_t i = 0; i < count; ++i)
            if (VKSTATUS s = Columns[i]->ReadFormat2(&p)) {
                Columns.Clear();
                return s;
            }
    }
    if (static_cast<std::size_t>(end - p) >= zphOdsLength(707)) {
        std::memcpy(&TableFormat3, p, sizeof TableFormat3);
    } else {
        // As with the second record, length 0 asks for defaults, now based on the TableFormat2
        // just read or completed.
        TableFormat3.Length = 0;
    }
    if (VKSTATUS s = CompleteTableFormat3()) {
        Columns.Clear();
        return s;
    }
    return 0;
}

// Compiles the text with throw mode off, and still catches a thrown status, so the caller gets a
// plain return value and can delete its column. The column's formula is assigned after the compile
// has succeeded.
VKSTATUS VkViewFolderBody::DefaultColumnFormula(VkVFColumnBody* column) {
    VkThrowModeScope off(false);
    try {
        VkFormula f;
        if (VKSTATUS s = f.SetText(VkString::FromGMBCS("@@146@@"))) return s;
        column->Formula = f;
        return 0;
    } catch (VKSTATUS s) {
        return s;
    }
}

// Has to run after the design flags are read, because they hold the calendar switch that
// SetCalendar sets. A missing item or one of another type is no error: the values from
// ApplyDefaults remain.
VKSTATUS VkViewFolderBody::ReadCalendarFormat() {
    if (!IsCalendar()) return 0;
    Raw raw = readRaw(GetNoteHandle(), "$CalendarFormat");
    if (!raw.found || raw.type != ZTYPE_CALENDAR_FORMAT) return 0;
    std::size_t first = zphOdsLength(513), second = zphOdsLength(638);
    if (raw.data.size() < first) return VKERR_VIEW_CALENDAR_INVALID;
    std::memcpy(&CalendarFormat, raw.data.data(), sizeof CalendarFormat);
    if (CalendarFormat.Version != 1) return VKERR_VIEW_CALENDAR_INVALID;
    // The second record is either absent, which keeps its defaults, or present at its exact
    // length. A partial or longer rest is refused.
    std::size_t rest = raw.data.size() - first;
    if (rest == 0) return 0;
    if (rest != second) return VKERR_VIEW_CALENDAR_INVALID;
    std::memcpy(&CalendarFormat2, raw.data.data() + first, sizeof CalendarFormat2);
    if (CalendarFormat2.Signature != kCalendar2Signature) return VKERR_VIEW_CALENDAR_INVALID;
    return 0;
}

// The target is reset first, so a missing, empty or differently typed item yields a null formula
// and status 0, and no formula from an earlier load survives.
VKSTATUS VkViewFolderBody::ReadFormulaItem(const char* name, VkFormula* formula) {
    Raw raw = readRaw(GetNoteHandle(), name);
    *formula = VkFormula();
    if (!raw.found || raw.type != ZTYPE_FORMULA || raw.data.empty()) return 0;
    return formula->SetCompiledFormula(raw.data.data(), static_cast<std::uint32_t>(raw.data.size()), 1);
}

VKSTATUS VkViewFolderBody::ReadLinkColors() {
    Raw raw = readRaw(GetNoteHandle(), "$HTMLCode");
    if (!raw.found) return 0;
    // Composite records: a 16-bit signature, then the record's length (16-bit here).
    const std::string& v = raw.data;
    // Walks the records until one has the link colour signature. An item without such a record
    // leaves the three colours as they were and is no failure.
    std::size_t at = 0;
    while (at + 4 <= v.size()) {
        std::uint16_t signature = 0, length = 0;
        std::memcpy(&signature, v.data() + at, 2);
        std::memcpy(&length, v.data() + at + 2, 2);
        // The length includes the 4 bytes of signature and length. A smaller value, 0 above all,
        // would keep the loop on the same spot, and a larger one than the item holds would read
        // past its end.
        if (length < 4 || at + length > v.size()) break;
        // The colours start at offset 8, behind the 4-byte header and 4 further bytes, so 26
        // leaves 18 bytes for the three of them. Their order is unvisited, active, visited, as
        // WriteLinkColors stores them.
        if (signature == kLinkColorSignature && length >= 26) {
            ZCOLOR_VALUE c[3];
            std::memcpy(c, v.data() + at + 8, sizeof c);
            UnvisitedLinkColor = VkColor(c[0]);
            ActiveLinkColor = VkColor(c[1]);
            VisitedLinkColor = VkColor(c[2]);
            return 0;
        }
        // Records start on even offsets: one of length 27 is followed by a pad byte, so the step
        // is 28.
        at += length + (length & 1);
    }
    return 0;
}

// Fills the body from the note in an order that later steps depend on: defaults first, then the
// table format, then the flags, which decide the kind and whether calendar data is expected. The
// first real error ends the load, before kDesignLoaded is set.
VKSTATUS VkViewFolderBody::LoadDesign() {
    ZNOTEHANDLE note = GetNoteHandle();
    Columns.Clear();
    ApplyDefaults();
    if (VKSTATUS s = ReadViewFormat()) return s;
    VKSTATUS s = Flags.ReadFromNote(note);
    // VKWARN_NO_MATCH is let through, so a note without the flags item still loads with the
    // defaults. The web flags below are treated the same way.
    if (s && s != VKWARN_NO_MATCH) return s;
    s = WebFlags.ReadFromNote(note);
    if (s && s != VKWARN_NO_MATCH) return s;
    State |= kKindKnown;
    // The kind must be settled here, since the updaters further down are read for folders alone.
    Kind = (Flags.Word2 & 0x02) ? VKVFTYPE_FOLDER : VKVFTYPE_VIEW;
    if (VKSTATUS c = ReadCalendarFormat()) return c;
    // The top bit of the note class marks the default view. SaveDesign turns the state bit back
    // into this class bit.
    if (NoteClass & 0x8000) State |= kIsDefault;
    std::vector<std::string> title = entriesOf(readRaw(note, "$TITLE"));
    if (!title.empty()) {
        VkString name, aliases;
        // The title is fetched into temporaries, so Name and Alias change together or, if the call
        // fails, not at all.
        if (VKSTATUS t = GetTitle(&name, &aliases)) return t;
        Name = name;
        Alias = aliases;
    }
    std::vector<std::string> access = entriesOf(readRaw(note, "$PublicAccess"));
    if (!access.empty() && !access[0].empty() && access[0][0] == '1') State |= kPublicAccess;
    Raw readers = readRaw(note, "$Readers");
    // The item's presence counts, not its content: one without entries still ends access for all
    // readers and leaves an empty list, which SaveDesign refuses to write.
    if (readers.found) {
        Readers = VkText();
        for (const std::string& e : entriesOf(readers)) Readers.Append(stringOf(e));
        State &= ~kAllReaders;
    }
    if (Kind == VKVFTYPE_FOLDER) {
        Raw updaters = readRaw(note, "$Updaters");
        if (updaters.found) {
            Updaters = VkText();
            for (const std::string& e : entriesOf(updaters)) Updaters.Append(stringOf(e));
            State &= ~kAllUpdaters;
        }
    }
    std::vector<std::string> comment = entriesOf(readRaw(note, "$Comment"));
    if (!comment.empty()) Comment = stringOf(comment[0]);
    if (VKSTATUS f = ReadFormulaItem("$Formula", &SelectionFormula)) return f;
    if (VKSTATUS f = ReadFormulaItem("$FormFormula", &FormFormula)) return f;
    if (VKSTATUS l = ReadLinkColors()) return l;
    Raw collation = readRaw(note, "$Collation");
    // The collation value starts with the header WriteCollations builds: a 16-bit size, a 16-bit
    // key count, then the flag byte at offset 4, whose lowest bit means unique keys. The size test
    // comes first so that the byte exists.
    if (collation.found && collation.type == ZTYPE_COLLATION && collation.data.size() >= 6 &&
        (static_cast<std::uint8_t>(collation.data[4]) & 0x01))
        State |= kUniqueKeys;
    // With the P flag the design is closed to refresh (see SetAllowDesignRefresh), and the
    // template name is neither read here nor written by SaveDesign.
    if (!(Flags.Word3 & 0x10)) {  // P
        std::vector<std::string> cls = entriesOf(readRaw(note, "$Class"));
        if (!cls.empty()) DesignTemplateName = stringOf(cls[0]);
    }
    // A missing half of a script pair is no failure.
    for (auto [source, object, script] : {std::tuple{"$ViewScript", "$ViewScript_O", &Script},
                                          std::tuple{"$ViewGlobalScript", "$ViewGlobalScript_O", &GlobalScript}}) {
        VKSTATUS s = ReadScript(VkString::FromGMBCS(source), VkString::FromGMBCS(object), script);
        if (VkIsError(s)) return s;
    }
    // Eleven actions, numbered 0 to 10, each in an item of its own. ReadFormulaItem gives a null
    // formula for a number without an item, so gaps are allowed.
    for (int n = 0; n <= 10; ++n) {
        std::string item = "$ViewAction" + std::to_string(n);
        if (VKSTATUS a = ReadFormulaItem(item.c_str(), &ActionFormulas[n])) return a;
    }
    // Set last, so the bit stands for a design that was decoded to the end.
    State |= kDesignLoaded;
    return 0;
}

// ---- Save ------------------------------------------------------------------------------

VKSTATUS VkViewFolderBody::DeleteItems(const char* name) { return DeleteItem(VkString::FromGMBCS(name), true); }

// Writes one string as plain text or as a list with a single entry, replacing an item of that
// name. A null string is written as an empty value; it does not remove the item.
VKSTATUS VkViewFolderBody::WriteText(const char* name, const VkString& text, std::uint16_t itemFlags, bool list) {
    std::string bytes = bytesOf(text);
    std::string value = list ? textList({bytes}) : bytes;
    VkItem item;
    if (VKSTATUS s = CreateItem(VkString::FromGMBCS(name), list ? ZTYPE_TEXT_LIST : ZTYPE_TEXT, value.data(),
                                static_cast<std::uint32_t>(value.size()), itemFlags, kReplace, &item))
        return s;
    // Stored as a list even with one entry.
    if (list) item.SetKeepAsList(true);
    return 0;
}

// Encodes the entries in their order as one text list. An empty list would still be written as an
// item, so callers that want the item gone use DeleteItems.
VKSTATUS VkViewFolderBody::WriteTextList(const char* name, const VkText& list, std::uint16_t itemFlags) {
    std::vector<std::string> entries;
    VkText copy = list;
    for (std::uint32_t i = 0; i < copy.GetCount(); ++i) entries.push_back(bytesOf(copy[i].GetText()));
    std::string value = textList(entries);
    VkItem item;
    if (VKSTATUS s = CreateItem(VkString::FromGMBCS(name), ZTYPE_TEXT_LIST, value.data(),
                                static_cast<std::uint32_t>(value.size()), itemFlags, kReplace, &item))
        return s;
    item.SetKeepAsList(true);
    return 0;
}

// An empty or null formula either removes the item or is stored with no bytes, as the caller asks:
// SaveDesign drops an empty form formula, while the selection item is kept.
VKSTATUS VkViewFolderBody::WriteFormula(const char* name, const VkFormula& formula, bool deleteWhenEmpty) {
    std::uint32_t size = formula.IsNull() ? 0 : formula.GetCompiledSize();
    if (size == 0) {
        if (deleteWhenEmpty) return DeleteItems(name);
        return CreateItem(VkString::FromGMBCS(name), ZTYPE_FORMULA, "", 0, ZITEM_SUMMARY | ZITEM_SIGN, kReplace,
                          nullptr);
    }
    // Size decides about the summary flag: a formula of 1023 bytes gets it, one of 1024 is signed
    // but stays out of the summary.
    std::uint16_t flags = size < 1024 ? (ZITEM_SUMMARY | ZITEM_SIGN) : ZITEM_SIGN;
    return CreateItem(VkString::FromGMBCS(name), ZTYPE_FORMULA, formula.GetCompiledFormula(), size, flags, kReplace,
                      nullptr);
}

// Builds name and alias into one title, joined by a bar: "Sales" with alias "s" becomes "Sales|s".
// It is validated before the first write, so a refused title leaves the stored items alone. A
// folder stores the same text a second time in $Name.
VKSTATUS VkViewFolderBody::WriteTitle() {
    std::string name = bytesOf(Name);
    bool folder = GetKind() == VKVFTYPE_FOLDER;
    if (folder && (State & kNameChanged)) {
        // A renamed folder gets a converted title: "My_Docs" is written as "My$Docs$". The work is
        // done on a copy, so the Name field keeps what the caller set.
        for (char& c : name)
            if (c == '_') c = '$';
        if (!name.empty()) name += '$';
    }
    std::string title = name;
    if (Alias.GetByteCount()) title += "|" + bytesOf(Alias);
    if (VKSTATUS s = ValidateTitle(title.c_str(), 8)) return s;
    VkString text = stringOf(title);
    if (VKSTATUS s = WriteText("$TITLE", text, ZITEM_SUMMARY | ZITEM_SIGN, true)) return s;
    if (folder) return WriteText("$Name", text, ZITEM_SUMMARY | ZITEM_SIGN, true);
    return 0;
}

// Compiles the stored selection in steps: the select-all base is merged with the view's own
// selection, then the columns' item names and formulas are added, and the result is written. It
// does nothing unless the selection changed or something else affects the index.
VKSTATUS VkViewFolderBody::RebuildSelection() {
    if (!(State & (kSelectionChanged | kIndexAffected))) return 0;
    // A compiled selection without source text (another producer's) cannot take summary
    // names or column formulas: it is kept as given, as one the merge refuses is, so that
    // a view exported with it comes back.
    if (SelectionFormula.GetCompiledHandle() && SelectionFormula.GetText().GetByteCount() == 0) {
        // This way out writes the same two items and clears the same bits as the full rebuild
        // below, so the next save does not take it up again.
        if (VKSTATUS s = WriteFormula("$Formula", SelectionFormula, false)) return s;
        if (VKSTATUS s = WriteText("$FormulaClass", VkString::FromGMBCS("1"), ZITEM_SUMMARY | ZITEM_SIGN, true))
            return s;
        State &= ~(kSelectionChanged | kIndexAffected);
        return 0;
    }
    // Here the selection itself is unchanged but the columns or the hierarchy are not. Compiling
    // the text afresh gives a formula without the names and column formulas an earlier save may
    // have merged in.
    if (!(State & kSelectionChanged)) {
        VkString text = SelectionFormula.GetText();
        VkFormula again;
        if (VKSTATUS s = again.SetText(text)) return s;
        SelectionFormula = again;
    }
    VkFormula base;
    if (VKSTATUS s = base.SetText(VkString::FromGMBCS(kSelectAll))) return s;
    {
        VKSTATUS merged = 0;
        {
            VkThrowModeScope off(false);
            try {
                // The merge runs with throw mode off, and a thrown status is caught as well, so
                // both kinds of failure end up in merged and can be told apart below.
                merged = formulaBody(base)->Merge(formulaBody(SelectionFormula));
            } catch (VKSTATUS s) {
                merged = s;
            }
        }
        // On success the merged base becomes the selection. Status 0x253 is the refusal that is
        // tolerated: the selection then goes on without the base. Other failures end the save.
        if (merged == 0) SelectionFormula = base;
        else if (ZERR(merged) != 0x253) return merged;
    }
    // The selection now gets a body of its own: the summary names and column formulas
    // change it, and it may be shared with the caller's handle.
    VkFormula selection(SelectionFormula.GetCompiledFormula(), SelectionFormula.GetCompiledSize(), 1);
    VkFormulaBody* target = formulaBody(selection);
    bool added = false;
    for (std::uint32_t i = 0; i < Columns.GetCount(); ++i) {
        VkVFColumnBody* column = Columns[i];
        // A column whose totals changed loses its constant value, so the test below now treats it
        // like a computed column and gives it a summary name.
        if (column->Changes & VkVFColumnBody::kTotalsChanged) {
            column->ConstantValue.clear();
            column->Changes &= static_cast<std::uint8_t>(~VkVFColumnBody::kTotalsChanged);
        }
        // A constant column has nothing to be looked up by name, so it adds no summary item. Its
        // formula, if it has one, is still merged below.
        if (column->ConstantValue.empty()) {
            column->GetVariableDataSize();  // generates the item name
            if (column->ItemName.GetByteCount()) {
                if (VKSTATUS s = target->SetSummaryItem(column->ItemName)) return s;
                added = true;
            }
        }
        if (!column->Formula.IsNull() && column->Formula.GetCompiledSize()) {
            // Time functions make the view time relative. Clearing the bit here is what lets
            // SaveDesign create the $FormulaTV item.
            if (formulaBody(column->Formula)->UsesTimeFunctions()) State &= ~kNoTimeRelative;
            if (VKSTATUS s = target->Merge(formulaBody(column->Formula))) return s;
        }
    }
    // Bit 0x0008 of the table flags asks for $Conflict. Bit 0x0002 means a flat view, so $REF is
    // added when that bit is clear, as the response hierarchy depends on it.
    if (TableFormat.Flags & 0x0008) {
        if (VKSTATUS s = target->SetSummaryItem(VkString::FromGMBCS("$Conflict"))) return s;
        added = true;
    }
    if (!(TableFormat.Flags & 0x0002)) {
        if (VKSTATUS s = target->SetSummaryItem(VkString::FromGMBCS("$REF"))) return s;
        added = true;
    }
    // Reached when no column gave a name and neither flag asked for one: a single fallback name
    // keeps the formula from having no summary item at all.
    if (!added)
        if (VKSTATUS s = target->SetSummaryItem(VkString::FromGMBCS("$$$$"))) return s;
    // The whole formula is tested again because the view's own selection may use time functions
    // even if no column does.
    if (formulaBody(selection)->UsesTimeFunctions()) State &= ~kNoTimeRelative;
    SelectionFormula = selection;
    if (VKSTATUS s = WriteFormula("$Formula", SelectionFormula, false)) return s;
    if (VKSTATUS s = WriteText("$FormulaClass", VkString::FromGMBCS("1"), ZITEM_SUMMARY | ZITEM_SIGN, true)) return s;
    // Cleared after both items are written, so a save that failed earlier does the rebuild again
    // next time.
    State &= ~(kSelectionChanged | kIndexAffected);
    return 0;
}

// Replaces the stored sort orders as a set: old collation items out, the columns' own resort
// collations in, then the main one and the totals. With neither modified columns nor unique keys
// the stored items are left as they are.
VKSTATUS VkViewFolderBody::WriteCollations() {
    if (!(State & (kColumnsModified | kUniqueKeys))) return 0;
    // Every collation item goes first.
    for (;;) {
        ZBLOCKID item{}, value{};
        std::uint16_t type = 0;
        std::uint32_t length = 0;
        ZSTATUS s = ScanFirstItem(&item, &type, nullptr, &value, &length);
        bool found = false;
        while (s == 0) {
            if (type == ZTYPE_COLLATION) {
                VkItem handle;
                if (VKSTATUS b = BindItemAtBlock(item, &handle)) return b;
                if (VKSTATUS d = DeleteItemBody(&handle)) return d;
                found = true;
                break;
            }
            s = ScanNextItem(item, &item, &type, nullptr, &value, &length);
        }
        if (!found) break;
    }
    // The counter is handed on by address, so numbering continues from one column to the next.
    std::uint32_t counter = 1;
    bool sorted = false, totals = false;
    for (std::uint32_t i = 0; i < Columns.GetCount(); ++i) {
        VkVFColumnBody* column = Columns[i];
        // Called for its side effect: it generates the column's item name, which the key names
        // below need.
        column->GetVariableDataSize();
        if (VKSTATUS s = column->WriteResortCollations(&counter)) return s;
        if (column->Format.Flags1 & 0x0001) sorted = true;
        if (column->Format.Flags2 & 0x003C) totals = true;
    }
    // Unique keys need the main collation even if no column is sorted; it then holds a header with
    // a key count of 0.
    if (sorted || (State & kUniqueKeys)) {
        std::string descriptors, names;
        std::uint16_t keys = 0;
        for (std::uint32_t i = 0; i < Columns.GetCount(); ++i) {
            VkVFColumnBody* column = Columns[i];
            if (!(column->Format.Flags1 & 0x0001)) continue;
            VkCollationDescriptor d = column->BuildKeyDescriptor();
            // The offset counts from the start of the name area, not of the item. With sorted
            // columns whose names take 2 and 4 bytes, the offsets are 0 and 2. It must be taken
            // before the name is appended.
            d.NameOffset = static_cast<std::uint16_t>(names.size());
            append(descriptors, d);
            names += bytesOf(column->ItemName);
            ++keys;
        }
        VkCollationHeader h{};
        // The value is the header, then the key descriptors, then the names, and Size covers the
        // three together. LoadDesign reads the unique bit back from this header.
        h.Size = static_cast<std::uint16_t>(sizeof h + descriptors.size() + names.size());
        h.Items = keys;
        h.Flags = (State & kUniqueKeys) ? 0x01 : 0x00;
        h.Signature = 0x44;
        std::string value;
        append(value, h);
        value += descriptors + names;
        if (VKSTATUS s = CreateItem(VkString::FromGMBCS("$Collation"), ZTYPE_COLLATION, value.data(),
                                    static_cast<std::uint32_t>(value.size()), ZITEM_SUMMARY, kReplace, nullptr))
            return s;
    }
    if (totals) {
        std::vector<std::string> entries;
        // The list has an entry for every column, so positions match column numbers. The totals
        // kind sits in bits 2 to 5 and is shifted down by the division: 0x08 becomes "2", and a
        // column without totals gives "0".
        for (std::uint32_t i = 0; i < Columns.GetCount(); ++i)
            entries.push_back(std::to_string((Columns[i]->Format.Flags2 & 0x003C) / 4));
        VkText list;
        for (const std::string& e : entries) list.Append(stringOf(e));
        return WriteTextList("$Totals", list, ZITEM_SUMMARY | ZITEM_SIGN);
    }
    return DeleteItems("$Totals");
}

// Works in two passes: the first asks the columns how much variable data they need, the second
// lets them write into buffers of that size. The parts are then joined in the order ReadViewFormat
// expects.
VKSTATUS VkViewFolderBody::WriteViewFormat() {
    std::uint32_t count = Columns.GetCount();
    // The count in the header is refreshed from the list, as the reader relies on it to find where
    // the variable data starts.
    TableFormat.Columns = static_cast<std::uint16_t>(count);
    std::uint32_t variable = 0;
    for (std::uint32_t i = 0; i < count; ++i) variable += Columns[i]->GetVariableDataSize();
    std::size_t recordLength = zphOdsLength(30), secondLength = zphOdsLength(428);
    std::vector<std::uint8_t> records(count * recordLength), seconds(count * secondLength), data(variable);
    std::uint8_t* r = records.data();
    std::uint8_t* r2 = seconds.data();
    std::uint8_t* d = data.data();
    for (std::uint32_t i = 0; i < count; ++i)
        if (VKSTATUS s = Columns[i]->WriteFormat(&r, &d, &r2)) return s;
    std::string value;
    append(value, TableFormat);
    value.append(reinterpret_cast<const char*>(records.data()), records.size());
    // The variable part ends where the cursor stopped, so bytes that were reserved but not used do
    // not get into the item.
    value.append(reinterpret_cast<const char*>(data.data()), static_cast<std::size_t>(d - data.data()));
    append(value, TableFormat2);
    value.append(reinterpret_cast<const char*>(seconds.data()), seconds.size());
    append(value, TableFormat3);
    return CreateItem(VkString::FromGMBCS("$ViewFormat"), ZTYPE_VIEW_FORMAT, value.data(),
                      static_cast<std::uint32_t>(value.size()), ZITEM_SUMMARY | ZITEM_SIGN, kReplace, nullptr);
}

// Builds the link colour record and puts it in place of the present one, leaving other records in
// the same item untouched. Without an item or without such a record, the new one goes at the end.
VKSTATUS VkViewFolderBody::WriteLinkColors() {
    Raw raw = readRaw(GetNoteHandle(), "$HTMLCode");
    std::string record;
    std::uint16_t signature = kLinkColorSignature, length = zphOdsLength(722);
    std::uint32_t zero = 0;
    append(record, signature);
    append(record, length);
    append(record, zero);
    append(record, UnvisitedLinkColor.GetColorValue());
    append(record, ActiveLinkColor.GetColorValue());
    append(record, VisitedLinkColor.GetColorValue());
    // Brings the record to exactly the length stored in its own header, filling with zero bytes,
    // because readers step to the next record by that length.
    record.resize(length, '\0');
    std::string value = raw.found ? raw.data : std::string();
    bool replaced = false;
    std::size_t at = 0;
    while (at + 4 <= value.size()) {
        std::uint16_t sig = 0, len = 0;
        std::memcpy(&sig, value.data() + at, 2);
        std::memcpy(&len, value.data() + at + 2, 2);
        // The same guard as in ReadLinkColors: a length below 4 or beyond the end stops the walk.
        if (len < 4 || at + len > value.size()) break;
        if (sig == kLinkColorSignature) {
            value.replace(at, len, record);
            replaced = true;
            break;
        }
        at += len + (len & 1);
    }
    if (!replaced) value += record;
    return CreateItem(VkString::FromGMBCS("$HTMLCode"), ZTYPE_COMPOSITE, value.data(),
                      static_cast<std::uint32_t>(value.size()), ZITEM_SUMMARY, kReplace, nullptr);
}

// Writes the body back to the note item by item and returns the first failure as a status. Throw
// mode is on inside, so failures may arrive as exceptions, which the catch at the end turns into
// return values.
VKSTATUS VkViewFolderBody::SaveDesign() {
    VkThrowModeScope on(true);
    try {
        // The short way, for a design that is neither new nor marked modified. Setters such as
        // SetHideFromWeb touch just the design flags and do not mark the design, so their change
        // is saved here without rewriting formulas or columns.
        if (!(State & (kDesignModified | kNew))) {
            if (Flags.IsChanged()) {
                if (VKSTATUS s = WriteText("$Flags", stringOf(Flags.GetLetters()), ZITEM_SUMMARY, false)) return s;
                Flags.Word3 &= static_cast<std::uint16_t>(~VkDesignFlags::kChanged);
            } else if (WebFlags.IsChanged()) {
                if (VKSTATUS s = WebFlags.WriteToNote(GetNoteHandle())) return s;
                SyncItemsOnly();
            }
            return 0;
        }
        bool folder = GetKind() == VKVFTYPE_FOLDER;
        if (VKSTATUS s = WriteTitle()) return s;
        if (State & kPublicAccess) {
            if (VKSTATUS s = WriteText("$PublicAccess", VkString::FromGMBCS("1"), ZITEM_SUMMARY, true)) return s;
        } else if (VKSTATUS s = DeleteItems("$PublicAccess")) {
            return s;
        }
        // An existing $FormulaTV item already marks the view as time relative. The bit starts from
        // that, and RebuildSelection may clear it but does not set it.
        bool timeRelativeItem = HasItem(VkString::FromGMBCS("$FormulaTV"));
        if (timeRelativeItem) State &= ~kNoTimeRelative;
        else State |= kNoTimeRelative;
        if (SelectionFormula.IsNull() || SelectionFormula.GetCompiledSize() == 0) {
            // A view must have a selection, so a missing one is replaced by select-all. The
            // changed bit is needed for RebuildSelection to write it.
            SelectionFormula = VkFormula(VkString::FromGMBCS(kSelectAll));
            State |= kSelectionChanged;
        }
        // Noted before the call, because RebuildSelection clears both bits when it succeeds.
        bool rebuild = (State & (kSelectionChanged | kIndexAffected)) != 0;
        if (VKSTATUS s = RebuildSelection()) return s;
        if (rebuild) {
            // The item has no content; its presence is the mark. It is created when the rebuild
            // met a time function and it was not there yet.
            if (!(State & kNoTimeRelative) && !timeRelativeItem)
                if (VKSTATUS s = CreateItem(VkString::FromGMBCS("$FormulaTV"), ZTYPE_TEXT, "", 0, ZITEM_SUMMARY,
                                            kReplace, nullptr))
                    return s;
            if (VKSTATUS s = DeleteItems("$SelQuery")) return s;
        }
        if (VKSTATUS s = WriteCollations()) return s;
        if (VKSTATUS s = WriteViewFormat()) return s;
        if (IsCalendar()) {
            std::string value;
            append(value, CalendarFormat);
            append(value, CalendarFormat2);
            if (VKSTATUS s =
                    CreateItem(VkString::FromGMBCS("$CalendarFormat"), ZTYPE_CALENDAR_FORMAT, value.data(),
                               static_cast<std::uint32_t>(value.size()), ZITEM_SUMMARY | ZITEM_SIGN, kReplace, nullptr))
                return s;
        } else if (VKSTATUS s = DeleteItems("$CalendarFormat")) {
            return s;
        }
        if (VKSTATUS s = WriteFormula("$FormFormula", FormFormula, true)) return s;
        if (VKSTATUS s = WriteText("$Comment", Comment, ZITEM_SUMMARY | ZITEM_SIGN, true)) return s;
        // Must come before the flags are written: modified columns take the T letter out of the
        // text stored next.
        if (State & kColumnsModified) Flags.Word2 &= static_cast<std::uint16_t>(~0x20);  // T
        if (VKSTATUS s = WriteText("$Flags", stringOf(Flags.GetLetters()), ZITEM_SUMMARY, false)) return s;
        Flags.Word3 &= static_cast<std::uint16_t>(~VkDesignFlags::kChanged);
        if (!(Flags.Word3 & 0x10) && DesignTemplateName.GetByteCount()) {
            if (VKSTATUS s = WriteText("$Class", DesignTemplateName, ZITEM_SUMMARY, true)) return s;
        } else if (VKSTATUS s = DeleteItems("$Class")) {
            return s;
        }
        if (State & kAllReaders) {
            if (VKSTATUS s = DeleteItems("$Readers")) return s;
        } else if (Readers.GetCount() == 0) {
            return VkRaiseStatus(VKERR_VIEW_EMPTY_READERS);
        } else if (VKSTATUS s = WriteTextList("$Readers", Readers, ZITEM_READERS | ZITEM_SUMMARY | ZITEM_SIGN)) {
            return s;
        }
        if (State & (kScriptChanged | kGlobalScriptChanged)) {
            if (State & kScriptChanged)
                if (VKSTATUS s = WriteScript(Script, VkString::FromGMBCS("$ViewScript"),
                                             VkString::FromGMBCS("$ViewScript_O"), true))
                    return s;
            if (State & kGlobalScriptChanged)
                if (VKSTATUS s = WriteScript(GlobalScript, VkString::FromGMBCS("$ViewGlobalScript"),
                                             VkString::FromGMBCS("$ViewGlobalScript_O"), true))
                    return s;
            // Compiled once, after both sources are in the note. The compiler works on the note
            // directly, hence the sync that follows.
            zphNoteCompileScripts(DatabaseHandle(), GetNoteHandle(), 0);
            SyncItemsOnly();
            State &= ~(kScriptChanged | kGlobalScriptChanged);
        }
        if (State & kActionsChanged) {
            for (int n = 0; n <= 10; ++n)
                if (!ActionFormulas[n].IsNull() && ActionFormulas[n].GetCompiledSize() > 0) {
                    std::string item = "$ViewAction" + std::to_string(n);
                    // Action formulas are signed but kept out of the summary whatever their size,
                    // unlike those that go through WriteFormula.
                    if (VKSTATUS s = CreateItem(VkString::FromGMBCS(item.c_str()), ZTYPE_FORMULA,
                                                ActionFormulas[n].GetCompiledFormula(),
                                                ActionFormulas[n].GetCompiledSize(), ZITEM_SIGN, kReplace, nullptr))
                        return s;
                }
            State &= ~kActionsChanged;
        }
        if (State & kLinkColorsChanged) {
            if (VKSTATUS s = WriteLinkColors()) return s;
            State &= ~kLinkColorsChanged;
        }
        if (WebFlags.IsChanged()) {
            if (VKSTATUS s = WebFlags.WriteToNote(GetNoteHandle())) return s;
            SyncItemsOnly();
        }
        if (folder) {
            if (State & kAllUpdaters) {
                if (VKSTATUS s = DeleteItems("$Updaters")) return s;
            } else if (Updaters.GetCount() == 0) {
                return VkRaiseStatus(VKERR_VIEW_EMPTY_AUTHORS);
            } else if (VKSTATUS s = WriteTextList("$Updaters", Updaters, ZITEM_AUTHORS | ZITEM_SUMMARY | ZITEM_SIGN)) {
                return s;
            }
        }
        // The default view is kept as the top bit of the note class: class 0x0008 becomes 0x8008
        // when it is set. The note type is touched when the value differs, with the design type in
        // the upper 16 bits.
        std::uint16_t cls = (State & kIsDefault) ? (NoteClass | 0x8000) : (NoteClass & 0x7FFF);
        if (cls != NoteClass) SetNoteType((GetDesignType() << 16) | cls);
        // Reached on success alone; after a failure the bits remain and the next save writes the
        // design again.
        State &= ~(kDesignModified | kColumnsModified);
        return 0;
    } catch (VKSTATUS s) {
        return s;
    }
}

// The qualified call runs the sync of VkNoteBody itself, even if this class overrides it, so no
// design load or save is drawn in through an override.
void VkViewFolderBody::SyncItemsOnly() {
    VkThrowModeScope off(false);
    try {
        VkNoteBody::SyncItems();
    } catch (VKSTATUS) {
        // The items were written; the next sync brings the bodies in line.
    }
}

// ---- Design setters of the handle ------------------------------------------------------

namespace {

// The operands are widened to int by the operators, so the result is cast back to the word's 16
// bits. Bits outside the mask keep their value.
void setBits(std::uint16_t& word, std::uint16_t mask, bool on) {
    word = static_cast<std::uint16_t>(on ? (word | mask) : (word & ~mask));
}

void setByte(std::uint8_t& byte, std::uint8_t mask, bool on) {
    byte = static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

// A field of the table format set to one of the allowed values.
VKSTATUS setField(VkViewFolderBody& body, std::uint16_t mask, std::uint32_t value,
                  std::initializer_list<std::uint32_t> allowed) {
    // The value must be one of the allowed bit patterns, already in position within the mask.
    // Setting 0x20 under mask 0x0060 turns flags 0x0068 into 0x0028: the old choice goes out,
    // other bits stay. A refused value changes nothing.
    bool ok = false;
    for (std::uint32_t a : allowed) ok = ok || a == value;
    if (!ok) return VKERR_INVALID_PARAMETER;
    body.TableFormat.Flags = static_cast<std::uint16_t>((body.TableFormat.Flags & ~mask) | value);
    body.MarkDesignModified();
    return 0;
}

VKSTATUS setFont(VkViewFolderBody& body, VkFontStyle& style, std::uint32_t* target) {
    if (style.IsNull()) return VKERR_UNINITIALIZED_ARGUMENT;
    // The font must be in the body's table before its ID is stored, because the ID is read from
    // the style after this call. If adding fails, the target keeps its old font.
    if (VKSTATUS s = body.AddFontToTable(&style)) return s;
    *target = style.GetFontID();
    body.MarkDesignModified();
    return 0;
}

}  // namespace

// Common frame of the setters that return a status: it finds the body, refuses calendars where
// asked, runs the change and reports its result. Setters that return nothing use Toggle instead,
// where a missing body is reported by an exception.
VKSTATUS VkViewFolder::Change(bool notCalendar, const std::function<VKSTATUS(VkViewFolderBody&)>& change) const {
    VKSTATUS s = 0;
    VkViewFolderBody* body = Checked(&s);
    if (!body) return VkRaiseStatus(s);
    if (notCalendar && body->IsCalendar()) return VkRaiseStatus(VKERR_VIEW_IS_CALENDAR);
    VKSTATUS result = 0;
    try {
        result = change(*body);
    } catch (VKSTATUS thrown) {
        // A thrown status is only recorded here and raised after the try block, so an exception
        // from VkRaiseStatus reaches the caller and is not caught by this handler.
        result = thrown;
    }
    return result ? VkRaiseStatus(result) : 0;
}

void VkViewFolder::Toggle(bool notCalendar, const std::function<void(VkViewFolderBody&)>& change) const {
    // Picks the accessor that also refuses calendars when the setting has no meaning there. Both
    // are dereferenced at once, so they must throw and not return null.
    change(notCalendar ? *ThrowingBodyNotCalendar() : *ThrowingBody());
}

// One setter for the three colours, chosen by pointer to member. Setting the present colour again
// marks nothing. A real change needs both bits: one gets SaveDesign past its short way, the other
// makes it write the colour record.
VKSTATUS VkViewFolder::SetLinkColor(VkColor VkViewFolderBody::*which, const VkColor& color) {
    return Change(false, [&](VkViewFolderBody& b) {
        if (b.*which != color) {
            b.*which = color;
            b.SetState(VkViewFolderBody::kLinkColorsChanged | VkViewFolderBody::kDesignModified, true);
        }
        return VKSTATUS{0};
    });
}

VKSTATUS VkViewFolder::SetActiveLinkColor(const VkColor& color) {
    return SetLinkColor(&VkViewFolderBody::ActiveLinkColor, color);
}
VKSTATUS VkViewFolder::SetUnvisitedLinkColor(const VkColor& color) {
    return SetLinkColor(&VkViewFolderBody::UnvisitedLinkColor, color);
}
VKSTATUS VkViewFolder::SetVisitedLinkColor(const VkColor& color) {
    return SetLinkColor(&VkViewFolderBody::VisitedLinkColor, color);
}
VkColor VkViewFolder::GetActiveLinkColor() const { return ThrowingBody()->ActiveLinkColor; }
VkColor VkViewFolder::GetUnvisitedLinkColor() const { return ThrowingBody()->UnvisitedLinkColor; }
VkColor VkViewFolder::GetVisitedLinkColor() const { return ThrowingBody()->VisitedLinkColor; }

void VkViewFolder::SetAllowDesignRefresh(bool on) {
    // The stored flag means the opposite, that refresh is barred, hence the negation.
    Toggle(false, [&](VkViewFolderBody& b) { b.Flags.SetWord3Flag(0x10, !on); });
}

void VkViewFolder::SetPublicAccess(bool on) {
    Toggle(false, [&](VkViewFolderBody& b) {
        b.SetState(VkViewFolderBody::kPublicAccess, on);
        b.MarkDesignModified();
    });
}

VKSTATUS VkViewFolder::SetAlternateRowColor(const VkColor& color) {
    return Change(true, [&](VkViewFolderBody& b) {
        // Three places must agree: the flag that turns striping on, the older palette index and
        // the full colour value. Passing a "no colour" value switches the striping off.
        setBits(b.TableFormat.Flags, 0x0080, !color.IsNoColor());
        b.TableFormat2.AlternateIndex = color.GetRelease4Color();
        b.TableFormat3.Alternate = color.GetColorValue();
        b.MarkDesignModified();
        return VKSTATUS{0};
    });
}

VKSTATUS VkViewFolder::SetBackgroundColor(const VkColor& color) {
    return Change(false, [&](VkViewFolderBody& b) {
        // The older background index holds the first 16 colours only.
        std::uint16_t index = color.GetRelease4Color();
        // Index 5 goes into both fields; index 20 is stored as 0 in the older one and as 20 in the
        // extended one.
        b.TableFormat2.BackgroundIndex = index < 16 ? index : 0;
        b.TableFormat2.ExtBackgroundIndex = index;
        b.TableFormat3.Background = color.GetColorValue();
        b.MarkDesignModified();
        return VKSTATUS{0};
    });
}

void VkViewFolder::SetTableFlag(std::uint16_t mask, bool on) {
    Toggle(false, [&](VkViewFolderBody& b) {
        setBits(b.TableFormat.Flags, mask, on);
        b.MarkDesignModified();
    });
}

void VkViewFolder::SetOpenCollapsed(bool on) { SetTableFlag(0x0001, on); }

void VkViewFolder::SetExtendLastColumn(bool on) { SetTableFlag(0x4000, on); }

// Negated, as the bit hides the margin.
void VkViewFolder::SetShowMargin(bool on) { SetTableFlag(0x0200, !on); }

void VkViewFolder::SetShrinkRows(bool on) { SetTableFlag(0x0800, on); }

void VkViewFolder::SetUniqueKeys(bool on) {
    Toggle(false, [&](VkViewFolderBody& b) {
        b.SetState(VkViewFolderBody::kUniqueKeys, on);
        b.MarkDesignModified();
    });
}

VKSTATUS VkViewFolder::SetHeaderStyle(std::uint32_t style) {
    // Indexed by style: 0 gives 0x0100, 1 gives 0x0400 and 2 clears both. The range test comes
    // before the table is read, and the mask 0x0500 covers both bits, so they are not set
    // together.
    static constexpr std::uint32_t kBits[] = {0x0100, 0x0400, 0};
    return Change(true, [&](VkViewFolderBody& b) {
        return style > 2 ? VKERR_INVALID_PARAMETER : setField(b, 0x0500, kBits[style], {kBits[style]});
    });
}

void VkViewFolder::SetHideFromWeb(bool on) {
    Toggle(false, [&](VkViewFolderBody& b) { b.Flags.SetWord4Flag(0x02, on); });
}

void VkViewFolder::SetHideFromClient(bool on) {
    Toggle(false, [&](VkViewFolderBody& b) { b.Flags.SetWord4Flag(0x01, on); });
}

void VkViewFolder::SetHideFromV4(bool on) {
    Toggle(false, [&](VkViewFolderBody& b) { b.Flags.SetLetters4To9(on); });
}

void VkViewFolder::SetDefaultDesign(bool on) {
    Toggle(false, [&](VkViewFolderBody& b) { b.Flags.SetWord3Flag(0x08, on); });
}

void VkViewFolder::SetIsDefault(bool on) {
    Toggle(false, [&](VkViewFolderBody& b) {
        // Changes the state bit alone; the note class follows when the design is saved.
        b.SetState(VkViewFolderBody::kIsDefault, on);
        b.MarkDesignModified();
    });
}

VKSTATUS VkViewFolder::SetHeaderLineCount(std::uint32_t count) {
    return Change(true, [&](VkViewFolderBody& b) -> VKSTATUS {
        // The range is checked before the cast to 8 bits, so a value such as 257 is refused and
        // not stored as 1.
        if (count < 1 || count > 5) return VKERR_OUT_OF_RANGE;
        b.TableFormat2.HeaderLines = static_cast<std::uint8_t>(count);
        b.MarkDesignModified();
        return 0;
    });
}

VKSTATUS VkViewFolder::SetRowLineCount(std::uint32_t count) {
    return Change(false, [&](VkViewFolderBody& b) -> VKSTATUS {
        if (count < 1 || count > 9) return VKERR_OUT_OF_RANGE;
        b.TableFormat2.RowLines = static_cast<std::uint8_t>(count);
        b.MarkDesignModified();
        return 0;
    });
}

VKSTATUS VkViewFolder::SetRowSpacing(std::uint32_t spacing) {
    return Change(false, [&](VkViewFolderBody& b) -> VKSTATUS {
        if (spacing > 4) return VKERR_OUT_OF_RANGE;
        b.TableFormat2.RowSpacing = static_cast<std::uint8_t>(spacing);
        b.MarkDesignModified();
        return 0;
    });
}

VKSTATUS VkViewFolder::SetOnOpenGoTo(std::uint32_t where) {
    // The caller passes the bit pattern itself. The combination 0x60 lies inside the mask but is
    // not a valid choice and is refused.
    return Change(false, [&](VkViewFolderBody& b) { return setField(b, 0x0060, where, {0, 0x20, 0x40}); });
}

VKSTATUS VkViewFolder::SetOnRefresh(std::uint32_t mode) {
    return Change(false, [&](VkViewFolderBody& b) { return setField(b, 0x3000, mode, {0, 0x1000, 0x2000, 0x3000}); });
}

VKSTATUS VkViewFolder::SetUnreadMarks(std::uint32_t marks) {
    return Change(false, [&](VkViewFolderBody& b) { return setField(b, 0x0014, marks, {0, 0x10, 0x04}); });
}

void VkViewFolder::SetShowInMenu(bool on) {
    // The flag keeps the view out of the menu, so it is the negation of the argument;
    // ApplyDefaults sets the same one.
    Toggle(false, [&](VkViewFolderBody& b) { b.Flags.SetWord3Flag(0x100, !on); });
}

void VkViewFolder::SetShowResponseHierarchy(bool on) {
    Toggle(false, [&](VkViewFolderBody& b) {
        bool flat = (b.TableFormat.Flags & 0x0002) != 0;
        // Flat is the opposite of hierarchy, so equal meaning leaves the design unmarked. A real
        // change also sets kIndexAffected, because RebuildSelection has to add or leave out $REF.
        if (flat == !on) return;
        setBits(b.TableFormat.Flags, 0x0002, !on);
        b.SetState(VkViewFolderBody::kDesignModified | VkViewFolderBody::kIndexAffected, true);
    });
}

VkFontStyle VkViewFolder::GetTotalsFontStyle() const {
    return VkFontStyle(ThrowingBodyNotCalendar()->TableFormat2.TotalsFont);
}

VkFontStyle VkViewFolder::GetUnreadFontStyle() const { return VkFontStyle(ThrowingBody()->TableFormat2.UnreadFont); }

VKSTATUS VkViewFolder::SetTotalsFontStyle(VkFontStyle& style) {
    return Change(true, [&](VkViewFolderBody& b) { return setFont(b, style, &b.TableFormat2.TotalsFont); });
}

VKSTATUS VkViewFolder::SetUnreadFontStyle(VkFontStyle& style) {
    return Change(false, [&](VkViewFolderBody& b) { return setFont(b, style, &b.TableFormat2.UnreadFont); });
}

void VkViewFolder::SetTreatAsHTML(bool on) {
    Toggle(false, [&](VkViewFolderBody& b) {
        setByte(b.TableFormat2.FlagByte, 0x02, on);
        // HTML rows and the applet exclude each other: turning one on turns the other off, here
        // and in SetUseApplet. Turning one off leaves the other as it is.
        if (on) b.WebFlags.SetFlag(0x0001, 0);
        b.MarkDesignModified();
    });
}

void VkViewFolder::SetUseApplet(bool on) {
    Toggle(true, [&](VkViewFolderBody& b) {
        b.WebFlags.SetFlag(0x0001, on);
        if (on) setByte(b.TableFormat2.FlagByte, 0x02, false);
        b.MarkDesignModified();
    });
}

void VkViewFolder::SetAllowDocSelection(bool on) {
    Toggle(false, [&](VkViewFolderBody& b) {
        b.WebFlags.SetFlag(0x0020, on);
        b.MarkDesignModified();
    });
}

void VkViewFolder::SetCalendar(bool on) {
    Toggle(false, [&](VkViewFolderBody& b) {
        // Flips the design flag; the calendar records in the body stay as they are. The next save
        // then writes or deletes $CalendarFormat accordingly.
        b.Flags.SetWord2Flag(0x01, on);
        b.MarkDesignModified();
    });
}

// These getters return references into the body, not copies: they show later changes and must not
// be used after the body is gone.
const VkViewTableFormat& VkViewFolder::GetTableFormat() const { return ThrowingBody()->TableFormat; }
const VkViewTableFormat2& VkViewFolder::GetTableFormat2() const { return ThrowingBody()->TableFormat2; }
const VkViewTableFormat3& VkViewFolder::GetTableFormat3() const { return ThrowingBody()->TableFormat3; }
const VkDesignFlags& VkViewFolder::GetDesignFlags() const { return ThrowingBody()->Flags; }
bool VkViewFolder::GetUniqueKeys() const { return (ThrowingBody()->GetState() & VkViewFolderBody::kUniqueKeys) != 0; }
bool VkViewFolder::GetPublicAccess() const {
    return (ThrowingBody()->GetState() & VkViewFolderBody::kPublicAccess) != 0;
}
