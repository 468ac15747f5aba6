#include "avrcp/panel_logic.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::vector<qxavrcp::PanelKeyAccess> g_asked;
std::wstring g_testKey;

// The panel's key under HKCU, one per test process; records the access asked.
long OpenTestKey(qxavrcp::PanelKeyAccess access, void** key)
{
    g_asked.push_back(access);
    HKEY opened = nullptr;
    const REGSAM sam = access == qxavrcp::PanelKeyAccess::Query ? KEY_QUERY_VALUE : KEY_SET_VALUE;
    const LSTATUS r = access == qxavrcp::PanelKeyAccess::Query
                          ? RegOpenKeyExW(HKEY_CURRENT_USER, g_testKey.c_str(), 0, sam, &opened)
                          : RegCreateKeyExW(HKEY_CURRENT_USER, g_testKey.c_str(), 0, nullptr, 0, sam, nullptr,
                                            &opened, nullptr);
    *key = opened;
    return r;
}

TEST(PanelValues, ReadWithQueryAccessWrittenWithSetValueAccess)
{
    g_testKey = L"Software\\VeltoraTests\\AVRCP-" + std::to_wstring(GetCurrentProcessId());
    qxavrcp::SetPanelKeyOpener(&OpenTestKey);
    EXPECT_EQ(qxavrcp::ReadPanelVolume(), 0); // no key: 0
    EXPECT_TRUE(qxavrcp::WritePanelValue(qxavrcp::kPanelVolumeValue, uint32_t(-2564)));
    EXPECT_TRUE(qxavrcp::WritePanelValue(qxavrcp::kPanelMuteValue, 0));
    EXPECT_EQ(qxavrcp::ReadPanelVolume(), -2564);
    using A = qxavrcp::PanelKeyAccess;
    EXPECT_EQ(g_asked, (std::vector<A>{A::Query, A::SetValue, A::SetValue, A::Query}));

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, g_testKey.c_str(), 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, qxavrcp::kPanelMuteValue, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(size, 4u);
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_CURRENT_USER, g_testKey.c_str());
    qxavrcp::SetPanelKeyOpener(nullptr);
}

} // namespace
