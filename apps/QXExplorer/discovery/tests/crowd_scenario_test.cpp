// The benchmark's generated scenario: the simulator reads it as it is meant.
#include "crowd_scenario.h"

#include "stack_sim/scenario.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Whether a text is well-formed UTF-8 (no cut character) and holds a character beyond ASCII.
bool WellFormedUtf8(const std::string& text, bool& wide)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (!length || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        wide = wide || length > 1;
        i += length;
    }
    return true;
}

TEST(CrowdScenario, ThousandDevicesOfEveryMajorClassWithNamesUpTo200Bytes)
{
    const auto devices = qxbench::CrowdDevices(1000);
    for (bool extended : {true, false}) {
        stacksim::Scenario scenario;
        std::string error;
        ASSERT_TRUE(stacksim::ParseScenario(qxbench::CrowdScenarioText(devices, extended), scenario, error)) << error;
        EXPECT_EQ(scenario.radio.extendedInquiry, extended);
        ASSERT_EQ(scenario.devices.size(), 1000u);
        std::set<std::string> addresses;
        std::set<unsigned> majors;
        size_t unnamed = 0, wide = 0, longest = 0;
        for (size_t i = 0; i < devices.size(); ++i) {
            const auto& read = scenario.devices[i];
            // the simulator reads back exactly what the bench compares with
            EXPECT_EQ(read.name, devices[i].name) << i;
            EXPECT_EQ(read.classOfDevice, devices[i].classOfDevice) << i;
            EXPECT_TRUE(read.discoverable);
            addresses.insert(stacksim::AddressText(read.address));
            majors.insert(read.classOfDevice >> 8 & 0x1F);
            bool beyondAscii = false;
            EXPECT_TRUE(WellFormedUtf8(read.name, beyondAscii)) << i;
            EXPECT_LE(read.name.size(), 200u);
            longest = std::max(longest, read.name.size());
            unnamed += read.name.empty();
            wide += beyondAscii;
        }
        EXPECT_EQ(addresses.size(), 1000u);
        EXPECT_EQ(majors, (std::set<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x1F}));
        EXPECT_GE(longest, 195u);
        EXPECT_GT(unnamed, 0u);
        EXPECT_GT(wide, 100u);
    }
}

} // namespace
