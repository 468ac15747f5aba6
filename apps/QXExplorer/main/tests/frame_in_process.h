#pragma once
// What the tests of the main frame in process share: a log that the frames' handlers and the
// fakes write from any thread, the frame opened over a new document and closed, every service
// offered, and the frame's modal dialogs driven from a thread of their own.

#include "frame_calls.h"
#include "main_frame.h"
#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"
#include "qx_service_tables.h"
#include "qx_views.h"
#include "taskbar_icon.h"
#include "testing/artifacts.h"
#include "testing/message_pump.h"
#include "testing/screen_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace frametest {

using testing_support::PumpPending;
using testing_support::PumpUntil;

inline std::mutex g_logLock;
inline std::vector<std::string> g_log;

inline void Log(const std::string& entry)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log.push_back(entry);
}

inline std::vector<std::string> TakeLog()
{
    std::lock_guard<std::mutex> guard(g_logLock);
    return std::exchange(g_log, {});
}

// Whether an entry beginning with `prefix` was logged since the last TakeLog.
inline bool Logged(const std::string& prefix)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    for (const std::string& entry : g_log)
        if (entry.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// The program's frame of class `frameClass` over a new document, hidden, as `app`'s main
// window; call it through ASSERT_NO_FATAL_FAILURE.
inline void OpenFrame(CWinApp& app, CRuntimeClass* frameClass, std::unique_ptr<CSingleDocTemplate>& tpl,
                      CMainFrame*& frame, HWND& hwnd)
{
    app.m_nCmdShow = SW_HIDE;
    app.m_pMainWnd = nullptr;
    tpl = std::make_unique<CSingleDocTemplate>(IDR_MAINFRAME, RUNTIME_CLASS(CQXExplorerDoc), frameClass,
                                               RUNTIME_CLASS(CQXDeviceTreeView));
    ASSERT_NE(tpl->OpenDocumentFile(nullptr, FALSE), nullptr);
    frame = DYNAMIC_DOWNCAST(CMainFrame, app.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    hwnd = frame->m_hWnd;
    PumpPending();
}

// Closes the frame when it is still open and runs what that posted.
inline void CloseFrame(CMainFrame* frame, HWND hwnd)
{
    if (frame && IsWindow(hwnd))
        frame->SendMessage(WM_CLOSE);
    PumpPending();
}

// The frame saves its document when it closes: each test starts from an empty archive. Call it
// through ASSERT_NO_FATAL_FAILURE.
inline void ForgetArchive()
{
    wchar_t profile[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"VLT_PROFILE", profile, MAX_PATH), 0u);
    DeleteFileW((std::wstring(profile) + L"\\qxarchive.qxs").c_str());
}

// Every service offered and usable, the service tables loaded so; `ReadServicesFromRegistry`
// goes back to the installation's values.
inline void OfferAllServices()
{
    SetServiceValueReader([](bool, const wchar_t*, DWORD& value) {
        value = 1;
        return true;
    });
    LoadServerServiceTable();
    LoadClientServiceTable();
}

inline void ReadServicesFromRegistry() { SetServiceValueReader(RegistryServiceValueReader()); }

// Stack and shell calls that only answer (unregistration allowed at once, every HCI command
// taken) and a tray that is not shown; `ResetFrameCalls` and `taskbar::ResetSeams` undo them.
inline void AnsweringFrameCalls()
{
    FrameCalls calls;
    calls.enableGlobalHandlerUnregister = [] { return int32_t(0); };
    calls.isGlobalHandlerUnregisterEnabled = [] { return int32_t(1); };
    calls.sendHciCommand = [](uint16_t, const uint8_t*, uint8_t) { return BtStatus(0); };
    SetFrameCalls(calls);
    taskbar::SetShellNotify([](DWORD, NOTIFYICONDATAW*) { return TRUE; });
}

// A shown window of this process with that caption (another test's windows are never seen).
inline HWND FindOwnWindow(const wchar_t* caption)
{
    struct Search {
        const wchar_t* caption;
        HWND found;
    } search{caption, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            wchar_t text[128] = {};
            if (pid != GetCurrentProcessId() || !IsWindowVisible(window) || !GetWindowTextW(window, text, 128) ||
                wcscmp(text, s->caption) != 0)
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Runs `body` on a thread of its own while the test's thread shows a modal dialog; the thread
// finds the dialog by its caption first. The deadline is reached only by a fault.
class DialogDriver {
public:
    DialogDriver(const wchar_t* caption, std::function<void(HWND)> body)
        : thread_([caption, body] {
              HWND dialog = nullptr;
              for (DWORD start = GetTickCount(); !dialog && GetTickCount() - start < 30000; Sleep(20))
                  dialog = FindOwnWindow(caption);
              if (dialog)
                  body(dialog);
          })
    {
    }
    ~DialogDriver() { thread_.join(); }
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

private:
    std::thread thread_;
};

// A driver's body: keeps the dialog's picture as the artifact `name` once it is painted, sets
// `written` when that is written, then presses `button`.
inline std::function<void(HWND)> CaptureThenPress(const char* name, int button, std::atomic<bool>& written)
{
    return [name, button, &written](HWND dialog) {
        const testing_support::ScreenPixels shot = testing_support::CapturePaintedClientArea(dialog);
        written = testing_support::WriteArtifact(name, testing_support::EncodePng(shot));
        SendMessageW(GetDlgItem(dialog, button), BM_CLICK, 0, 0);
    };
}

} // namespace frametest
