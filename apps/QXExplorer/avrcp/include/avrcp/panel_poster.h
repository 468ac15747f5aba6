#pragma once
// The role calls the panel from CallbackThread; the panel's window belongs to the GUI thread.
// PanelPoster stands between them: each call is queued with copies of its arguments and the
// window is woken (PostMessage of the panel's own message), never waited for; the window
// runs the queued calls on its thread. The queue belongs to the window, so a wake that arrives
// after the role dropped its poster finds the queue still there.

#include "avrcp/avrcp_profile.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qxavrcp {

class PanelCallQueue {
public:
    using Call = std::function<void(AvrcpPanelView&)>;
    void Push(Call call);
    // On the window's thread: runs every queued call, oldest first.
    void RunAll(AvrcpPanelView& panel);
    size_t Size();

private:
    std::mutex lock_;
    std::deque<Call> calls_;
};

class PanelPoster : public AvrcpPanelView {
public:
    // wake: posts the window its message; it must not wait for the window.
    PanelPoster(std::shared_ptr<PanelCallQueue> queue, std::function<void()> wake)
        : queue_(std::move(queue)), wake_(std::move(wake))
    {
    }
    void ShowPanel(bool show) override;
    void SetTitle(const std::wstring& title) override;
    void ShowPlayStatus(uint8_t status) override;
    void ShowMediaText(const std::wstring& text, uint8_t attribute) override;
    void SetPositionRange(int32_t start, int32_t end) override;
    void ShowPosition(int32_t position) override;
    void ShowPlayerSettings(uint8_t mask, uint8_t repeat, uint8_t shuffle) override;

private:
    void Queue(PanelCallQueue::Call call);
    std::shared_ptr<PanelCallQueue> queue_;
    std::function<void()> wake_;
};

} // namespace qxavrcp
