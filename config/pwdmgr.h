#pragma once
// The administrators' host passwords, kept in "pvohosts.txt" in the
// installation root: one entry per host application (host name, host id,
// password). A manager is made for one change and deleted afterwards; every
// change rewrites the whole file.
//
// The clear text of the file is the entries joined by ", ", each written
// "host|id|password". Files of earlier installations hold it in a shifted
// form (each byte moved by its position), which is read but never written;
// the manager writes it sealed with the installation key, bound to the name
// "pvohosts.txt", mode 0600, written beside the old file and renamed over it.
// Passwords and the file's content never reach the trace log.

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

namespace rastel {

struct PvoPwdEntry {
    std::string hostName;
    std::int32_t hostId = 0;
    std::string password;
};

class PvoAdmPwdMgr {
public:
    // The longest host name or password an entry takes, in bytes.
    static constexpr std::size_t kMaxText = 255;

    // Checks the access phrase and loads the file; see isManagerValid.
    explicit PvoAdmPwdMgr(std::string_view accessPhrase);
    ~PvoAdmPwdMgr();  // writes nothing
    PvoAdmPwdMgr(const PvoAdmPwdMgr&) = delete;
    PvoAdmPwdMgr& operator=(const PvoAdmPwdMgr&) = delete;

    // True when the phrase matched and the file loaded. The file must exist
    // (an empty file is an empty list); the manager never creates it.
    bool isManagerValid() const { return valid_; }

    // 0 when the list (and the file) holds the entry afterwards, -1 when
    // refused: another host name has the id, a text the file cannot keep
    // (see entryTextProblem), or the file could not be written.
    int addEntry(std::string_view hostName, std::int32_t hostId, std::string_view password);
    // 0 when the first entry of the id was removed and the file written.
    int removeEntryByHostID(std::int32_t hostId);
    // 0 and the first matching entry (exact, case-sensitive name), -1 when none.
    int getEntryByHostName(std::string_view hostName, const PvoPwdEntry*& entry) const;
    int getEntryByHostID(std::int32_t hostId, const PvoPwdEntry*& entry) const;
    int count() const { return static_cast<int>(entries_.size()); }
    // Why the file could not be used or written, in words ("another program keeps it locked");
    // empty when it could, or when it is simply missing (the manager never creates it).
    const std::string& problem() const { return problem_; }

    int loadEntries();
    int saveEntries();  // 0, or -1 with the old file left as it was

    // Why a host name or password cannot be kept in the file, or empty when
    // it can: a comma or blank would split its entry when the file is read
    // back, and a "|" would cut it.
    static std::string entryTextProblem(std::string_view text);

    // The shifted form read back in place: byte i becomes b(i) - i + (length mod 96),
    // folded into 32..126 once, low 8 bits kept.
    static int unscrambleBuffer(char* buffer, std::size_t length);
    static int foldPrintable(int value);

    // "<installation root>/pvohosts.txt", or empty when no root is configured.
    static std::string filePath();

private:
    bool lockFile(const std::string& path);

    std::list<PvoPwdEntry> entries_;
    bool valid_ = false;
    int lock_ = -1;  // the file, locked while the manager lives
    std::string problem_;
};

// The access phrase the tool's callers present: the setting AccessPhrase of
// the tool's settings (key "PVO Records/Rastel", section "Settings"), with its
// fixed default. It only keeps stray callers out; the file's mode and its
// sealing protect the passwords.
std::string accessPhrase();

// How long a password file another program keeps locked is waited for, in milliseconds: the
// setting PasswordFileLockWaitMs (0 to 60000), else 10000; a value that is no number or negative
// is read as 10000 and one above the bound as 60000, each with a trace line.
int PasswordFileLockWaitMs();

}  // namespace rastel
