/*
 * Keeps a point in time as broken-down fields plus one flag for the date, one for the time and a
 * special kind, and asks those flags to tell real values from special ones. The getters for single
 * fields go through DatePart or TimePart, and the adjusters through AdjustDate or AdjustTime. The
 * six comparison operators rest on Compare, and the short GetText forms call the long ones. A
 * range stores raw ZTIME values instead and builds a fresh VkDatetime for each read, so a changed
 * end must be put back with SetBegin or SetEnd.
 */
#pragma once
// Date/time values over the C interface's ZTIME: a point in time (possibly only a date,
// only a time, or a special value), its text format, and a range.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkstring.h"

// A forward declaration is enough because this header uses the class only through pointers.
class VkInternational;

enum VKDATETIMESPECIAL : std::uint16_t {
    VKDATETIME_MINIMUM = 0,
    VKDATETIME_MAXIMUM = 1,
    VKDATETIME_WILDCARD = 2,
    VKDATETIME_NONE = 3,
};

class PVO_EXPORT VkDatetimeFormat : public VkTamselClass {
public:
    VkDatetimeFormat() = default;
    // Not explicit, so a plain ZTFMT can be passed where a VkDatetimeFormat is expected.
    VkDatetimeFormat(const ZTFMT& format) : Format(format) {}
    VkDatetimeFormat& operator=(const ZTFMT& format) {
        Format = format;
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_DATETIMEFORMAT; }

    // Points into this object: the pointer is valid only while the object lives, and later setter
    // calls show through it.
    const ZTFMT* GetTFMT() const { return &Format; }
    std::uint8_t GetDateFormat() const { return Format.date; }
    std::uint8_t GetTimeFormat() const { return Format.time; }
    std::uint8_t GetTimeZoneDisplay() const { return Format.zone; }
    std::uint8_t GetDatetimeDisplay() const { return Format.display; }
    // The comma operator stores first and then yields 0, so this setter and the three below accept
    // any byte without a range check.
    VKSTATUS SetDateFormat(std::uint8_t v) { return Format.date = v, 0; }
    VKSTATUS SetTimeFormat(std::uint8_t v) { return Format.time = v, 0; }
    VKSTATUS SetTimeZoneDisplay(std::uint8_t v) { return Format.zone = v, 0; }
    VKSTATUS SetDatetimeDisplay(std::uint8_t v) { return Format.display = v, 0; }

private:
    // The fourth member starts at 2, so a default format is not the same as a zero-filled ZTFMT.
    ZTFMT Format{0, 0, 0, 2};
};

class PVO_EXPORT VkDatetime : public VkTamselClass {
public:
    VkDatetime();
    explicit VkDatetime(std::uint16_t specialKind);
    VkDatetime(const VkDatetime& other);
    VkDatetime(const ZTIME& time);
    // A parse failure is stored through status when given and the throw mode is off;
    // otherwise it is thrown.
    explicit VkDatetime(const VkString& text, VKSTATUS* status = nullptr);
    VkDatetime& operator=(const VkDatetime& other);
    VkDatetime& operator=(const ZTIME& time);

    VKCLASSID GetClassID() const override { return VKCLASSID_DATETIME; }

    VKSTATUS SetTIMEDATE(const ZTIME* time);
    VKSTATUS SetText(const VkString& text);
    void SetSpecialValue(std::uint16_t kind);

    bool IsNull() const { return Special == VKDATETIME_NONE && !DateDefined; }
    bool IsDefined() const { return DateDefined || TimeDefined; }
    bool IsDateDefined() const { return DateDefined; }
    bool IsTimeDefined() const { return TimeDefined; }
    bool IsSpecialCase() const { return Special != VKDATETIME_NONE; }
    bool IsMinimum() const { return Special == VKDATETIME_MINIMUM; }
    bool IsMaximum() const { return Special == VKDATETIME_MAXIMUM; }
    bool IsWildCard() const { return Special == VKDATETIME_WILDCARD; }
    // A wildcard can cover one half only: with a time defined and no date, this is true and
    // IsTimeWildCard is false.
    bool IsDateWildCard() const { return Special == VKDATETIME_WILDCARD && !DateDefined; }
    bool IsTimeWildCard() const { return Special == VKDATETIME_WILDCARD && !TimeDefined; }

    std::int32_t GetYear() const { return DatePart(Fields.year); }
    std::int32_t GetMonth() const { return DatePart(Fields.month); }
    std::int32_t GetDay() const { return DatePart(Fields.day); }
    std::int32_t GetHour() const { return TimePart(Fields.hour); }
    std::int32_t GetMinute() const { return TimePart(Fields.minute); }
    std::int32_t GetSecond() const { return TimePart(Fields.second); }
    std::int32_t GetHundredth() const { return TimePart(Fields.hundredth); }
    const ZTIME* GetTIMEDATE() const;
    // Gives the raw fields without passing through DatePart or TimePart, so check IsDateDefined
    // and IsTimeDefined before relying on them.
    const ZTIMEFIELDS& GetFields() const { return Fields; }

    // AdjustDate takes months, days, years in that order, so AdjustYear(2) becomes AdjustDate(0,
    // 0, 2).
    VKSTATUS AdjustYear(std::int32_t n) { return AdjustDate(0, 0, n); }
    VKSTATUS AdjustMonth(std::int32_t n) { return AdjustDate(n, 0, 0); }
    VKSTATUS AdjustDay(std::int32_t n) { return AdjustDate(0, n, 0); }
    VKSTATUS AdjustHour(std::int32_t n) { return AdjustTime(n, 0, 0, 0); }
    VKSTATUS AdjustMinute(std::int32_t n) { return AdjustTime(0, n, 0, 0); }
    VKSTATUS AdjustSecond(std::int32_t n) { return AdjustTime(0, 0, n, 0); }
    VKSTATUS AdjustHundredth(std::int32_t n) { return AdjustTime(0, 0, 0, n); }

    // -1, 0 or +1.
    int Compare(const VkDatetime& other) const;
    bool operator==(const VkDatetime& o) const { return Compare(o) == 0; }
    bool operator!=(const VkDatetime& o) const { return Compare(o) != 0; }
    bool operator<(const VkDatetime& o) const { return Compare(o) < 0; }
    bool operator<=(const VkDatetime& o) const { return Compare(o) <= 0; }
    bool operator>(const VkDatetime& o) const { return Compare(o) > 0; }
    bool operator>=(const VkDatetime& o) const { return Compare(o) >= 0; }

    VKSTATUS GetText(const VkDatetimeFormat* format, const VkInternational* intl, VkString* result) const;
    VKSTATUS GetText(VkString* result) const { return GetText(nullptr, nullptr, result); }

private:
    std::int32_t DatePart(std::int32_t field) const;
    std::int32_t TimePart(std::int32_t field) const;
    VKSTATUS AdjustDate(std::int32_t months, std::int32_t days, std::int32_t years);
    VKSTATUS AdjustTime(std::int32_t hours, std::int32_t minutes, std::int32_t seconds, std::int32_t hundredths);
    VKSTATUS MissingPart() const;
    void SetFlagsFrom(const ZTIME& t);

    ZTIMEFIELDS Fields{};
    std::uint16_t DateDefined = 0;
    std::uint16_t TimeDefined = 0;
    // Must start as VKDATETIME_NONE, which is 3: a zero here would mean VKDATETIME_MINIMUM and
    // make IsSpecialCase true.
    std::uint16_t Special = VKDATETIME_NONE;
};

class PVO_EXPORT VkDatetimeRange : public VkTamselClass {
public:
    VkDatetimeRange();
    explicit VkDatetimeRange(const ZTIMEPAIR& pair);
    explicit VkDatetimeRange(const ZTIME& begin);
    VkDatetimeRange(const VkDatetimeRange& other) = default;
    VkDatetimeRange& operator=(const VkDatetimeRange& other) = default;

    VKCLASSID GetClassID() const override { return VKCLASSID_DATETIMERANGE; }

    // Returns a separate object, so adjusting it leaves the pair as it was.
    VkDatetime GetBegin() const { return VkDatetime(Pair.begin); }
    VkDatetime GetEnd() const { return VkDatetime(Pair.end); }
    const ZTIMEPAIR* GetTimedatePair() const;
    // Calls the private three-argument SetEnd, which works on whichever end and flag it is handed;
    // the argument count picks the overload.
    VKSTATUS SetBegin(const VkDatetime& value) { return SetEnd(value, Pair.begin, BeginDefined); }
    VKSTATUS SetEnd(const VkDatetime& value) { return SetEnd(value, Pair.end, EndDefined); }
    // The text is parsed without a status pointer, so a parse failure is thrown and does not come
    // back as the return value.
    VKSTATUS SetBegin(const VkString& text) { return SetBegin(VkDatetime(text)); }
    VKSTATUS SetEnd(const VkString& text) { return SetEnd(VkDatetime(text)); }
    // The begin alone decides; ask IsEndDefined separately before using the end.
    bool IsNull() const { return !BeginDefined; }
    bool IsBeginDefined() const { return BeginDefined; }
    bool IsEndDefined() const { return EndDefined; }

    VKSTATUS GetText(const VkDatetimeFormat* format, const VkInternational* intl, VkString* result) const;
    VKSTATUS GetText(VkString* result) const { return GetText(nullptr, nullptr, result); }

private:
    // Static, so it reaches the range only through the two references; the end and the flag passed
    // must belong together.
    static VKSTATUS SetEnd(const VkDatetime& value, ZTIME& end, std::uint32_t& defined);
    ZTIMEPAIR Pair{};
    std::uint32_t BeginDefined = 0;
    std::uint32_t EndDefined = 0;
};
