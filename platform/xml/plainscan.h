#pragma once
// The scanning shared by the readers that take a plain text without the parser: names, blanks,
// a start tag with its attributes, an end tag, character data. It accepts only a strict subset
// of the markup; every refusal (false) sends the reader's text to the parser, which judges it.

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/xml/bounds.h"
#include "platform/xml/escape.h"

namespace pvo::xml {

class PlainScanner {
public:
    // Prefixed: names may hold one colon inside, reserved names are the caller's to judge.
    // Unprefixed: no colons, and names beginning with "xml" are refused.
    enum class Names { Prefixed, Unprefixed };

    struct Attribute {
        std::string name;
        std::string_view raw;  // the value between its quotes, not decoded
    };

    // text: borrowed, it must outlive the scanner and the views it gives (Attribute::raw).
    PlainScanner(std::string_view text, Names names) : t_(text), names_(names) {}

    // Space, tab and line feed (a carriage return sends the text to the parser).
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

    // Whether the whole text is read, and whether s comes next.
    bool atEnd() const { return at_ == t_.size(); }
    bool at(std::string_view s) const { return t_.substr(at_, s.size()) == s; }

    // Skips blanks; true when there were any.
    bool blanks() {
        const std::size_t from = at_;
        while (at_ < t_.size() && isBlank(t_[at_])) ++at_;
        return at_ > from;
    }

    // Skips an XML declaration and the blanks after it; false when one is not closed.
    bool declaration() {
        if (t_.substr(0, 5) == "<?xml" && t_.size() > 5 && isBlank(t_[5])) {
            const std::size_t end = t_.find("?>");
            if (end == std::string_view::npos) return false;
            at_ = end + 2;
        }
        blanks();
        return true;
    }

    // The readers look a prefix up through the declarations in force one by one: a tag that
    // declares more than this goes to the parser.
    static constexpr std::size_t kMostDeclarations = 64;

    // A name of ASCII letters, digits, "_", "-" and ".".
    bool name(std::string& out) {
        const std::size_t from = at_;
        bool colon = false, start = true;
        for (; at_ < t_.size(); ++at_) {
            const char c = t_[at_];
            if (c == ':' && names_ == Names::Prefixed && !colon && !start) {
                colon = start = true;
                continue;
            }
            if (!(start ? nameStart(c) : nameChar(c))) break;
            start = false;
        }
        if (start) return false;
        out.assign(t_.substr(from, at_ - from));
        return names_ == Names::Prefixed || (out.rfind("xml", 0) != 0 && out.rfind("XML", 0) != 0);
    }

    // "<name attributes>" or "<name attributes/>"; two attributes of one name are refused, and
    // so are more attributes than the tree's bound.
    bool startTag(std::string& element, bool& empty, std::vector<Attribute>& attributes) {
        attributes.clear();
        seen_.clear();
        std::size_t declarations = 0;
        if (at_ >= t_.size() || t_[at_] != '<') return false;
        ++at_;
        if (!name(element)) return false;
        while (true) {
            const bool spaced = blanks();
            if (at_ >= t_.size()) return false;
            if (t_[at_] == '>' || at("/>")) {
                empty = t_[at_] == '/';
                at_ += empty ? 2 : 1;
                return true;
            }
            Attribute attribute;
            const std::size_t nameAt = at_;
            if (!spaced || !name(attribute.name)) return false;
            // Views of the text: they stay put while the attributes grow.
            if (!seen_.insert(t_.substr(nameAt, attribute.name.size())).second) return false;
            if (seen_.size() > kMaxAttributes) {
                tooManyAttributes_ = true;
                return false;
            }
            if (attribute.name.rfind("xmlns", 0) == 0 && ++declarations > kMostDeclarations) return false;
            blanks();
            if (at_ >= t_.size() || t_[at_] != '=') return false;
            ++at_;
            blanks();
            if (at_ >= t_.size() || (t_[at_] != '"' && t_[at_] != '\'')) return false;
            const std::size_t close = t_.find(t_[at_], at_ + 1);
            if (close == std::string_view::npos) return false;
            attribute.raw = t_.substr(at_ + 1, close - at_ - 1);
            at_ = close + 1;
            attributes.push_back(std::move(attribute));
        }
    }

    // Whether the last start tag was refused for holding more attributes than the bound: the
    // parser would refuse it too, after storing every one of them.
    bool tooManyAttributes() const { return tooManyAttributes_; }

    // "</name>", blanks allowed before the ">".
    bool endTag(std::string_view element) {
        if (!at("</")) return false;
        at_ += 2;
        std::string closing;
        if (!name(closing) || closing != element) return false;
        blanks();
        if (at_ >= t_.size() || t_[at_] != '>') return false;
        ++at_;
        return true;
    }

    // Character data up to the next tag, decoded; tabs and line feeds are kept.
    bool text(std::string& out) {
        const std::size_t end = t_.find('<', at_);
        if (end == std::string_view::npos) return false;
        const std::string_view raw = t_.substr(at_, end - at_);
        if (raw.find("]]>") != std::string_view::npos || !unescapePlainTo(out, raw, true)) return false;
        at_ = end;
        return true;
    }

private:
    static bool nameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    static bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    std::string_view t_;
    Names names_;
    std::size_t at_ = 0;
    std::unordered_set<std::string_view> seen_;  // the names of the tag being read
    bool tooManyAttributes_ = false;
};

// text: a whole document. Where the first start tag with more attributes than the bound begins (npos: none), found
// before the parser, which would take in every attribute of the tag before its count is known.
// A document type ends the search: its declarations are the parser's to read.
inline std::size_t tagPastAttributeBound(std::string_view t) {
    for (std::size_t at = t.find('<'); at != std::string_view::npos; at = t.find('<', at + 1)) {
        const std::string_view close = t.substr(at, 4) == "<!--"        ? "-->"
                                       : t.substr(at, 9) == "<![CDATA[" ? "]]>"
                                       : t.substr(at, 2) == "<?"        ? "?>"
                                                                        : "";
        if (!close.empty()) {
            at = t.find(close, at + 2);
            if (at == std::string_view::npos) return at;
            continue;
        }
        if (t.substr(at, 2) == "<!") return std::string_view::npos;
        // Each attribute has one "=" outside the quoted values.
        std::size_t count = 0;
        for (++at; at < t.size() && t[at] != '>' && t[at] != '<'; ++at) {
            if (t[at] == '"' || t[at] == '\'') {
                at = t.find(t[at], at + 1);
                if (at == std::string_view::npos) return at;
            } else if (t[at] == '=' && ++count > kMaxAttributes) {
                return t.rfind('<', at);
            }
        }
        if (at >= t.size()) return std::string_view::npos;
        --at;
    }
    return std::string_view::npos;
}

// The namespace declarations in force while a plain reader walks a text, innermost last.
class NamespaceScopes {
public:
    using Declared = std::vector<std::pair<std::string, std::string>>;  // prefix ("" the default), namespace

    // An element's declarations (taken over) at its start; pop at its end.
    void push(Declared declared) { scopes_.push_back(std::move(declared)); }
    void pop() { scopes_.pop_back(); }

    // The namespace a prefix is bound to; an unbound empty prefix means no namespace.
    bool lookUp(std::string_view prefix, std::string& ns) const {
        for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope)
            for (const auto& [p, uri] : *scope)
                if (p == prefix) {
                    ns = uri;
                    return true;
                }
        ns.clear();
        return prefix.empty();
    }

private:
    std::vector<Declared> scopes_;
};

}  // namespace pvo::xml
