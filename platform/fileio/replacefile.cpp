/*
 * Stages new content in a temporary file beside the target and puts it in place with a single
 * rename, so the target stays untouched until each earlier step has succeeded.
 */
#include "platform/fileio/replacefile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pvo::fileio {

namespace {

bool failed(std::string* error, const std::string& what, const std::string& path) {
    if (error) *error = what + " " + path + ": " + std::strerror(errno);
    return false;
}

// write() may take only part of the content, so the loop continues from done.
bool writeAll(int fd, std::string_view content) {
    for (std::size_t done = 0; done < content.size();) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool replaceFile(const std::string& path, std::string_view content, mode_t mode, std::string* error) {
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) return failed(error, "cannot create a temporary file beside", path);
    // fchmod sets the mode exactly, since the umask applies only when a file is created.
    bool ok = ::fchmod(fd, mode & 07777) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    int saved = errno;
    // close() can report a late write error; it counts only if nothing failed before, so the
    // message names the first cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    if (ok) saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return failed(error, "cannot write", path);
}

}  // namespace pvo::fileio
