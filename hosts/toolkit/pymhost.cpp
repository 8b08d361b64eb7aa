// pymhost: exports a groupware database, one of its notes, a design element or its ACL
// as a Pym document, and imports a Pym document into a database.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cli.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/api/pym.h"

namespace {

const char kUsage[] =
    "Usage: pymhost export [OPTIONS] DATABASE [NOTE]\n"
    "       pymhost import [IMPORT OPTIONS] FILE DATABASE\n"
    "Writes the documents of DATABASE (a file of the groupware data folder), or the note\n"
    "NOTE (a note ID, decimal or 0x hexadecimal), as a Pym document.\n"
    "\n"
    "  -o, --output FILE     write to FILE (default: standard output)\n"
    "  --server NAME         the database lies on server NAME\n"
    "  --user NAME           open the database on behalf of NAME\n"
    "  --class MASK          export every note of the note-class MASK (0x7FFE: all design)\n"
    "  --design NAME         export the design element NAME\n"
    "  --acl                 export the access control list only\n"
    "  --no-raw-data         leave out the data the exporter does not interpret\n"
    "  --no-interpret        write every note as raw items\n"
    "  --raw-rich-text       write rich text as raw data\n"
    "  --schema NAME         the DOCTYPE line names NAME (default: orvik.dtd)\n"
    "  --no-doctype          write no DOCTYPE line\n"
    "  --progress            report the notes written on standard error (the default when\n"
    "                        it is a terminal and the export does not go to it)\n"
    "  -h, --help            show this text\n"
    "  --version             show the version\n"
    "\n"
    "Import reads FILE (\"-\": standard input) into DATABASE:\n"
    "  --server NAME         the database lies on server NAME\n"
    "  --create WHEN         recreate, missing (create when missing) or never (default)\n"
    "  --documents HOW       create (default), ignore, replace or update the documents\n"
    "  --design HOW          create, ignore or replace (default) the design notes\n"
    "  --acl HOW             ignore (default), replace or update the access control list\n"
    "  --properties          set the database's title and template names from FILE\n"
    "  --no-validate         do not check FILE against the language's DTD\n"
    "  --files FOLDER        attach files named in rich text only from FOLDER (default:\n"
    "                        FILE's own folder; none for standard input)\n"
    "  --progress            report the notes read on standard error (the default when it\n"
    "                        is a terminal)\n"
    "\n"
    "An option's value may also be given as --name=VALUE; \"--\" ends the options.\n"
    "\n"
    "The groupware settings file is found through $ZEPHRIN_HOME (or the current folder).\n"
    "Exit status: 0 on success, 1 when the export or import failed, 2 for a wrong command line.\n";

int usage(const char* message) {
    std::fprintf(stderr, "pymhost: %s\nTry 'pymhost --help'.\n", message);
    return 2;
}

// What a failure was about, for its message.
struct Subject {
    std::string database;  // as given
    std::string design;    // the design element asked for
    std::string output;    // the file to write
    bool import = false;
    bool createGiven = false;  // import --create given
};

// Why a file cannot be made: its folder is missing or not writable, or it is a folder.
std::string whyNotCreated(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file(path);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (fs::is_directory(file, ec)) return "it is a folder";
    if (!fs::is_directory(folder, ec)) return "no folder " + folder.string();
    if (::access(folder.c_str(), W_OK) != 0 || (fs::exists(file, ec) && ::access(path.c_str(), W_OK) != 0))
        return std::strerror(errno);
    return {};
}

// The groupware's and the library's messages name neither the database, the design element
// nor the file they are about: said here, with what to do where that is plain.
std::string explained(const PymException& e, const Subject& s) {
    PymString message = e.getMessage();
    std::string text = message.isNull() ? (s.import ? "import failed" : "export failed") : message.getNativeString();
    const std::uint32_t status = e.getTamselErrorCode() & 0x3FFF;
    if (status == ZERR_NO_SETTINGS_FILE || text.find("TAMSEL.INI") != std::string::npos) {
        const char* home = std::getenv("ZEPHRIN_HOME");
        std::error_code ec;
        return "no groupware settings file zephrin.ini in " +
               (home != nullptr && *home != '\0' ? "$ZEPHRIN_HOME (" + std::string(home) + ") or " : std::string()) +
               "the current folder (" + std::filesystem::current_path(ec).string() + ")" +
               (home == nullptr || *home == '\0' ? "; ZEPHRIN_HOME is not set" : "");
    }
    if (status == ZERR_DB_NOT_FOUND) {
        char dir[1024] = "";
        const bool known = zphGetDataDirectory(dir, sizeof dir) == 0 && dir[0] != '\0';
        text = "no database " + s.database + (known ? " in the data folder " + std::string(dir) : std::string()) +
               " (" + text + ")";
        if (s.import && !s.createGiven) text += "; --create missing makes it";
        return text;
    }
    if (status == ZERR_NOT_FOUND && !s.design.empty())
        return s.database + " has no design element '" + s.design + "' (" + text + ")";
    if (!s.output.empty() && text == PymErrorMessage(PYM_ERROR_CANNOT_CREATE_OUTPUT)) {
        const std::string why = whyNotCreated(s.output);
        return text + " " + s.output + (why.empty() ? std::string() : ": " + why);
    }
    return text;
}

bool parseNumber(const char* text, unsigned long* value) {
    char* end = nullptr;
    errno = 0;
    *value = std::strtoul(text, &end, 0);
    return text[0] && end && *end == 0 && errno == 0 && text[0] != '-';
}

// The word's index in the list, or -1.
int wordIndex(const std::string& word, const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == word) return static_cast<int>(i);
    return -1;
}

int runImport(const pvo::cli::Line& line) {
    std::string server;
    const std::vector<std::string> positional(line.operands.begin() + 1, line.operands.end());
    PymImportOptions options;
    Subject subject;
    subject.import = true;
    for (const auto& [a, given] : line.given()) {
        const std::string& value = given;  // a lambda may not capture a structured binding
        // Each option takes one of its words, whose index is the option's value.
        auto choose = [&](const std::vector<std::string>& words, int first,
                          void (PymImportOptions::*set)(PYMIMPORTOPTION)) {
            int index = wordIndex(value, words);
            if (index < 0) return false;
            (options.*set)(static_cast<PYMIMPORTOPTION>(index + first));
            return true;
        };
        if (a == "server") {
            server = value;
        } else if (a == "create") {
            subject.createGiven = true;
            if (!choose({"recreate", "missing", "never"}, 0, &PymImportOptions::setCreateDbOption))
                return usage("--create takes recreate, missing or never");
        } else if (a == "documents") {
            if (!choose({"create", "ignore", "replace", "update"}, 0, &PymImportOptions::setDocumentsOption))
                return usage("--documents takes create, ignore, replace or update");
        } else if (a == "design") {
            if (!choose({"create", "ignore", "replace"}, 0, &PymImportOptions::setDesignOption))
                return usage("--design takes create, ignore or replace");
        } else if (a == "acl") {
            if (!choose({"ignore", "replace", "update"}, 1, &PymImportOptions::setACLOption))
                return usage("--acl takes ignore, replace or update");
        } else if (a == "properties") {
            options.setReplaceDbProperties(true);
        } else if (a == "no-validate") {
            options.setUseValidatingParser(false);
        } else if (a == "files") {
            options.setFileFolder(PymString(value.c_str()));
        }
    }
    if (positional.size() != 2)
        return usage(positional.size() < 2 ? "import needs FILE and DATABASE" : "too many arguments");
    subject.database = positional[1];
    PymSession session;
    try {
        session.init(PymString(""));
        PymDatabase database(PymString(server.c_str()), PymString(positional[1].c_str()));
        PymImporter importer(session);
        importer.setImportOptions(options);
        const pvo::cli::ProgressChoice choice;
        pvo::cli::Progress shown("pymhost", "notes", choice.terminal);
        if (choice.shown(line.has("progress"), false)) importer.setProgressHandler(&pvo::cli::Progress::report, &shown);
        PymInputStream in =
            positional[0] == "-" ? PymInputStream() : PymInputStream(PymString(positional[0].c_str()), false);
        importer.importPym(in, database);
        session.term();
    } catch (const PymImportException& e) {
        PymString message = e.getMessage();
        PymString file = e.getInputFileName();
        std::string where;
        // The parser's errors name a column too; a reader's the line of its element.
        if (e.isParserException() || e.getLineNumber() != 0)
            where = std::string(file.isNull() ? positional[0].c_str() : file.getNativeString()) + ":" +
                    std::to_string(e.getLineNumber()) + ":" +
                    (e.isParserException() ? std::to_string(e.getColumnNumber()) + ":" : std::string()) + " ";
        std::fprintf(stderr, "pymhost: %s%s\n", where.c_str(), explained(e, subject).c_str());
        if (session.isInitialized()) session.term();
        return 1;
    } catch (const PymException& e) {
        std::fprintf(stderr, "pymhost: %s\n", explained(e, subject).c_str());
        if (session.isInitialized()) session.term();
        return 1;
    }
    std::fprintf(stderr, "pymhost: imported %s into %s\n", positional[0].c_str(), positional[1].c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    pvo::cli::Line line;
    if (!pvo::cli::parse("pymhost", argc, argv, {}, line, pvo::cli::Order::StopAtOperand)) return 2;
    const std::string command = line.operands.empty() ? std::string() : line.operands[0];
    // The two commands share some names (--design, --acl) with meanings of their own.
    static const std::vector<pvo::cli::Option> exportOptions = {
        {"output", true, 'o'}, {"server", true}, {"user", true},    {"design", true}, {"class", true}, {"acl"},
        {"no-raw-data"},       {"no-interpret"}, {"raw-rich-text"}, {"schema", true}, {"no-doctype"},  {"progress"}};
    static const std::vector<pvo::cli::Option> importOptions = {{"server", true}, {"create", true}, {"documents", true},
                                                                {"design", true}, {"acl", true},    {"properties"},
                                                                {"no-validate"},  {"files", true},  {"progress"}};
    if ((command == "export" || command == "import") &&
        !pvo::cli::parse("pymhost", argc, argv, command == "export" ? exportOptions : importOptions, line,
                         pvo::cli::Order::Permute, line.next))
        return 2;
    if (pvo::cli::answered(line, "pymhost", kUsage)) return 0;
    if (command.empty()) return usage("no command given");
    if (command == "import") return runImport(line);
    if (command != "export") return usage(("unknown command '" + command + "'").c_str());

    PymExportOptions options;
    std::string output, server, user, design, schema = options.getExportedSchemaName().getNativeString();
    const std::vector<std::string> positional(line.operands.begin() + 1, line.operands.end());
    unsigned long noteClass = 0;
    bool classGiven = false, acl = false, progress = false;
    for (const auto& [a, value] : line.given()) {
        if (a == "output") {
            output = value;
        } else if (a == "server") {
            server = value;
        } else if (a == "user") {
            user = value;
        } else if (a == "design") {
            design = value;
            if (design.empty()) return usage("--design needs a name");
        } else if (a == "class") {
            if (!parseNumber(value.c_str(), &noteClass) || noteClass == 0 || noteClass > 0xFFFF)
                return usage("--class needs a note-class mask from 1 to 0xFFFF");
            classGiven = true;
        } else if (a == "acl") {
            acl = true;
        } else if (a == "no-raw-data") {
            options.setExportUninterpretedData(false);
        } else if (a == "no-interpret") {
            options.setInterpretTamsel(false);
        } else if (a == "raw-rich-text") {
            options.setInterpretRichText(false);
        } else if (a == "schema") {
            schema = value;
            if (schema.empty()) return usage("--schema needs a name");
        } else if (a == "no-doctype") {
            schema.clear();
        } else if (a == "progress") {
            progress = true;
        }
    }
    if (positional.empty()) return usage("no database given");
    if (positional.size() > 2) return usage("too many arguments");
    unsigned long noteId = 0;
    if (positional.size() == 2 &&
        (!parseNumber(positional[1].c_str(), &noteId) || noteId == 0 || noteId > 0xFFFFFFFFul))
        return usage("NOTE must be a note ID");
    if ((acl ? 1 : 0) + (classGiven ? 1 : 0) + (noteId ? 1 : 0) > 1 || (acl && !design.empty()) ||
        (noteId && !design.empty()))
        return usage("choose one of NOTE, --acl, --class and --design (--class may narrow --design)");
    options.setExportedSchemaName(PymString(schema.c_str()));

    PymSession session;
    try {
        session.init(PymString(""));
        PymDatabase database(PymString(server.c_str()), PymString(positional[0].c_str()));
        if (!user.empty()) database.open(PymString(user.c_str()));
        PymExporter exporter(session);
        exporter.setExportOptions(options);
        // A terminal that also shows the document gets no progress line in between.
        const pvo::cli::ProgressChoice choice;
        pvo::cli::Progress shown("pymhost", "notes", choice.terminal);
        if (choice.shown(progress, output.empty() && ::isatty(STDOUT_FILENO) == 1))
            exporter.setProgressHandler(&pvo::cli::Progress::report, &shown);
        PymOutputStream out = output.empty() ? PymOutputStream() : PymOutputStream(PymString(output.c_str()));
        if (noteId) exporter.exportPym(database, out, noteId);
        else if (acl) exporter.exportPym(database, out, static_cast<unsigned int>(kPymExportAclClass));
        else if (!design.empty() && classGiven)
            exporter.exportPym(database, out, static_cast<unsigned int>(noteClass), PymString(design.c_str()));
        else if (!design.empty()) exporter.exportPym(database, out, PymString(design.c_str()));
        else if (classGiven) exporter.exportPym(database, out, static_cast<unsigned int>(noteClass));
        else exporter.exportPym(database, out);
        database.close();
        session.term();
    } catch (const PymException& e) {
        std::fprintf(stderr, "pymhost: %s\n",
                     explained(e, Subject{positional[0], design, output, false, false}).c_str());
        if (session.isInitialized()) session.term();
        return 1;
    }
    if (!output.empty()) std::fprintf(stderr, "pymhost: wrote %s\n", output.c_str());
    return 0;
}
