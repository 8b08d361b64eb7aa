// vaskel: stores one groupware document in the repository without declaring it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "groupware/galvio/galvio.h"
#include "platform/cli.h"
#include "platform/process.h"
#include "platform/ui/unattended.h"
#include "platform/win32/debugout.h"
#include "platform/zephrin/zephrin.h"

namespace {

// Takes one document from the command line to the repository: four operands go into a single call
// of OxbyExportNoteDocumentLib, and its result becomes one line of output and the exit status. Bad
// usage ends the run with 2 before anything is stored, and an answered --help or --version ends it
// with 0. After the call the record of unanswered dialogs is consulted before the result is
// reported, because it can replace that result.
const char* const kUsage =
    "Usage: vaskel SERVER DATABASE NOTEID KEY\n"
    "Stores the document NOTEID (hexadecimal) of DATABASE on SERVER (LOCAL: this\n"
    "machine) as one repository item whose key is KEY (its text after the last\n"
    "backslash or slash) and says so in one line. The exit status is 0 when the item\n"
    "was stored, 3 when an answer of PVO_UI_ANSWERS did not fit a dialog, another value\n"
    "a failure (its reason on standard error).\n"
    "--help shows this text, --version the version.\n";

}  // namespace

int main(int argc, char** argv) {
    pvo::process::keepOutOfCoreDumps();  // it holds passwords
    pvo::cli::Line line;
    if (!pvo::cli::parse("vaskel", argc, argv, {}, line)) return 2;
    if (pvo::cli::answered(line, "vaskel", [] { std::printf("%s%s", kUsage, pvo::cli::kGroupwareEnvironment); }))
        return 0;
    const std::vector<std::string>& words = line.operands;
    if (words.size() != 4)
        return pvo::cli::usageError("vaskel", words.size() < 4 ? "missing arguments" : "too many arguments");
    std::string server = words[0];
    // Only the exact word LOCAL becomes the empty server name; words[0] keeps what was typed for
    // the message below.
    if (server == "LOCAL") server.clear();
    int rc = OxbyExportNoteDocumentLib(server.c_str(), words[1].c_str(), words[2].c_str(), words[3].c_str());
    pvo::win32::OutputDebugString("compC: vaskel ends (" + std::to_string(rc) + ")\n");
    // A failure keeps its own status; an unanswered dialog turns a success, or the cancel it
    // caused, into the answer file's failure.
    if (const std::string& why = pvo::ui::unattended::processFailure(); !why.empty() && (rc == 0 || rc == -2)) {
        std::fprintf(stderr, "vaskel: %s: %s\n", pvo::ui::unattended::processFailureSummary().c_str(), why.c_str());
        return 3;
    }
    const std::string& key = words[3];
    // Either separator counts, whichever comes last: "a\b/c" is reported as "c". Without one, npos
    // selects the whole key, so cut + 1 is not computed from it.
    const std::size_t cut = key.find_last_of("\\/");
    if (rc == 0)
        std::printf("vaskel: stored note %s of %s on %s as the item \"%s\"\n", words[2].c_str(), words[1].c_str(),
                    words[0].c_str(), cut == std::string::npos ? key.c_str() : key.c_str() + cut + 1);
    else if (rc == ZERR_NOTE_NOT_FOUND)
        std::fprintf(stderr, "vaskel: note %s is not in %s (%d)\n", words[2].c_str(), words[1].c_str(), rc);
    else std::fprintf(stderr, "vaskel: the document was not stored (%d)\n", rc);
    // On Linux the parent sees only the low eight bits, so -2 arrives as 254.
    return rc;
}
