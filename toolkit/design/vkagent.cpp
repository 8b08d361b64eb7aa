/*
 * Reads an agent note into members, lets callers change them and writes them back as note items in
 * one of two layouts. ReadAgent resets the members and calls ReadCurrent, which turns to
 * ReadOldFormat when "$AssistInfo" is missing. Setters with a writeNow argument keep a value in
 * the body or put it into the note. Save and Flush go through WriteAgentItems, which picks the
 * layout and uses those setters with writeNow on. An agent must have been read (kRead) before it
 * is written, and kModified and kServerChanged decide how much is rewritten.
 */
#include "toolkit/design/vkagent.h"

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vknotearray.h"
#include "toolkit/cppapi/vkview.h"
#include "toolkit/design/designflags.h"
#include "toolkit/design/recbytes.h"
#include "toolkit/design/vkfieldarray.h"
#include "toolkit/design/vksearchrec.h"

using namespace vkrec;

namespace {

// Each signature opens its kind of record in "$AssistAction" and is also the number stored in
// "$AssistType", from which GetAgentType derives types 1, 2 and 5.
constexpr std::uint16_t kFormulaSig = 0xFF84, kScriptSig = 0xFF85, kJavaSig = 0xFF93;
constexpr std::uint32_t kActionHeader = 2;  // 0x81 and its length
// Bytes written for "$AssistInfo" without the type word. Reading needs just the first 38, and what
// lies after them is written as zeros.
constexpr std::uint32_t kInfoSize = 102;
// Times of day count hundredths of a second: 3600 * 100 = 360000 for an hour, 24 of them make kDay
// and 23 make kElevenPm.
constexpr std::uint32_t kHour = 360000, kDay = 8640000, kElevenPm = 8280000;
constexpr std::uint16_t kSign = ZITEM_SIGN, kSummary = ZITEM_SUMMARY, kBoth = ZITEM_SIGN | ZITEM_SUMMARY;

std::string textOf(const VkString& s) { return std::string(s.IsNull() ? "" : s.GetTextPtr(), bytesOf(s)); }
VkString gm(const std::string& s) { return VkString::FromGMBCS(s.data(), static_cast<std::uint32_t>(s.size())); }

// Text made up of blanks alone gives an empty string, so callers can test for empty after
// trimming.
std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The item's whole value (type word first); false when the note has no such item.
bool rawItem(ZNOTEHANDLE note, const char* name, std::uint16_t* type, std::string* value) {
    // The length reported for the item includes its two-byte type word, which is why the readers
    // below start at offset 2. When the block can't be locked the value stays empty though the
    // result is true, so callers have to check the size before they index into it.
    ZBLOCKID v{};
    std::uint32_t length = 0;
    std::uint16_t t = 0;
    if (zphItemInfo(note, name, static_cast<std::uint16_t>(std::strlen(name)), nullptr, &t, &v, &length)) return false;
    if (type) *type = t;
    if (value) {
        value->clear();
        if (const auto* p = static_cast<const char*>(zphBlockLock(v))) {
            value->assign(p, length);
            zphBlockUnlock(v);
        }
    }
    return true;
}

bool isText(std::uint16_t type) { return type == ZTYPE_TEXT || type == ZTYPE_TEXT_LIST; }

// A missing item and one that isn't text both give an empty list, so callers can't tell the two
// apart here.
std::vector<std::string> entries(ZNOTEHANDLE note, const char* name) {
    std::vector<std::string> out;
    std::uint16_t type = 0;
    if (!rawItem(note, name, &type, nullptr) || !isText(type)) return out;
    std::vector<char> buf(65536);
    for (std::uint16_t i = 0, n = zphItemGetTextListCount(note, name); i < n; ++i) {
        std::uint16_t len = zphItemGetTextListEntry(note, name, i, buf.data(), 65535);
        out.emplace_back(buf.data(), len);
    }
    return out;
}

// Two entries "A" and "B" become "A;B"; an empty list becomes an empty string.
std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ";" : "") + list[i];
    return out;
}

// One letter of a one-entry, one-character text; 0 when missing or longer.
char letterOf(ZNOTEHANDLE note, const char* name, bool* found = nullptr) {
    // A usable value is three bytes long, the type word and one character. Found is set even when
    // the value is unusable, which lets ReadOldFormat treat a missing "$Type" differently from an
    // odd one.
    std::uint16_t type = 0;
    std::string value;
    bool present = rawItem(note, name, &type, &value);
    if (found) *found = present;
    if (!present || type != ZTYPE_TEXT || value.size() != 3) return 0;
    return value[2];
}

// A setting outside low to high counts as not set and gives def. With low at 1, as in the calls
// below, that includes 0.
std::int32_t envHour(const char* name, std::int32_t low, std::int32_t high, std::int32_t def) {
    std::int32_t v = zphGetEnvInt(name);
    return v >= low && v <= high ? v : def;
}

ZTIME timeConstantZero() {
    ZTIME t{};
    zphTimeConstant(0, &t);
    return t;
}

bool zeroTime(const ZTIME& t) { return t.time == 0 && t.date == 0; }

}  // namespace

// ---- Helpers shared with the writers -------------------------------------------------------

VKSTATUS VkSetFlagLetter(std::string* letters, char letter, bool on) {
    // Turning a letter on adds it at most once; turning it off drops every occurrence and keeps
    // the order of the rest, so "L3f" without '3' becomes "Lf".
    if (!letters) return VkRaiseStatus(VKERR_NULL_STRING);
    bool present = letters->find(letter) != std::string::npos;
    if (on && !present) letters->push_back(letter);
    if (!on && present) {
        std::string kept;
        for (char c : *letters)
            if (c != letter) kept.push_back(c);
        *letters = kept;
    }
    return 0;
}

// The result is appended to out, so callers pass in an empty string. With enclose off "(A)" gives
// "A" and "A" stays; with enclose on both give "(A)". Text with a parenthesis at one end alone,
// such as "(A", passes through unchanged. Empty text is an error, so callers that may have none
// test for it first.
VKSTATUS VkStripParentheses(const VkString& text, VkString* out, bool enclose) {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    std::string t = textOf(text);
    if (t.empty()) return VkRaiseStatus(VKERR_NULL_STRING);
    bool opens = t.front() == '(', closes = t.back() == ')';
    std::string result;
    if (opens != closes) result = t;
    else if (!enclose) result = opens && t.size() >= 2 ? t.substr(1, t.size() - 2) : (opens ? std::string() : t);
    else result = opens ? t : "(" + t + ")";
    *out = gm(textOf(*out) + result);
    return 0;
}

// ---- Java code -----------------------------------------------------------------------------

VkAgentJava::VkAgentJava(const VkString& text1, const VkString& text2, const VkText& fileNames, VkNoteBody* owner,
                         const VkText* nameList)
    : Text1(text1), Text2(text2), Owner(owner) {
    // The lists are copied entry by entry into this object's own lists. The casts remove const for
    // the calls to GetCount and the index operator; the arguments are just read.
    VkText& files = const_cast<VkText&>(fileNames);
    for (std::uint32_t i = 0; i < files.GetCount(); ++i) FileNames.Append(files[i].GetText());
    if (nameList) {
        VkText& names = const_cast<VkText&>(*nameList);
        for (std::uint32_t i = 0; i < names.GetCount(); ++i) NameList.Append(names[i].GetText());
    }
}

// Owner is copied along with the texts, so a copy still points to the note that holds the attached
// files. SetJava relies on this to find them and to recognize the agent's own code.
VkAgentJava& VkAgentJava::operator=(const VkAgentJava& other) {
    if (&other == this) return *this;
    Text1 = other.Text1;
    Text2 = other.Text2;
    FileNames = other.GetFileNames();
    NameList = other.GetNameList();
    JLetterAbsent = other.JLetterAbsent;
    Owner = other.Owner;
    return *this;
}

// Builds a new list on each call, so a caller that changes the result doesn't change this object.
VkText VkAgentJava::GetFileNames() const {
    VkText out;
    VkText& f = const_cast<VkText&>(FileNames);
    for (std::uint32_t i = 0; i < f.GetCount(); ++i) out.Append(f[i].GetText());
    return out;
}

VkText VkAgentJava::GetNameList() const {
    VkText out;
    VkText& f = const_cast<VkText&>(NameList);
    for (std::uint32_t i = 0; i < f.GetCount(); ++i) out.Append(f[i].GetText());
    return out;
}

// Returns the status without raising it; Load and Save raise it. The class is tested before the
// cast to VkAgentBody. Type 5 is demanded just for loading, because SetJava saves its copy while
// AgentType still names the earlier program.
VKSTATUS VkAgentJava::CheckOwner(bool forLoad) const {
    if (!Owner) return VKERR_NOT_INITIALIZED_OBJECT;
    VKCLASSID id = Owner->GetClassID();
    if (id != VKCLASSID_AGENTBODY && id != VKCLASSID_SCRIPTLIBRARYBODY) return VKERR_WRONG_NOTE_CLASS;
    if (!Owner->IsOpen()) return VKERR_NOTE_NOT_OPEN;
    if (forLoad && id == VKCLASSID_AGENTBODY && static_cast<VkAgentBody*>(Owner)->AgentType != 5)
        return VKERR_AGENT_TYPE;
    if (forLoad && id != VKCLASSID_AGENTBODY) {
        // Four bytes are the type word and the signature. A library record follows the type word
        // directly, without the two-byte action header agents have. A library that lacks the item
        // passes.
        std::uint16_t type = 0;
        std::string v;
        // A script library holds Java when its record is a Java record.
        if (rawItem(Owner->GetNoteHandle(), "$AssistAction", &type, &v) && (v.size() < 4 || get16(&v[2]) != kJavaSig))
            return VKERR_SCRIPT_LIBRARY_TYPE;
    }
    return 0;
}

namespace {

// The extra zero byte at the end closes the last part. Zero bytes and line feeds both separate,
// parts are trimmed and empty ones dropped, so the closing zeros of listBlock add no entries:
// "A\0B\0\0" gives "A" and "B".
std::vector<std::string> splitList(const std::string& bytes) {
    std::vector<std::string> out;
    std::string part;
    for (char c : bytes + std::string(1, '\0')) {
        if (c == '\0' || c == '\n') {
            std::string t = trim(part);
            if (!t.empty()) out.push_back(t);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    return out;
}

// Every item of the name, also of types the note body has no item class for.
void removeItems(VkNoteBody* body, const char* item) {
    {
        // Throwing is off so that a failed deletion comes back as a status and the loop below can
        // take over.
        VkThrowModeScope quiet(false);
        if (body->DeleteItem(VkString::FromGMBCS(item), true) == 0) return;
    }
    auto length = static_cast<std::uint16_t>(std::strlen(item));
    ZBLOCKID block{};
    // Each round looks the item up again, because the block just deleted can't be used to go on. A
    // deletion that fails ends the loop, which would otherwise find the same item for ever.
    while (zphItemInfo(body->GetNoteHandle(), item, length, &block, nullptr, nullptr, nullptr) == 0)
        if (zphItemDelete(body->GetNoteHandle(), block)) return;
}

// One zero between entries and two at the end: "A" and "B" give five bytes, A, 0, B, 0, 0. An
// empty list still gives two zero bytes. splitList reads this form back.
std::string listBlock(const VkText& list) {
    std::string out;
    VkText& l = const_cast<VkText&>(list);
    for (std::uint32_t i = 0; i < l.GetCount(); ++i) {
        if (i) out.push_back('\0');
        out += textOf(l[i].GetText());
    }
    out.append(2, '\0');
    return out;
}

}  // namespace

// A note without "$AssistAction" is no error: the object keeps what it held and the result is 0.
// The texts and lists are assigned after the size checks, so a damaged record leaves them as they
// were.
VKSTATUS VkAgentJava::Load() {
    if (VKSTATUS s = CheckOwner(true)) return VkRaiseStatus(s);
    std::string v;
    if (!rawItem(Owner->GetNoteHandle(), "$AssistAction", nullptr, &v)) return 0;
    // The record starts at offset 4 in an agent, after the type word and the action header, and at
    // offset 2 in a script library.
    std::size_t at = 2 + (Owner->GetClassID() == VKCLASSID_AGENTBODY ? kActionHeader : 0);
    if (v.size() < at + 18 || get16(&v[at]) != kJavaSig) return VkRaiseStatus(VKERR_AGENT_TYPE);
    // The fixed part is 18 bytes with the lengths of the first text, second text, file list and
    // name list at offsets 4, 6, 8 and 10. The data follows in that order without gaps.
    std::uint32_t l1 = get16(&v[at + 4]), l2 = get16(&v[at + 6]), l3 = get16(&v[at + 8]), l4 = get16(&v[at + 10]);
    std::size_t p = at + 18;
    // The four lengths come from the note, so their sum is checked against the bytes left before
    // any substr. Adding as size_t keeps four values of up to 65535 from wrapping.
    if (v.size() - p < std::size_t(l1) + l2 + l3 + l4) return VkRaiseStatus(VKERR_CORRUPT);
    Text1 = gm(v.substr(p, l1));
    Text2 = gm(v.substr(p + l1, l2));
    VkText files, names;
    for (const auto& f : splitList(v.substr(p + l1 + l2, l3))) files.Append(gm(f));
    for (const auto& n : splitList(v.substr(p + l1 + l2 + l3, l4))) names.Append(gm(n));
    FileNames = files;
    NameList = names;
    VkDesignFlags flags;
    flags.ReadFromNote(Owner->GetNoteHandle());
    // The member holds the opposite of the design letter 'j'. Save turns it round again when it
    // writes the flags.
    JLetterAbsent = flags.GetLetters().find('j') == std::string::npos;
    return 0;
}

// Writes the record, an empty object-code item and the 'j' letter straight into the owner's note.
// Both texts must have content. All checks come before the first item is removed, so a refused
// save leaves the old items in place.
VKSTATUS VkAgentJava::Save() {
    if (VKSTATUS s = CheckOwner(false)) return VkRaiseStatus(s);
    if (!bytesOf(Text1) || !bytesOf(Text2)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::string files = listBlock(FileNames), names = listBlock(NameList);
    std::string t1 = textOf(Text1), t2 = textOf(Text2);
    std::string v;
    // The action header stands in front of the record for agents alone and isn't counted in the
    // record's own length.
    if (Owner->GetClassID() == VKCLASSID_AGENTBODY) v += std::string("\x81\x02", 2);
    // The length word at offset 2 has 16 bits, so the whole record must stay within 65535 bytes.
    // This limit also makes the 16-bit lengths of the two lists fit.
    std::size_t total = 18 + t1.size() + t2.size() + files.size() + names.size();
    if (total > 0xFFFF || t1.size() > 0xFFFF || t2.size() > 0xFFFF) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::string fixed(18, '\0');
    set16(&fixed[0], kJavaSig);
    set16(&fixed[2], static_cast<std::uint16_t>(total));
    set16(&fixed[4], static_cast<std::uint16_t>(t1.size()));
    set16(&fixed[6], static_cast<std::uint16_t>(t2.size()));
    set16(&fixed[8], static_cast<std::uint16_t>(files.size()));
    set16(&fixed[10], static_cast<std::uint16_t>(names.size()));
    v += fixed + t1 + t2 + files + names;
    ZNOTEHANDLE note = Owner->GetNoteHandle();
    // The old item has to go first, because appending adds another item of the same name instead
    // of replacing the one there.
    removeItems(Owner, "$AssistAction");
    if (ZSTATUS s = zphItemAppend(note, kSign, "$AssistAction", 13, ZTYPE_ACTION, v.data(),
                                  static_cast<std::uint32_t>(v.size())))
        return VkRaiseStatus(s);
    // Java has no data for this item, so an empty one takes the place of whatever object code an
    // earlier program left.
    removeItems(Owner, "$AssistAction_Ex");
    if (ZSTATUS s = zphItemAppend(note, kSign, "$AssistAction_Ex", 16, ZTYPE_OBJECT_CODE, "", 0))
        return VkRaiseStatus(s);
    // The flags are read from the note again and one letter is changed, so the other letters stay
    // as they are.
    VkDesignFlags flags;
    flags.ReadFromNote(note);
    std::string letters = flags.GetLetters();
    VkSetFlagLetter(&letters, 'j', !JLetterAbsent);
    flags.ParseLetters(letters.data(), letters.size());
    if (VKSTATUS s = flags.WriteToNote(note)) return VkRaiseStatus(s);
    return 0;
}

// ---- The body: reading --------------------------------------------------------------------

VkAgentBody::VkAgentBody(ZNOTEHANDLE note, VkDatabaseBody* database, VKSTATUS* status)
    : VkNoteBody(note, database, status), Java(this) {
    // A failed read replaces the status from the base constructor; after a successful read that
    // status stays, warnings included.
    VKSTATUS s = ReadAgent();
    if (status && (*status == 0 || s)) *status = s ? s : *status;
}

// Throwing is turned off because an exception that leaves a destructor ends the program. Closing a
// body that is already closed just returns a warning.
VkAgentBody::~VkAgentBody() {
    VkThrowModeScope quiet(false);
    Close();
}

// The program is dropped and kRead cleared before the note closes, so WriteAgentItems refuses to
// work until the agent has been read again.
VKSTATUS VkAgentBody::Close() {
    if (!IsOpen()) return VKWARN_NOT_OPEN;
    ClearProgram();
    State &= ~kRead;
    return VkNoteBody::Close();
}

// No open flags are accepted. A note that is open but whose agent wasn't read completely, as after
// a failed ReadAgent, is read again instead of being reported as already open.
VKSTATUS VkAgentBody::Open(std::uint32_t flags) {
    if (flags) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (IsOpen()) {
        if (State & kRead) return VKWARN_ALREADY_OPEN;
        return ReadAgent();
    }
    if (VKSTATUS s = VkNoteBody::Open(0)) return VkRaiseStatus(s);
    return ReadAgent();
}

// Java is created anew with this body as owner, so SetJava takes the member for the agent's own
// code. AgentType 0 means that no program is set, and WriteProgram rejects it.
void VkAgentBody::ClearProgram() {
    AgentType = 0;
    Script = VkHevraScript();
    Formula = VkFormula();
    FormulaKind = 0;
    Java = VkAgentJava(this);
}

// With fromNote off this is the member, otherwise it is worked out from "$AssistType". A missing
// item or an unlisted number means type 3, simple actions.
std::uint32_t VkAgentBody::GetAgentType(bool fromNote) {
    if (!fromNote) return AgentType;
    if (!rawItem(GetNoteHandle(), "$AssistType", nullptr, nullptr)) return 3;
    double v = 0;
    zphItemGetNumber(GetNoteHandle(), "$AssistType", &v);
    // Going through a signed 32-bit value lets both ways of storing a signature match: 65412 and
    // -124 each end as 0xFF84. Converting a negative double straight to an unsigned type would be
    // undefined.
    auto word = static_cast<std::uint16_t>(static_cast<std::int32_t>(v));
    return word == kFormulaSig ? 1 : word == kScriptSig ? 2 : word == kJavaSig ? 5 : 3;
}

// Just a single entry "1" grants access; a second entry would make the joined text "1;..." and
// fail the comparison.
bool VkAgentBody::GetPublicAccess(bool fromNote) {
    if (!fromNote) return (AgentFlags & kPublicAccess) != 0;
    auto list = entries(GetNoteHandle(), "$PublicAccess");
    return !list.empty() && joined(list) == "1";
}

VkString VkAgentBody::GetComment(bool fromNote) {
    return fromNote ? gm(joined(entries(GetNoteHandle(), "$Comment"))) : Comment;
}

VkString VkAgentBody::GetDesignTemplateName(bool fromNote) {
    return fromNote ? gm(joined(entries(GetNoteHandle(), "$Class"))) : DesignTemplateName;
}

// The letters come back even when the read reports something. ReadOldFormat accepts
// VKWARN_NO_MATCH from it, while ReadCurrent passes on every nonzero status.
std::string VkAgentBody::ReadFlags(VKSTATUS* status) {
    VkDesignFlags flags;
    VKSTATUS s = flags.ReadFromNote(GetNoteHandle());
    if (status) *status = s;
    return flags.GetLetters();
}

// Resets the flags and the schedule first, since the readers add bits with "|=" and ReadOldFormat
// refuses to run while kRead is set. Changes not yet written to the note are lost here, because
// kModified and kServerChanged are cleared too.
VKSTATUS VkAgentBody::ReadAgent() {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    AgentFlags = 0;
    DesignFlagR = false;
    MoreFlags = 0;
    TriggerType = SearchType = IntervalType = Interval = Time1 = Time2 = 0;
    StartDate = EndDate = ZTIME{};
    ScheduleFlags = 0;
    ClearProgram();
    State &= ~(kRead | kModified | kServerChanged);
    VKSTATUS s;
    // The readers may return a status or throw one; both end in one variable, so the failure is
    // raised at a single place.
    try {
        s = ReadCurrent();
    } catch (VKSTATUS thrown) {
        s = thrown;
    }
    return s ? VkRaiseStatus(s) : 0;
}

VKSTATUS VkAgentBody::ReadCurrent() {
    ZNOTEHANDLE note = GetNoteHandle();
    std::uint16_t cls = 0;
    zphNoteGetHeader(note, ZNOTE_FIELD_CLASS, &cls);
    // The filter class bit alone doesn't make an agent, so the design type is checked as well.
    if (!(cls & ZNOTE_CLASS_FILTER) || VkNote::ReadNoteType(note, cls, nullptr) != VKDESIGNTYPE_AGENT)
        return VKERR_WRONG_NOTE_CLASS;
    auto title = entries(note, "$TITLE");
    if (title.empty()) return VKERR_AGENT_NO_NAME;
    VkString stripped = VkString::FromGMBCS("", 0);
    // VkStripParentheses reports an error for empty text, so an empty title skips it and stays
    // empty.
    if (!title[0].empty()) VkStripParentheses(gm(title[0]), &stripped, false);
    Title = stripped;
    std::string t = textOf(Title);
    // The first bar divides name from alias and both are trimmed: "Daily | d1" gives "Daily" and
    // "d1". A later bar belongs to the alias, so "A|B|C" has the alias "B|C". Without a bar the
    // whole title is the name.
    std::size_t bar = t.find('|');
    Name = gm(trim(t.substr(0, bar)));
    Alias = bar == std::string::npos ? VkString::FromGMBCS("", 0) : gm(trim(t.substr(bar + 1)));
    Comment = GetComment(true);
    DesignTemplateName = GetDesignTemplateName(true);

    std::uint16_t type = 0;
    std::string info;
    // "$AssistInfo" alone decides the layout. WriteOldFormatItems therefore has to delete it, or
    // the next read would take this path.
    if (!rawItem(note, "$AssistInfo", &type, &info)) return ReadOldFormat();
    State |= kCurrentFormat;
    // 38 bytes cover the fields read below, the last of which is the four-byte flag word at offset
    // 34. Shorter records than the 102 bytes written here are thus still accepted.
    if (type != ZTYPE_ASSISTANT_INFO || info.size() < 2 + 38) return VKERR_CORRUPT;
    const char* r = info.data() + 2;
    if (get16(r) > 1) return VKERR_CORRUPT;
    TriggerType = get16(r + 2);
    SearchType = get16(r + 4);
    IntervalType = get16(r + 6);
    Interval = get16(r + 8);
    Time1 = get32(r + 10);
    Time2 = get32(r + 14);
    std::memcpy(&StartDate, r + 18, 8);
    std::memcpy(&EndDate, r + 26, 8);
    std::uint32_t f = get32(r + 34);
    const std::uint32_t none = 0;
    // Each bit of the record is translated to the member's own flag; WriteCurrentItems holds the
    // reverse table, and the two must change together. Bit 0x04 goes to MoreFlags, where
    // ReadOldQuery also keeps the old "$Highlight" setting.
    ScheduleFlags = (f & 0x01 ? kHidden : none) | (f & 0x02 ? kNotOnWeekends : none) |
                    (f & 0x08 ? kRecordFlag8 : none) | (f & 0x10 ? kChooseServer : none);
    if (f & 0x04) MoreFlags |= 0x4;

    // In this layout the item is required. The letter 'H' that the writer also puts there is not
    // read, because kHidden already came from bit 0x01 of the info record.
    if (!rawItem(note, "$AssistFlags", nullptr, nullptr)) return VKERR_CORRUPT;
    std::string af = joined(entries(note, "$AssistFlags"));
    if (af.find('E') != std::string::npos) AgentFlags |= kEnabled;
    if (af.find('N') != std::string::npos) AgentFlags |= kLetterN;
    if (af.find('P') != std::string::npos) AgentFlags |= kPrivate;

    VKSTATUS fs = 0;
    std::string letters = ReadFlags(&fs);
    if (fs) return fs;
    auto has = [&](char c) { return letters.find(c) != std::string::npos; };
    DesignFlagR = has('r');
    if (has('P')) MoreFlags |= 0x1;
    if (has('q')) MoreFlags |= 0x2;
    if (has('n')) AgentFlags |= kHiddenFromClient;
    // All six digits must be present. The writer sets or clears them together, so a partial set
    // counts as not hidden.
    if (has('4') && has('5') && has('6') && has('7') && has('8') && has('9')) AgentFlags |= kHiddenFromOld;
    if (has('I')) AgentFlags |= kLetterI;
    if (has('S')) AgentFlags |= kRunsByItself;
    if (has('w')) AgentFlags |= kHiddenFromWeb;
    if (has('u')) AgentFlags |= kLetterU;
    if (GetPublicAccess(true)) AgentFlags |= kPublicAccess;
    auto machine = entries(note, "$MachineName");
    ServerName = gm(machine.empty() ? std::string() : machine[0]);
    auto updated = entries(note, "$UpdatedBy");
    // The last entry is the one kept, cut to 254 bytes.
    UpdatedBy = gm(updated.empty() ? std::string() : updated.back().substr(0, 254));
    if (VKSTATUS s = GetQuery(&Query, true)) return s;
    return ReadProgramAndFinish();
}

// AgentType must be set before the switch, because GetHevraScript compares the member and not the
// note. kRead is set last, so a program that can't be read leaves the agent unread and therefore
// not writable.
VKSTATUS VkAgentBody::ReadProgramAndFinish() {
    ClearProgram();
    AgentType = GetAgentType(true);
    VKSTATUS s = 0;
    switch (AgentType) {
        case 1: s = GetFormula(&Formula, &FormulaKind, true); break;
        case 2: s = GetHevraScript(&Script, true); break;
        case 3: s = GetSimpleActions(&SimpleActions, true); break;
        case 5: s = GetJava(&Java, true); break;
        default: return VKERR_OUT_OF_RANGE;
    }
    if (s) return s;
    State |= kRead;
    return 0;
}

// ---- Old format ---------------------------------------------------------------------------

void VkAgentBody::SetOldSchedule(int period) {
    // Sets the schedule that the old "$Period" digits 0, 1 and 2 stand for. FitsOldFormat also
    // calls it, to compare a schedule with what an old note would give when read back.
    TriggerType = 1;
    SearchType = 3;
    ScheduleFlags &= ~kNotOnWeekends;
    switch (period) {
        // Every 60 minutes through the whole day, from 0 to kDay.
        case 0: IntervalType = 1, Interval = 60, Time1 = 0, Time2 = kDay; break;
        // The hour comes from the machine's settings, so one note can give different times on two
        // machines. Without a usable setting it is 1, which makes Time1 360000.
        case 1:
            IntervalType = 2, Interval = 1, Time2 = kElevenPm;
            Time1 = static_cast<std::uint32_t>(envHour("DailyMacrosHour", 1, 23, 1)) * kHour;
            break;
        // For this interval type Time2 holds a day from 1 to 7 and not a time. The defaults are
        // hour 2 and day 1.
        default:
            IntervalType = 3, Interval = 1;
            Time1 = static_cast<std::uint32_t>(envHour("WeeklyMacrosHour", 1, 23, 2)) * kHour;
            Time2 = static_cast<std::uint32_t>(envHour("WeeklyMacrosDay", 1, 7, 1));
            break;
    }
}

VKSTATUS VkAgentBody::ReadOldFormat() {
    if (!IsOpen()) return VKERR_NOTE_NOT_OPEN;
    if (State & kRead) return VKERR_AGENT_ALREADY_READ;
    ZNOTEHANDLE note = GetNoteHandle();
    State &= ~kCurrentFormat;
    // The old layout has no item for being enabled, so the agent starts enabled and loses the flag
    // further down when its period says so.
    AgentFlags |= kEnabled | kOldFormat;
    TriggerType = 4;
    SearchType = 0;
    VKSTATUS fs = 0;
    std::string letters = ReadFlags(&fs);
    if (fs && fs != VKWARN_NO_MATCH) return fs;
    // Letter 'M' is the sign that the note has a query. Without it neither "$Query" nor
    // "$Formula2" is looked at.
    bool withQuery = letters.find('M') != std::string::npos;
    if (withQuery)
        if (VKSTATUS s = ReadOldQuery()) return s;
    std::uint16_t cls = 0;
    zphNoteGetHeader(note, ZNOTE_FIELD_CLASS, &cls);
    bool found = false;
    char type = letterOf(note, "$Type", &found);
    // Without "$Type" the class bit 0x8000 chooses between triggers 2 and 4. A "$Type" with an
    // unlisted letter keeps the 4 set above.
    if (!found) {
        TriggerType = (cls & 0x8000) ? 2 : 4;
        if (cls & 0x8000) ScheduleFlags |= kRecordFlag8;
    } else if (type == '1') {
        TriggerType = 1, SearchType = 3;
    } else if (type == '2') {
        TriggerType = 2;
        if (cls & 0x8000) ScheduleFlags |= kRecordFlag8;
    } else if (type == '0') {
        TriggerType = 4;
    } else if (type == '3') {
        TriggerType = 4, SearchType = 8;
    }
    // "$Scan" matters just for trigger 4, and a search type of 8 taken from "$Type" is kept. A
    // missing or unlisted letter gives search type 1. WriteOldFormatItems holds the reverse table.
    if (TriggerType == 4 && SearchType == 0) {
        switch (letterOf(note, "$Scan")) {
            case '5': SearchType = 3; break;
            case '1': SearchType = 6; break;
            case '2': SearchType = 5; break;
            case '3': SearchType = 4; break;
            default: SearchType = 1; break;
        }
    }
    if (TriggerType == 1) {
        char period = letterOf(note, "$Period");
        if (period >= '0' && period <= '2') {
            // Turns the digit into its number, so '2' becomes period 2.
            SetOldSchedule(period - '0');
        } else if (period == '3' || period == 0) {
            AgentFlags &= ~kEnabled;
            IntervalType = Interval = Time1 = Time2 = 0;
            ScheduleFlags &= ~kNotOnWeekends;
        }
        auto machine = entries(note, "$MachineName");
        ServerName = gm(machine.empty() ? std::string() : machine[0]);
    }
    AgentFlags &= ~kLetterN;
    char op = letterOf(note, "$Operation");
    FormulaKind = 0;
    if (op == '2') AgentFlags |= kLetterN;
    // Has to come before the formulas are read, since ReadOldFormula sets Formula, FormulaKind and
    // AgentType, and this would wipe them.
    ClearProgram();
    if (VKSTATUS s = ReadOldFormula("$Formula", op == '1', op == '2', false)) return s;
    // The query's formula does what "$Operation" says, like the one it replaces.
    if (withQuery)
        if (VKSTATUS s = ReadOldFormula("$Formula2", op == '1', op == '2', true)) return s;
    if (letters.find('P') != std::string::npos) MoreFlags |= 0x1;
    else MoreFlags &= ~0x1u;
    State |= kRead;
    return 0;
}

// Turns the plain text of "$Query" into a list with a single plain-text search. kOldQuery records
// where the query came from; FitsOldFormat demands it before an agent with a query may stay in the
// old layout.
VKSTATUS VkAgentBody::ReadOldQuery() {
    if (!IsOpen()) return VKERR_NOTE_NOT_OPEN;
    ZNOTEHANDLE note = GetNoteHandle();
    std::uint16_t type = 0;
    if (rawItem(note, "$Query", &type, nullptr) && isText(type)) {
        std::vector<char> buf(65406);
        std::uint16_t n = zphItemGetText(note, "$Query", buf.data(), 65406);
        if (n) {
            VkSearches list;
            if (VKSTATUS s = list.Append(VkSearchByPlainText(VkString::FromGMBCS(buf.data(), n)))) return s;
            Query = list;
        }
    }
    char buf[255] = {};
    zphItemGetText(note, "$Highlight", buf, sizeof buf);
    if (buf[0] == '1') MoreFlags |= 0x4;
    else MoreFlags &= ~0x4u;
    State |= kOldQuery;
    return 0;
}

// An item that is missing, has another type or is empty isn't an error and leaves the program as
// it was. "$Formula2" is read after "$Formula", so it replaces that one when both exist.
VKSTATUS VkAgentBody::ReadOldFormula(const char* item, bool firstKind, bool secondKind, bool appendSelectAll) {
    if (!IsOpen()) return VKERR_NOTE_NOT_OPEN;
    std::uint16_t type = 0;
    std::string v;
    if (!rawItem(GetNoteHandle(), item, &type, &v) || type != ZTYPE_FORMULA || v.size() <= 2) return 0;
    VkFormula f(v.data() + 2, static_cast<std::uint32_t>(v.size() - 2), 0);
    // The text is extended and compiled again: "FIELD a := 1" becomes "FIELD a := 1;SELECT @All".
    if (appendSelectAll) {
        VkString text = f.GetText();
        text += VkString(";SELECT @All");
        if (VKSTATUS s = f.SetText(text)) return s;
    }
    Formula = f;
    AgentType = 1;
    // The numbers cross over: operation '1' is kind 2 and operation '2' is kind 1. The writer
    // crosses them back.
    FormulaKind = firstKind ? 2 : secondKind ? 1 : 0;
    return 0;
}

// Tells whether the old items can express the agent without loss. Whatever they have no place for,
// such as private or public access, a disabled state, start and end dates or a program that isn't
// a formula, makes the answer false, and WriteAgentItems then moves the agent to the current
// layout.
bool VkAgentBody::FitsOldFormat() {
    if (AgentFlags & (kPrivate | kPublicAccess)) return false;
    if (MoreFlags & 0x2) return false;
    if (!(AgentFlags & kEnabled)) return false;
    // A query that was never filled has no body, so it counts as empty without being asked for its
    // count.
    std::uint32_t count = Query.GetBody() ? Query.GetCount() : 0;
    if (count > 1) return false;
    if (count == 1) {
        if (Query[0].GetSearchType() != VKSEARCHTYPE_BY_PLAIN_TEXT || !(State & kOldQuery)) return false;
        if (TriggerType == 2) return false;
    }
    if (AgentType != 1 || (ScheduleFlags & (kNotOnWeekends | kChooseServer))) return false;
    if (!zeroTime(StartDate) || !zeroTime(EndDate)) return false;
    switch (TriggerType) {
        case 1: {
            if (SearchType != 3) return false;
            if (IntervalType == 0) return true;
            if (IntervalType == 1) return Interval == 60 && Time1 == 0 && Time2 == kDay;
            if (IntervalType == 2 || IntervalType == 3) {
                // SetOldSchedule overwrites the members, so the four values are saved, compared
                // and put back. It also sets the trigger to 1 and the search type to 3 and clears
                // kNotOnWeekends, but the checks above have already made sure of all three, so
                // those need no restoring.
                VkAgentBody* self = this;
                std::uint32_t t[4] = {IntervalType, Interval, Time1, Time2};
                self->SetOldSchedule(IntervalType == 2 ? 1 : 2);
                bool same = t[0] == IntervalType && t[1] == Interval && t[2] == Time1 && t[3] == Time2;
                IntervalType = t[0], Interval = t[1], Time1 = t[2], Time2 = t[3];
                return same;
            }
            return false;
        }
        case 2: return true;
        // These are the search types for which WriteOldFormatItems has a "$Scan" letter; 2 and 7
        // have none.
        case 4: return SearchType == 1 || (SearchType >= 3 && SearchType <= 6) || SearchType == 8;
        default: return false;
    }
}

// The title with its alias is preferred, with Name as the fallback. Parentheses go round the whole
// text, so a hidden "A|x" is written as "(A|x)" and loses them again when ReadCurrent strips the
// title.
VkString VkAgentBody::TitleForWriting() {
    VkString out = VkString::FromGMBCS("", 0);
    VkString source = textOf(Title).empty() ? Name : Title;
    if (textOf(source).empty()) return out;
    VkStripParentheses(source, &out, TriggerType == 4 && (ScheduleFlags & kHidden));
    return out;
}

// Expects an agent that passed FitsOldFormat; values without an old counterpart end in
// VKERR_CORRUPT, by which time some items may already have been replaced.
VKSTATUS VkAgentBody::WriteOldFormatItems() {
    ZNOTEHANDLE note = GetNoteHandle();
    // 0x8200 is 0x200 with the 0x8000 bit, which ReadOldFormat turns back into kRecordFlag8.
    std::uint16_t cls = (TriggerType == 2 && (ScheduleFlags & kRecordFlag8)) ? 0x8200 : 0x200;
    zphNoteSetHeader(note, ZNOTE_FIELD_CLASS, &cls);
    char user[256] = {};
    zphGetUserName(user, sizeof user);
    if (VKSTATUS s = WriteText("$UpdatedBy", gm(user), kSummary)) return s;
    VkString title = VkString::FromGMBCS("", 0);
    VkStripParentheses(Name, &title, TriggerType == 4 && (ScheduleFlags & kHidden));
    if (VKSTATUS s = ValidateTitle(textOf(title).c_str(), 0x200)) return s;
    if (VKSTATUS s = WriteText("$TITLE", title, kBoth)) return s;
    if (VKSTATUS s = SetComment(Comment, true)) return s;
    std::uint32_t count = Query.GetBody() ? Query.GetCount() : 0;
    if (count) {
        if (count != 1 || Query[0].GetSearchType() != VKSEARCHTYPE_BY_PLAIN_TEXT) return VKERR_CORRUPT;
        // The same text goes into two items; ReadOldQuery takes it from "$Query".
        VkString text = VkSearchByPlainText(Query[0]).GetText();
        if (VKSTATUS s = WriteText("$SimpleQuery", text, kBoth)) return s;
        if (VKSTATUS s = WriteText("$Query", text, kBoth)) return s;
    }
    // Formula already holds the text merged from "$Formula2" when there was one. If that item
    // stayed, the next read would prefer it to the "$Formula" written here.
    Delete("$Formula2");
    Delete("$Formula");
    if (AgentType != 1) return VKERR_CORRUPT;
    if (Formula.GetBody()) {
        if (FormulaKind > 2) return VKERR_CORRUPT;
        if (VKSTATUS s = RemoveJavaFiles()) return s;
        // The compiled formula is stored under both names; ReadOldFormat uses "$Formula".
        std::string compiled(static_cast<const char*>(Formula.GetCompiledFormula()), Formula.GetCompiledSize());
        if (VKSTATUS s = WriteBinary("$FormulaAction", ZTYPE_FORMULA, compiled, kSign)) return s;
        Delete("$FieldAction");
        if (VKSTATUS s = WriteBinary("$Formula", ZTYPE_FORMULA, compiled, kSign)) return s;
    }
    char typeLetter = 0, scan = 0;
    switch (TriggerType) {
        case 1: typeLetter = '1'; break;
        case 2: typeLetter = '2'; break;
        // Search types 4 and 8 both get scan letter '3', so the type letter '3' is what tells them
        // apart when the note is read.
        case 4: typeLetter = SearchType == 8 ? '3' : '0'; break;
        default: return VKERR_CORRUPT;
    }
    if (TriggerType == 1) scan = '5';
    else if (TriggerType == 2) scan = '4';
    else switch (SearchType) {
            case 1: scan = '0'; break;
            case 3: scan = '5'; break;
            case 6: scan = '1'; break;
            case 5: scan = '2'; break;
            case 4:
            case 8: scan = '3'; break;
            default: return VKERR_CORRUPT;
        }
    char op = FormulaKind == 1 ? '2' : FormulaKind == 2 ? '1' : '0';
    // These letters are written as plain text and not through WriteText, because letterOf rejects
    // a text list.
    if (VKSTATUS s = WriteBinary("$Type", ZTYPE_TEXT, std::string(1, typeLetter), kSummary)) return s;
    if (VKSTATUS s = WriteBinary("$Operation", ZTYPE_TEXT, std::string(1, op), kSummary)) return s;
    if (VKSTATUS s = WriteBinary("$Scan", ZTYPE_TEXT, std::string(1, scan), kSummary)) return s;
    if (TriggerType == 1) {
        char period;
        switch (IntervalType) {
            case 1: period = '0'; break;
            case 2: period = '1'; break;
            case 3: period = '2'; break;
            case 0: period = '3'; break;
            default: return VKERR_CORRUPT;
        }
        if (VKSTATUS s = WriteBinary("$Period", ZTYPE_TEXT, std::string(1, period), kSummary)) return s;
    }
    VKSTATUS fs = 0;
    std::string letters = ReadFlags(&fs);
    VkSetFlagLetter(&letters, 'B', TriggerType == 1);
    VkSetFlagLetter(&letters, 'E', TriggerType == 2);
    VkSetFlagLetter(&letters, 'P', MoreFlags & 0x1);
    // Removes letters that the old layout doesn't use, such as 'f', '3' and '4'. The blank in the
    // string is skipped. Letters not named here stay in the note.
    for (char c : std::string("SfV34Iq LJrwu"))
        if (c != ' ') VkSetFlagLetter(&letters, c, false);
    // The query stays readable only with letter "M".
    VkSetFlagLetter(&letters, 'M', count == 1);
    if (VKSTATUS s = WriteFlags(&letters)) return s;
    // The items of the current layout must go, above all "$AssistInfo", whose presence would make
    // the next read ignore the old items.
    for (const char* item : {"$AssistInfo", "$AssistType", "$AssistQuery", "$AssistAction", "$AssistLastRun",
                             "$AssistDocCount", "$AssistRunInfo", "$AssistAction_Ex", "$AssistFlags", "$AssistTrigger"})
        Delete(item);
    return 0;
}

// ---- Writing ------------------------------------------------------------------------------

VKSTATUS VkAgentBody::Delete(const char* item) {
    // Reports success whether or not the item existed, so callers can use it for items that may be
    // absent.
    removeItems(this, item);
    return 0;
}

// Replaces the item: other items of the name are removed first so that just one remains. The bytes
// are given without the type word, unlike the values rawItem returns.
VKSTATUS VkAgentBody::WriteBinary(const char* item, std::uint16_t dataType, const std::string& bytes,
                                  std::uint16_t flags) {
    Delete(item);
    if (ZSTATUS s = zphItemAppend(GetNoteHandle(), flags, item, static_cast<std::uint16_t>(std::strlen(item)), dataType,
                                  bytes.data(), static_cast<std::uint32_t>(bytes.size())))
        return s;
    return 0;
}

VKSTATUS VkAgentBody::WriteText(const char* item, const VkString& text, std::uint16_t flags) {
    // Stores the text as a list with one entry. entries() reads it back, but letterOf doesn't
    // accept this type.
    return WriteBinary(item, ZTYPE_TEXT_LIST, VkTextListValue({textOf(text)}), flags);
}

// The letters given are the whole new set and not an addition, so callers start from ReadFlags.
// The object is emptied before parsing, UnknownLetters included, so that a letter the caller
// removed can't come back from what the note held.
VKSTATUS VkAgentBody::WriteFlags(std::string* letters) {
    VkDesignFlags flags;
    flags.ReadFromNote(GetNoteHandle());
    flags.Clear();
    flags.UnknownLetters = VkString::FromGMBCS("", 0);
    flags.ParseLetters(letters->data(), letters->size());
    return flags.WriteToNote(GetNoteHandle());
}

// The item holds the eight bytes of the double. Callers pass a record signature, or -1 for an
// empty list of simple actions.
VKSTATUS VkAgentBody::WriteAgentTypeItem(double value) {
    std::string bytes(reinterpret_cast<const char*>(&value), 8);
    return WriteBinary("$AssistType", ZTYPE_NUMBER, bytes, kBoth);
}

// With writeNow off just the member changes, and the note follows at the next save. With writeNow
// on the given text goes into the note and the member stays as it is. Empty text removes the item.
VKSTATUS VkAgentBody::SetComment(const VkString& text, bool writeNow) {
    State |= kModified;
    if (!writeNow) {
        Comment = text;
        return 0;
    }
    VKSTATUS s = bytesOf(text) ? WriteText("$Comment", text, kBoth) : Delete("$Comment");
    return s ? VkRaiseStatus(s) : 0;
}

VKSTATUS VkAgentBody::SetDesignTemplateName(const VkString& text, bool writeNow) {
    State |= kModified;
    if (!writeNow) {
        DesignTemplateName = text;
        return 0;
    }
    VKSTATUS s = bytesOf(text) ? WriteText("$Class", text, kSummary) : 0;
    return s ? VkRaiseStatus(s) : 0;
}

// Sets kServerChanged and not kModified, so an agent whose server alone changed has just
// "$MachineName" rewritten. Names over 256 characters are refused before anything changes.
VKSTATUS VkAgentBody::SetServerName(const VkString& name, bool writeNow) {
    if (!name.IsNull() && name.GetCharacterCount() > 256) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    State |= kServerChanged;
    if (!writeNow) {
        ServerName = name;
        return 0;
    }
    VKSTATUS s = WriteText("$MachineName", name, kBoth);
    return s ? VkRaiseStatus(s) : 0;
}

// Allows one enabled agent with trigger 6 per database. A private agent can't have this trigger at
// all, and a disabled one isn't compared with the others.
VKSTATUS VkAgentBody::CheckNewMailAgents() {
    if (AgentFlags & kPrivate) return VKERR_NEW_MAIL_AGENT_PRIVATE;
    if (!(AgentFlags & kEnabled)) return 0;
    VkNoteArray agents;
    VkDatabase db = GetDatabase();
    VKSTATUS s;
    {
        VkThrowModeScope quiet(false);
        // A database without agents gives VKWARN_NO_MATCH, an expected result, so it must arrive
        // as a status and not as an exception.
        s = db.GetAgents(&agents, true);
    }
    if (s == VKWARN_NO_MATCH) return 0;
    if (s) return s;
    for (std::uint32_t i = 0; i < agents.GetCount(); ++i) {
        VkNote other;
        agents.GetNote(i, &other);
        // The agent being saved may already be stored in the database and mustn't count as its own
        // rival.
        if (other.GetNoteID() == GetNoteID()) continue;
        {
            VkThrowModeScope quiet(false);
            other.Open(0);
        }
        auto* body = other.GetBody();
        if (!body) return VKERR_NOT_INITIALIZED_OBJECT;
        if (body->GetClassID() != VKCLASSID_AGENTBODY) continue;
        auto* agent = static_cast<VkAgentBody*>(body);
        if (agent->TriggerType == 6 && (agent->AgentFlags & kEnabled)) return VKERR_NEW_MAIL_AGENT_TWICE;
    }
    return 0;
}

// The name is kept for triggers 1, 2, 5 and 6, unless the server is chosen when the agent is
// enabled; otherwise the item is removed. If the name wasn't changed, the item in the note is left
// alone.
VKSTATUS VkAgentBody::ServerNameRule() {
    if ((TriggerType != 1 && TriggerType != 2 && TriggerType != 5 && TriggerType != 6) ||
        (ScheduleFlags & kChooseServer))
        return Delete("$MachineName");
    if (!(State & kServerChanged)) return 0;
    // An empty name is filled in: triggers 2 and 6 take the session's mail server, and the user
    // name serves for the rest or when there is no mail server. With no session to ask, the item
    // is deleted.
    if (!bytesOf(ServerName)) {
        if (VkTamselSession* session = GetSession()) {
            if (TriggerType == 2 || TriggerType == 6) ServerName = session->GetMailServer();
            if (!bytesOf(ServerName)) ServerName = session->GetUserName();
        }
    }
    return bytesOf(ServerName) ? WriteText("$MachineName", ServerName, kBoth) : Delete("$MachineName");
}

// Chooses among three ways: keep the old layout while the agent fits it, update just the server
// name when nothing else changed, or rewrite everything in the current layout.
VKSTATUS VkAgentBody::WriteAgentItems() {
    VKSTATUS s;
    try {
        // Without a completed read the members hold defaults, and writing them would replace the
        // agent in the note.
        if (!(State & kRead)) return VkRaiseStatus(VKERR_AGENT_NOT_READ);
        if (TriggerType == 6)
            if ((s = CheckNewMailAgents())) return VkRaiseStatus(s);
        if (State & kModified) {
            VkDatetime now = GetSession() ? GetSession()->GetCurrentDatetime() : VkDatetime();
            ZTIME t{};
            if (now.IsDefined()) t = *now.GetTIMEDATE();
            else zphTimeNow(&t);
            if ((s = WriteBinary("$AssistVersion", ZTYPE_TIME, std::string(reinterpret_cast<char*>(&t), 8), kSummary)))
                return VkRaiseStatus(s);
        }
        // An agent read from the old layout stays there as long as the old items can express it.
        if (!(State & kCurrentFormat) && FitsOldFormat()) {
            if (State & kModified)
                if ((s = WriteOldFormatItems())) return VkRaiseStatus(s);
            if (TriggerType == 1 && bytesOf(ServerName)) {
                if (State & kServerChanged)
                    if ((s = WriteText("$MachineName", ServerName, kBoth))) return VkRaiseStatus(s);
            } else {
                Delete("$MachineName");
            }
            return 0;
        }
        // An old-layout agent that got this far no longer fits its layout, so it is converted even
        // when kModified isn't set.
        if (!(State & kModified) && !(AgentFlags & kOldFormat)) {
            s = ServerNameRule();
            return s ? VkRaiseStatus(s) : 0;
        }
        s = WriteCurrentItems();
    } catch (VKSTATUS thrown) {
        s = thrown;
    }
    return s ? VkRaiseStatus(s) : 0;
}

VKSTATUS VkAgentBody::WriteCurrentItems() {
    ZNOTEHANDLE note = GetNoteHandle();
    // Both markers switch before any item is written, so a later WriteAgentItems doesn't consider
    // the old layout again.
    State |= kCurrentFormat;
    AgentFlags &= ~kOldFormat;
    for (const char* item :
         {"$SimpleQuery", "$Formula", "$Formula2", "$Type", "$Operation", "$Scan", "$Period", "$Highlight", "$Query"})
        Delete(item);
    // Private wins over the trigger: a private agent gets 0x1200 whatever its trigger is. 0x8200
    // is for enabled agents with trigger 6.
    std::uint16_t cls = (AgentFlags & kPrivate)                         ? 0x1200
                        : ((AgentFlags & kEnabled) && TriggerType == 6) ? 0x8200
                                                                        : 0x200;
    zphNoteSetHeader(note, ZNOTE_FIELD_CLASS, &cls);
    VkString title = TitleForWriting();
    if (VKSTATUS s = ValidateTitle(textOf(title).c_str(), 0x200)) return s;
    if (VKSTATUS s = WriteText("$TITLE", title, kBoth)) return s;
    if (VKSTATUS s = SetComment(Comment, true)) return s;
    std::string af;
    if (AgentFlags & kEnabled) af += 'E';
    if (AgentFlags & kLetterN) af += 'N';
    if (ScheduleFlags & kHidden) af += 'H';
    if (AgentFlags & kPrivate) af += 'P';
    if (VKSTATUS s = WriteBinary("$AssistFlags", ZTYPE_TEXT_LIST, VkTextListValue({af}), kBoth)) return s;
    // A private agent or one with the design letter 'P' isn't tied to a template, so a name left
    // in the note is removed.
    if ((AgentFlags & kPrivate) || (MoreFlags & 0x1)) Delete("$Class");
    else if (bytesOf(DesignTemplateName))
        if (VKSTATUS s = WriteText("$Class", DesignTemplateName, kSummary)) return s;
    if (VKSTATUS s = WriteText("$AssistTrigger", gm(std::to_string(TriggerType)), kSummary)) return s;

    // Starts as 102 zero bytes, so whatever the lines below don't set is zero. The offsets are
    // those ReadCurrent uses, two less than in the stored value because the type word isn't part
    // of it here.
    std::string info(kInfoSize, '\0');
    set16(&info[0], 1);
    set16(&info[2], static_cast<std::uint16_t>(TriggerType));
    set16(&info[4], static_cast<std::uint16_t>(SearchType));
    set16(&info[6], static_cast<std::uint16_t>(IntervalType));
    set16(&info[8], static_cast<std::uint16_t>(Interval));
    set32(&info[10], Time1);
    set32(&info[14], Time2);
    std::memcpy(&info[18], &StartDate, 8);
    std::memcpy(&info[26], &EndDate, 8);
    std::uint32_t f = (ScheduleFlags & kHidden ? 0x01 : 0) | (ScheduleFlags & kNotOnWeekends ? 0x02 : 0) |
                      (MoreFlags & 0x4 ? 0x04 : 0) | (ScheduleFlags & kRecordFlag8 ? 0x08 : 0) |
                      (ScheduleFlags & kChooseServer ? 0x10 : 0);
    set32(&info[34], f);
    if (VKSTATUS s = WriteBinary("$AssistInfo", ZTYPE_ASSISTANT_INFO, info, kSign)) return s;
    if (VKSTATUS s = SetQuery(Query, true)) return s;
    if (VKSTATUS s = WriteProgram()) return s;

    VKSTATUS fs = 0;
    // Read after WriteProgram, because saving Java code changes the letter 'j' in the note.
    // Letters fetched earlier would undo that when written back.
    std::string letters = ReadFlags(&fs);
    VkSetFlagLetter(&letters, 'L', AgentType == 2);
    VkSetFlagLetter(&letters, 'J', AgentType == 5);
    char user[256] = {};
    zphGetUserName(user, sizeof user);
    if (VKSTATUS s = WriteText("$UpdatedBy", gm(user), kSummary)) return s;
    // Derived from the trigger again instead of keeping the value read, so the letter 'S' below
    // agrees with the trigger being written.
    if (TriggerType == 1 || TriggerType == 2 || TriggerType == 5 || TriggerType == 6) AgentFlags |= kRunsByItself;
    else AgentFlags &= ~kRunsByItself;
    VkSetFlagLetter(&letters, 'f', true);
    VkSetFlagLetter(&letters, 'I', AgentFlags & kLetterI);
    VkSetFlagLetter(&letters, 'P', MoreFlags & 0x1);
    VkSetFlagLetter(&letters, 'r', DesignFlagR);
    VkSetFlagLetter(&letters, 'V', AgentFlags & kPrivate);
    VkSetFlagLetter(&letters, 'q', MoreFlags & 0x2);
    VkSetFlagLetter(&letters, 'w', AgentFlags & kHiddenFromWeb);
    VkSetFlagLetter(&letters, 'n', AgentFlags & kHiddenFromClient);
    for (char c = '4'; c <= '9'; ++c) VkSetFlagLetter(&letters, c, AgentFlags & kHiddenFromOld);
    VkSetFlagLetter(&letters, 'u', AgentFlags & kLetterU);
    VkSetFlagLetter(&letters, 'S', AgentFlags & kRunsByItself);
    if (AgentFlags & kPublicAccess) {
        if (VKSTATUS s = WriteText("$PublicAccess", gm("1"), kSummary)) return s;
    } else {
        Delete("$PublicAccess");
    }
    // '3' is set here and removed by WriteOldFormatItems, while 'B', 'E' and 'M' belong to the old
    // layout.
    VkSetFlagLetter(&letters, '3', true);
    for (char c : {'B', 'E', 'M'}) VkSetFlagLetter(&letters, c, false);
    if (VKSTATUS s = WriteFlags(&letters)) return s;
    return ServerNameRule();
}

// The change markers are cleared after the note was saved, so a failed save can be repeated and
// writes the items again.
VKSTATUS VkAgentBody::Save(std::uint32_t updateFlags) {
    if (VKSTATUS s = WriteAgentItems()) return VkRaiseStatus(s);
    if (VKSTATUS s = VkNoteBody::Save(updateFlags)) return VkRaiseStatus(s);
    State &= ~(kModified | kServerChanged);
    return 0;
}

// Leaves kModified and kServerChanged set, so a later Save writes the items once more.
VKSTATUS VkAgentBody::Flush() {
    if (VKSTATUS s = WriteAgentItems()) return VkRaiseStatus(s);
    return VkNoteBody::Flush();
}

// The members are read anew from the items, so changes that were only in the members are gone
// afterwards.
VKSTATUS VkAgentBody::SyncItems() {
    if (VKSTATUS s = VkNoteBody::SyncItems()) return VkRaiseStatus(s);
    return ReadAgent();
}

// ---- Schedule and triggers ----------------------------------------------------------------

std::uint32_t VkAgentBody::GetTrigger() const {
    // Packs trigger, interval and day into one code from 0 to 21, the reverse of SetTrigger.
    // States without a code are thrown and not returned.
    switch (TriggerType) {
        case 1:
            switch (IntervalType) {
                case 0: return 15;
                case 1:
                    switch (Interval) {
                        case 30: return 1;
                        case 60: return 2;
                        case 120: return 3;
                        case 240: return 4;
                        case 480: return 5;
                        // An interval with no code of its own, such as 90 minutes, is code 0; the
                        // real number stays in Interval.
                        default: return 0;
                    }
                case 2: return 6;
                case 3:
                    // Days 1 to 7 become codes 7 to 13, so Time2 = 3 gives 9.
                    if (Time2 >= 1 && Time2 <= 7) return 6 + Time2;
                    VkThrowStatus(VKERR_INVALID_PARAMETER);
                case 4: return 14;
                default: VkThrowStatus(VKERR_OUT_OF_RANGE);
            }
        case 2: return 19;
        case 3: return 21;
        case 4: return 16 + ((ScheduleFlags & kHidden) ? 1 : 0);
        case 5: return 20;
        case 6: return 18;
        default: VkThrowStatus(VKERR_INVALID_PARAMETER);
    }
}

VKSTATUS VkAgentBody::SetTrigger(std::uint32_t code) {
    State |= kModified;
    // Setting the code already in force changes nothing, which keeps times and dates the caller
    // has adjusted since.
    if (GetTrigger() == code) return 0;
    if (code > 21) return VKERR_INVALID_PARAMETER;
    static const std::uint32_t kIntervals[6] = {0, 30, 60, 120, 240, 480};
    char flags = 'A';
    // Codes 1 to 5 stand for 30 to 480 minutes. Code 0 leaves Interval as it was, and SetInterval
    // fills it in afterwards.
    if (code <= 5) {
        TriggerType = 1, SearchType = 3, IntervalType = 1, Time1 = 0, Time2 = kDay;
        if (code) Interval = kIntervals[code];
    } else if (code == 6) {
        TriggerType = 1, SearchType = 3, IntervalType = 2, Interval = 1, Time1 = kHour, Time2 = kElevenPm;
    } else if (code <= 13) {
        // Undoes the packing of GetTrigger: code 9 gives day 3 in Time2. The start is 2 * kHour,
        // two in the morning.
        TriggerType = 1, SearchType = 3, IntervalType = 3, Interval = 1, Time1 = 2 * kHour, Time2 = code - 6;
    } else if (code == 14) {
        TriggerType = 1, SearchType = 3, IntervalType = 4, Interval = 1, Time1 = 2 * kHour, Time2 = 1;
    } else {
        // The three tables are indexed by code - 15 and must stay in step with GetTrigger. Code 17
        // uses index 2: trigger 4, search type 4 and letter 'C', which sets kHidden.
        static const std::uint32_t kTypes[7] = {1, 4, 4, 6, 2, 5, 3};
        static const std::uint32_t kSearch[7] = {3, 4, 4, 0, 0, 0, 0};
        static const char kFlags[7] = {'A', 'B', 'C', 'A', 'A', 'A', 'D'};
        TriggerType = kTypes[code - 15], SearchType = kSearch[code - 15];
        IntervalType = Interval = Time1 = Time2 = 0;
        flags = kFlags[code - 15];
    }
    // The letters are local to this method. 'A' marks an agent that runs by itself, 'B' and 'C'
    // one that doesn't, with 'C' also hidden, and 'D' the kLetterI case. Each case sets or clears
    // all three flags, so nothing of the previous trigger is left.
    switch (flags) {
        case 'A': AgentFlags = (AgentFlags | kRunsByItself) & ~kLetterI, ScheduleFlags &= ~kHidden; break;
        case 'B': AgentFlags &= ~(kRunsByItself | kLetterI), ScheduleFlags &= ~kHidden; break;
        case 'C': AgentFlags &= ~(kRunsByItself | kLetterI), ScheduleFlags |= kHidden; break;
        default: AgentFlags = (AgentFlags & ~kRunsByItself) | kLetterI, ScheduleFlags &= ~kHidden; break;
    }
    // A new trigger drops the date limits, so callers set start and end dates after the trigger.
    StartDate = EndDate = timeConstantZero();
    return 0;
}

// Two hours are 120 minutes and use code 3. One and a half hours are 90 minutes, which have no
// code, so code 0 sets up the schedule and the total is stored after it; SetTrigger itself doesn't
// know the number.
VKSTATUS VkAgentBody::SetInterval(std::uint32_t hours, std::uint32_t minutes) {
    std::uint32_t total = hours * 60 + minutes;
    std::uint32_t code = total == 30 ? 1 : total == 60 ? 2 : total == 120 ? 3 : total == 240 ? 4 : total == 480 ? 5 : 0;
    VKSTATUS s = SetTrigger(code);
    if (s) return VkRaiseStatus(s);
    if (!code) Interval = total;
    return 0;
}

// Hour 24 is allowed and gives 8640000, the end of the day.
VKSTATUS VkAgentBody::SetStartTime(std::uint32_t hour) {
    State |= kModified;
    if (hour > 24) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    Time1 = hour * kHour;
    return 0;
}

// Time2 is shared with SetScheduleDay. For interval types that keep a day there, the end time
// would replace the day.
VKSTATUS VkAgentBody::SetEndTime(std::uint32_t hour) {
    State |= kModified;
    if (hour > 24) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    Time2 = hour * kHour;
    return 0;
}

// Stores the day in Time2. The limit of 31 is the same for all interval types, but GetTrigger
// accepts just 1 to 7 when the interval type is 3.
VKSTATUS VkAgentBody::SetScheduleDay(std::uint32_t day) {
    State |= kModified;
    if (day > 31) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    Time2 = day;
    return 0;
}

VKSTATUS VkAgentBody::SetStartDate(const VkDatetime& date) {
    State |= kModified;
    StartDate = *date.GetTIMEDATE();
    return 0;
}

VKSTATUS VkAgentBody::SetEndDate(const VkDatetime& date) {
    State |= kModified;
    EndDate = *date.GetTIMEDATE();
    return 0;
}

// The flag has the opposite sense, so running on weekends clears it.
VKSTATUS VkAgentBody::SetRunOnWeekends(int on) {
    State |= kModified;
    if (on) ScheduleFlags &= ~kNotOnWeekends;
    else ScheduleFlags |= kNotOnWeekends;
    return 0;
}

// Just the value 1 turns this on; other values turn it off. While it is on, ServerNameRule removes
// "$MachineName".
VKSTATUS VkAgentBody::SetChooseServerWhenEnabled(int value) {
    State |= kModified;
    if (value == 1) ScheduleFlags |= kChooseServer;
    else ScheduleFlags &= ~kChooseServer;
    return 0;
}

// ---- Programs -----------------------------------------------------------------------------

namespace {

// Whether the action item's first record is of the program kind.
bool hasActionOfType(const std::string& v, std::uint32_t kind) {
    if (v.size() < 2 + kActionHeader) return false;
    // An item with nothing after its action header has no record that could contradict the kind,
    // so it passes for each kind.
    if (v.size() == 2 + kActionHeader) return true;
    if (v.size() < 2 + kActionHeader + 2) return false;
    std::uint16_t sig = get16(&v[2 + kActionHeader]);
    // A high byte other than 0xFF or 0 isn't part of the signature as listed below and is dropped:
    // 0x0A88 becomes 0x0088.
    if ((sig >> 8) != 0xFF && (sig >> 8) != 0) sig &= 0xFF;
    switch (kind) {
        case 1: return sig == kFormulaSig;
        case 2: return sig == kScriptSig;
        case 5: return sig == kJavaSig;
        case 3:
            for (std::uint16_t s : {0xFF82, 0xFF83, 0xFF86, 0xFF87, 0x0088, 0xFF89, 0x008A, 0x008B, 0xFF8C, 0xFF8D,
                                    0xFF8E, 0xFF8F, 0xFF90, 0x0091})
                if (sig == s) return true;
            return false;
        default: return false;
    }
}

std::string actionHeader() { return std::string("\x81\x02", 2); }

}  // namespace

// Must run while AgentType and Java still describe the program being replaced, because the names
// of the attachments come from there. Files that are no longer attached are passed over.
VKSTATUS VkAgentBody::RemoveJavaFiles() {
    if (AgentType != 5) return 0;
    VkText files = Java.GetFileNames();
    for (std::uint32_t i = 0; i < files.GetCount(); ++i) {
        VkString name = files[i].GetText();
        if (HasAttachment(name))
            if (VKSTATUS s = DeleteAttachment(name, false)) return VkRaiseStatus(s);
    }
    return 0;
}

// Reads the 10-byte fixed part, with flags at offset 4 and the formula's size at 8, followed by
// the compiled formula. A missing item gives an empty formula of kind 0; a record of another kind
// leaves both results untouched and still returns 0.
VKSTATUS VkAgentBody::GetFormula(VkFormula* formula, std::uint32_t* kind, bool fromNote) {
    if (!formula || !kind) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (GetAgentType(fromNote) != 1) return VkRaiseStatus(VKERR_AGENT_TYPE);
    if (!fromNote) {
        *formula = Formula;
        *kind = FormulaKind;
        return 0;
    }
    std::string v;
    if (!rawItem(GetNoteHandle(), "$AssistAction", nullptr, &v)) {
        *formula = VkFormula("");
        *kind = 0;
        return 0;
    }
    if (!hasActionOfType(v, 1)) return 0;
    std::size_t at = 2 + kActionHeader;
    if (v.size() < at + 10) return VkRaiseStatus(VKERR_CORRUPT);
    std::uint32_t flags = get32(&v[at + 4]), size = get16(&v[at + 8]);
    // The check above guarantees that the subtraction can't go below zero.
    if (v.size() - at - 10 < size) return VkRaiseStatus(VKERR_CORRUPT);
    *kind = flags == 1 ? 2 : flags == 2 ? 1 : 0;
    *formula = size ? VkFormula(&v[at + 10], size, 0) : VkFormula("");
    return 0;
}

// With writeNow off the formula becomes the agent's program in the members. With it on, the given
// formula goes into the note and the members stay, which is how WriteProgram passes in the members
// themselves.
VKSTATUS VkAgentBody::SetFormula(const VkFormula& formula, std::uint32_t kind, bool writeNow) {
    State |= kModified;
    if (!writeNow) {
        ClearProgram();
        Formula = formula;
        FormulaKind = kind;
        AgentType = 1;
        return 0;
    }
    if (VKSTATUS s = RemoveJavaFiles()) return s;
    std::uint32_t size = formula.GetBody() ? formula.GetCompiledSize() : 0;
    // The length word covers the 10 fixed bytes as well and has 16 bits, so the formula may take
    // at most 65525 bytes.
    if (size > 0xFFFF - 10) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::string record(10, '\0');
    set16(&record[0], kFormulaSig);
    set16(&record[2], static_cast<std::uint16_t>(10 + size));
    // The record numbers the kinds the other way round: kind 2 is stored as 1 and kind 1 as 2.
    // GetFormula swaps them back.
    set32(&record[4], kind == 2 ? 1 : kind == 1 ? 2 : 0);
    set16(&record[8], static_cast<std::uint16_t>(size));
    if (size) record.append(static_cast<const char*>(formula.GetCompiledFormula()), size);
    if (VKSTATUS s = WriteBinary("$AssistAction", ZTYPE_ACTION, actionHeader() + record, kSign))
        return VkRaiseStatus(s);
    if (VKSTATUS s = WriteAgentTypeItem(kFormulaSig)) return VkRaiseStatus(s);
    return 0;
}

VKSTATUS VkAgentBody::GetHevraScript(VkHevraScript* script, bool fromNote) {
    if (!script) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Compares the member even when reading from the note, so AgentType has to be set first, as
    // ReadProgramAndFinish does.
    if (GetAgentType(false) != 2) return VkRaiseStatus(VKERR_AGENT_TYPE);
    if (!fromNote) {
        *script = Script;
        return 0;
    }
    std::string source, code, v;
    if (rawItem(GetNoteHandle(), "$AssistAction", nullptr, &v)) {
        std::size_t at = 2 + kActionHeader;
        if (v.size() < at) return VkRaiseStatus(VKERR_CORRUPT);
        if (v.size() > at) {
            if (v.size() < at + 2 || get16(&v[at]) != kScriptSig) return VkRaiseStatus(VKERR_AGENT_TYPE);
            if (v.size() < at + 12) return VkRaiseStatus(VKERR_CORRUPT);
            // The source length is the 32-bit number at offset 8. The word at offset 2 can't
            // serve, since the writer caps it at 0xFFFF for long scripts.
            std::uint32_t size = get32(&v[at + 8]);
            if (v.size() - at - 12 < size) return VkRaiseStatus(VKERR_CORRUPT);
            source.assign(&v[at + 12], size);
            // Drops the zero byte that SetHevraScript puts after the source.
            if (!source.empty() && source.back() == '\0') source.pop_back();
        }
    }
    // The object code starts after the type word, the action header and the 12-byte fixed part. A
    // shorter item means there is none, and the script is then made from its source alone.
    if (rawItem(GetNoteHandle(), "$AssistAction_Ex", nullptr, &v) && v.size() > 2 + kActionHeader + 12)
        code = v.substr(2 + kActionHeader + 12);
    *script = code.empty() ? VkHevraScript(gm(source))
                           : VkHevraScript(gm(source), code.data(), static_cast<std::uint32_t>(code.size()));
    return 0;
}

VKSTATUS VkAgentBody::SetHevraScript(const VkHevraScript& script, bool writeNow) {
    State |= kModified;
    if (!writeNow) {
        ClearProgram();
        Script = script;
        AgentType = 2;
        return 0;
    }
    if (VKSTATUS s = RemoveJavaFiles()) return s;
    std::string text = script.GetBody() ? textOf(script.GetSource()) : std::string();
    // The stored source ends in one zero byte, and a source that has one already gets no second.
    // Empty source is stored without it.
    if (!text.empty() && text.back() != '\0') text.push_back('\0');
    std::string code;
    if (script.GetBody() && script.HasObjectCode())
        code.assign(static_cast<const char*>(script.GetObjectCode()), script.GetObjectCodeSize());
    // Source and object code use the same 12-byte fixed part. For 70000 bytes of data the length
    // word holds 0xFFFF and the number at offset 8 holds 70000.
    auto record = [](const std::string& data) {
        std::string r(12, '\0');
        set16(&r[0], kScriptSig);
        set16(&r[2], static_cast<std::uint16_t>(std::min<std::size_t>(12 + data.size(), 0xFFFF)));
        set32(&r[8], static_cast<std::uint32_t>(data.size()));
        return r + data;
    };
    if (VKSTATUS s = WriteBinary("$AssistAction", ZTYPE_ACTION, actionHeader() + record(text), kSign))
        return VkRaiseStatus(s);
    // Written even when there is no object code, so code from an earlier script doesn't stay
    // behind.
    if (VKSTATUS s = WriteBinary("$AssistAction_Ex", ZTYPE_OBJECT_CODE, actionHeader() + record(code), kSign))
        return VkRaiseStatus(s);
    if (VKSTATUS s = WriteAgentTypeItem(kScriptSig)) return VkRaiseStatus(s);
    return 0;
}

VKSTATUS VkAgentBody::GetSimpleActions(VkSimpleActions* list, bool fromNote) {
    if (!list) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (GetAgentType(fromNote) != 3) return VkRaiseStatus(VKERR_AGENT_TYPE);
    if (!fromNote) {
        *list = SimpleActions;
        return 0;
    }
    // Filled as a local list and handed over at the end, so a failed read leaves the caller's list
    // unchanged. A missing item gives an empty list.
    VkSimpleActions read;
    std::string v;
    if (rawItem(GetNoteHandle(), "$AssistAction", nullptr, &v)) {
        if (!hasActionOfType(v, 3)) return VkRaiseStatus(VKERR_AGENT_TYPE);
        if (VKSTATUS s = read.ReadRecords(v.data() + 2, static_cast<std::uint32_t>(v.size() - 2)))
            return VkRaiseStatus(s);
    }
    *list = read;
    return 0;
}

VKSTATUS VkAgentBody::SetSimpleActions(const VkSimpleActions& list, bool writeNow) {
    State |= kModified;
    if (!writeNow) {
        ClearProgram();
        SimpleActions = list;
        AgentType = 3;
        return 0;
    }
    if (VKSTATUS s = RemoveJavaFiles()) return s;
    std::string block;
    // A list without a body is stored as the bare action header, which hasActionOfType accepts
    // when the agent is read again.
    if (!list.GetBody()) {
        block = actionHeader();
    } else {
        block.assign(list.GetRecordSize(), '\0');
        std::uint8_t* end = nullptr;
        if (VKSTATUS s = list.PutRecord(reinterpret_cast<std::uint8_t*>(&block[0]), &end)) return VkRaiseStatus(s);
    }
    if (VKSTATUS s = WriteBinary("$AssistAction", ZTYPE_ACTION, block, kSign)) return VkRaiseStatus(s);
    // The second item gets just the first two bytes of the block, since simple actions have no
    // object code.
    if (block.size() >= kActionHeader)
        if (VKSTATUS s = WriteBinary("$AssistAction_Ex", ZTYPE_OBJECT_CODE, block.substr(0, kActionHeader), kSign))
            return VkRaiseStatus(s);
    // The type item takes the signature of the first action. An empty list stores -1, which
    // matches no program signature, so GetAgentType reports 3.
    double first = -1;
    if (auto* body = list.GetSimpleActionsBody(); body && list.GetCount()) first = body->GetFirstSignature();
    if (VKSTATUS s = WriteAgentTypeItem(first)) return VkRaiseStatus(s);
    return 0;
}

namespace {

// Java agents need a server of release 147 or later.
VKSTATUS checkJavaRelease(VkTamselSession* session) {
    // The version can be asked for just through a session, so without one neither GetJava nor
    // SetJava works.
    if (!session) return VKERR_NOT_INITIALIZED_OBJECT;
    std::uint16_t version = 0;
    VKSTATUS s;
    {
        VkThrowModeScope quiet(false);
        s = session->GetServerVersion(&version);
    }
    if (s) return s;
    return version < 147 ? VKERR_JAVA_RELEASE : 0;
}

}  // namespace

VKSTATUS VkAgentBody::GetJava(VkAgentJava* java, bool fromNote) {
    if (VKSTATUS s = checkJavaRelease(GetSession())) return VkRaiseStatus(s);
    if (!java) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (GetAgentType(fromNote) != 5) return VkRaiseStatus(VKERR_AGENT_TYPE);
    if (!fromNote) {
        *java = Java;
        return 0;
    }
    // VkAgentJava::Load checks the owner's AgentType member, which may still name another program
    // when the type was taken from the note. It is 5 for the duration of the load and then gets
    // its old value back.
    std::uint32_t saved = AgentType;
    AgentType = 5;
    VkAgentJava loaded(this);
    VKSTATUS s = loaded.Load();
    AgentType = saved;
    if (s) return VkRaiseStatus(s);
    *java = loaded;
    return 0;
}

// Unlike the other program setters this one writes into the note at once, since the code consists
// of a record and attached files.
VKSTATUS VkAgentBody::SetJava(const VkAgentJava& java, VkAgentJava* copyOut) {
    if (VKSTATUS s = checkJavaRelease(GetSession())) return VkRaiseStatus(s);
    State |= kModified;
    // Code owned by this body is already in the note, so there is nothing to copy. WriteProgram
    // comes through here with the member and returns at this point.
    if (java.GetOwner() == this) return 0;
    if (VKSTATUS s = RemoveJavaFiles()) return s;
    if (VKSTATUS s = WriteAgentTypeItem(kJavaSig)) return VkRaiseStatus(s);
    // The source's owner is the note the attachments are copied from. The copy below belongs to
    // this body, so its Save writes into this note.
    VkNoteBody* from = java.GetOwner();
    VkText names = java.GetNameList();
    VkAgentJava copy(java.GetText1(), java.GetText2(), java.GetFileNames(), this, &names);
    copy.SetJLetterAbsent(java.GetJLetterAbsent());
    if (VKSTATUS s = copy.Save()) return s;
    VkText files = java.GetFileNames();
    if (files.GetCount() && !from) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    for (std::uint32_t i = 0; i < files.GetCount(); ++i) {
        VkString name = files[i].GetText();
        VkAttachment source;
        // A file that is named in the list but can't be fetched from the source stops the copying.
        if (!from->HasAttachment(name) || from->GetAttachment(name, &source))
            return VkRaiseStatus(VKERR_JAVA_CODE_MISSING);
        VkAttachment made;
        if (VKSTATUS s = CreateAttachment(source, &name, &made)) return VkRaiseStatus(s);
    }
    // The members change last, because RemoveJavaFiles above needed the old Java list and the copy
    // had to succeed first.
    ClearProgram();
    Java = copy;
    AgentType = 5;
    if (copyOut) *copyOut = copy;
    return 0;
}

// ---- Query --------------------------------------------------------------------------------

namespace {

// The agent's database as the criteria writer needs it.
class DatabaseLookup : public VkSearchLookup {
public:
    explicit DatabaseLookup(VkDatabase db) : Db(db) {}
    bool GetFormFields(const VkString& form, std::vector<Field>* fields) override {
        VkNote note;
        // The tests run from left to right, so the form is looked up just when it exists and
        // opened just when it was found. Each failure means that the form is unknown.
        if (!Db.FormExists(form) || Db.GetForm(form, &note) || note.Open(0)) return false;
        // The fields in the form's rich text, in their order; rich-text fields are told
        // apart by their type.
        if (auto* form = dynamic_cast<VkFormBody*>(note.GetNoteBody())) {
            VkFormFieldArray array;
            VKSTATUS s;
            {
                // A form without field records must not throw here, because the stored list below
                // is still to be tried.
                VkThrowModeScope quiet(false);
                s = form->GetFieldArray(&array, VKRTTYPE_FORM_FIELD);
            }
            if (s == 0) {
                for (std::uint32_t i = 0; i < array.GetCount(); ++i) {
                    VkFormFieldBody* field = array[i].GetFormFieldBody();
                    fields->push_back({field->GetFieldName(), field->GetType() == VKRTTYPE_FORM_FIELD_52});
                }
                // The array is closed before the note whose fields it was read from.
                array.GetArrayBody()->Close();
                note.Close();
                return true;
            }
        }
        // A form without fields in its rich text, or a bare form note: its stored list.
        ZNOTEHANDLE h = static_cast<VkNoteBody*>(note.GetBody())->GetNoteHandle();
        // The stored list has just names, so these fields are all reported as not being rich text.
        for (const auto& name : entries(h, "$Fields")) fields->push_back({gm(name), false});
        note.Close();
        return true;
    }
    bool GetFolderKind(const VkString& name, std::uint32_t* kind) override {
        if (!Db.ViewFolderExists(name)) return false;
        VkViewFolder view;
        VkThrowModeScope quiet(false);
        // The design is enough to tell a folder from a view, so the documents aren't opened.
        if (Db.GetViewFolder(name, &view) || view.Open(VKVFOPENFLAGS_DESIGN_ONLY)) return false;
        try {
            *kind = view.IsFolder() ? 1 : 0;
        } catch (VKSTATUS) {
            return false;
        }
        view.Close();
        return true;
    }
    bool GetFormTitle(const VkString& form, VkText* title) override {
        VkNote note;
        if (!Db.FormExists(form) || Db.GetForm(form, &note) || note.Open(0)) return false;
        for (const auto& t : entries(static_cast<VkNoteBody*>(note.GetBody())->GetNoteHandle(), "$TITLE"))
            title->Append(gm(t));
        note.Close();
        // A form whose title has no entries counts as having none, and the caller gets false.
        return title->GetCount() > 0;
    }

private:
    VkDatabase Db;
};

}  // namespace

VKSTATUS VkAgentBody::GetQuery(VkSearches* searches, bool fromNote) {
    if (!searches) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!fromNote) {
        *searches = Query;
        return 0;
    }
    // The list is handed over after a successful read, so the caller's list survives an error. An
    // agent without the item has an empty query.
    VkSearches read;
    std::string v;
    if (rawItem(GetNoteHandle(), "$AssistQuery", nullptr, &v))
        if (VKSTATUS s = VkReadSearchQuery(v.data(), static_cast<std::uint32_t>(v.size()), &read))
            return VkRaiseStatus(s);
    *searches = read;
    return 0;
}

VKSTATUS VkAgentBody::SetQuery(const VkSearches& searches, bool writeNow) {
    State |= kModified;
    if (!writeNow) {
        Query = searches;
        return 0;
    }
    std::string value;
    // The writer looks up forms, folders and fields in the agent's own database through this
    // object, so it must live until the call returns.
    DatabaseLookup lookup(GetDatabase());
    if (VKSTATUS s = VkWriteSearchQuery(searches, &lookup, &value)) return VkRaiseStatus(s);
    // The query writer gives the value with its type word in front, while WriteBinary takes the
    // type separately, so the first two bytes are cut off.
    if (VKSTATUS s = WriteBinary("$AssistQuery", ZTYPE_QUERY, value.substr(2), kSign)) return VkRaiseStatus(s);
    return 0;
}

// ---- The handle ---------------------------------------------------------------------------

void VkAgent::ValidateNoteType(const VkNoteBody* body) const {
    // A null body passes, which allows a handle to an agent that isn't open yet.
    if (body && body->GetClassID() != VKCLASSID_AGENTBODY) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
}

void VkAgent::ValidateNoteType(const VkNote& note) const {
    // A plain note handle is accepted too, as long as its body is an agent's. Without a body there
    // is nothing to tell by, and the base class decides.
    if (note.GetClassID() != VKCLASSID_AGENT && note.GetClassID() != VKCLASSID_NOTE)
        VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
    if (note.GetBody() && note.GetBody()->GetClassID() != VKCLASSID_AGENTBODY) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
    if (!note.GetBody()) VkTypedNote<VKCLASSID_AGENT>::ValidateNoteType(note);
}

// The static cast relies on ValidateNoteType having refused bodies of another class. The result is
// null while the note isn't open.
VkAgentBody* VkAgent::GetAgentBody() const { return static_cast<VkAgentBody*>(GetBody()); }

VkAgentBody* VkAgent::OpenBody() const {
    // The comma raises the status first and then gives null. When raising doesn't throw, the
    // caller sees the null and fetches the status from unopened().
    if (GetNoteClass() == 0) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT), nullptr;
    if (!GetBody()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN), nullptr;
    return GetAgentBody();
}

namespace {

// Makes the same distinction as OpenBody, whose pointer result has no room for a status.
VKSTATUS unopened(const VkAgent& agent) {
    return agent.GetNoteClass() == 0 ? VKERR_NOT_INITIALIZED_OBJECT : VKERR_NOTE_NOT_OPEN;
}

}  // namespace

// Expands to the whole body of a method, its return and last semicolon included, so nothing may
// follow it inside the braces.
#define VK_AGENT_FORWARD(call)         \
    VkAgentBody* body = OpenBody();    \
    if (!body) return unopened(*this); \
    return body->call;

// Each of these methods needs an open agent and changes just its members. SetServerName passes
// false for that reason; the note gets the values when the body is flushed or saved.
VKSTATUS VkAgent::SetTrigger(std::uint32_t code){
    VK_AGENT_FORWARD(SetTrigger(code))} VKSTATUS VkAgent::SetChooseServerWhenEnabled(std::int32_t value){
    VK_AGENT_FORWARD(SetChooseServerWhenEnabled(value))} VKSTATUS VkAgent::SetScheduleDay(std::uint32_t day){
    VK_AGENT_FORWARD(SetScheduleDay(day))} VKSTATUS VkAgent::SetEndDate(const VkDatetime& date){
    VK_AGENT_FORWARD(SetEndDate(date))} VKSTATUS VkAgent::SetEndTime(std::uint32_t hour){
    VK_AGENT_FORWARD(SetEndTime(hour))} VKSTATUS VkAgent::SetInterval(std::uint32_t hours, std::uint32_t minutes){
    VK_AGENT_FORWARD(SetInterval(hours, minutes))} VKSTATUS VkAgent::SetRunOnWeekends(std::int32_t on){
    VK_AGENT_FORWARD(SetRunOnWeekends(on))} VKSTATUS VkAgent::SetServerName(const VkString& name){
    VK_AGENT_FORWARD(SetServerName(name, false))} VKSTATUS VkAgent::SetStartDate(const VkDatetime& date){
    VK_AGENT_FORWARD(SetStartDate(date))} VKSTATUS VkAgent::SetStartTime(std::uint32_t hour){
    VK_AGENT_FORWARD(SetStartTime(hour))}
#undef VK_AGENT_FORWARD

// Passes the members to the setters with writeNow on. For Java, SetJava finds that the code
// belongs to this body and leaves the note as it is. Type 0, set by ClearProgram, is an error, so
// an agent without a program can't be written in the current layout.
VKSTATUS VkAgentBody::WriteProgram() {
    switch (AgentType) {
        case 1: return SetFormula(Formula, FormulaKind, true);
        case 2: return SetHevraScript(Script, true);
        case 3: return SetSimpleActions(SimpleActions, true);
        case 5: return SetJava(Java, nullptr);
        default: return VKERR_CORRUPT;
    }
}
