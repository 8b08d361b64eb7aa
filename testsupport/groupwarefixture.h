#pragma once
// Builds groupware databases for tests through the object layer's own calls, in a
// started session over a stand-in home (testsupport/zephrinhome.h).

#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkdbbody.h"

namespace testsupport {

struct GroupwareDatabase {
    std::string path;  // file part; relative paths lie in the stand-in's data directory
    std::string title;
    std::vector<std::string> categories;
    std::string templateName;
    std::string designTemplateName;
};

// A step of the builder failed: what it did and the status it got.
class GroupwareFixtureError : public std::runtime_error {
public:
    GroupwareFixtureError(const std::string& step, unsigned status);
    unsigned status;
};

// Creates the database with its properties; with open given, the database is left
// open in it, otherwise closed.
void buildDatabase(VkTamselSession& session, const GroupwareDatabase& spec, VkDatabase* open = nullptr);

}  // namespace testsupport
