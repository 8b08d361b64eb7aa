#include "testsupport/smalldisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/connector/rzstoreadmin.h"
#include "testsupport/tempdir.h"

namespace testsupport {

namespace {

std::string freshFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pvo-disk-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    return name.data();
}

std::string filler(const std::string& folder) { return folder + "/filler"; }

}  // namespace

SmallDisk::SmallDisk(std::size_t bytes) : path_(freshFolder()) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) mounted_ = true;
    else why_ = "a small disk cannot be mounted on " + path_ + ": " + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
    // Handles a test left open (kept store handles) must not keep the mount: it is detached.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string SmallDisk::takeStore(const std::string& dataSource) {
    const std::string from = rzadmin::storePathOf(dataSource);
    const std::string to = path_ + "/" + std::filesystem::path(from).filename().string();
    // The store file alone: a finished connection checkpointed what it committed, and a copied
    // write-ahead log would give later writes space the full disk no longer has.
    std::filesystem::copy_file(from, to);
    const std::string registry = rzadmin::registryPath();
    std::istringstream in(readFile(registry));
    std::string line, out;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos && line.compare(0, tab, dataSource) == 0) {
            const std::size_t rest = line.find('\t', tab + 1);
            line = dataSource + "\t" + to + (rest == std::string::npos ? "" : line.substr(rest));
        }
        out += line + "\n";
    }
    writeFile(registry, out);
    return to;
}

void SmallDisk::fill() {
    const int fd = ::open(filler(path_).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot make " + filler(path_) + ": " + std::strerror(errno));
    static const std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {}
    // The last pages go one byte at a time.
    while (::write(fd, "x", 1) == 1) {}
    ::close(fd);
}

void SmallDisk::empty() { ::unlink(filler(path_).c_str()); }

}  // namespace testsupport
