#include "servers/records-engine/connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;

// Whether the request this thread's connection reads holds one of the served places.
thread_local bool t_serving = false;

class BoundedStream;
// The connection this thread reads.
thread_local BoundedStream* t_stream = nullptr;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value;
}

// The values of every header of this name in a request's head, in order.
std::vector<std::string_view> headerValues(std::string_view head, std::string_view name) {
    std::vector<std::string_view> values;
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos && at + 2 < head.size();) {
        const std::size_t from = at + 2, end = head.find("\r\n", from);
        std::string_view line = head.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalsIgnoringCase(line.substr(0, colon), name))
            values.push_back(trimmed(line.substr(colon + 1)));
        at = end;
    }
    return values;
}

// The one length that every Content-Length value (lists included) says; none when they differ
// or one is not a number.
std::optional<std::string_view> soleLength(const std::vector<std::string_view>& values) {
    std::optional<std::string_view> length;
    for (std::string_view value : values)
        for (std::size_t from = 0; from <= value.size();) {
            std::size_t comma = value.find(',', from);
            if (comma == std::string_view::npos) comma = value.size();
            const std::string_view one = trimmed(value.substr(from, comma - from));
            if (one.empty() || one.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
            if (length && *length != one) return std::nullopt;
            length = one;
            from = comma + 1;
        }
    return length;
}

// One connection. Every byte handed to the library is looked at on its way: the head up to its
// empty line, then the body by its length or its chunks.
class BoundedStream : public httplib::Stream {
public:
    BoundedStream(socket_t sock, int wake, const InputBounds& bounds, std::chrono::milliseconds readTimeout,
                  std::chrono::milliseconds writeTimeout)
        : sock_(sock), wake_(wake), bounds_(bounds), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    // Waits for the next request (or the rest of one already received) for at most `idle`.
    bool awaitRequest(std::chrono::milliseconds idle) {
        if (at_ < have_) return true;
        return waitFor(POLLIN, idle, true) == Ready::Yes;
    }

    void startRequest() {
        phase_ = Phase::Head;
        head_.clear();
        headLine_ = 0;
        lineStart_ = 0;
        headEnds_ = Clock::now() + bounds_.headTime;
        body_ = 0;
    }

    bool refused() const { return refused_; }

    // After a refusal: what the client still sends is read and dropped for a moment, so that
    // closing does not reset the connection before the client has read the answer.
    void drain() {
        ::shutdown(sock_, SHUT_WR);
        const auto until = Clock::now() + std::chrono::milliseconds(500);
        char sink[16384];
        for (std::size_t dropped = 0; dropped < (4u << 20);) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0 || waitFor(POLLIN, left, true) != Ready::Yes) return;
            const ssize_t n = ::recv(sock_, sink, sizeof sink, 0);
            if (n <= 0) return;
            dropped += static_cast<std::size_t>(n);
        }
    }

    bool is_readable() const override { return at_ < have_ || waitFor(POLLIN, readTimeout_, true) == Ready::Yes; }
    bool is_writable() const override { return !refused_ && waitFor(POLLOUT, writeTimeout_, false) == Ready::Yes; }

    // The body, read whole through the bounds into `body` while the request holds no served
    // place; room for it is taken first (for chunks, the bound: mapped, not used until written),
    // so that it is never copied from room to room.
    bool receiveBody(std::string& body) {
        body.clear();
        if (refused_) return false;
        if (phase_ == Phase::Length && !lengthGiven_) return true;
        body.reserve(phase_ == Phase::Length ? length_ : bounds_.payload);
        char bytes[16384];
        for (;;) {
            std::size_t size = 1;  // lines are read a byte at a time, as the library reads them
            if (phase_ == Phase::Length) {
                if (body.size() >= length_) return true;
                size = std::min(sizeof bytes, length_ - body.size());
            } else if (phase_ == Phase::Done) {
                if (!lineEndOwed_) return true;
            } else if (phase_ == Phase::ChunkData) {
                size = std::min(sizeof bytes, chunk_);
            }
            // The chunks' own lines are framing, not body.
            const bool data = phase_ == Phase::Length || phase_ == Phase::ChunkData;
            const ssize_t n = read(bytes, size);
            if (n <= 0) return false;
            if (data) body.append(bytes, static_cast<std::size_t>(n));
        }
    }

    ssize_t read(char* ptr, std::size_t size) override {
        if (refused_ || size == 0) return refused_ ? -1 : 0;
        // A request with neither a length nor chunks has no body (the library would read one to
        // the end of the connection): what follows is the next request.
        if (phase_ == Phase::Length && !lengthGiven_) return 0;
        if (lineEndOwed_) {
            lineEndOwed_ = false;
            *ptr = '\n';
            return 1;
        }
        for (;;) {
            if (at_ == have_) {
                const ssize_t got = fill();
                if (got <= 0) return got;
            }
            if (phase_ != Phase::Trailer) break;
            // The library takes no trailer fields: they are read here, and it sees the empty
            // line that ends them alone.
            while (at_ < have_ && phase_ == Phase::Trailer) {
                std::size_t one = 1;
                if (!pass(buffer_ + at_, one)) return -1;
                ++at_;
            }
            if (phase_ == Phase::Done) {
                *ptr = '\r';
                if (size == 1) {
                    lineEndOwed_ = true;
                    return 1;
                }
                ptr[1] = '\n';
                return 2;
            }
        }
        std::size_t n = std::min(size, have_ - at_);
        if (!pass(buffer_ + at_, n)) return -1;
        std::memcpy(ptr, buffer_ + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        if (refused_) return -1;
        return send(ptr, size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    enum class Phase { Head, Length, ChunkSize, ChunkExtension, ChunkData, ChunkDataEnd, Trailer, Done };
    enum class Ready { Yes, No, Stopping };

    // Waits for the socket, and for the stop too when asked.
    Ready waitFor(short events, std::chrono::milliseconds timeout, bool stoppable) const {
        pollfd p[2] = {{sock_, events, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(p, stoppable ? 2 : 1, static_cast<int>(std::max<long long>(0, timeout.count())));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Ready::No;
            if (stoppable && p[1].revents) return Ready::Stopping;
            return Ready::Yes;
        }
    }

    ssize_t fill() {
        auto timeout = readTimeout_;
        bool untilEnd = false;
        // The head, then the body, are each bounded in time as a whole, however their bytes come.
        const bool head = phase_ == Phase::Head;
        const char* late = head ? "the request's head took too long\n" : "the request's body took too long\n";
        if (phase_ != Phase::Done) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>((head ? headEnds_ : bodyEnds_) - Clock::now());
            if (left.count() <= 0) return refuse(408, "Request Timeout", late);
            untilEnd = left <= timeout;
            timeout = std::min(timeout, left);
        }
        switch (waitFor(POLLIN, timeout, true)) {
            case Ready::Stopping: return -1;
            case Ready::No:
                if (untilEnd) return refuse(408, "Request Timeout", late);
                return -1;
            case Ready::Yes: break;
        }
        ssize_t n;
        do n = ::recv(sock_, buffer_, sizeof buffer_, 0);
        while (n < 0 && errno == EINTR);
        at_ = 0;
        have_ = n > 0 ? static_cast<std::size_t>(n) : 0;
        return n;
    }

    // Follows the bytes the library is about to read; false (the request refused) past a bound.
    // Stops where the trailer fields begin (n cut to what it followed).
    bool pass(const char* p, std::size_t& n) {
        for (std::size_t i = 0; i < n;) {
            const char c = p[i];
            switch (phase_) {
                case Phase::Head:
                    if (head_.size() >= bounds_.headBytes)
                        return refuse(431, "Request Header Fields Too Large", "the request's head is too long\n") >= 0;
                    head_ += c;
                    ++i;
                    // Below the library's own bound on a line, which it answers keeping the
                    // connection: the rest of the line would be read as another request.
                    headLine_ = c == '\n' ? 0 : headLine_ + 1;
                    if (headLine_ > kHeadLine)
                        return refuse(431, "Request Header Fields Too Large",
                                      "a line of the request's head is too long\n") >= 0;
                    // Anything but a request line (a TLS hello, another protocol's preface) is
                    // refused before the library would read on from it.
                    if (lineStart_ == 0 && c != '\n' && c != '\r' && c != ' ' &&
                        (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e))
                        return refuse(400, "Bad Request", kNotARequestLine) >= 0;
                    if (c == '\n' && !headLineEnded()) return false;
                    if (head_.size() >= 4 && head_.compare(head_.size() - 4, 4, "\r\n\r\n") == 0 && !headEnded())
                        return false;
                    break;
                case Phase::Length:
                    body_ += n - i;
                    if (body_ > bounds_.payload) return tooLarge();
                    i = n;
                    break;
                case Phase::ChunkSize:
                case Phase::ChunkExtension:
                case Phase::Trailer: {
                    ++i;
                    // Each line ends in CRLF, and a size is hex digits alone, extensions after a
                    // ';': a reader that took `-1`, `0x10`, `+0` or a bare LF otherwise would
                    // frame the body differently.
                    if (lineCR_) {
                        lineCR_ = false;
                        if (c != '\n') return badChunk("a chunk's line must end in CRLF\n");
                        const bool wasChunk = phase_ != Phase::Trailer;
                        if (!line()) return false;
                        if (wasChunk && phase_ == Phase::Trailer) {
                            n = i;
                            return true;
                        }
                        break;
                    }
                    if (c == '\n') return badChunk("a chunk's line must end in CRLF\n");
                    if (c == '\r') {
                        if (phase_ == Phase::ChunkSize && digits_ == 0)
                            return badChunk("a chunk's size must be hex digits\n");
                        lineCR_ = true;
                        break;
                    }
                    if (++line_ > bounds_.chunkLine)
                        return refuse(400, "Bad Request", "a chunk's line is too long\n") >= 0;
                    if (phase_ == Phase::ChunkSize) {
                        const int digit =
                            std::isxdigit(static_cast<unsigned char>(c))
                                ? (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10)
                                : -1;
                        if (digit >= 0) {
                            ++digits_;
                            chunk_ = chunk_ * 16 + static_cast<std::size_t>(digit);
                            // Said before its data comes: refused at once.
                            if (body_ + chunk_ > bounds_.payload) return tooLarge();
                        } else if (c == ';' && digits_ > 0) {
                            phase_ = Phase::ChunkExtension;
                        } else {
                            return badChunk("a chunk's size must be hex digits\n");
                        }
                    } else if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
                        return badChunk("a chunk's line holds a control character\n");
                    } else if (phase_ == Phase::Trailer) {
                        trailerLine_ += c;
                    }
                    break;
                }
                case Phase::ChunkData: {
                    const std::size_t take = std::min(chunk_, n - i);
                    chunk_ -= take;
                    i += take;
                    if (chunk_ == 0) {
                        phase_ = Phase::ChunkDataEnd;
                        line_ = 0;
                    }
                    break;
                }
                case Phase::ChunkDataEnd:
                    ++i;
                    if (c != "\r\n"[line_]) return badChunk("a chunk's data must end in CRLF\n");
                    if (++line_ == 2) {
                        phase_ = Phase::ChunkSize;
                        line_ = 0;
                    }
                    break;
                case Phase::Done: i = n; break;
            }
        }
        return true;
    }

    // The head is whole: what follows is read by its length, or as chunks. A framing that two
    // readers could take differently is refused and the connection closed, so that no part of
    // a body is ever read as a request; a length past the bound is refused before its body.
    bool headEnded() {
        const std::string_view head = head_;
        const std::string_view method = head.substr(0, head.find(' '));
        const auto encodings = headerValues(head, "Transfer-Encoding");
        const auto lengths = headerValues(head, "Content-Length");
        const std::optional<std::string_view> length = soleLength(lengths);
        chunk_ = 0;
        line_ = 0;
        digits_ = 0;
        lineCR_ = false;
        const bool chunked = encodings.size() == 1 && equalsIgnoringCase(encodings.front(), "chunked");
        const bool mayHaveBody = method == "POST" || method == "PUT" || method == "PATCH";
        const char* framing = nullptr;
        if (!encodings.empty() && !lengths.empty()) framing = "a request has both a length and a transfer coding\n";
        else if (!encodings.empty() && !chunked) framing = "a request's transfer coding must be chunked alone\n";
        else if (!lengths.empty() && !length) framing = "a request's lengths differ or are not numbers\n";
        else if (!mayHaveBody && (chunked || (length && length->find_first_not_of('0') != std::string_view::npos)))
            framing = "a request of this method carries no body\n";
        const bool unsized = method == "POST" && !chunked && !length;
        const std::string_view requestLine = head.substr(0, head.find("\r\n"));
        if (!framing && requestLine.substr(requestLine.rfind(' ') + 1) == "HTTP/1.1" &&
            headerValues(head, "Host").size() != 1)
            framing = "an HTTP/1.1 request needs one Host header\n";
        const std::size_t bytes = length && length->size() <= 19 ? std::stoull(std::string(*length)) : 0;
        const bool tooLong = length && (length->size() > 19 || bytes > bounds_.payload);
        lengthGiven_ = length.has_value();
        length_ = tooLong ? 0 : bytes;
        bodyEnds_ = Clock::now() + bounds_.bodyTime;
        head_.clear();  // the views above are of it
        if (framing) return refuse(400, "Bad Request", framing) >= 0;
        if (unsized) return refuse(411, "Length Required", "a POST needs a length\n") >= 0;
        phase_ = chunked ? Phase::ChunkSize : Phase::Length;
        return !tooLong || tooLarge();
    }

    // The end of a line of the head (its LF just read): the request line must be one, and a
    // header's name must end at its colon.
    bool headLineEnded() {
        const std::string_view line = std::string_view(head_).substr(lineStart_);
        const bool first = lineStart_ == 0;
        lineStart_ = head_.size();
        if (line.size() < 2 || line[line.size() - 2] != '\r') {
            if (first) return refuse(400, "Bad Request", kNotARequestLine) >= 0;
            return true;  // the library's own reading of the head decides
        }
        const std::string_view text = line.substr(0, line.size() - 2);
        if (first) return requestLineValid(text) || refuse(400, "Bad Request", kNotARequestLine) >= 0;
        if (text.empty()) return true;  // the end
        // A reader that joins a folded line to the one before would read another value.
        if (text.front() == ' ' || text.front() == '\t')
            return refuse(400, "Bad Request", "a header line may not be folded\n") >= 0;
        return fieldNameValid(text) || refuse(400, "Bad Request", "a header's name must end at its colon\n") >= 0;
    }

    static bool isToken(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    }

    static bool fieldNameValid(std::string_view field) {
        const std::size_t colon = field.find(':');
        if (colon == 0 || colon == std::string_view::npos) return false;
        return std::all_of(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(colon), isToken);
    }

    // METHOD SP TARGET SP HTTP/1.x
    static bool requestLineValid(std::string_view line) {
        const std::size_t first = line.find(' '), last = line.rfind(' ');
        if (first == 0 || first == std::string_view::npos || last == first + 1 || last == first) return false;
        const std::string_view method = line.substr(0, first), version = line.substr(last + 1);
        return std::all_of(method.begin(), method.end(), isToken) && (version == "HTTP/1.1" || version == "HTTP/1.0");
    }

    bool badChunk(const char* why) { return refuse(400, "Bad Request", why) >= 0; }

    // The end of a chunk's size line or of a trailer line (its CRLF just read).
    bool line() {
        const std::size_t length = line_;
        line_ = 0;
        digits_ = 0;
        if (phase_ == Phase::Trailer) {
            trailers_ += length + 2;
            const std::string field = std::move(trailerLine_);
            trailerLine_.clear();
            if (length == 0) phase_ = Phase::Done;  // the empty line
            else if (trailers_ > bounds_.headBytes)
                return refuse(431, "Request Header Fields Too Large", "the request's trailers are too long\n") >= 0;
            else if (!fieldNameValid(field)) return badChunk("a trailer line must be a header field\n");
            return true;
        }
        if (chunk_ == 0) {
            phase_ = Phase::Trailer;
            trailers_ = 0;
            return true;
        }
        body_ += chunk_;
        phase_ = Phase::ChunkData;
        return true;
    }

    bool tooLarge() {
        return refuse(413, "Payload Too Large",
                      "the request's body is larger than " + std::to_string(bounds_.payload) + " bytes\n") >= 0;
    }

    // Answers the request itself and ends the connection: the library's own answer to the
    // failed read is not sent.
    ssize_t refuse(int status, const char* reason, const std::string& text) {
        if (!refused_) {
            refused_ = true;
            const std::string answer =
                "HTTP/1.1 " + std::to_string(status) + " " + reason +
                "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(text.size()) +
                "\r\nConnection: close\r\n\r\n" + text;
            send(answer.data(), answer.size());
        }
        return -1;
    }

    ssize_t send(const char* ptr, std::size_t size) {
        if (waitFor(POLLOUT, writeTimeout_, false) != Ready::Yes) return -1;
        ssize_t n;
        do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t length = sizeof a;
        if (get(sock_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return;
        char text[INET6_ADDRSTRLEN] = {};
        if (a.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
            ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
        } else if (a.ss_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }

    const socket_t sock_;
    const int wake_;
    const InputBounds& bounds_;
    const std::chrono::milliseconds readTimeout_, writeTimeout_;
    char buffer_[16384];
    std::size_t at_ = 0, have_ = 0;
    Phase phase_ = Phase::Head;
    static constexpr std::size_t kHeadLine = 8000;
    static constexpr const char* kNotARequestLine = "a request line must be METHOD TARGET HTTP/1.x\n";
    std::string head_;
    std::size_t headLine_ = 0, lineStart_ = 0;
    Clock::time_point headEnds_, bodyEnds_;
    std::size_t length_ = 0;  // the body's, when given
    std::size_t body_ = 0, chunk_ = 0, line_ = 0, trailers_ = 0, digits_ = 0;
    std::string trailerLine_;
    bool lineCR_ = false;
    bool lineEndOwed_ = false;  // the LF of the empty line after trailers, still to hand over
    bool lengthGiven_ = false;
    bool refused_ = false;
};

}  // namespace

BoundedServer::BoundedServer(InputBounds bounds) : bounds_(bounds) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    set_payload_max_length(bounds_.payload);
}

BoundedServer::~BoundedServer() {
    ::close(wake_[0]);
    ::close(wake_[1]);
}

bool BoundedServer::receiveBody(std::string& body) { return t_stream != nullptr && t_stream->receiveBody(body); }

bool BoundedServer::takeServing() {
    if (t_serving) return true;
    if (served_.fetch_add(1) >= serving_) {
        served_.fetch_sub(1);
        return false;
    }
    t_serving = true;
    return true;
}

void BoundedServer::widenBacklog() {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

void BoundedServer::stopServing() {
    const char byte = 1;
    // Never read: the pipe stays readable for every connection from now on.
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
    stop();
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    using std::chrono::milliseconds;
    const auto ms = [](time_t sec, time_t usec) { return milliseconds(sec * 1000 + usec / 1000); };
    BoundedStream stream(sock, wake_[0], bounds_, ms(read_timeout_sec_, read_timeout_usec_),
                         ms(write_timeout_sec_, write_timeout_usec_));
    t_stream = &stream;
    bool ok = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        if (!stream.awaitRequest(milliseconds(keep_alive_timeout_sec_ * 1000))) break;
        stream.startRequest();
        bool closed = false;
        ok = process_request(stream, left == 1, closed, nullptr);
        if (t_serving) {
            t_serving = false;
            served_.fetch_sub(1);
        }
        if (!ok || closed || stream.refused()) break;
    }
    t_stream = nullptr;
    if (stream.refused()) stream.drain();
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace engine
