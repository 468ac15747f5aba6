/*
 * Runs a hidden window on its own thread and sorts the device-interface broadcasts it receives
 * into calls of the listener's virtual operations, which therefore run on that thread. Starting
 * the thread creates the window and then sets an event; registration waits for that event before
 * it ties three interface classes to the window. Stopping goes the other way: notifications first,
 * then the message loop, which destroys its window on the way out. The window handle is atomic
 * because the listener thread writes it while others read it.
 */
#include "device/pnp_listener.h"

#include "btcoreapi/app_debug.h"
#include "devenv/device_env.h"
#include "seams/clock.h"

#include <process.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr const wchar_t* kListenerClass = L"PnPListenerWindow";
constexpr const wchar_t* kFirmwareDevice = L"\\\\.\\VeltoraDfu0";
constexpr DWORD kFirmwareCode = 0x220028;

// The text is 38 characters, braces and hyphens included, so 40 units hold it with its terminator.
std::wstring GuidText(const GUID& guid)
{
    wchar_t text[40];
    std::swprintf(text, 40, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned long)guid.Data1,
                  guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

void TraceSystemError(const char* prefix, DWORD error)
{
    // Zeroed so that an error code without a system text still leaves a valid, empty string to
    // trace.
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                   nullptr);
    AppDebugTraceA("%s%s\n", prefix, text);
}

void SendFirmwareCode()
{
    auto& env = devenv::Environment();
    const devenv::DeviceHandle device =
        env.Open(kFirmwareDevice, devenv::kGenericRead, devenv::kShareRead, devenv::kOpenExisting, 0);
    if (device == devenv::kInvalidHandle) {
        std::printf("create file failed(%d)\n", int(env.LastError()));
        return;
    }
    uint32_t returned = 0;
    if (!env.Control(device, kFirmwareCode, nullptr, 0, nullptr, 0, returned))
        std::printf("DeviceIoControl failed\n");
    env.Close(device);
}

} // namespace

CPnPListener::CPnPListener()
{
    InitializeCriticalSection(&m_csListener[0]);
    InitializeCriticalSection(&m_csListener[1]);
    // Manual reset keeps the event set for each waiter, since both the registration and
    // StopListener wait on it.
    m_windowReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CPnPListener::~CPnPListener()
{
    // The thread uses the event and the window handle, so it must have ended before they go. The
    // derived part is already destroyed here, which is why a derived class has to stop the
    // listener earlier itself.
    StopListener();
    DeleteCriticalSection(&m_csListener[0]);
    DeleteCriticalSection(&m_csListener[1]);
    CloseHandle(m_windowReady);
}

bool CPnPListener::StartListener()
{
    if (m_hListenerThread != INVALID_HANDLE_VALUE)
        return true;
    // A previous run leaves the event set; without the reset, waiters would go on before the new
    // thread has its window.
    ResetEvent(m_windowReady);
    unsigned id = 0;
    const uintptr_t thread = _beginthreadex(nullptr, 0, PlugNPlayThread, this, 0, &id);
    if (!thread)
        return false;
    m_hListenerThread = reinterpret_cast<HANDLE>(thread);
    m_dwListenerThreadId = id;
    return true;
}

void CPnPListener::UnregisterAll()
{
    auto& env = devenv::Environment();
    for (uintptr_t* notification : {&m_hStackNotify, &m_hFirmwareNotify, &m_hUsbPrintNotify}) {
        // Clearing the slot keeps a second call from unregistering the same handle again.
        env.UnregisterNotification(*notification);
        *notification = 0;
    }
}

// Must not be called from the listener thread, which would then wait for its own end.
void CPnPListener::StopListener()
{
    UnregisterAll();
    if (m_hListenerThread == INVALID_HANDLE_VALUE)
        return;
    // the thread's queue exists once its window does (or the thread has ended)
    HANDLE both[2] = {m_windowReady, m_hListenerThread};
    // A quit message posted before the queue exists would be lost, and the endless wait below
    // would never return. Waiting on the thread as well covers one that has already ended.
    WaitForMultipleObjects(2, both, FALSE, INFINITE);
    PostThreadMessageW(m_dwListenerThreadId, WM_QUIT, 0, 0);
    WaitForSingleObject(m_hListenerThread, INFINITE);
    CloseHandle(m_hListenerThread);
    m_hListenerThread = INVALID_HANDLE_VALUE;
    m_dwListenerThreadId = 0;
}

// Has to run on the thread that pumps messages, because a window's messages go to the thread that
// created it.
BOOL CPnPListener::CreateListener(CPnPListener* listener)
{
    WNDCLASSW windowClass{};
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = ListenerWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kListenerClass;
    // one class for every listener of the process
    if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return FALSE;
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kListenerClass, L"", WS_POPUP, -10, -10, 0, 0, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    AppDebugTraceA("CPnPListener::CreateListener(0x%08X)\n", unsigned(reinterpret_cast<uintptr_t>(window)));
    if (!window) {
        AppDebugTraceA("CPnPListener::CreateListener return false\n");
        return FALSE;
    }
    // Messages sent during creation find no listener yet and get the default handling. The handle
    // is published only after this, so whoever reads it gets a window already tied to its
    // listener.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(listener));
    listener->m_hListenerWnd.store(window);
    return TRUE;
}

unsigned __stdcall CPnPListener::PlugNPlayThread(void* context)
{
    auto* listener = static_cast<CPnPListener*>(context);
    if (!listener) {
        AppDebugTraceA("CPnPListener::PlugNPlayThread(), No context! returning\n");
        return 1;
    }
    if (!listener->m_hListenerWnd.load())
        CreateListener(listener);
    // the thread's message queue exists before anyone is told to post to it
    MSG queue;
    PeekMessageW(&queue, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    // Set even when no window could be made, so waiters learn of the failure from the null handle
    // instead of waiting out their time.
    SetEvent(listener->m_windowReady);
    unsigned result = 0;
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) {
            AppDebugTraceA("CPnPListener::PlugNPlayThread(), status == 0 returning\n");
            break;
        }
        if (!got) {
            AppDebugTraceA("****************************************\n");
            AppDebugTraceA("PlugNPlayThread() EXIT\n");
            AppDebugTraceA("****************************************\n");
            break;
        }
        DispatchMessageW(&message);
    }
    // DestroyWindow works only on the creating thread, so the cleanup belongs here. The listener
    // is detached first, and messages sent during destruction take the default path.
    if (HWND window = listener->m_hListenerWnd.exchange(nullptr)) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    return result;
}

BOOL CPnPListener::PNP_RegisterForDeviceNotifications(CPnPListener* listener, const std::wstring& interfaceClass)
{
    // the listener thread makes the window; wait for it rather than for a fixed time
    seams::WaitForObject(listener->m_windowReady, kWindowWaitMs);
    AppDebugTraceA("CPnPListener::PNP_RegisterForDeviceNotifications \n");
    HWND window = listener->m_hListenerWnd.load();
    if (!window) {
        AppDebugTraceA("CPnPListener::PNP_RegisterForDeviceNotifications Return FALSE no window\n");
        return FALSE;
    }
    // SetWindowLongPtrW returns the previous value, which may rightly be 0, so only a last error
    // cleared beforehand tells that from a failure.
    SetLastError(0);
    if (!SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(listener)) && GetLastError()) {
        TraceSystemError("CPnPListener::RegisterForDeviceNotifications:SetWindowLong() FAILED, ", GetLastError());
        SetLastError(0);
    }
    auto& env = devenv::Environment();
    const std::pair<uintptr_t*, std::wstring> wanted[] = {{&listener->m_hStackNotify, interfaceClass},
                                                           {&listener->m_hFirmwareNotify, devenv::kFirmwareInterfaceClass},
                                                           {&listener->m_hUsbPrintNotify, devenv::kUsbPrintInterfaceClass}};
    // Stops at the first failure; registrations already made keep their slots until StopListener
    // releases them.
    for (const auto& [slot, classText] : wanted) {
        *slot = env.RegisterInterfaceNotification(reinterpret_cast<uintptr_t>(window), classText);
        if (!*slot) {
            TraceSystemError("", env.LastError());
            return FALSE;
        }
    }
    return TRUE;
}

LRESULT CALLBACK CPnPListener::ListenerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* listener = reinterpret_cast<CPnPListener*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!listener || message != WM_DEVICECHANGE)
        return DefWindowProcW(window, message, wParam, lParam);
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if (header) {
        if (header->dbch_devicetype == DBT_DEVTYP_PORT)
            AppDebugTraceA("DBT_DEVTYP_PORT Notification\n");
        else if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            AppDebugTraceA("DBT_DEVTYP_DEVICEINTERFACE Notification\n");
            // nothing the handling raises crosses the window procedure
            try {
                listener->OnInterfaceEvent(wParam, header);
            } catch (...) {
                AppDebugTraceA("CPnPListener: a device notification's handling failed\n");
            }
        }
    }
    return TRUE;
}

void CPnPListener::OnInterfaceEvent(WPARAM event, const DEV_BROADCAST_HDR* header)
{
    const auto* item = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    // The size must reach at least to the name: this keeps the class GUID inside the broadcast and
    // the subtraction below from wrapping.
    if (header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) {
        AppDebugTraceA("Default...\n\n");
        return;
    }
    const std::wstring classText = GuidText(item->dbcc_classguid);
    DeviceBroadcast broadcast;
    broadcast.deviceType = header->dbch_devicetype;
    // the name, within the broadcast's size
    const size_t units = (header->dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) / sizeof(wchar_t);
    // With the name at offset 28, a size of 48 leaves 20 bytes, or 10 units; the copy ends there
    // or at an earlier terminator.
    broadcast.name.assign(item->dbcc_name, wcsnlen(item->dbcc_name, units));
    const bool audio = devenv::SameClass(classText, devenv::kAudioInterfaceClass);
    const bool firmware = devenv::SameClass(classText, devenv::kFirmwareInterfaceClass);
    const bool printing = devenv::SameClass(classText, devenv::kUsbPrintInterfaceClass);
    // Whatever is not audio, firmware or printing is taken for the stack's own interface, so
    // another registered class would need its own test here.
    switch (event) {
    case DBT_DEVICEARRIVAL:
        AppDebugTraceA("OnDbtDeviceTypeInterface ARRIVAL\n");
        if (audio)
            break;
        if (firmware) {
            if (GetPrebootSwitch())
                SendFirmwareCode();
        } else if (printing)
            OnUsbPrintDeviceArrival(broadcast);
        else
            OnDeviceArrival();
        break;
    case DBT_DEVICEREMOVECOMPLETE:
        AppDebugTraceA("OnDbtDeviceTypeInterface REMOVED\n");
        // A firmware device matters only on arrival, so its removal is dropped together with
        // audio.
        if (audio || firmware)
            break;
        if (printing)
            OnUsbPrintDeviceRemoved(broadcast);
        else
            OnDeviceRemoved();
        break;
    default:
        AppDebugTraceA("Default...\n\n");
        break;
    }
}
