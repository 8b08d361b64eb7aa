#pragma once
// The path query language: parsed here, then run by the store as prepared
// statements with bound values (inside the layer only).

#include "platform/connector/rzdatastore.h"
#include "platform/export.h"
#include "platform/connector/store.h"

#include <optional>
#include <string>
#include <vector>

namespace rzimpl {

struct Comparison {
    std::string attr;
    std::string op;  // "=", "!=", "<", "<=", ">", ">=", "LIKE" ("<>" is read as "!=")
    bool isText = false;
    std::string text;
    std::int64_t number = 0;
};

struct Expr {
    enum Kind { Cmp, And, Or } kind = Cmp;
    Comparison cmp;
    std::vector<Expr> parts;
};

struct Step {
    std::string name;  // a type name or "*"
    std::optional<Expr> predicate;
};

struct Query {
    std::vector<Step> steps;
};

// Levels of parentheses in a predicate. Deeper groups would overflow the parser's own
// stack and, from about fifteen levels, the SQL parser's when the query runs.
inline constexpr std::size_t kMaxQueryNesting = 12;

// Exported for the fuzz target, which parses outside text with it.
PVO_EXPORT Query parseQuery(const std::string& text);  // 7050 with the position on a syntax error or nesting too deep

struct Hit {
    std::int64_t id = 0, rootId = 0, position = 0;
    TypePtr type;
    const ComponentDef* comp = nullptr;  // set for child components
};

// Every stored object the query selects, in result order (no access filter yet).
std::vector<Hit> runQuery(Connection& c, const Query& q);

// The store's plan for each statement the query runs, one line per step (for tests and tuning).
std::vector<std::string> explainQuery(Connection& c, const std::string& text);
PVO_EXPORT std::vector<std::string> explainQuery(RzDatastoreJop& ds, const std::string& text);

}  // namespace rzimpl
