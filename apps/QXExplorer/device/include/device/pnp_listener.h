#pragma once
// The device-notification listener: a hidden window on a thread of its own receives Plug and
// Play's device-interface notifications and turns each into a call of one of the operations
// below, which the main frame implements. The stack's device interface arriving or going
// (OnDeviceArrival, OnDeviceRemoved), a USB printing interface (the printer handlers), the
// firmware-update device (its control code, when the pre-boot switch is on); audio endpoints
// are ignored.
//
// The frame starts the thread with StartListener, registers with
// PNP_RegisterForDeviceNotifications once the thread runs, and calls StopListener before it
// goes (notifications unregistered, the thread told to quit and waited for), so no operation
// is called on a frame that is being destroyed.

#include "device/device_broadcast.h"

#include <windows.h>
#include <dbt.h>

#include <atomic>
#include <string>

class CPnPListener {
public:
    CPnPListener();
    virtual ~CPnPListener();
    CPnPListener(const CPnPListener&) = delete;
    CPnPListener& operator=(const CPnPListener&) = delete;

    virtual void OnDeviceRemoved() = 0;
    virtual void OnDeviceArrival() = 0;
    virtual void OnUsbPrintDeviceRemoved(const DeviceBroadcast& broadcast) = 0;
    virtual void OnUsbPrintDeviceArrival(const DeviceBroadcast& broadcast) = 0;
    virtual void OnCaptureDeviceRemoval() = 0;
    virtual void OnCaptureDeviceArrival() = 0;
    virtual BOOL GetPrebootSwitch() = 0;

    // The listener thread's routine: 0, or 1 without a listener.
    static unsigned __stdcall PlugNPlayThread(void* listener);
    // Creates the listener window on the calling thread; TRUE when it exists.
    static BOOL CreateListener(CPnPListener* listener);
    // Waits (bounded) for the listener window, then registers the notifications of the given
    // interface class, the firmware-update class and the USB printing class for it; TRUE when
    // all three succeeded.
    static BOOL PNP_RegisterForDeviceNotifications(CPnPListener* listener, const std::wstring& interfaceClass);

    // Starts the listener thread; false when it could not be started.
    bool StartListener();
    // Unregisters the notifications, tells the thread to quit and waits for it. Safe to call
    // more than once.
    void StopListener();

    HWND ListenerWindow() const { return m_hListenerWnd.load(); }
    DWORD ListenerThreadId() const { return m_dwListenerThreadId; }

    // How long the registration waits for the listener window.
    static constexpr uint32_t kWindowWaitMs = 30000;

protected:
    HANDLE m_hListenerThread = INVALID_HANDLE_VALUE;
    DWORD m_dwListenerThreadId = 0;
    CRITICAL_SECTION m_csListener[2];
    uintptr_t m_hStackNotify = 0;
    uintptr_t m_hFirmwareNotify = 0;
    uintptr_t m_hUsbPrintNotify = 0;
    std::atomic<HWND> m_hListenerWnd{nullptr};

private:
    static LRESULT CALLBACK ListenerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnInterfaceEvent(WPARAM event, const DEV_BROADCAST_HDR* header);
    void UnregisterAll();

    HANDLE m_windowReady;  // set once the thread has made its window, or has given up
};
