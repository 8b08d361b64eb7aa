/*
 * Translates between plain C++ values and the packed little-endian buffers of the zph calls. On
 * the way in, Values become Items that append() puts on a note, and ColumnSpecs pass through
 * compile() and viewFormat() into the items of makeView(). On the way out, readAll() repeats
 * read(), which has parseBuffer() turn each buffer into Rows. Building calls throw through check()
 * when they fail, while read() hands its status to the caller.
 */
#pragma once
// Builds views, folders and documents through the stand-in's own calls, and reads the
// entry buffers of its collections back, for the collection tests and their probe.

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/zephrin/zephrin.h"
#include "testsupport/zvalues.h"

namespace viewbuild {

inline void check(ZSTATUS s, const char* what) {
    if (s) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(s));
}

// Writes the low byte first whatever the machine's own order: 0x4356 becomes the bytes 56 43.
inline void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// The low word goes first as well, so 0x0A000001 becomes 01 00 00 0A.
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// The bytes must be unsigned: as signed chars, values from 0x80 up would be sign-extended and
// spoil the upper half of the result.
inline std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t get32(const unsigned char* p) {
    // The high word is widened before the shift, because a promoted int would overflow from 0x8000
    // up.
    return get16(p) | (static_cast<std::uint32_t>(get16(p + 2)) << 16);
}

// A typed value: the data type word and its bytes.
struct Value {
    // The same type word that text() uses, so a default Value is an empty text.
    std::uint16_t type = 0x0500;
    std::string data;
};

inline Value text(const std::string& s) { return {0x0500, s}; }

inline Value textList(const std::vector<std::string>& entries) { return {0x0501, testsupport::textListData(entries)}; }

inline Value number(double d) {
    Value v{0x0300, std::string(8, '\0')};
    // The eight bytes are copied as they lie in memory, in the machine's own order, unlike the
    // words written by put16().
    std::memcpy(v.data.data(), &d, 8);
    return v;
}

// The data is the 16-bit word 1 followed by the bytes of the ZUNID. The unid that addNote() hands
// out fits here, so a later note can refer to an earlier one.
inline Value refTo(const ZUNID& parent) {
    Value v{0x0004, {}};
    put16(v.data, 1);
    v.data.append(reinterpret_cast<const char*>(&parent), sizeof parent);
    return v;
}

struct Item {
    std::string name;
    Value value;
    std::uint16_t flags = ZITEM_SUMMARY;
};

// The name's length is passed in 16 bits, so a name may have at most 65535 bytes.
inline void append(ZNOTEHANDLE n, const Item& it) {
    check(zphItemAppend(n, it.flags, it.name.data(), static_cast<std::uint16_t>(it.name.size()), it.value.type,
                        it.value.data.data(), static_cast<std::uint32_t>(it.value.data.size())),
          "item append");
}

inline std::uint32_t addNote(ZDBHANDLE db, std::uint16_t cls, const std::vector<Item>& items, ZUNID* unid = nullptr,
                             std::uint16_t updateFlags = 0) {
    ZNOTEHANDLE n = 0;
    check(zphNoteCreate(db, &n), "note create");
    check(zphNoteSetHeader(n, ZNOTE_FIELD_CLASS, &cls), "class");
    for (const Item& it : items) append(n, it);
    check(zphNoteUpdate(n, updateFlags), "note update");
    // The id and the unid are read after the update and before the close, so they are those of the
    // saved note and the handle is still valid.
    std::uint32_t id = 0;
    zphNoteGetHeader(n, ZNOTE_FIELD_ID, &id);
    if (unid) {
        ZOID oid{};
        zphNoteGetHeader(n, ZNOTE_FIELD_OID, &oid);
        *unid = oid.unid;
    }
    zphNoteClose(n);
    return id;
}

inline std::uint32_t addDoc(ZDBHANDLE db, const std::vector<Item>& items, ZUNID* unid = nullptr,
                            std::uint16_t updateFlags = 0) {
    return addNote(db, ZNOTE_CLASS_DOCUMENT, items, unid, updateFlags);
}

struct ColumnSpec {
    ColumnSpec(std::string i, std::string t, std::string f, std::uint16_t f1 = 0, std::uint16_t f2 = 0,
               std::uint16_t f3 = 0)
        : item(std::move(i)), title(std::move(t)), formula(std::move(f)), flags1(f1), flags2(f2), flags3(f3) {}
    std::string item;
    std::string title;
    std::string formula;  // source text; empty: the column shows the item
    std::uint16_t flags1 = 0;
    std::uint16_t flags2 = 0;
    std::uint16_t flags3 = 0;
    // The constructor does not take it; it is assigned afterwards. Its bytes go into the column
    // data as they are, so they must already begin with the type word.
    std::string constant;  // typed, empty for none
};

inline std::string compile(const std::string& name, const std::string& text) {
    ZMEMHANDLE h = 0;
    // The single variable d receives four outputs that are not used here.
    std::uint16_t len = 0, d = 0;
    ZSTATUS err = 0;
    check(zphFormulaCompile(name.empty() ? nullptr : name.data(), static_cast<std::uint16_t>(name.size()), text.data(),
                            static_cast<std::uint16_t>(text.size()), &h, &len, &err, &d, &d, &d, &d),
          "compile");
    auto* p = static_cast<const char*>(zphMemLock(h));
    // Copied by length, since compiled code may contain zero bytes. The copy is made before the
    // block is unlocked and freed.
    std::string out(p, len);
    zphMemUnlock(h);
    zphMemFree(h);
    return out;
}

// A $ViewFormat value: the table format, the columns, their data, and the second and
// third table formats with the second column records.
inline std::string viewFormat(const std::vector<ColumnSpec>& cols, std::uint16_t tableFlags) {
    std::string v;
    v.push_back(1);
    v.push_back(0);
    put16(v, static_cast<std::uint16_t>(cols.size()));
    put16(v, static_cast<std::uint16_t>(cols.size() + 1));
    put16(v, tableFlags);
    put16(v, 0);
    // Texts of varying length are gathered apart, because they follow only after the last fixed
    // record. The header takes 10 bytes and each record 32, so with two columns the data starts at
    // byte 74.
    std::string data;
    for (const ColumnSpec& c : cols) {
        // Compiled before the record is written, because the record carries the length of the
        // compiled form, not of the source text.
        std::string f = c.formula.empty() ? std::string() : compile(c.item, c.formula);
        put16(v, 0x4356);
        put16(v, c.flags1);
        put16(v, static_cast<std::uint16_t>(c.item.size()));
        put16(v, static_cast<std::uint16_t>(c.title.size()));
        put16(v, static_cast<std::uint16_t>(f.size()));
        put16(v, static_cast<std::uint16_t>(c.constant.size()));
        put16(v, 80);
        put32(v, 0x0A000001);
        put16(v, c.flags2);
        v.append(4, '\0');
        // The explicit length is needed, as a plain literal would end at its first zero byte.
        v.append("\0\0\0\x02", 4);
        put16(v, 2);
        put16(v, 0);
        // A reader can find each text only by adding up the lengths, so item, title, formula and
        // constant must keep the order of the lengths in the record.
        data += c.item + c.title + f + c.constant;
    }
    v += data;
    std::string t2(34, '\0');
    // The first byte carries the block's own size; t3 below does the same with 66.
    t2[0] = 34;
    v += t2;
    for (const ColumnSpec& c : cols) {
        std::string r;
        put16(r, 0x4357);
        put32(r, 0x09000101);
        r.append(16, '\0');
        put16(r, 0);
        put16(r, c.flags3);
        // The fields above take 26 bytes, and zeros fill the record up to its 44.
        r.resize(44, '\0');
        v += r;
    }
    std::string t3(66, '\0');
    t3[0] = 66;
    v += t3;
    return v;
}

inline void replaceItem(ZNOTEHANDLE n, const std::string& name, const Value* value,
                        std::uint16_t flags = ZITEM_SUMMARY) {
    ZBLOCKID item{}, block{};
    std::uint16_t type = 0;
    std::uint32_t len = 0;
    // A name can occur on more than one item, so the lookup is repeated after each delete until it
    // finds none. With a null value the function stops there and the item is just removed.
    while (zphItemInfo(n, name.data(), static_cast<std::uint16_t>(name.size()), &item, &type, &block, &len) == 0)
        check(zphItemDelete(n, item), "item delete");
    if (value) append(n, {name, *value, flags});
}

// A view: a folder made by the view create, turned into a view with columns and a
// selection formula (empty: every document).
inline std::uint32_t makeView(ZDBHANDLE db, const std::string& name, const std::vector<ColumnSpec>& cols,
                              const std::string& selection = "", std::uint16_t tableFlags = 0) {
    std::uint32_t id = 0;
    check(zphViewCreate(db, db, 0, 0, name.data(), static_cast<std::uint16_t>(name.size()), 0, 0, &id), "view create");
    ZNOTEHANDLE n = 0;
    check(zphNoteOpen(db, id, 0, &n), "view open");
    Value flags = text("");
    replaceItem(n, "$Flags", &flags);
    replaceItem(n, "$Name", nullptr);
    Value format{0x0005, viewFormat(cols, tableFlags)};
    replaceItem(n, "$ViewFormat", &format);
    // Without a selection no $Formula item is written at all. The empty name makes compile() pass
    // a null name, as this formula belongs to no column.
    if (!selection.empty()) {
        Value f{0x0600, compile("", selection)};
        replaceItem(n, "$Formula", &f);
    }
    // The item changes were made on the open note, so they must be saved here, before the close.
    check(zphNoteUpdate(n, 0), "view update");
    zphNoteClose(n);
    return id;
}

// One entry of a buffer read with a mask.
struct Row {
    std::uint32_t id = 0;
    std::uint16_t cls = 0;
    std::uint32_t siblings = 0, children = 0, descendants = 0;
    std::uint16_t indent = 0;
    std::uint16_t unread = 0;
    ZCOLLPOS pos{};
    std::vector<std::pair<std::string, Value>> summary;
    // Level counts from 0, so there is one ordinal more than its value: Level 2 with the ordinals
    // 1, 3 and 2 gives "1.3.2".
    std::string number() const {
        std::string s;
        for (std::uint16_t l = 0; l <= pos.Level; ++l) s += (l ? "." : "") + std::to_string(pos.Ordinals[l]);
        return s;
    }
    // Returns the first entry of that name, or null. The pointer leads into summary and holds only
    // while the row lives and its summary stays unchanged.
    const Value* item(const std::string& name) const {
        for (const auto& [n, v] : summary)
            if (n == name) return &v;
        return nullptr;
    }
};

// The buffer does not describe itself: the fields of an entry are packed in the order tested
// below, and only those in the mask are there. So the mask must be the one given to the read, or
// every later field is taken from the wrong place. A null buffer gives no rows.
inline std::vector<Row> parseBuffer(ZMEMHANDLE buffer, std::uint16_t len, std::uint16_t mask) {
    std::vector<Row> rows;
    if (!buffer) return rows;
    const auto* p = static_cast<const unsigned char*>(zphMemLock(buffer));
    const unsigned char* end = p + len;
    while (p < end) {
        Row r;
        if (mask & ZREAD_NOTEID) r.id = get32(p), p += 4;
        if (mask & ZREAD_NOTECLASS) r.cls = get16(p), p += 2;
        if (mask & ZREAD_SIBLINGS) r.siblings = get32(p), p += 4;
        if (mask & ZREAD_CHILDREN) r.children = get32(p), p += 4;
        if (mask & ZREAD_DESCENDANTS) r.descendants = get32(p), p += 4;
        if (mask & ZREAD_INDENT) r.indent = get16(p), p += 2;
        if (mask & ZREAD_UNREAD) r.unread = get16(p), p += 2;
        if (mask & ZREAD_POSITION) {
            // The level is read without moving p, because it is also the first word of the
            // structure copied next. An entry takes 8 bytes plus 4 per level, so level 2 takes 16;
            // the ordinals beyond that stay zero from the initializer.
            std::uint16_t level = get16(p);
            std::memcpy(&r.pos, p, 8 + 4 * level);
            p += 8 + 4 * level;
        }
        if (mask & ZREAD_SUMMARY) {
            const unsigned char* s = p;
            // The summary starts with its total size and the number of items, then has a pair of
            // lengths per item, then the names and values. With two items the data starts at byte
            // 4 + 8 = 12.
            std::uint16_t total = get16(s), count = get16(s + 2);
            const unsigned char* data = s + 4 + 4 * count;
            for (std::uint16_t i = 0; i < count; ++i) {
                std::uint16_t nl = get16(s + 4 + 4 * i), vl = get16(s + 6 + 4 * i);
                std::string name(reinterpret_cast<const char*>(data), nl);
                // The value's length includes its type word, so a length of 7 means 2 bytes of
                // type and 5 of data. It must therefore be at least 2.
                Value v{get16(data + nl), std::string(reinterpret_cast<const char*>(data + nl + 2), vl - 2)};
                r.summary.emplace_back(name, v);
                data += nl + vl;
            }
            // Moves on by the stated total, counted from the start of the summary, and not by the
            // sum of the items read.
            p += total;
        }
        rows.push_back(std::move(r));
    }
    zphMemUnlock(buffer);
    return rows;
}

struct Read {
    ZSTATUS status = 0;
    std::vector<Row> rows;
    std::uint32_t skipped = 0;
    std::uint16_t signal = 0;
};

// The position is passed on by address and the caller keeps it, which lets one read go on from the
// place where the last one ended. A failed status is returned and not thrown.
inline Read read(ZCOLLHANDLE coll, ZCOLLPOS& pos, std::uint16_t skipCode, std::uint32_t skipCount,
                 std::uint16_t returnCode, std::uint32_t returnCount, std::uint16_t mask) {
    Read r;
    ZMEMHANDLE buf = 0;
    std::uint16_t len = 0;
    std::uint32_t returned = 0;
    r.status = zphCollReadEntries(coll, &pos, skipCode, skipCount, returnCode, returnCount, mask, &buf, &len,
                                  &r.skipped, &returned, &r.signal);
    r.rows = parseBuffer(buf, len, mask);
    if (buf) zphMemFree(buf);
    // Checks the parsing against the library's own count; a difference means that the buffer was
    // cut up wrongly.
    if (!r.status && r.rows.size() != returned) throw std::runtime_error("returned count differs from the buffer");
    return r;
}

// The whole collection in outline order, read in batches that continue after a full buffer.
inline std::vector<Row> readAll(ZCOLLHANDLE coll, std::uint16_t mask, std::uint32_t batch = 0xFFFFFFFF,
                                int* fullBuffers = nullptr) {
    std::vector<Row> all;
    ZCOLLPOS pos{};
    // Starts from a zeroed position and steps once to reach the first entry.
    Read r = read(coll, pos, ZNAV_NEXT, 1, ZNAV_NEXT, batch, mask);
    // A failed read ends the loop like an empty one, and the rows gathered so far are returned.
    while (!r.status && !r.rows.empty()) {
        all.insert(all.end(), r.rows.begin(), r.rows.end());
        if (r.signal & ZREAD_SIGNAL_MORE) {
            if (fullBuffers) ++*fullBuffers;
            r = read(coll, pos, ZNAV_CURRENT, 0, ZNAV_NEXT, batch, mask);  // from the first not returned
        } else {
            r = read(coll, pos, ZNAV_NEXT, 1, ZNAV_NEXT, batch, mask);
            // A step that skipped nothing found no further entry, so its rows are not added. With
            // five entries and a batch of 2 the reads bring 2, 2 and 1 rows, and the next step
            // ends the loop here or by bringing none.
            if (r.skipped == 0) break;
        }
    }
    return all;
}

}  // namespace viewbuild
