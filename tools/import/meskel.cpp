// meskel: imports an XML file captured from a groupware document back into the
// database named in its comment lines.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "groupware/fendric/fendric.h"
#include "platform/ui/ui.h"
#include "platform/ui/unattended.h"
#include "platform/cli.h"
#include "platform/zephrin/zephrin.h"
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
    "One line says what was imported where. The exit status is 0 when the import succeeded,\n"
    "2 for a wrong command line, 3 when an answer of PVO_UI_ANSWERS did not fit a dialog and\n"
    "255 when the import failed (the reason on standard error).\n"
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

// A failure as the box shows it, and on standard error with the file, the line (0: none)
// and the cause.
void failure(unsigned message, const std::string& file, long line, const std::string& cause) {
    std::fprintf(stderr, "meskel: %s:%s %s\n", file.c_str(), line > 0 ? (std::to_string(line) + ":").c_str() : "",
                 cause.c_str());
    errorBox(message);
}

bool readable(const std::string& path) { return std::ifstream(path).good(); }

// Where the DTD is found: the installation root's Tamsel folder (pvosetup up puts it there),
// else the shared data folder of the installed copy (cmake --install).
std::string installedDtd() {
    RzString root;
    GetOxbypath(root);
    const std::string tamsel = root.str() + "Tamsel/orvik.dtd";
    if (readable(tamsel)) return tamsel;
    return readable(PVO_INSTALLED_DTD) ? PVO_INSTALLED_DTD : std::string();
}

// The DTD beside the file: a copy there already stays as it is. False, with the cause
// printed, when there is none to put there.
bool placeDtd(const std::string& base, const std::string& path) {
    const std::string target = base + "orvik.dtd";
    if (readable(target)) return true;
    const std::string source = installedDtd();
    if (source.empty()) {
        failure(3064, path, 0,
                "no orvik.dtd beside the file, in $PVOROOT/Tamsel/ or in " + std::string(PVO_INSTALLED_DTD));
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::copy_file(source, target, std::filesystem::copy_options::none, ec)) {
        // The import may still succeed (a file without a DOCTYPE needs none).
        failure(3064, path, 0, "cannot copy " + source + " to " + target + ": " + ec.message());
    }
    return true;
}

// The folder that the server's databases lie in: a server named in the settings has its own,
// every other name (and none) is the local data folder.
std::string dataFolder(const std::string& server) {
    char buf[4096];
    if (!server.empty() && zphGetEnvText(("Server." + server).c_str(), buf, sizeof buf) != 0 && buf[0] != '\0')
        return buf;
    return zphGetDataDirectory(buf, sizeof buf) == 0 ? std::string(buf) : std::string();
}

// True when the database that the file names lies inside the server's data folder once "..",
// and every link on the way, are resolved: the file chooses the database, never its place.
bool insideDataFolder(const std::string& server, const std::string& database) {
    namespace fs = std::filesystem;
    const std::string folder = dataFolder(server);
    if (folder.empty() || database.empty() || database[0] == '/') return false;
    std::error_code ec;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return false;
    const fs::path target = fs::weakly_canonical(base / database, ec);
    if (ec) return false;
    const fs::path rest = target.lexically_relative(base);
    return !rest.empty() && *rest.begin() != ".." && rest != ".";
}

std::string source(bool tamsel, bool parser) { return tamsel ? "Tamsel" : parser ? "Xerces parser" : "toolkit"; }

}  // namespace

int main(int argc, char** argv) {
    pvo::cli::Line line;
    if (!pvo::cli::parse("meskel", argc, argv, {}, line)) return 2;
    if (pvo::cli::answered(line, "meskel", [] { std::printf("%s%s", kUsage, pvo::cli::kGroupwareEnvironment); }))
        return 0;
    if (line.operands.empty()) return pvo::cli::usageError("meskel", "no file given");
    std::string path = line.operands[0];
    for (std::size_t i = 1; i < line.operands.size(); ++i) path += " " + line.operands[i];
    if (path.size() > 399) {
        std::fprintf(stderr, "meskel: the file name is longer than 399 characters\n");
        return 255;
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);

    if (!readable(path)) {
        std::fprintf(stderr, "meskel: %s: %s\n", path.c_str(), std::strerror(errno));
        errorBox(3069);
        return 255;
    }
    if (!placeDtd(base, path)) return 255;
    std::string database, server;
    if (getDBServerInfo(path, database, server) != 0 || database.size() > 255 || server.size() > 255) {
        failure(3065, path, 2, "the comment lines <!-- SN...--> and <!-- DB...--> naming the database are missing");
        return 255;
    }
    debug("Importing from " + path + " to database " + database + ", using server " + server);

    int result = 0;
    PymSession session;
    try {
        session.init(PymString(""));
        // The data folder is known once the session runs.
        if (!insideDataFolder(server, database)) {
            failure(3070, path, 3, "the database " + database + " lies outside the groupware data folder");
            result = -1;
        } else {
            PymImporter importer(session);
            PymImportOptions options;
            // A captured document brings no design: none is taken from the file either.
            options.setDesignOption(1);
            importer.setImportOptions(options);
            PymInputStream in(PymString(path.c_str()), false);
            PymDatabase target(PymString(server.c_str()), PymString(database.c_str()));
            importer.importPym(in, target);
        }
    } catch (const PymImportException& e) {
        PymString message = e.getMessage(), file = e.getInputFileName();
        const std::string cause = message.isNull() ? "" : message.getNativeString();
        const std::string where = file.isNull() ? path : std::string(file.getNativeString());
        debug(std::string("\n*** ") + cause + " (" + source(e.isTamselException(), e.isParserException()) + ", " +
              where + ", line " + std::to_string(e.getLineNumber()) + ")");
        failure(3066, where, static_cast<long>(e.getLineNumber()), cause);
        result = -1;
    } catch (const PymException& e) {
        PymString message = e.getMessage();
        const std::string cause = message.isNull() ? "" : message.getNativeString();
        debug(std::string("\n*** ") + cause + " (" + source(e.isTamselException(), false) + ")");
        failure(3066, path, 0, cause);
        result = -1;
    } catch (...) {
        debug("\n*** An unknown error has occurred.***");
        failure(3067, path, 0, "an unknown error has occurred");
        result = -1;
    }
    if (session.isInitialized()) session.term();
    if (result == 0) {
        std::printf("meskel: imported %s into %s on %s\n", path.c_str(), database.c_str(),
                    server.empty() ? "LOCAL" : server.c_str());
        std::fflush(stdout);
        box(PvoLoadString(3068) + "\nTamsel Server (" + (server.empty() ? "LOCAL" : server) + ")\nTamsel Database(" +
                database + ")",
            3052, pvo::ui::MB_ICONINFORMATION);
    }
    // A failed import keeps its own status; an unanswered dialog turns a success into a failure.
    if (const std::string& why = pvo::ui::unattended::processFailure(); !why.empty() && result == 0) {
        std::fprintf(stderr, "meskel: %s: %s\n", pvo::ui::unattended::processFailureSummary().c_str(), why.c_str());
        return 3;
    }
    return result == 0 ? 0 : 255;
}
