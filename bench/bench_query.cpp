// A query with one hit among 10 and among 100,000 items of its type.
#include "bench/bulk.h"
#include "platform/connector/rz.h"
#include "testsupport/repository.h"

#include <cstdio>
#include <memory>

namespace {

double oneHit(int items) {
    testsupport::TestRepository repo;
    {
        bench::BulkStore bulk(repo.storePath("SRVA"));
        std::int64_t type = bulk.typeId("PvoSecItem");
        std::int64_t itemId = bulk.attrId("PvoSecItem", "PvoItemId");
        std::int64_t code = bulk.attrId("PvoSecItem", "PvoAclCode");
        for (int i = 0; i < items; ++i)
            bulk.addItem(type, {{itemId, "PvoEmail." + std::to_string(i)}}, {{code, i % 7}});
    }
    RzDatastoreJop ds;
    ds.connect("SRVA", "pvoadmin", testsupport::TestRepository::password("pvoadmin").c_str(), "");
    const std::string query = "/PvoSecItem[@PvoItemId = \"PvoEmail." + std::to_string(items / 2) + "\"]";
    RzNVPair options[] = {RzNVPair("MAX_RESULTS", RzAny("0")), RzNVPair("RETRIEVE_OPTION", RzAny(2050)),
                          RzNVPair("End")};
    return bench::secondsPerCall([&] {
        RzAny result = ds.evaluate(query.c_str(), RZ_QUERY_PATH, options);
        if (result.asCollection().count() != 1) std::fprintf(stderr, "bench_query: not one hit\n");
    });
}

}  // namespace

int main() {
    double small = oneHit(10);
    double large = oneHit(100000);
    std::printf("one-hit attribute query: %.1f us at 10 items, %.1f us at 100,000 items\n", small * 1e6, large * 1e6);
    std::printf("ratio %.2f (bound: at most 2)\n", large / small);
    return large / small <= 2.0 ? 0 : 1;
}
