/*
 * Turns path query text into a syntax tree, the tree into SQL statements, and their rows into one
 * sorted list of hits. The parser checks only syntax; type, component and attribute names, and
 * whether a literal fits its attribute, are settled in plan() and compile() against the store's
 * type definitions. A query under "*" or over several components becomes one statement for each
 * type or component it can match. Statement text and bound values are built side by side, so the
 * order in which values are appended must follow the order of the "?" marks. runQuery and
 * explainQuery share the same planning and binding.
 */
#include "platform/connector/query.h"

#include <algorithm>
#include <climits>
#include <variant>

namespace rzimpl {

namespace {

bool nameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9'); }

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A recursive descent parser: i_ is the next unread byte, and each method leaves it just behind
// what it consumed. AND binds tighter than OR because orExpr() builds its operands with andExpr():
// @a = 1 OR @b = 2 AND @c = 3 becomes Or(a, And(b, c)). The text is held by reference and must
// outlive the parser.
class Parser {
public:
    explicit Parser(const std::string& text) : t_(text) {}

    Query parse() {
        Query q;
        skip();
        if (!eat('/')) fail("a query starts with \"/\"");
        q.steps.push_back(step());
        while (eat('/')) q.steps.push_back(step());
        skip();
        // The step loop simply ends at the first thing that is not "/", so leftovers are caught
        // here: "/A B" fails at position 4.
        if (i_ != t_.size()) fail("unexpected text");
        return q;
    }

private:
    // i_ counts from 0 and the message from 1. The position is where reading stopped, which for an
    // unclosed text is one past the end.
    [[noreturn]] void fail(const std::string& why) {
        RZ_RAISE(rzerr::kQuerySyntax, "query \"" + t_ + "\" at position " + std::to_string(i_ + 1) + ": " + why);
    }

    // Blanks are spaces and tabs only; a line break counts as unexpected text.
    void skip() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
    }

    // Leading blanks are consumed even when the answer is false, which is harmless because blanks
    // between tokens carry no meaning.
    bool eat(char c) {
        skip();
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }

    bool peek(char c) {
        skip();
        return i_ < t_.size() && t_[i_] == c;
    }

    std::string name(bool dotted) {
        skip();
        if (i_ >= t_.size() || !nameStart(t_[i_])) fail("a name is expected");
        std::size_t start = i_;
        while (i_ < t_.size() && nameChar(t_[i_])) ++i_;
        // At most one dot is taken, and only with a name behind it: "A.B.C" yields "A.B" and
        // leaves ".C" for the caller to reject. Step names are read undotted.
        if (dotted && i_ + 1 < t_.size() && t_[i_] == '.' && nameStart(t_[i_ + 1])) {
            ++i_;
            while (i_ < t_.size() && nameChar(t_[i_])) ++i_;
        }
        return t_.substr(start, i_ - start);
    }

    // A keyword (AND, OR, LIKE in any letter case) that is not the start of a longer name.
    bool keyword(const char* word) {
        skip();
        std::size_t n = std::char_traits<char>::length(word);
        // Only the query text is raised to capitals, so callers must pass the word in capitals.
        if (i_ + n > t_.size() || upper(t_.substr(i_, n)) != word) return false;
        // Keeps a longer name such as ORDER from being read as OR.
        if (i_ + n < t_.size() && nameChar(t_[i_ + n])) return false;
        i_ += n;
        return true;
    }

    Step step() {
        Step s;
        if (eat('*')) s.name = "*";
        else s.name = name(false);
        if (eat('[')) {
            s.predicate = orExpr();
            if (!eat(']')) fail("\"]\" expected");
        }
        return s;
    }

    Expr orExpr() {
        Expr first = andExpr();
        // A single operand is returned without an Or node around it. driverOf() depends on this,
        // as it recognises a plain comparison by its kind.
        if (!keywordAhead("OR")) return first;
        Expr e;
        e.kind = Expr::Or;
        e.parts.push_back(std::move(first));
        while (keyword("OR")) e.parts.push_back(andExpr());
        return e;
    }

    Expr andExpr() {
        Expr first = primary();
        if (!keywordAhead("AND")) return first;
        Expr e;
        e.kind = Expr::And;
        e.parts.push_back(std::move(first));
        while (keyword("AND")) e.parts.push_back(primary());
        return e;
    }

    // Tests without consuming: i_ is put back, so the loop in the caller reads the same keyword
    // again.
    bool keywordAhead(const char* word) {
        std::size_t save = i_;
        bool yes = keyword(word);
        i_ = save;
        return yes;
    }

    Expr primary() {
        if (eat('(')) {
            // Counts groups open at the same time, not groups in total: twelve nested levels pass
            // and the thirteenth fails, while groups side by side give their level back at the
            // closing parenthesis.
            if (++depth_ > kMaxQueryNesting)
                fail("parentheses nested deeper than " + std::to_string(kMaxQueryNesting) + " levels");
            Expr e = orExpr();
            if (!eat(')')) fail("\")\" expected");
            --depth_;
            return e;
        }
        if (!eat('@')) fail("\"@\" and an attribute name expected");
        Expr e;
        e.cmp.attr = name(true);
        if (keyword("LIKE")) {
            e.cmp.op = "LIKE";
            // Checked here so that a number after LIKE is a syntax error with a position rather
            // than a type mismatch found later.
            if (!peek('"')) fail("LIKE takes a text in double quotes");
            literal(e.cmp);
            return e;
        }
        e.cmp.op = op();
        literal(e.cmp);
        return e;
    }

    std::string op() {
        skip();
        // Two-character operators must come first; otherwise "<=" would match "<" and the literal
        // would then start at "=".
        static const char* const ops[] = {"!=", "<>", "<=", ">=", "=", "<", ">"};
        for (const char* o : ops) {
            std::size_t n = std::char_traits<char>::length(o);
            if (t_.compare(i_, n, o) == 0) {
                i_ += n;
                return std::string(o) == "<>" ? "!=" : o;
            }
        }
        fail("a comparison operator is expected");
    }

    void literal(Comparison& c) {
        skip();
        if (i_ < t_.size() && t_[i_] == '"') {
            ++i_;
            std::string out;
            for (;;) {
                if (i_ >= t_.size()) fail("unclosed text");
                char ch = t_[i_++];
                if (ch == '"') {
                    // A doubled quote stands for one quote inside the text: "say ""hi""" is read
                    // as say "hi".
                    if (i_ < t_.size() && t_[i_] == '"') {
                        out += '"';
                        ++i_;
                        continue;
                    }
                    break;
                }
                out += ch;
            }
            c.isText = true;
            c.text = out;
            return;
        }
        std::size_t start = i_;
        if (i_ < t_.size() && t_[i_] == '-') ++i_;
        std::size_t digits = i_;
        while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
        if (i_ == digits) fail("a number or a text in double quotes is expected");
        // Limiting the digits first keeps stoll from overflowing. Leading zeros count too, so
        // eleven digits are refused whatever their value; the next check then narrows ten digits
        // to 32 bits, accepting -2147483648 but not 2147483648.
        if (i_ - digits > 10) fail("number out of range");
        long long v = std::stoll(t_.substr(start, i_ - start));
        if (v < INT32_MIN || v > INT32_MAX) fail("number out of range");
        c.number = v;
    }

    const std::string& t_;
    std::size_t i_ = 0;
    std::size_t depth_ = 0;
};

using Bind = std::variant<std::int64_t, std::string>;

// SQL for a predicate over the attributes of one type. Under "*" an attribute
// the type lacks (or one of another kind) makes its comparison false.
std::string compile(const Expr& e, const std::vector<AttrDef>& attrs, const char* alias, bool lenient,
                    const std::string& typeName, std::vector<Bind>& binds) {
    // The parentheses carry the tree's grouping into SQL. Parts are compiled left to right, so
    // their binds land in the same order as their marks.
    if (e.kind != Expr::Cmp) {
        std::string out = "(";
        for (std::size_t i = 0; i < e.parts.size(); ++i) {
            if (i) out += e.kind == Expr::And ? " AND " : " OR ";
            out += compile(e.parts[i], attrs, alias, lenient, typeName, binds);
        }
        return out + ")";
    }
    const Comparison& c = e.cmp;
    int idx = resolveAttribute(attrs, c.attr);
    if (idx < 0) {
        // "0" is false in SQL and holds no "?", so this must return before anything is bound.
        // Other branches of an OR can still match.
        if (lenient) return "0";
        RZ_RAISE(rzerr::kQueryUnknownName, "type " + typeName + " has no attribute " + c.attr);
    }
    const AttrDef& a = attrs[static_cast<std::size_t>(idx)];
    bool textAttr = a.valueType == 1, numberAttr = a.valueType == 2 || a.valueType == 3;
    // LIKE needs a text attribute and a text literal; other operators need both sides to be text
    // or both to be numbers.
    bool fits = c.op == "LIKE" ? textAttr && c.isText : (c.isText ? textAttr : numberAttr);
    if (!fits) {
        if (lenient) return "0";
        RZ_RAISE(rzerr::kQueryLiteralType, "literal does not fit attribute " + a.full + " of " + typeName);
    }
    // The attribute id is bound before the value because its mark comes first in the SQL. As the
    // test is an EXISTS over stored rows, an object with no row for the attribute fails even "!=".
    binds.emplace_back(a.id);
    std::string head =
        std::string("EXISTS (SELECT 1 FROM attr_values v WHERE v.object_id = ") + alias + ".id AND v.attr_id = ? AND ";
    if (c.op == "LIKE") {
        binds.emplace_back(c.text);
        return head + "rzlike(?, v.value))";
    }
    if (c.isText) binds.emplace_back(c.text);
    else binds.emplace_back(c.number);
    // The operator is pasted into the SQL, which works because op() returns only entries of its
    // fixed list; the value itself is bound.
    return head + "v.value " + c.op + " ?)";
}

// The value index answers a comparison other than LIKE directly. Of the terms
// that must hold, the one with the fewest matches (counted up to a bound)
// gives the objects to visit; the whole predicate is still checked on each.
constexpr std::int64_t kEstimateBound = 32;

struct Driver {
    std::string sql;  // a set of object ids
    std::vector<Bind> binds;
    std::int64_t estimate = 0;
};

// attrId is meaningful only when the result is true.
bool indexable(const Comparison& c, const std::vector<AttrDef>& attrs, std::int64_t& attrId) {
    if (c.op == "LIKE") return false;
    int idx = resolveAttribute(attrs, c.attr);
    if (idx < 0) return false;
    const AttrDef& a = attrs[static_cast<std::size_t>(idx)];
    bool fits = c.isText ? a.valueType == 1 : (a.valueType == 2 || a.valueType == 3);
    attrId = a.id;
    return fits;
}

// Gives an id set that contains every object the term can match, or nothing. One part of an OR
// that cannot use the index rules out the whole term, since a union without it would lose objects
// matching only through that part.
std::optional<Driver> driverOf(Connection& c, const Expr& e, const std::vector<AttrDef>& attrs) {
    std::vector<const Comparison*> cmps;
    if (e.kind == Expr::Cmp) cmps.push_back(&e.cmp);
    else if (e.kind == Expr::Or)
        for (const auto& part : e.parts) {
            if (part.kind != Expr::Cmp) return std::nullopt;
            cmps.push_back(&part.cmp);
        }
    else return std::nullopt;
    Driver d;
    for (const Comparison* cmp : cmps) {
        std::int64_t attrId = 0;
        if (!indexable(*cmp, attrs, attrId)) return std::nullopt;
        std::string op = cmp->op == "!=" ? "<>" : cmp->op;
        std::string one = "SELECT object_id FROM attr_values WHERE attr_id = ? AND value " + op + " ?";
        Bind value = cmp->isText ? Bind(cmp->text) : Bind(cmp->number);
        // The inner LIMIT stops the count at 32 per comparison, so 32 means "32 or more". An OR
        // adds its parts up: three common values give 96.
        Stmt n(c.db, "SELECT count(*) FROM (" + one + " LIMIT " + std::to_string(kEstimateBound) + ")");
        n.bind(1, attrId);
        if (cmp->isText) n.bind(2, cmp->text);
        else n.bind(2, cmp->number);
        if (n.step()) d.estimate += n.integer(0);
        if (!d.sql.empty()) d.sql += " UNION ";
        d.sql += one;
        d.binds.emplace_back(attrId);
        d.binds.push_back(value);
    }
    return d;
}

// "alias.id IN (...) AND " for the cheapest term, or nothing.
std::string drive(Connection& c, const Expr& e, const std::vector<AttrDef>& attrs, const char* alias,
                  std::vector<Bind>& binds) {
    std::optional<Driver> best;
    auto consider = [&](const Expr& term) {
        std::optional<Driver> d = driverOf(c, term, attrs);
        // A tie keeps the earlier term: estimates of 32, 4 and 4 choose the second.
        if (d && (!best || d->estimate < best->estimate)) best = std::move(d);
    };
    // Each operand of a top-level AND must hold, so any one of them may narrow the search. A lone
    // comparison or an OR is itself the term that must hold.
    if (e.kind == Expr::And)
        for (const auto& part : e.parts) consider(part);
    else consider(e);
    if (!best) return std::string();
    binds.insert(binds.end(), best->binds.begin(), best->binds.end());
    return std::string(alias) + ".id IN (" + best->sql + ") AND ";
}

struct Planned {
    std::string sql;
    std::vector<Bind> binds;
    TypePtr type;
    const ComponentDef* comp = nullptr;
};

}  // namespace

Query parseQuery(const std::string& text) { return Parser(text).parse(); }

namespace {

std::vector<Planned> plan(Connection& c, const Query& q) {
    const Step& first = q.steps.front();
    bool star = first.name == "*";
    std::vector<TypePtr> types;
    if (star) {
        for (const auto& t : c.allTypes())
            if (t->classification == 1 || t->classification == 2) types.push_back(t);
    } else {
        TypePtr t = c.findType(first.name);
        if (!t || t->classification == 3)
            RZ_RAISE(rzerr::kQueryUnknownName, "query names unknown item type " + first.name);
        types.push_back(t);
    }
    // The grammar accepts any number of steps; the limit of an item and one component level is
    // applied here.
    if (q.steps.size() > 2) RZ_RAISE(rzerr::kQueryUnknownName, "child components hold no further components");

    std::vector<Planned> plans;
    for (const auto& t : types) {
        std::vector<Bind> itemBinds;
        // A condition that is true, so the statements below can join it with AND even without a
        // predicate.
        std::string itemPred = "1";
        if (first.predicate) {
            itemPred = drive(c, *first.predicate, t->attrs, "o", itemBinds);  // its binds come first
            // Under "*" a type without the attribute just matches nothing; for a named type it is
            // an error.
            itemPred += compile(*first.predicate, t->attrs, "o", star, t->name, itemBinds);
        }
        if (q.steps.size() == 1) {
            // Both statement shapes return id, root id and position, which runQuery reads by
            // column. An item is its own root at position 0.
            Planned p{"SELECT o.id, o.id, 0 FROM objects o WHERE o.kind = 1 AND o.type_id = ? AND " + itemPred,
                      {},
                      t,
                      nullptr};
            p.binds.emplace_back(t->id);
            p.binds.insert(p.binds.end(), itemBinds.begin(), itemBinds.end());
            plans.push_back(std::move(p));
            continue;
        }
        const Step& second = q.steps[1];
        bool anyComp = second.name == "*";
        std::vector<const ComponentDef*> comps;
        for (const auto& cd : t->components)
            if (anyComp || cd.name == second.name) comps.push_back(&cd);
        if (comps.empty() && !star && !anyComp)
            RZ_RAISE(rzerr::kQueryUnknownName, "item type " + t->name + " has no component type " + second.name);
        for (const ComponentDef* cd : comps) {
            std::vector<Bind> childBinds;
            std::string childPred = "1";
            if (second.predicate) {
                childPred = drive(c, *second.predicate, cd->attrs, "ch", childBinds);
                childPred += compile(*second.predicate, cd->attrs, "ch", star || anyComp, cd->name, childBinds);
            }
            Planned p{
                "SELECT ch.id, o.id, ch.position FROM objects ch JOIN objects o ON o.id = ch.root_id "
                "WHERE ch.kind = 3 AND ch.type_id = ? AND o.kind = 1 AND o.type_id = ? AND " +
                    itemPred + " AND " + childPred,
                {},
                t,
                cd};
            // Same order as the marks: component type, item type, item predicate, child predicate.
            // itemBinds is copied, not moved, because the next component needs it again.
            p.binds.emplace_back(cd->id);
            p.binds.emplace_back(t->id);
            p.binds.insert(p.binds.end(), itemBinds.begin(), itemBinds.end());
            p.binds.insert(p.binds.end(), childBinds.begin(), childBinds.end());
            plans.push_back(std::move(p));
        }
    }

    return plans;
}

void bindAll(Stmt& s, const std::vector<Bind>& binds) {
    // SQL parameters are numbered from 1.
    int i = 1;
    for (const auto& b : binds) {
        if (std::holds_alternative<std::int64_t>(b)) s.bind(i++, std::get<std::int64_t>(b));
        else s.bind(i++, std::get<std::string>(b));
    }
}

}  // namespace

std::vector<std::string> explainQuery(Connection& c, const std::string& text) {
    std::vector<std::string> lines;
    c.read([&] {
        for (const auto& p : plan(c, parseQuery(text))) {
            Stmt s(c.db, "EXPLAIN QUERY PLAN " + p.sql);
            bindAll(s, p.binds);
            while (s.step()) lines.push_back(s.text(3));
        }
    });
    return lines;
}

std::vector<std::string> explainQuery(RzDatastoreJop& ds, const std::string& text) {
    return explainQuery(ds.connection(), text);
}

std::vector<Hit> runQuery(Connection& c, const Query& q) {
    std::vector<Planned> plans = plan(c, q);
    std::vector<Hit> hits;
    for (const auto& p : plans) {
        Stmt s(c.db, p.sql);
        bindAll(s, p.binds);
        while (s.step()) hits.push_back(Hit{s.integer(0), s.integer(1), s.integer(2), p.type, p.comp});
    }
    // Each plan returns its own rows, so the common order is made here: by root, then position.
    // The id settles ties, such as children of two component types at the same position under one
    // root.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.rootId != b.rootId) return a.rootId < b.rootId;
        if (a.position != b.position) return a.position < b.position;
        return a.id < b.id;
    });
    return hits;
}

}  // namespace rzimpl
