// Plays the Office macro: calls the library's exports in the order a macro
// does and prints what each returned.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "officemacro/ombrey.h"
#include "platform/cli.h"
#include "platform/process.h"

namespace {

const char* const kSteps[] = {"log", "servers", "types", "create", "update", "delete", "store"};

void usage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: ombreyhost --steps LIST [options]\n"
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
                 "Options: --log FILE --level N --server NAME --user NAME --item-type TYPE --pid PID\n"
                 "  --file PATH --application NAME --name TEXT --title TEXT --record ID --records-url URL\n"
                 "  --records-user NAME --records-datasource NAME --record-host ID --credentials DIR\n"
                 "  --admin-user NAME\n"
                 "Exit status: 0 when every step returned 0, 1 when one failed, 2 on bad usage.\n");
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool toInt(const std::string& text, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || value < -2147483647L - 1 || value > 2147483647L) return false;
    out = static_cast<int>(value);
    return true;
}

// One macro buffer, as the contract sizes it.
struct Buffer {
    char bytes[OMBREY_BUFFER_SIZE] = {};
    char* pointer = bytes;
};

}  // namespace

int main(int argc, char** argv) {
    pvo::process::keepOutOfCoreDumps();  // it holds passwords
    static const char* const kValued[] = {
        "log",         "level",       "server",     "user",   "item-type",   "pid",          "file",
        "application", "name",        "title",      "record", "records-url", "records-user", "records-datasource",
        "record-host", "credentials", "admin-user", "steps"};
    std::vector<pvo::cli::Option> options;
    for (const char* name : kValued) options.push_back({name, true});
    pvo::cli::Line line;
    if (!pvo::cli::parse("ombreyhost", argc, argv, options, line)) return 2;
    if (pvo::cli::answered(line, "ombreyhost", [] { usage(stdout); })) return 0;
    if (!line.operands.empty())
        return pvo::cli::usageError("ombreyhost", "unexpected argument '" + line.operands[0] + "'");
    std::map<std::string, std::string> opt;
    for (const auto& [name, value] : line.given()) opt["--" + name] = value;
    std::set<std::string> steps;
    std::stringstream list(opt["--steps"]);
    for (std::string step; std::getline(list, step, ',');) {
        bool valid = false;
        for (const char* s : kSteps) valid = valid || step == s;
        if (!valid) {
            return pvo::cli::usageError("ombreyhost", "unknown step '" + step + "'");
        }
        steps.insert(step);
    }
    if (steps.empty()) return pvo::cli::usageError("ombreyhost", "--steps names no step");
    int level = 3, record = 0, recordHost = 0;
    if ((opt.count("--level") && !toInt(opt["--level"], level)) ||
        (opt.count("--record") && !toInt(opt["--record"], record)) ||
        (opt.count("--record-host") && !toInt(opt["--record-host"], recordHost))) {
        return pvo::cli::usageError("ombreyhost", "--level, --record and --record-host take whole numbers");
    }

    const std::string password = env("OMBREY_PASSWORD");
    const std::string recordsPassword = env("OMBREY_RECORDS_PASSWORD");
    const std::string adminPassword = env("OMBREY_ADMIN_PASSWORD");
    auto o = [&](const char* name) { return opt[name].c_str(); };
    std::string pid = opt["--pid"];
    bool failed = false;
    // The library keeps a failure's reason only in its log: without the log step a log of
    // errors of our own is kept for the run, and the reasons a failed call added go to stderr.
    std::string logPath = steps.count("log") ? opt["--log"] : std::string();
    std::string scratch;
    if (!steps.count("log")) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ombreyhost-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            if (StartLogging(pattern.c_str(), 1) == 0) scratch = logPath = pattern;
            else ::unlink(pattern.c_str());
        }
    }
    auto logSize = [&]() -> std::streamoff {
        std::ifstream in(logPath, std::ios::binary | std::ios::ate);
        return in ? static_cast<std::streamoff>(in.tellg()) : 0;
    };
    std::streamoff seen = logPath.empty() ? 0 : logSize();
    auto report = [&](const char* name, int rc, const std::string& text = std::string()) {
        std::printf("%s: %d%s%s\n", name, rc, text.empty() ? "" : " ", text.c_str());
        std::fflush(stdout);
        std::string reasons;
        if (!logPath.empty()) {
            std::ifstream in(logPath, std::ios::binary);
            in.seekg(seen);
            for (std::string l; std::getline(in, l);) {
                // "[mm/dd/yyyy hh:mm:ss] E text": the error lines only.
                const std::size_t close = l.find("] E ");
                if (rc != 0 && close != std::string::npos)
                    reasons += (reasons.empty() ? "" : "; ") + l.substr(close + 4);
            }
            seen = logSize();
        }
        if (rc != 0)
            std::fprintf(stderr, "ombreyhost: %s failed (%d)%s%s\n", name, rc, reasons.empty() ? "" : ": ",
                         reasons.empty() ? "; the log step with --level 1 records its reason" : reasons.c_str());
        failed = failed || rc != 0;
    };

    if (steps.count("log")) {
        report("StartLogging", StartLogging(o("--log"), level));
        seen = logSize();
    }
    if (steps.count("servers")) {
        Buffer b;
        const int rc = GetServerList(&b.pointer);
        report("GetServerList", rc, b.bytes);
    }
    if (steps.count("types")) {
        Buffer b;
        const int rc = GetRecordEnabledItemTypes(o("--server"), o("--user"), password.c_str(), &b.pointer);
        report("GetRecordEnabledItemTypes", rc, b.bytes);
    }
    if (steps.count("create")) {
        Buffer b;
        const int rc = CreateEmptyItem(o("--server"), o("--user"), password.c_str(), &b.pointer, o("--item-type"));
        if (rc == 0) pid = b.bytes;
        report("CreateEmptyItem", rc, rc == 0 ? pid : std::string());
    }
    if (steps.count("update")) {
        report("UpdateQzItem",
               UpdateQzItem(o("--server"), o("--records-user"), recordsPassword.c_str(), o("--name"), o("--title"),
                            o("--application"), o("--file"), pid.c_str(), record, o("--records-url"), recordHost,
                            o("--records-datasource"), o("--credentials")));
    }
    if (steps.count("delete"))
        report("DeleteItem", DeleteItem(o("--server"), o("--user"), password.c_str(), pid.c_str(), o("--item-type")));
    if (steps.count("store"))
        report("StoreQzAdminCredentials",
               StoreQzAdminCredentials(o("--server"), o("--admin-user"), adminPassword.c_str(), o("--credentials")));
    if (!scratch.empty()) {
        StartLogging(nullptr, 0);
        ::unlink(scratch.c_str());
    }
    return failed ? 1 : 0;
}
