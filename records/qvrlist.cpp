#include "records/qvrlist.h"

bool readDecimal(std::string_view text, std::int32_t& value) {
    value = 0;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i] - '0');
        if (n > 2147483648LL) return false;
    }
    if (negative) n = -n;
    if (n > 2147483647LL) return false;
    value = static_cast<std::int32_t>(n);
    return true;
}

std::int32_t decimalOr0(std::string_view text) {
    std::int32_t value = 0;
    readDecimal(text, value);
    return value;
}

std::vector<pvo::xml::Node> listRows(const pvo::xml::Document& doc) {
    std::vector<pvo::xml::Node> rows;
    pvo::xml::Node list = doc.documentElement();
    if (!list) return rows;
    // Sibling by sibling: a child list's item(i) walks from the first child, so a list of
    // thousands of rows read by index costs the square of its length.
    for (pvo::xml::Node row = list.firstChild(); row; row = row.nextSibling()) rows.push_back(row);
    return rows;
}
