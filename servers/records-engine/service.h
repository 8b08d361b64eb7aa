#pragma once
// The records engine behind the HTTP front: sessions and handles, the table of
// operations per service, dispatch of one SOAP request, the web client's login
// action, WSDL texts and the control interface for tests.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "servers/records-engine/throttle.h"
#include "servers/records-engine/store.h"
#include "servers/records-engine/xmltext.h"

namespace engine {

// A refusal of the engine: answered as a SOAP fault whose faultstring is an
// <Errors><Error> document with this code and description.
class EngineError : public std::runtime_error {
public:
    EngineError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

namespace codes {
constexpr int badKey = 1001, badLogin = 1002, badHost = 1003, badDataSource = 1004;
constexpr int unknownId = 1101, unknownPath = 1102, unknownEngineValue = 1201, unknownUserValue = 1202,
              unknownField = 1203;
constexpr int noRelationship = 1301, noRight = 1302, nameExists = 1303, valueMissing = 1304, hasLinks = 1305;
constexpr int unknownProgram = 1401, badXml = 1501, badArgument = 1502, unknownOperation = 1601, injected = 1999;
}  // namespace codes

enum class ResultKind { Text, Number, Void };

struct Param {
    std::string name;
    std::string type;  // xsd type without prefix: string, long, int, boolean, dateTime
};

class Call;
using Handler = std::function<std::string(Call&)>;

struct Operation {
    std::string service;  // namespace word, e.g. "ConfigurationControllerEJB"
    std::string name;
    std::vector<Param> params;
    ResultKind result;
    Handler handler;
};

const std::vector<Operation>& operations();
// Ahead of the engine's lock, on a reading connection: hashes the passwords that a login call
// (or the web client's login action) will check, into this thread's verdicts.
void precheckLogin(Store& reader, const Operation& op, const std::vector<std::string>& args,
                   PasswordVerdicts& verdicts);
void precheckWebLogin(Store& reader, const std::map<std::string, std::string>& form, PasswordVerdicts& verdicts);
// A field of the control interface's tab-separated lines: %, tab and line ends percent-escaped.
std::string controlField(const std::string& s);
const std::vector<std::string>& serviceWords();  // in the order of the WSDL files

struct Session {
    std::string key;
    std::int64_t userId = 0;
    std::string dataSource;
    std::string language;
    std::set<std::int64_t> loginGroups;          // groups that the login brought
    std::map<std::string, std::string> handles;  // service word -> handle
    std::map<std::string, std::string> values;   // session values
    std::int64_t lastUsed = 0;
};

struct HttpAnswer {
    int status = 200;
    std::string contentType = "text/xml; charset=utf-8";
    std::string body;
};

// What the control interface can make the next calls of an operation do.
struct Injection {
    std::string operation;
    std::string service;  // empty: any service
    std::string kind;     // fault | result | noresult | raw | delay (the usual answer, delayMs late)
    std::string text;     // fault description, result text or raw body
    int code = codes::injected;
    int status = 200;   // HTTP status of a raw answer
    std::string match;  // empty, or a text that one argument must equal
    int count = 1;
    int delayMs = 0;
};

struct LoggedParam {
    std::string name, type, value;
};
struct LoggedRequest {
    long seq = 0;
    std::string service, nameSpace, operation;
    bool hasKey = false;
    std::string key;
    std::vector<LoggedParam> params;
};

struct EngineOptions {
    std::string storePath;
    std::string seedPath;
    bool control = false;
    int idleSeconds = 3600;  // 0: sessions never expire
    int answerDelayMs = 0;   // every answer this late, as across a network (benchmarks)
};

// How long the n-th failed web-client login of a name in a row waits before its answer:
// 100 ms, doubled with each failure, never more than 2 s; tries of one name wait their turn.
inline constexpr std::chrono::milliseconds kFailedLoginDelayStep{100};
inline constexpr std::chrono::milliseconds kFailedLoginDelayCap{2000};
inline constexpr std::size_t kFailedLoginNames = 10000;

class Engine {
public:
    explicit Engine(EngineOptions options);
    ~Engine();

    void setBaseAddress(const std::string& base);
    const std::string& baseAddress() const { return base_; }
    std::string endpoint() const { return base_ + "services"; }

    HttpAnswer soap(const std::string& body);
    // A service description and its validator (an entity tag that changes whenever the text does).
    struct Description {
        std::string text;
        std::string tag;
    };
    std::optional<Description> wsdl(const std::string& fileName) const;
    // Descriptions sent whole, and ones answered "not modified" to a client that held the current one.
    void countDescription(bool sentWhole);
    std::pair<long, long> descriptionsServed() const;
    // The web client's login; a failed one is answered after the delay of the name's failures.
    HttpAnswer webLogin(const std::map<std::string, std::string>& form);

    // Control interface.
    std::string logText(long since);
    void clearLog();
    void inject(const Injection& injection);
    void clearInjections();
    void reset();
    // Answers held back by a delay go out now; forGood (at a stop): later ones are not held.
    void endDelays(bool forGood = false);
    // Holds an answer back by the engine's answer delay (none by default).
    void delayAnswer() {
        if (options_.answerDelayMs > 0) wait(options_.answerDelayMs);
    }
    std::vector<std::vector<std::string>> sql(const std::string& statement);
    void setEnforce(bool on);
    std::size_t sessionCount();
    // Ends sessions as an idle time-out would: the one of `key` (a session key or handle), or all.
    void expire(const std::string& key);
    // The descriptions leave the operation out from now on, as an engine of another release
    // would (until a reset); its calls are still answered.
    void withdrawOperation(const std::string& name);

    // For the operations.
    Store& store() { return *store_; }
    bool enforcing() const { return enforce_; }
    Session& openSession(std::int64_t userId, const std::string& dataSource, const std::string& language,
                         const std::set<std::int64_t>& groups);
    void endSession(const std::string& key);
    std::string handleFor(Session& session, const std::string& service);

private:
    std::string answerFor(const Operation& op, const XmlNode& opElement, std::vector<std::string> args,
                          const std::string& key, bool hasKey, std::optional<HttpAnswer>& raw, int& delayMs);
    // Holds an answer back, outside the engine's lock, until delayMs pass or delays end.
    void wait(int delayMs);
    // Runs f on a reading connection of this thread's own, outside the engine's lock.
    void withReader(const std::function<void(Store&)>& f);
    Session* sessionForKey(const std::string& key, const std::string& service);
    std::optional<Injection> takeInjection(const std::string& service, const std::string& op,
                                           const std::vector<std::string>& args);
    void record(LoggedRequest request);

    std::string describe(const std::string& word) const;

    EngineOptions options_;
    std::string base_;
    // Service descriptions by file name, written once per base address.
    mutable std::mutex wsdlMutex_;
    mutable std::map<std::string, Description> wsdlTexts_;
    std::set<std::string> withdrawn_;
    long descriptionsWhole_ = 0, descriptionsUnchanged_ = 0;
    std::mutex mutex_;
    // Failed web-client logins in a row, by user name (the latest kFailedLoginNames names).
    LoginThrottle logins_{kFailedLoginNames, kFailedLoginDelayStep, kFailedLoginDelayCap};
    std::unique_ptr<Store> store_;
    // Reading connections, one per worker that needed one; storeLife_ keeps them (shared) from
    // a reset that replaces the store file (unique).
    std::shared_mutex storeLife_;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<Store>> readers_;
    bool enforce_ = true;
    std::map<std::string, Session> sessions_;                             // by key
    std::map<std::string, std::pair<std::string, std::string>> handles_;  // handle -> (key, service)
    std::vector<Injection> injections_;
    std::mutex delayMutex_;
    std::condition_variable delayWake_;
    long delayGeneration_ = 0;
    bool delaysEnded_ = false;
    std::deque<LoggedRequest> log_;
    long seq_ = 0;
};

// One call of an operation: its arguments by position and the caller's session.
class Call {
public:
    Call(Engine& engine, const Operation& op, Session* session, std::vector<std::string> args)
        : engine_(engine), op_(op), session_(session), args_(std::move(args)) {}

    Engine& engine() { return engine_; }
    Store& db() { return engine_.store(); }
    Session& session();
    bool hasSession() const { return session_ != nullptr; }
    const std::string& str(std::size_t i) const;
    std::int32_t id(std::size_t i) const;  // a 32-bit number argument
    bool flag(std::size_t i) const;
    XmlNode xml(std::size_t i) const;  // an XML document argument
    const Operation& op() const { return op_; }

private:
    Engine& engine_;
    const Operation& op_;
    Session* session_;
    std::vector<std::string> args_;
};

}  // namespace engine
