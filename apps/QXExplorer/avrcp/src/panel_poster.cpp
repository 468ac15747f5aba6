#include "avrcp/panel_poster.h"

namespace qxavrcp {

void PanelCallQueue::Push(Call call)
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(call));
}

void PanelCallQueue::RunAll(AvrcpPanelView& panel)
{
    std::deque<Call> taken;
    {
        std::lock_guard<std::mutex> guard(lock_);
        taken.swap(calls_);
    }
    // run without the lock: a call may show a window, which dispatches other messages
    for (Call& call : taken)
        call(panel);
}

size_t PanelCallQueue::Size()
{
    std::lock_guard<std::mutex> guard(lock_);
    return calls_.size();
}

void PanelPoster::Queue(PanelCallQueue::Call call)
{
    queue_->Push(std::move(call));
    if (wake_)
        wake_();
}

void PanelPoster::ShowPanel(bool show) { Queue([show](AvrcpPanelView& p) { p.ShowPanel(show); }); }
void PanelPoster::SetTitle(const std::wstring& title) { Queue([title](AvrcpPanelView& p) { p.SetTitle(title); }); }
void PanelPoster::ShowPlayStatus(uint8_t status) { Queue([status](AvrcpPanelView& p) { p.ShowPlayStatus(status); }); }
void PanelPoster::ShowMediaText(const std::wstring& text, uint8_t attribute)
{
    Queue([text, attribute](AvrcpPanelView& p) { p.ShowMediaText(text, attribute); });
}
void PanelPoster::SetPositionRange(int32_t start, int32_t end)
{
    Queue([start, end](AvrcpPanelView& p) { p.SetPositionRange(start, end); });
}
void PanelPoster::ShowPosition(int32_t position) { Queue([position](AvrcpPanelView& p) { p.ShowPosition(position); }); }
void PanelPoster::ShowPlayerSettings(uint8_t mask, uint8_t repeat, uint8_t shuffle)
{
    Queue([mask, repeat, shuffle](AvrcpPanelView& p) { p.ShowPlayerSettings(mask, repeat, shuffle); });
}

} // namespace qxavrcp
