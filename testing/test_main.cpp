#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <unistd.h>
#endif

namespace {

// Tests that run side by side never share per-user files (folder listings, archives,
// snapshots): each test process gets a profile folder of its own (seams/shell_folders.h; on the
// host the model's folders read the same variable), which the programs it starts inherit, and
// which goes with it.
class PrivateProfile {
public:
    PrivateProfile()
    {
#ifdef _WIN32
        wchar_t existing[MAX_PATH];
        if (GetEnvironmentVariableW(L"VLT_PROFILE", existing, MAX_PATH) != 0)
            return;
        wchar_t temp[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temp);
        if (length == 0 || length >= MAX_PATH)
            return;
        folder_ = std::wstring(temp) + L"vlt-profile-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(GetTickCount());
        if (!CreateDirectoryW(folder_.c_str(), nullptr)) {
            folder_.clear();
            return;
        }
        SetEnvironmentVariableW(L"VLT_PROFILE", folder_.c_str());
#else
        if (std::getenv("VLT_PROFILE"))
            return;
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "vlt-profile-XXXXXX").string();
        if (error || !mkdtemp(pattern.data()))
            return;
        folder_ = pattern;
        setenv("VLT_PROFILE", pattern.c_str(), 1);
#endif
    }
    ~PrivateProfile()
    {
        if (folder_.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(folder_), ignored);
    }

private:
    std::filesystem::path::string_type folder_;
};

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // a crash must end the test with a failure, never wait on a fault dialog
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
#endif
    PrivateProfile profile;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
