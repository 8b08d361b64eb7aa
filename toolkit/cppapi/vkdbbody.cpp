// Database handle and body.

#include "toolkit/cppapi/vkdbbody.h"

#include <cstring>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vknote.h"

namespace {

constexpr const char* kSource = "cppapi/vkdbbody.cpp";

// Copies at most cap - 1 bytes and then ends the string, so a 256-byte field takes 255 bytes and
// longer text is cut. Null text gives an empty field. The capacity must be at least 1.
void copyField(char* field, std::size_t cap, const char* text) {
    std::size_t n = text ? strnlen(text, cap - 1) : 0;
    std::memcpy(field, text, n);
    field[n] = 0;
}

}  // namespace

// ---- Small records ------------------------------------------------------------------

VkReplicationFileStatistics::VkReplicationFileStatistics(const std::uint32_t* counters) {
    // The source must hold eight 32-bit counters; null leaves them all zero.
    if (counters) std::memcpy(Counters, counters, sizeof Counters);
}

// ---- VkDatabaseBody -------------------------------------------------------------------

VkDatabaseBody::VkDatabaseBody(VkTamselSession* session, const VkString& path, const VkString& server, VKSTATUS* status,
                               const VkString* title)
    : VkBody(session) {
    // A constructor has no return value, so the first failure is kept in s and the later steps are
    // skipped. The caller must look at status before using the body.
    VKSTATUS s = 0;
    if (path.IsNull()) {
        s = VKERR_BAD_PATHNAME;
    } else {
        VkAssertionFailed(session != nullptr, "session", kSource, __LINE__);
        s = session->BuildNetPath(path, server, FullPath);
        // Parsing reads FullPath, so it can only follow a successful BuildNetPath.
        if (s == 0) s = ParsePath();
        if (s == 0 && title) Title = *title;
    }
    if (status) *status = s;
}

VkDatabaseBody::VkDatabaseBody(VkTamselSession* session, const char* fullPath, ZDBHANDLE handle, VKSTATUS* status)
    : VkBody(session) {
    copyField(FullPath, sizeof FullPath, fullPath);
    VKSTATUS s = ParsePath();
    // The handle is taken over only when the path parses. On failure it stays the caller's, and
    // the destructor finds nothing to close.
    if (s == 0) DatabaseHandle = handle;
    if (status) *status = s;
}

VkDatabaseBody::~VkDatabaseBody() {
    try {
        Close();
    } catch (VKSTATUS) {
        // A destructor reports nothing.
    }
}

// Splits FullPath into Port, Server and FilePath, so FullPath must be filled first. Only the low
// 16 bits of the status are kept.
VKSTATUS VkDatabaseBody::ParsePath() { return zphPathParse(FullPath, Port, Server, FilePath) & 0xFFFF; }

void VkDatabaseBody::RequireOpen() const {
    if (!DatabaseHandle) VkThrowStatus(VKERR_DATABASE_NOT_OPEN);
}

// Nothing in the body changes until the open and the mode test have both succeeded, so a failed
// open leaves it closed and ready for another try.
VKSTATUS VkDatabaseBody::Open(std::uint32_t options, const VkString* userName) {
    if (DatabaseHandle) return VKWARN_ALREADY_OPEN;
    VkTamselSession* session = GetSession();
    std::uint32_t effective = options;
    // The default option must stand alone: its bit lies outside VKDB_OPEN_VALID, so 0x20000
    // combined with 0x80 is rejected as invalid.
    if (options == VKDB_OPEN_DEFAULT) effective = session ? session->GetDefaultOpenOptions() : 0;
    else if (options & ~VKDB_OPEN_VALID) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    ZMEMHANDLE names = 0;
    // Both names are brought to canonical form first, so different spellings of the session's own
    // user compare equal. A names list is built only for a different user; otherwise names stays
    // 0.
    if (userName && session) {
        VkString mine = session->GetUserName(), canonicalUser, canonicalMine;
        if (VKSTATUS s = session->GetCanonicalName(userName, &canonicalUser)) return VkRaiseStatus(s);
        if (VKSTATUS s = session->GetCanonicalName(&mine, &canonicalMine)) return VkRaiseStatus(s);
        if (VkStringCompare(canonicalUser, canonicalMine, 0) != 0) {
            if (ZSTATUS s = zphNamesListBuild(canonicalUser.GetTextPtr(), &names)) return VkRaiseStatus(s);
            auto* list = static_cast<unsigned char*>(zphMemLock(names));
            std::uint32_t authenticated = 2;
            // Copied as bytes because offset 10 is not a multiple of four, and a direct 32-bit
            // write there could be misaligned.
            std::memcpy(list + 10, &authenticated, sizeof authenticated);
            zphMemUnlock(names);
        }
    }
    ZDBHANDLE handle = 0;
    ZSTATUS s = zphDbOpenExtended(FullPath, effective, names, nullptr, &handle);
    // Freed before the status is looked at, so the list is released whether or not the open
    // succeeded.
    if (names) zphMemFree(names);
    if (s) return VkRaiseStatus(s);
    std::uint16_t mode = 0;
    if (ZSTATUS m = zphDbGetMode(handle, &mode)) {
        zphDbClose(handle);
        return VkRaiseStatus(m);
    }
    // Opening can succeed on something other than a database file. The handle is still local here,
    // so it has to be closed before each error return.
    if (mode != ZDBMODE_FILE) {
        zphDbClose(handle);
        return VkRaiseStatus(VKERR_PATH_IS_DIRECTORY);
    }
    DatabaseHandle = handle;
    // The no-commit bit is set or cleared on each open, so a value from an earlier open does not
    // linger.
    StateFlags = static_cast<std::uint16_t>((options & VKDB_OPEN_NO_COMMIT) ? (StateFlags | kNoCommit)
                                                                            : (StateFlags & ~kNoCommit));
    OpenOptions = options;
    Title = VkString();
    return 0;
}

// Works from the dependents inwards: open objects, then the ACL, then the database handle they
// rely on. Closing a closed body returns a plain warning that is not raised.
VKSTATUS VkDatabaseBody::Close() {
    if (!DatabaseHandle) return VKWARN_NOT_OPEN;
    // Deleting the open objects or closing the ACL may lead back here; the nested call returns at
    // once and the outer one finishes the work.
    if (StateFlags & kClosing) return 0;
    StateFlags |= kClosing;
    OpenObjects.DeleteAllObjects();
    VKSTATUS aclStatus = 0;
    if (ACLObject) {
        // The member is cleared first, so nothing reached from the ACL's Close finds the pointer
        // again. A returned status is held back until the database handle is closed.
        VkTamselClass* acl = ACLObject;
        ACLObject = nullptr;
        aclStatus = acl->Close();
    }
    ZSTATUS closeStatus = zphDbClose(DatabaseHandle);
    // Handle and flag are reset before any error is reported, so the body counts as closed even
    // when the interface reports a failure. That failure takes precedence over the ACL's.
    DatabaseHandle = 0;
    StateFlags &= static_cast<std::uint16_t>(~kClosing);
    if (closeStatus) return VkRaiseStatus(closeStatus);
    return aclStatus ? VkRaiseStatus(aclStatus) : 0;
}

// No server name means local. A server whose canonical name equals the session's own user name
// also counts as local, as when the program runs under that server's identity.
bool VkDatabaseBody::IsRemote() {
    if (!Server[0]) return false;
    VkTamselSession* session = GetSession();
    VkString mine = session->GetUserName(), server = VkString::FromGMBCS(Server), a, b;
    if (VKSTATUS s = session->GetCanonicalName(&mine, &a)) VkThrowStatus(s);
    if (VKSTATUS s = session->GetCanonicalName(&server, &b)) VkThrowStatus(s);
    return VkStringCompare(a, b, 0) != 0;
}

// Forgets the handle without closing it, because GetDatabaseHandle has just given it to the
// caller. Dependent objects go first, while the handle is still set.
void VkDatabaseBody::ResetToConstructed() {
    OpenObjects.DeleteAllObjects();
    if (ACLObject) {
        VkTamselClass* acl = ACLObject;
        ACLObject = nullptr;
        acl->Close();
    }
    DatabaseHandle = 0;
    std::memset(FilePath, 0, sizeof FilePath);
    std::memset(FullPath, 0, sizeof FullPath);
    std::memset(Port, 0, sizeof Port);
    std::memset(Server, 0, sizeof Server);
    StateFlags = 0;
    OpenOptions = 0;
    SaveOption = true;
}

ZDBHANDLE VkDatabaseBody::GetDatabaseHandle(bool keep) {
    RequireOpen();
    // Saved before the reset, which sets the member to 0. With keep false the caller becomes the
    // owner and must close the handle.
    ZDBHANDLE handle = DatabaseHandle;
    if (!keep) ResetToConstructed();
    return handle;
}

// The pointer leads into this body: it lasts as long as the body, and the next call rewrites the
// same bytes.
const std::uint8_t* VkDatabaseBody::GetDatabaseID() {
    RequireOpen();
    zphDbGetInstanceID(DatabaseHandle, DatabaseID);
    return DatabaseID;
}

VkString VkDatabaseBody::GetServer() {
    // With the expand option an open database is asked for its real path, whose server can differ
    // from the one parsed at construction. A closed one answers from the parsed field.
    if (DatabaseHandle && (OpenOptions & VKDB_OPEN_EXPAND_PATH)) {
        char expanded[256], server[256];
        if (ZSTATUS s = zphDbGetPath(DatabaseHandle, nullptr, expanded)) VkThrowStatus(s);
        if (ZSTATUS s = zphPathParse(expanded, nullptr, server, nullptr)) VkThrowStatus(s);
        return VkString::FromGMBCS(server);
    }
    return VkString::FromGMBCS(Server);
}

// Read afresh on each call; the result points into the body's own buffer, like the database ID.
const std::uint8_t* VkDatabaseBody::GetReplicaID() {
    RequireOpen();
    ZREPLICAINFO ri{};
    if (ZSTATUS s = zphDbGetReplicaInfo(DatabaseHandle, &ri)) VkThrowStatus(s);
    std::memcpy(ReplicaID, ri.id, sizeof ReplicaID);
    return ReplicaID;
}

VKSTATUS VkDatabaseBody::SetReplicaID(const std::uint8_t* id) {
    if (!DatabaseHandle) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (!id) return VkRaiseStatus(VKERR_NULL_POINTER);
    ZREPLICAINFO ri{};
    // The current record is read first so that only the id changes and the other replica settings
    // are written back as they were.
    if (ZSTATUS s = zphDbGetReplicaInfo(DatabaseHandle, &ri)) return VkRaiseStatus(s);
    std::memcpy(ri.id, id, sizeof ri.id);
    if (ZSTATUS s = zphDbSetReplicaInfo(DatabaseHandle, &ri)) return VkRaiseStatus(s);
    // The cached copy follows only after the interface has accepted the new id.
    std::memcpy(ReplicaID, id, sizeof ReplicaID);
    return 0;
}

VKSTATUS VkDatabaseBody::CreateFTIndex(std::uint16_t options, const VkString& stopFile,
                                       VkFTIndexStatistics* statistics) {
    if (!DatabaseHandle) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    // The counters are collected locally, so statistics may be null and is left untouched when
    // indexing fails.
    std::uint32_t stats[4] = {};
    if (ZSTATUS s =
            zphDbCreateFTIndex(DatabaseHandle, options, stopFile.IsNull() ? nullptr : stopFile.GetTextPtr(), stats))
        return VkRaiseStatus(s);
    if (statistics) std::memcpy(statistics->Counters, stats, sizeof stats);
    return 0;
}

// ---- VkDatabase ------------------------------------------------------------------------

VKSTATUS VkDatabase::CreateBody(VkTamselSession* session, const VkString& path, const VkString& server) {
    VKSTATUS status = 0;
    auto* body = new VkDatabaseBody(session, path, server, &status);
    if (status) {
        // No handle holds the new body yet and its count is 0, so it is deleted directly. The
        // handle keeps whatever body it had before.
        delete body;
        return VkRaiseStatus(status);
    }
    *this = body;
    return 0;
}

// For methods with no status to return: an empty handle always throws here, while the methods
// returning a status go through VkRaiseStatus instead.
VkDatabaseBody* VkDatabase::Checked() const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody();
}

VKSTATUS VkDatabase::Open() {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->Open(VKDB_OPEN_DEFAULT, nullptr);
}

VKSTATUS VkDatabase::Open(const VkString& userName) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->Open(VKDB_OPEN_DEFAULT, &userName);
}

// Closes the shared body but stays attached to it, so other handles on that body see it closed and
// it can be opened again.
VKSTATUS VkDatabase::Close() {
    if (!Body) return VKWARN_NOT_OPEN;
    return GetDatabaseBody()->Close();
}

bool VkDatabase::IsOpen() const { return Body && GetDatabaseBody()->IsOpen(); }

bool VkDatabase::IsRemote() const { return Checked()->IsRemote(); }

ZDBHANDLE VkDatabase::GetDatabaseHandle(bool keep) {
    ZDBHANDLE h = Checked()->GetDatabaseHandle(keep);
    // Must come after the handle is read, since this may delete the body. Other handles sharing
    // the body are left with a closed one without paths.
    if (!keep) ReleaseBody();
    return h;
}

const std::uint8_t* VkDatabase::GetDatabaseID() const { return Checked()->GetDatabaseID(); }

VkString VkDatabase::GetFilepath() const { return Checked()->GetFilepath(); }

VkString VkDatabase::GetServer() const { return Checked()->GetServer(); }

const std::uint8_t* VkDatabase::GetReplicaID() const { return Checked()->GetReplicaID(); }

VKSTATUS VkDatabase::SetReplicaID(const std::uint8_t* id) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->SetReplicaID(id);
}

void VkDatabase::SetSaveOption(bool on) { Checked()->SetSaveOption(on); }

VkString VkDatabase::GetTitle() const { return Checked()->GetTitle(); }

VkString VkDatabase::GetTemplateName() const { return Checked()->GetTemplateName(); }

VKSTATUS VkDatabase::SetTitle(const VkString& title) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->SetTitle(title);
}

VKSTATUS VkDatabase::SetCategories(const VkText& categories) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->SetCategories(categories);
}

VKSTATUS VkDatabase::SetTemplateName(const VkString& name) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->SetTemplateName(name);
}

VKSTATUS VkDatabase::SetDesignTemplateName(const VkString& name) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->SetDesignTemplateName(name);
}

VKSTATUS VkDatabase::GetNote(std::uint32_t noteID, VkNote* note) {
    // IsOpen is false for an empty handle too, so this test also protects the use of the body.
    if (!IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (!note) return VkRaiseStatus(VKERR_NULL_POINTER);
    // A note that cannot be read is the caller's status, thrown only in throw mode.
    try {
        note->Assign(this, noteID);
    } catch (VKSTATUS s) {
        return VkRaiseStatus(s);
    }
    return 0;
}

VKSTATUS VkDatabase::GetNote(const ZUNID* unid, VkNote* note) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    // Null arguments are tested there, so a closed database is reported before a null pointer.
    return GetNoteByUNID(unid, note);
}

VKSTATUS VkDatabase::GetNoteFromHandle(ZNOTEHANDLE handle, VkNote* note) {
    // The open state is not tested here; only a zero note handle or a null target is refused.
    if (!handle) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!note) return VkRaiseStatus(VKERR_NULL_POINTER);
    note->AssignOpenNote(this, handle);
    return 0;
}

VKSTATUS VkDatabase::CreateDocument(VkNote* note) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (!note) return VkRaiseStatus(VKERR_NULL_POINTER);
    // The target's class is checked before anything is created, because only these four kinds of
    // handle may take a document body.
    VKCLASSID id = note->GetClassID();
    if (id != VKCLASSID_NOTE && id != VKCLASSID_DOCUMENT && id != VKCLASSID_MAILMESSAGE &&
        id != VKCLASSID_CALENDARENTRY)
        return VkRaiseStatus(VKERR_WRONG_NOTE_CLASS);
    VKSTATUS s = 0;
    auto* body = new VkDocumentBody(GetDatabaseBody(), VKMAILMSGTYPE_DOCUMENT, &s);
    if (s) {
        delete body;
        return VkRaiseStatus(s);
    }
    *note = static_cast<VkNoteBody*>(body);
    return 0;
}

VKSTATUS VkDatabase::DeleteDocument(VkNote* note) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (!note) return VkRaiseStatus(VKERR_NULL_POINTER);
    std::uint32_t id = 0;
    // Read before the handle is closed, with the deleted mark masked off so that the plain id goes
    // to the delete call. An empty handle leaves 0.
    if (!note->IsNull()) id = note->GetNoteID() & ~VKNOTEID_DELETED;
    {
        // Throwing is switched off so that a failing close cannot stop the deletion. The inner
        // block ends that scope, and the errors below follow the caller's mode again.
        VkThrowModeScope quiet(false);
        note->Close();
    }
    // Tested only after the close, so a note without an id is still closed although the call
    // reports an invalid parameter.
    if (id == 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkDatabaseBody* body = GetDatabaseBody();
    // True keeps the database handle with the body; false would empty the body. The update flags
    // are 4 for a no-commit database and 0 otherwise.
    if (ZSTATUS s = zphNoteDelete(body->GetDatabaseHandle(true), id, body->GetUpdateFlags())) return VkRaiseStatus(s);
    // The casts select the overload taking a database and a numeric id. This is reached only after
    // a successful delete, so a failure leaves the note handle uncleared.
    note->Assign(static_cast<VkDatabase*>(nullptr), std::uint32_t{0});
    return 0;
}

VKSTATUS VkDatabase::GetNoteByUNID(const ZUNID* unid, VkNote* note) {
    // Both pointers are tested before the binding, which uses them directly. A status thrown by
    // Assign is caught and passed on under the caller's throw mode.
    if (!unid || !note) return VkRaiseStatus(VKERR_NULL_POINTER);
    try {
        note->Assign(this, unid);
    } catch (VKSTATUS s) {
        return VkRaiseStatus(s);
    }
    return 0;
}
