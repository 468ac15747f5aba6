// regsvr32 and /u write and remove exactly the folder's keys, and Wine's shell32 finds the
// folder through them.
#include "folder_module.h"
#include "module_directory.h"
#include "probe_process.h"

#include "testing/com_registration.h"

#include <gtest/gtest.h>

#include <shellapi.h>
#include <shlobj.h>

#include <set>

namespace {

using testing_support::ClassesRootKeyExists;
using testing_support::ClassesRootValue;

const std::wstring kFolderKey = L"CLSID\\{B9AF185E-1276-4BC7-936B-692E16B1AD4A}";
const std::wstring kViewKey = L"CLSID\\{0EB8E89D-A6EE-40B3-A9DA-92EFC208A67E}";
const wchar_t kNameSpace[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\NameSpace";
const wchar_t kApproved[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const wchar_t kCanary[] = L"{5C4E2A1B-0D3F-4E6A-9B8C-7D6E5F4A3B2C}";

std::set<std::wstring> SubKeys(HKEY root, const std::wstring& path)
{
    std::set<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD units = 256;
        if (RegEnumKeyExW(key, i, name, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.insert(name);
    }
    RegCloseKey(key);
    return names;
}

std::wstring Value(HKEY root, const std::wstring& key, const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    DWORD size = sizeof value;
    return RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) ? L"<none>" : value;
}

DWORD Attributes()
{
    DWORD value = 0, size = sizeof value;
    RegGetValueW(HKEY_CLASSES_ROOT, (kFolderKey + L"\\ShellFolder").c_str(), L"Attributes", RRF_RT_REG_DWORD, nullptr,
                 &value, &size);
    return value;
}

void PlantCanaries()
{
    RegSetKeyValueW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kCanary).c_str(), nullptr, REG_SZ, L"canary", 14);
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, (std::wstring(kNameSpace) + L"\\" + kCanary).c_str(), nullptr, REG_SZ, L"canary", 14);
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kApproved, kCanary, REG_SZ, L"canary", 14);
}

void CheckCanaries()
{
    EXPECT_EQ(ClassesRootValue(std::wstring(L"CLSID\\") + kCanary, nullptr), L"canary");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::wstring(kNameSpace) + L"\\" + kCanary, nullptr), L"canary");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kApproved, kCanary), L"canary");
}

void RemoveCanaries()
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kCanary).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kNameSpace) + L"\\" + kCanary).c_str());
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kApproved, kCanary);
}

// Wine's shell32 as the folder's client, the way Explorer reaches it.
void ShellFindsTheFolder()
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IShellFolder* desktop = nullptr;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    LPITEMIDLIST root = nullptr;
    wchar_t parse[] = L"::{B9AF185E-1276-4BC7-936B-692E16B1AD4A}";
    ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, parse, nullptr, &root, nullptr), S_OK);
    LPITEMIDLIST fromPath = ILCreateFromPathW(parse);
    ASSERT_NE(fromPath, nullptr);
    EXPECT_TRUE(ILIsEqual(root, fromPath));

    SHFILEINFOW info{};
    info.dwAttributes = 0xA0000000;
    ASSERT_NE(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(root), 0, &info, sizeof info,
                             SHGFI_PIDL | SHGFI_ATTRIBUTES | SHGFI_DISPLAYNAME),
              0u);
    EXPECT_EQ(info.dwAttributes & 0xA0000000, 0xA0000000u);
    EXPECT_STREQ(info.szDisplayName, L"Lumeway");

    IShellFolder* folder = nullptr;
    ASSERT_EQ(desktop->BindToObject(root, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)), S_OK);
    IEnumIDList* items = nullptr;
    ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_FOLDERS, &items), S_OK);
    LPITEMIDLIST item = nullptr;
    ULONG got = 9;
    // not Explorer: no device model, an empty root
    EXPECT_EQ(items->Next(1, &item, &got), S_FALSE);
    EXPECT_EQ(got, 0u);
    items->Release();

    // our lists as the shell measures and compares them
    btfolder::_Module.allocator = nullptr;
    ASSERT_EQ(SHGetMalloc(&btfolder::_Module.allocator), S_OK);
    btfolder::CPidlMgr pidls(btfolder::TheShellAllocator());
    uint8_t* phone = pidls.CreateElement(btfolder::kKindContainer, L"00:1A:7D:DA:71:13");
    uint8_t* ftp = pidls.CreateElement(btfolder::kKindContainer, L"File Transfer@4358");
    uint8_t* both = pidls.Concatenate(phone, ftp);
    EXPECT_EQ(ILGetSize(reinterpret_cast<LPCITEMIDLIST>(both)), 43u + 45u + 2u);
    // Wine's ILIsEqual refuses element types it does not know (even two copies of one list
    // compare unequal), so the copies are compared by the folder, as Explorer's views do
    LPITEMIDLIST copy = ILClone(reinterpret_cast<LPCITEMIDLIST>(both));
    EXPECT_EQ(ILGetSize(copy), ILGetSize(reinterpret_cast<LPCITEMIDLIST>(both)));
    EXPECT_EQ(folder->CompareIDs(0, copy, reinterpret_cast<LPCITEMIDLIST>(both)), S_OK);
    EXPECT_EQ(folder->CompareIDs(0, reinterpret_cast<LPCITEMIDLIST>(phone), copy), HRESULT(0x0000FFFF));
    EXPECT_EQ(folder->CompareIDs(0, copy, reinterpret_cast<LPCITEMIDLIST>(phone)), HRESULT(1));
    ILFree(copy);
    for (uint8_t* l : {phone, ftp, both})
        pidls.Free(l);
    btfolder::_Module.allocator->Release();
    btfolder::_Module.allocator = nullptr;

    folder->Release();
    ILFree(root);
    ILFree(fromPath);
    desktop->Release();
    CoUninitialize();
}

TEST(Registration, WritesAndRemovesExactlyTheFoldersKeys)
{
    const std::wstring dll = (btfolder_test::BinFolder() / L"BtFolderView.dll").wstring();
    PlantCanaries();
    ASSERT_EQ(testing_support::Regsvr32(L"\"" + dll + L"\""), 0u);

    EXPECT_EQ(ClassesRootValue(kFolderKey, nullptr), L"Lumeway");
    EXPECT_EQ(ClassesRootValue(kFolderKey, L"InfoTip"), L"Displays and manages Bluetooth devices on your computer.");
    EXPECT_EQ(ClassesRootValue(kFolderKey + L"\\InProcServer32", nullptr), dll);
    EXPECT_EQ(ClassesRootValue(kFolderKey + L"\\InProcServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(ClassesRootValue(kFolderKey + L"\\DefaultIcon", nullptr), dll);
    EXPECT_EQ(SubKeys(HKEY_CLASSES_ROOT, kFolderKey),
              (std::set<std::wstring>{L"DefaultIcon", L"InProcServer32", L"ShellFolder"}));
    EXPECT_EQ(Attributes(), 0xA0000000u);
    EXPECT_EQ(ClassesRootValue(kViewKey, nullptr), L"NSFShellView2 Class");
    EXPECT_EQ(ClassesRootValue(kViewKey + L"\\InprocServer32", nullptr), dll);
    EXPECT_EQ(ClassesRootValue(kViewKey + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::wstring(kNameSpace) + L"\\{B9AF185E-1276-4BC7-936B-692E16B1AD4A}", nullptr),
              L"Lumeway");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kApproved, L"{B9AF185E-1276-4BC7-936B-692E16B1AD4A}"), L"Lumeway");
    CheckCanaries();
    wchar_t directory[MAX_PATH] = {};
    EXPECT_EQ(btfolder::GetModuleDirectory(directory, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(directory), btfolder_test::BinFolder().wstring());

    ShellFindsTheFolder();

    // registering again replaces the folder's keys rather than adding to them
    ASSERT_EQ(testing_support::Regsvr32(L"\"" + dll + L"\""), 0u);
    EXPECT_EQ(Attributes(), 0xA0000000u);

    ASSERT_EQ(testing_support::Regsvr32(L"/u \"" + dll + L"\""), 0u);
    EXPECT_FALSE(ClassesRootKeyExists(kFolderKey));
    EXPECT_FALSE(ClassesRootKeyExists(kViewKey));
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::wstring(kNameSpace) + L"\\{B9AF185E-1276-4BC7-936B-692E16B1AD4A}", nullptr),
              L"<none>");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kApproved, L"{B9AF185E-1276-4BC7-936B-692E16B1AD4A}"), L"<none>");
    EXPECT_TRUE(ClassesRootKeyExists(L"CLSID"));
    EXPECT_EQ(btfolder::GetModuleDirectory(directory, MAX_PATH), E_FAIL);
    EXPECT_STREQ(directory, L"");
    CheckCanaries();
    RemoveCanaries();
}

} // namespace
