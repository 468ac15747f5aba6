/*
 * Hands out the device environment in use: the installed one, or the system's own while none is
 * installed.
 */
#include "devenv/device_env.h"

#include <atomic>

namespace devenv {

DeviceEnvironment& SystemEnvironment();

namespace {
std::atomic<DeviceEnvironment*> installed{nullptr};
} // namespace

DeviceEnvironment& Environment()
{
    DeviceEnvironment* environment = installed.load();
    return environment ? *environment : SystemEnvironment();
}

// The pointer is borrowed, and null brings the system environment back.
void InstallEnvironment(DeviceEnvironment* environment) { installed.store(environment); }

} // namespace devenv
