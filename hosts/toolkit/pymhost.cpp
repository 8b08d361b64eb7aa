// pymhost: exports a groupware database, one of its notes, a design element or its ACL
// as a Pym document, and imports a Pym document into a database.

#include <unistd.h>

#include <algorithm>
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

using pvo::cli::BadValue;
// Reads a command line, fills a request from a table of options, and runs one export or import
// through the Pym library. The word export or import is found first, because the two commands give
// some option names different meanings. Each has its own table, which feeds the parser, the
// request and the help text alike. Both commands then open a library session, work on the database
// inside a try block, and end the session whether the work succeeded or threw. Failures pass
// through one function that adds what only the command line knows, such as the note or file asked
// for.
template <typename Request>
using Row = pvo::cli::Row<Request>;

// What an export is asked for. The default schema is a fresh PymExportOptions's.
struct ExportRequest {
    // Must stay ahead of schema, whose default is read from this member while the struct is being
    // built.
    PymExportOptions options;
    // An empty schema stands for no DOCTYPE line, which is what --no-doctype sets.
    std::string output, server, user, design, schema = options.getExportedSchemaName().getNativeString();
    unsigned long noteClass = 0;
    bool classGiven = false, acl = false, progress = false;
};

// The options go to the importer as they are. createGiven only records that --create was used, so
// that a missing database does not bring a hint to use it.
struct ImportRequest {
    PymImportOptions options;
    std::string server;
    bool createGiven = false, progress = false;
};

// Reads a whole text as an unsigned number. Base 0 takes the notation from the prefix: "0x7FFE"
// gives 32766, "12" gives 12 and "010" gives 8. Zero counts as a valid number, so callers that
// cannot use it test for it themselves.
bool parseNumber(const char* text, unsigned long* value) {
    char* end = nullptr;
    // strtoul reports overflow only through errno and does not clear it on success, so it must be
    // zero beforehand.
    errno = 0;
    *value = std::strtoul(text, &end, 0);
    // Refuses empty text, trailing characters and overflow. The leading minus needs its own test
    // because strtoul accepts it and wraps the value round: "-1" would become the largest unsigned
    // long.
    return text[0] && end && *end == 0 && errno == 0 && text[0] != '-';
}

// The rows are built once and shared by the parser, the help and takeGiven. A function throws
// BadValue to refuse a value.
const std::vector<Row<ExportRequest>>& exportRows() {
    using R = ExportRequest;
    using V = const std::string&;
    static const std::vector<Row<R>> rows = {
        {"output", "FILE", 'o', "write to FILE (default: standard output)", [](R& r, V v) { r.output = v; }},
        {"server", "NAME", 0, "the database lies on server NAME", [](R& r, V v) { r.server = v; }},
        {"user", "NAME", 0, "open the database on behalf of NAME", [](R& r, V v) { r.user = v; }},
        {"class", "MASK", 0, "export every note of the note-class MASK (0x7FFE: all design)",
         [](R& r, V v) {
             // The limit matters because the mask is later narrowed to unsigned int, and zero
             // would select no class.
             if (!parseNumber(v.c_str(), &r.noteClass) || r.noteClass == 0 || r.noteClass > 0xFFFF)
                 throw BadValue{"--class needs a note-class mask from 1 to 0xFFFF"};
             r.classGiven = true;
         }},
        {"design", "NAME", 0, "export the design element NAME",
         [](R& r, V v) {
             if (v.empty()) throw BadValue{"--design needs a name"};
             r.design = v;
         }},
        {"acl", nullptr, 0, "export the access control list only", [](R& r, V) { r.acl = true; }},
        {"no-raw-data", nullptr, 0, "leave out the data the exporter does not interpret",
         [](R& r, V) { r.options.setExportUninterpretedData(false); }},
        {"no-interpret", nullptr, 0, "write every note as raw items",
         [](R& r, V) { r.options.setInterpretTamsel(false); }},
        {"raw-rich-text", nullptr, 0, "write rich text as raw data",
         [](R& r, V) { r.options.setInterpretRichText(false); }},
        {"schema", "NAME", 0, "the DOCTYPE line names NAME (default: orvik.dtd)",
         [](R& r, V v) {
             // An empty name is refused here since it would mean the same as --no-doctype.
             if (v.empty()) throw BadValue{"--schema needs a name"};
             r.schema = v;
         }},
        {"no-doctype", nullptr, 0, "write no DOCTYPE line", [](R& r, V) { r.schema.clear(); }},
        {"progress", nullptr, 0,
         "report the notes written on standard error (the default when\n"
         "it is a terminal and the export does not go to it)",
         [](R& r, V) { r.progress = true; }},
    };
    return rows;
}

// An import option takes one of its words, whose index (counted from first) is its value.
void choose(const char* option, const std::vector<std::string>& words, int first, const std::string& value,
            PymImportOptions& options, void (PymImportOptions::*set)(PYMIMPORTOPTION)) {
    // The position in the list decides the value, so the words must stand in the order of the
    // option's values. With "replace" for --acl, i is 1 and first is 1, which gives 2. With
    // "update" for --documents, i is 3 and first is 0, which gives 3.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == value) {
            (options.*set)(static_cast<PYMIMPORTOPTION>(static_cast<int>(i) + first));
            return;
        }
    // Lists the accepted words as a sentence, for example "--create takes recreate, missing or
    // never".
    std::string message = std::string("--") + option + " takes ";
    for (std::size_t i = 0; i < words.size(); ++i)
        message += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    throw BadValue{message};
}

// Names such as --design and --acl mean something else here than for an export, which is why this
// table is kept apart and the two are never merged.
const std::vector<Row<ImportRequest>>& importRows() {
    using R = ImportRequest;
    using V = const std::string&;
    static const std::vector<Row<R>> rows = {
        {"server", "NAME", 0, "the database lies on server NAME", [](R& r, V v) { r.server = v; }},
        {"create", "WHEN", 0, "recreate, missing (create when missing) or never (default)",
         [](R& r, V v) {
             // Set for any value, "never" included: someone who chose not to create the database
             // is not told to create it.
             r.createGiven = true;
             choose("create", {"recreate", "missing", "never"}, 0, v, r.options, &PymImportOptions::setCreateDbOption);
         }},
        {"documents", "HOW", 0, "create (default), ignore, replace or update the documents",
         [](R& r, V v) {
             choose("documents", {"create", "ignore", "replace", "update"}, 0, v, r.options,
                    &PymImportOptions::setDocumentsOption);
         }},
        {"design", "HOW", 0, "create, ignore or replace (default) the design notes",
         [](R& r, V v) {
             choose("design", {"create", "ignore", "replace"}, 0, v, r.options, &PymImportOptions::setDesignOption);
         }},
        // The words of --acl start at the option's second value.
        {"acl", "HOW", 0, "ignore (default), replace or update the access control list",
         [](R& r, V v) {
             choose("acl", {"ignore", "replace", "update"}, 1, v, r.options, &PymImportOptions::setACLOption);
         }},
        {"properties", nullptr, 0, "set the database's title and template names from FILE",
         [](R& r, V) { r.options.setReplaceDbProperties(true); }},
        {"no-validate", nullptr, 0, "do not check FILE against the language's DTD",
         [](R& r, V) { r.options.setUseValidatingParser(false); }},
        {"files", "FOLDER", 0,
         "attach files named in rich text only from FOLDER (default:\n"
         "FILE's own folder; none for standard input)",
         [](R& r, V v) { r.options.setFileFolder(PymString(v.c_str())); }},
        {"progress", nullptr, 0,
         "report the notes read on standard error (the default when it\n"
         "is a terminal)",
         [](R& r, V) { r.progress = true; }},
    };
    return rows;
}

const std::string& usageText() {
    // The function is run once, at first use, because the text is put together in steps from both
    // option tables.
    static const std::string text = [] {
        std::string t =
            "Usage: pymhost export [OPTIONS] DATABASE [NOTE]\n"
            "       pymhost import [IMPORT OPTIONS] FILE DATABASE\n"
            "Writes the documents of DATABASE (a file of the groupware data folder), or the note\n"
            "NOTE (a note ID, decimal or 0x hexadecimal), as a Pym document.\n"
            "\n" +
            pvo::cli::helpLines(exportRows());
        // pvo::cli answers these two for every program.
        pvo::cli::addHelpLine(t, "-h, --help", "show this text");
        pvo::cli::addHelpLine(t, "--version", "show the version");
        return t +
               "\n"
               "Import reads FILE (\"-\": standard input) into DATABASE:\n" +
               pvo::cli::helpLines(importRows()) +
               "\n"
               "An option's value may also be given as --name=VALUE; \"--\" ends the options.\n"
               "\n"
               "The groupware settings file is found through $ZEPHRIN_HOME (or the current folder).\n"
               "Exit status: 0 on success, 1 when the export or import failed, 2 for a wrong command line.\n";
    }();
    return text;
}

// Returns the status for a wrong command line, so callers can write return usage(...).
int usage(const char* message) {
    std::fprintf(stderr, "pymhost: %s\nTry 'pymhost --help'.\n", message);
    return 2;
}

// What a failure was about, for its message.
struct Subject {
    // Main fills this struct by position, so a field that is moved or inserted shifts the values
    // there without an error where the types agree.
    std::string database;  // as given
    std::string design;    // the design element asked for
    std::string output;    // the file to write
    bool import = false;
    bool createGiven = false;  // import --create given
    std::string note;          // the note asked for, as given
};

// Why a file cannot be made: its folder is missing or not writable, or it is a folder.
std::string whyNotCreated(const std::string& path) {
    namespace fs = std::filesystem;
    // The checks run while an exception is being handled. With an error code the filesystem calls
    // report through it instead of throwing another one.
    std::error_code ec;
    const fs::path file(path);
    // A bare name such as "out.pym" has no parent path and lies in the current folder.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // The order goes from the path itself to its surroundings, so that the first answer is the
    // most direct cause. Permissions come last, as they mean something only once the folder is
    // known to exist.
    if (fs::is_directory(file, ec)) return "it is a folder";
    if (!fs::is_directory(folder, ec)) return "no folder " + folder.string();
    // Making a new file needs a writable folder, and overwriting an existing one needs the file
    // writable too. Either way errno comes from the access call that failed.
    if (::access(folder.c_str(), W_OK) != 0 || (fs::exists(file, ec) && ::access(path.c_str(), W_OK) != 0))
        return std::strerror(errno);
    // Empty means that no cause was found. The caller then names the file only.
    return {};
}

// The library's messages say which database, data folder or settings search they are about;
// what only this program knows is added: its own option that would have helped, the design
// element and the file it was asked for.
std::string explained(const PymException& e, const Subject& s) {
    PymString message = e.getMessage();
    std::string text = message.isNull() ? (s.import ? "import failed" : "export failed") : message.getNativeString();
    // Only the low 14 bits are compared with the known codes. Higher bits would make the
    // comparisons below fail.
    const std::uint32_t status = e.getTamselErrorCode() & 0x3FFF;
    // The tests go from case to case, and each needs both the code and something the user asked
    // for. If neither fits, the library's own text is returned unchanged.
    if (status == ZERR_DB_NOT_FOUND && s.import && !s.createGiven) return text + "; --create missing makes it";
    if (status == ZERR_NOTE_NOT_FOUND && !s.note.empty())
        return "no note " + s.note + " in " + s.database + " (" + text + ")";
    if (status == ZERR_NOT_FOUND && !s.design.empty())
        return s.database + " has no design element '" + s.design + "' (" + text + ")";
    // This case is recognised by its message text and not by a code, so the text must equal the
    // library's message exactly.
    if (!s.output.empty() && text == PymErrorMessage(PYM_ERROR_CANNOT_CREATE_OUTPUT)) {
        const std::string why = whyNotCreated(s.output);
        return text + " " + s.output + (why.empty() ? std::string() : ": " + why);
    }
    return text;
}

int runImport(const pvo::cli::Line& line) {
    // The first operand is the command word itself. Main calls this only after it has found that
    // word, so there is one to skip.
    const std::vector<std::string> positional(line.operands.begin() + 1, line.operands.end());
    ImportRequest request;
    if (std::string error = pvo::cli::takeGiven(importRows(), line, request); !error.empty())
        return usage(error.c_str());
    Subject subject;
    subject.import = true;
    subject.createGiven = request.createGiven;
    if (positional.size() != 2)
        return usage(positional.size() < 2 ? "import needs FILE and DATABASE" : "too many arguments");
    subject.database = positional[1];
    // Declared outside the try block so that the handlers can still reach it and end it. They ask
    // isInitialized first, because init itself may be what threw.
    PymSession session;
    try {
        session.init(PymString(""));
        PymDatabase database(PymString(request.server.c_str()), PymString(positional[1].c_str()));
        PymImporter importer(session);
        importer.setImportOptions(request.options);
        const pvo::cli::ProgressChoice choice;
        pvo::cli::Progress shown("pymhost", "notes", choice.terminal);
        // The handler gets the address of shown, which therefore has to live until the import is
        // over.
        if (choice.shown(request.progress, false)) importer.setProgressHandler(&pvo::cli::Progress::report, &shown);
        // "-" selects the stream without a file name, which reads standard input.
        PymInputStream in =
            positional[0] == "-" ? PymInputStream() : PymInputStream(PymString(positional[0].c_str()), false);
        importer.importPym(in, database);
        session.term();
    } catch (const PymImportException& e) {
        // This handler has to come before the one for PymException. That one would also catch
        // import exceptions, and the position in the file would be lost.
        PymString message = e.getMessage();
        PymString file = e.getInputFileName();
        // A file that cannot be opened is said so with its cause, not as the parser's failure at 0:0.
        if (e.isParserException() && e.getLineNumber() == 0 && positional[0] != "-" &&
            ::access(positional[0].c_str(), R_OK) != 0) {
            // Nothing may come between the access call and this line that could change errno.
            std::fprintf(stderr, "pymhost: cannot read %s: %s\n", positional[0].c_str(), std::strerror(errno));
            if (session.isInitialized()) session.term();
            return 1;
        }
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

// Parses in two steps: up to the first operand to learn the command, then the rest with that
// command's options.
int main(int argc, char** argv) {
    pvo::cli::Line line;
    // No options of either command are known yet, so any of them placed before the command word is
    // not accepted.
    if (!pvo::cli::parse("pymhost", argc, argv, {}, line, pvo::cli::Order::StopAtOperand)) return 2;
    const std::string command = line.operands.empty() ? std::string() : line.operands[0];
    // The two commands share some names (--design, --acl) with meanings of their own.
    static const std::vector<pvo::cli::Option> exportOptions = pvo::cli::optionsOf(exportRows());
    static const std::vector<pvo::cli::Option> importOptions = pvo::cli::optionsOf(importRows());
    // Goes on from where the first pass stopped and adds to the same line, so the command stays
    // its first operand. For an unknown command this pass is skipped, and the message below names
    // the command and not one of its options.
    if ((command == "export" || command == "import") &&
        !pvo::cli::parse("pymhost", argc, argv, command == "export" ? exportOptions : importOptions, line,
                         pvo::cli::Order::Permute, line.next))
        return 2;
    // Asked after both passes, so that help is given before the command word as well as after it.
    if (pvo::cli::answered(line, "pymhost", usageText().c_str())) return 0;
    if (command.empty()) return usage("no command given");
    if (command == "import") return runImport(line);
    if (command != "export") return usage(("unknown command '" + command + "'").c_str());

    ExportRequest request;
    if (std::string error = pvo::cli::takeGiven(exportRows(), line, request); !error.empty())
        return usage(error.c_str());
    const std::string &output = request.output, &design = request.design;
    const std::vector<std::string> positional(line.operands.begin() + 1, line.operands.end());
    if (positional.empty()) return usage("no database given");
    if (positional.size() > 2) return usage("too many arguments");
    // Zero stands for no note given, which is why a zero typed by the user is refused. The upper
    // limit is needed where unsigned long is wider than the 32 bits of a note ID.
    unsigned long noteId = 0;
    if (positional.size() == 2 &&
        (!parseNumber(positional[1].c_str(), &noteId) || noteId == 0 || noteId > 0xFFFFFFFFul))
        return usage("NOTE must be a note ID");
    // At most one of the note, --acl and --class may be given, and --design goes only with
    // --class. "--acl --class 8" adds up to 2 and is refused, while "--class 8 --design X" adds up
    // to 1 and passes.
    if ((request.acl ? 1 : 0) + (request.classGiven ? 1 : 0) + (noteId ? 1 : 0) > 1 ||
        (request.acl && !design.empty()) || (noteId && !design.empty()))
        return usage("choose one of NOTE, --acl, --class and --design (--class may narrow --design)");
    // Set only now because two options change the name, and one of them clears it.
    request.options.setExportedSchemaName(PymString(request.schema.c_str()));

    PymSession session;
    try {
        session.init(PymString(""));
        PymDatabase database(PymString(request.server.c_str()), PymString(positional[0].c_str()));
        // Opened here only when a user is named. Otherwise the exporter is handed the database
        // without an explicit open.
        if (!request.user.empty()) database.open(PymString(request.user.c_str()));
        PymExporter exporter(session);
        exporter.setExportOptions(request.options);
        // A terminal that also shows the document gets no progress line in between.
        const pvo::cli::ProgressChoice choice;
        pvo::cli::Progress shown("pymhost", "notes", choice.terminal);
        // The second value tells that the document itself goes to a terminal, where progress lines
        // would mix with it.
        if (choice.shown(request.progress, output.empty() && ::isatty(STDOUT_FILENO) == 1))
            exporter.setProgressHandler(&pvo::cli::Progress::report, &shown);
        PymOutputStream out = output.empty() ? PymOutputStream() : PymOutputStream(PymString(output.c_str()));
        // The order matters: design with class is tested before design alone, or the class would
        // be dropped. The casts to unsigned int keep the class calls apart from the call with a
        // note ID, which passes an unsigned long.
        if (noteId) exporter.exportPym(database, out, noteId);
        else if (request.acl) exporter.exportPym(database, out, static_cast<unsigned int>(kPymExportAclClass));
        else if (!design.empty() && request.classGiven)
            exporter.exportPym(database, out, static_cast<unsigned int>(request.noteClass), PymString(design.c_str()));
        else if (!design.empty()) exporter.exportPym(database, out, PymString(design.c_str()));
        else if (request.classGiven) exporter.exportPym(database, out, static_cast<unsigned int>(request.noteClass));
        else exporter.exportPym(database, out);
        database.close();
        session.term();
    } catch (const PymException& e) {
        // Both flags are false because this is an export. The note is passed as typed, so the
        // message shows it in the user's own notation.
        std::fprintf(stderr, "pymhost: %s\n",
                     explained(e, Subject{positional[0], design, output, false, false,
                                          positional.size() == 2 ? positional[1] : std::string()})
                         .c_str());
        if (session.isInitialized()) session.term();
        return 1;
    }
    // Written to standard error and only for a named file, so that a document sent to standard
    // output has nothing added to it.
    if (!output.empty()) std::fprintf(stderr, "pymhost: wrote %s\n", output.c_str());
    return 0;
}
