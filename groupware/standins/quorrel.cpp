// Declaration of one stored groupware item as a record, and its undoing, over the
// project's own record declaration and its wizard.
#include <cctype>
#include <memory>
#include <string>

#include "groupware/standins/molmodules.h"
#include "platform/connector/rz.h"
#include "platform/win32/debugout.h"
#include "platform/xml/dom.h"
#include "records/pvoxml.h"
#include "repository/oxbycfg.h"
#include "repository/oxbydeclare.h"
#include "repository/oxbyrecords.h"
#include "repository/pvosession.h"
#include "security/rzpvosecurity.h"

namespace {

const char* const kTag = "molA: ";

void debug(const std::string& line) { pvo::win32::OutputDebugString(kTag + line + "\n"); }

// The record of the declaration running now, for the wizard's fill-values callback.
thread_local const QzInfostruct* current = nullptr;

// The cast to unsigned char matters for bytes above 127: tolower is undefined for negative values
// other than EOF.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The records attributes of the document go into the profile fields of the same column
// that neither the item's attributes nor the user filled.
int fillRecordsAttributes(std::string& profileXml) {
    // Outside a running declaration there is nothing to fill in, and the profile stays as it is.
    // Only XML that cannot be read gives -1.
    if (!current) return 0;
    pvo::xml::Document doc;
    if (!loadXMLstring(doc, profileXml) || doc.documentElement().isNull()) return -1;
    pvo::xml::NodeList fields = doc.documentElement().childNodes();
    bool changed = false;
    const AttributeNode* a = current->molAttributes;
    // The walk stops at the count or at the end of the list, whichever comes first, so a count
    // larger than the list does no harm.
    for (std::int32_t n = 0; n < current->molAttributeCount && a; ++n, a = a->next) {
        if (a->value.str().empty()) continue;
        for (std::size_t i = 0; i < fields.length(); ++i) {
            pvo::xml::Node field = fields.item(i);
            // A field that already has text is passed over. This also settles duplicates: a second
            // attribute for the same column finds the first field filled and takes the next empty
            // one, or is dropped when there is none.
            if (field.type() != pvo::xml::NodeType::Element || !field.text().empty()) continue;
            std::optional<std::string> column = field.attribute("FlPlnCmpntAttrDefColNm");
            // Both names are lowered, so an attribute Doc_Name matches a column DOC_NAME.
            if (!column || lower(*column) != lower(a->name.str())) continue;
            field.setText(a->value.str());
            changed = true;
            break;
        }
    }
    // The XML is written out again only after a change, so an untouched profile keeps its exact
    // text.
    if (changed) profileXml = doc.xml();
    return 0;
}

void connect(RzDatastoreJop& datastore, const QzInfostruct* record) {
    datastore.connect(record->server, record->user, record->password, RzString(""));
}

}  // namespace

// Logs on with the record's own values, loads the stored item, opens a records session on that
// connection and runs the declaration with the item and the configured document id. Exceptions are
// turned into a debug line and -1.
int OxbyMolDeclare(QzInfostruct* record) {
    if (!record || record->itemPid.str().empty()) return -1;
    try {
        RzDatastoreJop user;
        connect(user, record);
        std::unique_ptr<RzDDO> item(user.createDDO(record->itemPid));
        item->retrieve();
        Pvosession session;
        if (Oxbylogon(&user, session) != 0) {
            debug("cannot log on to the records server");
            return -1;
        }
        OxbycfgInfo2_t ids;
        int rc = GetOxbycfgInfo2(session, ids);
        std::int32_t id = 0;
        if (rc == 0) {
            // The callback is passed as a plain function with no argument for the record, so the
            // record reaches it through this thread-local pointer. It is set just around the call;
            // the handlers below reset it as well, because the call may be left by an exception
            // and the pointer must not outlive the record.
            current = record;
            rc = Oxbydeclare(&user, session, 1, item.get(), ids.QzDocumentID, fillRecordsAttributes, id);
            current = nullptr;
        } else {
            debug("cannot read the record definitions");
        }
        // Session and connection are closed before the result is looked at, so cancelling and
        // failing take the same way out as success.
        Oxbylogoff(session);
        user.disconnect();
        if (rc == -2) return -2;
        // A zero rc alone is not enough: without a positive id there is no record to return, and
        // rc 0 with id 0 still gives -1.
        if (rc != 0 || id <= 0) {
            debug("the declaration failed (" + std::to_string(rc) + ")");
            return -1;
        }
        debug("declared record " + std::to_string(id));
        return id;
    } catch (const RzException& e) {
        current = nullptr;
        debug(std::string("connector error: ") + e.what());
    } catch (const std::exception& e) {
        current = nullptr;
        debug(std::string("failure: ") + e.what());
    }
    return -1;
}

// Works in two stages: the item and its ACLs go first, in one administrator transaction, and then
// the record is unregistered over the user's connection. A failure in the first stage skips the
// second, so the record stays registered while its item exists.
int OxbyMolUndeclare(QzInfostruct* record, std::int32_t recordId) {
    if (!record) return -1;
    bool done = true;
    try {
        RzDatastoreJop user;
        connect(user, record);
        // The item's made ACLs may shut its owner out: the administrator deletes it.
        OxbycfgInfo_t config;
        if (GetOxbycfgInfo(&user, config) != 0) throw std::runtime_error("no product configuration");
        RzDatastoreJop admin;
        admin.connect(record->server, RzString("pvoadmin"), config.PvoPwd, RzString(""));
        admin.startTransaction();
        // Deletion and ACL release stand or fall together. When Release reports an error, the
        // exception leads to the rollback, which takes the deletion back too, and the rethrow lets
        // the outer handlers log it and set the result to -1.
        try {
            std::unique_ptr<RzDDO> item(admin.createDDO(record->itemPid));
            item->retrieve();
            item->del();
            if (RzPvoSecurity(&admin).Release(item.get()) != 0) throw std::runtime_error("the ACLs stay");
            admin.commit();
        } catch (...) {
            admin.rollback();
            throw;
        }
        admin.disconnect();
        // An id of 0 or less means there is no record to unregister, and removing the item is then
        // the whole task. The item's deletion is already committed here, so a failure now gives -1
        // with the item gone.
        if (recordId > 0 && kintrel::forceUnregisterRecord(&user, recordId) != 0) {
            debug("cannot unregister record " + std::to_string(recordId));
            done = false;
        }
        user.disconnect();
    } catch (const RzException& e) {
        debug(std::string("connector error: ") + e.what());
        done = false;
    } catch (const std::exception& e) {
        debug(std::string("failure: ") + e.what());
        done = false;
    }
    return done ? 0 : -1;
}
