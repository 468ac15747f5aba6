#pragma once
// The per-user folders the model needs (the Windows builds ask the shell-folder seam; the host
// build has the profile folder VLT_PROFILE only), and folder creation.

#include <afx.h>

// Without a trailing separator; false (and empty) when there is none.
bool QXProfileFolder(CString& path);
bool QXDocumentsFolder(CString& path);
// Creates the folder (and missing parents); true when it then exists as a folder.
bool QXEnsureFolder(const CString& path);
// The separator of the platform's paths.
extern const wchar_t kQXPathSeparator;

#ifdef _WIN32
#include <windows.h>
// The shell's folder browser limited to file-system folders, asked through the prompt seam first
// (a scripted answer's path is the folder, its last part the display name). False when
// cancelled; true with an empty path when the chosen item has no file-system path.
bool QXBrowseForFolder(HWND owner, const wchar_t* title, CString& path, CString* displayName = nullptr);
#endif
