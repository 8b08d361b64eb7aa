#pragma once
// A running records engine for a test: started on a free loopback port with a fresh
// data folder, the sample seed (samples/records-engine/seed.sql) and the control
// interface (whose token it reads from the engine's token file and sends), stopped
// and removed when the object goes.
//
//     testsupport::RecordsEngine engine;            // throws with the engine's stderr if it fails
//     std::string base = engine.baseUrl();          // "http://127.0.0.1:PORT/"
//     engine.injectFault("getPermissionList");      // the next call faults
//     ... run the code under test against base ...
//     auto calls = engine.requests("getPermissionList");
//     EXPECT_EQ(calls.at(0).key, handle);           // the EJBKey header it carried
//
// Seeded accounts: administrator/adminpw (direct login); host 1 "LIBSRV" with host password
// "hostpw1" (integration users LIBSRV::@%@::JOE, ::ANN, ::BOB; JOE also logs in directly with
// "joepw"); host 2 "LIBSRV2"/"hostpw2"; data sources QMTDB and QMTTEST.

#include <string>
#include <vector>

namespace testsupport {

class RecordsEngine {
public:
    struct Param {
        std::string name;
        std::string type;   // the xsi:type as sent ("xsd:long"), empty when none
        std::string value;  // text content; passwords of the login calls read "********"
    };
    // One SOAP request as the engine received it, in arrival order.
    struct Request {
        long seq = 0;
        std::string service;        // namespace word, e.g. "FilePlanComponentControllerEJB"
        std::string nameSpace;      // full namespace URI of the operation element
        std::string operation;      // local name of the operation element
        bool hasKey = false;        // an EJBKey header element was present
        std::string key;            // its text
        std::vector<Param> params;  // the operation element's children in order
        // Value of the first parameter of that name; empty when there is none.
        std::string param(const std::string& name) const;
    };
    struct HttpResult {
        long status = 0;
        std::string contentType;
        std::string body;
        std::string etag;  // the ETag header's value, empty when none
    };

    // seedExtraSql: statements run on the store after the seed (a variant seed), or empty;
    // engineArgs: further options of the engine's command line.
    explicit RecordsEngine(const std::string& seedExtraSql = "", const std::vector<std::string>& engineArgs = {});
    ~RecordsEngine();
    RecordsEngine(const RecordsEngine&) = delete;
    RecordsEngine& operator=(const RecordsEngine&) = delete;

    const std::string& baseUrl() const { return base_; }            // ends with "/"
    std::string endpointUrl() const { return base_ + "services"; }  // where every service answers
    std::string wsdlFolderUrl() const { return base_ + "wsdl/com/corvane/qmt/engine/ejb/facade/"; }
    // Namespace URI of a service word, as the served descriptions declare it.
    std::string serviceNamespace(const std::string& word) const;
    const std::string& dataDir() const { return dataDir_; }
    int pid() const { return pid_; }  // the engine process

    // Request log (every SOAP request since the start or the last clear/reset).
    std::vector<Request> requests() const;
    std::vector<Request> requests(const std::string& operation) const;
    void clearLog();

    // The next `count` calls of `operation` (of any service, or of `service` when given)
    // answer a SOAP fault whose description is `message`, with error code `code`.
    void injectFault(const std::string& operation, int count = 1, const std::string& message = "Injected fault",
                     int code = 1999, const std::string& service = "");
    // ... answer a well-formed response whose result element holds `text` (e.g. "abc" for a number).
    void injectResult(const std::string& operation, const std::string& text, int count = 1);
    // ... answer a response element without a result element.
    void injectNoResult(const std::string& operation, int count = 1);
    // ... answer `body` as it stands (any bytes), with HTTP status `status`.
    void injectRaw(const std::string& operation, const std::string& body, int status = 200, int count = 1);
    // ... answer as usual, `milliseconds` late (a slow or, with a long delay, a silent engine);
    // operation "*" delays every call. Clearing the injections sends the held answers at once.
    void injectDelay(const std::string& operation, int milliseconds, int count = 1);
    // Narrow an injection to calls that carry `match` as one argument's text (next inject* only).
    RecordsEngine& onlyWhenArgument(const std::string& match);
    void clearInjections();

    // Store back to the seed; sessions, log and injections cleared.
    void reset();
    // Any SQL on the store (a variant seed, or a look at the state), rows as texts.
    std::vector<std::vector<std::string>> query(const std::string& sql) const;
    void exec(const std::string& sql) const { query(sql); }
    // Switch the engine's filing rules: relationships, required values and names (rights always hold).
    void setEnforcing(bool on);
    int openSessions() const;
    // End the session of a key or handle (all sessions when empty) as an idle time-out would:
    // its key and handles fault from then on.
    void expireSessions(const std::string& keyOrHandle = "");
    // Service descriptions the engine sent whole, and ones it answered "not modified" (HTTP 304)
    // to a client that held the current one.
    struct Descriptions {
        long whole = 0;
        long unchanged = 0;
    };
    Descriptions descriptionsServed() const;
    // The served descriptions leave `operation` out from now on (an engine of another release);
    // a reset serves it again.
    void withdrawOperation(const std::string& operation);

    // Raw HTTP for protocol tests; headers are whole lines ("Origin: http://a.example").
    HttpResult get(const std::string& path, const std::vector<std::string>& headers = {}) const;
    HttpResult post(const std::string& path, const std::string& body,
                    const std::string& contentType = "text/xml; charset=utf-8",
                    const std::vector<std::string>& headers = {}) const;
    // The token that the control interface asks for (from the engine's 0600 token file).
    const std::string& controlToken() const { return token_; }

    // Stops the engine (SIGTERM) and waits for it: its wait status, -1 when it was not running.
    int stop();

    // A SOAP 1.1 request like the clients write; key empty and withKey false: no header.
    static std::string envelope(const std::string& nameSpace, const std::string& operation,
                                const std::vector<std::pair<std::string, std::string>>& params,
                                const std::string& key = "", bool withKey = true);

private:
    std::string control(const std::string& path, const std::string& body) const;
    std::vector<std::string> controlHeaders() const;
    void inject(const std::string& fields);

    std::string dataDir_;
    std::string base_;
    std::string token_;
    std::string pendingMatch_;
    int pid_ = -1;
    int stdoutFd_ = -1;
};

// One HTTP POST to any address (no proxy, 30 s at most), for servers other than a RecordsEngine's.
RecordsEngine::HttpResult httpPost(const std::string& url, const std::string& body, const std::string& contentType,
                                   const std::vector<std::string>& headers = {});

}  // namespace testsupport
