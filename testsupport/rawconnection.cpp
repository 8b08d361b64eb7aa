/*
 * Talks to a server through blocking IPv4 loopback sockets, so that a test decides which bytes go
 * out and when. HeldRequests opens a row of RawConnections, sends each an unfinished request head
 * and lets one thread add header lines to them under mutex_. finish() first stops that thread and
 * only then ends the heads and reads the answers, so from there on a single thread uses the
 * connections.
 */
#include "testsupport/rawconnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace testsupport {

RawConnection::RawConnection(const std::string& baseUrl) {
    const std::size_t colon = baseUrl.rfind(':');
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(baseUrl.substr(colon + 1))));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval wait{30, 0};  // a hang fails the test rather than the suite
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // After a failed connect fd_ is -1, which makes send() return false and head() and bytes()
    // return empty strings.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into a false result instead of a SIGPIPE
    // that would end the process. A partial write counts as a failure too.
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Takes one byte per recv, so nothing behind the blank line is consumed and bytes() can start with
// the first byte of the body.
std::string RawConnection::head() {
    std::string got;
    char c;
    while (got.find("\r\n\r\n") == std::string::npos && fd_ >= 0 && ::recv(fd_, &c, 1, 0) == 1) got += c;
    return got.find("\r\n\r\n") == std::string::npos ? std::string() : got;
}

std::string RawConnection::bytes(std::size_t count) {
    std::string got(count, '\0');
    std::size_t have = 0;
    // A recv result of 0 (closed) or -1 (error or timeout) adds nothing to `have` and ends the
    // loop.
    for (ssize_t n = 1; have < count && fd_ >= 0 && n > 0; have += n > 0 ? static_cast<std::size_t>(n) : 0)
        n = ::recv(fd_, got.data() + have, count - have, 0);
    got.resize(have);
    return got;
}

HeldRequests::HeldRequests(const std::string& baseUrl, const std::string& path, int count) {
    // Trickling begins with the first connection: opening many can take seconds on a busy machine.
    trickle_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait releases the mutex, which lets the constructor add connections meanwhile. It
        // returns false when the time is up, so a line is sent, and true once stopping_ is set.
        while (!stop_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_; }))
            for (auto& c : connections_) c->send("X-Held: 1\r\n");
    });
    for (int i = 0; i < count; ++i) {
        // Connecting and the first send happen outside the lock, so a slow connect does not hold
        // up the trickling on the connections already listed.
        auto connection = std::make_unique<RawConnection>(baseUrl);
        const bool sent = connection->send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        std::lock_guard<std::mutex> lock(mutex_);
        sent_ = sent && sent_;
        connections_.push_back(std::move(connection));
    }
}

HeldRequests::~HeldRequests() { stopTrickling(); }

void HeldRequests::stopTrickling() {
    {
        // Set under the mutex, so the change cannot fall between the thread's test of stopping_
        // and its going to sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    // After finish() the thread is no longer joinable, so the destructor's second call passes over
    // the join.
    if (trickle_.joinable()) trickle_.join();
}

std::vector<std::string> HeldRequests::finish() {
    stopTrickling();
    // Every request is completed before the first answer is awaited, so no request stays held
    // while another one's answer is read.
    for (auto& c : connections_) c->send("\r\n");
    std::vector<std::string> statuses;
    for (auto& c : connections_) {
        const std::string head = c->head();
        statuses.push_back(head.substr(0, head.find("\r\n")));
    }
    return statuses;
}

}  // namespace testsupport
