// qxfrontends_dialogs.exe bip|bpp: shows the imaging (366) or printing (378) progress dialog
// in the middle of a transfer of 1,234 of 2,938 bytes, prints its screen rectangle "x y w h"
// once it is up and ends when its input ends (or after two minutes). For the screenshot test.

#include "bip_progress_dlg.h"
#include "bpp_sending_progress_dlg.h"
#include "frontends_resource_ids.h"

#include <cstdio>
#include <string>
#include <thread>

CWinApp theApp(L"QXFrontEndDialogs");

int wmain(int argc, wchar_t** argv)
{
    const std::wstring which = argc > 1 ? argv[1] : L"";
    if (which != L"bip" && which != L"bpp") {
        fwprintf(stderr, L"usage: qxfrontends_dialogs bip|bpp\n");
        return 2;
    }
    CBipProgress bip(nullptr, 0);
    CDlgBppSendingProgress bpp(L"Holiday pictures of 2026.txt", L"Lumeway Printer", nullptr);
    CDialog* dialog = nullptr;
    if (which == L"bip") {
        if (!bip.Create(IDD_BIP_PROGRESS, nullptr))
            return 1;
        bip.ShowWindow(SW_SHOW);
        bip.Tick();
        bip.Update(1234, 2938);
        dialog = &bip;
    } else {
        if (!bpp.Create(IDD_BPP_SENDING_PROGRESS, nullptr))
            return 1;
        bpp.ShowWindow(SW_SHOW);
        bpp.Update(1234, 2938);
        dialog = &bpp;
    }
    dialog->UpdateWindow();
    CRect rect;
    dialog->GetWindowRect(&rect);
    std::printf("%ld %ld %d %d\n", rect.left, rect.top, rect.Width(), rect.Height());
    std::fflush(stdout);
    const DWORD thread = GetCurrentThreadId();
    std::thread input([thread] {
        while (std::getchar() != EOF) {
        }
        PostThreadMessageW(thread, WM_QUIT, 0, 0);
    });
    input.detach();
    SetTimer(nullptr, 0, 120000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr)
            break;
        if (!IsDialogMessageW(dialog->GetSafeHwnd(), &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    dialog->DestroyWindow();
    return 0;
}
