#pragma once
// A child process that takes a named mutex and holds it until the object goes,
// so tests can see what another process holding the lock does to a caller.

#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win32/mutex.h"

namespace testsupport {

class LockHolder {
public:
    explicit LockHolder(const std::string& name) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("LockHolder: pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("LockHolder: fork failed");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            pvo::win32::NamedMutex mutex(name);
            char ok = mutex.lock(std::chrono::milliseconds(5000)) == pvo::win32::NamedMutex::Wait::Acquired ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
            char c;
            while (::read(release[0], &c, 1) > 0) {}
            mutex.unlock();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char ok = 'n';
        ssize_t n = ::read(ready[0], &ok, 1);
        ::close(ready[0]);
        if (n != 1 || ok != 'y') {
            stop();
            throw std::runtime_error("LockHolder: the child could not take " + name);
        }
    }
    ~LockHolder() { stop(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Lets the child release the mutex and waits for it to end.
    void stop() {
        if (release_ >= 0) ::close(release_);
        release_ = -1;
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

}  // namespace testsupport
