#!/usr/bin/env python3
"""Reads the business card the Outlook add-in pushed through the main program with
python3-vobject, as a phone's reader would, and checks the person on it.

Usage: card_reader.py CARD"""
import sys

import vobject

with open(sys.argv[1], encoding="utf-8", newline="") as f:
    card = vobject.readOne(f.read())
failures = []
if card.version.value != "2.1":
    failures.append(f"version {card.version.value!r}")
if (card.n.value.family, card.n.value.given) != ("Quist", "Ada"):
    failures.append(f"name {card.n.value!r}")
if card.email.value != "ada.quist@example.com":
    failures.append(f"e-mail {card.email.value!r}")
for failure in failures:
    print(failure)
print("card read: " + ("faults" if failures else "Ada Quist"))
sys.exit(1 if failures else 0)
