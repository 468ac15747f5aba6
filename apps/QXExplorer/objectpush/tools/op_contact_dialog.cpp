// OpContactDialog.exe INBOX [VCardBridge.dll|VCardBridgeOE.dll]: shows the contact dialog on
// the chosen bridge (Outlook's by default) with INBOX as the session's folder, prints the
// dialog's screen rectangle "x y w h" once it is up, and closes it when its input ends (or
// after two minutes). Message boxes are printed instead of shown. For the screenshot test.

#include "objectpush/select_contact_dlg.h"
#include "tool_op_host.h"

#include <cstdio>
#include <string>
#include <thread>

namespace {

class ToolHost : public ToolOpHost {
public:
    int ShowMessage(HWND, const std::wstring& text, const std::wstring&, unsigned) override
    {
        fwprintf(stderr, L"box: %ls\n", text.c_str());
        return IDOK;
    }
};

// Finds the dialog among this thread's windows.
BOOL CALLBACK FindDialog(HWND window, LPARAM found)
{
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    if (IsWindowVisible(window) && std::wstring(title) == L"Select Contact") {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        fwprintf(stderr, L"usage: OpContactDialog INBOX [BRIDGE]\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ToolHost host;
    host.settings.present = true;
    host.settings.inbox = argv[1];
    const std::wstring bridge = argc > 2 ? argv[2] : L"VCardBridge.dll";
    host.settings.outlookExpress = bridge == L"VCardBridgeOE.dll";
    host.settings.outlook = !host.settings.outlookExpress;
    SetOpHost(&host);
    const DWORD thread = GetCurrentThreadId();
    std::thread watcher([thread] {
        HWND dialog = nullptr;
        for (int i = 0; i < 1200 && !dialog; ++i) {
            Sleep(100);
            EnumThreadWindows(thread, FindDialog, LPARAM(&dialog));
        }
        if (!dialog)
            return;
        RECT rect;
        GetWindowRect(dialog, &rect);
        printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        fflush(stdout);
        // the input's end, or two minutes, closes it
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        char byte;
        DWORD got = 0;
        const ULONGLONG deadline = GetTickCount64() + 120000;
        while (GetTickCount64() < deadline && ReadFile(input, &byte, 1, &got, nullptr) && got)
            ;
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    CQXOPSelectContactDlg dialog;
    const INT_PTR result = dialog.DoModal();
    watcher.join();
    SetOpHost(nullptr);
    CoUninitialize();
    return result == IDCANCEL ? 0 : 1;
}
