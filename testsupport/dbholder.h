#pragma once
// A child process that opens a database of the groupware stand-in and holds it until
// the object goes, so tests can see what another process holding the file does to a
// caller.

#include <string>

#include "platform/zephrin/zephrin.h"
#include "testsupport/heldchild.h"

namespace testsupport {

class DatabaseHolder {
public:
    // home: the stand-in's settings folder; path: the database as zphDbOpen takes it.
    DatabaseHolder(const std::string& home, const std::string& path)
        : child_(
              [home, path] {
                  ZDBHANDLE db = 0;
                  return zphInitDir(home.c_str()) == 0 && zphDbOpen(path.c_str(), &db) == 0;
              },
              nullptr, path) {}

    // Lets the child end, as a process that is killed would, and waits for it.
    void stop() { child_.stop(); }

private:
    HeldChild child_;
};

}  // namespace testsupport
