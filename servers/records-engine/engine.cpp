/*
 * Answers SOAP requests by running registered operations against the store, and describes those
 * operations as WSDL. A request goes from soap, which parses it and finds the operation, to
 * answerFor, which applies injections, finds the session, checks rights and runs the handler in a
 * transaction; exceptions on the way become SOAP faults. One mutex covers the store, sessions,
 * injections and log, so operations run one at a time, while the descriptions and the delays have
 * locks of their own. Password checks are worked out ahead on separate read-only stores, which
 * reset must shut out before it replaces the store's files.
 */
#include "servers/records-engine/service.h"

#include "platform/xml/escape.h"
#include "servers/records-engine/rights.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace engine {

// Implemented with the operations.
HttpAnswer webLoginPage(Engine& engine, const std::map<std::string, std::string>& form, bool& wrongPassword);

namespace {

constexpr const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
// Ends in a dot, because describe appends the service word directly and serviceWordOf finds it
// again behind the last dot.
constexpr const char* kNamespacePath = "com.corvane.qmt.engine.ejb.facade.";
constexpr std::size_t kLogLimit = 20000;
constexpr std::size_t kLoggedParams = 1000;  // of each request

// The steady clock does not jump when the system time is set, so a clock change neither ends
// sessions nor prolongs them.
std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The service word is what follows the namespace path, after the last "/":
// the client's namespace base need not name this host.
std::string serviceWordOf(const std::string& ns) {
    // The part up to the last "/" goes first because a host name has dots too: "a.b/Word" gives
    // "Word", while the last dot of the whole would give "b/Word". From
    // "x/com.a.ClientControllerEJB" comes "ClientControllerEJB".
    std::string tail = ns.substr(ns.find_last_of('/') == std::string::npos ? 0 : ns.find_last_of('/') + 1);
    auto dot = tail.find_last_of('.');
    return dot == std::string::npos ? tail : tail.substr(dot + 1);
}

// The content is inserted as it stands, so the caller has to pass finished, escaped XML.
std::string soapEnvelope(const std::string& bodyContent) {
    return std::string("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") + kEnvelopeNs + "\"><SOAP-ENV:Body>" + bodyContent +
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The error document travels as text inside faultstring and is therefore escaped a second time as
// a whole: a "<" in the description becomes "&lt;" and then "&amp;lt;". A client unescapes once to
// get the document and again when it parses it.
HttpAnswer faultAnswer(int code, const std::string& description, const std::string& source, bool client = false) {
    std::string detail = "<Errors><Error><Code>" + std::to_string(code) + "</Code><Description>" +
                         escapeText(description) + "</Description><Source>" + escapeText(source) +
                         "</Source><DllApp>Records engine</DllApp></Error></Errors>";
    HttpAnswer a;
    a.status = 500;
    a.body = soapEnvelope(std::string("<SOAP-ENV:Fault><faultcode>SOAP-ENV:") + (client ? "Client" : "Server") +
                          "</faultcode><faultstring>" + escapeText(detail) + "</faultstring></SOAP-ENV:Fault>");
    return a;
}

// A null result leaves the result element out, as for Void operations; an empty text still gives
// an empty element, so the two stay distinct for the client.
HttpAnswer resultAnswer(const std::string& ns, const std::string& op, const std::string* result) {
    HttpAnswer a;
    std::string open = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + std::string(kEnvelopeNs) +
                       "\"><SOAP-ENV:Body><ns1:" + op + "Response xmlns:ns1=\"" + escapeAttr(ns) + "\">";
    // In the reserve below, 17 is the length of the two result tags, 8 and 9 characters, and an
    // eighth of the result is room for escapes. More escapes than that only cost the string
    // another growth.
    std::string close = "</ns1:" + op + "Response></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // Escaped straight into its place: answers can be lists of thousands of rows.
    a.body.reserve(open.size() + close.size() + (result ? result->size() + result->size() / 8 + 17 : 0));
    a.body += open;
    if (result) {
        a.body += "<result>";
        pvo::xml::escapeTo(a.body, *result, pvo::xml::kEscapeExactText);
        a.body += "</result>";
    }
    a.body += close;
    return a;
}

// Masks passwords in the request log by operation and position. A new operation that takes a
// password has to be added here, or the log would hold it in plain text.
bool isSecretArgument(const std::string& op, std::size_t index) {
    return (op == "integrationLogin" && index == 1) ||
           ((op == "integrationHostLogin" || op == "integrationHostLoginByName") && index == 2);
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    // For a blank string the position is npos, and substr would throw on it.
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

const char* xsdType(const std::string& t) {
    if (t == "long") return "xsd:long";
    if (t == "int") return "xsd:int";
    if (t == "boolean") return "xsd:boolean";
    if (t == "dateTime") return "xsd:dateTime";
    return "xsd:string";
}

}  // namespace

// logText separates fields with tabs and requests with line ends, so neither may occur inside a
// field. The percent sign is escaped too, to keep decoding unambiguous: a literal "%09" is written
// "%2509" and does not come back as a tab.
std::string controlField(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '%') out += "%25";
        else if (c == '\t') out += "%09";
        else if (c == '\n') out += "%0A";
        else if (c == '\r') out += "%0D";
        else out += c;
    }
    return out;
}

Engine::Engine(EngineOptions options) : options_(std::move(options)) {
    // Reads options_ and not the parameter, which has been moved from by now.
    store_ = std::make_unique<Store>(options_.storePath, options_.seedPath);
}

Engine::~Engine() = default;

Session& Engine::openSession(std::int64_t userId, const std::string& dataSource, const std::string& language,
                             const std::set<std::int64_t>& groups) {
    Session s;
    s.key = randomHex(16);
    s.userId = userId;
    s.dataSource = dataSource;
    s.language = language;
    s.loginGroups = groups;
    s.lastUsed = now();
    // std::move is only a cast, so s.key is still whole when it picks the place; the contents move
    // with the assignment. No lock is taken here: sessions_ is guarded by mutex_, which the caller
    // must hold.
    return sessions_[s.key] = std::move(s);
}

// The handles go first, since the list of them disappears with the session. The key may refer to a
// string inside handles_, as expire passes it, so it must not be read once the loop has started
// erasing. An unknown key is ignored.
void Engine::endSession(const std::string& key) {
    auto it = sessions_.find(key);
    if (it == sessions_.end()) return;
    for (const auto& [service, handle] : it->second.handles) handles_.erase(handle);
    sessions_.erase(it);
}

// A session has one handle per service, made at first use and returned again afterwards. Each is
// entered twice, in the session to find it by service and in handles_ to find the session from it;
// endSession depends on both being kept in step.
std::string Engine::handleFor(Session& session, const std::string& service) {
    auto it = session.handles.find(service);
    if (it != session.handles.end()) return it->second;
    std::string handle = randomHex(16);
    session.handles[service] = handle;
    handles_[handle] = {session.key, service};
    return handle;
}

Session* Engine::sessionForKey(const std::string& key, const std::string& service) {
    std::string sessionKey;
    // This service is called with the session key itself, the others with a handle that is good
    // for its own service only: a handle made for DefinitionControllerEJB gives null when sent to
    // FilePlanDesignControllerEJB.
    if (service == "ClientControllerEJB") {
        sessionKey = key;
    } else {
        auto h = handles_.find(key);
        if (h == handles_.end() || h->second.second != service) return nullptr;
        sessionKey = h->second.first;
    }
    auto it = sessions_.find(sessionKey);
    if (it == sessions_.end()) return nullptr;
    // Age is tested when a key is used. With idleSeconds of 60 a session unused for 60 seconds
    // goes on and one of 61 ends; 0 or less turns the limit off. Passing the test starts the time
    // afresh.
    if (options_.idleSeconds > 0 && now() - it->second.lastUsed > options_.idleSeconds) {
        endSession(sessionKey);
        return nullptr;
    }
    it->second.lastUsed = now();
    return &it->second;
}

// The first injection that fits is used, in the order they were added. "*" fits any operation, an
// empty service any service, and a match text must equal one whole argument.
std::optional<Injection> Engine::takeInjection(const std::string& service, const std::string& op,
                                               const std::vector<std::string>& args) {
    for (auto it = injections_.begin(); it != injections_.end(); ++it) {
        if ((it->operation != op && it->operation != "*") || (!it->service.empty() && it->service != service)) continue;
        if (!it->match.empty() && std::find(args.begin(), args.end(), it->match) == args.end()) continue;
        // Copied before the erase, which would leave the iterator dangling. A count of 2 serves
        // two requests; a count of 0 still serves one, because it is lowered before it is tested.
        Injection taken = *it;
        if (--it->count <= 0) injections_.erase(it);
        return taken;
    }
    return std::nullopt;
}

void Engine::record(LoggedRequest request) {
    if (!options_.control) return;
    // Numbers only ever rise here, and dropping old entries does not renumber the rest, so a
    // reader can go on from the last number it saw.
    request.seq = ++seq_;
    log_.push_back(std::move(request));
    while (log_.size() > kLogLimit) log_.pop_front();
}

namespace {
// Parameters by position first; a missing one is looked for by name (blanks trimmed).
std::vector<std::string> argumentsOf(const Operation& op, const XmlNode& opElement) {
    // The answer has exactly one entry per declared parameter, which the index access in Call
    // relies on; surplus elements are ignored. With three parameters and two elements, the first
    // two go by position and the third is searched by name among both, staying empty if neither
    // has it.
    std::vector<std::string> args;
    for (std::size_t i = 0; i < op.params.size(); ++i) {
        if (i < opElement.children.size()) {
            args.push_back(opElement.children[i].text());
            continue;
        }
        std::string found;
        for (const XmlNode& c : opElement.children)
            if (trim(c.local) == op.params[i].name) found = c.text();
        args.push_back(found);
    }
    return args;
}
}  // namespace

void Engine::withReader(const std::function<void(Store&)>& f) {
    // Held shared for the whole use of the reader, so that reset, which takes it exclusively,
    // cannot delete the store's files under an open reader.
    std::shared_lock life(storeLife_);
    std::unique_ptr<Store> reader;
    {
        // Held just long enough to take a reader out of the pool, so several threads can work side
        // by side, each with its own. The pool grows to as many readers as were in use at once.
        std::lock_guard lock(readersMutex_);
        if (!readers_.empty()) {
            reader = std::move(readers_.back());
            readers_.pop_back();
        }
    }
    try {
        if (!reader) reader = std::make_unique<Store>(options_.storePath, Store::ReadOnly{});
        f(*reader);
    } catch (const std::exception&) {
        // Only work ahead: the call under the lock does it again and reports what fails.
    }
    // Still null when opening the store failed; then there is nothing to give back.
    if (reader) {
        std::lock_guard lock(readersMutex_);
        readers_.push_back(std::move(reader));
    }
}

// Parsing, the login's password hashing and writing the answer run outside the lock; the
// operation itself, the sessions, injections and log inside it.
HttpAnswer Engine::soap(const std::string& body) {
    XmlNode envelope;
    try {
        envelope = parseXml(body);
    } catch (const XmlError& e) {
        return faultAnswer(codes::badXml, std::string("Malformed request: ") + e.what(), "Records engine", true);
    }
    if (envelope.local != "Envelope" || envelope.ns != kEnvelopeNs)
        return faultAnswer(codes::badXml, "The request is not a SOAP 1.1 envelope", "Records engine", true);
    const XmlNode* header = envelope.child("Header");
    const XmlNode* bodyNode = envelope.child("Body");
    if (!bodyNode || bodyNode->children.empty())
        return faultAnswer(codes::badXml, "The request has no operation element", "Records engine", true);
    // Only the first element of the body is run; further ones are ignored.
    const XmlNode& opElement = bodyNode->children.front();
    // Tells a request without a key element from one whose key is empty. Both are refused where a
    // session is needed, but the log shows the difference.
    bool hasKey = false;
    std::string key;
    if (header) {
        if (const XmlNode* k = header->child("EJBKey")) {
            hasKey = true;
            key = trim(k->text());
        }
    }
    std::string service = serviceWordOf(opElement.ns);
    // Not finding the operation is not answered yet: the request is to be logged first, under the
    // lock below.
    const Operation* op = nullptr;
    for (const Operation& candidate : operations())
        if (candidate.service == service && candidate.name == opElement.local) op = &candidate;

    LoggedRequest logged;
    logged.service = service;
    logged.nameSpace = opElement.ns;
    logged.operation = opElement.local;
    logged.hasKey = hasKey;
    logged.key = key;
    // Kept only for the control interface, and only the first parameters: a request of many
    // elements would be held twice.
    if (options_.control) {
        const std::size_t shown = std::min(opElement.children.size(), kLoggedParams);
        logged.params.reserve(shown);
        for (std::size_t i = 0; i < shown; ++i) {
            const XmlNode& p = opElement.children[i];
            logged.params.push_back(
                {p.local, p.attrOr("type"), isSecretArgument(opElement.local, i) ? "********" : p.text()});
        }
    }
    std::vector<std::string> args;
    PasswordVerdicts verdicts;
    if (op) {
        args = argumentsOf(*op, opElement);
        // Only login operations carry passwords to check, so other services skip the reader. This
        // must happen before the lock, as the hashing would otherwise hold up every operation.
        if (op->service == "LoginManagerEJB")
            withReader([&](Store& reader) { precheckLogin(reader, *op, args, verdicts); });
    }

    std::string source = service + "." + opElement.local;
    std::optional<HttpAnswer> raw;
    std::string result;
    int delayMs = 0;
    try {
        std::lock_guard lock(mutex_);
        // Logged before it runs, so that requests which fail are in the log too.
        record(std::move(logged));
        if (!op)
            return faultAnswer(codes::unknownOperation, "Unknown operation " + opElement.local + " of " + service,
                               source, true);
        result = answerFor(*op, opElement, std::move(args), key, hasKey, raw, delayMs);
    } catch (const EngineError& e) {
        return faultAnswer(e.code(), e.what(), source);
    } catch (const XmlError& e) {
        return faultAnswer(codes::badXml, std::string("Malformed XML argument: ") + e.what(), source);
    } catch (const StoreError& e) {
        return faultAnswer(1000, std::string("Store failure: ") + e.what(), source);
    }
    // The lock was released with the try block, so a delayed answer holds up only its own client.
    if (delayMs > 0) wait(delayMs);
    if (raw) return std::move(*raw);
    return resultAnswer(opElement.ns, op->name, op->result == ResultKind::Void ? nullptr : &result);
}

std::string Engine::answerFor(const Operation& op, const XmlNode& opElement, std::vector<std::string> args,
                              const std::string& key, bool hasKey, std::optional<HttpAnswer>& raw, int& delayMs) {
    // Injections come before the session and rights checks, so an injected answer needs no valid
    // key. It also has to come before args is moved into the call.
    auto inj = takeInjection(op.service, op.name, args);
    // A delay is only noted for soap to wait out later; the operation itself still runs. The other
    // kinds take the operation's place, and its handler is never called.
    if (inj && inj->kind == "delay") {
        delayMs = inj->delayMs;
        inj.reset();
    }
    if (inj) {
        // Thrown rather than written as an answer, so that it takes the same way through soap as a
        // real fault and looks the same to the client.
        if (inj->kind == "fault") throw EngineError(inj->code, inj->text.empty() ? "Injected fault" : inj->text);
        HttpAnswer a;
        if (inj->kind == "result") a = resultAnswer(opElement.ns, op.name, &inj->text);
        else if (inj->kind == "noresult") a = resultAnswer(opElement.ns, op.name, nullptr);
        else {
            a.status = inj->status;
            a.body = inj->text;
        }
        raw = a;
        return {};
    }
    Session* session = nullptr;
    // The login service is where sessions come from, so it runs without one, and Call::session
    // throws if such an operation asks for it.
    if (op.service != "LoginManagerEJB") {
        session = hasKey && !key.empty() ? sessionForKey(key, op.service) : nullptr;
        if (!session) throw EngineError(codes::badKey, "Invalid or expired key");
    }
    Call call(*this, op, session, std::move(args));
    // Opened before the rights check, so that the check and the work read the same state. Commit
    // is reached only when the handler returns; anything it throws leaves with the transaction
    // uncommitted.
    Store::Transaction t(*store_);
    rights::check(call);
    std::string result = op.handler(call);
    t.commit();
    return result;
}

void Engine::setBaseAddress(const std::string& base) {
    std::lock_guard lock(wsdlMutex_);
    base_ = base;
    // The texts hold the old address in their namespaces and endpoint, so they are dropped and
    // written again on demand.
    wsdlTexts_.clear();
}

std::optional<Engine::Description> Engine::wsdl(const std::string& fileName) const {
    const std::string suffix = "Service.wsdl";
    // Also refuses the bare suffix, which would leave an empty word.
    // "ClientControllerEJBService.wsdl" yields "ClientControllerEJB", which must then be a known
    // service.
    if (fileName.size() <= suffix.size() || fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix))
        return std::nullopt;
    std::string word = fileName.substr(0, fileName.size() - suffix.size());
    const auto& words = serviceWords();
    if (std::find(words.begin(), words.end(), word) == words.end()) return std::nullopt;
    // Stays locked while the text is built, so that it is built once and cannot be based on an
    // address that is just changing. A copy is returned, since the cached entry may be cleared as
    // soon as the lock is gone.
    std::lock_guard lock(wsdlMutex_);
    auto it = wsdlTexts_.find(word);
    if (it == wsdlTexts_.end()) {
        std::string text = describe(word);
        // FNV-1a of the text: the same text gives the same tag in every run of the engine.
        std::uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
        // The tag takes 16 hex digits, two quotes and the closing zero, 19 characters in all.
        char tag[24];
        std::snprintf(tag, sizeof tag, "\"%016llx\"", static_cast<unsigned long long>(hash));
        it = wsdlTexts_.emplace(word, Description{std::move(text), tag}).first;
    }
    return it->second;
}

void Engine::countDescription(bool sentWhole) {
    std::lock_guard lock(wsdlMutex_);
    ++(sentWhole ? descriptionsWhole_ : descriptionsUnchanged_);
}

std::pair<long, long> Engine::descriptionsServed() const {
    std::lock_guard lock(wsdlMutex_);
    return {descriptionsWhole_, descriptionsUnchanged_};
}

// Takes the operation out of the descriptions only: soap does not look at this set, so a request
// for it is still run. reset brings it back.
void Engine::withdrawOperation(const std::string& name) {
    std::lock_guard lock(wsdlMutex_);
    withdrawn_.insert(name);
    wsdlTexts_.clear();
}

// Reads base_ and the withdrawn names without locking, because wsdl calls it with wsdlMutex_ held
// and locking again would deadlock.
std::string Engine::describe(const std::string& word) const {
    std::string ns = base_ + kNamespacePath + word;
    std::string messages, portOps, bindingOps;
    for (const Operation& op : operations()) {
        if (op.service != word || withdrawn_.count(op.name)) continue;
        messages += "  <message name=\"" + op.name + "Request\">";
        // Names in calling order, separated by blanks, such as "pickListId value"; an operation
        // without parameters gets no parameterOrder attribute.
        std::string order;
        for (const Param& p : op.params) {
            messages += "<part name=\"" + p.name + "\" type=\"" + xsdType(p.type) + "\"/>";
            order += (order.empty() ? "" : " ") + p.name;
        }
        messages += "</message>\n  <message name=\"" + op.name + "Response\">";
        // A Void operation keeps its response message but without a part, which matches the answer
        // resultAnswer writes for a null result.
        if (op.result == ResultKind::Text) messages += "<part name=\"result\" type=\"xsd:string\"/>";
        if (op.result == ResultKind::Number) messages += "<part name=\"result\" type=\"xsd:long\"/>";
        messages += "</message>\n";
        portOps += "    <operation name=\"" + op.name + "\"" +
                   (order.empty() ? "" : " parameterOrder=\"" + order + "\"") + "><input message=\"tns:" + op.name +
                   "Request\"/><output message=\"tns:" + op.name + "Response\"/></operation>\n";
        std::string body = "<soap:body use=\"literal\" namespace=\"" + escapeAttr(ns) + "\"/>";
        bindingOps += "    <operation name=\"" + op.name + "\"><soap:operation soapAction=\"\" style=\"rpc\"/><input>" +
                      body + "</input><output>" + body + "</output></operation>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<definitions name=\"" +
           word + "Service\" targetNamespace=\"" + escapeAttr(ns) +
           "\"\n    xmlns=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\""
           "\n    xmlns:tns=\"" +
           escapeAttr(ns) + "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n" + messages + "  <portType name=\"" +
           word + "\">\n" + portOps + "  </portType>\n  <binding name=\"" + word + "Binding\" type=\"tns:" + word +
           "\">\n    <soap:binding style=\"rpc\" transport=\"http://schemas.xmlsoap.org/soap/http\"/>\n" + bindingOps +
           "  </binding>\n  <service name=\"" + word + "Service\">\n    <port name=\"" + word +
           "Port\" binding=\"tns:" + word + "Binding\"><soap:address location=\"" + escapeAttr(endpoint()) +
           "\"/></port>\n  </service>\n</definitions>\n";
}

HttpAnswer Engine::webLogin(const std::map<std::string, std::string>& form) {
    PasswordVerdicts verdicts;
    withReader([&](Store& reader) { precheckWebLogin(reader, form, verdicts); });
    // Each failed login of a name is answered later than the one before, and tries of one name
    // are answered one at a time, so that passwords cannot be tried at full speed, in a row or
    // side by side; a login that passes starts the name afresh.
    auto name = form.find("userName");
    // Taken before mutex_, so a login that waits for its turn does not stop other requests. Forms
    // without a name share the turn of the empty name.
    LoginThrottle::Turn turn = logins_.take(name == form.end() ? std::string() : name->second);
    bool wrongPassword = false;
    HttpAnswer a;
    {
        // The block ends before the outcome is reported to the throttle, so the delay of a failed
        // login is not spent holding the engine's lock.
        std::lock_guard lock(mutex_);
        Store::Transaction t(*store_);
        a = webLoginPage(*this, form, wrongPassword);
        t.commit();
    }
    if (wrongPassword) turn.failed();
    else turn.passed();
    return a;
}

// One line per request: number, service, namespace, operation, key flag and key, then name, type
// and value of each parameter. With since at 7 the text starts at number 8.
std::string Engine::logText(long since) {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const LoggedRequest& r : log_) {
        if (r.seq <= since) continue;
        out += std::to_string(r.seq) + "\t" + controlField(r.service) + "\t" + controlField(r.nameSpace) + "\t" +
               controlField(r.operation) + "\t" + (r.hasKey ? "1" : "0") + "\t" + controlField(r.key);
        for (const LoggedParam& p : r.params)
            out += "\t" + controlField(p.name) + "\t" + controlField(p.type) + "\t" + controlField(p.value);
        out += "\n";
    }
    return out;
}

void Engine::clearLog() {
    std::lock_guard lock(mutex_);
    // The numbering goes on, so a number remembered from before the clearing still works as since.
    log_.clear();
}

void Engine::inject(const Injection& injection) {
    std::lock_guard lock(mutex_);
    injections_.push_back(injection);
}

void Engine::clearInjections() {
    {
        std::lock_guard lock(mutex_);
        injections_.clear();
    }
    // Requests already waiting out an injected delay are let go as well, after mutex_ has been
    // released.
    endDelays();
}

void Engine::endDelays(bool forGood) {
    {
        std::lock_guard lock(delayMutex_);
        // Waiting threads compare this number with the one they started with, so a single step
        // releases all of them, while a delay that begins later waits normally. Ending for good is
        // never taken back here.
        ++delayGeneration_;
        delaysEnded_ = delaysEnded_ || forGood;
    }
    delayWake_.notify_all();
    if (forGood) logins_.end();  // failed logins waiting their turn or their delay are answered
}

void Engine::wait(int delayMs) {
    std::unique_lock lock(delayMutex_);
    if (delaysEnded_) return;
    const long generation = delayGeneration_;
    // The comparison guards against wakeups without cause. A wait begun at generation 4 ends as
    // soon as endDelays makes it 5, or when its time is up.
    delayWake_.wait_for(lock, std::chrono::milliseconds(delayMs), [&] { return delayGeneration_ != generation; });
}

void Engine::reset() {
    std::lock_guard lock(mutex_);
    // Waits until every reader in use has been returned, then keeps new ones out until the new
    // store is in place.
    std::unique_lock life(storeLife_);
    // All connections, pooled readers and the main store, are closed before the files go. The two
    // side files are SQLite's write-ahead log and its index, and a leftover log must not meet the
    // new database.
    readers_.clear();
    store_.reset();
    for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(options_.storePath + tail);
    store_ = std::make_unique<Store>(options_.storePath, options_.seedPath);
    sessions_.clear();
    handles_.clear();
    injections_.clear();
    log_.clear();
    enforce_ = true;
    logins_.clear();
    {
        std::lock_guard described(wsdlMutex_);
        withdrawn_.clear();
        wsdlTexts_.clear();
    }
    endDelays();
}

// Under the same lock as the operations, so it cannot see one half done. It opens no transaction
// of its own.
std::vector<std::vector<std::string>> Engine::sql(const std::string& statement) {
    std::lock_guard lock(mutex_);
    return store_->rows(statement);
}

void Engine::setEnforce(bool on) {
    std::lock_guard lock(mutex_);
    enforce_ = on;
}

// Takes a session key or any handle of the session; a handle ends the whole session with its other
// handles. An empty key ends all sessions.
void Engine::expire(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (key.empty()) {
        sessions_.clear();
        handles_.clear();
        return;
    }
    auto h = handles_.find(key);
    endSession(h == handles_.end() ? key : h->second.first);
}

std::size_t Engine::sessionCount() {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

Session& Call::session() {
    if (!session_) throw EngineError(codes::badKey, "Not logged in");
    return *session_;
}

const std::string& Call::str(std::size_t i) const { return args_.at(i); }

// The number must fill the whole trimmed argument: "12x" stops after 2 of 3 characters and is
// refused, as is 2147483648, one past the largest value. Empty text makes stoll throw. All these
// cases end in the same fault naming the parameter.
std::int32_t Call::id(std::size_t i) const {
    std::string t = trim(args_.at(i));
    const std::string& name = op_.params.at(i).name;
    try {
        std::size_t used = 0;
        long long v = std::stoll(t, &used);
        if (used != t.size() || v < INT32_MIN || v > INT32_MAX) throw std::invalid_argument(t);
        return static_cast<std::int32_t>(v);
    } catch (const std::exception&) {
        throw EngineError(codes::badArgument, "Argument " + name + " is not a 32-bit number: " + t);
    }
}

// An argument left out arrives empty and reads as false. Only the spellings listed are known;
// others such as "yes" are faults rather than a silent false.
bool Call::flag(std::size_t i) const {
    std::string t = trim(args_.at(i));
    if (t == "true" || t == "True" || t == "TRUE" || t == "1") return true;
    if (t == "false" || t == "False" || t == "FALSE" || t == "0" || t.empty()) return false;
    throw EngineError(codes::badArgument, "Argument " + op_.params.at(i).name + " is not a boolean: " + t);
}

XmlNode Call::xml(std::size_t i) const {
    try {
        return parseXml(args_.at(i));
    } catch (const XmlError& e) {
        // Turned into an EngineError here because the parameter's name is known; the handler for
        // XmlError in soap could only speak of some argument.
        throw EngineError(codes::badXml, "Argument " + op_.params.at(i).name + " is not well-formed XML: " + e.what());
    }
}

}  // namespace engine
