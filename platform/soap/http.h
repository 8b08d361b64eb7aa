#pragma once
// One HTTP(S) exchange over libcurl, with bounded time-outs, certificate
// checks left on and no redirect followed. For the SOAP layer and the
// clients that write their SOAP messages themselves.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/export.h"

namespace pvo::soap {

struct Timeouts;

struct HttpAnswer {
    bool reached = false;  // false: the transport failed (see error)
    std::string error;
    long status = 0;
    std::string contentType;
    std::string body;
    // Seconds the answer may be reused for, from its Cache-Control max-age; 0 when it may not.
    long maxAge = 0;
    // The answer's entity tag as it stands (quotes and all), empty when it has none: a client
    // that keeps the answer sends it back in If-None-Match to learn whether it is still current.
    std::string etag;
};

// A GET when body is null, else a POST of *body with the given header lines.
// keepAlive: the connection stays open for the next exchange with the same
// scheme, host and port; else it is closed after this one.
PVO_EXPORT HttpAnswer httpExchange(const std::string& url, const std::string* body,
                                   const std::vector<std::string>& headers, const Timeouts& timeouts,
                                   bool keepAlive = false);

// Bounds the exchanges this thread makes while it lives, for a task of several calls that
// must end in time or at the user's word: an exchange's time-outs shrink to what is left until
// the deadline, none starts once it has passed, and `goOn` is asked before one starts and
// often while one waits; when it answers false the exchange stops at once. A cut exchange
// fails as a transport failure (not reached) and cut() says why. A nested bound keeps the
// earlier deadline of the two.
class PVO_EXPORT ExchangeBound {
public:
    using Clock = std::chrono::steady_clock;
    enum class Cut { None, Deadline, Stopped };
    // Bounds this thread's exchanges until destroyed: deadline, and goOn (may be empty), asked
    // while waiting, which stops the exchange when it returns false. goOn is kept (a copy).
    explicit ExchangeBound(Clock::time_point deadline, std::function<bool()> goOn = {});
    ~ExchangeBound();
    ExchangeBound(const ExchangeBound&) = delete;
    ExchangeBound& operator=(const ExchangeBound&) = delete;

    // The first cut of an exchange under this bound, if any.
    Cut cut() const { return cut_; }
    Clock::time_point deadline() const { return deadline_; }
    // The bound of this thread's exchanges, or null.
    static ExchangeBound* current();
    // False once goOn said stop (noted as the cut).
    bool goOn();
    void noteCut(Cut c) {
        if (cut_ == Cut::None) cut_ = c;
    }

private:
    Clock::time_point deadline_;
    std::function<bool()> goOn_;
    ExchangeBound* outer_;
    Cut cut_ = Cut::None;
};

// Kept connections to an origin stay open while it is held at least once.
void holdConnection(const std::string& origin);
void releaseConnection(const std::string& origin);
// The period in which the origin is held: a new one begins each time a first holder takes it
// after the last let it go; 0 while nobody holds it.
long holdPeriod(const std::string& origin);

// Scheme, host and port of an absolute http(s) URL ("http://h:80"); empty when it is none.
std::string originOf(const std::string& url);
// The reference resolved against base, then put on base's scheme, host and
// port (keeping its own path and query); empty when it cannot be.
std::string sameOriginUrl(const std::string& base, const std::string& reference);

}  // namespace pvo::soap
