#include "folders/time_zone.h"

#include "seams/timezone.h"

#include <cstdint>

namespace {

// The seam counts from 1970, a DATE's seconds from 30 December 1899.
constexpr long long kSecondsTo1970 = 25569LL * 86400;

// A date outside the convertible range comes back as it was.
DATE Convert(DATE date, int64_t (*convert)(int64_t))
{
    long long at;
    DATE converted;
    if (!DateToSeconds(date, at) || !SecondsToDate(convert(at - kSecondsTo1970) + kSecondsTo1970, converted))
        return date;
    return converted;
}

} // namespace

DATE GetLocalTimeFromUTCTime(DATE utc) { return Convert(utc, seams::LocalFromUtc); }

DATE GetUTCTimeFromLocalTime(DATE local) { return Convert(local, seams::UtcFromLocal); }
