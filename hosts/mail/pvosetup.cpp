// Sets up an installation on embedded defaults: the installation root with
// its trace log folder and key file, a repository store from the samples, a
// running records engine with its seed, and the product configuration item
// that points the road at that engine. It lists what the engine holds, read
// from the engine's store: the engine itself offers no test interface here.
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
#include <string>
#include <vector>

#include "platform/connector/rz.h"
#include "platform/crypto/secrets.h"
#include "platform/registry/registry.h"
#include "repository/oxbycfg.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

void usage(std::FILE* to) {
    std::fprintf(to,
        "Usage: pvosetup up --root DIR [--samples DIR] [--engine URL]\n"
        "       pvosetup down --root DIR\n"
        "       pvosetup records --root DIR [--after ID | --newest]\n"
        "up    makes the installation root DIR (logs/, help/, etc/pvo.key), loads the sample\n"
        "      repository (samples/repository/repository.setup) into DIR/repository with\n"
        "      repoadmin, starts records-engine on a free loopback port with the sample seed\n"
        "      (unless --engine names a running one) and writes the product configuration\n"
        "      item through the repository utilities. It prints the settings to use:\n"
        "        PVOROOT=DIR  RZ_DATASOURCES=DIR/repository/datasources  PVO_KEY_FILE=...\n"
        "down  stops the records engine that up started (DIR/engine.pid).\n"
        "records  lists the records of that engine with an id above ID (all by default), their\n"
        "      links and permissions, from its store DIR/records/records.db; --newest prints\n"
        "      only the highest record id (0 when there is none).\n"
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
                seed = (samples / "records-engine" / "seed.sql").string(), log = (root / "logs" / "records-engine.log").string();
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

int up(const fs::path& root, const fs::path& samples, std::string engine) {
    std::error_code ec;
    for (const char* sub : {"logs", "help", "etc", "repository"}) fs::create_directories(root / sub, ec);
    if (ec) {
        std::fprintf(stderr, "pvosetup: cannot make %s: %s\n", root.c_str(), ec.message().c_str());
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
    if (!fs::exists(registry) &&
        run({(binDir() / "repoadmin").string(), "--repository", (root / "repository").string(), "load",
             setup.string(), "--iterations", "1000"}) != 0) {
        std::fprintf(stderr, "pvosetup: repoadmin could not load %s\n", setup.c_str());
        return 1;
    }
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

int down(const fs::path& root) {
    std::ifstream in(root / "engine.pid");
    long pid = 0;
    if (!(in >> pid) || pid <= 1) return 0;
    in.close();
    fs::remove(root / "engine.pid");
    if (kill(static_cast<pid_t>(pid), SIGTERM) != 0) return 0;
    // Wait until it has gone, so the store is closed when we return.
    for (int i = 0; i < 500 && kill(static_cast<pid_t>(pid), 0) == 0; ++i) usleep(10000);
    return 0;
}

// Prints the rows of one query, tab-separated, each under a two-blank indent.
bool printRows(sqlite3* db, const char* heading, const char* sql, long long after) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
    if (sqlite3_bind_parameter_count(st) > 0) sqlite3_bind_int64(st, 1, after);
    if (heading) std::printf("%s\n", heading);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::string line = heading ? "  " : "";
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const unsigned char* v = sqlite3_column_text(st, i);
            line += (i ? "\t" : "") + std::string(v ? reinterpret_cast<const char*>(v) : "");
        }
        std::printf("%s\n", line.c_str());
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

int records(const fs::path& root, long long after, bool newest) {
    const std::string store = (root / "records" / "records.db").string();
    sqlite3* db = nullptr;
    if (!fs::exists(store) || sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "pvosetup: cannot open the records engine's store %s\n", store.c_str());
        sqlite3_close(db);
        return 1;
    }
    sqlite3_busy_timeout(db, 5000);
    bool ok;
    if (newest) {
        ok = printRows(db, nullptr, "SELECT coalesce(max(id), 0) FROM component", 0);
    } else {
        ok = printRows(db, "Records (id, record type, profile values):",
                       "SELECT c.id, d.name, group_concat(v.col || '=' || v.text, '; ') FROM component c"
                       " JOIN definition d ON d.id = c.def_id LEFT JOIN value v ON v.comp_id = c.id"
                       " WHERE c.id > ?1 GROUP BY c.id ORDER BY c.id", after) &&
             printRows(db, "Their links (view, from record, to record):",
                       "SELECT w.name, l.src, l.tgt FROM link l JOIN view w ON w.id = l.view_id"
                       " WHERE l.src > ?1 OR l.tgt > ?1 ORDER BY l.view_id, l.src, l.tgt", after) &&
             printRows(db, "Their permissions (record, principal, rights):",
                       "SELECT p.comp_id, r.name, p.mask FROM perm p JOIN principal r ON r.id = p.principal_id"
                       " WHERE p.comp_id > ?1 ORDER BY p.comp_id, r.name", after);
    }
    if (!ok) std::fprintf(stderr, "pvosetup: reading %s failed: %s\n", store.c_str(), sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        usage(stdout);
        return 0;
    }
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    std::string command = argv[1], root, engine;
    fs::path samples = fs::path(PVO_SOURCE_ROOT) / "samples";
    long long after = 0;
    bool newest = false, afterGiven = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--newest" && command == "records") {
            newest = true;
            continue;
        }
        if (i + 1 >= argc) {
            usage(stderr);
            return 2;
        }
        if (a == "--root") root = argv[++i];
        else if (a == "--samples" && command == "up") samples = argv[++i];
        else if (a == "--engine" && command == "up") engine = argv[++i];
        else if (a == "--after" && command == "records") {
            char* end = nullptr;
            after = std::strtoll(argv[++i], &end, 10);
            afterGiven = true;
            if (*argv[i] == '\0' || *end != '\0') {
                usage(stderr);
                return 2;
            }
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (root.empty() || (command != "up" && command != "down" && command != "records") || (newest && afterGiven)) {
        usage(stderr);
        return 2;
    }
    fs::path r = fs::absolute(root);
    if (command == "records") return records(r, after, newest);
    return command == "up" ? up(r, samples, engine) : down(r);
}
