#pragma once
// The one XML text escaping of the tree. It is written inline here so that the stand-in
// records engine, which links none of the client layers, uses it too.

#include <string>
#include <string_view>

namespace pvo::xml {

// What escape() writes as a reference besides & < >, which it always escapes.
struct EscapeOptions {
    bool quote = true;             // " as &quot;
    bool apostrophe = true;        // ' as &apos;
    bool carriageReturn = false;   // \r as &#13;, which survives a reader's line-end normalisation
    bool lineEndsAndTabs = false;  // \n and \t as &#10; and &#9;, which survive attribute normalisation
};

// Character data, or an attribute value in either quotes (& < > " ').
inline constexpr EscapeOptions kEscapeMarkup{};
// Character data that a reader gives back byte for byte, \r included.
inline constexpr EscapeOptions kEscapeExactText{false, false, true, false};
// An attribute value that a reader gives back byte for byte.
inline constexpr EscapeOptions kEscapeExactAttribute{true, true, true, true};

// Appends the escaped text to `out`: long lists are written without a copy per value.
inline void escapeTo(std::string& out, std::string_view text, const EscapeOptions& options = kEscapeMarkup) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += options.quote ? "&quot;" : "\""; break;
            case '\'': out += options.apostrophe ? "&apos;" : "'"; break;
            case '\r': out += options.carriageReturn ? "&#13;" : "\r"; break;
            case '\n': out += options.lineEndsAndTabs ? "&#10;" : "\n"; break;
            case '\t': out += options.lineEndsAndTabs ? "&#9;" : "\t"; break;
            default: out += c;
        }
    }
}

inline std::string escape(std::string_view text, const EscapeOptions& options = kEscapeMarkup) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    escapeTo(out, text, options);
    return out;
}

}  // namespace pvo::xml
