// The database converter: the database's identity and information, its ACL when asked
// for, and each selected note in note-ID order.

#include <cstring>

#include "toolkit/exporter/pymo/converters.h"
#include "toolkit/exporter/pymo/makers.h"

namespace {

// Writes one database as a tree of elements under the exporter's document: the attributes and
// information block first, then the access list, then the notes. DatabaseConverter::emit drives
// it: zphSearch calls CollectNoteId for each match, which fills an ID table, and only then are the
// notes opened one by one and handed to a NoteConverter. A failing status becomes a
// TamselStatusException, through check or directly. An element's attributes must be complete
// before it is marked open for streaming. The factory methods at the end build the same converters
// for callers that start from a single note, a database or an access list.
void check(ZSTATUS status) {
    if (status) throw TamselStatusException(status);
}

// Destroys its ID table on every path.
class NoteIdTable {
public:
    NoteIdTable() { check(zphIDCreate(4, &mTable)); }
    ~NoteIdTable() {
        if (mTable) zphIDDestroy(mTable);
    }
    // A copy would hold the same handle and destroy the table a second time.
    NoteIdTable(const NoteIdTable&) = delete;
    NoteIdTable& operator=(const NoteIdTable&) = delete;
    ZIDTABLE get() const { return mTable; }
    // The destruction's failure is the conversion's.
    void destroy() {
        // The member is cleared before the call, so when check throws here the destructor finds 0
        // and does not destroy the table again.
        ZIDTABLE t = mTable;
        mTable = 0;
        check(zphIDDestroy(t));
    }

private:
    ZIDTABLE mTable = 0;
};

// Splits an eight-byte ID into two words in the machine's own byte order. memcpy is used because
// the bytes need not be aligned for a 32-bit read.
void idWords(const std::uint8_t id[8], std::uint32_t words[2]) {
    std::memcpy(&words[0], id, 4);
    std::memcpy(&words[1], id + 4, 4);
}

// Both halves must be zero: a value with only a date or only a time still counts as set.
bool timeIsZero(const ZTIME& t) { return t.time == 0 && t.date == 0; }

}  // namespace

DatabaseConverter::DatabaseConverter(CPymExportContext& context, ZDBHANDLE db, std::uint32_t exportFlags,
                                     std::uint16_t classMask)
    : CPymDocConverter(context, exportFlags), mhDb(db), mClassMask(classMask) {
    PYM_CHECK(db != 0, "hDb != NULLHANDLE");
}

ZSTATUS DatabaseConverter::CollectNoteId(void* idTable, const ZSEARCHMATCH* match, const void*) {
    // Returning 0 lets the search go on, so a skipped match is not an error. Default notes and
    // entries that do not match the selection are left out.
    if (!match || (match->noteClass & ZNOTE_CLASS_DEFAULT) || !(match->matchFlags & ZSEARCH_MATCHES)) return 0;
    return zphIDInsert(*static_cast<ZIDTABLE*>(idTable), match->noteID, nullptr);
}

void DatabaseConverter::emit() {
    if (!mhDb) return;
    ZREPLICAINFO ri{};
    check(zphDbGetReplicaInfo(mhDb, &ri));
    // Tested before the root element is begun. A database with a hidden design is refused unless
    // documents are among the selected classes.
    if ((ri.flags & ZREPLICA_DESIGN_HIDDEN) && !(mClassMask & ZNOTE_CLASS_DOCUMENT))
        throw TamselStatusException(kPymDesignHidden);

    CPymElementCursor database(doc(), PYMW("database"));
    writeRootAttributes(database);
    char path[256] = {};
    check(zphDbGetPath(mhDb, nullptr, path));
    database.addAttributeGmbcs(PYMW("path"), path);
    // The path is an attribute even when its text is empty, whereas of the information fields
    // below only the title gets this treatment.
    if (!database.hasAttribute(PYMW("path"))) database.addAttribute(PYMW("path"), u"", 0);
    char info[ZDBINFO_SIZE];
    // Information that cannot be read is not an error: its four attributes are simply left out.
    if (zphDbGetInfo(mhDb, info) == 0) {
        static const struct {
            std::uint16_t field;
            const PymChar* name;
        } fields[] = {{ZDBINFO_TITLE, PYMW("title")},
                      {ZDBINFO_CATEGORIES, PYMW("categories")},
                      {ZDBINFO_CLASS, PYMW("templatename")},
                      {ZDBINFO_DESIGN_CLASS, PYMW("fromtemplate")}};
        for (const auto& f : fields) {
            char text[ZDBINFO_SIZE] = {};
            zphDbInfoParse(info, f.field, text, sizeof text);
            database.addAttributeGmbcs(f.name, text);
            if (f.field == ZDBINFO_TITLE && !database.hasAttribute(f.name)) database.addAttribute(f.name, u"", 0);
        }
    }
    // Comes after the last attribute, since a start that may already be written can take no more.
    doc().markCanStreamOpen(database);

    {
        CPymElementCursor dbinfo(database, PYMW("databaseinfo"));
        std::uint8_t instance[8];
        check(zphDbGetInstanceID(mhDb, instance));
        std::uint32_t words[2];
        idWords(instance, words);
        dbinfo.writeNoteId(PYMW("dbid"), words);
        idWords(ri.id, words);
        dbinfo.writeNoteId(PYMW("replicaid"), words);
        ZTIME data{}, design{};
        check(zphDbGetModifiedTimes(mhDb, &data, &design));
        if (!timeIsZero(data)) dbinfo.writeDatetime(PYMW("datamodified"), data);
        if (!timeIsZero(design)) dbinfo.writeDatetime(PYMW("designmodified"), design);
        doc().markCanStreamClose(dbinfo);
    }

    std::uint16_t mask = mClassMask;
    // The access list has its own converter, so its bit is taken out of the search mask. With the
    // ACL and document bits set, the ACL is written here and the search asks for documents only.
    if (mask & ZNOTE_CLASS_ACL) {
        mask &= static_cast<std::uint16_t>(~ZNOTE_CLASS_ACL);
        CPymWriterObjectCursor acl(database, new AclConverter(context(), &mhDb, 0));
        doc().markCanStreamClose(acl);
    }

    NoteIdTable ids;
    ZIDTABLE table = ids.get();
    check(zphSearch(mhDb, nullptr, nullptr, ZSEARCH_STUBS, mask, nullptr, &DatabaseConverter::CollectNoteId, &table,
                    nullptr));
    // A note that cannot be opened ends the loop, but the status is kept and thrown only after the
    // database element has been marked as closable.
    ZSTATUS failed = 0;
    std::uint32_t id = 0, done = 0, total = zphIDEntries(table);
    // The flag is 1 for the first scan call and 0 afterwards, which makes the scan continue from
    // the last ID.
    for (int first = 1; zphIDScan(table, first, &id); first = 0) {
        ZNOTEHANDLE note = 0;
        if (ZSTATUS s = zphNoteOpenExt(mhDb, id, 0x03000000, &note)) {
            failed = s;
            break;
        }
        auto* converter = new NoteConverter(context(), note, doc().getExportFlags());
        // This loop never closes the note handle, so the converter has to own it.
        converter->TakeNoteOwnership();
        // Each note is written and freed as soon as it is added, so that a large database
        // never stands in memory as a whole.
        CPymWriterObjectCursor child(database, converter);
        doc().markCanStreamClose(child);
        // Called after the note is finished: with three notes the caller sees 1 of 3, 2 of 3, 3 of
        // 3.
        if (context().progress) context().progress(context().progressData, ++done, total);
    }
    doc().markCanStreamClose(database);
    if (failed) throw TamselStatusException(failed);
    // Destroyed explicitly so that a failure is reported. When an exception leaves earlier, the
    // destructor frees the table instead.
    ids.destroy();
}

// ---- the factory's top-level converters -------------------------------------------------

ZSTATUS CPymExportContext::createNoteConverter(ZNOTEHANDLE note, std::uint32_t exportFlags, CPymConverter** converter) {
    // Unlike the loop in emit, this does not call TakeNoteOwnership, so the converter is not told
    // to take over the caller's note.
    return createConverter([&](CPymExportContext& c) { return new NoteConverter(c, note, exportFlags); }, converter);
}

ZSTATUS CPymExportContext::createDatabaseConverter(ZDBHANDLE db, std::uint32_t exportFlags, std::uint16_t classMask,
                                                   CPymConverter** converter) {
    return createConverter([&](CPymExportContext& c) { return new DatabaseConverter(c, db, exportFlags, classMask); },
                           converter);
}

ZSTATUS CPymExportContext::createAclConverter(const ZDBHANDLE* db, CPymConverter** converter) {
    return createConverter([&](CPymExportContext& c) { return new AclConverter(c, db, 0); }, converter);
}
