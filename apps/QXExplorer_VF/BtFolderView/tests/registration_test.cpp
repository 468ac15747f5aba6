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
// The same class as the CLSID spelled out in ViewClassServesViews; the two must change together.
const std::wstring kViewKey = L"CLSID\\{0EB8E89D-A6EE-40B3-A9DA-92EFC208A67E}";
const wchar_t kNameSpace[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\NameSpace";
// Extensions are listed here as values named by their CLSID, not as subkeys, so the checks and the
// clean-up treat this key differently from NameSpace.
const wchar_t kApproved[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
// A neighbour that is not the folder's: it is planted beside each of the folder's entries to show
// that registering and unregistering leave other entries alone.
const wchar_t kCanary[] = L"{5C4E2A1B-0D3F-4E6A-9B8C-7D6E5F4A3B2C}";

// Gives the names of the direct subkeys; a key that cannot be opened gives an empty set, the same
// as a key without subkeys.
std::set<std::wstring> SubKeys(HKEY root, const std::wstring& path)
{
    std::set<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // The call overwrites this with the length of the name it found, so it is set back to the
        // full buffer size for each subkey.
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
    // Stays 0 if the value cannot be read, which fails the comparison with 0xA0000000.
    DWORD value = 0, size = sizeof value;
    RegGetValueW(HKEY_CLASSES_ROOT, (kFolderKey + L"\\ShellFolder").c_str(), L"Attributes", RRF_RT_REG_DWORD, nullptr,
                 &value, &size);
    return value;
}

void PlantCanaries()
{
    // 14 bytes are the six letters of "canary" and the null, at two bytes each.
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
    // Only the one value is deleted, since the Approved key is shared with other shell extensions.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kApproved, kCanary);
}

// Wine's shell32 as the folder's client, the way Explorer reaches it.
void ShellFindsTheFolder()
{
    // A failed ASSERT in this function leaves only the function; the calling test goes on to its
    // next step.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IShellFolder* desktop = nullptr;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    LPITEMIDLIST root = nullptr;
    wchar_t parse[] = L"::{B9AF185E-1276-4BC7-936B-692E16B1AD4A}";
    // The list is made in two ways from the same name, by the desktop folder and by
    // ILCreateFromPathW, and both must give equal lists.
    ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, parse, nullptr, &root, nullptr), S_OK);
    LPITEMIDLIST fromPath = ILCreateFromPathW(parse);
    ASSERT_NE(fromPath, nullptr);
    EXPECT_TRUE(ILIsEqual(root, fromPath));

    SHFILEINFOW info{};
    info.dwAttributes = 0xA0000000;
    ASSERT_NE(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(root), 0, &info, sizeof info,
                             SHGFI_PIDL | SHGFI_ATTRIBUTES | SHGFI_DISPLAYNAME),
              0u);
    // 0xA0000000 is SFGAO_HASSUBFOLDER (0x80000000) with SFGAO_FOLDER (0x20000000), the value
    // registered under ShellFolder. The mask leaves out other bits that the shell may report.
    EXPECT_EQ(info.dwAttributes & 0xA0000000, 0xA0000000u);
    EXPECT_STREQ(info.szDisplayName, L"Lumeway");

    IShellFolder* folder = nullptr;
    ASSERT_EQ(desktop->BindToObject(root, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)), S_OK);
    IEnumIDList* items = nullptr;
    ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_FOLDERS, &items), S_OK);
    LPITEMIDLIST item = nullptr;
    // Preset to a count that cannot come back, so that the 0 below shows that Next wrote it.
    ULONG got = 9;
    // not Explorer: no device model, an empty root
    EXPECT_EQ(items->Next(1, &item, &got), S_FALSE);
    EXPECT_EQ(got, 0u);
    items->Release();

    // our lists as the shell measures and compares them
    btfolder::_Module.allocator = nullptr;
    // The allocator is set before the CPidlMgr is made and is released only after the lists have
    // been freed; the pointer is then cleared so that nothing keeps using it.
    ASSERT_EQ(SHGetMalloc(&btfolder::_Module.allocator), S_OK);
    btfolder::CPidlMgr pidls(btfolder::TheShellAllocator());
    uint8_t* phone = pidls.CreateElement(btfolder::kKindContainer, L"00:1A:7D:DA:71:13");
    uint8_t* ftp = pidls.CreateElement(btfolder::kKindContainer, L"File Transfer@4358");
    uint8_t* both = pidls.Concatenate(phone, ftp);
    // The texts have 17 and 18 characters; with a null, at two bytes each, that is 36 and 38
    // bytes, and each element has 7 bytes more: 43 and 45. The last 2 are the zero that ends a
    // list, present once although two lists were joined.
    EXPECT_EQ(ILGetSize(reinterpret_cast<LPCITEMIDLIST>(both)), 43u + 45u + 2u);
    // Wine's ILIsEqual refuses element types it does not know (even two copies of one list
    // compare unequal), so the copies are compared by the folder, as Explorer's views do
    LPITEMIDLIST copy = ILClone(reinterpret_cast<LPCITEMIDLIST>(both));
    EXPECT_EQ(ILGetSize(copy), ILGetSize(reinterpret_cast<LPCITEMIDLIST>(both)));
    EXPECT_EQ(folder->CompareIDs(0, copy, reinterpret_cast<LPCITEMIDLIST>(both)), S_OK);
    // The order is a signed 16-bit number in the low word of the result. 0xFFFF is -1: the phone
    // alone comes before the longer list that begins with it. With the arguments swapped the
    // answer is 1.
    EXPECT_EQ(folder->CompareIDs(0, reinterpret_cast<LPCITEMIDLIST>(phone), copy), HRESULT(0x0000FFFF));
    EXPECT_EQ(folder->CompareIDs(0, copy, reinterpret_cast<LPCITEMIDLIST>(phone)), HRESULT(1));
    // The clone came from the shell and goes back through ILFree; the lists made by pidls go back
    // through pidls.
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

// An outer object that counts the references its aggregated view hands to it.
class CountingOuter : public IUnknown {
public:
    // Answers for IUnknown alone, so that a view interface can only come from the aggregated
    // object and never from here.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = IsEqualIID(iid, IID_IUnknown) ? static_cast<IUnknown*>(this) : nullptr;
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++references); }
    // Reaching 0 deletes nothing, because the object lives on the caller's stack; the count is
    // there to be compared.
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--references); }
    LONG references = 1;
};

// The view class through COM: a view without a folder, which makes no window; aggregated, its
// inner unknown only, with its interfaces counting on the outer object.
void ViewClassServesViews()
{
    const CLSID view = {0x0EB8E89D, 0xA6EE, 0x40B3, {0xA9, 0xDA, 0x92, 0xEF, 0xC2, 0x08, 0xA6, 0x7E}};
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IShellView* shellView = nullptr;
    // COM finds the class through the registry, so this works only between registration and /u.
    ASSERT_EQ(CoCreateInstance(view, nullptr, CLSCTX_INPROC_SERVER, IID_IShellView,
                               reinterpret_cast<void**>(&shellView)),
              S_OK);
    ASSERT_NE(shellView, nullptr);
    IOleCommandTarget* target = nullptr;
    EXPECT_EQ(shellView->QueryInterface(IID_IOleCommandTarget, reinterpret_cast<void**>(&target)), S_OK);
    if (target)
        target->Release();
    RECT rect{0, 0, 100, 100};
    // Preset to a non-null handle, so that the check below shows that the failing call cleared it.
    HWND window = HWND(1);
    EXPECT_EQ(shellView->CreateViewWindow(nullptr, nullptr, nullptr, &rect, &window), E_FAIL);
    EXPECT_EQ(window, nullptr);
    // A count of 0 shows that neither the query nor the failed window creation kept a reference.
    EXPECT_EQ(shellView->Release(), 0u);

    CountingOuter outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(CoCreateInstance(view, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              S_OK);
    // The outer count is still its initial 1: the inner unknown counts for itself and holds no
    // reference on the outer object.
    EXPECT_EQ(outer.references, 1);
    IShellView* through = nullptr;
    EXPECT_EQ(inner->QueryInterface(IID_IShellView, reinterpret_cast<void**>(&through)), S_OK);
    // An interface other than the inner unknown counts on the outer object, so the count goes from
    // 1 to 2 here, to 3 with the query for IUnknown below, and back to 1 after the two releases.
    EXPECT_EQ(outer.references, 2);
    IUnknown* outerAgain = nullptr;
    ASSERT_EQ(through->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outerAgain)), S_OK);
    // COM identity: asked for IUnknown through any interface of the aggregate, the answer must be
    // the outer object.
    EXPECT_EQ(outerAgain, static_cast<IUnknown*>(&outer));
    outerAgain->Release();
    through->Release();
    EXPECT_EQ(outer.references, 1);
    // The inner unknown is released last, since it owns the view that the other interface belongs
    // to.
    EXPECT_EQ(inner->Release(), 0u);
    IUnknown* refused = nullptr;
    // An aggregated object may be asked only for IUnknown at creation, because the outer object
    // needs the inner unknown to control its lifetime.
    EXPECT_EQ(CoCreateInstance(view, &outer, CLSCTX_INPROC_SERVER, IID_IShellView, reinterpret_cast<void**>(&refused)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);
    CoUninitialize();
}

// Plants the canaries, registers, checks each key, uses the folder and the view as clients do,
// registers once more and unregisters. The order matters: the clients need the registration, and
// the canaries must outlast /u to prove anything.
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
    // Compares the whole set, so a subkey too many fails as well as one that is missing.
    EXPECT_EQ(SubKeys(HKEY_CLASSES_ROOT, kFolderKey),
              (std::set<std::wstring>{L"DefaultIcon", L"InProcServer32", L"ShellFolder"}));
    EXPECT_EQ(Attributes(), 0xA0000000u);
    EXPECT_EQ(ClassesRootValue(kViewKey, nullptr), L"NSFShellView2 Class");
    // Spelled with a small p here and with a capital for the folder; registry key names ignore
    // case, so both are the usual server key.
    EXPECT_EQ(ClassesRootValue(kViewKey + L"\\InprocServer32", nullptr), dll);
    EXPECT_EQ(ClassesRootValue(kViewKey + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::wstring(kNameSpace) + L"\\{B9AF185E-1276-4BC7-936B-692E16B1AD4A}", nullptr),
              L"Lumeway");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kApproved, L"{B9AF185E-1276-4BC7-936B-692E16B1AD4A}"), L"Lumeway");
    CheckCanaries();
    wchar_t directory[MAX_PATH] = {};
    // The answer depends on the registration: the same call fails after /u below and leaves the
    // buffer empty, though the DLL is still in its folder.
    EXPECT_EQ(btfolder::GetModuleDirectory(directory, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(directory), btfolder_test::BinFolder().wstring());

    ShellFindsTheFolder();
    ViewClassServesViews();

    // registering again replaces the folder's keys rather than adding to them
    ASSERT_EQ(testing_support::Regsvr32(L"\"" + dll + L"\""), 0u);
    EXPECT_EQ(Attributes(), 0xA0000000u);

    ASSERT_EQ(testing_support::Regsvr32(L"/u \"" + dll + L"\""), 0u);
    EXPECT_FALSE(ClassesRootKeyExists(kFolderKey));
    EXPECT_FALSE(ClassesRootKeyExists(kViewKey));
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, std::wstring(kNameSpace) + L"\\{B9AF185E-1276-4BC7-936B-692E16B1AD4A}", nullptr),
              L"<none>");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kApproved, L"{B9AF185E-1276-4BC7-936B-692E16B1AD4A}"), L"<none>");
    // The parent that all classes share must survive the removal of the two class keys.
    EXPECT_TRUE(ClassesRootKeyExists(L"CLSID"));
    EXPECT_EQ(btfolder::GetModuleDirectory(directory, MAX_PATH), E_FAIL);
    EXPECT_STREQ(directory, L"");
    CheckCanaries();
    RemoveCanaries();
}

} // namespace
