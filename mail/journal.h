#pragma once
// The installation's journal of filings ("<root>logs/filings"), written by File and read by
// pvosetup list: the one definition of its lines. A filing writes what it means to make before
// it starts, each record it declares, and how it ended, so that a filing killed midway can be
// told from a complete one. A line is "<token>\t<what>", what one of
//   plan records <n> cross-references <m>
//   registering <item>      before the item's record is asked for, so a record whose answer
//                           never came can be looked for by its item
//   record <id>
//   done | undone
//   left <id> <id>...       the undoing could not remove these records (the filing is not ended)
//   left item <item>        ... nor delete this item, which holds the mail's content
//   left registration <item>  ... nor learn whether the item's record was registered
//   removed <id>            a later start removed a record left so
//   kept <id>               ... or kept it, since its item is still there (the filing stays
//                           unfinished for good)
//   removed item <item>     a later start deleted a left item
//   removed registration <item>  ... or looked for the item's record (journalling what it
//                           found as left)
// and each line is one append, so filings at once do not mix their lines. A filing of which
// nothing is left and nothing kept is journalled undone then.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pvo::mail {

class FilingJournal {
public:
    // The journal of the installation whose root folder (ending in "/") is given; "" writes nothing.
    explicit FilingJournal(const std::string& root) {
        static std::atomic<unsigned> calls{0};
        token_ = std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(++calls);
        if (!root.empty()) path_ = fileOf(root);
    }
    // The journal of an earlier filing, to write what became of it later.
    FilingJournal(const std::string& root, std::string token) : token_(std::move(token)) {
        if (!root.empty()) path_ = fileOf(root);
    }
    // The journal's file in the installation whose root folder (ending in "/") is given.
    static std::string fileOf(const std::string& root) { return root + "logs/filings"; }
    const std::string& path() const { return path_; }

    // Each gives false when the line could not be written.
    bool plan(std::size_t records, std::size_t crossReferences) const {
        return write("plan records " + std::to_string(records) + " cross-references " +
                     std::to_string(crossReferences));
    }
    bool record(long long id) const { return write("record " + std::to_string(id)); }
    bool done() const { return write("done"); }
    bool undone() const { return write("undone"); }
    bool left(const std::vector<std::int32_t>& ids) const {
        std::string what = "left";
        for (std::int32_t id : ids) what += " " + std::to_string(id);
        return write(what);
    }
    bool leftItem(const std::string& item) const { return write("left item " + item); }
    bool leftRegistration(const std::string& item) const { return write("left registration " + item); }
    bool registering(const std::string& item) const { return write("registering " + item); }
    bool removed(std::int32_t id) const { return write("removed " + std::to_string(id)); }
    bool removedItem(const std::string& item) const { return write("removed item " + item); }
    bool removedRegistration(const std::string& item) const { return write("removed registration " + item); }
    bool kept(std::int32_t id) const { return write("kept " + std::to_string(id)); }

    // One filing as the journal tells it; "?" for counts that no plan line gave.
    struct Filing {
        std::vector<std::string> records;
        // Each registration in its order: the item, and the record its "record" line gave ("" when
        // none came, as after a kill between the engine's answer and that line).
        std::vector<std::pair<std::string, std::string>> registrations;
        std::string meantRecords = "?", meantCrossReferences = "?";
        bool ended = false;  // done or undone
    };
    // What earlier filings left and a later start is still to remove: records (journalled "left"
    // and not yet "removed" or "kept"), items and registrations to look for.
    struct Left {
        std::set<std::int32_t> records;
        std::set<std::string> items, registrations;
        bool kept = false;  // a record of the filing was kept: it is never undone
        // True when nothing of the filing is left to remove.
        bool empty() const { return records.empty() && items.empty() && registrations.empty(); }
    };
    // Holds the journal's file locked while it lives, so that two retries of what earlier filings
    // left (a start and a filing at once) take turns: the second reads what the first journalled.
    // Filings' own lines are appended without it. Nothing is held when the file cannot be opened.
    class RetryLock {
    public:
        explicit RetryLock(const std::string& file) : fd_(openRegular(file, O_RDONLY)) {
            if (fd_ >= 0)
                while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
        }
        ~RetryLock() {
            if (fd_ >= 0) ::close(fd_);
        }
        RetryLock(const RetryLock&) = delete;
        RetryLock& operator=(const RetryLock&) = delete;

    private:
        int fd_;
    };

    // Why the journal file cannot be kept (it is no regular file, or is reached through a link:
    // a FIFO planted there would make every filing and listing wait), "" when it can or is
    // missing. What cannot be read holds no filings for read() and leftRecords().
    static std::string unusable(const std::string& file) {
        std::string why;
        contents(file, &why);
        return why;
    }

    // Every filing of a journal file by its token; a missing file holds none, and lines of
    // another form are passed over.
    static std::map<std::string, Filing> read(const std::string& file) {
        std::map<std::string, Filing> filings;
        std::istringstream in(contents(file).value_or(""));
        for (std::string line; std::getline(in, line);) {
            const std::size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            Filing& f = filings[line.substr(0, tab)];
            std::istringstream what(line.substr(tab + 1));
            std::string word, a, b;
            what >> word;
            if (word == "plan" && what >> a >> f.meantRecords >> b >> f.meantCrossReferences) continue;
            if (word == "registering" && what >> a) f.registrations.emplace_back(a, "");
            if (word == "record" && what >> a) {
                f.records.push_back(a);
                if (!f.registrations.empty() && f.registrations.back().second.empty())
                    f.registrations.back().second = a;
                else f.registrations.emplace_back("", a);
            }
            if (word == "done" || word == "undone") f.ended = true;
        }
        return filings;
    }

    // What earlier filings left, by filing; a filing of which nothing is left is not given.
    static std::map<std::string, Left> leftRecords(const std::string& file) {
        std::map<std::string, Left> left;
        std::istringstream in(contents(file).value_or(""));
        for (std::string line; std::getline(in, line);) {
            const std::size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const std::string token = line.substr(0, tab);
            std::istringstream what(line.substr(tab + 1));
            std::string word, kind;
            what >> word;
            if (word == "done" || word == "undone") {
                left.erase(token);
                continue;
            }
            if (word != "left" && word != "removed" && word != "kept") continue;
            if (word != "left" && left.find(token) == left.end()) continue;
            Left& l = left[token];
            const std::streampos at = what.tellg();
            if (what >> kind && (kind == "item" || kind == "registration")) {
                std::string item;
                if (!(what >> item)) continue;
                std::set<std::string>& items = kind == "item" ? l.items : l.registrations;
                if (word == "left") items.insert(item);
                else items.erase(item);
                continue;
            }
            what.clear();
            what.seekg(at);
            for (long long id; what >> id;)
                if (id > 0 && id <= INT32_MAX) {
                    if (word == "left") l.records.insert(static_cast<std::int32_t>(id));
                    else l.records.erase(static_cast<std::int32_t>(id));
                    if (word == "kept") l.kept = true;
                }
        }
        for (auto it = left.begin(); it != left.end();) it = it->second.empty() ? left.erase(it) : std::next(it);
        return left;
    }

private:
    // The file opened as the trace log is: never waiting (a FIFO would block the open), through
    // no link, and only when it is a regular file; -1 otherwise, with errno set.
    static int openRegular(const std::string& file, int flags) {
        const int fd = ::open(file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0640);
        if (fd < 0) return -1;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        return fd;
    }

    // The whole file; "" when it is missing, nothing (and why) when it cannot be read.
    static std::optional<std::string> contents(const std::string& file, std::string* why = nullptr) {
        const int fd = openRegular(file, O_RDONLY);
        if (fd < 0) {
            if (errno == ENOENT) return std::string();
            if (why)
                *why = errno == EINVAL  ? "it is not a regular file"
                       : errno == ELOOP ? "it is a symbolic link"
                                        : std::strerror(errno);
            return std::nullopt;
        }
        std::string text;
        char buffer[65536];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                if (why) *why = std::strerror(errno);
                ::close(fd);
                return std::nullopt;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return text;
    }

    bool write(const std::string& what) const {
        if (path_.empty()) return true;
        const std::string line = token_ + "\t" + what + "\n";
        const int fd = openRegular(path_, O_WRONLY | O_APPEND | O_CREAT);
        const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        if (fd >= 0) ::close(fd);
        return written;
    }

    std::string token_, path_;
};

}  // namespace pvo::mail
