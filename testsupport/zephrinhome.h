#pragma once
// A settings folder for the groupware interface stand-in: a temporary folder holding
// zephrin.ini with the given lines, and its data directory.

#include <string>

#include "testsupport/tempdir.h"

namespace testsupport {

class ZephrinHome {
public:
    // settings: the file's lines ("Name=Value\n..."); the time zone is UTC unless they say otherwise.
    explicit ZephrinHome(const std::string& settings = "");

    const std::string& path() const { return dir_.path(); }
    std::string settingsFile() const { return dir_.file("zephrin.ini"); }

private:
    TempDir dir_;
};

}  // namespace testsupport
