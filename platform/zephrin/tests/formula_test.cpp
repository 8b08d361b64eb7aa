// Formulas: compile and decompile, syntax errors, the summary tie and merge, and the
// evaluator over the items of a summary table.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/zephrin/zephrin.h"
#include "testsupport/zephrinhome.h"

namespace {

// One entry of a table that summary() packs. value holds only the raw bytes of the value; the type
// word in front of it is written by summary(), so the helpers below must not include it.
struct Item {
    std::string name;
    uint16_t type;
    std::string value;
};

// A text value is its characters alone, without a length or terminator, since the length stands in
// the table's head.
std::string textItem(const std::string& s) { return s; }

// Copies the eight bytes of the double in host order. The explicit length keeps zero bytes, at
// which a plain C string would end.
std::string number(double d) { return std::string(reinterpret_cast<const char*>(&d), 8); }

// Packs a list as a 16-bit count, then the lengths of all entries, then all texts without
// separators. "Ann", "Bob", "Cy" becomes 3, then 3, 3, 2, then "AnnBobCy": 2 + 6 + 8 = 16 bytes.
// render() unpacks the same layout.
std::string textList(const std::vector<std::string>& entries) {
    std::string s;
    auto put16 = [&](uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
    put16(static_cast<uint16_t>(entries.size()));
    for (const auto& e : entries) put16(static_cast<uint16_t>(e.size()));
    for (const auto& e : entries) s += e;
    return s;
}

std::string time(const ZTIME& t) { return std::string(reinterpret_cast<const char*>(&t), 8); }

class Formulas : public ::testing::Test {
protected:
    explicit Formulas(const std::string& settings = "") : home_(settings) {}
    void SetUp() override {
        ASSERT_EQ(zphInitDir(home_.path().c_str()), 0);
        // Taken after the start, so that handles the library itself holds once it runs are not
        // counted against the test.
        baseline_ = zphTestOpenHandles();
    }
    // The handles are compared while the library is still up, then it is terminated until it no
    // longer reports itself started, so that one test's start does not carry over into the next.
    void TearDown() override {
        zphTestReset();
        EXPECT_EQ(zphTestOpenHandles(), baseline_) << "a test left handles behind";
        while (zphIsStarted()) zphTerm();
    }

    // Compiles a text that must be valid and hands the block to the caller, who frees it. A
    // failure is only recorded, not fatal, so a caller that goes on to use the handle has to check
    // it for 0. An empty name is passed as null with length 0, which makes an unnamed formula.
    static ZMEMHANDLE compile(const std::string& text, const std::string& name = "") {
        ZMEMHANDLE h = 0;
        uint16_t len = 0;
        ZSTATUS err = 0;
        uint16_t d12 = 0, d3 = 0, d4 = 0;
        EXPECT_EQ(
            zphFormulaCompile(name.empty() ? nullptr : name.c_str(), static_cast<uint16_t>(name.size()), text.data(),
                              static_cast<uint16_t>(text.size()), &h, &len, &err, &d12, &d12, &d3, &d4),
            0)
            << text;
        return h;
    }

    // Turns a compiled block back into text. A failure comes back as "<status>", so that a
    // comparison with the expected text fails readably, and the bare status goes to the optional
    // pointer. The compiled block stays with the caller; the text block is copied and freed here.
    static std::string decompile(ZMEMHANDLE compiled, ZSTATUS* status = nullptr) {
        const void* p = zphMemLock(compiled);
        ZMEMHANDLE text = 0;
        uint16_t len = 0;
        ZSTATUS st = zphFormulaToText(p, 0, &text, &len);
        zphMemUnlock(compiled);
        if (status) *status = st;
        if (st) return "<" + std::to_string(st) + ">";
        // The length comes from the call, so the copy does not depend on a terminator. It has to
        // be made before the unlock and the free below.
        std::string s(static_cast<const char*>(zphMemLock(text)), len);
        zphMemUnlock(text);
        zphMemFree(text);
        return s;
    }

    // Builds a summary table: total length, item count, a pair of name and value lengths per item,
    // then for each item its name, type word and value. Form = "Memo" takes 4 + 4 bytes of head
    // and 4 + 2 + 4 of body, 18 in all. The total is a 16-bit field, so the items together must
    // stay below 64 KiB. The caller frees the block.
    static ZMEMHANDLE summary(const std::vector<Item>& items) {
        std::string head, body;
        auto put16 = [](std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
        // Holds the place of the total length, which is known only once head and body are joined
        // and is then written over these two bytes.
        put16(head, 0);
        put16(head, static_cast<uint16_t>(items.size()));
        for (const Item& it : items) {
            put16(head, static_cast<uint16_t>(it.name.size()));
            // The two extra bytes are the type word, which counts as part of the value: "Memo" is
            // entered as 6.
            put16(head, static_cast<uint16_t>(it.value.size() + 2));
            body += it.name;
            put16(body, it.type);
            body += it.value;
        }
        std::string all = head + body;
        uint16_t total = static_cast<uint16_t>(all.size());
        std::memcpy(all.data(), &total, 2);
        ZMEMHANDLE h = 0;
        EXPECT_EQ(zphMemAlloc(0, total, &h), 0);
        std::memcpy(zphMemLock(h), all.data(), all.size());
        zphMemUnlock(h);
        return h;
    }

    // The result of a formula rendered as "T:a|b", "N:1|2", "D:date/time" or "<status>".
    struct Run {
        std::string shown;
        int isTrue = 0;
        int modified = 0;
    };
    // Compiles, starts a context, evaluates and renders the outcome as one string, so that each
    // case can be a single comparison. Failures become strings too: "<compile>" or the status in
    // angle brackets. The items stay with the caller, and FIELD statements change them in place,
    // so a later run on the same handle sees the new values.
    Run run(const std::string& text, ZMEMHANDLE items = 0, const ZTESTNOTEFACTS* facts = nullptr) {
        Run r;
        ZMEMHANDLE compiled = compile(text);
        if (!compiled) return Run{"<compile>"};
        ZCOMPUTE ctx = 0;
        ZSTATUS st = zphComputeStart(zphMemLock(compiled), 0, &ctx);
        zphMemUnlock(compiled);
        // The compiled block is released before the evaluation, so each run also checks that a
        // started context no longer needs it.
        zphMemFree(compiled);
        if (st) return Run{"<" + std::to_string(st) + ">"};
        ZMEMHANDLE result = 0;
        uint16_t len = 0;
        st = zphTestComputeOnItems(ctx, items, facts, &result, &len, &r.isTrue, &r.modified);
        // Stopped before the status is looked at, so that a failing evaluation leaves no context
        // open.
        EXPECT_EQ(zphComputeStop(ctx), 0);
        if (st) {
            r.shown = "<" + std::to_string(st) + ">";
            return r;
        }
        // Success without a result is a case of its own: "x := 1" only assigns and yields no
        // value, which is not the same as an empty text.
        if (!result) {
            r.shown = "<none>";
            EXPECT_EQ(len, 0);
            return r;
        }
        const auto* p = static_cast<const unsigned char*>(zphMemLock(result));
        r.shown = render(p, len);
        zphMemUnlock(result);
        zphMemFree(result);
        return r;
    }

    // Reads a result block: a type word, then the value in the layout of that type. A list of one
    // entry renders like a single value, and an empty list like an empty text, so the expected
    // strings do not tell these apart. len must be at least 2.
    static std::string render(const unsigned char* p, uint16_t len) {
        uint16_t type;
        std::memcpy(&type, p, 2);
        std::string v(reinterpret_cast<const char*>(p + 2), len - 2u);
        // Copies the bytes instead of casting the pointer, because the offsets into the value need
        // not be aligned.
        auto u16 = [&](std::size_t at) {
            uint16_t x;
            std::memcpy(&x, v.data() + at, 2);
            return x;
        };
        // "%g" keeps six significant digits, which hides binary rounding: .5 * 2e-1 shows as 0.1.
        auto num = [](double d) {
            char b[64];
            std::snprintf(b, sizeof b, "%g", d);
            return std::string(b);
        };
        // The text is cut at the returned length, and a time that cannot be converted shows as
        // "?", which no expected string contains.
        auto tim = [](const char* at) {
            ZTIME t;
            std::memcpy(&t, at, 8);
            char b[128];
            uint16_t n = 0;
            if (zphTimeToText(nullptr, nullptr, &t, b, sizeof b, &n)) return std::string("?");
            return std::string(b, n);
        };
        std::vector<std::string> parts;
        std::string kind;
        switch (type) {
            case ZTYPE_TEXT: return "T:" + v;
            case ZTYPE_TEXT_LIST: {
                // The texts start behind the count and the lengths. With three entries that is 2 +
                // 6 = 8, so "Ann", "Bob" and "Cy" are read at 8, 11 and 14.
                std::size_t off = 2 + 2u * u16(0);
                for (uint16_t i = 0; i < u16(0); ++i) {
                    parts.push_back(v.substr(off, u16(2 + 2 * i)));
                    off += u16(2 + 2 * i);
                }
                kind = "T:";
                break;
            }
            case ZTYPE_NUMBER: {
                double d;
                std::memcpy(&d, v.data(), 8);
                return "N:" + num(d);
            }
            case ZTYPE_NUMBER_RANGE:
                for (uint16_t i = 0; i < u16(0); ++i) {
                    double d;
                    // The numbers start four bytes into the value, although the count takes only
                    // two of them; the second number is at 4 + 8 = 12. Time ranges are read in the
                    // same way.
                    std::memcpy(&d, v.data() + 4 + 8 * i, 8);
                    parts.push_back(num(d));
                }
                kind = "N:";
                break;
            case ZTYPE_TIME: return "D:" + tim(v.data());
            case ZTYPE_TIME_RANGE:
                for (uint16_t i = 0; i < u16(0); ++i) parts.push_back(tim(v.data() + 4 + 8 * i));
                kind = "D:";
                break;
            default: return "?type " + std::to_string(type);
        }
        std::string s = kind;
        for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? "|" : "") + parts[i];
        return s;
    }

    // Built before SetUp, which starts the library on its path, and destroyed after TearDown has
    // terminated the library.
    testsupport::ZephrinHome home_;
    uint32_t baseline_ = 0;
};

// Runs the same fixture with a zone and a user name in the settings, for the functions whose
// results depend on them.
class NewYorkFormulas : public Formulas {
protected:
    NewYorkFormulas() : Formulas("TimeZone=America/New_York\nUserName=Ada Byron/Research/Acme\n") {}
};

// Writes a status the way run() shows it, so that an expected failure can be compared as a string.
std::string fmt(uint16_t st) { return "<" + std::to_string(st) + ">"; }

}  // namespace

TEST_F(Formulas, EveryFormulaTextComesBackExactlyAsCompiled) {
    const char* texts[] = {
        "@@SELECT@@ @@102@@",
        "@@146@@",
        "@Prompt([OK];\"New Button\";\"Need a newer version of Tamsel to execute this button.\")",
        "FIELD Status := \"Processed\";SELECT @All",
        "SELECT Form = \"Memo\" & !(Status = \"Draft\")",
        "@If(Amount > 100; \"big\"; Amount > 10; \"medium\"; \"small\")",
        "Subject",
        "REM {kept as written};\r\n  x := \"a\\\"b\\\\c\" : {braced} ;\n\tFIELD Total := @Sum(1; 2.5; -3E2); x",
        "@Left(Subject; 3) + \" – ünïcödé ✓\"",
        "@Command([FileSave]); @Command([FileCloseWindow])",
        "@DbLookup(\"\":\"NoCache\"; \"\"; \"By Name\"; Key; 2)",
        "a<>b | a!=b | a<=b | a>=b | a<b | a>b",
        "DEFAULT Colour := \"red\"; ENVIRONMENT Last := @Text(@Now); Colour",
        "@UnknownFunction(1;2;3);@@999@@",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ZMEMHANDLE h = compile(text);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(decompile(h), text);
        const auto* p = static_cast<const unsigned char*>(zphMemLock(h));
        // The header fields are read at fixed offsets: signature at 0, total length at 2, flags at
        // 6. The damage test below writes to the same layout.
        uint16_t sig, total, flags;
        std::memcpy(&sig, p, 2);
        std::memcpy(&total, p + 2, 2);
        std::memcpy(&flags, p + 6, 2);
        uint32_t size = 0;
        zphMemSize(h, &size);
        EXPECT_EQ(sig, ZFORMULA_SIGNATURE);
        EXPECT_EQ(total, size) << "the header's length is the block's";
        // A plain search of the source, which also finds the "@@SELECT@@" form. A new text with
        // SELECT inside a string or a REM would need another way to tell.
        bool select = std::strstr(text, "SELECT") != nullptr;
        EXPECT_EQ((flags & ZFORMULA_HAS_SELECT) != 0, select);
        zphMemUnlock(h);
        zphMemFree(h);
    }
    // With a name: the column's item name goes with the formula, the text stays.
    ZMEMHANDLE col = compile("@UpperCase(Subject)", "$3");
    EXPECT_EQ(decompile(col), "@UpperCase(Subject)");
    zphMemFree(col);
}

// Positions start at 1, and an unclosed construct is reported where it opens: in "@If(1; 2" that
// is 4, the parenthesis. An unterminated string or brace covers the rest of the text. The case
// with "é" has six characters in seven bytes, and its missing operand is reported at 6, the last
// character.
TEST_F(Formulas, SyntaxErrorsGiveTheCharacterOffsetAndLength) {
    struct Case {
        std::string text;
        uint16_t offset;
        uint16_t length;
    } cases[] = {
        {"\"abc", 1, 4},     // unterminated string
        {"(1 + 2", 1, 1},    // "(" never closed
        {"1 + 2)", 6, 1},    // ")" never opened
        {"@If(1; 2", 4, 1},  // argument list never closed
        {"1 +", 3, 1},       // operator without operand
        {"* 2", 1, 1},
        {":= 3", 1, 2},  // ":=" without a name
        {"FIELD := 3", 7, 2},
        {"a;;b", 3, 1},  // nothing between two ";"
        {";a", 1, 1},
        {"@Prompt([OK;\"x\")", 9, 1},  // unbalanced bracket
        {"1 2", 3, 1},                 // two operands in a row
        {"\"é\" + ", 6, 1},            // offsets count characters, not bytes
        {"", 1, 1},
        {"   ", 1, 3},
        {"{never closed", 1, 13},
        {"x := 1 # 2", 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZMEMHANDLE h = 0;
        // d12 starts at a value other than 0, so the 0 expected below must have been written by
        // the call. It serves two out parameters at once.
        uint16_t len = 77, d12 = 77, d3 = 0, d4 = 0;
        ZSTATUS err = 0;
        EXPECT_EQ(zphFormulaCompile(nullptr, 0, c.text.data(), static_cast<uint16_t>(c.text.size()), &h, &len, &err,
                                    &d12, &d12, &d3, &d4),
                  ZERR_FORMULA_SYNTAX);
        EXPECT_EQ(err, ZERR_FORMULA_SYNTAX);
        // A refused text gives no block, so there is nothing to free here.
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(d12, 0);
        EXPECT_EQ(d3, c.offset);
        EXPECT_EQ(d4, c.length);
    }
}

TEST_F(Formulas, DeepOrHugeTextsAreRefusedWithoutExhaustingTheStack) {
    // Tells whether a text is refused as a syntax error. A block that does come back is freed
    // here, which the accepted case below needs to leave no handle behind.
    auto refused = [](const std::string& text) {
        ZMEMHANDLE h = 0;
        ZSTATUS err = 0;
        ZSTATUS st = zphFormulaCompile(nullptr, 0, text.data(), static_cast<uint16_t>(text.size()), &h, nullptr, &err,
                                       nullptr, nullptr, nullptr, nullptr);
        if (h) zphMemFree(h);
        return st == ZERR_FORMULA_SYNTAX;
    };
    EXPECT_TRUE(refused(std::string(60000, '(') + "1" + std::string(60000, ')')));
    EXPECT_TRUE(refused(std::string(60000, '-') + "1"));
    EXPECT_TRUE(refused(std::string(30000, '!') + "1"));
    std::string chain = "1";
    // 40001 characters without any bracket: a long chain of operators is limited too, not just
    // visible nesting. The chain of 1000 further down still has to work.
    for (int i = 0; i < 20000; ++i) chain += "+1";
    EXPECT_TRUE(refused(chain));
    std::string calls;
    for (int i = 0; i < 10000; ++i) calls += "@Abs(";
    EXPECT_TRUE(refused(calls + "1" + std::string(10000, ')')));
    // A single literal without nesting. The whole text has 65003 characters, so its length still
    // fits the 16-bit argument and it is the literal that is too long.
    EXPECT_TRUE(refused("\"" + std::string(65001, 'x') + "\""));
    // Nesting inside the limits compiles and evaluates.
    EXPECT_FALSE(refused(std::string(100, '(') + "1" + std::string(100, ')')));
    std::string list = "1";
    for (int i = 0; i < 500; ++i) list += ":1";
    EXPECT_EQ(run("@Elements(" + list + ")").shown, "N:501");
    std::string sum = "1";
    for (int i = 0; i < 1000; ++i) sum += "+1";
    EXPECT_EQ(run(sum).shown, "N:1001");
    std::string nested;
    // 60 calls make 120 levels. The innermost gives @Abs(-2) = 2, and each outer call negates that
    // and makes it positive again, so the result stays 2.
    for (int i = 0; i < 60; ++i) nested += "@Abs(-";  // two levels each: the call and the sign
    EXPECT_EQ(run(nested + "2" + std::string(60, ')')).shown, "N:2");
}

// A merge changes the base block in place and leaves the merged formula with its owner, which is
// why all four blocks are freed at the end. A selection takes over the text of the base, while a
// named column formula and the summary names join it without showing in the text.
TEST_F(Formulas, MergeAndSummaryNamesKeepTheUsersSelectionAsTheText) {
    ZMEMHANDLE base = compile("@@SELECT@@ @@102@@");
    ZMEMHANDLE user = compile("SELECT Form = \"Memo\"");
    ZMEMHANDLE column = compile("@UpperCase(Subject)", "$1");
    uint16_t size = 0;
    ASSERT_EQ(zphFormulaMerge(user, base, &size), 0);
    ASSERT_EQ(zphFormulaMerge(column, base, &size), 0);
    // "Subject" comes twice on purpose: adding a name that is already there must succeed as well.
    for (const char* name : {"$1", "Subject", "$Conflict", "$REF", "Subject"})
        ASSERT_EQ(zphFormulaSetSummaryName(base, name, static_cast<uint16_t>(std::strlen(name)), &size), 0);
    uint32_t blockSize = 0;
    zphMemSize(base, &blockSize);
    // The base keeps its handle while it grows, and the size given by the last call must match the
    // real block.
    EXPECT_EQ(size, blockSize);
    EXPECT_EQ(decompile(base), "SELECT Form = \"Memo\"");

    // The merged formula selects by the user's selection.
    ZMEMHANDLE memo = summary({{"Form", ZTYPE_TEXT, "Memo"}});
    ZMEMHANDLE other = summary({{"Form", ZTYPE_TEXT, "Reply"}});
    for (auto [items, expected] : {std::pair{memo, 1}, std::pair{other, 0}}) {
        ZCOMPUTE ctx = 0;
        ASSERT_EQ(zphComputeStart(zphMemLock(base), 0, &ctx), 0);
        zphMemUnlock(base);
        ZMEMHANDLE result = 0;
        // Starts at -1, so that the 0 expected for the second table must have been written by the
        // evaluation.
        int isTrue = -1;
        ASSERT_EQ(zphTestComputeOnItems(ctx, items, nullptr, &result, nullptr, &isTrue, nullptr), 0);
        EXPECT_EQ(isTrue, expected);
        zphMemFree(result);
        zphComputeStop(ctx);
        zphMemFree(items);
    }

    // A named formula merged again replaces the one of its name; the selection stays.
    ZMEMHANDLE column2 = compile("@LowerCase(Subject)", "$1");
    ASSERT_EQ(zphFormulaMerge(column2, base, &size), 0);
    EXPECT_EQ(decompile(base), "SELECT Form = \"Memo\"");

    // Locked blocks cannot grow; empty names are refused.
    zphMemLock(base);
    EXPECT_EQ(zphFormulaSetSummaryName(base, "$$$$", 4, &size), ZERR_BLOCK_LOCKED);
    zphMemUnlock(base);
    // Tried after the unlock, so that the refusal comes from the empty name and not from the lock.
    EXPECT_EQ(zphFormulaSetSummaryName(base, "", 0, &size), ZERR_BAD_ARGUMENT);
    for (ZMEMHANDLE h : {base, user, column, column2}) zphMemFree(h);
}

TEST_F(Formulas, ForeignAndDamagedBlocksAreToldApart) {
    // A block of another producer: no signature, or the no-text flag.
    ZMEMHANDLE foreign = 0;
    ASSERT_EQ(zphMemAlloc(0, 32, &foreign), 0);
    std::memset(zphMemLock(foreign), 0xAB, 32);
    zphMemUnlock(foreign);
    ZMEMHANDLE target = compile("@@SELECT@@ @@102@@");
    ZSTATUS st = 0;
    decompile(foreign, &st);
    EXPECT_EQ(st, ZERR_FORMULA_NO_TEXT);
    uint16_t size = 0;
    // A foreign block is refused both as source and as target of a merge, with a status of its
    // own; the other calls report the missing text instead.
    EXPECT_EQ(zphFormulaMerge(foreign, target, &size), ZERR_FORMULA_NOT_MERGED);
    EXPECT_EQ(zphFormulaMerge(target, foreign, &size), ZERR_FORMULA_NOT_MERGED);
    EXPECT_EQ(zphFormulaSetSummaryName(foreign, "$1", 2, &size), ZERR_FORMULA_NO_TEXT);
    ZCOMPUTE ctx = 0;
    EXPECT_EQ(zphComputeStart(zphMemLock(foreign), 0, &ctx), ZERR_FORMULA_NO_TEXT);
    zphMemUnlock(foreign);
    EXPECT_EQ(decompile(target), "@@SELECT@@ @@102@@") << "the target is unchanged";

    auto* p = static_cast<unsigned char*>(zphMemLock(target));
    // Replaces the whole flags word but leaves the signature intact, so the flag alone must cause
    // the refusal.
    uint16_t flags = ZFORMULA_NO_TEXT;
    std::memcpy(p + 6, &flags, 2);
    zphMemUnlock(target);
    decompile(target, &st);
    EXPECT_EQ(st, ZERR_FORMULA_NO_TEXT);

    ZMEMHANDLE damaged = compile("Subject");
    p = static_cast<unsigned char*>(zphMemLock(damaged));
    uint16_t badLength = 0xFFF0;
    // The segment follows the 16-byte header and has its source length at offset 6. 0xFFF0 claims
    // far more than this short block holds, so the length must be checked before the text is read.
    std::memcpy(p + 16 + 6, &badLength, 2);  // the segment's source length
    zphMemUnlock(damaged);
    decompile(damaged, &st);
    EXPECT_EQ(st, ZERR_DB_CORRUPT);
    for (ZMEMHANDLE h : {foreign, target, damaged}) zphMemFree(h);
}

// All cases share one table. Comparisons hold if one pair of entries fits, so Names <> Names is
// true: "Ann" differs from "Bob". Arithmetic works by position and repeats the last entry of the
// shorter list: (1 : 2) * (10 : 20 : 30) gives 1 * 10, 2 * 20, 2 * 30. Names ignore case and a
// temporary hides an item, so "amount := 1; AMOUNT" is 1, not 150.
TEST_F(Formulas, EvaluatorTable) {
    ZTIME jan{};
    ZTIMEFIELDS f{};
    f.year = 2024, f.month = 1, f.day = 15, f.hour = 10, f.minute = 30;
    ASSERT_EQ(zphTimeFromFields(&f, &jan), 0);
    // The uneven spaces in Subject are there for @Trim. Blob has a type the evaluator gives no
    // value for, so it reads as empty text, just like the absent item Missing.
    ZMEMHANDLE items = summary({
        {"Subject", ZTYPE_TEXT, textItem("  Quarterly   report ")},
        {"Names", ZTYPE_TEXT_LIST, textList({"Ann", "Bob", "Cy"})},
        {"Amount", ZTYPE_NUMBER, number(150)},
        {"Due", ZTYPE_TIME, time(jan)},
        {"Blob", ZTYPE_COMPOSITE, "\x01\x02"},
    });
    // isTrue is 0 for an empty text, for 0 and for no result; a list counts as true if one entry
    // does, as 5|0 shows. In the last case DEFAULT leaves the existing Amount at 150 and supplies
    // only Other, so the sum is 152.
    struct Case {
        const char* formula;
        const char* shown;
        int isTrue;
    } cases[] = {
        // constants, items, temporaries
        {"\"a\"", "T:a", 1},
        {"\"\"", "T:", 0},
        {"12", "N:12", 1},
        {"-3.5", "N:-3.5", 1},
        {"1.2E3", "N:1200", 1},
        {".5 * 2e-1", "N:0.1", 1},
        {"{a\"b}", "T:a\"b", 1},
        {"[OK]", "T:[OK]", 1},
        {"Missing", "T:", 0},
        {"Blob", "T:", 0},
        {"Names", "T:Ann|Bob|Cy", 1},
        {"x := 2; y := x * 3; y + 1", "N:7", 1},
        {"amount := 1; AMOUNT", "N:1", 1},
        {"x := 1", "<none>", 0},
        // selection and logic
        {"SELECT @All", "N:1", 1},
        {"@@SELECT@@ @@102@@", "N:1", 1},
        {"@True", "N:1", 1},
        {"@False", "N:0", 0},
        {"@If(Amount > 100; \"big\"; \"small\")", "T:big", 1},
        {"@If(Amount > 200; \"huge\"; Amount > 100; \"big\"; \"small\")", "T:big", 1},
        {"@If(0; 1; 2)", "N:2", 1},
        {"1 & 0", "N:0", 0},
        {"1 | 0", "N:1", 1},
        {"!1", "N:0", 0},
        {"!0 & (2 > 1)", "N:1", 1},
        {"\"Bob\" = Names", "N:1", 1},
        {"\"Dee\" = Names", "N:0", 0},
        {"\"Dee\" != Names", "N:1", 1},
        {"Names <> Names", "N:1", 1},
        {"3 <= 3", "N:1", 1},
        {"\"b\" >= \"a\"", "N:1", 1},
        {"Due < @Now", "N:1", 1},
        // texts
        {"@Contains(Subject; \"report\")", "N:1", 1},
        {"@Contains(Names; \"Z\" : \"y\")", "N:1", 1},
        {"@Contains(Subject; \"Report\")", "N:0", 0},
        {"@Begins(Names; \"Bo\")", "N:1", 1},
        {"@Ends(\"file.txt\"; \".txt\")", "N:1", 1},
        {"@Left(\"héllo\"; 2)", "T:hé", 1},
        {"@Right(\"héllo\"; 3)", "T:llo", 1},
        {"@Right(\"héllo\"; 0)", "T:", 0},  // no characters, from either end
        {"@Right(\"héllo\"; -2)", "T:", 0},
        {"@Left(\"héllo\"; 0)", "T:", 0},
        {"@Right(\"héllo\"; 9)", "T:héllo", 1},
        {"@Left(\"a=b\"; \"=\")", "T:a", 1},
        {"@Right(\"a=b=c\"; \"=\")", "T:c", 1},
        {"@Left(Names; 1)", "T:A|B|C", 1},
        {"@Trim(Subject)", "T:Quarterly report", 1},
        {"@Trim(\" a \" : \"\" : \"b\")", "T:a|b", 1},
        {"@UpperCase(\"straße é\")", "T:STRASSE É", 1},
        {"@LowerCase(\"ÀB\")", "T:àb", 1},
        {"@Length(\"héllo\" : \"\")", "N:5|0", 1},
        {"@Text(1.5)", "T:1.5", 1},
        {"@Text(\"x\")", "T:x", 1},
        {"@TextToNumber(\"42.5\") + 1", "N:43.5", 1},
        {"\"a\" + \"b\"", "T:ab", 1},
        {"Names + \"!\"", "T:Ann!|Bob!|Cy!", 1},
        // lists
        {"1 : 2 : 3", "N:1|2|3", 1},
        {"@Elements(Names)", "N:3", 1},
        {"@Elements(Missing)", "N:0", 0},
        {"@Subset(Names; 2)", "T:Ann|Bob", 1},
        {"@Subset(Names; -1)", "T:Cy", 1},
        {"@Subset(Names; 9)", "T:Ann|Bob|Cy", 1},
        {"@Member(\"Cy\"; Names)", "N:3", 1},
        {"@Member(\"Zed\"; Names)", "N:0", 0},
        // numbers
        {"Amount / 4 - 2 * 3", "N:31.5", 1},
        {"(1 : 2) * (10 : 20 : 30)", "N:10|40|60", 1},
        {"-(1:2)", "N:-1|-2", 1},
        {"@Abs(-4 : 3)", "N:4|3", 1},
        {"@Max(3 : 9 : 4)", "N:9", 1},
        {"@Min(3 : 9; 5)", "N:3|5", 1},
        {"@Round(2.567; 0.01)", "N:2.57", 1},
        {"@Round(-2.5)", "N:-3", 1},
        {"@Sum(Amount; 1 : 2; 3)", "N:156", 1},
        // times
        {"@Year(Due) : @Month(Due) : @Day(Due)", "N:2024|1|15", 1},
        {"@Date(2024; 2; 29)", "D:2024-02-29", 1},
        {"@Year(@Date(2024; 2; 29))", "N:2024", 1},
        {"@Date(Due)", "D:2024-01-15", 1},
        {"@Tomorrow > @Today & @Yesterday < @Today", "N:1", 1},
        {"@Today > @Date(2020; 1; 1)", "N:1", 1},
        {"@Zone", "N:0", 0},
        {"@Text(Due)", "T:2024-01-15 10:30:00", 1},
        // the document, without a note
        {"@NoteID", "T:", 0},
        {"@DocNumber", "T:", 0},
        {"@@146@@", "T:", 0},
        {"@Created", "T:", 0},
        {"@UserName", "T:CN=Stand In/O=Zephrin", 1},
        // REM and DEFAULT
        {"REM \"note\"; DEFAULT Amount := 1; DEFAULT Other := 2; Amount + Other", "N:152", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        Run r = run(c.formula, items);
        EXPECT_EQ(r.shown, c.shown);
        EXPECT_EQ(r.isTrue, c.isTrue);
        // No case assigns with FIELD, so the table must stay unmodified. That holds for DEFAULT
        // too, which supplies a value without storing an item.
        EXPECT_EQ(r.modified, 0);
    }
    zphMemFree(items);
}

// These texts all compile; otherwise run() would show "<compile>" instead of the status. The list
// mixes functions that are not carried out, unknown names, wrong argument counts and operands of
// the wrong type or value.
TEST_F(Formulas, WhatTheEvaluatorDoesNotDoFailsWithTheEvaluationStatus) {
    const char* failing[] = {
        "@Prompt([OK]; \"a\"; \"b\")",
        "@Command([FileSave])",
        "@DbLookup(\"\"; \"\"; \"V\"; \"k\"; 1)",
        "@DbColumn(\"\"; \"\"; \"V\"; 1)",
        "@Environment(\"Directory\")",
        "@SetEnvironment(\"Directory\"; \"/tmp\")",
        "ENVIRONMENT Directory := \"/tmp\"",
        "@MailSend",
        "@@999@@",
        "@NoSuchFunction(1)",
        "1 / 0",
        "\"a\" + 1",
        "\"a\" * 2",
        "@Subset(1 : 2; 0)",
        "@If(1; 2)",
        "@TextToNumber(\"12abc\")",
        "@Date(2023; 2; 29)",
        "@Year(@Now : 3)",
        "@All(1)",
    };
    for (const char* f : failing) {
        SCOPED_TRACE(f);
        EXPECT_EQ(run(f).shown, fmt(ZERR_FORMULA_EVAL));
    }
    EXPECT_EQ(zphGetEnvInt("Directory"), 0);
    // Values that grow past an item's size are refused, not built.
    EXPECT_EQ(run("x := \"0123456789abcdef\"; x := x + x + x + x; x := x + x + x + x; x := x + x + x + x; "
                  "x := x + x + x + x; x := x + x + x + x; x := x + x + x + x; x")
                  .shown,
              fmt(ZERR_ITEM_TOO_LARGE));
    // The same for lists: 4 * 4^6 = 16384 numbers of eight bytes are 131072 bytes, so the size in
    // bytes has to be watched and not just the count of entries.
    EXPECT_EQ(run("x := 1:2:3:4; x := x:x:x:x; x := x:x:x:x; x := x:x:x:x; x := x:x:x:x; x := x:x:x:x; x := x:x:x:x; x")
                  .shown,
              fmt(ZERR_ITEM_TOO_LARGE));
}

TEST_F(Formulas, FieldAssignmentsChangeTheItemsAndSayModified) {
    ZMEMHANDLE items = summary({{"Status", ZTYPE_TEXT, "Draft"}, {"Count", ZTYPE_NUMBER, number(1)}});
    Run r = run("FIELD Status := \"Done\"; FIELD Count := Count + 1; FIELD Tags := \"a\" : \"b\"; Status", items);
    EXPECT_EQ(r.shown, "T:Done") << "a FIELD value is read back by later statements";
    EXPECT_EQ(r.modified, 1);
    // A separate run on the same handle, so the values must come from the table itself. Count went
    // from 1 to 2, and Tags was added as a new item, for which the block had to grow.
    EXPECT_EQ(run("Status : @Text(Count) : Tags", items).shown, "T:Done|2|a|b");
    EXPECT_EQ(run("FIELD Status := \"Done\"", items).modified, 0) << "the same value changes nothing";
    Run when = run("FIELD When := @Date(2025; 6; 1); When", items);
    EXPECT_EQ(when.shown, "D:2025-06-01");
    EXPECT_EQ(when.modified, 1);
    EXPECT_EQ(run("@Year(When)", items).shown, "N:2025");

    // Without items (no note) FIELD cannot assign; a locked block cannot grow.
    EXPECT_EQ(run("FIELD A := 1").shown, fmt(ZERR_FORMULA_EVAL));
    // Held across the run, so the longer value cannot be stored. The assignment must fail without
    // reporting a change.
    zphMemLock(items);
    Run locked = run("FIELD Long := \"a longer value than the block holds now\"", items);
    EXPECT_EQ(locked.shown, fmt(ZERR_BLOCK_LOCKED));
    EXPECT_EQ(locked.modified, 0);
    zphMemUnlock(items);
    zphMemFree(items);
}

TEST_F(NewYorkFormulas, NoteFactsZoneAndUser) {
    ZTIME created{}, modified{}, accessed{};
    ZTIMEFIELDS f{};
    // 23:30 daylight time on 4 July is already 5 July in UTC. The expected day 4 therefore shows
    // that @Day works on the local date.
    f.year = 2023, f.month = 7, f.day = 4, f.hour = 23, f.minute = 30, f.zone = 5, f.dst = 1;
    ASSERT_EQ(zphTimeFromFields(&f, &created), 0);  // 03:30 UTC on 5 July
    f.month = 12;
    ASSERT_EQ(zphTimeFromFields(&f, &modified), 0);
    // The current time, which is later than both fixed times, so the order checked below holds
    // whenever the test runs.
    zphTimeNow(&accessed);
    ZTESTNOTEFACTS facts{};
    // Shown by @NoteID as upper-case hexadecimal without a prefix, hence "1F4".
    facts.noteID = 0x1F4;
    facts.created = created;
    facts.modified = modified;
    facts.accessed = accessed;
    std::strcpy(facts.docNumber, "2.1");
    EXPECT_EQ(run("@NoteID", 0, &facts).shown, "T:1F4");
    EXPECT_EQ(run("@DocNumber : @@146@@", 0, &facts).shown, "T:2.1|2.1");
    EXPECT_EQ(run("@Day(@Created) : @Month(@Modified)", 0, &facts).shown, "N:4|12") << "local dates";
    EXPECT_EQ(run("@Created < @Modified & @Modified < @Accessed", 0, &facts).shown, "N:1");
    EXPECT_EQ(run("@Zone").shown, "N:5");
    // The setting has the parts of the name separated by slashes only; the function returns them
    // labelled as CN, OU and O.
    EXPECT_EQ(run("@UserName").shown, "T:CN=Ada Byron/OU=Research/O=Acme");
}

TEST_F(Formulas, ContextsHandlesAndInjection) {
    ZMEMHANDLE h = compile("1");
    ZCOMPUTE ctx = 0;
    ASSERT_EQ(zphComputeStart(zphMemLock(h), 0, &ctx), 0);
    zphMemUnlock(h);
    ZMEMHANDLE result = 0;
    uint16_t len = 0;
    // deleteNote and modified start at 7, so that the zeros expected below must have been written
    // by the call.
    int isTrue = 0, deleteNote = 7, modified = 7;
    ASSERT_EQ(zphComputeEvaluate(ctx, 0, &result, &len, &isTrue, &deleteNote, &modified), 0);
    // Two bytes of type and eight of the number.
    EXPECT_EQ(len, 10);
    EXPECT_EQ(isTrue, 1);
    EXPECT_EQ(deleteNote, 0);
    EXPECT_EQ(modified, 0);
    zphMemFree(result);
    EXPECT_EQ(zphComputeEvaluate(ctx, 0x12345, &result, &len, &isTrue, &deleteNote, &modified), ZERR_BAD_HANDLE)
        << "no note store answers for that handle";
    // h is a valid memory handle but not a context, so the kind of a handle must be checked and
    // not just whether it exists.
    EXPECT_EQ(zphComputeEvaluate(h, 0, &result, &len, &isTrue, &deleteNote, &modified), ZERR_BAD_HANDLE);
    ASSERT_EQ(zphComputeStop(ctx), 0);
    // The first stop ended the context, so a second one must find the handle gone. The failed
    // evaluations before it did not end it.
    EXPECT_EQ(zphComputeStop(ctx), ZERR_BAD_HANDLE);

    for (const char* role : {"zphFormulaCompile", "zphFormulaToText", "zphComputeStart"}) {
        SCOPED_TRACE(role);
        // These calls succeed with the same arguments elsewhere, so the status must come from the
        // injection. The output handle has to stay 0, or the failed call would leave something to
        // release.
        zphTestInjectStatus(role, 1, ZERR_NO_MEMORY);
        ZMEMHANDLE out = 0;
        ZSTATUS st = 0;
        if (!std::strcmp(role, "zphFormulaCompile"))
            st = zphFormulaCompile(nullptr, 0, "1", 1, &out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        else if (!std::strcmp(role, "zphFormulaToText")) st = zphFormulaToText(zphMemLock(h), 0, &out, nullptr);
        else st = zphComputeStart(zphMemLock(h), 0, &out);
        zphMemUnlock(h);
        EXPECT_EQ(st, ZERR_NO_MEMORY);
        EXPECT_EQ(out, 0u);
    }
    zphMemFree(h);
}
