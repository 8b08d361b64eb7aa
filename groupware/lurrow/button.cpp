/*
 * Runs the declaration of one document for a button and shows how it ended, and reads the quoted
 * fields and numbers that arrive as text. Opening the database also starts the C interface and
 * closing it terminates it, so a successful open needs exactly one close; a failed open has
 * already terminated the interface and needs none. The outcome box appears while the database is
 * still open. Interface errors go to stderr, the declaration's result to the debug output and the
 * box.
 */
#include "groupware/lurrow/lurrow.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "groupware/harnel/harnel.h"
#include "platform/ui/ui.h"
#include "platform/win32/debugout.h"
#include "platform/yarrow/yarrow.h"

namespace {

void debug(const std::string& line) { pvo::win32::OutputDebugString("compA: " + line + "\n"); }

void outcomeBox(int result) {
    pvo::ui::UiCall call;
    if (!call.ok()) {
        debug("cannot show a message box: " + call.error());
        return;
    }
    // A cancel is tested before the general failure because -2 is nonzero too; it gets an
    // information box, while other failures show their number in an error box.
    if (result == -2)
        pvo::ui::messageBox(nullptr, PvoLoadString(2011), PvoLoadString(3052),
                            pvo::ui::MB_OK | pvo::ui::MB_ICONINFORMATION);
    else if (result != 0)
        pvo::ui::messageBox(nullptr, PvoLoadString(3062) + " " + std::to_string(result), PvoLoadString(3054),
                            pvo::ui::MB_OK | pvo::ui::MB_ICONERROR);
    else
        pvo::ui::messageBox(nullptr, PvoLoadString(2040), PvoLoadString(3052),
                            pvo::ui::MB_OK | pvo::ui::MB_ICONINFORMATION);
}

}  // namespace

int ExtractQuotedField(const char* text, std::string& field, std::string& rest) {
    // Clearing comes before the checks so that each failure leaves both outputs empty. The input
    // must therefore not point into either output.
    field.clear();
    rest.clear();
    if (!text || std::strlen(text) < 3) return 1;
    const char* open = std::strchr(text, '"');
    if (!open) return 1;
    const char* close = std::strchr(open + 1, '"');
    if (!close) return 1;
    field.assign(open + 1, close);
    rest = close + 1;
    return 0;
}

int ExtractCommandLine(const char* line, std::string& server, std::string& path, std::string& noteId) {
    // Eleven characters are three one-character fields in quotes with one character between them,
    // as in "a" "b" "c".
    if (!line || std::strlen(line) < 11) return 1;
    // Two remainders take turns as input and output, because ExtractQuotedField clears its outputs
    // before it reads the text.
    std::string rest, next;
    if (ExtractQuotedField(line, server, rest) != 0) return 1;
    if (ExtractQuotedField(rest.c_str(), path, next) != 0) return 1;
    return ExtractQuotedField(next.c_str(), noteId, rest);
}

bool getIntOrHexValue(const char* text, std::uint32_t* value) {
    if (!text || !value) return false;
    // The sum is 64 bits wide and checked after each digit, so a step starts from at most
    // 0xFFFFFFFF and cannot wrap before the range check sees it.
    std::uint64_t n = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char* p = text + 2;
        // A bare prefix is refused, whereas an empty text takes the decimal branch and gives 0.
        if (!*p) return false;
        for (; *p; ++p) {
            int d = *p >= '0' && *p <= '9'   ? *p - '0'
                    : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                    : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10
                                             : -1;
            if (d < 0) return false;
            n = n * 16 + static_cast<unsigned>(d);
            if (n > 0xFFFFFFFFu) return false;
        }
    } else {
        for (const char* p = text; *p; ++p) {
            if (*p < '0' || *p > '9') return false;
            n = n * 10 + static_cast<unsigned>(*p - '0');
            if (n > 0xFFFFFFFFu) return false;
        }
    }
    *value = static_cast<std::uint32_t>(n);
    return true;
}

// On a line of its own, named by the program that runs the button, as its other messages are.
void printStatusText(ZSTATUS status) {
    char text[201] = {};
    zphExplainStatus(status, text, sizeof text);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text);
}

namespace lurrow {

int openDatabase(const char* server, const char* path, ZDBHANDLE* db) {
    ZSTATUS s = zphInit();
    if (s == 0) {
        char netPath[256] = {};
        // A null server and "LOCAL" both become the empty host that stands for the local machine.
        const char* host = server && std::strcmp(server, "LOCAL") != 0 ? server : "";
        s = zphPathBuild(nullptr, host, path ? path : "", netPath);
        if (s == 0) s = zphDbOpen(netPath, db);
    }
    if (s != 0) {
        printStatusText(s);
        zphTerm();
        return 1;
    }
    return 0;
}

int closeDatabase(ZDBHANDLE db) {
    if (ZSTATUS s = zphDbClose(db)) {
        printStatusText(s);
        zphTerm();
        return 1;
    }
    zphTerm();
    return 0;
}

}  // namespace lurrow

int OxbyDeclareNoteDocumentButton(const char* server, const char* path, const char* noteId) {
    ZDBHANDLE db = 0;
    if (lurrow::openDatabase(server, path, &db) != 0) return 1;
    // The id comes without a prefix, so "0x" is put in front: "1A2" is read as 418. A null or
    // empty id leaves the bare prefix, which is refused and gives -1.
    std::uint32_t id = 0;
    // A note id that cannot be read must not declare some other note.
    int result = getIntOrHexValue(("0x" + std::string(noteId ? noteId : "")).c_str(), &id)
                     ? OxbyDeclareNoteDocument(db, id)
                     : -1;
    if (result != 0) debug("OxbyDeclareNoteDocument returned " + std::to_string(result));
    outcomeBox(result);
    // A failed close returns 1 in place of the declaration's result, which the box has already
    // shown.
    if (lurrow::closeDatabase(db) != 0) return 1;
    return result;
}
