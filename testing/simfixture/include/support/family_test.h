#pragma once
// What the family tests share: the simulator with the profile families installed, and the
// check of a request's fields against the simulator's request log.

#include "support/sim_binding.h"

#include "stack_sim/profile_families.h"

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

    stacksim::ProfileFamilies families;
};

} // namespace testsupport
