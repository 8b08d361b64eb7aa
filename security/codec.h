#pragma once
// Text forms that the security synchronisation keeps in repository attributes:
// colon lists ("12:40:") and the record-id text of a declared item ("2::17:42:").
// The readers refuse what they cannot read whole instead of reading past the end.

#include "platform/export.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pvosec {

// Each element followed by ":"; no element gives "".
PVO_EXPORT std::string encodeColonList(const std::vector<std::string>& elements);
PVO_EXPORT std::string encodeColonList(const std::vector<std::int32_t>& numbers);

// The first `count` elements, each the characters up to the next ":". Nothing
// when the text holds fewer than `count` colons or count is negative.
PVO_EXPORT std::optional<std::vector<std::string>> decodeColonList(int count, std::string_view text);
// The same, each element read as a number the way the repository reads one
// (leading blanks, a sign, digits up to the first other character; none is 0).
PVO_EXPORT std::optional<std::vector<std::int32_t>> decodeColonNumbers(int count, std::string_view text);

// The record-id text: the count, "::", then each id followed by ":".
PVO_EXPORT std::string encodeRecordIds(const std::vector<std::int32_t>& ids);
// Reads a record-id text. "" and a text that begins with ":" hold no record.
// Nothing when the text is malformed: no ":", a count that is not a number
// from 0 to 32767, no "::" after it, or fewer well-formed ids than the count.
PVO_EXPORT std::optional<std::vector<std::int32_t>> decodeRecordIds(std::string_view text);

// A whole decimal number in 32 bits: optional leading blanks and sign, at least one digit, nothing after.
PVO_EXPORT std::optional<std::int32_t> parseDecimal(std::string_view text);
// Reads like atol (and the connector's asInt): 0 when there is no digit.
PVO_EXPORT std::int32_t leadingNumber(std::string_view text);

}  // namespace pvosec
