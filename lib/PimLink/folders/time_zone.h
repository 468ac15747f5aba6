#pragma once
// Local time and UTC of an OLE automation date, by the time-zone rules in force at that date
// (a summer date keeps its summer offset whenever it is converted). Milliseconds are dropped;
// a date outside the convertible range comes back as it was. The rules come from the suite's
// time-zone seam.

#include "records/ole_date.h"

DATE GetLocalTimeFromUTCTime(DATE utc);
DATE GetUTCTimeFromLocalTime(DATE local);
