// Sets up an installation on embedded defaults: the installation root with
// its trace log folder and key file, a repository store from the samples, a
// running records engine with its seed, and the product configuration item
// that points the road at that engine. An installation is kept: a later up
// starts its engine on the same store. It lists what has been filed (the
// repository's declared items, and the records, links and permissions the
// engine holds for them, read from the engine's store: the engine itself
// offers no test interface here), and removes an installation.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/connector/rz.h"
#include "platform/crypto/secrets.h"
#include "platform/registry/registry.h"
#include "platform/version.h"
#include "records/qvrrights.h"
#include "repository/oxbycfg.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

void usage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: pvosetup up --root DIR [--samples DIR] [--engine URL]\n"
                 "       pvosetup down --root DIR\n"
                 "       pvosetup list --root DIR\n"
                 "       pvosetup records --root DIR [--after ID | --newest]\n"
                 "       pvosetup remove --root DIR\n"
                 "       pvosetup --help | --version\n"
                 "up    makes the installation root DIR (logs/, help/, etc/pvo.key, Tamsel/orvik.dtd),\n"
                 "      loads the sample repository (samples/repository/repository.setup) into\n"
                 "      DIR/repository with\n"
                 "      repoadmin, starts records-engine on a free loopback port with the sample seed\n"
                 "      (unless --engine names a running one) and writes the product configuration\n"
                 "      item through the repository utilities. An existing installation is kept: its\n"
                 "      key, repository and engine store are used as they are (its engine is reused\n"
                 "      when it still runs). It prints the settings to use:\n"
                 "        PVOROOT=DIR  RZ_DATASOURCES=DIR/repository/datasources  PVO_KEY_FILE=...\n"
                 "down  stops the records engine that up started (DIR/engine.pid).\n"
                 "list  lists what has been filed: the declared items of the repository SRVA with\n"
                 "      their record ids, and those records, their links and permissions as the\n"
                 "      engine's store DIR/records/records.db holds them.\n"
                 "records  lists the records of that engine with an id above ID (all by default), their\n"
                 "      links and permissions; --newest prints only the highest record id (0 when\n"
                 "      there is none).\n"
                 "remove  stops the engine and deletes the installation DIR with everything filed in it\n"
                 "      (only a folder that up made: it holds etc/pvo.key and repository/datasources).\n"
                 "The repository account pvoadmin's password is taken from PVO_SETUP_ADMIN_PASSWORD,\n"
                 "else from the sample set-up file.\n"
                 "Exit status: 0 done, 1 failed, 2 bad usage.\n");
}

fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The password a set-up file gives an account ("password = ..." in its [user NAME] section).
std::string setupPassword(const fs::path& file, const std::string& user) {
    std::ifstream in(file);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') inside = line == "[user " + user + "]";
        else if (inside && line.rfind("password", 0) == 0) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string v = line.substr(eq + 1);
            v.erase(0, v.find_first_not_of(" \t"));
            v.erase(v.find_last_not_of(" \t\r") + 1);
            return v;
        }
    }
    return "";
}

// Starts the engine in its own session; its first line of output is its base address.
std::string startEngine(const fs::path& root, const fs::path& samples) {
    int out[2];
    if (pipe(out) != 0) return "";
    std::string exe = (binDir() / "records-engine").string(), data = (root / "records").string(),
                seed = (samples / "records-engine" / "seed.sql").string(),
                log = (root / "logs" / "records-engine.log").string();
    pid_t pid = fork();
    if (pid < 0) return "";
    if (pid == 0) {
        setsid();
        dup2(out[1], 1);
        int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (err >= 0) dup2(err, 2);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        close(out[0]);
        close(out[1]);
        execl(exe.c_str(), exe.c_str(), "--data", data.c_str(), "--seed", seed.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.rfind("http://", 0) != 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return "";
    }
    std::ofstream(root / "engine.pid") << pid << "\n";
    return line;
}

// The address of the installation's engine when the one up started still runs, else "".
std::string runningEngine(const fs::path& root) {
    std::ifstream pidFile(root / "engine.pid"), urlFile(root / "engine.url");
    long pid = 0;
    std::string url;
    if (!(pidFile >> pid) || pid <= 1 || !(urlFile >> url)) return "";
    return kill(static_cast<pid_t>(pid), 0) == 0 ? url : "";
}

int up(const fs::path& root, const fs::path& samples, std::string engine) {
    std::error_code ec;
    for (const char* sub : {"logs", "help", "etc", "repository"}) fs::create_directories(root / sub, ec);
    if (ec) {
        std::fprintf(stderr, "pvosetup: cannot make %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }
    // The language's DTD where the import program looks for it: this build's, else the
    // installed copy's.
    fs::path dtd = fs::path(PVO_SOURCE_ROOT) / "toolkit" / "exporter" / "orvik.dtd";
    if (!fs::exists(dtd)) dtd = PVO_INSTALLED_DTD;
    fs::create_directories(root / "Tamsel", ec);
    if (ec || !fs::copy_file(dtd, root / "Tamsel" / "orvik.dtd", fs::copy_options::overwrite_existing, ec)) {
        std::fprintf(stderr, "pvosetup: cannot put %s into %s/Tamsel: %s\n", dtd.c_str(), root.c_str(),
                     ec.message().c_str());
        return 1;
    }
    const std::string keyFile = (root / "etc" / "pvo.key").string();
    const std::string registry = (root / "repository" / "datasources").string();
    ::setenv("PVOROOT", root.c_str(), 1);
    ::setenv("PVO_KEY_FILE", keyFile.c_str(), 1);
    ::setenv("RZ_DATASOURCES", registry.c_str(), 1);
    // The installation's own settings folder, so a set-up never touches the user's.
    const std::string config = (root / "config").string();
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    try {
        pvocrypto::createKeyFile(keyFile);
    } catch (const pvocrypto::CryptoError& e) {
        std::fprintf(stderr, "pvosetup: %s\n", e.what());
        return 1;
    }
    const fs::path setup = samples / "repository" / "repository.setup";
    if (!fs::exists(registry) && run({(binDir() / "repoadmin").string(), "--repository", (root / "repository").string(),
                                      "load", setup.string(), "--iterations", "1000"}) != 0) {
        std::fprintf(stderr, "pvosetup: repoadmin could not load %s\n", setup.c_str());
        return 1;
    }
    if (engine.empty()) engine = runningEngine(root);
    if (engine.empty()) {
        engine = startEngine(root, samples);
        if (engine.empty()) {
            std::fprintf(stderr, "pvosetup: the records engine did not start (see %s/logs/records-engine.log)\n",
                         root.c_str());
            return 1;
        }
    }
    std::ofstream(root / "engine.url") << engine << "\n";

    const char* given = std::getenv("PVO_SETUP_ADMIN_PASSWORD");
    const std::string adminPassword = given && *given ? given : setupPassword(setup, "pvoadmin");
    OxbycfgInfo_t c;
    c.LibSer = "LIBSRV";
    c.MolHost = "LIBSRV";
    c.MolDB = "QMTDB";
    c.MolPwd = "adminpw";
    c.MolURL = RzString(engine);
    c.MolSURL = RzString(engine);
    c.MolORB = 0;
    c.HostID = 1;
    c.HostPW = "hostpw1";
    c.Outlook = "PvoEmail";
    c.PvoPwd = RzString(adminPassword);
    try {
        RzDatastoreJop admin;
        admin.connect(RzString("SRVA"), RzString("pvoadmin"), RzString(adminPassword), RzString(""));
        if (SetOxbycfgInfo(&admin, c) != 0) {
            std::fprintf(stderr, "pvosetup: the configuration item could not be written\n");
            return 1;
        }
    } catch (const RzException& e) {
        std::fprintf(stderr, "pvosetup: repository: %s\n", e.text().c_str());
        return 1;
    }
    // The wizard offers the recently used classifications; the sample file plan's folder 601 is the first.
    pvo::registry::Key("PVO Records/PVO").set("Quessel", "MRUFPC_LIBSRV", "601,0,0,0,0");
    std::printf("PVOROOT=%s\nRZ_DATASOURCES=%s\nPVO_KEY_FILE=%s\nXDG_CONFIG_HOME=%s\nPVO_ENGINE_URL=%s\n", root.c_str(),
                registry.c_str(), keyFile.c_str(), config.c_str(), engine.c_str());
    return 0;
}

// The pid of the installation's engine while it runs; 0 when it does not (a pid file left
// behind by a crash may name another program by now, which must not be stopped).
pid_t enginePid(const fs::path& root) {
    std::ifstream in(root / "engine.pid");
    long pid = 0;
    if (!(in >> pid) || pid <= 1) return 0;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return !ec && exe.filename() == "records-engine" ? static_cast<pid_t>(pid) : 0;
}

int down(const fs::path& root) {
    const pid_t pid = enginePid(root);
    std::error_code ec;
    fs::remove(root / "engine.pid", ec);
    if (pid == 0 || kill(pid, SIGTERM) != 0) return 0;
    // Wait until it has gone, so the store is closed when we return.
    for (int i = 0; i < 500 && kill(pid, 0) == 0; ++i) usleep(10000);
    return 0;
}

int removeInstallation(const fs::path& root) {
    if (!fs::exists(root / "etc" / "pvo.key") || !fs::exists(root / "repository" / "datasources")) {
        std::fprintf(stderr,
                     "pvosetup: %s is not an installation that pvosetup up made (no etc/pvo.key and "
                     "repository/datasources); nothing removed\n",
                     root.c_str());
        return 1;
    }
    down(root);
    std::error_code ec;
    fs::remove_all(root, ec);
    if (ec) {
        std::fprintf(stderr, "pvosetup: cannot remove %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }
    std::printf("Removed the installation %s\n", root.c_str());
    return 0;
}

// Action-mask bits by the names of what they allow; read item and read parts are what the
// repository's access lists follow.
std::string rightsText(long long mask) {
    using namespace qvrrights;
    static const std::pair<long long, const char*> names[] = {
        {kAdd, "add"},         {kModify, "modify"}, {kView, "view"},           {kReadItem, "read item"},
        {kDeclare, "declare"}, {kLink, "link"},     {kSupersede, "supersede"}, {kReadParts, "read parts"}};
    std::string out;
    long long rest = mask;
    for (const auto& [bit, name] : names) {
        if (!(mask & bit)) continue;
        out += (out.empty() ? "" : ", ") + std::string(name);
        rest &= ~bit;
    }
    if (rest) out += (out.empty() ? "" : ", ") + std::string("other bits ") + std::to_string(rest);
    return (out.empty() ? "none" : out) + " (" + std::to_string(mask) + ")";
}

// "LIBSRV::@%@::JOE" (kind 1) is the user JOE of the record host LIBSRV.
std::string principalText(const std::string& name, long long kind) {
    const std::string what = kind == 2 ? "group " : "user ";
    const std::string separator = "::@%@::";
    const std::size_t at = name.find(separator);
    if (at == std::string::npos) return what + name;
    return what + name.substr(at + separator.size()) + " of host " + name.substr(0, at);
}

// Integration names in record values, "LIBSRV::@%@::PvoEmail.13", as "PvoEmail.13 (host LIBSRV)".
std::string decodedValues(const std::string& values) {
    static const std::regex integration("([A-Za-z0-9_.-]+)::@%@::([^;]*)");
    return std::regex_replace(values, integration, "$2 (host $1)");
}

std::string column(sqlite3_stmt* st, int i) {
    const unsigned char* v = sqlite3_column_text(st, i);
    return v ? reinterpret_cast<const char*>(v) : "";
}

// Rows of one query; each row is printed by `print` under a two-blank indent.
template <typename Print>
bool printRows(sqlite3* db, const char* heading, const char* sql, const std::string& bound, Print print) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
    if (sqlite3_bind_parameter_count(st) > 0) sqlite3_bind_text(st, 1, bound.c_str(), -1, SQLITE_TRANSIENT);
    if (heading) std::printf("%s\n", heading);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) std::printf("%s%s\n", heading ? "  " : "", print(st).c_str());
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

std::string tabbed(sqlite3_stmt* st) {
    std::string line;
    for (int i = 0; i < sqlite3_column_count(st); ++i) line += (i ? "\t" : "") + column(st, i);
    return line;
}

// The records whose ids `wanted` selects (an SQL condition on ?1 and the record id c.id),
// their links and permissions. `heading` names the records.
bool printRecords(sqlite3* db, const std::string& heading, const std::string& wanted, const std::string& bound) {
    const std::string records =
        "SELECT c.id, d.name, group_concat(v.col || '=' || v.text, '; ') FROM component c"
        " JOIN definition d ON d.id = c.def_id LEFT JOIN value v ON v.comp_id = c.id"
        " WHERE " +
        wanted + " GROUP BY c.id ORDER BY c.id";
    auto replaceId = [](std::string text, const std::string& by) {
        for (std::size_t at; (at = text.find("c.id")) != std::string::npos;) text.replace(at, 4, by);
        return text;
    };
    const std::string links =
        "SELECT w.name, l.src, coalesce((SELECT text FROM value WHERE comp_id = l.src AND col = 'FlPlnCmpntNm'), ''),"
        " l.tgt, coalesce((SELECT text FROM value WHERE comp_id = l.tgt AND col = 'FlPlnCmpntNm'), '')"
        " FROM link l JOIN view w ON w.id = l.view_id WHERE " +
        replaceId(wanted, "l.src") + " OR " + replaceId(wanted, "l.tgt") + " ORDER BY l.view_id, l.src, l.tgt";
    const std::string perms =
        "SELECT p.comp_id, r.name, r.kind, p.mask FROM perm p JOIN principal r ON r.id = p.principal_id"
        " WHERE " +
        replaceId(wanted, "p.comp_id") + " ORDER BY p.comp_id, r.kind, r.name";
    return printRows(db, (heading + " (id, record type, profile values):").c_str(), records.c_str(), bound,
                     [](sqlite3_stmt* st) { return decodedValues(tabbed(st)); }) &&
           printRows(db, "Their links (view: from record -> to record):", links.c_str(), bound,
                     [](sqlite3_stmt* st) {
                         auto named = [st](int id, int name) {
                             const std::string n = column(st, name);
                             return column(st, id) + (n.empty() ? "" : " \"" + n + "\"");
                         };
                         return column(st, 0) + ": " + named(1, 2) + " -> " + named(3, 4);
                     }) &&
           printRows(db, "Their permissions (record: who: rights):", perms.c_str(), bound, [](sqlite3_stmt* st) {
               return column(st, 0) + ": " + principalText(column(st, 1), sqlite3_column_int64(st, 2)) + ": " +
                      rightsText(sqlite3_column_int64(st, 3));
           });
}

sqlite3* openStore(const fs::path& root) {
    const std::string store = (root / "records" / "records.db").string();
    sqlite3* db = nullptr;
    if (!fs::exists(store) || sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "pvosetup: cannot open the records engine's store %s\n", store.c_str());
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

int records(const fs::path& root, long long after, bool newest) {
    sqlite3* db = openStore(root);
    if (!db) return 1;
    bool ok;
    if (newest) ok = printRows(db, nullptr, "SELECT coalesce(max(id), 0) FROM component", "", tabbed);
    else ok = printRecords(db, "Records", "c.id > CAST(?1 AS INTEGER)", std::to_string(after));
    if (!ok) std::fprintf(stderr, "pvosetup: reading the records engine's store failed: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok ? 0 : 1;
}

// The declared items of the repository, as its administrator sees them, and their records.
int list(const fs::path& root, const fs::path& samples) {
    const std::string registry = (root / "repository" / "datasources").string();
    if (!fs::exists(registry)) {
        std::fprintf(stderr, "pvosetup: %s holds no installation (no repository/datasources)\n", root.c_str());
        return 1;
    }
    ::setenv("PVOROOT", root.c_str(), 1);
    ::setenv("RZ_DATASOURCES", registry.c_str(), 1);
    ::setenv("PVO_KEY_FILE", (root / "etc" / "pvo.key").c_str(), 1);
    const char* given = std::getenv("PVO_SETUP_ADMIN_PASSWORD");
    const std::string adminPassword =
        given && *given ? given : setupPassword(samples / "repository" / "repository.setup", "pvoadmin");
    std::string ids = ":";
    std::printf("Filed items in the repository SRVA (item, name, record ids):\n");
    try {
        RzDatastoreJop admin;
        admin.connect(RzString("SRVA"), RzString("pvoadmin"), RzString(adminPassword), RzString(""));
        const RzNVPair options[] = {RzNVPair("MAX_RESULTS", RzAny("0")),
                                    RzNVPair("RETRIEVE_OPTION", RzAny(RZ_RETRIEVE_ATTRIBUTES)), RzNVPair("End")};
        RzAny result = admin.evaluate(RzString("/*[@Wendra=\"yes\"]"), RZ_QUERY_PATH, options);
        rzCollection& items = result.asCollection();
        for (std::int32_t i = 1; i <= items.count(); ++i) {
            auto* ddo = static_cast<RzDDO*>(items.elementAt(i));
            auto value = [ddo](const char* name) {
                std::int16_t id = ddo->dataId(RzString(name));
                if (id == 0) return std::string();
                RzAny v = ddo->getData(id);
                return v.isNull() ? std::string() : v.asString().str();
            };
            // WendraID is "count::id:id:"; the ids follow the "::".
            const std::string recordIds = value("WendraID");
            const std::size_t at = recordIds.find("::");
            std::string shown;
            if (at != std::string::npos) {
                ids += recordIds.substr(at + 2);
                shown = recordIds.substr(at + 2);
                if (!shown.empty() && shown.back() == ':') shown.pop_back();
                for (char& c : shown) c = c == ':' ? ' ' : c;
            }
            std::printf("  %s\t%s\t%s\n", ddo->pidString().c_str(), value("FlPlnCmpntNm").c_str(), shown.c_str());
        }
    } catch (const RzException& e) {
        std::fprintf(stderr, "pvosetup: repository: %s\n", e.text().c_str());
        return 1;
    }
    sqlite3* db = openStore(root);
    if (!db) return 1;
    const bool ok = printRecords(db, "Their records", "instr(?1, ':' || c.id || ':') > 0", ids);
    if (!ok) std::fprintf(stderr, "pvosetup: reading the records engine's store failed: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok ? 0 : 1;
}

int usageError(const std::string& why) {
    std::fprintf(stderr, "pvosetup: %s\nTry 'pvosetup --help'.\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (pvo::printVersionIfAsked(argc, argv, "pvosetup")) return 0;
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        usage(stdout);
        return 0;
    }
    if (argc < 2) return usageError("no command given");
    const std::string command = argv[1];
    const std::set<std::string> commands = {"up", "down", "list", "records", "remove"};
    if (!commands.count(command)) return usageError("unknown command \"" + command + "\"");
    std::string root, engine;
    fs::path samples = fs::path(PVO_SOURCE_ROOT) / "samples";
    long long after = 0;
    bool newest = false, afterGiven = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool known = a == "--root" || (a == "--samples" && (command == "up" || command == "list")) ||
                           (a == "--engine" && command == "up") ||
                           ((a == "--after" || a == "--newest") && command == "records");
        if (!known) return usageError("\"" + a + "\" is not an argument of " + command);
        if (a == "--newest") {
            newest = true;
            continue;
        }
        if (i + 1 >= argc) return usageError(a + " needs a value");
        const char* value = argv[++i];
        if (a == "--root") root = value;
        else if (a == "--samples") samples = value;
        else if (a == "--engine") engine = value;
        else {
            char* end = nullptr;
            after = std::strtoll(value, &end, 10);
            afterGiven = true;
            if (*value == '\0' || *end != '\0')
                return usageError("--after needs a record id, not \"" + std::string(value) + "\"");
        }
    }
    if (root.empty()) return usageError(command + " needs --root DIR");
    if (newest && afterGiven) return usageError("--after and --newest exclude each other");
    const fs::path r = fs::absolute(root);
    if (command == "records") return records(r, after, newest);
    if (command == "list") return list(r, samples);
    if (command == "remove") return removeInstallation(r);
    return command == "up" ? up(r, samples, engine) : down(r);
}
