/*
 * Hands a page to the browser over HTTP on the loopback interface, without writing it to a file.
 * openOneShotPage picks a secret path and opens the listening socket, builds the responses and the
 * browser's arguments in a Plan, and forks twice so that serve runs in a process detached from the
 * caller. That process starts the browser, answers connections in a poll loop and sends one-byte
 * reports through a pipe. The caller reads the reports until one settles the outcome or its wait
 * runs out. Whatever serve uses must be ready before the fork, because it must not allocate
 * afterwards.
 */
#include "recordsui/oneshotpage.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace quessel {

namespace {

constexpr int kLifeMs = 60000;        // the page is served within this time or never
constexpr int kStartWaitMs = 5000;    // how long the caller waits for the browser to fetch it
constexpr int kRequestWaitMs = 5000;  // one connection's time to send its request line
constexpr int kSlots = 8;
constexpr size_t kRequestMax = 4096;

// Messages of the serving process to the caller, one byte each.
constexpr char kSpawned = 'S', kSpawnFailed = 'F', kBrowserFailed = 'X', kBrowserEnded = 'E', kServed = 'P';

// Monotonic time, so that setting the system clock neither shortens nor stretches the deadlines
// computed from it.
long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Errors other than an interruption are dropped on purpose: the caller stops listening after its
// own wait and closes the pipe, and serving must go on regardless. This relies on serve ignoring
// SIGPIPE.
void say(int fd, char what) {
    ssize_t n;
    do n = ::write(fd, &what, 1);
    while (n < 0 && errno == EINTR);
}

// Puts the accepted, non-blocking socket back into blocking mode, so that a large page needs no
// bookkeeping in the poll loop; other connections wait meanwhile. True means the kernel took every
// byte, not that the peer has read them.
bool sendAll(int fd, const char* data, size_t size) {
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Limits one blocked send to five seconds. A peer that stops reading then makes send fail, and
    // the function returns false instead of hanging.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Everything the serving process needs, prepared before the fork: from then
// on it calls the system only (no allocation, no locks of the caller's threads).
struct Plan {
    int listener = -1;
    int report = -1;
    // Compared with the start of the request: 4 characters of method and blank plus 33 of path, 37
    // in all.
    std::string expected;  // "GET /<path>"
    std::string page;      // the whole response
    std::string notFound;
    // Points into the strings of openOneShotPage's command vector and ends with a null pointer;
    // that vector must stay alive and unchanged until the fork.
    std::vector<char*> argv;
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    // One block cut into kSlots pieces of kRequestMax bytes; slot 2, for example, owns the bytes
    // from 8192 up to 12287.
    std::vector<char> buffers;
};

// Never returns. It leaves through _exit, so the exit handlers and unflushed stdio buffers
// inherited from the caller do not run or get written a second time.
[[noreturn]] void serve(Plan& p) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    // Keep nothing of the caller's open but the two descriptors of this job.
    int lo = p.listener < p.report ? p.listener : p.report, hi = p.listener < p.report ? p.report : p.listener;
    // With the two descriptors at 5 and 9, the three calls close 3 to 4, 6 to 8, and everything
    // from 10 up. The tests skip ranges that would be empty.
    if (lo > 3) ::close_range(3, lo - 1, 0);
    if (hi > lo + 1) ::close_range(lo + 1, hi - 1, 0);
    ::close_range(hi + 1, ~0U, 0);

    pid_t browser = 0;
    // posix_spawnp returns the error number itself rather than setting errno. It goes out as a
    // second byte after kSpawnFailed, and the caller turns it into the message.
    int rc = ::posix_spawnp(&browser, p.argv[0], &p.actions, &p.attr, p.argv.data(), environ);
    if (rc != 0) {
        say(p.report, kSpawnFailed);
        say(p.report, static_cast<char>(rc));
        ::_exit(1);
    }
    say(p.report, kSpawned);
    // The browser keeps the caller's standard streams; this process lets go of
    // them, so that nobody waits on a pipe for a server that is only waiting.
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
        if (null > 2) ::close(null);
    }

    // A slot with fd -1 is free. The deadline in until is set at accept and is not extended by
    // arriving bytes, so a slow sender cannot hold a slot by trickling.
    struct Slot {
        int fd = -1;
        size_t used = 0;
        long until = 0;
    };
    Slot slots[kSlots];
    const long end = nowMs() + kLifeMs;
    bool browserRunning = true;
    for (long now = nowMs(); now < end; now = nowMs()) {
        // A launcher such as xdg-open may end at once after passing the address on, so a zero exit
        // status is reported but serving continues. Another status, or death by a signal, ends the
        // server.
        if (browserRunning) {
            int status = 0;
            if (::waitpid(browser, &status, WNOHANG) == browser) {
                browserRunning = false;
                bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                say(p.report, ok ? kBrowserEnded : kBrowserFailed);
                if (!ok) ::_exit(0);  // nobody is coming for the page
            }
        }
        // Built anew each round from the listener and the occupied slots; slotOf leads from a poll
        // index back to its slot. With slots 0 and 3 in use it holds -1, 0, 3.
        pollfd fds[kSlots + 1];
        int slotOf[kSlots + 1];
        nfds_t n = 0;
        fds[n] = {p.listener, POLLIN, 0};
        slotOf[n++] = -1;
        for (int i = 0; i < kSlots; ++i) {
            if (slots[i].fd < 0) continue;
            if (slots[i].until < now) {
                ::close(slots[i].fd);
                slots[i].fd = -1;
                continue;
            }
            fds[n] = {slots[i].fd, POLLIN, 0};
            slotOf[n++] = i;
        }
        // Positive here because of the loop condition; a negative timeout would make poll wait
        // forever.
        long wait = end - now;
        if (browserRunning && wait > 200) wait = 200;  // also watch the browser command
        // A timeout and an interrupted poll both lead to a new round, which checks the browser and
        // the deadlines again.
        if (::poll(fds, n, static_cast<int>(wait)) <= 0) continue;
        for (nfds_t k = 0; k < n; ++k) {
            if (fds[k].revents == 0) continue;
            if (slotOf[k] < 0) {
                // Takes one connection per round; others stay queued and make the next poll return
                // at once. The new slot is not in fds yet, so it is first read in the next round.
                int c = ::accept4(p.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (c < 0) continue;
                int free = -1;
                for (int i = 0; i < kSlots && free < 0; ++i)
                    if (slots[i].fd < 0) free = i;
                if (free < 0) {
                    ::close(c);
                    continue;
                }
                slots[free] = {c, 0, now + kRequestWaitMs};
                continue;
            }
            Slot& s = slots[slotOf[k]];
            char* buf = p.buffers.data() + static_cast<size_t>(slotOf[k]) * kRequestMax;
            // The remaining room is never zero, since a slot whose buffer is full is answered and
            // closed below in the same pass.
            ssize_t got = ::recv(s.fd, buf + s.used, kRequestMax - s.used, 0);
            // Zero means that the peer closed before completing a request. The slot is freed
            // without an answer and the server keeps waiting.
            if (got <= 0) {
                if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                ::close(s.fd);
                s.fd = -1;
                continue;
            }
            s.used += static_cast<size_t>(got);
            // Waits for the blank line that ends the headers. The search covers all bytes so far,
            // so a terminator split over two reads is found; a request that fills the buffer is
            // judged by its beginning.
            if (::memmem(buf, s.used, "\r\n\r\n", 4) == nullptr && s.used < kRequestMax) continue;
            const size_t len = p.expected.size();
            // The byte after the path must be a blank or a question mark, so a longer path with
            // the same beginning does not match. Testing used > len first ensures that this byte
            // has arrived. Other methods fail the comparison and get the 404.
            bool mine =
                s.used > len && std::memcmp(buf, p.expected.data(), len) == 0 && (buf[len] == ' ' || buf[len] == '?');
            // The first complete send ends the process and with it the listener, which is what
            // limits the page to one delivery.
            if (mine && sendAll(s.fd, p.page.data(), p.page.size())) {
                ::shutdown(s.fd, SHUT_WR);
                ::close(s.fd);
                say(p.report, kServed);
                ::_exit(0);
            }
            sendAll(s.fd, p.notFound.data(), p.notFound.size());
            ::close(s.fd);
            s.fd = -1;
        }
    }
    ::_exit(0);
}

// Turns 16 random bytes into a slash and 32 hex digits; a byte 0xA7 becomes "a7". getrandom may
// return fewer bytes than asked, hence the loop. An empty result means failure, and the caller
// must not go on with it.
std::string randomPath() {
    unsigned char bytes[16];
    size_t have = 0;
    while (have < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        have += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string path = "/";
    for (unsigned char b : bytes) {
        path += digits[b >> 4];
        path += digits[b & 15];
    }
    return path;
}

// explicit_bzero is not optimized away as a plain memset before clear could be. It must come
// first, because clear sets the size to zero.
void wipe(std::string& s) {
    ::explicit_bzero(s.data(), s.size());
    s.clear();
}

}  // namespace

// The result is never empty, which openOneShotPage needs for command[0]. A setting of " foo  -n "
// gives "foo" from positions 1 to 3 and "-n" from 6 to 7; the trailing blank then ends the loop.
std::vector<std::string> browserCommand() {
    std::vector<std::string> words;
    const char* setting = std::getenv("PVO_BROWSER");
    std::string text = setting != nullptr ? setting : "";
    size_t at = 0;
    while (at < text.size()) {
        size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        size_t stop = text.find_first_of(" \t", start);
        if (stop == std::string::npos) stop = text.size();
        words.push_back(text.substr(start, stop - start));
        at = stop;
    }
    if (words.empty()) words.push_back("xdg-open");
    return words;
}

bool openOneShotPage(const std::string& html, std::string& why) {
    Plan p;
    const std::string path = randomPath();
    if (path.empty()) {
        why = "no random numbers";
        return false;
    }
    p.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t addrLen = sizeof addr;
    // The port in addr is still zero, so bind lets the kernel choose a free one and getsockname
    // writes it back for the address. Listening starts before the fork, so a connection made
    // before serve reaches its loop waits in the queue.
    if (p.listener < 0 || ::bind(p.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(p.listener, kSlots) != 0 ||
        ::getsockname(p.listener, reinterpret_cast<sockaddr*>(&addr), &addrLen) != 0) {
        why = std::string("no loopback port: ") + std::strerror(errno);
        if (p.listener >= 0) ::close(p.listener);
        return false;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + path;
    p.expected = "GET " + path;
    p.page =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Cache-Control: no-store, max-age=0\r\nPragma: no-cache\r\nReferrer-Policy: origin\r\n"
        "X-Content-Type-Options: nosniff\r\nContent-Length: " +
        std::to_string(html.size()) + "\r\nConnection: close\r\n\r\n" + html;
    p.notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    std::vector<std::string> command = browserCommand();
    command.push_back(url);
    // The pointers are taken after the address was appended; a later push_back could move the
    // strings and leave argv dangling.
    for (std::string& word : command) p.argv.push_back(word.data());
    p.argv.push_back(nullptr);
    p.buffers.resize(kSlots * kRequestMax);

    // The browser starts with default signal handling and none of our descriptors.
    ::posix_spawnattr_init(&p.attr);
    // An ignored signal stays ignored across exec, so without the reset the browser would inherit
    // the SIGPIPE setting that serve makes for itself, along with the calling thread's signal
    // mask.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&p.attr, &none);
    ::posix_spawnattr_setsigdefault(&p.attr, &all);
    ::posix_spawnattr_setflags(&p.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawn_file_actions_init(&p.actions);
    ::posix_spawn_file_actions_addclosefrom_np(&p.actions, 3);

    int pipeFds[2];
    bool started = false;
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        why = std::string("no pipe: ") + std::strerror(errno);
    } else {
        p.report = pipeFds[1];
        // Two forks: the serving process belongs to no one, so it never lingers as the caller's child.
        pid_t first = ::fork();
        if (first == 0) {
            // The middle process exits at once and is reaped below. If this second fork fails,
            // nobody holds the write end any more and the caller reads end of file.
            if (::fork() == 0) serve(p);
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        if (first < 0) {
            why = std::string("cannot fork: ") + std::strerror(errno);
        } else {
            int status = 0;
            while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {}
            // spawned is the answer to return, decided ends the waiting. S followed by E or P
            // gives true, S followed by X gives false, and a wait that runs out after S still
            // counts as started.
            bool spawned = false, decided = false;
            const long end = nowMs() + kStartWaitMs;
            while (!decided) {
                long left = end - nowMs();
                if (left <= 0) break;
                pollfd fd{pipeFds[0], POLLIN, 0};
                int r = ::poll(&fd, 1, static_cast<int>(left));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                char what[2] = {0, 0};
                ssize_t n = ::read(pipeFds[0], what, 1);
                if (n < 0 && errno == EINTR) continue;
                // End of file can be seen because the caller closed its own write end after the
                // fork, leaving the serving process as the last holder.
                if (n <= 0) {
                    decided = true;  // the server is gone: it started the browser or it could not
                    if (!spawned) why = "the page server ended early";
                    break;
                }
                switch (what[0]) {
                    case kSpawned: spawned = true; break;
                    case kSpawnFailed:
                        // The error number is written separately and may not be there yet; the
                        // pipe is blocking, so this read waits for it.
                        if (::read(pipeFds[0], what + 1, 1) == 1)
                            why = "cannot start " + command[0] + ": " +
                                  std::strerror(static_cast<unsigned char>(what[1]));
                        else why = "cannot start " + command[0];
                        decided = true;
                        break;
                    case kBrowserFailed:
                        why = command[0] + " failed";
                        spawned = false;
                        decided = true;
                        break;
                    case kBrowserEnded:
                    case kServed: decided = true; break;
                    default: break;
                }
            }
            started = spawned;
        }
        ::close(pipeFds[0]);
    }
    ::close(p.listener);
    ::posix_spawnattr_destroy(&p.attr);
    ::posix_spawn_file_actions_destroy(&p.actions);
    // Clears this process's copy of the response; the html passed in belongs to the caller and
    // stays as it is.
    wipe(p.page);
    return started;
}

}  // namespace quessel
