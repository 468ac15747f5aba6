#pragma once
// The simulated SDP layer (request class 7, event class 8): local service records, and one
// service database per simulated device that answers Service Search Attribute requests in
// fragments joined by continuation states.

#include "bt_sdp_layout.h"
#include "stack_sim/sdp_elements.h"
#include "stack_sim/world.h"

#include <array>

namespace stacksim {

// An SDP result (event class 8) with its result code, fragment and continuation state.
BtCoreEventRecord SdpResultEvent(uint16_t result, const uint8_t* bytes, size_t count, const uint8_t* contState,
                                 uint8_t contLength, uint32_t callback);

class SdpServer : public RequestFamily {
public:
    // attribute id -> the attribute's data element
    using Record = std::map<uint16_t, sdp::Bytes>;

    void Answer(Exchange& x) override;

    // The device's database; made from its scenario services the first time it is asked.
    std::vector<Record>& Database(StackWorld& world, const DeviceState& device);
    // The RFCOMM server channel of the device's record for a service class; 0 when none.
    uint8_t RfcommChannel(StackWorld& world, const DeviceState& device, uint16_t serviceClass);
    // A record with a service class, a name and, for RFCOMM services, a server channel.
    static Record ServiceRecord(uint32_t handle, uint16_t serviceClass, const std::string& name, uint8_t channel);
    // Largest number of attribute bytes in one answer (at most what an event holds).
    void SetFragmentSize(size_t bytes) { fragmentSize_ = bytes; }
    // Queries of this device answer with `result` (71 query error, 72 query failed) from now on.
    void FailQueries(const _BD_ADDR& address, uint16_t result);

    bool KeptAlive(const _BD_ADDR& address) const;
    const std::map<uint32_t, Record>& LocalRecords() const { return local_; }

    // A local record for an RFCOMM server channel of the PC (the RFCOMM layer's simple service
    // record), committed at once; its handle.
    uint32_t AddLocalRecord(uint16_t serviceClass, const std::string& name, uint8_t channel);
    void RemoveLocalRecord(uint32_t handle);
    // The server channel of the first committed local record of a service class; 0 when none.
    uint8_t LocalRfcommChannel(uint16_t serviceClass) const;

private:
    using Key = std::array<uint8_t, 6>;
    static Key KeyOf(const uint8_t* address);
    // The RFCOMM server channel a record of the service class names; 0 when it is not one.
    static uint8_t ChannelOf(const Record& record, uint16_t serviceClass);
    bool Respond(const sdp::Bytes& parms, const std::vector<Record>& database, sdp::Bytes& response) const;

    std::map<Key, std::vector<Record>> remote_;
    std::map<Key, uint16_t> failing_;
    std::map<Key, bool> keepAlive_;
    std::map<uint32_t, Record> local_;
    std::map<uint32_t, bool> committed_;
    uint32_t nextHandle_ = 0x10000;
    size_t fragmentSize_ = SDPEV_FRAGMENT_MAX;
};

} // namespace stacksim
