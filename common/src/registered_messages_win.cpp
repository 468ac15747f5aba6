// Registers the table once per process: the first call of Number, which the globals below
// make during static initialisation, registers every row in the table's order.
#include "registered_messages.h"

#include <windows.h>

#include <array>

namespace regmsg {
namespace {

using Numbers = std::array<uint32_t, kMessageCount>;

const Numbers& Registered()
{
    static const Numbers numbers = [] {
        Numbers n{};
        for (int i = 0; i < kMessageCount; ++i)
            n[i] = RegisterWindowMessageW(RegistrationString(kMessages[i].name, kMessages[i].group).c_str());
        return n;
    }();
    return numbers;
}

} // namespace

uint32_t Number(Id id) { return Registered()[size_t(id)]; }

bool FindByNumber(uint32_t number, Id* id)
{
    const Numbers& numbers = Registered();
    for (int i = 0; number != 0 && i < kMessageCount; ++i)
        if (numbers[i] == number) {
            *id = Id(i);
            return true;
        }
    return false;
}

} // namespace regmsg

#define VLT_DEFINE_REGISTERED_MESSAGE(name, group, marks) const uint32_t name = regmsg::Number(regmsg::Id::name);
VLT_REGISTERED_MESSAGES(VLT_DEFINE_REGISTERED_MESSAGE)
#undef VLT_DEFINE_REGISTERED_MESSAGE
