// The export of one note whose items hold any bytes, or whose well-formed values (rich
// text with a link and its table, event code, a compiled formula, design lists, an
// attachment) are damaged in one place. The oracle: every input either fails with one
// PymExportException that names the note, or gives a document that the importer takes
// back with the DTD-validating parser; nothing else may escape, and no reader may go past
// a value. The groupware stand-in lives in a temporary folder made on the first input.
//
// Input: a note-class byte, an options byte, then items, each a type byte, a name byte,
// a 16-bit little-endian length and that many value bytes (cut to what is left). Options
// bits 0-2 turn interpreting, rich-text interpreting and uninterpreted data off; bits 3-7
// choose a well-formed note (0: none) whose items go first, and then the first four item
// bytes say which of its values is damaged and how: value index, kind (cut there, a word
// overwritten, a word zeroed, a byte flipped) and a 16-bit position, the word written
// being the two bytes after them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzhome.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/api/pym.h"
#include "toolkit/exporter/tests/cdrecords.h"

namespace {

const std::string& home() {
    static const std::string dir = fuzzHome("fuzz_export", "UserName=Fuzz Exporter/Acme\n");
    return dir;
}

PymSession& session() {
    static PymSession* s = [] {
        setenv("ZEPHRIN_HOME", home().c_str(), 1);
        auto* made = new PymSession;
        made->init(PymString(""));
        abortOnUncaught();
        return made;
    }();
    return *s;
}

// Left open to the end of the process, which closes it.
ZDBHANDLE database() {
    static ZDBHANDLE db = [] {
        session();
        ZDBHANDLE h = 0;
        if (zphDbCreate("fuzz-export.hzf", 0, 1, 0, 0, 0) != 0 || zphDbOpen("fuzz-export.hzf", &h) != 0) std::abort();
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

struct Value {
    const char* name;
    std::uint16_t type;
    std::string bytes;
};

struct Shape {
    std::uint16_t noteClass;
    std::vector<Value> values;
    bool attachment = false;  // a file attached as "$FILE", whose value is damaged in place
};

std::string textList(const std::vector<std::string>& entries) {
    std::string out = cd::u16(static_cast<std::uint16_t>(entries.size()));
    for (const std::string& e : entries) out += cd::u16(static_cast<std::uint16_t>(e.size()));
    for (const std::string& e : entries) out += e;
    return out;
}

// A link target: replica, view and note identities.
std::string target(std::uint32_t replica, std::uint32_t view, std::uint32_t note) {
    return cd::u32(replica) + cd::u32(0x01020304) + cd::u32(view) + cd::zeros(12) + cd::u32(note) + cd::zeros(12);
}

std::string event(std::uint16_t type, std::uint16_t language, const std::string& code) {
    return cd::word(0xFFF9, cd::zeros(4) + cd::u16(type) + cd::u16(language) +
                                cd::u32(static_cast<std::uint32_t>(code.size())) + cd::zeros(16)) +
           cd::word(0xFFDC, cd::u16(0xFFF9) + cd::u16(static_cast<std::uint16_t>(code.size())) + cd::u16(512) +
                                cd::zeros(8) + code);
}

// Well-formed notes whose values the input damages; made once (the formulas need the
// stand-in started).
const std::vector<Shape>& shapes() {
    static const std::vector<Shape> made = [] {
        session();
        std::string body = cd::text(0x0A000001, "A memo, ") +
                           cd::word(0xFF91, cd::u16(1) + std::string("Memo\0Hub\0", 9)) + cd::brk() +
                           cd::text(0x0A000001, "and a second paragraph");
        std::string links = cd::u16(2) + target(0xAAAA0001, 0xBBBB0001, 0xCCCC0001) + target(0xAAAA0002, 0, 0);
        std::string button = cd::begin(0xFFA9) + cd::hotspot(0xFFA9, 3, 0) +
                             cd::word(0xFFAB, cd::u16(0x0800) + cd::u16(720) + cd::u16(0) + cd::u16(1) +
                                                  cd::u32(0x0A000001) + std::string("JS\0", 3)) +
                             event(1, 4, std::string("alert('hi');\0", 13)) + cd::hotspotEnd() + cd::end(0xFFA9);
        // An editable text field named Address, with no formulas, description or choices.
        std::string field =
            cd::word(0xFF8A, cd::u16(0x0002) + cd::u16(0x0500) + cd::zeros(6) + std::string("\x00\x00\x00\x02", 4) +
                                 cd::u32(0x0A000001) + cd::zeros(8) + cd::u16(7) + cd::zeros(4) + "Address");
        return std::vector<Shape>{
            {ZNOTE_CLASS_DOCUMENT,
             {{"Body", ZTYPE_COMPOSITE, body},
              {"$Links", ZTYPE_NOTELINK_LIST, links},
              {"Tags", ZTYPE_TEXT_LIST, textList({"alpha", "beta"})}}},
            {ZNOTE_CLASS_FORM,
             {{"$TITLE", ZTYPE_TEXT_LIST, textList({"Memo", "M"})},
              {"$Body", ZTYPE_COMPOSITE, cd::text(0x0A000001, "Press ") + button},
              {"$HTMLCode", ZTYPE_COMPOSITE, event(13, 4, std::string("init();\0", 8))},
              {"$Fields", ZTYPE_TEXT_LIST, textList({"Subject", "Body"})},
              {"$UpdatedBy", ZTYPE_TEXT_LIST, textList({"CN=Ann/O=Acme"})}}},
            {ZNOTE_CLASS_VIEW,
             {{"$TITLE", ZTYPE_TEXT_LIST, textList({"By Customer"})},
              {"$Formula", ZTYPE_FORMULA, cd::formula("SELECT Form = \"Order\" & Amount > 5")},
              {"$FormulaClass", ZTYPE_TEXT_LIST, textList({"1"})},
              {"$Comment", ZTYPE_TEXT_LIST, textList({"All orders"})}}},
            {ZNOTE_CLASS_FIELD,
             {{"$TITLE", ZTYPE_TEXT_LIST, textList({"Address"})},
              {"$Body", ZTYPE_COMPOSITE, field},
              {"$Fields", ZTYPE_TEXT_LIST, textList({"Address"})},
              {"$Name", ZTYPE_TEXT_LIST, textList({"Address"})}}},
            {ZNOTE_CLASS_DOCUMENT, {{"Subject", ZTYPE_TEXT, "with a file"}}, true},
        };
    }();
    return made;
}

std::string damaged(std::string bytes, const std::uint8_t* how) {
    if (bytes.empty()) return bytes;
    std::size_t at = static_cast<std::size_t>(how[2] | how[3] << 8) % bytes.size();
    switch (how[1] % 4) {
        case 0: bytes.resize(at); break;
        case 1:
            bytes[at] = static_cast<char>(how[4]);
            if (at + 1 < bytes.size()) bytes[at + 1] = static_cast<char>(how[5]);
            break;
        case 2:
            bytes[at] = 0;
            if (at + 1 < bytes.size()) bytes[at + 1] = 0;
            break;
        default: bytes[at] = static_cast<char>(bytes[at] ^ (how[4] | 1)); break;
    }
    return bytes;
}

// The attachment's value damaged in place, through its stored bytes.
void damageAttachment(ZNOTEHANDLE note, const std::uint8_t* how) {
    ZBLOCKID item{}, value{};
    std::uint16_t type = 0;
    std::uint32_t length = 0;
    if (zphItemInfo(note, "$FILE", 5, &item, &type, &value, &length) != 0 || length < 3) return;
    auto* p = static_cast<unsigned char*>(zphBlockLock(value));
    if (!p) return;
    std::string bytes = damaged(std::string(reinterpret_cast<char*>(p) + 2, length - 2), how);
    zphBlockUnlock(value);
    if (zphItemDelete(note, item) != 0) return;
    (void)zphItemAppend(note, ZITEM_SUMMARY, "$FILE", 5, type, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

const std::string& attachedFile() {
    static const std::string path = [] {
        std::string p = home() + "/attached.txt";
        std::FILE* f = std::fopen(p.c_str(), "w");
        if (!f) std::abort();
        std::fputs("the attached file's bytes\n", f);
        std::fclose(f);
        return p;
    }();
    return path;
}

// The document, taken back by the importer with the DTD: a failure is the export's fault.
void importBack(const char* bytes, std::uint32_t size) {
    PymImporter importer(session());
    PymImportOptions options;
    // A fresh database each time: an import replacing a design element an earlier input
    // left would make the answer depend on the inputs before it.
    options.setCreateDbOption(PYMCREATEDBOPTION_RECREATE);
    options.setDocumentsOption(PYMIMPORTOPTION_CREATE);
    options.setDesignOption(PYMIMPORTOPTION_REPLACE);
    options.setUseValidatingParser(true);
    importer.setImportOptions(options);
    std::string document(bytes, size);  // the stream takes a buffer it may write
    try {
        PymInputStream in(document.data(), size);
        importer.importPym(in, PymDatabase(PymString(""), PymString("fuzz-back.hzf")));
    } catch (const PymImportException& e) {
        const std::string message = e.getMessage().isNull() ? "" : e.getMessage().getNativeString();
        // A view column's formula of another producer goes out as its compiled bytes, which
        // the import cannot merge into the view's formula: a limit the docs state.
        if (message == "The formulas cannot be merged" &&
            std::string_view(bytes, size).find("<column") != std::string_view::npos &&
            std::string_view(bytes, size).find("<formula compiled='true'>") != std::string_view::npos)
            return;
        std::fprintf(stderr, "the export is not imported back: %s (line %u, column %u)\n%.*s\n", message.c_str(),
                     e.getLineNumber(), e.getColumnNumber(), static_cast<int>(size), bytes);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1 << 18) return 0;
    ZDBHANDLE db = database();
    ZNOTEHANDLE note = 0;
    if (zphNoteCreate(db, &note) != 0) std::abort();
    const std::uint8_t options = data[1];
    std::uint16_t noteClass = pick(kClasses, data[0]);
    std::size_t at = 2;
    if (std::size_t chosen = options >> 3; chosen != 0 && size >= at + 6) {
        const Shape& shape = shapes()[(chosen - 1) % shapes().size()];
        noteClass = shape.noteClass;
        const std::uint8_t* how = data + at;
        std::size_t target = how[0] % (shape.values.size() + (shape.attachment ? 1 : 0));
        for (std::size_t i = 0; i < shape.values.size(); ++i) {
            const Value& v = shape.values[i];
            std::string bytes = i == target ? damaged(v.bytes, how) : v.bytes;
            (void)zphItemAppend(note, ZITEM_SUMMARY, v.name, static_cast<std::uint16_t>(std::strlen(v.name)), v.type,
                                bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        }
        if (shape.attachment && zphItemAttachFile(note, "$FILE", 5, attachedFile().c_str(), "a.txt", 0) == 0 &&
            target == shape.values.size())
            damageAttachment(note, how);
        at += 6;
    }
    zphNoteSetHeader(note, ZNOTE_FIELD_CLASS, &noteClass);
    for (; at + 4 <= size;) {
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
    // Stored, so that it has an id for a failure to name; one the store refuses has none.
    std::uint32_t id = 0;
    if (zphNoteUpdate(note, 0) == 0) zphNoteGetHeader(note, ZNOTE_FIELD_ID, &id);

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
        std::uint32_t n = out.getBufferByteCount();
        if (n < 2 || out.getBuffer()[n - 1] != 0 || out.getBuffer()[n - 2] != 0) std::abort();
        importBack(out.getBuffer(), n - 2);
    } catch (const PymExportException& e) {
        const char* message = e.getMessage().isNull() ? nullptr : e.getMessage().getNativeString();
        if (!message || !*message) std::abort();
        if (id != 0 && e.getNoteID() != id) {
            std::fprintf(stderr, "the failure does not name note 0x%x: %s\n", id, message);
            std::abort();
        }
    }
    if (id != 0) (void)zphNoteDelete(db, id, 0);
    zphNoteClose(note);
    return 0;
}
