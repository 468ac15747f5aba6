// The registry wrapper and the modem discovery. HKEY_LOCAL_MACHINE is redirected, for this
// process, to a fresh key of its own, so the modem tables never meet the machine's.
#include "device/modem_info.h"
#include "device/registry_ex.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// Redirects HKEY_LOCAL_MACHINE for its own lifetime to a new key under the current user, and
// removes that key at the end.
class PrivateMachineKey {
public:
    PrivateMachineKey()
    {
        // The process id separates test processes running side by side, and the counter separates
        // keys made within the same clock tick.
        path_ = L"Software\\VltTests\\registry_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(GetTickCount64()) + L"_" + std::to_wstring(counter_++);
        RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        overridden_ = RegOverridePredefKey(HKEY_LOCAL_MACHINE, key_) == ERROR_SUCCESS;
    }
    ~PrivateMachineKey()
    {
        // The redirect is undone first, so that nothing still points at the key when it is closed
        // and its tree deleted.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    }
    bool Overridden() const { return overridden_; }

private:
    static inline unsigned counter_ = 0;
    std::wstring path_;
    HKEY key_ = nullptr;
    bool overridden_ = false;
};

// Creates the key with any missing parents and writes one string value. The size is in bytes and
// includes the terminator, so "GER" is stored as (3 + 1) * 2 = 8 bytes. A failed ASSERT here
// leaves only this helper, not the test that called it.
void SetString(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

// Makes a key without values, for tests that need only the path to exist.
void MakeKey(const std::wstring& key)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

// Ends in a backslash so that a four-digit modem number can be appended directly.
const std::wstring kModems = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}\\";

class RegistryTest : public ::testing::Test {
protected:
    // A refused redirect stops the test before its body runs.
    void SetUp() override { ASSERT_TRUE(machine.Overridden()); }
    PrivateMachineKey machine;
};

TEST_F(RegistryTest, WrapperKeepsResultTypeAndSize)
{
    MakeKey(L"Software\\Veltora\\QXE");
    CRegistryEx registry;
    ASSERT_EQ(registry.Open(L"Software\\Veltora\\QXE", KEY_ALL_ACCESS), 1);
    EXPECT_EQ(registry.WriteString(L"de-DE", L"Language"), 1);
    EXPECT_EQ(registry.m_dwType, DWORD(REG_SZ));
    // After a write the size is in characters, "de-DE" and its terminator making 6; after the read
    // below it is in bytes, 12 for the same text.
    EXPECT_EQ(registry.m_dwSize, 6u);

    std::wstring text;
    EXPECT_EQ(registry.ReadString(text, L"Language"), 1);
    EXPECT_EQ(text, L"de-DE");
    EXPECT_EQ(registry.m_dwSize, 12u);

    wchar_t tag[25] = {};
    // The first argument is the buffer's size in bytes: 25 wide characters are 50.
    EXPECT_EQ(registry.ReadValue(50, tag, L"Language"), 1);
    EXPECT_STREQ(tag, L"de-DE");

    DWORD word = 7;
    // Written through the plain API on the wrapper's own handle, so the read is tested
    // independently of the wrapper's writing.
    RegSetValueExW(registry.m_hKey, L"prebootSwitch", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&word), 4);
    DWORD read = 0;
    EXPECT_EQ(registry.ReadDword(L"prebootSwitch", &read), 1);
    EXPECT_EQ(read, 7u);
    // Calls return 0 on failure and leave the system's error code in m_lResult.
    EXPECT_EQ(registry.ReadDword(L"missing", &read), 0);
    EXPECT_EQ(registry.m_lResult, LONG(ERROR_FILE_NOT_FOUND));

    // longer than the 200 bytes a string read takes
    const std::wstring longText(150, L'x');
    // The write has no such limit: 151 characters with the terminator take 302 bytes, which are
    // stored but cannot be read back by ReadString.
    EXPECT_EQ(registry.WriteString(longText.c_str(), L"Long"), 1);
    EXPECT_EQ(registry.ReadString(text, L"Long"), 0);
    EXPECT_EQ(registry.m_lResult, LONG(ERROR_MORE_DATA));
}

TEST_F(RegistryTest, CreateReadBinaryAndWriteDword)
{
    CRegistryEx registry;
    ASSERT_EQ(registry.Create(L"Software\\Veltora\\QXE", KEY_ALL_ACCESS), 1);
    // the key is an ordinary one: a non-volatile child may be made under it
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExW(registry.m_hKey, L"child", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &child, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(child);
    // A marker value, to show that WriteDword leaves m_lResult alone. That call returns the
    // system's code, where 0 is success, unlike the others here that return 1.
    registry.m_lResult = 99;
    EXPECT_EQ(registry.WriteDword(L"DisableLangFromLocal", 1), ERROR_SUCCESS);
    EXPECT_EQ(registry.m_lResult, 99); // not recorded
    EXPECT_EQ(registry.WriteString(L"GER", L"ShellLanguage"), 1);

    wchar_t tag[25] = {};
    // The value's type does not matter to ReadBinary: a string comes back as its raw 8 bytes, with
    // REG_SZ reported as the type.
    EXPECT_EQ(registry.ReadBinary(L"ShellLanguage", tag, 50), 1);
    EXPECT_STREQ(tag, L"GER");
    EXPECT_EQ(registry.m_dwType, DWORD(REG_SZ));
    EXPECT_EQ(registry.m_dwSize, 8u);
    BYTE small[4] = {1, 2, 3, 4};
    // Four bytes cannot hold the eight stored, so the call fails and the buffer keeps its
    // contents.
    EXPECT_EQ(registry.ReadBinary(L"ShellLanguage", small, 4), 0);
    EXPECT_EQ(registry.m_lResult, LONG(ERROR_MORE_DATA));
    EXPECT_EQ(small[0], 1); // nothing copied
    DWORD flag = 0;
    EXPECT_EQ(registry.ReadDword(L"DisableLangFromLocal", &flag), 1);
    EXPECT_EQ(flag, 1u);
}

TEST_F(RegistryTest, SubKeysAreListedInIndexOrder)
{
    MakeKey(L"Software\\Veltora\\XP\\Server");
    MakeKey(L"Software\\Veltora\\XP\\Client");
    MakeKey(L"Software\\Veltora\\XP\\AVRCP");
    CRegistryEx registry;
    ASSERT_EQ(registry.Open(L"Software\\Veltora", KEY_READ), 1);
    // Starts with an entry that must be gone afterwards, since the list is replaced and not added
    // to.
    std::vector<std::wstring> names{L"stale"};
    EXPECT_EQ(registry.EnumSubKeys(L"XP", names), 1);
    // The keys were made in a different order, so this is the registry's order and not that of
    // creation.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"AVRCP", L"Client", L"Server"}));
    EXPECT_EQ(registry.EnumSubKeys(L"Missing", names), 0);
}

TEST_F(RegistryTest, KeyWithValueIsFoundDepthFirst)
{
    // Enum\A\1 (no value), Enum\A\1\deep (match), Enum\B (match): depth first finds the deep one
    MakeKey(L"Enum\\A\\1");
    SetString(L"Enum\\A\\1\\deep", L"Driver", L"MODEM\\0001");
    SetString(L"Enum\\B", L"Driver", L"Modem\\0001");
    SetString(L"Enum\\C", L"Driver", L"Modem\\0002");
    CRegistryEx registry;
    // The value is compared ignoring case, so "MODEM\0001" matches. Enum\B matches as well but
    // comes later in the walk.
    EXPECT_EQ(registry.FindKeyWithValue(L"Enum", L"Driver", L"modem\\0001"), L"Enum\\A\\1\\deep");
    // The key where the search starts is examined too, not just those below it.
    EXPECT_EQ(registry.FindKeyWithValue(L"Enum\\B", L"Driver", L"modem\\0001"), L"Enum\\B");
    // An empty result stands for both no match and a start key that does not exist.
    EXPECT_EQ(registry.FindKeyWithValue(L"Enum", L"Driver", L"Modem\\0003"), L"");
    EXPECT_EQ(registry.FindKeyWithValue(L"Missing", L"Driver", L"Modem\\0001"), L"");
}

// Sets up three modems: 0000 names its port in AttachedTo, 0001 has its port only in the Enum
// entry whose Driver points back to it, and 0002 has none.
TEST_F(RegistryTest, ModemsAndTheirPorts)
{
    SetString(kModems + L"0000", L"Model", L"Standard 56000 bps Modem");
    SetString(kModems + L"0000", L"AttachedTo", L"COM12");
    SetString(kModems + L"0000", L"MatchingDeviceId", L"mdmgen56");
    SetString(kModems + L"0001", L"Model", L"HDA CX11254 Modem");
    SetString(kModems + L"0001", L"MatchingDeviceId", L"hdaudio\\func_02&ven_14f1");
    SetString(L"Enum\\HDAUDIO\\FUNC_02\\4&1", L"Driver", L"Modem\\0001");
    SetString(L"Enum\\HDAUDIO\\FUNC_02\\4&1", L"PORTNAME", L"COM5");
    SetString(kModems + L"0002", L"Model", L"No Port Modem");
    SetString(kModems + L"0002", L"MatchingDeviceId", L"PCI\\VEN_1");

    CModemInfo modems;
    // The key is built from the index padded to four digits, and no such modem has to exist.
    EXPECT_EQ(modems.GetModemKey(7), kModems + L"0007");
    EXPECT_EQ(modems.GetModel(1), L"HDA CX11254 Modem");
    EXPECT_EQ(modems.GetComPort(0), 12);
    // Found through the Enum entry with Driver "Modem\0001", whose PORTNAME COM5 gives 5.
    EXPECT_EQ(modems.GetComPort(1), 5);
    EXPECT_EQ(modems.GetComPort(2), 0);
    EXPECT_EQ(modems.IsOnBoardModem(0), 0);
    EXPECT_EQ(modems.IsOnBoardModem(1), 1);
    EXPECT_EQ(modems.IsOnBoardModem(2), 0);  // "PCI" is not "pci"
    // Returns the modem's index; the model is matched ignoring case.
    EXPECT_EQ(modems.FindModem(L"hda cx11254 modem"), 1);
    EXPECT_EQ(modems.FindModem(L"No Port Modem"), -1);  // no COM port
    EXPECT_EQ(modems.FindModem(L""), -1);
    EXPECT_EQ(modems.GetComPortByName(L"Standard 56000 bps Modem"), 12);
    EXPECT_EQ(modems.GetComPortByName(L"Nobody's Modem"), 0);
}

} // namespace
