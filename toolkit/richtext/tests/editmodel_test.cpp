// Random edits of a stored rich text compared with a plain model after every edit: the
// model is the text flattened into characters (with their fonts by face name), paragraph
// breaks and the bounds of sections, tables and cells. Each round is saved, reopened and
// compared again, and the untouched reopened tree must commit to the stored bytes.
//
// RICHTEXT_MODEL_SEEDS=N runs N seeds (default 4); RICHTEXT_MODEL_FIRST_SEED the first.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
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

// One position of the flattened text. 'c' a character, '|' a paragraph break, '[' the
// start of a section ('S'), table ('T') or cell ('C'), ']' its end, 'e' an empty run
// (no position; kept so that cursors standing on it can be placed).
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
        } else if (child.IsType(VKRTTYPE_CONTAINER)) {
            const char box = type == VKRTTYPE_SECTION      ? 'S'
                             : type == VKRTTYPE_TABLE      ? 'T'
                             : type == VKRTTYPE_TABLE_CELL ? 'C'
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
        if (t[i].kind != 'c') return after && t[i].kind == '|' ? i + 1 : i;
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

class EditModel : public RichTextStore {
protected:
    void SetUp() override {
        RichTextStore::SetUp();
        VkSetThrowMode(false);
    }

    // A note holding the text, with the face over the characters from..to of its first
    // paragraph, saved.
    std::uint32_t storedNote(const char* text, std::vector<std::pair<std::string, std::pair<int, int>>> faces) {
        const std::uint32_t id = emptyNote(ZNOTE_CLASS_DOCUMENT);
        VkNote note;
        VkRichText rt = openBody(note, id);
        VkRTContainer root = rt.GetContainer();
        EXPECT_EQ(root.Append(VkString(text), true), 0u);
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

    void runSeed(unsigned seed, int rounds, int edits);
    // Edits made, by kind.
    std::vector<int> made_ = std::vector<int>(12, 0);
};

struct Failure {
    std::string what;
};

void EditModel::runSeed(unsigned seed, int rounds, int edits) {
    std::mt19937 rng(seed);
    rtbytes::Sinks sinks;
    // "alpha beta" with "beta" in a face of this note's table; the source of copies has
    // faces 5 and 6 of its own table, under other names.
    const std::uint32_t id = storedNote("alpha beta\ngamma delta\nepsilon", {{"Target Five", {8, 11}}});
    const std::uint32_t sourceID =
        storedNote("one two\nthree four\nfive", {{"Source Five", {0, 2}}, {"Source Six", {4, 6}}});
    VkNote sourceNote;
    VkRichText source = openBody(sourceNote, sourceID);
    const Tokens sourceTokens = flattened(source);

    VkNote note;
    VkRichText rt = openBody(note, id);
    Tokens model = flattened(rt);
    std::string log;
    std::string shapeBefore;
    auto fail = [&](const std::string& what) {
        throw Failure{"seed " + std::to_string(seed) + ": " + what + "\nbefore: " + shapeBefore + "\nedits:\n" + log};
    };
    auto check = [&](const Tokens& expected, bool breaks, const std::string& op) {
        Tokens got = flattened(rt);
        if (!same(expected, got, breaks))
            fail(op + "\nexpected: " + render(expected) + "\ngot:      " + render(got) +
                 "\nshape: " + rtshape::shape(rt.GetContainer()));
        model = got;
    };
    auto root = [&]() { return VkRTContainer(rt.GetContainer()); };
    auto pick = [&](int n) { return n > 0 ? int(rng() % unsigned(n)) : 0; };

    // Characters worth aiming at: any, or the first or last of a run or a container.
    auto someChar = [&](const Tokens& t) -> int {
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
        return rng() % 2 ? edges[pick(int(edges.size()))] : chars[pick(int(chars.size()))];
    };
    // The containers: -1 the root, else the index of a '[' other than a table's.
    auto someHolder = [&](const Tokens& t) {
        std::vector<int> holders{-1};
        for (int i = 0; i < int(t.size()); ++i)
            if (t[i].kind == '[' && t[i].ch != 'T') holders.push_back(i);
        return holders[pick(int(holders.size()))];
    };
    auto holderHandle = [&](const Tokens& t, int h) { return h < 0 ? root() : VkRTContainer(t[h].object); };
    // A stretch of characters i..j directly in one container with no container inside.
    auto someStretch = [&](const Tokens& t, int* i, int* j) {
        const int a = someChar(t);
        if (a < 0) return false;
        std::vector<int> ends;
        for (int k = a; k < int(t.size()) && t[k].kind != '[' && t[k].kind != ']'; ++k)
            if (t[k].kind == 'c') ends.push_back(k);
        *i = a;
        *j = rng() % 3 ? ends[pick(std::min<int>(int(ends.size()), 6))] : ends[pick(int(ends.size()))];
        return true;
    };
    auto before = [&](const Tokens& t, int k) { return rtshape::at(t[k].object, t[k].offset, 0); };
    auto after = [&](const Tokens& t, int k) { return rtshape::at(t[k].object, t[k].offset, 1); };
    auto sameRun = [&](const Tokens& t, int a, int b) {
        return a >= 0 && b < int(t.size()) && t[a].kind == 'c' && t[b].kind == 'c' &&
               t[a].object.GetRTObjectBody() == t[b].object.GetRTObjectBody();
    };
    // The start cursor of a stretch from character i: before it, after the character in
    // front of it in its run, or the container's start cursor when that is the same place.
    auto startOf = [&](const Tokens& t, int i, int holder, std::string* how) {
        VkRTCursor c;
        if (rng() % 3 == 0 && holderHandle(t, holder).GetStartCursor(&c) == 0 && indexOf(t, c) == i &&
            c.GetRTCursorBody()->RTElement.HasOffset()) {
            *how = "start cursor";
            return c;
        }
        if (rng() % 2 && sameRun(t, i - 1, i)) {
            *how = "after " + std::to_string(i - 1);
            return after(t, i - 1);
        }
        *how = "before " + std::to_string(i);
        return before(t, i);
    };
    auto endOf = [&](const Tokens& t, int j, std::string* how) {
        if (rng() % 2 && sameRun(t, j, j + 1)) {
            *how = "before " + std::to_string(j + 1);
            return before(t, j + 1);
        }
        *how = "after " + std::to_string(j);
        return after(t, j);
    };

    for (int round = 0; round < rounds; ++round) {
        for (int e = 0; e < edits; ++e) {
            const Tokens t = model;
            int chars = 0;
            for (const Token& x : t) chars += x.kind == 'c';
            const int kind = chars > 300 ? 2 : pick(12);
            std::ostringstream op;
            op << "round " << round << " edit " << e << ": ";
            VKSTATUS status = 0;
            shapeBefore = rtshape::shape(rt.GetContainer());
            if (std::getenv("RICHTEXT_MODEL_TRACE")) log += "  " + shapeBefore + "\n";
            try {
                switch (kind) {
                    case 0:
                    case 1: {  // type a word or lines at a character or a container's end
                        std::string text = word(rng);
                        if (kind == 1) {
                            text += "\n" + word(rng);
                            if (rng() % 3 == 0) text += "\n";
                            if (rng() % 4 == 0) text = "\n" + text;
                        }
                        VkRTCursor c;
                        int at = -1;
                        const int where = pick(4);
                        if (where < 2) {
                            const int k = someChar(t);
                            if (k < 0) continue;
                            c = where == 0 ? before(t, k) : after(t, k);
                            op << "type '" << text << "' " << (where ? "after " : "before ") << k;
                        } else {
                            const int h = someHolder(t);
                            const VkRTContainer holder = holderHandle(t, h);
                            if ((where == 2 ? holder.GetStartCursor(&c) : holder.GetEndCursor(&c)) != 0) continue;
                            op << "type '" << text << "' at the " << (where == 2 ? "start" : "end") << " of " << h;
                        }
                        at = indexOf(t, c);
                        if (at < 0) continue;
                        const bool inner = rng() % 4 == 0;
                        VkRTContainer into = root();
                        if (inner) {
                            const int h = holderOf(t, at);
                            if (h >= 0) into = VkRTContainer(t[h].object);
                            op << " (through " << h << ")";
                        }
                        log += op.str() + "\n";
                        ++made_[kind];
                        status = into.Insert(VkString(text.c_str()), &c, kind == 1);
                        if (status != 0) fail(op.str() + ": status " + std::to_string(status));
                        Tokens expected = t;
                        const Tokens add = typed(text);
                        expected.insert(expected.begin() + at, add.begin(), add.end());
                        check(expected, true, op.str());
                        break;
                    }
                    case 2:
                    case 3: {  // delete a stretch
                        int i = 0, j = 0;
                        if (!someStretch(t, &i, &j)) continue;
                        std::string from, to;
                        VkRTCursor s = startOf(t, i, holderOf(t, i), &from), x = endOf(t, j, &to);
                        bool plain = true;
                        for (int k = i; k <= j; ++k) plain = plain && t[k].kind == 'c';
                        const bool counted = plain && rng() % 3 == 0;
                        op << "delete " << i << ".." << j << " from " << from << (counted ? " by count" : " to " + to);
                        log += op.str() + "\n";
                        ++made_[kind];
                        status = counted ? root().Delete(s, std::uint32_t(j - i + 1)) : root().Delete(&s, &x);
                        if (status != 0) fail(op.str() + ": status " + std::to_string(status));
                        Tokens expected = t;
                        expected.erase(expected.begin() + i, expected.begin() + j + 1);
                        check(expected, true, op.str());
                        break;
                    }
                    case 4:
                    case 5: {  // a font over a stretch
                        int i = 0, j = 0;
                        if (!someStretch(t, &i, &j)) continue;
                        VkFontStyle style;
                        std::uint32_t mask = 0;
                        const std::uint32_t flags[] = {VKFONT_BOLD, VKFONT_ITALIC, VKFONT_UNDERLINE};
                        const int what = pick(5);
                        std::string face;
                        if (what < 3) {
                            mask = flags[what];
                            EXPECT_EQ(style.SetAttributes(rng() % 2 ? mask : 0), 0u);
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
                        VkRTCursor s = startOf(t, i, holderOf(t, i), &from), x = endOf(t, j, &to);
                        op << "font " << what << " over " << i << ".." << j << " from " << from << " to " << to;
                        log += op.str() + "\n";
                        ++made_[kind];
                        status = rt.GetRichTextBody()->SetTextRangeFont(s, x, style, mask);
                        if (status != 0) fail(op.str() + ": status " + std::to_string(status));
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
                        check(expected, true, op.str());
                        break;
                    }
                    case 6: {  // a section around a stretch
                        int i = 0, j = 0;
                        if (!someStretch(t, &i, &j)) continue;
                        std::string from, to;
                        VkRTCursor s = startOf(t, i, holderOf(t, i), &from), x = endOf(t, j, &to);
                        op << "section around " << i << ".." << j << " from " << from << " to " << to;
                        log += op.str() + "\n";
                        ++made_[kind];
                        VkRTObject made;
                        status = root().CreateSection(s, x, &made);
                        if (status != 0) fail(op.str() + ": status " + std::to_string(status));
                        Tokens expected = t;
                        expected.insert(expected.begin() + j + 1, Token{']', 'S', Font(), VkRTObject(), 0});
                        expected.insert(expected.begin() + i, Token{'[', 'S', Font(), VkRTObject(), 0});
                        check(expected, false, op.str());
                        break;
                    }
                    case 7: {  // a table at a character outside cells
                        const int k = someChar(t);
                        if (k < 0) continue;
                        bool inCell = false;
                        for (int h = holderOf(t, k); h >= 0; h = holderOf(t, h)) inCell = inCell || t[h].ch == 'C';
                        if (inCell) continue;
                        const bool behind = rng() % 2;
                        VkRTCursor c = behind ? after(t, k) : before(t, k);
                        const int rows = 1 + pick(2), columns = 1 + pick(3);
                        op << "table " << rows << "x" << columns << (behind ? " after " : " before ") << k;
                        log += op.str() + "\n";
                        ++made_[kind];
                        status = root().CreateTable(std::uint32_t(rows), std::uint32_t(columns), &c);
                        if (status != 0) fail(op.str() + ": status " + std::to_string(status));
                        Tokens table{Token{'[', 'T', Font(), VkRTObject(), 0}};
                        for (int n = rows * columns; n > 0; --n) {
                            table.push_back(Token{'[', 'C', Font(), VkRTObject(), 0});
                            table.push_back(Token{']', 'C', Font(), VkRTObject(), 0});
                        }
                        table.push_back(Token{']', 'T', Font(), VkRTObject(), 0});
                        Tokens expected = t;
                        expected.insert(expected.begin() + (behind ? k + 1 : k), table.begin(), table.end());
                        check(expected, false, op.str());
                        break;
                    }
                    case 8: {  // a row or a column appended to a table
                        std::vector<int> tables;
                        for (int i = 0; i < int(t.size()); ++i)
                            if (t[i].kind == '[' && t[i].ch == 'T') tables.push_back(i);
                        if (tables.empty()) continue;
                        const int at = tables[pick(int(tables.size()))];
                        VkTable table;
                        table = t[at].object;
                        const int rows = int(table.GetRowCount()), columns = int(table.GetColumnCount());
                        const bool row = rng() % 2;
                        op << "append a " << (row ? "row" : "column") << " to the table at " << at;
                        log += op.str() + "\n";
                        ++made_[kind];
                        status = row ? table.AppendRows(1) : table.AppendColumns(1);
                        if (status != 0) fail(op.str() + ": status " + std::to_string(status));
                        // The cells in order, each with its contents.
                        std::vector<Tokens> cells;
                        const int end = closeOf(t, at);
                        for (int i = at + 1; i < end;) {
                            const int close = closeOf(t, i);
                            cells.emplace_back(t.begin() + i, t.begin() + close + 1);
                            i = close + 1;
                        }
                        if (int(cells.size()) != rows * columns)
                            fail(op.str() + ": the model's cells are not the table's");
                        const Tokens empty{Token{'[', 'C', Font(), VkRTObject(), 0},
                                           Token{']', 'C', Font(), VkRTObject(), 0}};
                        Tokens expected(t.begin(), t.begin() + at + 1);
                        for (int r = 0; r < rows; ++r) {
                            for (int c = 0; c < columns; ++c)
                                expected.insert(expected.end(), cells[r * columns + c].begin(),
                                                cells[r * columns + c].end());
                            if (!row) expected.insert(expected.end(), empty.begin(), empty.end());
                        }
                        if (row)
                            for (int c = 0; c < columns; ++c)
                                expected.insert(expected.end(), empty.begin(), empty.end());
                        expected.insert(expected.end(), t.begin() + end, t.end());
                        check(expected, false, op.str());
                        break;
                    }
                    case 9: {  // a section or table deleted
                        std::vector<int> boxes;
                        for (int i = 0; i < int(t.size()); ++i)
                            if (t[i].kind == '[' && t[i].ch != 'C') boxes.push_back(i);
                        if (boxes.empty()) continue;
                        const int at = boxes[pick(int(boxes.size()))];
                        op << "delete the " << (t[at].ch == 'S' ? "section" : "table") << " at " << at;
                        log += op.str() + "\n";
                        ++made_[kind];
                        VkRTObject gone = t[at].object;
                        status = root().Delete(&gone);
                        if (status != 0) fail(op.str() + ": status " + std::to_string(status));
                        Tokens expected = t;
                        expected.erase(expected.begin() + at, expected.begin() + closeOf(t, at) + 1);
                        check(expected, false, op.str());
                        break;
                    }
                    case 10: {  // a range of the other note copied in at a character
                        int i = 0, j = 0;
                        if (!someStretch(sourceTokens, &i, &j)) continue;
                        const int k = someChar(t);
                        if (k < 0) continue;
                        VkRichText copy;
                        std::string from, to;
                        VkRTCursor s = startOf(sourceTokens, i, -1, &from), x = endOf(sourceTokens, j, &to);
                        const bool behind = rng() % 2;
                        VkRTCursor c = behind ? after(t, k) : before(t, k);
                        op << "copy " << i << ".." << j << " of the other note " << (behind ? "after " : "before ")
                           << k;
                        log += op.str() + "\n";
                        ++made_[kind];
                        status = VkRTContainer(source.GetContainer()).CopyRange(s, x, &copy);
                        if (status == 0) status = root().Insert(copy, &c);
                        if (status != 0) fail(op.str() + ": status " + std::to_string(status));
                        Tokens expected = t;
                        expected.insert(expected.begin() + (behind ? k + 1 : k), sourceTokens.begin() + i,
                                        sourceTokens.begin() + j + 1);
                        check(expected, true, op.str());
                        break;
                    }
                    default: {  // text appended, lines converted
                        std::string text = word(rng);
                        for (int n = pick(3); n > 0; --n) text += "\n" + word(rng);
                        op << "append '" << text << "'";
                        log += op.str() + "\n";
                        ++made_[kind];
                        status = root().Append(VkString(text.c_str()), true);
                        if (status != 0) fail(op.str() + ": status " + std::to_string(status));
                        Tokens expected = t;
                        const Tokens add = typed(text);
                        expected.insert(expected.end(), add.begin(), add.end());
                        check(expected, true, op.str());
                        break;
                    }
                }
            } catch (VKSTATUS thrown) {
                std::ostringstream what;
                what << op.str() << ": threw 0x" << std::hex << thrown;
                fail(what.str());
            }
        }
        // Saved, reopened: the same text, and the untouched tree commits to the stored bytes.
        log += "save and reopen\n";
        if (note.Save() != 0 || note.Close() != 0) fail("save");
        rt = openBody(note, id);
        VkRichTextBody* body = rt.GetRichTextBody();
        rtbytes::Bytes stored(body->GetRichTextSize());
        if (body->ReadValue(0, std::uint32_t(stored.size()), stored.data()) != 0) fail("read the stored value");
        const Tokens reread = flattened(rt);
        if (!same(model, reread, true)) fail("reopened\nexpected: " + render(model) + "\ngot:      " + render(reread));
        VkRTContainer whole = rt.GetContainer();
        if (sinks.commit(whole) != stored) fail("the reopened tree does not commit to the stored bytes");
        model = reread;
    }
}

TEST_F(EditModel, RandomEditsMatchAPlainModelThroughSavesAndReopens) {
    const char* seeds = std::getenv("RICHTEXT_MODEL_SEEDS");
    const char* first = std::getenv("RICHTEXT_MODEL_FIRST_SEED");
    const unsigned count = seeds ? unsigned(std::strtoul(seeds, nullptr, 10)) : 4;
    const unsigned start = first ? unsigned(std::strtoul(first, nullptr, 10)) : 1;
    for (unsigned seed = start; seed < start + count; ++seed) {
        SCOPED_TRACE(seed);
        try {
            runSeed(seed, 4, 18);
        } catch (const Failure& f) {
            ADD_FAILURE() << f.what;
            if (count <= 8) return;
        } catch (VKSTATUS s) {
            ADD_FAILURE() << "seed " << seed << ": thrown " << std::hex << s;
        }
    }
    int total = 0;
    std::ostringstream kinds;
    for (int n : made_) {
        total += n;
        kinds << " " << n;
    }
    std::printf("%u seeds, %d edits (by kind:%s)\n", count, total, kinds.str().c_str());
}

}  // namespace
