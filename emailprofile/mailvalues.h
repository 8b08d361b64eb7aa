#pragma once
// The mail's own values in the component structure: which structure columns
// receive the sender, recipients, subject and dates (FieldMapping.xml beside
// the library), and the writing of those values into the structure.

#include <ctime>
#include <string>

#include "emailprofile/mailitem.h"
#include "platform/export.h"
#include "records/qvrcolumns.h"

namespace pvo::xml {
class Document;
}

namespace mabrick {

struct FieldMapping {
    std::string from = qvrcolumns::kFrom;
    std::string addressees = qvrcolumns::kAddressees;
    std::string otherRecipients = qvrcolumns::kOtherRecipients;
    std::string subject = qvrcolumns::kTitle;
    std::string sentDate = qvrcolumns::kSentDate;
    std::string receivedDate = qvrcolumns::kReceivedDate;
    // Not a column: the seconds a whole load of the form may take (LoadTimeout).
    int loadTimeout = 60;
};

// The folder of the component's own library file.
PVO_EXPORT std::string ComponentDirectory();

// The mapping of directory/FieldMapping.xml: each attribute of its element
// (From, Addressees, OtherRecipients, Subject, SentDate, ReceivedDate) names
// a column; a missing attribute, file or well-formed document gives the default.
// LoadTimeout beside them bounds a form's whole load, in seconds (1 to 86400;
// any other value gives 60).
PVO_EXPORT FieldMapping ReadFieldMapping(const std::string& directory);

// "yyyy-mm-ddThh:mm:ss" in local time, the time-zone text right after it.
PVO_EXPORT std::string DateTimeText(std::time_t t, const std::string& timeZone);

// Writes the mail's values into the Field elements of the structure's Fields
// element whose column the mapping names (the first matching rule only).
// Nothing is written for an attachment's profile. A value that cannot be
// read is skipped; nothing fails.
PVO_EXPORT void SetMailValues(pvo::xml::Document& structure, const MailItem& mail, bool bSend, bool bAttachment,
                              const std::string& timeZone, const FieldMapping& mapping, std::time_t now);

}  // namespace mabrick
