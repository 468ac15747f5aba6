// The open-file dialogs the object-push and the imaging and printing front ends show themselves
// (not through the dialog classes): while the real dialog's loop runs it is an open prompt, so a
// tear-down that arrives meanwhile waits, and the end of the open prompts closes it as a cancel.
#include "objectpush/op_host.h"
#include "roles/front_end_host.h"
#include "seams/prompt.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

namespace {

// What the probe saw inside the dialog's loop.
int g_depthInside = -1;

BOOL CALLBACK FindShownDialog(HWND window, LPARAM found)
{
    wchar_t name[16] = {};
    const HWND owner = GetWindow(window, GW_OWNER);
    if (GetClassNameW(window, name, 16) && std::wstring(name) == L"#32770" && IsWindowVisible(window) && owner &&
        !IsWindowEnabled(owner)) {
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
    seams::EndOpenPrompts();
    // a dialog that is no open prompt is not ended by that: closed here so the test goes on
    if (g_depthInside == 0)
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
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        g_depthInside = -1;
        ASSERT_NE(SetTimer(nullptr, 0, 10, ProbeDialogLoop), 0u);
        std::wstring path;
        const bool chosen = c.choose(owner, path);
        EXPECT_EQ(g_depthInside, 1) << "the dialog's loop ran outside any open prompt";
        EXPECT_FALSE(chosen) << "an ended dialog chose " << std::string(path.begin(), path.end());
        EXPECT_EQ(seams::ModalDepth(), 0);
    }
    DestroyWindow(owner);
    seams::ClearPromptScript();
}

} // namespace
