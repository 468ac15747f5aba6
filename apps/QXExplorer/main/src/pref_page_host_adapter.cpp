// What the settings pages ask of the program: the radio through the frame's calls, the shell
// view's window, PimLink's favourite-client exports, the built-in modems, the fax relay, and for
// the profile manager page the stack's profile manager, the roles and the frame's flags.
#include "pref_page_host_adapter.h"

#include "device/modem_info.h"
#include "faxrelay/fax_relay.h"
#include "filetransfer/ft_dialogs.h"
#include "frame_calls.h"
#include "frame_stack.h"
#include "main_frame.h"
#include "qx_image_lists.h"
#include "service_properties_dlg.h"

#include "btcoreapi/bt_pmgr.h"
#include "hcrp/hcrp_printing.h"
#include "roles/audio_role_states.h"
#include "roles/basic_imaging_profile.h"
#include "roles/handsfree_ag.h"
#include "roles/handsfree_hf.h"
#include "roles/headset_ag.h"
#include "roles/profile_in_use.h"
#include "roles/profile_manager.h"
#include "roles/sco_server_switch.h"

namespace {

class PrefPageHostAdapter : public PrefPageHost {
public:
    bool CheckRadioFeature(int feature) override { return CurrentFrameCalls().checkRadioFeature(uint8_t(feature)) != 0; }
    HWND RegisteredClientWindow() override { return GetRegisteredClientWindow(); }
    bool ImagingConnected() override { return qxroles::ImagingConnectionUp(); }

    int CheckClientSupport(int clientType) override
    {
        using Check = int(__cdecl*)(int);
        const auto check = reinterpret_cast<Check>(PimLinkExport("CheckClientSupport"));
        return check ? check(clientType) : 0;
    }
    int GetFavoriteClient(uint32_t itemType, int isClient) override
    {
        using Get = int(__cdecl*)(uint32_t, int);
        const auto get = reinterpret_cast<Get>(PimLinkExport("GetFavoriteClient"));
        return get ? get(itemType, isClient) : -1;
    }
    void SetFavoriteClient(uint32_t itemType, int clientType, int isClient) override
    {
        using Set = void(__cdecl*)(uint32_t, int, int);
        if (const auto set = reinterpret_cast<Set>(PimLinkExport("SetFavoriteClient")))
            set(itemType, clientType, isClient);
    }
    bool ClearSyncHistory() override
    {
        using Clear = int(__cdecl*)();
        const auto clear = reinterpret_cast<Clear>(PimLinkExport("ClearSyncHistroy"));
        // 0: a file of the history could not be deleted
        return clear && clear() == 1;
    }

    bool BuiltInModem(int index, CString& model, int& comPort) override
    {
        FaxRelaySeams& seams = FaxRelaySeamsInUse();
        if (!seams.isOnBoardModem || !seams.modemComPort || !seams.isOnBoardModem(index))
            return false;
        comPort = seams.modemComPort(index);
        model = CModemInfo().GetModel(index).c_str();
        return true;
    }
    void CloseFaxRelays() override
    {
        DisconnectComClient();
        DisconnectComServer();
    }

    uint32_t ServiceCount() override { return PMGR_GetNumServices(); }
    bool ServiceByIndex(uint32_t index, uint32_t& serviceId) override
    {
        return PMGR_GetServiceByIndex(&serviceId, index) == BT_STATUS_SUCCESS;
    }
    bool ServiceConfiguration(uint32_t serviceId, _BtServiceConfig& config) override
    {
        return PMGR_GetConfiguration(serviceId, &config) == BT_STATUS_SUCCESS;
    }
    bool ServiceStatus(uint32_t serviceId, BtServiceStatus& status) override
    {
        return PMGR_ServiceGetStatus(serviceId, &status) == BT_STATUS_SUCCESS;
    }
    int EnableService(uint32_t serviceId) override { return PMGR_ServiceEnable(serviceId); }
    int DisableService(uint32_t serviceId) override { return PMGR_ServiceDisable(serviceId); }

    CString LocalResourceName(uint32_t serviceId) override
    {
        std::wstring text;
        return Manager().PM_GetLocalResourceName(serviceId, text) ? CString(text.c_str()) : CString();
    }
    CString RemoteServiceName(uint32_t serviceId) override
    {
        std::wstring text;
        return Manager().PM_GetRemoteServiceName(serviceId, text) ? CString(text.c_str()) : CString();
    }
    bool ProfileConnected(uint32_t type) override { return Manager().PM_IsProfileConnected(type); }
    bool ServerConnected(uint32_t type) override
    {
        const CQXProfileManager::Instance server = Manager().ServerInstance(type);
        return server && server->state == PROFILESTATE_CONNECTED;
    }

    bool AudioRoleBusy() override
    {
        using qxroles::AudioRole;
        for (AudioRole role : {AudioRole::HandsfreeGateway, AudioRole::HandsfreeUnit, AudioRole::HeadsetGateway})
            if (qxroles::AudioRoleState(role) > qxroles::HFSTATE_IDLE)
                return true;
        return false;
    }
    bool StereoAudioInUse() override { return qxroles::A2dpSourceInUse.load() || qxroles::A2dpSinkInUse.load(); }
    bool RemoteControlTargetInUse() override { return qxroles::AvrcpTargetInUse.load() != 0; }
    bool RemoteControlControllerBusy() override
    {
        CFrameStack* stack = Stack();
        return stack && stack->Avrcp().State() > 2;
    }
    int SwitchScoServer(uint32_t type, bool enable, const CString& voiceApplication) override
    {
        const qxroles::AudioRoles roles{qxroles::CQXHandsfree_AG::Gateway(), qxroles::CQXHeadset_AG::Gateway(),
                                        qxroles::CQXHandsfree_HF::Unit()};
        return qxroles::SwitchScoServer(roles, type, enable, MainWindow(), voiceApplication.GetString());
    }
    void UninitializeRemoteControl() override
    {
        if (CFrameStack* stack = Stack())
            stack->Avrcp().Uninitialize();
    }
    void RegisterRemoteControlChannel() override
    {
        if (CFrameStack* stack = Stack())
            stack->Avrcp().RegisterControlChannel();
    }
    bool SetDisablingHidService(uint32_t serviceId) override { return Manager().SetAwaitedHidId(serviceId); }
    void ForgetDisablingHidService(uint32_t serviceId) override { Manager().ForgetAwaitedHid(serviceId); }
    void ForgetProgramDisabled(uint32_t serviceId) override { Manager().ForgetProfileDisabled(serviceId); }
    bool PrinterAvailable() override { return qxhcrp::HcrpReadyFlag().load() != 0; }
    void PrintingServerSetByUser(uint32_t serviceId) override
    {
        if (CFrameStack* stack = Stack())
            stack->Printing().OnUserSetService(int32_t(serviceId));
    }
    void PostServiceChange(bool enabled, uint16_t serviceClass) override
    {
        qxroles::PostValueToOwner(MainWindow(),
                                  enabled ? regmsg::Id::WM_PM_SERVICE_ENABLED : regmsg::Id::WM_PM_SERVICE_DISABLED, 1,
                                  serviceClass);
    }
    void ShowServiceProperties(BtService& service, CWnd* parent) override
    {
        CDlgServiceProperties dialog(&service, parent);
        dialog.DoModal();
    }
    CImageList* ServiceImages() override
    {
        return CQXImageLists::m_smallServices.GetSafeHandle() ? &CQXImageLists::m_smallServices : nullptr;
    }

private:
    static CQXProfileManager& Manager() { return CQXProfileManager::Manager(); }
    static CFrameStack* Stack()
    {
        auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
        return frame ? frame->Stack() : nullptr;
    }
    static qxroles::OwnerWindow MainWindow() { return qxroles::OwnerWindow(AfxGetMainWnd() ? AfxGetMainWnd()->GetSafeHwnd() : nullptr); }
};

PrefPageHostAdapter g_adapter;

} // namespace

void InstallPrefPageHost() { SetPrefPageHost(&g_adapter); }
