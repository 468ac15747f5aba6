#include "stack_sim/btsnoop.h"

#include <algorithm>

namespace stacksim {
namespace {

enum : uint32_t { kVersion = 1, kDatalinkH4 = 1002, kFlagsCommandSent = 2 };
enum : uint8_t { kH4Command = 0x01 };
// 2000-01-01 in microseconds since year 0, as btsnoop counts.
constexpr uint64_t kStart = 0x00E03AB44A676000ull;

void PutBE32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void PutBE64(std::vector<uint8_t>& out, uint64_t v)
{
    PutBE32(out, uint32_t(v >> 32));
    PutBE32(out, uint32_t(v));
}

} // namespace

std::vector<uint8_t> HciCommandsBtsnoop(const std::vector<HciCommand>& commands)
{
    std::vector<uint8_t> out = {'b', 't', 's', 'n', 'o', 'o', 'p', 0};
    PutBE32(out, kVersion);
    PutBE32(out, kDatalinkH4);
    uint64_t time = kStart;
    for (const HciCommand& c : commands) {
        const size_t length = std::min<size_t>(c.parameters.size(), 255);
        const uint32_t packet = uint32_t(4 + length);
        PutBE32(out, packet);
        PutBE32(out, packet);
        PutBE32(out, kFlagsCommandSent);
        PutBE32(out, 0);
        PutBE64(out, time++);
        out.push_back(kH4Command);
        out.push_back(uint8_t(c.opcode));
        out.push_back(uint8_t(c.opcode >> 8));
        out.push_back(uint8_t(length));
        out.insert(out.end(), c.parameters.begin(), c.parameters.begin() + length);
    }
    return out;
}

} // namespace stacksim
