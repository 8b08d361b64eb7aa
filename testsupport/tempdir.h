#pragma once
// A fresh folder under $TMPDIR, removed with everything in it when the object goes.

#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
bool exists(const std::string& path);

// Folders of the build and the source tree: PVO_BUILD_DIR and PVO_SOURCE_DIR when set, else
// the folders this helper was built for.
std::string buildDir();
std::string sourceDir();
std::string programPath(const std::string& name);  // <build>/bin/<name> (a test helper: its testbin path)
// A program only tests run (pvo_test_helper in cmake/pvo.cmake): <build>/testbin/<name>.
std::string helperPath(const std::string& name);

}  // namespace testsupport
