#pragma once
// The date of a message of the Outlook Express and Windows Mail store, from the text of its
// Date header ("Tue, 12 Aug 2008 10:20:30 +0800"): the date and time as written (the weekday
// and the zone cut off), and the moment in UTC (the sender's zone applied), which is the
// message's stamp beside the other stores' UTC stamps.

#include "records/ole_date.h"

#include <string>

// The part of a Date text that is parsed: after the first ",", up to a zone offset of either
// sign ("+0800", "-0700"), a comment or a trailing zone name ("GMT"); empty when the offset
// stands before the ",", or for a text over 259 characters.
std::wstring CutMailDate(const std::wstring& text);

// "day month-name year hh:mm[:ss]" (English month names, any letter case; a two-digit year
// as RFC 5322 reads it); false for any other form.
bool ParseDayMonthYear(const std::wstring& text, DATE& date);

// The Date header's text (ANSI code page) as a local DATE: the cut text in the form above,
// else as the platform's text-to-date conversion reads it in the user's locale; 0 when it
// does not parse.
DATE ParseMailDate(const char* text);

// Minutes east of UTC of the Date text's zone: its offset ("+0800", "-0700"), else a zone
// name after the time ("GMT", "EST"); false when it names none we know.
bool MailDateZone(const std::wstring& text, int& minutes);

// The Date header's moment in UTC: ParseMailDate's time less the zone's offset; without a
// zone we know, the time is local as written. 0 when it does not parse.
DATE ParseMailDateUtc(const char* text);

// The platform's text-to-date conversion (VarDateFromStr, user's default locale); none on
// the host.
bool PlatformDateFromText(const std::wstring& text, DATE& date);
