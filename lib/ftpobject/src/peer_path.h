#pragma once
// Where a name from the device leads: a plain file name joined to the folder the device is
// in, accepted only when the joined path, made canonical, lies below the share's root. Paths
// are made canonical from their text alone, as the system does without asking the file
// system, so nothing depends on the working directory or on what exists.

#include <string>

namespace ftp {

// "/" read as "\", repeated separators joined, "." dropped, trailing dots and blanks of an
// element trimmed (an element left empty is dropped), ".." taking back the element before it.
// The path's root is kept ("C:\", "C:", "\\server\share", "\"): ".." stops there. A relative
// path whose ".." would climb above its start, and a path that names nothing, give "".
std::wstring CanonicalPath(const std::wstring& path);

// True when `path` lies strictly below `root`; both canonical and not empty, the letters A-Z
// compared without case.
bool IsBelow(const std::wstring& root, const std::wstring& path);

// `folder` + "\" + `name` when the name is a plain file name and that path lies below `root`;
// "" otherwise.
std::wstring PathForPeerName(const std::wstring& root, const std::wstring& folder, const std::wstring& name);

} // namespace ftp
