#pragma once
// What the two file-transfer event sinks share: the manager they report to, which goes before
// they do, and the way an event is handed to the GUI thread. A sink runs on the thread that
// fires the events; the manager detaches it on the GUI thread before it goes, and each
// handed-over event holds the sink and finds it detached when it runs late.

#include "atl/disp_event_sink.h"

#include <windows.h>

#include <functional>
#include <mutex>

class CQXFTManager;
class GuiQueue;

class CQXFTEventSink : public atl::DispEventSink {
public:
    CQXFTEventSink(unsigned id, REFIID events, CQXFTManager* manager);

    // On the GUI thread, before the manager goes: no event reaches it once this returns.
    void Detach();

    // The GUI thread's view: null once detached.
    CQXFTManager* m_pManager;

protected:
    // Any thread: queues `work` for the GUI thread; false (nothing queued) once detached or
    // while the queue is closed.
    bool HandOver(std::function<void()> work);
    // Any thread: the GUI thread's queue, null once detached. The queue outlives the manager.
    GuiQueue* Queue();
    // Any thread: runs `read` with the manager under the lock Detach takes, unless detached.
    void WithManager(const std::function<void(CQXFTManager&)>& read);

private:
    std::mutex m_managerLock;
};

// A reference to a sink that a handed-over event holds until it has run or is dropped.
template <class Sink> class HeldSink {
public:
    explicit HeldSink(Sink* sink) : sink_(sink) { sink_->AddRef(); }
    HeldSink(const HeldSink& other) : sink_(other.sink_) { sink_->AddRef(); }
    HeldSink& operator=(const HeldSink&) = delete;
    ~HeldSink() { sink_->Release(); }
    // The sink while its manager lives (read on the GUI thread, where the manager goes).
    Sink* Live() const { return sink_->m_pManager ? sink_ : nullptr; }

private:
    Sink* sink_;
};
