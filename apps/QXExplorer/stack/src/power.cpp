/*
 * Takes the radio and audio connections down before a suspend, restarts device enumeration after a
 * resume, and resets the playback and recording choice when the session ends, all through the host
 * interface. Suspend works in a fixed order, from scanning through audio and profiles to the
 * devices themselves. It leaves holdEvent_ set when it made a hold event, which tells Resume that
 * there is one to close.
 */
#include "stack/power.h"

#include "roles/role_log.h"
#include "seams/clock.h"

namespace {
constexpr uint16_t kPowerScanEnable = 0x0C1A;
constexpr uint16_t kHoldFirmware = 0xFC1C;
constexpr uint16_t kPrebootSwitch = 0xFCFE;
constexpr uint32_t kWaitMs = 10000;
} // namespace

// A value that cannot be read counts as 0, so holding the firmware needs a non-zero setting.
uint32_t ReadEnableHoldonFW(PowerHost& host)
{
    uint32_t value = 0;
    return host.ReadProductValue(L"EnableHoldonFW", value) && value != 0 ? 1 : 0;
}

intptr_t CPowerHandling::QuerySuspend()
{
    if (host_.SyncRunning())
        host_.ClickOutlookPrompt();
    return 1;
}

intptr_t CPowerHandling::Suspend()
{
    // Scanning goes off first, so that no new link comes in while the existing ones are taken
    // down.
    host_.SendHci(kPowerScanEnable, 0);
    if (ReadEnableHoldonFW(host_)) {
        host_.CreateHoldEvent();
        holdEvent_ = true;
        host_.SendHci(kHoldFirmware, 0);
    }
    suspending_ = true;
    host_.StopProfileEnable();
    host_.StopReenumeration();

    // Fetched once and kept, since the wait further down needs the same name after the device has
    // been unset.
    const std::wstring playback = host_.RememberedPlaybackDevice();
    if (!playback.empty())
        host_.UnSetCurrentPlaybackDevice(playback);
    for (uint32_t type : {12u, 13u}) {
        const std::wstring name = host_.ServerResourceName(type);
        if (!name.empty()) {
            host_.UnSetCurrentPlaybackDevice(name);
            host_.UnSetCurrentRecordingDevice(name);
        }
    }
    if (host_.Offers(0x111E) && host_.HandsfreeConnected())
        host_.DisconnectHandsfreeAndWait(kWaitMs);
    // The hands-free gateway is asked about only when no headset gateway is connected, so at most
    // one of these two disconnects is waited for.
    if (host_.HeadsetGatewayConnected())
        host_.DisconnectHeadsetGatewayAndWait(kWaitMs);
    else if (host_.HandsfreeGatewayConnected())
        host_.DisconnectHandsfreeGatewayAndWait(kWaitMs);

    host_.DisconnectProfile(0, 0);
    host_.DisconnectAvrcp();
    host_.DisconnectProfile(6, 0);
    host_.DisconnectProfile(4, 1);
    host_.DisconnectProfile(5, 1);

    if (!playback.empty() && host_.FindPlaybackDevice(playback))
        host_.WaitPlaybackDeviceGone(playback);
    if (host_.InquiryRunning()) {
        host_.CancelInquiry();
        seams::SleepMs(2000);
    }
    host_.DisconnectAllDevices();
    for (uint32_t type : {12u, 13u, 1u, 2u, 3u, 16u, 15u})
        host_.DisableProfile(type);
    seams::SleepMs(1000);
    if (host_.PrebootSwitch())
        host_.SendHci(kPrebootSwitch, 1);
    return 1;
}

intptr_t CPowerHandling::Resume()
{
    suspending_ = false;
    if (host_.ReenumerationRunning())
        return 1;
    host_.StartReenumeration();
    if (holdEvent_) {
        host_.CloseHoldEvent();
        holdEvent_ = false;
    }
    return 1;
}

void CPowerHandling::EndSession()
{
    host_.SetPlaybackDeviceToNoneBt();
    host_.UnSetCurrentRecordingDevice(host_.GetCurrentRecordDevice());
    if (host_.PrebootSwitch())
        host_.SendHci(kPrebootSwitch, 1);
}
