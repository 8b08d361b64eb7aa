// The least formula evaluator: texts, numbers and times, each a list, read from and
// assigned to a note's items through FormulaItems. It never reaches files, processes,
// mail, the network or the environment: such functions fail with ZERR_FORMULA_EVAL.

#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

#include "platform/zephrin/formula.h"

namespace zephrin::formula {
namespace {

// Marks an unset half of a ZTIME: dateOnly() puts it in the time half of a date without a clock
// time, and timePart() refuses a value that has it in the date half.
constexpr std::uint32_t kWild = 0xFFFFFFFFu;
// Ceiling that checked() applies to Value::bytes(). It also keeps list counts and text lengths
// within the 16-bit fields that encodeItem() writes.
constexpr std::size_t kMaxValueBytes = 65535;

// A list of one type. Just the vector that matches type holds entries; the factories for numbers
// and times clear text, which starts with one empty entry. bytes(), concatenate() and the subset
// function rely on this, since they treat the three vectors alike without looking at type.
struct Value {
    enum class Type : std::uint8_t { Text, Number, Time };
    Type type = Type::Text;
    std::vector<std::string> text{std::string()};
    std::vector<double> num;
    std::vector<ZTIME> time;

    static Value ofText(std::string s) {
        Value v;
        v.text = {std::move(s)};
        return v;
    }
    static Value ofTexts(std::vector<std::string> s) {
        Value v;
        v.text = std::move(s);
        // A text list has at least one entry, so code that reads text[0] needs no check. No
        // entries becomes one empty text, the same value that a missing item gives.
        if (v.text.empty()) v.text.emplace_back();
        return v;
    }
    static Value ofNumber(double d) { return ofNumbers({d}); }
    static Value ofNumbers(std::vector<double> d) {
        Value v;
        v.type = Type::Number;
        v.text.clear();
        v.num = std::move(d);
        return v;
    }
    static Value ofTime(const ZTIME& t) { return ofTimes({t}); }
    static Value ofTimes(std::vector<ZTIME> t) {
        Value v;
        v.type = Type::Time;
        v.text.clear();
        v.time = std::move(t);
        return v;
    }
    std::size_t size() const {
        return type == Type::Text ? text.size() : type == Type::Number ? num.size() : time.size();
    }
    std::size_t bytes() const {
        // Size of the encoded list, never below what encodeItem() writes. The texts "ab" and "c"
        // count as 4 + 2 * 2 + 3 = 11 against 9 bytes written; three numbers count as 4 + 24 = 28,
        // exactly the bytes written.
        std::size_t n = 4 + 2 * text.size() + 8 * (num.size() + time.size());
        for (const std::string& s : text) n += s.size();
        return n;
    }
};

// Carries a status from deep inside the recursion up to run(). It does not derive from
// std::exception, so run() needs a handler of its own for it.
struct EvalError {
    ZSTATUS status;
};

[[noreturn]] void fail(ZSTATUS status = ZERR_FORMULA_EVAL) { throw EvalError{status}; }

// Applied where a value can grow: concatenation, text addition and the result of a function.
// Arithmetic needs no check, because its result is no longer than the longer operand.
Value checked(Value v) {
    if (v.bytes() > kMaxValueBytes) fail(ZERR_ITEM_TOO_LARGE);
    return v;
}

std::string lowerAscii(std::string s) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 127 would give where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- values of items ----

template <typename T>
T readLE(const char* p) {
    // Copies through memcpy because the offsets into an item's bytes need not be aligned for T.
    // The bytes are taken in the machine's own order, and the caller must have checked that
    // sizeof(T) bytes are there.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Turns an item's bytes into a Value. A value too short for its type, or of a type not handled
// here, becomes empty text instead of an error, so a formula that reads such an item goes on as if
// the item were missing.
Value decodeItem(std::uint16_t type, const std::string& b) {
    const char* p = b.data();
    std::size_t n = b.size();
    switch (type) {
        case ZTYPE_TEXT: return Value::ofText(b);
        case ZTYPE_TEXT_LIST: {
            if (n < 2) return Value::ofText({});
            std::uint16_t count = readLE<std::uint16_t>(p);
            // A text list is a 16-bit count, then one 16-bit length per entry, then the texts
            // without separators. With a count of 3 the first text starts at 2 + 2 * 3 = 8.
            std::size_t off = 2 + 2u * count;
            if (off > n) return Value::ofText({});
            std::vector<std::string> out;
            for (std::uint16_t i = 0; i < count; ++i) {
                std::uint16_t len = readLE<std::uint16_t>(p + 2 + 2 * i);
                // An entry that runs past the end stops the loop, and the entries before it are
                // kept. If the first one already fails, ofTexts() supplies the single empty text.
                if (off + len > n) break;
                out.emplace_back(p + off, len);
                off += len;
            }
            return Value::ofTexts(std::move(out));
        }
        case ZTYPE_NUMBER: return n >= 8 ? Value::ofNumber(readLE<double>(p)) : Value::ofText({});
        case ZTYPE_TIME: return n >= 8 ? Value::ofTime(readLE<ZTIME>(p)) : Value::ofText({});
        case ZTYPE_NUMBER_RANGE:
        case ZTYPE_TIME_RANGE: {
            if (n < 4) return Value::ofText({});
            std::uint16_t count = readLE<std::uint16_t>(p);
            std::uint16_t ranges = readLE<std::uint16_t>(p + 2);
            // Two 16-bit counts come first, then 8 bytes for a single value and 16 for a range.
            // Two singles and one range need 4 + 16 + 16 = 36 bytes. The 16-bit counts cannot
            // overflow this sum.
            std::size_t need = 4 + 8u * count + 16u * ranges;
            if (need > n) return Value::ofText({});
            if (type == ZTYPE_NUMBER_RANGE) {
                std::vector<double> v;
                for (std::uint16_t i = 0; i < count; ++i) v.push_back(readLE<double>(p + 4 + 8 * i));
                // Takes the first half of a range, so a range of numbers counts as its first
                // value. The singles come before the ranges in the result, whatever order the
                // author of the item had in mind.
                for (std::uint16_t i = 0; i < ranges; ++i) v.push_back(readLE<double>(p + 4 + 8 * count + 16 * i));
                // An empty list turns into empty text, so that number and time values have at
                // least one entry; extreme() and compareAt() index them without a check.
                return v.empty() ? Value::ofText({}) : Value::ofNumbers(std::move(v));
            }
            std::vector<ZTIME> v;
            for (std::uint16_t i = 0; i < count; ++i) v.push_back(readLE<ZTIME>(p + 4 + 8 * i));
            for (std::uint16_t i = 0; i < ranges; ++i)  // a range counts as its begin time
                v.push_back(readLE<ZTIME>(p + 4 + 8 * count + 16 * i));
            return v.empty() ? Value::ofText({}) : Value::ofTimes(std::move(v));
        }
        default: return Value::ofText({});
    }
}

template <typename T>
void put(std::string& s, const T& v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Type word and value bytes: single values in their single form, lists in list form.
std::uint16_t encodeItem(const Value& v, std::string& out) {
    // The return value names the form chosen here, so the caller has to keep type and bytes
    // together. The casts to 16 bits below hold because lists that can grow have passed checked().
    out.clear();
    switch (v.type) {
        case Value::Type::Text:
            if (v.text.size() == 1) {
                out = v.text[0];
                return ZTYPE_TEXT;
            }
            put(out, static_cast<std::uint16_t>(v.text.size()));
            for (const std::string& s : v.text) put(out, static_cast<std::uint16_t>(s.size()));
            for (const std::string& s : v.text) out += s;
            return ZTYPE_TEXT_LIST;
        case Value::Type::Number:
            if (v.num.size() == 1) {
                put(out, v.num[0]);
                return ZTYPE_NUMBER;
            }
            put(out, static_cast<std::uint16_t>(v.num.size()));
            // The second count is that of ranges. It is zero because a Value holds single entries
            // only, ranges having been reduced to one value each in decodeItem().
            put(out, static_cast<std::uint16_t>(0));
            for (double d : v.num) put(out, d);
            return ZTYPE_NUMBER_RANGE;
        case Value::Type::Time:
            if (v.time.size() == 1) {
                put(out, v.time[0]);
                return ZTYPE_TIME;
            }
            put(out, static_cast<std::uint16_t>(v.time.size()));
            put(out, static_cast<std::uint16_t>(0));
            for (const ZTIME& t : v.time) put(out, t);
            return ZTYPE_TIME_RANGE;
    }
    return ZTYPE_TEXT;
}

// ---- time helpers ----

std::uint32_t julianDay(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Day number of a Gregorian date. The year is made to start in March, so a leap day comes last
    // and month lengths follow one formula: January and February become months 10 and 11 of the
    // year before. For 1 January 2000, a = 1, yy = 6799 and mm = 10, which gives 2451545. The date
    // is not validated; a day past the end of its month runs on into the next.
    std::int64_t a = (14 - m) / 12;
    std::int64_t yy = y + 4800 - a;
    std::int64_t mm = m + 12 * a - 3;
    return static_cast<std::uint32_t>(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

void civilDate(std::uint32_t jdn, std::int64_t& y, std::int64_t& m, std::int64_t& d) {
    // The inverse of julianDay(): it takes off 400-year cycles of 146097 days, then 4-year cycles
    // of 1461, then months counted from March. For 2451545, b = 67, e = 99, f = 306 and g = 10,
    // which gives back 1 January 2000.
    std::int64_t a = static_cast<std::int64_t>(jdn) + 32044;
    std::int64_t b = (4 * a + 3) / 146097;
    std::int64_t c = a - 146097 * b / 4;
    std::int64_t e = (4 * c + 3) / 1461;
    std::int64_t f = c - 1461 * e / 4;
    std::int64_t g = (5 * f + 2) / 153;
    d = f - (153 * g + 2) / 5 + 1;
    m = g + 3 - 12 * (g / 10);
    y = 100 * b + e - 4800 + g / 10;
}

ZTIMEFIELDS localFields(const ZTIME& t) {
    ZTIMEFIELDS f{};
    if (zphTimeToLocal(&t, &f) != 0) fail();  // the minimum, maximum and wildcard have no calendar date
    return f;
}

ZTIME dateOnly(const ZTIMEFIELDS& f) { return ZTIME{kWild, julianDay(f.year, f.month, f.day)}; }

ZTIME todayPlus(int days) {
    ZTIME now{};
    zphTimeNow(&now);
    ZTIME d = dateOnly(localFields(now));
    // The date half is a plain day count, so month and year ends need no care. A negative offset
    // works through unsigned wraparound: adding -1 cast to 32 bits turns 2451545 into 2451544.
    d.date += static_cast<std::uint32_t>(days);
    return d;
}

std::string timeText(const ZTIME& t) {
    char buf[128];
    std::uint16_t len = 0;
    if (zphTimeToText(nullptr, nullptr, &t, buf, sizeof buf, &len) != 0) fail();
    return std::string(buf, len);
}

std::string numberText(double d) {
    char buf[128];
    std::uint16_t len = 0;
    if (zphNumberToText(nullptr, nullptr, d, buf, sizeof buf, &len) != 0) fail();
    return std::string(buf, len);
}

// ---- text helpers (characters are UTF-8 sequences) ----

std::vector<std::size_t> charStarts(const std::string& s) {
    // Byte offset at which each character begins. The size of the result is therefore the length
    // in characters, and an entry is a place where the text can be cut without splitting a
    // sequence.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size();) {
        starts.push_back(i);
        std::uint16_t n =
            zphCharNext(s.data() + i, static_cast<std::uint16_t>(std::min<std::size_t>(s.size() - i, 0xFFFE)), nullptr);
        // Going on by at least one byte keeps the loop from standing still when zphCharNext
        // reports zero.
        i += n ? n : 1;
    }
    return starts;
}

// Changes case by way of UTF-16, since ICU's case mapping works on that form. Bytes that are not
// valid UTF-8 come out as U+FFFD instead of failing the formula.
std::string changeCase(const std::string& s, bool upper) {
    if (s.empty()) return s;
    UErrorCode err = U_ZERO_ERROR;
    // UTF-16 never needs more units than UTF-8 has bytes, so one unit per byte and a terminator
    // are enough.
    std::vector<UChar> u(s.size() + 1);
    int32_t ulen = 0;
    u_strFromUTF8WithSub(u.data(), static_cast<int32_t>(u.size()), &ulen, s.data(), static_cast<int32_t>(s.size()),
                         0xFFFD, nullptr, &err);
    if (U_FAILURE(err)) fail();
    // Case mapping can lengthen a text, as when a sharp s becomes SS; one character grows to at
    // most three.
    std::vector<UChar> c(static_cast<std::size_t>(ulen) * 3 + 4);
    // ICU calls return at once when the error code already holds a failure, and a warning would
    // stay in it, so each call starts from a fresh code.
    err = U_ZERO_ERROR;
    // The empty locale name selects ICU's root locale, so the result does not depend on the locale
    // of the process.
    int32_t clen = upper ? u_strToUpper(c.data(), static_cast<int32_t>(c.size()), u.data(), ulen, "", &err)
                         : u_strToLower(c.data(), static_cast<int32_t>(c.size()), u.data(), ulen, "", &err);
    if (U_FAILURE(err)) fail();
    // One UTF-16 unit takes at most three bytes in UTF-8. The string is cut to the real length
    // after the conversion.
    std::string out(static_cast<std::size_t>(clen) * 3 + 4, '\0');
    int32_t olen = 0;
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &olen, c.data(), clen, &err);
    if (U_FAILURE(err)) fail();
    out.resize(static_cast<std::size_t>(olen));
    return out;
}

std::string trimText(const std::string& s) {
    std::string out;
    bool blank = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            // A blank is only remembered here, and written when a further character follows.
            // Leading blanks are dropped because out is still empty, trailing ones because nothing
            // follows, and a run inside becomes one space: "  a \t b " gives "a b".
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

// ---- the evaluator ----

class Evaluator {
public:
    explicit Evaluator(FormulaItems* items) : items_(items) {}

    // Runs the statements in order. The last expression or SELECT supplies the result; FIELD,
    // DEFAULT and temporary assignments do not touch it. On failure the result in out is left as
    // it was, but modified is still set, because fields written before the failing statement stay
    // written.
    ZSTATUS run(const Program& p, Outcome& out) {
        try {
            bool have = false;
            Value result;
            for (const Statement& st : p.statements) {
                switch (st.type) {
                    case Statement::Type::Remark: break;
                    case Statement::Type::Expression:
                    case Statement::Type::Select:
                        result = eval(*st.expr);
                        have = true;
                        break;
                    case Statement::Type::Temporary: temps_[lowerAscii(st.name)] = eval(*st.expr); break;
                    case Statement::Type::Default:
                        // A default takes effect only when the note has no item of that name, and
                        // then lives as a temporary, so the note is not changed. The expression is
                        // not evaluated when the item exists, so an error in it stays unnoticed.
                        if (!lookupItem(st.name, nullptr)) temps_[lowerAscii(st.name)] = eval(*st.expr);
                        break;
                    case Statement::Type::Field: assign(st.name, eval(*st.expr)); break;
                    case Statement::Type::Environment: fail();  // formulas never write the settings
                }
            }
            out = Outcome{};
            out.modified = modified_;
            if (have) {
                std::string bytes;
                std::uint16_t type = encodeItem(result, bytes);
                // The type word goes in front of the value in the machine's own byte order. A
                // formula without an expression or SELECT leaves the result empty and isTrue
                // false.
                out.result.assign(reinterpret_cast<const char*>(&type), 2);
                out.result += bytes;
                out.isTrue = truth(result);
            }
            return 0;
        } catch (const EvalError& e) {
            out.modified = modified_;
            return e.status;
        } catch (const std::bad_alloc&) {
            out.modified = modified_;
            return ZERR_NO_MEMORY;
        } catch (const std::exception&) {
            // A fault of an operation must not leave through the C interface.
            out.modified = modified_;
            return ZERR_FORMULA_EVAL;
        }
    }

private:
    // Only the first entry decides: the list 0:5 is false and 5:0 is true. Text is true when its
    // first entry is not empty, so "0" is true as text.
    static bool truth(const Value& v) {
        switch (v.type) {
            case Value::Type::Number: return !v.num.empty() && v.num[0] != 0;
            case Value::Type::Text: return !v.text.empty() && !v.text[0].empty();
            case Value::Type::Time: return !v.time.empty();
        }
        return false;
    }

    bool lookupItem(const std::string& name, Value* out) {
        // Without items there is no note, and lookups find nothing. A null out asks just whether
        // the item exists and skips the decoding.
        if (!items_) return false;
        std::uint16_t type = 0;
        std::string bytes;
        if (!items_->readItem(name, type, bytes)) return false;
        if (out) *out = decodeItem(type, bytes);
        return true;
    }

    Value name(const std::string& n) {
        // Temporaries come before items of the same name, and their keys are in lower case. The
        // item lookup gets the name as written, leaving its case rules to readItem().
        auto t = temps_.find(lowerAscii(n));
        if (t != temps_.end()) return t->second;
        Value v;
        if (lookupItem(n, &v)) return v;
        return Value::ofText({});  // a missing item is empty text
    }

    void assign(const std::string& n, const Value& v) {
        // A FIELD needs a note to write to, and its name may have at most 255 bytes. Reading a
        // name has neither condition.
        if (!items_ || n.size() > 255) fail();
        std::string bytes;
        std::uint16_t type = encodeItem(v, bytes);
        std::uint16_t oldType = 0;
        std::string old;
        bool had = items_->readItem(n, oldType, old);
        // Writing the same type and bytes again does not count as a change, so a formula that
        // merely confirms a field leaves modified_ false. The type is compared too, because equal
        // bytes can mean different values.
        if (had && oldType == type && old == bytes) return;
        if (ZSTATUS st = items_->assignItem(n, type, bytes)) fail(st);
        // Once the item is written, a temporary of the same name must go, or name() would keep
        // returning the older value.
        temps_.erase(lowerAscii(n));
        modified_ = true;
    }

    // Walks the tree recursively; its depth is bounded by the height limit on nodes. Function
    // results are checked for size in this one place, so the handlers need not do it.
    Value eval(const Node& n) {
        switch (n.type) {
            case Node::Type::Text: return Value::ofText(n.text);
            case Node::Type::Keyword: return Value::ofText(n.text);
            case Node::Type::Number: return Value::ofNumber(n.number);
            case Node::Type::Name: return name(n.text);
            case Node::Type::Unary: return unary(n);
            case Node::Type::Binary: return binary(n);
            case Node::Type::Function: return checked(function(n));
        }
        fail();
    }

    static double asNumber(const Value& v, std::size_t i) {
        // An index past the end gives the last entry, which is how a shorter list is stretched:
        // 1:2:3 + 10:20 yields 11:22:23. The caller may thus run to the longer of two lengths.
        if (v.type != Value::Type::Number || v.num.empty()) fail();
        return v.num[std::min(i, v.num.size() - 1)];
    }

    // Evaluates and insists on numbers, with no conversion from text. A missing item reads as
    // empty text, so using one as a number fails the evaluation instead of counting as zero.
    Value numbers(const Node& n) {
        Value v = eval(n);
        if (v.type != Value::Type::Number) fail();
        return v;
    }

    Value texts(const Node& n) {
        Value v = eval(n);
        if (v.type != Value::Type::Text) fail();
        return v;
    }

    Value unary(const Node& n) {
        Value v = numbers(*n.kids[0]);
        // Works entry by entry, so !(0:5) gives 1:0 and the list keeps its length.
        for (double& d : v.num) d = n.op == '-' ? -d : n.op == '!' ? (d == 0 ? 1 : 0) : d;
        return v;
    }

    static Value concatenate(Value a, const Value& b) {
        // Lists of different types are never mixed. After this check at most one of the three
        // inserts below adds anything, so no switch on the type is needed. Empty texts are kept as
        // entries.
        if (a.type != b.type) fail();
        a.text.insert(a.text.end(), b.text.begin(), b.text.end());
        a.num.insert(a.num.end(), b.num.begin(), b.num.end());
        a.time.insert(a.time.end(), b.time.begin(), b.time.end());
        return checked(std::move(a));
    }

    static int compareAt(const Value& a, std::size_t i, const Value& b, std::size_t j) {
        // The caller must have made sure that both values have the same type and that i and j are
        // in range. Texts compare byte by byte, so case matters and "B" comes before "a".
        switch (a.type) {
            case Value::Type::Text: return a.text[i].compare(b.text[j]);
            case Value::Type::Number: return a.num[i] < b.num[j] ? -1 : a.num[i] > b.num[j] ? 1 : 0;
            case Value::Type::Time: return zphTimeCompare(&a.time[i], &b.time[j]);
        }
        return 0;
    }

    static bool compareHolds(char op, int c) {
        switch (op) {
            case '=': return c == 0;
            case '#': return c != 0;
            case '<': return c < 0;
            case '>': return c > 0;
            case 'l': return c <= 0;
            default: return c >= 0;
        }
    }

    Value binary(const Node& n) {
        if (n.op == '&' || n.op == '|') {
            // The left side is evaluated first and may settle the result. The right side is then
            // not evaluated, so neither an error nor a wrong type in it shows. Both operators want
            // numbers and give 1 or 0, judged by the first entry as in truth().
            bool left = truth(numbers(*n.kids[0]));
            if (n.op == '&' && !left) return Value::ofNumber(0);
            if (n.op == '|' && left) return Value::ofNumber(1);
            return Value::ofNumber(truth(numbers(*n.kids[1])) ? 1 : 0);
        }
        Value a = eval(*n.kids[0]);
        Value b = eval(*n.kids[1]);
        if (n.op == ':') return concatenate(std::move(a), b);
        if (a.type != b.type) fail();
        std::size_t count = std::max(a.size(), b.size());
        switch (n.op) {
            // Because one matching pair suffices, opposite operators can both hold: 1:2 = 2:3 is
            // true through the 2, and 1:2 # 2:3 is true through 1 and 2. Negating '=' is therefore
            // not the same as '#' for lists.
            case '=':
            case '#':
            case '<':
            case '>':
            case 'l':
            case 'g':
                // True when any pair of entries compares true.
                for (std::size_t i = 0; i < a.size(); ++i)
                    for (std::size_t j = 0; j < b.size(); ++j)
                        if (compareHolds(n.op, compareAt(a, i, b, j))) return Value::ofNumber(1);
                return Value::ofNumber(0);
            case '+':
                // Texts are joined pair by pair, with the last entry of the shorter list repeated:
                // "a":"b" + "x" gives "ax":"bx".
                if (a.type == Value::Type::Text) {
                    std::vector<std::string> r;
                    for (std::size_t i = 0; i < count; ++i)
                        r.push_back(a.text[std::min(i, a.size() - 1)] + b.text[std::min(i, b.size() - 1)]);
                    return checked(Value::ofTexts(std::move(r)));
                }
                // Numbers go on to the shared arithmetic. Times come this way as well and are
                // refused by the type check there.
                [[fallthrough]];
            case '-':
            case '*':
            case '/': {
                if (a.type != Value::Type::Number) fail();
                std::vector<double> r;
                for (std::size_t i = 0; i < count; ++i) {
                    double x = asNumber(a, i), y = asNumber(b, i);
                    // Division by zero fails the whole evaluation, so no infinity from it reaches
                    // an item. One zero in a list of divisors is enough.
                    if (n.op == '/' && y == 0) fail();
                    r.push_back(n.op == '+' ? x + y : n.op == '-' ? x - y : n.op == '*' ? x * y : x / y);
                }
                return Value::ofNumbers(std::move(r));
            }
            default: fail();
        }
    }

    // ---- functions ----

    void arity(const Node& n, std::size_t lo, std::size_t hi) {
        // Handlers call this before they index kids, since the table does not state how many
        // arguments a function takes.
        if (n.kids.size() < lo || n.kids.size() > hi) fail();
    }

    template <typename F>
    Value eachText(const Node& n, F f) {
        arity(n, 1, 1);
        Value v = texts(*n.kids[0]);
        for (std::string& s : v.text) s = f(s);
        return v;
    }

    // Is any entry of t related to any entry of s by rel.
    template <typename F>
    Value anyPair(const Node& n, F rel) {
        arity(n, 2, 2);
        Value t = texts(*n.kids[0]);
        Value s = texts(*n.kids[1]);
        for (const std::string& a : t.text)
            for (const std::string& b : s.text)
                if (rel(a, b)) return Value::ofNumber(1);
        return Value::ofNumber(0);
    }

    Value leftRight(const Node& n, bool left) {
        arity(n, 2, 2);
        Value t = texts(*n.kids[0]);
        Value k = eval(*n.kids[1]);
        for (std::string& s : t.text) {
            if (k.type == Value::Type::Number) {
                // A number counts characters, rounded down, and zero or less gives empty text. For
                // "héllo" the starts are 0, 1, 3, 4, 5: the left two end at byte starts[2] = 3,
                // giving "hé", and the right two begin at starts[5 - 2] = 4, giving "lo". A count
                // beyond the length leaves the text whole.
                double want = std::floor(asNumber(k, 0));
                std::vector<std::size_t> starts = charStarts(s);
                std::size_t chars =
                    want <= 0 ? 0 : std::min<std::size_t>(starts.size(), static_cast<std::size_t>(want));
                if (chars == 0) s.clear();
                else if (chars < starts.size())
                    s = left ? s.substr(0, starts[chars]) : s.substr(starts[starts.size() - chars]);
            } else if (k.type == Value::Type::Text) {
                // Left of the first occurrence, or right of the last.
                const std::string& sub = k.text[0];
                std::size_t at = left ? s.find(sub) : s.rfind(sub);
                // A separator that is empty or not found gives empty text, not the whole text.
                // With "-" on "a-b-c", left gives "a" and right gives "c".
                if (sub.empty() || at == std::string::npos) s.clear();
                else s = left ? s.substr(0, at) : s.substr(at + sub.size());
            } else {
                fail();
            }
        }
        return t;
    }

    Value extreme(const Node& n, bool max) {
        arity(n, 1, 2);
        Value a = numbers(*n.kids[0]);
        auto pick = [max](double x, double y) { return max ? std::max(x, y) : std::min(x, y); };
        // One argument is reduced to a single number. Two are compared entry by entry and give a
        // list: the maximum of 1:5 and 3 is 3:5, not 5.
        if (n.kids.size() == 1) {
            double r = a.num[0];
            for (double d : a.num) r = pick(r, d);
            return Value::ofNumber(r);
        }
        Value b = numbers(*n.kids[1]);
        std::vector<double> r;
        for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
            r.push_back(pick(asNumber(a, i), asNumber(b, i)));
        return Value::ofNumbers(std::move(r));
    }

    Value timePart(const Node& n, int which) {
        arity(n, 1, 1);
        Value v = eval(*n.kids[0]);
        if (v.type != Value::Type::Time) fail();
        std::vector<double> r;
        for (const ZTIME& t : v.time) {
            // A time without a date has no year, month or day to give, and one such entry fails
            // the whole list.
            if (t.date == kWild) fail();
            ZTIMEFIELDS f = localFields(t);
            r.push_back(which == 0 ? f.year : which == 1 ? f.month : f.day);
        }
        return Value::ofNumbers(std::move(r));
    }

    Value noteTime(const Node& n, int which) {
        arity(n, 0, 0);
        FormulaNoteFacts f;
        // With no note at hand the result is empty text instead of an error. A formula that then
        // uses it as a time fails at that point.
        if (!items_ || !items_->noteFacts(f)) return Value::ofText({});
        return Value::ofTime(which == 0 ? f.created : which == 1 ? f.modified : f.accessed);
    }

    Value constant(const Node& n, double value) {
        arity(n, 0, 0);
        return Value::ofNumber(value);
    }

    Value dayFromToday(const Node& n, int days) {
        arity(n, 0, 0);
        return Value::ofTime(todayPlus(days));
    }

    using Handler = Value (*)(Evaluator&, const Node&);
    struct Builtin {
        std::string_view name;  // in lower case: a formula's function names ignore ASCII case
        Handler handler;
    };

    // Each name once, in lower case: a name given twice or with a capital would never be reached.
    template <std::size_t N>
    static constexpr bool reachable(const Builtin (&table)[N]) {
        // Runs at compile time through the static_assert in function(), so comparing each pair of
        // names costs nothing when a formula is evaluated.
        for (std::size_t i = 0; i < N; ++i) {
            for (char c : table[i].name)
                if (c >= 'A' && c <= 'Z') return false;
            for (std::size_t j = i + 1; j < N; ++j)
                if (table[i].name == table[j].name) return false;
        }
        return true;
    }

    // The functions a formula may call, by name (defined after the class: the rows call its members).
    static const Builtin kBuiltins[];

    Value function(const Node& call);

    // Not owned, and may be null when a formula runs without a note; code that uses it tests for
    // that first. It must outlive the evaluator.
    FormulaItems* items_;
    // Keyed by the name in lower case; each access has to go through lowerAscii(), or a temporary
    // would be missed.
    std::map<std::string, Value> temps_;
    // Set by assign() after a successful write and never reset, so it covers the whole run.
    bool modified_ = false;
};

// Each handler checks its own arguments and evaluates them itself, which is what lets "if" skip
// the branches it does not take. The captureless lambdas convert to plain function pointers, so
// the evaluator is passed in as e.
constexpr Evaluator::Builtin Evaluator::kBuiltins[] = {
    // selection and logic
    {"all", [](Evaluator& e, const Node& n) { return e.constant(n, 1); }},
    {"true", [](Evaluator& e, const Node& n) { return e.constant(n, 1); }},
    {"false", [](Evaluator& e, const Node& n) { return e.constant(n, 0); }},
    {"if",
     [](Evaluator& e, const Node& n) {
         // Conditions and values come in pairs with a final value for the rest, so the count must
         // be odd and at least three. With five arguments the loop tests 0 and 2, and argument 4
         // is the fallback. A condition may be of any type here, unlike the operands of '&' and
         // '|'.
         if (n.kids.size() < 3 || n.kids.size() % 2 == 0) fail();
         for (std::size_t i = 0; i + 1 < n.kids.size(); i += 2)
             if (truth(e.eval(*n.kids[i]))) return e.eval(*n.kids[i + 1]);
         return e.eval(*n.kids.back());
     }},
    // texts
    {"contains",
     [](Evaluator& e, const Node& n) {
         // An empty search text is found in any text, so it gives 1.
         return e.anyPair(
             n, [](const std::string& a, const std::string& b) { return a.find(b) != std::string::npos; });
     }},
    {"begins",
     [](Evaluator& e, const Node& n) {
         // compare() shortens the range to what the text has, so a text shorter than the prefix is
         // merely unequal and needs no length check.
         return e.anyPair(
             n, [](const std::string& a, const std::string& b) { return a.compare(0, b.size(), b) == 0; });
     }},
    {"ends",
     [](Evaluator& e, const Node& n) {
         // The length test has to come first: with a longer suffix the subtraction would wrap, and
         // compare() would throw for a position past the end.
         return e.anyPair(n, [](const std::string& a, const std::string& b) {
             return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
         });
     }},
    {"left", [](Evaluator& e, const Node& n) { return e.leftRight(n, true); }},
    {"right", [](Evaluator& e, const Node& n) { return e.leftRight(n, false); }},
    {"trim",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 1, 1);
         Value v = e.texts(*n.kids[0]);
         std::vector<std::string> r;
         // Entries that are blank after trimming drop out of a list, while a single text stays
         // even when empty. If nothing is left, ofTexts() puts back one empty text.
         for (const std::string& s : v.text)
             if (std::string t = trimText(s); !t.empty() || v.text.size() == 1) r.push_back(t);
         return Value::ofTexts(std::move(r));
     }},
    {"uppercase",
     [](Evaluator& e, const Node& n) { return e.eachText(n, [](const std::string& s) { return changeCase(s, true); }); }},
    {"lowercase",
     [](Evaluator& e, const Node& n) {
         return e.eachText(n, [](const std::string& s) { return changeCase(s, false); });
     }},
    {"length",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 1, 1);
         Value v = e.texts(*n.kids[0]);
         std::vector<double> r;
         for (const std::string& s : v.text) r.push_back(static_cast<double>(charStarts(s).size()));
         return Value::ofNumbers(std::move(r));
     }},
    {"text",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 1, 2);
         Value v = e.eval(*n.kids[0]);
         std::vector<std::string> r;
         for (double d : v.num) r.push_back(numberText(d));
         for (const ZTIME& t : v.time) r.push_back(timeText(t));
         return v.type == Value::Type::Text ? v : Value::ofTexts(std::move(r));
     }},
    {"texttonumber",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 1, 1);
         Value v = e.texts(*n.kids[0]);
         std::vector<double> r;
         for (const std::string& s : v.text) {
             // The conversion moves p along the text. Unless it ends at the terminating zero
             // something was left over, so a number followed by other characters fails instead of
             // giving its leading part. Empty text fails as well, and so does the list that
             // contains it.
             const char* p = s.c_str();
             double d = 0;
             if (s.empty() ||
                 zphTextToNumber(nullptr, nullptr, &p, static_cast<std::uint16_t>(s.size()), &d) != 0 ||
                 *p != 0)
                 fail();
             r.push_back(d);
         }
         return Value::ofNumbers(std::move(r));
     }},
    // lists
    {"elements",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 1, 1);
         Value v = e.eval(*n.kids[0]);
         // One empty text counts as no elements, which makes a missing item give 0. In a longer
         // list empty texts do count.
         bool empty = v.type == Value::Type::Text && v.text.size() == 1 && v.text[0].empty();
         return Value::ofNumber(empty ? 0 : static_cast<double>(v.size()));
     }},
    {"subset",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 2, 2);
         Value v = e.eval(*n.kids[0]);
         // A positive count takes entries from the front, a negative one from the back. For a:b:c,
         // 2 gives a:b, while -2 has take = 2 and from = 3 - 2 = 1 and gives b:c. A count beyond
         // the size takes the whole list; one that truncates to zero, such as 0.5, fails because a
         // value cannot be empty.
         double k = std::trunc(asNumber(e.numbers(*n.kids[1]), 0));
         if (k == 0) fail();
         std::size_t size = v.size();
         std::size_t take = static_cast<std::size_t>(std::min<double>(std::fabs(k), static_cast<double>(size)));
         std::size_t from = k > 0 ? 0 : size - take;
         // Applied to the three vectors in turn. The two that do not belong to the type are empty
         // and are skipped, which matters because from and take are measured on the one in use.
         auto cut = [&](auto& vec) {
             if (!vec.empty())
                 vec = std::vector(vec.begin() + static_cast<std::ptrdiff_t>(from),
                                   vec.begin() + static_cast<std::ptrdiff_t>(from + take));
         };
         cut(v.text);
         cut(v.num);
         cut(v.time);
         return v;
     }},
    {"member",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 2, 2);
         Value v = e.eval(*n.kids[0]);
         Value l = e.eval(*n.kids[1]);
         if (v.type != l.type) fail();
         // Gives the position of the first match counted from 1, so that 0 is free to mean not
         // found. Only the first entry of the value sought is looked at.
         for (std::size_t j = 0; j < l.size(); ++j)
             if (compareAt(v, 0, l, j) == 0) return Value::ofNumber(static_cast<double>(j + 1));
         return Value::ofNumber(0);
     }},
    // numbers
    {"abs",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 1, 1);
         Value v = e.numbers(*n.kids[0]);
         for (double& d : v.num) d = std::fabs(d);
         return v;
     }},
    {"max", [](Evaluator& e, const Node& n) { return e.extreme(n, true); }},
    {"min", [](Evaluator& e, const Node& n) { return e.extreme(n, false); }},
    {"round",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 1, 2);
         Value v = e.numbers(*n.kids[0]);
         double factor = n.kids.size() == 2 ? asNumber(e.numbers(*n.kids[1]), 0) : 1;
         if (factor == 0) fail();
         // Rounds to the nearest multiple of the factor, halves going away from zero: 7 with
         // factor 5 gives round(1.4) * 5 = 5, and 8 gives round(1.6) * 5 = 10.
         for (double& d : v.num) d = std::round(d / factor) * factor;
         return v;
     }},
    {"sum",
     [](Evaluator& e, const Node& n) {
         // Adds up the entries of all arguments, so a sum over 1:2 and 3 is 6. No arguments give
         // 0.
         double s = 0;
         for (const auto& k : n.kids)
             for (double d : e.numbers(*k).num) s += d;
         return Value::ofNumber(s);
     }},
    // times
    {"now",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 0, 0);
         ZTIME t{};
         zphTimeNow(&t);
         return Value::ofTime(t);
     }},
    {"created", [](Evaluator& e, const Node& n) { return e.noteTime(n, 0); }},
    {"modified", [](Evaluator& e, const Node& n) { return e.noteTime(n, 1); }},
    {"accessed", [](Evaluator& e, const Node& n) { return e.noteTime(n, 2); }},
    {"today", [](Evaluator& e, const Node& n) { return e.dayFromToday(n, 0); }},
    {"yesterday", [](Evaluator& e, const Node& n) { return e.dayFromToday(n, -1); }},
    {"tomorrow", [](Evaluator& e, const Node& n) { return e.dayFromToday(n, 1); }},
    {"zone",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 0, 1);
         if (n.kids.size() == 1 && e.eval(*n.kids[0]).type != Value::Type::Time) fail();
         std::int32_t zone = 0, dst = 0;
         zphTimeZoneNow(&zone, &dst);
         return Value::ofNumber(zone);
     }},
    {"date",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 1, 3);
         if (n.kids.size() == 1) {
             Value v = e.eval(*n.kids[0]);
             if (v.type != Value::Type::Time) fail();
             // An entry that already lacks a clock time is kept as it is. Others lose theirs, and
             // the date that stays is the local one.
             for (ZTIME& t : v.time) t = t.time == kWild ? t : dateOnly(localFields(t));
             return v;
         }
         if (n.kids.size() != 3) fail();
         double y = asNumber(e.numbers(*n.kids[0]), 0), m = asNumber(e.numbers(*n.kids[1]), 0),
                d = asNumber(e.numbers(*n.kids[2]), 0);
         ZTIME t{kWild, julianDay(static_cast<std::int64_t>(y), static_cast<std::int64_t>(m),
                                  static_cast<std::int64_t>(d))};
         std::int64_t cy = 0, cm = 0, cd = 0;
         if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) fail();
         // Converting the day number back and comparing catches days the month does not have,
         // which the range test above lets through. 30 February 2023 has the day number of 2
         // March, so the month differs and the call fails.
         civilDate(t.date, cy, cm, cd);
         if (cy != static_cast<std::int64_t>(y) || cm != static_cast<std::int64_t>(m) ||
             cd != static_cast<std::int64_t>(d))
             fail();  // 30 February and the like
         return Value::ofTime(t);
     }},
    {"year", [](Evaluator& e, const Node& n) { return e.timePart(n, 0); }},
    {"month", [](Evaluator& e, const Node& n) { return e.timePart(n, 1); }},
    {"day", [](Evaluator& e, const Node& n) { return e.timePart(n, 2); }},
    // the document
    {"noteid",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 0, 0);
         FormulaNoteFacts facts;
         if (!e.items_ || !e.items_->noteFacts(facts)) return Value::ofText({});
         char buf[16];
         // The note's ID as hexadecimal digits in capitals, without prefix or leading zeros.
         std::snprintf(buf, sizeof buf, "%X", facts.noteID);
         return Value::ofText(buf);
     }},
    {"docnumber",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 0, 0);
         return Value::ofText(e.items_ ? e.items_->docNumber() : std::string());
     }},
    {"username",
     [](Evaluator& e, const Node& n) {
         e.arity(n, 0, 0);
         char buf[256];
         if (zphGetUserName(buf, sizeof buf) != 0) fail();
         return Value::ofText(buf);
     }},
};

Value Evaluator::function(const Node& call) {
    static_assert(reachable(kBuiltins), "a formula function named twice or not in lower case");
    // The table holds names in lower case, so the call's name is lowered before the search. The
    // lookup happens when the call is evaluated: an unknown function in a branch that "if" does
    // not take raises no error here.
    const std::string name = lowerAscii(call.text);
    for (const Builtin& b : kBuiltins)
        if (b.name == name) return b.handler(*this, call);
    fail();  // any other function, prompts, commands, other databases, mail, the environment
}

}  // namespace

ZSTATUS evaluate(const Program& program, FormulaItems* items, Outcome& out) {
    // A new evaluator for each run, so temporaries and the modified mark do not carry over from
    // one evaluation to the next. With null items, names that are not temporaries read as empty
    // text and a FIELD statement fails.
    Evaluator e(items);
    return e.run(program, out);
}

}  // namespace zephrin::formula
