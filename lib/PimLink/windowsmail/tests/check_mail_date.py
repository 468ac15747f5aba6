#!/usr/bin/env python3
"""check_mail_date.py TOOL: the message store's Date parse (mail_date_samples) against
email.utils.parsedate_tz, the zone not applied: the same date and time for each mail Date
form, and no date where Python finds none."""

import subprocess
import sys
from email.utils import parsedate_tz

TEXTS = [
    "Tue, 12 Aug 2008 10:20:30 +0800",
    "12 Aug 2008 10:20:30 +0200",
    "Mon, 18 Aug 2008 07:45:10 -0700",
    "Mon, 18 Aug 2008 07:45:10 -0700 (PDT)",
    "Fri, 15 Aug 2008 23:59:59 GMT",
    "Fri, 15 Aug 2008 23:59:59 +0000 (UTC)",
    "Thu, 7 Aug 2008 16:30 +0200",
    "Thu, 07 aug 2008 16:30:05 +0200",
    "Sat, 01 Jan 00 00:00:00 +0000",
    "Wed, 31 Dec 99 23:59:59 -0000",
    "1 December 1999 12:00:00 EST",
    "Sun, 29 Feb 2004 06:07:08 +0100",
    "Tue, 12 Aug 2008",
    "not a date",
    "",
]


def main():
    tool = sys.argv[1]
    out = subprocess.run([tool], input="\n".join(TEXTS) + "\n", capture_output=True, text=True, check=True)
    got = out.stdout.splitlines()
    failures = 0
    for text, line in zip(TEXTS, got):
        parsed = parsedate_tz(text)
        # the store's form needs a time of day; Python takes midnight for a date alone
        want = "none" if parsed is None or ":" not in text else " ".join(str(n) for n in parsed[:6])
        if line != want:
            print(f"{text!r}: ours {line}, Python's {want}")
            failures += 1
    if len(got) != len(TEXTS):
        print(f"{len(got)} answers for {len(TEXTS)} texts")
        failures += 1
    print(f"mail dates: {failures} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
