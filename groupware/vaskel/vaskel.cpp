// vaskel: stores one groupware document in the repository without declaring it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "groupware/galvio/galvio.h"
#include "platform/cli.h"
#include "platform/process.h"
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
    pvo::process::keepOutOfCoreDumps();  // it holds passwords
    pvo::cli::Line line;
    if (!pvo::cli::parse("vaskel", argc, argv, {}, line)) return 2;
    if (pvo::cli::answered(line, "vaskel", kUsage)) return 0;
    const std::vector<std::string>& words = line.operands;
    if (words.size() != 4)
        return pvo::cli::usageError("vaskel", words.size() < 4 ? "missing arguments" : "too many arguments");
    std::string server = words[0];
    if (server == "LOCAL") server.clear();
    int rc = OxbyExportNoteDocumentLib(server.c_str(), words[1].c_str(), words[2].c_str(), words[3].c_str());
    pvo::win32::OutputDebugString("compC: vaskel ends (" + std::to_string(rc) + ")\n");
    if (rc != 0) std::fprintf(stderr, "vaskel: the document was not stored (%d)\n", rc);
    return rc;
}
