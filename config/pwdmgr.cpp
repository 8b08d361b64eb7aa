/*
 * Keeps host names, host IDs and passwords in one file under the installation root, sealed with
 * the installation key. Constructing a manager with the right phrase locks the file and loads it
 * into entries_; the lock is held until destruction, so no other manager changes the list in
 * between. Lookups answer from memory, while a change goes through saveEntries, which writes the
 * whole list to a new file and moves the lock to it. Without a successful load valid_ is false,
 * and lookups and changes return -1; problem_ holds the reason for several of the failures.
 */
#include "config/pwdmgr.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/crypto/secrets.h"
#include "platform/registry/registry.h"
#include "repository/jopsession.h"
#include "trace/oxbytrace.h"

namespace rastel {

namespace {

const char* const kModule = "PvoAdmPwdMgr";
// Also handed to seal and open along with the data, so those two calls have to agree on it.
const char* const kFileName = "pvohosts.txt";
// Far beyond any real list; a bigger file is not ours.
constexpr off_t kMaxFileSize = 1 << 20;

// explicit_bzero is used because a plain memset just before clear() could be optimized away.
void wipe(std::string& s) {
    if (!s.empty()) ::explicit_bzero(s.data(), s.size());
    s.clear();
}

// Closes the descriptor on every way out of a function. To hand it on, copy fd elsewhere and set
// it to -1 here; copying the struct would close it twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads exactly size bytes. A file that ends earlier makes read return 0 and counts as a failure,
// so a half-read list is not parsed.
bool readAll(int fd, std::string& out, std::size_t size) {
    out.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out.data() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// write may take less than it was given: if 60 of 100 bytes go out, the next round sends the
// remaining 40.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The decimal number at the start of text (optional sign, digits; 0 when there
// are none). False when it does not fit 32 bits.
// A whole number, with a sign or not, and nothing else.
bool wholeNumber(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Refuses an empty text and a sign on its own.
    if (i == text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        // Checked after each digit, so a long row of digits cannot overflow v. The extra 1 lets
        // 2147483648 through for the negative case.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    // Here the sign decides: "-2147483648" is accepted, "2147483648" is not.
    if (v > INT_MAX || v < INT_MIN) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// Another manager holds a file for one change, with no dialog open: a longer wait means a
// process that stopped while it held it. The setting PasswordFileLockWaitMs of the tool's
// settings changes it, up to a minute: the logon waits under a wait cursor.
constexpr int kLockWaitMs = 10000;
// Upper bound for the setting; PasswordFileLockWaitMs cuts larger values down to it.
constexpr int kMaxLockWaitMs = 60000;

int lockWaitMs() { return PasswordFileLockWaitMs(); }

// An exclusive lock on the open file, waited for at most lockWaitMs().
bool lockWithin(int fd) {
    const int limit = lockWaitMs();
    // Counts the pauses, not the clock. A limit of 10000 gives 501 tries with 500 pauses of 20 ms
    // between them.
    for (int waited = 0;; waited += 20) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        // A lock held elsewhere or an interrupted call is worth another try; other errors would
        // not go away by waiting.
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        // Tested after the attempt, so a limit of 0 still tries once.
        if (waited >= limit) return false;
        const timespec pause{0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

// Writes content to a new file beside path (mode 0600), locks it and renames it over path,
// so a failure leaves the old file as it was. The new file's descriptor, still locked,
// takes the place of `held`: whoever opens the path next waits for this manager.
// `why` says what failed, in words.
bool replaceFile(const std::string& path, std::string_view content, int& held, std::string& why) {
    // In the same directory, because rename replaces a file in one step only within one file
    // system. mkstemp writes the final name over the X's.
    std::string temp = path + ".XXXXXX";
    Fd f{::mkstemp(temp.data())};
    if (f.fd < 0) {
        why = "no new file can be made beside it: " + std::string(std::strerror(errno));
        return false;
    }
    // Locked before it gets its real name, so nobody can open it there unlocked. The fsync comes
    // before the rename so that a crash does not leave the name on content that never reached the
    // disk.
    bool ok = ::flock(f.fd, LOCK_EX | LOCK_NB) == 0 && writeAll(f.fd, content) && ::fsync(f.fd) == 0;
    if (!ok) why = "the new file cannot be written: " + std::string(std::strerror(errno));
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        why = "the new file cannot take its place: " + std::string(std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The old lock goes only now that the new file is in place. A manager waiting for it then gets
    // the old file, sees in lockFile that the path leads elsewhere, and opens again.
    if (held >= 0) ::close(held);
    held = f.fd;
    // The descriptor belongs to held now; otherwise ~Fd would close it and drop the lock.
    f.fd = -1;
    return true;
}

}  // namespace

// The phrase a caller has to present to the constructor. The registry setting replaces the
// built-in one.
std::string accessPhrase() {
    return pvo::registry::Key("PVO Records/Rastel").getString("Settings", "AccessPhrase", "qutravenbolsmikedajo");
}

// Empty when the root is unknown, which loading and saving treat as failure. The name is appended
// to the root as it is, with no separator added.
std::string PvoAdmPwdMgr::filePath() {
    RzString root;
    if (GetOxbypath(root) != 0) return {};
    return root.str() + kFileName;
}

// Brings a value back into the 95 printable characters 32 to 126 with a single step: 130 becomes
// 35 and 20 becomes 115. Values below -63 or above 221 are still outside afterwards.
int PvoAdmPwdMgr::foldPrintable(int value) {
    if (value > 126) return value - 95;
    if (value < 32) return value + 95;
    return value;
}

// Works in place, taking each byte's position away and adding the length modulo 96. With length
// 10, a byte 120 at position 3 gives 120 - 3 + 10 = 127, which folds to 32, a blank. The length
// counts, so the buffer must be passed whole.
int PvoAdmPwdMgr::unscrambleBuffer(char* buffer, std::size_t length) {
    const int shift = static_cast<int>(length % 96);
    for (std::size_t i = 0; i < length; ++i) {
        // Bytes of 128 and more are taken as negative, whether or not char is signed on the
        // platform.
        const int b = static_cast<std::int8_t>(static_cast<unsigned char>(buffer[i]));
        const int v = foldPrintable(b - static_cast<int>(i) + shift);
        buffer[i] = static_cast<char>(static_cast<unsigned char>(v & 0xFF));
    }
    return 0;
}

// Returns the first reason a text cannot be stored, or an empty string. Commas and blanks separate
// entries and "|" separates fields, so a text holding one would be read back as something else.
std::string PvoAdmPwdMgr::entryTextProblem(std::string_view text) {
    if (text.size() > kMaxText) return "it is longer than " + std::to_string(kMaxText) + " bytes";
    if (text.find(',') != std::string_view::npos) return "it holds a comma";
    if (text.find(' ') != std::string_view::npos) return "it holds a blank";
    if (text.find('|') != std::string_view::npos) return "it holds a \"|\"";
    return {};
}

PvoAdmPwdMgr::PvoAdmPwdMgr(std::string_view phrase) {
    std::string expected = accessPhrase();
    const bool match = phrase == expected;
    // Before the branch, so the copy is cleared on a mismatch too.
    wipe(expected);
    if (!match) {
        OxbyOutputTrace(1, kModule, "PvoAdmPwdMgr", "Authentication request failed.");
        return;
    }
    OxbyOutputTrace(3, kModule, "PvoAdmPwdMgr", "Authentication request successful.");
    valid_ = true;
    // A missing file also ends here with valid_ false. An empty file is a valid list with no
    // entries.
    if (loadEntries() != 0) valid_ = false;
}

PvoAdmPwdMgr::~PvoAdmPwdMgr() {
    for (PvoPwdEntry& e : entries_) wipe(e.password);
    // Closing the descriptor releases the lock.
    if (lock_ >= 0) ::close(lock_);
}

// The file opened and locked for this manager's life, so no other manager changes it between
// this one's read and its write. A file that was replaced while the lock was awaited is opened
// again. False (traced) when it is missing, is no plain file or stays locked.
bool PvoAdmPwdMgr::lockFile(const std::string& path) {
    const char* fn = "loadEntries";
    if (lock_ >= 0) return true;
    for (;;) {
        // Not blocking: a FIFO or a device in the file's place must not hold the tool.
        Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
        if (f.fd < 0) {
            // Only traced: problem_ is left alone for a missing file, unlike in the cases below.
            OxbyOutputTrace(3, kModule, fn, "File not found.");
            return false;
        }
        struct stat st {};
        // Asks the open descriptor and not the path, so the answer is about the very file that
        // will be read.
        if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
            OxbyOutputTrace(1, kModule, fn, "The password file is not a plain file of a readable size.");
            problem_ = "it is not a plain file of a readable size";
            return false;
        }
        if (!lockWithin(f.fd)) {
            OxbyOutputTrace(1, kModule, fn, "The password file stays locked by another program.");
            problem_ = "another program keeps it locked";
            return false;
        }
        struct stat now {};
        // Device and inode tell whether the path still leads to the locked file. If not, f closes
        // it and the loop starts again; a path that has vanished then ends as not found.
        if (::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            lock_ = f.fd;
            f.fd = -1;
            return true;
        }
    }
}

// Fills entries_ from the file. Returns 0 for a complete list, an empty one included, and -1
// otherwise, which makes the constructor clear valid_.
int PvoAdmPwdMgr::loadEntries() {
    const char* fn = "loadEntries";
    const std::string path = filePath();
    if (path.empty()) {
        // Without a configured root there is no place of the installation for the file.
        OxbyOutputTrace(1, kModule, fn, "The installation root (PVOROOT) is not set; no password file is used.");
        return -1;
    }
    OxbyOutputTrace(2, kModule, fn, "File = %s", path.c_str());
    if (!lockFile(path)) return -1;
    struct stat st {};
    // The size is taken again under the lock, since the one seen in lockFile dates from before the
    // wait.
    if (::fstat(lock_, &st) != 0 || st.st_size > kMaxFileSize || ::lseek(lock_, 0, SEEK_SET) != 0) {
        OxbyOutputTrace(1, kModule, fn, "The password file is not a plain file of a readable size.");
        problem_ = "it is not a plain file of a readable size";
        return -1;
    }
    // This is what saveEntries writes once the last entry is removed.
    if (st.st_size == 0) return 0;
    std::string content;
    if (!readAll(lock_, content, static_cast<std::size_t>(st.st_size))) {
        wipe(content);
        OxbyOutputTrace(1, kModule, fn, "The password file cannot be read.");
        problem_ = "it cannot be read";
        return -1;
    }
    std::string clear;
    std::string_view line(content);
    // Strips the newline saveEntries adds after the seal. Only the view gets shorter; content
    // keeps its full length for unscrambleBuffer.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    // Two formats are read but only the sealed one is written, so the next save turns a scrambled
    // file into a sealed one.
    if (pvocrypto::looksSealed(line)) {
        try {
            clear = pvocrypto::open(line, kFileName);
        } catch (const pvocrypto::CryptoError& e) {
            wipe(content);
            OxbyOutputTrace(1, kModule, fn, "The password file does not open with the installation key: %s", e.what());
            problem_ = "it does not open with the installation key";
            return -1;
        }
        wipe(content);
    } else {
        unscrambleBuffer(content.data(), content.size());
        // Swapping hands the text over without making a second copy that would need wiping.
        clear.swap(content);
    }

    int result = 0;
    std::size_t at = 0;
    while (at < clear.size()) {
        // Skips any run of separators, so ", " between entries does not produce an empty piece.
        if (clear[at] == ',' || clear[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = clear.find_first_of(", ", at);
        if (end == std::string::npos) end = clear.size();
        const std::string_view piece(clear.data() + at, end - at);
        at = end;
        // "host|id|password": a host, a whole number and a password, nothing more; any other
        // piece is refused as a file that was tampered with is, since no write of ours makes one.
        const std::size_t first = piece.find('|');
        // When the first bar is missing, npos is passed on, and the test of second below covers
        // both cases.
        const std::size_t second = first == std::string_view::npos ? first : piece.find('|', first + 1);
        PvoPwdEntry e;
        // The bar test comes first because the later ones compute with both positions. In
        // "hostA|12|pw" the bars are at 5 and 8, so the number is the 2 characters from 6.
        // "|12|pw" fails for its empty host, "hostA|12|p|w" for its third bar.
        const bool wellFormed = second != std::string_view::npos && first > 0 &&
                                piece.find('|', second + 1) == std::string_view::npos &&
                                wholeNumber(piece.substr(first + 1, second - first - 1), e.hostId);
        if (!wellFormed) {
            OxbyOutputTrace(1, kModule, fn, "An entry of the password file is malformed.");
            problem_ = "an entry of it is malformed";
            // Entries read before this one stay in entries_, but the -1 clears valid_, so lookups
            // do not hand them out.
            result = -1;
            break;
        }
        e.hostName = std::string(piece.substr(0, first));
        e.password = std::string(piece.substr(second + 1));
        entries_.push_back(std::move(e));
        // The password is left out of the trace on purpose; keep it so.
        OxbyOutputTrace(3, kModule, fn, "Added entry (%s|%d)", entries_.back().hostName.c_str(),
                        static_cast<int>(entries_.back().hostId));
    }
    wipe(clear);
    return result;
}

// Writes the complete list each time. The file on disk is either the old one or the full new one,
// as replaceFile swaps it in with a rename.
int PvoAdmPwdMgr::saveEntries() {
    const char* fn = "saveEntries";
    const std::string path = filePath();
    if (path.empty()) return -1;
    OxbyOutputTrace(2, kModule, fn, "File = %s", path.c_str());
    std::string content;
    // With no entries the content stays empty and an empty file is written. The file is not
    // deleted, because the lock needs it and loadEntries fails on a missing one.
    if (!entries_.empty()) {
        std::string clear;
        for (const PvoPwdEntry& e : entries_) {
            if (!clear.empty()) clear += ", ";
            clear += e.hostName + "|" + std::to_string(e.hostId) + "|" + e.password;
        }
        try {
            content = pvocrypto::seal(clear, kFileName) + "\n";
        } catch (const pvocrypto::CryptoError& e) {
            wipe(clear);
            OxbyOutputTrace(1, kModule, fn, "The passwords cannot be sealed: %s", e.what());
            problem_ = "the passwords cannot be sealed: " + std::string(e.what());
            return -1;
        }
        wipe(clear);
        OxbyOutputTrace(3, kModule, fn, "Number of passwords = %d", count());
    }
    std::string why;
    // lock_ is passed by reference and refers to the new file afterwards, so this manager goes on
    // holding the lock.
    if (!replaceFile(path, content, lock_, why)) {
        OxbyOutputTrace(1, kModule, fn, "The password file cannot be written: %s", why.c_str());
        problem_ = why;
        return -1;
    }
    return 0;
}

// On success entry points into entries_, so it is good only until the list changes. When nothing
// matches it is left as it was, which addEntry relies on. Names are compared byte for byte.
int PvoAdmPwdMgr::getEntryByHostName(std::string_view hostName, const PvoPwdEntry*& entry) const {
    if (!valid_) return -1;
    for (const PvoPwdEntry& e : entries_)
        if (e.hostName == hostName) {
            entry = &e;
            return 0;
        }
    OxbyOutputTrace(3, kModule, "getEntryByHostName", "Cannot find password entry.");
    return -1;
}

// Searches by ID under the same rules as the search by name: the first match wins and entry is
// untouched on failure.
int PvoAdmPwdMgr::getEntryByHostID(std::int32_t hostId, const PvoPwdEntry*& entry) const {
    if (!valid_) return -1;
    for (const PvoPwdEntry& e : entries_)
        if (e.hostId == hostId) {
            entry = &e;
            return 0;
        }
    OxbyOutputTrace(3, kModule, "getEntryByHostID", "Cannot find password entry.");
    return -1;
}

// Adds or updates an entry so that a host ID is not given to two names. With (A,1) and (B,2)
// stored, A with 1 updates the password, A with 3 gets the new ID, C with 3 is appended, and A or
// C with 2 is refused.
int PvoAdmPwdMgr::addEntry(std::string_view hostName, std::int32_t hostId, std::string_view password) {
    const char* fn = "addEntry";
    if (!valid_) return -1;
    // Both texts are checked before anything is changed.
    for (std::string_view t : {hostName, password}) {
        if (!entryTextProblem(t).empty()) {
            OxbyOutputTrace(1, kModule, fn, "%s cannot be kept in the password file: %s",
                            t == hostName ? "The host name" : "The password", entryTextProblem(t).c_str());
            return -1;
        }
    }
    const PvoPwdEntry* byName = nullptr;
    const PvoPwdEntry* byId = nullptr;
    getEntryByHostName(hostName, byName);
    getEntryByHostID(hostId, byId);
    if (byName != nullptr) {
        OxbyOutputTrace(3, kModule, fn, "Host name was found.");
        // The lookup hands out const pointers, but the entry lies in this object's own list, which
        // this method may change.
        auto& entry = const_cast<PvoPwdEntry&>(*byName);
        if (entry.hostId == hostId) {
            OxbyOutputTrace(3, kModule, fn, "Host IDs match.");
            // An unchanged password needs no write.
            if (entry.password == password) return 0;
            OxbyOutputTrace(3, kModule, fn, "Update password.");
            wipe(entry.password);
            entry.password = std::string(password);
            return saveEntries();
        }
        OxbyOutputTrace(3, kModule, fn, "Host IDs do not match.");
        // The entry found by name has a different ID, so this one must belong to another host.
        if (byId != nullptr) {
            OxbyOutputTrace(3, kModule, fn, "Some other host name is using this host ID.");
            return -1;
        }
        OxbyOutputTrace(3, kModule, fn, "Update host ID and password.");
        entry.hostId = hostId;
        wipe(entry.password);
        entry.password = std::string(password);
        return saveEntries();
    }
    if (byId != nullptr) {
        OxbyOutputTrace(3, kModule, fn, "Some other host name is using this host ID.");
        return -1;
    }
    OxbyOutputTrace(3, kModule, fn, "Creating a new password entry.");
    entries_.push_back(PvoPwdEntry{std::string(hostName), hostId, std::string(password)});
    return saveEntries();
}

// Removes the first entry with this ID and saves the rest; -1 when there is none.
int PvoAdmPwdMgr::removeEntryByHostID(std::int32_t hostId) {
    if (!valid_) return -1;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->hostId != hostId) continue;
        wipe(it->password);
        entries_.erase(it);
        // Returns at once, because erase has made the iterator invalid.
        return saveEntries();
    }
    OxbyOutputTrace(3, kModule, "removeEntryByHostID", "Cannot find password entry.");
    return -1;
}

// Gives the lock wait in the range 0 to 60000. An unset value quietly means 10000; "10s" or "-5"
// means 10000 with a trace; "70000" is cut to 60000. "0" is accepted and makes lockWithin try once
// without waiting.
int PasswordFileLockWaitMs() {
    const pvo::registry::Key key("PVO Records/Rastel");
    const std::string text = key.getString("Settings", "PasswordFileLockWaitMs", "");
    if (text.empty()) return kLockWaitMs;
    std::int32_t ms = 0;
    if (!wholeNumber(text, ms) || ms < 0) {
        OxbyOutputTrace(1, kModule, "PasswordFileLockWaitMs",
                        "the setting \"%s\" is no number of milliseconds; %d is used", text.c_str(), kLockWaitMs);
        return kLockWaitMs;
    }
    if (ms > kMaxLockWaitMs) {
        OxbyOutputTrace(1, kModule, "PasswordFileLockWaitMs", "the setting %d is above the bound; %d is used",
                        static_cast<int>(ms), kMaxLockWaitMs);
        return kMaxLockWaitMs;
    }
    return ms;
}

}  // namespace rastel
