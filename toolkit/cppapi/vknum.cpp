// Numbers and number formats.

#include "toolkit/cppapi/vknum.h"

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkstring.h"

// Stores a checked number format code and reads text into a double through the C interface. Both
// converting constructors go through FromText, which throws or stores the status that SetText
// returns.
VKSTATUS VkNumberFormat::SetFormat(std::int32_t format) {
    if (format < VKNUMBERFORMAT_GENERAL || format > VKNUMBERFORMAT_CURRENCY) return VKERR_OUT_OF_RANGE;
    Format.format = static_cast<std::uint8_t>(format);
    return 0;
}

VkNumber::VkNumber(const VkString& text, VKSTATUS* status) { FromText(text, nullptr, nullptr, status); }

VkNumber::VkNumber(const VkString& text, const VkNumberFormat* format, const VkInternational* intl, VKSTATUS* status) {
    FromText(text, format, intl, status);
}

void VkNumber::FromText(const VkString& text, const VkNumberFormat* format, const VkInternational* intl,
                        VKSTATUS* status) {
    VKSTATUS s = SetText(text, format, intl);
    if (s && (!status || VkGetThrowMode())) VkThrowStatus(s);
    if (status) *status = s;
}

VKSTATUS VkNumber::SetText(const VkString& text, const VkNumberFormat* format, const VkInternational* intl) {
    if (!VkIsInitialized()) {
        Value = 0.0;
        return VKERR_NOT_INITIALIZED;
    }
    // This exit leaves Value as it was, while the other failures set it to zero.
    if (intl && !intl->IsValid()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    const char* start = text.GetTextPtr();
    const char* p = start;
    std::uint32_t n = text.GetByteCount();
    double result = 0.0;
    ZSTATUS s = zphTextToNumber(intl ? intl->GetFormatRecord() : nullptr, format ? format->GetNFMT() : nullptr, &p,
                                static_cast<std::uint16_t>(n), &result);
    // The call moves p past what it has read, so "12abc" stops after two of five bytes and is
    // refused. Only 16 bits of the length are passed, so p cannot reach the end of a longer text
    // either.
    if (s == 0 && p == start + n) {
        Value = result;
        return 0;
    }
    Value = 0.0;
    return ZERR_BAD_NUMBER;
}
