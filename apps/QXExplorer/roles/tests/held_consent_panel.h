#pragma once
// The sound control panel of Windows 6 held at its consent question: the launch waits until the
// test answers, so the stack's events meet the question on purpose.

#include "roles/gateway_audio.h"
#include "seams/winver.h"
#include "support/sim_binding.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace rolestest {

class HeldConsentPanel {
public:
    HeldConsentPanel()
    {
        // the launch runs on a thread of its own, which a fault may leave blocked past the test
        qxroles::SetShellRunner([question = question_](const std::wstring&, const std::wstring&, const std::wstring&) {
            question->asking.set_value();
            question->answer.wait();
        });
    }
    ~HeldConsentPanel()
    {
        Answer();
        seams::UnpinWindowsVersion();
        qxroles::SetShellRunner(nullptr);
    }
    HeldConsentPanel(const HeldConsentPanel&) = delete;
    HeldConsentPanel& operator=(const HeldConsentPanel&) = delete;

    // Windows major.minor pinned, the window asks for `switchAudio` on a thread of its own;
    // true once the question is up
    bool Ask(unsigned major, unsigned minor, std::function<int()> switchAudio)
    {
        seams::PinWindowsVersion(major, minor);
        gui_ = std::thread([this, switchAudio] { switched_ = switchAudio(); });
        return asked_.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
    // true once the window that asked went on while the question is still up
    bool WindowWentOn()
    {
        return testsupport::WaitUntil([&] { return switched_.load() != -1; });
    }
    // The user answers: true once the window and every launch returned.
    bool Answer()
    {
        if (!answered_) {
            answered_ = true;
            question_->answered.set_value();
        }
        if (gui_.joinable())
            gui_.join();
        return qxroles::WaitForShellLaunches(30000);
    }
    // what the window's switch returned (-1 while it runs)
    int Switched() const { return switched_.load(); }

private:
    struct Question {
        std::promise<void> asking, answered;
        std::shared_future<void> answer = answered.get_future().share();
    };
    std::shared_ptr<Question> question_ = std::make_shared<Question>();
    std::future<void> asked_ = question_->asking.get_future();
    bool answered_ = false;
    std::atomic<int> switched_{-1};
    std::thread gui_;
};

} // namespace rolestest
