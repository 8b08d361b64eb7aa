#pragma once
// The conversions the profile form relies on, with the rules of the forms
// language it was designed in: truth values of texts, whole numbers rounded
// half to even and checked against their width, number and date texts, the
// two date formats the records engine takes, and the clock and time zone of
// the stamps. A failed conversion throws pvo::com::ComError with the status of
// a type mismatch or an overflow, as the language raised them.
//
// The clock and the zone can be fixed (tests): SetClock(t, "Europe/Berlin").

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/com/comerror.h"
#include "platform/com/variant.h"
#include "platform/export.h"

namespace mabrick::vb {

inline constexpr HRESULT kTypeMismatch = pvo::com::hr(0x800A000Du);
inline constexpr HRESULT kOverflow = pvo::com::hr(0x800A0006u);

// "true" and "false" in any letter case, or a number (non-zero is true);
// nothing for any other text.
PVO_EXPORT std::optional<bool> BoolOf(const std::string& text);
// The same, any other text false.
PVO_EXPORT bool Truth(const std::string& text);

// A number text: blanks around it, one sign, digits with at most one decimal
// point, an exponent E or D with its own sign.
PVO_EXPORT bool IsNumeric(const std::string& text);
PVO_EXPORT double Dbl(const std::string& text);  // type mismatch unless IsNumeric

// Halves to the even neighbour.
PVO_EXPORT double Round(double value);
// Whole numbers of 32 and 16 bits: rounded half to even, overflow outside the width.
PVO_EXPORT std::int32_t Lng(double value);
PVO_EXPORT std::int32_t Lng(const std::string& text);
PVO_EXPORT std::int32_t Lng(const pvo::com::Variant& value);  // Empty is 0, True -1
PVO_EXPORT std::int16_t Int(const std::string& text);

// The clock: fixed at `now` (0: the system clock again) in `zone` (a zone
// name such as "Europe/Berlin"; "": the process's own zone).
PVO_EXPORT void SetClock(std::time_t now, const std::string& zone = "");
PVO_EXPORT std::time_t Now();
PVO_EXPORT std::tm LocalTime(std::time_t t);
// Local broken-down time back to a moment; nothing when it does not exist.
PVO_EXPORT std::optional<std::time_t> FromLocal(std::tm tm);
// The standard abbreviation of the zone ("CET"), at most 31 characters.
PVO_EXPORT std::string ZoneName();

// A date or date-time text in local time: "yyyy-mm-dd", "m/d/yyyy" or
// "d Mon yyyy", optionally followed (after "T" or blanks) by "hh:mm" or
// "hh:mm:ss"; a time-zone text of letters may follow the time. The date
// alone is midnight.
PVO_EXPORT std::optional<std::time_t> DateOf(const std::string& text);
PVO_EXPORT bool IsDate(const std::string& text);

// "yyyy-mm-dd", and "yyyy-mm-ddThh:mm:ss" with the zone text right after it.
PVO_EXPORT std::string DateText(std::time_t t);
PVO_EXPORT std::string DateTimeText(std::time_t t, const std::string& zoneText);

// A fixed clock for the life of the object.
class PVO_EXPORT FixedClock {
public:
    FixedClock(std::time_t now, const std::string& zone);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
};

}  // namespace mabrick::vb
