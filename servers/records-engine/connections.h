#pragma once
// How the engine reads its connections: the HTTP library's server, each connection read through
// a stream that holds a request to bounds the library itself does not keep.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace engine {

struct InputBounds {
    std::size_t headBytes = 64 * 1024;          // request line and header lines, their line ends included
    std::chrono::milliseconds headTime{30000};  // from a request's first byte to its empty line
    std::chrono::milliseconds bodyTime{30000};  // from the end of a request's head to the end of its body
    std::size_t payload = 64 * 1024 * 1024;     // a body, as sent or as its chunks add up
    std::size_t chunkLine = 4096;               // a chunk's size line or a trailer line
};

// A request past a bound is answered at once (431 for its head, 408 when its head or its body
// takes too long, 413 for its body, 400 for a malformed chunk line) and its connection closed; a
// stop ends every connection's wait at once, a request being read included.
class BoundedServer : public httplib::Server {
public:
    explicit BoundedServer(InputBounds bounds);
    ~BoundedServer() override;
    BoundedServer(const BoundedServer&) = delete;
    BoundedServer& operator=(const BoundedServer&) = delete;

    const InputBounds& bounds() const { return bounds_; }
    // How many requests are served at once. A connection holds one of them only from its
    // request's whole body to its answer: one that is idle or still sending holds none.
    void setServing(std::size_t most) { serving_ = most < 1 ? 1 : most; }
    // Reads the whole body of the request the calling thread reads into body (its chunks joined),
    // before the request takes one of the served places; false when the request was refused
    // (answered already) or its connection ended first.
    bool receiveBody(std::string& body);
    // Takes one for the request the calling thread reads; false when all are taken.
    bool takeServing();
    // Once bound: lets connections that come in a burst wait to be accepted (the library
    // listens with room for 5, past which a client's connection waits a second to be retried).
    void widenBacklog();
    // Stops the server, from any thread: waits for more input end now.
    void stopServing();

private:
    bool process_and_close_socket(socket_t sock) override;

    InputBounds bounds_;
    std::size_t serving_ = 256;
    std::atomic<std::size_t> served_{0};
    int wake_[2] = {-1, -1};  // readable once the server stops
};

}  // namespace engine
