// The session's database operations: binding handles, the server version, and creating
// databases empty, as copies, as replicas and from templates.

#include <cstring>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkdbbody.h"

namespace {

// Turns paths and options into database files and binds them to VkDatabase handles. An empty
// database is created by the C interface and then completed by FinishNewDatabase, while copies,
// replicas and template-based databases all go through CopyDatabase. New bodies are registered in
// the session's Objects before the caller's handle receives them. When a later step of making a
// database fails, what is open is closed first and the new file is then deleted.
constexpr const char* kSource = "cppapi/session.cpp";
// The two masks differ only in bit 0x0001, the one class that a design-only copy leaves out.
// CopyDatabase picks between them.
constexpr std::uint16_t kAllNotes = 0x6FFF;
constexpr std::uint16_t kDesignNotes = 0x6FFE;

// An ACL block of the C interface, freed at the end of its scope.
struct AclBlock {
    // Zero means nothing to free, so the block may go out of scope before an ACL was made.
    ZACLHANDLE handle = 0;
    ~AclBlock() {
        if (handle) zphMemFree(handle);
    }
};

}  // namespace

// Binds the handle to a path and registers the body with the session. The database is not opened;
// CreateDatabaseFromTemplate calls Open itself afterwards.
VKSTATUS VkTamselSession::GetDatabase(const VkString& path, VkDatabase* database, const VkString& server) {
    if (!IsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (!database) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (VKSTATUS s = database->CreateBody(this, path, server)) return VkRaiseStatus(s);
    VKSTATUS error = Objects.AddObject(database->GetDatabaseBody());
    VkAssertionFailed(error == 0, "error == 0", kSource, __LINE__);
    return 0;
}

VKSTATUS VkTamselSession::GetDatabase(const char* path, VkDatabase* database, const VkString& server) {
    return GetDatabase(VkString(path), database, server);
}

// Takes ownership of body in both outcomes: on failure it is deleted here, so a caller must not
// touch it again. result must not be null.
VKSTATUS VkTamselSession::AttachNewBody(VkDatabaseBody* body, VkDatabase* result) {
    if (VKSTATUS s = Objects.AddObject(body)) {
        delete body;
        return VkRaiseStatus(s);
    }
    *result = body;
    return 0;
}

VKSTATUS VkTamselSession::GetDatabaseFromHandle(ZDBHANDLE handle, VkDatabase* database) {
    if (!IsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (!handle) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!database) return VkRaiseStatus(VKERR_NULL_POINTER);
    char path[256];
    // The body needs a path as well as the handle, so the path is read back from the open
    // database.
    if (ZSTATUS s = zphDbGetPath(handle, nullptr, path)) return VkRaiseStatus(s);
    VKSTATUS status = 0;
    auto* body = new VkDatabaseBody(this, path, handle, &status);
    if (status) {
        delete body;  // never opened: the caller keeps its handle
        return VkRaiseStatus(status);
    }
    return AttachNewBody(body, database);
}

// A null server means the local system, whose version is kept in ServerVersion after the first
// successful query. Named servers are asked again on each call.
VKSTATUS VkTamselSession::GetServerVersion(std::uint16_t* version, const VkString& server) {
    if (!IsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (!version) return VkRaiseStatus(VKERR_NULL_POINTER);
    char path[256];
    if (server.IsNull()) {
        // Zero stands for "not asked yet".
        if (ServerVersion) {
            *version = ServerVersion;
            return 0;
        }
        // With no particular database to ask, the local data directory is opened instead; for a
        // server it is an empty path on that server.
        if (VKSTATUS s = BuildNetPath(GetDataDirectory(), VkString(), path)) return VkRaiseStatus(s);
    } else {
        const char* port = Port ? Port->GetTextPtr() : nullptr;
        if (ZSTATUS s = zphPathBuild(port, server.GetTextPtr(), "", path)) return VkRaiseStatus(s);
    }
    ZDBHANDLE db = 0;
    if (ZSTATUS s = zphDbOpen(path, &db)) return VkRaiseStatus(s);
    std::uint16_t word = 0;
    ZSTATUS s = zphDbGetVersion(db, &word);
    // Closed before s is tested, so a failed query does not leave the database open.
    zphDbClose(db);
    if (s) return VkRaiseStatus(s);
    if (server.IsNull()) ServerVersion = word;
    *version = word;
    return 0;
}

// ---- Creation -----------------------------------------------------------------------

VKSTATUS VkTamselSession::CreateDatabase(const VkString& path, const VkString& server, VkDatabase* result) {
    return CreateDatabase(path, server, VkCreateDatabaseOptions(), result);
}

// Creation is first tried directly. Only an existing file together with the overwrite option leads
// to the longer route below; other errors are raised as they are. A null result is allowed and
// leaves the finished database closed.
VKSTATUS VkTamselSession::CreateDatabase(const VkString& path, const VkString& server,
                                         const VkCreateDatabaseOptions& options, VkDatabase* result) {
    if (!IsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    char full[256];
    if (VKSTATUS s = BuildNetPath(path, server, full)) return VkRaiseStatus(s);
    ZSTATUS made =
        zphDbCreate(full, 0, 0, options.GetCreateFlags(), options.GetEncryptionByte(), options.GetSizeLimitInBytes());
    if (made == 0) return FinishNewDatabase(path, server, full, options, result);
    if (ZERR(made) != ZERR_FILE_EXISTS || !options.GetOverwriteExistingFile()) return VkRaiseStatus(made);

    // Overwriting: the new database is made whole beside the old one, which it replaces
    // only then, so that a failure leaves the old database as it was.
    VkString beside = VkString::FromGMBCS((std::string(path.GetTextPtr(), path.GetByteCount()) + ".new").c_str());
    char besideFull[256];
    if (VKSTATUS s = BuildNetPath(beside, server, besideFull)) return VkRaiseStatus(s);
    if (ZSTATUS s = zphDbCreate(besideFull, 0, 1, options.GetCreateFlags(), options.GetEncryptionByte(),
                                options.GetSizeLimitInBytes()))
        return VkRaiseStatus(s);
    // Passing no result makes FinishNewDatabase delete its body, so the session does not hold the
    // file when it is moved into place. Its errors have already been raised.
    if (VKSTATUS s = FinishNewDatabase(beside, server, besideFull, options, nullptr)) return s;
    if (ZSTATUS s = zphDbReplace(besideFull, full)) {
        // The old database is still in place here, so only the new file is removed.
        zphDbDelete(besideFull);
        return VkRaiseStatus(s);
    }
    if (!result) return 0;
    VKSTATUS status = 0;
    // The body used for finishing was bound to the ".new" path, so a fresh one is opened under the
    // final path.
    auto* body = new VkDatabaseBody(this, path, server, &status);
    if (status == 0) status = body->Open(VKDB_OPEN_DEFAULT, nullptr);
    if (status) {
        delete body;
        return VkRaiseStatus(status);
    }
    return AttachNewBody(body, result);
}

// Expects the file to exist already. full must be the net path of the same path and server,
// because the body opens by the pair while the clean-up deletes by full.
VKSTATUS VkTamselSession::FinishNewDatabase(const VkString& path, const VkString& server, const char* full,
                                            const VkCreateDatabaseOptions& options, VkDatabase* result) {
    // A database that cannot be finished is deleted again, so that no half-made file
    // (one without its ACL or index) is left behind.
    auto unmake = [full](VkDatabaseBody* made, VKSTATUS s) {
        // The body goes first, so that its database is closed before the file is deleted. It may
        // be null when the failure came before a body was made.
        delete made;
        zphDbDelete(full);
        return VkRaiseStatus(s);
    };

    // Every new empty database gets the two server groups as managers.
    AclBlock acl;
    bool aclMade = zphAclCreate(&acl.handle) == 0;
    for (const char* group : {"LocalDomainServers", "OtherDomainServers"})
        aclMade = aclMade && zphAclAddEntry(acl.handle, group, 6, nullptr, 0x42) == 0;
    if (!aclMade) return unmake(nullptr, VKERR_CANNOT_CREATE_ACL);

    VKSTATUS status = 0;
    auto* body = new VkDatabaseBody(this, path, server, &status);
    // A failed open is reported with the same code as a failed ACL store, since the ACL cannot be
    // written without the open database.
    if (status == 0 && body->Open(VKDB_OPEN_DEFAULT, nullptr) != 0) status = VKERR_CANNOT_CREATE_ACL;
    if (status == 0 && zphAclStore(body->GetDatabaseHandle(true), acl.handle, 0, 1) != 0)
        status = VKERR_CANNOT_CREATE_ACL;
    if (status) return unmake(body, status);
    // The index is made only for local databases. With a server given, the option is passed over
    // without an error.
    if (options.GetCreateFTIndex() && server.IsNull()) {
        if (VKSTATUS s = body->CreateFTIndex(0x100, VkString(), nullptr)) return unmake(body, s);
    }
    if (result) return AttachNewBody(body, result);
    // Nobody asked for the handle, so the finished database is closed and stays on disk.
    delete body;
    return 0;
}

// Makes the copy by path, then adds the source's private notes through open handles to both
// databases. A result handle takes over the new database's open handle; with a null result it is
// closed.
VKSTATUS VkTamselSession::CopyDatabase(const VkString& sourcePath, const VkString& sourceServer, const VkString& path,
                                       const VkString& server, const VkCreateDatabaseOptions& options,
                                       VkDatabase* result, bool replica) {
    if (!IsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    char sourceFull[256], newFull[256];
    if (VKSTATUS s = BuildNetPath(sourcePath, sourceServer, sourceFull)) return VkRaiseStatus(s);
    if (VKSTATUS s = BuildNetPath(path, server, newFull)) return VkRaiseStatus(s);
    ZDBHANDLE source = 0;
    if (ZSTATUS s = zphDbOpenExtended(sourceFull, 1, 0, nullptr, &source)) return VkRaiseStatus(s);

    std::uint16_t mask = options.GetCopyDesignOnly() ? kDesignNotes : kAllNotes;
    // The replica flag is added to the caller's copy flags and does not replace them. The mask
    // above is chosen independently, so a replica can also be design-only.
    std::uint32_t flags = options.GetCopyFlags() | (replica ? ZDBCOPY_REPLICA : 0);
    ZDBHANDLE copy = 0;
    ZSTATUS s = zphDbCreateCopy(sourceFull, newFull, mask, options.GetSizeLimitInMB(), flags, &copy);
    // An existing target gets its own error code and is left alone.
    if (ZERR(s) == ZERR_FILE_EXISTS) {
        zphDbClose(source);
        return VkRaiseStatus(VKERR_PATH_EXISTS);
    }
    // Remembers that the file at newFull was made here. If creation itself failed, this stays
    // false and the clean-up below deletes nothing.
    bool created = s == 0;
    ZREPLICAINFO sourceInfo{}, copyInfo{};
    if (created) {
        s = zphDbGetReplicaInfo(source, &sourceInfo);
        // zphDbCopyNote needs the replica information of both sides, so it is read once before the
        // loop.
        if (s == 0) s = zphDbGetReplicaInfo(copy, &copyInfo);
    }
    if (created && s == 0) {
        // The private notes changed since the special time are copied one by one.
        ZTIME since{};
        zphTimeConstant(replica ? ZTIME_WILDCARD : ZTIME_MINIMUM, &since);
        ZIDTABLE table = 0;
        ZTIME until{};
        s = zphDbGetModifiedNotes(source, ZNOTE_CLASS_PRIVATE, &since, &table, &until);
        // Having no such notes is a normal outcome. No table is scanned or destroyed in that case.
        if (ZERR(s) == ZERR_NO_MODIFIED_NOTES) {
            s = 0;
        } else if (s == 0) {
            std::uint32_t id = 0;
            // The second argument is 1 to start the scan and 0 to continue it; a zero return ends
            // the loop.
            for (int more = zphIDScan(table, 1, &id); more; more = zphIDScan(table, 0, &id)) {
                s = zphDbCopyNote(source, copy, id, &sourceInfo, &copyInfo);
                // A skipped note does not stop the copy. Any other error leaves the loop but still
                // reaches the destruction of the table.
                if (ZERR(s) == ZERR_NOTE_SKIPPED) s = 0;
                if (s) break;
            }
            zphIDDestroy(table);
        }
    }
    zphDbClose(source);
    if (s) {
        // The new database is closed before its file is deleted. The source was closed above on
        // success and failure alike.
        if (copy) zphDbClose(copy);
        if (created) zphDbDelete(newFull);
        return VkRaiseStatus(ZERR(s));
    }
    if (!result) {
        zphDbClose(copy);
        return 0;
    }
    VKSTATUS status = 0;
    auto* body = new VkDatabaseBody(this, newFull, copy, &status);
    // The two failures differ in who owns the handle. A body whose constructor failed leaves it to
    // be closed here, while a complete body closes it when deleted. Closing it in both cases would
    // release it twice.
    if (status) {
        delete body;
        zphDbClose(copy);
    } else if ((status = Objects.AddObject(body)) != 0) {
        delete body;  // closes the new database
    }
    if (status) {
        // Either way the handle is closed by now, so the file can go.
        zphDbDelete(newFull);
        return VkRaiseStatus(status);
    }
    *result = body;
    return 0;
}

VKSTATUS VkTamselSession::CreateDatabaseCopy(const VkString& sourcePath, const VkString& sourceServer,
                                             const VkString& path, const VkString& server,
                                             const VkCreateDatabaseOptions& options, VkDatabase* result) {
    return CopyDatabase(sourcePath, sourceServer, path, server, options, result, false);
}

VKSTATUS VkTamselSession::CreateDatabaseCopy(const VkString& sourcePath, const VkString& sourceServer,
                                             const VkString& path, const VkString& server, VkDatabase* result) {
    return CopyDatabase(sourcePath, sourceServer, path, server, VkCreateDatabaseOptions(), result, false);
}

// Only the path and server are taken from source, so it needs a body but does not have to be open.
VKSTATUS VkTamselSession::CreateDatabaseCopy(const VkDatabase& source, const VkString& path, const VkString& server,
                                             const VkCreateDatabaseOptions& options, VkDatabase* result) {
    if (!source.GetBody()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    return CopyDatabase(source.GetFilepath(), source.GetServer(), path, server, options, result, false);
}

VKSTATUS VkTamselSession::CreateDatabaseCopy(const VkDatabase& source, const VkString& path, const VkString& server,
                                             VkDatabase* result) {
    // The check for a source without a body is made by the overload called here.
    return CreateDatabaseCopy(source, path, server, VkCreateDatabaseOptions(), result);
}

VKSTATUS VkTamselSession::CreateDatabaseReplica(const VkString& sourcePath, const VkString& sourceServer,
                                                const VkString& path, const VkString& server,
                                                const VkCreateDatabaseOptions& options, VkDatabase* result) {
    return CopyDatabase(sourcePath, sourceServer, path, server, options, result, true);
}

VKSTATUS VkTamselSession::CreateDatabaseReplica(const VkString& sourcePath, const VkString& sourceServer,
                                                const VkString& path, const VkString& server, VkDatabase* result) {
    return CopyDatabase(sourcePath, sourceServer, path, server, VkCreateDatabaseOptions(), result, true);
}

// Like the copy from a VkDatabase, but the final true makes CopyDatabase add the replica flag.
VKSTATUS VkTamselSession::CreateDatabaseReplica(const VkDatabase& source, const VkString& path, const VkString& server,
                                                const VkCreateDatabaseOptions& options, VkDatabase* result) {
    if (!source.GetBody()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    return CopyDatabase(source.GetFilepath(), source.GetServer(), path, server, options, result, true);
}

VKSTATUS VkTamselSession::CreateDatabaseReplica(const VkDatabase& source, const VkString& path, const VkString& server,
                                                VkDatabase* result) {
    return CreateDatabaseReplica(source, path, server, VkCreateDatabaseOptions(), result);
}

// Copies the template with its ACL and documents. With design inheritance, the copy also records
// the template's name, which is read before anything is created: a source that is not a template
// then leaves no file behind.
VKSTATUS VkTamselSession::CreateDatabaseFromTemplate(const VkString& templatePath, const VkString& templateServer,
                                                     const VkString& path, const VkString& server,
                                                     const VkCreateDatabaseOptions& options, VkDatabase* result) {
    if (!IsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    VkDatabase local;
    VkString templateName;
    bool inherit = options.GetInheritDesign();
    if (inherit) {
        VkDatabase source;
        if (VKSTATUS s = GetDatabase(templatePath, &source, templateServer)) return VkRaiseStatus(s);
        if (VKSTATUS s = source.Open()) return VkRaiseStatus(s);
        templateName = source.GetTemplateName();
        source.Close();
        if (templateName.IsNull()) return VkRaiseStatus(VKERR_NOT_A_TEMPLATE);
    }
    // Setting the template name needs a bound database, so local stands in when the caller wants
    // no handle. Without inheritance a null target is fine, and CopyDatabase closes the copy
    // itself.
    VkDatabase* target = result ? result : (inherit ? &local : nullptr);
    // The caller's options are const, so the forced settings go into a copy. Whatever the caller
    // chose, the ACL is copied and the mask becomes kAllNotes.
    VkCreateDatabaseOptions copy(options);
    copy.SetCopyACL(true);
    copy.SetCopyDesignOnly(false);
    if (VKSTATUS s = CopyDatabase(templatePath, templateServer, path, server, copy, target, false))
        return VkRaiseStatus(s);
    if (inherit) {
        if (VKSTATUS s = target->SetDesignTemplateName(templateName)) {
            // A copy that does not name its template is not the database asked for.
            target->Close();
            // The handle gives up its body before the file is deleted, so the caller's handle is
            // left unbound after this failure. The net path is built again because CopyDatabase
            // does not return it.
            target->ReleaseBody();
            char full[256];
            if (BuildNetPath(path, server, full) == 0) zphDbDelete(full);
            return VkRaiseStatus(s);
        }
        if (target == &local) local.Close();
    }
    return 0;
}

VKSTATUS VkTamselSession::CreateDatabaseFromTemplate(const VkString& templatePath, const VkString& templateServer,
                                                     const VkString& path, const VkString& server, VkDatabase* result) {
    return CreateDatabaseFromTemplate(templatePath, templateServer, path, server, VkCreateDatabaseOptions(), result);
}

VKSTATUS VkTamselSession::CreateDatabaseFromTemplate(const VkDatabase& source, const VkString& path,
                                                     const VkString& server, VkDatabase* result) {
    // GetFilepath and GetServer need a body, so this is tested before they are called.
    if (!source.GetBody()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    return CreateDatabaseFromTemplate(source.GetFilepath(), source.GetServer(), path, server, VkCreateDatabaseOptions(),
                                      result);
}
