#pragma once
// The windows the transfer commands wait on: the replace prompt (289), the new-folder dialog
// (283), the folder browser and the open-file dialog. Each goes through the prompt seam first,
// so tests and the command-line host answer them; a file dialog's or folder browser's answer
// carries its path, the new-folder dialog's the name.

#include <windows.h>

#include <string>

namespace ftprompts {

// The replace prompt's "Yes to All" button.
constexpr INT_PTR kYesToAll = 1121;

// The button of the replace prompt: IDYES, IDNO, IDCANCEL or 1121 ("Yes to All").
INT_PTR AskOverwrite(HWND owner, const std::wstring& existingItem, const std::wstring& newItem, BOOL& yesToAll);
INT_PTR AskNewFolderName(HWND owner, std::wstring& name);
// false when cancelled.
bool BrowseForFolder(HWND owner, const std::wstring& title, std::wstring& path);
// IDOK with the chosen path.
INT_PTR AskOpenFile(HWND owner, const std::wstring& proposed, std::wstring& path);
int MessageBoxOwned(HWND owner, unsigned textId, const std::wstring& argument, unsigned type);

} // namespace ftprompts
