#pragma once
// A raw loopback connection to a server, for requests sent in pieces: a client that holds a
// connection in the middle of a request, as a slow or busy one does.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class RawConnection {
public:
    // Connects to the port of an address such as "http://127.0.0.1:PORT/"; a read waits 30 s at most.
    explicit RawConnection(const std::string& baseUrl);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool send(const std::string& bytes);
    // The answer's head, or empty when the connection ended first.
    std::string head();
    // The next `count` bytes (fewer when the connection ends first), such as an answer's body.
    std::string bytes(std::size_t count);

private:
    int fd_ = -1;
};

// Clients that each hold a connection in the middle of a GET of `path`: a further header line
// every second keeps each request going for as long as the test needs, whatever the server's
// read timeout.
class HeldRequests {
public:
    HeldRequests(const std::string& baseUrl, const std::string& path, int count);
    ~HeldRequests();
    HeldRequests(const HeldRequests&) = delete;
    HeldRequests& operator=(const HeldRequests&) = delete;

    bool allSent() const { return sent_; }
    // Ends every request and reads the answers' status lines ("" for a connection that ended).
    std::vector<std::string> finish();

private:
    void stopTrickling();

    std::vector<std::unique_ptr<RawConnection>> connections_;
    bool sent_ = true;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread trickle_;
};

}  // namespace testsupport
