// records-engine: the stand-in records engine on loopback HTTP.
// With connections.cpp and workers.cpp, the only files that include the HTTP library.

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <malloc.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <pthread.h>
#include <string>
#include <thread>

#include <httplib.h>
#include <openssl/crypto.h>

#include "platform/cli.h"
#include "platform/process.h"
#include "servers/records-engine/connections.h"
#include "servers/records-engine/service.h"
#include "servers/records-engine/workers.h"

namespace {

// Open connections, idle or still sending, cost a thread each but hold no worker.
constexpr std::size_t kConnectionsPerWorker = 16;

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string data, seed;
    bool control = false;
    int idle = 3600;
    int descriptionMaxAge = 3600;
    int workers = 256;
    int headerTimeout = 30;
    int bodyTimeout = 30;
    int delayMs = 0;
};

// A literal loopback address: 127.0.0.0/8, ::1 or ::ffff:127.x.x.x. Names never count,
// since what a name resolves to is not this program's to decide.
bool isLoopbackLiteral(const std::string& host) {
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// The Host header of a control request: a literal loopback address with an optional port,
// so that a name rebound to loopback by a web page never reaches the interface.
bool isLoopbackHostHeader(const std::string& value) {
    std::string host = value;
    std::size_t portAt = std::string::npos;
    if (!value.empty() && value.front() == '[') {
        auto close = value.find(']');
        if (close == std::string::npos) return false;
        if (close + 1 < value.size()) {
            if (value[close + 1] != ':') return false;
            portAt = close + 2;
        }
        host = value.substr(1, close - 1);
        if (host.find(':') == std::string::npos) return false;  // brackets hold IPv6 only
    } else if (auto colon = value.find(':'); colon != std::string::npos) {
        host = value.substr(0, colon);
        portAt = colon + 1;
    }
    if (portAt != std::string::npos) {
        std::string port = value.substr(portAt);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    }
    return isLoopbackLiteral(host);
}

[[noreturn]] void usageError(const std::string& message) { std::exit(pvo::cli::usageError("records-engine", message)); }

// A whole number of at least `least` for --NAME.
int number(const char* name, const std::string& text, int least) {
    int n = 0;
    if (pvo::cli::wholeNumber(text, n) && n >= least) return n;
    throw pvo::cli::BadValue{std::string("bad --") + name};
}

const std::vector<pvo::cli::Row<Options>>& rows() {
    using R = Options;
    using V = const std::string&;
    static const std::vector<pvo::cli::Row<R>> rows = {
        {"listen", "HOST:PORT", 0, "address to listen on (default 127.0.0.1:0; port 0 picks a free one)",
         [](R& o, V v) {
             auto colon = v.rfind(':');
             if (colon == std::string::npos) throw pvo::cli::BadValue{"--listen wants HOST:PORT"};
             o.host = v.substr(0, colon);
             try {
                 o.port = std::stoi(v.substr(colon + 1));
             } catch (const std::exception&) {
                 throw pvo::cli::BadValue{"bad port in --listen " + v};
             }
             if (o.port < 0 || o.port > 65535) throw pvo::cli::BadValue{"bad port in --listen " + v};
         }},
        {"data", "DIR", 0,
         "folder of the store (records.db); a new store is made from the seed;\none engine serves it at a time "
         "(it holds DIR/engine.lock)",
         [](R& o, V v) { o.data = v; }},
        {"seed", "FILE", 0, "SQL seed of a new store", [](R& o, V v) { o.seed = v; }},
        {"control", nullptr, 0,
         "offer the test control interface under <base>_control/ (a literal\nloopback address only); its token is "
         "written to DIR/control.token",
         [](R& o, V) { o.control = true; }},
        {"idle-timeout", "N", 0, "end sessions unused for N seconds (default 3600, 0 = never)",
         [](R& o, V v) { o.idle = number("idle-timeout", v, std::numeric_limits<int>::min()); }},
        {"description-max-age", "N", 0,
         "how long clients may keep a service description (default\n3600; 0 = fetch it again each time)",
         [](R& o, V v) { o.descriptionMaxAge = number("description-max-age", v, 0); }},
        {"workers", "N", 0,
         "requests served at once (default 256), and 16 open connections\neach; a further one is "
         "answered 503 at once, with Retry-After",
         [](R& o, V v) { o.workers = number("workers", v, 1); }},
        {"header-timeout", "N", 0,
         "time a request's head may take from its first byte (default 30);\na slower one is answered 408 and its "
         "connection closed",
         [](R& o, V v) { o.headerTimeout = number("header-timeout", v, 1); }},
        {"body-timeout", "N", 0,
         "time a request's body may take from the end of its head (default\n30); a slower one is answered 408 and "
         "its connection closed",
         [](R& o, V v) { o.bodyTimeout = number("body-timeout", v, 1); }},
        {"delay-ms", "N", 0,
         "answer each request N milliseconds late, as a server across a\nnetwork would (for benchmarks and tests; "
         "default 0)",
         [](R& o, V v) {
             o.delayMs = number("delay-ms", v, 0);
             if (o.delayMs > 60000) throw pvo::cli::BadValue{"bad --delay-ms"};
         }},
    };
    return rows;
}

const std::string& usageText() {
    static const std::string text =
        "Usage: records-engine --data DIR [OPTIONS]\n"
        "\n"
        "Serves the records engine's SOAP web services over HTTP. The first line on standard\n"
        "output is the base address; the service descriptions are under\n"
        "<base>wsdl/com/corvane/qmt/engine/ejb/facade/ and every operation is posted to <base>services.\n"
        "\n" +
        pvo::cli::optionLines(rows(), 23);
    return text;
}

Options parseOptions(int argc, char** argv) {
    pvo::cli::Line line;
    if (!pvo::cli::parse("records-engine", argc, argv, pvo::cli::optionsOf(rows()), line))
        std::exit(pvo::cli::kUsageStatus);
    if (pvo::cli::answered(line, "records-engine", usageText().c_str())) std::exit(0);
    if (!line.operands.empty()) usageError("unexpected argument '" + line.operands[0] + "'");
    Options o;
    if (std::string error = pvo::cli::takeGiven(rows(), line, o); !error.empty()) usageError(error);
    if (o.data.empty()) usageError("--data is required");
    // The control interface can read and change the whole store: never off this machine.
    if (o.control && !isLoopbackLiteral(o.host))
        usageError("--control is offered only on a literal loopback address (127.0.0.0/8 or ::1)");
    return o;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string formDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') out += ' ';
        else if (s[i] == '%' && i + 2 < s.size() + 0 && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else out += s[i];
    }
    return out;
}

std::map<std::string, std::string> parseForm(const std::string& body) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start <= body.size()) {
        auto amp = body.find('&', start);
        std::string pair = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        auto eq = pair.find('=');
        if (!pair.empty())
            out[formDecode(pair.substr(0, eq))] = eq == std::string::npos ? "" : formDecode(pair.substr(eq + 1));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

void send(httplib::Response& res, engine::HttpAnswer&& a) {
    res.status = a.status;
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Type", a.contentType);
    res.body = std::move(a.body);  // a folder's list runs to megabytes: not copied again
}

// Whether an If-None-Match value names the tag: "*" or a list of tags, each maybe weak ("W/").
bool holdsTag(const std::string& ifNoneMatch, const std::string& tag) {
    std::size_t at = 0;
    while (at < ifNoneMatch.size()) {
        std::size_t end = std::min(ifNoneMatch.find(',', at), ifNoneMatch.size());
        std::string one = ifNoneMatch.substr(at, end - at);
        one.erase(0, one.find_first_not_of(" \t"));
        one.erase(one.find_last_not_of(" \t") + 1);
        if (one.rfind("W/", 0) == 0) one.erase(0, 2);
        if (one == "*" || one == tag) return true;
        at = end + 1;
    }
    return false;
}

// Holds DIR/engine.lock for as long as the engine runs (its pid written in it), or says which
// engine holds it: two engines on one store would each take work the other overwrites. The lock
// goes with the process, however it ends.
int lockStore(const std::string& data) {
    // The folder itself is locked too: a lock file can be removed while its engine serves, its
    // folder cannot be while it holds the store.
    const int folder = ::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) throw std::runtime_error("cannot open " + data + ": " + std::strerror(errno));
    const bool folderTaken = ::flock(folder, LOCK_EX | LOCK_NB) != 0;  // kept open until the process ends
    const std::string path = data + "/engine.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (folderTaken || ::fcntl(fd, F_SETLK, &lock) != 0) {
        struct flock holder {};
        holder.l_type = F_WRLCK;
        holder.l_whence = SEEK_SET;
        const bool known = ::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
        ::close(fd);
        ::close(folder);
        throw std::runtime_error("another records engine" +
                                 (known ? " (pid " + std::to_string(holder.l_pid) + ")" : std::string()) +
                                 " serves the store in " + data);
    }
    // The pid is for people to read; the lock is what counts.
    const std::string pid = std::to_string(::getpid()) + "\n";
    [[maybe_unused]] const bool written =
        ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
    return fd;
}

void plain(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

// Writes a fresh random token to a new file that only its owner may read.
std::string writeControlToken(const std::string& path) {
    std::string token = engine::randomHex(32);
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    std::string line = token + "\n";
    bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (::close(fd) != 0 || !written) {
        ::unlink(path.c_str());
        throw std::runtime_error("cannot write " + path);
    }
    return token;
}

// A login form may be posted by no web page (no Origin), by the engine's own pages, or by the
// one-shot page on a literal loopback address that the records dialogs open the browser on.
// Any other page, a sandboxed one ("null") included, could make its visitor's browser try
// passwords against the engine.
bool loginOriginAllowed(const httplib::Request& req, const std::string& base) {
    if (!req.has_header("Origin")) return true;
    const std::string origin = req.get_header_value("Origin");
    if (!base.empty() && origin == base.substr(0, base.size() - 1)) return true;  // the base ends with "/"
    const std::string http = "http://";
    return origin.compare(0, http.size(), http) == 0 && isLoopbackHostHeader(origin.substr(http.size()));
}

// Why a request for the control interface is refused, or empty when it may pass: it must
// carry the token, name a literal loopback host and come from no web page (no Origin).
std::string controlRefusal(const httplib::Request& req, const std::string& token) {
    if (req.has_header("Origin")) return "requests from web pages are refused";
    if (!isLoopbackHostHeader(req.get_header_value("Host"))) return "the host must be a literal loopback address";
    const std::string prefix = "Bearer ";
    std::string given = req.get_header_value("Authorization");
    if (given.compare(0, prefix.size(), prefix) != 0) return "the control token is missing";
    given.erase(0, prefix.size());
    if (given.size() != token.size() || CRYPTO_memcmp(given.data(), token.data(), token.size()) != 0)
        return "the control token is wrong";
    return {};
}

// The body read whole before the request takes a worker becomes the request's: the library is
// told it has no more to read (it would read it a second time, into a second room).
bool takeBody(engine::BoundedServer& server, const httplib::Request& req) {
    std::string body;
    if (!server.receiveBody(body)) return false;
    // The pre-routing handler sees the request as const; the request itself is not.
    auto& request = const_cast<httplib::Request&>(req);
    if (body.empty() && !req.has_header("Transfer-Encoding") && !req.has_header("Content-Length")) return true;
    request.body = std::move(body);
    request.headers.erase("Transfer-Encoding");
    request.headers.erase("Content-Length");
    request.headers.emplace("Content-Length", "0");
    return true;
}

// Before any route: the body is read whole while the request holds no worker (a slow body then
// keeps no one else waiting), a connection past the workers' bound is answered 503 and closed,
// and the control interface wants its token.
void gate(engine::BoundedServer& server, const std::string& controlToken) {
    server.set_pre_routing_handler([&server, controlToken](const httplib::Request& req, httplib::Response& res) {
        if (!takeBody(server, req)) {
            // Refused with its status already, or its client is gone: nothing more is sent.
            res.set_header("Connection", "close");
            plain(res, 400, "the request's body did not come whole\n");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (engine::Workers::refusing() || !server.takeServing()) {
            res.set_header("Retry-After", "1");
            res.set_header("Connection", "close");
            plain(res, 503, "the records engine serves as many clients as it can; try again\n");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (controlToken.empty() || req.path.rfind("/_control", 0) != 0)
            return httplib::Server::HandlerResponse::Unhandled;
        std::string why = controlRefusal(req, controlToken);
        if (why.empty()) return httplib::Server::HandlerResponse::Unhandled;
        plain(res, 403, "control interface: " + why + "\n");
        return httplib::Server::HandlerResponse::Handled;
    });
}

void addControl(httplib::Server& server, engine::Engine& eng) {
    server.Get("/_control/log", [&](const httplib::Request& req, httplib::Response& res) {
        long since = req.has_param("since") ? std::atol(req.get_param_value("since").c_str()) : 0;
        plain(res, 200, eng.logText(since));
    });
    server.Post("/_control/log/clear", [&](const httplib::Request&, httplib::Response& res) {
        eng.clearLog();
        plain(res, 200, "ok\n");
    });
    server.Post("/_control/inject", [&](const httplib::Request& req, httplib::Response& res) {
        auto form = parseForm(req.body);
        engine::Injection inj;
        inj.operation = form["operation"];
        inj.service = form["service"];
        inj.kind = form.count("kind") ? form["kind"] : "fault";
        inj.text = form["text"];
        inj.match = form["match"];
        if (form.count("code")) inj.code = std::atoi(form["code"].c_str());
        if (form.count("status")) inj.status = std::atoi(form["status"].c_str());
        if (form.count("count")) inj.count = std::atoi(form["count"].c_str());
        if (form.count("delay")) inj.delayMs = std::atoi(form["delay"].c_str());
        if (inj.operation.empty() || inj.count < 1 ||
            (inj.kind != "fault" && inj.kind != "result" && inj.kind != "noresult" && inj.kind != "raw" &&
             inj.kind != "delay") ||
            (inj.kind == "delay" && (inj.delayMs < 1 || inj.delayMs > 3600000)))
            return plain(res, 400,
                         "inject needs operation, count >= 1 and kind fault|result|noresult|raw|delay "
                         "(delay with 1 to 3600000 ms)\n");
        eng.inject(inj);
        plain(res, 200, "ok\n");
    });
    server.Post("/_control/injections/clear", [&](const httplib::Request&, httplib::Response& res) {
        eng.clearInjections();
        plain(res, 200, "ok\n");
    });
    server.Post("/_control/reset", [&](const httplib::Request&, httplib::Response& res) {
        try {
            eng.reset();
            plain(res, 200, "ok\n");
        } catch (const std::exception& e) {
            plain(res, 500, std::string(e.what()) + "\n");
        }
    });
    server.Post("/_control/sql", [&](const httplib::Request& req, httplib::Response& res) {
        try {
            std::string out;
            for (const auto& row : eng.sql(req.body)) {
                for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "\t" : "") + engine::controlField(row[i]);
                out += "\n";
            }
            plain(res, 200, out);
        } catch (const std::exception& e) {
            plain(res, 400, std::string(e.what()) + "\n");
        }
    });
    server.Post("/_control/enforce", [&](const httplib::Request& req, httplib::Response& res) {
        eng.setEnforce(parseForm(req.body)["on"] != "0");
        plain(res, 200, "ok\n");
    });
    server.Post("/_control/expire", [&](const httplib::Request& req, httplib::Response& res) {
        eng.expire(parseForm(req.body)["key"]);
        plain(res, 200, "ok\n");
    });
    server.Get("/_control/sessions", [&](const httplib::Request&, httplib::Response& res) {
        plain(res, 200, std::to_string(eng.sessionCount()) + "\n");
    });
    server.Get("/_control/descriptions", [&](const httplib::Request&, httplib::Response& res) {
        auto [whole, unchanged] = eng.descriptionsServed();
        plain(res, 200, std::to_string(whole) + "\t" + std::to_string(unchanged) + "\n");
    });
    server.Post("/_control/withdraw", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string operation = parseForm(req.body)["operation"];
        if (operation.empty()) return plain(res, 400, "withdraw needs operation\n");
        eng.withdrawOperation(operation);
        plain(res, 200, "ok\n");
    });
}

}  // namespace

int main(int argc, char** argv) {
    pvo::process::keepOutOfCoreDumps();  // it holds passwords
    Options o = parseOptions(argc, argv);
    // A folder's list of thousands of rows is built, copied and freed per request: its memory
    // stays in the heap instead of being mapped and faulted in afresh each time. One heap for
    // every worker: each connection takes whichever worker is free, and a heap per worker, used
    // once in dozens of connections, was as good as cold (the calls run one at a time anyway).
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_ARENA_MAX, 1);
    std::error_code ec;
    std::filesystem::create_directories(o.data, ec);
    if (ec) {
        std::cerr << "records-engine: cannot create " << o.data << ": " << ec.message() << "\n";
        return 1;
    }
    // Signals are taken by one thread that stops the server; the others never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    engine::initXml();
    int rc = 0;
    try {
        const int storeLock = lockStore(o.data);  // kept open until the process ends
        (void)storeLock;
        engine::EngineOptions eo;
        eo.storePath = o.data + "/records.db";
        eo.seedPath = o.seed;
        eo.control = o.control;
        eo.idleSeconds = o.idle;
        eo.answerDelayMs = o.delayMs;
        engine::Engine eng(eo);

        engine::InputBounds bounds;
        bounds.headTime = std::chrono::seconds(o.headerTimeout);
        bounds.bodyTime = std::chrono::seconds(o.bodyTimeout);
        engine::BoundedServer server(bounds);
        // A client's one connection serves its whole session and holds a thread while open (an
        // idle one gives it back after the keep-alive timeout); it holds one of the workers only
        // while a request of it is served, so that clients slow to send their heads, or idle,
        // keep no one else waiting.
        server.set_keep_alive_max_count(100000);
        // An answer is written as head and body: without this the body of an answer on a kept
        // connection waits for the client's delayed acknowledgement of the head.
        server.set_tcp_nodelay(true);
        const std::size_t workers = static_cast<std::size_t>(o.workers);
        server.setServing(workers);
        server.new_task_queue = [workers] { return new engine::Workers(workers * kConnectionsPerWorker); };
        int port = o.port == 0 ? server.bind_to_any_port(o.host) : (server.bind_to_port(o.host, o.port) ? o.port : -1);
        if (port <= 0) throw std::runtime_error("cannot listen on " + o.host + ":" + std::to_string(o.port));
        server.widenBacklog();
        std::string hostPart = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
        eng.setBaseAddress("http://" + hostPart + ":" + std::to_string(port) + "/");

        // A description never changes while the engine serves one base address: clients may keep it.
        const std::string descriptionCaching =
            o.descriptionMaxAge > 0 ? "max-age=" + std::to_string(o.descriptionMaxAge) : std::string("no-cache");
        server.Get("/wsdl/com/corvane/qmt/engine/ejb/facade/([A-Za-z]+\\.wsdl)",
                   [&](const httplib::Request& req, httplib::Response& res) {
                       eng.delayAnswer();
                       if (auto description = eng.wsdl(req.matches[1])) {
                           // A client that kept the description asks whether it is still the one.
                           res.set_header("Cache-Control", descriptionCaching);
                           res.set_header("ETag", description->tag);
                           const bool unchanged = holdsTag(req.get_header_value("If-None-Match"), description->tag);
                           eng.countDescription(!unchanged);
                           if (unchanged) res.status = 304;
                           else res.set_content(description->text, "text/xml; charset=utf-8");
                       } else {
                           plain(res, 404, "no such service description\n");
                       }
                   });
        server.Post(".*/pvoViewRecordlogin\\.do", [&](const httplib::Request& req, httplib::Response& res) {
            if (!loginOriginAllowed(req, eng.baseAddress())) {
                send(res,
                     {403, "text/html; charset=utf-8",
                      "<!DOCTYPE html>\n<html><body><p>A login from another web page is refused.</p></body></html>\n"});
                return;
            }
            send(res, eng.webLogin(parseForm(req.body)));
        });
        server.Get(".*/pvoViewRecordlogin\\.do", [&](const httplib::Request&, httplib::Response& res) {
            send(res, {405, "text/html; charset=utf-8",
                       "<!DOCTYPE html>\n<html><body><p>The login action takes a form POST.</p></body></html>\n"});
        });
        std::string tokenFile, token;
        if (o.control) {
            tokenFile = o.data + "/control.token";
            token = writeControlToken(tokenFile);
            addControl(server, eng);
        }
        gate(server, token);
        // Every other POST is a SOAP request: the service is chosen by the operation's namespace.
        server.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
            engine::HttpAnswer answer = eng.soap(req.body);
            eng.delayAnswer();
            send(res, std::move(answer));
        });

        std::thread stopper([&server, &eng, stopSignals] {
            int sig = 0;
            sigwait(&stopSignals, &sig);
            eng.endDelays(true);
            engine::stopReadingXml();
            server.stopServing();
        });
        std::cout << eng.baseAddress() << std::endl;
        bool ok = server.listen_after_bind();
        if (!ok && server.is_running()) rc = 1;
        // Wake the signal thread if the server ended by itself.
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
        if (!tokenFile.empty()) ::unlink(tokenFile.c_str());
    } catch (const std::exception& e) {
        std::cerr << "records-engine: " << e.what() << "\n";
        rc = 1;
    }
    engine::termXml();
    return rc;
}
