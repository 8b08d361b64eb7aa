// The lookups of record security synchronisation among 10, 1,000 and 100,000
// made ACLs: finding a made ACL with given entries and reading an ACL by code.
#include "bench/bulk.h"
#include "platform/connector/rz.h"
#include "security/rzpvoacl.h"
#include "security/rzpvoqzacl.h"
#include "testsupport/repository.h"

#include <cstdio>
#include <memory>

namespace {

double lookups(int made) {
    testsupport::TestRepository repo;
    std::int64_t target = 0;
    {
        bench::BulkStore bulk(repo.storePath("SRVA"));
        target = bulk.addMadeAcls(made);
    }
    RzDatastoreJop ds;
    ds.connect("SRVA", "pvoadmin", testsupport::TestRepository::password("pvoadmin").c_str(), "");
    RzDatastoreExtJop ext(&ds);
    std::unique_ptr<RzAccessControlListJop> wanted(
        ext.authorizationMgmt()->retrieveAccessControlList(static_cast<std::int32_t>(target)));
    if (!wanted) {
        std::fprintf(stderr, "bench_made_acls: made ACL missing\n");
        return 0;
    }
    return bench::secondsPerCall([&] {
        std::int32_t found = 0;
        RzPvoAcl(&ds).IsExist(wanted.get(), found);
        if (found != target) std::fprintf(stderr, "bench_made_acls: IsExist found %d\n", found);
        RzAccessControlListJop* acl = nullptr;
        RzPvoQzAcl(&ds).GetAcl(found, acl);
        if (!acl) std::fprintf(stderr, "bench_made_acls: GetAcl found none\n");
        delete acl;
    });
}

}  // namespace

int main() {
    double small = lookups(10);
    double middle = lookups(1000);
    double large = lookups(100000);
    std::printf("made ACL lookups: %.1f us at 10, %.1f us at 1,000, %.1f us at 100,000 made ACLs\n", small * 1e6,
                middle * 1e6, large * 1e6);
    std::printf("ratio 1,000: %.2f, 100,000: %.2f (bound: at most 2)\n", middle / small, large / small);
    return large / small <= 2.0 ? 0 : 1;
}
