#pragma once
// The simulated security manager (request class 3, event class 2): stored device records
// with link keys and trust, the pairing and authorisation handlers, PIN and numeric
// pairing with the scenario's devices.

#include "bt_sec_layout.h"
#include "stack_sim/world.h"

#include <array>
#include <set>

namespace stacksim {

// A security event for `handler` about `device` (data word 0 is the device's handle).
BtCoreEventRecord SecurityEvent(BtEventType type, BtErrorCode error, uint32_t handler, const DeviceState* device);

class SecurityManager : public RequestFamily {
public:
    void Answer(Exchange& x) override;

    // The remote device starts pairing: a PIN request, or a numeric confirmation when it
    // uses simple pairing.
    void RemoteRequestsPairing(StackWorld& world, const _BD_ADDR& address);
    // The remote device asks for a service: an authorisation request with the class in data
    // bytes 4 and 5.
    void RemoteRequestsAuthorization(StackWorld& world, const _BD_ADDR& address, uint16_t serviceClass);
    void UseSimplePairing(const _BD_ADDR& address, uint32_t numericValue);
    // Pairings with the device are simple pairing's "just works": they complete at once with an
    // unauthenticated key, asking nobody for a PIN or a number.
    void UseJustWorks(const _BD_ADDR& address) { justWorks_.insert(KeyOf(address.addr)); }
    // Pairings with the device end with the key in the event but store no record.
    void PairWithoutRecord(const _BD_ADDR& address) { withoutRecord_.insert(KeyOf(address.addr)); }

    bool HasRecord(const _BD_ADDR& address) const;
    bool IsTrusted(const _BD_ADDR& address) const;

private:
    using Key = std::array<uint8_t, 6>;
    struct Registration {
        uint32_t opener = 0;
        uint32_t handler = 0;
    };
    struct PendingPairing {
        bool simple = false;
        bool local = false;       // started by BTSEC_AuthenticateLink
        uint32_t numeric = 0;
    };

    static Key KeyOf(const uint8_t* address);
    void StartPairing(StackWorld& world, DeviceState& device, bool local);
    void FinishPairing(StackWorld& world, DeviceState& device, BtErrorCode error, uint8_t keyType, bool trusted = false);
    void ToHandler(StackWorld& world, const Registration& to, BtCoreEventRecord record);
    BtDeviceRecord* Find(const uint8_t* address);

    Registration pairingHandler_;
    Registration authorizeHandler_;
    std::vector<BtDeviceRecord> records_;
    std::map<Key, PendingPairing> pairings_;
    std::map<Key, uint32_t> simplePairing_;
    std::set<Key> withoutRecord_;
    std::set<Key> justWorks_;
    std::vector<Key> authorizing_;
    uint8_t authRequirements_ = 0;
    uint8_t simplePairingMode_ = 1;
    uint8_t bondingMode_ = 2;
    uint8_t ioCapabilities_ = 1;
    bool securityMode3_ = false;
};

} // namespace stacksim
