#pragma once
// Times of the change-tracking engine: OLE Automation DATE values, UTC for the anchor and the
// snapshot's stamps.

#include "records/ole_date.h"

#include <string>

namespace pimengine {

// "%4d%2d%2dT%2d%2d%2dZ", the synchronisation library's UTC clock, read as it stands.
// NULL gives 1970-01-01 12:01:01; fields that form no valid date give 0.
double ParseAnchorTime(const char* anchor);

// Later and earlier the way the framework's date-time class orders dates: a value before
// 1899-12-30 counts its time of day forward.
bool IsLaterDate(double a, double b);
bool IsEarlierDate(double a, double b);

double LocalNowDate();

// The local date and time now, as calendar fields.
CivilTime LocalNowFields();

// An identifier or text from a store, as narrow text (UTF-8 from Windows 6.0 on, the ANSI
// code page before).
std::string NarrowText(const std::wstring& text);

} // namespace pimengine
