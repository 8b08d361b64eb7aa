// wemmer: declares one groupware document as records, as its button asks.
#include <cstdio>
#include <cstring>
#include <string>

#include "groupware/lurrow/lurrow.h"
#include "platform/version.h"
#include "platform/win32/debugout.h"

namespace {

const char* const kUsage =
    "Usage: wemmer SERVER DATABASE NOTEID\n"
    "       wemmer '\"SERVER\" \"DATABASE\" \"NOTEID\"'\n"
    "Declares the document NOTEID (hexadecimal) of DATABASE on SERVER (LOCAL: this\n"
    "machine) as records. The exit status is the declaration's result: 0 declared,\n"
    "254 cancelled, another value a failure.\n"
    "--help shows this text, --version the version.\n";

void debug(const std::string& line) { pvo::win32::OutputDebugString("compADriver: " + line); }

}  // namespace

int main(int argc, char** argv) {
    if (pvo::printVersionIfAsked(argc, argv, "wemmer")) return 0;
    if (pvo::helpAsked(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string server, path, noteId;
    if (argc == 4) {
        server = argv[1];
        path = argv[2];
        noteId = argv[3];
        debug("main(), arguments " + server + " " + path + " " + noteId + "\n");
    } else if (argc == 2 && ExtractCommandLine(argv[1], server, path, noteId) == 0) {
        debug(std::string("main(), command line ") + argv[1] + "\n");
    } else {
        debug("main(), Cannot Extract Command Line\n");
        std::fputs(kUsage, stderr);
        return 1;
    }
    if (server == "LOCAL") server.clear();
    int result = OxbyDeclareNoteDocumentButton(server.c_str(), path.c_str(), noteId.c_str());
    if (result != 0) debug("main(), result " + std::to_string(result) + "\n");
    return result;
}
