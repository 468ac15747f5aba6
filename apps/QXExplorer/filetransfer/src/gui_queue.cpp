#include "filetransfer/gui_queue.h"

#include "btcoreapi/app_debug.h"
#include "seams/clock.h"

namespace {

constexpr UINT kRunPending = WM_APP + 0x46;
constexpr wchar_t kClassName[] = L"VeltoraFtGuiQueue";

} // namespace

GuiQueue::GuiQueue() : owner_(GetCurrentThreadId())
{
    WNDCLASSW cls{};
    cls.lpfnWndProc = &GuiQueue::WindowProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = kClassName;
    RegisterClassW(&cls);
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
    if (window_)
        SetWindowLongPtrW(window_, GWLP_USERDATA, LONG_PTR(this));
}

GuiQueue::~GuiQueue()
{
    Close();
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

LRESULT CALLBACK GuiQueue::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kRunPending) {
        if (auto* queue = reinterpret_cast<GuiQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            queue->RunPending();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void GuiQueue::Wake()
{
    // one wake-up message covers everything queued until it is handled
    if (!wakePosted_ && window_) {
        wakePosted_ = true;
        if (!PostMessageW(window_, kRunPending, 0, 0))
            wakePosted_ = false;
    }
}

bool GuiQueue::Post(std::function<void()> work)
{
    std::lock_guard<std::mutex> held(lock_);
    if (closed_)
        return false;
    auto item = std::make_shared<Item>();
    item->work = std::move(work);
    items_.push_back(std::move(item));
    Wake();
    return true;
}

bool GuiQueue::Call(std::function<void()> work)
{
    auto item = std::make_shared<Item>();
    item->work = std::move(work);
    item->waited = true;
    {
        std::lock_guard<std::mutex> held(lock_);
        if (closed_)
            return false;
        items_.push_back(item);
        if (!OnOwnerThread())
            Wake();
    }
    if (OnOwnerThread() && running_) {
        // called from work that is running: this one cannot wait for its turn
        {
            std::lock_guard<std::mutex> held(lock_);
            for (auto it = items_.begin(); it != items_.end(); ++it)
                if (*it == item) {
                    items_.erase(it);
                    break;
                }
        }
        item->work();
        return true;
    }
    if (OnOwnerThread()) {
        RunPending();
    } else {
        std::unique_lock<std::mutex> held(lock_);
        changed_.wait(held, [&] { return item->done || item->dropped; });
    }
    std::lock_guard<std::mutex> held(lock_);
    return item->done;
}

long GuiQueue::Ask(std::function<long()> question, long refused, uint32_t boundMs)
{
    auto answer = std::make_shared<long>(refused);
    auto item = std::make_shared<Item>();
    item->work = [answer, question = std::move(question)] { *answer = question(); };
    item->waited = true;
    item->abandonable = true;
    if (OnOwnerThread()) {
        // the owner cannot wait for itself: it answers at once, as a Call does
        if (!Call(item->work))
            return refused;
        return *answer;
    }
    std::unique_lock<std::mutex> held(lock_);
    if (closed_)
        return refused;
    items_.push_back(item);
    Wake();
    if (!seams::WaitForCondition(changed_, held, [&] { return item->done || item->dropped; }, boundMs)) {
        // past the bound: a question still queued never runs; a running one answers nobody
        item->dropped = true;
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (*it == item) {
                items_.erase(it);
                break;
            }
    }
    return item->done && !item->dropped ? *answer : refused;
}

void GuiQueue::Close()
{
    std::lock_guard<std::mutex> held(lock_);
    closed_ = true;
    // a question running below this call (its prompt pumps the stop's message) is answered
    // "refused" now: the stop would otherwise wait for a prompt that can end only after it
    if (current_ && current_->abandonable && !current_->done)
        current_->dropped = true;
    for (auto it = items_.begin(); it != items_.end();) {
        if ((*it)->waited) {
            (*it)->dropped = true;
            it = items_.erase(it);
        } else {
            ++it;
        }
    }
    changed_.notify_all();
}

void GuiQueue::Open()
{
    std::lock_guard<std::mutex> held(lock_);
    closed_ = false;
}

void GuiQueue::RunPending()
{
    // work that pumps messages (a modal prompt) does not run what was queued after it
    if (running_)
        return;
    running_ = true;
    for (;;) {
        std::shared_ptr<Item> item;
        {
            std::lock_guard<std::mutex> held(lock_);
            wakePosted_ = false;
            if (items_.empty()) {
                running_ = false;
                return;
            }
            item = items_.front();
            items_.pop_front();
            current_ = item;
        }
        // a work item that fails is done all the same: its waiter and the items after it go on,
        // and nothing crosses the window procedure
        try {
            item->work();
        } catch (...) {
            AppDebugTraceA("GuiQueue: a work item failed\n");
        }
        std::lock_guard<std::mutex> held(lock_);
        item->done = true;
        current_.reset();
        changed_.notify_all();
    }
}
