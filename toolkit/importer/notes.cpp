// The note framework: begin and end of every imported note, note keys, the map of
// universal ids, the generic "note" element, and the rewriting of links after a run.

#include <cstring>
#include <vector>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/cppapi/vkview.h"
#include "toolkit/importer/design_readers.h"
#include "toolkit/importer/importstate.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/importer/pymimporter.h"
#include "toolkit/importer/readers.h"

using namespace pymimport;

// ---- containers ------------------------------------------------------------------------------

bool PymUnidIsZero(const ZUNID& u) { return u.fileLow == 0 && u.fileHigh == 0 && u.note.time == 0 && u.note.date == 0; }

bool PymUnidEqual(const ZUNID& a, const ZUNID& b) {
    return a.fileLow == b.fileLow && a.fileHigh == b.fileHigh && a.note.time == b.note.time &&
           a.note.date == b.note.date;
}

// Searches the entries one by one and adds the key when none matches. The entries sit in a list so
// that pointers to placeholders, such as noteKeyUnid, stay valid as more keys arrive.
PymKeyMap::Entry& PymKeyMap::find(const std::u16string& key, bool* made) {
    for (Entry& e : mEntries) {
        if (e.key == key) {
            *made = false;
            return e;
        }
    }
    Entry e{key, {}, false};
    // The serial is raised before use and fills one field only, so the first key gets time 1 and
    // the third time 3, the rest zero. An all-zero placeholder would be refused by addUnidPair.
    e.placeholder.note.time = ++mSerial;
    mEntries.push_back(e);
    *made = true;
    // The list holds a copy, so the reference must be to that copy and not to the local.
    return mEntries.back();
}

const ZUNID* PymKeyMap::addKey(const std::u16string& key) {
    if (key.empty()) fail(PYM_ERROR_INTERNAL, u"Null key passed to KeyMap::addKey");
    bool made = false;
    Entry& e = find(key, &made);
    // An entry made by an earlier reference is not yet defined, so its note takes over the same
    // placeholder and the references already written still match. Only a second definition gives
    // null.
    if (!made && e.defined) return nullptr;
    e.defined = true;
    return &e.placeholder;
}

const ZUNID* PymKeyMap::mapKey(const std::u16string& key) {
    if (key.empty()) fail(PYM_ERROR_INTERNAL, u"Null key passed to KeyMap::mapKey");
    bool made = false;
    // Leaves the entry's defined mark alone, so referring to a key does not block its note from
    // defining it later.
    return &find(key, &made).placeholder;
}

void PymUnidMap::addUnidPair(const ZUNID* oldUnid, const ZUNID* newUnid) {
    if (!oldUnid || !newUnid) fail(PYM_ERROR_INTERNAL, u"Null pointer(s) passed to UnidMap::addUnidPair");
    // Equal ids need no rewriting, and a zero id stands for none; find refuses zero as well.
    if (PymUnidEqual(*oldUnid, *newUnid) || PymUnidIsZero(*oldUnid) || PymUnidIsZero(*newUnid)) return;
    mPairs[*oldUnid] = *newUnid;
    // Counts each accepted call, so two pairs for one old id count twice. fixupUnids tests it for
    // zero only.
    ++mCount;
}

void PymUnidMap::setFileReplica(const std::uint8_t* id) {
    // Exactly 8 bytes are read, and the caller's buffer is not needed afterwards.
    std::memcpy(mFileReplica, id, sizeof mFileReplica);
    mHasFileReplica = true;
}

// Gives null for an id the run has not mapped, which callers take as "leave it unchanged".
const ZUNID* PymUnidMap::find(const ZUNID& oldUnid) const {
    if (PymUnidIsZero(oldUnid)) return nullptr;
    auto it = mPairs.find(oldUnid);
    return it == mPairs.end() ? nullptr : &it->second;
}

PymNoteList::~PymNoteList() {
    // The table is created by the first add, so a run without links has nothing to destroy.
    if (mTable) zphIDDestroy(mTable);
}

bool PymNoteList::add(std::uint32_t noteId) {
    if (!mTable) zcheck(zphIDCreate(4, &mTable));
    int inserted = 0;
    zcheck(zphIDInsert(mTable, noteId, &inserted));
    // An id already in the table is not counted again, and the caller gets false.
    if (inserted) ++mCount;
    // Adding ends a scan in progress; the next getNextNoteID starts again from the first id.
    mScanning = false;
    return inserted != 0;
}

std::uint32_t PymNoteList::getFirstNoteID() {
    if (!mTable || mCount == 0) return 0;
    std::uint32_t id = 0;
    // The count is above zero here, so a table without a first id is an internal error and not an
    // empty list.
    if (!zphIDScan(mTable, 1, &id)) fail(PYM_ERROR_INTERNAL, u"NoteList::getFirstNoteID failed");
    mScanning = true;
    return id;
}

std::uint32_t PymNoteList::getNextNoteID() {
    if (!mTable || mCount == 0) return 0;
    // Without a running scan, asking for the next id gives the first.
    if (!mScanning) return getFirstNoteID();
    std::uint32_t id = 0;
    // Zero ends the loop in fixupUnids, so it cannot be told from an id.
    return zphIDScan(mTable, 0, &id) ? id : 0;
}

// ---- begin and end of a note -------------------------------------------------------------------

void PymImporter::beginNote(DOMElement* element) {
    if (!database) fail(PYM_ERROR_NO_DATABASE);
    // All of this belongs to the previous note. Left standing, it would pair that note's id with
    // the new note or queue the new one for link rewriting without cause.
    unidChanged = false;
    noteHasLinks = false;
    noteKeyUnid = nullptr;
    freeUnid();
    attachedFromFiles.clear();
    bool present = false;
    Text key = attributeValue(element, u"key", &present);
    if (present) {
        // An empty key is ignored, but its attribute is still removed below.
        if (!key.empty()) {
            noteKeyUnid = keyMap->addKey(key);
            // Two notes of one run may not define the same key; references to it could mean
            // either.
            if (!noteKeyUnid) fail(PYM_ERROR_CODE(47), nameOf(element), key);
        }
        // Removed because the readers that follow refuse attributes they do not know;
        // processDocument would fail on "key".
        element->removeAttribute(u"key");
    }
    // Recognised only as the first child element, and taken out so that later readers do not meet
    // it.
    DOMElement* first = firstElementChild(element);
    if (isNamed(first, u"noteinfo")) {
        processNoteInfo(first);
        // Left to the unit's arena, which frees it with the rest.
        element->removeChild(first);
    }
}

void PymImporter::processNoteInfo(DOMElement* element) {
    for (DOMAttr* a : attributesOf(element)) {
        // Only the universal id is used; other attributes are passed over.
        if (!XMLString::equals(a->getName(), u"unid")) continue;
        ZUNID parsed{};
        parseUnid(a->getValue(), &parsed);
        // noteUnid is owned by the importer, so the old one is freed before the new one is set.
        // Parsing into a local first means a malformed id allocates nothing.
        freeUnid();
        noteUnid = new ZUNID(parsed);
    }
}

// Gives a newly created note the file's universal id. Does nothing when ids are not kept or the
// file names none.
void PymImporter::changeUnid() {
    if (!keepUnids || !noteUnid) return;
    ZNOTEHANDLE h = note->GetNoteHandle(true);
    // The whole originator id is read and written back with just the universal id replaced, so its
    // other fields keep their values.
    ZOID oid{};
    zcheck(zphNoteGetHeader(h, ZNOTE_FIELD_OID, &oid));
    oid.unid = *noteUnid;
    zcheck(zphNoteSetHeader(h, ZNOTE_FIELD_OID, &oid));
    // Tells endNote that the note's id is noteUnid, without asking the store.
    unidChanged = true;
}

// Records where the note ended up, queues it if it has links, then closes it and drops its state.
// The maps must be filled first, because the steps after them free noteUnid and close the note.
void PymImporter::endNote() {
    if (unidMap && linkNoteList && note) {
        // Stays zero when no id can be had, and addUnidPair then ignores both pairs.
        ZUNID current{};
        if (unidChanged) {
            current = *noteUnid;
        } else if (note->IsOpen()) {
            // Through the body: a filter note whose $Flags name no kind of its own has no
            // class in its handle, which then refuses its handle and ID.
            ZOID oid{};
            zcheck(zphNoteGetHeader(note->GetNoteBody()->GetNoteHandle(), ZNOTE_FIELD_OID, &oid));
            current = oid.unid;
        } else if (const ZOID* oid = note->GetOriginatorID()) {
            current = oid->unid;
        }
        // When the file's id was kept, both sides are equal and no pair is stored. The key's
        // placeholder still needs its pair.
        if (noteUnid) unidMap->addUnidPair(noteUnid, &current);
        if (noteKeyUnid) unidMap->addUnidPair(noteKeyUnid, &current);
        if (noteHasLinks) {
            // The note is only queued: its links may point to notes that come later, so they are
            // rewritten after the run.
            linkNoteList->add(note->IsOpen() ? note->GetNoteBody()->GetNoteID() : note->GetNoteID());
            noteHasLinks = false;
        }
    }
    if (note && note->IsOpen()) vk(note->Close());
    note = nullptr;
    noteKeyUnid = nullptr;
    freeUnid();
    releaseHeldSubforms();
}

void PymImporter::releaseHeldSubforms() {
    if (!designState) return;
    std::vector<VkNote> held;
    // Swapped out before closing, so the shared list is already empty should a Close fail.
    held.swap(designState->heldSubforms);
    for (VkNote& subform : held)
        if (subform.IsOpen()) vk(subform.Close());
}

// Text that parses as a universal id is taken as one, even if a key is spelled the same. Anything
// else becomes a key, and empty text then fails in mapKey.
void PymImporter::getUnidOrKey(const char16_t* text, ZUNID* unid) {
    try {
        parseUnid(text, unid);
        return;
    } catch (const PymException&) {}
    *unid = *keyMap->mapKey(text);
}

// ---- design elements ---------------------------------------------------------------------------

std::uint32_t pymimport::namesakeOf(VkDatabase& db, DesignKind kind, const VkString& name) {
    VkNote found;
    // No language is passed, so the first match counts, and the note is not opened for the check.
    // Zero means none was found.
    return findDesignNote(db, found, kind, name, nullptr) ? found.GetNoteID() : 0;
}

bool pymimport::findDesignNote(VkDatabase& db, VkNote& handle, DesignKind kind, const VkString& name,
                               const VkString* language) {
    // The getters may report through their result or by throwing a VKSTATUS; both end in s, so one
    // test below covers them.
    VKSTATUS s = 0;
    try {
        switch (kind) {
            case DesignKind::Agent: s = db.GetAgent(name, &handle); break;
            case DesignKind::Applet: s = db.GetApplet(name, &handle); break;
            case DesignKind::Form: s = db.GetForm(name, &handle); break;
            case DesignKind::Frameset: s = db.GetFrameset(name, &handle); break;
            case DesignKind::Image: s = db.GetImage(name, &handle); break;
            case DesignKind::Navigator: s = db.GetNavigator(name, &handle); break;
            case DesignKind::Outline: s = db.GetOutline(name, &handle); break;
            case DesignKind::Page: s = db.GetPage(name, &handle); break;
            case DesignKind::ScriptLibrary: s = db.GetScriptLibrary(name, 0, &handle); break;
            case DesignKind::SharedField: s = db.GetSharedField(name, &handle); break;
            case DesignKind::Subform: s = db.GetSubform(name, &handle); break;
            case DesignKind::ViewFolder: s = db.GetViewFolder(name, &handle); break;
            default: fail(PYM_ERROR_NOT_IMPLEMENTED);
        }
    } catch (VKSTATUS thrown) {
        s = thrown;
    }
    // Only "no match" means not found. Any other error is raised, so that a failing database is
    // not taken for an absent element.
    if (s == VKERR_NO_MATCH) return false;
    vk(s);
    if (!language || language->IsNull()) return true;
    // A note without "$LANGUAGE", or with an empty first entry, serves every language.
    bool counts = true;
    // Opened just to read the item and closed again below, so callers get the note closed, as in
    // the case without a language.
    vk(handle.Open(0));
    ZNOTEHANDLE h = handle.GetNoteHandle(true);
    std::uint16_t type = 0;
    ZBLOCKID value{};
    std::uint32_t length = 0;
    // If the item cannot be read or is no text list, counts stays true and the note is accepted.
    if (zphItemInfo(h, "$LANGUAGE", 9, nullptr, &type, &value, &length) == 0 && type == ZTYPE_TEXT_LIST) {
        const auto* p = static_cast<const unsigned char*>(zphBlockLock(value));
        const char* first = nullptr;
        std::uint16_t n = 0;
        // The list starts after the type word and is checked before its count or entries are read.
        // Only the first entry matters: with "de" and "fr" stored, asking for "fr" gives false.
        if (p && length >= 2 && zphListCheck(p + 2, 0, length - 2) == 0 && zphListGetCount(p + 2, 0) > 0 &&
            zphListGetEntry(p + 2, 0, 0, &first, &n) == 0 && n > 0)
            counts = VkStringCompare(VkString::FromGMBCS(first, n), *language, 0) == 0;
        // Unlocked after the comparison, because first points into the locked block.
        if (p) zphBlockUnlock(value);
    }
    vk(handle.Close());
    return counts;
}

bool pymimport::openDesignNote(VkDatabase& db, VkNote& handle, DesignKind kind, const ZUNID* unid, const VkString& name,
                               const VkString& aliases, const VkString* language) {
    bool found = false;
    // A given id decides alone: if it finds nothing, or a deletion stub, name and aliases are not
    // tried.
    if (unid) {
        try {
            vk(db.GetNoteByUNID(unid, &handle));
            found = !handle.IsDeleted();
        } catch (VKSTATUS) {
            found = false;
        }
        if (!found) return false;
    } else {
        found = findDesignNote(db, handle, kind, name, language);
        // Aliases are tried one after another, split at "|", and only when the name itself finds
        // nothing; the first hit wins.
        if (!found && !aliases.IsNull()) {
            VkText parts;
            vk(aliases.Split(VkString::FromGMBCS("|"), &parts, 1));
            for (std::uint32_t i = 0; i < parts.GetCount() && !found; ++i)
                found = findDesignNote(db, handle, kind, parts[i].GetText(), language);
        }
        if (!found) return false;
    }
    // A view handle opens its design only through its own open.
    if (auto* view = dynamic_cast<VkViewFolder*>(&handle)) vk(view->Open(VKVFOPENFLAGS_DESIGN_ONLY));
    else vk(handle.Open(0));
    // On success the note is left open, and closing it falls to the caller.
    return true;
}

// ---- the generic "note" element -------------------------------------------------------------------

namespace {

// Each class is a single bit below 0x1000, so processNote can combine it with its flags 0x1000 and
// 0x8000 without overlap.
const struct {
    const char16_t* word;
    std::uint16_t noteClass;
} kClasses[] = {
    {u"document", 0x1},
    {u"helpaboutdocument", 0x2},
    {u"form", 0x4},
    {u"view", 0x8},
    {u"icon", 0x10},
    {u"designcollection", 0x20},
    {u"acl", 0x40},
    {u"helpindex", 0x80},
    {u"helpusingdocument", 0x100},
    {u"filter", 0x200},
    {u"sharedfield", 0x400},
    {u"replicationformula", 0x800},
};

}  // namespace

// Writes a note of any class from bare items. It is filled as a document and given its real class
// just before it is stored.
void PymImporter::processNote(DOMElement* element) {
    std::uint16_t noteClass = 0;
    bool classGiven = false;
    std::uint16_t flags = 0;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"class") {
            bool found = false;
            for (const auto& c : kClasses)
                if (value == c.word) {
                    noteClass = c.noteClass;
                    found = true;
                }
            if (!found) fail(PYM_ERROR_CODE(3), u"note", u"class", value);
            classGiven = true;
        } else if (name == u"default") {
            if (parseBoolean(value)) flags |= 0x8000;
        } else if (name == u"private") {
            if (parseBoolean(value)) flags |= 0x1000;
        } else if (name != u"xmlns" && name != u"version") {
            unknownAttribute(u"note", name);
        }
    }
    // Tested after the loop, as the attributes have no fixed order.
    if (!classGiven) fail(PYM_ERROR_CODE(6), u"note", u"class");
    if (noteClass == 0x1) {
        // Handed over before beginNote, which processDocument calls itself; true tells it that the
        // attributes are dealt with.
        processDocument(element, true);
        return;
    }
    // The database's own design collection and ACL: the target keeps its own (the ACL
    // comes with the "acl" element).
    if (noteClass == 0x20 || noteClass == 0x40) return;
    PYMIMPORTOPTION design = options.getDesignOption();
    if (design == PYMIMPORTOPTION_IGNORE) return;
    beginNote(element);
    ZNOTEHANDLE existing = 0;
    if (design == PYMIMPORTOPTION_REPLACE) {
        // Without a note of that id, existing stays 0 and a new note is created with the file's
        // id.
        if (keepUnids && noteUnid &&
            zphNoteOpenByUNID(database->GetDatabaseHandle(true), noteUnid, 0, &existing) == 0) {
            std::uint16_t stored = 0;
            zphNoteGetHeader(existing, ZNOTE_FIELD_CLASS, &stored);
            // The mask leaves out 0x8000 and 0x1000, the default and private bits, so a stored
            // 0x8004 still matches the form class 0x4. A note of another class is not overwritten.
            if ((stored & 0x6FFF) != noteClass) {
                // No object owns the raw handle yet, so it has to be closed by hand before
                // failing.
                zphNoteClose(existing);
                fail(PYM_ERROR_CODE(46));
            }
        }
    } else if (design != PYMIMPORTOPTION_CREATE) {
        fail(PYM_ERROR_INTERNAL, u"PymImporter::processNote: unexpected PYMIMPORTION value");
    }
    VkDocument document;
    note = &document;
    if (existing) {
        // The note passes as a document while its items are replaced; its own class is set again
        // after processItems.
        std::uint16_t asDocument = ZNOTE_CLASS_DOCUMENT;
        zcheck(zphNoteSetHeader(existing, ZNOTE_FIELD_CLASS, &asDocument));
        try {
            vk(database->GetNoteFromHandle(existing, &document));
        } catch (...) {
            // If binding fails the handle still has no owner.
            zphNoteClose(existing);
            throw;
        }
        vk(document.DeleteAllItems());
    } else {
        vk(database->CreateDocument(&document));
        if (design != PYMIMPORTOPTION_CREATE) changeUnid();
    }
    processItems(element);
    // Pending items must reach the note before the handle is updated directly below.
    vk(document.Flush());
    ZNOTEHANDLE h = document.GetNoteHandle(true);
    // A default form is stored as 0x4 | 0x8000 = 0x8004.
    std::uint16_t stored = static_cast<std::uint16_t>(noteClass | flags);
    zcheck(zphNoteSetHeader(h, ZNOTE_FIELD_CLASS, &stored));
    // The status is kept and checked at the very end, so that endNote closes the note even when
    // the update failed.
    ZSTATUS update = zphNoteUpdate(h, database->GetDatabaseBody()->GetUpdateFlags());
    // Declared out here because note may point at it until endNote is done.
    VkNote plain;
    if (!existing && update == 0) {
        // A plain binding: the class-based one would make a filter note an agent, whose
        // body cannot be written back from a note that holds only items.
        ZNOTEHANDLE taken = document.GetNoteHandle(false);
        VKSTATUS bound = 0;
        auto* body = new VkNoteBody(taken, database->GetDatabaseBody(), &bound);
        if (bound) {
            // No VkNote has taken the body yet, so it is deleted here before the error is raised.
            delete body;
            vk(bound);
        }
        plain = body;
        note = &plain;
    }
    endNote();
    zcheck(update);
}

// ---- link fix-up -----------------------------------------------------------------------------------

namespace {

// Rewrites the universal ids of one item value in place; every length is checked against
// the value, so that a crafted item is left alone instead of read past its end. A link names
// its database too: one into another database than the file's own (own, 8 bytes) or the
// target (8 bytes) points at none of the file's notes, whatever their ids.
class LinkRewriter {
public:
    // Keeps a reference and two pointers, not copies; all three must outlive the rewriter.
    LinkRewriter(const PymUnidMap& map, const std::uint8_t* own, const std::uint8_t* target)
        : mMap(map), mOwn(own), mTarget(target) {}

    // Returns true only if bytes changed, which decides whether the note is written back. Each
    // value starts with a two byte type word that is skipped; lists must also have their count
    // word.
    bool rewrite(std::uint16_t type, unsigned char* value, std::uint32_t length) {
        switch (type) {
            case 1:
            case 19: return length >= 3 && composite(value + 2, length - 2);
            case 4: return length >= 5 && referenceList(value + 2, length - 2);
            case 5: return viewFormat(value + 2, length - 2);
            case 7: return length >= 5 && linkList(value + 2, length - 2);
            default: return false;
        }
    }

private:
    // Needs 16 readable bytes at the address. They are copied out and back because an id inside a
    // value need not be aligned; an unmapped id leaves them untouched.
    bool mapUnid(unsigned char* at) {
        ZUNID u;
        std::memcpy(&u, at, sizeof u);
        const ZUNID* to = mMap.find(u);
        if (!to) return false;
        std::memcpy(at, to, sizeof u);
        return true;
    }

    // A link of replica id (8), view (16) and note (16). One that names the target (as a
    // link of the file that names no database does) or the zero id (the database it is in)
    // has its ids mapped; one into the file's own database in another replica is given the
    // target's replica id too, where the run imported its note (its view, for a link
    // without one), and otherwise keeps pointing into the file's database.
    bool link(unsigned char* entry) {
        static const std::uint8_t here[8] = {};
        // True when the link names a database that is neither the target nor zero. Such a link is
        // followed up only if it names the file's own database.
        const bool moved = std::memcmp(entry, mTarget, 8) != 0 && std::memcmp(entry, here, 8) != 0;
        if (moved && std::memcmp(entry, mOwn, 8) != 0) return false;
        unsigned char *view = entry + 8, *note = entry + 24;
        if (moved) {
            ZUNID to;
            std::memcpy(&to, note, sizeof to);
            // A link without a note is judged by its view. The lookup comes before any write, so a
            // link to something the run did not import stays whole.
            if (PymUnidIsZero(to)) std::memcpy(&to, view, sizeof to);
            if (!mMap.find(to)) return false;
            std::memcpy(entry, mTarget, 8);
        }
        bool changed = mapUnid(view);
        // The call stands left of the "or", so the note is mapped even when the view has already
        // changed.
        changed = mapUnid(note) || changed;
        return changed || moved;
    }

    bool referenceList(unsigned char* p, std::uint32_t n) {
        std::uint16_t count;
        std::memcpy(&count, p, 2);
        // The count is checked against the bytes present before any entry is touched: two ids need
        // 2 + 32 = 34 bytes.
        if (2u + 16u * count > n) return false;
        bool changed = false;
        // "|=" evaluates its right side each time, so a first hit does not keep later ids from
        // being mapped.
        for (std::uint16_t i = 0; i < count; ++i) changed |= mapUnid(p + 2 + 16 * i);
        return changed;
    }

    bool linkList(unsigned char* p, std::uint32_t n) {
        std::uint16_t count;
        std::memcpy(&count, p, 2);
        // Each entry takes 8 + 16 + 16 = 40 bytes, so one link needs 42 with the count word.
        if (2u + 40u * count > n) return false;
        bool changed = false;
        for (std::uint16_t i = 0; i < count; ++i) changed |= link(p + 2 + 40 * i);
        return changed;
    }

    // The view a column re-sorts to: behind the table format, the column records, their
    // names, titles, formulas and constants and the second table format, each column's
    // second record holds it 6 bytes in.
    bool viewFormat(unsigned char* p, std::uint32_t n) {
        // Record sizes come from the library. The minimum sizes make the fixed offsets fit: the
        // column count at 2, four length words at 4 to 11 in a column, an id at 6 to 21 in its
        // second record.
        const std::uint32_t table = zphOdsLength(29), column = zphOdsLength(30), table2 = zphOdsLength(43),
                            column2 = zphOdsLength(428);
        if (table < 4 || column < 12 || column2 < 22 || n <= table) return false;
        if (p[0] != 1 || p[1] >= 16) return false;
        std::uint16_t columns;
        std::memcpy(&columns, p + 2, 2);
        // The column records come first, their variable data behind all of them.
        std::uint64_t at = table + std::uint64_t(columns) * column;
        // All column records must be inside the value before their length words are read.
        if (at > n) return false;
        for (std::uint16_t i = 0; i < columns; ++i) {
            std::uint16_t sizes[4];
            std::memcpy(sizes, p + table + std::uint64_t(i) * column + 4, sizeof sizes);
            // The four lengths of each column are added up to step over its variable data.
            for (std::uint16_t size : sizes) at += size;
        }
        at += table2;
        // The second records are checked as a whole before the first id is changed, so a value
        // that does not fit is left entirely alone.
        if (at + std::uint64_t(columns) * column2 > n) return false;
        bool changed = false;
        for (std::uint16_t i = 0; i < columns; ++i, at += column2) changed |= mapUnid(p + at + 6);
        return changed;
    }

    // Note links of link records: replica id (8), view (16), note (16).
    bool composite(unsigned char* p, std::uint32_t n) {
        // Walks the records one after another. It stops at the first one that does not fit, and
        // changes made before that still count.
        bool changed = false;
        std::uint32_t at = 0;
        while (at + 2 <= n) {
            std::uint16_t signature;
            std::memcpy(&signature, p + at, 2);
            std::uint32_t length;
            // The signature's high byte tells where the length is: 0 means a four byte length
            // follows, 0xFF a two byte one, and any other value is the length itself, so 0x0A85 is
            // 10 bytes long.
            std::uint8_t high = static_cast<std::uint8_t>(signature >> 8);
            if (high == 0) {
                if (at + 6 > n) break;
                std::memcpy(&length, p + at + 2, 4);
            } else if (high == 0xFF) {
                if (at + 4 > n) break;
                std::uint16_t l16;
                std::memcpy(&l16, p + at + 2, 2);
                length = l16;
            } else {
                length = high;
            }
            // A length below 2 could keep the walk from moving on, and one beyond the remaining
            // bytes would lead outside the value.
            if (length < 2 || length > n - at) break;
            std::uint32_t offset = signature == 0xFF92 ? 4 : signature == 0xFFBA ? 20 : 0;
            // The whole 40 byte link must lie inside the record: 44 bytes at least for 0xFF92, 60
            // for 0xFFBA.
            if (offset && offset + 40 <= length) changed |= link(p + at + offset);
            // Records start at even offsets, so one of 7 bytes is followed by a padding byte and
            // the next starts 8 further on.
            at += length + (length & 1);
        }
        return changed;
    }

    const PymUnidMap& mMap;
    const std::uint8_t* mOwn;
    const std::uint8_t* mTarget;
};

}  // namespace

// Runs after the import, when all ids are known: opens each queued note, rewrites the ids inside
// its items and stores it if something changed.
void PymImporter::fixupUnids() {
    if (!database || !linkNoteList || linkNoteList->count() == 0 || !unidMap || unidMap->count() == 0) return;
    // The current user's short name, needed to decide on signing again. If it cannot be had it
    // stays empty, and then no note is signed.
    std::string user;
    if (VkTamselSession* s = session.getTamselSession()) {
        try {
            VkString name = s->GetUserName();
            VkString abbreviated;
            if (s->GetAbbreviatedName(&name, &abbreviated) == 0)
                user.assign(abbreviated.GetTextPtr(), abbreviated.GetByteCount());
        } catch (...) {
            user.clear();
        }
    }
    ZDBHANDLE db = database->GetDatabaseHandle(true);
    const std::uint8_t* target = database->GetReplicaID();
    // Links are judged by comparing replica ids, which cannot be done without the target's.
    if (!target) return;
    // A file that names no database of its own has its links that name none point into
    // the target already.
    const std::uint8_t* own = unidMap->fileReplica() ? unidMap->fileReplica() : target;
    LinkRewriter rewriter(*unidMap, own, target);
    for (std::uint32_t id = linkNoteList->getFirstNoteID(); id; id = linkNoteList->getNextNoteID()) {
        ZNOTEHANDLE h = 0;
        // A note that cannot be opened is skipped, and the rest are still done.
        if (zphNoteOpen(db, id, 4, &h) != 0) continue;
        int isSigned = 0, isSealed = 0;
        zphNoteIsSignedSealed(h, &isSigned, &isSealed);
        // Sealed notes are closed without change.
        if (isSealed) {
            zphNoteClose(h);
            continue;
        }
        std::string signer;
        // The signer is established before anything is rewritten, since changed items would no
        // longer match the signature.
        if (isSigned) {
            char name[256] = {}, certifier[256] = {};
            if (zphNoteVerifySignature(h, name, certifier) == 0) {
                char shortName[256] = {};
                std::uint16_t n = 0;
                // Shortened to the same form as the user's name, because the two are compared as
                // plain text.
                if (zphNameAbbreviate(0, nullptr, name, shortName, sizeof shortName, &n) == 0)
                    signer.assign(shortName, n);
            } else {
                // A signature that does not verify is treated as none, so the note is not signed
                // again.
                isSigned = 0;
            }
        }
        bool changed = false;
        ZBLOCKID item{}, value{};
        std::uint16_t type = 0;
        std::uint32_t length = 0;
        // The null name asks for items of every name, here and in the call for the next one.
        ZSTATUS s = zphItemInfo(h, nullptr, 0, &item, &type, &value, &length);
        while (s == 0) {
            // Kept apart because the call for the next item overwrites type.
            std::uint16_t kind = type;
            if (kind == 1 || kind == 19 || kind == 4 || kind == 5 || kind == 7) {
                auto* p = static_cast<unsigned char*>(zphBlockLock(value));
                if (p) {
                    // The ids are replaced in place and have a fixed size, so the item's length
                    // does not change and nothing has to be appended again.
                    changed |= rewriter.rewrite(kind, p, length);
                    zphBlockUnlock(value);
                }
            }
            ZBLOCKID next{};
            s = zphItemInfoNext(h, item, nullptr, 0, &next, &type, &value, &length);
            item = next;
        }
        if (changed) {
            // Signed before the update, so that the new signature is stored along with the changed
            // items. This happens only when the current user was the verified signer; others'
            // notes are updated without a new signature.
            if (isSigned && !user.empty() && signer == user) zphNoteSign(h);
            zphNoteUpdate(h, 1);
        }
        zphNoteClose(h);
    }
}
