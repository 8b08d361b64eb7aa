#pragma once
// The mail item the profile component reads: the members of the mail
// client's object model that the component uses (sender, current user,
// recipient lists and recipients with their address entries and list
// members, subject, dates). A member that cannot be read throws; a missing
// collection item is a null pointer.
//
// StoredMailItem holds the values itself; loadMailFile fills one from an
// RFC 822 file, with each address group ("Team: a@x, b@y;") as a recipient
// whose address entry has the group's members.

#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/export.h"

namespace mabrick {

class PVO_EXPORT MailUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Texts are UTF-8 copies; objects are shared, and live while a pointer does.
class PVO_EXPORT AddressEntry {
public:
    virtual ~AddressEntry();
    // The display name and the address ("joe@example.org").
    virtual std::string Name() const = 0;
    virtual std::string Address() const = 0;
    // The members of a distribution list; null when the entry has no member collection.
    virtual const std::vector<std::shared_ptr<AddressEntry>>* Members() const = 0;
};

class PVO_EXPORT Recipient {
public:
    virtual ~Recipient();
    virtual int Type() const = 0;  // 1 To, 2 CC, 3 BCC
    // As the address entry's.
    virtual std::string Name() const = 0;
    virtual std::string Address() const = 0;
    virtual std::shared_ptr<AddressEntry> GetAddressEntry() const = 0;  // null when none
};

class PVO_EXPORT MailItem {
public:
    virtual ~MailItem();
    // The sender's display name.
    virtual std::string SenderName() const = 0;
    virtual std::shared_ptr<Recipient> CurrentUser() const = 0;  // the session's user
    // The lists as display texts joined by "; "; the recipients one by one; the subject.
    virtual std::string To() const = 0;
    virtual std::string CC() const = 0;
    virtual std::string BCC() const = 0;
    virtual std::vector<std::shared_ptr<Recipient>> Recipients() const = 0;
    virtual std::string Subject() const = 0;
    // Seconds since 1970-01-01 UTC.
    virtual std::time_t SentOn() const = 0;
    virtual std::time_t ReceivedTime() const = 0;
};

// Values held as given; an unset optional reads as MailUnreadable.
struct PVO_EXPORT StoredAddressEntry : AddressEntry {
    std::optional<std::string> name, address;
    std::optional<std::vector<std::shared_ptr<AddressEntry>>> members;
    // The value, or MailUnreadable when unset.
    std::string Name() const override;
    std::string Address() const override;
    const std::vector<std::shared_ptr<AddressEntry>>* Members() const override { return members ? &*members : nullptr; }
};

struct PVO_EXPORT StoredRecipient : Recipient {
    int type = 1;
    std::optional<std::string> name, address;
    std::shared_ptr<AddressEntry> entry;
    // The value; an unset text throws MailUnreadable.
    int Type() const override { return type; }
    std::string Name() const override;
    std::string Address() const override;
    std::shared_ptr<AddressEntry> GetAddressEntry() const override { return entry; }
};

struct PVO_EXPORT StoredMailItem : MailItem {
    std::optional<std::string> senderName, to, cc, bcc, subject;
    std::shared_ptr<Recipient> currentUser;
    std::vector<std::shared_ptr<Recipient>> recipients;
    std::optional<std::time_t> sentOn, receivedTime;

    // The values; an unset one throws MailUnreadable (a null current user too).
    std::string SenderName() const override;
    std::shared_ptr<Recipient> CurrentUser() const override;
    std::string To() const override;
    std::string CC() const override;
    std::string BCC() const override;
    std::vector<std::shared_ptr<Recipient>> Recipients() const override { return recipients; }
    std::string Subject() const override;
    std::time_t SentOn() const override;
    std::time_t ReceivedTime() const override;
};

// A mail item from an RFC 822 file: the sender's display name (else its
// address), the To, Cc and Bcc lists as display texts joined by "; ", one
// recipient per address or group, the subject, the Date as the sent time and
// the date of the newest Received header (else the Date) as the received
// time. The current user is the one given. Throws std::runtime_error when
// the file cannot be read as a message. path: a file of this machine; the user's name and
// address are copied into the item, which the caller then shares.
PVO_EXPORT std::shared_ptr<StoredMailItem> loadMailFile(const std::string& path, const std::string& userName,
                                                        const std::string& userAddress);

}  // namespace mabrick
