/*
 * Keeps settings and results in small value classes, each of which reports its own class ID
 * through an override. Only the registration options can be changed through public members: text
 * setters replace a string, and flag setters turn bits on or off in one shared 16-bit word. The
 * replication, statistics and ID file classes offer getters alone, so a fresh object reads as
 * empty or zero. The administration process and the message queue come in pairs, a counted body
 * and a smart pointer that casts its base pointer to that body type.
 */
#pragma once
// Option and statistics records of session-level tasks (registration, replication, the
// administration process, ID files, certifiers, full-text search). The library fills
// none of them itself; they keep their fields and members for callers.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vkstring.h"
#include "toolkit/cppapi/vktext.h"

// The fixed underlying type lets these enums hold any 16-bit value although no value is named.
enum VKIDTYPE : std::uint16_t {};
enum VKMAILPROGRAM : std::uint16_t {};

class PVO_EXPORT VkRegistrationOptions : public VkTamselClass {
public:
    // Bits of the one Flags word. VK_FLAG pastes a k before its argument, so a constant's name
    // must match its getter and setter.
    enum : std::uint16_t {
        kCreateIDFile = 0x0001,
        kCreateNorthAmericanID = 0x0002,
        kCreateMailDatabase = 0x0004,
        kCreateAddressBookEntry = 0x0008,
        kOverwriteIDFile = 0x0010,
        kOverwriteAddressBook = 0x0020,
        kSaveIDInFile = 0x0040,
        kSaveIDInAddressBook = 0x0200,
        kCreateMailDatabaseUsingAdminp = 0x0800,
        kSaveInternetPassword = 0x1000,
    };
    VKCLASSID GetClassID() const override { return VKCLASSID_REGISTRATIONOPTIONS; }

// The argument serves as field name and as part of both method names, so a field must be spelled
// exactly like it. The setter assigns and then yields 0 through the comma operator, so it reports
// no failure by status.
#define VK_TEXT_FIELD(Name)                     \
    VkString Get##Name() const { return Name; } \
    VKSTATUS Set##Name(const VkString& v) { return Name = v, 0; }
    VK_TEXT_FIELD(Administrator)
    VK_TEXT_FIELD(Comment)
    VK_TEXT_FIELD(Country)
    VK_TEXT_FIELD(ForwardingAddress)
    VK_TEXT_FIELD(LocalAdministrator)
    VK_TEXT_FIELD(Location)
    VK_TEXT_FIELD(MailFilepath)
    VK_TEXT_FIELD(MailServer)
    VK_TEXT_FIELD(NetworkName)
    VK_TEXT_FIELD(OrganizationUnit)
    VK_TEXT_FIELD(Password)
    VK_TEXT_FIELD(ProfileNames)
    VK_TEXT_FIELD(RegistrationServer)
    VK_TEXT_FIELD(Title)
#undef VK_TEXT_FIELD
    std::uint32_t GetIDType() const { return IDType; }
    // The field has 16 bits and is widened on return, so the result never exceeds 65535.
    std::uint32_t GetMailProgram() const { return MailProgram; }
    std::uint32_t GetMinPasswordLength() const { return MinPasswordLength; }

// The setters take an int, and anything but zero turns the bit on.
#define VK_FLAG(Name)                                         \
    bool Get##Name() const { return (Flags & k##Name) != 0; } \
    void Set##Name(int on) { SetFlag(k##Name, on != 0); }
    VK_FLAG(CreateIDFile)
    VK_FLAG(CreateNorthAmericanID)
    VK_FLAG(CreateAddressBookEntry)
    VK_FLAG(OverwriteIDFile)
    VK_FLAG(OverwriteAddressBook)
    VK_FLAG(SaveIDInFile)
    VK_FLAG(SaveIDInAddressBook)
    VK_FLAG(SaveInternetPassword)
#undef VK_FLAG
    bool GetCreateMailDatabase() const { return (Flags & kCreateMailDatabase) != 0; }
    bool GetCreateMailDatabaseUsingAdminp() const { return (Flags & kCreateMailDatabaseUsingAdminp) != 0; }
    // At most one of the two ways of making the mail database is set.
    void SetCreateMailDatabase(int on) {
        // Turning one way on clears the other: with Flags at 0x0800, passing 1 gives 0x0804 and
        // then 0x0004. Turning it off leaves the other bit as it was.
        SetFlag(kCreateMailDatabase, on != 0);
        if (on) SetFlag(kCreateMailDatabaseUsingAdminp, false);
    }
    void SetCreateMailDatabaseUsingAdminp(int on) {
        SetFlag(kCreateMailDatabaseUsingAdminp, on != 0);
        if (on) SetFlag(kCreateMailDatabase, false);
    }

private:
    void SetFlag(std::uint16_t bit, bool on) {
        // Both operands are promoted to int, and ~bit sets the high bits, so the result is cast
        // back to 16 bits. Clearing 0x0004 in 0x0005 leaves 0x0001.
        Flags = static_cast<std::uint16_t>(on ? (Flags | bit) : (Flags & ~bit));
    }
    std::uint16_t GetFlags() const { return Flags; }

    VkString Administrator, Comment, Country;
    // Zero means that every option starts switched off.
    std::uint16_t Flags = 0;
    VkString ForwardingAddress;
    std::uint16_t IDType = 0;
    VkString LocalAdministrator, Location, MailFilepath;
    std::uint16_t MailProgram = 0;
    VkString MailServer;
    std::uint16_t MinPasswordLength = 0;
    VkString NetworkName, OrganizationUnit, Password, ProfileNames, RegistrationServer, Title;
};

class PVO_EXPORT VkReplicationOptions : public VkTamselClass {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_REPLICATIONOPTIONS; }
    VkText GetFileList() const { return FileList; }
    VkString GetPort() const { return Port; }
    // Tests a single bit of a word that starts at zero, so a new record answers false.
    bool GetCloseSession() const { return (Flags & 0x40) != 0; }

private:
    VkText FileList;
    VkString Port;
    std::uint32_t Flags = 0;
};

class PVO_EXPORT VkReplicationStatistics : public VkTamselClass {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_REPLICATIONSTATISTICS; }
    // The statistics object is built from the eight counters on each call, as is the one for sent
    // data.
    VkReplicationFileStatistics GetReceivedStatistics() const { return VkReplicationFileStatistics(Received); }
    VkReplicationFileStatistics GetSentStatistics() const { return VkReplicationFileStatistics(Sent); }
    std::uint32_t GetStubsInitialized() const { return StubsInitialized; }
    std::uint32_t GetTotalUnreadExchanges() const { return TotalUnreadExchanges; }
    std::uint32_t GetNumberOfErrors() const { return NumberOfErrors; }
    std::uint32_t GetLastError() const { return LastError; }

private:
    std::uint32_t Received[8] = {};
    std::uint32_t Sent[8] = {};
    std::uint32_t StubsInitialized = 0;
    std::uint32_t TotalUnreadExchanges = 0;
    std::uint32_t NumberOfErrors = 0;
    std::uint16_t LastError = 0;
};

class PVO_EXPORT VkIDFile : public VkTamselClass {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_IDFILE; }
    VkString GetFilepath() const { return Filepath; }

private:
    VkString Filepath;
};

class PVO_EXPORT VkCertifier : public VkTamselClass {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_CERTIFIER; }

protected:
    void* GetCertifierContext() const { return Context; }

private:
    // The class declares no destructor that releases this pointer, so the context's lifetime is
    // not managed here.
    void* Context = nullptr;
};

class PVO_EXPORT VkFTSearchOptions : public VkTamselClass {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_FTSEARCHOPTIONS; }

private:
    std::uint32_t GetOptions() const { return Options; }
    [[maybe_unused]] std::uint16_t Unused = 0;
    std::uint32_t Options = 0;
};

class PVO_EXPORT VkAdministrationProcessBody : public VkBody {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_ADMINISTRATIONPROCESSBODY; }
};

class PVO_EXPORT VkAdministrationProcess : public VkSmartPtr {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_ADMINISTRATIONPROCESS; }

private:
    VkAdministrationProcessBody* GetAdministrationProcessBody() const {
        // The cast is not checked at run time, so this handle must hold only an administration
        // process body. The message queue's handle below relies on the same rule for its own body
        // type.
        return static_cast<VkAdministrationProcessBody*>(Body);
    }
};

class PVO_EXPORT VkMessageQueueBody : public VkBody {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_MESSAGEQUEUEBODY; }
};

class PVO_EXPORT VkMessageQueue : public VkSmartPtr {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_MESSAGEQUEUE; }

private:
    VkMessageQueueBody* GetMessageQueueBody() const { return static_cast<VkMessageQueueBody*>(Body); }
};
