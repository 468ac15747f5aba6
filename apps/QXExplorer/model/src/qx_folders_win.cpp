#include "qx_folders.h"

#include "seams/prompt.h"
#include "seams/shell_folders.h"

#include <windows.h>
#include <shlobj.h>

const wchar_t kQXPathSeparator = L'\\';

namespace {

bool ShellFolder(int csidl, CString& path)
{
    std::wstring text;
    const bool found = seams::ShellFolderPath(csidl, text);
    path = text.c_str();
    return found;
}

} // namespace

bool QXProfileFolder(CString& path) { return ShellFolder(CSIDL_PROFILE, path); }

bool QXDocumentsFolder(CString& path) { return ShellFolder(CSIDL_PERSONAL, path); }

bool QXEnsureFolder(const CString& path)
{
    if (path.IsEmpty())
        return false;
    SHCreateDirectoryExW(nullptr, path.GetString(), nullptr);
    const DWORD attributes = GetFileAttributesW(path.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool QXBrowseForFolder(HWND owner, const wchar_t* title, CString& path, CString* displayName)
{
    seams::PromptRequest request;
    request.kind = seams::PromptKind::FileDialog;
    request.text = title;
    seams::PromptAnswer answer;
    if (seams::ScriptedPrompt(request, answer)) {
        if (answer.result != IDOK)
            return false;
        path = answer.path.c_str();
        if (displayName) {
            const size_t cut = answer.path.find_last_of(L"\\/");
            *displayName = answer.path.substr(cut == std::wstring::npos ? 0 : cut + 1).c_str();
        }
        return true;
    }
    wchar_t display[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = static_cast<HWND>(seams::PromptOwner(owner));
    info.pszDisplayName = display;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    // the chooser's loop runs the program's messages: a tear-down waits until it is left, and
    // one that ended it meanwhile leaves nothing chosen
    const seams::ModalScope open;
    LPITEMIDLIST list = SHBrowseForFolderW(&info);
    if (list && open.Ended()) {
        CoTaskMemFree(list);
        list = nullptr;
    }
    if (!list)
        return false;
    wchar_t chosen[MAX_PATH] = {};
    const BOOL read = SHGetPathFromIDListW(list, chosen);
    CoTaskMemFree(list);
    path = read ? chosen : L"";
    if (displayName)
        *displayName = display;
    return true;
}
