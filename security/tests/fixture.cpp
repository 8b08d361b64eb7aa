/*
 * Creates items in a test repository through an administrator connection and reads back what was
 * stored. addDocument returns an item's persistent id, and the other helpers take that id and
 * build a new object from it, so they show the stored state and not what an earlier object still
 * holds. The ACL readers also use the administrator connection, while the canRead helpers log on
 * as the user in question so that the repository itself decides on access.
 */
#include "security/tests/fixture.h"

#include "security/repo.h"

#include <algorithm>
#include <stdexcept>

namespace sectest {

namespace {

constexpr const char* kDataSource = "SRVA";

std::unique_ptr<RzDatastoreJop> logon(const std::string& user) {
    auto ds = std::make_unique<RzDatastoreJop>();
    ds->connect(kDataSource, RzString(user), RzString(testsupport::TestRepository::password(user)));
    return ds;
}

}  // namespace

// store_ is declared before admin_ and is therefore constructed before this logon runs; keep that
// order in the class.
Repository::Repository() : admin_(logon("pvoadmin")) {}
Repository::~Repository() { admin_.reset(); }

std::unique_ptr<RzDatastoreJop> Repository::connect(const std::string& user) { return logon(user); }

std::string Repository::addDocument(const char* wendraId, const std::vector<std::string>& partAcls,
                                    const char* itemType, const char* wendra) {
    std::unique_ptr<RzDDO> item(admin_->createDDO(itemType, RZ_KIND_ITEM));
    // An attribute whose id comes back as zero is left unset, so item types without it can be
    // added too.
    if (const std::int16_t id = pvosec::attrId(*item, "Wendra")) item->setData(id, RzAny(wendra));
    // A null wendraId leaves the attribute unset, while an empty text is stored as a value.
    if (const std::int16_t id = pvosec::attrId(*item, "WendraID"); id && wendraId) item->setData(id, RzAny(wendraId));
    if (!partAcls.empty()) {
        rzCollection* parts = pvosec::partsOf(*item);
        // Thrown before add(), so nothing has been stored at this point.
        if (!parts) throw std::runtime_error(std::string(itemType) + " has no parts");
        for (std::size_t i = 0; i < partAcls.size(); ++i) {
            auto* part = static_cast<RzLobJop*>(admin_->createDDO("JopBASE", RZ_KIND_PART));
            part->setContent("content of part " + std::to_string(i + 1));
            part->setPartNumber(7);
            parts->addElement(part);
        }
    }
    item->add();
    const std::string pid = item->pidString().str();

    // Parts get their relation's default ACL when added; give the others theirs.
    bool own = false;
    // One name other than the default is enough: {"DEFAULTACL", "A"} needs the second pass below,
    // {"DEFAULTACL"} does not.
    for (const std::string& acl : partAcls) own = own || acl != pvosec::kDefaultAcl;
    if (own) {
        std::unique_ptr<RzDDO> stored(admin_->createDDO(RzString(pid)));
        // The item is checked out along with its parts because it is updated below; checkIn ends
        // that afterwards.
        stored->retrieve(RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CHECKOUT);
        rzCollection* parts = pvosec::partsOf(*stored);
        for (std::size_t i = 0; i < partAcls.size(); ++i) {
            // Names count from 0 and parts from 1, so partAcls[0] belongs to part 1. This relies
            // on the parts coming back in the order they were added.
            auto* part = static_cast<RzLobJop*>(pvosec::itemAt(*parts, static_cast<std::int32_t>(i + 1)));
            if (partAcls[i] == pvosec::kDefaultAcl) continue;
            pvosec::setAclName(*part, RzString(partAcls[i]));
            // The content stays the same, but the part must count as changed for update() to write
            // it with its new ACL name.
            part->setContentChanged();
        }
        stored->update();
        admin_->checkIn(stored.get());
    }
    return pid;
}

// Only builds the object from its id; the caller must retrieve before reading attributes or parts.
std::unique_ptr<RzDDO> Repository::item(const std::string& pid) {
    return std::unique_ptr<RzDDO>(admin_->createDDO(RzString(pid)));
}

std::string Repository::aclOf(const std::string& pid) {
    auto it = item(pid);
    it->retrieve(RZ_RETRIEVE_ATTRIBUTES);
    return pvosec::aclNameOf(*it).str();
}

// The names are in part order, the first one for part 1; an item without parts gives an empty
// list.
std::vector<std::string> Repository::partAclsOf(const std::string& pid) {
    auto it = item(pid);
    it->retrieve(RZ_RETRIEVE_PARTS);
    std::vector<std::string> names;
    if (rzCollection* parts = pvosec::partsOf(*it)) {
        for (std::int32_t i = 1; i <= parts->count(); ++i)
            names.push_back(pvosec::aclNameOf(*pvosec::itemAt(*parts, i)).str());
    }
    return names;
}

std::unique_ptr<RzAccessControlListJop> Repository::acl(const std::string& name) {
    RzAuthorizationMgmtJop* auth = admin_->datastoreDef()->extension()->authorizationMgmt();
    // The caller owns the list. A null result stands for an ACL that does not exist, which
    // aclExists relies on.
    return std::unique_ptr<RzAccessControlListJop>(auth->retrieveAccessControlList(RzString(name)));
}

bool Repository::aclExists(const std::string& name) { return acl(name) != nullptr; }

std::string Repository::privilegesOf(const std::string& aclName, const std::string& entryName, std::int16_t kind) {
    auto list = acl(aclName);
    if (!list || !list->getEntries()) return "-";
    const rzCollection* entries = list->getEntries();
    for (std::int32_t i = 1; i <= entries->count(); ++i) {
        const auto* entry = dynamic_cast<const RzACLData*>(entries->elementAt(i));
        // Both name and kind must match, since a user and a group may share a name.
        if (!entry || entry->getUserName() != entryName.c_str() || entry->getEntryKind() != kind) continue;
        std::vector<std::string> names = entry->getPrivilegeSet()->privileges();
        std::sort(names.begin(), names.end());
        // An entry without privileges gives an empty text, which differs from the "-" for no entry
        // at all.
        std::string out;
        for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
        return out;
    }
    return "-";
}

bool Repository::canRead(const std::string& user, const std::string& pid) {
    auto ds = connect(user);
    std::unique_ptr<RzDDO> it(ds->createDDO(RzString(pid)));
    try {
        it->retrieve(RZ_RETRIEVE_ATTRIBUTES);
        return true;
    } catch (const RzException& e) {
        // Only a missing privilege counts as "may not read". Other errors are passed on, so that a
        // broken connection or a wrong id cannot look like a refusal.
        if (e.errorId() != rzerr::kPrivilegeMissing) throw;
        return false;
    }
}

bool Repository::canReadPart(const std::string& user, const std::string& pid, int part) {
    auto ds = connect(user);
    std::unique_ptr<RzDDO> it(ds->createDDO(RzString(pid)));
    try {
        it->retrieve(RZ_RETRIEVE_PARTS);
        auto* lob = static_cast<RzLobJop*>(pvosec::itemAt(*pvosec::partsOf(*it), part));
        // The content is fetched inside the try because access to a part can be refused separately
        // from its item. Empty content also gives false, so the part must have some, as those from
        // addDocument do.
        return !lob->getContent().empty();
    } catch (const RzException& e) {
        if (e.errorId() != rzerr::kPrivilegeMissing) throw;
        return false;
    }
}

}  // namespace sectest
