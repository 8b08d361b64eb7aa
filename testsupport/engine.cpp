/*
 * Runs a records engine as a child process with its own temporary data folder, and drives it over
 * HTTP. The constructor forks the program, reads its address from the child's standard output and
 * its token from the data folder, then asks for one service description before the object counts
 * as usable. Control calls carry that token and pass through httpCall, as do plain requests.
 * Replies of the log and of SQL queries are cut into lines first, then into tab-separated fields
 * whose percent escapes are decoded last. stop() ends the child and removes the folder.
 */
#include "testsupport/engine.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include "testsupport/tempdir.h"

namespace testsupport {

namespace {

std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Turns "%09" back into a tab and "100%25" into "100%". A percent sign with fewer than two
// characters after it stays as it is; two characters that are no hex number, such as "zz", make
// std::stoi throw.
std::string unescapeField(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() + 0) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else out += s[i];
    }
    return out;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto tab = line.find('\t', start);
        // Decoding comes after the cut, so an escaped tab inside a field does not split it. An
        // empty line gives one empty field, not none.
        out.push_back(unescapeField(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return out;
}

// A final newline adds no empty line: "a\nb\n" gives "a" and "b". Empty lines in between are kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

std::string formEscape(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because isalnum must not get a negative value and the digits are picked by
    // shifting: byte 0xE9 gives index 14 and 9, so "%E9".
    for (unsigned char c : s) {
        if (std::isalnum(c)) out += static_cast<char>(c);
        else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// libcurl may call this several times for one reply, so it appends. Returning any other count than
// the one received would make the transfer fail.
size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// A null body sends a GET, any other body a POST, even an empty one. Only a failed transfer
// throws; an HTTP error status comes back in the result for the caller to check.
RecordsEngine::HttpResult httpCall(const std::string& url, const std::string* body, const std::string& contentType,
                                   const std::vector<std::string>& extraHeaders) {
    // A static local, so libcurl's global setup runs once, at the first call.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == 0;
    (void)initialised;
    CURL* curl = curl_easy_init();
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    RecordsEngine::HttpResult r;
    curl_slist* headers = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // Keeps proxy settings in the environment from diverting the requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (body) {
        headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
        headers = curl_slist_append(headers, "SOAPAction: \"\"");
        // libcurl keeps the pointer without copying, so the body has to live until the transfer is
        // done. The explicit size lets it hold zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    for (const std::string& h : extraHeaders) headers = curl_slist_append(headers, h.c_str());
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
        char* ct = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &ct);
        // The text belongs to the curl handle and is copied before the cleanup below; the same
        // goes for the ETag.
        if (ct) r.contentType = ct;
        curl_header* tag = nullptr;
        if (curl_easy_header(curl, "ETag", 0, CURLH_HEADER, -1, &tag) == CURLHE_OK && tag && tag->value)
            r.etag = tag->value;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) throw std::runtime_error("HTTP " + url + ": " + curl_easy_strerror(rc));
    return r;
}

std::string makeDataDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pvoengine.XXXXXX";
    // mkdtemp replaces the X's in place, so the string then holds the name of the folder it made.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

}  // namespace

// The first parameter of that name wins. A missing one gives an empty string, just like one that
// was sent empty.
std::string RecordsEngine::Request::param(const std::string& name) const {
    for (const Param& p : params)
        if (p.name == name) return p.value;
    return {};
}

RecordsEngine::RecordsEngine(const std::string& seedExtraSql, const std::vector<std::string>& engineArgs) {
    dataDir_ = makeDataDir();
    std::string program = programPath("records-engine");
    std::string seed = sourceDir() + "/samples/records-engine/seed.sql";
    std::string errFile = dataDir_ + "/engine.stderr";
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the engine; the copy dup2 puts on
    // descriptor 1 lacks the flag and stays open. With the parent's write end closed too, the read
    // below sees end of file when the engine dies.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Port 0 lets the system pick a free port, which is why the address has to be read back from
    // the engine's output.
    std::vector<std::string> argv = {program,  "--listen", "127.0.0.1:0", "--data", dataDir_ + "/store",
                                     "--seed", seed,       "--control"};
    argv.insert(argv.end(), engineArgs.begin(), engineArgs.end());
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out[1], 1);
        if (err >= 0) ::dup2(err, 2);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    pid_ = pid;
    stdoutFd_ = out[0];

    // The error output is read before stop(), which deletes the folder it lies in. The exception
    // is returned, so that each caller throws it itself.
    auto failure = [&](const std::string& why) {
        std::string err;
        try {
            err = readFile(errFile);
        } catch (...) {}
        stop();
        return std::runtime_error("records-engine did not start (" + why + "): " + err);
    };
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The address may arrive in pieces, so reads are joined until a newline shows up. The 30
    // seconds cover the whole wait, not each read.
    while (line.find('\n') == std::string::npos) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) throw failure("no base address within 30 s");
        pollfd p{stdoutFd_, POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        char buf[256];
        ssize_t got = ::read(stdoutFd_, buf, sizeof buf);
        if (got <= 0) throw failure("it ended");
        line.append(buf, static_cast<std::size_t>(got));
    }
    // Paths are appended to this with no separator, so the printed address has to end with a
    // slash.
    base_ = line.substr(0, line.find('\n'));
    // The engine writes its control token before it prints its address.
    try {
        token_ = readFile(dataDir_ + "/store/control.token");
        // Drops trailing line ends, which would otherwise break the Authorization header. With
        // nothing but line ends, npos + 1 wraps to 0 and the token becomes empty.
        token_.erase(token_.find_last_not_of("\r\n") + 1);
    } catch (const std::exception& e) {
        throw failure(std::string("no control token: ") + e.what());
    }
    try {
        HttpResult r = get("wsdl/com/corvane/qmt/engine/ejb/facade/LoginManagerEJBService.wsdl");
        if (r.status != 200) throw std::runtime_error("status " + std::to_string(r.status));
    } catch (const std::exception& e) {
        throw failure(std::string("it does not answer: ") + e.what());
    }
    if (!seedExtraSql.empty()) exec(seedExtraSql);
}

RecordsEngine::~RecordsEngine() { stop(); }

// Returns the raw status from waitpid, to be read with WIFEXITED and its kin, or -1 when no child
// was running. Each member is reset once handled, so the destructor can call this again after a
// test did.
int RecordsEngine::stop() {
    int status = -1;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        status = 0;
        // Waits without a time limit until the child is gone, so it no longer writes into the
        // folder when that is removed.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }
    if (stdoutFd_ >= 0) ::close(stdoutFd_);
    stdoutFd_ = -1;
    if (!dataDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
        dataDir_.clear();
    }
    return status;
}

std::string RecordsEngine::serviceNamespace(const std::string& word) const {
    return base_ + "com.corvane.qmt.engine.ejb.facade." + word;
}

std::vector<std::string> RecordsEngine::controlHeaders() const { return {"Authorization: Bearer " + token_}; }

// Posts a form body with the token and throws on any status but 200, so callers need not check the
// reply.
std::string RecordsEngine::control(const std::string& path, const std::string& body) const {
    HttpResult r = post("_control/" + path, body, "application/x-www-form-urlencoded", controlHeaders());
    if (r.status != 200) throw std::runtime_error("records-engine control " + path + ": " + r.body);
    return r.body;
}

// Each log line holds six fixed fields, then the parameters in groups of three. Lines with fewer
// than six fields are skipped.
std::vector<RecordsEngine::Request> RecordsEngine::requests() const {
    HttpResult r = get("_control/log", controlHeaders());
    if (r.status != 200) throw std::runtime_error("records-engine control log: " + r.body);
    std::vector<Request> out;
    for (const std::string& line : lines(r.body)) {
        std::vector<std::string> f = splitTabs(line);
        if (f.size() < 6) continue;
        Request q;
        q.seq = std::atol(f[0].c_str());
        q.service = f[1];
        q.nameSpace = f[2];
        q.operation = f[3];
        q.hasKey = f[4] == "1";
        q.key = f[5];
        // With 12 fields, i takes 6 and 9 and gives two parameters; an incomplete group at the end
        // is left out.
        for (std::size_t i = 6; i + 2 < f.size() + 0; i += 3) q.params.push_back({f[i], f[i + 1], f[i + 2]});
        out.push_back(std::move(q));
    }
    return out;
}

std::vector<RecordsEngine::Request> RecordsEngine::requests(const std::string& operation) const {
    std::vector<Request> out;
    // requests() returns a fresh vector that lives as long as the loop, so its entries can be
    // moved out.
    for (Request& r : requests())
        if (r.operation == operation) out.push_back(std::move(r));
    return out;
}

void RecordsEngine::clearLog() { control("log/clear", ""); }

// The inject methods all end here. A condition left by onlyWhenArgument is added to this one
// injection and cleared before the call, so it does not carry over to the next even when control
// throws.
void RecordsEngine::inject(const std::string& fields) {
    std::string body = fields;
    if (!pendingMatch_.empty()) body += "&match=" + formEscape(pendingMatch_);
    pendingMatch_.clear();
    control("inject", body);
}

// Text values are form-escaped so that an "&" or "=" in a message does not start a new field; the
// numbers need no escaping.
void RecordsEngine::injectFault(const std::string& operation, int count, const std::string& message, int code,
                                const std::string& service) {
    inject("kind=fault&operation=" + formEscape(operation) + "&count=" + std::to_string(count) +
           "&text=" + formEscape(message) + "&code=" + std::to_string(code) + "&service=" + formEscape(service));
}

void RecordsEngine::injectResult(const std::string& operation, const std::string& text, int count) {
    inject("kind=result&operation=" + formEscape(operation) + "&count=" + std::to_string(count) +
           "&text=" + formEscape(text));
}

void RecordsEngine::injectNoResult(const std::string& operation, int count) {
    inject("kind=noresult&operation=" + formEscape(operation) + "&count=" + std::to_string(count));
}

void RecordsEngine::injectRaw(const std::string& operation, const std::string& body, int status, int count) {
    inject("kind=raw&operation=" + formEscape(operation) + "&count=" + std::to_string(count) +
           "&status=" + std::to_string(status) + "&text=" + formEscape(body));
}

// Sends nothing by itself: it holds the text for the next injection and returns the engine, so the
// two calls can be chained. A second call replaces the first, and an empty text sets no condition.
RecordsEngine& RecordsEngine::onlyWhenArgument(const std::string& match) {
    pendingMatch_ = match;
    return *this;
}

void RecordsEngine::injectDelay(const std::string& operation, int milliseconds, int count) {
    inject("kind=delay&operation=" + formEscape(operation) + "&count=" + std::to_string(count) +
           "&delay=" + std::to_string(milliseconds));
}

void RecordsEngine::clearInjections() { control("injections/clear", ""); }
void RecordsEngine::reset() { control("reset", ""); }

// The SQL goes out as plain text, unescaped, unlike the form bodies. Each reply line becomes a row
// and each tab-separated field a cell; an empty reply gives no rows.
std::vector<std::vector<std::string>> RecordsEngine::query(const std::string& sql) const {
    HttpResult r = post("_control/sql", sql, "text/plain", controlHeaders());
    if (r.status != 200) throw std::runtime_error("records-engine sql: " + r.body);
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : lines(r.body)) out.push_back(splitTabs(line));
    return out;
}

void RecordsEngine::setEnforcing(bool on) { control("enforce", on ? "on=1" : "on=0"); }

void RecordsEngine::expireSessions(const std::string& keyOrHandle) {
    control("expire", "key=" + formEscape(keyOrHandle));
}

// Reads two numbers from the first reply line; any other number of fields throws, with the whole
// reply in the message.
RecordsEngine::Descriptions RecordsEngine::descriptionsServed() const {
    HttpResult r = get("_control/descriptions", controlHeaders());
    if (r.status != 200) throw std::runtime_error("records-engine control descriptions: " + r.body);
    std::vector<std::string> f = splitTabs(r.body.substr(0, r.body.find('\n')));
    if (f.size() != 2) throw std::runtime_error("records-engine control descriptions: " + r.body);
    return {std::atol(f[0].c_str()), std::atol(f[1].c_str())};
}

void RecordsEngine::withdrawOperation(const std::string& operation) {
    control("withdraw", "operation=" + formEscape(operation));
}

int RecordsEngine::openSessions() const {
    HttpResult r = get("_control/sessions", controlHeaders());
    if (r.status != 200) throw std::runtime_error("records-engine control sessions: " + r.body);
    // atoi stops at the first character that is no digit, so a line end after the number does no
    // harm.
    return std::atoi(r.body.c_str());
}

RecordsEngine::HttpResult RecordsEngine::get(const std::string& path, const std::vector<std::string>& headers) const {
    return httpCall(base_ + path, nullptr, "", headers);
}

RecordsEngine::HttpResult RecordsEngine::post(const std::string& path, const std::string& body,
                                              const std::string& contentType,
                                              const std::vector<std::string>& headers) const {
    return httpCall(base_ + path, &body, contentType, headers);
}

// Takes a whole URL instead of a path below the engine's address, and adds no token.
RecordsEngine::HttpResult httpPost(const std::string& url, const std::string& body, const std::string& contentType,
                                   const std::vector<std::string>& headers) {
    return httpCall(url, &body, contentType, headers);
}

// Values, key and namespace are escaped, but the operation and parameter names go in as they are
// and must be valid XML names. With withKey set and an empty key, the header is still written,
// with an empty element; without withKey there is no header at all.
std::string RecordsEngine::envelope(const std::string& nameSpace, const std::string& operation,
                                    const std::vector<std::pair<std::string, std::string>>& params,
                                    const std::string& key, bool withKey) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
        " xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\""
        " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">";
    if (withKey) s += "<SOAP-ENV:Header><EJBKey>" + xmlEscape(key) + "</EJBKey></SOAP-ENV:Header>";
    s += "<SOAP-ENV:Body><" + operation + " xmlns=\"" + xmlEscape(nameSpace) + "\">";
    // The empty xmlns takes each parameter out of the default namespace that the operation element
    // sets.
    for (const auto& [name, value] : params)
        s += "<" + name + " xmlns=\"\" xsi:type=\"xsd:string\">" + xmlEscape(value) + "</" + name + ">";
    s += "</" + operation + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return s;
}

}  // namespace testsupport
