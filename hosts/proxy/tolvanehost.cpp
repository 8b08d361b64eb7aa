// tolvanehost: a client of the proxy classes for a person or a script. It
// creates each class by its ProgID, logs in once, calls methods by name with
// typed arguments in that one session, prints the results and logs out.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/cli.h"
#include "platform/process.h"
#include "proxy/tolvane.h"
#include "records/qvrerror.h"

namespace {

using tolvane::Variant;

// What the run is asked for besides its calls, which are read in order from the line.
struct Request {
    // Host and language stay empty unless given, and go to the login that way.
    std::string url, user, datasource = "QMTDB", host, language;
    // urlGiven is kept apart from the text of url because a run with --url and no calls is valid:
    // it stores the endpoint and ends.
    bool passwordStdin = false, login = true, urlGiven = false;
};

// One table serves both the parser and the help text, so an option added here appears in both.
// Each row's function writes the option's value into the Request.
const std::vector<pvo::cli::Row<Request>>& rows() {
    using R = Request;
    using V = const std::string&;
    static const std::vector<pvo::cli::Row<R>> rows = {
        {"url", "URL", 0,
         "set the endpoint of the web services first (it is kept in the\nendpoint setting, as the login manager's url "
         "property keeps it)",
         [](R& r, V v) {
             r.url = v;
             r.urlGiven = true;
         }},
        {"user", "NAME", 0, "log in as NAME with integrationLogin", [](R& r, V v) { r.user = v; }},
        {"datasource", "NAME", 0, "the data source of the login (default QMTDB)", [](R& r, V v) { r.datasource = v; }},
        {"host", "NAME", 0, "the record host of the login (default none)", [](R& r, V v) { r.host = v; }},
        {"language", "CODE", 0, "the language code of the login (default none)", [](R& r, V v) { r.language = v; }},
        {"password-stdin", nullptr, 0,
         "read the password from the first line of standard input;\notherwise it is taken from the environment, "
         "TOLVANE_PASSWORD",
         [](R& r, V) { r.passwordStdin = true; }},
        {"no-login", nullptr, 0, "make the calls without a login; each call then takes EJBKey\nas its first argument",
         [](R& r, V) { r.login = false; }},
        {"password", "TEXT", 0, nullptr,
         [](R&, V) {
             // The option is known only so that it can be refused with a reason. Without this row
             // the user would hear of an unknown option and not where passwords are read from.
             throw pvo::cli::BadValue{
                 "passwords are read from TOLVANE_PASSWORD or standard input, never from the command line"};
         }},
        // The calls are read in order with their arguments, below.
        {"call", "ProgID.Method", 0, nullptr, nullptr},
    };
    return rows;
}

// Built on first use and then kept. The list of calls is not part of it, since printHelp writes
// that after this text.
const std::string& usageText() {
    static const std::string text =
        std::string(
            "Usage: tolvanehost [options] --call ProgID.Method [ARG...] [--call ProgID.Method [ARG...]]...\n"
            "\n"
            "Calls the records engine's web services through the proxy classes. Each class is\n"
            "created by its ProgID; the program logs in once, makes the calls in order in that\n"
            "session and logs out.\n"
            "\n"
            "Options:\n") +
        pvo::cli::optionLines(rows(), 21) +
        "\n"
        "Arguments are the method's parameters after EJBKey, in order: with a login the\n"
        "program passes the key itself (the session key to logout and to the handle\n"
        "methods, the class's controller handle, asked once per class, to the others).\n"
        "An argument is TYPE:VALUE or plain text, which is converted to the parameter's type:\n"
        "  s:TEXT   a String            l:N   a Long Variant\n"
        "  i:N      an Integer          b:true or b:false   a Boolean\n"
        "  e:       an Empty Variant\n"
        "Plain text that begins with \"-\" is typed (s:-x, i:-5) or comes after \"--\", which ends\n"
        "the options: what follows it are the last call's arguments.\n"
        "\n"
        "Each result is printed on standard output, one line per call that has one. A call\n"
        "that fails prints its status and description on standard error and stops the run.\n"
        "Exit status: 0 when every call succeeded, 1 when a call or the login failed, 2 for\n"
        "a usage error (a call with the wrong number of arguments too).\n"
        "\n"
        "Calls (parameters after EJBKey; types: String, Variant, Integer, Boolean):\n";
    return text;
}

// The names match those in the help's legend. The "?" after the switch covers a value outside the
// four listed.
std::string typeName(tolvane::ArgType t) {
    switch (t) {
        case tolvane::ArgType::String: return "String";
        case tolvane::ArgType::Variant: return "Variant";
        case tolvane::ArgType::Integer: return "Integer";
        case tolvane::ArgType::Boolean: return "Boolean";
    }
    return "?";
}

// Lists the calls from the class tables, so the help follows the methods the proxies declare.
// Callers register the classes first, as main does.
void printHelp() {
    std::cout << usageText();
    for (const tolvane::ClassInfo* c : tolvane::classes()) {
        for (const tolvane::MethodSpec& m : c->methods) {
            // Properties are left out of the list, though main still accepts them as calls.
            if (m.result == tolvane::ResultForm::PropertyPut || m.result == tolvane::ResultForm::PropertyGet) continue;
            std::cout << "  " << c->progId << "." << m.name;
            for (const tolvane::ParamSpec& p : m.params) std::cout << " " << p.name << ":" << typeName(p.type);
            std::cout << "\n";
        }
    }
}

// One --call with the arguments that followed it, already converted but not yet checked against
// the method, which is looked up only when its turn comes.
struct CallRequest {
    std::string progId, method;
    std::vector<Variant> args;
};

int usage(const std::string& message) { return pvo::cli::usageError("tolvanehost", message); }

// Turns one word of the command line into a Variant. Only a single letter before the first colon
// can be a type: "l:1001" becomes the Long 1001, while "Tolvane:x", ":x" and "x:1" stay whole as
// text. On failure it returns false with the reason in error.
bool parseArgument(const std::string& text, Variant& out, std::string& error) {
    auto colon = text.find(':');
    std::string kind = colon == std::string::npos || colon > 1 ? std::string() : text.substr(0, colon);
    // Only the first colon separates, so "s:l:5" gives the text "l:5". This is how text that looks
    // like a typed argument is passed.
    std::string value = kind.empty() ? text : text.substr(colon + 1);
    auto number = [&](std::int32_t& n) {
        if (pvo::cli::wholeNumber(value, n)) return true;
        error = "not a 32-bit number: " + text;
        return false;
    };
    std::int32_t n = 0;
    if (kind.empty() || kind == "s") out = Variant::text(value);
    else if (kind == "l") {
        if (!number(n)) return false;
        out = Variant::i4(n);
    } else if (kind == "i") {
        if (!number(n)) return false;
        // The number was read as 32 bits, so the narrower range needs a check of its own: i:40000
        // passes the first test and would change its value in the cast below.
        if (n < INT16_MIN || n > INT16_MAX) {
            error = "not a 16-bit number: " + text;
            return false;
        }
        out = Variant::i2(static_cast<std::int16_t>(n));
    } else if (kind == "b") {
        if (value != "true" && value != "false") {
            error = "not a Boolean (true or false): " + text;
            return false;
        }
        out = Variant::boolean(value == "true");
    } else if (kind == "e") {
        // Whatever follows "e:" is ignored.
        out = Variant();
    } else {
        out = Variant::text(text);  // a one-letter word with a colon that is no type: plain text
    }
    return true;
}

// Gives the printed form of a result. Types other than strings and the listed integers give an
// empty text, which main prints as an empty line if the method is one that has a result.
std::string resultText(const Variant& v) {
    switch (v.type()) {
        case pvo::com::VT_BSTR: return v.str();
        case pvo::com::VT_I2:
        case pvo::com::VT_I4:
        case pvo::com::VT_INT: return std::to_string(v.int32());
        default: return {};
    }
}

// The cast makes the status print as eight hexadecimal digits, such as 0x80040202. With "0x" and
// the closing NUL that is 11 characters, which fits the buffer.
std::string statusText(HRESULT h) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(h));
    return buf;
}

// Reports a failed call on stderr; returns 1.
int failed(const std::string& what, HRESULT h) {
    pvo::com::ComError e(h);
    // The engine's refusal comes as its error document; the reader wants the text it holds.
    std::string description = pvo::com::takeErrorInfo(e) ? faultDescription(e.description()) : std::string();
    std::cerr << "tolvanehost: " << what << ": " << statusText(h);
    if (!description.empty()) std::cerr << ": " << description;
    std::cerr << "\n";
    return 1;
}

// Recognises the methods that return a controller handle by the end of their name, as in
// getFilePlanComponentControllerAsString. The bare ending without a prefix does not count.
bool isHandleMethod(const std::string& name) {
    const std::string tail = "ControllerAsString";
    return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// Keeps what the calls of one run share: the session key, one object per class and one controller
// handle per class. Main fills the key through integrationLogin, and handle must not be used
// before that, because it sends the key to the engine.
class Session {
public:
    // Returns the object for a ProgID, creating it at the first request. On failure it returns
    // null with the reason in h. When the object is already there h is left as it was, so callers
    // must test the pointer and not h.
    std::shared_ptr<tolvane::Dispatch> object(const std::string& progId, HRESULT& h) {
        auto it = objects_.find(progId);
        if (it != objects_.end()) return it->second;
        std::string clsid;
        h = pvo::com::clsidFromProgId(progId, clsid);
        if (FAILED(h)) return nullptr;
        std::shared_ptr<tolvane::Dispatch> d;
        h = tolvane::createObject(clsid, tolvane::kIDispatchIid, d);
        if (FAILED(h)) return nullptr;
        return objects_[progId] = d;
    }

    // The controller handle of a class, asked once with the session key.
    HRESULT handle(tolvane::Dispatch& d, std::string& out) {
        auto it = handles_.find(d.classInfo().progId);
        if (it != handles_.end()) {
            out = it->second;
            return S_OK;
        }
        // The class's own method table shows which method yields the handle, so no list of class
        // and method pairs has to be kept here. The first match is used, and its handle is stored
        // only if the call succeeded.
        for (const tolvane::MethodSpec& m : d.classInfo().methods) {
            if (!isHandleMethod(m.name)) continue;
            Variant v;
            HRESULT h = d.invoke(m.name, {Variant::text(key)}, v);
            if (FAILED(h)) return h;
            out = handles_[d.classInfo().progId] = v.str();
            return S_OK;
        }
        // The class has no method that yields a handle.
        return E_NOTIMPL;
    }

    // Empty until the login writes it.
    std::string key;

private:
    std::map<std::string, std::shared_ptr<tolvane::Dispatch>> objects_;
    std::map<std::string, std::string> handles_;
};

}  // namespace

int main(int argc, char** argv) {
    pvo::process::keepOutOfCoreDumps();  // it holds passwords
    // A call's arguments follow its --call: the line is read in order.
    pvo::cli::Line line;
    // Reading in order keeps the plain arguments in place between the options, which is what ties
    // each of them to its --call.
    if (!pvo::cli::parse("tolvanehost", argc, argv, pvo::cli::optionsOf(rows()), line, pvo::cli::Order::InOrder))
        return 2;
    Request request;
    if (std::string error = pvo::cli::takeGiven(rows(), line, request); !error.empty()) return usage(error);
    // The classes are registered inside the function because the help lists them, and it is
    // printed before the registration further down is reached.
    if (pvo::cli::answered(line, "tolvanehost", [] {
            tolvane::registerClasses();
            printHelp();
        }))
        return 0;
    const std::string &url = request.url, &user = request.user, &datasource = request.datasource, &host = request.host,
                      &language = request.language;
    const bool passwordStdin = request.passwordStdin, login = request.login, urlGiven = request.urlGiven;
    std::vector<CallRequest> calls;
    // Options and plain arguments come in the order typed, the latter with an empty name. In
    // "--call A.b x --call C.d y" x goes to A.b and y to C.d. Other option names are passed over,
    // since takeGiven has dealt with them.
    for (const auto& [name, value] : line.given()) {
        if (name == "call") {
            // The last dot separates, because a ProgID holds dots itself:
            // "Tolvane.clsUserController.getUserId" splits into "Tolvane.clsUserController" and
            // "getUserId". A name without a dot, or with nothing on one side of it, is refused.
            auto dot = value.rfind('.');
            if (dot == std::string::npos || dot == 0 || dot + 1 == value.size())
                return usage("--call needs ProgID.Method, not " + value);
            calls.push_back({value.substr(0, dot), value.substr(dot + 1), {}});
        } else if (name.empty()) {
            if (calls.empty()) return usage("the argument '" + value + "' comes before any --call");
            Variant v;
            std::string error;
            if (!parseArgument(value, v, error))
                return usage(calls.back().progId + "." + calls.back().method + ": " + error);
            calls.back().args.push_back(v);
        }
    }
    if (calls.empty() && !urlGiven) return usage("nothing to do: give --call ProgID.Method");
    if (login && user.empty() && !calls.empty()) return usage("--user is needed to log in (or --no-login)");

    tolvane::registerClasses();
    Session session;
    HRESULT h = S_OK;
    // The object comes from the session's store, so a script that calls Tolvane.clsLoginManager
    // works on this same object.
    auto manager = session.object("Tolvane.clsLoginManager", h);
    // The setter and the login used below belong to the concrete class, not to the general
    // Dispatch interface. If the cast fails while h still holds success, E_NOINTERFACE stands in
    // so that a real failure is reported.
    auto* lm = manager ? dynamic_cast<tolvane::_clsLoginManager*>(manager.get()) : nullptr;
    if (!lm) return failed("Tolvane.clsLoginManager", FAILED(h) ? h : E_NOINTERFACE);
    // Set before the login, so that the login already goes to the new endpoint.
    if (urlGiven) lm->put_url(url);
    if (calls.empty()) return 0;

    bool loggedIn = false;
    if (login) {
        std::string password;
        if (passwordStdin) {
            std::getline(std::cin, password);
            // Takes off the carriage return that input with Windows line ends leaves behind, which
            // would otherwise become part of the password.
            if (!password.empty() && password.back() == '\r') password.pop_back();
        } else if (const char* env = std::getenv("TOLVANE_PASSWORD")) {
            password = env;
        } else {
            // Only a variable that is not set ends here. One that is set but empty is sent as an
            // empty password.
            return usage("no password: set TOLVANE_PASSWORD or give --password-stdin");
        }
        h = lm->integrationLogin(user, password, datasource, host, language, session.key);
        // Returning directly is right here, since no session was opened that would need a logout.
        if (FAILED(h)) return failed("integrationLogin", h);
        loggedIn = true;
    }

    int status = 0;
    // From here on a failure leaves the loop with break and never with return, so that the logout
    // below is still reached.
    for (const CallRequest& c : calls) {
        const std::string what = c.progId + "." + c.method;
        auto object = session.object(c.progId, h);
        // A ProgID that is not registered gets a message of its own that points to the help. Other
        // failures to create the object are reported with their status.
        if (!object && h == CO_E_CLASSSTRING) {
            std::cerr << "tolvanehost: " << what << ": there is no class " << c.progId << " (" << statusText(h)
                      << "; tolvanehost --help lists the classes)\n";
            status = 1;
            break;
        }
        if (!object) {
            status = failed(what, h);
            break;
        }
        tolvane::DispId id = 0;
        if (FAILED(h = object->getIDsOfNames(c.method, id))) {
            std::cerr << "tolvanehost: " << what << ": no such method (see tolvanehost --help)\n";
            status = 1;
            break;
        }
        // Dispatch IDs count from 1 in the order of the method table, hence the index id - 1.
        const tolvane::MethodSpec& m = object->classInfo().methods.at(static_cast<std::size_t>(id - 1));
        // The key is this program's to give after a login: the count the caller hears leaves it
        // out; without one (--no-login) the caller gives it first. A wrong count is a usage error
        // like any other, though it is found only once the method is known.
        const bool givesKey = m.keyHeader && loggedIn;
        const bool property =
            m.result == tolvane::ResultForm::PropertyPut || m.result == tolvane::ResultForm::PropertyGet;
        // For getFullPathById, which has two parameters and a key, this is 2 after a login and 3
        // without one. The same holds once the script has called logout itself: later calls must
        // then bring their own key.
        const std::size_t expected = m.params.size() + (m.keyHeader && !loggedIn ? 1 : 0);
        // A property is let through with no argument or with one. Any other method needs the exact
        // count.
        if (property ? c.args.size() > 1 : c.args.size() != expected) {
            std::string names = m.keyHeader && !loggedIn ? "EJBKey" : "";
            for (const auto& p : m.params) names += (names.empty() ? "" : ", ") + p.name;
            const std::size_t takes = property ? 1 : expected;
            // Called for its message only. The status is set separately, because returning here
            // would skip the logout.
            usage(what +
                  (property ? " takes at most 1 argument"
                            : " takes " + std::to_string(takes) + " argument" + (takes == 1 ? "" : "s")) +
                  (names.empty() || property ? "" : " (" + names + ")") + ", not " + std::to_string(c.args.size()) +
                  (givesKey ? " (the session key is given by tolvanehost)" : ""));
            status = pvo::cli::kUsageStatus;
            break;
        }
        std::vector<Variant> args;
        if (givesKey) {
            std::string key = session.key;
            // Logout and the handle methods take the session key itself. For the others the key is
            // replaced by the class's handle, which is requested at the first such call.
            if (m.name != "logout" && !isHandleMethod(m.name)) {
                if (FAILED(h = session.handle(*object, key))) {
                    status = failed(what + " (its controller handle)", h);
                    break;
                }
            }
            args.push_back(Variant::text(key));
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        Variant result;
        if (FAILED(h = object->invoke(id, args, result))) {
            status = failed(what, h);
            break;
        }
        bool hasResult = m.result == tolvane::ResultForm::Text || m.result == tolvane::ResultForm::TextVariant ||
                         m.result == tolvane::ResultForm::Number || m.result == tolvane::ResultForm::NumberText ||
                         m.result == tolvane::ResultForm::PropertyGet;
        // Flushed after each call, so that a result is out before the next call starts or an error
        // is written.
        if (hasResult) std::cout << resultText(result) << "\n" << std::flush;
        // The script ended the session itself, so the closing logout must not be sent a second
        // time.
        if (m.name == "logout" && c.progId == "Tolvane.clsLoginManager") loggedIn = false;
    }
    if (loggedIn) {
        h = lm->logout(session.key);
        if (FAILED(h)) {
            // A failed logout turns a successful run into a failed one, but it does not replace
            // the status of a call that failed earlier.
            int s = failed("logout", h);
            if (status == 0) status = s;
        }
    }
    return status;
}
