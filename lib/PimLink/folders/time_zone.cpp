#include "folders/time_zone.h"

#include "seams/timezone.h"

#include <cstdint>

namespace {

// A date outside the convertible range comes back as it was.
DATE Convert(DATE date, int64_t (*convert)(int64_t))
{
    long long at;
    DATE converted;
    if (!DateToSeconds(date, at) || !SecondsToDate(convert(at - kSecondsFrom1899To1970) + kSecondsFrom1899To1970, converted))
        return date;
    return converted;
}

} // namespace

DATE GetLocalTimeFromUTCTime(DATE utc) { return Convert(utc, seams::LocalFromUtc); }

DATE GetUTCTimeFromLocalTime(DATE local) { return Convert(local, seams::UtcFromLocal); }
