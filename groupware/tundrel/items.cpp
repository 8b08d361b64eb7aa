/*
 * Stores the shared record as one repository item with its attributes and parts, deletes such an
 * item again, and finds the MIME type for a part's suffix. Creating and deleting each open their
 * own connection from the record's logon values and run inside a common wrapper that turns
 * exceptions into debug output and -1. Creation also writes to the record: the id of the pym MIME
 * type, the upper-cased part types and, once the item is added, its item id. Deletion depends on
 * that item id.
 */
#include "groupware/tundrel/tundrel.h"

#include <cctype>
#include <memory>
#include <string>

#include "platform/win32/debugout.h"
#include "repository/oxbystate.h"

namespace {

const char* const kTag = "modD: ";
const char* const kPymMimeType = "application/pym";

void debug(const std::string& line) { pvo::win32::OutputDebugString(kTag + line + "\n"); }

// The cast keeps bytes above 127 from reaching toupper as negative values, for which it is
// undefined.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Frees the elements and then the collection itself. Positions start at 1, and going from the last
// to the first means that a removal does not shift the ones still to come.
void deleteListed(rzCollection* list) {
    if (!list) return;
    for (std::int32_t i = list->count(); i >= 1; --i) delete list->removeElementAt(i);
    delete list;
}

// Whole entries of a "," separated list, compared upper-cased: "DOC" is not in "DOCX".
bool listHolds(const std::string& list, const std::string& suffix) {
    // Only the list is upper-cased here, so the caller must pass suffix in upper case. For "doc,
    // docx" the entries are "DOC" and " DOCX"; blanks around an entry are cut before comparing.
    std::string entries = upper(list);
    std::size_t start = 0;
    // The last entry sets start to one past the size and so ends the loop. An empty list makes one
    // pass with an empty entry, which matches nothing.
    while (start <= entries.size()) {
        std::size_t end = entries.find(',', start);
        if (end == std::string::npos) end = entries.size();
        std::string entry = entries.substr(start, end - start);
        std::size_t first = entry.find_first_not_of(' '), last = entry.find_last_not_of(' ');
        if (first != std::string::npos && entry.substr(first, last - first + 1) == suffix) return true;
        start = end + 1;
    }
    return false;
}

void connect(RzDatastoreJop& datastore, const QzInfostruct* record) {
    RzEnvironment::setSubSystem(1);
    datastore.connect(record->server, record->user, record->password, RzString(""));
}

// Runs one item operation; every connector failure gives -1.
template <class Body>
int itemOperation(const char* function, Body&& body) {
    // The body reports failure by throwing. The line with "ends" is written only on success, so
    // its absence in the output marks a failed operation.
    debug(std::string(function) + " begins");
    try {
        body();
        debug(std::string(function) + " ends");
        return 0;
    } catch (const RzException& e) {
        sabrel::debugException(kTag, e);
    } catch (const std::exception& e) {
        debug(std::string(function) + ": " + e.what());
    }
    return -1;
}

}  // namespace

// Returns the first type whose list holds the suffix. Without a match, or with an empty suffix,
// the result is the type that lists TXT, or an empty text if none does. A connector failure also
// gives an empty text, even if a fallback was already found.
RzString deriveMimeType(const RzString& suffix, RzDatastoreJop* datastore) {
    std::string wanted = upper(suffix.str());
    RzString fallback("");
    try {
        RzDatastoreAdminJop admin(datastore);
        // The custom deleter frees the listed definitions along with the collection on every way
        // out, including the return from inside the loop.
        std::unique_ptr<rzCollection, void (*)(rzCollection*)> list(admin.mimeTypeMgmt()->listMimeTypes(),
                                                                    deleteListed);
        for (std::int32_t i = 1; i <= list->count(); ++i) {
            auto* def = dynamic_cast<RzMimeTypeDefJop*>(list->elementAt(i));
            if (!def) continue;
            std::string suffixes = def->getSuffixes().str();
            if (!wanted.empty() && listHolds(suffixes, wanted)) return def->getMimeType();
            if (listHolds(suffixes, "TXT")) fallback = def->getMimeType();
        }
    } catch (const RzException& e) {
        sabrel::debugException(kTag, e);
        return RzString("");
    }
    return fallback;
}

int OxbyCreateQzItem(QzInfostruct* record) {
    return itemOperation("OxbyCreateQzItem", [&] {
        // The exception is caught by the wrapper, so a null record ends in -1 like other failures.
        if (!record) throw std::invalid_argument("no record");
        RzDatastoreJop datastore;
        connect(datastore, record);
        std::unique_ptr<RzDDO> item(datastore.createDDO(record->itemType, RZ_KIND_ITEM));

        // The declared state is set by the declaration alone, never by a document's form.
        RzString flagName, listName;
        // If the two names cannot be determined, no attribute is held back and all go through the
        // ordinary lookup.
        bool declarable = GetOxbyattrNamesByDDO(item.get(), flagName, listName) == 0;
        const AttributeNode* node = record->attributes;
        for (std::int32_t i = 0; i < record->attributeCount && node; ++i, node = node->next) {
            if (declarable && (node->name == flagName || node->name == listName)) {
                debug("skipping the declared-state attribute " + node->name.str());
                continue;
            }
            std::int16_t id = item->dataId(RzString("ATTR"), node->name);
            // An id of 0 means that the item type lacks the attribute. It is logged and left out,
            // so one unknown form field does not stop the whole item.
            if (id == 0) {
                debug("the item type has no attribute " + node->name.str() + "; skipped");
                continue;
            }
            item->setData(id, RzAny(node->value));
        }

        RzDatastoreAdminJop admin(&datastore);
        std::unique_ptr<RzMimeTypeDefJop> pym(admin.mimeTypeMgmt()->retrieveMimeType(RzString(kPymMimeType)));
        // Set before the item is stored, so the id remains in the record even if a later step
        // fails.
        record->pymMimeTypeId = pym->getId();

        std::int16_t partsId = item->dataId(RzString("RzParts"));
        if (partsId == 0) throw std::runtime_error("the item type " + record->itemType.str() + " has no parts");
        // parts refers to the collection inside partsValue, so partsValue must live until the
        // filled value is set back into the item below.
        RzAny partsValue = item->getData(partsId);
        rzCollection& parts = partsValue.asCollection();
        PartNode* part = record->parts;
        for (std::int32_t i = 0; i < record->partCount && part; ++i, part = part->next) {
            std::unique_ptr<RzDDO> object(datastore.createDDO(RzString("JopBASE"), RZ_KIND_PART));
            auto* lob = dynamic_cast<RzLobJop*>(object.get());
            if (!lob) throw std::runtime_error("a part is no content object");
            // Changes the record's own node. The comparison with "PYM" on the next line needs the
            // upper-case form.
            part->type.upperCase();
            lob->setMimeType(part->type == "PYM" ? RzString(kPymMimeType) : deriveMimeType(part->type, &datastore));
            lob->setContentFromFile(part->file);
            lob->setPartNumber(part->partNumber);
            // Until this point the smart pointer frees the part if a step throws, such as reading
            // a missing file. After release it no longer does, and the collection holds the part.
            parts.addElement(object.release());
        }
        item->setData(partsId, partsValue);
        item->add();
        // Taken only after add has succeeded, so a failed creation leaves the former item id in
        // place.
        record->itemPid = item->pidString();
        debug("stored item " + record->itemPid.str());
    });
}

// The item is addressed by its id alone and is not retrieved first. The record's itemPid is left
// unchanged, so a second call tries the same item again.
int OxbyDeleteQzItem(QzInfostruct* record) {
    return itemOperation("OxbyDeleteQzItem", [&] {
        if (!record) throw std::invalid_argument("no record");
        RzDatastoreJop datastore;
        connect(datastore, record);
        std::unique_ptr<RzDDO> item(datastore.createDDO(record->itemPid));
        item->del();
    });
}
