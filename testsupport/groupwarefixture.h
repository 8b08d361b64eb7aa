#pragma once
// Builds groupware databases for tests through the object layer's own calls, in a
// started session over a stand-in home (testsupport/zephrinhome.h).

#include <cstdint>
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

// One item of a note: its value is the data type word and these bytes.
struct GroupwareItem {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t type = 0;
    std::string data;  // after the type word
};

struct GroupwareNote {
    std::uint16_t noteClass = ZNOTE_CLASS_DOCUMENT;
    std::vector<GroupwareItem> items;
};

// Stores a note with its items, in order, in the open database; gives its note ID.
std::uint32_t buildNote(VkDatabase& db, const GroupwareNote& spec);

// A sample item of every data type the layer reads: text with a line break, a text list
// with a multi-byte entry, a number, a number list with a range, a time, a time list
// with a range, composite records, a formula, a note-reference list, and raw types.
std::vector<GroupwareItem> itemsOfEveryType();

}  // namespace testsupport
