#pragma once
// The formula language inside the stand-in: the parse tree that compile validates and
// the evaluator walks, and the compiled block's layout.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zephrin/internal.h"

namespace zephrin::formula {

struct Node {
    enum class Type : std::uint8_t { Text, Number, Keyword, Name, Function, Unary, Binary };
    Type type = Type::Text;
    // Binary: ':' '*' '/' '+' '-' '=' '#' (!=) '<' '>' 'l' (<=) 'g' (>=) '&' '|'; unary '-' '!'.
    char op = 0;
    std::string text;  // literal text, keyword with its brackets, item name, function name
    double number = 0;
    std::uint32_t offset = 0;  // byte offset in the source, for evaluation errors
    std::uint32_t height = 1;  // longest path to a leaf, bounded so that evaluation cannot run deep
    std::vector<std::unique_ptr<Node>> kids;
};

struct Statement {
    enum class Type : std::uint8_t { Expression, Select, Field, Temporary, Default, Environment, Remark };
    Type type = Type::Expression;
    std::string name;
    std::unique_ptr<Node> expr;
};

struct Program {
    std::vector<Statement> statements;
    bool hasSelect = false;
};

struct SyntaxError {
    std::uint32_t offset = 0;  // bytes from the start
    std::uint32_t length = 1;  // bytes
};

inline constexpr std::size_t kMaxText = 65000;
inline constexpr int kMaxDepth = 128;              // nesting of parentheses, functions and signs
inline constexpr std::uint32_t kMaxHeight = 1024;  // of the tree, long operator chains included

// False with the place of the first error.
bool parse(std::string_view text, Program& out, SyntaxError& error);

// Compiled block (structure type 44 and the segments after it).
inline constexpr std::uint16_t kSignature = 0xFF5A;
inline constexpr std::uint16_t kHeaderSize = 16;
inline constexpr std::uint16_t kFlagNoText = 0x0001;
inline constexpr std::uint16_t kFlagSelect = 0x0002;
inline constexpr std::uint16_t kKindFormula = 0;
inline constexpr std::uint16_t kKindSummaryName = 1;

struct Segment {
    std::uint16_t kind = kKindFormula;
    std::string name;
    std::string source;
};

struct Compiled {
    std::uint16_t flags = 0;
    std::vector<Segment> segments;
    std::size_t selection = 0;  // index of the effective selection segment
};

// Reads a block of at most `limit` bytes: 0, ZERR_FORMULA_NO_TEXT (a foreign blob) or
// ZERR_DB_CORRUPT (a header or a segment that does not fit).
ZSTATUS decode(const void* block, std::size_t limit, Compiled& out);
// ZERR_ITEM_TOO_LARGE above 65,535 bytes.
ZSTATUS encode(const Compiled& c, std::string& out);
// The last unnamed formula segment, else the first.
std::size_t effectiveSelection(const Compiled& c);

// What one evaluation gives: the result value with its type word (empty when the
// formula has none), whether it counts as true, and whether a FIELD changed the note.
struct Outcome {
    std::string result;
    bool isTrue = false;
    bool modified = false;
};

ZSTATUS evaluate(const Program& program, FormulaItems* items, Outcome& out);

}  // namespace zephrin::formula
