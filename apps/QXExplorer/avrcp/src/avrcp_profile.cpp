#include "avrcp/avrcp_profile.h"

#include "btcoreapi/app_debug.h"
#include "byte_layout.h"
#include "cookie_table.h"
#include "roles/callback_gate.h"
#include "seams/clock.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace qxavrcp {

namespace {
constexpr uint16_t kTargetClass = 0x110C;
constexpr uint16_t kControllerClass = 0x110E;
constexpr unsigned kBusyCalls = 20;
constexpr uint32_t kBusyPauseMs = 100;

// A metadata request, called again while the stack is busy; each call is followed by a pause
// so that the stack gets through its earlier requests.
template <class Call> BtStatus PacedWhileBusy(Call call)
{
    BtStatus status = BT_STATUS_BUSY;
    for (unsigned calls = 0; calls < kBusyCalls && status == BT_STATUS_BUSY; ++calls) {
        status = call();
        seams::SleepMs(kBusyPauseMs);
    }
    return status;
}

bool Failed(BtStatus status) { return status != BT_STATUS_SUCCESS && status != BT_STATUS_PENDING; }

std::string Hex(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}
} // namespace

CQXAVRCProfile::CQXAVRCProfile(AvrcpHost& host) : host_(host)
{
    target_.serviceClass = kTargetClass;
    controller_.serviceClass = kControllerClass;
    qxroles::RoleChannels().Open(&controller_, this);
}

CQXAVRCProfile::~CQXAVRCProfile()
{
    // Nothing new is delivered, a callback already inside leaves before the object goes, and
    // an event still on its way finds no channel behind its cookie.
    BTAVRCP_Deregister(&controller_);
    qxroles::RoleChannels().Close(&controller_);
    cookies::Release(&controller_);
    {
        std::lock_guard<std::mutex> guard(panelLock_);
        panel_.reset();
    }
    std::lock_guard<std::recursive_mutex> guard(queueLock_);
    queue_.clear();
}

std::atomic<bool> CQXAVRCProfile::metadataAnswered_{false};

bool CQXAVRCProfile::MetadataAnswered() { return metadataAnswered_; }

template <class Panel> void CQXAVRCProfile::WithPanel(Panel&& call)
{
    std::lock_guard<std::mutex> guard(panelLock_);
    if (panel_)
        call(*panel_);
}

bool CQXAVRCProfile::SetState(uint32_t state)
{
    std::lock_guard<std::mutex> guard(stateLock_);
    AppDebugTraceA("%s (Enter) old state %d, new state %d\n", "CQXAVRCProfile::SetState", int(state_), int(state));
    bool allowed;
    switch (state) {
    case AVRCP_STATE_CONNECTING:
    case AVRCP_STATE_ACCEPTING:
        allowed = state_ == AVRCP_STATE_REGISTERED;
        break;
    case AVRCP_STATE_DISCONNECTING:
        allowed = state_ >= AVRCP_STATE_CONNECTING && state_ <= AVRCP_STATE_CONNECTED;
        break;
    default:
        allowed = state <= AVRCP_STATE_DISCONNECTING;
        break;
    }
    if (allowed)
        state_ = state;
    AppDebugTraceA("%s(Line %d) (Leave) \n", "CQXAVRCProfile::SetState", __LINE__);
    return allowed;
}

uint32_t CQXAVRCProfile::State()
{
    std::lock_guard<std::mutex> guard(stateLock_);
    return state_;
}

void CQXAVRCProfile::RegisterControlChannel()
{
    if (BTAVRCP_Register(&controller_, &CQXAVRCProfile::QXAVRCPCallback, kControllerClass) == BT_STATUS_SUCCESS)
        AppDebugTraceA("Register AVRCP control channel 0x%s\n", Hex(&controller_).c_str());
    SetState(AVRCP_STATE_REGISTERED);
    std::unique_ptr<AvrcpPanelView> fresh = host_.CreatePanel();
    if (fresh)
        fresh->ShowPanel(false);
    std::lock_guard<std::mutex> guard(panelLock_);
    panel_ = std::move(fresh);
}

void CQXAVRCProfile::Uninitialize()
{
    uint32_t was;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        was = state_;
        if (was == AVRCP_STATE_IDLE)
            ;
        else if (was <= AVRCP_STATE_REGISTERED || was > AVRCP_STATE_DISCONNECTING)
            state_ = AVRCP_STATE_IDLE;
        else
            state_ = AVRCP_STATE_CLOSING;
    }
    if (was == AVRCP_STATE_CLOSING || was == AVRCP_STATE_REGISTERED) {
        BTAVRCP_Deregister(&controller_);
    } else if (was >= AVRCP_STATE_CONNECTING && was <= AVRCP_STATE_DISCONNECTING) {
        if (BTAVRCP_Disconnect(&controller_) != BT_STATUS_PENDING)
            SetState(AVRCP_STATE_IDLE);
    }
    {
        std::lock_guard<std::mutex> guard(panelLock_);
        panel_.reset();
    }
    std::lock_guard<std::recursive_mutex> guard(queueLock_);
    queue_.clear();
}

BtStatus CQXAVRCProfile::Connect(const _BD_ADDR& address)
{
    if (!SetState(AVRCP_STATE_CONNECTING)) {
        AppDebugTraceA("Out-going connection can't be initialized!\n");
        return BT_STATUS_FAILED;
    }
    const BtStatus status = BTAVRCP_Connect(&controller_, &address);
    // a request refused at once brings no event: without this the state would stay connecting
    if (Failed(status))
        SetState(AVRCP_STATE_REGISTERED);
    return status;
}

BtStatus CQXAVRCProfile::Disconnect()
{
    const uint32_t before = State();
    if (!SetState(AVRCP_STATE_DISCONNECTING))
        return BT_STATUS_FAILED;
    const BtStatus status = BTAVRCP_Disconnect(&controller_);
    // refused at once: the connection stays as it was
    if (Failed(status))
        SetState(before);
    return status;
}

BtStatus CQXAVRCProfile::Disconnect(const _BD_ADDR& address)
{
    // the controller serves one remote at a time: a disconnect asked for another device is not
    // this link's
    _BD_ADDR current{};
    if (!host_.ControlInstance(current) || std::memcmp(current.addr, address.addr, 6) != 0)
        return BT_STATUS_FAILED;
    return Disconnect();
}

int CQXAVRCProfile::BindUserChannel()
{
    if (userChannelBound_) {
        AppDebugTraceA("User channel has already been bind to stack, nothing happen!\n");
        return 1;
    }
    if (BTAVRCP_TgBindUserChannel(&target_, kTargetClass) != BT_STATUS_SUCCESS)
        return 0;
    AppDebugTraceA("User channel is bind to stack successfully!\n");
    userChannelBound_ = true;
    BTAVRCP_TgSetMdaEventMask(&target_, eventMask_);
    BTAVRCP_TgSetMdaPlayerSettingsMask(&target_, playerSettingsMask_);
    BTAVRCP_TgSetMdaMediaAttributesMask(&target_, mediaAttributesMask_);
    return 1;
}

int CQXAVRCProfile::UnbindUserChannel()
{
    if (!userChannelBound_) {
        AppDebugTraceA("Error! User channel has not been unbind yet!\n");
        return 0;
    }
    AppDebugTraceA("User channel has been unbind successfully!\n");
    userChannelBound_ = false;
    return 1;
}

void CQXAVRCProfile::StorePlayerData(const uint8_t* data, size_t length)
{
    const size_t kept = length < sizeof playerData_ ? length : sizeof playerData_;
    std::memset(&playerData_, 0, sizeof playerData_);
    if (data)
        std::memcpy(&playerData_, data, kept);
    playerDataLength_ = data ? kept : 0;
}

int CQXAVRCProfile::SetTgInformation()
{
    AppDebugTraceA("%s: Enter Setting information function ==>\n", "SetTgInformation");
    auto* bytes = reinterpret_cast<uint8_t*>(&playerData_);
    const uint32_t command = playerDataLength_ >= 4 ? bytes::ReadLE32(bytes) : 0;
    if (command >> 16 != BTREQ_AVRCP) {
        AppDebugTraceA("Invalid AVRCP data from player!\n");
        return 0;
    }
    if (!CheckMetadataPacket(bytes, playerDataLength_)) {
        AppDebugTraceA("Invalid AVRCP data from player!\n");
        return 0;
    }
    if (!userChannelBound_) {
        AppDebugTraceA("The channel has not been bind yet.!\n");
        if (!BindUserChannel())
            return 0;
    }
    if (command < AVRCP_CMD_TG_MDA_EVENT_MASK || command > AVRCP_CMD_TG_GET_CHAR_SET) {
        AppDebugTraceA("Unknown command from player!\n");
        return 1;
    }
    const uint32_t length = playerDataLength_ > MDP_BODY ? uint32_t(playerDataLength_ - MDP_BODY) : 0;
    BtStatus status = BT_STATUS_BUSY;
    for (unsigned calls = 0; calls < kBusyCalls; ++calls) {
        if (calls)
            seams::SleepMs(kBusyPauseMs);
        status = BTAVRCP_PluginDataPassby(&target_, command, length ? bytes + MDP_BODY : nullptr, length);
        if (status != BT_STATUS_BUSY)
            break;
    }
    if (!Failed(status))
        return 1;
    AppDebugTraceA("SetTgInformation failed, %d\n", int(status));
    return 0;
}

void CQXAVRCProfile::SendPanelKey(uint16_t key)
{
    SetPanelKey(key, true);
    SetPanelKey(key, false);
}

BtStatus CQXAVRCProfile::SetPanelKey(uint16_t key, bool pressed)
{
    return BTAVRCP_SetPanelKey(&controller_, key, pressed ? 1 : 0);
}

int CQXAVRCProfile::SetPlayerSetting(const PlayerSettings& settings)
{
    uint8_t pair[2] = {0, 0};
    const struct {
        uint8_t bit, attribute, value;
    } order[] = {{0x01, 1, settings.equalizer}, {0x02, 2, settings.repeat}, {0x04, 3, settings.shuffle},
                 {0x08, 4, settings.scan}};
    for (const auto& o : order) {
        if (settings.mask & o.bit) {
            pair[0] = o.attribute;
            pair[1] = o.value;
            break;
        }
    }
    const BtStatus status = PacedWhileBusy([&] { return BTAVRCP_CtSetMdaPlayerSettingValues(&controller_, 1, pair); });
    if (Failed(status))
        AppDebugTraceA("BTAVRCP_CtSetMdaPlayerSettingValues return %d\n", int(status));
    return 1;
}

BtStatus CQXAVRCProfile::RegisterNotification(uint8_t event)
{
    AppDebugTraceA("%s ==> %d\n", "CQXAVRCProfile::RegisterNotification", int(event));
    if (event < AVRCP_NOTIFY_PLAY_STATUS || event > AVRCP_NOTIFY_PLAYER_SETTING) {
        AppDebugTraceA("%s <== Invalid ID.\n", "CQXAVRCProfile::RegisterNotification");
        AppDebugTraceA("Register %d not successfully, status = %d\n", int(event), int(BT_STATUS_BUSY));
        return BT_STATUS_BUSY;
    }
    const uint32_t interval = event == AVRCP_NOTIFY_PLAY_POSITION ? 1 : 0;
    const BtStatus status =
        PacedWhileBusy([&] { return BTAVRCP_CtRegisterMdaNotification(&controller_, event, interval); });
    if (Failed(status))
        AppDebugTraceA("Register %d not successfully, status = %d\n", int(event), int(status));
    AppDebugTraceA("%s <== %d\n", "CQXAVRCProfile::RegisterNotification", int(status));
    return status;
}

RemotePlayerData CQXAVRCProfile::PlayerData()
{
    std::lock_guard<std::mutex> guard(playerLock_);
    return player_;
}

void CQXAVRCProfile::QXAVRCPCallback(AvrcpChannel* channel, AvrcpEvent* event)
{
    AppDebugTraceA("Enter %s ==>\n", "QXAVRCPCallback");
    qxroles::CallbackGate::Pass pass(qxroles::RoleChannels(), channel);
    if (!pass || !event)
        AppDebugTraceA("Unknown AVRCP control channel!\n");
    else
        static_cast<CQXAVRCProfile*>(pass.Object())->OnControllerEvent(*event);
    AppDebugTraceA("Leave %s <==\n", "QXAVRCPCallback");
}

} // namespace qxavrcp
