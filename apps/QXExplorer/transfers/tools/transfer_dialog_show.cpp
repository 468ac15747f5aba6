// TransferDialogShow.exe: shows the object-push permission prompt (template 375) for a file
// from "Default Phone", prints the dialog's screen rectangle "x y w h" once it is up, and
// closes it when its input ends (or after two minutes). For the screenshot test, which slows
// the clock seam (VLT_CLOCK_SCALE) so that the countdown does not close it first.

#include "transfers/push_object_permission_dlg.h"
#include "transfers_resource_ids.h"

#include <cstdio>
#include <thread>

int wmain(int argc, wchar_t** argv)
{
    const std::wstring file = argc > 1 ? argv[1] : L"C:\\Users\\Public\\Pictures\\holiday.jpg";
    DWORD always = 0, until = 0;
    CDlgPushObjectPermission dialog(always, until, L"Default Phone", file);
    if (!dialog.Create(IDD_PUSH_PERMISSION))
        return 1;
    dialog.ShowWindow(SW_SHOW);
    dialog.UpdateWindow();
    RECT rect = {};
    ::GetWindowRect(dialog.m_hWnd, &rect);
    printf("%ld %ld %ld %ld\n", long(rect.left), long(rect.top), long(rect.right - rect.left),
           long(rect.bottom - rect.top));
    fflush(stdout);
    const HWND window = dialog.m_hWnd;
    std::thread input([window] {
        char line[64];
        while (fgets(line, sizeof line, stdin)) {
        }
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    });
    input.detach();
    const ULONGLONG end = GetTickCount64() + 120000;
    MSG message;
    while (dialog.m_nEndCode == 0 && GetTickCount64() < end) {
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 500, QS_ALLINPUT) != WAIT_OBJECT_0)
            continue;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!IsDialogMessageW(window, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    dialog.DestroyWindow();
    return 0;
}
