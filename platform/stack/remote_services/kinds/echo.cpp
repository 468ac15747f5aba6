// "echo": a serial service that sends back whatever it receives; no argument.

#include "stack_sim/remote_services.h"

namespace stacksim::kinds {

namespace {
const char* CheckEcho(std::string_view argument) { return argument.empty() ? nullptr : "takes no argument"; }
std::shared_ptr<RemoteRfcommService> MakeEcho(const ServiceSite&) { return std::make_shared<EchoService>(); }
} // namespace

const RemoteServiceKind& echo()
{
    static const RemoteServiceKind kind{"echo", CheckEcho, MakeEcho};
    return kind;
}

} // namespace stacksim::kinds
