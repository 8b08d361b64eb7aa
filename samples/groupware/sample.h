#pragma once
// The sample groupware database: built through the object layer from a small text
// description (samples/groupware/sample.gws), so that it can be made again at any time
// in any stand-in home.

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace gwsample {

// A description that cannot be read or built: the file, the line and what is wrong.
class DescriptionError : public std::runtime_error {
public:
    DescriptionError(const std::string& file, int line, const std::string& what);
    int line;
};

struct Sample {
    std::string path;                            // the database file, as the description names it
    std::map<std::string, std::uint32_t> notes;  // note IDs by label (documents) or name (forms, views)
};

// The description in the source tree.
std::string descriptionFile();

// Builds the described database in the data folder of the stand-in home (a folder with
// its zephrin.ini). An interface session already started in the process is used as it
// is, whatever its home. An existing database of that name is an error, or is deleted
// first with replace.
// progress, when given, hears the description's blocks (documents, forms, views) built so
// far and their number after each one.
Sample build(const std::string& home, const std::string& description = descriptionFile(), bool replace = false,
             const std::function<void(std::uint32_t done, std::uint32_t total)>& progress = {});

}  // namespace gwsample
