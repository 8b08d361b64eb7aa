#pragma once
// Databases: the handle and its shared body (open, close, identity, replica id, paths,
// properties), the creation options, replication file statistics and database arrays.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/objlist.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkstring.h"

class VkTamselSession;
class VkText;
class VkACL;
class VkNote;
class VkActions;
class VkNoteArray;
class VkNoteBody;
class VkViewFolder;
class VkForm;
class VkSubform;
class VkPage;
class VkSearchOptions;
class VkFormula;
class VkDatetime;

enum VKLOCALENCRYPTION : std::uint8_t {
    VKLOCALENCRYPTION_NONE = 0,
    VKLOCALENCRYPTION_SIMPLE = 1,
    VKLOCALENCRYPTION_MEDIUM = 2,
    VKLOCALENCRYPTION_STRONG = 3,
};

// Open options: 0x20000 stands for the session's default options; 0x10000 keeps note
// updates and deletes from committing; 0x80 asks the interface for the expanded path.
inline constexpr std::uint32_t VKDB_OPEN_DEFAULT = 0x20000;
inline constexpr std::uint32_t VKDB_OPEN_NO_COMMIT = 0x10000;
inline constexpr std::uint32_t VKDB_OPEN_EXPAND_PATH = 0x80;
inline constexpr std::uint32_t VKDB_OPEN_VALID = 0x000103BF;

class PVO_EXPORT VkCreateDatabaseOptions : public VkTamselClass {
public:
    VkCreateDatabaseOptions() = default;
    VkCreateDatabaseOptions(const VkCreateDatabaseOptions& other) = default;
    VkCreateDatabaseOptions& operator=(const VkCreateDatabaseOptions& other) = default;
    VKCLASSID GetClassID() const override { return VKCLASSID_CREATEDATABASEOPTIONS; }

    bool GetCopyACL() const { return (CopyFlags & 0x10) == 0; }
    bool GetCreateFTIndex() const { return (CopyFlags & 0x20) == 0; }
    bool GetPreserveNoteModifiedTime() const { return (CopyFlags & 0x200) != 0; }
    bool GetOverwriteExistingFile() const { return (OptionFlags & 0x1) != 0; }
    bool GetCopyDesignOnly() const { return (OptionFlags & 0x2) != 0; }
    bool GetInheritDesign() const { return (OptionFlags & 0x4) != 0; }
    VKLOCALENCRYPTION GetLocalEncryption() const { return static_cast<VKLOCALENCRYPTION>(EncryptionByte); }
    std::uint32_t GetSizeLimitInMB() const { return SizeLimitInMB; }

    void SetCopyACL(bool on) { CopyFlags = on ? (CopyFlags & ~0x10u) : (CopyFlags | 0x10u); }
    void SetCopyDesignOnly(bool on) { SetOption(0x2, on); }
    void SetOverwriteExistingFile(bool on) { SetOption(0x1, on); }

private:
    friend class VkTamselSession;
    void SetOption(std::uint16_t bit, bool on) {
        OptionFlags = static_cast<std::uint16_t>(on ? (OptionFlags | bit) : (OptionFlags & ~bit));
    }
    std::uint32_t GetCopyFlags() const { return CopyFlags; }
    std::uint16_t GetCreateFlags() const { return CreateFlags; }
    std::uint8_t GetEncryptionByte() const { return EncryptionByte; }
    std::uint32_t GetSizeLimitInBytes() const { return SizeLimitInMB << 20; }

    std::uint32_t CopyFlags = 0x20;
    std::uint16_t CreateFlags = 0;
    std::uint16_t OptionFlags = 4;
    std::uint8_t EncryptionByte = 0;
    std::uint32_t SizeLimitInMB = 0;
};

class PVO_EXPORT VkReplicationFileStatistics : public VkTamselClass {
public:
    explicit VkReplicationFileStatistics(const std::uint32_t* counters);
    VKCLASSID GetClassID() const override { return VKCLASSID_REPLICATIONFILESTATISTICS; }

    std::uint32_t GetTotalFiles() const { return Counters[0]; }
    std::uint32_t GetFilesCompleted() const { return Counters[1]; }
    std::uint32_t GetNoteObjectsAdded() const { return Counters[2]; }
    std::uint32_t GetNoteObjectsDeleted() const { return Counters[3]; }
    std::uint32_t GetNoteObjectsUpdated() const { return Counters[4]; }
    std::uint32_t GetSuccesses() const { return Counters[5]; }
    std::uint32_t GetFailures() const { return Counters[6]; }
    std::uint32_t GetNumberOfErrors() const { return Counters[7]; }

private:
    std::uint32_t Counters[8] = {};
};

class PVO_EXPORT VkFTIndexStatistics : public VkTamselClass {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_FTINDEXSTATISTICS; }
    std::uint32_t Counters[4] = {};
};

class PVO_EXPORT VkDatabaseArrayBody : public VkBody {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_DATABASEARRAYBODY; }
};

// No operation of the system makes a database array body: every array has none.
class PVO_EXPORT VkDatabaseArray : public VkSmartPtr {
public:
    VkDatabaseArray() = default;
    VkDatabaseArray(const VkDatabaseArray& other) = default;
    VkDatabaseArray& operator=(const VkDatabaseArray& other) {
        AssignHandle(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_DATABASEARRAY; }

private:
    VkDatabaseArray& operator=(VkDatabaseArrayBody* body) {
        VkSmartPtr::operator=(body);
        return *this;
    }
    VkDatabaseArrayBody* GetDatabaseArrayBody() const { return static_cast<VkDatabaseArrayBody*>(Body); }
};

class PVO_EXPORT VkDatabaseBody : public VkBody {
public:
    // From a path (closed); failures are reported through status.
    VkDatabaseBody(VkTamselSession* session, const VkString& path, const VkString& server, VKSTATUS* status,
                   const VkString* title = nullptr);
    // From an open C-interface database (open); failures through status.
    VkDatabaseBody(VkTamselSession* session, const char* fullPath, ZDBHANDLE handle, VKSTATUS* status);
    ~VkDatabaseBody() override;
    VkDatabaseBody(const VkDatabaseBody&) = delete;
    VkDatabaseBody& operator=(const VkDatabaseBody&) = delete;

    VKCLASSID GetClassID() const override { return VKCLASSID_DATABASEBODY; }
    VKSTATUS Close() override;

    VKSTATUS Open(std::uint32_t options, const VkString* userName);
    bool IsOpen() const { return DatabaseHandle != 0; }
    bool IsRemote();
    ZDBHANDLE GetDatabaseHandle(bool keep);
    const std::uint8_t* GetDatabaseID();
    VkString GetFilepath() const { return VkString::FromGMBCS(FilePath); }
    const char* GetFullPath() const { return FullPath; }
    VkString GetServer();
    const std::uint8_t* GetReplicaID();
    VKSTATUS SetReplicaID(const std::uint8_t* id);
    void SetSaveOption(bool on) { SaveOption = on; }
    bool GetSaveOption() const { return SaveOption; }
    bool IsNoCommit() const { return (StateFlags & kNoCommit) != 0; }
    // The update flag of note updates and deletes of this database (no-commit rule).
    std::uint16_t GetUpdateFlags() const { return IsNoCommit() ? 4 : 0; }
    std::uint32_t GetOpenOptions() const { return OpenOptions; }
    VkObjectList& GetOpenObjects() { return OpenObjects; }
    VKSTATUS CreateFTIndex(std::uint16_t options, const VkString& stopFile, VkFTIndexStatistics* statistics);

    // Properties kept in the information buffer.
    VkString GetTitle();
    VkString GetTemplateName();
    VkString GetCategories();
    VkString GetDesignTemplateName();
    VKSTATUS SetTitle(const VkString& title);
    VKSTATUS SetCategories(const VkText& categories);
    VKSTATUS SetTemplateName(const VkString& name);
    VKSTATUS SetDesignTemplateName(const VkString& name);
    VKSTATUS SetInfoField(std::uint16_t selector, const char* text);

    // The ACL object opened on this database (the ACL classes set and clear it).
    VkTamselClass* ACLObject = nullptr;  // the VkACL

    // Design notes by name and kind code (vkdesign.h); an empty pattern stands for the
    // kind's default. A name "Title | alias" is looked up by its title, "| alias" by the alias.
    VKSTATUS GetDesignNote(const VkString& name, std::uint32_t kind, VkNote* note, const VkString& pattern);
    bool HasDesignNote(const VkString& name, std::uint32_t kind, const VkString& pattern);
    VKSTATUS GetDesignNoteArray(std::uint32_t kind, VkNoteArray* array, const VkString& pattern, bool includePrivate);
    static VKSTATUS GetDefaultDesignFlags(std::uint32_t kind, VkString* out);
    static bool MatchDesignFlags(const VkString& flags, const VkString& any, const VkString& none, const VkString& all);
    // The notes the formula selects, of the options' kind and pattern, into the array;
    // 0xD000012F with an empty array when none.
    VKSTATUS Search(const VkFormula& formula, VkNoteArray* array, VkSearchOptions* options);
    VKSTATUS GetModifiedNoteObjects(const VkDatetime& since, VkNoteArray* array, std::uint32_t classMask,
                                    VkDatetime* until);
    // Binds the note to the special note of that class; 0xD000012F when there is none.
    VKSTATUS GetSpecialNote(std::uint16_t classWord, VkNote* note);
    VKSTATUS DeleteDesignNote(const VkString& name, std::uint32_t kind, const VkString& pattern);
    // Closes the note handle, clears it and deletes the note (no-commit rule).
    VKSTATUS DeleteNote(VkNote* note);
    // Copies a note of this or another database into this one under a new universal ID:
    // into the handle (open, not yet saved) or, without one, stored at once.
    VKSTATUS CopyNote(VkNote& source, VkNote* note);
    // The same, the copy sealed; option 0 or 1.
    VKSTATUS CreateEncryptedNote(VkNote& source, VkNote* note, std::uint32_t option);
    // The body for an open C-interface note of that kind code; null with *status set on
    // failure (the C-interface note is then still the caller's).
    VkNoteBody* CreateNoteBodyFromHandle(std::uint32_t kind, ZNOTEHANDLE note, VKSTATUS* status);
    // A new, open special note in the handle: class 2 (help-about) or 256 (help-using)
    // into a document or plain note handle, 16 (icon), 128, 2048 or 4096 into a plain one.
    VKSTATUS CreateSpecialNote(std::uint16_t noteClass, VkNote* note);
    // 0xC000003E when the database has a help-about document.
    VKSTATUS CreateHelpAboutDocument(VkNote* note);
    VKSTATUS CreateHelpUsingDocument(VkNote* note);
    // New forms, subforms and pages (toolkit/design/vkformbodies.cpp): into the handle
    // (open, not yet saved) or, without one, stored at once; a form needs a handle.
    VKSTATUS CreateForm(const VkString& name, VkForm* form);
    VKSTATUS CreateSubform(const VkString& name, VkSubform* subform);
    VKSTATUS CreatePage(const VkString& name, VkPage* page);
    // Writes the action bar into the shared-actions note, made when the database has
    // none; into the handle (open, not yet saved) or, without one, stored at once.
    VKSTATUS CreateSharedActions(VkActions& actions, VkNote* note);
    // Views and folders (vkdbview.cpp): sharing 0 shared, 1 private. With a handle the
    // new note is handed over open and is deleted at close unless it is saved first.
    VKSTATUS CreateView(const VkString& name, std::uint32_t sharing, VkViewFolder* view);
    VKSTATUS CreateFolder(const VkString& name, std::uint32_t sharing, VkViewFolder* folder);

private:
    VKSTATUS CreateViewNote(const VkString& name, std::uint32_t sharing, std::uint32_t* id);
    enum : std::uint16_t { kNoCommit = 0x0001, kClosing = 0x0002 };
    void RequireOpen() const;
    VkString GetInfoField(std::uint16_t selector);
    // Copies the buffer into the icon note's "$TITLE" when the note has one; failures
    // are ignored (the buffer is already stored).
    void MirrorInfoIntoIconNote(const char* info);
    VKSTATUS ParsePath();
    void ResetToConstructed();

    std::uint8_t DatabaseID[8] = {};
    ZDBHANDLE DatabaseHandle = 0;
    std::uint16_t StateFlags = 0;
    char FilePath[256] = {};
    char FullPath[256] = {};
    VkObjectList OpenObjects;
    std::uint32_t OpenOptions = 0;
    char Port[32] = {};
    std::uint8_t ReplicaID[8] = {};
    char Server[256] = {};
    bool SaveOption = true;
    VkString Title;
};

class PVO_EXPORT VkDatabase : public VkSmartPtr {
public:
    VkDatabase() = default;
    VkDatabase(const VkDatabase& other) = default;
    VkDatabase& operator=(const VkDatabase& other) {
        AssignHandle(other);
        return *this;
    }
    VkDatabase& operator=(VkDatabaseBody* body) {
        VkSmartPtr::operator=(body);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_DATABASE; }

    // Binds the handle to a new, closed body for path and server.
    VKSTATUS CreateBody(VkTamselSession* session, const VkString& path, const VkString& server);
    VkDatabaseBody* GetDatabaseBody() const { return static_cast<VkDatabaseBody*>(Body); }

    VKSTATUS Open();
    VKSTATUS Open(const VkString& userName);
    VKSTATUS Close();
    bool IsOpen() const;
    bool IsRemote() const;
    bool IsLocal() const { return !IsRemote(); }
    ZDBHANDLE GetDatabaseHandle(bool keep = true);
    const std::uint8_t* GetDatabaseID() const;
    VkString GetFilepath() const;
    VkString GetServer() const;
    const std::uint8_t* GetReplicaID() const;
    VKSTATUS SetReplicaID(const std::uint8_t* id);
    void SetSaveOption(bool on);

    // Bind a note handle to a note of this database without opening it.
    VKSTATUS GetNote(std::uint32_t noteID, VkNote* note);
    VKSTATUS GetNote(const ZUNID* unid, VkNote* note);
    // The same by universal ID, without the open test (the binding reports a closed
    // database itself).
    VKSTATUS GetNoteByUNID(const ZUNID* unid, VkNote* note);
    // Attaches the note handle to a note already open in the C interface.
    VKSTATUS GetNoteFromHandle(ZNOTEHANDLE handle, VkNote* note);
    // A new document (not stored until saved) attached to the handle.
    VKSTATUS CreateDocument(VkNote* note);
    // Closes the handle, deletes its note and clears the handle.
    VKSTATUS DeleteDocument(VkNote* note);

    // Design lookups: note handles of the matching class (VkForm, VkAgent, ... of vkdesign.h).
    VKSTATUS GetForm(const VkString& name, VkNote* form);
    VKSTATUS GetForm(const char* name, VkNote* form);
    VKSTATUS GetSubform(const VkString& name, VkNote* subform);
    VKSTATUS GetPage(const VkString& name, VkNote* page);
    VKSTATUS GetFrameset(const VkString& name, VkNote* frameset);
    VKSTATUS GetImage(const VkString& name, VkNote* image);
    VKSTATUS GetApplet(const VkString& name, VkNote* applet);
    VKSTATUS GetAgent(const VkString& name, VkNote* agent);
    // Every agent (the private ones too when asked); 0xD000012F when there is none.
    VKSTATUS GetAgents(VkNoteArray* agents, bool includePrivate = false);
    VKSTATUS GetNavigator(const VkString& name, VkNote* navigator);
    VKSTATUS GetOutline(const VkString& name, VkNote* outline);
    // kind: 0 any, 1 script, 2 Java (other values 0xC000001B).
    VKSTATUS GetScriptLibrary(const VkString& name, std::uint32_t kind, VkNote* library);
    VKSTATUS GetSharedActions(VkNote* note);
    VKSTATUS GetSharedField(const VkString& name, VkNote* field);
    bool FormExists(const VkString& name) const;
    bool ImageResourceExists(const VkString& name) const;
    bool SharedActionsExist() const;
    bool SharedFieldExists(const VkString& name) const;
    bool SubformExists(const VkString& name) const;
    bool ViewFolderExists(const VkString& name) const;
    VKSTATUS GetViewFolder(const VkString& name, VkNote* view);
    VKSTATUS CreateView(const VkString& name, std::uint32_t sharing, VkViewFolder* view = nullptr);
    VKSTATUS CreateFolder(const VkString& name, std::uint32_t sharing, VkViewFolder* folder = nullptr);
    // Every design note of a kind code into the array (0xD000012F when none).
    VKSTATUS GetDesignNoteArray(std::uint32_t kind, VkNoteArray* array, const VkString& pattern = VkString(),
                                bool includePrivate = false);
    // The notes of the class mask (documents by default) modified since a time.
    VKSTATUS GetModifiedNoteObjects(const VkDatetime& since, VkNoteArray* array, std::uint32_t classMask = 1,
                                    VkDatetime* until = nullptr);
    VKSTATUS GetModifiedNoteObjects(const VkString& since, VkNoteArray* array, std::uint32_t classMask = 1,
                                    VkDatetime* until = nullptr);
    VKSTATUS GetHelpAboutDocument(VkNote* note);
    VKSTATUS GetHelpUsingDocument(VkNote* note);
    VKSTATUS DeleteNote(VkNote* note);
    VKSTATUS DeleteForm(const VkString& name);
    VKSTATUS DeleteImageResource(const VkString& name);
    VKSTATUS DeleteSharedField(const VkString& name);
    VKSTATUS DeleteSubform(const VkString& name);
    VKSTATUS DeleteViewFolder(const VkString& name);
    VKSTATUS CreateEncryptedNote(VkNote& source, VkNote* note, std::uint32_t option = 1);
    VKSTATUS CreateHelpAboutDocument(VkNote* note);
    VKSTATUS CreateHelpUsingDocument(VkNote* note);
    VKSTATUS CreateSharedActions(VkActions& actions, VkNote* note = nullptr);
    VKSTATUS CreateForm(const VkString& name, VkForm* form);
    VKSTATUS CreateSubform(const VkString& name, VkSubform* subform = nullptr);
    VKSTATUS CreatePage(const VkString& name, VkPage* page = nullptr);

    // Reads the database's ACL into the caller's object; one at a time per database.
    VKSTATUS GetACL(VkACL* acl);

    VkString GetTitle() const;
    VkString GetTemplateName() const;
    VKSTATUS SetTitle(const VkString& title);
    VKSTATUS SetCategories(const VkText& categories);
    VKSTATUS SetTemplateName(const VkString& name);
    VKSTATUS SetDesignTemplateName(const VkString& name);

private:
    VkDatabaseBody* Checked() const;
};
