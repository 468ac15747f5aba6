#pragma once
// What the family tests share: the simulator with the profile families installed, and the
// check of a request's fields against the simulator's request log.

#include "support/sim_binding.h"

#include "btcoreapi/bt_pmgr.h"
#include "stack_sim/profile_families.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

inline Bytes LE16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
inline Bytes LE32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One export called with its arguments: the opcode it must send and bytes at offsets.
struct LayoutRow {
    const char* name;
    std::function<void()> call;
    uint32_t opcode;
    std::vector<std::pair<size_t, Bytes>> fields;
};

// How a test's service of the simulated profile manager is configured.
struct ServiceSettings {
    bool enabled = true;
    const char* name = "";
    const _BD_ADDR* address = nullptr;  // a client's peer
    uint16_t peerClass = 0;
};

// Makes a service of `type` through BtCoreApi and configures it; call it through
// ASSERT_NO_FATAL_FAILURE where the test cannot go on without it.
inline void MakeService(uint32_t& id, _BtProfileType type, const ServiceSettings& settings = {})
{
    ASSERT_EQ(PMGR_ServiceCreate(&id, type, 1), BT_STATUS_SUCCESS);
    _BtServiceConfig config;
    config.clear();
    config.setU32(_BtServiceConfig::kType, type);
    config.setU32(_BtServiceConfig::kEnabled, settings.enabled ? 1 : 0);
    if (settings.address)
        std::memcpy(config.at(_BtServiceConfig::kRemoteAddress), settings.address->addr, 6);
    std::memcpy(config.at(_BtServiceConfig::kServiceName), settings.name,
                std::min<size_t>(std::strlen(settings.name), _BtServiceConfig::kServiceNameSize - 1));
    if (settings.peerClass)
        config.setU16(_BtServiceConfig::kPeerClass, settings.peerClass);
    ASSERT_EQ(PMGR_SetConfiguration(id, &config), BT_STATUS_SUCCESS);
}

// The scan modes the stack keeps, {while connected, while not connected}: 3 inquiry and page
// scan, 2 page scan only.
inline std::vector<int> AccessibleModes()
{
    uint8_t connected = 0, notConnected = 0;
    BtAccessModeInfo info{};
    BTME_GetAccessibleModeC(&connected, &info);
    BTME_GetAccessibleModeNC(&notConnected, &info);
    return {connected, notConnected};
}

class FamilyTest : public StackTest {
protected:
    explicit FamilyTest(const stacksim::Scenario& scenario = DefaultScenario())
        : StackTest(scenario), families(stacksim::InstallProfileFamilies(sim))
    {
    }

    // Each row sends exactly one request with its opcode and fields.
    void CheckLayouts(const std::vector<LayoutRow>& rows)
    {
        for (const LayoutRow& row : rows) {
            SCOPED_TRACE(row.name);
            sim.ClearRequests();
            row.call();
            const auto log = sim.Requests();
            ASSERT_EQ(log.size(), 1u);
            const BtCoreRequest& sent = log.back().request;
            EXPECT_EQ(sent.opcode(), row.opcode);
            for (const auto& field : row.fields) {
                SCOPED_TRACE("offset " + std::to_string(field.first));
                EXPECT_EQ(Bytes(sent.at(field.first), sent.at(field.first) + field.second.size()), field.second);
            }
        }
    }

    // Runs `change` on the simulated world with the families under the simulator's lock.
    void Act(const std::function<void(stacksim::StackWorld&)>& change) { sim.Act(change); }
    // The audio channel's links forgotten by the stack without an event: a disconnect then
    // finds no link.
    void LoseAudioLinkSilently(stacksim::AudioChannelFamily& family, uint32_t channel)
    {
        Act([&](stacksim::StackWorld&) {
            if (stacksim::AudioChannel* c = family.Find(channel))
                c->serviceLink = c->audioLink = false;
        });
    }

    stacksim::ProfileFamilies families;
};

} // namespace testsupport
