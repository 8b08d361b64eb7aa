/*
 * Exports one stored note to a file, adds that file to a filing record, and later reads back which
 * database such a file came from. The export runs on the note held in memory and lands in a
 * per-user folder. A second pass copies it to a new file with two comment lines for server and
 * database, and the first file is deleted. The reader looks for those comments on the second and
 * third lines, so writer and reader have to change together. The functions that return an int
 * report failure as a negative number.
 */
#include "groupware/fendric/fendric.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/win32/debugout.h"
#include "repository/jopsession.h"
#include "toolkit/api/pym.h"

namespace {

void debug(const std::string& line) { pvo::win32::OutputDebugString("modC: " + line + "\n"); }

// A folder that exists (made with mode 0700 when missing), is no link, and
// belongs to this user alone when `mine` asks for it.
bool privateFolder(const std::string& path, bool mine) {
    // EEXIST is no failure here: whatever already has that name is judged by the checks below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // With `mine`, group and others may hold no permission at all: 0700 & 077 is 0 and passes,
    // 0750 & 077 is 050 and fails.
    return !mine || (st.st_uid == ::geteuid() && (st.st_mode & 077) == 0);
}

std::string randomTag() {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[8] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may return fewer bytes than asked or be interrupted, so the loop goes on from
        // `got`.
        ssize_t r = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (r < 0 && errno != EINTR) break;
        if (r > 0) got += static_cast<std::size_t>(r);
    }
    std::string tag;
    // One character for each byte, eight in all: byte 75 gives 75 % 36 = 3, the digit "3".
    for (unsigned char b : bytes) tag += kDigits[b % 36];
    return tag;
}

// Drops the line end ("\n", and the "\r" of a file made on another system).
void chomp(std::string& line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// The value of "<!-- TAGvalue-->" in the line; false without the tag or the end.
bool commentValue(const std::string& line, const std::string& tag, std::string& value) {
    std::size_t at = line.find(tag);
    if (at == std::string::npos) return false;
    std::string rest = line.substr(at + tag.size());
    // The end mark has to close the line, so callers strip the line end first. The size test comes
    // first because size() - 3 would wrap around on a shorter rest.
    if (rest.size() < 3 || rest.compare(rest.size() - 3, 3, "-->") != 0) return false;
    value = rest.substr(0, rest.size() - 3);
    return true;
}

// The items in which the chain keeps the repository logon's secret: the field scan takes
// the password from any item whose name holds this word.
bool holdsLogonSecret(const char* name, std::uint16_t length) {
    static const char kWord[] = "pvo_password";
    const std::size_t n = sizeof kWord - 1;
    // The word is 12 characters long, so a shorter name never enters the loop. "X_PVO_Password"
    // has 14 and matches at 2. Only the name is lowered, so kWord has to stay in lower case.
    for (std::size_t at = 0; at + n <= length; ++at) {
        std::size_t i = 0;
        while (i < n && std::tolower(static_cast<unsigned char>(name[at + i])) == kWord[i]) ++i;
        if (i == n) return true;
    }
    return false;
}

// The note as read into memory, without its logon secrets; the stored note is never
// written back. 0 on success, the C interface's status else.
ZSTATUS openWithoutSecrets(ZDBHANDLE db, std::uint32_t noteId, ZNOTEHANDLE* note) {
    if (ZSTATUS s = zphNoteOpen(db, noteId, 0, note)) return s;
    ZBLOCKID item{};
    ZSTATUS s = zphItemInfo(*note, nullptr, 0, &item, nullptr, nullptr, nullptr);
    while (s == 0) {
        char name[256];
        std::uint16_t length = 0;
        if ((s = zphItemQuery(*note, item, name, sizeof name, &length, nullptr, nullptr, nullptr, nullptr)) != 0) break;
        ZBLOCKID next{};
        // The successor is fetched before the item may be deleted, since the walk could not go on
        // from a deleted item. Its status is kept in `more` until this item is dealt with.
        ZSTATUS more = zphItemInfoNext(*note, item, nullptr, 0, &next, nullptr, nullptr, nullptr);
        // The length is capped at 255 so that the scan stays inside `name`.
        if (holdsLogonSecret(name, std::min<std::uint16_t>(length, sizeof name - 1)) &&
            (s = zphItemDelete(*note, item)) != 0)
            break;
        item = next;
        s = more;
    }
    // Running out of items is the normal end of the walk. On any other status the note is closed
    // and the handle zeroed, so the caller does not close it again.
    if (s == ZERR_ITEM_NOT_FOUND) return 0;
    zphNoteClose(*note);
    *note = 0;
    return s;
}

}  // namespace

namespace fendric {

// Starts from default options and switches off one setting by mode. An unknown mode returns false
// and leaves `options` as it was.
bool exportOptionsFor(int mode, PymExportOptions& options) {
    PymExportOptions chosen;
    switch (mode) {
        case Oxby_SINGLE_PART:
        case Oxby_BOTH_PARTS: chosen.setInterpretRichText(false); break;
        case Oxby_MULTIPLE_PARTS: chosen.setExportUninterpretedData(false); break;
        default: return false;
    }
    options = chosen;
    return true;
}

int databaseLocation(ZDBHANDLE db, std::string& server, std::string& file) {
    char expanded[1024] = {};
    if (zphDbGetPath(db, nullptr, expanded) != 0) return -1;
    char port[64] = {}, srv[512] = {}, part[512] = {};
    if (zphPathParse(expanded, port, srv, part) != 0) return -2;
    // An empty server name is written as "LOCAL"; getDBServerInfo turns it back into an empty
    // string.
    server = srv[0] ? srv : "LOCAL";
    file = part;
    return 0;
}

bool workingFolder(std::string& folder) {
    RzString root;
    GetOxbypath(root);
    std::string shared = root.str() + "Tamsel";
    std::string own = shared + "/" + std::to_string(::geteuid());
    // The outer folder is shared between users, so only the inner one, named by user id, must be
    // private. The outer comes first because mkdir makes a single level.
    if (!privateFolder(shared, false) || !privateFolder(own, true)) {
        debug("the working folder " + own + " cannot be made or is not private");
        return false;
    }
    // The slash is added only after the check: lstat on a path ending in a slash would follow a
    // link.
    folder = own + "/";
    return true;
}

}  // namespace fendric

// The name ends in ".Py" because updatePym appends "m" for the final file, so
// "12_1700000000_ab12cd34.Py" becomes "12_1700000000_ab12cd34.Pym".
std::string makePymFileName(const std::string& folder, std::uint32_t noteId) {
    return folder + std::to_string(noteId) + "_" + std::to_string(static_cast<long long>(std::time(nullptr))) + "_" +
           randomTag() + ".Py";
}

int updatePym(const std::string& exportedFile, ZDBHANDLE db, std::string& finalFile) {
    debug("updatePym begins");
    std::string server, database;
    if (fendric::databaseLocation(db, server, database) != 0) {
        debug("the database's path cannot be read or parsed");
        return -4;
    }
    finalFile = exportedFile + "m";
    std::ifstream in(exportedFile, std::ios::binary);
    if (!in) {
        debug("cannot read " + exportedFile);
        return -5;
    }
    // A new file only: never one that is there already, nor through a link.
    int fd = ::open(finalFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        debug("cannot create " + finalFile);
        return -5;
    }
    std::string text;
    std::string first;
    std::getline(in, first);
    // The export's first line stays first, as an XML declaration must, and the comments follow it.
    text = first + "\n<!-- SN" + server + "-->\n<!-- DB" + database + "-->\n";
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    bool ok = !in.bad();
    for (std::size_t done = 0; ok && done < text.size();) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        // A write may take only part of the text, so `done` moves on by what was taken. A result
        // of 0 counts as failure, which keeps the loop from spinning.
        ok = w > 0;
        if (ok) done += static_cast<std::size_t>(w);
    }
    // close stands first so that it runs even after a failed write; its own failure also fails the
    // file.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(finalFile.c_str());
        debug("cannot write " + finalFile);
        return -5;
    }
    debug("updatePym ends");
    return 0;
}

int OxbyCreatePym(QzInfostruct* record, ZDBHANDLE db, std::uint32_t noteId) {
    debug("OxbyCreatePym begins");
    PymExportOptions options;
    if (!record || !fendric::exportOptionsFor(record->mode, options)) {
        debug("unknown filing mode");
        return -5;
    }
    std::string folder;
    if (!fendric::workingFolder(folder)) return -5;
    std::string exported = makePymFileName(folder, noteId), final;
    PymSession session;
    int result = 0;
    ZNOTEHANDLE note = 0;
    try {
        session.init(PymString(""));
        PymExporter exporter(session);
        exporter.setExportOptions(options);
        // The export reads the note from memory, where the logon secrets are left out.
        if (ZSTATUS s = openWithoutSecrets(db, noteId, &note)) {
            debug("cannot read the note (" + std::to_string(s) + ")");
            result = -3;
        } else if (zphSetEnvText("PymDatabaseHandleIsNoteHandle", "1") != 0) {
            result = -5;
        } else {
            // Built in this inner scope, the database object is gone before the note behind its
            // handle is closed below.
            PymDatabase database(static_cast<unsigned int>(note));
            exporter.exportPym(database, PymOutputStream(PymString(exported.c_str())));
            result = updatePym(exported, db, final);
            // The record gets the part only once the final file is completely written.
            if (result == 0) sabrel::appendPart(record, RzString(final.c_str()), RzString("PYM"), Oxby_PART_PYM);
        }
    } catch (const PymException& e) {
        PymString message = e.getMessage();
        debug("the export failed: " + std::string(message.isNull() ? "" : message.getNativeString()));
        result = -3;
    } catch (...) {
        debug("the export failed");
        result = -5;
    }
    // Reached on success and after every caught exception, so the note, the first export file and
    // the session are released either way.
    if (note) zphNoteClose(note);
    ::unlink(exported.c_str());
    if (session.isInitialized()) session.term();
    debug("OxbyCreatePym ends with " + std::to_string(result));
    return result;
}

int getDBServerInfo(const std::string& xmlFile, std::string& database, std::string& server) {
    std::ifstream in(xmlFile, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || !std::getline(in, line)) {
        debug("cannot read the comment lines of " + xmlFile);
        return -1;
    }
    chomp(line);
    std::string serverText, databaseText;
    if (!commentValue(line, "<!-- SN", serverText)) {
        debug("expected SN tag");
        return -1;
    }
    if (!std::getline(in, line)) {
        debug("expected DB tag");
        return -1;
    }
    chomp(line);
    if (!commentValue(line, "<!-- DB", databaseText)) {
        debug("expected DB tag");
        return -1;
    }
    // Both outputs are set only after both tags were read, so a failure leaves them unchanged. The
    // database comes first in the parameters, the reverse of databaseLocation.
    server = serverText == "LOCAL" ? "" : serverText;
    database = databaseText;
    return 0;
}
