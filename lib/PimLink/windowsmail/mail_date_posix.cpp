#include "windowsmail/mail_date.h"

bool PlatformDateFromText(const std::wstring&, DATE&) { return false; }
