#include "profiles/audio_handling.h"

#include "profiles/profile_ids.h"

#include "qx_document_model.h"
#include "qx_service.h"
#include "qx_service_maps.h"
#include "qx_settings.h"
#include "roles/audio_role_states.h"
#include "roles/handsfree_ag.h"
#include "roles/handsfree_hf.h"
#include "roles/headset_ag.h"
#include "roles/role_log.h"

namespace qxprofiles {

namespace {

constexpr uint32_t kConnectedPopup = 0xC3A21388;
constexpr uint32_t kDisconnectedPopup = 0xC3A31388;
constexpr uint32_t kFailedPopup = 0xC3B01388;

struct RoleClasses {
    uint16_t local;
    uint16_t remote;
};

RoleClasses ClassesOf(AudioRoleKind role)
{
    switch (role) {
    case AudioRoleKind::Gateway: return {0x111F, 0x111E};
    case AudioRoleKind::Unit: return {0x111E, 0x111F};
    default: return {0x1112, 0x1108};
    }
}

const char* HandlerName(AudioRoleKind role, const char* gateway, const char* unit, const char* headset)
{
    return role == AudioRoleKind::Gateway ? gateway : role == AudioRoleKind::Unit ? unit : headset;
}

RequestDialogs::Slot QuestionSlot(AudioRoleKind role)
{
    return role == AudioRoleKind::Headset ? &RequestDialogs::headset : &RequestDialogs::handsfree;
}

// The number of the role's request waiting now (0 for the unit, which asks nothing).
uint32_t WaitingRequest(AudioRoleKind role)
{
    if (role == AudioRoleKind::Gateway)
        return qxroles::CQXHandsfree_AG::Gateway().RequestSerial();
    if (role == AudioRoleKind::Headset)
        return qxroles::CQXHeadset_AG::Gateway().RequestSerial();
    return 0;
}

// The answer for the device's request `request` (0: whichever of the device's waits).
int Respond(AudioRoleKind role, const _BD_ADDR& address, bool accept, uint32_t request = 0)
{
    if (role == AudioRoleKind::Gateway)
        return qxroles::CQXHandsfree_AG::Gateway().RespondConnectRequest(address, accept, request);
    if (role == AudioRoleKind::Headset)
        return qxroles::CQXHeadset_AG::Gateway().RespondConnectRequest(address, accept, request);
    return accept ? 0 : qxroles::CQXHandsfree_HF::Unit().RejectConnectRequest(address);
}

} // namespace

intptr_t CAudioHandling::OnConnected(AudioRoleKind role, uintptr_t wParam, const _BD_ADDR& address)
{
    const char* name = HandlerName(role, "CMainFrame::OnHandsfreeConnected", "CMainFrame::OnHandsfreeUnitConnected",
                                   "CMainFrame::OnHeadsetConnected");
    const RoleClasses classes = ClassesOf(role);
    if (role == AudioRoleKind::Headset)
        c_.profiles.VoiceAgentAudio(13, 1, 0, address);
    CQXDocumentModel* document = c_.host.Document();
    if (!document) {
        if (role != AudioRoleKind::Unit)
            qxroles::RoleLog("%s(Line %d) Exit No Doc \n", name, __LINE__);
        return 0;
    }
    CDevice* device = document->GetDevice(address);
    if (!device)
        return 0;
    const uint32_t error = uint32_t(wParam & 0xFF);
    if (error == 0) {
        if (CDevice* local = c_.host.LocalDevice())
            if (CService* service = local->FindService(classes.local, CString())) {
                service->m_bConnected = 1;
                service->m_strConnectionText[0] = device->m_strRemoteName + L"(" + device->m_strAddress + L")";
            }
    }
    CService* service = device->FindService(classes.remote, CString());
    bool temporary = false;
    if (!service) {
        const CString label = ServiceIndexMap().GetLabel(classes.remote);
        service = new CService(classes.remote, label, label, device->m_address);
        temporary = true;
        if (error == 0) {
            if (!device->AddService(service)) {
                delete service;
                Respond(role, device->m_address, false);
                return 0;
            }
            temporary = false;
        }
    }
    if (error == 0) {
        c_.devices.EnterRemoteDeviceState(device, DEVICESTATE_CONNECTED, true);
        service->m_bConnected = 1;
        c_.host.InvalidateListPane();
        c_.host.UpdateViews(HINT_SERVICE_CHANGED, service);
        c_.host.BroadcastDeviceSnapshot();
        c_.host.RequestNotification(kConnectedPopup, service->m_strName);
        return 0;
    }
    service->m_bConnected = 0;
    c_.host.InvalidateListPane();
    c_.host.UpdateViews(HINT_SERVICE_CHANGED, service);
    c_.host.BroadcastDeviceSnapshot();
    c_.host.RequestNotification(kFailedPopup, service->m_strName);
    if (temporary)
        delete service;
    return 0;
}

intptr_t CAudioHandling::OnConnectRequest(AudioRoleKind role, const _BD_ADDR& address)
{
    const char* name = HandlerName(role, "CMainFrame::OnHandsfreeConnectRequest", "", "CMainFrame::OnHeadsetConnectRequest");
    const RoleClasses classes = ClassesOf(role);
    // the request this message is about: every answer below is for it alone
    const uint32_t request = WaitingRequest(role);
    CQXDocumentModel* document = c_.host.Document();
    if (!document) {
        qxroles::RoleLog("%s(Line %d) Exit No Doc \n", name, __LINE__);
        return 0;
    }
    CDevice* device = document->GetDevice(address);
    if (!device) {
        Respond(role, address, false, request);
        return 0;
    }
    CService* service = device->FindService(classes.remote, CString());
    const _BD_ADDR roleAddress = service ? service->m_address : device->m_address;
    CPrefHandsfree* page = QXSettings().GetHandsfreePage();
    CService* standard = page ? page->m_pDefaultHeadset : nullptr;
    if (standard && service && standard->m_strAddress == service->m_strAddress &&
        standard->m_strTypeLabel == service->m_strTypeLabel) {
        // the default headset is let in without a question
        Respond(role, roleAddress, true, request);
        return 0;
    }
    const CString text = service ? service->m_strName : device->m_strRemoteName;
    const RequestDialogs::Slot own = QuestionSlot(role);
    // one question per device: the one still open about this device's request answers it
    if (c_.dialogs.Asking(own, roleAddress)) {
        qxroles::RoleLog("%s(Line %d) asked already \n", name, __LINE__);
        return 0;
    }
    // a headset's question takes the mode from the A2DP question first
    const std::shared_ptr<RequestDialog> dialog =
        c_.dialogs.Open(own, roleAddress, {&RequestDialogs::a2dp},
                        role == AudioRoleKind::Headset ? std::initializer_list<DialogNotice>{kCancelMode, kKillFocus}
                                                       : std::initializer_list<DialogNotice>{kKillFocus, kCancelMode},
                        [&] { return c_.profiles.CreateHfRequestDialog(text); });
    const bool accept = dialog && dialog->RunModal() == kAnswerOk;
    // a question its device's disconnection ended answers nothing; an answer that still stands
    // is for this request only (the role refuses it for another device's or a later one)
    if (c_.dialogs.Close(own, dialog, {&RequestDialogs::a2dp}))
        Respond(role, roleAddress, accept, request);
    return 0;
}

intptr_t CAudioHandling::OnDisconnected(AudioRoleKind role, uintptr_t, const _BD_ADDR& address)
{
    const char* name = HandlerName(role, "CMainFrame::OnHandsfreeDisconnected", "", "CMainFrame::OnHeadsetDisconnected");
    const RoleClasses classes = ClassesOf(role);
    // the device's link went: its question ends with it
    c_.dialogs.End(QuestionSlot(role), address);
    if (role == AudioRoleKind::Headset)
        c_.profiles.VoiceAgentAudio(13, 0, 0, address);
    if (CDevice* local = c_.host.LocalDevice())
        if (CService* service = local->FindService(classes.local, CString()))
            service->m_bConnected = 0;
    CQXDocumentModel* document = c_.host.Document();
    if (!document) {
        qxroles::RoleLog("%s(Line %d) Exit No Doc \n", name, __LINE__);
        return 0;
    }
    CDevice* device = document->GetDevice(address);
    CService* service = device ? device->FindService(classes.remote, CString()) : nullptr;
    if (role == AudioRoleKind::Gateway) {
        if (!device)
            qxroles::RoleLog("%s(Line %d) NOT Find the DEVICE \n", name, __LINE__);
        else if (!service)
            qxroles::RoleLog("%s(Line %d) NOT Find the Service \n", name, __LINE__);
        else
            qxroles::RoleLog("%s(Line %d) Find the Service \n", name, __LINE__);
    }
    if (!device || !service)
        return 0;
    c_.devices.EnterRemoteDeviceState(device, DEVICESTATE_DISCONNECTED, true);
    service->m_bConnected = 0;
    c_.host.InvalidateListPane();
    c_.host.UpdateViews(HINT_SERVICE_CHANGED, service);
    c_.host.BroadcastDeviceSnapshot();
    c_.host.RequestNotification(kDisconnectedPopup, service->m_strName);
    return 0;
}

intptr_t CAudioHandling::OnHeadsetScoConnected(const _BD_ADDR& address)
{
    c_.profiles.VoiceAgentAudio(14, 0, 1, address);
    return 0;
}

intptr_t CAudioHandling::OnHeadsetScoDisconnected(const _BD_ADDR& address)
{
    c_.profiles.VoiceAgentAudio(14, 0, 0, address);
    return 0;
}

intptr_t CAudioHandling::OnHeadsetKeyPressed(const _BD_ADDR& address)
{
    c_.profiles.VoiceAgentAudio(14, 0, 0, address);
    return 0;
}

intptr_t CAudioHandling::OnConnectDefaultHeadset()
{
    CPrefHandsfree* page = QXSettings().GetHandsfreePage();
    if (page && page->m_pDefaultHeadset)
        qxroles::CQXHandsfree_AG::Gateway().QXHFG_Connect(page->m_pDefaultHeadset->m_address);
    return 0;
}

intptr_t CAudioHandling::OnVoipConnected(const std::wstring* name)
{
    c_.host.RequestNotification(kConnectedPopup, name ? CString(name->c_str()) : CString());
    return 0;
}

intptr_t CAudioHandling::OnVoipDisconnected(const std::wstring* name)
{
    c_.host.RequestNotification(kDisconnectedPopup, name ? CString(name->c_str()) : CString());
    return 0;
}

intptr_t CAudioHandling::OnCallStatus()
{
    qxroles::RoleLog("%s(Line %d) Enter \n", "CMainFrame::OnHandsfreeCallStatus", __LINE__);
    qxroles::RoleLog("%s(Line %d) Exit \n", "CMainFrame::OnHandsfreeCallStatus", __LINE__);
    return 0;
}

void CAudioHandling::OnCmdSetAsDefault()
{
    if (CService* service = c_.profiles.SelectedService())
        QXSettings().SetDefaultHeadset(service);
}

} // namespace qxprofiles
