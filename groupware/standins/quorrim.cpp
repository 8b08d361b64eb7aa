// Linking of the records of one groupware document: the document's record refers to
// the records of its attachments.
#include <string>

#include "groupware/standins/molmodules.h"
#include "platform/connector/rz.h"
#include "platform/win32/debugout.h"
#include "repository/oxbyrecords.h"
#include "repository/pvosession.h"

// Fewer than two ids are refused, since a document's record without a part's record leaves nothing
// to link.
int OxbyMolLink(QzInfostruct* record, int count, std::int32_t* recordIds) {
    auto debug = [](const std::string& line) { pvo::win32::OutputDebugString("molB: " + line + "\n"); };
    if (!record || !recordIds || count < 2) return -1;
    try {
        RzDatastoreJop user;
        user.connect(record->server, record->user, record->password, RzString(""));
        Pvosession session;
        if (Oxbylogon(&user, session) != 0) {
            debug("cannot log on to the records server");
            return -1;
        }
        // With the ids 11, 12, 20 and count 3, record 20 is the document, and the first two
        // entries, 11 and 12, are the records it is linked to. The order of the array therefore
        // carries meaning.
        int rc = OxbyxReference(session, recordIds[count - 1], count - 1, recordIds);
        Oxbylogoff(session);
        user.disconnect();
        if (rc != 0) debug("the cross-references failed (" + std::to_string(rc) + ")");
        return rc == 0 ? 0 : -1;
    } catch (const std::exception& e) {
        debug(std::string("failure: ") + e.what());
    }
    return -1;
}
