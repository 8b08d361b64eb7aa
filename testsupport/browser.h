#pragma once
// A headless chromium behind a one-argument browser command: it opens the
// address it is given, lets the page's scripts run, and writes the final DOM
// to a file. Meant for PVO_BROWSER; tests skip when chromium is missing.

#include <chrono>
#include <string>

#include "testsupport/tempdir.h"

namespace testsupport {

class HeadlessBrowser {
public:
    static bool available();
    explicit HeadlessBrowser(const TempDir& dir);
    const std::string& command() const { return wrapper_; }
    // Waits for the DOM, at most `cap`; on a timeout the browser is stopped and false returned.
    bool waitForDom(std::chrono::seconds cap);
    std::string dom() const;
    std::string errors() const;

private:
    std::string out_, pidFile_, wrapper_, stderr_;
};

// Waits for a file to appear, at most `cap`.
bool waitForFile(const std::string& path, std::chrono::seconds cap);

}  // namespace testsupport
