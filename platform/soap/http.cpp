/*
 * Sends HTTP requests through libcurl and keeps connections open between calls. httpExchange gets
 * a handle pair through Easy, from the shared pool when one is idle for the origin, sets it up,
 * drives it and fills an HttpAnswer; Easy's destructor then puts the pair back or closes it. Pairs
 * go back to the pool just while the origin has a holder, counted by holdConnection and
 * releaseConnection. An ExchangeBound alive on the calling thread shortens or stops its exchanges.
 * The URL helpers at the end give the pool's keys and move references onto a given origin.
 */
#include "platform/soap/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>

#include "platform/soap/soapclient.h"

namespace pvo::soap {

namespace {

constexpr std::size_t kMaxAnswer = 64u * 1024u * 1024u;

void startCurl() {
    // A local static is initialised once even when threads arrive together, so curl's global setup
    // is not run twice.
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)started;
}

struct Collected {
    CURL* h;
    std::string* body;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* into = static_cast<Collected*>(user);
    std::string* out = into->body;
    size_t n = size * count;
    // Taking fewer bytes than offered makes curl fail the transfer, and httpExchange then drops
    // what was collected.
    if (out->size() + n > kMaxAnswer) return 0;  // aborts the transfer
    // Sized once from the announced length: a folder's list would be copied at every doubling.
    curl_off_t length = -1;
    // Done for the first piece alone. An unknown length comes as -1, and one above the limit is
    // ignored, so a header cannot make the program reserve more than kMaxAnswer.
    if (out->empty() && curl_easy_getinfo(into->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0 && static_cast<std::size_t>(length) <= kMaxAnswer)
        out->reserve(static_cast<std::size_t>(length));
    out->append(data, n);
    return n;
}

// A transfer handle with the multi handle that drives it and owns its connection: driven with
// curl_multi_wait, which, unlike the loop of curl_easy_perform, polls no wake-up pipe besides
// the connection at every exchange.
struct Transfer {
    CURL* h = nullptr;
    CURLM* m = nullptr;
};

void closeTransfer(const Transfer& t) {
    if (t.m != nullptr) curl_multi_cleanup(t.m);
    if (t.h != nullptr) curl_easy_cleanup(t.h);
}

// Handles that keep their connection open, by origin, for the next exchange
// with it. A handle is taken out while in use, so callers on several threads
// each get their own.
constexpr std::size_t kIdlePerOrigin = 8;

// A kept connection lives while some client holds its origin.
struct Pool {
    std::mutex mutex;
    std::multimap<std::string, Transfer> idle;
    std::map<std::string, long> holders;
    std::map<std::string, long> periods;
    long lastPeriod = 0;
    ~Pool() {
        for (auto& [origin, t] : idle) closeTransfer(t);
    }
};

Pool& pool() {
    static Pool p;
    return p;
}

std::atomic<long> connectionsMade{0};

struct Easy {
    explicit Easy(std::string keepFor) : origin(std::move(keepFor)) {
        if (!origin.empty()) {
            Pool& p = pool();
            std::lock_guard<std::mutex> lock(p.mutex);
            auto it = p.idle.find(origin);
            if (it != p.idle.end()) {
                h = it->second.h;
                m = it->second.m;
                p.idle.erase(it);
                // The old options still point at the last exchange's error buffer, header list and
                // body, which are gone by now.
                curl_easy_reset(h);  // options only: the open connection stays
            }
        }
        if (h == nullptr) {
            h = curl_easy_init();
            m = curl_multi_init();
        }
    }
    ~Easy() {
        if (headers != nullptr) curl_slist_free_all(headers);
        if (h == nullptr) return;
        if (keep) {
            Pool& p = pool();
            std::lock_guard<std::mutex> lock(p.mutex);
            // Asked under the lock, as the last holder may have left during the exchange; the pair
            // is then closed below, after the lock is dropped.
            auto held = p.holders.find(origin);
            if (held != p.holders.end() && held->second > 0 && p.idle.count(origin) < kIdlePerOrigin) {
                p.idle.emplace(origin, Transfer{h, m});
                return;
            }
        }
        closeTransfer({h, m});
    }
    // What curl_easy_perform does, on this handle's own multi handle; a bound's goOn is asked
    // between short waits.
    CURLcode perform(ExchangeBound* bound) {
        if (curl_multi_add_handle(m, h) != CURLM_OK) return CURLE_FAILED_INIT;
        CURLcode result = CURLE_FAILED_INIT;
        CURLMcode step = CURLM_OK;
        while (step == CURLM_OK) {
            int running = 0;
            step = curl_multi_perform(m, &running);
            if (step != CURLM_OK) break;
            if (running == 0) {
                int left = 0;
                for (CURLMsg* msg = curl_multi_info_read(m, &left); msg != nullptr;
                     msg = curl_multi_info_read(m, &left))
                    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result = msg->data.result;
                break;
            }
            // The wait ends early when the connection has something to do. With a bound it is at
            // most 20 ms, so a stop is noticed soon even while the server is silent.
            step = curl_multi_wait(m, nullptr, 0, bound != nullptr ? 20 : 1000, nullptr);
            if (step == CURLM_OK && bound != nullptr && !bound->goOn()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
        }
        // Detached on every way out of the loop, so the handle can be added again at its next use;
        // the connection stays with the multi handle.
        curl_multi_remove_handle(m, h);
        if (step == CURLM_OUT_OF_MEMORY) return CURLE_OUT_OF_MEMORY;
        return step == CURLM_OK ? result : CURLE_FAILED_INIT;
    }
    std::string origin;
    CURL* h = nullptr;
    CURLM* m = nullptr;
    curl_slist* headers = nullptr;
    // Set by httpExchange after a complete answer, so a pair whose transfer failed is closed and
    // not used again.
    bool keep = false;
};

struct Url {
    CURLU* h = curl_url();
    ~Url() {
        if (h != nullptr) curl_url_cleanup(h);
    }
    std::string part(CURLUPart which, unsigned flags = 0) const {
        char* text = nullptr;
        if (curl_url_get(h, which, &text, flags) != CURLUE_OK) return {};
        std::string out = text;
        curl_free(text);
        return out;
    }
};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The max-age of a Cache-Control value; 0 when the answer is not to be reused (no-store,
// no-cache) or says nothing of its age.
long maxAgeOf(const std::string& cacheControl) {
    // "public, max-age=300" gives 300; "max-age=300, no-store" gives 0, and so does no-cache. Of
    // several valid max-age directives the last counts.
    long age = 0;
    std::string text = lower(cacheControl);
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = std::min(text.find(',', at), text.size());
        std::string directive = text.substr(at, end - at);
        directive.erase(0, directive.find_first_not_of(" \t"));
        directive.erase(directive.find_last_not_of(" \t") + 1);
        if (directive == "no-store" || directive == "no-cache") return 0;
        if (directive.rfind("max-age=", 0) == 0) {
            std::string digits = directive.substr(8);
            // Nine digits fit a 32-bit long; a longer, signed or quoted number makes the whole
            // answer count as having no age.
            if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
                return 0;
            age = std::stol(digits);
        }
        at = end + 1;
    }
    return age;
}

thread_local ExchangeBound* currentBound = nullptr;

}  // namespace

ExchangeBound::ExchangeBound(Clock::time_point deadline, std::function<bool()> goOn)
    : deadline_(deadline), goOn_(std::move(goOn)), outer_(currentBound) {
    // An inner bound cannot outlast the one around it: with 10 s left outside, one made for 30 s
    // ends after 10 s.
    if (outer_ != nullptr) deadline_ = std::min(deadline_, outer_->deadline_);
    currentBound = this;
}

// Puts back the bound that was current before, so bounds must end in the reverse order of their
// making, on the same thread.
ExchangeBound::~ExchangeBound() { currentBound = outer_; }

ExchangeBound* ExchangeBound::current() { return currentBound; }

bool ExchangeBound::goOn() {
    if (cut_ == Cut::Stopped) return false;
    if (goOn_ && !goOn_()) {
        noteCut(Cut::Stopped);
        return false;
    }
    return true;
}

HttpAnswer httpExchange(const std::string& url, const std::string* body, const std::vector<std::string>& headers,
                        const Timeouts& timeouts, bool keepAlive) {
    startCurl();
    HttpAnswer answer;
    // An empty origin, from keepAlive off or a URL originOf cannot read, means a new pair that is
    // closed after this exchange.
    Easy easy(keepAlive ? originOf(url) : std::string());
    if (easy.h == nullptr || easy.m == nullptr) {
        answer.error = "the HTTP layer could not start";
        return answer;
    }
    // Under a bound, no exchange starts past its deadline or after a stop, and each waits only
    // for what is left.
    ExchangeBound* bound = ExchangeBound::current();
    long connectMs = timeouts.connectMs, totalMs = timeouts.totalMs;
    bool boundIsTighter = false;
    if (bound != nullptr) {
        if (!bound->goOn()) {
            answer.error = "the exchange was stopped before it began";
            return answer;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(bound->deadline() - ExchangeBound::Clock::now())
                .count();
        if (left <= 0) {
            bound->noteCut(ExchangeBound::Cut::Deadline);
            answer.error = "the time for the whole task ran out before the exchange began";
            return answer;
        }
        // A total of 0 means no limit to curl, so the bound's time replaces it too. With 5000 ms
        // left and a total of 30000 ms the exchange gets 5000 ms, and boundIsTighter lets a
        // timeout be put down to the bound.
        if (left < totalMs || totalMs <= 0) {
            totalMs = static_cast<long>(left);
            boundIsTighter = true;
        }
        connectMs = std::min(connectMs, totalMs);
    }
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(easy.h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy.h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(easy.h, CURLOPT_TIMEOUT_MS, totalMs);
    curl_easy_setopt(easy.h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy.h, CURLOPT_WRITEFUNCTION, collect);
    Collected collected{easy.h, &answer.body};
    curl_easy_setopt(easy.h, CURLOPT_WRITEDATA, &collected);
    for (const std::string& line : headers) easy.headers = curl_slist_append(easy.headers, line.c_str());
    if (body != nullptr) {
        // The empty Expect header stops curl from asking for a 100 Continue and waiting for it
        // before a larger body.
        easy.headers = curl_slist_append(easy.headers, "Expect:");
        curl_easy_setopt(easy.h, CURLOPT_POST, 1L);
        // curl keeps the pointer and does not copy, so the body must live until perform returns.
        // The explicit size lets it hold zero bytes.
        curl_easy_setopt(easy.h, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(easy.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    if (easy.headers != nullptr) curl_easy_setopt(easy.h, CURLOPT_HTTPHEADER, easy.headers);

    if (easy.origin.empty()) curl_easy_setopt(easy.h, CURLOPT_FORBID_REUSE, 1L);

    CURLcode rc = easy.perform(bound);
    long made = 0;
    if (curl_easy_getinfo(easy.h, CURLINFO_NUM_CONNECTS, &made) == CURLE_OK) connectionsMade += made;
    if (rc != CURLE_OK) {
        answer.error = error[0] != 0 ? error : curl_easy_strerror(rc);
        if (rc == CURLE_ABORTED_BY_CALLBACK && bound != nullptr) answer.error = "the exchange was stopped";
        if (rc == CURLE_OPERATION_TIMEDOUT && boundIsTighter) {
            bound->noteCut(ExchangeBound::Cut::Deadline);
            answer.error = "the time for the whole task ran out: " + answer.error;
        }
        answer.body.clear();
        return answer;
    }
    // Reached means a whole HTTP answer came, whatever its status: a 500 counts.
    answer.reached = true;
    easy.keep = !easy.origin.empty();
    curl_easy_getinfo(easy.h, CURLINFO_RESPONSE_CODE, &answer.status);
    // This text and the header values below belong to the handle, which may serve another exchange
    // once easy ends, so they are copied.
    char* type = nullptr;
    if (curl_easy_getinfo(easy.h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
        answer.contentType = type;
    curl_header* caching = nullptr;
    if (curl_easy_header(easy.h, "Cache-Control", 0, CURLH_HEADER, -1, &caching) == CURLHE_OK && caching != nullptr &&
        caching->value != nullptr)
        answer.maxAge = maxAgeOf(caching->value);
    curl_header* tag = nullptr;
    if (curl_easy_header(easy.h, "ETag", 0, CURLH_HEADER, -1, &tag) == CURLHE_OK && tag != nullptr &&
        tag->value != nullptr)
        answer.etag = tag->value;
    return answer;
}

void holdConnection(const std::string& origin) {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    // The count going from 0 to 1 starts a new period with a number not used before. On a new
    // pool, hold, hold, release, release, hold gives periods 1 and 2, so a caller can tell that
    // the origin was let go in between.
    if (++p.holders[origin] == 1) p.periods[origin] = ++p.lastPeriod;
}

long holdPeriod(const std::string& origin) {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    auto held = p.holders.find(origin);
    return held == p.holders.end() || held->second <= 0 ? 0 : p.periods[origin];
}

void releaseConnection(const std::string& origin) {
    // Closing can take time, so the pairs are collected under the lock and closed after it.
    std::vector<Transfer> closing;
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        auto held = p.holders.find(origin);
        // A release without a hold is ignored. Pairs in use are not in idle; their Easy closes
        // them at the end unless the origin is held again by then.
        if (held == p.holders.end() || --held->second > 0) return;
        p.holders.erase(held);
        auto [from, to] = p.idle.equal_range(origin);
        for (auto it = from; it != to; ++it) closing.push_back(it->second);
        p.idle.erase(from, to);
    }
    for (const Transfer& t : closing) closeTransfer(t);
}

long connectionsOpened() { return connectionsMade.load(); }

namespace {

std::string parsedOrigin(const std::string& url) {
    Url u;
    if (u.h == nullptr || curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    std::string scheme = lower(u.part(CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https") return {};
    std::string host = lower(u.part(CURLUPART_HOST));
    // The default port is filled in, so an http URL without a port and one with :80 share one
    // origin.
    std::string port = u.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (host.empty()) return {};
    return scheme + "://" + host + ":" + port;
}

}  // namespace

// Asked at every exchange, mostly of the one endpoint of a session: the last few answers of
// this thread are kept, as parsing a URL costs several allocations each time.
std::string originOf(const std::string& url) {
    struct Known {
        std::string url, origin;
    };
    constexpr std::size_t kKnown = 16;
    // Per thread, so no lock is needed. Unreadable URLs are kept too, with their empty origin;
    // when sixteen are held the oldest added goes first, even if often used.
    thread_local std::vector<Known> known;
    for (const Known& k : known)
        if (k.url == url) return k.origin;
    std::string origin = parsedOrigin(url);
    if (known.size() == kKnown) known.erase(known.begin());
    known.push_back({url, origin});
    return origin;
}

std::string sameOriginUrl(const std::string& base, const std::string& reference) {
    Url origin;
    Url u;
    if (origin.h == nullptr || u.h == nullptr) return {};
    if (curl_url_set(origin.h, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
    if (curl_url_set(u.h, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
    // u holds base by now, so a relative reference is resolved against it, while an absolute one
    // replaces it.
    if (curl_url_set(u.h, CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) return {};
    // Empty when base names no port, and the null below then clears any port the reference
    // brought.
    std::string port = origin.part(CURLUPART_PORT);
    if (curl_url_set(u.h, CURLUPART_SCHEME, origin.part(CURLUPART_SCHEME).c_str(), 0) != CURLUE_OK ||
        curl_url_set(u.h, CURLUPART_HOST, origin.part(CURLUPART_HOST).c_str(), 0) != CURLUE_OK ||
        curl_url_set(u.h, CURLUPART_PORT, port.empty() ? nullptr : port.c_str(), 0) != CURLUE_OK ||
        curl_url_set(u.h, CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
        curl_url_set(u.h, CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK)
        return {};
    // With base on host a, port 8080, a reference to /x?y on host b becomes /x?y on host a, port
    // 8080. A user and password from either address are dropped.
    return u.part(CURLUPART_URL);
}

}  // namespace pvo::soap
