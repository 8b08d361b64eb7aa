/*
 * Declares the document handles and the body they share. A handle keeps the open mode and search
 * score while no body exists, passes them on when Open creates one, and forwards form and
 * recipient calls to the body. The body stores the items and decides from its memo type and open
 * mode whether it also opens and closes the database. The ValidateNoteType overloads keep notes of
 * other classes out, which the unchecked cast in GetDocumentBody depends on. Form and recipient
 * calls need an open note.
 */
#pragma once
// Documents: VkDocument is the note handle restricted to the data classes of a database;
// VkMailMessage adds the recipient lists of a memo, VkCalendarEntry is a document under
// its own name. VkDocumentBody records whether the document is a memo and whether it
// opens and closes its database itself.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vktext.h"

enum VKMAILMSGTYPE : std::int32_t {
    VKMAILMSGTYPE_MEMO = 5,
    VKMAILMSGTYPE_DOCUMENT = 6,
};

// The values index the recipient table in the source file, so they must stay consecutive from 0
// and in its order.
enum VKRECIPIENTTYPE : std::int32_t {
    VKRECIPIENTTYPE_PRIMARY = 0,
    VKRECIPIENTTYPE_CC = 1,
    VKRECIPIENTTYPE_BCC = 2,
};

// A mask of three class bits (0x0100, 0x0002 and 0x0001), tested with a bitwise and: one matching
// bit is enough.
inline constexpr std::uint16_t VKNOTECLASS_DOCUMENTS = 0x0103;

class VkForm;

class PVO_EXPORT VkDocumentBody : public VkNoteBody {
public:
    // Creates a new note. The outcome comes back through status, which must not be null because
    // the constructor reads it.
    VkDocumentBody(VkDatabaseBody* database, std::int32_t mailMessageType, VKSTATUS* status);
    VkDocumentBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status);
    ~VkDocumentBody() override;

    VKSTATUS Close() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_DOCUMENTBODY; }
    // True for a memo or for a nonzero open mode. OwnsDatabase returns the same answer, so a
    // change here also changes who opens and closes the database.
    bool KeepOnClose() const override { return MailMessageType == VKMAILMSGTYPE_MEMO || OpenMode != 0; }
    VKSTATUS Open(std::uint32_t flags) override;

    VKSTATUS GetForm(VkString* name);
    VKSTATUS SetForm(const VkString& name);
    VKSTATUS SetForm(const VkText& names);

    // Changing this on an open body changes what Close does with the database, because ownership
    // is worked out at each call and not remembered from Open.
    std::uint32_t OpenMode = 0;
    std::uint32_t FTSearchScore = 0;
    std::int32_t MailMessageType = VKMAILMSGTYPE_DOCUMENT;

private:
    bool OwnsDatabase() const { return KeepOnClose(); }
};

class PVO_EXPORT VkDocument : public VkNote {
public:
    VkDocument() = default;
    VkDocument(const VkDocument& other);
    // A null database leaves the handle unbound instead of failing.
    VkDocument(VkDatabaseBody* database, std::uint32_t noteID);
    VkDocument& operator=(const VkDocument& other);
    VkDocument& operator=(const VkNote& other);
    VkDocument& operator=(VkDocumentBody* body);
    VKCLASSID GetClassID() const override { return VKCLASSID_DOCUMENT; }

    VKSTATUS Open(std::uint32_t flags = 0);
    void ValidateNoteType(std::uint32_t noteType) const override;
    void ValidateNoteType(const VkNoteBody* body) const override;
    void ValidateNoteType(const VkNote& note) const override;

    // Sets the mode on the handle and on an existing body, so it works before and after Open.
    void SetOpenMode(std::uint32_t mode);
    // Sets the handle's score only; a body receives it when Open creates that body.
    void SetFTSearchScore(std::uint32_t score) { FTSearchScore = score; }
    std::uint32_t GetFTSearchScore() const { return FTSearchScore; }
    // Null while the handle has no body. The cast is unchecked and relies on the validation done
    // at assignment.
    VkDocumentBody* GetDocumentBody() const { return static_cast<VkDocumentBody*>(Body); }

    VKSTATUS GetForm(VkString* name);
    // The form named in "Form", looked up in the document's database; without "Form"
    // the handle is left without body and 0xD000012F returned.
    VKSTATUS GetForm(VkForm* form);
    VKSTATUS SetForm(const VkString& name);
    VKSTATUS SetForm(const VkText& names);

protected:
    VKSTATUS CheckDocument() const;

private:
    std::uint32_t OpenMode = 0;
    std::uint32_t FTSearchScore = 0;
};

class PVO_EXPORT VkMailMessage : public VkDocument {
public:
    VkMailMessage() = default;
    VkMailMessage(const VkMailMessage& other) = default;
    // Declaring this operator hides those of VkDocument; the using declaration below brings back
    // assignment from a plain note or a body.
    VkMailMessage& operator=(const VkMailMessage& other) {
        VkDocument::operator=(other);
        return *this;
    }
    using VkDocument::operator=;
    VKCLASSID GetClassID() const override { return VKCLASSID_MAILMESSAGE; }

    VKSTATUS GetRecipients(VkText* list) { return GetRecipients(VKRECIPIENTTYPE_PRIMARY, list); }
    VKSTATUS GetCC(VkText* list) { return GetRecipients(VKRECIPIENTTYPE_CC, list); }
    VKSTATUS GetBCC(VkText* list) { return GetRecipients(VKRECIPIENTTYPE_BCC, list); }
    // The text list overloads write the list as given, while the string overloads further down
    // split at commas first. Both replace the item's earlier content.
    VKSTATUS SetRecipients(const VkText& list) { return SetRecipients(VKRECIPIENTTYPE_PRIMARY, list); }
    VKSTATUS SetCC(const VkText& list) { return SetRecipients(VKRECIPIENTTYPE_CC, list); }
    VKSTATUS SetBCC(const VkText& list) { return SetRecipients(VKRECIPIENTTYPE_BCC, list); }
    // Names separated by commas; an empty piece is refused (0xC000001B) and nothing is written.
    VKSTATUS SetRecipients(const VkString& names) { return SetRecipients(VKRECIPIENTTYPE_PRIMARY, names); }
    VKSTATUS SetCC(const VkString& names) { return SetRecipients(VKRECIPIENTTYPE_CC, names); }
    VKSTATUS SetBCC(const VkString& names) { return SetRecipients(VKRECIPIENTTYPE_BCC, names); }

    VKSTATUS GetRecipients(VKRECIPIENTTYPE type, VkText* list);
    VKSTATUS SetRecipients(VKRECIPIENTTYPE type, const VkText& list);
    VKSTATUS SetRecipients(VKRECIPIENTTYPE type, const VkString& names);

private:
    VKSTATUS CheckRecipientHandle() const;
};

// Differs from VkDocument only in its class ID, which VkDocument's validation accepts, so entries
// and documents can be assigned to each other.
class PVO_EXPORT VkCalendarEntry : public VkDocument {
public:
    VkCalendarEntry() = default;
    VkCalendarEntry(const VkCalendarEntry& other) = default;
    VkCalendarEntry(VkDatabaseBody* database, std::uint32_t noteID) : VkDocument(database, noteID) {}
    VkCalendarEntry& operator=(const VkCalendarEntry& other) {
        VkDocument::operator=(other);
        return *this;
    }
    using VkDocument::operator=;
    VKCLASSID GetClassID() const override { return VKCLASSID_CALENDARENTRY; }
};

// The layer gives a calendar no operation of its own.
class PVO_EXPORT VkCalendar : public VkSmartPtr {
public:
    VkCalendar() = default;
    VkCalendar(const VkCalendar& other) = default;
    VkCalendar& operator=(const VkCalendar& other) {
        AssignHandle(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_CALENDAR; }
};
