#!/usr/bin/python3
"""Reads the favourite-client file the synchronisation test left: four little-endian int32
slots (contacts, calendar, messages, notes) holding the clients saved before the sync."""
import struct
import sys

with open(sys.argv[1], 'rb') as f:
    data = f.read()
slots = struct.unpack('<4i', data)
# saved before the sync: contacts 0, calendar 1, notes 2, inbox (messages) 0
expected = (0, 1, 0, 2)
if slots != expected:
    sys.exit('favourite slots %r, expected %r' % (slots, expected))
print('favourite slots', slots)
