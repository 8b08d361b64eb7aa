// repoadmin: sets up repository stores (data sources, users, groups, item
// types, ACLs, privilege sets, MIME types), one step at a time or from a
// set-up file.

#include "platform/connector/rzstoreadmin.h"
#include "platform/cli.h"
#include "platform/process.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Plain text for the user: commandOptions() decides which options are accepted, so a change to an
// option has to be made in both places.
const char* const USAGE = R"(Usage: repoadmin [--repository DIR] COMMAND [ARGUMENTS]

Sets up repository stores. Data sources are listed in the registry file
$RZ_DATASOURCES (else $RZ_REPOSITORY/datasources, else
$PVOROOT/repository/datasources); --repository DIR uses DIR/datasources.

Commands:
  load FILE [--iterations N] [--replace]
        create and fill every data source of a set-up file
  create-datastore NAME [--file FILE] [--lock-wait MS]
        make an empty store and register it (FILE defaults to NAME.rzdb)
  list  show the registered data sources and their store files
  add-user DS USER [--admin] [--disabled] [--iterations N] [--description TEXT]
        the password is read from the first line of standard input
  set-password DS USER [--iterations N]
        the new password is read from the first line of standard input
  add-group DS GROUP [--description TEXT]
  add-member DS USER GROUP
  add-privset DS NAME [PRIVILEGE ...] [--description TEXT]
  add-acl DS NAME [KIND:NAME:PRIVSET ...] [--description TEXT]
        KIND is user, group or public
  add-itemtype DS NAME --acl ACL [--class plain|document|part]
        [--attribute NAME:TYPE ...] [--part PARTTYPE[:DEFAULTACL] ...]
        [--component NAME ...] [--component-attribute COMPONENT:NAME:TYPE ...]
        [--description TEXT]
        TYPE is "text N", short, long or timestamp
  add-mimetype DS MIMETYPE SUFFIXES
        SUFFIXES separated by "," (for example "doc,dot")

repoadmin --version prints the version.
Exit status: 0 done, 1 failed, 2 wrong usage.
)";

// A mistake in the command line. It does not derive from std::exception, so main needs a handler
// of its own for it.
struct UsageError {
    std::string message;
};

// A command's operands and options ("--name" -> value; a flag's value is "yes").
struct Args {
    std::vector<std::string> positional;
    std::multimap<std::string, std::string> options;

    // The first operand is the command name and is left out, so at least one operand must be
    // present; run() checks that before building Args. Option names get their dashes back here,
    // which is why lookups say "--admin" and not "admin".
    explicit Args(const pvo::cli::Line& line) : positional(line.operands.begin() + 1, line.operands.end()) {
        for (const auto& [name, value] : line.given()) options.emplace("--" + name, value);
    }
    bool has(const std::string& name) const { return options.count(name) > 0; }
    // For options given once. Those that may repeat are read with all(), which returns the values
    // in the order they were given.
    std::string get(const std::string& name, const std::string& fallback = "") const {
        auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
    std::vector<std::string> all(const std::string& name) const {
        std::vector<std::string> out;
        for (auto [a, b] = options.equal_range(name); a != b; ++a) out.push_back(a->second);
        return out;
    }
    void expect(std::size_t min, std::size_t max) const {
        if (positional.size() < min || positional.size() > max) throw UsageError{"wrong number of arguments"};
    }
};

// Each command's own options; --repository comes before the command.
const std::map<std::string, std::vector<pvo::cli::Option>>& commandOptions() {
    // run() looks the command up here before anything else, so a command needs an entry even when
    // it has no options, as well as a branch in run(). An option marked true takes a value; the
    // others are flags.
    static const std::map<std::string, std::vector<pvo::cli::Option>> table = {
        {"load", {{"iterations", true}, {"replace"}}},
        {"list", {}},
        {"create-datastore", {{"file", true}, {"lock-wait", true}}},
        {"add-user", {{"admin"}, {"disabled"}, {"iterations", true}, {"description", true}}},
        {"set-password", {{"iterations", true}}},
        {"add-group", {{"description", true}}},
        {"add-member", {}},
        {"add-privset", {{"description", true}}},
        {"add-acl", {{"description", true}}},
        {"add-itemtype",
         {{"acl", true},
          {"class", true},
          {"attribute", true},
          {"part", true},
          {"component", true},
          {"component-attribute", true},
          {"description", true}}},
        {"add-mimetype", {}},
    };
    return table;
}

// Empty fields are kept: "a::b" gives "a", "" and "b". The result holds at least one field even
// for an empty text, so callers may read the first without checking.
std::vector<std::string> splitColons(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(':', start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

std::int32_t number(const std::string& text, const char* what) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // strtol accepts an empty text as 0, hence the separate test, and *end finds trailing
    // characters as in "12x". An overflowing value comes back as the largest or smallest long and
    // fails the range test, which also keeps the cast to 32 bits exact.
    if (text.empty() || *end != '\0' || v < 0 || v > 100000000)
        throw UsageError{std::string(what) + " must be a number"};
    return static_cast<std::int32_t>(v);
}

// The first line of standard input, without echo when it is a terminal.
std::string readPassword() {
    bool tty = ::isatty(0);
    termios old{};
    if (tty) {
        // The prompt goes to standard error so that it does not mix with output on standard
        // output.
        std::cerr << "Password: " << std::flush;
        ::tcgetattr(0, &old);
        // A changed copy; the settings in old stay as they were for putting the terminal back.
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(0, TCSANOW, &quiet);
    }
    std::string line;
    // The outcome is only noted here, because the terminal must get its echo back before the
    // exception below is thrown.
    bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        ::tcsetattr(0, TCSANOW, &old);
        // The user's Enter was not echoed, so the line is ended here.
        std::cerr << "\n";
    }
    if (!ok) throw UsageError{"no password on standard input"};
    // Input with CR LF line ends would otherwise leave the carriage return as part of the
    // password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// These numbers go into EntrySpec as they are; note that public is 3, not 2.
std::int16_t entryKind(const std::string& word) {
    if (word == "user") return 0;
    if (word == "group") return 1;
    if (word == "public") return 3;
    throw UsageError{"entry kind must be user, group or public, not \"" + word + "\""};
}

int run(int argc, char** argv) {
    pvo::cli::Line line;
    // Parsing takes two passes because the allowed options depend on the command. This one knows
    // only --repository and stops at the first operand; the second starts at line.next with the
    // command's own options, which may stand before or after its operands.
    if (!pvo::cli::parse("repoadmin", argc, argv, {{"repository", true}}, line, pvo::cli::Order::StopAtOperand))
        return 2;
    const auto& commands = commandOptions();
    const auto known = line.operands.empty() ? commands.end() : commands.find(line.operands[0]);
    if (known != commands.end() &&
        !pvo::cli::parse("repoadmin", argc, argv, known->second, line, pvo::cli::Order::Permute, line.next))
        return 2;
    // Comes before the checks for a missing or unknown command, so that a request such as
    // --version is answered without one.
    if (pvo::cli::answered(line, "repoadmin", USAGE)) return 0;
    if (line.operands.empty()) throw UsageError{"no command given"};
    const std::string command = line.operands[0];
    if (known == commands.end()) throw UsageError{"unknown command \"" + command + "\""};
    // Must happen before the first rzadmin call, since the registry is located through this
    // variable. It replaces a value already in the environment: --repository /srv/r gives
    // /srv/r/datasources.
    if (line.has("repository")) ::setenv("RZ_DATASOURCES", (line.value("repository") + "/datasources").c_str(), 1);
    Args a(line);

    if (command == "load") {
        a.expect(1, 1);
        rzadmin::LoadOptions options;
        // Set only when given, so that LoadOptions otherwise keeps its own default.
        if (a.has("--iterations")) options.iterations = number(a.get("--iterations"), "--iterations");
        options.replace = a.has("--replace");
        for (const auto& name : rzadmin::loadSetup(a.positional[0], options))
            std::cout << name << "\t" << rzadmin::storePathOf(name) << "\n";
        return 0;
    }
    if (command == "list") {
        a.expect(0, 0);
        std::cout << "# registry " << rzadmin::registryPath() << "\n";
        for (const auto& [name, path] : rzadmin::registeredDataSources()) std::cout << name << "\t" << path << "\n";
        return 0;
    }
    if (command == "create-datastore") {
        a.expect(1, 1);
        std::string name = a.positional[0];
        std::string file = a.get("--file", name + ".rzdb");
        // A relative file is placed in the registry's folder, not the current directory: NAME
        // alone creates NAME.rzdb there.
        std::string path = file[0] == '/' ? file : rzadmin::registryFolder() + "/" + file;
        { rzadmin::Store store(path, true); }
        // Reached only after the store was created and its object destroyed, so a failed creation
        // registers nothing. The file is passed on as written, not as the resolved path.
        rzadmin::registerDataSource(name, file, number(a.get("--lock-wait", "10000"), "--lock-wait"));
        return 0;
    }

    // The remaining commands work on one registered store.
    if (a.positional.empty()) throw UsageError{"no data source given"};
    // From here on operand 0 is the data source, so a command's own arguments start at p[1] and
    // the counts given to expect() include it. The store is opened before those counts are
    // checked, so an unknown data source is reported first.
    rzadmin::Store store(rzadmin::storePathOf(a.positional[0]), false);
    const auto& p = a.positional;
    if (command == "add-user") {
        a.expect(2, 2);
        // 0 stands for "not given". It is worked out before readPassword() runs, so a bad number
        // ends the command without a prompt.
        std::int32_t iterations = a.has("--iterations") ? number(a.get("--iterations"), "--iterations") : 0;
        store.addUser(p[1], readPassword(), a.has("--admin"), a.has("--disabled"), iterations, a.get("--description"));
    } else if (command == "set-password") {
        a.expect(2, 2);
        std::int32_t iterations = a.has("--iterations") ? number(a.get("--iterations"), "--iterations") : 0;
        store.setPassword(p[1], readPassword(), iterations);
    } else if (command == "add-group") {
        a.expect(2, 2);
        store.addGroup(p[1], a.get("--description"));
    } else if (command == "add-member") {
        a.expect(3, 3);
        store.addMember(p[1], p[2]);
    } else if (command == "add-privset") {
        // Two operands are enough: a privilege set may be created with no privileges in it.
        a.expect(2, 1000);
        store.addPrivilegeSet(p[1], std::vector<std::string>(p.begin() + 2, p.end()), a.get("--description"));
    } else if (command == "add-acl") {
        a.expect(2, 1000);
        std::vector<rzadmin::EntrySpec> entries;
        for (std::size_t k = 2; k < p.size(); ++k) {
            std::vector<std::string> f = splitColons(p[k]);
            // Exactly three fields are needed for every kind, so an entry for public still has its
            // middle field, which may be empty as in public::READ.
            if (f.size() != 3) throw UsageError{"an entry is KIND:NAME:PRIVSET, not \"" + p[k] + "\""};
            entries.push_back(rzadmin::EntrySpec{entryKind(f[0]), f[1], f[2]});
        }
        store.addAcl(p[1], entries, a.get("--description"));
    } else if (command == "add-itemtype") {
        a.expect(2, 2);
        rzadmin::ItemTypeSpec spec;
        spec.name = p[1];
        spec.acl = a.get("--acl");
        // The option table cannot mark an option as required, so that is enforced here.
        if (spec.acl.empty()) throw UsageError{"--acl is required"};
        std::string cls = a.get("--class", "plain");
        // 0 marks an unknown word for the check below. The other values are the classifications
        // that plan() in query.cpp tests, where 3, a part, cannot be queried as an item type.
        spec.classification = cls == "plain" ? 1 : cls == "document" ? 2 : cls == "part" ? 3 : 0;
        if (spec.classification == 0) throw UsageError{"--class must be plain, document or part"};
        spec.description = a.get("--description");
        for (const auto& attr : a.all("--attribute")) {
            std::vector<std::string> f = splitColons(attr);
            // The type must reach the program as one argument: "Title:text 20" splits into "Title"
            // and "text 20".
            if (f.size() != 2) throw UsageError{"--attribute is NAME:TYPE"};
            spec.attributes.push_back(rzadmin::parseAttribute(f[0], f[1]));
        }
        for (const auto& part : a.all("--part")) {
            std::vector<std::string> f = splitColons(part);
            // "NOTE:OPEN" relates part type NOTE with the ACL OPEN; "NOTE" alone uses DEFAULTACL.
            spec.relations.push_back(rzadmin::RelationSpec{f[0], f.size() > 1 ? f[1] : "DEFAULTACL"});
        }
        // All components are collected before any of their attributes, so --component-attribute
        // may come before its --component on the command line.
        for (const auto& comp : a.all("--component")) spec.components.push_back(rzadmin::ComponentSpec{comp, {}});
        for (const auto& ca : a.all("--component-attribute")) {
            std::vector<std::string> f = splitColons(ca);
            if (f.size() != 3) throw UsageError{"--component-attribute is COMPONENT:NAME:TYPE"};
            bool found = false;
            for (auto& c : spec.components)
                if (c.name == f[0]) {
                    c.attributes.push_back(rzadmin::parseAttribute(f[1], f[2]));
                    found = true;
                }
            if (!found) throw UsageError{"component " + f[0] + " is not given with --component"};
        }
        // The type goes to the store in one call, after every option has been read, so a usage
        // error above leaves nothing half added.
        store.addItemType(spec);
    } else if (command == "add-mimetype") {
        a.expect(3, 3);
        store.addMimeType(p[1], p[2]);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must run before run(), which may read a password into memory.
    pvo::process::keepOutOfCoreDumps();  // it reads passwords
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        return pvo::cli::usageError("repoadmin", e.message);
    } catch (const RzException& e) {
        // The first text is printed without a separator and any further ones follow after "; ", so
        // the whole exception stays on one message.
        std::cerr << "repoadmin: " << e.text(0).str();
        for (std::int32_t k = 1; k < e.textCount(); ++k) std::cerr << "; " << e.text(k).str();
        std::cerr << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "repoadmin: " << e.what() << "\n";
        return 1;
    }
}
