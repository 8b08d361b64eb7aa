#pragma once
// Runs a program as a child process with a chosen environment, and collects
// what it printed. Processes are started from argument vectors, never a shell.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Variables to set (a value) or remove (std::nullopt) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> env;
    std::string cwd;    // empty: this process's
    std::string input;  // written to the child's standard input
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The value of a "NAME=value" line in what a program printed (pvosetup up's settings), or ""
// when it printed none.
std::string printedSetting(const std::string& out, const std::string& name);
// Sets the variables through which programs find the installation whose settings pvosetup up
// printed in `upOut`.
void useInstallation(const std::string& upOut, ProcessOptions& options);

}  // namespace testsupport
