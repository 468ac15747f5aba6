#pragma once
// Helpers the settings pages share.

#include <afxwin.h>

// A "Hint" message (exclamation icon, topmost) with the text of string `textId`.
int PrefHintMessage(CWnd* owner, UINT textId, UINT type = MB_ICONEXCLAMATION | MB_TOPMOST);

// Raises the Explorer window hosting the registered shell-folder view, so a folder browser
// opened from a page is not hidden behind it.
void BringHostWindowToTop();
