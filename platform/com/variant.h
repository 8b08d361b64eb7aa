#pragma once
// A typed value of a late-bound call: the argument and result types the
// records-server calls use (text, 32-bit integers, booleans, dates).

#include <cstdint>
#include <string>

#include "platform/export.h"

namespace pvo::com {

enum VarType : std::uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,  // no valid value (a database null); has no text form
    VT_I2 = 2,    // 2-byte integer (a Basic Integer)
    VT_I4 = 3,    // 4-byte integer (a Windows long)
    VT_DATE = 7,  // days since 1899-12-30, the day's fraction as the time
    VT_BSTR = 8,  // text (UTF-8 here)
    VT_BOOL = 11,
    VT_INT = 22,  // machine integer (32-bit)
};

class PVO_EXPORT Variant {
public:
    // VT_EMPTY, or a value of that type (a text is UTF-8, taken over; a date as VT_DATE says).
    Variant() = default;
    static Variant text(std::string value);
    static Variant null();
    static Variant i2(std::int16_t value);
    static Variant i4(std::int32_t value);
    static Variant integer(std::int32_t value);  // VT_INT
    static Variant boolean(bool value);
    static Variant date(double value);

    // The type, and whether it is VT_EMPTY.
    VarType type() const { return type_; }
    bool empty() const { return type_ == VT_EMPTY; }
    const std::string& str() const { return text_; }  // VT_BSTR only; empty otherwise
    std::int32_t int32() const { return number_; }    // VT_I2, VT_I4, VT_INT; VT_BOOL as 1/0
    // VT_BOOL's value (and true for a non-zero number); VT_DATE's days; 0 for other types.
    bool boolValue() const { return number_ != 0; }
    double dateValue() const { return date_; }
    // Back to VT_EMPTY.
    void clear() { *this = Variant(); }

private:
    VarType type_ = VT_EMPTY;
    std::string text_;
    std::int32_t number_ = 0;
    double date_ = 0;
};

}  // namespace pvo::com
