// The folder, its enumerator and its icon provider in process, over the default devices.
#include "btfolder/snapshot_reader.h"
#include "fake_view_state.h"
#include "shell_texts.h"
#include "virtual_folder.h"

#include "atl/com_module.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace btfolder;
namespace fs = std::filesystem;

// Shared by the views made below and never changed, so the folder sees no search and no awaited
// listing.
btfolder_test::FakeViewState noView;

// Reports success with a null view and a usable state, so the folder's record of the owner window
// and the view count can be tested without building a real view.
HRESULT StateOnlyView(CMyVirtualFolder*, const uint8_t*, REFIID, void** view, FolderViewState** state)
{
    *view = nullptr;
    *state = &noView;
    return S_OK;
}

// Gives each test a fresh model, listing and root folder. The module state is global to the
// process, so whatever a test changes in it beyond the model and the listing must be put back by
// that test.
class FolderObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        ModuleState& s = State();
        // A null name yields the running program's own module, so resources are looked up in the
        // test executable; this handle carries no reference to release.
        s.instance = s.resourceLibrary = GetModuleHandleW(nullptr);
        // Fetched once and kept for the whole process, hence the check.
        if (!_Module.allocator)
            SHGetMalloc(&_Module.allocator);
        std::string bytes;
        // VLT_SOURCE_DIR has to be set, as its value goes straight into a path.
        ASSERT_TRUE(files::ReadWholeFile(
            fs::path(std::getenv("VLT_SOURCE_DIR")) / "apps/QXExplorer_VF/BtFolderView/tests/data/default_devices.snapshot",
            bytes));
        // The document must exist before the snapshot is read into it; TearDown deletes it through
        // the same global pointer.
        s.doc = new CQXExplorerDoc;
        ReadDeviceSnapshot(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), *s.doc);
        s.currentListing = {{0x10, L"Docs", true, 20240101, 120000, 0}, {0, L"a.txt", false, 20240101, 120000, 5}};
        ASSERT_EQ(CMyVirtualFolder::Create(nullptr, IID_IShellFolder, reinterpret_cast<void**>(&root_)), S_OK);
    }
    void TearDown() override
    {
        // The identifiers go first, then the folder, and the model last, so the folder is released
        // while its model still exists.
        for (uint8_t* l : made_)
            pidls_.Free(l);
        root_->Release();
        delete State().doc;
        State().doc = nullptr;
        State().currentListing.clear();
    }

    // Kind 1 makes a folder item and kind 2 a plain one. The list is remembered and freed in
    // TearDown, so callers can pass the result on directly and must not free it.
    PCUITEMID_CHILD Item(uint32_t kind, const std::wstring& name)
    {
        made_.push_back(pidls_.CreateElement(kind, name));
        return reinterpret_cast<PCUITEMID_CHILD>(made_.back());
    }
    // The caller owns the returned reference and releases it.
    IShellFolder* Bind(IShellFolder* parent, PCUITEMID_CHILD item)
    {
        IShellFolder* sub = nullptr;
        EXPECT_EQ(parent->BindToObject(item, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&sub)), S_OK);
        return sub;
    }
    static std::vector<std::wstring> Names(IShellFolder* folder, HWND owner, SHCONTF flags)
    {
        std::vector<std::wstring> names;
        IEnumIDList* items = nullptr;
        EXPECT_EQ(folder->EnumObjects(owner, flags, &items), S_OK);
        LPITEMIDLIST item = nullptr;
        ULONG got = 0;
        // Items are fetched one at a time. The lists that come back are the caller's, so each is
        // freed once its name has been copied.
        while (items && items->Next(1, &item, &got) == S_OK) {
            names.push_back(CPidlMgr::GetName(reinterpret_cast<uint8_t*>(item)));
            CoTaskMemFree(item);
        }
        if (items)
            items->Release();
        return names;
    }
    // Asks the folder for an icon extractor and returns the index it reports; name and flags are
    // checked only where the extractor is expected to supply an icon itself.
    static int IconIndex(IShellFolder* folder, PCUITEMID_CHILD item, HRESULT want = S_OK)
    {
        IExtractIconW* icon = nullptr;
        EXPECT_EQ(folder->GetUIObjectOf(nullptr, 1, &item, IID_IExtractIconW, nullptr, reinterpret_cast<void**>(&icon)),
                  S_OK);
        wchar_t file[16] = {};
        int index = -1;
        UINT flags = 0;
        EXPECT_EQ(icon->GetIconLocation(0, file, 16, &index, &flags), want);
        if (want == S_OK) {
            EXPECT_EQ(flags, UINT(GIL_NOTFILENAME));
            // The name is made up from the index, not a file: index 150 gives "NSF1500".
            // GIL_NOTFILENAME tells the shell not to open it.
            EXPECT_EQ(std::wstring(file), L"NSF" + std::to_wstring(index) + L"0");
        }
        icon->Release();
        return index;
    }

    IShellFolder* root_ = nullptr;
    CPidlMgr pidls_{TheShellAllocator()};
    std::vector<uint8_t*> made_;
};

const wchar_t kPhoneKey[] = L"00:1A:7D:DA:71:13";

TEST_F(FolderObject, EnumerationByLevel)
{
    EXPECT_EQ(Names(root_, nullptr, SHCONTF_FOLDERS).size(), 5u);
    IShellFolder* phone = Bind(root_, Item(1, kPhoneKey));
    // The number after "@" is the service class in decimal: 4358 is 0x1106, 4357 is 0x1105 and
    // 4383 is 0x111F.
    EXPECT_EQ(Names(phone, nullptr, SHCONTF_FOLDERS),
              (std::vector<std::wstring>{L"File Transfer@4358", L"Object Push@4357", L"Handsfree Audio Gateway@4383"}));
    IShellFolder* ftp = Bind(phone, Item(1, L"File Transfer@4358"));
    // the folder tree asks without an owner: no sub-folders below a file-transfer service
    EXPECT_TRUE(Names(ftp, nullptr, SHCONTF_FOLDERS).empty());
    // With an owner window the stored listing is handed out, and the file comes along although
    // only folders were asked for.
    EXPECT_EQ(Names(ftp, GetDesktopWindow(), SHCONTF_FOLDERS), (std::vector<std::wstring>{L"Docs", L"a.txt"}));
    // Binding to a device the model does not have succeeds; its folder is just empty.
    IShellFolder* unknown = Bind(root_, Item(1, L"AA:BB"));
    EXPECT_TRUE(Names(unknown, nullptr, SHCONTF_NONFOLDERS).empty());
    for (IShellFolder* f : {phone, ftp, unknown})
        f->Release();
}

TEST_F(FolderObject, EnumeratorSteps)
{
    IEnumIDList* items = nullptr;
    ASSERT_EQ(root_->EnumObjects(nullptr, SHCONTF_NONFOLDERS, &items), S_OK);
    LPITEMIDLIST two[2] = {};
    // The count pointer may be null only when one item is requested. The refused call does not
    // move the position.
    EXPECT_EQ(items->Next(2, two, nullptr), E_INVALIDARG);
    EXPECT_EQ(items->Next(1, two, nullptr), S_OK);
    CoTaskMemFree(two[0]);
    // One of the five devices is taken and three are skipped, so the next request for two finds
    // one: S_FALSE with a count of 1.
    EXPECT_EQ(items->Skip(3), S_OK);
    ULONG got = 9;
    EXPECT_EQ(items->Next(2, two, &got), S_FALSE);
    EXPECT_EQ(got, 1u);
    CoTaskMemFree(two[0]);
    EXPECT_EQ(items->Skip(1), S_FALSE);
    EXPECT_EQ(items->Reset(), S_OK);
    // Skipping exactly to the end still counts as success; only a step beyond it, as above, gives
    // S_FALSE.
    EXPECT_EQ(items->Skip(5), S_OK);
    IEnumIDList* clone = reinterpret_cast<IEnumIDList*>(1);
    EXPECT_EQ(items->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
    items->Release();
}

TEST_F(FolderObject, AttributesAndNames)
{
    struct Case { const char* name; std::vector<PCUITEMID_CHILD> items; SFGAOF want; };
    // The folder bit is reported when all items are of the folder kind, so one plain service among
    // them removes it. An empty selection asks about the folder itself.
    const Case kCases[] = {
        {"nothing", {}, SFGAO_FOLDER},
        {"an object-push service", {Item(2, L"Object Push@4357")}, 0},
        {"a file-transfer service", {Item(1, L"File Transfer@4358")}, SFGAO_FOLDER},
        {"two devices", {Item(1, kPhoneKey), Item(1, L"AA")}, SFGAO_FOLDER},
        {"a device and a service", {Item(1, kPhoneKey), Item(2, L"Object Push@4357")}, 0},
    };
    for (const auto& c : kCases) {
        // Starts with bits that no case expects back, to show that the value is replaced: both
        // vanish, and SFGAO_FOLDER appears without having been requested.
        SFGAOF attributes = SFGAO_CANRENAME | SFGAO_FILESYSTEM;
        std::vector<PCUITEMID_CHILD> items = c.items;
        EXPECT_EQ(root_->GetAttributesOf(UINT(items.size()), items.data(), &attributes), S_OK) << c.name;
        EXPECT_EQ(attributes, c.want) << c.name;
    }
    STRRET name{};
    EXPECT_EQ(root_->GetDisplayNameOf(Item(1, kPhoneKey), SHGDN_FORPARSING, &name), E_INVALIDARG);
    // 0x4001 joins the address-bar and in-folder flags. In-folder wins, so the name comes without
    // the way leading to it.
    ASSERT_EQ(root_->GetDisplayNameOf(Item(1, kPhoneKey), 0x4001, &name), S_OK);
    ASSERT_EQ(name.uType, UINT(STRRET_WSTR));
    EXPECT_STREQ(name.pOleStr, L"Phone");
    // A STRRET_WSTR string passes to the caller, who frees it.
    CoTaskMemFree(name.pOleStr);
    PITEMID_CHILD renamed = reinterpret_cast<PITEMID_CHILD>(1);
    EXPECT_EQ(root_->SetNameOf(nullptr, Item(1, kPhoneKey), L"x", 0, &renamed), E_FAIL);
    EXPECT_EQ(renamed, nullptr);
    IQueryInfo* info = nullptr;
    ASSERT_EQ(root_->QueryInterface(IID_IQueryInfo, reinterpret_cast<void**>(&info)), S_OK);
    PWSTR tip = nullptr;
    ASSERT_EQ(info->GetInfoTip(0, &tip), S_OK);
    EXPECT_STREQ(tip, L"Displays and manages Bluetooth devices on your computer.");
    CoTaskMemFree(tip);
    info->Release();
    // A junk pointer again, so that the final check proves the output is cleared on failure.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(root_->GetUIObjectOf(nullptr, 0, nullptr, IID_IExtractIconW, nullptr, &out), E_INVALIDARG);
    PCUITEMID_CHILD pair[] = {Item(1, kPhoneKey), Item(1, L"AA")};
    EXPECT_EQ(root_->GetUIObjectOf(nullptr, 2, pair, IID_IContextMenu, nullptr, &out), E_FAIL);
    EXPECT_EQ(root_->GetUIObjectOf(nullptr, 1, pair, IID_IDropTarget, nullptr, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(FolderObject, IconIndices)
{
    // Indices are three times the icon number: the phone's 50 gives 150, and file transfer's 60
    // gives 180. An item without a class number gets 231, as do entries below the file-transfer
    // service.
    EXPECT_EQ(IconIndex(root_, Item(1, kPhoneKey)), 150);
    IShellFolder* phone = Bind(root_, Item(1, kPhoneKey));
    EXPECT_EQ(IconIndex(phone, Item(2, L"Odd@4400")), 156);      // 0x1130, not in the table
    EXPECT_EQ(IconIndex(phone, Item(1, L"File Transfer@4358")), 180);
    EXPECT_EQ(IconIndex(phone, Item(2, L"no class")), 231);
    IShellFolder* ftp = Bind(phone, Item(1, L"File Transfer@4358"));
    EXPECT_EQ(IconIndex(ftp, Item(2, L"a.txt")), 231);
    EXPECT_EQ(IconIndex(ftp, Item(1, L"Docs")), 231);
    // The model is only set aside and must be put back, because TearDown deletes it through this
    // pointer.
    CQXExplorerDoc* doc = State().doc;
    State().doc = nullptr;
    IconIndex(root_, Item(1, kPhoneKey), S_FALSE); // no model: the shell's own icon
    State().doc = doc;
    phone->Release();
    ftp->Release();
}

TEST_F(FolderObject, OneViewPerProcessAndTheModulesCount)
{
    // The fixture's root folder already holds a lock, so the counts are compared with this value
    // and not with zero.
    const LONG before = atl::Module::Instance().LockCount();
    IShellFolder* second = nullptr;
    ASSERT_EQ(CMyVirtualFolder::Create(nullptr, IID_IShellFolder, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(atl::Module::Instance().LockCount(), before + 1);
    EXPECT_EQ(atl::Module::Instance().CanUnloadNow(), S_FALSE);

    State().viewCreator = StateOnlyView;
    State().viewOwner = nullptr;
    State().viewCount = 0;
    HWND a = CreateWindowW(L"STATIC", L"a", WS_OVERLAPPED, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    HWND b = CreateWindowW(L"STATIC", L"b", WS_OVERLAPPED, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    void* view = nullptr;
    EXPECT_EQ(root_->CreateViewObject(a, IID_IShellView, &view), S_OK);
    // The first view ties the process to window a: b is refused even through another folder
    // object, while a second view for a is accepted and raises the count to 2.
    EXPECT_EQ(second->CreateViewObject(b, IID_IShellView, &view), E_NOINTERFACE);
    EXPECT_EQ(second->CreateViewObject(a, IID_IShellView, &view), S_OK);
    EXPECT_EQ(State().viewCount, 2);
    EXPECT_EQ(root_->CreateViewObject(a, IID_IDropTarget, &view), E_NOINTERFACE);
    // The globals are cleared before the windows go, so no later test meets a destroyed window as
    // the owner.
    State().viewCreator = nullptr;
    State().viewOwner = nullptr;
    State().viewCount = 0;
    DestroyWindow(a);
    DestroyWindow(b);
    second->Release();
    EXPECT_EQ(atl::Module::Instance().LockCount(), before);
}

} // namespace

namespace {

TEST_F(FolderObject, TypeTextsAndTheLocalStore)
{
    std::wstring text;
    // The kind decides before the name does: "notes.txt" made as kind 1 is still a folder.
    EXPECT_EQ(GetTypeText(reinterpret_cast<const uint8_t*>(Item(1, L"notes.txt")), 0, text), S_OK);
    EXPECT_EQ(text, L"Folder");
    EXPECT_EQ(GetTypeText(reinterpret_cast<const uint8_t*>(Item(2, L"no extension")), 0, text), S_OK);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, L"Folder");
    EXPECT_EQ(GetTypeText(reinterpret_cast<const uint8_t*>(Item(2, L"a.txt")), 1, text), E_INVALIDARG);

    testing_support::TempFolder folder("btfolder_store");
    const std::wstring file = (folder / L"BtFolderView.cfg").wstring();
    WritePrivateProfileStringW(L"ROOT", L"dir", L"Music;Docs", file.c_str());
    // Longer than the reader's limit: of 300 characters 259 come back, which with the terminator
    // makes 260.
    WritePrivateProfileStringW(L"00:1A:7D:DA:71:13", L"dir", std::wstring(300, L'x').c_str(), file.c_str());
    EXPECT_EQ(ReadStoreFolders(file, L"ROOT"), L"Music;Docs");
    EXPECT_EQ(ReadStoreFolders(file, L"00:1A:7D:DA:71:13").size(), 259u); // cut
    EXPECT_EQ(ReadStoreFolders(file, L"missing"), L"");
    EXPECT_EQ(ReadStoreFolders(L"", L"ROOT"), L"");

    wcscpy(_Module.moduleDirectory, folder.Path().wstring().c_str());
    std::wstring section, path;
    // No identifier means the root section; a device's section is its address.
    GetStorePath(nullptr, section, path);
    EXPECT_EQ(section, L"ROOT");
    EXPECT_EQ(path, file);
    GetStorePath(reinterpret_cast<const uint8_t*>(Item(1, kPhoneKey)), section, path);
    EXPECT_EQ(section, kPhoneKey);
    // The directory is global to the process, so it is emptied again for the tests that follow.
    _Module.moduleDirectory[0] = 0;
}

} // namespace
