#include "frame_stack.h"

#include "main_frame.h"
#include "profile_server_table.h"
#include "qx_explorer_doc.h"
#include "qx_pref_pages.h"
#include "qx_service_maps.h"
#include "qx_service_tables.h"
#include "qx_settings.h"
#include "qx_startup.h"
#include "qx_texts.h"
#include "registered_messages.h"
#include "roles/bt_management.h"
#include "roles/owner_messages.h"
#include "roles/profile_manager.h"
#include "roles/role_log.h"
#include "roles/security.h"
#include "stack/local_services.h"
#include "device/device_lists.h"
#include "device/usb_reset.h"

#include "btcoreapi/bt_me.h"
#include "btcoreapi/bt_pmgr.h"

#include <cfgmgr32.h>

#include <algorithm>
#include <iterator>

namespace {

const wchar_t kHoldEventName[] = L"Global\\947D9ADFx83CBx48C3x82C9xA0178BB136BE";
const wchar_t kMainWindowTitle[] = L"Quaxon Manager";

CPrefFaxServer* FaxPage()
{
    CPrefPageArray* pages = QXSettings().GetPages();
    const int index = SettingsPageIndex(SETTINGS_FAX);
    if (!pages || index < 0 || index >= pages->GetSize())
        return nullptr;
    return DYNAMIC_DOWNCAST(CPrefFaxServer, pages->GetAt(index));
}

} // namespace

CFrameStack::CFrameStack(CMainFrame& frame)
    : frame_(frame), states_(*this), bringUp_(*this, states_, *this), power_(*this)
{
    qxroles::SetRoleSettings(this);
    qxroles::SetProfileServerSettings(this);
}

CFrameStack::~CFrameStack()
{
    Shutdown();
    qxroles::SetProfileServerSettings(nullptr);
    qxroles::SetRoleSettings(nullptr);
}

void CFrameStack::StartListening()
{
    StartListener();
    PNP_RegisterForDeviceNotifications(this, devenv::kStackInterfaceClass);
    // start-up's look for an adapter: one that is there already brings the stack up
    CBtkwDeviceList adapters;
    if (adapters.GetCount() > 0)
        frame_.PostMessageW(QXWM_APP_DEVICE_READY, 0, 0);
    else
        StartReenumeration();
}

void CFrameStack::Shutdown()
{
    StopListener();
    reenumeration_.Stop();
    if (states_.DeviceState() != 0)
        bringUp_.OnLocalDeviceRemoved();
    bringUp_.StopThreads();
    CloseHoldEvent();
}

void CFrameStack::OnDeviceArrival()
{
    AdapterPosts posts;
    HWND window = frame_.GetSafeHwnd();
    posts.post = [window] { return PostMessageW(window, QXWM_APP_DEVICE_READY, 0, 0) != FALSE; };
    posts.lastError = [] { return uint32_t(GetLastError()); };
    AnnounceDeviceArrival(posts);
}

void CFrameStack::OnDeviceRemoved()
{
    AdapterPosts posts;
    HWND window = frame_.GetSafeHwnd();
    CMainFrame* frame = &frame_;
    posts.syncRunning = [frame] { return frame->m_pSync && frame->m_bSyncRunning; };
    posts.cancelSync = [frame] {
        frame->m_pSync->SetCancelFlag();
        frame->m_pSync->ForceDisconnect();
    };
    posts.unregisterEnabled = [] { return BTME_IsGlobalHandlerUnregisterEnabled(); };
    posts.post = [window] { return PostMessageW(window, QXWM_APP_DEVICE_REMOVED, 0, 0) != FALSE; };
    posts.lastError = [] { return uint32_t(GetLastError()); };
    AnnounceDeviceRemoval(posts);
}

BOOL CFrameStack::GetPrebootSwitch() { return frame_.GetPrebootSwitch() ? TRUE : FALSE; }

bool CFrameStack::SyncRunning() { return frame_.m_pSync && frame_.m_bSyncRunning; }

qxroles::OwnerWindow CFrameStack::MainWindow() { return qxroles::OwnerWindow(frame_.GetSafeHwnd()); }

void CFrameStack::SetTrayIcon(uint32_t iconId)
{
    trayIcon_ = iconId;
    qxroles::RoleLog("[device]tray icon %u\r\n", unsigned(iconId));
    if (frame_.m_trayIcon.GetSafeHwnd())
        frame_.m_trayIcon.SetIcon(WORD(iconId), TRUE);
}

void CFrameStack::EndDeviceDiscovery()
{
    if (CQXGenericAccessProfile* gap = states_.Gap())
        gap->GAP_CancelInquiry();
}

CQXDocumentModel* CFrameStack::Document() { return GetActiveDoc(); }

void CFrameStack::UpdateViews(intptr_t hint, CObject* object)
{
    if (CQXExplorerDoc* doc = GetActiveDoc())
        doc->UpdateAllViews(nullptr, LPARAM(hint), object);
}

void CFrameStack::EnterRemoteDeviceState(CDevice* device, int32_t state, bool)
{
    // the remote-device state machine's counting step; its views and snapshot come with it
    if (state == DEVICESTATE_CONNECTED)
        states_.EnterDeviceState(DEVICESTATE_CONNECTED);
    device->m_nState = DWORD(state);
}

void CFrameStack::RequestNotification(uint32_t code, const CString& text)
{
    qxroles::RoleLog("[device]notification %u %s\r\n", unsigned(code >> 16), CStringA(text).GetString());
}

void CFrameStack::SaveDocument()
{
    if (CQXExplorerDoc* doc = GetActiveDoc())
        doc->SaveModified();
}

bool CFrameStack::IsDeviceTrusted(const _BD_ADDR& address) { return TheSecurity().QXSEC_IsDeviceTrusted(address); }

uint8_t CFrameStack::RemoteDeviceState(const _BD_ADDR& address)
{
    std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
    return BTME_GetRemDevState(&address);
}

unsigned CFrameStack::NumLinks()
{
    std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
    return BTME_GetNumLinks();
}

CString CFrameStack::Text(uint32_t id) { return QXLoadString(id); }
std::wstring CFrameStack::LoadText(uint32_t id) { return std::wstring(QXLoadString(id).GetString()); }

bool CFrameStack::Offers(uint16_t serviceClass) { return IsServerServiceOffered(serviceClass) != FALSE; }

BringUpSwitches CFrameStack::Switches()
{
    CQXSettings& settings = QXSettings();
    BringUpSwitches s;
    s.discoverable = settings.IsDiscoverable() != FALSE;
    s.imageReceive = settings.IsImageReceiveAllowed() != FALSE;
    s.objectPush = settings.IsObjectPushAllowed() != FALSE;
    s.folderSharing = settings.IsFolderSharingAllowed() != FALSE;
    if (CPrefQuaxMgrSettings* general = settings.GetGeneralPage())
        s.inquiryOnStartup = general->m_bInquiryOnStartup != FALSE;
    s.periodicInquiry = settings.IsPeriodicInquiryEnabled() != FALSE;
    s.periodicMinutes = uint32_t(settings.GetPeriodicInquiryMinutes());
    if (CPrefFaxServer* fax = FaxPage()) {
        s.groupNetwork = fax->m_dwGroupNetwork;
        s.networkAccessPoint = fax->m_dwAccessPoint;
    }
    CQXProfileManager& manager = CQXProfileManager::Manager();
    s.scoHfServer = manager.GetScoHfServerValue();
    s.scoAgServer = manager.GetScoAgServerValue();
    s.avrcpControlServer = manager.GetAvrcpControlServerValue();
    return s;
}

void CFrameStack::BuildLocalServiceList()
{
    ::BuildLocalServiceList(
        local_, [this](uint16_t c) { return Offers(c); }, [](uint32_t id) { return QXLoadString(id); },
        [](uint16_t c) { return ServiceIndexMap().GetLabel(c); });
}

void CFrameStack::OneTimeInitialization()
{
    CPrefPageArray* pages = QXSettings().GetPages();
    CPrefLocalDevice* page = QXSettings().GetLocalDevicePage();
    if (!pages || pages->GetSize() < 2 || !page || page->m_bInitialised)
        return;
    page->m_bInitialised = TRUE;
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(name, &size))
        page->m_strName = name;
}

void CFrameStack::MarkAllDevicesDisconnected()
{
    if (CQXExplorerDoc* doc = GetActiveDoc())
        doc->MarkAllDevicesDisconnected();
}

intptr_t CFrameStack::Front(FrontOp op, uint32_t)
{
    switch (op) {
    case FrontOp::DefaultPrinterCheck:
        return hcrp_.IsDefaultPrinterUsb();
    case FrontOp::EnableHcrpServer:
        return hcrp_.EnableHcrpServer();
    case FrontOp::HcrpServerReady:
        return hcrp_.HcrpServerReady();
    case FrontOp::DisableHcrpServer:
        return hcrp_.DisableHcrpServer();
    case FrontOp::EnableHidHost:
        CQXProfileManager::Manager().EnableHidHost();
        return 1;
    case FrontOp::EnterFtpIdle:
        bringUp_.FtpState() = FTPUI_IDLE;
        return 1;
    case FrontOp::HandsfreeUninitialize:
    case FrontOp::HeadsetGatewayUninitialize:
    case FrontOp::HandsfreeGatewayUninitialize:
        return 1;  // nothing to wait for
    default:
        // the front ends of later areas start here
        qxroles::RoleLog("[device]front %s\r\n", FrontOpName(op));
        return 0;
    }
}

void CFrameStack::OnServiceEnabled(uintptr_t wParam, uint16_t serviceClass)
{
    qxroles::RoleLog("[device]service enabled %u 0x%04X\r\n", unsigned(wParam), unsigned(serviceClass));
}

void CFrameStack::OnServiceDisabled(uintptr_t wParam, uint16_t serviceClass)
{
    qxroles::RoleLog("[device]service disabled %u 0x%04X\r\n", unsigned(wParam), unsigned(serviceClass));
}

bool CFrameStack::PostToFrame(const wchar_t* message, uintptr_t wParam, uintptr_t lParam)
{
    return qxroles::PostValueToOwner(MainWindow(), message, wParam, lParam);
}

void CFrameStack::PostCommand(uint32_t id)
{
    frame_.PostMessageW(WM_COMMAND, id, LPARAM(frame_.GetSafeHwnd()));
}

void CFrameStack::WriteQxeReady(uint32_t value) { ::WriteQxeReady(value); }

void CFrameStack::ResetTitle() { frame_.SetWindowTextW(kMainWindowTitle); }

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

void CFrameStack::SendHci(uint16_t opcode, uint8_t parameter)
{
    CBtManagement::Instance().SendHciCommand(opcode, &parameter, 1, nullptr);
}

void CFrameStack::CreateHoldEvent()
{
    if (!holdEvent_)
        holdEvent_ = CreateEventW(nullptr, FALSE, FALSE, kHoldEventName);
}

void CFrameStack::CloseHoldEvent()
{
    if (holdEvent_)
        CloseHandle(holdEvent_);
    holdEvent_ = nullptr;
}

bool CFrameStack::StartReenumeration()
{
    return reenumeration_.Start([this](StopSignal& stop) { AdapterReenumerationThread(*this, stop); });
}

bool CFrameStack::InquiryRunning()
{
    CQXGenericAccessProfile* gap = states_.Gap();
    return gap && gap->InquiryState() == CQXGenericAccessProfile::kInquiryRunning;
}

void CFrameStack::CancelInquiry()
{
    if (CQXGenericAccessProfile* gap = states_.Gap())
        gap->GAP_CancelInquiry();
}

void CFrameStack::DisableProfile(uint32_t profileType) { CQXProfileManager::Manager().DisableProfile(profileType); }

std::wstring CFrameStack::ServerResourceName(uint32_t profileType)
{
    std::wstring name;
    return CQXProfileManager::Manager().GetServerResourceName(_BtProfileType(profileType), name) ? name : std::wstring();
}

void CFrameStack::DisconnectProfile(uint32_t profileType, uint32_t wait)
{
    CQXProfileManager::Manager().DisconnectProfile(_BtProfileType(profileType), wait != 0);
}

void CFrameStack::EnableHidHost() { CQXProfileManager::Manager().EnableHidHost(); }

bool CFrameStack::ResetUSBController() { return qxdevice::ResetUSBController() == 1; }

int32_t CFrameStack::HcrpServerId()
{
    const uint32_t id = CQXProfileManager::Manager().PM_GetServerId(ProfHcrpServer, L"");
    return id == 0xFFFFFFFFu ? -1 : int32_t(id);
}

bool CFrameStack::ReadConfiguredEnabled(int32_t serviceId, uint32_t& enabled)
{
    _BtServiceConfig config;
    config.clear();
    if (serviceId < 0 || !CQXProfileManager::Manager().GetServiceConfiguration(uint32_t(serviceId), &config))
        return false;
    enabled = config.u32(_BtServiceConfig::kEnabled);
    return true;
}

void CFrameStack::DisableService(int32_t serviceId)
{
    if (serviceId >= 0)
        CQXProfileManager::Manager().DisableService(uint32_t(serviceId));
}

void CFrameStack::EnableService(int32_t serviceId)
{
    if (serviceId >= 0)
        CQXProfileManager::Manager().EnableService(uint32_t(serviceId), false);
}

void CFrameStack::PostServiceUpdate(bool enabled, uint16_t serviceClass)
{
    qxhcrp::PostServiceUpdateMessage(MainWindow(), enabled, serviceClass);
}

unsigned CFrameStack::RowCount() { return kProfileServerCount; }

void CFrameStack::EnableRow(unsigned row)
{
    const std::vector<qxroles::ProfileServerRow> rows = ServerRows();
    if (row < rows.size())
        CQXProfileManager::Manager().EnableServerRow(rows[row]);
}

std::vector<qxroles::ProfileServerRow> CFrameStack::ServerRows()
{
    std::vector<qxroles::ProfileServerRow> rows;
    for (const ProfileServerEntry& entry : g_ProfileServers)
        rows.push_back({_BtProfileType(entry.type), entry.nameId, std::wstring(entry.name.GetString())});
    return rows;
}

bool CFrameStack::ReenumerateRoot()
{
    DEVINST root = 0;
    return CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS &&
           CM_Reenumerate_DevNode(root, CM_REENUMERATE_RETRY_INSTALLATION | CM_REENUMERATE_ASYNCHRONOUS) == CR_SUCCESS;
}

std::wstring CFrameStack::LocalName() { return std::wstring(QXSettings().GetLocalDeviceName().GetString()); }

uint32_t CFrameStack::ClassOfDevice()
{
    CPrefLocalDevice* page = QXSettings().GetLocalDevicePage();
    return page ? page->m_nClassOfDevice : 0;
}

void CFrameStack::SetAddressText(const std::wstring& text)
{
    if (CPrefLocalDevice* page = QXSettings().GetLocalDevicePage())
        page->m_strAddress = text.c_str();
}

// ---- CMainFrame's operations of the stack

LRESULT CMainFrame::OnLocalDeviceReady(WPARAM, LPARAM) { return m_pStack ? m_pStack->BringUp().OnLocalDeviceReady() : 0; }

LRESULT CMainFrame::OnLocalDeviceRemoved(WPARAM, LPARAM)
{
    return m_pStack ? m_pStack->BringUp().OnLocalDeviceRemoved() : 0;
}

void CMainFrame::OnDeviceArrival()
{
    if (m_pStack)
        m_pStack->OnDeviceArrival();
}

void CMainFrame::OnDeviceRemoved()
{
    if (m_pStack)
        m_pStack->OnDeviceRemoved();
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
        *result = states.OnBppPrinterConnected(address ? &address->value : nullptr);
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
