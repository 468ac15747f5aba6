#pragma once
// The simulated profile manager (request class 0xC, event class 9): a table of profile
// service instances with their configurations, connections and statuses, and the one
// monitor of each opener that receives their events.

#include "bt_pmgr_layout.h"
#include "stack_sim/world.h"

namespace stacksim {

// A profile-manager event (class 9) for a monitor: service id, the monitor's callback and
// context as it registered them, and the event with `code`, `status` and `body`.
BtCoreEventRecord PmgrEventRecord(uint32_t serviceId, uint32_t callback, uint32_t context, uint8_t code,
                                  BtStatus status, const uint8_t* body = nullptr, size_t bodySize = 0);

class ProfileManager : public RequestFamily {
public:
    struct Instance {
        _BtProfileType type = 0;
        uint32_t detach = 0;
        _BtServiceConfig config{};
        BtServiceStatus status{};
        bool enabled = false;
        bool paused = false;
        bool connectedOnce = false;
        _BD_ADDR lastConnect{};
    };

    void Answer(Exchange& x) override;

    Instance* Find(uint32_t serviceId);
    // The id the next instance created with a stack-chosen id gets (ids in use are skipped).
    void SetNextServiceId(uint32_t serviceId) { nextId_ = serviceId; }
    // A remote device connects to the instance (event 3) or leaves it (event 4). The connect
    // event's status is 0, or 27 for a connection that the remote device opened.
    void RemoteConnects(StackWorld& world, uint32_t serviceId, const _BD_ADDR& address, uint16_t serviceClass,
                        BtStatus status = BT_STATUS_SUCCESS);
    void RemoteDisconnects(StackWorld& world, uint32_t serviceId, const _BD_ADDR& address);
    // Audio notices of audio instances, reported as a status event (5).
    void SetStreamWords(StackWorld& world, uint32_t serviceId, uint32_t a, uint32_t b);
    // A PAN peer's addresses, shown in the instance's status.
    void AddPanPeer(uint32_t serviceId, const _BD_ADDR& address, const uint8_t ipv4[4], const uint8_t ipv6[16]);
    // The HCRP server stored print data (event 6, the word 0 when ready).
    void PrintData(StackWorld& world, uint32_t serviceId, uint32_t word);
    // A notice for the media-player plug-in (event 7).
    void PlayerNotice(StackWorld& world, uint32_t serviceId, const uint8_t* data, size_t size);
    // Any event with any body, to every monitor.
    void Raise(StackWorld& world, uint32_t serviceId, uint8_t code, BtStatus status, const uint8_t* body,
               size_t size);

private:
    struct Monitor {
        uint32_t callback;
        uint32_t context;
    };
    void ToMonitors(StackWorld& world, uint32_t serviceId, uint8_t code, BtStatus status, const uint8_t* body,
                    size_t size);
    void ConnectionEvent(StackWorld& world, uint32_t serviceId, uint8_t code, const _BD_ADDR& address,
                         uint16_t serviceClass, BtStatus status = BT_STATUS_SUCCESS);
    // The scenario's devices that connect to this server once it is enabled ("connects-to").
    void OpenConnectionsTo(StackWorld& world, uint32_t serviceId);
    static bool IsAudio(_BtProfileType type);
    static bool IsPan(_BtProfileType type);

    std::map<uint32_t, Instance> instances_;
    std::map<uint32_t, Monitor> monitors_; // by opener
    uint32_t nextId_ = 1;
};

} // namespace stacksim
