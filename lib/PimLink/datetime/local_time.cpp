#include "datetime/local_time.h"

#include "seams/timezone.h"

namespace localtime_ops {

int64_t UnixSeconds(DATE date)
{
    long long seconds = 0;
    if (!DateToSeconds(date, seconds))
        return 0;
    return seconds - kSecondsFrom1899To1970;
}

DATE FromUnixSeconds(int64_t seconds)
{
    DATE date = 0;
    SecondsToDate(seconds + kSecondsFrom1899To1970, date);
    return date;
}

int64_t ElapsedSeconds(DATE fromLocal, DATE toLocal)
{
    return seams::UtcFromLocal(UnixSeconds(toLocal)) - seams::UtcFromLocal(UnixSeconds(fromLocal));
}

DATE AddElapsedSeconds(DATE local, int64_t seconds)
{
    return FromUnixSeconds(seams::LocalFromUtc(seams::UtcFromLocal(UnixSeconds(local)) + seconds));
}

DATE NowLocal() { return FromUnixSeconds(seams::LocalFromUtc(seams::NowUtcSeconds())); }

} // namespace localtime_ops
