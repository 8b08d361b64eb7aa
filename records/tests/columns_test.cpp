// The e-mail record columns the libraries fill in are the ones the engine's
// sample structure defines for its e-mail record definition.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "records/qvrcolumns.h"
#include "testsupport/tempdir.h"

namespace {

// The columns of definition `id` in the seed's attr_def rows "(id, no, 'column', ...".
std::set<std::string> seedColumns(int id) {
    std::ifstream in(testsupport::sourceDir() + "/samples/records-engine/seed.sql");
    std::stringstream text;
    text << in.rdbuf();
    const std::string seed = text.str();
    std::set<std::string> out;
    const std::regex row("\\(" + std::to_string(id) + ", -?[0-9]+, '([^']+)'");
    for (std::sregex_iterator i(seed.begin(), seed.end(), row), end; i != end; ++i) out.insert((*i)[1]);
    return out;
}

TEST(EmailColumns, TheSampleEmailDefinitionHasEveryColumnTheLibrariesFill) {
    const std::set<std::string> defined = seedColumns(21);
    ASSERT_FALSE(defined.empty()) << "no rows of the e-mail record definition in seed.sql";
    EXPECT_TRUE(defined.count(qvrcolumns::kName));
    EXPECT_TRUE(defined.count(qvrcolumns::kTitle));
    for (const char* column : qvrcolumns::kMailColumns) EXPECT_TRUE(defined.count(column)) << column;
}

}  // namespace
