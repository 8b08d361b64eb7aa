#pragma once
// The one XML text escaping of the tree. It is written inline here so that the stand-in
// records engine, which links none of the client layers, uses it too.

#include <string>
#include <string_view>
#include <utility>

namespace pvo::xml {

// What escape() writes as a reference besides & and <, which it always escapes.
struct EscapeOptions {
    bool quote = true;             // " as &quot;
    bool apostrophe = true;        // ' as &apos;
    bool carriageReturn = false;   // \r as &#13;, which survives a reader's line-end normalisation
    bool lineEndsAndTabs = false;  // \n and \t as &#10; and &#9;, which survive attribute normalisation
    bool greaterThan = true;       // > as &gt; (an attribute value may hold it as it stands)
    bool hexReferences = false;    // \r \n \t as &#xD; &#xA; &#x9;, as the XML library writes them
};

// Character data, or an attribute value in either quotes (& < > " ').
inline constexpr EscapeOptions kEscapeMarkup{};
// Character data that a reader gives back byte for byte, \r included.
inline constexpr EscapeOptions kEscapeExactText{false, false, true, false};
// An attribute value that a reader gives back byte for byte.
inline constexpr EscapeOptions kEscapeExactAttribute{true, true, true, true};

// Appends the escaped text to `out`: long lists are written without a copy per value, and
// the runs between references in one append each.
inline void escapeTo(std::string& out, std::string_view text, const EscapeOptions& options = kEscapeMarkup) {
    std::size_t run = 0;  // the first character not written yet
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* reference = nullptr;
        switch (text[i]) {
            case '&': reference = "&amp;"; break;
            case '<': reference = "&lt;"; break;
            case '>': reference = options.greaterThan ? "&gt;" : nullptr; break;
            case '"': reference = options.quote ? "&quot;" : nullptr; break;
            case '\'': reference = options.apostrophe ? "&apos;" : nullptr; break;
            case '\r': reference = !options.carriageReturn ? nullptr : options.hexReferences ? "&#xD;" : "&#13;"; break;
            case '\n':
                reference = !options.lineEndsAndTabs ? nullptr : options.hexReferences ? "&#xA;" : "&#10;";
                break;
            case '\t': reference = !options.lineEndsAndTabs ? nullptr : options.hexReferences ? "&#x9;" : "&#9;"; break;
            default: break;
        }
        if (reference == nullptr) continue;
        out.append(text.data() + run, i - run);
        out += reference;
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

// The same into a new string; text is UTF-8 and read during the call only.
inline std::string escape(std::string_view text, const EscapeOptions& options = kEscapeMarkup) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    escapeTo(out, text, options);
    return out;
}

// The reverse for plain text only: appends `raw` with the five references above replaced and
// true, or false when it holds anything a reader would treat otherwise (another reference,
// markup, characters beyond printable ASCII; tabs and line feeds unless `blanks`, since attribute
// values turn them into spaces). For readers that skip the parser where a text is plain.
inline bool unescapePlainTo(std::string& out, std::string_view raw, bool blanks) {
    static constexpr std::pair<std::string_view, char> kReferences[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    out.reserve(out.size() + raw.size());
    std::size_t run = 0;  // the first character not written yet
    for (std::size_t i = 0; i < raw.size();) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == '&') {
            out.append(raw.data() + run, i - run);
            bool known = false;
            for (const auto& [reference, ch] : kReferences)
                if (raw.substr(i, reference.size()) == reference) {
                    out += ch;
                    i += reference.size();
                    known = true;
                    break;
                }
            if (!known) return false;
            run = i;
            continue;
        }
        const bool blank = c == '\t' || c == '\n';
        if (c == '<' || c >= 0x7f || (c < 0x20 && !(blanks && blank))) return false;
        ++i;
    }
    out.append(raw.data() + run, raw.size() - run);
    return true;
}

}  // namespace pvo::xml
