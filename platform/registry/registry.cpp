/*
 * Stores settings as INI files, one per key, below the user's configuration folder. Reads go
 * through a cache shared by the whole process, which hands back a file's text for as long as its
 * stat data stay the same, and the text is parsed afresh on each call. Changes go through modify,
 * which takes a lock file, reads, applies the change to the parsed document and replaces the file
 * only if the text differs. Readers take no file lock: they rely on the replacement being a
 * rename, so they see either the old text or the new one.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/fileio/replacefile.h"

namespace pvo::registry {

namespace {

// Sections and entries in file order, so rewriting keeps what a user wrote.
struct Section {
    // Names need not be unique: parse adds one Section for each header, even if the name came
    // before.
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
};
using Document = std::vector<Section>;

// The backslash is doubled so that unescape can tell a line break from a backslash followed by the
// letter n: the first is stored as \n, the second as \\n.
std::string escape(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string unescape(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash before any other character is dropped and the character kept, so \t gives t.
        // One at the very end stays as it is.
        if (value[i] == '\\' && i + 1 < value.size()) {
            char n = value[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Names may not break the line format.
std::string checkedName(std::string_view name, const char* what) {
    // parse splits at the first '=' and takes bracketed lines for headers, so these characters in
    // a name would read back as something else. Values need no such check, because escape handles
    // their line breaks.
    for (char c : name)
        if (c == '\n' || c == '\r' || c == '=' || c == '[' || c == ']')
            throw std::invalid_argument(std::string("registry: bad character in ") + what + " name");
    return std::string(name);
}

Document parse(const std::string& text) {
    Document doc;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        // For a last line without a line break this goes past the end, which stops the loop.
        pos = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        // Both ends can match only if the line has at least two characters, so size() - 2 cannot
        // wrap around. "[]" gives a section with an empty name.
        if (line.front() == '[' && line.back() == ']') {
            doc.push_back({std::string(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        size_t eq = line.find('=');
        // Entries before the first header have no section to go to and are skipped, like lines
        // without '='.
        if (eq == std::string_view::npos || doc.empty()) continue;
        // Only the first '=' separates: "a=b=c" is entry "a" with value "b=c". Spaces around it
        // are kept as part of the name and the value.
        doc.back().entries.emplace_back(std::string(line.substr(0, eq)), unescape(line.substr(eq + 1)));
    }
    return doc;
}

std::string format(const Document& doc) {
    std::string out;
    for (const Section& s : doc) {
        if (!out.empty()) out += "\n";
        out += "[" + s.name + "]\n";
        for (const auto& [k, v] : s.entries) out += k + "=" + escape(v) + "\n";
    }
    return out;
}

// The text of a key's file, read again only when the file changed: settings asked for several
// times in one call cost a stat each instead of an open, reads and a close.
bool sameFile(const struct stat& a, const struct stat& b) {
    // The inode number reveals a file replaced by rename, and the change time an edit whose
    // modification time was set back afterwards.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Nothing when the file cannot be read.
std::optional<std::string> fileText(const std::string& path) {
    struct Known {
        struct stat file;
        std::string text;
    };
    // One cache for all threads; the mutex guards the map and is not held while the file is read.
    static std::mutex mutex;
    static std::map<std::string, Known> known;
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return std::nullopt;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = known.find(path);
        // The text is copied while the lock is still held, so another thread clearing the map
        // cannot pull it away.
        if (it != known.end() && sameFile(it->second.file, now)) return it->second.text;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat before {
    }, after{};
    const bool stated = ::fstat(fd, &before) == 0;
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    // Kept only when nothing changed it while it was read, and when it was last changed long
    // enough ago that a change within the same tick of the file times cannot go unseen.
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    const bool steady = n == 0 && stated && ::fstat(fd, &after) == 0 && sameFile(before, after) &&
                        clock.tv_sec - after.st_mtim.tv_sec >= 2;
    ::close(fd);
    if (n < 0) return std::nullopt;
    // A text read too soon is returned but not remembered: for a file changed in second 100, a
    // read in second 101 stores nothing, and one in second 102 does.
    if (steady) {
        std::lock_guard<std::mutex> lock(mutex);
        // Keeps the map small by emptying it at 32 files; the only cost is that those files are
        // read again.
        if (known.size() >= 32) known.clear();
        known[path] = Known{after, text};
    }
    return text;
}

// A missing file reads as empty text, so a key that was never written behaves like one without
// sections.
std::string readAll(const std::string& path) { return fileText(path).value_or(std::string()); }

// Creates each level in turn: for "/home/u/.config" it tries "/home", "/home/u" and then the whole
// path. The search starts at pos + 1, which steps over the leading slash.
void makeDirs(const std::string& dir) {
    std::string path;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        path = dir.substr(0, pos);
        if (path.empty()) continue;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("registry: cannot create folder " + path + ": " + std::strerror(errno));
    }
}

Section* findSection(Document& doc, std::string_view name) {
    for (Section& s : doc)
        if (s.name == name) return &s;
    return nullptr;
}

// Holds the key's lock file for the length of one read-modify-write.
class FileLock {
public:
    // The lock is on a separate file because replaceFile puts a new inode under the data file's
    // name: a process holding a lock on the old inode would not keep out one that opens the new.
    explicit FileLock(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) throw std::runtime_error("registry: cannot open " + path + ": " + std::strerror(errno));
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
    }
    // Closing the descriptor releases the lock. The lock file itself stays, so that later writers
    // meet on the same inode.
    ~FileLock() { ::close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

template <typename Change>
void modify(const std::string& dir, const std::string& file, Change change) {
    // The folder must exist before the lock file can be created in it.
    makeDirs(dir);
    FileLock lock(file + ".lock");
    // Read only after the lock is held, so that a change another process has just written is
    // carried along and not overwritten.
    const std::string before = readAll(file);
    Document doc = parse(before);
    change(doc);
    const std::string text = format(doc);
    if (text == before) return;  // nothing changed: the file stays as it is, unwritten
    std::string error;
    if (!pvo::fileio::replaceFile(file, text, 0600, &error)) throw std::runtime_error("registry: " + error);
}

}  // namespace

std::string storeRoot() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask.
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw != nullptr ? pw->pw_dir : "/tmp";
    }
    return std::string(home) + "/.config";
}

// The last segment names the file and those before it the folders: "app/ui/main" becomes
// app/ui/main.ini under storeRoot().
Key::Key(std::string_view path) {
    std::vector<std::string> segments;
    size_t pos = 0;
    while (true) {
        size_t end = path.find('/', pos);
        std::string_view seg = path.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // Refusing ".." keeps the path below the store root. An empty segment covers an empty path
        // as well as leading, trailing and doubled slashes.
        if (seg.empty() || seg == "." || seg == ".." || seg.find('\0') != std::string_view::npos)
            throw std::invalid_argument("registry: bad key path \"" + std::string(path) + "\"");
        segments.emplace_back(seg);
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    // Looked up once here, so a later change of the environment does not move an existing Key.
    dir_ = storeRoot();
    for (size_t i = 0; i + 1 < segments.size(); ++i) dir_ += "/" + segments[i];
    file_ = dir_ + "/" + segments.back() + ".ini";
}

std::optional<std::string> Key::get(std::string_view section, std::string_view entry) const {
    Document doc = parse(readAll(file_));
    for (const Section& s : doc) {
        // The search goes on past a section that lacks the entry, since another of the same name
        // may follow; the first match wins.
        if (s.name != section) continue;
        for (const auto& [k, v] : s.entries)
            if (k == entry) return v;
    }
    return std::nullopt;
}

std::string Key::getString(std::string_view section, std::string_view entry, std::string_view fallback) const {
    auto v = get(section, entry);
    return v ? *v : std::string(fallback);
}

int Key::getInt(std::string_view section, std::string_view entry, int fallback) const {
    auto v = get(section, entry);
    if (!v) return fallback;
    // The fallback serves only a missing entry. Text that is no number gives 0, and "12px" gives
    // 12.
    return static_cast<int>(std::strtol(v->c_str(), nullptr, 10));
}

void Key::set(std::string_view section, std::string_view entry, std::string_view value) {
    // The names are checked first, so a bad one throws even when there would be nothing to write.
    std::string s = checkedName(section, "section"), e = checkedName(entry, "entry");
    // A value that already stands is not written again (as if written just before a later change).
    if (get(s, e) == value) return;
    // The document is parsed again under the lock, because the file may have changed since get
    // looked at it.
    modify(dir_, file_, [&](Document& doc) {
        Section* sec = findSection(doc, s);
        // Only the first section of this name is looked at. If the entry stands in a later one
        // with the same name, a new entry is added here, and get meets it first.
        if (sec == nullptr) {
            doc.push_back({s, {}});
            // Taken after push_back, which may move the sections in memory.
            sec = &doc.back();
        }
        for (auto& [k, v] : sec->entries)
            if (k == e) {
                v = value;
                return;
            }
        sec->entries.emplace_back(e, std::string(value));
    });
}

void Key::setInt(std::string_view section, std::string_view entry, int value) {
    set(section, entry, std::to_string(value));
}

void Key::remove(std::string_view section, std::string_view entry) {
    // Leaving early means that removing an absent entry creates neither folder nor lock file.
    if (!get(section, entry)) return;
    modify(dir_, file_, [&](Document& doc) {
        if (Section* sec = findSection(doc, section))
            std::erase_if(sec->entries, [&](const auto& kv) { return kv.first == entry; });
    });
}

// Drops each section of that name. Unlike remove it goes straight to modify, so the folder and the
// lock file are created even when there is nothing to drop.
void Key::removeSection(std::string_view section) {
    modify(dir_, file_,
           [&](Document& doc) { std::erase_if(doc, [&](const Section& s) { return s.name == section; }); });
}

// Names come in file order, and one that has two headers is listed twice.
std::vector<std::string> Key::sections() const {
    std::vector<std::string> out;
    for (const Section& s : parse(readAll(file_))) out.push_back(s.name);
    return out;
}

// Sections of the same name are joined in file order; an unknown section gives an empty list.
std::vector<std::string> Key::entries(std::string_view section) const {
    std::vector<std::string> out;
    for (const Section& s : parse(readAll(file_)))
        if (s.name == section)
            for (const auto& kv : s.entries) out.push_back(kv.first);
    return out;
}

}  // namespace pvo::registry
