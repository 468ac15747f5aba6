// The controller side's events (callback thread) and the operation queue.
#include "avrcp/avrcp_profile.h"

#include "btcoreapi/app_debug.h"
#include "byte_layout.h"
#include "roles/profile_manager.h"
#include "seams/clock.h"
#include "text_convert.h"

#include <algorithm>
#include <cstring>

namespace qxavrcp {

namespace {
enum : size_t { EV_ID = AVEV_PARMS, EV_VALUE = AVEV_PARMS + 4 };

// Same pacing as the other metadata requests of the controller.
template <class Call> BtStatus PacedRequest(Call call)
{
    BtStatus status = BT_STATUS_BUSY;
    for (unsigned calls = 0; calls < 20 && status == BT_STATUS_BUSY; ++calls) {
        status = call();
        seams::SleepMs(100);
    }
    return status;
}

bool IsFailure(BtStatus status) { return status != BT_STATUS_SUCCESS && status != BT_STATUS_PENDING; }
} // namespace

void CQXAVRCProfile::OnControllerEvent(const AvrcpEvent& event)
{
    const uint8_t type = event.raw[AVEV_TYPE];
    const BtStatus status = bytes::ReadLE16(event.raw + AVEV_STATUS);
    AppDebugTraceA("Event %d received on AVRCP control channel, status %d\n", int(type), int(status));
    switch (type) {
    case AVRCP_EVENT_CONNECT:
        {
            std::lock_guard<std::mutex> guard(playerLock_);
            std::memset(&player_, 0, sizeof player_);
        }
        SetState(AVRCP_STATE_CONNECTED);
        QueryRemotePlayer();
        RefreshPanel();
        WithPanel([](AvrcpPanelView& panel) { panel.ShowPanel(true); });
        StartNextOperation(false);
        break;
    case AVRCP_EVENT_CONNECT_IND:
        BTAVRCP_ConnectRsp(&controller_, SetState(AVRCP_STATE_ACCEPTING) ? 1 : 0);
        break;
    case AVRCP_EVENT_DISCONNECT:
        {
            std::lock_guard<std::mutex> guard(stateLock_);
            state_ = state_ == AVRCP_STATE_CLOSING ? AVRCP_STATE_IDLE : AVRCP_STATE_REGISTERED;
        }
        WithPanel([](AvrcpPanelView& panel) { panel.ShowPanel(false); });
        StartNextOperation(true);
        break;
    case AVRCP_EVENT_MDA_RESPONSE:
        if (status == BT_STATUS_SUCCESS)
            ProcessMdaRsp(event);
        if (event.raw[AVEV_OPERATION] == AVRCP_MDA_GET_CAPABILITIES) {
            metadataAnswered_ = status == BT_STATUS_SUCCESS;
            if (status == BT_STATUS_SUCCESS) {
                {
                    std::lock_guard<std::mutex> guard(playerLock_);
                    player_.playStatus = AVRCP_PLAY_STOPPED;
                }
                WithPanel([](AvrcpPanelView& panel) { panel.ShowPlayStatus(AVRCP_PLAY_STOPPED); });
            }
        }
        break;
    case AVRCP_EVENT_MDA_NOTIFY: {
        const uint8_t id = event.raw[EV_ID];
        if (id == AVRCP_NOTIFY_PLAY_STATUS) {
            const uint8_t playStatus = event.raw[EV_VALUE];
            {
                std::lock_guard<std::mutex> guard(playerLock_);
                player_.playStatus = playStatus;
            }
            WithPanel([&](AvrcpPanelView& panel) { panel.ShowPlayStatus(playStatus); });
        } else if (id == AVRCP_NOTIFY_PLAY_POSITION) {
            AppDebugTraceA("Player position changed!\n");
            const uint32_t position = bytes::ReadLE32(event.raw + EV_VALUE);
            {
                std::lock_guard<std::mutex> guard(playerLock_);
                player_.position = position;
            }
            WithPanel([&](AvrcpPanelView& panel) { panel.ShowPosition(int32_t(position)); });
        } else if (id == AVRCP_NOTIFY_PLAYER_SETTING) {
            PlayerSettings s{event.raw[EV_VALUE], event.raw[EV_VALUE + 1], event.raw[EV_VALUE + 4],
                             event.raw[EV_VALUE + 3], event.raw[EV_VALUE + 2]};
            {
                std::lock_guard<std::mutex> guard(playerLock_);
                player_.settings = s;
            }
            WithPanel([&](AvrcpPanelView& panel) { panel.ShowPlayerSettings(s.mask, s.repeat, s.shuffle); });
        }
        RegisterNotification(id);
        break;
    }
    default:
        if (type >= AVRCP_EVENT_COMMAND && type <= AVRCP_EVENT_MDA_INFO)
            AppDebugTraceA("AVRCP event %d\n", int(type));
        else
            AppDebugTraceA("Unknown AVRCP Event!\n");
        break;
    }
}

void CQXAVRCProfile::QueryRemotePlayer()
{
    BtStatus s = PacedRequest([&] { return BTAVRCP_CtGetMdaCapabilities(&controller_, 3); });
    if (IsFailure(s))
        AppDebugTraceA("Register %d not successfully, status = %d\n", 3, int(s));
    s = PacedRequest([&] { return BTAVRCP_CtListMdaPlayerSettingAttrs(&controller_); });
    if (IsFailure(s))
        AppDebugTraceA("BTAVRCP_CtListMdaPlayerSettingAttrs() failed %d\n", int(s));
    s = PacedRequest([&] { return BTAVRCP_CtGetMdaPlayStatus(&controller_); });
    if (IsFailure(s))
        AppDebugTraceA("AVRCP_MDA_TRACK_START is registered, and BTAVRCP_CtGetMdaPlayStatus return %d\n", int(s));
    s = PacedRequest([&] { return BTAVRCP_CtGetMdaMediaInfo(&controller_, mediaAttributesMask_); });
    if (IsFailure(s))
        AppDebugTraceA("BTAVRCP_CtGetMdaMediaInfo() failed %d\n", int(s));
}

void CQXAVRCProfile::RefreshPanel()
{
    bool connected = false;
    _BD_ADDR remote{};
    std::wstring title;
    if (host_.ControlStatus(connected, remote) && connected)
        title = host_.DeviceName(remote);
    const RemotePlayerData p = PlayerData();
    const bool answered = MetadataAnswered();
    WithPanel([&](AvrcpPanelView& panel) {
        if (!title.empty())
            panel.SetTitle(title);
        // by position, empty ones too: the panel keeps its texts while hidden, and a new
        // connection's cleared cache must clear the previous remote's track
        for (uint8_t i = 0; i < AVRCP_MEDIA_PLAYING_TIME; ++i)
            panel.ShowMediaText(text::Utf8ToWide(p.attributes[i].text), uint8_t(i + 1));
        panel.ShowPlayStatus(answered ? uint8_t(p.playStatus) : uint8_t(AVRCP_PLAY_PAUSED));
        if (int32_t(p.trackStart) >= 0 && int32_t(p.trackLength) >= 0 && p.trackLength >= p.trackStart)
            panel.SetPositionRange(int32_t(p.trackStart), int32_t(p.trackLength));
        panel.ShowPosition(int32_t(p.position));
        panel.ShowPlayerSettings(p.settings.mask, p.settings.repeat, p.settings.shuffle);
    });
}

void CQXAVRCProfile::ShowAttribute(uint8_t id, const char* textBytes)
{
    const std::wstring wide = text::Utf8ToWide(textBytes);
    WithPanel([&](AvrcpPanelView& panel) { panel.ShowMediaText(wide, id); });
}

void CQXAVRCProfile::ProcessMdaRsp(const AvrcpEvent& event)
{
    const uint8_t operation = event.raw[AVEV_OPERATION];
    AppDebugTraceA("%s ==> \nProcess Mda op <%d>\n", "CQXAVRCProfile::ProcessMdaRsp", int(operation));
    const uint8_t* parms = event.raw + AVEV_PARMS;
    switch (operation) {
    case AVRCP_MDA_GET_CAPABILITIES: {
        if (parms[0] != 3)
            break;
        const uint8_t mask = parms[1];
        static const uint8_t kOrder[][2] = {{0, 1}, {4, 5}, {3, 4}, {1, 2}, {7, 8}};
        for (const auto& o : kOrder)
            if (mask & (1u << o[0]))
                RegisterNotification(o[1]);
        break;
    }
    case AVRCP_MDA_LIST_PLAYER_SETTING_ATTRIBS:
        if (parms[0] != 0)
            BTAVRCP_CtGetMdaPlayerSettingValues(&controller_, parms[0]);
        break;
    case AVRCP_MDA_GET_PLAYER_SETTING_VALUE: {
        const PlayerSettings s{parms[0], parms[1], parms[4], parms[3], parms[2]};
        {
            std::lock_guard<std::mutex> guard(playerLock_);
            player_.settings = s;
        }
        WithPanel([&](AvrcpPanelView& panel) { panel.ShowPlayerSettings(s.mask, s.repeat, s.shuffle); });
        break;
    }
    case AVRCP_MDA_GET_MEDIA_INFO: {
        const size_t count = std::min<size_t>(parms[0], AVEV_MEDIA_ENTRIES_MAX);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* entry = event.raw + AVEV_MEDIA_ENTRIES + i * AVEV_MEDIA_ENTRY_SIZE;
            const uint32_t id = bytes::ReadLE32(entry + AVEV_MEDIA_ENTRY_ATTRIBUTE);
            if (id < AVRCP_MEDIA_TITLE || id > AVRCP_MEDIA_PLAYING_TIME)
                continue;
            size_t length = bytes::ReadLE16(entry + AVEV_MEDIA_ENTRY_LENGTH);
            if (length > AVRCP_MEDIA_TEXT_MAX - 1)
                length = AVRCP_MEDIA_TEXT_MAX - 1;
            char text[AVRCP_MEDIA_TEXT_MAX] = {};
            std::memcpy(text, entry + AVEV_MEDIA_ENTRY_TEXT, length);
            bool changed;
            {
                std::lock_guard<std::mutex> guard(playerLock_);
                RemotePlayerData::Attribute& cached = player_.attributes[id - 1];
                changed = cached.id != id || std::strcmp(cached.text, text) != 0;
                if (changed) {
                    cached.id = uint8_t(id);
                    std::memcpy(cached.text, text, sizeof text);
                }
            }
            if (changed)
                ShowAttribute(uint8_t(id), text);
        }
        break;
    }
    case AVRCP_MDA_GET_PLAY_STATUS: {
        const uint32_t length = bytes::ReadLE32(parms);
        const uint32_t position = bytes::ReadLE32(parms + 4);
        const uint8_t playStatus = parms[8];
        {
            std::lock_guard<std::mutex> guard(playerLock_);
            player_.trackStart = 0;
            player_.trackLength = length;
            player_.position = position;
            player_.playStatus = playStatus;
        }
        WithPanel([&](AvrcpPanelView& panel) {
            panel.ShowPlayStatus(playStatus);
            panel.SetPositionRange(0, int32_t(length));
            panel.ShowPosition(int32_t(position));
        });
        break;
    }
    case AVRCP_MDA_REGISTER_NOTIFY:
        if (parms[0] == AVRCP_NOTIFY_TRACK_START || parms[0] == AVRCP_NOTIFY_TRACK_CHANGED) {
            BtStatus s = PacedRequest([&] { return BTAVRCP_CtGetMdaMediaInfo(&controller_, mediaAttributesMask_); });
            if (IsFailure(s))
                AppDebugTraceA("AVRCP_MDA_TRACK_START is registered, and BTAVRCP_CtGetMdaMediaInfo return %d\n", int(s));
            s = PacedRequest([&] { return BTAVRCP_CtGetMdaPlayStatus(&controller_); });
            if (IsFailure(s))
                AppDebugTraceA("AVRCP_MDA_TRACK_START is registered, and BTAVRCP_CtGetMdaPlayStatus return %d\n", int(s));
        }
        break;
    case AVRCP_MDA_LIST_PLAYER_SETTING_VALUES:
    case AVRCP_MDA_SET_PLAYER_SETTING_VALUE:
    case AVRCP_MDA_GET_PLAYER_SETTING_ATTR_TEXT:
    case AVRCP_MDA_GET_PLAYER_SETTING_VALUE_TEXT:
    case AVRCP_MDA_INFORM_DISP_CHAR_SET:
    case AVRCP_MDA_INFORM_BATT_STATUS:
    case AVRCP_MDA_REQUEST_CONT_RESP:
    case AVRCP_MDA_ABORT_CONT_RESP:
        break;
    default:
        AppDebugTraceA("Unknown PDU ID\n");
        break;
    }
}

BtStatus CQXAVRCProfile::A2dpSnkConnected(const _BD_ADDR& address, bool connect)
{
    std::lock_guard<std::recursive_mutex> guard(queueLock_);
    const bool fire = queue_.empty();
    AppDebugTraceA("~~A2dpSnkConnected, bConnect = %d, bFire = %d!\n", int(connect), int(fire));
    A2dpSinkNotice notice{connect, connect ? address : _BD_ADDR{}};
    queue_.push_back(notice);
    return fire ? DoOperation() : BtStatus(BT_STATUS_SUCCESS);
}

// Runs the notice at the head of the queue; the queue lock is held.
BtStatus CQXAVRCProfile::DoOperation()
{
    _BD_ADDR currentRemote{};
    if (queue_.empty() || !host_.ControlInstance(currentRemote))
        return BT_STATUS_SUCCESS;
    A2dpSinkNotice& notice = queue_.front();
    AppDebugTraceA("~~DoOperation = %d\n", int(notice.connect));
    BtStatus result;
    if (notice.connect) {
        const uint32_t state = State();
        const bool otherDevice = std::memcmp(currentRemote.addr, notice.address.addr, 6) != 0;
        if ((state == AVRCP_STATE_CONNECTED || state == AVRCP_STATE_CONNECTING) && otherDevice) {
            // the other device goes first; its AVRCP_EVENT_DISCONNECT runs this notice again
            result = Disconnect();
            if (!IsFailure(result)) {
                notice.dropping = true;
                AppDebugTraceA("~~DoOperation return success or pending!\n");
                return result;
            }
        }
        result = Connect(notice.address);
    } else {
        host_.SetControlInstanceState(PROFILESTATE_DISCONNECT);
        result = Disconnect();
    }
    if (IsFailure(result)) {
        queue_.pop_front();
        if (!queue_.empty())
            DoOperation();
    } else {
        AppDebugTraceA("~~DoOperation return success or pending!\n");
    }
    return result;
}

void CQXAVRCProfile::StartNextOperation(bool afterDisconnect)
{
    std::lock_guard<std::recursive_mutex> guard(queueLock_);
    if (queue_.empty())
        return;
    AppDebugTraceA("~~StartNextOperation\n");
    if (afterDisconnect && queue_.front().dropping) {
        queue_.front().dropping = false;
        DoOperation();
        return;
    }
    queue_.pop_front();
    if (!queue_.empty()) {
        AppDebugTraceA("~~StartNextOperation: DoOperation\n");
        DoOperation();
    }
}

size_t CQXAVRCProfile::QueuedNotices()
{
    std::lock_guard<std::recursive_mutex> guard(queueLock_);
    return queue_.size();
}

} // namespace qxavrcp
