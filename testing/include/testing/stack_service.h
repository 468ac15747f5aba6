#pragma once
// BtStackService.exe in another process, serving a pipe of its own, for the duration of an
// object: the destructor ends it on every path, a failed assertion included.

#include <windows.h>

#include <string>

namespace testing_support {

class StackServiceProcess {
public:
    // Starts BtStackService.exe from the test's folder with "--pipe NAME" and the extra
    // arguments; Serving() tells whether it served its pipe before a deadline that only a
    // fault reaches.
    explicit StackServiceProcess(const std::wstring& pipeTag, const std::wstring& arguments = L"");
    ~StackServiceProcess();
    StackServiceProcess(const StackServiceProcess&) = delete;
    StackServiceProcess& operator=(const StackServiceProcess&) = delete;

    bool Serving() const { return serving_; }
    // Ends the service at once, as a crash would; true once it has ended.
    bool Kill();
    const std::wstring& Pipe() const { return pipe_; }

private:
    std::wstring pipe_;
    PROCESS_INFORMATION process_{};
    bool serving_ = false;
};

// The folder of the running test executable, with a trailing separator.
std::wstring TestFolder();

} // namespace testing_support
