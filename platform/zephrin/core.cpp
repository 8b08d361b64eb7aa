// Start-up and end, the handle table, settings, status texts and failure injection.

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <sstream>

#include "platform/fileio/replacefile.h"
#include "platform/zephrin/internal.h"

namespace zephrin {
namespace {

// A handle is the slot index (20 bits) and the slot's generation (12 bits). A slot whose
// generation is used up is retired instead of reused, so a handle once freed is refused
// for the life of the process.
constexpr std::uint32_t kGenerationBits = 12;
constexpr std::uint32_t kGenerationMask = (1u << kGenerationBits) - 1;
constexpr std::uint32_t kMaxSlots = (0xFFFFFFFFu >> kGenerationBits) - 1;

struct Slot {
    Kind kind = Kind::Free;
    std::uint32_t generation = 0;
    std::unique_ptr<Object> object;
};

struct Injection {
    std::string role;
    std::uint32_t remaining;  // calls to let pass before failing; 0 with every = fail always
    bool every;
    ZSTATUS status;
    int signal = 0;  // raised in place of a failure
};

struct SettingLine {
    std::string raw;   // the line as read, for comments and blank lines
    std::string name;  // empty for a comment
    std::string value;
    bool removed = false;
};

struct State {
    int startCount = 0;
    std::vector<Slot> slots;
    std::vector<std::uint32_t> freeSlots;
    std::vector<Injection> injections;
    std::string settingsPath;
    std::string settingsDir;
    std::vector<SettingLine> settings;
    bool settingsChanged = false;
    std::uint64_t settingsGeneration = 1;  // moves on at every change of the settings
};

// Built before any other static initialiser runs (the highest priority a program may
// use), so that the many calls that reach it test no guard, with either compiler. Never
// destroyed: a thread still calling while the process ends finds the table whole.
alignas(State) unsigned char gStateBytes[sizeof(State)];

inline State& state() { return *std::launder(reinterpret_cast<State*>(gStateBytes)); }

// Closes what the caller left open when the process ends (exit, or main returning), so
// that updates made without commit are kept. Made first, so it runs after every other
// static destructor; what the closing uses (the statement pools, the open files) is never
// destroyed, so the order of the rest does not matter.
struct StateLife {
    StateLife() { new (gStateBytes) State; }
    ~StateLife();
};
StateLife gStateLife __attribute__((init_priority(101)));

thread_local int threadStarts = 0;

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return path.empty() || path == "." ? std::string(cwd) : std::string(cwd) + "/" + path;
}

std::string dirOf(const std::string& file) {
    std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash ? slash : 1);
}

// "Groups.<canonical name>" holds "=" in its name (the group list never does).
bool groupsName(std::string_view name) { return name.size() > 7 && lower(name.substr(0, 7)) == "groups."; }

bool loadSettings(const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    State& s = state();
    s.settings.clear();
    ++s.settingsGeneration;
    std::string line;
    while (std::getline(in, line)) {
        SettingLine sl;
        sl.raw = line;
        std::string t = trim(line);
        std::size_t eq = groupsName(t) ? t.rfind('=') : t.find('=');
        if (!t.empty() && t[0] != '#' && t[0] != ';' && eq != std::string::npos && eq > 0) {
            sl.name = trim(t.substr(0, eq));
            sl.value = trim(t.substr(eq + 1));
        }
        s.settings.push_back(std::move(sl));
    }
    s.settingsPath = absolute(path);
    s.settingsDir = dirOf(s.settingsPath);
    s.settingsChanged = false;
    return true;
}

// Writes the whole file anew through a fresh temporary beside it, so that a failed write never
// leaves half a file and nothing planted in the folder is written through; the mode is kept.
void writeSettings() {
    State& s = state();
    if (!s.settingsChanged || s.settingsPath.empty()) return;
    std::string text;
    for (const SettingLine& l : s.settings) {
        if (l.removed) continue;
        if (l.name.empty()) text += l.raw + '\n';
        else text += l.name + '=' + l.value + '\n';
    }
    struct stat st {};
    mode_t mode = ::stat(s.settingsPath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0600;
    if (pvo::fileio::replaceFile(s.settingsPath, text, mode)) s.settingsChanged = false;
}

// Names compared in place, without lower-cased copies: settings are read often.
SettingLine* findSetting(std::string_view name) {
    for (SettingLine& l : state().settings)
        if (!l.removed && !l.name.empty() && equalsNoCase(l.name, name)) return &l;
    return nullptr;
}

// Where a settings file was looked for and not found, in words.
std::string searchedFor(const char* dir) {
    const char* home = std::getenv("ZEPHRIN_HOME");
    const bool homeSet = home != nullptr && *home != '\0';
    char cwd[4096];
    const std::string here = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
    return "no groupware settings file zephrin.ini in " + (dir && *dir ? std::string(dir) + ", " : std::string()) +
           (homeSet ? "$ZEPHRIN_HOME (" + std::string(home) + ") or " : std::string()) + "the current folder (" + here +
           ")" + (homeSet ? "" : "; ZEPHRIN_HOME is not set");
}

// Starts with the settings file found, or says where none was: `searched` is the folder given
// to look in first, `given` the file named outright.
ZSTATUS startWith(const std::string& settingsFile, const char* searched = nullptr, const char* given = nullptr) {
    State& s = state();
    if (s.startCount > 0) {
        ++s.startCount;
        ++threadStarts;
        return 0;
    }
    if (settingsFile.empty())
        return failWith(ZERR_NO_SETTINGS_FILE,
                        given ? "no groupware settings file " + std::string(given) : searchedFor(searched), true);
    if (!loadSettings(settingsFile))
        return failWith(ZERR_NO_SETTINGS_FILE, "the groupware settings file " + settingsFile + " cannot be read", true);
    std::string dir = settingOr("Directory", s.settingsDir);
    if (dir.empty()) dir = s.settingsDir;
    dir = absolute(dir);
    if (!isDir(dir) && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        s.settings.clear();
        ++s.settingsGeneration;
        return ZERR_DISK;
    }
    s.startCount = 1;
    ++threadStarts;
    timeZoneChanged();
    return 0;
}

std::string findSettingsFile(const char* dir) {
    const char* file = "zephrin.ini";
    if (dir && *dir && isFile(std::string(dir) + "/" + file)) return std::string(dir) + "/" + file;
    if (const char* home = std::getenv("ZEPHRIN_HOME"); home && *home && isFile(std::string(home) + "/" + file))
        return std::string(home) + "/" + file;
    if (isFile(file)) return file;
    return {};
}

}  // namespace

std::recursive_mutex& apiMutex() {
    static auto* m = new std::recursive_mutex;  // never destroyed: taken at the end of the process
    return *m;
}

namespace {
StateLife::~StateLife() {
    // A call running on another thread at the end keeps what it uses: nothing is closed.
    std::unique_lock<std::recursive_mutex> g(apiMutex(), std::try_to_lock);
    if (g.owns_lock()) handleReleaseAll();
}
}  // namespace

bool started() { return state().startCount > 0; }

namespace {
void retireOrFree(std::uint32_t index) {
    State& s = state();
    if (s.slots[index].generation < kGenerationMask) s.freeSlots.push_back(index);
}
}  // namespace

namespace {
std::atomic<bool> armed{false};
void noteArmed() { armed.store(!state().injections.empty(), std::memory_order_release); }
}  // namespace

bool injectionsArmed() { return armed.load(std::memory_order_acquire); }

ZSTATUS injected(const char* role) {
    State& s = state();
    for (std::size_t i = 0; i < s.injections.size(); ++i) {
        Injection& inj = s.injections[i];
        if (inj.role != role) continue;
        if (inj.every) return inj.status;
        if (inj.remaining > 1) {
            --inj.remaining;
            continue;
        }
        ZSTATUS st = inj.status;
        int signal = inj.signal;
        s.injections.erase(s.injections.begin() + static_cast<std::ptrdiff_t>(i));
        noteArmed();
        if (signal) {
            std::raise(signal);
            continue;
        }
        return st;
    }
    return 0;
}

ZHANDLE handleIssue(Kind kind, std::unique_ptr<Object> object) {
    State& s = state();
    std::uint32_t index;
    if (!s.freeSlots.empty()) {
        index = s.freeSlots.back();
        s.freeSlots.pop_back();
    } else {
        if (s.slots.size() >= kMaxSlots) return 0;
        index = static_cast<std::uint32_t>(s.slots.size());
        s.slots.emplace_back();
    }
    Slot& slot = s.slots[index];
    slot.kind = kind;
    slot.generation += 1;
    slot.object = std::move(object);
    return ((index + 1) << kGenerationBits) | slot.generation;
}

Object* handleGet(ZHANDLE h, Kind kind) {
    State& s = state();
    std::uint32_t index = (h >> kGenerationBits);
    if (index == 0 || index > s.slots.size()) return nullptr;
    Slot& slot = s.slots[index - 1];
    if (slot.kind != kind || slot.generation != (h & kGenerationMask)) return nullptr;
    return slot.object.get();
}

bool handleRelease(ZHANDLE h, Kind kind) {
    if (!handleGet(h, kind)) return false;
    State& s = state();
    std::uint32_t index = (h >> kGenerationBits) - 1;
    Slot& slot = s.slots[index];
    std::unique_ptr<Object> obj = std::move(slot.object);
    slot.kind = Kind::Free;
    retireOrFree(index);
    obj.reset();
    return true;
}

void handleReleaseAll() {
    State& s = state();
    // Notes and collections before databases before memory, so that owners close first.
    for (Kind k : {Kind::Collection, Kind::Note, Kind::Compute, Kind::Database, Kind::Memory}) {
        for (std::uint32_t i = 0; i < s.slots.size(); ++i) {
            if (s.slots[i].kind == k) {
                s.slots[i].object.reset();
                s.slots[i].kind = Kind::Free;
                retireOrFree(i);
            }
        }
    }
}

std::uint32_t handlesInUse() {
    std::uint32_t n = 0;
    for (const Slot& slot : state().slots)
        if (slot.kind != Kind::Free) ++n;
    return n;
}

bool settingGet(std::string_view name, std::string& value) {
    if (SettingLine* l = findSetting(name)) {
        value = l->value;
        return true;
    }
    return false;
}

std::string settingOr(std::string_view name, std::string_view fallback) {
    std::string v;
    if (settingGet(name, v) && !v.empty()) return v;
    return std::string(fallback);
}

std::uint64_t settingsGeneration() { return state().settingsGeneration; }

std::int64_t settingInt(std::string_view name, std::int64_t fallback) {
    std::string v;
    if (!settingGet(name, v) || v.empty()) return fallback;
    char* end = nullptr;
    long long n = std::strtoll(v.c_str(), &end, 0);
    return end == v.c_str() ? fallback : n;
}

void settingSet(std::string_view name, std::string_view value) {
    State& s = state();
    SettingLine* l = findSetting(name);
    if (value.empty()) {
        if (l) l->removed = true;
    } else if (l) {
        l->value = std::string(value);
    } else {
        SettingLine n;
        n.name = std::string(name);
        n.value = std::string(value);
        s.settings.push_back(std::move(n));
    }
    s.settingsChanged = true;
    ++s.settingsGeneration;
    if (lower(name) == "timezone") timeZoneChanged();
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool copyOut(std::string_view text, char* buf, std::size_t cap) {
    if (!buf || cap == 0 || text.size() + 1 > cap) return false;
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = 0;
    return true;
}

}  // namespace zephrin

using namespace zephrin;

static ZSTATUS initArgs(int argc, char** argv) {
    if (started()) return startWith({});
    for (int i = 1; argv && i < argc; ++i) {
        if (argv[i] && argv[i][0] == '=')
            return startWith(isFile(argv[i] + 1) ? std::string(argv[i] + 1) : std::string(), nullptr, argv[i] + 1);
    }
    return startWith(findSettingsFile(nullptr));
}

extern "C" {

ZSTATUS zphInitDir(const char* dir) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphInitDir")) return s;
    return startWith(started() ? std::string() : findSettingsFile(dir), dir);
}

ZSTATUS zphInitArgs(int argc, char** argv) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphInitArgs")) return s;
    return initArgs(argc, argv);
}

ZSTATUS zphInit(void) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphInit")) return s;
    return initArgs(0, nullptr);
}

void zphTerm(void) {
    Guard g(apiMutex());
    State& s = state();
    if (s.startCount == 0) return;
    if (threadStarts > 0) --threadStarts;
    if (--s.startCount > 0) return;
    handleReleaseAll();
    writeSettings();
    s.settings.clear();
    ++s.settingsGeneration;
    s.settingsPath.clear();
    timeZoneChanged();
}

ZSTATUS zphThreadInit(void) {
    ZPH_ENTER("zphThreadInit");
    ++threadStarts;
    return 0;
}

void zphThreadTerm(void) {
    Guard g(apiMutex());
    if (threadStarts > 0) --threadStarts;
}

int zphIsStarted(void) {
    Guard g(apiMutex());
    return started() ? 1 : 0;
}

void zphTestInjectStatus(const char* role, uint32_t nthCall, ZSTATUS status) {
    Guard g(apiMutex());
    if (!role || status == 0) return;
    state().injections.push_back(Injection{role, nthCall, nthCall == 0, status});
    noteArmed();
}

void zphTestRaiseAt(const char* role, uint32_t nthCall, int signal) {
    Guard g(apiMutex());
    if (!role || nthCall == 0 || signal <= 0) return;
    state().injections.push_back(Injection{role, nthCall, false, 0, signal});
    noteArmed();
}

void zphTestReset(void) {
    Guard g(apiMutex());
    state().injections.clear();
    noteArmed();
}

uint32_t zphTestOpenHandles(void) {
    Guard g(apiMutex());
    return handlesInUse();
}

int32_t zphGetEnvInt(const char* name) {
    Guard g(apiMutex());
    if (injected("zphGetEnvInt") || !started() || !name) return 0;
    return static_cast<int32_t>(settingInt(name, 0));
}

int zphGetEnvText(const char* name, char* buf, uint16_t cap) {
    Guard g(apiMutex());
    if (buf && cap) buf[0] = 0;
    if (injected("zphGetEnvText") || !started() || !name || !buf || cap == 0) return 0;
    std::string v;
    if (!settingGet(name, v)) return 0;
    std::size_t n = v.size() < cap - 1u ? v.size() : cap - 1u;
    std::memcpy(buf, v.data(), n);
    buf[n] = 0;
    return 1;
}

ZSTATUS zphSetEnvText(const char* name, const char* value) {
    ZPH_ENTER("zphSetEnvText");
    bool eqInName = name && std::strchr(name, '=');
    if (!name || !*name || std::strchr(name, '\n') || (value && std::strchr(value, '\n')) ||
        (eqInName && (!groupsName(name) || (value && std::strchr(value, '=')))))
        return ZERR_BAD_ARGUMENT;
    settingSet(name, value ? value : "");
    return 0;
}

ZSTATUS zphGetDataDirectory(char* buf, uint16_t cap) {
    ZPH_ENTER("zphGetDataDirectory");
    if (!buf) return ZERR_BAD_ARGUMENT;
    std::string dir = absolute(settingOr("Directory", state().settingsDir));
    return copyOut(dir, buf, cap) ? 0 : ZERR_BUFFER_TOO_SMALL;
}

ZSTATUS zphGetUserName(char* buf, uint16_t cap) {
    ZPH_ENTER("zphGetUserName");
    if (!buf) return ZERR_BAD_ARGUMENT;
    std::string user = settingOr("UserName", "CN=Stand In/O=Zephrin");
    char canon[256];
    ZSTATUS st = zphNameCanonicalize(0, nullptr, user.c_str(), canon, sizeof canon, nullptr);
    if (st) return st;
    return copyOut(canon, buf, cap) ? 0 : ZERR_BUFFER_TOO_SMALL;
}

}  // extern "C"
