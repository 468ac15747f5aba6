/*
 * Runs a body on a Win32 thread and waits for its end while answering messages sent to the waiting
 * thread. The handle marks a worker as present: start refuses while it is set, and a completed
 * wait or a termination closes and clears it.
 */
#include "worker_thread.h"

#include "seams/clock.h"

#include <windows.h>

namespace irmc {

struct WorkerThread::State {
    HANDLE thread = nullptr;
    std::function<void()> body;
};

namespace {
DWORD WINAPI Run(LPVOID parameter)
{
    static_cast<std::function<void()>*>(parameter)->operator()();
    return 0;
}
} // namespace

WorkerThread::WorkerThread() : state_(std::make_unique<State>()) {}
WorkerThread::~WorkerThread()
{
    if (state_->thread)
        CloseHandle(state_->thread);
}

bool WorkerThread::start(std::function<void()> body)
{
    if (state_->thread)
        return false;
    state_->body = std::move(body);
    // The thread gets the address of the stored body, not a copy, so State must outlive the run.
    state_->thread = CreateThread(nullptr, 0, Run, &state_->body, 0, nullptr);
    return state_->thread != nullptr;
}

bool WorkerThread::waitEnded(int timeoutMs)
{
    if (!state_->thread)
        return true;
    // A fixed deadline keeps messages from lengthening the wait: with 500 ms, one handled at 200
    // leaves 300.
    uint64_t deadline = seams::NowMs() + uint64_t(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        uint64_t now = seams::NowMs();
        DWORD left = now >= deadline ? 0 : DWORD(deadline - now);
        DWORD woke = MsgWaitForMultipleObjects(1, &state_->thread, FALSE, left, QS_SENDMESSAGE);
        if (woke == WAIT_OBJECT_0)
            break;
        if (woke != WAIT_OBJECT_0 + 1)
            return false;
        // a worker's handler waits on a message sent to this thread: answer it
        MSG message;
        // The peek itself dispatches the sent message, and PM_NOREMOVE takes nothing off the
        // queue.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(state_->thread);
    state_->thread = nullptr;
    return true;
}

void WorkerThread::terminate()
{
    if (!state_->thread)
        return;
    TerminateThread(state_->thread, 1);
    CloseHandle(state_->thread);
    state_->thread = nullptr;
}

} // namespace irmc
