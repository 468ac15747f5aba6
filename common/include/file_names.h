#pragma once
// Names that come from a remote device or a file never leave their folder: before such a
// name becomes part of a local path it must be a plain file name.

#include <functional>
#include <string>

namespace names {

// True for a name that is one path element and nothing more: not empty, at most 259 units,
// without path separators, drive or stream colons or control characters, not ending in a dot
// or blank (Windows trims those, which makes "." and ".." and "a." other names), and not a
// device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9, with any extension).
// Characters that Windows merely refuses in names (such as < > ?) are left to the file
// system.
bool IsPlainFileName(const std::wstring& name);

// Text made into a plain file name: separators, drive colons, wildcards, quotes, angle
// brackets, pipes and control characters become '_'; leading dots go; a device name (CON,
// NUL, COM1, ...) gets a '_' before it. Empty when nothing is left. Trailing dots and blanks
// stay: the caller appends its extension.
std::wstring PlainFileName(const std::wstring& text);

// A name for a new file that replaces none: `name` when `taken` says it is free, else the
// first free "base (n).ext" for n from 2 to `tries` (ext: from the last dot on); empty when
// none is free.
std::wstring FreeFileName(const std::wstring& name, const std::function<bool(const std::wstring&)>& taken,
                          int tries = 999);

} // namespace names
