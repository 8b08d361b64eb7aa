#pragma once
// Library start-up and shutdown, and the session: the caller's entry to the object layer.

#include <cstdint>
#include <memory>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/objlist.h"
#include "toolkit/cppapi/vkstring.h"
#include "toolkit/cppapi/vktext.h"

class VkDatetime;
class VkDatabase;
class VkCreateDatabaseOptions;
class VkDocument;

inline constexpr std::uint32_t VK_API_VERSION = 220124;

// Counted: each VkInit needs one VkTerm. The outermost VkTerm deletes every object still
// alive and returns 0xD0000130 when there were any.
PVO_EXPORT VKSTATUS VkInit(std::uint32_t version);
PVO_EXPORT VKSTATUS VkTerm();
PVO_EXPORT bool VkIsInitialized();
PVO_EXPORT std::uint32_t VkGetAPILibraryVersion();
// Makes the next VkTerm run in full whatever the nesting (the last-resort handlers).
PVO_EXPORT void VkForceTerm();

using VkGraphicHandler = VKSTATUS (*)(void* context);

class PVO_EXPORT VkTamselSession : public VkTamselClass {
public:
    VkTamselSession();
    ~VkTamselSession() override;
    VkTamselSession(const VkTamselSession&) = delete;
    VkTamselSession& operator=(const VkTamselSession&) = delete;

    // Never on the live-object list: plain blocks of the library-wide allocator.
    static void* operator new(std::size_t size);
    static void operator delete(void* block);

    VKCLASSID GetClassID() const override { return VKCLASSID_TAMSELSESSION; }

    VKSTATUS Init(int argc, char** argv);
    VKSTATUS Init(int startInterface);
    VKSTATUS Init(const char* directory);
    VKSTATUS InitThread();
    bool IsInitialized() const { return (Flags & (kInitialized | kThreadInitialized)) != 0; }
    VKSTATUS Term(bool reportLeaks);
    VKSTATUS TermThread();

    std::uint32_t GetLibraryVersion() const { return LibraryVersion; }
    VkString GetUserName();
    VkString GetPort() const { return Port ? *Port : VkString(); }
    VKSTATUS SetPort(const VkString& port);
    VkText GetPorts();
    VkString GetEnvironmentString(const VkString& name);
    VKSTATUS SetEnvironmentString(const VkString& name, const VkString& value);
    VkString GetDataDirectory();
    std::uint32_t GetDefaultOpenOptions() const;
    VkDatetime GetCurrentDatetime() const;
    VkGraphicHandler GetGraphicHandler() const;
    // The callback the rich-text reader asks about damaged rich text (null: none).
    void SetGraphicHandler(VkGraphicHandler handler) { GraphicHandler = handler; }
    VKSTATUS GetCanonicalName(const VkString* name, VkString* out);
    VKSTATUS GetAbbreviatedName(const VkString* name, VkString* out);
    // A C-interface status, not raised.
    VKSTATUS BuildNetPath(const VkString& path, const VkString& server, char* buffer);
    VKSTATUS AddObjectToList(VkTamselClass* object);

    // From the names database: the current location's document (0xD000012F when there
    // is none), the mail server it names, and whether this machine is a server.
    VKSTATUS GetLocationDocument(VkDocument* document);
    VkString GetMailServer();
    bool IsServer();

    // Databases: binding a handle, the server's version word, and creation (empty, as a
    // copy, as a replica, from a template). A result handle, when given, gets the new
    // database open; otherwise it is closed again.
    VKSTATUS GetDatabase(const VkString& path, VkDatabase* database, const VkString& server = VkString());
    VKSTATUS GetDatabase(const char* path, VkDatabase* database, const VkString& server = VkString());
    VKSTATUS GetDatabaseFromHandle(ZDBHANDLE handle, VkDatabase* database);
    VKSTATUS GetServerVersion(std::uint16_t* version, const VkString& server = VkString());
    VKSTATUS CreateDatabase(const VkString& path, const VkString& server, VkDatabase* result);
    VKSTATUS CreateDatabase(const VkString& path, const VkString& server, const VkCreateDatabaseOptions& options,
                            VkDatabase* result);
    VKSTATUS CreateDatabaseCopy(const VkDatabase& source, const VkString& path, const VkString& server,
                                VkDatabase* result);
    VKSTATUS CreateDatabaseCopy(const VkDatabase& source, const VkString& path, const VkString& server,
                                const VkCreateDatabaseOptions& options, VkDatabase* result);
    VKSTATUS CreateDatabaseCopy(const VkString& sourcePath, const VkString& sourceServer, const VkString& path,
                                const VkString& server, VkDatabase* result);
    VKSTATUS CreateDatabaseCopy(const VkString& sourcePath, const VkString& sourceServer, const VkString& path,
                                const VkString& server, const VkCreateDatabaseOptions& options, VkDatabase* result);
    VKSTATUS CreateDatabaseReplica(const VkDatabase& source, const VkString& path, const VkString& server,
                                   VkDatabase* result);
    VKSTATUS CreateDatabaseReplica(const VkDatabase& source, const VkString& path, const VkString& server,
                                   const VkCreateDatabaseOptions& options, VkDatabase* result);
    VKSTATUS CreateDatabaseReplica(const VkString& sourcePath, const VkString& sourceServer, const VkString& path,
                                   const VkString& server, VkDatabase* result);
    VKSTATUS CreateDatabaseReplica(const VkString& sourcePath, const VkString& sourceServer, const VkString& path,
                                   const VkString& server, const VkCreateDatabaseOptions& options, VkDatabase* result);
    VKSTATUS CreateDatabaseFromTemplate(const VkDatabase& source, const VkString& path, const VkString& server,
                                        VkDatabase* result);
    VKSTATUS CreateDatabaseFromTemplate(const VkString& templatePath, const VkString& templateServer,
                                        const VkString& path, const VkString& server, VkDatabase* result);
    VKSTATUS CreateDatabaseFromTemplate(const VkString& templatePath, const VkString& templateServer,
                                        const VkString& path, const VkString& server,
                                        const VkCreateDatabaseOptions& options, VkDatabase* result);
    VkObjectList& GetObjectList() { return Objects; }

    // The session's copy of the throw mode: it follows the global mode whenever that
    // changed since the session last looked.
    bool GetThrowMode();
    void SetThrowMode(bool on);

private:
    enum : std::uint16_t {
        kInitialized = 0x0001,
        kThreadInitialized = 0x0002,
        kStartedInterface = 0x0004,
        kIsServer = 0x0008,
        kIsServerKnown = 0x0010,
    };
    VKSTATUS Init(std::uint32_t version, int argc, char** argv, bool startInterface, const char* directory);
    void RequireInitialized() const;
    VKSTATUS NameForm(bool canonical, const VkString* name, VkString* out);
    VKSTATUS CopyDatabase(const VkString& sourcePath, const VkString& sourceServer, const VkString& path,
                          const VkString& server, const VkCreateDatabaseOptions& options, VkDatabase* result,
                          bool replica);
    // The ACL and index of a database just made at full; a failure deletes it again.
    VKSTATUS FinishNewDatabase(const VkString& path, const VkString& server, const char* full,
                               const VkCreateDatabaseOptions& options, VkDatabase* result);
    VKSTATUS AttachNewBody(class VkDatabaseBody* body, VkDatabase* result);
    void FreeCaches();
    // Drops the ports that the location document lists in "DisabledPorts".
    void RemoveDisabledPorts(VkText* ports);

    std::uint32_t DefaultOpenOptions = 0;
    char* DataDirectory = nullptr;
    std::uint16_t Flags = 0;
    std::uint32_t LibraryVersion = VK_API_VERSION;
    std::uint16_t ServerVersion = 0;
    std::unique_ptr<VkString> Port;  // no body outside Init and Term
    VkObjectList Objects;
    VkGraphicHandler GraphicHandler = nullptr;
    bool ThrowMode = false;
    std::uint32_t SeenSequence = 0;
    char* UserName = nullptr;
};

class PVO_EXPORT VkInternational : public VkTamselClass {
public:
    VkInternational() = default;
    explicit VkInternational(const ZINTL& record) { SetFormatRecord(record); }
    VKCLASSID GetClassID() const override { return VKCLASSID_INTERNATIONAL; }

    void SetFormatRecord(const ZINTL& record) {
        Record = record;
        Valid = true;
    }
    const ZINTL* GetFormatRecord() const;
    bool IsValid() const { return Valid; }
    // Bit 0x4000 of the "Preferences" setting.
    bool IsRightToLeft() const;

private:
    ZINTL Record{};
    bool Valid = false;
};
