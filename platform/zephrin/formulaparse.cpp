// The formula language's lexer and parser: statements separated by ";", expressions by
// operator precedence, with a depth limit so that deep nesting cannot exhaust the stack.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/zephrin/formula.h"

namespace zephrin::formula {
namespace {

// Turns formula text into a Program by recursive descent over a lexer that holds one token at a
// time. The run loop asks for one statement after another, each statement reads its expression
// through the precedence climb down to the operands, and the nodes are handed back up through
// output pointers. All the steps share the source position and the current token: each parsing
// step starts on its first token and leaves the first token it did not use. A step that fails
// records one error span and returns false, and every caller passes that false straight up, so the
// first error is the one reported.
enum class Tok : std::uint8_t {
    End,
    Text,
    Number,
    Keyword,
    Name,
    Function,
    Select,  // @@SELECT@@
    Semicolon,
    Open,
    Close,
    Assign,
    Op,  // Node::op in `op`
};

// One lexed token. The offset and length count bytes in the source and cover the whole spelling,
// while the text holds the cooked value: for {abc} the length is 5 and the text is abc. An End
// token keeps length 0, and setError relies on that.
struct Token {
    Tok type = Tok::End;
    char op = 0;
    std::string text;
    double number = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// Every byte from 0x80 up counts as part of a name, so multi-byte characters stay whole. Digits
// count too, but advance() tests for a number first, so a name cannot begin with one.
bool nameChar(unsigned char c) { return std::isalnum(c) || c == '$' || c == '_' || c >= 0x80; }

// Works for a single run: nothing resets the position, and src_ is only a view, so the caller's
// text must stay alive until run() returns.
class Parser {
public:
    explicit Parser(std::string_view text) : src_(text) {}

    // Fills the program statement by statement. On a syntax error the statements before the bad
    // one are already in the output, so callers must go by the return value.
    bool run(Program& out, SyntaxError& err) {
        if (!advance()) return fail(err);
        if (cur_.type == Tok::End) {
            // Text with nothing but blanks is an error marked over its full length; empty text
            // gets the span 0, 1 because a span is at least one long.
            error_ = {0, static_cast<std::uint32_t>(src_.empty() ? 1 : src_.size())};
            return fail(err);
        }
        while (cur_.type != Tok::End) {
            Statement st;
            if (!statement(st)) return fail(err);
            if (st.type == Statement::Type::Select) out.hasSelect = true;
            out.statements.push_back(std::move(st));
            if (cur_.type == Tok::Semicolon) {
                // A single trailing ";" is accepted, since the next token is then End and the loop
                // stops: "a;" gives one statement, while "a;;" fails at the second ";".
                if (!advance()) return fail(err);
                if (cur_.type == Tok::Semicolon) return failAt(cur_, err);  // nothing between two ";"
                continue;
            }
            if (cur_.type != Tok::End) return failAt(cur_, err);  // ")" without "(", or two operands in a row
        }
        return true;
    }

private:
    bool fail(SyntaxError& err) {
        err = error_;
        return false;
    }
    bool failAt(const Token& t, SyntaxError& err) {
        setError(t);
        return fail(err);
    }
    // Marks a token as the error. It returns false so that callers can record and leave in one
    // return statement.
    bool setError(const Token& t) {
        error_ = {t.offset, t.length ? t.length : 1};
        // The End token lies one past the last character, so its mark is pulled back onto that
        // character: "1+" puts End at offset 2 and reports offset 1, length 1.
        if (error_.offset >= src_.size() && !src_.empty()) {
            error_.offset = static_cast<std::uint32_t>(src_.size() - 1);
            error_.length = 1;
        }
        return false;
    }
    bool setError(std::size_t at, std::size_t len) {
        error_ = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(len ? len : 1)};
        return false;
    }

    // ---- lexer ----

    bool advance() {
        // The old token is wiped here, so callers that still need its text or offset must copy
        // them before they advance.
        cur_ = Token{};
        while (pos_ < src_.size() && (std::isspace(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == 0)) ++pos_;
        cur_.offset = static_cast<std::uint32_t>(pos_);
        if (pos_ >= src_.size()) {
            cur_.type = Tok::End;
            return true;
        }
        // The finish helper derives the length from how far the position has moved, so each branch
        // below must step past the token before calling it.
        std::size_t start = pos_;
        char c = src_[pos_];
        auto finish = [&](Tok t) {
            cur_.type = t;
            cur_.length = static_cast<std::uint32_t>(pos_ - start);
            return true;
        };
        if (c == '"') return quoted(start);
        // Braces make a text literal without escapes: a backslash inside is an ordinary character
        // and the first "}" ends it.
        if (c == '{') {
            std::size_t close = src_.find('}', pos_ + 1);
            if (close == std::string_view::npos) return setError(start, src_.size() - start);
            cur_.text = std::string(src_.substr(pos_ + 1, close - pos_ - 1));
            pos_ = close + 1;
            return finish(Tok::Text);
        }
        if (c == '[') {
            std::size_t close = src_.find(']', pos_ + 1);
            // A second "[" or a line break ahead of the "]" means the keyword was not closed, so
            // only the opening bracket is marked and not everything up to some later "]".
            std::size_t nl = src_.find_first_of("[\n", pos_ + 1);
            if (close == std::string_view::npos || (nl != std::string_view::npos && nl < close))
                return setError(start, 1);
            // Unlike quoted text, a keyword keeps its delimiters: [Abc] is stored with both
            // brackets.
            cur_.text = std::string(src_.substr(pos_, close - pos_ + 1));
            pos_ = close + 1;
            return finish(Tok::Keyword);
        }
        if (c == ']') return setError(start, 1);
        // A dot starts a number only when a digit follows; a lone "." falls through to the switch
        // and is an error.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && pos_ + 1 < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_ + 1]))))
            return number(start);
        if (c == '@') {
            if (src_.substr(pos_, 2) == "@@") {
                std::size_t end = pos_ + 2;
                while (end < src_.size() && std::isalnum(static_cast<unsigned char>(src_[end]))) ++end;
                // The code between the double "@@" must hold at least one letter or digit and be
                // closed at once by another "@@".
                if (end == pos_ + 2 || src_.substr(end, 2) != "@@") return setError(start, end - start);
                std::string code(src_.substr(pos_ + 2, end - pos_ - 2));
                pos_ = end + 2;
                if (equalsNoCase(code, "SELECT")) return finish(Tok::Select);
                // Two codes become function names, so @@102@@ yields the same token text as @All.
                // Any other code keeps its "@@" marks in the text.
                cur_.text = code == "102" ? "All" : code == "146" ? "DocNumber" : "@@" + code + "@@";
                return finish(Tok::Function);
            }
            std::size_t end = pos_ + 1;
            while (end < src_.size() && nameChar(static_cast<unsigned char>(src_[end]))) ++end;
            if (end == pos_ + 1) return setError(start, 1);
            // The "@" is dropped from the stored name, though offset and length still cover it.
            cur_.text = std::string(src_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end;
            return finish(Tok::Function);
        }
        if (nameChar(static_cast<unsigned char>(c))) {
            std::size_t end = pos_;
            while (end < src_.size() && nameChar(static_cast<unsigned char>(src_[end]))) ++end;
            cur_.text = std::string(src_.substr(pos_, end - pos_));
            pos_ = end;
            return finish(Tok::Name);
        }
        // From here on tokens are one or two characters long. The first is consumed now and next
        // is only peeked at, so a branch that uses it must step once more.
        ++pos_;
        char next = pos_ < src_.size() ? src_[pos_] : 0;
        switch (c) {
            case ';': return finish(Tok::Semicolon);
            case '(': return finish(Tok::Open);
            case ')': return finish(Tok::Close);
            case ':':
                if (next == '=') {
                    ++pos_;
                    return finish(Tok::Assign);
                }
                cur_.op = ':';
                return finish(Tok::Op);
            case '!':
                if (next == '=') {
                    ++pos_;
                    // Both spellings of "not equal", != and <>, end up as '#'. Likewise <= becomes
                    // 'l' and >= becomes 'g', so that every operator fits one char; level() has to
                    // know the same codes.
                    cur_.op = '#';
                } else {
                    cur_.op = '!';
                }
                return finish(Tok::Op);
            case '<':
                if (next == '=' || next == '>') {
                    ++pos_;
                    cur_.op = next == '=' ? 'l' : '#';
                } else {
                    cur_.op = '<';
                }
                return finish(Tok::Op);
            case '>':
                if (next == '=') {
                    ++pos_;
                    cur_.op = 'g';
                } else {
                    cur_.op = '>';
                }
                return finish(Tok::Op);
            case '*':
            case '/':
            case '+':
            case '-':
            case '=':
            case '&':
            case '|': cur_.op = c; return finish(Tok::Op);
            default: return setError(start, 1);
        }
    }

    // Reads a double-quoted text and drops its escapes while copying. The position and token
    // change only once the closing quote is found.
    bool quoted(std::size_t start) {
        std::string text;
        std::size_t i = pos_ + 1;
        while (i < src_.size()) {
            char c = src_[i];
            // A backslash takes the next character literally, whatever it is: \" gives a quote and
            // \n gives the letter n. This also keeps an escaped quote from ending the text.
            if (c == '\\' && i + 1 < src_.size()) {
                text.push_back(src_[i + 1]);
                i += 2;
                continue;
            }
            if (c == '"') {
                pos_ = i + 1;
                cur_.type = Tok::Text;
                cur_.text = std::move(text);
                cur_.length = static_cast<std::uint32_t>(pos_ - start);
                return true;
            }
            text.push_back(c);
            ++i;
        }
        return setError(start, src_.size() - start);  // unterminated string
    }

    // Finds the end of the number by hand and then lets from_chars convert exactly that stretch. A
    // sign in front is not part of it, which lets "1-2" lex as three tokens.
    bool number(std::size_t start) {
        std::size_t end = pos_;
        auto digits = [&] {
            while (end < src_.size() && std::isdigit(static_cast<unsigned char>(src_[end]))) ++end;
        };
        digits();
        if (end < src_.size() && src_[end] == '.') {
            ++end;
            digits();
        }
        if (end < src_.size() && (src_[end] == 'e' || src_[end] == 'E')) {
            std::size_t e = end + 1;
            if (e < src_.size() && (src_[e] == '+' || src_[e] == '-')) ++e;
            // The exponent is taken only if a digit follows the "e" and its optional sign;
            // otherwise the number ends before the "e". So "2em" lexes as 2 and then the name em.
            if (e < src_.size() && std::isdigit(static_cast<unsigned char>(src_[e]))) {
                end = e;
                digits();
            }
        }
        double v = 0;
        auto r = std::from_chars(src_.data() + pos_, src_.data() + end, v);
        // A value that a double cannot hold, such as 1e999, fails here and the whole number is
        // marked.
        if (r.ec != std::errc() || r.ptr != src_.data() + end) return setError(start, end - start);
        pos_ = end;
        cur_.type = Tok::Number;
        cur_.number = v;
        cur_.length = static_cast<std::uint32_t>(end - start);
        return true;
    }

    // ---- statements ----

    bool isWord(const char* word) const { return cur_.type == Tok::Name && equalsNoCase(cur_.text, word); }

    // Decides the statement's type from its first token, or from two for an assignment. The words
    // are matched without regard to case and take precedence over names: "FIELD := 1" is an error
    // at ":=" and not an assignment to a temporary called FIELD.
    bool statement(Statement& st) {
        if (cur_.type == Tok::Select || isWord("SELECT")) {
            st.type = Statement::Type::Select;
            if (!advance()) return false;
            return expression(st.expr, 0);
        }
        if (isWord("REM")) {
            st.type = Statement::Type::Remark;
            if (!advance()) return false;
            return expression(st.expr, 0);
        }
        if (cur_.type == Tok::Assign) return setError(cur_);  // ":=" without a name
        Statement::Type assigned = Statement::Type::Temporary;
        bool keyword = false;
        if (isWord("FIELD")) assigned = Statement::Type::Field, keyword = true;
        else if (isWord("DEFAULT")) assigned = Statement::Type::Default, keyword = true;
        else if (isWord("ENVIRONMENT")) assigned = Statement::Type::Environment, keyword = true;
        if (keyword) {
            // The keyword is kept because the text may stop right after it; the error then marks
            // the word that was left incomplete instead of the end.
            Token word = cur_;
            if (!advance()) return false;
            if (cur_.type != Tok::Name) return setError(cur_.type == Tok::End ? word : cur_);
            st.name = cur_.text;
            if (!advance()) return false;
            if (cur_.type != Tok::Assign) return setError(cur_.type == Tok::End ? word : cur_);
            st.type = assigned;
            if (!advance()) return false;
            return expression(st.expr, 0);
        }
        if (cur_.type == Tok::Name) {
            // Look ahead for "name :=" without consuming on a plain expression.
            std::size_t save = pos_;
            Token name = cur_;
            if (!advance()) return false;
            if (cur_.type == Tok::Assign) {
                st.type = Statement::Type::Temporary;
                st.name = name.text;
                if (!advance()) return false;
                return expression(st.expr, 0);
            }
            // No ":=" followed, so the position and token go back to the name and the expression
            // starts there. For "a + 1" the "+" is simply lexed a second time.
            pos_ = save;
            cur_ = name;
        }
        st.type = Statement::Type::Expression;
        return expression(st.expr, 0);
    }

    // ---- expressions, lowest precedence first ----

    static int level(char op) {
        switch (op) {
            case '|': return 1;
            case '&': return 2;
            case '=':
            case '#':
            case '<':
            case '>':
            case 'l':
            case 'g': return 3;
            case '+':
            case '-': return 4;
            case '*':
            case '/': return 5;
            case ':': return 6;
            default: return 0;
        }
    }

    bool expression(std::unique_ptr<Node>& out, int depth) { return binary(out, 1, depth); }

    // Handles one precedence level per call and recurses to the next for its operands; past level
    // 6 it reaches unary(), so a sign binds tighter than any binary operator: "-1:2" is (-1):2.
    bool binary(std::unique_ptr<Node>& out, int lvl, int depth) {
        if (lvl > 6) return unary(out, depth);
        if (!binary(out, lvl + 1, depth)) return false;
        // Looping here while the right side is read one level up makes operators group to the
        // left: "8-3-2" becomes (8-3)-2, as the tree built so far turns into the left kid.
        while (cur_.type == Tok::Op && level(cur_.op) == lvl) {
            auto node = std::make_unique<Node>();
            node->type = Node::Type::Binary;
            node->op = cur_.op;
            node->offset = cur_.offset;
            if (!advance()) return false;
            std::unique_ptr<Node> rhs;
            if (!binary(rhs, lvl + 1, depth)) return false;
            node->height = std::max(out->height, rhs->height) + 1;
            // The depth counter does not see a long flat chain such as 1+1+1, yet each operator
            // makes the tree one level taller. This limit bounds it for code that walks the tree
            // recursively.
            if (node->height > kMaxHeight) return setError(node->offset, 1);
            node->kids.push_back(std::move(out));
            node->kids.push_back(std::move(rhs));
            out = std::move(node);
        }
        return true;
    }

    // The one place where depth is tested. Every operand passes through here, and signs,
    // parentheses and arguments each add one, so all forms of nesting are covered.
    bool unary(std::unique_ptr<Node>& out, int depth) {
        if (depth > kMaxDepth) return setError(cur_);
        if (cur_.type == Tok::Op && (cur_.op == '-' || cur_.op == '!' || cur_.op == '+')) {
            auto node = std::make_unique<Node>();
            node->type = Node::Type::Unary;
            node->op = cur_.op == '+' ? '+' : cur_.op;
            node->offset = cur_.offset;
            if (!advance()) return false;
            std::unique_ptr<Node> operand;
            if (!unary(operand, depth + 1)) return false;
            node->height = operand->height + 1;
            if (node->height > kMaxHeight) return setError(node->offset, 1);
            node->kids.push_back(std::move(operand));
            out = std::move(node);
            return true;
        }
        return primary(out, depth);
    }

    // Reads one operand. Leaf cases move the text out of the current token, which is fine because
    // the closing advance() replaces that token.
    bool primary(std::unique_ptr<Node>& out, int depth) {
        auto node = std::make_unique<Node>();
        node->offset = cur_.offset;
        switch (cur_.type) {
            case Tok::Text:
                node->type = Node::Type::Text;
                node->text = std::move(cur_.text);
                break;
            case Tok::Number:
                node->type = Node::Type::Number;
                node->number = cur_.number;
                break;
            case Tok::Keyword:
                node->type = Node::Type::Keyword;
                node->text = std::move(cur_.text);
                break;
            case Tok::Name:
                node->type = Node::Type::Name;
                node->text = std::move(cur_.text);
                break;
            case Tok::Function: return function(out, depth);
            case Tok::Open: {
                Token open = cur_;
                if (!advance()) return false;
                // Parentheses leave no node of their own: the inner tree goes directly to the
                // caller, and grouping shows only in its shape.
                if (!expression(out, depth + 1)) return false;
                if (cur_.type != Tok::Close) return setError(cur_.type == Tok::End ? open : cur_);  // unbalanced "("
                return advance();
            }
            default: return setError(cur_);  // an operator, ";", ")" or the end where an operand belongs
        }
        out = std::move(node);
        return advance();
    }

    // Starts on the function's name token. The argument list is optional, and "@Name" and
    // "@Name()" give the same node without kids.
    bool function(std::unique_ptr<Node>& out, int depth) {
        auto node = std::make_unique<Node>();
        node->type = Node::Type::Function;
        node->text = std::move(cur_.text);
        node->offset = cur_.offset;
        if (!advance()) return false;
        if (cur_.type == Tok::Open) {
            Token open = cur_;
            if (!advance()) return false;
            if (cur_.type != Tok::Close) {
                for (;;) {
                    std::unique_ptr<Node> arg;
                    if (!expression(arg, depth + 1)) return false;
                    node->height = std::max(node->height, arg->height + 1);
                    if (node->height > kMaxHeight) return setError(node->offset, 1);
                    node->kids.push_back(std::move(arg));
                    // Inside the list ";" separates arguments, so it never reaches run() as a
                    // statement separator. After it another expression is required: "@F(a;)" fails
                    // at the ")".
                    if (cur_.type == Tok::Semicolon) {
                        if (!advance()) return false;
                        continue;
                    }
                    if (cur_.type == Tok::Close) break;
                    // If the text ends inside the list, the opening parenthesis is marked, since
                    // that is what lacks its partner.
                    return setError(cur_.type == Tok::End ? open : cur_);
                }
            }
            if (!advance()) return false;
        }
        out = std::move(node);
        return true;
    }

    std::string_view src_;
    // After a successful advance() this is the first byte behind the current token, which is why
    // statement() can save and restore the two together.
    std::size_t pos_ = 0;
    Token cur_;
    SyntaxError error_;
};

}  // namespace

// Clears the output before anything else, so results of an earlier call never mix in. For text
// over the limit the error span covers just the excess.
bool parse(std::string_view text, Program& out, SyntaxError& error) {
    out = Program{};
    if (text.size() > kMaxText) {
        error = {static_cast<std::uint32_t>(kMaxText), static_cast<std::uint32_t>(text.size() - kMaxText)};
        return false;
    }
    Parser p(text);
    return p.run(out, error);
}

}  // namespace zephrin::formula
