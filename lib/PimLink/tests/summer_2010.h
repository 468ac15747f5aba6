#pragma once
// A zone with daylight saving for the tests: Europe's rules of 2010 on a +01:00 zone, +02:00
// from 28 March 01:00 UTC to 31 October 01:00 UTC. Every other year, today's included, is
// winter, so the current offset is +01:00 whatever the real date.

#include "seams/timezone.h"

class Summer2010 : public seams::TimeZone {
public:
    int64_t OffsetAtUtc(int64_t utc) override { return utc >= kSwitch && utc < kBack ? 7200 : 3600; }
    int64_t OffsetAtLocal(int64_t local) override
    {
        return local >= kSwitch + 3600 && local < kBack + 7200 ? 7200 : 3600;
    }
    static constexpr int64_t kSwitch = 1269738000;
    static constexpr int64_t kBack = 1288486800;
};
