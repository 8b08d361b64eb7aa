/*
 * Turns plain descriptions of a database and its notes into real ones, and supplies sample items
 * to fill a note with. A nonzero status goes through check and becomes a GroupwareFixtureError
 * that names the step. buildNote needs a database that is still open, such as the one
 * buildDatabase leaves in its open argument, and the result of itemsOfEveryType can serve directly
 * as the items of a GroupwareNote.
 */
#include "testsupport/groupwarefixture.h"

#include <cstdio>

#include "toolkit/cppapi/vktext.h"

namespace testsupport {

namespace {

std::string describe(const std::string& step, unsigned status) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", status);
    return step + " failed with " + hex;
}

void check(const std::string& step, VKSTATUS status) {
    if (status) throw GroupwareFixtureError(step, status);
}

VkString gmbcs(const std::string& s) { return VkString::FromGMBCS(s.c_str(), static_cast<std::uint32_t>(s.size())); }

}  // namespace

GroupwareFixtureError::GroupwareFixtureError(const std::string& step, unsigned s)
    : std::runtime_error(describe(step, s)), status(s) {}

void buildDatabase(VkTamselSession& session, const GroupwareDatabase& spec, VkDatabase* open) {
    VkThrowModeScope off(false);
    VkDatabase db;
    check("create " + spec.path, session.CreateDatabase(gmbcs(spec.path), VkString(), &db));
    // An empty field makes no call at all, so that property stays as creation left it.
    if (!spec.title.empty()) check("title of " + spec.path, db.SetTitle(gmbcs(spec.title)));
    if (!spec.categories.empty()) {
        VkText list;
        for (const std::string& c : spec.categories) list.Append(gmbcs(c));
        check("categories of " + spec.path, db.SetCategories(list));
    }
    if (!spec.templateName.empty())
        check("template name of " + spec.path, db.SetTemplateName(gmbcs(spec.templateName)));
    if (!spec.designTemplateName.empty())
        check("design template name of " + spec.path, db.SetDesignTemplateName(gmbcs(spec.designTemplateName)));
    if (open) *open = db;
    else check("close " + spec.path, db.Close());
}

std::uint32_t buildNote(VkDatabase& db, const GroupwareNote& spec) {
    ZNOTEHANDLE note = 0;
    check("note create", zphNoteCreate(db.GetDatabaseHandle(), &note));
    // From here a failure is kept in s instead of thrown, because the note has to be closed first.
    // The first bad status ends the loop and skips the update; check raises it after the close.
    VKSTATUS s = zphNoteSetHeader(note, ZNOTE_FIELD_CLASS, &spec.noteClass);
    for (const GroupwareItem& item : spec.items) {
        if (s) break;
        s = zphItemAppend(note, item.flags, item.name.data(), static_cast<std::uint16_t>(item.name.size()), item.type,
                          item.data.data(), static_cast<std::uint32_t>(item.data.size()));
    }
    if (s == 0) s = zphNoteUpdate(note, 0);
    std::uint32_t id = 0;
    zphNoteGetHeader(note, ZNOTE_FIELD_ID, &id);
    zphNoteClose(note);
    check("note store", s);
    return id;
}

namespace {

template <typename T>
std::string bytesOf(const T& v) {
    // Copies the value as it lies in memory, in the machine's byte order, so T must be trivially
    // copyable.
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string u16(std::uint16_t v) { return bytesOf(v); }

}  // namespace

std::vector<GroupwareItem> itemsOfEveryType() {
    ZTIME summer{12u * 360000 + 1, 2460493};  // 2024-07-04 12:00 UTC
    ZTIME winter{8u * 360000 + 1, 2460312};   // 2024-01-05 08:00 UTC
    // Entry count, one length per entry, then the texts with no separator. Lengths are in bytes:
    // the second entry has five letters, two of them two bytes long, hence 7. Its last letter is a
    // literal of its own because "e" is a hex digit and would extend the \x9F escape.
    std::string list = u16(2) + u16(5) + u16(7) + "alpha" +
                       "Gr\xC3\xBC\xC3\x9F"
                       "e";
    // Two single values and one range: 1.5 and -2e300 stand alone, 0.0 to 10.25 is the pair. The
    // times below follow the same layout with one of each.
    std::string numbers = u16(2) + u16(1) + bytesOf(1.5) + bytesOf(-2e300) + bytesOf(0.0) + bytesOf(10.25);
    std::string times = u16(1) + u16(1) + bytesOf(summer) + bytesOf(winter) + bytesOf(summer);
    // The 10 counts both leading words and the six zero bytes (2 + 2 + 6). Those zeros need an
    // explicit length, as a plain literal would end at its first NUL.
    std::string composite = u16(0xFF85) + u16(10) + std::string("\x00\x00\x00\x00\x00\x00", 6) + u16(0x0181);
    ZUNID unid{0x11223344, 0x55667788, summer};
    return {
        {"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, std::string("first line\0second", 17)},
        {"Tags", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, list},
        {"Amount", ZITEM_SUMMARY, ZTYPE_NUMBER, bytesOf(42.125)},
        {"Readings", 0, ZTYPE_NUMBER_RANGE, numbers},
        {"Due", ZITEM_SUMMARY, ZTYPE_TIME, bytesOf(summer)},
        {"Dates", 0, ZTYPE_TIME_RANGE, times},
        {"Body", ZITEM_SIGN, ZTYPE_COMPOSITE, composite},
        {"$Formula", 0, ZTYPE_FORMULA, std::string("SELECT @All", 11)},
        {"$REF", ZITEM_SUMMARY, ZTYPE_NOTEREF_LIST, u16(1) + bytesOf(unid)},
        {"Raw", ZITEM_PROTECTED, 0x0700, std::string("\x01\x02\x00\xFF", 4)},
        {"Empty", ZITEM_PLACEHOLDER, ZTYPE_NONE, std::string()},
    };
}

}  // namespace testsupport
