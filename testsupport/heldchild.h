#pragma once
// A child process that takes something (a lock, an open file) and holds it until the
// object goes, so tests can see what another process holding it does to a caller.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace testsupport {

class HeldChild {
public:
    // take runs in the child and says whether it took what it holds; letGo runs there
    // when the child is released. Throws when the child could not take it.
    HeldChild(const std::function<bool()>& take, const std::function<void()>& letGo, const std::string& what) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("HeldChild: pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("HeldChild: fork failed");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            char ok = take() ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
            char c;
            while (::read(release[0], &c, 1) > 0) {}
            if (ok == 'y' && letGo) letGo();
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
            throw std::runtime_error("HeldChild: the child could not take " + what);
        }
    }
    ~HeldChild() { stop(); }
    HeldChild(const HeldChild&) = delete;
    HeldChild& operator=(const HeldChild&) = delete;

    // Lets the child release what it holds and waits for it to end.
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
