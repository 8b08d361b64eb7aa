/*
 * Takes a census of a data source over one connection of its own. A single query over all items
 * feeds the item, bookkeeping and check-out counters, then the authorization lists feed the
 * counters of made ACLs and privilege sets. The result is a plain value that outlives the
 * connection, so two of them can be compared with == and printed with << when they differ.
 */
#include "testsupport/securitystate.h"

#include <cstring>
#include <memory>

#include "platform/connector/rz.h"
#include "testsupport/repository.h"

namespace testsupport {

std::ostream& operator<<(std::ostream& out, const SecurityState& s) {
    return out << "{items " << s.items << ", PvoSecItem " << s.itemRows << ", PvoSecInfo " << s.aclRows
               << ", PvoSecList " << s.entryRows << ", references " << s.references << ", made ACLs " << s.madeAcls
               << ", made privilege sets " << s.madePrivilegeSets << ", checked out " << s.checkedOut << "}";
}

namespace {

// A name shorter than the prefix does not match, because its terminating zero already differs.
bool startsWith(const RzString& name, const char* prefix) {
    return std::strncmp(name.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Calls f for each element that is a T and takes over the list. A null list gives no calls.
template <class T, class F>
void eachListed(rzCollection* list, F&& f) {
    std::unique_ptr<rzCollection> owner(list);
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        RzObject* element = list->elementAt(i);
        if (const auto* typed = dynamic_cast<const T*>(element)) f(*typed);
        // Elements the list does not own are freed here, also those of another type that f never
        // saw. So f must not keep a reference to its argument.
        if (!list->ownsElements()) delete element;
    }
}

}  // namespace

SecurityState securityState(const std::string& dataSource) {
    RzDatastoreJop ds;
    ds.connect(RzString(dataSource), RzString("pvoadmin"), RzString(TestRepository::password("pvoadmin")),
               RzString(""));
    SecurityState s;
    const RzNVPair options[] = {RzNVPair("MAX_RESULTS", RzAny("0")),
                                RzNVPair("RETRIEVE_OPTION", RzAny(RZ_RETRIEVE_ATTRIBUTES)), RzNVPair("End")};
    RzAny all = ds.evaluate("/*", RZ_QUERY_PATH, options);
    rzCollection& items = all.asCollection();
    for (std::int32_t i = 1; i <= items.count(); ++i) {
        auto* item = dynamic_cast<RzDDO*>(items.elementAt(i));
        // An element that is no RzDDO is left out of every counter.
        if (!item) continue;
        const std::string type = item->objectType().str();
        if (type == "PvoSecItem") ++s.itemRows;
        else if (type == "PvoSecList") ++s.entryRows;
        else if (type == "PvoSecInfo") {
            ++s.aclRows;
            RzAny count = item->getData(item->dataId(RzString("PvoRefCount")));
            // A row without a count still adds to aclRows but not to the sum: rows with 2, null
            // and 1 give aclRows 3 and references 3.
            if (!count.isNull()) s.references += count.asShort();
        } else ++s.items;
        // Stands behind the type branches, so bookkeeping rows count as checked out too. A missing
        // property, a null and an empty holder all mean that nobody holds the item.
        const std::int16_t holder = item->propertyId(RzString("RZSYS.CHECKEDOUTBY"));
        if (holder > 0) {
            RzAny by = item->getProperty(holder);
            if (!by.isNull() && by.asString().length() > 0) ++s.checkedOut;
        }
    }
    RzAuthorizationMgmtJop* auth = ds.datastoreDef()->extension()->authorizationMgmt();
    eachListed<RzAccessControlListJop>(auth->listAccessControlLists(), [&](const RzAccessControlListJop& acl) {
        if (startsWith(acl.getName(), "$JopPvoAcl")) ++s.madeAcls;
    });
    eachListed<RzPrivilegeSetJop>(auth->listPrivilegeSets(), [&](const RzPrivilegeSetJop& set) {
        if (startsWith(set.getName(), "$JopPvoPS")) ++s.madePrivilegeSets;
    });
    // Comes after both lists are read, since they are fetched through this connection.
    ds.disconnect();
    return s;
}

}  // namespace testsupport
