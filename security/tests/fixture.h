#pragma once
// A fresh repository store with the standard fixture, connected as the
// administrator, and small helpers to make and read items in it.

#include "platform/connector/rz.h"
#include "testsupport/repository.h"

#include <memory>
#include <string>
#include <vector>

namespace sectest {

class Repository {
public:
    Repository();
    ~Repository();

    RzDatastoreJop& admin() { return *admin_; }
    // A new connection as one of the fixture's users.
    std::unique_ptr<RzDatastoreJop> connect(const std::string& user);

    // A PvoDocument item with Wendra and WendraID (none when wendraId is null),
    // one part per ACL name ("DEFAULTACL" for a part that follows its item).
    std::string addDocument(const char* wendraId, const std::vector<std::string>& partAcls = {},
                            const char* itemType = "PvoDocument", const char* wendra = "yes");
    std::unique_ptr<RzDDO> item(const std::string& pid);

    // The ACL name of the item and of each of its parts, as stored.
    std::string aclOf(const std::string& pid);
    std::vector<std::string> partAclsOf(const std::string& pid);

    std::unique_ptr<RzAccessControlListJop> acl(const std::string& name);
    // The privileges of the entry of that name and kind in the ACL, sorted; "-" when there is no such entry.
    std::string privilegesOf(const std::string& aclName, const std::string& entry, std::int16_t kind);
    bool aclExists(const std::string& name);
    // Whether the user may read the item (its attributes) / the n-th part's content.
    bool canRead(const std::string& user, const std::string& pid);
    bool canReadPart(const std::string& user, const std::string& pid, int part);

private:
    testsupport::TestRepository store_;
    std::unique_ptr<RzDatastoreJop> admin_;
};

}  // namespace sectest
