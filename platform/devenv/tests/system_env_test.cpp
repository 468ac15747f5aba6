// The system's device environment as Wine gives it: no Bluetooth adapter, no firmware device,
// and Plug and Play's calls answering rather than failing.
#include "devenv/device_env.h"

#include <gtest/gtest.h>

#include <windows.h>

TEST(SystemDeviceEnvironment, AnswersWithoutOurDevices)
{
    auto& env = devenv::Environment();
    std::vector<devenv::DeviceNode> adapters{{L"stale", true}};
    uint32_t error = 0;
    ASSERT_TRUE(env.SetupClassDevices(devenv::kAdapterSetupClass, adapters, error)) << error;
    EXPECT_TRUE(adapters.empty());
    std::vector<devenv::DeviceInterface> interfaces{{L"stale", L""}};
    ASSERT_TRUE(env.InterfaceList(devenv::kStackInterfaceClass, interfaces, error)) << error;
    EXPECT_TRUE(interfaces.empty());
    EXPECT_FALSE(env.SetupClassDevices(L"not a class", adapters, error));
    EXPECT_EQ(error, uint32_t(ERROR_INVALID_PARAMETER));

    EXPECT_EQ(env.Open(L"\\\\.\\VeltoraDfu0", devenv::kGenericRead, devenv::kShareRead, devenv::kOpenExisting, 0),
              devenv::kInvalidHandle);
    EXPECT_EQ(env.LastError(), uint32_t(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(env.SetDeviceEnabled(L"USB\\VID_0A12&PID_0001\\NOBODY", false));

    // a file answers DeviceIoControl with a failure, not a crash
    wchar_t temp[MAX_PATH], file[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    GetTempFileNameW(temp, L"dev", 0, file);
    const auto handle = env.Open(file, devenv::kGenericWrite, devenv::kShareRead, devenv::kOpenAlways, 0);
    ASSERT_NE(handle, devenv::kInvalidHandle);
    uint8_t out[4];
    uint32_t returned = 7;
    EXPECT_FALSE(env.Control(handle, 0x160010, nullptr, 0, out, sizeof out, returned));
    EXPECT_EQ(returned, 0u);
    env.Close(handle);
    DeleteFileW(file);
}
