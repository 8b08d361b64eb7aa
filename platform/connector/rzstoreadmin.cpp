/*
 * Creates and fills SQLite repository stores and keeps the registry, a tab-separated text that
 * maps data source names to store files. A set-up file is first parsed into sections in memory;
 * for each datasource section a store is then created and filled from the other sections in one
 * transaction, and after that its registry line is written. Every add checks names and duplicates
 * with its own lookups, so callers get a specific rzerr id instead of a bare constraint failure.
 * The adds look up what they refer to by name, so groups must precede members, privilege sets must
 * precede access control lists, and lists and part types must precede the item types that use
 * them.
 */
#include "platform/connector/rzstoreadmin.h"

#include "platform/connector/store.h"
#include "platform/fileio/replacefile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace rzimpl;

namespace rzadmin {

namespace {

// Text made only of blanks gives an empty string, which the callers test for.
std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Pieces are trimmed and empty ones dropped, so "G1, ,G2" gives two pieces. Callers that count
// fields rely on this: "Attr :" split at the colon has one field, not two.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, sep)) {
        part = trim(part);
        if (!part.empty()) out.push_back(part);
    }
    return out;
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Only the first dot separates group from attribute; whatever follows it, further dots included,
// is checked as one name.
void checkAttributeName(const std::string& full) {
    std::size_t dot = full.find('.');
    bool ok = dot == std::string::npos
                  ? validAttributeName(full)
                  : validAttributeName(full.substr(0, dot)) && validAttributeName(full.substr(dot + 1));
    if (!ok) RZ_RAISE(rzerr::kInvalidName, "invalid attribute name \"" + full + "\"");
}

// The comparison is exact, so "Yes" counts as no, and so does the empty text that a missing key
// gives.
bool yes(const std::string& v) { return v == "yes" || v == "true" || v == "1"; }

}  // namespace

// "text 1000" gives value type 1 and length 1000, and plain "text" gives length 254. A length that
// is not a number becomes 0 through atoi and is refused. The other types keep length 0, and words
// after the ones used here are ignored.
AttributeSpec parseAttribute(const std::string& name, const std::string& typeText) {
    AttributeSpec a;
    a.name = trim(name);
    checkAttributeName(a.name);
    std::vector<std::string> w = words(typeText);
    if (w.empty()) RZ_RAISE(rzerr::kBadValue, "attribute " + a.name + " has no type");
    if (w[0] == "text") {
        a.valueType = 1;
        a.length = w.size() > 1 ? std::atoi(w[1].c_str()) : 254;
        if (a.length <= 0) RZ_RAISE(rzerr::kBadValue, "attribute " + a.name + " needs a length above 0");
    } else if (w[0] == "short") {
        a.valueType = 2;
    } else if (w[0] == "long") {
        a.valueType = 3;
    } else if (w[0] == "timestamp") {
        a.valueType = 4;
    } else {
        RZ_RAISE(rzerr::kBadValue, "attribute " + a.name + ": unknown type \"" + w[0] + "\"");
    }
    return a;
}

// ---------------------------------------------------------------- Store

Store::Store(const std::string& path, bool create) {
    // This comes before openStore(), so a refused create has opened nothing that would need
    // closing.
    if (create && std::filesystem::exists(path))
        RZ_RAISE(rzerr::kDuplicateName, "store file " + path + " already exists");
    db_ = openStore(path, 10000, create);
    try {
        if (create) createSchema(db_);
        else if (!isStore(db_)) RZ_RAISE(rzerr::kDataSourceUnknown, path + " is not a store");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle has to
        // be closed here.
        closeStore(db_);
        throw;
    }
}

Store::~Store() { closeStore(db_); }

// IMMEDIATE takes SQLite's write lock now, so a store that another writer holds fails here and not
// halfway through the adds. SQLite does not nest transactions, so a second begin() before commit()
// fails. addAcl() and addItemType() write several rows; a caller that needs all or none of them
// wraps the call in begin() and commit(), as fill() does.
void Store::begin() {
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        storageFailure(db_, sqlite3_errcode(db_), "begin", __FILE__, __func__, __LINE__);
}

// There is no matching rollback method: when an exception skips this call, SQLite drops the open
// transaction as the connection closes.
void Store::commit() {
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        storageFailure(db_, sqlite3_errcode(db_), "commit", __FILE__, __func__, __LINE__);
}

// The statement must take the name as ?1 and return the number in its first column. The caller
// picks the error id and the noun, so one helper serves users, groups, lists and sets;
// addItemType() also calls it just to prove that a list exists.
std::int64_t Store::idOf(const char* sql, const std::string& name, std::uint32_t missingError,
                         const std::string& what) {
    Stmt q(db_, sql);
    q.bind(1, name);
    if (!q.step()) RZ_RAISE(missingError, what + " " + name + " not found");
    return q.integer(0);
}

void Store::addUser(const std::string& name, const std::string& password, bool admin, bool disabled,
                    std::int32_t iterations, const std::string& description) {
    if (!validPrincipalName(name)) RZ_RAISE(rzerr::kInvalidName, "invalid user id \"" + name + "\"");
    Stmt q(db_, "SELECT 1 FROM users WHERE name = ?1");
    q.bind(1, name);
    if (q.step()) RZ_RAISE(rzerr::kDuplicateName, "user " + name + " already exists");
    // The count is settled before hashing because the row must hold the very count the hash was
    // made with; hash, salt and count are only usable together.
    if (iterations <= 0) iterations = DEFAULT_HASH_ITERATIONS;
    std::string salt = randomSalt();
    Stmt(db_,
         "INSERT INTO users(name, hash, salt, iterations, disabled, admin, description) "
         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, name)
        .bindBlob(2, hashPassword(password, salt, iterations))
        .bindBlob(3, salt)
        .bind(4, static_cast<std::int64_t>(iterations))
        .bind(5, static_cast<std::int64_t>(disabled))
        .bind(6, static_cast<std::int64_t>(admin))
        .bind(7, description)
        .run();
}

// All three values change in one UPDATE, since a hash left beside an old salt or count could never
// match again. A count of 0 or less selects the default; it does not keep the user's previous
// count.
void Store::setPassword(const std::string& name, const std::string& password, std::int32_t iterations) {
    std::int64_t id = idOf("SELECT id FROM users WHERE name = ?1", name, rzerr::kUserNotFound, "user");
    if (iterations <= 0) iterations = DEFAULT_HASH_ITERATIONS;
    std::string salt = randomSalt();
    Stmt(db_, "UPDATE users SET hash = ?1, salt = ?2, iterations = ?3 WHERE id = ?4")
        .bindBlob(1, hashPassword(password, salt, iterations))
        .bindBlob(2, salt)
        .bind(3, static_cast<std::int64_t>(iterations))
        .bind(4, id)
        .run();
}

// The name is looked up among groups only, so a user of the same name does not block it.
void Store::addGroup(const std::string& name, const std::string& description) {
    if (!validPrincipalName(name)) RZ_RAISE(rzerr::kInvalidName, "invalid group name \"" + name + "\"");
    Stmt q(db_, "SELECT 1 FROM groups WHERE name = ?1");
    q.bind(1, name);
    if (q.step()) RZ_RAISE(rzerr::kDuplicateName, "group " + name + " already exists");
    Stmt(db_, "INSERT INTO groups(name, description) VALUES(?1, ?2)").bind(1, name).bind(2, description).run();
}

// A missing group raises kUserNotFound just like a missing user; only the text tells them apart.
// OR IGNORE lets a pair that the table rejects as a duplicate pass without an error.
void Store::addMember(const std::string& user, const std::string& group) {
    std::int64_t u = idOf("SELECT id FROM users WHERE name = ?1", user, rzerr::kUserNotFound, "user");
    std::int64_t g = idOf("SELECT id FROM groups WHERE name = ?1", group, rzerr::kUserNotFound, "group");
    Stmt(db_, "INSERT OR IGNORE INTO members(user_id, group_id) VALUES(?1, ?2)").bind(1, u).bind(2, g).run();
}

void Store::addPrivilegeSet(const std::string& name, const std::vector<std::string>& privileges,
                            const std::string& description) {
    if (!validAclName(name)) RZ_RAISE(rzerr::kInvalidName, "invalid privilege set name \"" + name + "\"");
    // All names are checked before the first insert, so an unknown privilege leaves no partly
    // filled set behind.
    for (const auto& p : privileges)
        if (!privilegeByName(p)) RZ_RAISE(rzerr::kUnknownPrivilege, "unknown privilege \"" + p + "\"");
    Stmt q(db_, "SELECT 1 FROM privsets WHERE name = ?1");
    q.bind(1, name);
    if (q.step()) RZ_RAISE(rzerr::kDuplicateName, "privilege set " + name + " already exists");
    Stmt(db_, "INSERT INTO privsets(name, description) VALUES(?1, ?2)").bind(1, name).bind(2, description).run();
    // The row id must be read now, because the inserts below change what SQLite reports as the
    // last one.
    std::int64_t code = sqlite3_last_insert_rowid(db_);
    // Positions start at 1 and keep the caller's order. The number advances even when OR IGNORE
    // skips a row, so gaps are possible.
    std::int64_t position = 1;
    for (const auto& p : privileges)
        Stmt(db_, "INSERT OR IGNORE INTO privset_privs(code, position, name) VALUES(?1, ?2, ?3)")
            .bind(1, code)
            .bind(2, position++)
            .bind(3, p)
            .run();
}

void Store::addAcl(const std::string& name, const std::vector<EntrySpec>& entries, const std::string& description) {
    if (!validAclName(name)) RZ_RAISE(rzerr::kInvalidName, "invalid access control list name \"" + name + "\"");
    Stmt q(db_, "SELECT 1 FROM acls WHERE name = ?1");
    q.bind(1, name);
    if (q.step()) RZ_RAISE(rzerr::kDuplicateName, "access control list " + name + " already exists");
    Stmt(db_, "INSERT INTO acls(name, description) VALUES(?1, ?2)").bind(1, name).bind(2, description).run();
    std::int64_t code = sqlite3_last_insert_rowid(db_);
    std::int64_t position = 1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntrySpec& e = entries[i];
        // These numbers match entryKind(); 2 is not a valid kind.
        if (e.kind != 0 && e.kind != 1 && e.kind != 3)
            RZ_RAISE(rzerr::kBadValue, "entry kind must be user, group or public");
        // Each entry is compared with those before it, by kind and by name without regard to case.
        // "user JOE" followed by "user joe" is refused, while "user JOE" and "group JOE" may stand
        // together. The name itself is not looked up among users or groups.
        for (std::size_t j = 0; j < i; ++j)
            if (entries[j].kind == e.kind && sameNoCase(entries[j].name, e.name))
                RZ_RAISE(rzerr::kDuplicateAclEntry, "entry " + e.name + " twice in " + name);
        // The entry stores the set's code, not its name, so the set must already be in the store.
        std::int64_t set = idOf("SELECT code FROM privsets WHERE name = ?1", e.privilegeSet,
                                rzerr::kPrivilegeSetNotFound, "privilege set");
        Stmt(db_, "INSERT INTO acl_entries(acl_code, position, name, kind, privset_code) VALUES(?1, ?2, ?3, ?4, ?5)")
            .bind(1, code)
            .bind(2, position++)
            .bind(3, e.name)
            .bind(4, static_cast<std::int64_t>(e.kind))
            .bind(5, set)
            .run();
    }
}

void Store::addItemType(const ItemTypeSpec& spec) {
    if (!validTypeName(spec.name)) RZ_RAISE(rzerr::kInvalidName, "invalid item type name \"" + spec.name + "\"");
    if (spec.classification < 1 || spec.classification > 3)
        RZ_RAISE(rzerr::kBadValue, "classification must be 1, 2 or 3");
    // Item types and component types share one set of names, so both tables are searched.
    Stmt q(db_, "SELECT 1 FROM itemtypes WHERE name = ?1 UNION SELECT 1 FROM components WHERE name = ?1");
    q.bind(1, spec.name);
    if (q.step()) RZ_RAISE(rzerr::kDuplicateName, "type " + spec.name + " already exists");
    std::int64_t acl =
        idOf("SELECT code FROM acls WHERE name = ?1", spec.acl, rzerr::kAclNotFound, "access control list");
    Stmt(db_, "INSERT INTO itemtypes(name, classification, acl_code, description) VALUES(?1, ?2, ?3, ?4)")
        .bind(1, spec.name)
        .bind(2, static_cast<std::int64_t>(spec.classification))
        .bind(3, acl)
        .bind(4, spec.description)
        .run();
    // Kept for the attribute, relation and component rows; each later insert moves SQLite's last
    // row id.
    std::int64_t type = sqlite3_last_insert_rowid(db_);

    // Serves both the item type's own attributes, stored with component 0, and those of each
    // component. Positions and the duplicate check start afresh on each call, so a component may
    // reuse an attribute name of its item type.
    auto addAttributes = [&](const std::vector<AttributeSpec>& attrs, std::int64_t component) {
        std::vector<std::string> seen;
        std::int64_t position = 1;
        for (const auto& a : attrs) {
            checkAttributeName(a.name);
            // The full name is compared, so "A.Name" and "B.Name" can both exist, and differences
            // in case count.
            for (const auto& s : seen)
                if (s == a.name) RZ_RAISE(rzerr::kDuplicateName, "attribute " + a.name + " twice in " + spec.name);
            seen.push_back(a.name);
            // The name is stored in two columns: "Grp.WendraID" becomes group "Grp" and name
            // "WendraID", while "Attr" gets an empty group.
            std::size_t dot = a.name.find('.');
            Stmt(db_,
                 "INSERT INTO attributes(itemtype_id, component_id, position, grp, name, valuetype, length) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
                .bind(1, type)
                .bind(2, component)
                .bind(3, position++)
                .bind(4, dot == std::string::npos ? std::string() : a.name.substr(0, dot))
                .bind(5, dot == std::string::npos ? a.name : a.name.substr(dot + 1))
                .bind(6, static_cast<std::int64_t>(a.valueType))
                .bind(7, static_cast<std::int64_t>(a.length))
                .run();
        }
    };
    addAttributes(spec.attributes, 0);

    std::int64_t position = 1;
    for (const auto& r : spec.relations) {
        // Checked inside the loop, so a plain or part type passes as long as it lists no parts.
        if (spec.classification != 2) RZ_RAISE(rzerr::kBadValue, "only document item types hold parts: " + spec.name);
        Stmt p(db_, "SELECT id, classification FROM itemtypes WHERE name = ?1");
        p.bind(1, r.partType);
        // The class is read only when a row was found. A type that exists but is not of class 3 is
        // reported as not found too.
        if (!p.step() || p.integer(1) != 3)
            RZ_RAISE(rzerr::kItemTypeNotFound, "part type " + r.partType + " not found");
        // The word DEFAULTACL is stored as it stands, without a lookup. Any other name must exist,
        // but its code is discarded because the relation keeps the name.
        if (r.defaultAcl != "DEFAULTACL")
            idOf("SELECT code FROM acls WHERE name = ?1", r.defaultAcl, rzerr::kAclNotFound, "access control list");
        Stmt(db_, "INSERT INTO relations(itemtype_id, position, parttype_id, default_acl) VALUES(?1, ?2, ?3, ?4)")
            .bind(1, type)
            .bind(2, position++)
            .bind(3, p.integer(0))
            .bind(4, r.defaultAcl)
            .run();
    }
    // Components are numbered from 1 on their own, independent of the relations.
    position = 1;
    for (const auto& c : spec.components) {
        if (!validTypeName(c.name)) RZ_RAISE(rzerr::kInvalidName, "invalid component type name \"" + c.name + "\"");
        // Rows inserted earlier in this call are visible here, so this also catches a component
        // listed twice or named like its own item type.
        Stmt dup(db_, "SELECT 1 FROM itemtypes WHERE name = ?1 UNION SELECT 1 FROM components WHERE name = ?1");
        dup.bind(1, c.name);
        if (dup.step()) RZ_RAISE(rzerr::kDuplicateName, "type " + c.name + " already exists");
        Stmt(db_, "INSERT INTO components(itemtype_id, position, name) VALUES(?1, ?2, ?3)")
            .bind(1, type)
            .bind(2, position++)
            .bind(3, c.name)
            .run();
        // The component's row id is taken as an argument, before the attribute inserts inside the
        // call can change it.
        addAttributes(c.attributes, sqlite3_last_insert_rowid(db_));
    }
    // Connections keep the types they read until this count moves.
    Stmt(db_, "INSERT INTO meta(key, value) VALUES('types', 1) ON CONFLICT(key) DO UPDATE SET value = value + 1").run();
}

// Requires 1 to 128 characters and a slash. Suffixes are stored as one text with ASCII letters
// lowered, so "TXT,Log" becomes "txt,log"; the list is neither split nor trimmed.
void Store::addMimeType(const std::string& mimeType, const std::string& suffixes) {
    if (mimeType.empty() || mimeType.size() > 128 || mimeType.find('/') == std::string::npos)
        RZ_RAISE(rzerr::kInvalidName, "invalid MIME type \"" + mimeType + "\"");
    std::string lower = suffixes;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    Stmt q(db_, "SELECT 1 FROM mimetypes WHERE mimetype = ?1");
    q.bind(1, mimeType);
    if (q.step()) RZ_RAISE(rzerr::kDuplicateName, "MIME type " + mimeType + " already exists");
    Stmt(db_, "INSERT INTO mimetypes(mimetype, suffixes) VALUES(?1, ?2)").bind(1, mimeType).bind(2, lower).run();
}

// ---------------------------------------------------------------- registry

std::string registryPath() { return registryFile(); }

// "/a/registry" gives "/a"; a path without a slash means the current directory.
std::string registryFolder() {
    std::string file = registryFile();
    std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

// Rewrites the whole registry: other lines, comments included, are carried over in order, a line
// of the same name is dropped, and the new one goes last. A replaced data source therefore moves
// to the end.
void registerDataSource(const std::string& name, const std::string& storeFile, std::int32_t lockWaitMs) {
    bool ok = !name.empty() && name.size() <= 32;
    // The permitted characters exclude the tab and line break that structure the file, and "#",
    // which would turn the entry into a comment.
    for (char c : name)
        ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
    if (!ok) RZ_RAISE(rzerr::kInvalidName, "invalid data source name \"" + name + "\"");
    std::string file = registryFile();
    std::vector<std::string> lines;
    {
        // A missing file simply yields no lines, so the first registration starts a new registry.
        // The inner block closes the stream before the file is replaced.
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            std::string first = line.substr(0, line.find('\t'));
            // Names match without regard to case, so registering "srva" replaces "SRVA".
            if (!line.empty() && line[0] != '#' && sameNoCase(first, name)) continue;
            lines.push_back(line);
        }
    }
    lines.push_back(name + "\t" + storeFile + "\t" + std::to_string(lockWaitMs));
    std::error_code ec;
    // The error code is not examined here; a folder that could not be made shows up as the write
    // failure below.
    std::filesystem::create_directories(registryFolder(), ec);
    std::string text;
    // The heading is added only when the first kept line does not start with "# ", so repeated
    // registrations do not pile up headings.
    if (lines.empty() || lines.front().rfind("# ", 0) != 0) text += "# data source\tstore file\tlock wait (ms)\n";
    for (const auto& l : lines) text += l + "\n";
    // The list names every store: its owner's only, like the installation's other secrets.
    std::string error;
    if (!pvo::fileio::replaceFile(file, text, 0600, &error))
        RZ_RAISE(rzerr::kClientFileUnreadable, "cannot write registry " + file + ": " + error);
}

std::vector<std::pair<std::string, std::string>> registeredDataSources() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& d : readRegistry()) out.emplace_back(d.name, d.path);
    return out;
}

// Ignores case as registerDataSource() does, so a name finds the entry it would replace.
std::string storePathOf(const std::string& dataSource) {
    for (const auto& d : readRegistry())
        if (sameNoCase(d.name, dataSource)) return d.path;
    RZ_RAISE(rzerr::kDataSourceUnknown, "data source " + dataSource + " is not in the registry " + registryFile());
}

// ---------------------------------------------------------------- set-up files

namespace {

// One bracketed section of a set-up file. The values keep file order and repeated keys, which
// lists such as "entry" and "attribute" need; line is that of the header, for error texts.
struct Section {
    std::string kind, name;
    int line = 0;
    std::vector<std::pair<std::string, std::string>> values;
    // Returns the first match. The fallback applies only when the key is absent: "class =" gives
    // empty text, not "plain", and classification() then refuses it.
    std::string get(const std::string& key, const std::string& fallback = "") const {
        for (const auto& [k, v] : values)
            if (k == key) return v;
        return fallback;
    }
    std::vector<std::string> all(const std::string& key) const {
        std::vector<std::string> out;
        for (const auto& [k, v] : values)
            if (k == key) out.push_back(v);
        return out;
    }
};

// Checks only the form of the lines; section kinds and keys are judged later, by fill() and
// itemTypeOf().
std::vector<Section> readSetup(const std::string& path) {
    std::ifstream in(path);
    if (!in) RZ_RAISE(rzerr::kClientFileUnreadable, "cannot read set-up file " + path);
    std::vector<Section> out;
    std::string line;
    int number = 0;
    // Captures the counter by reference, so each message names the line being read at that moment.
    auto where = [&] { return path + ":" + std::to_string(number) + ": "; };
    while (std::getline(in, line)) {
        ++number;
        std::string t = trim(line);
        // "#" counts only as the first character after blanks; later in a line it is part of the
        // value.
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            // A lone "[" fails this test as well, so at least two characters are left for the
            // substr() below.
            if (t.back() != ']') RZ_RAISE(rzerr::kBadValue, where() + "a section line ends with \"]\"");
            std::string inner = trim(t.substr(1, t.size() - 2));
            // "[privset PvoReadPS]" splits at the first blank into kind "privset" and name
            // "PvoReadPS". The text is already trimmed, so a blank found here guarantees a name
            // after it.
            std::size_t sp = inner.find_first_of(" \t");
            if (sp == std::string::npos) RZ_RAISE(rzerr::kBadValue, where() + "a section needs a kind and a name");
            Section s;
            s.kind = inner.substr(0, sp);
            s.name = trim(inner.substr(sp));
            s.line = number;
            out.push_back(s);
            continue;
        }
        // Only the first "=" separates, so a value, such as a password, may contain more of them.
        std::size_t eq = t.find('=');
        if (eq == std::string::npos) RZ_RAISE(rzerr::kBadValue, where() + "expected \"key = value\"");
        if (out.empty()) RZ_RAISE(rzerr::kBadValue, where() + "a value outside any section");
        out.back().values.emplace_back(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
    }
    return out;
}

std::int16_t entryKind(const std::string& word, const std::string& where) {
    if (word == "user") return 0;
    if (word == "group") return 1;
    if (word == "public") return 3;
    RZ_RAISE(rzerr::kBadValue, where + "entry kind must be user, group or public, not \"" + word + "\"");
}

std::int16_t classification(const std::string& word, const std::string& where) {
    if (word == "plain" || word == "1") return 1;
    if (word == "document" || word == "2") return 2;
    if (word == "part" || word == "3") return 3;
    RZ_RAISE(rzerr::kBadValue, where + "class must be plain, document or part");
}

// Walks the values in file order, because a component-attribute line attaches to a component
// declared above it. Names and references to other types are left for addItemType() to check.
ItemTypeSpec itemTypeOf(const Section& s, const std::string& where) {
    ItemTypeSpec spec;
    spec.name = s.name;
    spec.acl = s.get("acl");
    spec.description = s.get("description");
    spec.classification = classification(s.get("class", "plain"), where);
    for (const auto& [k, v] : s.values) {
        std::vector<std::string> f = split(v, ':');
        if (k == "attribute") {
            if (f.size() != 2) RZ_RAISE(rzerr::kBadValue, where + "attribute = <name> : <type>");
            spec.attributes.push_back(parseAttribute(f[0], f[1]));
        } else if (k == "part") {
            if (f.empty() || f.size() > 2) RZ_RAISE(rzerr::kBadValue, where + "part = <part type> [: <default ACL>]");
            spec.relations.push_back(RelationSpec{f[0], f.size() > 1 ? f[1] : "DEFAULTACL"});
        } else if (k == "component") {
            spec.components.push_back(ComponentSpec{v, {}});
        } else if (k == "component-attribute") {
            // "Pvovalue : Pvovalue : text 1024" gives the component, the attribute name and the
            // type text, in that order.
            if (f.size() != 3)
                RZ_RAISE(rzerr::kBadValue, where + "component-attribute = <component> : <name> : <type>");
            bool found = false;
            for (auto& c : spec.components)
                if (c.name == f[0]) {
                    c.attributes.push_back(parseAttribute(f[1], f[2]));
                    found = true;
                }
            if (!found)
                RZ_RAISE(rzerr::kItemTypeNotFound,
                         where + "component " + f[0] + " is not declared before its attributes");
        } else if (k != "acl" && k != "class" && k != "description") {
            // The keys read through get() at the top are exempted in the condition above; a new
            // key has to be added there or it is refused here.
            RZ_RAISE(rzerr::kBadValue, where + "unknown key \"" + k + "\"");
        }
    }
    if (spec.acl.empty()) RZ_RAISE(rzerr::kBadValue, where + "an item type needs an acl");
    return spec;
}

// Loads all sections in one transaction, kind by kind, so their order in the file matters only
// within a kind. The order of the calls below follows the lookups the adds make and must not be
// changed freely.
void fill(Store& store, const std::vector<Section>& sections, const std::string& path, const LoadOptions& options) {
    auto where = [&](const Section& s) { return path + ":" + std::to_string(s.line) + ": "; };
    // Runs f for each section of one kind in file order. A connector exception gains the section's
    // file and line and is rethrown as the same object, so its error id survives.
    auto each = [&](const char* kind, auto&& f) {
        for (const auto& s : sections)
            if (s.kind == kind) {
                try {
                    f(s);
                } catch (RzException& e) {
                    e.addText(where(s) + "in [" + s.kind + " " + s.name + "]");
                    throw;
                }
            }
    };
    store.begin();
    each("group", [&](const Section& s) { store.addGroup(s.name, s.get("description")); });
    each("user", [&](const Section& s) {
        // An option above 0 overrides the file for every user. Otherwise a missing or unreadable
        // number becomes 0, for which addUser() takes its default.
        std::int32_t iterations =
            options.iterations > 0 ? options.iterations : std::atoi(s.get("iterations", "0").c_str());
        store.addUser(s.name, s.get("password"), yes(s.get("admin")), yes(s.get("disabled")), iterations,
                      s.get("description"));
        // The user row was just added and all groups are already loaded, so both lookups can
        // succeed.
        for (const auto& g : split(s.get("groups"), ',')) store.addMember(s.name, g);
    });
    each("privset", [&](const Section& s) {
        store.addPrivilegeSet(s.name, split(s.get("privileges"), ','), s.get("description"));
    });
    each("acl", [&](const Section& s) {
        std::vector<EntrySpec> entries;
        for (const auto& e : s.all("entry")) {
            std::vector<std::string> w = words(e);
            // "public JopPUBLC PvoReadPS" becomes kind 3 with that name and set. Public entries
            // need a name too, and a name containing blanks cannot be written here.
            if (w.size() != 3)
                RZ_RAISE(rzerr::kBadValue, where(s) + "entry = <user|group|public> <name> <privilege set>");
            entries.push_back(EntrySpec{entryKind(w[0], where(s)), w[1], w[2]});
        }
        store.addAcl(s.name, entries, s.get("description"));
    });
    // Part types first, so that document types can name them.
    for (bool parts : {true, false})
        each("itemtype", [&](const Section& s) {
            // Every item type is parsed in both passes but added in one. A part gives true == true
            // in the first pass and is added there; a document gives false == true, is skipped,
            // and is added in the second.
            ItemTypeSpec spec = itemTypeOf(s, where(s));
            if ((spec.classification == 3) == parts) store.addItemType(spec);
        });
    each("mimetype", [&](const Section& s) { store.addMimeType(s.name, s.get("suffixes")); });
    // Runs before the commit, so a misspelled section kind discards everything loaded so far.
    // "datasource" is in the list because loadSetup() handles it.
    for (const auto& s : sections) {
        static const char* const kinds[] = {"datasource", "group", "user", "privset", "acl", "itemtype", "mimetype"};
        bool known = false;
        for (const char* k : kinds) known = known || s.kind == k;
        if (!known) RZ_RAISE(rzerr::kBadValue, where(s) + "unknown section kind \"" + s.kind + "\"");
    }
    store.commit();
}

// "-wal" and "-shm" are SQLite's write-ahead log and shared memory files; they belong to one
// database file and must not be left for a new one of the same name. The error code absorbs files
// that are not there.
void removeStoreFiles(const std::string& file) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix, ec);
}

}  // namespace

std::vector<std::string> loadSetup(const std::string& setupFile, const LoadOptions& options) {
    // Parsing the whole file first means a malformed line stops the set-up before anything on disk
    // is touched.
    std::vector<Section> sections = readSetup(setupFile);
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::create_directories(registryFolder(), ec);
    for (const auto& s : sections) {
        if (s.kind != "datasource") continue;
        // [datasource SRVA] without a file key uses "SRVA.rzdb" in the registry's folder; a path
        // starting with "/" is used as it stands.
        std::string file = s.get("file", s.name + ".rzdb");
        std::string path = file[0] == '/' ? file : registryFolder() + "/" + file;
        std::int32_t wait = std::atoi(s.get("lock-wait", "10000").c_str());
        // Only the exact word "no" skips creation; the data source is then registered without its
        // store being opened or filled.
        if (s.get("create", "yes") != "no") {
            // The old files must go first, because Store refuses to create a file that exists.
            if (options.replace) removeStoreFiles(path);
            try {
                Store store(path, true);
                fill(store, sections, setupFile, options);
            } catch (...) {
                removeStoreFiles(path);
                throw;
            }
        }
        // Reached only after the store has been filled, committed and closed. The registry gets
        // the file as the set-up wrote it, so a relative name stays relative.
        registerDataSource(s.name, file, wait);
        names.push_back(s.name);
    }
    if (names.empty()) RZ_RAISE(rzerr::kBadValue, setupFile + ": no [datasource] section");
    return names;
}

}  // namespace rzadmin
