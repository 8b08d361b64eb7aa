#pragma once
// The installation's journal of filings ("<root>logs/filings"), written by File and read by
// pvosetup list: the one definition of its lines. A filing writes what it means to make before
// it starts, each record it declares, and how it ended, so that a filing killed midway can be
// told from a complete one. A line is "<token>\t<what>", what one of
//   plan records <n> cross-references <m>
//   record <id>
//   done | undone
// and each line is one append, so filings at once do not mix their lines.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <map>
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
