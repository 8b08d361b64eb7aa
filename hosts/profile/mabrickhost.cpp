// mabrickhost: plays the mail client's add-in. It reads a mail file into a
// mail item, creates EmailModule by its ProgID, sets its properties, calls
// ShowProfile and prints what came back.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "emailprofile/emailmodule.h"
#include "emailprofile/mailitem.h"
#include "platform/com/comerror.h"
#include "platform/ui/ui.h"
#include "platform/ui/unattended.h"
#include "platform/cli.h"
#include "platform/process.h"
#include "proxy/tolvane.h"
#include "records/qvrerror.h"

namespace {

// What the form is asked for on the command line.
struct Request {
    // An empty string means that the option was not given. The data source alone has a default, so
    // --datasource need not be named for a login.
    std::string definition, mailFile, me, meAddress, classification, caption, fileName, session, url, user,
        datasource = "QMTDB", host;
    // captionGiven is kept apart from the caption so that --caption "" can set an empty caption,
    // while leaving the option out keeps the form's default.
    bool send = false, attachment = false, passwordStdin = false, captionGiven = false;
};

// Parsing, the setters that fill a Request and the option list of the help all come from this
// table. Rows with a null value name, such as --send, are switches whose setter ignores its value
// argument.
const std::vector<pvo::cli::Row<Request>>& rows() {
    using R = Request;
    using V = const std::string&;
    static const std::vector<pvo::cli::Row<R>> rows = {
        {"definition", "ID", 0, "the record type (file plan component definition) to profile",
         [](R& r, V v) { r.definition = v; }},
        {"mail", "FILE", 0, "the mail (RFC 822); without it the form has no mail values",
         [](R& r, V v) { r.mailFile = v; }},
        {"me", "NAME", 0, "the current user's name (default: the login user)", [](R& r, V v) { r.me = v; }},
        {"me-address", "ADDR", 0, "the current user's address", [](R& r, V v) { r.meAddress = v; }},
        {"classification", "P", 0, "the classification the form starts with", [](R& r, V v) { r.classification = v; }},
        {"caption", "TEXT", 0, "the form's caption (default \"Wendra Profile\")",
         [](R& r, V v) {
             r.caption = v;
             r.captionGiven = true;
         }},
        {"file-name", "NAME", 0, "the caller's file name handed to the form", [](R& r, V v) { r.fileName = v; }},
        {"send", nullptr, 0, "the mail is being sent (its sent time is now)", [](R& r, V) { r.send = true; }},
        {"attachment", nullptr, 0, "the profile is an attachment's", [](R& r, V) { r.attachment = true; }},
        {"session", "KEY", 0, "use this records session; no login", [](R& r, V v) { r.session = v; }},
        {"url", "URL", 0, "set the endpoint of the web services first (kept in the\nendpoint setting)",
         [](R& r, V v) { r.url = v; }},
        {"user", "NAME", 0, "log in as NAME with integrationLogin", [](R& r, V v) { r.user = v; }},
        {"datasource", "NAME", 0, "the data source of the login (default QMTDB)", [](R& r, V v) { r.datasource = v; }},
        {"host", "NAME", 0, "the record host of the login (default none)", [](R& r, V v) { r.host = v; }},
        {"password-stdin", nullptr, 0,
         "read the password from the first line of standard input;\notherwise it is taken from the environment, "
         "MABRICK_PASSWORD",
         [](R& r, V) { r.passwordStdin = true; }},
        {"password", "TEXT", 0, nullptr,
         [](R&, V) {
             // The row exists only to refuse: --password gets this explanation instead of being
             // reported as an unknown option.
             throw pvo::cli::BadValue{
                 "passwords are read from MABRICK_PASSWORD or standard input, never from the command line"};
         }},
    };
    return rows;
}

const std::string& usageText() {
    static const std::string text =
        std::string(
            "Usage: mabrickhost --definition ID [options]\n"
            "\n"
            "Shows the record profile form for a mail, as the mail client's add-in does: the\n"
            "mail file is read into a mail item, EmailModule is created by its ProgID, its\n"
            "properties are set and ShowProfile is called. The records engine is reached with\n"
            "the session of --session, or of a login made here and ended afterwards.\n"
            "\n"
            "Options:\n") +
        pvo::cli::optionLines(rows(), 23) +
        "\n"
        "The form waits for a person, or is answered from the file that PVO_UI_ANSWERS\n"
        "names (its dialog is \"frmProfile\"; fields are found by their column name); on\n"
        "the offscreen platform without that file nobody can answer it, and it is refused.\n"
        "\n"
        "Output: the classification after the call on the first line of standard output,\n"
        "then the profile XML when it was accepted.\n"
        "Exit status: 0 when the profile was accepted, 3 when the form was cancelled or\n"
        "closed, 1 on a failure (login, mail file, no display, an unanswered dialog, a record\n"
        "type the records server does not know),\n"
        "2 for a usage error.\n";
    return text;
}

// Returns the exit status, so main can report a usage error and leave in one statement.
int usage(const std::string& why) { return pvo::cli::usageError("mabrickhost", why); }

// Prints the failure and returns 1, for main to return or to keep as its status. The description
// comes from the pending error information when there is some, and otherwise from what the code
// alone gives.
int failed(const std::string& what, HRESULT h) {
    pvo::com::ComError e(h);
    // The engine's refusal comes as its error document; the reader wants the text it holds.
    const std::string description = pvo::com::takeErrorInfo(e) ? faultDescription(e.description()) : e.description();
    // HRESULT is signed and %X expects an unsigned value, hence the cast; a failure such as E_FAIL
    // is then printed as 0x80004005.
    std::fprintf(stderr, "mabrickhost: %s: 0x%08X: %s\n", what.c_str(), static_cast<unsigned>(h), description.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    pvo::process::keepOutOfCoreDumps();  // it holds passwords
    pvo::cli::Line line;
    if (!pvo::cli::parse("mabrickhost", argc, argv, pvo::cli::optionsOf(rows()), line)) return 2;
    Request request;
    // Values are taken before help is answered, so a bad value next to --help is still a usage
    // error.
    if (std::string error = pvo::cli::takeGiven(rows(), line, request); !error.empty()) return usage(error);
    // Comes before the checks for required options, so --help works alone.
    if (pvo::cli::answered(line, "mabrickhost", [] { std::cout << usageText(); })) return 0;
    if (!line.operands.empty()) return usage("unexpected argument '" + line.operands[0] + "'");
    const std::string &definition = request.definition, &mailFile = request.mailFile, &me = request.me,
                      &meAddress = request.meAddress, &caption = request.caption, &fileName = request.fileName,
                      &url = request.url, &user = request.user, &datasource = request.datasource, &host = request.host;
    // Copies, unlike the references above, because later calls write to them: the login fills in
    // the session and ShowProfile may change the classification.
    std::string classification = request.classification, session = request.session;
    const bool send = request.send, attachment = request.attachment, passwordStdin = request.passwordStdin,
               captionGiven = request.captionGiven;
    std::int32_t definitionId = 0;
    if (definition.empty()) return usage("--definition is required");
    if (!pvo::cli::wholeNumber(definition, definitionId)) return usage("--definition takes a whole number");
    // The two tests are equal when both options are missing and also when both are given, so
    // exactly one of them passes.
    if (session.empty() == user.empty()) return usage("give either --session or --user");

    // Registration has to come before the login manager and EmailModule are created below, since
    // both are looked up by their identifiers.
    tolvane::registerClasses();
    mabrick::registerClasses();
    // Written before the login, so that the login already goes to the new endpoint. The setting
    // remains after the run.
    if (!url.empty() && !tolvane::writeEndpointSetting(url)) {
        std::fprintf(stderr, "mabrickhost: the endpoint setting cannot be written\n");
        return 1;
    }

    // Stays null without --mail and is handed to the module like that; the form then has no mail
    // values.
    std::shared_ptr<mabrick::StoredMailItem> mail;
    if (!mailFile.empty()) {
        // The mail is read before the login, so an unreadable file ends the run while there is no
        // session to close.
        try {
            // With --session and no --me there is no login user to fall back on, and the name
            // passed is empty.
            mail = mabrick::loadMailFile(mailFile, me.empty() ? user : me, meAddress);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mabrickhost: %s: %s\n", mailFile.c_str(), e.what());
            return 1;
        }
    }

    // Stays null when --session is used, which is how the end of main knows that the session is
    // not its own to end.
    std::shared_ptr<tolvane::_clsLoginManager> login;
    if (!user.empty()) {
        HRESULT h = tolvane::createInstance(tolvane::kLoginManagerClsid, tolvane::kLoginManagerIid, login);
        if (FAILED(h)) return failed("clsLoginManager", h);
        std::string password;
        // Standard input takes precedence: with --password-stdin the environment variable is not
        // looked at.
        if (passwordStdin) {
            std::getline(std::cin, password);
            // getline removes only the newline, so a line ending in CR LF would leave "secret\r"
            // and the login would be tried with a wrong password.
            if (!password.empty() && password.back() == '\r') password.pop_back();
        } else if (const char* env = std::getenv("MABRICK_PASSWORD")) {
            // A variable that is set but empty still counts as a password and goes to the login;
            // only an unset one is a usage error.
            password = env;
        } else {
            return usage("no password: set MABRICK_PASSWORD or give --password-stdin");
        }
        // The session was empty until here; the key received is used for the form and again for
        // the logout. A failed login returns at once, as there is nothing to log out of.
        h = login->integrationLogin(user, password, datasource, host, "", session);
        if (FAILED(h)) return failed("integrationLogin", h);
    }

    // Starts as a failure, so the branches below that only print a message need not set it.
    int status = 1;
    {
        pvo::ui::UiCall ui;  // the outermost call: it sees an unanswered dialog
        std::string clsid;
        // Declared after ui and therefore released before it; both are gone by the time the
        // session is logged out.
        std::shared_ptr<mabrick::EmailModule> module;
        HRESULT h = pvo::com::clsidFromProgId(mabrick::kEmailModuleProgId, clsid);
        // Runs only if the ProgID was found, so the one check that follows covers both calls.
        if (SUCCEEDED(h)) h = pvo::com::createInstance(clsid, module);
        if (FAILED(h)) {
            status = failed(mabrick::kEmailModuleProgId, h);
        } else if (!ui.ok()) {
            // The layer has said why on standard error.
        } else {
            // All properties are set before ShowProfile, which is passed nothing but the
            // classification.
            module->putref_objMailItem(mail);
            module->put_bSend(send);
            module->put_bAttachment(attachment);
            module->put_strSession(session);
            module->put_strFileName(fileName);
            module->put_lFilePlanComponentDefinitionID(tolvane::Variant::i4(definitionId));
            // Skipped when no caption was given, because even an empty string would replace the
            // module's default.
            if (captionGiven) module->put_strCaption(caption);
            try {
                // The classification goes in as the starting value and is printed below as the
                // call left it; the profile itself is the returned XML.
                const std::string xml = module->ShowProfile(classification);
                // Asked before bOK, so that a form nobody answered gives status 1 and not the 3 of
                // a cancelled one.
                if (ui.unattendedFailed()) {
                    std::fprintf(stderr, "mabrickhost: the form was not answered: %s\n",
                                 pvo::ui::unattended::failure().c_str());
                } else if (module->bOK() && xml.empty()) {
                    // Nothing goes to standard output here, so a caller never sees a
                    // classification without its XML alongside status 0.
                    std::fprintf(stderr, "mabrickhost: the profile was accepted but came back empty\n");
                } else {
                    // Printed for a cancelled form as well: with status 3 this line is the whole
                    // output, with status 0 the XML follows it.
                    std::cout << classification << "\n";
                    if (module->bOK()) std::cout << xml << "\n";
                    status = module->bOK() ? 0 : 3;
                }
            } catch (const pvo::com::ComError& e) {
                // Caught here so that control goes on to the logout below; the status is still 1.
                std::fprintf(stderr, "mabrickhost: ShowProfile: 0x%08X: %s\n", static_cast<unsigned>(e.number()),
                             e.description().c_str());
            }
        }
    }
    // Ends only a session that was opened here; one passed with --session stays open for its
    // owner.
    if (login) {
        HRESULT h = login->logout(session);
        // A failed logout turns 0 or 3 into 1. If the status is already 1, the earlier failure has
        // been reported and the logout's is not added to it.
        if (FAILED(h) && status != 1) status = failed("logout", h);
    }
    return status;
}
