// vaskel: stores one groupware document in the repository without declaring it.
#include <cstdio>
#include <cstring>
#include <string>

#include "groupware/galvio/galvio.h"
#include "platform/version.h"
#include "platform/win32/debugout.h"

namespace {

const char* const kUsage =
    "Usage: vaskel SERVER DATABASE NOTEID KEY\n"
    "Stores the document NOTEID (hexadecimal) of DATABASE on SERVER (LOCAL: this\n"
    "machine) as one repository item whose key is KEY (its text after the last\n"
    "backslash or slash). The exit status is 0 when the item was stored.\n"
    "--help shows this text, --version the version.\n";

}  // namespace

int main(int argc, char** argv) {
    if (pvo::printVersionIfAsked(argc, argv, "vaskel")) return 0;
    if (pvo::helpAsked(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 5) {
        std::fprintf(stderr, "vaskel: %s\n%s", argc < 5 ? "missing arguments" : "too many arguments", kUsage);
        return 2;
    }
    std::string server = argv[1];
    if (server == "LOCAL") server.clear();
    int rc = OxbyExportNoteDocumentLib(server.c_str(), argv[2], argv[3], argv[4]);
    pvo::win32::OutputDebugString("compC: vaskel ends (" + std::to_string(rc) + ")\n");
    if (rc != 0) std::fprintf(stderr, "vaskel: the document was not stored (%d)\n", rc);
    return rc;
}
