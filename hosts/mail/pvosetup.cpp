// Sets up an installation on embedded defaults: the installation root with
// its trace log folder and key file, a repository store from the samples, a
// running records engine with its seed, and the product configuration item
// that points the road at that engine. An installation is kept: a later up
// starts its engine on the same store. It lists what has been filed (the
// repository's declared items, and the records, links and permissions the
// engine holds for them, read from the engine's store through the engine's own listing
// module, servers/records-engine/listing.h), and removes an installation.
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "mail/journal.h"
#include "mail/sorvell.h"
#include "platform/connector/rz.h"
#include "platform/connector/rzstoreadmin.h"
#include "platform/crypto/secrets.h"
#include "platform/fileio/replacefile.h"
#include "platform/registry/registry.h"
#include "platform/cli.h"
#include "platform/process.h"
#include "platform/installed.h"
#include "records/qvrrights.h"
#include "repository/oxbycfg.h"
#include "servers/records-engine/listing.h"
#include "trace/oxbytrace.h"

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
                 "Sets up a sample installation, lists what was filed in it, and takes it down again.\n"
                 "\n"
                 "up    makes the installation root DIR (logs/, help/, etc/pvo.key, Tamsel/orvik.dtd),\n"
                 "      loads the sample repository (samples/repository/repository.setup; the samples\n"
                 "      are those under share/pvo/samples beside an installed copy, else the source\n"
                 "      tree's) into DIR/repository with repoadmin (SRVA is registered as LIBSRV too,\n"
                 "      the record host's name, for the Office macro), starts records-engine on a free\n"
                 "      loopback port with the sample seed (unless --engine names a running one) and\n"
                 "      writes the product configuration\n"
                 "      item through the repository utilities. An existing installation is kept: its\n"
                 "      key, repository and engine store are used as they are (its engine is reused\n"
                 "      when it still runs). It prints the settings to use:\n"
                 "        PVOROOT=DIR  RZ_DATASOURCES=DIR/repository/datasources  PVO_KEY_FILE=...\n"
                 "down  stops the records engine that serves the installation's store (SIGTERM; SIGKILL\n"
                 "      after 10 s or PVO_SETUP_STOP_GRACE seconds, which it says) and waits until it\n"
                 "      has exited; it fails when the engine cannot be stopped.\n"
                 "list  lists everything filed: the items of the repository SRVA that filings make,\n"
                 "      declared or not, with their record ids, and the records that filings made,\n"
                 "      their links and permissions as the engine's store DIR/records/records.db holds\n"
                 "      them. What a filing that did not finish left (an item made to be declared and\n"
                 "      not declared, a record whose item is not, a filing whose records and links are\n"
                 "      not all there) is marked LEFT BY AN UNFINISHED FILING; an item whose record was\n"
                 "      removed says so. The columns fit the terminal (else COLUMNS, else 80); long\n"
                 "      values go on in further lines.\n"
                 "records  lists the records of that engine with an id above ID (all by default), their\n"
                 "      links and permissions, and with --after a count of the filed records before;\n"
                 "      --newest prints only the highest record id (0 when there is none).\n"
                 "remove  stops the engine as down does and deletes the installation DIR with everything\n"
                 "      filed in it (only a folder that up made: it holds etc/pvo.key and\n"
                 "      repository/datasources); nothing is removed while the engine runs.\n"
                 "The repository account pvoadmin's password is taken from PVO_SETUP_ADMIN_PASSWORD,\n"
                 "else from the sample set-up file.\n"
                 "Exit status: 0 done, 1 failed, 2 bad usage.\n");
}

fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The samples an installed copy carries beside its programs, else the source tree's.
fs::path defaultSamples() {
    const fs::path installed = pvo::installed::data("samples");
    return installed.empty() ? fs::path(PVO_SOURCE_ROOT) / "samples" : installed;
}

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

// Whether a file holds exactly these bytes.
bool holds(const fs::path& path, const std::string& text) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;  // a folder's read would throw
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !in.bad() && have == text;
}

// A small file of the installation (engine.url, engine.pid), the owner's and the group's to read.
// One that already says the same is left alone: a kept installation comes up on a full disk.
bool writeSmallFile(const fs::path& path, const std::string& text) {
    if (holds(path, text)) return true;
    std::string error;
    if (pvo::fileio::replaceFile(path.string(), text, 0640, &error)) return true;
    std::fprintf(stderr, "pvosetup: %s\n", error.c_str());
    return false;
}

// For a test that kills set-up at each of its steps: PVO_SETUP_KILL_AT names the step.
void killPoint(const char* step) {
    const char* at = std::getenv("PVO_SETUP_KILL_AT");
    if (at && std::strcmp(at, step) == 0) ::raise(SIGKILL);
}

// Whether a process runs: one that has exited and that nobody reaped yet (a zombie, as under an
// init that does not reap) does not.
bool runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    const char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
    return state != 'Z' && state != 'X' && state != 'x';
}

// The engine that serves the installation's store: the one that holds its lock (0 when none).
pid_t storeHolder(const fs::path& root) {
    const int fd = ::open((root / "records" / "engine.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const pid_t holder = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK ? lock.l_pid : 0;
    ::close(fd);
    return holder;
}

// Waits until the process has exited, for at most `ms`; then a moment for its parent to reap it,
// so that its pid is gone for whoever looks next (an init that never reaps is not waited for).
bool exits(pid_t pid, int ms) {
    for (int waited = 0; runs(pid); waited += 10) {
        if (waited >= ms) return false;
        ::usleep(10000);
    }
    for (int waited = 0; waited < 500 && ::kill(pid, 0) == 0; waited += 10) ::usleep(10000);
    return true;
}

// Stops an engine of the installation: SIGTERM, and SIGKILL when it has not exited after its
// grace period. False, with a message, when it still runs.
bool stopEngine(pid_t pid) {
    // PVO_SETUP_STOP_GRACE: the seconds an engine is given to stop before it is killed.
    const char* given = std::getenv("PVO_SETUP_STOP_GRACE");
    const long seconds = given && *given ? std::strtol(given, nullptr, 10) : 10;
    const int graceMs = static_cast<int>(std::clamp(seconds, 1L, 3600L) * 1000), killedMs = 5000;
    if (::kill(pid, SIGTERM) != 0) {
        if (errno == ESRCH) return true;
        std::fprintf(stderr, "pvosetup: cannot stop the records engine (pid %d): %s\n", static_cast<int>(pid),
                     std::strerror(errno));
        return false;
    }
    if (exits(pid, graceMs)) return true;
    std::fprintf(stderr, "pvosetup: the records engine (pid %d) did not stop within %d s; killing it\n",
                 static_cast<int>(pid), graceMs / 1000);
    if (::kill(pid, SIGKILL) == 0 && exits(pid, killedMs)) return true;
    std::fprintf(stderr, "pvosetup: the records engine (pid %d) still runs; it cannot be stopped\n",
                 static_cast<int>(pid));
    return false;
}

// Starts the engine in its own session; its first line of output is its base address. Its pid
// is written before anything waits on it: a set-up killed from then on leaves an engine that
// the next one finds (the engine's lock on its store finds it even before that).
std::string startEngine(const fs::path& root, const fs::path& samples) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "";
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
        execl(exe.c_str(), exe.c_str(), "--data", data.c_str(), "--seed", seed.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    killPoint("engine-started");
    writeSmallFile(root / "engine.pid", std::to_string(pid) + "\n");
    killPoint("engine-pid");
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.rfind("http://", 0) != 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::error_code ec;
        fs::remove(root / "engine.pid", ec);
        return "";
    }
    killPoint("engine-answered");
    return line;
}

// Whether something accepts connections at the port of an address "http://127.0.0.1:PORT/".
bool answers(const std::string& url) {
    static const std::regex address("http://(\\[[^\\]]+\\]|[^:/]+):([0-9]+)/.*");
    std::smatch m;
    if (!std::regex_match(url, m, address)) return false;
    std::string host = m[1];
    if (host.front() == '[') host = host.substr(1, host.size() - 2);
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    if (::getaddrinfo(host.c_str(), m[2].str().c_str(), &hints, &found) != 0) return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return ok;
}

// The address of the installation's engine when the one up started still serves its store and
// answers, else "". An engine that serves the store otherwise (its set-up was killed before it
// wrote the address, or it answers no more) is stopped, so that a new one can be started; `ok`
// is false when it cannot be.
std::string runningEngine(const fs::path& root, bool& ok) {
    ok = true;
    const pid_t holder = storeHolder(root);
    if (holder == 0) return "";
    std::ifstream pidFile(root / "engine.pid"), urlFile(root / "engine.url");
    long pid = 0;
    std::string url;
    if ((pidFile >> pid) && pid == holder && (urlFile >> url) && answers(url)) return url;
    ok = stopEngine(holder);
    return "";
}

// Makes the installation's folders, each with its own mode whatever the caller's umask: the key
// file's folder, the stores and the settings are the owner's only; the owner's group may read the
// rest. A root that already exists keeps its mode.
void makeFolders(const fs::path& root, std::error_code& ec) {
    const std::pair<const char*, int> folders[] = {{"etc", 0700},    {"repository", 0700}, {"records", 0700},
                                                   {"config", 0700}, {"logs", 0750},       {"help", 0750},
                                                   {"Tamsel", 0750}};
    if (!fs::exists(root, ec) && !ec && fs::create_directories(root, ec))
        fs::permissions(root, static_cast<fs::perms>(0750), ec);
    for (const auto& [sub, mode] : folders) {
        if (ec) return;
        fs::create_directories(root / sub, ec);
        if (!ec) fs::permissions(root / sub, static_cast<fs::perms>(mode), ec);
    }
}

// The item that a record's repository reference names ("LIBSRV::@%@::PvoEmail.13"), or "".
std::string referencedItem(const std::string& values) {
    const std::string key = "XtRecID=";
    const std::size_t at = values.find(key);
    if (at == std::string::npos) return "";
    std::string ref = values.substr(at + key.size(), values.find("; ", at) - at - key.size());
    const std::size_t sep = ref.find("::@%@::");
    return sep == std::string::npos ? ref : ref.substr(sep + 7);
}

// Loads the sample repository into a folder of its own and puts it in place of the installation's
// only when whole: a set-up killed meanwhile leaves nothing the next one would take for a
// repository (it finds no list of data sources and loads afresh).
bool loadRepository(const fs::path& root, const fs::path& setup) {
    const fs::path repository = root / "repository", loading = root / "repository.loading";
    std::error_code ec;
    if (fs::create_directory(loading, ec)) fs::permissions(loading, static_cast<fs::perms>(0700), ec);
    if (ec) {
        std::fprintf(stderr, "pvosetup: cannot make %s: %s\n", loading.c_str(), ec.message().c_str());
        return false;
    }
    if (run({(binDir() / "repoadmin").string(), "--repository", loading.string(), "load", setup.string(),
             "--iterations", "1000"}) != 0) {
        std::fprintf(stderr, "pvosetup: repoadmin could not load %s\n", setup.c_str());
        return false;
    }
    killPoint("repository-loaded");
    // The stores are named relative to their list: the folder moves whole. Exchanged in one
    // step with the one in place (empty, or what an older set-up left), which then goes.
    if (::renameat2(AT_FDCWD, loading.c_str(), AT_FDCWD, repository.c_str(), RENAME_EXCHANGE) != 0) {
        std::fprintf(stderr, "pvosetup: cannot put %s in place of %s: %s\n", loading.c_str(), repository.c_str(),
                     std::strerror(errno));
        return false;
    }
    killPoint("repository-exchanged");
    fs::remove_all(loading, ec);
    return true;
}

int up(const fs::path& root, const fs::path& samples, std::string engine) {
    // What the stores, the engine and the logs make is never writable by others, whatever the umask.
    ::umask(::umask(0) | 027);
    std::error_code ec;
    makeFolders(root, ec);
    if (ec) {
        std::fprintf(stderr, "pvosetup: cannot make %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }
    killPoint("folders");
    // The language's DTD where the import program looks for it: the installed copy's (beside
    // its samples), else this build's.
    fs::path dtd = pvo::installed::data("orvik.dtd");
    if (dtd.empty()) dtd = fs::path(PVO_SOURCE_ROOT) / "toolkit" / "exporter" / "orvik.dtd";
    const fs::path dtdCopy = root / "Tamsel" / "orvik.dtd";
    std::ifstream dtdIn(dtd, std::ios::binary);
    const std::string dtdText((std::istreambuf_iterator<char>(dtdIn)), std::istreambuf_iterator<char>());
    if (!dtdIn || !holds(dtdCopy, dtdText))
        if (fs::copy_file(dtd, dtdCopy, fs::copy_options::overwrite_existing, ec))
            fs::permissions(dtdCopy, static_cast<fs::perms>(0640), ec);
    if (ec) {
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
    killPoint("key");
    const fs::path setup = samples / "repository" / "repository.setup";
    fs::remove_all(root / "repository.loading", ec);  // what a set-up killed in or after its load left
    if (!fs::exists(registry) && !loadRepository(root, setup)) return 1;
    killPoint("repository");
    // The Office macro names the repository by the record host's name when it logs in to the
    // records engine: the sample repository SRVA is known under that name too.
    try {
        bool known = false;
        for (const auto& [name, store] : rzadmin::registeredDataSources()) known = known || name == "LIBSRV";
        if (!known) {
            // Beside the list, as SRVA's own line names it, so the installation can move.
            const std::string store = rzadmin::storePathOf("SRVA"), folder = rzadmin::registryFolder() + "/";
            rzadmin::registerDataSource("LIBSRV", store.rfind(folder, 0) == 0 ? store.substr(folder.size()) : store,
                                        10000);
        }
    } catch (const RzException& e) {
        std::fprintf(stderr, "pvosetup: the repository cannot be registered as LIBSRV: %s\n", e.text().c_str());
        return 1;
    }
    if (engine.empty()) {
        bool stopped = true;
        engine = runningEngine(root, stopped);
        if (!stopped) {
            std::fprintf(stderr, "pvosetup: a records engine serves %s/records and cannot be stopped\n", root.c_str());
            return 1;
        }
    }
    if (engine.empty()) {
        engine = startEngine(root, samples);
        // Another engine took the store meanwhile (one of a set-up killed just before): it goes.
        if (engine.empty())
            if (const pid_t holder = storeHolder(root); holder != 0 && stopEngine(holder))
                engine = startEngine(root, samples);
        if (engine.empty()) {
            std::fprintf(stderr, "pvosetup: the records engine did not start (see %s/logs/records-engine.log)\n",
                         root.c_str());
            return 1;
        }
    }
    // Without it the next set-up would not know this engine and would start another in its place.
    if (!writeSmallFile(root / "engine.url", engine + "\n")) return 1;
    killPoint("engine-url");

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
        // An item that says the same already is kept, as the other files of a kept installation are.
        OxbycfgInfo_t stored;
        const auto same = [](const OxbycfgInfo_t& a, const OxbycfgInfo_t& b) {
            return a.LibSer.str() == b.LibSer.str() && a.MolHost.str() == b.MolHost.str() &&
                   a.MolDB.str() == b.MolDB.str() && a.MolPwd.str() == b.MolPwd.str() &&
                   a.MolURL.str() == b.MolURL.str() && a.MolSURL.str() == b.MolSURL.str() && a.MolORB == b.MolORB &&
                   a.HostID == b.HostID && a.HostPW.str() == b.HostPW.str() && a.Outlook.str() == b.Outlook.str() &&
                   a.PvoPwd.str() == b.PvoPwd.str();
        };
        if ((GetOxbycfgInfo(&admin, stored) != 0 || !same(stored, c)) && SetOxbycfgInfo(&admin, c) != 0) {
            std::fprintf(stderr, "pvosetup: the configuration item could not be written\n");
            return 1;
        }
        std::fprintf(stderr,
                     "pvosetup: trust: every user who may file can unseal this configuration with %s and act "
                     "as the records and repository administrators (docs/record-security.md)\n",
                     keyFile.c_str());
        // Records that undone filings could not remove while the engine was away go now.
        // A registration whose answer never came is looked for in the engine's store by its item.
        ::engine::listing::StoreReader store((root / "records").string());
        const auto recordsOf = [&store](const std::string& item) -> std::optional<std::vector<std::int32_t>> {
            std::vector<std::int32_t> ids;
            ::engine::listing::Rows rows;
            // An engine of another installation (--engine) keeps its store elsewhere: it waits.
            if (!store.ok() || !store.references(rows)) return std::nullopt;
            for (const auto& r : rows)
                if (referencedItem("XtRecID=" + r[1]) == item) ids.push_back(std::atoi(r[0].c_str()));
            return ids;
        };
        const std::string journal = pvo::mail::FilingJournal::fileOf(root.string() + "/");
        if (const std::string why = pvo::mail::FilingJournal::unusable(journal); !why.empty()) {
            std::fprintf(stderr,
                         "pvosetup: the journal of filings %s cannot be kept (%s): filings are refused and what "
                         "undone filings left is not removed until it is a regular file again\n",
                         journal.c_str(), why.c_str());
            return 1;
        }
        if (const int left = sorvell::removeLeftRecords(&admin, recordsOf); left > 0) {
            std::fprintf(stderr, "pvosetup: %d record(s) or item(s) left by undone filings could not be removed yet\n",
                         left);
            // At every level, as the filings' own retries do: the trace log says how many stay.
            OxbyOutputTrace(0, "pvosetup", "up",
                            "%d item(s), record(s) or registration(s) left by earlier filings could not be removed; "
                            "the journal keeps them for the next start",
                            left);
        }
    } catch (const RzException& e) {
        std::fprintf(stderr, "pvosetup: repository: %s\n", e.text().c_str());
        return 1;
    }
    // The wizard offers the recently used classifications; the sample file plan's folder 601 is the first.
    pvo::registry::Key recent("PVO Records/PVO");
    if (recent.get("Quessel", "MRUFPC_LIBSRV") != "601,0,0,0,0") recent.set("Quessel", "MRUFPC_LIBSRV", "601,0,0,0,0");
    std::printf("PVOROOT=%s\nRZ_DATASOURCES=%s\nPVO_KEY_FILE=%s\nXDG_CONFIG_HOME=%s\nPVO_ENGINE_URL=%s\n", root.c_str(),
                registry.c_str(), keyFile.c_str(), config.c_str(), engine.c_str());
    return 0;
}

// The pid of the installation's engine while it runs; 0 when it does not. The one that holds the
// store's lock, else the one engine.pid names if it is an engine of this store (a pid file left
// behind by a crash may name another program by now, which must not be stopped).
pid_t enginePid(const fs::path& root) {
    if (const pid_t holder = storeHolder(root)) return holder;
    std::ifstream in(root / "engine.pid");
    long pid = 0;
    if (!(in >> pid) || pid <= 1 || !runs(static_cast<pid_t>(pid))) return 0;
    // Its name and its command line, not its program file: the engine makes itself
    // non-dumpable, which hides the file from other processes of its user.
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream comm(proc + "/comm"), cmdline(proc + "/cmdline");
    std::string name, args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    const std::string data = std::string("--data") + '\0' + (root / "records").string() + '\0';
    return std::getline(comm, name) && name == "records-engine" && args.find(data) != std::string::npos
               ? static_cast<pid_t>(pid)
               : 0;
}

int down(const fs::path& root) {
    const pid_t pid = enginePid(root);
    // The store is closed when this returns: the engine has exited.
    if (pid != 0 && !stopEngine(pid)) return 1;
    std::error_code ec;
    fs::remove(root / "engine.pid", ec);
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
    if (down(root) != 0) {
        std::fprintf(stderr, "pvosetup: the records engine still runs on %s/records; nothing removed\n", root.c_str());
        return 1;
    }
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

// The width the listing fits: the terminal's, else COLUMNS, else 80.
std::size_t outputWidth() {
    struct winsize w {};
    if (::isatty(1) && ::ioctl(1, TIOCGWINSZ, &w) == 0 && w.ws_col >= 40) return w.ws_col;
    if (const char* c = std::getenv("COLUMNS")) {
        const long n = std::strtol(c, nullptr, 10);
        if (n >= 40 && n <= 1000) return static_cast<std::size_t>(n);
    }
    return 80;
}

// Characters on the screen: UTF-8 continuation bytes take no column.
std::size_t shown(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Prints `text` after `head`, wrapped at the width: lines break after "; " or a blank where they
// can, inside a word only where one word is longer than a line; the following lines are indented
// as far as the head reaches. Nothing is cut.
void printWrapped(const std::string& head, const std::string& text, std::size_t width) {
    const std::size_t indent = shown(head);
    const std::size_t room = width > indent + 20 ? width - indent : 20;
    std::string rest = text, prefix = head;
    do {
        std::size_t take = rest.size();
        if (shown(rest) > room) {
            // The byte offset of the first character past the room.
            std::size_t at = 0;
            for (std::size_t chars = 0; at < rest.size(); ++at)
                if ((static_cast<unsigned char>(rest[at]) & 0xC0) != 0x80 && chars++ == room) break;
            std::size_t cut = at > 0 ? rest.rfind("; ", at - 1) : std::string::npos;
            if (cut != std::string::npos && cut > 0) take = cut + 2;
            else if ((cut = rest.rfind(' ', at)) != std::string::npos && cut > 0) take = cut + 1;
            else take = at;
        }
        std::string line = rest.substr(0, take);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s%s\n", prefix.c_str(), line.c_str());
        rest.erase(0, take);
        prefix = std::string(indent, ' ');
    } while (!rest.empty());
}

// Text padded to `n` screen columns.
std::string padded(const std::string& s, std::size_t n) {
    const std::size_t w = shown(s);
    return w >= n ? s : s + std::string(n - w, ' ');
}

// A table under its heading: every column but the last as wide as its widest entry, the last
// wrapped at the width; `notes` (by row) follow their row, indented as the last column.
void printTable(const std::string& heading, const std::vector<std::vector<std::string>>& rows,
                const std::vector<std::vector<std::string>>& notes = {}) {
    std::printf("%s\n", heading.c_str());
    if (rows.empty()) {
        std::printf("  (none)\n");
        return;
    }
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i + 1 < row.size(); ++i) widths[i] = std::max(widths[i], shown(row[i]));
    const std::size_t width = outputWidth();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::string head = "  ";
        for (std::size_t i = 0; i + 1 < rows[r].size(); ++i) head += padded(rows[r][i], widths[i]) + "  ";
        printWrapped(head, rows[r].back(), width);
        if (r < notes.size())
            for (const std::string& note : notes[r]) printWrapped(std::string(shown(head), ' '), note, width);
    }
}

// What the repository holds of the filed items: their declared state by item id.
using ItemStates = std::map<std::string, bool>;

// Marks by record id for the filings that the journal of filings (mail/journal.h) shows begun but
// neither done nor undone: a filing killed midway can leave records that look whole. A
// registration without its "record" line (killed between the engine's answer and that line) is
// placed by the records that reference its item.
std::map<std::string, std::string> unfinishedFilings(const fs::path& root, engine::listing::StoreReader& store) {
    std::map<std::string, std::string> marks;
    std::map<std::string, std::vector<std::string>> recordsOfItem;
    bool referencesRead = false;
    for (const auto& [token, f] :
         pvo::mail::FilingJournal::read(pvo::mail::FilingJournal::fileOf(root.string() + "/"))) {
        if (f.ended) continue;
        std::vector<std::string> made;
        for (const auto& [item, record] : f.registrations) {
            if (!record.empty()) {
                made.push_back(record);
                continue;
            }
            if (!referencesRead) {
                engine::listing::Rows rows;
                if (store.references(rows))
                    for (const auto& r : rows) recordsOfItem[referencedItem("XtRecID=" + r[1])].push_back(r[0]);
                referencesRead = true;
            }
            if (auto found = recordsOfItem.find(item); found != recordsOfItem.end())
                made.insert(made.end(), found->second.begin(), found->second.end());
        }
        if (made.empty()) continue;
        engine::listing::Rows there;
        std::string links;
        if (!store.existing(made, there) || !store.crossReferencesFrom(made.front(), links)) continue;
        if (std::to_string(there.size()) == f.meantRecords && links == f.meantCrossReferences) continue;
        const std::string text = "LEFT BY AN UNFINISHED FILING: it meant " + f.meantRecords + " record(s) and " +
                                 f.meantCrossReferences + " cross-reference(s), " + std::to_string(there.size()) +
                                 " and " + links + " are there";
        for (const auto& row : there) marks[row[0]] = text;
    }
    return marks;
}

// The selected records, with their links and permissions. A record whose item is not declared
// (or is gone) was left by a filing that did not finish; with `items` empty no item is known
// and nothing is marked.
bool printRecords(engine::listing::StoreReader& store, const std::string& heading,
                  const engine::listing::Selection& wanted, const ItemStates* items,
                  const std::map<std::string, std::string>& filingMarks = {},
                  const std::map<std::string, std::string>& recordItems = {}) {
    engine::listing::Rows records, links, perms;
    const bool ok = store.records(wanted, records) && store.links(wanted, links) && store.permissions(wanted, perms);
    if (!ok) return false;
    std::vector<std::vector<std::string>> rows, notes;
    for (const auto& r : records) {
        rows.push_back({r[0], r[1], r[2]});
        std::vector<std::string> note{decodedValues(r[3])};
        if (items) {
            // A road that declares an existing record (the Office macro's) leaves the record's own
            // reference as it was: the item whose record list holds the record is its item then.
            std::string item = referencedItem(r[3]);
            auto owner = recordItems.find(r[0]);
            if (items->find(item) == items->end() && owner != recordItems.end()) item = owner->second;
            auto it = items->find(item);
            if (!item.empty() && (it == items->end() || !it->second))
                note.push_back("LEFT BY AN UNFINISHED FILING: its item " + item +
                               (it == items->end() ? " is gone" : " is not marked declared"));
        }
        if (auto mark = filingMarks.find(r[0]); mark != filingMarks.end()) note.push_back(mark->second);
        notes.push_back(std::move(note));
    }
    printTable(heading + " (id, record type, name; profile values below):", rows, notes);
    std::vector<std::vector<std::string>> linkRows;
    for (const auto& l : links) linkRows.push_back({l[0] + ":", l[1], "->", l[2], l[3]});
    printTable("Their links (view: from record -> to record, its name):", linkRows);
    std::vector<std::vector<std::string>> permRows;
    for (const auto& p : perms)
        permRows.push_back(
            {p[0] + ":", principalText(p[1], std::atoll(p[2].c_str())) + ":", rightsText(std::atoll(p[3].c_str()))});
    printTable("Their permissions (record: who: rights):", permRows);
    return true;
}

// The engine's store, read while the engine runs or after it stopped; false when it cannot be
// read, which has been said.
bool openStore(const fs::path& root, std::unique_ptr<engine::listing::StoreReader>& store) {
    store = std::make_unique<engine::listing::StoreReader>((root / "records").string());
    if (store->ok()) return true;
    std::fprintf(stderr, "pvosetup: cannot read the records engine's store %s: %s\n", store->path().c_str(),
                 store->error().c_str());
    return false;
}

// The records that filings into this repository made, by id: each carries the reference to its
// item, whose id this repository writes as "<item type>.<number>".
bool filedRecords(engine::listing::StoreReader& store, std::vector<std::pair<long long, std::string>>& out) {
    engine::listing::Rows rows;
    if (!store.references(rows)) return false;
    static const std::regex itemId("[A-Za-z_][A-Za-z0-9_]*\\.[0-9]+");
    for (const auto& r : rows) {
        const std::string item = referencedItem("XtRecID=" + r[1]);
        if (std::regex_match(item, itemId)) out.emplace_back(std::atoll(r[0].c_str()), item);
    }
    return true;
}

int records(const fs::path& root, long long after, bool newest) {
    std::unique_ptr<engine::listing::StoreReader> store;
    if (!openStore(root, store)) return 1;
    bool ok;
    if (newest) {
        std::string id;
        ok = store->newestRecord(id);
        if (ok) std::printf("%s\n", id.c_str());
    } else {
        ok = printRecords(*store, "Records", engine::listing::Selection::after(after), nullptr);
        std::vector<std::pair<long long, std::string>> filed;
        if (ok && after > 0 && (ok = filedRecords(*store, filed))) {
            const auto earlier =
                std::count_if(filed.begin(), filed.end(), [&](const auto& f) { return f.first <= after; });
            printWrapped("",
                         std::to_string(earlier) + " earlier filed record(s) not shown (pvosetup list --root " +
                             root.string() + " shows everything)",
                         outputWidth());
        }
    }
    if (!ok) std::fprintf(stderr, "pvosetup: reading the records engine's store failed: %s\n", store->error().c_str());
    return ok ? 0 : 1;
}

// Everything filed: the repository's items of the filed kinds (those with a declared state), as
// its administrator sees them, and the records that filings made. A filing that was killed midway
// leaves items that are not declared and records whose item is not: both are marked.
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
    ItemStates states;
    std::map<std::string, std::string> recordItems;  // record id: the item whose record list holds it
    std::vector<std::string> itemRecords;            // by row: the item's record ids, blank-separated
    std::vector<std::vector<std::string>> rows, notes;
    try {
        RzDatastoreJop admin;
        admin.connect(RzString("SRVA"), RzString("pvoadmin"), RzString(adminPassword), RzString(""));
        const RzNVPair options[] = {RzNVPair("MAX_RESULTS", RzAny("0")),
                                    RzNVPair("RETRIEVE_OPTION", RzAny(RZ_RETRIEVE_ATTRIBUTES)), RzNVPair("End")};
        RzAny result = admin.evaluate(RzString("/*"), RZ_QUERY_PATH, options);
        rzCollection& items = result.asCollection();
        for (std::int32_t i = 1; i <= items.count(); ++i) {
            auto* ddo = static_cast<RzDDO*>(items.elementAt(i));
            if (ddo->dataId(RzString("Wendra")) == 0) continue;  // not a kind that filings make
            auto value = [ddo](const char* name) {
                std::int16_t id = ddo->dataId(RzString(name));
                if (id == 0) return std::string();
                RzAny v = ddo->getData(id);
                return v.isNull() ? std::string() : v.asString().str();
            };
            const std::string state = value("Wendra");
            const bool declared = state == "yes";
            states[ddo->pidString().str()] = declared;
            // WendraID is "count::id:id:"; the ids follow the "::".
            const std::string recordIds = value("WendraID");
            const std::size_t at = recordIds.find("::");
            std::string shownIds;
            if (at != std::string::npos) {
                ids += recordIds.substr(at + 2);
                shownIds = recordIds.substr(at + 2);
                if (!shownIds.empty() && shownIds.back() == ':') shownIds.pop_back();
                for (char& c : shownIds) c = c == ':' ? ' ' : c;
            }
            // Only an item made to be declared ("no" until its declaration) can be left unfinished: one
            // stored without a declared state (a capture kept without a record) is no filing's.
            const bool meant = state == "no";
            rows.push_back({ddo->pidString().str(),
                            declared ? "yes"
                            : meant  ? "NO"
                                     : "no",
                            shownIds.empty() ? "-" : shownIds,
                            // The groupware road's items have no name of their own: their key is
                            // the name its programs report.
                            !value("FlPlnCmpntNm").empty() ? value("FlPlnCmpntNm") : value("Pvo_ATTR_Pkey")});
            notes.push_back({});
            itemRecords.push_back(shownIds);
            if (!declared && meant)
                notes.back().push_back(shownIds.empty()
                                           ? "LEFT BY AN UNFINISHED FILING: never declared"
                                           : "LEFT BY AN UNFINISHED FILING: has its record, not marked declared");
            for (std::size_t from = 0, to; from < shownIds.size(); from = to + 1) {
                to = shownIds.find(' ', from);
                if (to == std::string::npos) to = shownIds.size();
                if (to > from) recordItems[shownIds.substr(from, to - from)] = ddo->pidString().str();
            }
        }
    } catch (const RzException& e) {
        std::fprintf(stderr, "pvosetup: repository: %s\n", e.text().c_str());
        return 1;
    }
    std::unique_ptr<engine::listing::StoreReader> store;
    if (!openStore(root, store)) return 1;
    // An item the undo of a filing could not delete is no filed one, whatever its record says.
    std::set<std::string> undeleted;
    for (const auto& [token, left] :
         pvo::mail::FilingJournal::leftRecords(pvo::mail::FilingJournal::fileOf(root.string() + "/")))
        undeleted.insert(left.items.begin(), left.items.end());
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (undeleted.count(rows[r][0]))
            notes[r].push_back("LEFT BY AN UNFINISHED FILING: its undo could not delete it; the next start does");
    // A record removed from the engine (a forced undeclaration) leaves its id on the item.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (undeleted.count(rows[r][0])) continue;
        engine::listing::Rows there;
        std::vector<std::string> listed;
        std::istringstream words(itemRecords[r]);
        for (std::string id; words >> id;) listed.push_back(id);
        if (listed.empty() || !store->existing(listed, there)) continue;
        for (std::size_t from = 0, to; from < itemRecords[r].size(); from = to + 1) {
            to = itemRecords[r].find(' ', from);
            if (to == std::string::npos) to = itemRecords[r].size();
            const std::string id = itemRecords[r].substr(from, to - from);
            if (!id.empty() && std::none_of(there.begin(), there.end(), [&](const auto& row) { return row[0] == id; }))
                notes[r].push_back("ITS RECORD " + id + " WAS REMOVED from the records engine");
        }
    }
    printTable("Filed items in the repository SRVA (item, declared, record ids, name):", rows, notes);
    std::vector<std::pair<long long, std::string>> filed;
    bool ok = filedRecords(*store, filed);
    for (const auto& f : filed) ids += std::to_string(f.first) + ":";
    std::vector<std::string> wanted;
    for (std::size_t from = 1, to; from < ids.size(); from = to + 1) {
        to = ids.find(':', from);
        if (to > from) wanted.push_back(ids.substr(from, to - from));
    }
    ok = ok && printRecords(*store, "Their records", engine::listing::Selection::of(wanted), &states,
                            unfinishedFilings(root, *store), recordItems);
    if (!ok) std::fprintf(stderr, "pvosetup: reading the records engine's store failed: %s\n", store->error().c_str());
    // A journal that cannot be read leaves unfinished filings unmarked: the listing is no whole one.
    const std::string journal = pvo::mail::FilingJournal::fileOf(root.string() + "/");
    if (const std::string why = pvo::mail::FilingJournal::unusable(journal); !why.empty()) {
        std::fprintf(stderr,
                     "pvosetup: the journal of filings %s cannot be read (%s): records of unfinished filings are not "
                     "marked\n",
                     journal.c_str(), why.c_str());
        return 1;
    }
    return ok ? 0 : 1;
}

int usageError(const std::string& why) { return pvo::cli::usageError("pvosetup", why); }

}  // namespace

int main(int argc, char** argv) {
    pvo::process::keepOutOfCoreDumps();  // it holds the repository's and the engine's passwords
    pvo::cli::Line line;
    if (!pvo::cli::parse("pvosetup", argc, argv, {}, line, pvo::cli::Order::StopAtOperand)) return 2;
    static const std::map<std::string, std::vector<pvo::cli::Option>> commands = {
        {"up", {{"root", true}, {"samples", true}, {"engine", true}}},
        {"down", {{"root", true}}},
        {"list", {{"root", true}, {"samples", true}}},
        {"records", {{"root", true}, {"after", true}, {"newest"}}},
        {"remove", {{"root", true}}},
    };
    const auto known = line.operands.empty() ? commands.end() : commands.find(line.operands[0]);
    if (known != commands.end() &&
        !pvo::cli::parse("pvosetup", argc, argv, known->second, line, pvo::cli::Order::Permute, line.next))
        return 2;
    if (pvo::cli::answered(line, "pvosetup", [] { usage(stdout); })) return 0;
    if (line.operands.empty()) return usageError("no command given");
    const std::string command = line.operands[0];
    if (known == commands.end()) return usageError("unknown command \"" + command + "\"");
    if (line.operands.size() > 1) return usageError("unexpected argument '" + line.operands[1] + "'");
    const std::string root = line.value("root"), engine = line.value("engine");
    const fs::path samples = line.has("samples") ? fs::path(line.value("samples")) : defaultSamples();
    long long after = 0;
    const bool newest = line.has("newest"), afterGiven = line.has("after");
    if (afterGiven) {
        const std::string value = line.value("after");
        char* end = nullptr;
        after = std::strtoll(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0') return usageError("--after needs a record id, not \"" + value + "\"");
    }
    if (root.empty()) return usageError(command + " needs --root DIR");
    if (newest && afterGiven) return usageError("--after and --newest exclude each other");
    const fs::path r = fs::absolute(root);
    if (command == "records") return records(r, after, newest);
    if (command == "list") return list(r, samples);
    if (command == "remove") return removeInstallation(r);
    return command == "up" ? up(r, samples, engine) : down(r);
}
