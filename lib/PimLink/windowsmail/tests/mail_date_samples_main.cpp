// mail_date_samples: reads Date header texts, one a line, and prints what ParseMailDate makes
// of each: "year month day hour minute second", or "none". check_mail_date.py compares that
// with Python's email.utils.parsedate_tz.

#include "windowsmail/mail_date.h"

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    for (std::string line; std::getline(std::cin, line);) {
        CivilTime t{};
        const DATE date = ParseMailDate(line.c_str());
        if (date != 0 && DateToCivil(date, t))
            std::printf("%d %d %d %d %d %d\n", t.year, t.month, t.day, t.hour, t.minute, t.second);
        else
            std::printf("none\n");
    }
    return 0;
}
