// The database's design: design notes by name and kind, the design notes of a kind as a
// note array, the search behind it, modified notes since a time, and the special notes.

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vkdtime.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vknotearray.h"
#include "toolkit/cppapi/vksrchopt.h"

namespace {

// Keeps the low fourteen bits of a toolkit status, so 0x430B becomes 0x030B, which is 779. The
// design lookups, the search and the opening of the design collection pass their failures through
// it; a comparison such as the one with ZERR_NO_COLLECTION needs the upper bits gone.
constexpr std::uint16_t kStatusMask14 = 0x3FFF;

// The characters of a GMBCS text.
std::vector<std::string> characters(const VkString& text) {
    // Each element holds one whole character, which may be several bytes long, so callers compare
    // strings and not bytes. A null text gives an empty list.
    std::vector<std::string> out;
    const char* p = text.GetTextPtr();
    std::uint32_t n = text.GetByteCount();
    for (std::uint32_t at = 0; p && at < n;) {
        std::uint32_t rest = n - at;
        // The length argument is sixteen bits wide, so a longer rest is capped for this call. Only
        // one character is taken per pass, so the cap cuts nothing off the text.
        std::uint16_t step =
            zphCharNext(p + at, static_cast<std::uint16_t>(rest > 0xFFFE ? 0xFFFE : rest), zphCharsetGMBCS());
        // A zero step would leave the position unchanged and the loop would not end, so at least
        // one byte is consumed.
        if (step == 0) step = 1;
        out.emplace_back(p + at, step);
        at += step;
    }
    return out;
}

// An empty list on either side gives false. MatchDesignFlags relies on that: an empty list of
// forbidden letters excludes nothing.
bool hasAny(const std::vector<std::string>& flags, const std::vector<std::string>& set) {
    for (const std::string& c : set)
        for (const std::string& f : flags)
            if (f == c) return true;
    return false;
}

// Strips spaces and tabs only. A part made of nothing else becomes the empty string, which is what
// lookupName tests for.
std::string trimmed(const std::string& part) {
    std::size_t b = part.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    std::size_t e = part.find_last_not_of(" \t");
    return part.substr(b, e - b + 1);
}

// The title of "Title | alias", or the alias of "| alias".
std::string lookupName(const VkString& name) {
    std::string text(name.GetTextPtr() ? name.GetTextPtr() : "", name.GetByteCount());
    // The added bar ends the last part like the others, so the loop needs no tail case and even an
    // empty name yields one part. The access to parts[0] below depends on this.
    text += '|';
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t bar; (bar = text.find('|', from)) != std::string::npos; from = bar + 1)
        parts.push_back(trimmed(text.substr(from, bar - from)));
    // "Title | alias" splits into "Title" and "alias" and gives "Title"; "| alias" splits into an
    // empty part and "alias" and gives "alias". Parts after the chosen one are ignored.
    if (parts[0].empty() && parts.size() >= 2) return parts[1];
    return parts[0];
}

// Kinds that get a second, private pass: GetDesignNote then asks for a private design, and
// GetDesignNoteArray runs its private search.
bool privateRetry(std::uint32_t kind) { return kind == VKDESIGN_AGENT || kind == VKDESIGN_VIEW_FOLDER; }

// Carries the settings of VkDatabaseBody::Search into matchRoutine and the hits back out. It lives
// on the stack of Search, which keeps charge of the table until adopt hands it to the array.
struct SearchContext {
    ZIDTABLE table = 0;
    ZTIME since{};
    ZTIME until{};
    // Zero means no limit.
    std::uint32_t maximum = 0;
    std::uint32_t count = 0;
    // Design type in the high word, note class in the low word. The type is compared only when the
    // high word is not zero.
    std::uint32_t kind = 0;
    VkString any, none, all;
};

// Returns 0 on every path, for rejected notes as well as for hits, so the outcome shows only in
// the table and count of the context.
ZSTATUS matchRoutine(void* ctx, const ZSEARCHMATCH* match, const void* summary) {
    auto* c = static_cast<SearchContext*>(ctx);
    // Once the maximum is reached, further matches are passed over: with a maximum of 10, the
    // eleventh match leaves here and the count stays 10.
    if (!(match->matchFlags & ZSEARCH_MATCHES) || (c->maximum && c->count >= c->maximum)) return 0;
    // Both ends are inclusive: a note modified exactly at since or at until is kept.
    if (zphTimeCompare(&match->modified, &c->since) < 0 || zphTimeCompare(&match->modified, &c->until) > 0) return 0;
    if (summary) {
        char flags[33] = {};
        // A note whose $Flags cannot be read goes on with an empty text instead of being dropped;
        // the tests below decide about it.
        if (!zphSummaryGetText(summary, "$Flags", flags, sizeof flags)) flags[0] = 0;
        VkString text = VkString::FromGMBCS(flags);
        if (c->kind >> 16) {
            // The shift binds tighter than the or, so type 8 with class 0x0200 gives 0x00080200.
            // The whole class word must then agree with the wanted kind, not just one bit of it.
            std::uint32_t kind = VkNote::GetTypeFromFlags(&text, match->noteClass) << 16 | match->noteClass;
            if (kind != c->kind) return 0;
        }
        if (!VkDatabaseBody::MatchDesignFlags(text, c->any, c->none, c->all)) return 0;
    }
    int inserted = 0;
    // Only a successful insert is counted, so Search can take a count of zero to mean an empty
    // table.
    if (zphIDInsert(c->table, match->noteID, &inserted) == 0) ++c->count;
    return 0;
}

// The array takes the table (kept among the database's open objects); a failure is raised.
VKSTATUS adopt(VkNoteArray* array, VkDatabaseBody* database, ZIDTABLE table, std::uint32_t mask) {
    // A VKSTATUS thrown by either call is turned into a returned status, the way the callers here
    // report their failures.
    try {
        array->SetContent(database, nullptr, mask);
        array->WrapTable(table);
    } catch (VKSTATUS s) {
        return VkRaiseStatus(s);
    }
    return 0;
}

// The entries of the design collection of the kind and pattern into the array. 0,
// 0xD000012F (none), or a failure; 779 when the database has no design collection.
VKSTATUS collectFromDesignCollection(VkDatabaseBody* db, std::uint32_t kind, VkNoteArray* array,
                                     const VkString& pattern) {
    if (!db->IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (!array) return VkRaiseStatus(VKERR_NULL_POINTER);
    *array = VkNoteArray();
    // The caller's pattern replaces the default of the kind; the two are not combined.
    VkString flags = pattern;
    if (flags.IsNull()) VkDatabaseBody::GetDefaultDesignFlags(kind, &flags);
    VkSearchOptions sets;
    if (VKSTATUS s = sets.SetFlagsPattern(flags)) return VkRaiseStatus(s);
    // In MatchDesignFlags a note needs at least one of the plus letters, none of the minus letters
    // and all of the star letters.
    VkString any = sets.GetPlusLetters(), none = sets.GetMinusLetters(), all = sets.GetStarLetters();
    ZIDTABLE table = 0;
    if (ZSTATUS s = zphIDCreate(4, &table)) return VkRaiseStatus(s);
    ZDBHANDLE handle = db->GetDatabaseHandle(true);
    std::uint32_t count = 0;
    VKSTATUS status = 0;
    ZCOLLHANDLE coll = 0;
    // The open must not create a collection, so a database without one ends in a status here.
    // GetDesignNoteArray recognises it and falls back to collectBySearch.
    if (ZSTATUS s = zphCollOpen(handle, handle, ZCOLL_DESIGN, ZCOLL_OPEN_NOCREATE, 0, &coll)) {
        status = s & kStatusMask14;
    } else {
        ZCOLLPOS pos{};
        pos.Ordinals[0] = 1;
        // One read gives every entry unless the buffer fills; then the next read goes on
        // from the first entry not returned.
        for (std::uint16_t signal = ZREAD_SIGNAL_MORE; status == 0 && (signal & ZREAD_SIGNAL_MORE);) {
            ZMEMHANDLE buffer = 0;
            std::uint16_t length = 0;
            std::uint32_t skipped = 0, returned = 0;
            signal = 0;
            ZSTATUS s = zphCollReadEntries(coll, &pos, ZNAV_CURRENT, 0, ZNAV_NEXT, 0xFFFFFFFF,
                                           ZREAD_NOTEID | ZREAD_NOTECLASS | ZREAD_SUMMARY, &buffer, &length, &skipped,
                                           &returned, &signal);
            if (ZERR(s) == ZERR_NOT_FOUND && count == 0) break;  // a design without notes: nothing to name
            if (s) {
                status = s;
                break;
            }
            // A successful read without a buffer is an error only while nothing has been
            // collected; after earlier entries it just ends the loop.
            if (!buffer) {
                if (count == 0) status = VKERR_NOT_INITIALIZED_OBJECT;
                break;
            }
            const auto* p = static_cast<const unsigned char*>(zphMemLock(buffer));
            std::size_t at = 0;
            // An entry starts with eight fixed bytes: a note ID of four, a class of two and a
            // summary length of two. With a length of 100, an entry at 92 is still read and one at
            // 93 is not.
            for (std::uint32_t i = 0; i < returned && at + 8 <= length && status == 0; ++i) {
                std::uint32_t id = 0;
                std::uint16_t cls = 0, total = 0;
                // The fields are copied out because entries lie end to end and may start at an
                // unaligned address.
                std::memcpy(&id, p + at, 4);
                std::memcpy(&cls, p + at + 4, 2);
                std::memcpy(&total, p + at + 6, 2);
                // The summary begins with its own length word, so this is the offset total was
                // read from, not the one after it.
                const void* summary = p + at + 6;
                // The total includes its own two bytes: 50 moves on by 56. A total of zero still
                // moves past the length word, 8 bytes in all, so the loop keeps advancing.
                at += 6 + (total ? total : 2);
                // With the private bit dropped, a private agent or view compares equal to a kind
                // given without that bit.
                if (kind == VKDESIGN_AGENT || kind == VKDESIGN_VIEW_FOLDER)
                    cls &= static_cast<std::uint16_t>(~VKDESIGN_PRIVATE);
                char text[33] = {};
                if (!zphSummaryGetText(summary, "$Flags", text, sizeof text)) text[0] = 0;
                VkString letters = VkString::FromGMBCS(text);
                if ((VkNote::GetTypeFromFlags(&letters, cls) << 16 | cls) != kind ||
                    !VkDatabaseBody::MatchDesignFlags(letters, any, none, all))
                    continue;
                int inserted = 0;
                // A failed insert ends both loops through status, yet the buffer is still unlocked
                // and freed and the collection closed on the way out.
                if (ZSTATUS st = zphIDInsert(table, id, &inserted)) status = st;
                else ++count;
            }
            zphMemUnlock(buffer);
            zphMemFree(buffer);
        }
        zphCollClose(coll);
    }
    if (status == 0 && count == 0) status = VKWARN_NO_MATCH;
    // The array has not taken the table on these paths, so it is destroyed here. Finding nothing
    // is not raised: the array is left empty but tied to the database and kind, and the warning is
    // returned.
    if (status) {
        zphIDDestroy(table);
        if (status == VKWARN_NO_MATCH) {
            try {
                array->SetContent(db, nullptr, kind);
            } catch (VKSTATUS s) {
                return VkRaiseStatus(s);
            }
            return VKWARN_NO_MATCH;
        }
        return VkRaiseStatus(status);
    }
    return adopt(array, db, table, kind);
}

// Gathers the notes through VkDatabaseBody::Search instead of the design collection.
// GetDesignNoteArray uses it when that collection is missing and for the private notes.
VKSTATUS collectBySearch(VkDatabaseBody* db, std::uint32_t kind, VkNoteArray* array, const VkString& pattern) {
    if (!array) return VkRaiseStatus(VKERR_NULL_POINTER);
    *array = VkNoteArray();
    VkString flags = pattern;
    if (flags.IsNull()) VkDatabaseBody::GetDefaultDesignFlags(kind, &flags);
    VkSearchOptions options;
    // Kind and flag letters travel in the options; Search copies them into its context and
    // matchRoutine applies them to each note. Without a pattern only the kind narrows the result.
    options.SetNoteType(kind);
    if (!flags.IsNull())
        if (VKSTATUS s = options.SetFlagsPattern(flags)) return VkRaiseStatus(s);
    VkFormula all;
    if (VKSTATUS s = all.SetText(VkString("@@SELECT@@ @@102@@"))) return VkRaiseStatus(s);
    return db->Search(all, array, &options);
}

}  // namespace

// Most handle classes need an exact design type from the high word of kind. The others test class
// bits, where one common bit is enough: a document accepts the mask 0x103, so class 0x0002 passes
// and 0x0400 fails. VKCLASSID_NOTE takes any kind, an unlisted class takes none.
bool VkIsNoteTypeAllowed(VKCLASSID handleClass, std::uint32_t kind) {
    std::uint32_t type = kind >> 16;
    std::uint16_t cls = static_cast<std::uint16_t>(kind & 0xFFFF);
    switch (handleClass) {
        case VKCLASSID_AGENT: return type == 8;
        case VKCLASSID_APPLETRESOURCE: return type == 6;
        case VKCLASSID_CALENDARENTRY: return (cls & 0x1) != 0;
        case VKCLASSID_DOCUMENT:
        case VKCLASSID_MAILMESSAGE: return (cls & (0x1 | 0x2 | 0x100)) != 0;
        case VKCLASSID_FORM: return type == 1;
        case VKCLASSID_FRAMESET: return type == 4;
        case VKCLASSID_IMAGERESOURCE: return type == 5;
        case VKCLASSID_NAVIGATOR: return type == 15;
        case VKCLASSID_NOTE: return true;
        case VKCLASSID_OUTLINE: return type == 13;
        case VKCLASSID_PAGE: return type == 3;
        case VKCLASSID_SCRIPTLIBRARY: return type == 9;
        case VKCLASSID_SHAREDFIELD: return (cls & 0x400) != 0;
        case VKCLASSID_SUBFORM: return type == 2;
        case VKCLASSID_VIEWFOLDER: return type == 14;
        default: return false;
    }
}

// ---- The body ------------------------------------------------------------------------

VKSTATUS VkDatabaseBody::GetDefaultDesignFlags(std::uint32_t kind, VkString* out) {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *out = VkString();
    const char* pattern = nullptr;
    // The full value is compared, so a kind with VKDESIGN_PRIVATE added finds no case, and neither
    // does VKDESIGN_SHARED_FIELD. The result then stays null with status 0, and callers test for
    // null to go on without a pattern.
    switch (kind) {
        case VKDESIGN_FORM: pattern = "-FQMUGXWy#i@"; break;
        case VKDESIGN_SUBFORM: pattern = "+U"; break;
        case VKDESIGN_PAGE: pattern = "(+-*W"; break;
        case VKDESIGN_FRAMESET: pattern = "(+-*#"; break;
        case VKDESIGN_IMAGE_RESOURCE: pattern = "+i"; break;
        case VKDESIGN_APPLET_RESOURCE: pattern = "+@"; break;
        case VKDESIGN_SHARED_ACTIONS: pattern = "+y"; break;
        case VKDESIGN_AGENT: pattern = "-QXstm"; break;
        case VKDESIGN_SCRIPT_LIBRARY: pattern = "+s"; break;
        case VKDESIGN_OUTLINE: pattern = "+m"; break;
        case VKDESIGN_VIEW_FOLDER: pattern = "-G40"; break;
        case VKDESIGN_NAVIGATOR: pattern = "*G"; break;
        default: return 0;
    }
    *out = VkString::FromGMBCS(pattern);
    return 0;
}

// Takes the three letter lists apart from each other, and each must hold. Flags "sjQ" with all
// "sj" and none "Q" pass the first test, skip the second as any is null, and fail on the Q.
bool VkDatabaseBody::MatchDesignFlags(const VkString& flags, const VkString& any, const VkString& none,
                                      const VkString& all) {
    // A note without flags cannot supply a required letter, so it passes only when none is
    // required. Forbidden letters need no test.
    if (flags.IsNull()) return any.IsNull() && all.IsNull();
    std::vector<std::string> have = characters(flags);
    for (const std::string& c : characters(all))
        if (!hasAny(have, {c})) return false;
    if (!any.IsNull() && !hasAny(have, characters(any))) return false;
    return !hasAny(have, characters(none));
}

// Looks up the ID by title or alias and ties the note to it. A null note is allowed and only asks
// whether the design exists, which is how HasDesignNote calls it.
VKSTATUS VkDatabaseBody::GetDesignNote(const VkString& name, std::uint32_t kind, VkNote* note,
                                       const VkString& pattern) {
    if (!DatabaseHandle) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    // Checked before the lookup, so a form handle, for example, is refused for an agent kind
    // whether or not the agent exists.
    if (note && !VkIsNoteTypeAllowed(note->GetClassID(), kind)) return VkRaiseStatus(VKERR_WRONG_NOTE_CLASS);
    VkString flags = pattern;
    if (flags.IsNull()) GetDefaultDesignFlags(kind, &flags);
    std::string look = lookupName(name);
    auto length = static_cast<std::uint16_t>(look.size() > 0xFFFE ? 0xFFFE : look.size());
    std::uint32_t id = 0;
    // Without a pattern, as for shared fields, name and kind alone decide.
    ZSTATUS s = flags.IsNull()
                    ? zphDbFindDesign(DatabaseHandle, look.data(), length, kind, &id)
                    : zphDbFindDesignFlags(DatabaseHandle, look.data(), length, kind, flags.GetTextPtr(), &id);
    if (ZERR(s) == ZERR_NOT_FOUND) {
        // Agents and views get a second try among the private designs. That lookup is not given
        // the flags pattern; other kinds report no match at once.
        if (!privateRetry(kind)) return VkRaiseStatus(VKERR_NO_MATCH);
        s = zphDbFindPrivateDesign(DatabaseHandle, look.data(), length, kind, &id);
        if (ZERR(s) == ZERR_NOT_FOUND) return VkRaiseStatus(VKERR_NO_MATCH);
    }
    if (s) return VkRaiseStatus(s & kStatusMask14);
    if (note) {
        // Assign wants a database handle and not a body, so a local handle is set to this body for
        // the call.
        VkDatabase self;
        self = this;
        note->Assign(&self, id);
    }
    return 0;
}

bool VkDatabaseBody::HasDesignNote(const VkString& name, std::uint32_t kind, const VkString& pattern) {
    RequireOpen();
    VKSTATUS s;
    {
        // With throw mode off for this block, a missing design comes back as a status and can be
        // answered with false. The scope ends before any other failure is thrown below.
        VkThrowModeScope off(false);
        s = GetDesignNote(name, kind, nullptr, pattern);
    }
    if (s == 0) return true;
    if (s == VKERR_NO_MATCH) return false;
    VkThrowStatus(s);
}

// Collects from the design collection, or by search if there is none, then optionally adds the
// private notes. Throw mode is off throughout, so an expected status can steer the next step; a
// real failure is raised only after the block.
VKSTATUS VkDatabaseBody::GetDesignNoteArray(std::uint32_t kind, VkNoteArray* array, const VkString& pattern,
                                            bool includePrivate) {
    VKSTATUS s;
    bool found = false;
    {
        VkThrowModeScope off(false);
        s = collectFromDesignCollection(this, kind, array, pattern);
        if (s == ZERR_NO_COLLECTION) s = collectBySearch(this, kind, array, pattern);
        if (s == 0) found = true;
        if ((s == 0 || s == VKWARN_NO_MATCH) && includePrivate && privateRetry(kind)) {
            VkNoteArray own;
            // The private pass gets a null pattern, and its kind has no default either, so the
            // caller's pattern does not narrow the private notes.
            s = collectBySearch(this, kind | VKDESIGN_PRIVATE, &own, VkString());
            if (s == 0) {
                s = array->Append(own);
                // The private pass overwrites s, so found remembers an earlier success. If shared
                // agents exist but no private ones, s ends as VKWARN_NO_MATCH and the method still
                // returns 0.
                found = found || s == 0;
            }
        }
    }
    if (s != 0 && s != VKWARN_NO_MATCH) return VkRaiseStatus(s);
    return found ? 0 : VKWARN_NO_MATCH;
}

// Runs the formula over the database and lets matchRoutine filter by time, kind, flags and
// maximum. The options may be null, in which case a default set is used.
VKSTATUS VkDatabaseBody::Search(const VkFormula& formula, VkNoteArray* array, VkSearchOptions* options) {
    if (!DatabaseHandle) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (!array) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkSearchOptions defaults;
    VkSearchOptions* opts = options ? options : &defaults;
    SearchContext ctx;
    if (ZSTATUS s = zphIDCreate(4, &ctx.table)) return VkRaiseStatus(s);
    ctx.since = opts->SinceTime;
    ctx.until = opts->SecondTime;
    ctx.maximum = opts->GetSearchNumber();
    ctx.kind = opts->GetNoteClass();
    ctx.any = opts->GetPlusLetters();
    ctx.none = opts->GetMinusLetters();
    ctx.all = opts->GetStarLetters();
    ZTIME end{};
    // The toolkit gets only the class word of the kind; the design type in the high word is tested
    // in matchRoutine.
    ZSTATUS s = zphSearch(DatabaseHandle, formula.GetCompiledFormula(), nullptr, ZSEARCH_SUMMARY | ZSEARCH_ALL,
                          static_cast<std::uint16_t>(ctx.kind & 0xFFFF), nullptr, matchRoutine, &ctx, &end);
    // The end time goes back through the caller's own options, so a caller that passes none does
    // not receive it.
    if (options) options->SetEndTime(end);
    if (ctx.count == 0) {
        zphIDDestroy(ctx.table);
        try {
            array->SetContent(this, nullptr, ctx.kind);
        } catch (VKSTATUS st) {
            return VkRaiseStatus(st);
        }
        return VKWARN_NO_MATCH;
    }
    if (s) {
        zphIDDestroy(ctx.table);
        return VkRaiseStatus(s & kStatusMask14);
    }
    return adopt(array, this, ctx.table, ctx.kind);
}

// The array receives the table the toolkit fills. The end time is reported when nothing was
// modified as well as on success, but until is left alone on failure.
VKSTATUS VkDatabaseBody::GetModifiedNoteObjects(const VkDatetime& since, VkNoteArray* array, std::uint32_t classMask,
                                                VkDatetime* until) {
    if (since.IsNull()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (!array) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (!DatabaseHandle) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    ZIDTABLE table = 0;
    ZTIME upTo{};
    ZSTATUS s = zphDbGetModifiedNotes(DatabaseHandle, static_cast<std::uint16_t>(classMask), since.GetTIMEDATE(),
                                      &table, &upTo);
    if (ZERR(s) == ZERR_NO_MODIFIED_NOTES) {
        try {
            array->SetContent(this, nullptr, classMask);
        } catch (VKSTATUS st) {
            return VkRaiseStatus(st);
        }
        if (until) until->SetTIMEDATE(&upTo);
        return VKWARN_NO_MATCH;
    }
    if (s) return VkRaiseStatus(s);
    if (VKSTATUS st = adopt(array, this, table, classMask)) return st;
    if (until) until->SetTIMEDATE(&upTo);
    return 0;
}

// Finds the note by its class word instead of by name. A missing note gives the warning
// VKWARN_NO_MATCH without raising it, and the caller's note is left unassigned.
VKSTATUS VkDatabaseBody::GetSpecialNote(std::uint16_t classWord, VkNote* note) {
    if (!DatabaseHandle) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (!note) return VkRaiseStatus(VKERR_NULL_POINTER);
    std::uint32_t id = 0;
    ZSTATUS s = zphDbGetSpecialNoteID(DatabaseHandle, classWord, &id);
    if (ZERR(s) == ZERR_SPECIAL_NOTE_NOT_FOUND) return VKWARN_NO_MATCH;
    if (s) return VkRaiseStatus(s);
    VkDatabase self;
    self = this;
    note->Assign(&self, id);
    return 0;
}

// ---- The handle ----------------------------------------------------------------------

namespace {

// The named getters below end here. A handle without a body is reported as a status before
// anything is looked up.
VKSTATUS lookup(const VkDatabase& db, const VkString& name, std::uint32_t kind, VkNote* note,
                const VkString& pattern = VkString()) {
    VkDatabaseBody* body = db.GetDatabaseBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetDesignNote(name, kind, note, pattern);
}

// A bool has no room for a status, so a handle without a body is reported by throwing, unlike in
// lookup.
bool exists(const VkDatabase& db, const VkString& name, std::uint32_t kind, const VkString& pattern = VkString()) {
    VkDatabaseBody* body = db.GetDatabaseBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->HasDesignNote(name, kind, pattern);
}

}  // namespace

VKSTATUS VkDatabase::GetForm(const VkString& name, VkNote* form) { return lookup(*this, name, VKDESIGN_FORM, form); }

VKSTATUS VkDatabase::GetForm(const char* name, VkNote* form) { return GetForm(VkString(name), form); }

VKSTATUS VkDatabase::GetSubform(const VkString& name, VkNote* subform) {
    return lookup(*this, name, VKDESIGN_SUBFORM, subform);
}

VKSTATUS VkDatabase::GetPage(const VkString& name, VkNote* page) { return lookup(*this, name, VKDESIGN_PAGE, page); }

VKSTATUS VkDatabase::GetFrameset(const VkString& name, VkNote* frameset) {
    return lookup(*this, name, VKDESIGN_FRAMESET, frameset);
}

VKSTATUS VkDatabase::GetImage(const VkString& name, VkNote* image) {
    return lookup(*this, name, VKDESIGN_IMAGE_RESOURCE, image);
}

VKSTATUS VkDatabase::GetApplet(const VkString& name, VkNote* applet) {
    return lookup(*this, name, VKDESIGN_APPLET_RESOURCE, applet);
}

VKSTATUS VkDatabase::GetAgent(const VkString& name, VkNote* agent) {
    return lookup(*this, name, VKDESIGN_AGENT, agent);
}

// The null pattern selects the default flags for agents; private agents are added only on request.
VKSTATUS VkDatabase::GetAgents(VkNoteArray* agents, bool includePrivate) {
    return GetDesignNoteArray(VKDESIGN_AGENT, agents, VkString(), includePrivate);
}

VKSTATUS VkDatabase::GetNavigator(const VkString& name, VkNote* navigator) {
    return lookup(*this, name, VKDESIGN_NAVIGATOR, navigator);
}

VKSTATUS VkDatabase::GetOutline(const VkString& name, VkNote* outline) {
    return lookup(*this, name, VKDESIGN_OUTLINE, outline);
}

VKSTATUS VkDatabase::GetScriptLibrary(const VkString& name, std::uint32_t kind, VkNote* library) {
    // Indexed by the library type, so the order must follow the VKSCRIPTLIBRARYTYPE values. The
    // first entry equals the default for script libraries; the others narrow the lookup further.
    static const char* const patterns[] = {"+s", "(+s-j*", "*sj"};
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // This check must stay ahead of the array access; a type added later needs its own pattern as
    // well.
    if (kind > VKSCRIPTLIBRARYTYPE_JAVA) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    return lookup(*this, name, VKDESIGN_SCRIPT_LIBRARY, library, VkString::FromGMBCS(patterns[kind]));
}

// The name is fixed, so the caller supplies none. SharedActionsExist asks for the same name and
// kind, and the two must stay alike.
VKSTATUS VkDatabase::GetSharedActions(VkNote* note) {
    return lookup(*this, VkString("$ACTIONS"), VKDESIGN_SHARED_ACTIONS, note);
}

VKSTATUS VkDatabase::GetSharedField(const VkString& name, VkNote* field) {
    return lookup(*this, name, VKDESIGN_SHARED_FIELD, field);
}

bool VkDatabase::FormExists(const VkString& name) const { return exists(*this, name, VKDESIGN_FORM); }

bool VkDatabase::ImageResourceExists(const VkString& name) const {
    return exists(*this, name, VKDESIGN_IMAGE_RESOURCE);
}

bool VkDatabase::SharedActionsExist() const { return exists(*this, VkString("$ACTIONS"), VKDESIGN_SHARED_ACTIONS); }

bool VkDatabase::SharedFieldExists(const VkString& name) const { return exists(*this, name, VKDESIGN_SHARED_FIELD); }

bool VkDatabase::SubformExists(const VkString& name) const { return exists(*this, name, VKDESIGN_SUBFORM); }

// The pattern equals the default for VKDESIGN_VIEW_FOLDER, so a change to that default must be
// made here too.
bool VkDatabase::ViewFolderExists(const VkString& name) const {
    return exists(*this, name, VKDESIGN_VIEW_FOLDER, VkString::FromGMBCS("-G40"));
}

VKSTATUS VkDatabase::GetDesignNoteArray(std::uint32_t kind, VkNoteArray* array, const VkString& pattern,
                                        bool includePrivate) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->GetDesignNoteArray(kind, array, pattern, includePrivate);
}

VKSTATUS VkDatabase::GetModifiedNoteObjects(const VkDatetime& since, VkNoteArray* array, std::uint32_t classMask,
                                            VkDatetime* until) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->GetModifiedNoteObjects(since, array, classMask, until);
}

// Converts the text to a time first; if the result is null, the body refuses it with
// VKERR_UNINITIALIZED_ARGUMENT.
VKSTATUS VkDatabase::GetModifiedNoteObjects(const VkString& since, VkNoteArray* array, std::uint32_t classMask,
                                            VkDatetime* until) {
    return GetModifiedNoteObjects(VkDatetime(since), array, classMask, until);
}

// The help document is optional: VKWARN_NO_MATCH comes back when the database has none.
VKSTATUS VkDatabase::GetHelpAboutDocument(VkNote* note) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->GetSpecialNote(0x8002, note);
}

VKSTATUS VkDatabase::GetHelpUsingDocument(VkNote* note) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->GetSpecialNote(0x8100, note);
}
