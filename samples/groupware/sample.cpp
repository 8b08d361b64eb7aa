// Reads a sample description and builds its database through the object layer: the
// database's properties, its ACL, forms, views and documents, in the order written.

#include "samples/groupware/sample.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkacl.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/cppapi/vkview.h"

#ifndef PVO_SOURCE_ROOT
// Without a root from the build, the description is looked for below the current working
// directory.
#define PVO_SOURCE_ROOT "."
#endif

namespace gwsample {

// A line of 0 stands for a failure that belongs to no single line, and the message then leaves the
// number out: "a.gws: cannot be read" as against "a.gws:3: ...". The field keeps the number as
// given, so callers need not parse the text.
DescriptionError::DescriptionError(const std::string& file, int l, const std::string& what)
    : std::runtime_error(file + (l > 0 ? ":" + std::to_string(l) : std::string()) + ": " + what), line(l) {}

std::string descriptionFile() { return std::string(PVO_SOURCE_ROOT) + "/samples/groupware/sample.gws"; }

namespace {

// One line of the description that carries meaning. Indentation is the whole block structure: an
// unindented line opens a block, and the indented lines after it are its body.
struct Line {
    // Counted from 1 over the physical lines, skipped ones included, so that it matches what an
    // editor shows.
    int number = 0;
    bool indented = false;
    std::string keyword;
    // Trimmed, and empty when the line holds its keyword alone.
    std::string rest;
};

// The casts to unsigned char are needed because isspace is undefined for negative values, which
// the bytes of UTF-8 letters are where char is signed. A string of white space alone gives an
// empty one.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The first word and the rest, trimmed.
std::pair<std::string, std::string> split1(const std::string& s) {
    // "  Subject text First order" gives "Subject" and "text First order". With a single word sp
    // ends at t.size(), where substr still yields an empty string instead of throwing.
    std::string t = trim(s);
    std::size_t sp = 0;
    while (sp < t.size() && !std::isspace(static_cast<unsigned char>(t[sp]))) ++sp;
    return {t.substr(0, sp), trim(t.substr(sp))};
}

// Empty pieces are kept: "a||b" gives three, and an empty string gives one empty piece. The result
// therefore has at least one element, which item() relies on when it reads parts[0], and entry()
// can tell a skipped field from a missing one.
std::vector<std::string> splitOn(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        out.push_back(trim(s.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

// Low byte first whatever the host: 258 becomes the bytes 02 01.
void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Appends the object's bytes as they lie in memory, so T must be trivially copyable and the result
// has the host's byte order. It is used for double, ZTIME and ZUNID.
template <typename T>
void putRaw(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

VkString gmbcs(const std::string& s) { return VkString::FromGMBCS(s.c_str(), static_cast<std::uint32_t>(s.size())); }

// Turns one description into one database. The methods share db_, which run opens, and gather
// their results in sample_ and parents_. Nothing resets these, so an object serves for a single
// run. Failed calls are reported through check, faults in the text through fail, and both throw a
// DescriptionError that run cleans up after.
class Builder {
public:
    Builder(const std::string& file) : file_(file) {
        // The folder of the description, against which item() resolves relative attachment paths.
        // "x/y.gws" gives "x", a bare name gives ".", and "/y.gws" gives an empty string that
        // still forms a correct path once "/" and the name are added.
        std::size_t slash = file.rfind('/');
        dir_ = slash == std::string::npos ? std::string(".") : file.substr(0, slash);
    }

    Sample run(const std::string& home, bool replace,
               const std::function<void(std::uint32_t, std::uint32_t)>& progress) {
        // Read before the session starts, so a file that cannot be opened fails with nothing to
        // undo.
        std::vector<Line> lines = read();
        VkThrowModeScope quiet(false);
        VkTamselSession session;
        // Stands before the try block, so a session that did not start is not ended by the handler
        // below.
        if (VKSTATUS s = session.Init(home.c_str()))
            throw DescriptionError(file_, 0, "cannot start the groupware interface in " + home + " (" + hex(s) + ")");
        try {
            std::size_t i = 0;
            // The test for an empty list must come first, as the others read lines[0].
            if (lines.empty() || lines[0].indented || lines[0].keyword != "database")
                fail(lines.empty() ? 0 : lines[0].number, "the description begins with 'database FILE'");
            sample_.path = lines[0].rest;
            if (sample_.path.empty()) fail(lines[0].number, "'database' needs a file name");
            if (replace) zphDbDelete(sample_.path.c_str());  // none there is fine
            check(lines[0].number, "create " + sample_.path,
                  session.CreateDatabase(gmbcs(sample_.path), VkString(), &db_));
            // Its notes are stored without a disk flush each; one flush at the end makes them
            // all durable, as an import does.
            check(lines[0].number, "reopen " + sample_.path, db_.Close());
            // The create call above takes no open options, so the database is closed and opened
            // again to add the no-commit option to the session's defaults.
            check(lines[0].number, "reopen " + sample_.path,
                  db_.GetDatabaseBody()->Open(session.GetDefaultOpenOptions() | VKDB_OPEN_NO_COMMIT, nullptr));
            // The properties end at the first unindented line, and i is left on it as the head of
            // the first block.
            for (i = 1; i < lines.size() && lines[i].indented; ++i) property(lines[i]);
            std::uint32_t total = 0, done = 0;
            // Counts the unindented lines from i on, which are the heads of the blocks, an ACL
            // included. The loop below handles one head per pass, so done ends equal to total.
            for (std::size_t k = i; k < lines.size(); ++k) total += lines[k].indented ? 0 : 1;
            while (i < lines.size()) {
                // May be a reference, since lines is not changed any more while i moves on.
                const Line& head = lines[i];
                std::vector<Line> body;
                // Steps over the head and collects its body, stopping at the next head or at the
                // end. Each pass moves i forward by at least one line.
                for (++i; i < lines.size() && lines[i].indented; ++i) body.push_back(lines[i]);
                block(head, body);
                // Called once the block is stored. It runs inside the try block, so an exception
                // from the callback abandons the build and removes the database as well.
                if (progress) progress(++done, total);
            }
            // Needs the open handle, so it has to come before the close.
            check(0, "store " + sample_.path, zphDbMakeDurable(db_.GetDatabaseHandle(true)));
            check(0, "close " + sample_.path, db_.Close());
        } catch (...) {
            // No half-built database stays behind.
            if (db_.IsOpen()) {
                // Only a database that db_ holds open is deleted. A description refused at its
                // first line, before anything was created, leaves a file of that name alone.
                db_.Close();
                zphDbDelete(sample_.path.c_str());
            }
            session.Term(false);
            throw;
        }
        session.Term(false);
        return sample_;
    }

private:
    // An unsigned int of 32 bits prints as at most eight digits, so with "0x" and the terminator
    // 11 of the 16 bytes are used.
    static std::string hex(VKSTATUS s) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", s);
        return text;
    }
    // Marked noreturn so that callers can go on as if the tested condition held, with no return
    // after the call.
    [[noreturn]] void fail(int line, const std::string& what) const { throw DescriptionError(file_, line, what); }
    // Zero means success. The step is worded to open a sentence: "column title" becomes "column
    // title failed with 0x...".
    void check(int line, const std::string& step, VKSTATUS s) const {
        if (s) fail(line, step + " failed with " + hex(s));
    }

    std::vector<Line> read() const {
        std::ifstream in(file_);
        if (!in) throw DescriptionError(file_, 0, std::string("cannot be read: ") + std::strerror(errno));
        std::vector<Line> lines;
        std::string text;
        // The increment also runs on continue, so blank lines and comments are counted in the
        // numbers.
        for (int n = 1; std::getline(in, text); ++n) {
            if (!text.empty() && text.back() == '\r') text.pop_back();
            std::string t = trim(text);
            // The test looks at the trimmed text, so an indented comment is skipped too, while a
            // '#' further along stays part of the value. Blank lines are dropped here and
            // therefore do not end a block.
            if (t.empty() || t[0] == '#') continue;
            Line l;
            l.number = n;
            // Taken from the raw text, as t has lost its leading white space. text is not empty
            // here because t is not.
            l.indented = std::isspace(static_cast<unsigned char>(text[0])) != 0;
            auto [k, r] = split1(t);
            l.keyword = k;
            l.rest = r;
            lines.push_back(l);
        }
        return lines;
    }

    // Handles one indented line below "database". The branches only leave their status in s, and
    // the check at the end reports it under the keyword.
    void property(const Line& l) {
        VKSTATUS s = 0;
        if (l.keyword == "title") {
            s = db_.SetTitle(gmbcs(l.rest));
        } else if (l.keyword == "categories") {
            // "Sales | Samples" becomes a list of two entries.
            VkText list;
            for (const std::string& c : splitOn(l.rest, '|')) list.Append(gmbcs(c));
            s = db_.SetCategories(list);
        } else if (l.keyword == "template") {
            s = db_.SetTemplateName(gmbcs(l.rest));
        } else if (l.keyword == "fromtemplate") {
            s = db_.SetDesignTemplateName(gmbcs(l.rest));
        } else {
            fail(l.number, "unknown database property '" + l.keyword + "'");
        }
        check(l.number, l.keyword, s);
    }

    // Builds one block and files its note ID under its name.
    void block(const Line& head, const std::vector<Line>& body) {
        // Handled ahead of the name checks, as an ACL has no name and no note ID to record.
        if (!head.indented && head.keyword == "acl") return acl(head, body);
        if (head.rest.empty()) fail(head.number, "'" + head.keyword + "' needs a name");
        // Forms, views and documents share one set of names, so a view cannot be called like a
        // form. The test comes before the block is built, so the second note is not stored at all.
        if (sample_.notes.count(head.rest)) fail(head.number, "'" + head.rest + "' is named twice");
        // The right side of an assignment is evaluated first since C++17, so a block that throws
        // leaves no entry in notes.
        if (head.keyword == "form") sample_.notes[head.rest] = form(body);
        else if (head.keyword == "view") sample_.notes[head.rest] = view(head, body);
        else if (head.keyword == "document") sample_.notes[head.rest] = document(head.rest, body);
        else fail(head.number, "unknown block '" + head.keyword + "'");
    }

    // The position in the table is the level handed on to SetLevel and CreateEntry, "reader" being
    // 2, so the order of the names must not change. The comparison is case-sensitive, and -1 marks
    // an unknown name.
    static std::int32_t level(const std::string& name) {
        static const char* names[] = {"noaccess", "depositor", "reader", "author", "editor", "designer", "manager"};
        for (std::int32_t i = 0; i < 7; ++i)
            if (name == names[i]) return i;
        return -1;
    }

    // Reads the ACL the new database already has and applies the lines to it in the order written.
    void acl(const Line& head, const std::vector<Line>& body) {
        VkACL acl;
        check(head.number, "reading the ACL", db_.GetACL(&acl));
        for (const Line& l : body) {
            if (l.keyword == "role") {
                check(l.number, "role " + l.rest, acl.CreateRole(gmbcs(l.rest)));
            } else if (l.keyword == "default") {
                VkACLEntry def;
                // The word is checked before the default entry is fetched, so a misspelt level
                // changes nothing.
                std::int32_t lv = level(l.rest);
                if (lv < 0) fail(l.number, "unknown access level '" + l.rest + "'");
                check(l.number, "default entry", acl.GetDefaultEntry(&def));
                check(l.number, "default level", def.SetLevel(lv));
            } else if (l.keyword == "entry") {
                entry(acl, l);
            } else if (l.keyword == "adminserver") {
                check(l.number, "admin server", acl.SetAdminServer(gmbcs(l.rest)));
            } else if (l.keyword == "uniform") {
                check(l.number, "uniform access", acl.SetUniformAccess(true));
            } else {
                fail(l.number, "unknown ACL line '" + l.keyword + "'");
            }
        }
        check(head.number, "storing the ACL", acl.Reload());
        acl.Close();
    }

    // NAME | LEVEL | TYPE | ROLES | RIGHTS, the last three optional.
    void entry(VkACL& acl, const Line& l) {
        // "Team | editor | | [Sales]" gives four fields with the third empty. The type then stays
        // as CreateEntry set it, and the role is still enabled.
        std::vector<std::string> f = splitOn(l.rest, '|');
        if (f.size() < 2 || f[0].empty()) fail(l.number, "an entry is NAME | LEVEL [| TYPE [| ROLES [| RIGHTS]]]");
        std::int32_t lv = level(f[1]);
        if (lv < 0) fail(l.number, "unknown access level '" + f[1] + "'");
        VkACLEntry e;
        check(l.number, "entry " + f[0], acl.CreateEntry(gmbcs(f[0]), lv, &e));
        if (f.size() > 2 && !f[2].empty()) {
            // As with the levels, the position is the value passed on: "server" is 1.
            static const char* types[] = {"person",      "server",      "mixedgroup",
                                          "persongroup", "servergroup", "unspecified"};
            // t reaches 6 when no name matches. The bound is tested first, so the table is not
            // read past its end.
            std::uint32_t t = 0;
            while (t < 6 && f[2] != types[t]) ++t;
            if (t == 6) fail(l.number, "unknown entry type '" + f[2] + "'");
            check(l.number, "entry type", e.SetUserType(t));
        }
        if (f.size() > 3)
            for (const std::string& role : splitOn(f[3], ','))
                if (!role.empty()) check(l.number, "role " + role, e.EnableRole(gmbcs(role)));
        if (f.size() > 4)
            for (const std::string& w : splitOn(f[4], ' ')) {
                // Several spaces in a row produce empty words.
                if (w.empty()) continue;
                // The length test refuses a sign standing alone.
                if (w.size() < 2 || (w[0] != '+' && w[0] != '-')) fail(l.number, "a right is +NAME or -NAME");
                bool on = w[0] == '+';
                std::string word = w.substr(1);
                // Maps each word to the setter it calls, so a new right needs only a new row here.
                // The setters return nothing, so there is no status to check. Rights are applied
                // from left to right, and of "+readpublic -readpublic" the last one counts.
                static const std::map<std::string, void (VkACLEntry::*)(bool)> rights = {
                    {"createdocuments", &VkACLEntry::SetCanCreateDocuments},
                    {"deletedocuments", &VkACLEntry::SetCanDeleteDocuments},
                    {"personalagents", &VkACLEntry::SetCanCreatePersonalAgents},
                    {"personalviews", &VkACLEntry::SetCanCreatePersonalViews},
                    {"sharedviews", &VkACLEntry::SetCanCreateSharedViews},
                    {"scriptagents", &VkACLEntry::SetCanCreateScriptAgents},
                    {"readpublic", &VkACLEntry::SetCanReadPublicDocuments},
                    {"writepublic", &VkACLEntry::SetCanWritePublicDocuments},
                };
                auto it = rights.find(word);
                if (it == rights.end()) fail(l.number, "unknown right '" + word + "'");
                (e.*(it->second))(on);
            }
    }

    // One parsed item line, ready to be stored. Either type and data describe the value, or
    // attachment names a file and data stays empty.
    struct Item {
        std::string name;
        std::uint16_t type = 0;
        // The default for a line without flags. A list of flags replaces it.
        std::uint16_t flags = ZITEM_SUMMARY;
        // The value's bytes without the type word, which is passed separately. They may include
        // zero bytes, so the size counts and not a terminator.
        std::string data;
        std::string attachment;  // a file to attach instead
    };

    // Returns the compiled bytes as a string of their own, independent of the memory the compiler
    // handed out.
    std::string compile(int line, const std::string& source) const {
        ZMEMHANDLE h = 0;
        // d takes four results of the call that are not used here.
        std::uint16_t len = 0, d = 0;
        ZSTATUS err = 0;
        ZSTATUS s = zphFormulaCompile(nullptr, 0, source.data(), static_cast<std::uint16_t>(source.size()), &h, &len,
                                      &err, &d, &d, &d, &d);
        if (s) fail(line, "formula '" + source + "' does not compile (" + hex(s ? s : err) + ")");
        // The result arrives as a memory handle that has to be locked for reading, then unlocked
        // and freed. The bytes are copied while the lock is held.
        auto* p = static_cast<const char*>(zphMemLock(h));
        std::string out(p, len);
        zphMemUnlock(h);
        zphMemFree(h);
        return out;
    }

    static std::string unescape(const std::string& s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Only these two pairs are escapes. A backslash before another character, or at the
            // very end, is kept as it is.
            if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == '\\')) {
                // Both characters are consumed together, so two backslashes followed by n give a
                // backslash and an n, not a line break.
                out += s[++i] == 'n' ? '\0' : '\\';  // the stored line break is a zero byte
            } else {
                out += s[i];
            }
        }
        return out;
    }

    // Takes what strtod takes, "1e3" included, provided nothing follows the number.
    double number(int line, const std::string& text) const {
        char* end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        // strtod leaves end at the first character it could not use, so "12x" stops at the x. For
        // an empty text end already points at the terminator, hence the separate test.
        if (text.empty() || *end) fail(line, "'" + text + "' is no number");
        return v;
    }

    // Only the shape is checked by sscanf. Six conversions are wanted; a character after the
    // seconds, as in "12:00:00Z", fills tail, makes it seven and is refused.
    ZTIME time(int line, const std::string& text) const {
        ZTIMEFIELDS f{};
        char tail = 0;
        if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second,
                        &tail) != 6)
            fail(line, "'" + text + "' is no time (YYYY-MM-DD HH:MM:SS, UTC)");
        ZTIME t{};
        // Catches values of the right shape that are no real date, such as month 13.
        if (zphTimeFromFields(&f, &t)) fail(line, "'" + text + "' is no valid time");
        return t;
    }

    // A list of single values and ranges ("a .. b"): the counts, the singles, the pairs.
    template <typename T>
    std::string rangeList(int line, const std::string& text, const std::function<T(const std::string&)>& value) const {
        // pairs holds both ends of each range one after the other, so it has two elements for each
        // range. "1 | 3 .. 5" gives the singles 1 and the pairs 3, 5. As numbers that is 01 00 01
        // 00 and then three doubles, 28 bytes in all.
        std::vector<T> singles, pairs;
        for (const std::string& e : splitOn(text, '|')) {
            std::size_t dots = e.find("..");
            // A single dot does not match, so 1.5 remains a single value.
            if (dots == std::string::npos) {
                singles.push_back(value(e));
            } else {
                pairs.push_back(value(trim(e.substr(0, dots))));
                pairs.push_back(value(trim(e.substr(dots + 2))));
            }
        }
        // Both counts are stored in 16 bits.
        if (singles.size() > 0xFFFF || pairs.size() / 2 > 0xFFFF) fail(line, "too many entries");
        std::string out;
        put16(out, static_cast<std::uint16_t>(singles.size()));
        put16(out, static_cast<std::uint16_t>(pairs.size() / 2));
        // The singles come first whatever their place in the text, so "3 .. 5 | 1" stores the same
        // bytes as "1 | 3 .. 5".
        for (const T& v : singles) putRaw(out, v);
        for (const T& v : pairs) putRaw(out, v);
        return out;
    }

    // Returns 0 for an unknown name, so a flag added to the table must have a value other than 0.
    static std::uint16_t flagBit(const std::string& name) {
        static const std::map<std::string, std::uint16_t> bits = {
            {"summary", ZITEM_SUMMARY},         {"sign", ZITEM_SIGN},       {"names", ZITEM_NAMES},
            {"readers", ZITEM_READERS},         {"authors", ZITEM_AUTHORS}, {"protected", ZITEM_PROTECTED},
            {"placeholder", ZITEM_PLACEHOLDER},
        };
        auto it = bits.find(name);
        return it == bits.end() ? 0 : it->second;
    }

    // NAME TYPE[,FLAG...] VALUE
    Item item(const Line& l) const {
        Item it;
        it.name = l.keyword;
        // The type word ends at the first white space, so flags are written without spaces, as in
        // "text,sign,summary". In "text, sign" the flag after the comma is empty and is refused.
        auto [typeWord, value] = split1(l.rest);
        std::vector<std::string> parts = splitOn(typeWord, ',');
        if (parts.size() > 1) {
            // Naming a flag drops the default: "text,names" stores an item without the summary
            // flag, and "text,names,summary" keeps it.
            it.flags = 0;
            for (std::size_t i = 1; i < parts.size(); ++i) {
                std::uint16_t bit = flagBit(parts[i]);
                if (!bit) fail(l.number, "unknown item flag '" + parts[i] + "'");
                it.flags |= bit;
            }
        }
        const std::string& type = parts[0];
        int n = l.number;
        if (type == "text") {
            it.type = ZTYPE_TEXT;
            it.data = unescape(value);
        } else if (type == "textlist") {
            it.type = ZTYPE_TEXT_LIST;
            std::vector<std::string> entries = splitOn(value, '|');
            if (entries.size() > 0xFFFF) fail(n, "too many entries");
            put16(it.data, static_cast<std::uint16_t>(entries.size()));
            // Collected apart because the lengths of the entries come before the first text. "ab |
            // c" gives 02 00, then 02 00 01 00, then "abc".
            std::string texts;
            for (const std::string& e : entries) {
                std::string t = unescape(e);
                if (t.size() > 0xFFFF) fail(n, "an entry is too long");
                put16(it.data, static_cast<std::uint16_t>(t.size()));
                texts += t;
            }
            it.data += texts;
        } else if (type == "number") {
            it.type = ZTYPE_NUMBER;
            // The bare bytes of the double, with no count in front, unlike "numbers".
            putRaw(it.data, number(n, value));
        } else if (type == "numbers") {
            it.type = ZTYPE_NUMBER_RANGE;
            // The lambda adds the line number, which rangeList does not pass to value.
            it.data = rangeList<double>(n, value, [&](const std::string& t) { return number(n, t); });
        } else if (type == "time") {
            it.type = ZTYPE_TIME;
            putRaw(it.data, time(n, value));
        } else if (type == "times") {
            it.type = ZTYPE_TIME_RANGE;
            it.data = rangeList<ZTIME>(n, value, [&](const std::string& t) { return time(n, t); });
        } else if (type == "formula") {
            it.type = ZTYPE_FORMULA;
            it.data = compile(n, value);
        } else if (type == "raw") {
            auto [typeText, hexText] = split1(value);
            char* end = nullptr;
            // Base 0 lets the type be written in decimal or, with 0x, in hexadecimal. "-1" wraps
            // to a huge value and fails the range test below.
            unsigned long t = std::strtoul(typeText.c_str(), &end, 0);
            if (typeText.empty() || *end || t > 0xFFFF) fail(n, "raw needs a data type word and hexadecimal bytes");
            it.type = static_cast<std::uint16_t>(t);
            // White space between the digits is allowed, so "01 02 00 FF" and "010200FF" are the
            // same four bytes.
            std::string digits;
            for (char c : hexText)
                if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
            // Two digits make a byte, so "ABC" is refused. As only hexadecimal digits get past
            // this test, the stoi below cannot throw.
            if (digits.size() % 2 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                fail(n, "'" + hexText + "' is no hexadecimal byte string");
            for (std::size_t i = 0; i < digits.size(); i += 2)
                it.data += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
        } else if (type == "none") {
            it.type = ZTYPE_NONE;
            if (!value.empty()) fail(n, "an item of type none has no value");
        } else if (type == "file") {
            if (it.name != "$FILE" || value.empty()) fail(n, "a file is attached as '$FILE file PATH'");
            // A relative path counts from the description's folder, so the build does not depend
            // on the working directory.
            it.attachment = value[0] == '/' ? value : dir_ + "/" + value;
        } else {
            fail(n, "unknown item type '" + type + "'");
        }
        return it;
    }

    // Works on a note handle of the C interface, which no object closes, so each way out after the
    // create has to close it.
    std::uint32_t form(const std::vector<Line>& body) {
        ZNOTEHANDLE note = 0;
        check(0, "form create", zphNoteCreate(db_.GetDatabaseHandle(), &note));
        std::uint16_t cls = ZNOTE_CLASS_FORM;
        // s keeps the first failure. Later appends and the update are then skipped, and the check
        // at the end reports it.
        VKSTATUS s = zphNoteSetHeader(note, ZNOTE_FIELD_CLASS, &cls);
        // The last body line read, which is the line a store failure is reported with; 0 when the
        // form has no lines.
        int line = 0;
        try {
            for (const Line& l : body) {
                line = l.number;
                Item it = item(l);
                if (!it.attachment.empty()) fail(line, "a form takes no attachment");
                if (s == 0)
                    s = zphItemAppend(note, it.flags, it.name.data(), static_cast<std::uint16_t>(it.name.size()),
                                      it.type, it.data.data(), static_cast<std::uint32_t>(it.data.size()));
            }
        } catch (...) {
            // item() and fail() throw on a faulty line, and the note would stay open without this.
            zphNoteClose(note);
            throw;
        }
        if (s == 0) s = zphNoteUpdate(note, db_.GetDatabaseBody()->GetUpdateFlags());
        std::uint32_t id = 0;
        // Read after the update and before the close, as it needs the open handle. The status is
        // checked only after the close, so a failed store does not leave the note open.
        zphNoteGetHeader(note, ZNOTE_FIELD_ID, &id);
        zphNoteClose(note);
        check(line, "form store", s);
        return id;
    }

    std::uint32_t view(const Line& head, const std::vector<Line>& body) {
        VkViewFolder view;
        check(head.number, "view " + head.rest, db_.CreateView(gmbcs(head.rest), 0, &view));
        // The index of the next column: the first "column" line fills column 0, the second column
        // 1.
        std::uint32_t columns = 0;
        for (const Line& l : body) {
            if (l.keyword == "selection") {
                check(l.number, "selection", view.SetSelectionFormula(VkFormula(gmbcs(l.rest))));
            } else if (l.keyword == "alias") {
                check(l.number, "alias", view.SetAlias(gmbcs(l.rest)));
            } else if (l.keyword == "column") {
                std::vector<std::string> f = splitOn(l.rest, '|');
                // Each '|' separates fields, so a column formula cannot contain one: "= A | B |
                // Title" has three fields and is refused. The first field must not be empty
                // because its first character is read below.
                if (f.size() != 2 || f[0].empty()) fail(l.number, "a column is ITEM | TITLE or = FORMULA | TITLE");
                check(l.number, "column", view.AppendColumns(1));
                VkVFColumn column;
                check(l.number, "column", view.GetColumn(columns++, &column));
                // "= Qty * 2 | Total" sets the formula "Qty * 2". Without the equals sign the
                // field is taken as an item name.
                if (f[0][0] == '=')
                    check(l.number, "column formula", column.SetFormula(VkFormula(gmbcs(trim(f[0].substr(1))))));
                else check(l.number, "column item", column.SetItemName(gmbcs(f[0])));
                check(l.number, "column title", column.SetTitle(gmbcs(f[1])));
            } else {
                fail(l.number, "unknown view line '" + l.keyword + "'");
            }
        }
        check(head.number, "view save", view.Save());
        // The ID is taken after the save and before the close.
        std::uint32_t id = view.GetNoteID();
        view.Close();
        return id;
    }

    std::uint32_t document(const std::string& label, const std::vector<Line>& body) {
        VkDocument doc;
        check(0, "document create", db_.CreateDocument(&doc));
        int line = 0;
        for (const Line& l : body) {
            line = l.number;
            if (l.keyword == "parent") {
                // A document is entered only after its own save, so a parent has to stand further
                // up in the description, and a document cannot name itself.
                auto it = parents_.find(l.rest);
                if (it == parents_.end()) fail(line, "no earlier document '" + l.rest + "'");
                std::string ref;
                // The reference is a list with one entry: the count 1 as 01 00, then the bytes of
                // the parent's universal ID.
                put16(ref, 1);
                putRaw(ref, it->second);
                check(line, "parent",
                      doc.CreateItem(gmbcs("$REF"), ZTYPE_NOTEREF_LIST, ref.data(),
                                     static_cast<std::uint32_t>(ref.size()), ZITEM_SUMMARY, VkNoteBody::kAppend,
                                     nullptr));
                continue;
            }
            Item it = item(l);
            // The item's own name is not needed here, since item() accepts a file under the name
            // $FILE only.
            if (!it.attachment.empty()) {
                check(line, "attach " + it.attachment, doc.CreateAttachment(gmbcs(it.attachment), nullptr));
                continue;
            }
            check(line, "item " + it.name,
                  doc.CreateItem(gmbcs(it.name), it.type, it.data.data(), static_cast<std::uint32_t>(it.data.size()),
                                 it.flags, VkNoteBody::kAppend, nullptr));
        }
        check(line, "document save", doc.Save());
        std::uint32_t id = doc.GetNoteID();
        // Recorded for later "parent" lines. If there is no originator ID the label stays out, and
        // a reply that names it is refused.
        if (const ZOID* oid = doc.GetOriginatorID()) parents_[label] = oid->unid;
        doc.Close();
        return id;
    }

    std::string file_;
    std::string dir_;
    VkDatabase db_;
    Sample sample_;
    std::map<std::string, ZUNID> parents_;  // saved documents' universal IDs, for "parent"
};

}  // namespace

Sample build(const std::string& home, const std::string& description, bool replace,
             const std::function<void(std::uint32_t, std::uint32_t)>& progress) {
    // A new Builder for each call, so no names or parents carry over from one build to the next.
    Builder builder(description);
    return builder.run(home, replace, progress);
}

}  // namespace gwsample
