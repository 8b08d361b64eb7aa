#pragma once
// Reading records-server results: numbers in their columns and the rows of a list.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/xml/dom.h"

// A decimal as the records code reads columns: leading blanks and a sign,
// digits up to the first other character, no digits = 0. False (value 0)
// when the number does not fit 32 bits.
PVO_EXPORT bool readDecimal(std::string_view text, std::int32_t& value);
PVO_EXPORT std::int32_t decimalOr0(std::string_view text);

// The rows of a list result: the child nodes of its list element.
PVO_EXPORT std::vector<pvo::xml::Node> listRows(const pvo::xml::Document& doc);
