#pragma once
// Another program's hold on the clipboard: a thread of its own opens it and keeps it open until
// the holder lets go, so that every open of the code under test fails meanwhile.

#include "seams/clock.h"

#include <windows.h>

#include <atomic>
#include <thread>

namespace btfolder_test {

class ClipboardHolder {
public:
    ClipboardHolder()
    {
        thread_ = std::thread([this] {
            held_ = OpenClipboard(nullptr) != FALSE;
            SetEvent(opened_);
            WaitForSingleObject(letGo_, 60000); // the holder sets it; the bound only a fault reaches
            if (held_)
                CloseClipboard();
        });
        WaitForSingleObject(opened_, 60000);
    }
    ~ClipboardHolder()
    {
        LetGo();
        CloseHandle(opened_);
        CloseHandle(letGo_);
    }
    ClipboardHolder(const ClipboardHolder&) = delete;
    ClipboardHolder& operator=(const ClipboardHolder&) = delete;

    bool Held() const { return held_; }
    // A thread that lets go once the code under test waits on `clock` between its tries, then
    // moves the clock on to its next try.
    std::thread LetGoWhenWaiting(seams::ManualClock& clock)
    {
        return std::thread([this, &clock] {
            for (DWORD start = GetTickCount(); clock.Waiters() == 0 && GetTickCount() - start < 20000;)
                Sleep(1);
            LetGo();
            clock.Advance(20);
        });
    }
    // Join the thread LetGoWhenWaiting gave before the holder ends.
    void LetGo()
    {
        SetEvent(letGo_);
        if (thread_.joinable())
            thread_.join();
    }

private:
    HANDLE opened_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE letGo_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> held_{false};
    std::thread thread_;
};

} // namespace btfolder_test
