// Random edits of a stored rich text compared with a plain model after every edit: the
// model is the text flattened into characters (with their fonts by face name), paragraph
// breaks, pictures and the bounds of sections, hotspots, tables and cells. Stretches start
// and end in any container; an edit the model cannot make must be refused with nothing
// changed. After every edit the note is saved, reopened and compared again, and at the
// end of each round the untouched reopened tree must commit to the stored bytes.
//
// RICHTEXT_MODEL_SEEDS=N runs N seeds (default 4); RICHTEXT_MODEL_FIRST_SEED the first.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/tests/rtshape.h"
#include "toolkit/richtext/tests/rtstore.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vksection.h"
#include "toolkit/richtext/vktable.h"

namespace {

// A font as the reader sees it: attributes, size, colour and the face by name.
struct Font {
    std::uint32_t attributes = 0;
    std::uint32_t size = 0;
    std::uint32_t colour = 0;
    std::string face;
    bool any = false;  // text just typed takes its neighbour's font, whichever that is
    bool operator==(const Font& o) const {
        return any || o.any || (attributes == o.attributes && size == o.size && colour == o.colour && face == o.face);
    }
    std::string str() const {
        if (any) return "*";
        std::ostringstream out;
        out << face << "/" << size << "/" << attributes << "/" << colour;
        return out.str();
    }
};

// One position of the flattened text. 'c' a character, '|' a paragraph break, 'p' a
// picture, '[' the start of a section ('S'), hotspot ('H'), table ('T') or cell ('C'), ']'
// its end, 'e' an empty run (no position; kept so that cursors standing on it can be
// placed).
struct Token {
    char kind = 'c';
    char ch = 0;
    Font font;
    VkRTObject object;  // the run, break, empty run or container
    std::uint32_t offset = 0;
};

using Tokens = std::vector<Token>;

std::string faceName(std::uint8_t face, VkFontTable& table) {
    if (face < 5) return "std" + std::to_string(face);
    VkFontFace f{};
    if (table.IsNull() || table.GetFace(face, &f) != 0) return "?" + std::to_string(face);
    return f.Name;
}

Font fontOf(std::uint32_t id, VkFontTable& table) {
    Font f;
    f.attributes = VkDecodeFontAttributes(std::uint8_t(id >> 8));
    f.size = id >> 24;
    f.colour = (id >> 16) & 0xFF;
    f.face = faceName(std::uint8_t(id & 0xFF), table);
    return f;
}

void flatten(const VkRTObject& container, VkFontTable& table, Tokens* out) {
    auto* tree = dynamic_cast<VkRTBaseContainerBody*>(container.GetRTObjectBody());
    VkRTObject child;
    for (VKSTATUS s = tree->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        const std::uint32_t type = child.GetRTObjectBody()->GetType();
        if (type == VKRTTYPE_STYLIZED_TEXT) {
            auto* run = static_cast<VkStylizedTextBody*>(child.GetRTObjectBody());
            VkString held;
            EXPECT_EQ(child.GetText(&held), 0u);
            const std::string text(held.GetTextPtr() ? held.GetTextPtr() : "", held.GetByteCount());
            const Font font = fontOf(run->GetFontID(), table);
            if (text.empty()) out->push_back(Token{'e', 0, font, child, 0});
            for (std::size_t i = 0; i < text.size(); ++i)
                out->push_back(Token{'c', text[i], font, child, std::uint32_t(i + 1)});
        } else if (type == VKRTTYPE_NEW_PARAGRAPH) {
            out->push_back(Token{'|', 0, Font(), child, 0});
        } else if (child.IsType(VKRTTYPE_GRAPHIC)) {
            out->push_back(Token{'p', 0, Font(), child, 0});
        } else if (child.IsType(VKRTTYPE_CONTAINER)) {
            const char box = type == VKRTTYPE_SECTION         ? 'S'
                             : type == VKRTTYPE_TABLE         ? 'T'
                             : type == VKRTTYPE_TABLE_CELL    ? 'C'
                             : child.IsType(VKRTTYPE_HOTSPOT) ? 'H'
                                                              : 0;
            if (box) out->push_back(Token{'[', box, Font(), child, 0});
            flatten(child, table, out);
            if (box) out->push_back(Token{']', box, Font(), child, 0});
        }
    }
}

Tokens flattened(VkRichText& rt) {
    VkFontTable table;
    {
        VkThrowModeScope quiet(false);
        rt.GetRichTextBody()->GetFontTable(&table);
    }
    Tokens out;
    flatten(rt.GetContainer(), table, &out);
    return out;
}

// The text shown in failures: fonts where they change.
std::string render(const Tokens& tokens) {
    std::string out, last;
    for (const Token& t : tokens) {
        switch (t.kind) {
            case 'c': {
                const std::string f = t.font.str();
                if (f != last) out += "{" + f + "}";
                last = f;
                out += t.ch;
                break;
            }
            case '|': out += " | "; break;
            case 'p': out += "<pic>"; break;
            case '[': out += std::string(" [") + t.ch + " "; break;
            case ']': out += " ] "; break;
            default: break;
        }
    }
    return out;
}

// Equal but for empty runs (and, loosely, paragraph breaks: the ones that containers
// bring along where they are made are the tree's to choose).
bool same(const Tokens& a, const Tokens& b, bool breaks) {
    auto counts = [&](const Token& t) { return t.kind != 'e' && (breaks || t.kind != '|'); };
    std::size_t i = 0, j = 0;
    for (;;) {
        while (i < a.size() && !counts(a[i])) ++i;
        while (j < b.size() && !counts(b[j])) ++j;
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        const Token &x = a[i++], &y = b[j++];
        if (x.kind != y.kind || (x.kind != '|' && x.ch != y.ch) || (x.kind == 'c' && !(x.font == y.font))) return false;
    }
}

// The innermost container token around position k (-1: the root).
int holderOf(const Tokens& t, int k) {
    int depth = 0;
    for (int i = k - 1; i >= 0; --i) {
        if (t[i].kind == ']') ++depth;
        else if (t[i].kind == '[' && depth-- == 0) return i;
    }
    return -1;
}

int closeOf(const Tokens& t, int open) {
    int depth = 0;
    for (int i = open; i < int(t.size()); ++i) {
        if (t[i].kind == '[') ++depth;
        else if (t[i].kind == ']' && --depth == 0) return i;
    }
    return int(t.size());
}

// Where text typed at the cursor goes, as a token index; -1 when the cursor stands on
// nothing the model shows.
int indexOf(const Tokens& t, const VkRTCursor& cursor) {
    VkRTCursorBody* body = cursor.GetRTCursorBody();
    if (!body || body->RTElement.IsNull()) return -1;
    const VkRTObject& element = body->RTElement;
    const bool after = body->After != 0;
    int last = -1;
    for (int i = 0; i < int(t.size()); ++i) {
        if (t[i].object.GetRTObjectBody() != element.GetRTObjectBody()) continue;
        if (t[i].kind != 'c') return after && (t[i].kind == '|' || t[i].kind == 'p') ? i + 1 : i;
        if (t[i].offset == element.GetOffset()) return after ? i + 1 : i;
        last = i;
    }
    return last >= 0 ? last + 1 : -1;  // past the run's last character
}

std::string word(std::mt19937& rng) {
    static const char letters[] = "xyzqwk";
    std::string w;
    for (int n = 1 + int(rng() % 3); n > 0; --n) w += letters[rng() % 6];
    return w;
}

Tokens typed(const std::string& text) {
    Tokens out;
    for (char c : text) {
        Token tok;
        tok.kind = c == '\n' ? '|' : 'c';
        tok.ch = c == '\n' ? 0 : c;
        tok.font.any = true;
        out.push_back(tok);
    }
    return out;
}

// A stored picture with a one-segment bitmap and the records 0xE0 and 0xDF beside its
// data, in the byte or the word form: in front of it (with a border first) or behind it,
// in the other order.
rtbytes::Bytes storedPicture(bool companionsFirst, bool wordForm = false) {
    using namespace rtbytes;
    Bytes record(22, 0);
    record[18] = 1;  // version
    Bytes header(16, 0);
    for (std::uint16_t v : {8, 4, 8, 1, 8, 1, 0, 0}) put16(header, v);
    Bytes segment(8, 0);
    put16(segment, 1);
    put16(segment, 2);
    segment.push_back('a');
    segment.push_back('b');
    const Bytes data = join({longRecord(0x95, header), longRecord(0x96, segment)});
    const Bytes e0 = wordForm ? wordRecord(0xFFE0, Bytes(6, 2)) : byteRecord(0xE0, Bytes(6, 2));
    const Bytes df = wordForm ? wordRecord(0xFFDF, Bytes(4, 3)) : byteRecord(0xDF, Bytes(4, 3));
    if (companionsFirst) return join({longRecord(0x99, record), wordRecord(0xFFFC, Bytes(8, 1)), e0, df, data});
    return join({longRecord(0x99, record), data, df, e0});
}

// What goes wrong with the pictures of a tree: a record of a picture's data or one stored
// beside it outside the picture, a picture without its image, or (in a copy) a record
// stored beside an image, which a copy leaves out. Empty when nothing does.
std::string pictureFault(const VkRTObject& container, bool copy, bool inPicture = false) {
    auto* tree = dynamic_cast<VkRTBaseContainerBody*>(container.GetRTObjectBody());
    if (!tree) return "";
    bool image = false;
    VkRTObject child;
    for (VKSTATUS s = tree->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        VkRTObjectBody* body = child.GetRTObjectBody();
        const std::uint32_t type = body->GetType();
        image = image || type == VKRTTYPE_IMAGE_HEADER || type == VKRTTYPE_BITMAP;
        std::uint16_t signature = 0;
        if (type == VKRTTYPE_COMPOSITE_DATA) {
            VkThrowModeScope quiet(false);
            signature = body->GetCDSignature();
        }
        const bool part = type == VKRTTYPE_IMAGE_HEADER || type == VKRTTYPE_IMAGE_SEGMENT || type == VKRTTYPE_BITMAP ||
                          type == VKRTTYPE_RESERVED_105 || (signature & 0xFF) == 0xE0 || (signature & 0xFF) == 0xDF ||
                          signature == 0x7C || signature == 0x7D || signature == 0x95 || signature == 0x96;
        if (part && !inPicture) return "a picture's record " + std::to_string(type) + " stands loose";
        if (copy && inPicture && type == VKRTTYPE_RESERVED_105)
            return "a copied picture keeps a record beside its image";
        if (child.IsType(VKRTTYPE_CONTAINER) && type != VKRTTYPE_BITMAP) {
            const std::string inner = pictureFault(child, copy, child.IsType(VKRTTYPE_GRAPHIC));
            if (!inner.empty()) return inner;
        }
    }
    if (container.IsType(VKRTTYPE_GRAPHIC) && !image) return "a picture without its image";
    return "";
}

// The token index of the n-th character.
int charAt(const Tokens& t, int n) {
    for (int i = 0; i < int(t.size()); ++i)
        if (t[i].kind == 'c' && n-- == 0) return i;
    return -1;
}

bool bracketsIn(const Tokens& t, int i, int j) {
    for (int k = i; k <= j; ++k)
        if (t[k].kind == '[' || t[k].kind == ']') return true;
    return false;
}

// Whether a hotspot holds the position (a hotspot holds no section, table or hotspot).
bool insideHotspot(const Tokens& t, int k) {
    for (int h = holderOf(t, k); h >= 0; h = holderOf(t, h))
        if (t[h].ch == 'H') return true;
    return false;
}

// Widens the tokens from..to until no container is partly inside them: a section or
// hotspot partly inside is taken whole when all its characters are inside, a cell's table
// when all the table's characters are; false when one cannot be. *widened when it grew.
bool widen(const Tokens& t, int* from, int* to, bool* widened) {
    *widened = false;
    for (bool changed = true; changed;) {
        changed = false;
        for (int o = 0; o < int(t.size()); ++o) {
            if (t[o].kind != '[') continue;
            const int c = closeOf(t, o);
            const bool holdsFrom = o < *from && *from < c, holdsTo = o < *to && *to < c;
            if (holdsFrom == holdsTo) continue;
            int box = o;
            if (t[o].ch == 'C') box = holderOf(t, o);
            const int end = closeOf(t, box);
            for (int k = box; k <= end; ++k)
                if ((t[k].kind == 'c' || t[k].kind == 'p') && (k < *from || k > *to)) return false;
            *from = std::min(*from, box);
            *to = std::max(*to, end);
            changed = *widened = true;
        }
    }
    return true;
}

bool emptyHotspot(const Tokens& t, int o) {
    if (t[o].kind != '[' || t[o].ch != 'H') return false;
    const int c = closeOf(t, o);
    for (int k = o + 1; k < c; ++k)
        if (t[k].kind != 'e') return false;
    return true;
}

// A hotspot left with no text goes with it; one that had none before the edit (kept for
// its paragraph records) is not the edit's to remove unless it stands at an end of the
// stretch a..b, where a cursor is the same place on either side of it.
void dropEmptyHotspots(const Tokens& before, int a, int b, Tokens* t) {
    std::vector<const void*> kept;
    for (int o = 0; o < int(before.size()); ++o) {
        if (!emptyHotspot(before, o)) continue;
        int in = o - 1, out = closeOf(before, o) + 1;
        while (in > b && before[in].kind == 'e') --in;
        while (out < a && out < int(before.size()) && before[out].kind == 'e') ++out;
        if (in != b && out != a) kept.push_back(before[o].object.GetRTObjectBody());
    }
    for (int o = 0; o < int(t->size()); ++o) {
        if (!emptyHotspot(*t, o)) continue;
        if (std::find(kept.begin(), kept.end(), (*t)[o].object.GetRTObjectBody()) != kept.end()) continue;
        const int c = closeOf(*t, o);
        t->erase(t->begin() + o, t->begin() + c + 1);
        o = -1;
    }
}

struct Failure {
    std::string what;
};

class EditModel : public RichTextStore {
protected:
    void SetUp() override {
        RichTextStore::SetUp();
        VkSetThrowMode(false);
    }

    // A note holding the text and the stored records behind it, with the face over the
    // characters from..to of its first paragraph, saved.
    std::uint32_t storedNote(const char* text, std::vector<std::pair<std::string, std::pair<int, int>>> faces,
                             const rtbytes::Bytes& behind = {}) {
        std::uint32_t id = emptyNote(ZNOTE_CLASS_DOCUMENT);
        VkNote note;
        if (!behind.empty()) {
            VkRichText rt = openBody(note, id);
            EXPECT_EQ(VkRTContainer(rt.GetContainer()).Append(VkString(text), true), 0u);
            EXPECT_EQ(note.Save(), 0u);
            std::string value(rt.GetRichTextBody()->GetRichTextSize(), '\0');
            EXPECT_EQ(rt.GetRichTextBody()->ReadValue(0, std::uint32_t(value.size()), value.data()), 0u);
            EXPECT_EQ(note.Close(), 0u);
            value.append(behind.begin(), behind.end());
            id = testsupport::buildNote(db_, {ZNOTE_CLASS_DOCUMENT, {{"Body", 0, ZTYPE_COMPOSITE, value}}});
        }
        VkRichText rt = openBody(note, id);
        VkRTContainer root = rt.GetContainer();
        if (behind.empty()) {
            EXPECT_EQ(root.Append(VkString(text), true), 0u);
        }
        for (auto& [name, range] : faces) {
            Tokens t = flattened(rt);
            VkFontStyle style;
            EXPECT_EQ(style.SetFaceName(VkString(name.c_str()), 0x12), 0u);
            EXPECT_EQ(rt.GetRichTextBody()->SetTextRangeFont(
                          rtshape::at(t[range.first].object, t[range.first].offset),
                          rtshape::at(t[range.second].object, t[range.second].offset, 1), style, VKFONTMERGE_FACE),
                      0u);
        }
        EXPECT_EQ(note.Save(), 0u);
        EXPECT_EQ(note.Close(), 0u);
        return id;
    }

    // The source of copies: "one two\nthree four\nfive" with faces 5 and 6 of its own
    // table under other names, "two" a link, "four" in a section, and behind the text two
    // stored pictures with their companion records, in both orders.
    std::uint32_t sourceNote() {
        std::string value;
        {
            const std::uint32_t plain = storedNote("one two\nthree four\nfive", {});
            VkNote note;
            VkRichText rt = openBody(note, plain);
            VkRichTextBody* body = rt.GetRichTextBody();
            value.resize(body->GetRichTextSize());
            EXPECT_EQ(body->ReadValue(0, std::uint32_t(value.size()), value.data()), 0u);
            EXPECT_EQ(note.Close(), 0u);
        }
        const rtbytes::Bytes more =
            rtbytes::join({storedPicture(true), rtbytes::textRecord(" pic "), storedPicture(false),
                           rtbytes::textRecord(" end"), storedPicture(true, true), rtbytes::textRecord(" and "),
                           storedPicture(false, true), rtbytes::textRecord(" last")});
        value.append(more.begin(), more.end());
        const std::uint32_t made =
            testsupport::buildNote(db_, {ZNOTE_CLASS_DOCUMENT, {{"Body", 0, ZTYPE_COMPOSITE, value}}});
        VkNote note;
        VkRichText rt = openBody(note, made);
        VkRTContainer root = rt.GetContainer();
        Tokens t;
        auto cursor = [&](int n, std::uint32_t after) {
            const int k = charAt(t, n);
            return rtshape::at(t[k].object, t[k].offset, after);
        };
        for (auto [name, from, to] : {std::tuple{"Source Five", 0, 2}, std::tuple{"Source Six", 4, 6}}) {
            t = flattened(rt);
            VkFontStyle style;
            EXPECT_EQ(style.SetFaceName(VkString(name), 0x12), 0u);
            EXPECT_EQ(rt.GetRichTextBody()->SetTextRangeFont(cursor(from, 0), cursor(to, 1), style, VKFONTMERGE_FACE),
                      0u);
        }
        t = flattened(rt);
        EXPECT_EQ(root.CreateURLLink(VkString("http://x.test"), cursor(4, 0), cursor(6, 1)), 0u);
        t = flattened(rt);
        EXPECT_EQ(root.CreateSection(cursor(13, 0), cursor(16, 1)), 0u);
        EXPECT_EQ(note.Save(), 0u);
        EXPECT_EQ(note.Close(), 0u);
        return made;
    }

    void runSeed(unsigned seed, int rounds, int edits);

    // The edits: each makes one random edit of its kind, checks it against the model and
    // answers false when the text offered it nothing to do.
    bool typeWord() { return typeText(false); }
    bool typeLines() { return typeText(true); }
    bool typeText(bool lines);
    bool deleteStretch();
    bool setFont();
    bool wrapSection();
    bool wrapHotspot();
    bool makeTable();
    bool appendRowOrColumn();
    bool deleteContainer();
    bool copyFromSource() { return copyIn(true); }
    bool copyWithin() { return copyIn(false); }
    bool copyIn(bool fromSource);
    bool appendText();
    bool stepOverPicture();

    // Checks.
    [[noreturn]] void fail(const std::string& what) {
        throw Failure{"seed " + std::to_string(seed_) + ": " + what + "\nbefore: " + shapeBefore_ + "\nedits:\n" +
                      log_};
    }
    void check(const Tokens& expected, bool breaks) {
        Tokens got = flattened(rt_);
        if (!same(expected, got, breaks))
            fail(op_ + "\nexpected: " + render(expected) + "\ngot:      " + render(got) +
                 "\nshape: " + rtshape::shape(rt_.GetContainer()));
        // A picture and the records stored beside its image stay one object.
        const std::string pictures = pictureFault(rt_.GetContainer(), false);
        if (!pictures.empty()) fail(op_ + ": " + pictures + "\nshape: " + rtshape::shape(rt_.GetContainer()));
        model_ = got;
    }
    void succeeded(VKSTATUS status) {
        if (status != 0) fail(op_ + ": status " + std::to_string(status));
    }
    // A refused edit changes nothing.
    void refused(VKSTATUS status, const Tokens& t) {
        if (status == 0)
            fail(op_ + ": made, but the model cannot make it\nshape: " + rtshape::shape(rt_.GetContainer()));
        check(t, true);
        ++refused_[name_];
    }
    // Saved and reopened: the same text; at the end of a round the untouched reopened
    // tree also commits to the stored bytes.
    void saveAndReopen(bool commits);

    // Choices.
    VkRTContainer root() { return VkRTContainer(rt_.GetContainer()); }
    int pick(int n) { return n > 0 ? int(rng_() % unsigned(n)) : 0; }
    int someChar(const Tokens& t);
    int someHolder(const Tokens& t);
    VkRTContainer holderHandle(const Tokens& t, int h) { return h < 0 ? root() : VkRTContainer(t[h].object); }
    bool someStretch(const Tokens& t, int* i, int* j);
    bool anyStretch(const Tokens& t, int* i, int* j);
    bool stretchInACell(const Tokens& t, int* i, int* j);
    static VkRTCursor before(const Tokens& t, int k) { return rtshape::at(t[k].object, t[k].offset, 0); }
    static VkRTCursor after(const Tokens& t, int k) { return rtshape::at(t[k].object, t[k].offset, 1); }
    static bool sameRun(const Tokens& t, int a, int b) {
        return a >= 0 && b < int(t.size()) && t[a].kind == 'c' && t[b].kind == 'c' &&
               t[a].object.GetRTObjectBody() == t[b].object.GetRTObjectBody();
    }
    VkRTCursor startOf(const Tokens& t, int i, std::string* how);
    VkRTCursor endOf(const Tokens& t, int j, std::string* how);
    static int reach(const Tokens& t, int j, const std::string& how);
    void begin(const std::string& what) {
        op_ += what;
        log_ += op_ + "\n";
    }

    unsigned seed_ = 0;
    std::mt19937 rng_;
    // The buffers trees committed for a check live in, for as long as the trees do.
    std::unique_ptr<rtbytes::Sinks> sinks_;
    std::uint32_t id_ = 0;
    VkNote note_, sourceNote_;
    VkRichText rt_, source_;
    Tokens model_, sourceTokens_;
    std::string log_, shapeBefore_, op_, name_;
    // Edits made and refused, by operation.
    std::map<std::string, int> made_, refused_;
};

int EditModel::someChar(const Tokens& t) {
    // Any character, or the first or last of a run or a container.
    std::vector<int> chars, edges;
    for (int i = 0; i < int(t.size()); ++i) {
        if (t[i].kind != 'c') continue;
        chars.push_back(i);
        const bool first =
            i == 0 || t[i - 1].kind != 'c' || t[i - 1].object.GetRTObjectBody() != t[i].object.GetRTObjectBody();
        const bool last = i + 1 == int(t.size()) || t[i + 1].kind != 'c' ||
                          t[i + 1].object.GetRTObjectBody() != t[i].object.GetRTObjectBody();
        if (first || last) edges.push_back(i);
    }
    if (chars.empty()) return -1;
    return rng_() % 2 ? edges[pick(int(edges.size()))] : chars[pick(int(chars.size()))];
}

int EditModel::someHolder(const Tokens& t) {
    // -1 the root, else the index of a '[' other than a table's.
    std::vector<int> holders{-1};
    for (int i = 0; i < int(t.size()); ++i)
        if (t[i].kind == '[' && t[i].ch != 'T') holders.push_back(i);
    return holders[pick(int(holders.size()))];
}

// A stretch of characters i..j directly in one container with no container inside.
bool EditModel::someStretch(const Tokens& t, int* i, int* j) {
    const int a = someChar(t);
    if (a < 0) return false;
    std::vector<int> ends;
    for (int k = a; k < int(t.size()) && t[k].kind != '[' && t[k].kind != ']'; ++k)
        if (t[k].kind == 'c') ends.push_back(k);
    *i = a;
    *j = rng_() % 3 ? ends[pick(std::min<int>(int(ends.size()), 6))] : ends[pick(int(ends.size()))];
    return true;
}

// Half the time one of those, else two characters anywhere: the stretch may start and end
// in different containers, or go over whole ones.
bool EditModel::anyStretch(const Tokens& t, int* i, int* j) {
    if (rng_() % 2) return someStretch(t, i, j);
    const int a = someChar(t), b = someChar(t);
    if (a < 0) return false;
    *i = std::min(a, b);
    *j = std::max(a, b);
    return true;
}

// Two characters of one cell (or of a table inside it), when a cell holds any.
bool EditModel::stretchInACell(const Tokens& t, int* i, int* j) {
    std::vector<int> cells;
    for (int k = 0; k < int(t.size()); ++k)
        if (t[k].kind == '[' && t[k].ch == 'C') cells.push_back(k);
    if (cells.empty()) return false;
    const int open = cells[pick(int(cells.size()))];
    std::vector<int> chars;
    for (int k = open + 1, close = closeOf(t, open); k < close; ++k)
        if (t[k].kind == 'c') chars.push_back(k);
    if (chars.empty()) return false;
    const int a = chars[pick(int(chars.size()))], b = chars[pick(int(chars.size()))];
    *i = std::min(a, b);
    *j = std::max(a, b);
    return true;
}

// The start cursor of a stretch from character i: before it, after the character in front
// of it in its run, or its container's start cursor when that is the same place.
VkRTCursor EditModel::startOf(const Tokens& t, int i, std::string* how) {
    VkRTCursor c;
    if (rng_() % 3 == 0 && holderHandle(t, holderOf(t, i)).GetStartCursor(&c) == 0 && indexOf(t, c) == i &&
        c.GetRTCursorBody()->RTElement.HasOffset()) {
        *how = "start cursor";
        return c;
    }
    if (rng_() % 2 && sameRun(t, i - 1, i)) {
        *how = "after " + std::to_string(i - 1);
        return after(t, i - 1);
    }
    *how = "before " + std::to_string(i);
    return before(t, i);
}

// A cursor after the last character of the main text stands at the tree's end: a stretch
// that ends there takes the empty containers behind that character too.
int EditModel::reach(const Tokens& t, int j, const std::string& how) {
    if (how.rfind("after", 0) != 0 || holderOf(t, j) >= 0) return j;
    for (int k = j + 1; k < int(t.size()); ++k)
        if (t[k].kind == 'c' || t[k].kind == '|' || t[k].kind == 'p') return j;
    return int(t.size()) - 1;
}

VkRTCursor EditModel::endOf(const Tokens& t, int j, std::string* how) {
    if (rng_() % 2 && sameRun(t, j, j + 1)) {
        *how = "before " + std::to_string(j + 1);
        return before(t, j + 1);
    }
    *how = "after " + std::to_string(j);
    return after(t, j);
}

// Type a word or lines at a character or a container's end.
bool EditModel::typeText(bool lines) {
    const Tokens t = model_;
    std::string text = word(rng_);
    if (lines) {
        text += "\n" + word(rng_);
        if (rng_() % 3 == 0) text += "\n";
        if (rng_() % 4 == 0) text = "\n" + text;
    }
    std::ostringstream op;
    VkRTCursor c;
    const int where = pick(4);
    if (where < 2) {
        const int k = someChar(t);
        if (k < 0) return false;
        c = where == 0 ? before(t, k) : after(t, k);
        op << "'" << text << "' " << (where ? "after " : "before ") << k;
    } else {
        const int h = someHolder(t);
        const VkRTContainer holder = holderHandle(t, h);
        if ((where == 2 ? holder.GetStartCursor(&c) : holder.GetEndCursor(&c)) != 0) return false;
        op << "'" << text << "' at the " << (where == 2 ? "start" : "end") << " of " << h;
    }
    const int at = indexOf(t, c);
    if (at < 0) return false;
    VkRTContainer into = root();
    if (rng_() % 4 == 0) {
        const int h = holderOf(t, at);
        if (h >= 0) into = VkRTContainer(t[h].object);
        op << " (through " << h << ")";
    }
    begin(op.str());
    succeeded(into.Insert(VkString(text.c_str()), &c, lines));
    Tokens expected = t;
    const Tokens add = typed(text);
    expected.insert(expected.begin() + at, add.begin(), add.end());
    check(expected, true);
    return true;
}

// Delete a stretch by its cursors or by count. One that takes part of a container is
// refused; one that starts at a container's first character or ends at its last may take
// it whole instead (or be refused).
bool EditModel::deleteStretch() {
    const Tokens t = model_;
    int i = 0, j = 0;
    if (!anyStretch(t, &i, &j)) return false;
    std::string from, to;
    VkRTCursor s = startOf(t, i, &from), x = endOf(t, j, &to);
    bool plain = true;
    for (int k = i; k <= j; ++k) plain = plain && t[k].kind == 'c';
    const bool counted = plain && rng_() % 3 == 0;
    begin(std::to_string(i) + ".." + std::to_string(j) + " from " + from + (counted ? " by count" : " to " + to));
    int a = i, b = j;
    bool widened = false;
    const bool possible = widen(t, &a, &b, &widened);
    const VKSTATUS status = counted ? root().Delete(s, std::uint32_t(j - i + 1)) : root().Delete(&s, &x);
    if (!possible || (widened && status != 0)) {
        refused(status, t);
        return true;
    }
    succeeded(status);
    Tokens expected = t;
    expected.erase(expected.begin() + a, expected.begin() + b + 1);
    // A stretch from a section's or hotspot's first character takes its text but may keep
    // it for the paragraph records in front of that text.
    Tokens kept = t;
    for (int k = b; k >= i; --k) {
        const bool fromItsStart = t[k].kind == ']' && (t[k].ch == 'S' || t[k].ch == 'H') && holderOf(t, k) < i &&
                                  charAt(Tokens(t.begin() + holderOf(t, k), t.begin() + i), 0) < 0;
        if (!fromItsStart) kept.erase(kept.begin() + k);
    }
    // A hotspot left without text goes, or stays for the paragraph records it holds.
    std::vector<Tokens> results{expected};
    if (widened) results.push_back(kept);
    for (std::size_t n = results.size(); n-- > 0;) {
        results.push_back(results[n]);
        dropEmptyHotspots(t, a, b, &results.back());
    }
    const Tokens got = flattened(rt_);
    for (const Tokens& r : results)
        if (same(r, got, false) && (!bracketsIn(t, a, b) ? same(r, got, true) : true)) {
            model_ = got;
            return true;
        }
    check(results.back(), !bracketsIn(t, a, b));
    return true;
}

// A font over a stretch: its characters, in whatever containers, take it.
bool EditModel::setFont() {
    const Tokens t = model_;
    int i = 0, j = 0;
    if (!anyStretch(t, &i, &j)) return false;
    VkFontStyle style;
    std::uint32_t mask = 0;
    const std::uint32_t flags[] = {VKFONT_BOLD, VKFONT_ITALIC, VKFONT_UNDERLINE};
    const int what = pick(5);
    std::string face;
    if (what < 3) {
        mask = flags[what];
        EXPECT_EQ(style.SetAttributes(rng_() % 2 ? mask : 0), 0u);
    } else if (what == 3) {
        mask = VKFONTMERGE_SIZE;
        EXPECT_EQ(style.SetPointSize(std::uint8_t(8 + pick(12))), 0u);
    } else {
        static const char* faces[] = {"Target Five", "Target Seven", "Courier", "Source Six"};
        face = faces[pick(4)];
        mask = VKFONTMERGE_FACE;
        EXPECT_EQ(style.SetFaceName(VkString(face.c_str()), face == "Courier" ? 0x31 : 0x12), 0u);
    }
    std::string from, to;
    VkRTCursor s = startOf(t, i, &from), x = endOf(t, j, &to);
    begin(std::to_string(what) + " over " + std::to_string(i) + ".." + std::to_string(j) + " from " + from + " to " +
          to);
    succeeded(rt_.GetRichTextBody()->SetTextRangeFont(s, x, style, mask));
    Tokens expected = t;
    VkFontTable none;
    const Font wanted = fontOf(style.GetFontID(), none);
    for (int k = i; k <= j; ++k) {
        if (expected[k].kind != 'c') continue;
        Font& f = expected[k].font;
        if (what < 3) f.attributes = (f.attributes & ~mask) | (wanted.attributes & mask);
        else if (what == 3) f.size = wanted.size;
        else f.face = face == "Courier" ? "std4" : face;
    }
    check(expected, true);
    return true;
}

// A section around a stretch: refused inside a hotspot and over part of a container; one
// over a container from its first or last character may take it whole.
bool EditModel::wrapSection() {
    const Tokens t = model_;
    int i = 0, j = 0;
    if (!anyStretch(t, &i, &j)) return false;
    std::string from, to;
    VkRTCursor s = startOf(t, i, &from), x = endOf(t, j, &to);
    begin("around " + std::to_string(i) + ".." + std::to_string(j) + " from " + from + " to " + to);
    j = reach(t, j, to);
    int a = i, b = j;
    bool widened = false;
    const bool possible = widen(t, &a, &b, &widened);
    bool inHotspot = false;
    for (int h = holderOf(t, a); h >= 0; h = holderOf(t, h)) inHotspot = inHotspot || t[h].ch == 'H';
    VkRTObject made;
    const VKSTATUS status = root().CreateSection(s, x, &made);
    if (!possible || inHotspot || (status != 0 && (widened || bracketsIn(t, i, j)))) {
        refused(status, t);
        return true;
    }
    succeeded(status);
    Tokens expected = t;
    expected.insert(expected.begin() + b + 1, Token{']', 'S', Font(), VkRTObject(), 0});
    expected.insert(expected.begin() + a, Token{'[', 'S', Font(), VkRTObject(), 0});
    check(expected, false);
    return true;
}

// A URL link or an action hotspot around a stretch: refused over or into any container
// and inside another hotspot.
bool EditModel::wrapHotspot() {
    const Tokens t = model_;
    int i = 0, j = 0;
    if (!anyStretch(t, &i, &j)) return false;
    std::string from, to;
    VkRTCursor s = startOf(t, i, &from), x = endOf(t, j, &to);
    const bool url = rng_() % 2;
    begin(std::string(url ? "a URL link" : "an action hotspot") + " around " + std::to_string(i) + ".." +
          std::to_string(j) + " from " + from + " to " + to);
    j = reach(t, j, to);
    const VKSTATUS status =
        url ? root().CreateURLLink(VkString("http://x.test"), s, x)
            : root().GetRTContainerBody()->CreateActionHotspot(VkFormula(VkString("1")), s, x, nullptr);
    if (bracketsIn(t, i, j) || insideHotspot(t, i)) {
        refused(status, t);
        return true;
    }
    succeeded(status);
    Tokens expected = t;
    // A URL link's text is bold and underlined.
    if (url)
        for (int k = i; k <= j; ++k) expected[k].font.attributes |= VKFONT_BOLD | VKFONT_UNDERLINE;
    expected.insert(expected.begin() + j + 1, Token{']', 'H', Font(), VkRTObject(), 0});
    expected.insert(expected.begin() + i, Token{'[', 'H', Font(), VkRTObject(), 0});
    check(expected, true);
    return true;
}

// A table at a character, a cell's ones included (a table in a cell); refused in a hotspot.
bool EditModel::makeTable() {
    const Tokens t = model_;
    const int k = someChar(t);
    if (k < 0) return false;
    const bool behind = rng_() % 2;
    VkRTCursor c = behind ? after(t, k) : before(t, k);
    const int rows = 1 + pick(2), columns = 1 + pick(3);
    begin(std::to_string(rows) + "x" + std::to_string(columns) + (behind ? " after " : " before ") + std::to_string(k));
    const VKSTATUS status = root().CreateTable(std::uint32_t(rows), std::uint32_t(columns), &c);
    if (insideHotspot(t, k)) {
        refused(status, t);
        return true;
    }
    succeeded(status);
    Tokens table{Token{'[', 'T', Font(), VkRTObject(), 0}};
    for (int n = rows * columns; n > 0; --n) {
        table.push_back(Token{'[', 'C', Font(), VkRTObject(), 0});
        table.push_back(Token{']', 'C', Font(), VkRTObject(), 0});
    }
    table.push_back(Token{']', 'T', Font(), VkRTObject(), 0});
    Tokens expected = t;
    expected.insert(expected.begin() + (behind ? k + 1 : k), table.begin(), table.end());
    check(expected, false);
    return true;
}

// A row or a column appended to a table.
bool EditModel::appendRowOrColumn() {
    const Tokens t = model_;
    std::vector<int> tables;
    for (int i = 0; i < int(t.size()); ++i)
        if (t[i].kind == '[' && t[i].ch == 'T') tables.push_back(i);
    if (tables.empty()) return false;
    const int at = tables[pick(int(tables.size()))];
    VkTable table;
    table = t[at].object;
    const int rows = int(table.GetRowCount()), columns = int(table.GetColumnCount());
    const bool row = rng_() % 2;
    begin(std::string("a ") + (row ? "row" : "column") + " to the table at " + std::to_string(at));
    succeeded(row ? table.AppendRows(1) : table.AppendColumns(1));
    // The cells in order, each with its contents.
    std::vector<Tokens> cells;
    const int end = closeOf(t, at);
    for (int i = at + 1; i < end;) {
        const int close = closeOf(t, i);
        cells.emplace_back(t.begin() + i, t.begin() + close + 1);
        i = close + 1;
    }
    if (int(cells.size()) != rows * columns) fail(op_ + ": the model's cells are not the table's");
    const Tokens empty{Token{'[', 'C', Font(), VkRTObject(), 0}, Token{']', 'C', Font(), VkRTObject(), 0}};
    Tokens expected(t.begin(), t.begin() + at + 1);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            expected.insert(expected.end(), cells[r * columns + c].begin(), cells[r * columns + c].end());
        if (!row) expected.insert(expected.end(), empty.begin(), empty.end());
    }
    if (row)
        for (int c = 0; c < columns; ++c) expected.insert(expected.end(), empty.begin(), empty.end());
    expected.insert(expected.end(), t.begin() + end, t.end());
    check(expected, false);
    return true;
}

// A section, hotspot, table or picture deleted as an object.
bool EditModel::deleteContainer() {
    const Tokens t = model_;
    std::vector<int> boxes;
    for (int i = 0; i < int(t.size()); ++i)
        if ((t[i].kind == '[' && t[i].ch != 'C') || t[i].kind == 'p') boxes.push_back(i);
    if (boxes.empty()) return false;
    const int at = boxes[pick(int(boxes.size()))];
    begin(std::string(t[at].kind == 'p' ? "p" : std::string(1, t[at].ch)) + " at " + std::to_string(at));
    VkRTObject gone = t[at].object;
    succeeded(root().Delete(&gone));
    Tokens expected = t;
    expected.erase(expected.begin() + at, expected.begin() + (t[at].kind == 'p' ? at : closeOf(t, at)) + 1);
    check(expected, false);
    return true;
}

// A range of the other note (links, a section, pictures) or of this one copied in at a
// character. A range that takes part of a container is not asked for; one holding a
// container is refused inside a hotspot. A range inside a section, hotspot or cell copies
// its part of the contents alone, whatever runs font changes split them into; a copied
// picture comes without the records stored beside its image.
bool EditModel::copyIn(bool fromSource) {
    const Tokens t = model_;
    const Tokens& from = fromSource ? sourceTokens_ : t;
    int i = 0, j = 0;
    const bool inCell = !fromSource && rng_() % 2 && stretchInACell(from, &i, &j);
    if (!inCell && !anyStretch(from, &i, &j)) return false;
    int a = i, b = j;
    bool widened = false;
    if (!widen(from, &a, &b, &widened) || widened) return false;
    // A range inside a section or hotspot copies a copy of that container around the part
    // of its contents; what inserting that brings is not the model's to say: not asked for.
    int h = holderOf(from, i);
    while (h >= 0 && closeOf(from, h) < j) h = holderOf(from, h);
    if (h >= 0) name_ = from[h].ch == 'C' ? "copy from inside a cell" : "copy from inside a section or hotspot";
    const int k = someChar(t);
    if (k < 0) return false;
    std::string first, last;
    VkRTCursor s = startOf(from, i, &first), x = endOf(from, j, &last);
    const Tokens add(from.begin() + i, from.begin() + reach(from, j, last) + 1);
    const bool boxes = bracketsIn(add, 0, int(add.size()) - 1);
    const bool behind = rng_() % 2;
    VkRTCursor c = behind ? after(t, k) : before(t, k);
    begin(std::to_string(i) + ".." + std::to_string(j) + (behind ? " after " : " before ") + std::to_string(k));
    VkRichText copy;
    VkRTContainer whole = fromSource ? VkRTContainer(source_.GetContainer()) : root();
    VKSTATUS status = whole.CopyRange(s, x, &copy);
    if (status != 0) fail(op_ + ": the copy: status " + std::to_string(status));
    const std::string pictures = pictureFault(copy.GetContainer(), true);
    if (!pictures.empty()) fail(op_ + ": the copy: " + pictures + "\ncopy: " + rtshape::shape(copy.GetContainer()));
    status = root().Insert(copy, &c);
    if (boxes && insideHotspot(t, k)) {
        refused(status, t);
        return true;
    }
    succeeded(status);
    Tokens expected = t;
    expected.insert(expected.begin() + (behind ? k + 1 : k), add.begin(), add.end());
    check(expected, !boxes);
    return true;
}

// Text typed where a cursor stands after stepping from a character over a picture and a
// character or two behind it: a picture, with the records stored beside its image, is one
// step, as each character is.
bool EditModel::stepOverPicture() {
    const Tokens t = model_;
    std::vector<int> pictures;
    for (int i = 1; i + 1 < int(t.size()); ++i)
        if (t[i].kind == 'p' && t[i - 1].kind == 'c' && t[i + 1].kind == 'c') pictures.push_back(i);
    if (pictures.empty()) return false;
    const int p = pictures[pick(int(pictures.size()))];
    int from = p - 1, to = p + 1;
    for (int n = pick(3); n > 0 && from > 0 && t[from - 1].kind == 'c'; --n) --from;
    for (int n = pick(3); n > 0 && to + 1 < int(t.size()) && t[to + 1].kind == 'c'; --n) ++to;
    const std::string text = word(rng_);
    begin("'" + text + "' " + std::to_string(to - from) + " steps from " + std::to_string(from));
    VkRTCursor c = before(t, from);
    for (int n = from; n < to; ++n)
        if (c.GotoNext() != 0) fail(op_ + ": the cursor does not step");
    succeeded(root().Insert(VkString(text.c_str()), &c, false));
    Tokens expected = t;
    const Tokens add = typed(text);
    expected.insert(expected.begin() + to, add.begin(), add.end());
    check(expected, true);
    return true;
}

// Text appended, lines converted.
bool EditModel::appendText() {
    std::string text = word(rng_);
    for (int n = pick(3); n > 0; --n) text += "\n" + word(rng_);
    begin("'" + text + "'");
    succeeded(root().Append(VkString(text.c_str()), true));
    Tokens expected = model_;
    const Tokens add = typed(text);
    expected.insert(expected.end(), add.begin(), add.end());
    check(expected, true);
    return true;
}

void EditModel::saveAndReopen(bool commits) {
    if (note_.Save() != 0 || note_.Close() != 0) fail(op_ + ": save");
    model_.clear();
    rt_ = openBody(note_, id_);
    const Tokens reread = flattened(rt_);
    const std::string pictures = pictureFault(rt_.GetContainer(), false);
    if (!pictures.empty()) fail(op_ + ": reopened, " + pictures + "\nshape: " + rtshape::shape(rt_.GetContainer()));
    if (commits) {
        VkRichTextBody* body = rt_.GetRichTextBody();
        rtbytes::Bytes stored(body->GetRichTextSize());
        if (body->ReadValue(0, std::uint32_t(stored.size()), stored.data()) != 0) fail("read the stored value");
        VkRTContainer whole = rt_.GetContainer();
        if (sinks_->commit(whole) != stored) fail("the reopened tree does not commit to the stored bytes");
    }
    model_ = reread;
}

void EditModel::runSeed(unsigned seed, int rounds, int edits) {
    struct Op {
        const char* name;
        bool (EditModel::*run)();
    };
    static const Op ops[] = {
        {"type a word", &EditModel::typeWord},
        {"type lines", &EditModel::typeLines},
        {"delete a stretch", &EditModel::deleteStretch},
        {"delete a stretch", &EditModel::deleteStretch},
        {"set a font", &EditModel::setFont},
        {"set a font", &EditModel::setFont},
        {"make a section", &EditModel::wrapSection},
        {"make a hotspot", &EditModel::wrapHotspot},
        {"make a table", &EditModel::makeTable},
        {"append a row or column", &EditModel::appendRowOrColumn},
        {"delete a container", &EditModel::deleteContainer},
        {"copy from the other note", &EditModel::copyFromSource},
        {"copy within the note", &EditModel::copyWithin},
        {"append text", &EditModel::appendText},
        {"step over a picture", &EditModel::stepOverPicture},
    };
    seed_ = seed;
    rng_.seed(seed);
    sinks_ = std::make_unique<rtbytes::Sinks>();
    log_.clear();
    // "alpha beta" with "beta" in a face of this note's table; behind the text stored
    // pictures with their companion records, in both orders and forms.
    id_ =
        storedNote("alpha beta\ngamma delta\nepsilon", {{"Target Five", {8, 11}}},
                   rtbytes::join({rtbytes::textRecord(" one "), storedPicture(true, true), rtbytes::textRecord(" two "),
                                  storedPicture(false, true), rtbytes::textRecord(" three "), storedPicture(true),
                                  rtbytes::textRecord(" four "), storedPicture(false), rtbytes::textRecord(" five")}));
    const std::uint32_t sourceID = sourceNote();
    source_ = openBody(sourceNote_, sourceID);
    if (source_.GetContainer().IsNull()) {
        VkRTCursor c;
        fail("the other note does not open: " + std::to_string(source_.GetCursor(&c)));
    }
    sourceTokens_ = flattened(source_);
    rt_ = openBody(note_, id_);
    model_ = flattened(rt_);
    for (int round = 0; round < rounds; ++round) {
        for (int e = 0; e < edits; ++e) {
            int chars = 0;
            for (const Token& x : model_) chars += x.kind == 'c';
            const Op& op = ops[chars > 300 ? 2 : pick(int(std::size(ops)))];
            name_ = op.name;
            op_ = "round " + std::to_string(round) + " edit " + std::to_string(e) + ": " + name_ + ": ";
            try {
                shapeBefore_ = rtshape::shape(rt_.GetContainer());
                if (std::getenv("RICHTEXT_MODEL_TRACE")) log_ += "  " + shapeBefore_ + "\n";
                if (!(this->*op.run)()) continue;
                ++made_[name_];
                saveAndReopen(false);
            } catch (VKSTATUS thrown) {
                std::ostringstream what;
                what << op_ << " threw 0x" << std::hex << thrown;
                fail(what.str());
            }
        }
        log_ += "round end\n";
        op_ = "round " + std::to_string(round) + " end";
        saveAndReopen(true);
    }
}

TEST_F(EditModel, RandomEditsMatchAPlainModelThroughSavesAndReopens) {
    const char* seeds = std::getenv("RICHTEXT_MODEL_SEEDS");
    const char* first = std::getenv("RICHTEXT_MODEL_FIRST_SEED");
    const unsigned count = seeds ? unsigned(std::strtoul(seeds, nullptr, 10)) : 4;
    const unsigned start = first ? unsigned(std::strtoul(first, nullptr, 10)) : 1;
    unsigned failed = 0;
    for (unsigned seed = start; seed < start + count; ++seed) {
        SCOPED_TRACE(seed);
        try {
            runSeed(seed, 4, 18);
        } catch (const Failure& f) {
            ADD_FAILURE() << f.what;
            ++failed;
        } catch (VKSTATUS s) {
            ADD_FAILURE() << "seed " << seed << ": thrown " << std::hex << s;
            ++failed;
        }
        model_.clear();
        sourceTokens_.clear();
        rt_ = VkRichText();
        source_ = VkRichText();
        note_.Close();
        sourceNote_.Close();
        sinks_.reset();
        if (failed && count <= 8) break;
    }
    int total = 0;
    std::ostringstream kinds;
    for (const auto& [name, n] : made_) {
        total += n;
        kinds << "; " << name << " " << n;
        if (refused_.count(name)) kinds << " (" << refused_[name] << " refused)";
    }
    std::printf("%u seeds, %d edits%s\n", count, total, kinds.str().c_str());
}

}  // namespace
