#pragma once
// A name in a folder that is there but cannot be looked at, as a file the user may not read
// or a name on a share gone offline is on Windows: a look at it fails with an error other
// than "not found". Made as a link to itself with the host system's `ln` (the tests run under
// Wine, which starts a host program as it is) and removed with its `rm` (Windows only).

#include "testing/process_start.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace testing_support {

// The error a look at `path` ends with; 0 when it can be looked at.
inline DWORD LookError(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
}

class UnreadableName {
public:
    // `name` is a plain name without spaces.
    UnreadableName(const std::wstring& folder, const std::wstring& name)
        : folder_(folder), name_(name), path_(folder + L"\\" + name)
    {
        made_ = RunHostTool(L"Z:\\bin\\ln", L"ln -s " + name_ + L" " + name_, [this] {
            const DWORD error = LookError(path_);
            return error != 0 && error != ERROR_FILE_NOT_FOUND;
        });
    }
    ~UnreadableName() { Remove(); }
    UnreadableName(const UnreadableName&) = delete;
    UnreadableName& operator=(const UnreadableName&) = delete;

    bool Made() const { return made_; }
    const std::wstring& Path() const { return path_; }

    // True once nothing is left under the name.
    bool Remove()
    {
        if (!made_)
            return true;
        made_ = !RunHostTool(L"Z:\\bin\\rm", L"rm -f " + name_, [this] { return LookError(path_) == ERROR_FILE_NOT_FOUND; });
        return !made_;
    }

private:
    // Starts a host program in the folder and waits until `done` holds: Wine tells neither the
    // program's end nor its exit code. The bound is one only a fault reaches.
    bool RunHostTool(const wchar_t* tool, const std::wstring& command, const std::function<bool()>& done) const
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!StartProcess(tool, command, false, startup, process, folder_.c_str()))
            return false;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::wstring folder_;
    std::wstring name_;
    std::wstring path_;
    bool made_ = false;
};

} // namespace testing_support
