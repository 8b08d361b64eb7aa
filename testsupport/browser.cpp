/*
 * Writes a shell script that runs headless chromium on one address, and waits for the page dump
 * that script leaves behind. The script and the waiter meet only through files in the caller's
 * TempDir: the dump appears under its final name by a rename, which wakes the folder watch in
 * waitForFile. The constructor starts nothing; something else has to run the script before
 * waitForDom can succeed.
 */
#include "testsupport/browser.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "testsupport/process.h"

namespace testsupport {

bool waitForFile(const std::string& path, std::chrono::seconds cap) {
    const auto end = std::chrono::steady_clock::now() + cap;
    // The folder is watched from before the first look, so a file made in between is not missed.
    const std::string::size_type slash = path.find_last_of('/');
    // The part before the last slash: "/tmp/x/dom.html" watches "/tmp/x", "/dom.html" watches "/",
    // and a bare "dom.html" the current folder.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        if (watch >= 0) ::close(watch);
        return false;
    }
    struct stat st {};
    bool found = false;
    while (!(found = ::stat(path.c_str(), &st) == 0)) {
        // Rounded up, so 0.4 ms left still polls for 1 ms instead of counting as expired. After a
        // poll that times out, the file is looked for once more.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) > 0) {
            char events[4096];
            // Events left unread would make the next poll return at once; the non-blocking
            // descriptor ends this loop once the queue is empty.
            while (::read(watch, events, sizeof events) > 0) {}
        }
    }
    ::close(watch);
    return found;
}

bool HeadlessBrowser::available() { return !runProcess({"/bin/sh", "-c", "command -v chromium"}).out.empty(); }

HeadlessBrowser::HeadlessBrowser(const TempDir& dir)
    : out_(dir.file("dom.html")),
      pidFile_(dir.file("browser.pid")),
      wrapper_(dir.file("browser.sh")),
      stderr_(dir.file("browser.err")) {
    // Only loopback resolves, so the page reaches nothing but the test's own servers.
    writeFile(wrapper_,
              "#!/bin/sh\necho $$ > '" + pidFile_ +
                  "'\n"
                  "chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
                  "--disable-background-networking --disable-component-update --disable-sync --disable-dev-shm-usage "
                  "--user-data-dir='" +
                  dir.file("profile") +
                  "' "
                  "--host-resolver-rules='MAP * ~NOTFOUND, EXCLUDE 127.0.0.1' --virtual-time-budget=15000 "
                  "--dump-dom \"$1\" > '" +
                  out_ + ".tmp' 2> '" + stderr_ + "'\nmv '" + out_ + ".tmp' '" + out_ + "'\n");
    ::chmod(wrapper_.c_str(), 0700);
}

bool HeadlessBrowser::waitForDom(std::chrono::seconds cap) {
    if (waitForFile(out_, cap)) return true;
    const std::string pid = readFile(pidFile_);
    if (!pid.empty()) ::kill(std::atoi(pid.c_str()), SIGTERM);
    return false;
}

std::string HeadlessBrowser::dom() const { return readFile(out_); }
std::string HeadlessBrowser::errors() const { return readFile(stderr_); }

}  // namespace testsupport
