/*
 * Runs a document's declaration in a child process and returns its result. The arguments are
 * checked, then passed unchanged to the program under the root path, with this process's
 * environment. The call blocks until the child ends.
 */
#include "groupware/quibbet/quibbet.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/win32/debugout.h"
#include "repository/jopsession.h"

extern char** environ;

int OxbyDeclareNoteDocumentButton(const char* server, const char* path, const char* noteId) {
    auto debug = [](const std::string& line) { pvo::win32::OutputDebugString("comp0: " + line + "\n"); };
    // Handed over as they are, never cut: a cut path or id would declare another document.
    for (const char* a : {server, path, noteId})
        if (!a || std::strlen(a) > 253) {
            debug("an argument is missing or too long");
            return -1;
        }
    RzString root;
    GetOxbypath(root);
    // Joined without a separator, so the root path has to end with a slash.
    const std::string program = root.str() + "bin/wemmer";
    char* argv[] = {const_cast<char*>("wemmer"), const_cast<char*>(server), const_cast<char*>(path),
                    const_cast<char*>(noteId), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        debug("cannot start " + program);
        return -1;
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs; only then is it repeated.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (!WIFEXITED(status)) return -1;
    int code = WEXITSTATUS(status);
    // An exit code keeps 8 bits, so -2 arrives as 254, and 254 - 256 gives -2 again. Codes 0 to
    // 127 stay as they are.
    return code > 127 ? code - 256 : code;  // the declaration's negative results
}
