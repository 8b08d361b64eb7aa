// The export of one note whose items hold any bytes: every input either exports or fails
// with one PymExportException that says why; nothing else may escape, and no reader may
// go past a value. The groupware stand-in lives in a temporary folder made on the first
// input.
//
// Input: a note-class byte, an options byte, then items, each a type byte, a name byte,
// a 16-bit little-endian length and that many value bytes (cut to what is left).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzzhome.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/api/pym.h"

namespace {

PymSession& session() {
    static PymSession* s = [] {
        static const std::string dir = fuzzHome("fuzz_export", "UserName=Fuzz Exporter/Acme\n");
        setenv("ZEPHRIN_HOME", dir.c_str(), 1);
        auto* made = new PymSession;
        made->init(PymString(""));
        return made;
    }();
    return *s;
}

ZDBHANDLE database() {
    static ZDBHANDLE db = [] {
        session();
        ZDBHANDLE h = 0;
        if (zphDbCreate("fuzz-export.hzf", 0, 1, 0, 0, 0) != 0 || zphDbOpen("fuzz-export.hzf", &h) != 0) std::abort();
        // Closed before the store's own statics go at exit.
        std::atexit([] { zphDbClose(database()); });
        return h;
    }();
    return db;
}

const std::uint16_t kClasses[] = {
    ZNOTE_CLASS_DOCUMENT, ZNOTE_CLASS_FORM, ZNOTE_CLASS_VIEW,   ZNOTE_CLASS_INFO,        ZNOTE_CLASS_HELP,
    ZNOTE_CLASS_FIELD,    ZNOTE_CLASS_ICON, ZNOTE_CLASS_FILTER, ZNOTE_CLASS_REPLFORMULA, ZNOTE_CLASS_DESIGN,
};

const std::uint16_t kTypes[] = {
    ZTYPE_TEXT,        ZTYPE_TEXT_LIST,     ZTYPE_NUMBER,         ZTYPE_NUMBER_RANGE,      ZTYPE_TIME,
    ZTYPE_TIME_RANGE,  ZTYPE_FORMULA,       ZTYPE_COMPOSITE,      ZTYPE_NOTEREF_LIST,      ZTYPE_VIEW_FORMAT,
    ZTYPE_COLLATION,   ZTYPE_NOTELINK_LIST, ZTYPE_ACTION,         ZTYPE_COMPOSITE_RECORDS, ZTYPE_QUERY,
    ZTYPE_OBJECT_CODE, ZTYPE_SIGNATURE,     ZTYPE_ASSISTANT_INFO, ZTYPE_CALENDAR_FORMAT,   0x0700,
};

// Names the converters read in their own way, and plain ones.
const char* const kNames[] = {
    "Subject",      "Tags",        "$Flags",     "$TITLE",   "$Body",         "Body",       "$Info",
    "$Fonts",       "$ViewFormat", "$Collation", "$Formula", "$ACTIONS",      "$V5ACTIONS", "$UpdatedBy",
    "$ImageNames",  "$Script",     "$$Script_O", "$REF",     "Form",          "$FIELDS",    "$HTMLCode",
    "$WindowTitle", "$Revisions",  "$FlagsExt",  "$Name",    "$FormulaClass", "$SelQuery",  "$Readers",
};

template <typename T, std::size_t N>
const T& pick(const T (&table)[N], std::uint8_t byte) {
    return table[byte % N];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1 << 18) return 0;
    ZDBHANDLE db = database();
    ZNOTEHANDLE note = 0;
    if (zphNoteCreate(db, &note) != 0) std::abort();
    std::uint16_t noteClass = pick(kClasses, data[0]);
    zphNoteSetHeader(note, ZNOTE_FIELD_CLASS, &noteClass);
    for (std::size_t at = 2; at + 4 <= size;) {
        std::uint16_t type = pick(kTypes, data[at]);
        const char* name = pick(kNames, data[at + 1]);
        std::size_t length = static_cast<std::size_t>(data[at + 2] | data[at + 3] << 8);
        at += 4;
        if (length > size - at) length = size - at;
        std::uint16_t flags = (data[at - 3] & 0x80) ? ZITEM_SUMMARY : 0;
        // The store refuses what it would never hold (a full summary, a value too large).
        (void)zphItemAppend(note, flags, name, static_cast<std::uint16_t>(std::strlen(name)), type, data + at,
                            static_cast<std::uint32_t>(length));
        at += length;
    }

    const std::uint8_t options = data[1];
    PymExportOptions chosen;
    chosen.setInterpretTamsel(!(options & 1));
    chosen.setInterpretRichText(!(options & 2));
    chosen.setExportUninterpretedData(!(options & 4));
    if (zphSetEnvText("PymDatabaseHandleIsNoteHandle", "1") != 0) std::abort();
    try {
        PymDatabase fromNote(note);
        PymExporter exporter(session());
        exporter.setExportOptions(chosen);
        PymOutputStream out(nullptr, 0);
        exporter.exportPym(fromNote, out, 0x7FFFu);
        if (out.getBufferByteCount() < 2) std::abort();
    } catch (const PymExportException& e) {
        if (e.getMessage().isNull()) std::abort();
    }
    zphNoteClose(note);
    return 0;
}
