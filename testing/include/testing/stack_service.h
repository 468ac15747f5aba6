#pragma once
// BtStackService.exe in another process, serving a pipe of its own, for the duration of an
// object: the destructor ends it on every path, a failed assertion included.

#include "testing/temp_folder.h"

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

namespace testing_support {

class StackServiceProcess {
public:
    // Starts BtStackService.exe from the test's folder with "--pipe NAME" and the extra
    // arguments; Serving() tells whether it served its pipe before a deadline that only a
    // fault reaches. Without "--scenario" it serves a copy of the default world of its own
    // (CopyDefaultWorld), removed when it ends.
    explicit StackServiceProcess(const std::wstring& pipeTag, const std::wstring& arguments = L"");
    ~StackServiceProcess();
    StackServiceProcess(const StackServiceProcess&) = delete;
    StackServiceProcess& operator=(const StackServiceProcess&) = delete;

    bool Serving() const { return serving_; }
    // Ends the service at once, as a crash would; true once it has ended.
    bool Kill();
    const std::wstring& Pipe() const { return pipe_; }

private:
    std::unique_ptr<TempFolder> world_;
    std::wstring pipe_;
    PROCESS_INFORMATION process_{};
    bool serving_ = false;
};

// The folder of the running test executable, with a trailing separator.
std::wstring TestFolder();

// Copies the default world (the build's bin/default-world: "default.scenario" and the folders
// its devices serve) into `folder`, so that what the audio peers and the PC write there stays
// the test's own; the copy's scenario, empty when the copy failed.
std::filesystem::path CopyDefaultWorld(const std::filesystem::path& folder);

} // namespace testing_support
