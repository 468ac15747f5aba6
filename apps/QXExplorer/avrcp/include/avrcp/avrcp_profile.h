#pragma once
// The AV remote control role, both sides. Target (0x110C): the media-player plug-in's packets
// are forwarded to the stack, which answers the remote's metadata questions from them.
// Controller (0x110E): the PC controls a phone that streams into it over A2DP; the channel
// connects and disconnects in step with the A2DP sink connections through an operation queue,
// reads the phone's player and drives the panel. Callbacks run on BtCoreApi's callback thread.

#include "btcoreapi/bt_avrcp.h"
#include "metadata_packet.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace qxavrcp {

// What the role shows on the panel. Called from the callback thread: an implementation on a
// window posts copies to its own thread and never waits for it.
class AvrcpPanelView {
public:
    virtual ~AvrcpPanelView() = default;
    virtual void ShowPanel(bool show) = 0;
    virtual void SetTitle(const std::wstring& title) = 0;
    virtual void ShowPlayStatus(uint8_t status) = 0;
    virtual void ShowMediaText(const std::wstring& text, uint8_t attribute) = 0;
    virtual void SetPositionRange(int32_t start, int32_t end) = 0;
    virtual void ShowPosition(int32_t position) = 0;
    virtual void ShowPlayerSettings(uint8_t mask, uint8_t repeat, uint8_t shuffle) = 0;
};

// What the role needs of the profile manager, the document and the panel's maker.
class AvrcpHost {
public:
    virtual ~AvrcpHost() = default;
    // The AV remote control service instance (type 22) and its current remote address; false
    // without one.
    virtual bool ControlInstance(_BD_ADDR& currentRemote) = 0;
    virtual void SetControlInstanceState(uint32_t state) = 0;
    // The type-22 server's status: false when it cannot be read.
    virtual bool ControlStatus(bool& connected, _BD_ADDR& remote) = 0;
    // The device's name as the document knows it.
    virtual std::wstring DeviceName(const _BD_ADDR& address) = 0;
    // A new hidden panel; null when none can be made.
    virtual std::unique_ptr<AvrcpPanelView> CreatePanel() = 0;
};

enum AvrcpState : uint32_t {
    AVRCP_STATE_IDLE = 0,
    AVRCP_STATE_CLOSING = 1,
    AVRCP_STATE_REGISTERED = 2,
    AVRCP_STATE_CONNECTING = 3,
    AVRCP_STATE_ACCEPTING = 4,
    AVRCP_STATE_CONNECTED = 5,
    AVRCP_STATE_DISCONNECTING = 6,
};

// A connect or disconnect of the A2DP sink, waiting its turn.
struct A2dpSinkNotice {
    bool connect;
    _BD_ADDR address;
    bool dropping = false;  // a connect waiting for another device's disconnection
};

// Player settings in AVRCP 1.3 values; mask bit 0 equalizer, 1 repeat, 2 shuffle, 3 scan.
struct PlayerSettings {
    uint8_t mask, equalizer, scan, shuffle, repeat;
};

// The remote player as last reported; cleared at every controller connection.
struct RemotePlayerData {
    struct Attribute {
        uint8_t id;
        char text[128];
    } attributes[7];
    PlayerSettings settings;
    uint32_t playStatus;
    uint32_t position;
    uint32_t trackStart;
    uint32_t trackLength;
};

class CQXAVRCProfile {
public:
    explicit CQXAVRCProfile(AvrcpHost& host);
    ~CQXAVRCProfile();
    CQXAVRCProfile(const CQXAVRCProfile&) = delete;
    CQXAVRCProfile& operator=(const CQXAVRCProfile&) = delete;

    void RegisterControlChannel();
    void Uninitialize();
    BtStatus Connect(const _BD_ADDR& address);
    BtStatus Disconnect();
    // The controller's link if it is with `address`; another device's is left (failed).
    BtStatus Disconnect(const _BD_ADDR& address);
    int BindUserChannel();
    int UnbindUserChannel();
    bool SetState(uint32_t state);
    uint32_t State();

    // The plug-in's packet as the main window received it (at most 1712 bytes are kept).
    void StorePlayerData(const uint8_t* data, size_t length);
    int SetTgInformation();
    BtStatus A2dpSnkConnected(const _BD_ADDR& address, bool connect);
    // Sends the first setting whose bit is set (none set: attribute 0, value 0).
    int SetPlayerSetting(const PlayerSettings& settings);
    // A pass-through key, pressed then released, to the remote player.
    void SendPanelKey(uint16_t key);
    BtStatus SetPanelKey(uint16_t key, bool pressed);
    BtStatus RegisterNotification(uint8_t event);

    // Whether the remote answered the capabilities request; one flag for the program.
    static bool MetadataAnswered();
    size_t QueuedNotices();
    AvrcpChannel* ControllerChannel() { return &controller_; }
    AvrcpChannel* TargetChannel() { return &target_; }
    RemotePlayerData PlayerData();

    static void QXAVRCPCallback(AvrcpChannel* channel, AvrcpEvent* event);

private:
    void OnControllerEvent(const AvrcpEvent& event);
    void QueryRemotePlayer();
    void RefreshPanel();
    void ProcessMdaRsp(const AvrcpEvent& event);
    void ShowAttribute(uint8_t id, const char* text);
    BtStatus DoOperation();
    void StartNextOperation(bool afterDisconnect);
    template <class Panel> void WithPanel(Panel&& call);

    static std::atomic<bool> metadataAnswered_;
    AvrcpHost& host_;
    AvrcpChannel target_{};
    bool userChannelBound_ = false;
    MetadataPacket playerData_{};
    size_t playerDataLength_ = 0;
    uint8_t eventMask_ = 0x97;
    uint8_t playerSettingsMask_ = 0x0F;
    uint8_t mediaAttributesMask_ = 0x7F;
    AvrcpChannel controller_{};
    RemotePlayerData player_{};
    std::mutex playerLock_;          // the player block: callback thread against the GUI's reads
    std::unique_ptr<AvrcpPanelView> panel_;
    std::mutex panelLock_;           // the panel's lifetime against the callback thread's calls
    uint32_t state_ = AVRCP_STATE_IDLE;
    std::mutex stateLock_;
    std::recursive_mutex queueLock_; // DoOperation may start the next notice itself
    std::list<A2dpSinkNotice> queue_;
};

} // namespace qxavrcp
