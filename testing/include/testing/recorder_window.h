#pragma once
// A hidden top-level window "Quaxon Manager" on a thread of its own that stands for the main
// program's GUI thread: it records every registered message it receives by name, whether it
// was sent or posted, its wParam, and the bytes that lParam stands for as the test's reader
// gives them (Windows builds). On request it also keeps WM_COPYDATA (name "WM_COPYDATA", lParam
// the dwData, the cbData bytes) and answers messages through the test's answer.

#include <cstdint>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct RecordedMessage {
    std::wstring name;  // the registered name without its group suffix
    bool sent;
    uintptr_t wParam;
    uintptr_t lParam;
    std::vector<uint8_t> bytes;
};

class RecorderWindow {
public:
    // `read` turns lParam into bytes on the window's thread while the message is handled.
    using PayloadReader = std::function<std::vector<uint8_t>(const std::wstring& name, bool sent, uintptr_t lParam)>;
    // `title`: another window found by its title (the outside stack's "BtHostStack").
    explicit RecorderWindow(PayloadReader read = nullptr, const std::wstring& title = L"Quaxon Manager");
    ~RecorderWindow();
    RecorderWindow(const RecorderWindow&) = delete;
    RecorderWindow& operator=(const RecorderWindow&) = delete;

    // Called on the window's thread before a message is recorded; true when `result` is the
    // answer (it may block: a receiver that stops answering). Set before anything is sent.
    using Answer = std::function<bool(const RecordedMessage& message, intptr_t* result)>;
    void SetAnswer(Answer answer);
    // WM_COPYDATA is recorded and answered TRUE from now on.
    void KeepCopyData();

    uintptr_t Handle() const { return window_; }
    std::vector<RecordedMessage> Messages();
    // Waits (up to a deadline only a fault reaches) for `count` messages named `name`.
    bool WaitFor(const std::wstring& name, size_t count = 1);
    // One line per message: "NAME sent|posted wParam=0x%X", then `decode`'s text, if any.
    std::string Transcript(const std::function<std::string(const RecordedMessage&)>& decode = nullptr);

    // Called on the window's thread.
    void Record(RecordedMessage message);
    // WM_COMMAND is recorded too, as "WM_COMMAND" (wParam the command), from now on.
    void RecordCommands() { recordCommands_ = true; }
    bool RecordsCommands() const { return recordCommands_; }

private:
    PayloadReader read_;
    Answer answer_;
    bool keepCopyData_ = false;
    std::thread thread_;
    uintptr_t window_ = 0;
    uint32_t threadId_ = 0;
    std::mutex lock_;
    std::vector<RecordedMessage> messages_;
    std::atomic<bool> recordCommands_{false};
    friend struct RecorderWindowAccess;
};

} // namespace testing_support
