#pragma once
// The HCI commands the simulated radio received as a btsnoop capture (HCI UART framing), for
// tools that decode HCI such as tshark.

#include "stack_sim/world.h"

#include <cstdint>
#include <vector>

namespace stacksim {

// A btsnoop file: version 1, datalink 1002 (H4), one sent command record per command, one
// microsecond apart from 2000-01-01.
std::vector<uint8_t> HciCommandsBtsnoop(const std::vector<HciCommand>& commands);

} // namespace stacksim
