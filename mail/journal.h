#pragma once
// The installation's journal of filings ("<root>logs/filings"), written by File and read by
// pvosetup list: the one definition of its lines. A filing writes what it means to make before
// it starts, each record it declares, and how it ended, so that a filing killed midway can be
// told from a complete one. A line is "<token>\t<what>", what one of
//   plan records <n> cross-references <m>
//   record <id>
//   done | undone
//   left <id> <id>...   the undoing could not remove these records (the filing is not ended)
//   removed <id>        a later start removed a record left so
//   kept <id>           ... or kept it, since its item is still there
// and each line is one append, so filings at once do not mix their lines. A filing whose left
// records are all removed is journalled undone then.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <climits>
#include <cstdint>
#include <map>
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
    bool removed(std::int32_t id) const { return write("removed " + std::to_string(id)); }
    bool kept(std::int32_t id) const { return write("kept " + std::to_string(id)); }

    // One filing as the journal tells it; "?" for counts that no plan line gave.
    struct Filing {
        std::vector<std::string> records;
        std::string meantRecords = "?", meantCrossReferences = "?";
        bool ended = false;  // done or undone
    };
    // Every filing of a journal file by its token; a missing file holds none, and lines of
    // another form are passed over.
    static std::map<std::string, Filing> read(const std::string& file) {
        std::map<std::string, Filing> filings;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            const std::size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            Filing& f = filings[line.substr(0, tab)];
            std::istringstream what(line.substr(tab + 1));
            std::string word, a, b;
            what >> word;
            if (word == "plan" && what >> a >> f.meantRecords >> b >> f.meantCrossReferences) continue;
            if (word == "record" && what >> a) f.records.push_back(a);
            if (word == "done" || word == "undone") f.ended = true;
        }
        return filings;
    }

    // The records that earlier filings left (journalled "left" and not yet "removed", "kept" or
    // "undone"), by filing.
    static std::map<std::string, std::set<std::int32_t>> leftRecords(const std::string& file) {
        std::map<std::string, std::set<std::int32_t>> left;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            const std::size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const std::string token = line.substr(0, tab);
            std::istringstream what(line.substr(tab + 1));
            std::string word;
            what >> word;
            if (word == "done" || word == "undone") {
                left.erase(token);
                continue;
            }
            if (word != "left" && word != "removed" && word != "kept") continue;
            if (word != "left" && left.find(token) == left.end()) continue;
            std::set<std::int32_t>& ids = left[token];
            for (long long id; what >> id;)
                if (id > 0 && id <= INT32_MAX) {
                    if (word == "left") ids.insert(static_cast<std::int32_t>(id));
                    else ids.erase(static_cast<std::int32_t>(id));
                }
        }
        return left;
    }

private:
    bool write(const std::string& what) const {
        if (path_.empty()) return true;
        const std::string line = token_ + "\t" + what + "\n";
        const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
        const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        if (fd >= 0) ::close(fd);
        return written;
    }

    std::string token_, path_;
};

}  // namespace pvo::mail
