#include "power_host_adapter.h"

#include "frame_stack.h"
#include "main_frame.h"

#include "audio/win_mm.h"
#include "roles/bt_management.h"
#include "roles/handsfree_ag.h"
#include "roles/handsfree_hf.h"
#include "roles/headset_ag.h"
#include "roles/profile_manager.h"

namespace {

const wchar_t kHoldEventName[] = L"Global\\947D9ADFx83CBx48C3x82C9xA0178BB136BE";

// One audio role's disconnect for the suspend: a signal left from an earlier link is dropped
// first, so that the wait ends with this link's end (or the time-out); a role without a link
// is not asked.
template <class Role, class Disconnect>
void DisconnectAndWait(Role& role, Disconnect disconnect, uint32_t ms)
{
    role.WaitDisconnected(0);
    if (role.State() > qxroles::HFSTATE_IDLE)
        disconnect(role);
    role.WaitDisconnected(ms);
}

} // namespace

bool PowerHostAdapter::ReadProductValue(const wchar_t* name, uint32_t& value)
{
    return stack_.ReadProductValue(name, value);
}

void PowerHostAdapter::SendHci(uint16_t opcode, uint8_t parameter)
{
    CBtManagement::Instance().SendHciCommand(opcode, &parameter, 1, nullptr);
}

void PowerHostAdapter::CreateHoldEvent()
{
    if (!holdEvent_)
        holdEvent_ = CreateEventW(nullptr, FALSE, FALSE, kHoldEventName);
}

void PowerHostAdapter::CloseHoldEvent()
{
    if (holdEvent_)
        CloseHandle(holdEvent_);
    holdEvent_ = nullptr;
}

void PowerHostAdapter::StopProfileEnable() { stack_.BringUp().StopProfileEnableForSuspend(); }

void PowerHostAdapter::StopReenumeration() { stack_.Reenumeration().Stop(); }

bool PowerHostAdapter::StartReenumeration() { return stack_.StartReenumeration(); }

bool PowerHostAdapter::ReenumerationRunning() { return stack_.Reenumeration().Running(); }

std::wstring PowerHostAdapter::ServerResourceName(uint32_t profileType)
{
    std::wstring name;
    return CQXProfileManager::Manager().GetServerResourceName(_BtProfileType(profileType), name) ? name : std::wstring();
}

bool PowerHostAdapter::Offers(uint16_t serviceClass) { return stack_.Offers(serviceClass); }

void PowerHostAdapter::DisconnectProfile(uint32_t profileType, uint32_t wait)
{
    CQXProfileManager::Manager().DisconnectProfile(_BtProfileType(profileType), wait != 0);
}

bool PowerHostAdapter::InquiryRunning()
{
    CQXGenericAccessProfile* gap = stack_.States().Gap();
    return gap && gap->InquiryState() == CQXGenericAccessProfile::kInquiryRunning;
}

void PowerHostAdapter::CancelInquiry() { stack_.CancelInquiry(); }

void PowerHostAdapter::DisableProfile(uint32_t profileType)
{
    CQXProfileManager::Manager().DisableProfile(profileType);
}

bool PowerHostAdapter::PrebootSwitch() { return stack_.Frame().GetPrebootSwitch() != 0; }

bool PowerHostAdapter::SyncRunning() { return stack_.SyncRunning(); }

qxaudio::CWinMM* PowerHostAdapter::Audio()
{
    qxprofiles::CProfileFlow* profiles = stack_.Profiles();
    return profiles ? &profiles->Switching().Audio() : nullptr;
}

std::wstring PowerHostAdapter::RememberedPlaybackDevice()
{
    qxprofiles::CProfileFlow* profiles = stack_.Profiles();
    return profiles ? profiles->Switching().A2dpAudioDevice() : std::wstring();
}

void PowerHostAdapter::UnSetCurrentPlaybackDevice(const std::wstring& name)
{
    if (qxaudio::CWinMM* audio = Audio())
        audio->UnSetCurrentPlaybackDevice(name);
}

void PowerHostAdapter::UnSetCurrentRecordingDevice(const std::wstring& name)
{
    if (qxaudio::CWinMM* audio = Audio())
        audio->UnSetCurrentRecordingDevice(name);
}

void PowerHostAdapter::SetPlaybackDeviceToNoneBt()
{
    if (qxaudio::CWinMM* audio = Audio())
        audio->SetPlaybackDeviceToNoneBt();
}

std::wstring PowerHostAdapter::GetCurrentRecordDevice()
{
    qxaudio::CWinMM* audio = Audio();
    return audio ? audio->GetCurrentRecordDevice() : std::wstring();
}

bool PowerHostAdapter::FindPlaybackDevice(const std::wstring& name)
{
    qxaudio::CWinMM* audio = Audio();
    return audio && audio->FindPlaybackDevice(name);
}

void PowerHostAdapter::WaitPlaybackDeviceGone(const std::wstring& name)
{
    if (qxaudio::CWinMM* audio = Audio())
        audio->WaitPlaybackDeviceGone(name);
}

bool PowerHostAdapter::HandsfreeConnected() { return qxroles::CQXHandsfree_HF::Unit().QXHF_IsConnected() != 0; }

void PowerHostAdapter::DisconnectHandsfreeAndWait(uint32_t ms)
{
    DisconnectAndWait(qxroles::CQXHandsfree_HF::Unit(), [](qxroles::CQXHandsfree_HF& unit) { unit.QXHF_Disconnect(); }, ms);
}

bool PowerHostAdapter::HeadsetGatewayConnected() { return qxroles::CQXHeadset_AG::Gateway().QXHSG_IsConnected() != 0; }

void PowerHostAdapter::DisconnectHeadsetGatewayAndWait(uint32_t ms)
{
    DisconnectAndWait(qxroles::CQXHeadset_AG::Gateway(), [](qxroles::CQXHeadset_AG& gateway) { gateway.QXHSG_Disconnect(); }, ms);
}

bool PowerHostAdapter::HandsfreeGatewayConnected()
{
    return qxroles::CQXHandsfree_AG::Gateway().QXHFG_IsConnected() != 0;
}

void PowerHostAdapter::DisconnectHandsfreeGatewayAndWait(uint32_t ms)
{
    DisconnectAndWait(qxroles::CQXHandsfree_AG::Gateway(), [](qxroles::CQXHandsfree_AG& gateway) { gateway.QXHFG_Disconnect(); }, ms);
}

void PowerHostAdapter::DisconnectAvrcp() { stack_.Avrcp().Disconnect(); }

void PowerHostAdapter::DisconnectAllDevices() { stack_.Frame().DisconnectAllDevices(); }

void PowerHostAdapter::ClickOutlookPrompt() { stack_.DiscoveryHost().ClickOutlookPrompt(); }
