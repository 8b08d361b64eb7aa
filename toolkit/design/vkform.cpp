// Form body: loading the form note's items, the property operations, and writing the
// changed groups back.

#include "toolkit/design/vkform.h"

#include <cstring>
#include <vector>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/design/desnoteb.h"
#include "toolkit/design/recbytes.h"
#include "toolkit/design/vkactions.h"

using namespace vkform;
using vkrec::bytesOf;

namespace {

// Passed to VK_ASSERT in both constructors to name the place of a failed check.
constexpr const char* kSource = "design/vkform.cpp";
// Both signatures mark records inside the "$HTMLCode" item. ReadHTMLCode decodes records with
// these signatures, and WriteHTMLCode drops the old ones and builds new ones, so the two methods
// must agree on each layout.
constexpr std::uint16_t kLinkColorSignature = 0xFF77;
constexpr std::uint16_t kTargetFrameSignature = 0xFFF2;
// Exclusive limit: SetName and SetAlias reject a total that is equal to or above it, so 129 bytes
// is the longest that passes.
constexpr std::size_t kMaxNameBytes = 130;

// The item formulas by event, and the mark bit of each (the target frame goes to "$HTMLCode").
const char* const kFormulaItems[] = {"$WindowTitle",  "$HTMLHeadTag",    "$HTMLBodyTag", "$WEBQueryOpen",
                                     "$WEBQuerySave", "$AppHelpFormula", nullptr};
// Write order of the six item formulas.
const VkFormFormula kWriteOrder[] = {kHTMLBodyTagFormula,  kHTMLHeadTagFormula, kWebQueryOpenFormula,
                                     kWebQuerySaveFormula, kWindowTitleFormula, kHelpRequestFormula};

// The item formulas take consecutive bits starting at kFormulaMark0, one per enum value, so value
// 2 gives kFormulaMark0 << 2. Other marks must stay clear of that run. The target frame formula
// shares its mark with the script and link colors because they are all stored in one item.
std::uint32_t formulaMark(VkFormFormula which) {
    return which == kTargetFrameFormula ? VkFormBody::kHTMLCodeMark : VkFormBody::kFormulaMark0 << which;
}

ZCOLOR_VALUE rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    ZCOLOR_VALUE c{};
    c.flags = VkColor::kRGB;
    c.red = r;
    c.green = g;
    c.blue = b;
    return c;
}

// Compares the three channels only; the flags of the color value play no part.
bool sameRGB(const VkColor& c, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return c.GetRedValue() == r && c.GetGreenValue() == g && c.GetBlueValue() == b;
}

// Counts bytes in the platform character set, not characters and not the stored form, so a
// multibyte character uses up more than one byte of the name limit. A null string counts as 0.
std::size_t platformBytes(const VkString& s) { return s.IsNull() ? 0 : std::strlen(s.GetPlatformText()); }

}  // namespace

VkFormBody::VkFormBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status)
    : VkNoteBody(note, database, status) {
    VK_ASSERT(database && status, kSource);
    if (*status) return;
    // Bit 0x8000 is what SetDefaultForm adds to the type, so it is masked off before comparing:
    // 0x18004 becomes 0x10004 and passes.
    const std::uint32_t type = GetNoteType() & ~0x8000u;
    if (type != 0x10004 && type != 0x30004) {
        *status = VKERR_WRONG_NOTE_CLASS;
        return;
    }
    *status = Open(0);
}

VkFormBody::VkFormBody(VkDatabaseBody* database, const VkString& name, VKSTATUS* status)
    : VkNoteBody(database, 0x00010004, status) {
    VK_ASSERT(database && status, kSource);
    if (*status) return;
    // Checked before any state is changed, so a nameless form is never opened.
    if (!bytesOf(name)) {
        *status = VKERR_NULL_STRING;
        return;
    }
    IsNewForm = true;
    // SetName refuses to work on a closed form, so the flag is raised just for that call. It has
    // to drop again before Open, which would otherwise return VKWARN_ALREADY_OPEN without running
    // Load.
    IsOpenForm = true;
    VKSTATUS s;
    {
        // With throwing off, a bad name comes back as a status that can be handed to the caller
        // through *status, and IsOpenForm is still reset below.
        VkThrowModeScope quiet(false);
        s = SetName(name);
    }
    IsOpenForm = false;
    if (s) {
        *status = s;
        return;
    }
    *status = Open(0);
    // SetName already set this mark, but Open runs Load, whose ResetState clears all marks.
    // Without setting it again the first write would skip "$TITLE".
    if (!*status) Marks |= kTitleMark;
}

VkFormBody::~VkFormBody() {
    // Close runs with throwing off because an exception must not leave a destructor. Its status is
    // dropped, and marked changes that were not flushed or saved are not written here.
    if (IsOpenForm) {
        VkThrowModeScope quiet(false);
        Close();
    }
}

// Drops the cached fields and closes the form state before the note itself. Pending marks are not
// written; the next Open clears them through ResetState.
VKSTATUS VkFormBody::Close() {
    Fields.Clear();
    FieldsLoaded = false;
    IsOpenForm = false;
    return VkNoteBody::Close();
}

// Guard for the methods that have no status to return: it throws directly, while the methods
// returning VKSTATUS test IsOpenForm themselves and go through VkRaiseStatus.
void VkFormBody::CheckOpenForm() const {
    if (!IsOpenForm) VkThrowStatus(VKERR_FORM_NOT_OPEN);
}

VkString VkFormBody::GetAlias() {
    CheckOpenForm();
    return Alias;
}

VkString VkFormBody::GetName() {
    CheckOpenForm();
    return Name;
}

bool VkFormBody::IsModified() {
    // The title mark is masked out since the name constructor sets it on every new form; with only
    // that mark pending, the answer comes from VkNoteBody. WebFlags keeps its own change state
    // outside Marks, so it is asked separately.
    if ((Marks & ~kTitleMark) || WebFlags.IsChanged()) return true;
    return VkNoteBody::IsModified();
}

VKSTATUS VkFormBody::Open(std::uint32_t flags) {
    if (IsOpenForm) return VKWARN_ALREADY_OPEN;
    VKSTATUS s = VkNoteBody::Open(flags);
    // The note may already be open while the form state is not yet loaded, so this warning is no
    // failure here and loading goes on.
    if (s && s != VKWARN_ALREADY_OPEN) return VkRaiseStatus(s);
    if (VKSTATUS l = Load()) return VkRaiseStatus(l);
    // Set only after Load succeeds, so a failed load leaves the form closed and its setters refuse
    // to run.
    IsOpenForm = true;
    return 0;
}

VKSTATUS VkFormBody::SyncItems() {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    return VkNoteBody::SyncItems();
}

VKSTATUS VkFormBody::Flush() {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    // The marked groups must reach the note's items before the base class flushes them; if writing
    // fails, the base flush is not attempted.
    if (VKSTATUS s = WriteItems()) return s;
    return VkNoteBody::Flush();
}

VKSTATUS VkFormBody::Save(std::uint32_t updateFlags) {
    // Same order as in Flush: the pending groups become items first, so that the saved note
    // includes them. An error here stops the save.
    if (VKSTATUS s = WriteItems()) return s;
    return VkNoteBody::Save(updateFlags);
}

VKSTATUS VkFormBody::GetBody(VkRichText* out) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    const VkString body = VkString::FromGMBCS("$Body");
    // An existing "$Body" is returned as it is; a form without one gets a new item, so asking for
    // the body can change the note.
    if (HasItem(body)) return GetItem(body, out);
    return CreateItem(body, out, VKITEM_SUMMARY_IF_ROOM, kAppend);
}

// Runs at the start of each Load, so marks from an earlier opening do not survive. Name is
// deliberately not touched: the name constructor sets it before Open, and the new-form branch of
// Load still needs it.
void VkFormBody::ResetState() {
    Marks = 0;
    DocumentRecord = VkDocumentRecord();
    LinkColors[0] = rgb(0, 0, 225);
    LinkColors[1] = rgb(225, 0, 0);
    LinkColors[2] = rgb(128, 0, 128);
    ResetCodeState();
}

VKSTATUS VkFormBody::Load() {
    ResetState();
    ZNOTEHANDLE note = GetNoteHandle();
    // A new note has no items to read, so this branch creates the starting ones instead. The
    // document mark makes the first write produce the document record even if no setter is called;
    // "$TITLE" follows from the title mark that the constructor sets afterwards.
    if (IsNewForm) {
        Marks |= kDocumentMark;
        Modified = true;
        VkRichText body;
        if (VKSTATUS s = CreateItem(VkString::FromGMBCS("$Body"), &body, ZITEM_SIGN, kAppend)) return s;
        if (VKSTATUS s = Flags.WriteToNote(note)) return s;
        // Flags.WriteToNote works on the raw note handle, so the body's own view of the items is
        // synchronized before the next item is written through it.
        if (VKSTATUS s = VkNoteBody::SyncItems()) return s;
        return writeTextList(this, "$$ScriptName", {textOf(Name)}, ZITEM_SIGN);
    }
    // Helpers called in this block may report failure by throwing a VKSTATUS; the catch turns that
    // into a return value, so that Open sees one kind of error.
    try {
        if (VKSTATUS s = GetTitle(&Name, &Alias)) return s;
        if (const auto c = textEntries(readRaw(note, "$Comment")); !c.empty()) Comment = gmbcs(c[0]);
        if (const auto f = textEntries(readRaw(note, "$FrameInfo")); !f.empty()) {
            FrameInfoFirst = gmbcs(f[0]);
            if (f.size() > 1) FrameInfoSecond = gmbcs(f[1]);
        }
        if (VKSTATUS s = ReadBackground()) return s;
        // For this and the other marker items the value is the item's presence; its content is not
        // looked at. writeMarker is the matching writer.
        BackgroundRepeat = readRaw(note, "$BackgroundRepeat").found;
        // VKWARN_NO_MATCH is tolerated, so a note without these flags still loads; any other
        // nonzero status ends the load.
        if (VKSTATUS s = Flags.ReadFromNote(note); s && s != VKWARN_NO_MATCH) return s;
        if (VKSTATUS s = WebFlags.ReadFromNote(note); s && s != VKWARN_NO_MATCH) return s;
        // Relies on the item formulas having enum values below kTargetFrameFormula, in the same
        // order as kFormulaItems. The target frame formula is read by ReadHTMLCode instead.
        for (int i = 0; i < kTargetFrameFormula; ++i) readFormulaItem(note, kFormulaItems[i], &Formulas[i]);
        std::string trailing;
        if (VKSTATUS s = readDocumentRecord(note, &DocumentRecord, &trailing)) return s;
        ZCOLOR_VALUE& c = DocumentRecord.Color;
        // If all three channels are zero, the color is derived from the palette numbers, the newer
        // one first. With NewColor 0 and OldColor 5, NewColor becomes zphColorOldToNew(5) and
        // Color follows from it. If both numbers are 0 the color stays black. No mark is set, so
        // the derived values are written only when something else marks the document record.
        if (!c.red && !c.green && !c.blue) {
            if (DocumentRecord.NewColor) {
                c = VkColor(DocumentRecord.NewColor).GetColorValue();
            } else if (DocumentRecord.OldColor) {
                DocumentRecord.NewColor = zphColorOldToNew(DocumentRecord.OldColor);
                c = VkColor(DocumentRecord.NewColor).GetColorValue();
            }
        }
        // The field name is stored as text after the fixed record. It counts only when bit 0x0001
        // is set, and NameLength separates it from any bytes that follow. If fewer bytes are
        // present, substr returns what there is.
        if ((DocumentRecord.FormFlags2 & 0x0001) && DocumentRecord.NameLength)
            InheritFieldName = gmbcs(trailing.substr(0, DocumentRecord.NameLength));
        if (VKSTATUS s = ReadAutoLaunch()) return s;
        if (VKSTATUS s = ReadScripts()) return s;
        readFormActions(note, FormActions);
        if (VKSTATUS s = ReadHTMLCode()) return s;
        ConflictAction = readRaw(note, "$ConflictAction").found;
        PublicAccess = readRaw(note, "$PublicAccess").found;
        if (const auto t = textEntries(readRaw(note, "$Class")); !t.empty()) DesignTemplateName = gmbcs(t[0]);
        ReadAccessLists();
        // Stored inverted: the item's presence forbids the override, so a form without it allows
        // it.
        AllowBackgroundOverride = !readRaw(note, "$NoBackgroundOverride").found;
    } catch (VKSTATUS s) {
        return s;
    }
    return 0;
}

// Splits the item into records, decodes the link colors and the target frame itself, and then
// gives the whole list to readJavaScript. A missing item is normal and leaves the values set by
// ResetState.
VKSTATUS VkFormBody::ReadHTMLCode() {
    const RawItem raw = readRaw(GetNoteHandle(), "$HTMLCode");
    if (!raw.found) return 0;
    std::vector<Record> records;
    if (!splitRecords(raw.data, &records)) return VKERR_CORRUPT;
    for (const Record& r : records) {
        // Three colors of 6 bytes start at offset 8, so they lie at 8, 14 and 20 and end at 8 + 18
        // = 26. A shorter record is passed over.
        if (r.signature == kLinkColorSignature && r.bytes.size() >= 26) {
            for (int i = 0; i < 3; ++i) {
                ZCOLOR_VALUE c;
                std::memcpy(&c, r.bytes.data() + 8 + 6 * i, sizeof c);
                LinkColors[i] = c;
            }
        } else if (r.signature == kTargetFrameSignature && r.bytes.size() >= 12) {
            // The minimum of 12 bytes checked above covers both reads. The formula length is at
            // offset 4 and the flags at offset 6, where WriteHTMLCode puts them.
            const std::uint16_t length = vkrec::get16(r.bytes.data() + 4);
            const std::uint16_t flags = vkrec::get16(r.bytes.data() + 6);
            // WriteHTMLCode always sets this bit, and a target frame record without it is treated
            // as corrupt.
            if (!(flags & 0x0001)) return VKERR_CORRUPT;
            const std::size_t head = zphOdsLength(629);
            // The stored length comes from the note, so it is checked against the real record size
            // before the formula bytes are used. With a header of 12 and a length of 40, the
            // record needs at least 52 bytes.
            if (head + length > r.bytes.size()) return VKERR_CORRUPT;
            if (length && Formulas[kTargetFrameFormula].SetCompiledFormula(r.bytes.data() + head, length, 1) != 0)
                return VKERR_CORRUPT;
        }
    }
    return readJavaScript(records, &JavaScript);
}

// Properties.

VKSTATUS VkFormBody::SetName(const VkString& text) {
    // Takes a full title, which may carry aliases after the name. The first part becomes Name and
    // the rest are joined with semicolons: parts "Order", "ord" and "o1" give Name "Order" and
    // Alias "ord;o1". If there is only one part, the present Alias stays.
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    if (!bytesOf(text)) return VkRaiseStatus(VKERR_NULL_STRING);
    if (platformBytes(text) >= kMaxNameBytes) return VkRaiseStatus(VKERR_FORM_NAME_TOO_LONG);
    const std::vector<std::string> parts = VkSplitDesignTitle(textOf(text));
    Name = gmbcs(parts[0]);
    if (parts.size() > 1) {
        std::string alias;
        for (std::size_t i = 1; i < parts.size(); ++i) alias += (i > 1 ? ";" : "") + parts[i];
        Alias = gmbcs(alias);
    }
    Marks |= kTitleMark;
    return 0;
}

VKSTATUS VkFormBody::SetAlias(const VkString& text) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    // An empty or null text is accepted and removes the alias.
    if (!bytesOf(text)) {
        Alias = VkString();
    } else {
        // Name and alias share one limit: with a 100-byte name, an alias of 29 bytes passes and
        // one of 30 is refused.
        if (platformBytes(text) + platformBytes(Name) >= kMaxNameBytes) return VkRaiseStatus(VKERR_FORM_NAME_TOO_LONG);
        Alias = text;
    }
    Marks |= kTitleMark;
    return 0;
}

VKSTATUS VkFormBody::SetComment(const VkString& text) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    Comment = text;
    Marks |= kCommentMark;
    return 0;
}

// Stores the formula in its slot and marks only the item it belongs to. For kTargetFrameFormula
// that is the "$HTMLCode" mark, so the whole item is rebuilt on the next write.
VKSTATUS VkFormBody::SetFormula(VkFormFormula which, const VkFormula& formula) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    Formulas[which] = formula;
    Marks |= formulaMark(which);
    return 0;
}

// One entry point for two kinds of event. Numbers below kFormFormulaCount select a slot in
// Formulas; higher ones are mapped by formActionSlot, where a negative result means the event has
// no slot.
VKSTATUS VkFormBody::SetEventFormula(const VkFormula& formula, std::uint32_t event) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    if (event < kFormFormulaCount) {
        // Pages do not take the two web query formulas; this is refused before anything is stored.
        if (IsPage() && (event == kWebQueryOpenFormula || event == kWebQuerySaveFormula))
            return VkRaiseStatus(VKERR_UNSUPPORTED_EVENT);
        SetFormula(static_cast<VkFormFormula>(event), formula);
    } else {
        const int slot = formActionSlot(event);
        if (slot < 0) return VkRaiseStatus(VKERR_UNSUPPORTED_EVENT);
        FormActions[slot] = formula;
    }
    Marks |= kFormActionMark;
    return 0;
}

// The index must be 0 to 2, the order in which the colors are stored in their record.
VKSTATUS VkFormBody::SetLinkColor(int which, const VkColor& color) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    LinkColors[which] = color;
    Marks |= kHTMLCodeMark;
    return 0;
}

// The two bits exclude each other: 1 sets 0x0008 and clears 0x0002, 2 does the reverse, and 0
// clears both. No mark is needed, because WriteSteps asks Flags itself whether it changed.
VKSTATUS VkFormBody::SetLetterChoiceCH(std::uint32_t choice) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    if (choice > 2) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    Flags.SetWord1Flag(0x0002, choice == 2);  // "C"
    Flags.SetWord1Flag(0x0008, choice == 1);  // "H"
    return 0;
}

// Only words 1 and 3 are told apart; any other number lands in word 4.
void VkFormBody::SetDesignLetter(int word, std::uint16_t bit, bool on) {
    CheckOpenForm();
    switch (word) {
        case 1: Flags.SetWord1Flag(bit, on); break;
        case 3: Flags.SetWord3Flag(bit, on); break;
        default: Flags.SetWord4Flag(bit, on); break;
    }
}

void VkFormBody::SetHiddenFromVersions4To9(bool on) {
    CheckOpenForm();
    Flags.SetLetters4To9(on);
}

void VkFormBody::SetWebLetter(std::uint16_t bit, bool on) {
    CheckOpenForm();
    WebFlags.SetFlag(bit, on);
}

// Bits 0x0004 and 0x0008 are never left on together, since setting one clears the other. Flags of
// 0x0005 with kind 1 become 0x0009: 0x0004 goes, 0x0008 comes, and 0x0001 is untouched.
VKSTATUS VkFormBody::SetResponseKind(std::uint32_t kind) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    std::uint16_t& f = DocumentRecord.FormFlags;
    switch (kind) {
        case 0: setBits(f, 0, 0x000C); break;
        case 1: setBits(f, 0x0008, 0x0004); break;
        case 2: setBits(f, 0x0004, 0x0008); break;
        default: return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    }
    Marks |= kDocumentMark;
    return 0;
}

void VkFormBody::SetFormFlag(std::uint16_t bit, bool on) {
    CheckOpenForm();
    setBits(DocumentRecord.FormFlags, on ? bit : 0, on ? 0 : bit);
    Marks |= kDocumentMark;
}

void VkFormBody::SetFormFlag2(std::uint16_t bit, bool on) {
    CheckOpenForm();
    setBits(DocumentRecord.FormFlags2, on ? bit : 0, on ? 0 : bit);
    Marks |= kDocumentMark;
}

// The four modes exclude each other although they live in two words: 0x4000 and 0x8000 in
// FormFlags, 128 as bit 0x0080 in FormFlags2. Each case clears the bits of the others.
VKSTATUS VkFormBody::SetInheritanceMode(std::uint32_t mode) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    std::uint16_t& f = DocumentRecord.FormFlags;
    std::uint16_t& f2 = DocumentRecord.FormFlags2;
    switch (mode) {
        case 0: setBits(f, 0, 0xC000); break;
        case 0x4000: setBits(f, 0x4000, 0x8000); break;
        case 0x8000: setBits(f, 0x8000, 0x4000); break;
        // Returns by itself because the shared ending below clears 0x0080, the very bit set here.
        case 128:
            setBits(f, 0, 0xC000);
            setBits(f2, 0x0080, 0);
            Marks |= kDocumentMark;
            return 0;
        default: return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    }
    setBits(f2, 0, 0x0080);
    Marks |= kDocumentMark;
    return 0;
}

// Choice 0 clears only 0x0010 and leaves 0x0020 as it was, so 0x0030 becomes 0x0020. Choices 1 and
// 2 both set 0x0010 and differ in 0x0020.
VKSTATUS VkFormBody::SetFormFlags2Choice(std::uint32_t choice) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    std::uint16_t& f2 = DocumentRecord.FormFlags2;
    switch (choice) {
        case 0: setBits(f2, 0, 0x0010); break;
        case 1: setBits(f2, 0x0010, 0x0020); break;
        case 2: setBits(f2, 0x0030, 0); break;
        default: return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    }
    Marks |= kDocumentMark;
    return 0;
}

// Bit 0x0001 is the switch and 0x0002 and 0x0004 select the variant: choice 1 gives 3, choice 2
// gives 7 and choice 3 gives 5 in the low three bits. Choice 0 clears just the switch, and Load
// then ignores a stored field name.
VKSTATUS VkFormBody::SetFormFlags2LowChoice(std::uint32_t choice) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    std::uint16_t& f2 = DocumentRecord.FormFlags2;
    switch (choice) {
        case 0: setBits(f2, 0, 0x0001); break;
        case 1: setBits(f2, 0x0003, 0x0004); break;
        case 2: setBits(f2, 0x0007, 0); break;
        case 3: setBits(f2, 0x0005, 0x0002); break;
        default: return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    }
    Marks |= kDocumentMark;
    return 0;
}

// Stores the name only and does not touch FormFlags2. Load takes the name back only when bit
// 0x0001 is on, which choices 1 to 3 of SetFormFlags2LowChoice set. Null is refused, but an empty
// string is allowed.
VKSTATUS VkFormBody::SetInheritFieldName(const VkString& name) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    if (name.IsNull()) return VkRaiseStatus(VKERR_NULL_STRING);
    InheritFieldName = name;
    Marks |= kDocumentMark;
    return 0;
}

// The record holds the color three times: as new palette number, old palette number and RGB value.
// All three are set together, so that a reader of any one of them gets a matching color.
VKSTATUS VkFormBody::SetFormColor(const VkColor& color) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    DocumentRecord.NewColor = static_cast<std::uint16_t>(color);
    DocumentRecord.OldColor = zphColorNewToOld(DocumentRecord.NewColor);
    DocumentRecord.Color = color.GetColorValue();
    Marks |= kDocumentMark;
    return 0;
}

// The RGB value is applied again last, so it prevails even if setting the palette number changes
// it.
VkColor VkFormBody::GetFormColor() const {
    VkColor c(DocumentRecord.Color);
    c.SetRelease4Color(DocumentRecord.NewColor);
    c.SetColorValue(DocumentRecord.Color);
    return c;
}

void VkFormBody::SetDefaultForm(bool on) {
    CheckOpenForm();
    // Changes the note type at once and sets no mark, so WriteSteps has nothing to do for it.
    SetNoteType(on ? 0x18004 : 0x10004);
}

void VkFormBody::SetConflictAction(bool on) {
    CheckOpenForm();
    ConflictAction = on;
    Marks |= kConflictMark;
}

void VkFormBody::SetPublicAccess(bool on) {
    CheckOpenForm();
    PublicAccess = on;
    Marks |= kPublicMark;
}

void VkFormBody::SetBackgroundRepeat(bool on) {
    CheckOpenForm();
    BackgroundRepeat = on;
    Marks |= kBackgroundRepeatMark;
}

void VkFormBody::SetAllowBackgroundOverride(bool on) {
    CheckOpenForm();
    AllowBackgroundOverride = on;
    Marks |= kOverrideMark;
}

VKSTATUS VkFormBody::SetDesignTemplateName(const VkString& name) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    DesignTemplateName = name;
    Marks |= kTemplateMark;
    return 0;
}

// Works directly on the "$SubForms" item instead of keeping a copy and a mark, so the change is in
// the note's items before any Flush.
VKSTATUS VkFormBody::AddSubform(const VkString& name) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    if (!bytesOf(name)) return VkRaiseStatus(VKERR_NULL_STRING);
    bool added = false;
    if (VKSTATUS s = appendName(this, "$SubForms", textOf(name), &added)) return VkRaiseStatus(s);
    return 0;
}

VKSTATUS VkFormBody::RemoveSubform(const VkString& name) {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    if (!bytesOf(name)) return VkRaiseStatus(VKERR_NULL_STRING);
    const RawItem raw = readRaw(GetNoteHandle(), "$SubForms");
    if (!raw.found) return VkRaiseStatus(VKERR_ITEM_NOT_IN_NOTE);
    std::vector<std::string> names = textEntries(raw);
    const std::string wanted = textOf(name);
    std::vector<std::string> kept;
    // Drops every entry that equals the name byte for byte, so case matters and duplicates go
    // together.
    for (const std::string& n : names)
        if (n != wanted) kept.push_back(n);
    // Nothing was removed, so the item is left alone. The warning is returned plainly, not through
    // VkRaiseStatus, and so does not throw.
    if (kept.size() == names.size()) return VKWARN_NO_MATCH;
    VKSTATUS s =
        kept.empty() ? deleteItem(this, "$SubForms") : writeTextList(this, "$SubForms", kept, VKITEM_SUMMARY_IF_ROOM);
    return s ? VkRaiseStatus(s) : 0;
}

// Writing.

VKSTATUS VkFormBody::WriteItems() {
    VKSTATUS s = 0;
    {
        // Throwing is on while the steps run, and the catch turns a thrown status into s. The
        // scope ends before VkRaiseStatus is called, so whether the caller gets an exception or a
        // status follows the caller's own mode.
        VkThrowModeScope on(true);
        try {
            s = WriteSteps();
        } catch (VKSTATUS thrown) {
            s = thrown;
        }
    }
    return s ? VkRaiseStatus(s) : 0;
}

// Rebuilds the full title, such as "Order | ord", and validates it before any item is touched.
// "$TITLE" gets all parts, while "$$ScriptName" gets only the last one: the last alias if there is
// one, otherwise the name.
VKSTATUS VkFormBody::WriteTitle() {
    std::string full = textOf(Name);
    if (bytesOf(Alias)) full += " | " + textOf(Alias);
    if (VKSTATUS s = ValidateTitle(full.c_str(), 4)) return s;
    const std::vector<std::string> parts = VkSplitDesignTitle(full);
    if (VKSTATUS s = writeTextList(this, "$TITLE", parts, ZITEM_SIGN | ZITEM_SUMMARY)) return s;
    return writeTextList(this, "$$ScriptName", {parts.back()}, ZITEM_SIGN);
}

VKSTATUS VkFormBody::WriteSteps() {
    ZNOTEHANDLE note = GetNoteHandle();
    // Runs a writer only if its mark is set and clears the mark only after success. After a
    // failure the finished groups stay done, and the failed one and those behind it are tried
    // again on the next write.
    auto step = [this](std::uint32_t mark, auto&& write) -> VKSTATUS {
        if (!(Marks & mark)) return 0;
        if (VKSTATUS s = write()) return s;
        Marks &= ~mark;
        return 0;
    };
    // Called without a mark, as is WriteScripts below.
    if (VKSTATUS s = WriteFieldList()) return s;
    if (VKSTATUS s = step(kTitleMark, [&] { return WriteTitle(); })) return s;
    if (VKSTATUS s = step(kCommentMark, [&] {
            return writeTextList(this, "$Comment", {textOf(Comment)}, ZITEM_SIGN | ZITEM_SUMMARY);
        }))
        return s;
    if (VKSTATUS s = step(kFrameInfoMark, [&] {
            // The first entry decides: without it the item is deleted, even if the second one has
            // text.
            return bytesOf(FrameInfoFirst)
                       ? writeTextList(this, "$FrameInfo", {textOf(FrameInfoFirst), textOf(FrameInfoSecond)},
                                       ZITEM_SUMMARY)
                       : deleteItem(this, "$FrameInfo");
        }))
        return s;
    if (Flags.IsChanged()) {
        if (VKSTATUS s = Flags.WriteToNote(note)) return s;
        // The flags were written through the raw note handle, so the body must synchronize before
        // later steps use its items. The same holds for WebFlags.
        if (VKSTATUS s = VkNoteBody::SyncItems()) return s;
    }
    if (WebFlags.IsChanged()) {
        if (VKSTATUS s = WebFlags.WriteToNote(note)) return s;
        if (VKSTATUS s = VkNoteBody::SyncItems()) return s;
    }
    for (VkFormFormula f : kWriteOrder)
        if (VKSTATUS s = step(formulaMark(f), [&] { return writeFormulaItem(this, kFormulaItems[f], Formulas[f]); }))
            return s;
    if (VKSTATUS s = step(kAutoLaunchMark, [&] { return WriteAutoLaunch(); })) return s;
    if (VKSTATUS s = step(kFormActionMark, [&] { return writeFormActions(this, FormActions); })) return s;
    if (VKSTATUS s = WriteScripts()) return s;
    if (VKSTATUS s = step(kHTMLCodeMark, [&] { return WriteHTMLCode(); })) return s;
    if (VKSTATUS s = step(kBackgroundMark, [&] { return WriteBackground(); })) return s;
    // Asked after WriteBackground has run, so the repeat marker is judged by the background now in
    // place.
    const bool hasPicture = HasBackground();
    if (VKSTATUS s = step(kBackgroundRepeatMark, [&] {
            return writeMarker(this, "$BackgroundRepeat", BackgroundRepeat && hasPicture, ZITEM_SUMMARY);
        }))
        return s;
    // Runs even without the repeat mark: once the picture is gone, a repeat marker from earlier
    // must not remain.
    if (!hasPicture)
        if (VKSTATUS s = deleteItem(this, "$BackgroundRepeat")) return s;
    if (VKSTATUS s =
            step(kConflictMark, [&] { return writeMarker(this, "$ConflictAction", ConflictAction, ZITEM_SUMMARY); }))
        return s;
    if (VKSTATUS s = step(kTemplateMark, [&] {
            // The template name is stored only while bit 0x0010 of Word3 is off, the bit that
            // SetAllowDesignRefresh(0) turns on. Otherwise, or with no name, the item is removed.
            return !(Flags.Word3 & 0x0010) && bytesOf(DesignTemplateName)
                       ? writeTextList(this, "$Class", {textOf(DesignTemplateName)}, ZITEM_SUMMARY)
                       : deleteItem(this, "$Class");
        }))
        return s;
    if (VKSTATUS s = step(kFormUsersMark, [&] { return WriteAccessList("$FormUsers", NoFormUsers, FormUsers); }))
        return s;
    if (VKSTATUS s = step(kReadersMark, [&] { return WriteAccessList("$Readers", NoReaders, Readers); })) return s;
    if (VKSTATUS s = step(kPublicMark, [&] { return writeMarker(this, "$PublicAccess", PublicAccess, ZITEM_SUMMARY); }))
        return s;
    if (VKSTATUS s = step(kEncryptionKeysMark, [&] {
            const std::vector<std::string> keys = entriesOf(EncryptionKeys);
            return keys.empty() ? deleteItem(this, "SecretEncryptionKeys")
                                : writeTextList(this, "SecretEncryptionKeys", keys, ZITEM_SUMMARY);
        }))
        return s;
    if (VKSTATUS s = step(kKeepPrivateMark, [&] {
            return KeepPrivate ? writeTextList(this, "$KeepPrivate", {"1"}, ZITEM_SIGN | ZITEM_SUMMARY)
                               : deleteItem(this, "$KeepPrivate");
        }))
        return s;
    if (VKSTATUS s = step(kOverrideMark, [&] {
            // Negated because the item's presence means that the override is not allowed; Load
            // negates it back.
            return writeMarker(this, "$NoBackgroundOverride", !AllowBackgroundOverride, ZITEM_SUMMARY);
        }))
        return s;
    if (VKSTATUS s = step(kDocumentMark, [&] {
            return writeDocumentRecord(this, &DocumentRecord,
                                       bytesOf(InheritFieldName) ? textOf(InheritFieldName) : "");
        }))
        return s;
    return 0;
}

// Rebuilds the whole item from the current script, target frame and link colors. Records of other
// kinds are carried over from the present item, so content that this class does not handle is
// kept.
VKSTATUS VkFormBody::WriteHTMLCode() {
    std::vector<Record> held, out, kept;
    splitRecords(readRaw(GetNoteHandle(), "$HTMLCode").data, &held);
    for (const Record& r : held)
        if (r.signature != kTargetFrameSignature && r.signature != kLinkColorSignature &&
            !isJavaScriptRecord(r.signature))
            kept.push_back(r);
    if (VKSTATUS s = javaScriptRecords(JavaScript, &out)) return s;
    if (const std::uint32_t size = compiledSize(Formulas[kTargetFrameFormula])) {
        // The record is a header followed by the compiled formula. With a header of 12 and a
        // formula of 40 bytes, the total at offset 2 is 52 and the length at offset 4 is 40, which
        // is what ReadHTMLCode checks.
        const std::uint16_t head = zphOdsLength(629);
        std::string rec(head, '\0');
        vkrec::set16(rec.data(), kTargetFrameSignature);
        vkrec::set16(rec.data() + 2, static_cast<std::uint16_t>(head + size));
        vkrec::set16(rec.data() + 4, static_cast<std::uint16_t>(size));
        vkrec::set16(rec.data() + 6, 0x0001);
        rec.append(static_cast<const char*>(Formulas[kTargetFrameFormula].GetCompiledFormula()), size);
        out.push_back({kTargetFrameSignature, rec});
    }
    const bool plain =
        sameRGB(LinkColors[0], 255, 0, 0) && sameRGB(LinkColors[1], 0, 0, 255) && sameRGB(LinkColors[2], 128, 0, 128);
    if (!plain) {
        const std::uint16_t length = zphOdsLength(722);
        std::string rec(length, '\0');
        vkrec::set16(rec.data(), kLinkColorSignature);
        vkrec::set16(rec.data() + 2, length);
        // Uses the same offsets as ReadHTMLCode: 8, 14 and 20. The header bytes not set above stay
        // zero.
        for (int i = 0; i < 3; ++i) {
            const ZCOLOR_VALUE c = LinkColors[i].GetColorValue();
            std::memcpy(rec.data() + 8 + 6 * i, &c, sizeof c);
        }
        out.push_back({kLinkColorSignature, rec});
    }
    // Foreign records keep their order among themselves but move behind the rebuilt ones.
    out.insert(out.end(), kept.begin(), kept.end());
    // With no records left the item is removed, which ReadHTMLCode accepts as a normal state.
    if (out.empty()) return deleteItem(this, "$HTMLCode");
    const std::string value = joinRecords(out);
    return CreateItem(VkString::FromGMBCS("$HTMLCode"), ZTYPE_COMPOSITE, value.data(),
                      static_cast<std::uint32_t>(value.size()), 0, kReplace, nullptr);
}

// The handle.

VkForm::VkForm(const VkForm& other) : VkNote(other) { ValidateNoteType(static_cast<const VkNote&>(other)); }

VkForm& VkForm::operator=(const VkForm& other) {
    VkNote::operator=(other);
    return *this;
}

VkForm& VkForm::operator=(VkFormBody* body) {
    // Checked before the assignment, so a body of the wrong class throws and leaves this handle as
    // it was. A null body passes the check.
    if (body && !VkIsFormBodyClass(body->GetClassID())) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
    VkNote::operator=(body);
    return *this;
}

void VkForm::ValidateNoteType(std::uint32_t noteType) const {
    // Both bits of 0x10004 must be present and further bits are allowed: 0x18004 and 0x30004 pass,
    // while 0x0004 alone fails.
    if ((noteType & 0x10004) != 0x10004) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
}

void VkForm::ValidateNoteType(const VkNoteBody* body) const {
    if (body && !VkIsFormBodyClass(body->GetClassID())) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
}

void VkForm::ValidateNoteType(const VkNote& note) const {
    // A plain note handle is accepted as well, but then the body it refers to, if there is one,
    // must be of a form class.
    if (note.GetClassID() != VKCLASSID_FORM && note.GetClassID() != VKCLASSID_NOTE)
        VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
    if (VkNoteBody* body = note.GetNoteBody()) ValidateNoteType(body);
}

// Sets *body only on success and returns the plain status; its callers raise it.
VKSTATUS VkForm::Checked(VkFormBody** body) const {
    if (VKSTATUS s = CheckOpen()) return s;
    *body = GetFormBody();
    return 0;
}

// Counterpart of Checked for the void setters, which can report a closed handle only by throwing.
VkFormBody* VkForm::CheckedOrThrow() const {
    ThrowUnlessOpen();
    return GetFormBody();
}

// Expands to a complete function body, so it must be the only statement in its method. Only the
// status of Checked is raised here, because the called body methods raise their own.
#define VK_FORM_STATUS_OP(call)                               \
    VkFormBody* body = nullptr;                               \
    if (VKSTATUS s = Checked(&body)) return VkRaiseStatus(s); \
    return body->call

VKSTATUS VkForm::SetName(const VkString& text) { VK_FORM_STATUS_OP(SetName(text)); }
VKSTATUS VkForm::SetAlias(const VkString& text) { VK_FORM_STATUS_OP(SetAlias(text)); }
VKSTATUS VkForm::SetComment(const VkString& text) { VK_FORM_STATUS_OP(SetComment(text)); }
VKSTATUS VkForm::Formula(VkFormFormula which, const VkFormula& f) { VK_FORM_STATUS_OP(SetFormula(which, f)); }
VKSTATUS VkForm::LinkColor(int which, const VkColor& c) { VK_FORM_STATUS_OP(SetLinkColor(which, c)); }
VKSTATUS VkForm::SetEventFormula(const VkFormula& f, std::uint32_t event) {
    VK_FORM_STATUS_OP(SetEventFormula(f, event));
}
VKSTATUS VkForm::SetLetterChoiceCH(std::uint32_t choice) { VK_FORM_STATUS_OP(SetLetterChoiceCH(choice)); }
VKSTATUS VkForm::SetResponseKind(std::uint32_t kind) { VK_FORM_STATUS_OP(SetResponseKind(kind)); }
VKSTATUS VkForm::SetInheritanceMode(std::uint32_t mode) { VK_FORM_STATUS_OP(SetInheritanceMode(mode)); }
VKSTATUS VkForm::SetFormFlags2Choice(std::uint32_t c) { VK_FORM_STATUS_OP(SetFormFlags2Choice(c)); }
VKSTATUS VkForm::SetFormFlags2LowChoice(std::uint32_t c) { VK_FORM_STATUS_OP(SetFormFlags2LowChoice(c)); }
VKSTATUS VkForm::SetInheritFieldName(const VkString& name) { VK_FORM_STATUS_OP(SetInheritFieldName(name)); }
VKSTATUS VkForm::SetFormColor(const VkColor& color) { VK_FORM_STATUS_OP(SetFormColor(color)); }
VKSTATUS VkForm::SetDesignTemplateName(const VkString& name) { VK_FORM_STATUS_OP(SetDesignTemplateName(name)); }
VKSTATUS VkForm::GetBody(VkRichText* out) { VK_FORM_STATUS_OP(GetBody(out)); }

#undef VK_FORM_STATUS_OP

// Inverted: a nonzero argument clears the bit. SetAllowDesignRefresh and SetNotManualVersion do
// the same, while the other setters in this group pass the argument on as it is.
void VkForm::SetLetterDInverted(int on) { CheckedOrThrow()->SetDesignLetter(1, 0x0004, !on); }
void VkForm::SetAllowDesignRefresh(int on) { CheckedOrThrow()->SetDesignLetter(3, 0x0010, !on); }
void VkForm::SetHiddenFromWeb(int on) { CheckedOrThrow()->SetDesignLetter(4, 0x0002, on != 0); }
void VkForm::SetHiddenFromClient(int on) { CheckedOrThrow()->SetDesignLetter(4, 0x0001, on != 0); }
void VkForm::SetHiddenFromVersions4To9(int on) { CheckedOrThrow()->SetHiddenFromVersions4To9(on != 0); }
void VkForm::SetWebFlagF(int on) { CheckedOrThrow()->SetWebLetter(0x08, on != 0); }
void VkForm::SetWebFlagH(int on) { CheckedOrThrow()->SetWebLetter(0x02, on != 0); }
void VkForm::SetInherit(int on) { CheckedOrThrow()->SetFormFlag(0x0001, on != 0); }
void VkForm::SetMailable(int on) { CheckedOrThrow()->SetFormFlag(0x0002, on != 0); }
void VkForm::SetRecalc(int on) { CheckedOrThrow()->SetFormFlag(0x0010, on != 0); }
void VkForm::SetStoreForm(int on) { CheckedOrThrow()->SetFormFlag(0x0020, on != 0); }
void VkForm::SetEditOnOpen(int on) { CheckedOrThrow()->SetFormFlag2(0x0008, on != 0); }
void VkForm::SetAnonymous(int on) { CheckedOrThrow()->SetFormFlag2(0x0100, on != 0); }
void VkForm::SetNoFieldExchange(int on) { CheckedOrThrow()->SetFormFlag2(0x0800, on != 0); }
void VkForm::SetNotManualVersion(int on) { CheckedOrThrow()->SetFormFlag2(0x0040, !on); }
void VkForm::SetDefaultForm(int on) { CheckedOrThrow()->SetDefaultForm(on != 0); }
void VkForm::SetConflictAction(int on) { CheckedOrThrow()->SetConflictAction(on != 0); }
void VkForm::SetPublicAccess(int on) { CheckedOrThrow()->SetPublicAccess(on != 0); }
void VkForm::SetBackgroundRepeat(int on) { CheckedOrThrow()->SetBackgroundRepeat(on != 0); }
void VkForm::SetAllowBackgroundOverride(int on) { CheckedOrThrow()->SetAllowBackgroundOverride(on != 0); }

VKSTATUS VkForm::GetActions(VkActions* out) {
    VkFormBody* body = nullptr;
    if (VKSTATUS s = Checked(&body)) return VkRaiseStatus(s);
    // Tested after the handle, so a closed form is reported before a null argument.
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    return out->ReadFromNote(body, false);
}

VKSTATUS VkForm::SetActions(const VkActions& actions) {
    VkFormBody* body = nullptr;
    if (VKSTATUS s = Checked(&body)) return VkRaiseStatus(s);
    // The argument is const, so the write is done through a local copy and the caller's object is
    // not involved.
    VkActions copy(actions);
    return copy.WriteToNote(this);
}
