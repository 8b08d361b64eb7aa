// Database, view, document and anchor links, anchor locations and named elements.

#include "toolkit/richtext/vkdoclink.h"

#include <cstring>
#include <string>

#include "toolkit/cppapi/memory.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vkview.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtlink.h"

namespace {

// A link record comes in two forms. The first signature marks one that carries its target ids
// itself, the second one that holds only an index into the link table of its note. ConvertToInline
// and ConvertToLinkTable move a link between the two.
constexpr std::uint16_t kInline = 0xFF92;
constexpr std::uint16_t kReference = 0xFF91;

// The ids make this form independent of any note, so it is the one used while a link has no link
// table to point into.
struct InlineRecord {  // structure 97
    std::uint16_t Signature;
    std::uint16_t Length;
    VkLinkIDs IDs;
};
// The struct size doubles as the offset of the text tail (see fixedOf), so a change of layout
// would shift the texts of stored records. Here 2 + 2 bytes of header and 40 bytes of ids put the
// tail at offset 44.
static_assert(sizeof(InlineRecord) == 44);

// LinkID means something only together with the link table of the note that holds the record. The
// same number in another note may name a different target.
struct ReferenceRecord {  // structure 72
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint16_t LinkID;
};
static_assert(sizeof(ReferenceRecord) == 6);

#pragma pack(push, 1)
// Packing matters here: with natural alignment Reserved would start at 8 and the struct would take
// 12 bytes, while the anchor text has to follow at offset 10.
struct AnchorRecord {  // structure 559
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint16_t TextLength;
    std::uint32_t Reserved;
};
#pragma pack(pop)
static_assert(sizeof(AnchorRecord) == 10);

// A null text pointer gives an empty string, since building a std::string from a null pointer is
// undefined.
std::string bytesOf(const VkString& text) {
    const char* p = text.GetTextPtr();
    return p ? std::string(p, text.GetByteCount()) : std::string();
}

// The three zero-terminated texts of a record's tail.
std::string textTail(const VkString& comment, const VkString& hint, const VkString& anchor) {
    // The order is fixed, because GetTexts tells the texts apart by position alone. An empty text
    // still adds its terminator, so a tail is at least 3 bytes long. Comment "Db", no hint and
    // anchor "A" give D, b, 0, 0, A, 0, which is 6 bytes.
    std::string tail = bytesOf(comment);
    tail.push_back('\0');
    tail += bytesOf(hint);
    tail.push_back('\0');
    tail += bytesOf(anchor);
    tail.push_back('\0');
    return tail;
}

// Any signature other than the inline one gets the 6 bytes of a reference record, so callers must
// have settled the signature before they rely on the result.
std::uint32_t fixedOf(std::uint16_t signature) {
    return signature == kInline ? sizeof(InlineRecord) : sizeof(ReferenceRecord);
}

// A stored record does not say which kind of link it is, so the kind is worked out from the ids
// that are filled in. The order of the tests counts: a zero view decides first, whatever the note
// id holds, and the anchor text only separates the last two kinds.
std::uint32_t kindOf(const VkLinkIDs& ids, bool anchored) {
    if (VkIsZeroID(&ids.View, sizeof ids.View)) return VKRTTYPE_LINK_42;
    if (VkIsZeroID(&ids.Note, sizeof ids.Note)) return VKRTTYPE_LINK_43;
    return anchored ? VKRTTYPE_LINK_45 : VKRTTYPE_LINK_44;
}

// The note's link table; an empty handle when it has none.
VKSTATUS linkTableOf(const VkRichText& rt, VkLinks* out) {
    // A missing rich text body or a missing table is reported as success with the handle left as
    // it was. Callers therefore have to test GetItemBody() before they index into the table.
    VkRichTextBody* body = rt.GetRichTextBody();
    if (!body) return 0;
    VKSTATUS status = body->GetLinks(out);
    return status == VKWARN_NO_MATCH ? 0 : status;
}

// Both tests are needed: rich text may have no body yet, or a body that belongs to no note. In
// either case there is no link table to use.
bool inNote(const VkRichText& rt) { return rt.GetRichTextBody() && rt.GetRichTextBody()->HasNote(); }

}  // namespace

// Compares byte by byte, so it works for ids of any type and alignment. A size of zero counts as a
// zero id.
bool VkIsZeroID(const void* id, std::uint32_t size) {
    const auto* p = static_cast<const unsigned char*>(id);
    for (std::uint32_t i = 0; i < size; ++i)
        if (p[i]) return false;
    return true;
}

// ---- VkRTLinkBody ----------------------------------------------------------------

void VkRTLinkBody::Init() { SetType(VKRTTYPE_LINK); }

// Builds an inline link from ids the caller already knows, without opening anything. The replica
// id is the one id that must not be zero. View and note may be, which is how database and view
// links are expressed.
VkRTLinkBody::VkRTLinkBody(std::uint32_t type, const VkLinkIDs& ids, const VkString& comment,
                           const VkString& anchorText, VkTamselSession* session, const VkString& serverHint)
    : VkRTElementBody(std::uint16_t(0)) {
    if (!session || VkIsZeroID(&ids.Replica, sizeof ids.Replica)) VkThrowStatus(VKERR_INVALID_PARAMETER);
    SetType(type);
    // The ids must be in place before WriteLinkRecord runs, because it copies this member into the
    // record.
    IDs = ids;
    Session = session;
    const std::string tail = textTail(comment, serverHint, anchorText);
    VKSTATUS status = 0;
    {
        // Inside this scope a failure comes back as a status. It is raised only after the scope
        // has ended and the former mode applies again.
        VkThrowModeScope quiet(false);
        status = WriteLinkRecord(kInline, 0, reinterpret_cast<const unsigned char*>(tail.data()),
                                 std::uint32_t(tail.size()));
    }
    if (status) VkThrowStatus(status);
}

// Derives the ids and texts of an inline link from live objects. The database is the one passed
// in, else that of the document, and the document may in turn be found through the anchor. Objects
// that are closed on entry are opened just long enough to read what is needed.
VkRTLinkBody::VkRTLinkBody(std::uint32_t type, const VkDatabase* database, const VkViewFolder* view,
                           const VkNote* document, const VkAnchorLocation* anchor, const VkString* anchorText)
    : VkRTElementBody(std::uint16_t(0)) {
    const bool noDatabase = !database || database->IsNull();
    const bool noDocument = !document || document->IsNull();
    const bool noAnchor = !anchor || anchor->IsNull();
    // At least one route to a database has to exist: a database, a document that knows its
    // database, or an anchor whose rich text leads to a document.
    if (noDatabase && (noDocument || document->GetDatabase().IsNull()) && noAnchor)
        VkThrowStatus(VKERR_INVALID_PARAMETER);
    if (view && !view->IsNull()) View = *view;
    VkNote doc;
    if (!noDocument) doc = *document;
    if (!noAnchor) {
        Anchor = *anchor;
        // The document passed in wins. Only when it is missing or has no database is the note that
        // holds the anchor used, and then the anchor must already sit in the rich text of a note.
        if (doc.IsNull() || doc.GetDatabase().IsNull()) {
            VkRichText rt;
            VKSTATUS status = 0;
            {
                VkThrowModeScope quiet(false);
                status = anchor->GetRTObjectBody()->GetRichText(&rt);
            }
            if (status || !inNote(rt)) VkThrowStatus(VKERR_ANCHOR_NOT_IN_RT);
            doc = rt.GetNote();
        }
    }
    Document = doc;
    // What this routine opens it closes again.
    bool closeDocument = false, closeDatabase = false, closeView = false;
    VkDatabase db;
    if (noDatabase) {
        // Without a database argument the document is the source of the database, so it is opened
        // before being asked for it.
        if (!doc.IsNull() && !doc.IsOpen()) {
            if (VKSTATUS s = doc.Open()) VkThrowStatus(s);
            closeDocument = true;
        }
        if (!doc.IsNull()) db = doc.GetDatabase();
    } else {
        db = *database;
    }
    // The lambda captures by reference, so it acts on the flags as they stand at the moment of the
    // call. View and document are closed before the database that contains them, and quiet mode
    // keeps a failing close from displacing the status being reported.
    auto cleanup = [&] {
        VkThrowModeScope quiet(false);
        if (closeView) View.Close();
        if (closeDocument) doc.Close();
        if (closeDatabase) db.Close();
    };
    // No database was found after all. The document may have been opened above, so it is closed
    // before the throw.
    if (db.IsNull()) {
        cleanup();
        VkThrowStatus(VKERR_CORRUPT);
    }
    Database = db;
    SetType(type);
    if (!db.IsOpen()) {
        if (VKSTATUS s = db.Open()) {
            cleanup();
            VkThrowStatus(s);
        }
        closeDatabase = true;
    }
    VkString title, viewName;
    VkString server;
    try {
        title = db.GetTitle();
        server = db.GetServer();
        // The replica id is copied out by value, because the database may be closed again before
        // the record is written.
        std::memcpy(&IDs.Replica, db.GetReplicaID(), sizeof IDs.Replica);
        Session = VkGetCurrentSession();
        if (!View.IsNull()) {
            VkViewFolder& v = View;
            // A missing view folder body is taken as the sign that the view is not open yet. Only
            // in that case is it closed again at the end.
            if (!v.GetViewFolderBody()) {
                if (VKSTATUS s = v.Open()) VkThrowStatus(s);
                closeView = true;
            }
            viewName = v.GetName();
            IDs.View = v.GetOriginatorID()->unid;
            // The view has to lie in the same database the link points to. Otherwise the record
            // would pair the replica id of one database with a view id from another.
            if (std::memcmp(v.GetDatabase().GetDatabaseID(), db.GetDatabaseID(), 8) != 0)
                VkThrowStatus(VKERR_INVALID_PARAMETER);
        }
        if (!doc.IsNull()) {
            if (!doc.IsOpen()) {
                if (VKSTATUS s = doc.Open()) VkThrowStatus(s);
                closeDocument = true;
            }
            IDs.Note = doc.GetOriginatorID()->unid;
        }
    } catch (VKSTATUS thrown) {
        // Whatever was opened before the failure is closed first, then the same status goes on to
        // the caller.
        cleanup();
        VkThrowStatus(thrown);
    }
    // From here on the title, server, view name and ids are held as copies, so the source objects
    // can be closed before the record is built.
    cleanup();
    VkString comment = title;
    // A database link shows the bare title, the other kinds name the view as well. Title "Sales"
    // and view "All" give: Database 'Sales', View 'All'. Without a view the second pair of quotes
    // stays empty.
    if (type != VKRTTYPE_LINK_42) {
        const std::string text = "Database '" + bytesOf(title) + "', View '" + bytesOf(viewName) + "'";
        comment = VkString::FromGMBCS(text.data(), std::uint32_t(text.size()));
    }
    VkString anchorName("");
    // An anchor location takes precedence over a separately passed anchor text, which is used only
    // when there is no location.
    if (!noAnchor) {
        VkThrowModeScope quiet(false);
        anchor->GetText(&anchorName);
    } else if (anchorText) {
        anchorName = *anchorText;
    }
    const std::string tail = textTail(comment, server, anchorName);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = WriteLinkRecord(kInline, 0, reinterpret_cast<const unsigned char*>(tail.data()),
                                 std::uint32_t(tail.size()));
    }
    if (status) VkThrowStatus(status);
}

// Wraps a record that already exists in memory. Inline ids come straight from the record,
// reference ids are looked up in the table, and the kind of link is then derived from them. Any
// other signature is refused.
VkRTLinkBody::VkRTLinkBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size,
                           const VkLinks* table, VkTamselSession* session)
    : VkRTElementBody(signature, handle, offset, size) {
    if (!session) VkThrowStatus(VKERR_INVALID_PARAMETER);
    Session = session;
    VkThrowModeScope quiet(false);
    if (signature == kInline) {
        InlineRecord record{};
        if (VKSTATUS s = ReadStructure(97, &record, 0)) VkThrowStatus(s);
        IDs = record.IDs;
    } else if (signature == kReference) {
        // A table handle must be passed for a reference even if it is empty; a null pointer means
        // the caller did not look for one.
        if (!table) VkThrowStatus(VKERR_CORRUPT);
        ReferenceRecord record{};
        if (VKSTATUS s = ReadStructure(72, &record, 0)) VkThrowStatus(s);
        // An index the table does not hold keeps zero ids; converting it later fails.
        if (table->GetItemBody() && record.LinkID < table->GetCount()) table->GetLink(&IDs, record.LinkID);
    } else {
        VkThrowStatus(VKERR_RT_WRONG_TYPE);
    }
    VkString anchorText;
    // Only the presence of an anchor text is of interest, as kindOf uses it to tell an anchor link
    // from a document link.
    GetTexts(nullptr, nullptr, &anchorText);
    SetType(kindOf(IDs, anchorText.GetByteCount() != 0));
    if (VKSTATUS s = CreateBeginRecord(signature)) VkThrowStatus(s);
    if (VKSTATUS s = CreateEndRecord(signature)) VkThrowStatus(s);
}

// Makes an empty link to be filled later, for instance by CopyFrom: a 6-byte reference record with
// index 0 and no texts. No session is set, so CopyFrom can take over the one of its source.
VkRTLinkBody::VkRTLinkBody(std::uint32_t type) : VkRTElementBody(std::uint16_t(0)) {
    SetType(type);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = WriteLinkRecord(kReference, 0, nullptr, 0);
    }
    if (status) VkThrowStatus(status);
}

// The qualified call names the version that runs, since overrides of a derived class are out of
// reach during destruction. A link that is already closed returns at the first test.
VkRTLinkBody::~VkRTLinkBody() { VkRTLinkBody::Close(); }

// The links to other objects are dropped first, then the base class closes the element itself.
VKSTATUS VkRTLinkBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    Database = VkDatabase();
    View = VkViewFolder();
    Document = VkNote();
    Anchor.SetBody(nullptr);
    return VkRTElementBody::Close();
}

VKSTATUS VkRTLinkBody::ReadTail(VkCDBuffer* out, std::uint32_t* length) {
    std::uint32_t recordLength = 0;
    const std::uint16_t signature = GetCDSignature(&recordLength);
    // The tail starts right behind the fixed part, at 44 or 6. A reference record of length 9
    // therefore has a tail of 3 bytes. A record no longer than its fixed part yields 0, which
    // keeps the unsigned subtraction from wrapping round.
    const std::uint32_t fixed = fixedOf(signature);
    *length = recordLength > fixed ? recordLength - fixed : 0;
    // The buffer is at least one byte long even without a tail, so its size is no measure of the
    // data. Only *length is.
    out->Resize(*length ? *length : 1, false);
    if (*length == 0) return 0;
    return ReadBytes(*length, out->GetData(), fixed);
}

VKSTATUS VkRTLinkBody::GetTexts(VkString* comment, VkString* serverHint, VkString* anchorText) {
    // This order must match the one in textTail. Null entries are allowed for texts the caller
    // does not want.
    VkString* outs[3] = {comment, serverHint, anchorText};
    for (VkString* out : outs)
        if (out) *out = VkString("");
    VkCDBuffer tail(1);
    std::uint32_t length = 0;
    VKSTATUS status = ReadTail(&tail, &length);
    if (VkIsError(status)) return status;
    const char* p = reinterpret_cast<const char*>(tail.GetData());
    std::uint32_t at = 0;
    // Unwanted texts are still scanned, since their terminators mark where the next one starts.
    // For D, b, 0, 0, A, 0 the starts are 0, 3 and 4, which gives "Db", an empty text and "A". If
    // the tail ends early, at stops at length and the remaining texts stay empty.
    for (VkString* out : outs) {
        std::uint32_t end = at;
        while (end < length && p[end]) ++end;
        if (out && end > at) *out = VkString::FromGMBCS(p + at, end - at);
        at = end < length ? end + 1 : length;
    }
    return 0;
}

// Writes the whole record anew: fixed part, tail, padding and framing records, and marks the link
// as modified. Each step runs only if the one before it succeeded. The tail must not point into
// the record being written, as the fixed part may change its size and overwrite it.
VKSTATUS VkRTLinkBody::WriteLinkRecord(std::uint16_t signature, std::uint16_t linkID, const unsigned char* tail,
                                       std::uint32_t tailLength) {
    const std::uint32_t fixed = fixedOf(signature);
    // The length field has 16 bits, so the sum is checked in 32 bits before it is narrowed. That
    // leaves at most 65491 bytes of tail for an inline record and 65529 for a reference.
    if (fixed + tailLength > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    const std::uint16_t length = std::uint16_t(fixed + tailLength);
    VKSTATUS status = 0;
    if (signature == kInline) {
        InlineRecord record{kInline, length, IDs};
        status = WriteStructure(97, &record, 0, length);
    } else {
        ReferenceRecord record{kReference, length, linkID};
        status = WriteStructure(72, &record, 0, length);
    }
    if (!VkIsError(status) && tailLength) status = WriteBytes(tailLength, tail, fixed);
    // A record of odd length is followed by one zero byte that its length field does not count. A
    // tail of 3 bytes in an inline record gives length 47 and a pad byte at offset 47.
    const unsigned char pad = 0;
    if (!VkIsError(status) && (length & 1)) status = WriteBytes(1, &pad, length);
    // The framing records carry the signature of the link record, so they are made again whenever
    // that signature may have changed.
    if (!VkIsError(status)) status = CreateBeginRecord(signature);
    if (!VkIsError(status)) status = CreateEndRecord(signature);
    if (!VkIsError(status)) status = SetModified(true);
    return status;
}

VKSTATUS VkRTLinkBody::GetLinkID(std::uint16_t* out) {
    if (!out) return VKERR_NULL_POINTER;
    *out = 0;
    if (Closed) return VKERR_CLOSED;
    // An inline link refers to no entry.
    if (GetCDSignature() != kReference) return VKERR_INAPPROPRIATE;
    ReferenceRecord record{};
    VKSTATUS status = ReadStructure(72, &record, 0);
    if (!VkIsError(status)) *out = record.LinkID;
    return status;
}

// Changes the index alone and leaves the ids in this object untouched. The caller must make sure
// that the new index names an entry with the same ids, or ConvertToInline will refuse the link
// later.
VKSTATUS VkRTLinkBody::SetLinkID(std::uint16_t id) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    const std::uint16_t signature = GetCDSignature();
    if (signature == kInline) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    if (signature != kReference) return VkRaiseStatus(VKERR_CORRUPT);
    ReferenceRecord record{};
    VKSTATUS status = ReadStructure(72, &record, 0);
    // An unchanged index ends here, so the link is not marked as modified without need.
    if (VkIsError(status) || record.LinkID == id) return status;
    record.LinkID = id;
    status = WriteStructure(72, &record, 0);
    if (!VkIsError(status)) status = SetModified(true);
    return status;
}

// Replaces the table index with the ids themselves, so that the link no longer depends on its
// note. A link that is already inline needs no table.
VKSTATUS VkRTLinkBody::ConvertToInline(const VkLinks* table) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    const std::uint16_t signature = GetCDSignature();
    if (signature == kInline) return 0;
    if (!table || signature != kReference) return VkRaiseStatus(VKERR_CORRUPT);
    std::uint16_t id = 0;
    VKSTATUS status = GetLinkID(&id);
    if (VkIsError(status)) return VkRaiseStatus(status);
    VkLinkIDs entry{};
    if (!table->GetItemBody() || id >= table->GetCount()) return VkRaiseStatus(VKERR_CORRUPT);
    table->GetLink(&entry, id);
    // The entry must still equal the ids taken when the link was read. A difference means that the
    // table and the index have drifted apart, and writing the record would hide that.
    if (std::memcmp(&entry, &IDs, sizeof entry) != 0) return VkRaiseStatus(VKERR_CORRUPT);
    VkCDBuffer tail(1);
    std::uint32_t length = 0;
    // The texts are read into a separate buffer first, because they move from offset 6 to offset
    // 44 when the record is rewritten.
    status = ReadTail(&tail, &length);
    if (!VkIsError(status)) status = WriteLinkRecord(kInline, 0, tail.GetData(), length);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// The reverse of ConvertToInline. Closed links, links that are not inline and rich text outside a
// note are left alone and count as success, so callers need not check first.
VKSTATUS VkRTLinkBody::ConvertToLinkTable(const VkRichText& rt) {
    if (Closed || GetCDSignature() != kInline || !inNote(rt)) return 0;
    InlineRecord record{};
    VKSTATUS status = ReadStructure(97, &record, 0);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (std::memcmp(&record.IDs, &IDs, sizeof IDs) != 0) return VkRaiseStatus(VKERR_CORRUPT);
    std::uint16_t index = 0;
    // The table has to take the ids before the record is rewritten, as the record needs the index
    // it hands back. The new record is 38 bytes shorter and keeps its texts.
    status = rt.GetRichTextBody()->AddLink(&IDs, &index);
    if (VkIsError(status)) return status;
    VkCDBuffer tail(1);
    std::uint32_t length = 0;
    status = ReadTail(&tail, &length);
    if (!VkIsError(status)) status = WriteLinkRecord(kReference, index, tail.GetData(), length);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// An index is valid only in the note it came from, so a link changing notes goes through the
// inline form: resolved against the source table, then entered in the target table. If the target
// is not in a note, the link stays inline.
VKSTATUS VkRTLinkBody::CopyNoteData(const VkRichText& source, const VkRichText& target) {
    VKSTATUS status = 0;
    if (inNote(source)) {
        VkLinks table;
        status = linkTableOf(source, &table);
        if (!VkIsError(status)) status = ConvertToInline(&table);
        if (!VkIsError(status) && inNote(target)) status = ConvertToLinkTable(target);
    } else if (inNote(target)) {
        status = ConvertToLinkTable(target);
    }
    return VkIsError(status) ? status : VkRTElementBody::CopyNoteData(source, target);
}

// Keeps a reference in step when entries are inserted into or removed from the table at the given
// index. An inline link has no index to shift and is entered in the table of its own rich text
// instead.
VKSTATUS VkRTLinkBody::AdjustLinkIndex(std::uint32_t index, std::int32_t delta) {
    VkAssertionFailed(delta != 0 ? 1 : 0, "delta != 0", "vkrtlink", __LINE__);
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    const std::uint16_t signature = GetCDSignature();
    if (signature == kReference) {
        std::uint16_t id = 0;
        VKSTATUS status = GetLinkID(&id);
        if (VkIsError(status)) return VkRaiseStatus(status);
        // With index 3 and delta -1, a link to entry 5 becomes 4, while a link to entry 2 lies
        // below the change and keeps its number.
        if (id >= index) return SetLinkID(std::uint16_t(std::int32_t(id) + delta));
        return 0;
    }
    if (signature != kInline) return VkRaiseStatus(VKERR_CORRUPT);
    VkRichText rt;
    {
        VkThrowModeScope quiet(false);
        if (GetRichText(&rt) != 0 || !inNote(rt)) return VkRaiseStatus(VKERR_CORRUPT);
    }
    return ConvertToLinkTable(rt);
}

VKSTATUS VkRTLinkBody::GetRichText(VkRichText* out) {
    // A link that has not been put into rich text yet has no parent to ask, so the rich text of
    // its anchor stands in.
    if (Parent.IsNull() && !Anchor.IsNull()) return Anchor.GetRTObjectBody()->GetRichText(out);
    return VkRTElementBody::GetRichText(out);
}

std::uint32_t VkRTLinkBody::GetSize() {
    // A frame name or HTML tags need framing records around them, and Commit refuses a link that
    // lacks them. They are created here on demand, so for such a link GetSize has to run before
    // Commit.
    if (BeginRecord.IsNull() && EndRecord.IsNull() && (!NameTextRecord.IsNull() || !HTMLTagsRecord.IsNull())) {
        const std::uint16_t signature = GetCDSignature();
        if (signature != kInline && signature != kReference) VkThrowStatus(VKERR_CORRUPT);
        VkThrowModeScope quiet(false);
        CreateBeginRecord(signature);
        CreateEndRecord(signature);
    }
    // What the reader found inside a framed link goes back behind the link's record.
    return VkRTObjectBody::GetSize() + ChildrenSize() + VkRTSizeIfSet(BeginRecord) + VkRTSizeIfSet(NameTextRecord) +
           VkRTSizeIfSet(HTMLTagsRecord) + VkRTSizeIfSet(EndRecord);
}

// Writes the parts in a fixed order: begin record, the link with its children, frame name, HTML
// tags, end record. These are the same parts that GetSize adds up, so a part added to one belongs
// in the other too.
VKSTATUS VkRTLinkBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    if (!nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Begin and end records exist only as a pair, and a name or tags without them would have
    // nothing to enclose them.
    if (BeginRecord.IsNull() != EndRecord.IsNull() ||
        (BeginRecord.IsNull() && (!NameTextRecord.IsNull() || !HTMLTagsRecord.IsNull())))
        return VkRaiseStatus(VKERR_CORRUPT);
    *nextOffset = offset;
    VKSTATUS status = VkRTCommitIfSet(BeginRecord, sink, nextOffset);
    // The offset is passed by value and also updated through the pointer, so each part starts
    // where the one before it ended.
    if (!VkIsError(status)) status = VkRTBaseContainerBody::Commit(*nextOffset, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(NameTextRecord, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(HTMLTagsRecord, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(EndRecord, sink, nextOffset);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

VKSTATUS VkRTLinkBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    VKSTATUS status = VkRTCheckCopySource(this, other, VKRTTYPE_LINK);
    if (status) return status;
    // The source may pass the type check without being a link body of this class. The ids and
    // handles are then left as they are and only the base part is copied.
    auto* source = dynamic_cast<VkRTLinkBody*>(other);
    if (source) {
        // Two links with different sessions cannot be combined. A link without a session takes
        // over that of the source.
        if (Session && source->Session && Session != source->Session) return VkRaiseStatus(VKERR_CORRUPT);
        if (!Session) Session = source->Session;
        IDs = source->IDs;
        Database = source->Database;
        View = source->View;
        Document = source->Document;
    }
    // The source's markers, or none, replace the empty link's.
    BeginRecord.SetBody(nullptr);
    EndRecord.SetBody(nullptr);
    status = VkRTElementBody::CopyFrom(other, mode);
    // The type is set last, so that the exact kind of the source, such as an anchor link, is what
    // remains after the base copy.
    if (!VkIsError(status)) SetType(other->GetType());
    return status;
}

// ---- Handles ---------------------------------------------------------------------

namespace {

// Initialization is checked before a body is created, since the constructors of the link classes
// come straight here.
VkRTLinkBody* newLink(std::uint32_t type, const VkLinkIDs& ids, const VkString& comment, const VkString& anchor,
                      VkTamselSession* session, const VkString& serverHint) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    return new VkRTLinkBody(type, ids, comment, anchor, session, serverHint);
}

VkRTLinkBody* newLink(std::uint32_t type, const VkDatabase* database, const VkViewFolder* view, const VkNote* document,
                      const VkAnchorLocation* anchor, const VkString* anchorText = nullptr) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    return new VkRTLinkBody(type, database, view, document, anchor, anchorText);
}

// Ids that are not given stay zero, and kindOf later reads a zero view or note as a database or
// view link.
VkLinkIDs idsOf(ZTIME replica, const ZUNID* view, const ZUNID* note) {
    VkLinkIDs ids{};
    ids.Replica = replica;
    if (view) ids.View = *view;
    if (note) ids.Note = *note;
    return ids;
}

}  // namespace

// An empty handle passes the check, so a null body can be assigned to any of the link classes.
void VkDatabaseLink::ValidateRTType(const VkRTObjectBody* body) const {
    if (body && !Accepts(body->GetType())) VkThrowStatus(VKERR_CONVERSION);
}

void VkDatabaseLink::ValidateRTType(const VkRTObject& object) const {
    if (!object.IsNull() && !Accepts(object.GetType())) VkThrowStatus(VKERR_CONVERSION);
}

VkDatabaseLink::VkDatabaseLink(const VkDatabase& database) {
    SetBody(newLink(VKRTTYPE_LINK_42, &database, nullptr, nullptr, nullptr));
}

VkDatabaseLink::VkDatabaseLink(ZTIME replica, const VkString& comment, VkTamselSession* session,
                               const VkString& serverHint) {
    SetBody(newLink(VKRTTYPE_LINK_42, idsOf(replica, nullptr, nullptr), comment, VkString(""), session, serverHint));
}

// For callers that cannot go on without a body: a missing one is thrown here, while the setters
// below return a status for it.
VkRTLinkBody* VkDatabaseLink::Linked() const {
    VkRTLinkBody* body = GetRTLinkBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body;
}

VKSTATUS VkDatabaseLink::GetComment(VkString* out) const {
    VkRTLinkBody* body = Linked();
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    // A comment that cannot be read is given as an empty text and still reported as success, so
    // the result alone does not show the failure.
    VkThrowModeScope quiet(false);
    if (body->GetTexts(out, nullptr, nullptr) != 0) *out = VkString("");
    return 0;
}

std::uint16_t VkDatabaseLink::GetLinkID() const {
    std::uint16_t id = 0;
    VKSTATUS status = Linked()->GetLinkID(&id);
    // An inline link has no index and gives 0, which is also a valid index. The caller cannot tell
    // the two apart by this value.
    if (status == VKERR_INAPPROPRIATE) return 0;
    if (VkIsError(status)) VkThrowStatus(status);
    return id;
}

VKSTATUS VkDatabaseLink::GetServerHint(VkString* out) const {
    VkRTLinkBody* body = GetRTLinkBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    VKSTATUS status = body->GetTexts(nullptr, out, nullptr);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // An empty hint is a warning and not an error: out has been set, but there is no server name
    // in it.
    return out->GetByteCount() ? 0 : VKWARN_NO_MATCH;
}

VKSTATUS VkDatabaseLink::GetAnchorText(VkString* out) const {
    VkRTLinkBody* body = GetRTLinkBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    return VkRaiseStatus(body->GetTexts(nullptr, nullptr, out));
}

VKSTATUS VkDatabaseLink::SetLinkID(std::uint16_t id) {
    VkRTLinkBody* body = GetRTLinkBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->SetLinkID(id);
}

VKSTATUS VkDatabaseLink::SetTargetFrame(const VkString& frame) {
    VkRTLinkBody* body = GetRTLinkBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // The target frame is kept as the name of the element.
    return body->SetName(frame);
}

VKSTATUS VkDatabaseLink::SetHTMLTags(const VkHTMLTags& tags) {
    VkRTLinkBody* body = GetRTLinkBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->SetHTMLTags(tags);
}

VkViewLink::VkViewLink(const VkDatabase& database, const VkViewFolder& view) {
    // The database is passed along with the view, and the body constructor checks that the two
    // belong together.
    SetBody(newLink(VKRTTYPE_LINK_43, &database, &view, nullptr, nullptr));
}

VkViewLink::VkViewLink(ZTIME replica, const ZUNID& view, const VkString& comment, VkTamselSession* session,
                       const VkString& serverHint) {
    SetBody(newLink(VKRTTYPE_LINK_43, idsOf(replica, &view, nullptr), comment, VkString(""), session, serverHint));
}

VkDocumentLink::VkDocumentLink(const VkViewFolder& view, const VkNote& document) {
    // No database is passed, so the body constructor takes it from the document and opens the
    // document if necessary.
    SetBody(newLink(VKRTTYPE_LINK_44, nullptr, &view, &document, nullptr));
}

VkDocumentLink::VkDocumentLink(ZTIME replica, const ZUNID& view, const ZUNID& note, const VkString& comment,
                               VkTamselSession* session, const VkString& serverHint) {
    SetBody(newLink(VKRTTYPE_LINK_44, idsOf(replica, &view, &note), comment, VkString(""), session, serverHint));
}

VkAnchorLink::VkAnchorLink(const VkViewFolder& view, const VkAnchorLocation& anchor) {
    // Neither database nor document is given here. Both are found through the note whose rich text
    // holds the anchor, so an anchor outside a note makes this fail.
    SetBody(newLink(VKRTTYPE_LINK_45, nullptr, &view, nullptr, &anchor));
}

VkAnchorLink::VkAnchorLink(const VkViewFolder& view, const VkNote& document, const VkString& anchorText) {
    // Here the anchor is known only by its text, so the document has to lead to the database.
    SetBody(newLink(VKRTTYPE_LINK_45, nullptr, &view, &document, nullptr, &anchorText));
}

VkAnchorLink::VkAnchorLink(ZTIME replica, const ZUNID& view, const ZUNID& note, const VkString& comment,
                           const VkString& anchorText, VkTamselSession* session, const VkString& serverHint) {
    SetBody(newLink(VKRTTYPE_LINK_45, idsOf(replica, &view, &note), comment, anchorText, session, serverHint));
}

// ---- Anchor locations ------------------------------------------------------------

VkAnchorLocation::VkAnchorLocation(const VkString& text) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    // A null string is refused, not treated as an empty name. An anchor without text is made by
    // Nameless.
    if (text.IsNull()) VkThrowStatus(VKERR_NULL_STRING);
    Build(text.GetTextPtr(), text.GetByteCount());
}

VkAnchorLocation VkAnchorLocation::Nameless() {
    VkAnchorLocation anchor;
    anchor.Build(nullptr, 0);
    return anchor;
}

void VkAnchorLocation::Build(const char* text, std::uint32_t count) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    // The 16-bit length covers the 10 fixed bytes too, which leaves 65525 bytes for the text.
    if (count > 0xFFFF - sizeof(AnchorRecord)) VkThrowStatus(VKERR_STRING_TOO_LONG);
    auto* body = new VkRTElementBody(std::uint16_t(0xFFCB));
    body->SetType(VKRTTYPE_ELEMENT_46);
    SetBody(body);
    // The record length includes the fixed part, the text length does not: the text "Top" gives 13
    // and 3.
    AnchorRecord record{0xFFCB, std::uint16_t(sizeof record + count), std::uint16_t(count), 0};
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = body->WriteStructure(559, &record, 0, record.Length);
        if (!VkIsError(status) && count) status = body->WriteBytes(count, text, sizeof record);
    }
    if (status) VkThrowStatus(status);
}

VKSTATUS VkAnchorLocation::GetText(VkString* out) const {
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    std::uint32_t length = 0;
    body->GetCDSignature(&length);
    *out = VkString("");
    // A record with nothing behind its fixed part belongs to a nameless anchor and gives an empty
    // text with status 0. The size of the text follows from the record length, not from the
    // TextLength field.
    if (length <= sizeof(AnchorRecord)) return 0;
    VkCDBuffer bytes(length - sizeof(AnchorRecord));
    VKSTATUS status = body->ReadBytes(length - sizeof(AnchorRecord), bytes.GetData(), sizeof(AnchorRecord));
    if (VkIsError(status)) VkThrowStatus(status);
    *out = VkString::FromGMBCS(reinterpret_cast<const char*>(bytes.GetData()), length - sizeof(AnchorRecord));
    return 0;
}

// ---- Named elements --------------------------------------------------------------

VKSTATUS VkNamedElement::GetName(VkString* out) const {
    // An element is described either by a name or by a formula, and Formula_ says which of the two
    // is current. Asking for the other one is an error.
    if (Formula_) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    *out = Name;
    return 0;
}

VKSTATUS VkNamedElement::SetName(const VkString& name) {
    Name = name;
    // A formula set earlier stays stored, but GetFormula refuses to hand it out until SetFormula
    // is called again.
    Formula_ = false;
    return 0;
}

VKSTATUS VkNamedElement::GetFormula(VkFormula* out) const {
    if (!Formula_) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    *out = Formula;
    return 0;
}

VKSTATUS VkNamedElement::SetFormula(const VkFormula& formula) {
    Formula = formula;
    Formula_ = true;
    return 0;
}

VKSTATUS VkNamedElement::GetDatabaseReplicaID(ZTIME* out) const {
    // The replica id counts only when the element names one particular database, which neither a
    // wildcard nor a formula does.
    if (Wildcard || Formula_) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    *out = Replica;
    return 0;
}

VKSTATUS VkNamedElement::SetDatabaseReplicaID(ZTIME replica) {
    Replica = replica;
    // Giving a definite database ends both the wildcard and the formula state, so
    // GetDatabaseReplicaID works from here on.
    Wildcard = false;
    Formula_ = false;
    return 0;
}

VKSTATUS VkNamedElement::GetDatabaseKind(std::uint32_t* out) const {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    *out = DatabaseKind;
    return 0;
}

VKSTATUS VkNamedElement::SetDatabaseKind(std::uint32_t kind) {
    DatabaseKind = kind;
    // Kinds 4 and 5 leave the replica id readable. Any other kind, such as 1, sets the wildcard,
    // and GetDatabaseReplicaID is then refused until an id is set or the kind changes back. The
    // stored id itself is not cleared.
    Wildcard = kind != 4 && kind != 5;
    Formula_ = false;
    return 0;
}
