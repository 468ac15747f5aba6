// The adapter of the stack stand-in: present while BtStackService.exe serves its pipe.
#include "devenv/stand_in.h"

#include "seams/clock.h"

#include <windows.h>
#include <dbt.h>

#include <algorithm>

namespace devenv {
namespace {

// Whether a server has the pipe: an instance waits for a client, or all of them are busy.
bool PipeServed(const std::wstring& pipe)
{
    // The timeout is 1 millisecond because 0 would select the server's default wait instead of no
    // wait.
    if (WaitNamedPipeW(pipe.c_str(), 1))
        return true;
    // Errors that say the name does not exist mean no server. Others, such as a timeout while all
    // instances are busy, still prove that the pipe is there.
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_BAD_PATHNAME && error != ERROR_PATH_NOT_FOUND;
}

} // namespace

// Probes once so that the adapter is listed from the start if the service already runs. Nothing is
// delivered for this first state.
StackServiceEnvironment::StackServiceEnvironment(const std::wstring& pipe) : pipe_(pipe)
{
    bool present = false;
    Refresh(present);
}

// The thread uses this object and has to end before the members go; destroying a joinable
// std::thread would also end the process.
StackServiceEnvironment::~StackServiceEnvironment() { StopWatching(); }

// Returns whether the presence changed, and gives the current state through present. The lock
// covers both the probe and the update, so two callers cannot add the adapter twice for one
// arrival.
bool StackServiceEnvironment::Refresh(bool& present)
{
    std::lock_guard<std::mutex> hold(presenceLock_);
    present = PipeServed(pipe_);
    if (present == present_)
        return false;
    present_ = present;
    if (present) {
        // The device goes in before its interface and comes out after it, so the interface is not
        // listed without its device.
        AddSetupDevice(kAdapterSetupClass, kAdapterId, true);
        AddInterface(kStackInterfaceClass, kStackInterfacePath, kAdapterId);
    } else {
        RemoveInterface(kStackInterfacePath);
        RemoveSetupDevice(kAdapterId);
    }
    return true;
}

void StackServiceEnvironment::RefreshUnwatched()
{
    // while the watcher runs, changes are its to see, so that each one is delivered
    std::lock_guard<std::mutex> hold(watchLock_);
    if (watcher_.joinable())
        return;
    bool present = false;
    Refresh(present);
}

bool StackServiceEnvironment::SetupClassDevices(const std::wstring& setupClass, std::vector<DeviceNode>& devices,
                                                uint32_t& error)
{
    RefreshUnwatched();
    return StandInEnvironment::SetupClassDevices(setupClass, devices, error);
}

bool StackServiceEnvironment::InterfaceList(const std::wstring& interfaceClass, std::vector<DeviceInterface>& interfaces,
                                            uint32_t& error)
{
    RefreshUnwatched();
    return StandInEnvironment::InterfaceList(interfaceClass, interfaces, error);
}

void StackServiceEnvironment::Watch()
{
    std::unique_lock<std::mutex> hold(watchLock_);
    while (!stop_) {
        // The lock is dropped while probing and delivering, so registrations can be added or
        // removed meanwhile.
        hold.unlock();
        bool present = false;
        if (Refresh(present))
            DeliverInterfaceChange(present ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, kStackInterfaceClass,
                                   kStackInterfacePath);
        hold.lock();
        seams::WaitForCondition(wake_, hold, [this] { return stop_; }, kPollMs);
    }
}

uintptr_t StackServiceEnvironment::RegisterInterfaceNotification(uintptr_t window, const std::wstring& interfaceClass)
{
    const uintptr_t id = StandInEnvironment::RegisterInterfaceNotification(window, interfaceClass);
    // Failed registrations and those for other classes do not need the watcher.
    if (!id || !SameClass(interfaceClass, kStackInterfaceClass))
        return id;
    std::lock_guard<std::mutex> hold(watchLock_);
    stackRegistrations_.push_back(id);
    if (!watcher_.joinable()) {
        stop_ = false;
        watcher_ = std::thread([this] { Watch(); });
    }
    return id;
}

void StackServiceEnvironment::UnregisterNotification(uintptr_t notification)
{
    StandInEnvironment::UnregisterNotification(notification);
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(watchLock_);
        auto found = std::find(stackRegistrations_.begin(), stackRegistrations_.end(), notification);
        // Registrations of other classes were never recorded here and end at this point.
        if (found == stackRegistrations_.end())
            return;
        stackRegistrations_.erase(found);
        last = stackRegistrations_.empty();
    }
    // Called after the block has released watchLock_, which StopWatching takes itself and the
    // watcher needs in order to finish.
    if (last)
        StopWatching();
}

void StackServiceEnvironment::StopWatching()
{
    {
        std::lock_guard<std::mutex> hold(watchLock_);
        stop_ = true;
    }
    wake_.notify_all();
    // A thread cannot join itself, so a call from the watcher's own thread just leaves stop_ set
    // and lets the loop end.
    if (watcher_.joinable() && watcher_.get_id() != std::this_thread::get_id())
        watcher_.join();
}

} // namespace devenv
