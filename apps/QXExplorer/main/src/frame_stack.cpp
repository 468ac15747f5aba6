#include "frame_stack.h"

#include "objectpush/op_host.h"

#include "main_frame.h"
#include "qx_explorer_doc.h"
#include "qx_service_tables.h"
#include "registered_messages.h"
#include "roles/basic_printing_profile.h"
#include "roles/owner_messages.h"
#include "roles/security.h"
#include "device/device_lists.h"

#include <algorithm>
#include <iterator>

CFrameStack::CFrameStack(CMainFrame& frame)
    : frame_(frame), states_(bringUpHost_), flow_(states_, bringUpHost_, discoveryHost_, TheSecurity()),
      bringUp_(bringUpHost_, states_, profileEnable_), power_(powerHost_)
{
    qxroles::SetRoleSettings(&roleSettings_);
    qxroles::SetProfileServerSettings(&profileServers_);
    qxroles::SetLaterRoles(&laterRoles_);
    SetLinkState(&linkState_);
    profiles_ = std::make_unique<qxprofiles::CProfileFlow>(states_, bringUpHost_, discoveryHost_, profileHost_,
                                                           flow_, avrcp_);
}

CFrameStack::~CFrameStack()
{
    Shutdown();
    SetLinkState(nullptr);
    qxroles::SetLaterRoles(nullptr);
    qxroles::SetProfileServerSettings(nullptr);
    qxroles::SetRoleSettings(nullptr);
}

void CFrameStack::StartListening()
{
    listener_.StartListener();
    CPnPListener::PNP_RegisterForDeviceNotifications(&listener_, devenv::kStackInterfaceClass);
    // start-up's look for an adapter: one that is there already brings the stack up
    CBtkwDeviceList adapters;
    if (adapters.GetCount() > 0)
        frame_.PostMessageW(QXWM_APP_DEVICE_READY, 0, 0);
    else
        StartReenumeration();
}

void CFrameStack::Shutdown()
{
    listener_.StopListener();
    reenumeration_.Stop();
    if (states_.DeviceState() != 0)
        bringUp_.OnLocalDeviceRemoved();
    bringUp_.StopThreads();
    if (profiles_)
        profiles_->Switching().Capture().Stop();
    powerHost_.CloseHoldEvent();
    // on the frame's thread, before the frame goes: the profile's sink hands events to it
    objectPush_.reset();
    SetOpDocument(nullptr);
}

void CFrameStack::StartObjectPush()
{
    SetOpDocument(GetActiveDoc());
    const HWND owner = frame_.GetSafeHwnd();
    if (objectPush_)
        objectPush_->Initialize(owner);
    else
        objectPush_ = std::make_unique<CQXPushObjectProfile>(owner);
}

void CFrameStack::RestartObjectPush()
{
    objectPush_.reset();
    StartObjectPush();
}

void CFrameStack::ShutdownObjectPush()
{
    if (objectPush_)
        objectPush_->Shutdown();
}

std::wstring CFrameStack::DocumentDeviceName(const _BD_ADDR& address)
{
    CQXExplorerDoc* doc = GetActiveDoc();
    CDevice* device = doc ? doc->FindDevice(address) : nullptr;
    return device ? std::wstring(LPCWSTR(device->m_strDisplayName)) : std::wstring();
}

qxroles::OwnerWindow CFrameStack::MainWindow() { return qxroles::OwnerWindow(frame_.GetSafeHwnd()); }

bool CFrameStack::Offers(uint16_t serviceClass) { return IsServerServiceOffered(serviceClass) != FALSE; }

bool CFrameStack::SyncRunning() { return frame_.m_pSync && frame_.m_bSyncRunning; }

// the frame's own cancel: the listeners told, the notice removed, the names pass ended and the
// generic access back to READY before the suspend goes on
void CFrameStack::CancelInquiry() { flow_.Discovery().OnCmdDeviceInquiryCancel(); }

bool CFrameStack::StartReenumeration()
{
    return reenumeration_.Start([this](StopSignal& stop) { AdapterReenumerationThread(devices_, stop); });
}

bool CFrameStack::ReadProductValue(const wchar_t* name, uint32_t& value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\veltora\\QXE", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, data = 0, size = sizeof data;
    const bool read = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
                      type == REG_DWORD && size == sizeof data;
    RegCloseKey(key);
    if (read)
        value = data;
    return read;
}

// ---- CMainFrame's operations of the stack

LRESULT CMainFrame::OnLocalDeviceReady(WPARAM, LPARAM) { return m_pStack ? m_pStack->BringUp().OnLocalDeviceReady() : 0; }

LRESULT CMainFrame::OnLocalDeviceRemoved(WPARAM wParam, LPARAM lParam)
{
    // the front ends it stops (printing, file transfer, object push) may be under a prompt
    if (DeferWhileModal(QXWM_APP_DEVICE_REMOVED, wParam, lParam))
        return 0;
    return m_pStack ? m_pStack->BringUp().OnLocalDeviceRemoved() : 0;
}

void CMainFrame::OnDeviceArrival()
{
    if (m_pStack)
        m_pStack->Listener().OnDeviceArrival();
}

void CMainFrame::OnDeviceRemoved()
{
    if (m_pStack)
        m_pStack->Listener().OnDeviceRemoved();
}

int CMainFrame::EnterDeviceState(int32_t state) { return m_pStack ? m_pStack->States().EnterDeviceState(state) : 0; }

UINT CMainFrame::GetIconIdFromState() { return m_pStack ? m_pStack->States().GetIconIdFromState() : IDI_NO_RADIO; }

bool CMainFrame::DispatchStackMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == 0 || !m_pStack)
        return false;
    const UINT stackMessages[] = {QXWM_APP_DEVICE_READY, QXWM_APP_DEVICE_REMOVED, WM_BIP_RESPONDER_CONNECTED,
                                  WM_BIP_RESPONDER_DISCONNECTED, WM_BPP_PRT_CONNECTED_MSG,
                                  WM_HANDFREE_HF_PROFILE_DISCONNECTED};
    if (std::find(std::begin(stackMessages), std::end(stackMessages), message) == std::end(stackMessages))
        return false;
    // a handler in a frame's message map comes first (a derived frame may take a message over)
    if (OnWndMsg(message, wParam, lParam, result))
        return true;
    if (message == QXWM_APP_DEVICE_READY) {
        *result = OnLocalDeviceReady(wParam, lParam);
        return true;
    }
    if (message == QXWM_APP_DEVICE_REMOVED) {
        *result = OnLocalDeviceRemoved(wParam, lParam);
        return true;
    }
    // the address comes as a posted payload; anything else in lParam is no address
    const std::unique_ptr<qxroles::Posted<_BD_ADDR>> address = qxroles::ClaimPosted<_BD_ADDR>(uintptr_t(lParam));
    CDeviceStates& states = m_pStack->States();
    if (message == WM_BPP_PRT_CONNECTED_MSG)
        // a notice of a printer stopped since (printing off, or off and on again) marks nothing
        *result = m_pbasicPrintProfile && uint32_t(wParam) == m_pbasicPrintProfile->Serial()
                      ? states.OnBppPrinterConnected(address ? &address->value : nullptr)
                      : 0;
    else if (!address)
        *result = 0;
    else if (message == WM_BIP_RESPONDER_CONNECTED)
        *result = states.OnBipResponderConnected(wParam, address->value);
    else if (message == WM_BIP_RESPONDER_DISCONNECTED)
        *result = states.OnBipResponderDisconnected(wParam, address->value);
    else
        *result = states.OnHandsfreeProfileDisconnected(address->value);
    return true;
}

bool CMainFrame::DispatchSuiteMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    regmsg::Id id;
    if (!regmsg::FindByNumber(message, &id))
        return false;
    if (!OnWndMsg(message, wParam, lParam, result) && !DispatchDiscoveryMessage(id, wParam, lParam, result) &&
        !DispatchFrontEndMessage(id, wParam, lParam, result) && !DispatchProfileMessage(id, wParam, lParam, result)) {
        // no handler claims this message's payload yet (the security prompts, the name
        // results): freed here, or it would stay in the process-wide table for good
        qxroles::ClaimPostedAny(uintptr_t(lParam));
        *result = DefWindowProc(message, wParam, lParam);
    }
    return true;
}
