// Plays the Office macro: calls the library's exports in the order a macro
// does and prints what each returned.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "officemacro/ombrey.h"
#include "platform/cli.h"
#include "platform/process.h"

namespace {

// The names that --steps accepts. Their order here matches the order main runs them in, but main
// does not walk this array: it tests for each name in turn. A new step therefore needs an entry
// here, a block in main and a line in the usage text.
const char* const kSteps[] = {"log", "servers", "types", "create", "update", "delete", "store"};

// The steps and the values they pass to the library's exports.
struct Request {
    // Being a set, it drops repeats and the order typed: "update,create,update" still runs create
    // and then update, once each.
    std::set<std::string> steps;
    std::string log, server, user, itemType, pid, file, application, name, title, recordsUrl, recordsUser,
        recordsDatasource, credentials, adminUser;
    int level = 3, record = 0, recordHost = 0;
};

// Turns the parser's yes-or-no answer into a BadValue that names the option, so a row's setter can
// assign the result directly. For example, --record 12x gives "--record takes a whole number" and
// exit status 2.
int wholeNumber(const char* option, const std::string& value) {
    int n = 0;
    if (!pvo::cli::wholeNumber(value, n))
        throw pvo::cli::BadValue{std::string("--") + option + " takes a whole number"};
    return n;
}

// The one table behind the command line: main parses with it and fills a Request through its
// setters, and usage prints its help texts. An option added here is thus parsed, stored and listed
// without further code.
const std::vector<pvo::cli::Row<Request>>& rows() {
    using R = Request;
    using V = const std::string&;
    static const std::vector<pvo::cli::Row<R>> rows = {
        {"steps", "LIST", 0, "the steps to take, comma-separated (above)",
         [](R& r, V v) {
             // Emptied first, so a LIST replaces whatever the set held instead of adding to it.
             r.steps.clear();
             std::stringstream list(v);
             // Splits at commas. "log,,create" yields an empty step, which is refused as unknown,
             // while a trailing comma as in "log," yields nothing more and passes.
             for (std::string step; std::getline(list, step, ',');) {
                 bool valid = false;
                 for (const char* s : kSteps) valid = valid || step == s;
                 if (!valid) throw pvo::cli::BadValue{"unknown step '" + step + "'"};
                 r.steps.insert(step);
             }
             // An empty LIST ends here, since the loop above never runs for it; a lone "," is
             // already refused as the unknown step ''.
             if (r.steps.empty()) throw pvo::cli::BadValue{"--steps names no step"};
         }},
        {"log", "FILE", 0, "the log file of the log step", [](R& r, V v) { r.log = v; }},
        {"level", "N", 0,
         "the level of the log step: 1 failures, 2 also entry and exit\nlines, 3 everything "
         "(default 3)",
         [](R& r, V v) { r.level = wholeNumber("level", v); }},
        {"server", "NAME", 0, "the repository's data source", [](R& r, V v) { r.server = v; }},
        {"user", "NAME", 0, "the repository user of types, create and delete", [](R& r, V v) { r.user = v; }},
        {"item-type", "TYPE", 0, "the item type of create and delete", [](R& r, V v) { r.itemType = v; }},
        {"pid", "PID", 0, "the item of update and delete when no create step made one", [](R& r, V v) { r.pid = v; }},
        {"file", "PATH", 0, "the document that update files", [](R& r, V v) { r.file = v; }},
        {"application", "NAME", 0, "the application of the document", [](R& r, V v) { r.application = v; }},
        {"name", "TEXT", 0, "the document's name", [](R& r, V v) { r.name = v; }},
        {"title", "TEXT", 0, "the document's title", [](R& r, V v) { r.title = v; }},
        {"record", "ID", 0, "the record the document is filed as (a whole number)",
         [](R& r, V v) { r.record = wholeNumber("record", v); }},
        {"records-url", "URL", 0, "the address of the records server", [](R& r, V v) { r.recordsUrl = v; }},
        {"records-user", "NAME", 0, "the user update logs in to the records server as",
         [](R& r, V v) { r.recordsUser = v; }},
        {"records-datasource", "NAME", 0, "the records server's data source",
         [](R& r, V v) { r.recordsDatasource = v; }},
        {"record-host", "ID", 0, "the record host (a whole number)",
         [](R& r, V v) { r.recordHost = wholeNumber("record-host", v); }},
        {"credentials", "DIR", 0, "the folder of the administrator's stored credentials",
         [](R& r, V v) { r.credentials = v; }},
        {"admin-user", "NAME", 0, "the repository administrator of store", [](R& r, V v) { r.adminUser = v; }},
    };
    return rows;
}

void usage(std::FILE* to) {
    // The text goes through "%s" so that a percent sign in a help text is printed as it is and not
    // read as a conversion.
    std::fprintf(to, "%s",
                 ("Usage: ombreyhost --steps LIST [options]\n"
                  "Calls the Office-macro library as a macro would, in this order, the steps that LIST\n"
                  "(comma-separated) names:\n"
                  "  log      StartLogging(--log, --level)\n"
                  "  servers  GetServerList\n"
                  "  types    GetRecordEnabledItemTypes(--server, --user)\n"
                  "  create   CreateEmptyItem(--server, --user, --item-type)\n"
                  "  update   UpdateQzItem(--server, --records-user, --name, --title, --application, --file,\n"
                  "           the created item or --pid, --record, --records-url, --record-host,\n"
                  "           --records-datasource, --credentials)\n"
                  "  delete   DeleteItem(--server, --user, the created item or --pid, --item-type)\n"
                  "  store    StoreQzAdminCredentials(--server, --admin-user, --credentials)\n"
                  "Each step prints one line: the export's name, its result and any text it returned.\n"
                  "Passwords are read from the environment, never from the command line:\n"
                  "  OMBREY_PASSWORD (--user), OMBREY_RECORDS_PASSWORD (--records-user),\n"
                  "  OMBREY_ADMIN_PASSWORD (--admin-user).\n"
                  "Options:\n" +
                  pvo::cli::optionLines(rows(), 29) +
                  "Exit status: 0 when every step returned 0, 1 when one failed, 2 on bad usage.\n")
                     .c_str());
}

// An unset variable becomes an empty string, because a std::string must not be built from a null
// pointer. Unset and empty therefore look the same to the steps, and no error is raised here.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// One macro buffer, as the contract sizes it.
struct Buffer {
    // Zeroed, so it reads as an empty string when an export writes nothing to it.
    char bytes[OMBREY_BUFFER_SIZE] = {};
    // The exports take the address of a pointer, so the array needs a pointer variable of its own.
    // It points into this very object; a copied Buffer would still point at the original's bytes,
    // which is why each step declares its own.
    char* pointer = bytes;
};

}  // namespace

int main(int argc, char** argv) {
    pvo::process::keepOutOfCoreDumps();  // it holds passwords
    pvo::cli::Line line;
    if (!pvo::cli::parse("ombreyhost", argc, argv, pvo::cli::optionsOf(rows()), line)) return 2;
    // Help is answered before the checks below, so --help works without --steps.
    if (pvo::cli::answered(line, "ombreyhost", [] { usage(stdout); })) return 0;
    if (!line.operands.empty())
        return pvo::cli::usageError("ombreyhost", "unexpected argument '" + line.operands[0] + "'");
    Request request;
    if (std::string error = pvo::cli::takeGiven(rows(), line, request); !error.empty())
        return pvo::cli::usageError("ombreyhost", error);
    const std::set<std::string>& steps = request.steps;
    // Reached when --steps was not given at all; an empty LIST has already been refused by its
    // row.
    if (steps.empty()) return pvo::cli::usageError("ombreyhost", "--steps names no step");
    const int level = request.level, record = request.record, recordHost = request.recordHost;

    const std::string password = env("OMBREY_PASSWORD");
    const std::string recordsPassword = env("OMBREY_RECORDS_PASSWORD");
    const std::string adminPassword = env("OMBREY_ADMIN_PASSWORD");
    // Starts as --pid and is replaced when create succeeds; update and delete use whatever it then
    // holds.
    std::string pid = request.pid;
    // Once set it stays set. A failed step does not stop the later ones, it only decides the exit
    // status.
    bool failed = false;
    // The library keeps a failure's reason only in its log: without the log step a log of
    // errors of our own is kept for the run, and the reasons a failed call added go to stderr.
    std::string logPath = steps.count("log") ? request.log : std::string();
    // Names the run's own log and stays empty unless that log was really started, so it also tells
    // the end of main whether there is a file to remove.
    std::string scratch;
    if (!steps.count("log")) {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkstemp needs the six trailing X's and writes the
        // chosen name over them, so the string must be writable and holds the real path
        // afterwards.
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ombreyhost-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            // If logging cannot be started the empty file is removed at once and logPath stays
            // empty; the steps still run, only without reasons.
            if (StartLogging(pattern.c_str(), 1) == 0) scratch = logPath = pattern;
            else ::unlink(pattern.c_str());
        }
    }
    // Opening at the end makes tellg the file's size. A log that cannot be opened counts as size
    // 0, so reading later begins at its start.
    auto logSize = [&]() -> std::streamoff {
        std::ifstream in(logPath, std::ios::binary | std::ios::ate);
        return in ? static_cast<std::streamoff>(in.tellg()) : 0;
    };
    // How far the log has been read. Starting at the present size keeps lines of earlier runs in
    // the same log out of this run's messages.
    std::streamoff seen = logPath.empty() ? 0 : logSize();
    // Takes the result of a call already made: the export runs while the arguments are evaluated,
    // so its log lines are written by the time they are read here.
    auto report = [&](const char* name, int rc, const std::string& text = std::string()) {
        std::printf("%s: %d%s%s\n", name, rc, text.empty() ? "" : " ", text.c_str());
        // Flushed before anything goes to standard error, so that both streams keep their order
        // when they end up in the same place.
        std::fflush(stdout);
        std::string reasons;
        if (!logPath.empty()) {
            std::ifstream in(logPath, std::ios::binary);
            in.seekg(seen);
            for (std::string l; std::getline(in, l);) {
                // "[mm/dd/yyyy hh:mm:ss] E text": the error lines only.
                const std::size_t close = l.find("] E ");
                // Skips the four characters of "] E ", so "[...] E DeleteItem failed: x" leaves
                // "DeleteItem failed: x". Several reasons are joined with "; ".
                if (rc != 0 && close != std::string::npos)
                    reasons += (reasons.empty() ? "" : "; ") + l.substr(close + 4);
            }
            // Moved on after successes too, so an error line logged by a call that returned 0 is
            // not blamed on a later failure.
            seen = logSize();
        }
        if (rc != 0)
            std::fprintf(stderr, "ombreyhost: %s failed (%d)%s%s\n", name, rc, reasons.empty() ? "" : ": ",
                         reasons.empty() ? "; the log step with --level 1 records its reason" : reasons.c_str());
        failed = failed || rc != 0;
    };

    if (steps.count("log")) {
        report("StartLogging", StartLogging(request.log.c_str(), level));
        seen = logSize();
    }
    if (steps.count("servers")) {
        Buffer b;
        const int rc = GetServerList(&b.pointer);
        report("GetServerList", rc, b.bytes);
    }
    if (steps.count("types")) {
        Buffer b;
        const int rc =
            GetRecordEnabledItemTypes(request.server.c_str(), request.user.c_str(), password.c_str(), &b.pointer);
        report("GetRecordEnabledItemTypes", rc, b.bytes);
    }
    if (steps.count("create")) {
        Buffer b;
        const int rc = CreateEmptyItem(request.server.c_str(), request.user.c_str(), password.c_str(), &b.pointer,
                                       request.itemType.c_str());
        // Only a success replaces the pid. After a failed create, update and delete go on with
        // --pid, or with an empty string.
        if (rc == 0) pid = b.bytes;
        report("CreateEmptyItem", rc, rc == 0 ? pid : std::string());
    }
    if (steps.count("update")) {
        // Takes the records login and the credentials folder, not --user. Since store comes last
        // in a run, credentials it writes can only serve the update of a later run.
        report("UpdateQzItem",
               UpdateQzItem(request.server.c_str(), request.recordsUser.c_str(), recordsPassword.c_str(),
                            request.name.c_str(), request.title.c_str(), request.application.c_str(),
                            request.file.c_str(), pid.c_str(), record, request.recordsUrl.c_str(), recordHost,
                            request.recordsDatasource.c_str(), request.credentials.c_str()));
    }
    if (steps.count("delete"))
        report("DeleteItem", DeleteItem(request.server.c_str(), request.user.c_str(), password.c_str(), pid.c_str(),
                                        request.itemType.c_str()));
    if (steps.count("store"))
        report("StoreQzAdminCredentials", StoreQzAdminCredentials(request.server.c_str(), request.adminUser.c_str(),
                                                                  adminPassword.c_str(), request.credentials.c_str()));
    // Only the log made for this run is removed; one named by --log is kept.
    if (!scratch.empty()) {
        StartLogging(nullptr, 0);
        ::unlink(scratch.c_str());
    }
    return failed ? 1 : 0;
}
