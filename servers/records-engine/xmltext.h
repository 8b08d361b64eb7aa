#pragma once
// XML as the engine reads and writes it: requests and list arguments are parsed
// once into a small tree (no DTD, no external entities); results are written as
// escaped text.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class XmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct XmlNode {
    std::string local;                                       // local name
    std::string ns;                                          // namespace URI, empty for none
    std::vector<std::pair<std::string, std::string>> attrs;  // local name, value (namespace declarations left out)
    std::vector<XmlNode> children;                           // element children only
    // The character data directly in the element; each child keeps where in it it stands, so
    // that no text is held twice (a deep nest would hold it once per ancestor).
    std::string ownText;
    std::size_t at = 0;  // the length of the parent's own text before this element

    // The character data of the element and its descendants, in document order.
    std::string text() const;
    const std::string* attr(std::string_view name) const;
    std::string attrOr(std::string_view name, std::string_view fallback = {}) const;
    const XmlNode* child(std::string_view localName) const;
};

// One-time set-up of the parser library for the process.
void initXml();
void termXml();
// From now on a document being read, or read later, is refused (the engine is stopping).
void stopReadingXml();

// Parses a whole document (UTF-8 or UTF-16 with its mark). Throws XmlError, at once for
// elements nested deeper than the tree's bound.
XmlNode parseXml(std::string_view bytes);
// The two roads of parseXml: the quick one for plain documents (nothing when the document is
// not plain) and the full parser.
std::optional<XmlNode> parsePlainXml(std::string_view bytes);
XmlNode parseXmlFully(std::string_view bytes);

std::string escapeText(std::string_view text);
std::string escapeAttr(std::string_view text);

// Builders for the two result shapes: <List><Item a="..".../></List> and
// <Fields><Field a="..">text</Field></Fields>.
class ListWriter {
public:
    explicit ListWriter(std::string root = "List", std::string row = "Item")
        : root_(std::move(root)), row_(std::move(row)) {}
    void reserve(std::size_t rows);
    ListWriter& row();
    // A row's columns come before its text.
    ListWriter& col(std::string_view name, std::string_view value);
    ListWriter& col(std::string_view name, long long value) { return col(name, std::to_string(value)); }
    // Text of the current row: a single value, or one <v> child per value.
    ListWriter& text(std::string_view value);
    ListWriter& values(const std::vector<std::string>& values);
    std::string str() const;  // empty list: exactly "<List/>"
    bool empty() const { return rows_ == 0; }

private:
    void startBody();
    void closeRow(std::string& out) const;  // the last row's end, by whether it has text

    std::string root_, row_;
    // The rows written in place, the last one left open: a folder's list holds thousands.
    std::string out_;
    std::size_t rows_ = 0;
    bool bodied_ = false;  // the last row has text
};

}  // namespace engine
