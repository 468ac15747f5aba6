#include "power_host_adapter.h"

#include "frame_stack.h"
#include "main_frame.h"
#include "roles/bt_management.h"
#include "roles/profile_manager.h"

namespace {

const wchar_t kHoldEventName[] = L"Global\\947D9ADFx83CBx48C3x82C9xA0178BB136BE";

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
