/*
 * Puts the transfer commands' questions to the user: overwriting, a new folder's name, a local
 * folder, a file to open, and message boxes. Callers pass an owner window, and get back a result
 * code, or a bool for the folder browse, with the chosen text in a reference parameter. The file
 * question goes to a scripted prompt first, and the system dialog opens only when that gives no
 * answer.
 */
#include "filetransfer/ft_command_prompts.h"

#include "filetransfer/ft_overwrite_dlg.h"
#include "filetransfer/ft_types.h"
#include "qx_folders.h"
#include "qx_texts.h"
#include "seams/prompt.h"
#include "transfers/new_folder_dlg.h"

#include <commdlg.h>
#include <shlobj.h>

namespace ftprompts {

namespace {

bool ScriptedFileDialog(const std::wstring& proposed, seams::PromptAnswer& answer)
{
    seams::PromptRequest request;
    request.kind = seams::PromptKind::FileDialog;
    request.text = proposed;
    return seams::ScriptedPrompt(request, answer);
}

} // namespace

INT_PTR AskOverwrite(HWND owner, const std::wstring& existingItem, const std::wstring& newItem, BOOL& yesToAll)
{
    CQXFTOverwriteDlg dialog(owner ? CWnd::FromHandle(owner) : nullptr);
    dialog.m_strExistingItem = existingItem.c_str();
    dialog.m_strNewItem = newItem.c_str();
    const INT_PTR result = dialog.DoModal();
    // a scripted answer leaves the dialog's members as they were
    yesToAll = dialog.m_bYesToAll || result == kYesToAll;
    return result;
}

// name is written whatever way the dialog ended, so a caller has to see IDOK before using it.
INT_PTR AskNewFolderName(HWND owner, std::wstring& name)
{
    CNewFolderDlg dialog(owner ? CWnd::FromHandle(owner) : nullptr);
    const INT_PTR result = dialog.DoModal();
    name = dialog.m_strName.GetString();
    return result;
}

bool BrowseForFolder(HWND owner, const std::wstring& title, std::wstring& path)
{
    CString chosen;
    if (!QXBrowseForFolder(owner, title.c_str(), chosen))
        return false;
    path = chosen.GetString();
    // An accepted browse without a path counts as nothing chosen, so true also means that path is
    // not empty.
    return !path.empty();
}

INT_PTR AskOpenFile(HWND owner, const std::wstring& proposed, std::wstring& path)
{
    seams::PromptAnswer answer;
    if (ScriptedFileDialog(proposed, answer)) {
        path = answer.path;
        return answer.result;
    }
    wchar_t file[MAX_PATH] = {};
    // The buffer carries the proposal in and the choice out; a longer proposal is cut to MAX_PATH
    // - 1 characters and a terminator.
    lstrcpynW(file, proposed.c_str(), MAX_PATH);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = static_cast<HWND>(seams::PromptOwner(owner));
    ofn.lpstrFilter = L"All Files (*.*)\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = L"*";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    // the dialog's loop runs the program's messages: a tear-down waits until it is left, and
    // one that ended it meanwhile leaves nothing chosen
    const seams::ModalScope open;
    if (!GetOpenFileNameW(&ofn) || open.Ended())
        return IDCANCEL;
    path = file;
    return IDOK;
}

int MessageBoxOwned(HWND owner, unsigned textId, const std::wstring& argument, unsigned type)
{
    std::wstring text = QXLoadString(textId).GetString();
    const size_t at = text.find(L"%s");
    // Plain replacement of the first %s, not formatting: a percent sign inside a file name is
    // shown as it stands.
    if (at != std::wstring::npos)
        text.replace(at, 2, argument);
    const std::wstring caption = QXLoadString(IDS_FT_HINT).GetString();
    return seams::PromptMessageBox(owner, text.c_str(), caption.c_str(), type | MB_TOPMOST);
}

} // namespace ftprompts
