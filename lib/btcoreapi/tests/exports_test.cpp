#include "btcoreapi/bt_util.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(BtCoreApiDll, ExportsByNameAndTheyWork)
{
    HMODULE dll = LoadLibraryW(L"BtCoreApi.dll");
    ASSERT_NE(dll, nullptr);
    for (const char* name : {"OS_MemCmp", "Utf8ToWcs", "WcsToUtf8", "bdaddr_ntow", "bdaddr_wton", "INVALID_BDADDR"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(GetProcAddress(dll, name), nullptr);
    }
    auto invalid = reinterpret_cast<const _BD_ADDR*>(GetProcAddress(dll, "INVALID_BDADDR"));
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(0, memcmp(invalid->addr, "\0\0\0\0\0\0", 6));

    auto ntow = reinterpret_cast<decltype(&bdaddr_ntow)>(GetProcAddress(dll, "bdaddr_ntow"));
    auto wton = reinterpret_cast<decltype(&bdaddr_wton)>(GetProcAddress(dll, "bdaddr_wton"));
    const _BD_ADDR address = {{0x55, 0x44, 0x33, 0x22, 0x11, 0x00}};
    wchar_t text[BDADDR_TEXT_CHARS];
    EXPECT_EQ(std::wstring(ntow(&address, text)), L"00:11:22:33:44:55");
    _BD_ADDR back{};
    wton(&back, text);
    EXPECT_EQ(0, memcmp(back.addr, address.addr, 6));
    FreeLibrary(dll);
}

TEST(BtCoreApiDll, ClosedLibraryAnswersByItsForm)
{
    // the DLL has a state of its own; with no device and no service it stays closed
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", L"\\\\.\\pipe\\VeltoraBtStack-nobody-serves-this");
    HMODULE dll = LoadLibraryW(L"BtCoreApi.dll");
    ASSERT_NE(dll, nullptr);
    auto tryOpen = reinterpret_cast<int32_t (*)(int32_t)>(GetProcAddress(dll, "SetNeedTryOpenDev"));
    auto startup = reinterpret_cast<BtStatus (*)()>(GetProcAddress(dll, "BT_Startup"));
    auto role = reinterpret_cast<uint8_t (*)(const _BD_ADDR*)>(GetProcAddress(dll, "BTME_GetCurrentRole"));
    auto inquiry = reinterpret_cast<BtStatus (*)(uint32_t, uint8_t, uint8_t)>(GetProcAddress(dll, "BTME_Inquiry"));
    auto addDevice = reinterpret_cast<BtStatus (*)(const _BD_ADDR*, uint32_t, uint32_t*)>(
        GetProcAddress(dll, "BTDDB_AddDevice"));
    auto hci = reinterpret_cast<BtStatus (*)(uint16_t, uint16_t, const uint8_t*, uint8_t)>(
        GetProcAddress(dll, "WBTME_SendHciCommandSync"));
    ASSERT_TRUE(tryOpen && startup && role && inquiry && addDevice && hci);
    EXPECT_EQ(tryOpen(0), 0);
    EXPECT_EQ(startup(), 34);
    const _BD_ADDR address{};
    uint32_t handle;
    EXPECT_EQ(role(&address), 3);
    EXPECT_EQ(inquiry(0x9E8B33, 8, 0), 1);
    EXPECT_EQ(addDevice(&address, 0, &handle), 34);
    EXPECT_EQ(hci(0x0C03, 300, nullptr, 0), 18);
    FreeLibrary(dll);
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
}

} // namespace
