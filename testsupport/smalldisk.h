#pragma once
// A small tmpfs mounted on a fresh folder, to see what a full disk does (mounting needs root:
// ok() says whether it is there, why() why not). The mount goes when the object goes.

#include <cstddef>
#include <string>

namespace testsupport {

class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }

    // Copies the store file of a data source of the registry this process uses onto this disk
    // and points the registry at it; its new path. No connection may be open on the store.
    std::string takeStore(const std::string& dataSource);
    // Fills what is left with a file; empty() removes it again.
    void fill();
    void empty();

private:
    std::string path_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace testsupport
