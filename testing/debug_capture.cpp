#include "testing/debug_capture.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testing_support {

struct DebugChannelCapture::Impl {
    HANDLE section = nullptr;
    HANDLE bufferReady = nullptr;
    HANDLE dataReady = nullptr;
    const char* view = nullptr;
    std::atomic<bool> stopping{false};
    bool running = false;
    std::mutex lock;
    std::condition_variable flushed;
    unsigned flushes = 0;
    std::vector<std::string> lines;
    std::thread reader;

    static constexpr const char* kFlushMark = "\x01" "capture-flush" "\x01";

    // A writer returns once its text is in the buffer, before the reader has taken it; a
    // marker written after it arrives only after the reader freed the buffer again.
    void Flush()
    {
        unsigned before;
        {
            std::lock_guard<std::mutex> guard(lock);
            before = flushes;
        }
        OutputDebugStringA(kFlushMark);
        std::unique_lock<std::mutex> guard(lock);
        flushed.wait_for(guard, std::chrono::seconds(5), [&] { return flushes != before; });
    }

    // A writer that opened the section before the capture ended still waits for the buffer
    // (Wine: up to 10 s a line, with whatever locks its thread holds). Once the capture has
    // given up its own view and section, it goes on answering, without keeping the texts,
    // until no process holds the section any more: a later writer finds none and does not wait.
    void Release()
    {
        UnmapViewOfFile(view);
        view = nullptr;
        CloseHandle(section);
        section = nullptr;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            while (WaitForSingleObject(dataReady, 0) == WAIT_OBJECT_0)
                SetEvent(bufferReady);
            HANDLE held = OpenFileMappingW(FILE_MAP_READ, FALSE, L"DBWIN_BUFFER");
            if (!held)
                return;
            CloseHandle(held);
            if (std::chrono::steady_clock::now() > until)
                return;
            if (WaitForSingleObject(dataReady, 20) == WAIT_OBJECT_0)
                SetEvent(bufferReady);
        }
    }

    void Run()
    {
        const DWORD self = GetCurrentProcessId();
        {
            std::lock_guard<std::mutex> guard(lock);
            running = true;
        }
        flushed.notify_all();
        while (!stopping) {
            if (WaitForSingleObject(dataReady, 20) != WAIT_OBJECT_0)
                continue;
            DWORD pid;
            memcpy(&pid, view, sizeof pid);
            if (pid == self) {
                std::string text(view + sizeof pid, strnlen(view + sizeof pid, 4096 - sizeof pid));
                std::lock_guard<std::mutex> guard(lock);
                if (text == kFlushMark) {
                    ++flushes;
                    flushed.notify_all();
                } else {
                    lines.push_back(std::move(text));
                }
            }
            SetEvent(bufferReady);
        }
    }
};

DebugChannelCapture::DebugChannelCapture() : impl_(new Impl)
{
    impl_->section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
    impl_->bufferReady = CreateEventW(nullptr, FALSE, TRUE, L"DBWIN_BUFFER_READY");
    impl_->dataReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    impl_->view = static_cast<const char*>(MapViewOfFile(impl_->section, FILE_MAP_READ, 0, 0, 4096));
    impl_->reader = std::thread([this] { impl_->Run(); });
    // A new thread runs only after the loader has attached it; until then nobody answers a
    // writer (a trace from a DLL entry point would wait 10 s for the buffer), so the capture
    // begins only once its reader runs.
    std::unique_lock<std::mutex> guard(impl_->lock);
    impl_->flushed.wait_for(guard, std::chrono::seconds(60), [&] { return impl_->running; });
}

DebugChannelCapture::~DebugChannelCapture()
{
    impl_->Flush();
    impl_->stopping = true;
    impl_->reader.join();
    impl_->Release();
    CloseHandle(impl_->dataReady);
    CloseHandle(impl_->bufferReady);
    delete impl_;
}

std::vector<std::string> DebugChannelCapture::Lines()
{
    impl_->Flush();
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->lines;
}

std::string DebugChannelCapture::Text()
{
    std::string all;
    for (const auto& l : Lines())
        all += l;
    return all;
}

void DebugChannelCapture::Clear()
{
    impl_->Flush();
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->lines.clear();
}

void SetEnableAppDebug(const unsigned long* value)
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\veltora", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    if (value) {
        const DWORD data = *value;
        RegSetValueExW(key, L"EnableAppDebug", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    } else {
        RegDeleteValueW(key, L"EnableAppDebug");
    }
    RegCloseKey(key);
}

} // namespace testing_support
