#pragma once
// Names that come from a remote device or a file never leave their folder: before such a
// name becomes part of a local path it must be a plain file name.

#include <string>

namespace names {

// True for a name that is one path element and nothing more: not empty, at most 259 units,
// without path separators, drive or stream colons or control characters, not ending in a dot
// or blank (Windows trims those, which makes "." and ".." and "a." other names), and not a
// device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9, with any extension).
// Characters that Windows merely refuses in names (such as < > ?) are left to the file
// system.
bool IsPlainFileName(const std::wstring& name);

} // namespace names
