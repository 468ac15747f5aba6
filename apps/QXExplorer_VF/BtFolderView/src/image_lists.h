#pragma once
// The two image lists of the folder and its view (32 and 48 pixels), three images per icon
// number and the shell's open-folder icon last.

#include "folder_module.h"

namespace btfolder {

void BuildImageLists(CShellImageLists& lists);
// The shell's icon for a remote entry, asked by name only.
HICON GetRemoteEntryIcon(const std::wstring& name, bool isFolder);

} // namespace btfolder
