#pragma once
// A test program stepped by the script that runs it (header-only, Windows): the script names a
// folder in an environment variable, writes a file there for each step it wants and waits for
// the program's answer, a file of the answer's name. The program waits for a step with a
// deadline only a fault reaches.

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

class ScriptSteps {
public:
    // The folder the variable names (a Unix path, reached through drive Z:); none when unset.
    explicit ScriptSteps(const char* variable)
    {
        if (const char* folder = std::getenv(variable))
            folder_ = std::filesystem::path(std::string("Z:") + folder);
    }
    bool Active() const { return !folder_.empty(); }
    // True once the script has written `step`; false when the deadline passed first.
    bool Await(const char* step) const
    {
        const ULONGLONG deadline = GetTickCount64() + kDeadlineMs;
        while (!std::filesystem::exists(folder_ / step)) {
            if (GetTickCount64() > deadline)
                return false;
            Sleep(kPollMs);
        }
        return true;
    }
    void Answer(const char* step) const { std::ofstream(folder_ / step) << step; }

private:
    static constexpr ULONGLONG kDeadlineMs = 240000;
    static constexpr DWORD kPollMs = 20;
    std::filesystem::path folder_;
};

} // namespace testing_support
