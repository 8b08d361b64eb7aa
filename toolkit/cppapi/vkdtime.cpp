// Date/time values, formats and ranges; the calendar itself is the C interface's.

#include "toolkit/cppapi/vkdtime.h"

#include "toolkit/cppapi/session.h"

namespace {

constexpr const char* kSource = "cppapi/vkdtime.cpp";
// Marks an absent half of a ZTIME: a wild date leaves a time-only value, a wild time a date-only
// one.
constexpr std::uint32_t kWild = ZTIME_WILD;

void requireInit() {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
}

// Null stands for no international settings and is handed to the C interface as a null record.
const ZINTL* recordOf(const VkInternational* intl) { return intl ? intl->GetFormatRecord() : nullptr; }

// A time-only value gets 1 January 1997 at zone 0 for the calls that need a date.
void giveNeutralDate(ZTIMEFIELDS& f) {
    f.year = 1997;
    f.month = 1;
    f.day = 1;
    f.zone = 0;
    f.dst = 0;
}

}  // namespace

VkDatetime::VkDatetime() { Fields.t = ZTIME{kWild, kWild}; }

VkDatetime::VkDatetime(std::uint16_t specialKind) { SetSpecialValue(specialKind); }

VkDatetime::VkDatetime(const VkDatetime& other)
    : VkTamselClass(other),
      Fields(other.Fields),
      DateDefined(other.DateDefined),
      TimeDefined(other.TimeDefined),
      Special(other.Special) {}

// A constructor has no return value, so a status returned by SetTIMEDATE is turned into a throw.
VkDatetime::VkDatetime(const ZTIME& time) {
    if (VKSTATUS s = SetTIMEDATE(&time)) VkThrowStatus(s);
}

VkDatetime::VkDatetime(const VkString& text, VKSTATUS* status) {
    try {
        SetText(text);
    } catch (VKSTATUS s) {
        // SetText reports by throwing. The status is handed back quietly only if the caller
        // supplied a pointer and throw mode is off; otherwise the exception goes on.
        if (!status || VkGetThrowMode()) throw;
        *status = s;
        return;
    }
    if (status) *status = 0;
}

VkDatetime& VkDatetime::operator=(const VkDatetime& other) {
    if (this != &other) {
        VkTamselClass::operator=(other);
        Fields = other.Fields;
        DateDefined = other.DateDefined;
        TimeDefined = other.TimeDefined;
        Special = other.Special;
    }
    return *this;
}

VkDatetime& VkDatetime::operator=(const ZTIME& time) {
    if (VKSTATUS s = SetTIMEDATE(&time)) VkThrowStatus(s);
    return *this;
}

// The parts are judged separately. With a wild date and a real time, Special becomes
// VKDATETIME_WILDCARD although TimeDefined is 1, so code looking for a fully wild value must also
// check that no part is defined.
void VkDatetime::SetFlagsFrom(const ZTIME& t) {
    Special = t.time == kWild || t.date == kWild ? VKDATETIME_WILDCARD : VKDATETIME_NONE;
    DateDefined = t.date != kWild;
    TimeDefined = t.time != kWild;
}

VKSTATUS VkDatetime::SetTIMEDATE(const ZTIME* time) {
    VkAssertionFailed(time != nullptr, "timedate", kSource, __LINE__);
    if (!VkIsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    Fields.t = *time;
    // Both parts count as undefined until the breakdown succeeds, so after a failure the date and
    // time fields cannot be read as valid.
    DateDefined = TimeDefined = 0;
    Special = VKDATETIME_NONE;
    std::uint32_t t = time->time, d = time->date;
    // The minimum, the maximum and the fully wild value are recognised by their raw halves and
    // return before the breakdown. They keep both parts undefined.
    if (t == 0 && d == 0) {
        Special = VKDATETIME_MINIMUM;
        return 0;
    }
    if (t == 0 && d == ZTIME_MAX_DATE) {
        Special = VKDATETIME_MAXIMUM;
        return 0;
    }
    if (t == kWild && d == kWild) {
        Special = VKDATETIME_WILDCARD;
        return 0;
    }
    // A full value is broken down in the zone and daylight saving in force at that instant,
    // so that a summer date read in winter still shows its own local hour.
    bool instant = t != kWild && d != kWild;
    // The record may still hold the zone and daylight saving flag of an earlier value, which must
    // not enter the breakdown of a date or time standing alone.
    Fields.zone = 0;
    Fields.dst = 0;
    if (zphTimeToFields(time, &Fields, instant ? 1 : 0)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    SetFlagsFrom(*time);
    return 0;
}

VKSTATUS VkDatetime::SetText(const VkString& text) {
    requireInit();
    if (text.IsNull()) VkThrowStatus(VKERR_INVALID_PARAMETER);
    // The old state is cleared before parsing, so text that cannot be read leaves the value
    // undefined instead of keeping the previous one.
    DateDefined = TimeDefined = 0;
    Special = VKDATETIME_NONE;
    const char* p = text.GetTextPtr();
    ZTIME t{};
    std::uint32_t n = text.GetByteCount();
    // At most 80 bytes are offered to the parser. Capping before the cast also keeps the 16-bit
    // length from wrapping: 70000 bytes would otherwise become 4464.
    if (ZSTATUS s = zphTimeFromText(nullptr, nullptr, &p, static_cast<std::uint16_t>(n < 80 ? n : 80), &t))
        VkThrowStatus(s);
    Fields.t = t;
    if (zphTimeToFields(&t, &Fields, 1)) VkThrowStatus(VKERR_DATETIME_CONVERSION);
    SetFlagsFrom(t);
    return 0;
}

void VkDatetime::SetSpecialValue(std::uint16_t kind) {
    requireInit();
    if (kind > VKDATETIME_WILDCARD) VkThrowStatus(VKERR_INVALID_PARAMETER);
    Special = kind;
    // Only the raw value is replaced below; year, hour and the other fields keep old contents.
    // With both flags at 0, DatePart and TimePart throw instead of handing those out.
    DateDefined = TimeDefined = 0;
    zphTimeConstant(kind, &Fields.t);
}

// Picks the error for an undefined part: nothing was ever set, or the value is special. A
// time-only value counts as special here, because its date is wild.
VKSTATUS VkDatetime::MissingPart() const {
    return Special == VKDATETIME_NONE ? VKERR_NOT_INITIALIZED_OBJECT : VKERR_DATETIME_SPECIAL;
}

std::int32_t VkDatetime::DatePart(std::int32_t field) const {
    if (!DateDefined) VkThrowStatus(MissingPart());
    return field;
}

std::int32_t VkDatetime::TimePart(std::int32_t field) const {
    if (!TimeDefined) VkThrowStatus(MissingPart());
    return field;
}

// The pointer leads into this object, so it follows later changes and must not outlive it. Special
// values are returned too; only a value with nothing set throws.
const ZTIME* VkDatetime::GetTIMEDATE() const {
    if (Special == VKDATETIME_NONE && !IsDefined()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return &Fields.t;
}

VKSTATUS VkDatetime::AdjustDate(std::int32_t months, std::int32_t days, std::int32_t years) {
    if (!VkIsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (!DateDefined) return VkRaiseStatus(MissingPart());
    // All work is done on a copy that is stored at the end, so a failed adjustment leaves the
    // value as it was. Note the argument order: this method takes months before days, the C call
    // days before months.
    ZTIMEFIELDS work = Fields;
    if (zphTimeAdjust(&work.t, 0, 0, 0, days, months, years)) return VkRaiseStatus(VKERR_DATETIME_ADJUST);
    // Broken down in the zone and daylight saving in force at the result, not with the
    // record's old flag, so that the fields agree with the value's own text.
    if (zphTimeToFields(&work.t, &work, TimeDefined ? 1 : 0)) return VkRaiseStatus(VKERR_DATETIME_CONVERSION);
    Fields = work;
    return 0;
}

VKSTATUS VkDatetime::AdjustTime(std::int32_t hours, std::int32_t minutes, std::int32_t seconds,
                                std::int32_t hundredths) {
    if (!VkIsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (!TimeDefined) return VkRaiseStatus(MissingPart());
    ZTIMEFIELDS work = Fields;
    bool ok = true;
    // A time alone is given a neutral date for the arithmetic. 23:00 plus 2 hours runs into 2
    // January 1997 at 01:00; the date is dropped again below, so the result is 01:00 and the time
    // wraps at midnight.
    if (!DateDefined) {
        giveNeutralDate(work);
        ok = zphTimeFromFields(&work, &work.t) == 0;
    }
    // Hundredths need a call of their own, since zphTimeAdjust starts at seconds.
    if (ok && hundredths) ok = zphTimeAddHundredths(&work.t, hundredths) == 0;
    ok = ok && zphTimeAdjust(&work.t, seconds, minutes, hours, 0, 0, 0) == 0;
    ok = ok && zphTimeToFields(&work.t, &work, DateDefined ? 1 : 0) == 0;
    if (!ok) return VkRaiseStatus(VKERR_DATETIME_ADJUST);
    // Takes the borrowed date out again: the raw date becomes wild and the date fields -1, so the
    // value stays time-only.
    if (!DateDefined) {
        ZTIME timeOnly{};
        if (zphTimeFromDateAndTime(kWild, work.t.time, &timeOnly)) return VkRaiseStatus(VKERR_DATETIME_ADJUST);
        work.t = timeOnly;
        work.year = work.month = work.day = work.weekday = -1;
    }
    Fields = work;
    return 0;
}

int VkDatetime::Compare(const VkDatetime& other) const {
    requireInit();
    auto nothingSet = [](const VkDatetime& v) { return v.Special == VKDATETIME_NONE && !v.IsDefined(); };
    if (nothingSet(*this) || nothingSet(other)) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    const ZTIME& a = Fields.t;
    const ZTIME& b = other.Fields.t;
    // Identical raw values are settled first, so that two minimums or two maximums compare equal
    // instead of reaching the bounds tests below.
    if (a.time == b.time && a.date == b.date) return 0;
    if (IsMinimum() || other.IsMaximum()) return -1;
    if (IsMaximum() || other.IsMinimum()) return 1;
    auto fullWild = [](const VkDatetime& v) { return v.Special == VKDATETIME_WILDCARD && !v.IsDefined(); };
    // A fully wild value equals everything except the minimum and maximum, which were decided
    // above. Two different dates can therefore both equal the same wild value, so equality here
    // does not carry over from one pair to the next.
    if (fullWild(*this) || fullWild(other)) return 0;
    return zphTimeCompare(&a, &b);
}

// Format and settings may be null, but settings that are given must be valid. Special values have
// no text here and return an error. The result is written on success only.
VKSTATUS VkDatetime::GetText(const VkDatetimeFormat* format, const VkInternational* intl, VkString* result) const {
    requireInit();
    if (!IsDefined()) return VkRaiseStatus(MissingPart());
    if (!result) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (intl && !intl->IsValid()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    ZTIME t = Fields.t;
    // For a time alone, the raw time is rebuilt from the fields with the neutral date, and then
    // only its time half is kept. This happens in local copies, so the value itself does not
    // change.
    if (!DateDefined) {
        ZTIMEFIELDS copy = Fields;
        giveNeutralDate(copy);
        if (zphTimeFromFields(&copy, &copy.t) || zphTimeFromDateAndTime(kWild, copy.t.time, &t))
            return VkRaiseStatus(VKERR_DATETIME_CONVERSION);
    }
    char buffer[80];
    std::uint16_t length = 0;
    if (ZSTATUS s =
            zphTimeToText(recordOf(intl), format ? format->GetTFMT() : nullptr, &t, buffer, sizeof buffer, &length))
        return VkRaiseStatus(s);
    *result = VkString(buffer);
    return 0;
}

VkDatetimeRange::VkDatetimeRange() { Pair.begin = Pair.end = ZTIME{kWild, kWild}; }

// Both ends count as defined without looking at the pair, even if one of them is wild.
VkDatetimeRange::VkDatetimeRange(const ZTIMEPAIR& pair) : Pair(pair), BeginDefined(1), EndDefined(1) {}

VkDatetimeRange::VkDatetimeRange(const ZTIME& begin) : BeginDefined(1) {
    Pair.begin = begin;
    Pair.end = ZTIME{kWild, kWild};
}

// One defined end is enough; the other is then wild. The pointer leads into the range object and
// must not outlive it.
const ZTIMEPAIR* VkDatetimeRange::GetTimedatePair() const {
    if (!BeginDefined && !EndDefined) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return &Pair;
}

VKSTATUS VkDatetimeRange::SetEnd(const VkDatetime& value, ZTIME& end, std::uint32_t& defined) {
    // Minimum, maximum and fully wild values have no defined part, so passing one clears this end
    // to wild instead of storing it.
    if (!value.IsDefined()) {
        end = ZTIME{kWild, kWild};
        defined = 0;
    } else {
        end = *value.GetTIMEDATE();
        defined = 1;
    }
    return 0;
}

VKSTATUS VkDatetimeRange::GetText(const VkDatetimeFormat* format, const VkInternational* intl, VkString* result) const {
    requireInit();
    // The begin is required and the end optional. A range with only an end fails here, although
    // GetTimedatePair still returns it.
    if (!BeginDefined) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!result) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (intl && !intl->IsValid()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    char buffer[163];
    std::uint16_t length = 0;
    const ZTFMT* fmt = format ? format->GetTFMT() : nullptr;
    // Without an end, the begin is written as a single date/time, limited to 80 bytes of the
    // buffer.
    ZSTATUS s = EndDefined ? zphTimePairToText(recordOf(intl), fmt, &Pair.begin, buffer, sizeof buffer, &length)
                           : zphTimeToText(recordOf(intl), fmt, &Pair.begin, buffer, 80, &length);
    if (s) return VkRaiseStatus(s);
    *result = VkString::FromGMBCS(buffer, length);
    return 0;
}
