#pragma once
// Hands work from any thread to the thread that made the queue, in the order it was handed
// over. The owner thread runs it from its message loop (a hidden message-only window).

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class GuiQueue {
public:
    GuiQueue();
    ~GuiQueue();
    GuiQueue(const GuiQueue&) = delete;
    GuiQueue& operator=(const GuiQueue&) = delete;

    // Queues work; false (and nothing runs) while the queue is closed.
    bool Post(std::function<void()> work);
    // Queues work and waits until it has run: on the owner thread it runs at once, after what
    // was queued before. False, without running it, when the queue is or becomes closed first.
    bool Call(std::function<void()> work);
    // Queues a question and waits at most `boundMs` (clock seam) for its answer. `refused` when
    // the queue is closed, is closed while the question waits or runs (a stop never waits for a
    // prompt below it), or the bound passes; a question not yet started then never runs, one
    // running answers into the queue's own record, which nobody reads any more. A Call, whose
    // work may write into its waiter, cannot be left while it runs: questions use this.
    long Ask(std::function<long()> question, long refused, uint32_t boundMs);
    // Refuses new work and releases every Call still waiting (its work does not run) and every
    // Ask, running or not; posted work stays queued.
    void Close();
    void Open();
    // On the owner thread: runs everything queued.
    void RunPending();
    bool OnOwnerThread() const { return GetCurrentThreadId() == owner_; }
    // The hidden window: owner of the front end's timers.
    HWND Window() const { return window_; }

private:
    struct Item {
        std::function<void()> work;
        bool waited = false;
        bool done = false;
        bool dropped = false;
        bool abandonable = false; // an Ask: its waiter may go while it runs
    };
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Wake();

    DWORD owner_;
    HWND window_ = nullptr;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Item>> items_;
    bool closed_ = false;
    bool wakePosted_ = false;
    bool running_ = false; // owner thread only
    std::shared_ptr<Item> current_; // the item RunPending is running, under lock_
};
