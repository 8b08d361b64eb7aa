#include "testsupport/browser.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "testsupport/process.h"

namespace testsupport {

bool waitForFile(const std::string& path, std::chrono::seconds cap) {
    const auto end = std::chrono::steady_clock::now() + cap;
    struct stat st {};
    while (::stat(path.c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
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
