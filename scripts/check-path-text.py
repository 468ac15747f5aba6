#!/usr/bin/env python3
"""check-path-text.py [TOP]: product and stand-in code turns a path into text only through
conversions that cannot throw.

std::filesystem::path's u8string() and string() (and their generic_ forms) throw where a name
cannot be converted: on Windows a file name may hold a lone surrogate, which has no UTF-8 form.
A name from a peer, a disk or the user then ends the thread that logs or shows it. Product
code (apps/, lib/, drivers/, BtAppCommon/), the stand-ins (platform/) and common/ use
files::PathToUtf8 (whole_file.h) or text::WideToUtf8 (text_convert.h) instead. Tests and tools
(testing/ and any tests/, fuzz/, tools/ or bench/ folder) are not checked.

Prints each use with its file and line; exits 1 on any.
"""

import os
import re
import sys

CODE = re.compile(r"\.(c|cc|cpp|h|hpp|inl|inc)$")
FOLDERS = ("apps", "lib", "drivers", "platform", "common", "BtAppCommon")
TEST_FOLDERS = {"tests", "fuzz", "tools", "bench", "testing"}
# a member call: `.u8string()`, `->string()`, `.generic_u8string()`; std::string() itself
# and wstring() are not matched
USE = re.compile(r"(\.|->)\s*(generic_)?(u8)?string\s*\(\s*\)")


def checked_files(top):
    for folder in FOLDERS:
        for root, dirs, names in os.walk(os.path.join(top, folder)):
            dirs[:] = [d for d in dirs if d not in TEST_FOLDERS]
            for name in names:
                if CODE.search(name):
                    yield os.path.join(root, name)


def main():
    top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    found = 0
    for path in sorted(checked_files(top)):
        with open(path, encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                code = line.split("//", 1)[0]
                if USE.search(code):
                    found += 1
                    print("%s:%d: a path made text by a conversion that throws (use files::PathToUtf8): %s"
                          % (os.path.relpath(path, top), number, line.strip()))
    if found:
        print("%d use(s) of path::u8string()/string() outside tests" % found)
        return 1
    print("path text: no throwing conversions in product or stand-in code")
    return 0


if __name__ == "__main__":
    sys.exit(main())
