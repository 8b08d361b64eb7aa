#pragma once
// Names of the ACLs and privilege sets that the security synchronisation makes:
// a prefix and the local time to the millisecond. A made ACL is found again by
// the time stamp kept in its bookkeeping, so the name must stay exactly that
// stamp; two objects made in one millisecond therefore get different moments,
// never a suffix.

#include "platform/export.h"

#include <cstdint>
#include <string>

namespace pvosec {

inline constexpr const char* kMadeAclPrefix = "$JopPvoAcl";
inline constexpr const char* kMadePrivSetPrefix = "$JopPvoPS";

struct MadeStamp {
    int year = 0;  // full year
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int millisecond = 0;
    bool operator==(const MadeStamp&) const = default;
};

// The local time now, waiting for the next millisecond when this process
// already handed out the current one.
PVO_EXPORT MadeStamp nextMadeStamp();

// Prefix, then year modulo 100, month, day, hour, minute, second as two digits
// and the milliseconds as three ("$JopPvoAcl040203090507042").
PVO_EXPORT std::string madeName(const char* prefix, const MadeStamp& stamp);

}  // namespace pvosec
