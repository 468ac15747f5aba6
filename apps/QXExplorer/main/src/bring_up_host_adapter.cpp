#include "bring_up_host_adapter.h"

#include "faxrelay/fax_relay.h"
#include "frame_calls.h"
#include "frame_stack.h"
#include "front_end_libraries.h"
#include "main_frame.h"
#include "qx_explorer_doc.h"
#include "qx_pref_pages.h"
#include "qx_service_maps.h"
#include "qx_settings.h"
#include "qx_startup.h"
#include "qx_texts.h"
#include "roles/basic_imaging_profile.h"
#include "roles/handsfree_ag.h"
#include "roles/handsfree_hf.h"
#include "roles/headset_ag.h"
#include "roles/owner_messages.h"
#include "roles/profile_manager.h"
#include "roles/role_log.h"
#include "roles/sync_glue.h"
#include "stack/local_services.h"
#include "sync_library_session.h"

namespace {

CPrefFaxServer* FaxPage()
{
    CPrefPageArray* pages = QXSettings().GetPages();
    const int index = SettingsPageIndex(SETTINGS_FAX);
    if (!pages || index < 0 || index >= pages->GetSize())
        return nullptr;
    return DYNAMIC_DOWNCAST(CPrefFaxServer, pages->GetAt(index));
}

// The audio page's voice application, "Skype" without the page.
std::wstring VoiceApplication()
{
    CPrefHandsfree* page = QXSettings().GetHandsfreePage();
    return page ? std::wstring(page->m_strVoipApp.GetString()) : std::wstring(L"Skype");
}

} // namespace

uint32_t BringUpHostAdapter::FtpAttempt()
{
    // the watchdog's thread: the frame's part is read, never made, here
    const CFrameFtp* ftp = stack_.Frame().FtpIfMade();
    return ftp ? ftp->Connection() : 0u;
}

intptr_t BringUpHostAdapter::FileTransferOp(FrontOp op)
{
    CFrameFtp* ftp = stack_.Frame().Ftp();
    if (!ftp)
        return 0;
    switch (op) {
    case FrontOp::EnterFtpIdle:
        ftp->EnterFtpState(FTPUI_IDLE, nullptr);
        stack_.BringUp().SetFileTransferProfile(true);
        return ftp->State() == FTPUI_IDLE;
    case FrontOp::ShutdownFileTransfer:
        stack_.Frame().FtpHost()->ShutdownProfile();
        ftp->ForgetDevice();
        return 1;
    default:
        ftp->EnterFtpState(FTPUI_CANCEL, nullptr);
        return 1;
    }
}

bool BringUpHostAdapter::Offers(uint16_t serviceClass) { return stack_.Offers(serviceClass); }

BringUpSwitches BringUpHostAdapter::Switches()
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

void BringUpHostAdapter::BuildLocalServiceList()
{
    ::BuildLocalServiceList(
        stack_.LocalDevice(), [this](uint16_t c) { return Offers(c); }, [](uint32_t id) { return QXLoadString(id); },
        [](uint16_t c) { return ServiceIndexMap().GetLabel(c); });
}

void BringUpHostAdapter::OneTimeInitialization()
{
    CPrefPageArray* pages = QXSettings().GetPages();
    CPrefLocalDevice* page = QXSettings().GetLocalDevicePage();
    if (!pages || pages->GetSize() < 2 || !page || page->m_bInitialised)
        return;
    page->OneTimeInitialization();
}

void BringUpHostAdapter::MarkAllDevicesDisconnected()
{
    if (CQXExplorerDoc* doc = GetActiveDoc())
        doc->MarkAllDevicesDisconnected();
}

intptr_t BringUpHostAdapter::Front(FrontOp op, uint32_t value)
{
    qxhcrp::CHcrpPrinting& printing = stack_.Printing();
    switch (op) {
    case FrontOp::DefaultPrinterCheck:
        return printing.IsDefaultPrinterUsb();
    case FrontOp::EnableHcrpServer:
        return printing.EnableHcrpServer();
    case FrontOp::HcrpServerReady:
        return printing.HcrpServerReady();
    case FrontOp::DisableHcrpServer:
        return printing.DisableHcrpServer();
    case FrontOp::SetHcrpEnabled:
        printing.SetHcrpEnabled(value != 0);
        return 1;
    case FrontOp::EnableHidHost:
        CQXProfileManager::Manager().EnableHidHost();
        return 1;
    case FrontOp::BindAvrcp:
        stack_.Avrcp().UnbindUserChannel();
        return stack_.Avrcp().BindUserChannel();
    case FrontOp::RegisterAvrcpControl:
        stack_.Avrcp().RegisterControlChannel();
        return 1;
    case FrontOp::UninitializeAvrcp:
        stack_.Avrcp().Uninitialize();
        stack_.Avrcp().UnbindUserChannel();
        return 1;
    case FrontOp::StartObjectPush:
        stack_.StartObjectPush();
        return 1;
    case FrontOp::ShutdownObjectPush:
        stack_.ShutdownObjectPush();
        return 1;
    case FrontOp::HideSyncProgress:
        stack_.Frame().HideSyncProgress();
        return 1;
    case FrontOp::EnterFtpIdle:
    case FrontOp::ShutdownFileTransfer:
    case FrontOp::CancelFileTransfer:
        return FileTransferOp(op);
    case FrontOp::EndFtpAttempt:
        // from the watchdog's thread: the client is the frame's thread's to call. The end names
        // the attempt the watchdog saw stuck; another begun before it is handled is left alone.
        return ::PostMessageW(stack_.Frame().GetSafeHwnd(), CFrameFtp::WM_FTP_END_ATTEMPT, WPARAM(value), 0) != FALSE;
    case FrontOp::StartPeriodicInquiry: {
        CMainFrame& frame = stack_.Frame();
        if (!frame.m_hInquiryTimer) {
            frame.m_hInquiryTimer = CurrentFrameCalls().createInquiryTimer(frame.GetSafeHwnd(), value);
            frame.m_nInquiryPeriodMs = frame.m_hInquiryTimer ? value : 0;
        }
        return frame.m_hInquiryTimer != nullptr;
    }
    case FrontOp::CloseFaxRelays:
        DisconnectComClient();
        DisconnectComServer();
        return 1;
    case FrontOp::HandsfreeGatewayInitialize:
        return qxroles::CQXHandsfree_AG::Gateway().QXHFG_Initialize(MainWindow(), VoiceApplication());
    case FrontOp::HandsfreeGatewayUninitialize:
        return qxroles::CQXHandsfree_AG::Gateway().QXHFG_UnInitialize();
    case FrontOp::HandsfreeInitialize:
        return qxroles::CQXHandsfree_HF::Unit().QXHF_Initialize(MainWindow());
    case FrontOp::HandsfreeUninitialize:
        return qxroles::CQXHandsfree_HF::Unit().QXHF_UnInitialize();
    case FrontOp::HeadsetGatewayInitialize:
        return qxroles::CQXHeadset_AG::Gateway().QXHSG_Initialize(MainWindow());
    case FrontOp::HeadsetGatewayUninitialize:
        return qxroles::CQXHeadset_AG::Gateway().QXHSG_UnInitialize();
    case FrontOp::RegisterImagingInitiator:
        BindFrontEndLibraries();
        return qxroles::CQXBasicImagingProfile::Profile().RegisterInitiator();
    case FrontOp::EnableImageReceive:
        if (!value)
            return qxroles::CQXBasicImagingProfile::Profile().EnableImageReceive(0, false, L"");
        return qxroles::CQXBasicImagingProfile::Profile().EnableImageReceive(
            MainWindow(), true, QXSettings().GetImageFolder().GetString());
    case FrontOp::DisableImageReceive:
        return qxroles::CQXBasicImagingProfile::Profile().EnableImageReceive(0, false, L"");
    case FrontOp::AbortAndDeregisterImagingInitiator: {
        qxroles::CQXBasicImagingProfile& imaging = qxroles::CQXBasicImagingProfile::Profile();
        // once deregistered the initiator reports nothing more: its push ends here
        const bool pushing = imaging.Connected() || imaging.Connecting();
        const _BD_ADDR target = imaging.Target();
        imaging.AbortAndDeregisterInitiator();
        if (pushing)
            stack_.Frame().EndImagingConnection(target);
        return 1;
    }
    case FrontOp::StartPrinting: {
        BindFrontEndLibraries();
        CMainFrame& frame = stack_.Frame();
        if (!frame.m_pbasicPrintProfile) {
            frame.m_pbasicPrintProfile = std::make_unique<qxroles::CQXBasicPrintingProfile>();
            frame.m_pbasicPrintProfile->Initialize();
        }
        return 1;
    }
    case FrontOp::StopPrinting:
        stack_.Frame().StopPrinting();
        return 1;
    case FrontOp::StartSync: {
        BindFrontEndLibraries();
        if (!qxroles::StartSync(MainWindow()))
            return 0;
        CMainFrame& frame = stack_.Frame();
        if (!frame.m_pSync)
            frame.m_pSync = MakeSyncLibrarySession(qxroles::BoundSyncLibrary()).release();
        return 1;
    }
    case FrontOp::ShutdownSync: {
        CMainFrame& frame = stack_.Frame();
        if (!frame.m_pSync)
            return 0;
        const int result = qxroles::ShutdownSync();
        delete frame.m_pSync;
        frame.m_pSync = nullptr;
        return result;
    }
    case FrontOp::CaptureGraphInitialize:
        stack_.ProfileAdapter().InitializeCaptureGraph();
        return 1;
    case FrontOp::CaptureGraphRelease:
        // the capture thread first: it may be running the graph
        if (qxprofiles::CProfileFlow* profiles = stack_.Profiles())
            profiles->Switching().Capture().Stop();
        stack_.ProfileAdapter().ReleaseCaptureGraph();
        return 1;
    case FrontOp::StopCaptureThread:
        if (qxprofiles::CProfileFlow* profiles = stack_.Profiles())
            profiles->Switching().Capture().Stop();
        return 1;
    default:
        // no front end takes this operation (the bring-up never sends InquiryOnStartup)
        qxroles::RoleLog("[device]front %s\r\n", FrontOpName(op));
        return 0;
    }
}

void BringUpHostAdapter::OnServiceEnabled(uintptr_t wParam, uint16_t serviceClass)
{
    if (qxprofiles::CProfileFlow* profiles = stack_.Profiles())
        profiles->Events().OnServiceEnabled(wParam, serviceClass);
}

void BringUpHostAdapter::OnServiceDisabled(uintptr_t wParam, uint16_t serviceClass)
{
    if (qxprofiles::CProfileFlow* profiles = stack_.Profiles())
        profiles->Events().OnServiceDisabled(wParam, serviceClass);
}

bool BringUpHostAdapter::WaitForRole(AudioRole role, uint32_t ms)
{
    if (role == AudioRole::HandsfreeGateway)
        return qxroles::CQXHandsfree_AG::Gateway().WaitUninitialised(ms);
    if (role == AudioRole::Handsfree)
        return qxroles::CQXHandsfree_HF::Unit().WaitUninitialised(ms);
    return qxroles::CQXHeadset_AG::Gateway().WaitUninitialised(ms);
}

bool BringUpHostAdapter::PostToFrame(regmsg::Id message, uintptr_t wParam, uintptr_t lParam)
{
    return qxroles::PostValueToOwner(MainWindow(), message, wParam, lParam);
}

void BringUpHostAdapter::PostCommand(uint32_t id)
{
    CMainFrame& frame = stack_.Frame();
    frame.PostMessageW(WM_COMMAND, id, LPARAM(frame.GetSafeHwnd()));
}

void BringUpHostAdapter::WriteQxeReady(uint32_t value) { ::WriteQxeReady(value); }

void BringUpHostAdapter::ResetTitle() { stack_.Frame().UpdateMainTitle(CString()); }

void BringUpHostAdapter::NotifyShellStatus(uint32_t code) { stack_.Frame().NotifyShellStatus(int(code), nullptr); }

bool BringUpHostAdapter::ReadProductValue(const wchar_t* name, uint32_t& value)
{
    return stack_.ReadProductValue(name, value);
}

std::atomic<uint32_t>& BringUpHostAdapter::HcrpReadyFlag() { return qxhcrp::HcrpReadyFlag(); }
