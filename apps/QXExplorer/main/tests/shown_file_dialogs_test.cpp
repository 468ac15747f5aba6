// The file and folder choosers shown for real (the object-push, imaging and printing and
// file-transfer front ends' own, the dialog classes' and the folder browser): while the real
// dialog's loop runs it is an open prompt, so a tear-down that arrives meanwhile waits, and the
// end of the open prompts closes it as a cancel. One whose caller names no owner is the fallback
// owner's: with none, nothing told it from a modeless window and the end of the prompts left it.
#include "filetransfer/ft_command_prompts.h"
#include "objectpush/op_host.h"
#include "qx_folders.h"
#include "roles/front_end_host.h"
#include "seams/prompt.h"

#include <afxwin.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

namespace {

// What the probe saw inside the dialog's loop.
int g_depthInside = -1;
HWND g_ownerInside = nullptr;

BOOL CALLBACK FindShownDialog(HWND window, LPARAM found)
{
    wchar_t name[16] = {};
    if (GetClassNameW(window, name, 16) && std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// A thread timer, run by whichever loop this thread is in: once the dialog is up, it does what
// the frame does for an event that arrives under a prompt.
VOID CALLBACK ProbeDialogLoop(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindShownDialog, LPARAM(&dialog));
    if (!dialog)
        return;
    KillTimer(nullptr, timer);
    g_depthInside = seams::ModalDepth();
    g_ownerInside = GetWindow(dialog, GW_OWNER);
    seams::EndOpenPrompts();
    // a dialog that is no open prompt, or has no owner, is not ended by that: closed here so the
    // test goes on
    if (g_depthInside == 0 || !g_ownerInside)
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

TEST(ShownFileDialogs, AreOpenPromptsAndEndAsCancelled)
{
    const struct {
        const char* name;
        std::function<bool(HWND owner, std::wstring& path)> choose;
    } kCases[] = {
        {"object push file", [](HWND owner, std::wstring& path) {
             return CurrentOpHost().ChooseFile(owner, L"chosen.txt", L"txt", L"All Files|*.*|", path);
         }},
        {"imaging and printing file", [](HWND owner, std::wstring& path) {
             qxroles::FileChoice choice;
             choice.title = L"Choose";
             choice.filter = L"All Files|*.*||";
             return qxroles::FrontHost().ChooseFile(qxroles::OwnerWindow(owner), choice, path);
         }},
        {"file transfer file", [](HWND owner, std::wstring& path) {
             return ftprompts::AskOpenFile(owner, L"chosen.txt", path) == IDOK;
         }},
        {"dialog class file", [](HWND owner, std::wstring& path) {
             CFileDialog dialog(TRUE, L"txt", L"chosen.txt", 0, L"All Files|*.*||", CWnd::FromHandle(owner));
             const bool chosen = dialog.DoModal() == IDOK;
             path = dialog.GetPathName().GetString();
             return chosen;
         }},
        {"folder", [](HWND owner, std::wstring& path) {
             CString chosen;
             const bool ok = QXBrowseForFolder(owner, L"Choose", chosen);
             path = chosen.GetString();
             return ok;
         }},
    };
    SetOpHost(nullptr);
    qxroles::SetFrontEndHost(nullptr);
    seams::SetPromptScript([](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        answer.show = request.kind == seams::PromptKind::FileDialog;
        return answer.show;
    });
    const HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                       nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    // the owner of a chooser whose caller names none, as the frame is the program's
    seams::SetFallbackPromptOwner(owner);
    for (const auto& c : kCases) {
        for (const HWND named : {owner, HWND(nullptr)}) {
            SCOPED_TRACE(std::string(c.name) + (named ? ", owner named" : ", no owner named"));
            g_depthInside = -1;
            g_ownerInside = nullptr;
            ASSERT_NE(SetTimer(nullptr, 0, 10, ProbeDialogLoop), 0u);
            std::wstring path;
            const bool chosen = c.choose(named, path);
            EXPECT_EQ(g_depthInside, 1) << "the dialog's loop ran outside any open prompt";
            EXPECT_EQ(g_ownerInside, owner) << "the end of the open prompts cannot find the dialog";
            EXPECT_FALSE(chosen) << "an ended dialog chose " << std::string(path.begin(), path.end());
            EXPECT_EQ(seams::ModalDepth(), 0);
        }
    }
    seams::ClearFallbackPromptOwner(owner);
    DestroyWindow(owner);
    seams::ClearPromptScript();
}

} // namespace
