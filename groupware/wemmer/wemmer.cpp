// wemmer: declares one groupware document as records, as its button asks.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "groupware/lurrow/lurrow.h"
#include "platform/cli.h"
#include "platform/process.h"
#include "platform/ui/unattended.h"
#include "platform/win32/debugout.h"
#include "platform/zephrin/zephrin.h"

namespace {

// Declares one document from the command line. Both accepted forms, three operands or one quoted
// string, are first reduced to the same server, path and note id, which then go to
// OxbyDeclareNoteDocumentButton in one call. Its result decides the message and the exit status,
// unless the unattended dialogs recorded a failure that takes precedence. Debug output traces
// which form was read and any nonzero result that gets past that check.
const char* const kUsage =
    "Usage: wemmer SERVER DATABASE NOTEID\n"
    "       wemmer '\"SERVER\" \"DATABASE\" \"NOTEID\"'\n"
    "Declares the document NOTEID (hexadecimal) of DATABASE on SERVER (LOCAL: this\n"
    "machine) as records and says so in one line. The exit status is the declaration's\n"
    "result: 0 declared, 254 cancelled, 2 bad usage, 3 an answer of PVO_UI_ANSWERS did not\n"
    "fit a dialog, another value a failure (its reason on standard error; without\n"
    "PVO_UI_ANSWERS on the offscreen platform, the dialogs nobody can answer are refused).\n"
    "--help shows this text, --version the version.\n";

// Adds no line end: callers put the newline into the text themselves.
void debug(const std::string& line) { pvo::win32::OutputDebugString("compADriver: " + line); }

}  // namespace

int main(int argc, char** argv) {
    pvo::process::keepOutOfCoreDumps();  // it holds passwords
    pvo::cli::Line line;
    if (!pvo::cli::parse("wemmer", argc, argv, {}, line)) return 2;
    if (pvo::cli::answered(line, "wemmer", [] { std::printf("%s%s", kUsage, pvo::cli::kGroupwareEnvironment); }))
        return 0;
    const std::vector<std::string>& words = line.operands;
    std::string server, path, noteId;
    // Three operands are taken as they stand, without any unquoting. A single one must be split by
    // ExtractCommandLine, which fills the three strings and returns 0 on success; the size test
    // comes first so that words[0] exists when it is read.
    if (words.size() == 3) {
        server = words[0];
        path = words[1];
        noteId = words[2];
        debug("main(), arguments " + server + " " + path + " " + noteId + "\n");
    } else if (words.size() == 1 && ExtractCommandLine(words[0].c_str(), server, path, noteId) == 0) {
        debug("main(), command line " + words[0] + "\n");
    } else {
        debug("main(), Cannot Extract Command Line\n");
        // One operand gets here only when the split refused it, hence its own message; every other
        // count gets the general one.
        return pvo::cli::usageError("wemmer", words.size() == 1
                                                  ? "the one argument is not \"SERVER\" \"DATABASE\" \"NOTEID\""
                                                  : "give SERVER DATABASE NOTEID");
    }
    // Copied before LOCAL is blanked, so the success line still names the server as the user gave
    // it.
    const std::string where = server;
    if (server == "LOCAL") server.clear();
    int result = OxbyDeclareNoteDocumentButton(server.c_str(), path.c_str(), noteId.c_str());
    // A failure keeps its own status; an unanswered dialog turns a success, or the cancel it
    // caused, into the answer file's failure.
    if (const std::string& why = pvo::ui::unattended::processFailure(); !why.empty() && (result == 0 || result == -2)) {
        std::fprintf(stderr, "wemmer: %s: %s\n", pvo::ui::unattended::processFailureSummary().c_str(), why.c_str());
        // For example, result 0 or -2 with a recorded reason ends as 3, while a result of 5 skips
        // this block and is returned as 5.
        return 3;
    }
    if (result == 0) {
        std::printf("wemmer: declared note %s of %s on %s as records\n", noteId.c_str(), path.c_str(), where.c_str());
    } else {
        debug("main(), result " + std::to_string(result) + "\n");
        // A cancel arrives here only when no unanswered dialog was recorded, so it is reported as
        // a plain cancellation.
        if (result == -2) std::fprintf(stderr, "wemmer: the declaration was cancelled\n");
        else if (result == ZERR_NOTE_NOT_FOUND)
            std::fprintf(stderr, "wemmer: note %s is not in %s (%d)\n", noteId.c_str(), path.c_str(), result);
        else std::fprintf(stderr, "wemmer: the document was not declared (%d)\n", result);
    }
    // The shell sees the low eight bits: -2 becomes 254, the cancelled status the usage text
    // lists.
    return result;
}
