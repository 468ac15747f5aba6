/*
 * Runs a hidden window with its own message loop on a second thread and keeps a list of what
 * reaches it. The window procedure finds its recorder through the window's user data, names the
 * message, has the reader fetch the payload, lets the answer choose the result and then records
 * it. The test's thread sees only copies of the list, taken under the lock that Record also takes.
 * Reader, answer and the copy-data switch have no lock, so they must be in place before messages
 * come.
 */
#include "testing/recorder_window.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>

namespace testing_support {

// The window procedure is a free function with a signature fixed by Windows; this friend lets it
// read the recorder's private settings.
struct RecorderWindowAccess {
    static const RecorderWindow::PayloadReader& Reader(RecorderWindow& w) { return w.read_; }
    static const RecorderWindow::Answer& Answer(RecorderWindow& w) { return w.answer_; }
    static bool KeepsCopyData(RecorderWindow& w) { return w.keepCopyData_; }
};

namespace {

const wchar_t kClassName[] = L"QuaxonRecorderWindow";

// Empty for a message that is not a registered one. Registered messages start at 0xC000 and share
// their name table with clipboard formats, so the clipboard call can name them. A group suffix
// starts at "-{": "NAME-{1}" gives "NAME".
std::wstring RegisteredName(UINT message)
{
    wchar_t name[256] = {};
    if (message < 0xC000 || !GetClipboardFormatNameW(message, name, 255))
        return L"";
    std::wstring text = name;
    const size_t brace = text.find(L"-{");
    return brace == std::wstring::npos ? text : text.substr(0, brace);
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The constructor's `this` arrives with the creation message and is stored for later calls.
    // Messages that come before it find no recorder and take the default handling.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<RecorderWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == WM_COPYDATA && RecorderWindowAccess::KeepsCopyData(*self)) {
        // the sender's buffer: only cbData bytes are ours to read
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        RecordedMessage record{L"WM_COPYDATA", true, uintptr_t(wParam), uintptr_t(copy->dwData), {}};
        if (copy->lpData && copy->cbData)
            record.bytes.assign(static_cast<const uint8_t*>(copy->lpData),
                                static_cast<const uint8_t*>(copy->lpData) + copy->cbData);
        // TRUE stands unless the answer writes another value.
        intptr_t result = TRUE;
        if (const auto& answer = RecorderWindowAccess::Answer(*self))
            answer(record, &result);
        // Recorded only after the answer has returned, so WaitFor does not see a message whose
        // answer still blocks.
        self->Record(std::move(record));
        return result;
    }
    const std::wstring name =
        message == WM_COMMAND && self && self->RecordsCommands() ? std::wstring(L"WM_COMMAND") : RegisteredName(message);
    if (self && !name.empty()) {
        // True only for a message sent from another thread or process; a posted one gives false.
        const bool sent = InSendMessage() != FALSE;
        RecordedMessage record{name, sent, uintptr_t(wParam), uintptr_t(lParam), {}};
        // The payload is read before the answer runs, so the answer sees the bytes too.
        if (const auto& read = RecorderWindowAccess::Reader(*self))
            record.bytes = read(name, sent, uintptr_t(lParam));
        intptr_t result = 0;
        if (const auto& answer = RecorderWindowAccess::Answer(*self))
            answer(record, &result);
        self->Record(std::move(record));
        return result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

RecorderWindow::RecorderWindow(PayloadReader read, const std::wstring& title) : read_(std::move(read))
{
    // Handshake with the new thread: the constructor returns only after the window handle and
    // thread id are stored.
    std::mutex started;
    std::condition_variable ready;
    bool done = false;
    thread_ = std::thread([&, title] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClassName;
        RegisterClassW(&windowClass);  // a second recorder finds the class registered
        HWND window = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), this);
        // a child, as the main window has: the shell folder passes over a bare window of its title
        if (window)
            CreateWindowExW(WS_EX_NOPARENTNOTIFY, L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, window, nullptr, GetModuleHandleW(nullptr), nullptr);
        {
            // Both fields are written before `done` turns true under the same mutex, so the
            // constructor's thread sees them complete. The handle is 0 when the window could not
            // be made.
            std::lock_guard<std::mutex> guard(started);
            window_ = reinterpret_cast<uintptr_t>(window);
            threadId_ = GetCurrentThreadId();
            done = true;
        }
        ready.notify_all();
        MSG message;
        // Ends on WM_QUIT (0) and on an error (-1) alike.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // A window can be destroyed only by the thread that made it, so this is done here and not
        // in the destructor.
        if (window)
            DestroyWindow(window);
    });
    std::unique_lock<std::mutex> guard(started);
    // The predicate covers a spurious wakeup and a notification that came before the wait.
    ready.wait(guard, [&] { return done; });
}

RecorderWindow::~RecorderWindow()
{
    // WM_QUIT ends the message loop. The join then waits for a message still being handled, so an
    // answer that blocks must be let go first.
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
}

void RecorderWindow::SetAnswer(Answer answer) { answer_ = std::move(answer); }

void RecorderWindow::KeepCopyData() { keepCopyData_ = true; }

void RecorderWindow::Record(RecordedMessage message)
{
    std::lock_guard<std::mutex> guard(lock_);
    messages_.push_back(std::move(message));
}

std::vector<RecordedMessage> RecorderWindow::Messages()
{
    // Returns a copy, so callers can go through it, and run their own decoding, while the window
    // goes on recording.
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
}

bool RecorderWindow::WaitFor(const std::wstring& name, size_t count)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        // Counted afresh from the whole list in each round, so messages recorded before the call
        // count as well; a count of 0 is met at once.
        size_t seen = 0;
        for (const RecordedMessage& m : Messages())
            seen += m.name == name;
        if (seen >= count)
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        Sleep(2);
    }
}

std::string RecorderWindow::Transcript(const std::function<std::string(const RecordedMessage&)>& decode)
{
    std::string out;
    for (const RecordedMessage& m : Messages()) {
        // Only the low 32 bits of wParam are printed: 123 gives "wParam=0x7B". The name is
        // narrowed character by character, which suits plain ASCII names.
        char head[160];
        std::snprintf(head, sizeof head, " %s wParam=0x%X", m.sent ? "sent" : "posted", unsigned(m.wParam));
        out += std::string(m.name.begin(), m.name.end()) + head + "\n";
        if (decode) {
            const std::string text = decode(m);
            if (!text.empty())
                out += text + "\n";
        }
    }
    return out;
}

} // namespace testing_support
