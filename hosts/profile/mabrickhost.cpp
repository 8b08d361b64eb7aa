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

const char* kUsage =
    "Usage: mabrickhost --definition ID [options]\n"
    "\n"
    "Shows the record profile form for a mail, as the mail client's add-in does: the\n"
    "mail file is read into a mail item, EmailModule is created by its ProgID, its\n"
    "properties are set and ShowProfile is called. The records engine is reached with\n"
    "the session of --session, or of a login made here and ended afterwards.\n"
    "\n"
    "Options:\n"
    "  --definition ID      the record type (file plan component definition) to profile\n"
    "  --mail FILE          the mail (RFC 822); without it the form has no mail values\n"
    "  --me NAME            the current user's name (default: the login user)\n"
    "  --me-address ADDR    the current user's address\n"
    "  --classification P   the classification the form starts with\n"
    "  --caption TEXT       the form's caption (default \"Wendra Profile\")\n"
    "  --file-name NAME     the caller's file name handed to the form\n"
    "  --send               the mail is being sent (its sent time is now)\n"
    "  --attachment         the profile is an attachment's\n"
    "  --session KEY        use this records session; no login\n"
    "  --url URL            set the endpoint of the web services first (kept in the\n"
    "                       endpoint setting)\n"
    "  --user NAME          log in as NAME with integrationLogin\n"
    "  --datasource NAME    the data source of the login (default QMTDB)\n"
    "  --host NAME          the record host of the login (default none)\n"
    "  --password-stdin     read the password from the first line of standard input;\n"
    "                       otherwise it is taken from the environment, MABRICK_PASSWORD\n"
    "  --help               show this text\n"
    "\n"
    "The form waits for a person, or is answered from the file that PVO_UI_ANSWERS\n"
    "names (its dialog is \"frmProfile\"; fields are found by their column name).\n"
    "\n"
    "Output: the classification after the call on the first line of standard output,\n"
    "then the profile XML when it was accepted.\n"
    "Exit status: 0 when the profile was accepted, 3 when the form was cancelled or\n"
    "closed, 1 on a failure (login, mail file, no display, an unanswered dialog, a record\n"
    "type the records server does not know),\n"
    "2 for a usage error.\n";

int usage(const std::string& why) { return pvo::cli::usageError("mabrickhost", why); }

int failed(const std::string& what, HRESULT h) {
    pvo::com::ComError e(h);
    // The engine's refusal comes as its error document; the reader wants the text it holds.
    const std::string description = pvo::com::takeErrorInfo(e) ? faultDescription(e.description()) : e.description();
    std::fprintf(stderr, "mabrickhost: %s: 0x%08X: %s\n", what.c_str(), static_cast<unsigned>(h), description.c_str());
    return 1;
}

bool wholeNumber(const std::string& text, std::int32_t& out) {
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    pvo::process::keepOutOfCoreDumps();  // it holds passwords
    pvo::cli::Line line;
    if (!pvo::cli::parse("mabrickhost", argc, argv,
                         {{"definition", true},
                          {"mail", true},
                          {"me", true},
                          {"me-address", true},
                          {"classification", true},
                          {"caption", true},
                          {"file-name", true},
                          {"session", true},
                          {"url", true},
                          {"user", true},
                          {"datasource", true},
                          {"host", true},
                          {"send"},
                          {"attachment"},
                          {"password-stdin"},
                          {"password", true}},
                         line))
        return 2;
    if (line.has("password"))
        return usage("passwords are read from MABRICK_PASSWORD or standard input, never from the command line");
    if (pvo::cli::answered(line, "mabrickhost", [] { std::cout << kUsage; })) return 0;
    if (!line.operands.empty()) return usage("unexpected argument '" + line.operands[0] + "'");
    const std::string definition = line.value("definition"), mailFile = line.value("mail"), me = line.value("me"),
                      meAddress = line.value("me-address"), caption = line.value("caption"),
                      fileName = line.value("file-name"), url = line.value("url"), user = line.value("user"),
                      datasource = line.value("datasource", "QMTDB"), host = line.value("host");
    std::string classification = line.value("classification"), session = line.value("session");
    const bool send = line.has("send"), attachment = line.has("attachment"), passwordStdin = line.has("password-stdin"),
               captionGiven = line.has("caption");
    std::int32_t definitionId = 0;
    if (definition.empty()) return usage("--definition is required");
    if (!wholeNumber(definition, definitionId)) return usage("--definition takes a whole number");
    if (session.empty() == user.empty()) return usage("give either --session or --user");

    tolvane::registerClasses();
    mabrick::registerClasses();
    if (!url.empty() && !tolvane::writeEndpointSetting(url)) {
        std::fprintf(stderr, "mabrickhost: the endpoint setting cannot be written\n");
        return 1;
    }

    std::shared_ptr<mabrick::StoredMailItem> mail;
    if (!mailFile.empty()) {
        try {
            mail = mabrick::loadMailFile(mailFile, me.empty() ? user : me, meAddress);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mabrickhost: %s: %s\n", mailFile.c_str(), e.what());
            return 1;
        }
    }

    std::shared_ptr<tolvane::_clsLoginManager> login;
    if (!user.empty()) {
        HRESULT h = tolvane::createInstance(tolvane::kLoginManagerClsid, tolvane::kLoginManagerIid, login);
        if (FAILED(h)) return failed("clsLoginManager", h);
        std::string password;
        if (passwordStdin) {
            std::getline(std::cin, password);
            if (!password.empty() && password.back() == '\r') password.pop_back();
        } else if (const char* env = std::getenv("MABRICK_PASSWORD")) {
            password = env;
        } else {
            return usage("no password: set MABRICK_PASSWORD or give --password-stdin");
        }
        h = login->integrationLogin(user, password, datasource, host, "", session);
        if (FAILED(h)) return failed("integrationLogin", h);
    }

    int status = 1;
    {
        pvo::ui::UiCall ui;  // the outermost call: it sees an unanswered dialog
        std::string clsid;
        std::shared_ptr<mabrick::EmailModule> module;
        HRESULT h = pvo::com::clsidFromProgId(mabrick::kEmailModuleProgId, clsid);
        if (SUCCEEDED(h)) h = pvo::com::createInstance(clsid, module);
        if (FAILED(h)) {
            status = failed(mabrick::kEmailModuleProgId, h);
        } else if (!ui.ok()) {
            // The layer has said why on standard error.
        } else {
            module->putref_objMailItem(mail);
            module->put_bSend(send);
            module->put_bAttachment(attachment);
            module->put_strSession(session);
            module->put_strFileName(fileName);
            module->put_lFilePlanComponentDefinitionID(tolvane::Variant::i4(definitionId));
            if (captionGiven) module->put_strCaption(caption);
            try {
                const std::string xml = module->ShowProfile(classification);
                if (ui.unattendedFailed()) {
                    std::fprintf(stderr, "mabrickhost: the form was not answered: %s\n",
                                 pvo::ui::unattended::failure().c_str());
                } else {
                    std::cout << classification << "\n";
                    if (module->bOK()) std::cout << xml << "\n";
                    status = module->bOK() ? 0 : 3;
                }
            } catch (const pvo::com::ComError& e) {
                std::fprintf(stderr, "mabrickhost: ShowProfile: 0x%08X: %s\n", static_cast<unsigned>(e.number()),
                             e.description().c_str());
            }
        }
    }
    if (login) {
        HRESULT h = login->logout(session);
        if (FAILED(h) && status != 1) status = failed("logout", h);
    }
    return status;
}
