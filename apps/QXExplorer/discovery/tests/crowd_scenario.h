#pragma once
// A generated scenario for the simulated stack: a radio and N remote devices of every major
// class, named in UTF-8 from 0 to 200 bytes (some not ASCII), for measuring a discovery.

#include <cstddef>
#include <string>
#include <vector>

namespace qxbench {

struct CrowdDevice {
    std::string address; // "XX:XX:XX:XX:XX:XX"
    std::string name;    // UTF-8; empty: the device has no name
    unsigned classOfDevice = 0;
};

// N devices, the same for the same N; extendedInquiry false gives a radio without the feature,
// so that every name is asked for.
std::vector<CrowdDevice> CrowdDevices(size_t count);
std::string CrowdScenarioText(const std::vector<CrowdDevice>& devices, bool extendedInquiry);

} // namespace qxbench
