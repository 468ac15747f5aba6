#pragma once
// A data object of files as Explorer hands it out when they are dragged or copied: the shell
// folder's own (GetUIObjectOf over the files' item ids). Windows only.

#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

namespace testing_support {

// The files `names` of `folder`; null when the shell cannot make it. The caller releases it.
IDataObject* ShellDataObject(const std::wstring& folder, const std::vector<std::wstring>& names);

} // namespace testing_support
