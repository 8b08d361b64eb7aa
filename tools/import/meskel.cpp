// meskel: imports an XML file captured from a groupware document back into the
// database named in its comment lines.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "groupware/fendric/fendric.h"
#include "platform/ui/ui.h"
#include "platform/cli.h"
#include "platform/win32/debugout.h"
#include "platform/yarrow/yarrow.h"
#include "repository/jopsession.h"
#include "toolkit/api/pym.h"

namespace {

const char* const kUsage =
    "Usage: meskel FILE\n"
    "Imports FILE, an XML file captured from a groupware document, into the database\n"
    "named in its comment lines. orvik.dtd is put beside FILE when it is not there.\n"
    "The words of FILE may be given apart: they are joined with one blank.\n"
    "The exit status is 0 when the import succeeded, 2 for a wrong command line and 255\n"
    "when the import failed (the reason on standard error).\n"
    "--help shows this text, --version the version.\n";

void debug(const std::string& line) { pvo::win32::OutputDebugString(line + "\n"); }

// A failure's reason also goes to standard error, where a script reads it.
void box(const std::string& message, unsigned caption, unsigned icon, const std::string& detail = {}) {
    if (icon == pvo::ui::MB_ICONERROR)
        std::fprintf(stderr, "meskel: %s%s%s\n", message.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    pvo::ui::UiCall call;
    if (!call.ok()) {
        if (icon != pvo::ui::MB_ICONERROR) std::fprintf(stderr, "meskel: %s\n", message.c_str());
        return;
    }
    pvo::ui::messageBox(nullptr, message, PvoLoadString(caption), pvo::ui::MB_OK | icon);
}

void errorBox(unsigned message, const std::string& detail = {}) {
    box(PvoLoadString(message), 3054, pvo::ui::MB_ICONERROR, detail);
}

bool readable(const std::string& path) { return std::ifstream(path).good(); }

// The DTD beside the file: a copy there already stays as it is.
void placeDtd(const std::string& base, bool& missing) {
    missing = false;
    const std::string target = base + "orvik.dtd";
    if (readable(target)) return;
    RzString root;
    GetOxbypath(root);
    const std::string source = root.str() + "Tamsel/orvik.dtd";
    if (!readable(source)) {
        missing = true;
        return;
    }
    std::error_code ec;
    if (!std::filesystem::copy_file(source, target, std::filesystem::copy_options::none, ec)) errorBox(3064);
}

std::string source(bool tamsel, bool parser) { return tamsel ? "Tamsel" : parser ? "Xerces parser" : "toolkit"; }

}  // namespace

int main(int argc, char** argv) {
    pvo::cli::Line line;
    if (!pvo::cli::parse("meskel", argc, argv, {}, line)) return 2;
    if (pvo::cli::answered(line, "meskel", kUsage)) return 0;
    if (line.operands.empty()) return pvo::cli::usageError("meskel", "no file given");
    std::string path = line.operands[0];
    for (std::size_t i = 1; i < line.operands.size(); ++i) path += " " + line.operands[i];
    if (path.size() > 399) {
        std::fprintf(stderr, "meskel: the file name is longer than 399 characters\n");
        return 255;
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);

    bool missing = false;
    placeDtd(base, missing);
    if (missing) {
        errorBox(3064);
        return 255;
    }
    std::string database, server;
    if (getDBServerInfo(path, database, server) != 0 || database.size() > 255 || server.size() > 255) {
        errorBox(3065);
        return 255;
    }
    debug("Importing from " + path + " to database " + database + ", using server " + server);

    int result = 0;
    PymSession session;
    try {
        session.init(PymString(""));
        PymImporter importer(session);
        PymImportOptions options;
        // A captured document brings no design: none is taken from the file either.
        options.setDesignOption(1);
        importer.setImportOptions(options);
        PymInputStream in(PymString(path.c_str()), false);
        PymDatabase target(PymString(server.c_str()), PymString(database.c_str()));
        importer.importPym(in, target);
    } catch (const PymImportException& e) {
        PymString message = e.getMessage(), file = e.getInputFileName();
        const std::string why = std::string(message.isNull() ? "" : message.getNativeString()) + " (" +
                                source(e.isTamselException(), e.isParserException()) + ", " +
                                (file.isNull() ? path : std::string(file.getNativeString())) + ", line " +
                                std::to_string(e.getLineNumber()) + ")";
        debug("\n*** " + why);
        errorBox(3066, why);
        result = -1;
    } catch (const PymException& e) {
        PymString message = e.getMessage();
        const std::string why = std::string(message.isNull() ? "" : message.getNativeString()) + " (" +
                                source(e.isTamselException(), false) + ")";
        debug("\n*** " + why);
        errorBox(3066, why);
        result = -1;
    } catch (...) {
        debug("\n*** An unknown error has occurred.***");
        errorBox(3067);
        result = -1;
    }
    if (session.isInitialized()) session.term();
    if (result == 0)
        box(PvoLoadString(3068) + "\nTamsel Server (" + (server.empty() ? "LOCAL" : server) + ")\nTamsel Database(" +
                database + ")",
            3052, pvo::ui::MB_ICONINFORMATION);
    return result == 0 ? 0 : 255;
}
