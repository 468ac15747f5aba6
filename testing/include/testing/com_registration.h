#pragma once
// Registering an in-process server the way an installer does, and reading back what it wrote
// under HKEY_CLASSES_ROOT.

#include <windows.h>

#include <functional>
#include <string>

namespace testing_support {

// Runs "regsvr32.exe /s ARGUMENTS" and returns its exit code (-1 if it could not be run;
// STILL_ACTIVE if it had not ended within a minute, when it is ended). A code other than 0 is
// also written to stderr.
DWORD Regsvr32(const std::wstring& arguments);

// A string value under HKEY_CLASSES_ROOT (nullptr: the default value), or "<none>".
std::wstring ClassesRootValue(const std::wstring& key, const wchar_t* name);
bool ClassesRootKeyExists(const std::wstring& key);

// Runs body on a thread of its own in a single-threaded apartment (as the main window's thread
// is) and returns once it is done.
void InSingleThreadedApartment(const std::function<void()>& body);

} // namespace testing_support
