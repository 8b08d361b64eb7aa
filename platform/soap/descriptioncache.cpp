/*
 * Keeps one text file per description address: store writes an entry with format, load reads it
 * back with ownFileText and parse. A file is a list of tab-separated records in a fixed order,
 * from the heading line to a closing end line, and holds the full key it was stored for. Text that
 * breaks this order, or a file that is not the user's private one, gives no entry, so callers see
 * one kind of miss. No entry is kept in memory; folder and file are checked anew at each load.
 */
#include "platform/soap/descriptioncache.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileio/replacefile.h"
#include "platform/registry/registry.h"

namespace pvo::soap::descriptioncache {

namespace {

const char* const kHeading = "pvo-soap-description 1";
// Far above any description's operations: a larger file is not one of ours.
constexpr off_t kLargest = 4 << 20;

std::string folder() { return registry::storeRoot() + "/PVO Records/descriptions"; }

// The address without its scheme, host and port, with the service and port chosen.
std::string slotOf(const std::string& key) {
    std::size_t scheme = key.find("://");
    std::size_t path = scheme == std::string::npos ? std::string::npos : key.find('/', scheme + 3);
    return path == std::string::npos ? key : key.substr(path);
}

std::string fileOf(const std::string& key) {
    std::uint64_t hash = 14695981039346656037ull;
    // FNV-1a in 64 bits, where overflow just wraps. Two slots with one hash would share a file;
    // the key line inside it tells them apart.
    for (unsigned char c : slotOf(key)) hash = (hash ^ c) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx.desc", static_cast<unsigned long long>(hash));
    return folder() + name;
}

bool isOwnPrivate(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0; }

// The folder, made when missing: usable only when it is a real folder of this user's alone.
bool ownFolder(bool make) {
    const std::string dir = folder();
    if (make) {
        const std::string root = registry::storeRoot();
        // mkdir makes one level at a time, so the parents come first; a folder already there is
        // accepted here and judged by the check below.
        for (const std::string& d : {root, root + "/PVO Records", dir})
            if (::mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    // lstat sees a link as a link, so a link standing in for the folder is refused.
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && isOwnPrivate(st);
}

// Fields are separated by tabs and records by line ends: those and the escape itself are escaped.
void putField(std::string& out, const std::string& field) {
    out += '\t';
    for (char c : field) {
        if (c == '%') out += "%25";
        else if (c == '\t') out += "%09";
        else if (c == '\n') out += "%0A";
        else if (c == '\r') out += "%0D";
        else out += c;
    }
}

std::optional<std::string> takeField(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        // At the end of the text the code is shorter than two characters and matches nothing, so a
        // cut escape is refused.
        const std::string code = raw.substr(i + 1, 2);
        if (code == "25") out += '%';
        else if (code == "09") out += '\t';
        else if (code == "0A") out += '\n';
        else if (code == "0D") out += '\r';
        else return std::nullopt;
        i += 2;
    }
    return out;
}

// One line as its name and fields; nothing when a field is badly escaped.
std::optional<std::vector<std::string>> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (true) {
        // A trailing tab still gives a last, empty field, so an empty value keeps the field count
        // that parse checks.
        std::size_t tab = line.find('\t', at);
        auto field = takeField(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (!field) return std::nullopt;
        fields.push_back(std::move(*field));
        if (tab == std::string::npos) return fields;
        at = tab + 1;
    }
}

std::string format(const std::string& key, const Entry& entry) {
    std::string out = kHeading;
    out += "\nkey";
    putField(out, key);
    out += "\ntag";
    putField(out, entry.tag);
    out += "\nendpoint";
    putField(out, entry.endpoint);
    if (entry.freshUntil > entry.freshFrom) {
        out += "\nfresh";
        putField(out, std::to_string(entry.freshFrom));
        putField(out, std::to_string(entry.freshUntil));
    }
    for (const Operation& op : entry.operations) {
        out += "\noperation";
        // Seven fields after the record name make the eight that parse asks for; the order here
        // and the indexes there must change together.
        for (const std::string& f : {op.name, op.namespaceUri, op.soapAction, std::string(op.encoded ? "1" : "0"),
                                     std::string(op.hasResult ? "1" : "0"), op.result.name, op.result.type})
            putField(out, f);
        for (const Parameter& p : op.inputs) {
            out += "\ninput";
            putField(out, p.name);
            putField(out, p.type);
        }
    }
    out += "\nend\n";
    return out;
}

bool seconds(const std::string& text, std::int64_t& out) {
    // At most 18 digits, so stoll cannot overflow; a sign or blank is refused.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoll(text);
    return true;
}

bool flag(const std::string& text, bool& out) {
    if (text != "0" && text != "1") return false;
    out = text == "1";
    return true;
}

// The entry that the text holds for the key; nothing unless it reads whole, as format wrote it.
std::optional<Entry> parse(const std::string& key, const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return std::nullopt;  // cut short
        auto fields = fieldsOf(text.substr(at, end - at));
        if (!fields) return std::nullopt;
        lines.push_back(std::move(*fields));
        at = end + 1;
    }
    auto is = [&](std::size_t i, const char* name, std::size_t count) {
        return i < lines.size() && lines[i].size() == count && lines[i][0] == name;
    };
    // Five lines is the least whole file: heading, key, tag, endpoint and end. The size is tested
    // first, as lines[0] and lines[1] are read directly. An entry stored with an empty tag does
    // not load again.
    if (lines.size() < 5 || lines[0] != std::vector<std::string>{kHeading} || !is(1, "key", 2) || lines[1][1] != key ||
        !is(2, "tag", 2) || lines[2][1].empty() || !is(3, "endpoint", 2) ||
        lines.back() != std::vector<std::string>{"end"})
        return std::nullopt;
    Entry entry;
    entry.tag = lines[2][1];
    entry.endpoint = lines[3][1];
    std::size_t first = 4;
    // Written by a process that was told a max-age; files from before it have no such line.
    if (is(4, "fresh", 3)) {
        if (!seconds(lines[4][1], entry.freshFrom) || !seconds(lines[4][2], entry.freshUntil) ||
            entry.freshUntil <= entry.freshFrom)
            return std::nullopt;
        first = 5;
    }
    // The last line is the end record, already checked. Inputs belong to the operation line above
    // them, so their order in the file matters.
    for (std::size_t i = first; i + 1 < lines.size(); ++i) {
        if (is(i, "operation", 8)) {
            const std::vector<std::string>& f = lines[i];
            Operation op;
            op.name = f[1];
            op.namespaceUri = f[2];
            op.soapAction = f[3];
            if (!flag(f[4], op.encoded) || !flag(f[5], op.hasResult)) return std::nullopt;
            op.result = {f[6], f[7]};
            entry.operations.push_back(std::move(op));
        } else if (is(i, "input", 3) && !entry.operations.empty()) {
            entry.operations.back().inputs.push_back({lines[i][1], lines[i][2]});
        } else {
            return std::nullopt;
        }
    }
    return entry;
}

// The whole text of a plain file of this user's alone, reached through no link.
std::optional<std::string> ownFileText(const std::string& path) {
    // O_NOFOLLOW refuses a link as the last path part and O_NONBLOCK keeps a FIFO from blocking
    // the open. The checks below use the open descriptor, so they hold for the very file that is
    // read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && isOwnPrivate(st) && st.st_nlink == 1 &&
        st.st_size <= kLargest) {
        std::string read(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t done = 0;
        while (done < read.size()) {
            // read may return less than asked, so it goes on where it stopped; a file that shrank
            // meanwhile leaves done short and gives nothing.
            ssize_t n = ::read(fd, read.data() + done, read.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (done == read.size()) text = std::move(read);
    }
    ::close(fd);
    return text;
}

}  // namespace

// The end is exclusive: a span from 100 to 160 is fresh at 100 and 159, not at 160. A span of 0
// and 0 is never fresh.
bool fresh(const Entry& entry, std::int64_t now) { return entry.freshFrom <= now && now < entry.freshUntil; }

std::optional<Entry> load(const std::string& key) {
    if (!ownFolder(false)) return std::nullopt;
    std::optional<std::string> text = ownFileText(fileOf(key));
    return text ? parse(key, *text) : std::nullopt;
}

bool store(const std::string& key, const Entry& entry) {
    return ownFolder(true) && fileio::replaceFile(fileOf(key), format(key, entry), 0600);
}

}  // namespace pvo::soap::descriptioncache
