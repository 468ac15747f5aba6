#pragma once
// What the front ends' command-line tools share: the program's folder, an address from the
// command line, and the messages to the main window handed to the main thread in order, as
// the frame's window would take them.

#include "bt_types.h"
#include "hosttool/host_tool.h"
#include "registered_messages.h"
#include "roles/owner_messages.h"
#include "text_convert.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

namespace fronttool {

inline std::filesystem::path ProgramFolder()
{
    wchar_t exe[MAX_PATH] = {};
    const DWORD size = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return std::filesystem::path(std::wstring(exe, size < MAX_PATH ? size : 0)).parent_path();
}

// "00:1A:7D:DA:71:0B", most significant byte first.
inline bool ParseAddress(const wchar_t* text, _BD_ADDR& address)
{
    unsigned bytes[6];
    if (swscanf(text, L"%2x:%2x:%2x:%2x:%2x:%2x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        address.addr[i] = uint8_t(bytes[5 - i]);
    return true;
}

class QueueChannel : public qxroles::OwnerChannel {
public:
    // Sees each posted payload (claimed here) before its message is queued.
    using PayloadHook = std::function<void(regmsg::Id, qxroles::PostedPayload*)>;
    explicit QueueChannel(PayloadHook hook = nullptr) : hook_(std::move(hook)) {}

    intptr_t Send(qxroles::OwnerWindow, regmsg::Id, uintptr_t, uintptr_t) override { return 0; }
    bool Post(qxroles::OwnerWindow, regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override
    {
        auto payload = qxroles::ClaimPostedAny(lParam);
        if (hook_)
            hook_(message, payload.get());
        std::lock_guard<std::mutex> guard(lock_);
        queue_.push_back({message, wParam});
        changed_.notify_all();
        return true;
    }
    // The next message; false after two minutes without one.
    bool Next(regmsg::Id& message, uintptr_t& wParam)
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (!changed_.wait_for(guard, std::chrono::minutes(2), [&] { return !queue_.empty(); }))
            return false;
        message = queue_.front().first;
        wParam = queue_.front().second;
        queue_.pop_front();
        return true;
    }

private:
    PayloadHook hook_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::pair<regmsg::Id, uintptr_t>> queue_;
};

} // namespace fronttool
