#include "platform/win32/mutex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pvo::win32 {

// One timed mutex per name in this process, shared by every handle of that name.
struct NamedMutex::Local {
    std::timed_mutex mutex;
};

namespace {

std::shared_ptr<NamedMutex::Local> localFor(const std::string& name) {
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<NamedMutex::Local>> registry;
    std::lock_guard guard(registryMutex);
    auto& slot = registry[name];
    auto local = slot.lock();
    if (!local) {
        local = std::make_shared<NamedMutex::Local>();
        slot = local;
    }
    return local;
}

std::string lockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/pvo-locks";
    return "/tmp/pvo-locks-" + std::to_string(::getuid());
}

// The folder must be ours and closed to others, or a lock could be faked or stolen.
bool ensurePrivateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

// Any name maps to one safe file name: letters, digits, '.', '-' and '_' stay,
// every other byte becomes "%XX".
std::string fileNameFor(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || (c == '.' && !out.empty());
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out + ".lock";
}

}  // namespace

std::string NamedMutex::lockFilePath(std::string_view name) { return lockFolder() + "/" + fileNameFor(name); }

NamedMutex::NamedMutex(std::string_view name) : name_(name) {
    if (name_.empty() || !ensurePrivateFolder(lockFolder())) return;
    fd_ = ::open(lockFilePath(name_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) local_ = localFor(name_);
}

NamedMutex::~NamedMutex() {
    if (held_) unlock();
    if (fd_ >= 0) ::close(fd_);
}

NamedMutex::Wait NamedMutex::lock(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return Wait::Failed;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!local_->mutex.try_lock_until(deadline)) return Wait::Timeout;

    // flock has no timed form: poll it, backing off up to 10 ms per try.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return Wait::Acquired;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            local_->mutex.unlock();
            return Wait::Timeout;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    local_->mutex.unlock();
    return Wait::Failed;
}

bool NamedMutex::unlock() {
    if (!held_) return false;
    held_ = false;
    bool released = ::flock(fd_, LOCK_UN) == 0;
    local_->mutex.unlock();
    return released;
}

}  // namespace pvo::win32
