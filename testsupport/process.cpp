/*
 * Starts a child with its three standard streams on pipes, feeds it the input, gathers both
 * outputs and then reaps it. A single poll loop watches both outputs, so a child that fills one is
 * not left waiting while the other is read. The two functions at the end carry settings from one
 * program's output into the environment of the next run.
 */
#include "testsupport/process.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// Overrides are laid over the inherited variables in a map, so each name appears once. A nullopt
// replaces the inherited value and is then dropped from the result, which removes the variable.
std::vector<std::string> mergedEnvironment(const ProcessOptions& options) {
    std::map<std::string, std::optional<std::string>> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : options.env) vars[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : vars)
        if (value) out.push_back(name + "=" + *value);
    return out;
}

// The -1 marks the stream as finished for the poll loop and makes a second call harmless.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    if (argv.empty()) throw std::invalid_argument("runProcess: no program");
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec keeps the parent's pipe ends out of the new program. Otherwise the child would
    // hold the write end of its own input and never see it end. The dup2 copies do not inherit the
    // flag.
    if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("runProcess: pipe failed");

    // The pointer arrays refer into envStrings and argStrings, which must stay unchanged until
    // execve. Building them before the fork leaves only system calls for the child.
    std::vector<std::string> envStrings = mergedEnvironment(options);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = argv;
    for (auto& s : argStrings) args.push_back(s.data());
    args.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("runProcess: fork failed");
    if (pid == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        // Exit code 126 means the folder could not be entered, 127 that the program could not be
        // started. execve does not search PATH, and a relative program path is resolved after this
        // chdir.
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    ProcessResult result;
    std::size_t written = 0;
    int inFd = inPipe[1], outFd = outPipe[0], errFd = errPipe[0];
    if (options.input.empty()) closeFd(inFd);
    // Ends when both outputs are closed, not when the child exits, so a grandchild that inherited
    // one keeps the loop going.
    while (outFd >= 0 || errFd >= 0) {
        // poll skips entries whose descriptor is negative, so finished streams can keep their
        // slots.
        pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? outFd : errFd;
            if (fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) closeFd(fd);
                else (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(inFd, options.input.data() + written, options.input.size() - written);
            if (n <= 0) closeFd(inFd);
            else if ((written += static_cast<std::size_t>(n)) == options.input.size()) closeFd(inFd);
        }
    }
    // Input may be left over if the outputs closed first; a child still reading needs this end of
    // file before the wait.
    closeFd(inFd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string printedSetting(const std::string& out, const std::string& name) {
    auto at = out.find(name + "=");
    if (at == std::string::npos) return "";
    auto end = out.find('\n', at);
    // With "A=1\nPVOROOT=/x\n" and PVOROOT, at is 4 and end is 14, so two characters from 12 give
    // "/x". Without a final newline the count is huge and substr stops at the end of the text.
    return out.substr(at + name.size() + 1, end - at - name.size() - 1);
}

void useInstallation(const std::string& upOut, ProcessOptions& options) {
    // A setting that was not printed is set to an empty value, which still hides an inherited one.
    for (const char* name : {"PVOROOT", "RZ_DATASOURCES", "PVO_KEY_FILE", "XDG_CONFIG_HOME"})
        options.env[name] = printedSetting(upOut, name);
}

}  // namespace testsupport
