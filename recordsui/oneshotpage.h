#pragma once
// A page handed to the desktop browser without a file: served once from a
// loopback port at a random path, then gone.

#include <cstdint>
#include <string>
#include <vector>

namespace quessel {

// The browser command: the blank-separated words of PVO_BROWSER (no shell,
// no quoting), or xdg-open; the page address is added as the last argument.
std::vector<std::string> browserCommand();

// Serves `html` once (no-store; any other path gets 404) for at most a minute
// from a process of its own, and starts the browser on it. Waits at most a few
// seconds: until the page was fetched or the browser command ended. False,
// with the reason in `why`, when the browser could not be started or its
// command failed before the page was fetched.
bool openOneShotPage(const std::string& html, std::string& why);

}  // namespace quessel
