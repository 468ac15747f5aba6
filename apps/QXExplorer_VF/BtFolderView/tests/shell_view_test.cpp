// The view in a harness browser of our own (memory view-state stream, real tool bar and status
// bar, recorded menus and browsing) beside a recorder window that stands for the main program.
#include "btfolder/resource_ids.h"
#include "btfolder/snapshot_reader.h"
#include "image_lists.h"
#include "main_window_records.h"
#include "nsf_shell_view.h"
#include "shell_file_object.h"
#include "btfolder/pane_resource_ids.h"
#include "registered_messages.h"
#include "seams/drag_drop.h"
#include "seams/prompt.h"
#include "main_program.h"
#include "stepping_clock.h"
#include "virtual_folder.h"

#include "testing/artifacts.h"
#include "testing/poisoned.h"
#include "testing/recorder_window.h"
#include "testing/screen_capture.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>
#include <afx.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace shell_view_test {

using namespace btfolder;
namespace fs = std::filesystem;

class HarnessBrowser : public IShellBrowser {
public:
    explicit HarnessBrowser(HWND frame) : frame_(frame)
    {
        toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame, nullptr, nullptr, nullptr);
        SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        for (int bitmap : {0, 1, 2, 5, 6, 7, 44, 45, 59, 60}) {
            TBBUTTON button{};
            button.iBitmap = bitmap;
            button.idCommand = 100 + bitmap;
            button.fsState = TBSTATE_ENABLED;
            SendMessageW(toolbar, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button));
        }
        status = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD, 0, 0, 0, 0, frame, nullptr, nullptr, nullptr);
        stream = SHCreateMemStream(nullptr, 0);
    }
    ~HarnessBrowser()
    {
        if (stream)
            stream->Release();
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IShellBrowser)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    STDMETHODIMP GetWindow(HWND* window) override
    {
        referencesAtGetWindow = references;
        *window = frame_;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP InsertMenusSB(HMENU shared, LPOLEMENUGROUPWIDTHS) override
    {
        AppendMenuW(shared, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), L"&File");
        AppendMenuW(shared, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), L"&View");
        return S_OK;
    }
    STDMETHODIMP SetMenuSB(HMENU shared, HOLEMENU, HWND) override
    {
        if (shared)
            menus.push_back(shared);
        return S_OK;
    }
    STDMETHODIMP RemoveMenusSB(HMENU) override { return S_OK; }
    STDMETHODIMP SetStatusTextSB(LPCWSTR) override { return S_OK; }
    STDMETHODIMP EnableModelessSB(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAcceleratorSB(MSG*, WORD) override { return S_FALSE; }
    STDMETHODIMP BrowseObject(PCUIDLIST_RELATIVE list, UINT flags) override
    {
        wchar_t path[MAX_PATH] = {};
        std::wstring text;
        if (list && SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(list), path))
            text = path;
        else if (list)
            text = L"<" + std::to_wstring(ILGetSize(reinterpret_cast<PCUIDLIST_RELATIVE>(list))) + L">";
        browsed.push_back({text, flags});
        // as Wine's browser does: the view left is ended and released before the call returns
        if (leaving && *leaving) {
            IShellView* old = *leaving;
            *leaving = nullptr;
            old->DestroyViewWindow();
            releasedInUse |= old->Release() == 0;
        }
        return S_OK;
    }
    STDMETHODIMP GetViewStateStream(DWORD, IStream** out) override
    {
        *out = stream;
        if (stream) {
            stream->AddRef();
            const LARGE_INTEGER start{};
            stream->Seek(start, STREAM_SEEK_SET, nullptr);
        }
        return stream ? S_OK : E_FAIL;
    }
    STDMETHODIMP GetControlWindow(UINT id, HWND* window) override
    {
        *window = id == FCW_TOOLBAR ? toolbar : id == FCW_STATUS ? status : nullptr;
        return *window ? S_OK : E_FAIL;
    }
    STDMETHODIMP SendControlMsg(UINT id, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        HWND window = nullptr;
        if (FAILED(GetControlWindow(id, &window)))
            return E_FAIL;
        const LRESULT answer = SendMessageW(window, message, wParam, lParam);
        if (result)
            *result = answer;
        return S_OK;
    }
    STDMETHODIMP QueryActiveShellView(IShellView**) override { return E_NOTIMPL; }
    STDMETHODIMP OnViewWindowActive(IShellView*) override
    {
        ++activations;
        return S_OK;
    }
    STDMETHODIMP SetToolbarItems(LPTBBUTTONSB, UINT, UINT) override { return S_OK; }

    struct Browse {
        std::wstring path;
        UINT flags;
    };
    ULONG references = 1;
    ULONG referencesAtGetWindow = 0;
    HWND toolbar = nullptr, status = nullptr;
    IStream* stream = nullptr;
    std::vector<HMENU> menus;
    std::vector<Browse> browsed;
    int activations = 0;
    // The view that a browse leaves, ended inside BrowseObject when set; releasedInUse: its last
    // reference went there, while a call of its own was still running.
    IShellView** leaving = nullptr;
    bool releasedInUse = false;

private:
    HWND frame_;
};

// A status record of the main program.
std::vector<uint8_t> Status(uint32_t code)
{
    std::vector<uint8_t> bytes(4);
    bytes::WriteLE32(bytes.data(), code);
    return bytes;
}

std::vector<uint8_t> Snapshot(const std::vector<std::wstring>& names)
{
    std::vector<uint8_t> bytes;
    uint8_t n = 1;
    for (const std::wstring& name : names) {
        DeviceSnapshotRecord record;
        record.clear();
        const uint8_t address[6] = {n, 0, 0, 0, 0x10, 0x20};
        mainwnd::WriteTextField(record.at(DeviceSnapshotRecord::kRemoteName), DeviceSnapshotRecord::kRemoteNameUnits, name);
        mainwnd::WriteTextField(record.at(DeviceSnapshotRecord::kAddressText), DeviceSnapshotRecord::kAddressTextUnits,
                                FormatAddressText(address));
        std::memcpy(record.at(DeviceSnapshotRecord::kAddress), address, 6);
        record.setU32(DeviceSnapshotRecord::kClassOfDevice, 0x5A020C);
        record.setU32(DeviceSnapshotRecord::kState, DEVICESTATE_IDLE);
        bytes.insert(bytes.end(), record.raw, record.raw + record.size());
        ++n;
    }
    return bytes;
}

// The local adapter's record: an all-zero address.
std::vector<uint8_t> AdapterRecord()
{
    std::vector<uint8_t> adapter = Snapshot({L"VM"});
    const uint8_t zero[6] = {};
    std::memset(adapter.data() + DeviceSnapshotRecord::kAddress, 0, 6);
    mainwnd::WriteTextField(adapter.data() + DeviceSnapshotRecord::kAddressText, DeviceSnapshotRecord::kAddressTextUnits,
                            FormatAddressText(zero));
    return adapter;
}

class ShellView : public ::testing::Test {
protected:
    // another suite's recording view class goes: the view registers its own
    static void SetUpTestSuite() { UnregisterClassW(L"NSFViewClass", GetModuleHandleW(nullptr)); }
    static void TearDownTestSuite() { UnregisterClassW(L"NSFViewClass", GetModuleHandleW(nullptr)); }

    void SetUp() override
    {
        ModuleState& s = State();
        s.instance = s.resourceLibrary = GetModuleHandleW(nullptr);
        if (!_Module.allocator)
            SHGetMalloc(&_Module.allocator);
        if (!_Module.imageLists.small)
            BuildImageLists(_Module.imageLists);
        s.doc = new CQXExplorerDoc;
        s.viewCreator = CNSFShellView::Create;
        s.viewOwner = nullptr;
        s.viewCount = 0;
        // the orders outlive views: each test starts from the first ones
        s.deviceOrderKey = 0;
        s.deviceOrderAscending = 1;
        s.remoteOrderKey = 2;
        s.remoteOrderDirection = 1;
        recorder_.KeepCopyData();
        ReadStyle(true);
        frame_ = CreateWindowW(L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 800, 400, nullptr, nullptr, nullptr, nullptr);
        browser_ = std::make_unique<HarnessBrowser>(frame_);
        ASSERT_EQ(CMyVirtualFolder::Create(nullptr, IID_IShellFolder, reinterpret_cast<void**>(&root_)), S_OK);
    }
    void TearDown() override
    {
        if (view_) {
            view_->DestroyViewWindow();
            view_->Release();
        }
        root_->Release();
        browser_.reset();
        DestroyWindow(frame_);
        ModuleState& s = State();
        s.viewCreator = nullptr;
        s.viewOwner = nullptr;
        s.viewCount = 0;
        delete s.doc;
        s.doc = nullptr;
        ReadStyle(false);
    }

    // The persisted root style is put aside for the test and back afterwards.
    void ReadStyle(bool setUp)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltora\\QXE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (setUp) {
            DWORD size = sizeof savedStyle_;
            hadStyle_ = RegQueryValueExW(key, L"DeviceListStyle", nullptr, nullptr, reinterpret_cast<BYTE*>(&savedStyle_), &size) ==
                        ERROR_SUCCESS;
            RegDeleteValueW(key, L"DeviceListStyle");
        } else if (hadStyle_) {
            RegSetValueExW(key, L"DeviceListStyle", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&savedStyle_), sizeof savedStyle_);
        } else {
            RegDeleteValueW(key, L"DeviceListStyle");
        }
        RegCloseKey(key);
    }
    static bool StoredStyle(DWORD& style)
    {
        DWORD size = sizeof style;
        return RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltora\\QXE", L"DeviceListStyle", RRF_RT_REG_DWORD, nullptr, &style,
                            &size) == ERROR_SUCCESS;
    }

    HWND Open(FOLDERSETTINGS settings = {FVM_DETAILS, 0})
    {
        void* made = nullptr;
        EXPECT_EQ(root_->CreateViewObject(frame_, IID_IShellView, &made), S_OK);
        view_ = static_cast<IShellView*>(made);
        RECT rect{0, 0, 800, 400};
        HWND window = nullptr;
        EXPECT_EQ(view_->CreateViewWindow(nullptr, &settings, browser_.get(), &rect, &window), S_OK);
        return window;
    }
    // The root in details with ...:01 Charlie, ...:02 Alpha, ...:03 Bravo: addresses in another
    // order than names, shown Alpha, Bravo, Charlie.
    HWND OpenThreeDevices()
    {
        HWND view = Open();
        SendMessageW(view, WM_COMMAND, VIEWCMD_SET_STYLE, 3);
        SendRecord(view, MWNOTIFY_DEVICE_SNAPSHOT, Snapshot({L"Charlie", L"Alpha", L"Bravo"}));
        return view;
    }
    void SendRecord(HWND view, uint32_t code, const std::vector<uint8_t>& bytes)
    {
        COPYDATASTRUCT copy{code, DWORD(bytes.size()), const_cast<uint8_t*>(bytes.data())};
        SendMessageW(view, WM_COPYDATA, recorder_.Handle(), reinterpret_cast<LPARAM>(&copy));
    }
    static std::vector<std::wstring> Column(HWND list, int column)
    {
        std::vector<std::wstring> texts;
        for (int i = 0; i < ListView_GetItemCount(list); ++i) {
            wchar_t text[261] = {};
            ListView_GetItemText(list, i, column, text, 261);
            texts.push_back(text);
        }
        return texts;
    }
    static std::vector<LPARAM> Data(HWND list)
    {
        std::vector<LPARAM> data;
        for (int i = 0; i < ListView_GetItemCount(list); ++i) {
            LVITEMW item{};
            item.mask = LVIF_PARAM;
            item.iItem = i;
            ListView_GetItem(list, &item);
            data.push_back(item.lParam);
        }
        return data;
    }
    // What the view posted to itself, handled.
    static void Pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    static void HoldControl(bool down)
    {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = down ? 0x80 : 0;
        SetKeyboardState(keys);
    }
    // A left click on a column title, as the header sees it.
    static void ClickColumn(HWND list, int column)
    {
        HWND header = ListView_GetHeader(list);
        RECT rect{};
        ASSERT_TRUE(Header_GetItemRect(header, column, &rect));
        const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(header, WM_LBUTTONUP, 0, at);
    }
    // The Delete key in a remote folder's list: the last request the program got deletes `names`.
    void ExpectDeleteKeySends(HWND list, const std::wstring& names)
    {
        SendMessageW(list, WM_KEYDOWN, VK_DELETE, 0);
        Pump();
        std::vector<uint8_t> deletion;
        for (const auto& m : recorder_.Messages())
            if (m.name == L"WM_COPYDATA" && m.lParam == MWCMD_SHELL_FTP_REQUEST)
                deletion = m.bytes;
        ASSERT_EQ(deletion.size(), 2748u);
        EXPECT_EQ(bytes::ReadLE32(deletion.data() + ShellFtpRequest::kOperation), 1u);
        EXPECT_EQ(mainwnd::ReadTextField(deletion.data() + ShellFtpRequest::kNames, ShellFtpRequest::kNamesUnits), names);
    }
    std::vector<testing_support::RecordedMessage> Registrations()
    {
        std::vector<testing_support::RecordedMessage> found;
        for (auto& m : recorder_.Messages())
            if (m.name == regmsg::Name(regmsg::Id::WM_GUI_QXE_REGISTERWND))
                found.push_back(m);
        return found;
    }
    void Screenshot(HWND view, const std::string& name)
    {
        UpdateWindow(frame_);
        RedrawWindow(frame_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        const testing_support::ScreenPixels pixels = testing_support::CaptureClientArea(view);
        ASSERT_GT(pixels.width, 0);
        // the list's white beside the pane
        EXPECT_GT(pixels.Count(0xFFFFFF), size_t(pixels.width * pixels.height / 4));
        const std::string png = testing_support::EncodePng(pixels);
        testing_support::WriteArtifact(name, png.data(), png.size());
    }

    testing_support::RecorderWindow recorder_;
    HWND frame_ = nullptr;
    std::unique_ptr<HarnessBrowser> browser_;
    IShellFolder* root_ = nullptr;
    IShellView* view_ = nullptr;
    DWORD savedStyle_ = 0;
    bool hadStyle_ = false;
};

TEST_F(ShellView, RootRegistersFillsInPlaceAndUnregisters)
{
    // the stream's first word is ignored, its second is the view mode
    const DWORD saved[2] = {7, FVM_LIST};
    browser_->stream->Write(saved, sizeof saved, nullptr);
    HWND view = Open();
    ASSERT_NE(view, nullptr);
    FOLDERSETTINGS settings{};
    view_->GetCurrentInfo(&settings);
    EXPECT_EQ(settings.ViewMode, UINT(FVM_LIST));
    ASSERT_EQ(Registrations().size(), 1u);
    EXPECT_EQ(Registrations()[0].wParam, reinterpret_cast<uintptr_t>(view));
    EXPECT_EQ(Registrations()[0].lParam, 1u);

    HWND list = GetDlgItem(view, kListControlId);
    ASSERT_NE(list, nullptr);
    RECT rect{};
    GetWindowRect(list, &rect);
    MapWindowPoints(nullptr, view, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, kPaneWidth);
    EXPECT_EQ(rect.right, 800);

    // five rows, then three devices: the first three updated in place, two deleted
    SendRecord(view, MWNOTIFY_DEVICE_SNAPSHOT, Snapshot({L"Alpha", L"Bravo", L"Charlie", L"Delta", L"Echo"}));
    ASSERT_EQ(ListView_GetItemCount(list), 5);
    const std::vector<LPARAM> before = Data(list);
    SendRecord(view, MWNOTIFY_DEVICE_SNAPSHOT, Snapshot({L"Alpha", L"Bravo", L"Charlie"}));
    ASSERT_EQ(ListView_GetItemCount(list), 3);
    EXPECT_EQ(Data(list), std::vector<LPARAM>(before.begin(), before.begin() + 3));
    std::vector<std::wstring> labels = Column(list, 0);
    for (std::wstring& label : labels)
        label.erase(0, label.find_first_not_of(L'\n'));
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"Alpha", L"Bravo", L"Charlie"}));
    // a record from another window changes nothing
    COPYDATASTRUCT copy{MWNOTIFY_DEVICE_SNAPSHOT, 0, nullptr};
    SendMessageW(view, WM_COPYDATA, reinterpret_cast<WPARAM>(frame_), reinterpret_cast<LPARAM>(&copy));
    EXPECT_EQ(ListView_GetItemCount(list), 3);

    // details: sorted by name, persisted at the root; asking again changes nothing
    SendMessageW(view, WM_COMMAND, VIEWCMD_SET_STYLE, 3);
    DWORD style = 9;
    ASSERT_TRUE(StoredStyle(style));
    EXPECT_EQ(style, DWORD(LISTSTYLE_DETAILS));
    EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"Alpha", L"Bravo", L"Charlie"}));
    EXPECT_EQ(GetWindowLongW(list, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
    const std::vector<LPARAM> details = Data(list);
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltora\\QXE", L"DeviceListStyle");
    SendMessageW(view, WM_COMMAND, VIEWCMD_SET_STYLE, 3);
    EXPECT_FALSE(StoredStyle(style));
    EXPECT_EQ(Data(list), details);

    // activation: one status part with the folder's text, the kept tool bar buttons, the menus
    EXPECT_EQ(view_->UIActivate(SVUIA_ACTIVATE_FOCUS), S_OK);
    std::vector<int> kept;
    for (int i = 0; i < int(SendMessageW(browser_->toolbar, TB_BUTTONCOUNT, 0, 0)); ++i) {
        TBBUTTON button{};
        SendMessageW(browser_->toolbar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button));
        kept.push_back(button.iBitmap);
    }
    EXPECT_EQ(kept, (std::vector<int>{0, 1, 5, 6, 44, 59}));
    wchar_t status[128] = {};
    SendMessageW(browser_->status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(status));
    EXPECT_STREQ(status, L"Lumeway");
    ASSERT_FALSE(browser_->menus.empty());
    const size_t menus = browser_->menus.size();
    std::vector<std::wstring> titles;
    for (int i = 0; i < GetMenuItemCount(browser_->menus.back()); ++i) {
        wchar_t title[64] = {};
        GetMenuStringW(browser_->menus.back(), i, title, 64, MF_BYPOSITION);
        titles.push_back(title);
    }
    // no Favorites menu in the harness: the popup goes last
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"&File", L"&View", L"&Bluetooth"}));
    // the state already applied changes nothing
    EXPECT_EQ(view_->UIActivate(SVUIA_ACTIVATE_FOCUS), S_OK);
    EXPECT_EQ(browser_->menus.size(), menus);

    // Stop acts only while Escape is held, and only on a running search
    auto cancels = [this] {
        size_t n = 0;
        for (const auto& m : recorder_.Messages())
            n += m.name == L"WM_COPYDATA" && m.lParam == MWCMD_CANCEL_DISCOVERY;
        return n;
    };
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_ESCAPE] = 0x80;
    SetKeyboardState(keys);
    IOleCommandTarget* target = nullptr;
    ASSERT_EQ(view_->QueryInterface(IID_IOleCommandTarget, reinterpret_cast<void**>(&target)), S_OK);
    EXPECT_EQ(target->Exec(nullptr, OLECMDID_STOP, OLECMDEXECOPT_DONTPROMPTUSER, nullptr, nullptr), S_OK);
    EXPECT_EQ(cancels(), 0u);
    SendMessageW(view, WM_COMMAND, VIEWCMD_DEVICE_SEARCH, 0);
    keys[VK_ESCAPE] = 0;
    SetKeyboardState(keys);
    target->Exec(nullptr, OLECMDID_STOP, OLECMDEXECOPT_DONTPROMPTUSER, nullptr, nullptr);
    EXPECT_EQ(cancels(), 0u);
    keys[VK_ESCAPE] = 0x80;
    SetKeyboardState(keys);
    target->Exec(nullptr, OLECMDID_STOP, OLECMDEXECOPT_DONTPROMPTUSER, nullptr, nullptr);
    EXPECT_EQ(cancels(), 1u);
    keys[VK_ESCAPE] = 0;
    SetKeyboardState(keys);
    target->Release();

    EXPECT_EQ(view_->SaveViewState(), S_OK);
    DWORD words[2] = {};
    const LARGE_INTEGER start{};
    browser_->stream->Seek(start, STREAM_SEEK_SET, nullptr);
    browser_->stream->Read(words, sizeof words, nullptr);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], DWORD(FVM_LIST));

    EXPECT_EQ(view_->DestroyViewWindow(), S_OK);
    ASSERT_EQ(Registrations().size(), 2u);
    EXPECT_EQ(Registrations()[1].lParam, 0u);
    EXPECT_EQ(State().viewCount, 0);
    EXPECT_EQ(view_->DestroyViewWindow(), E_FAIL);
}

TEST_F(ShellView, TheDefaultDevicesInDetailsAndLargePictures)
{
    std::string bytes;
    ASSERT_TRUE(files::ReadWholeFile(
        fs::path(std::getenv("VLT_SOURCE_DIR")) / "apps/QXExplorer_VF/BtFolderView/tests/data/default_devices.snapshot", bytes));
    HWND view = Open();
    SendRecord(view, MWNOTIFY_DEVICE_SNAPSHOT, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    HWND list = GetDlgItem(view, kListControlId);
    SendMessageW(view, WM_COMMAND, VIEWCMD_SET_STYLE, 3);
    EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"Headset", L"Laptop", L"Phone", L"Printer"}));
    EXPECT_EQ(Column(list, 3), (std::vector<std::wstring>{L"Paired", L"Inrange", L"Connected", L"Inrange"}));
    Screenshot(view, "btfolder_view_details.png");
    SendMessageW(view, WM_COMMAND, VIEWCMD_SET_STYLE, 2);
    EXPECT_EQ(ListView_GetItemCount(list), 4);
    // large pictures show the names alone, with nothing drawn before them
    std::vector<std::wstring> large = Column(list, 0);
    std::sort(large.begin(), large.end());
    EXPECT_EQ(large, (std::vector<std::wstring>{L"Headset", L"Laptop", L"Phone", L"Printer"}));
    Screenshot(view, "btfolder_view_large.png");
    EXPECT_EQ(view_->DestroyViewWindow(), S_OK);
}

TEST_F(ShellView, ColumnClicksSortAndAButtonKeepsTheSelectedDevice)
{
    HWND view = OpenThreeDevices();
    HWND list = GetDlgItem(view, kListControlId);
    ASSERT_EQ(Column(list, 0), (std::vector<std::wstring>{L"Alpha", L"Bravo", L"Charlie"}));

    // each column click sorts by that column, first ascending, then the other way; the root's
    // order outlives the click and the next fill keeps it
    ClickColumn(list, 1);
    EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"Charlie", L"Alpha", L"Bravo"}));
    ClickColumn(list, 0);
    EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"Alpha", L"Bravo", L"Charlie"}));
    ClickColumn(list, 0);
    EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"Charlie", L"Bravo", L"Alpha"}));
    EXPECT_EQ(State().deviceOrderKey, 0);
    EXPECT_EQ(State().deviceOrderAscending, 0);
    SendRecord(view, MWNOTIFY_DEVICE_SNAPSHOT, Snapshot({L"Charlie", L"Alpha", L"Bravo"}));
    EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"Charlie", L"Bravo", L"Alpha"}));
    ClickColumn(list, 0);
    EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"Alpha", L"Bravo", L"Charlie"}));

    // a button down remembers the selected device; the list's own click on the empty area
    // clears the selection, the next fill selects that device again
    auto& link = static_cast<CNSFShellView*>(view_)->Link();
    ListView_SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
    const LPARAM below = MAKELPARAM(400, 380);
    PostMessageW(list, WM_RBUTTONUP, 0, below);
    SendMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, below);
    Pump();
    EXPECT_EQ(link.rememberedDeviceKey, L"20:10:00:00:00:03");
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    SendRecord(view, MWNOTIFY_DEVICE_SNAPSHOT, Snapshot({L"Charlie", L"Alpha", L"Bravo"}));
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 1);
    // while a device search runs the key stays
    link.deviceSearchRunning = true;
    ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    PostMessageW(list, WM_RBUTTONUP, 0, below);
    SendMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, below);
    Pump();
    link.deviceSearchRunning = false;
    EXPECT_EQ(link.rememberedDeviceKey, L"20:10:00:00:00:03");

    // Ctrl+A selects nothing outside a remote folder
    HoldControl(true);
    SendMessageW(list, WM_KEYDOWN, 'A', 0);
    HoldControl(false);
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    Pump();
    EXPECT_EQ(ListView_GetSelectedCount(list), 0u);
    EXPECT_EQ(view_->DestroyViewWindow(), S_OK);
}

// A snapshot during a device search refills the root in place while the right-click menu of a
// device is up: the view takes the command's target from its selection when the menu returns,
// so the selection stays on the clicked device and Pair pairs that one.
TEST_F(ShellView, ARefillUnderTheDeviceMenuLeavesPairAimedAtTheClickedDevice)
{
    HWND view = OpenThreeDevices();
    HWND list = GetDlgItem(view, kListControlId);
    ASSERT_EQ(Column(list, 0), (std::vector<std::wstring>{L"Alpha", L"Bravo", L"Charlie"}));
    static_cast<CNSFShellView*>(view_)->Link().deviceSearchRunning = true;
    ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);

    CPidlMgr pidls(TheShellAllocator());
    uint8_t* bravo = pidls.CreateElement(kKindContainer, L"20:10:00:00:00:03");
    PCUITEMID_CHILD items[1] = {reinterpret_cast<PCUITEMID_CHILD>(bravo)};
    IContextMenu* menu = nullptr;
    ASSERT_EQ(root_->GetUIObjectOf(view, 1, items, IID_IContextMenu, nullptr, reinterpret_cast<void**>(&menu)), S_OK);
    pidls.Free(bravo);
    HMENU popup = CreatePopupMenu();
    menu->QueryContextMenu(popup, 0, 1, 100, CMF_NORMAL);
    // the search finds "Able" (...:04), sorted first: Bravo moves a row down under the menu
    SendRecord(view, MWNOTIFY_DEVICE_SNAPSHOT, Snapshot({L"Charlie", L"Alpha", L"Bravo", L"Able"}));
    ASSERT_EQ(Column(list, 0), (std::vector<std::wstring>{L"Able", L"Alpha", L"Bravo", L"Charlie"}));
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 2);
    EXPECT_EQ(ListView_GetSelectedCount(list), 1u);
    CMINVOKECOMMANDINFO pair{sizeof pair, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr};
    pair.lpVerb = MAKEINTRESOURCEA(5);
    EXPECT_EQ(menu->InvokeCommand(&pair), S_OK);
    std::vector<std::vector<uint8_t>> pairings;
    for (const auto& m : recorder_.Messages())
        if (m.name == L"WM_COPYDATA" && m.lParam == MWCMD_PAIR)
            pairings.push_back(m.bytes);
    ASSERT_EQ(pairings.size(), 1u);
    EXPECT_EQ(pairings[0][DeviceCommandRecord::kAddress], 3);

    // a refill without the clicked device leaves nothing selected, and the menu's Pair does nothing
    SendRecord(view, MWNOTIFY_DEVICE_SNAPSHOT, Snapshot({L"Charlie", L"Alpha"}));
    EXPECT_EQ(ListView_GetSelectedCount(list), 0u);
    EXPECT_EQ(menu->InvokeCommand(&pair), S_OK);
    size_t after = 0;
    for (const auto& m : recorder_.Messages())
        after += m.name == L"WM_COPYDATA" && m.lParam == MWCMD_PAIR;
    EXPECT_EQ(after, 1u);
    DestroyMenu(popup);
    menu->Release();
    static_cast<CNSFShellView*>(view_)->Link().deviceSearchRunning = false;
    EXPECT_EQ(view_->DestroyViewWindow(), S_OK);
}

// The texts of the task pane's rows under the view, sorted.
std::vector<std::pair<std::wstring, HWND>> PaneRows(HWND view)
{
    std::vector<std::pair<std::wstring, HWND>> rows;
    EnumChildWindows(
        view,
        [](HWND child, LPARAM found) -> BOOL {
            if (GetDlgCtrlID(child) == IDC_PANE_ITEM_TEXT) {
                wchar_t text[64] = {};
                GetWindowTextW(child, text, 64);
                reinterpret_cast<std::vector<std::pair<std::wstring, HWND>>*>(found)->push_back({text, child});
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&rows));
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST_F(ShellView, TheTaskPaneBesideTheListAndItsLinksReachTheView)
{
    const std::vector<uint8_t> adapter = AdapterRecord();
    ReadDeviceSnapshot(adapter.data(), adapter.size(), *State().doc);
    HWND view = Open();
    ASSERT_NE(view, nullptr);
    HWND pane = FindWindowExW(view, nullptr, L"WTL_CollapsiblePanel", nullptr);
    ASSERT_NE(pane, nullptr);
    RECT paneRect{}, listRect{};
    GetWindowRect(pane, &paneRect);
    GetWindowRect(GetDlgItem(view, kListControlId), &listRect);
    MapWindowPoints(nullptr, view, reinterpret_cast<POINT*>(&paneRect), 2);
    MapWindowPoints(nullptr, view, reinterpret_cast<POINT*>(&listRect), 2);
    EXPECT_EQ(paneRect.left, 0);
    EXPECT_EQ(paneRect.right, kPaneWidth);
    EXPECT_EQ(listRect.left, kPaneWidth);
    EXPECT_EQ(listRect.right, 800);

    Screenshot(view, "shellview_taskpane.png");
    std::vector<std::wstring> texts;
    HWND desktop = nullptr, localServices = nullptr;
    for (const auto& [text, window] : PaneRows(view)) {
        texts.push_back(text);
        if (text == L"Desktop")
            desktop = window;
        if (text == L"My Local Services")
            localServices = window;
    }
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Bluetooth Exchange Folder", L"Configuration", L"Desktop",
                                                L"Discovery", L"Lumeway", L"My Computer", L"My Documents",
                                                L"My Local Services", L"My Network Places", L"Printers and Faxes",
                                                L"System Folder"}));

    // clicks on "Desktop" and "My Local Services" reach the view's browser: the desktop's
    // folder, then the adapter's folder under ours (no file-system path)
    ASSERT_NE(desktop, nullptr);
    ASSERT_NE(localServices, nullptr);
    for (HWND link : {desktop, localServices}) {
        SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    }
    ASSERT_EQ(browser_->browsed.size(), 2u);
    EXPECT_EQ(browser_->browsed[0].flags, UINT(SBSP_SAMEBROWSER));
    EXPECT_NE(browser_->browsed[0].path.find(L"Desktop"), std::wstring::npos);
    EXPECT_EQ(browser_->browsed[1].flags, UINT(SBSP_SAMEBROWSER));
    EXPECT_EQ(browser_->browsed[1].path.substr(0, 1), L"<");
    EXPECT_EQ(view_->DestroyViewWindow(), S_OK);
    EXPECT_FALSE(IsWindow(pane));
}

std::vector<uint8_t> Listing(const std::vector<std::pair<std::wstring, uint32_t>>& entries)
{
    std::vector<uint8_t> bytes;
    for (const auto& [name, size] : entries) {
        ShellFileEntry entry;
        entry.clear();
        const bool folder = size == 0xFFFFFFFF;
        entry.setU32(ShellFileEntry::kAttributes, folder ? 0x10 : 0);
        mainwnd::WriteTextField(entry.at(ShellFileEntry::kName), ShellFileEntry::kNameUnits, name);
        entry.setU32(ShellFileEntry::kIsFolder, folder ? 1 : 0);
        entry.setU32(ShellFileEntry::kDate, 20240131);
        entry.setU32(ShellFileEntry::kTime, 120000);
        entry.setU32(ShellFileEntry::kSize, folder ? 0 : size);
        bytes.insert(bytes.end(), entry.raw, entry.raw + entry.size());
    }
    return bytes;
}

std::vector<uint8_t> DefaultDevices()
{
    std::string bytes;
    EXPECT_TRUE(files::ReadWholeFile(
        fs::path(std::getenv("VLT_SOURCE_DIR")) / "apps/QXExplorer_VF/BtFolderView/tests/data/default_devices.snapshot", bytes));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The default devices in the model and the view's folder the one the names lead to from the root.
void EnterFolder(IShellFolder*& root, const std::vector<std::wstring>& names)
{
    const std::vector<uint8_t> bytes = DefaultDevices();
    ReadDeviceSnapshot(bytes.data(), bytes.size(), *State().doc);
    CPidlMgr pidls(TheShellAllocator());
    for (const std::wstring& name : names) {
        uint8_t* item = pidls.CreateElement(kKindContainer, name);
        IShellFolder* next = nullptr;
        const HRESULT bound = root->BindToObject(reinterpret_cast<PCUIDLIST_RELATIVE>(item), nullptr, IID_IShellFolder,
                                                 reinterpret_cast<void**>(&next));
        pidls.Free(item);
        ASSERT_EQ(bound, S_OK);
        root->Release();
        root = next;
    }
}

// The phone's folder, or (`ftp`) the phone's file-transfer folder.
void EnterPhoneFolder(IShellFolder*& root, bool ftp = true)
{
    if (ftp)
        EnterFolder(root, {L"00:1A:7D:DA:71:13", L"File Transfer@4358"});
    else
        EnterFolder(root, {L"00:1A:7D:DA:71:13"});
}

// A device's status that changes while the user picks a command fills its services again: the
// selected service stays selected, and the command that follows names it.
TEST_F(ShellView, ARefreshKeepsTheSelectedServiceForTheNextCommand)
{
    EnterPhoneFolder(root_, false);
    HWND view = Open();
    HWND list = GetDlgItem(view, kListControlId);
    const std::vector<std::wstring> names = Column(list, 0);
    const int row = int(std::find(names.begin(), names.end(), L"OBEX Object Push") - names.begin());
    ASSERT_LT(row, int(names.size()));
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    const std::vector<LPARAM> before = Data(list);
    SendRecord(view, MWNOTIFY_DEVICE_SNAPSHOT, DefaultDevices());
    ASSERT_NE(Data(list), before);
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), row);
    EXPECT_EQ(ListView_GetSelectedCount(list), 1u);

    SendMessageW(view, WM_COMMAND, VIEWCMD_SYNCHRONIZE, 0);
    std::vector<uint8_t> command;
    for (const auto& m : recorder_.Messages())
        if (m.name == L"WM_COPYDATA" && m.lParam == MWCMD_SYNCHRONIZE)
            command = m.bytes;
    ASSERT_EQ(command.size(), DeviceCommandRecord().size());
    EXPECT_EQ(command[DeviceCommandRecord::kServiceClass] | command[DeviceCommandRecord::kServiceClass + 1] << 8, 0x1105);
    EXPECT_EQ(view_->DestroyViewWindow(), S_OK);
}

// A model whose snapshots leave the services they replace poisoned instead of freed.
class PoisoningDoc : public CQXExplorerDoc {
public:
    void RemoveAllDevices() override
    {
        std::vector<CService*> gone;
        CString key;
        CDevice* device = nullptr;
        POSITION at = nullptr;
        do {
            at = GetNextDevice(at, key, device);
            if (!device)
                break;
            for (POSITION s = device->GetFirstServicePosition(); s;)
                gone.push_back(device->GetNextService(s));
            device->services.RemoveAll();
        } while (at);
        CQXExplorerDoc::RemoveAllDevices();
        for (CService* service : gone) {
            testing_support::DestroyAndPoison(service);
            poisoned.push_back(service);
        }
    }
    std::vector<const CService*> poisoned;
};

// The menu entries the folder's context menu offers for a row.
std::vector<UINT> MenuOf(IShellFolder* folder, HWND view, const uint8_t* identifier)
{
    PCUITEMID_CHILD items[1] = {reinterpret_cast<PCUITEMID_CHILD>(identifier)};
    IContextMenu* menu = nullptr;
    std::vector<UINT> ids;
    if (FAILED(folder->GetUIObjectOf(view, 1, items, IID_IContextMenu, nullptr, reinterpret_cast<void**>(&menu))))
        return ids;
    HMENU popup = CreatePopupMenu();
    menu->QueryContextMenu(popup, 0, 1, 100, CMF_NORMAL);
    for (int i = 0; i < GetMenuItemCount(popup); ++i)
        ids.push_back(GetMenuItemID(popup, i) | ((GetMenuState(popup, i, MF_BYPOSITION) & MF_GRAYED) ? 0x10000 : 0));
    DestroyMenu(popup);
    menu->Release();
    return ids;
}

// Every device search's result holds the device folder's refresh, and the snapshot that
// follows replaces the whole model under rows that stay: a right-click, a column sort and the
// context menu of a service row read the row's own copy, never the replaced service.
TEST_F(ShellView, ServiceRowsOutliveTheSnapshotsOfAHeldFolder)
{
    auto* doc = new PoisoningDoc;
    delete State().doc;
    State().doc = doc;
    std::string file;
    ASSERT_TRUE(files::ReadWholeFile(
        fs::path(std::getenv("VLT_SOURCE_DIR")) / "apps/QXExplorer_VF/BtFolderView/tests/data/default_devices.snapshot", file));
    const std::vector<uint8_t> snapshot(file.begin(), file.end());
    ReadDeviceSnapshot(snapshot.data(), snapshot.size(), *doc);
    CPidlMgr pidls(TheShellAllocator());
    uint8_t* phoneItem = pidls.CreateElement(kKindContainer, L"00:1A:7D:DA:71:13");
    IShellFolder* phone = nullptr;
    ASSERT_EQ(root_->BindToObject(reinterpret_cast<PCUIDLIST_RELATIVE>(phoneItem), nullptr, IID_IShellFolder,
                                  reinterpret_cast<void**>(&phone)), S_OK);
    pidls.Free(phoneItem);
    root_->Release();
    root_ = phone;
    HWND view = Open();
    ASSERT_NE(view, nullptr);
    HWND list = GetDlgItem(view, kListControlId);
    SendMessageW(view, WM_COMMAND, VIEWCMD_SET_STYLE, 3);
    ASSERT_GE(ListView_GetItemCount(list), 2);
    const std::vector<std::wstring> names = Column(list, 0);
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    auto* row = reinterpret_cast<const ListItemData*>(Data(list)[0]);
    const std::vector<UINT> menu = MenuOf(root_, view, row->identifier);
    ASSERT_FALSE(menu.empty());

    SendRecord(view, MWNOTIFY_STATUS, Status(SHELLSTATUS_DEVICE_FOUND));
    SendRecord(view, MWNOTIFY_DEVICE_SNAPSHOT, snapshot);
    ASSERT_FALSE(doc->poisoned.empty());
    ASSERT_EQ(Column(list, 0), names) << "the held folder keeps its rows";

    NMHDR click{list, UINT_PTR(kListControlId), UINT(NM_RCLICK)};
    SendMessageW(view, WM_NOTIFY, kListControlId, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(MenuOf(root_, view, row->identifier), menu);
    ClickColumn(list, 0);
    ClickColumn(list, 2);
    std::vector<std::wstring> sorted = Column(list, 0);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::wstring> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    for (const CService* service : doc->poisoned)
        EXPECT_TRUE(testing_support::Untouched(service));
}

// The process's view count follows the live views: a view the class factory made, whose window
// fails, takes nothing from the open view's count; a view released leaves its folder, whose
// context menu then names no view.
TEST_F(ShellView, TheViewCountAndTheFoldersViewFollowLiveViews)
{
    HWND view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(State().viewCount, 1);
    IShellView* bare = nullptr;
    ASSERT_EQ(CNSFShellView::CreateInstance(nullptr, IID_IShellView, reinterpret_cast<void**>(&bare)), S_OK);
    RECT rect{0, 0, 10, 10};
    HWND window = nullptr;
    FOLDERSETTINGS settings{FVM_DETAILS, 0};
    EXPECT_EQ(bare->CreateViewWindow(nullptr, &settings, browser_.get(), &rect, &window), E_FAIL);
    bare->Release();
    EXPECT_EQ(State().viewCount, 1);

    auto* folder = static_cast<CMyVirtualFolder*>(root_);
    void* second = nullptr;
    ASSERT_EQ(root_->CreateViewObject(frame_, IID_IShellView, &second), S_OK);
    EXPECT_EQ(State().viewCount, 2);
    EXPECT_EQ(folder->View(), static_cast<FolderViewState*>(static_cast<CNSFShellView*>(static_cast<IShellView*>(second))));
    static_cast<IShellView*>(second)->Release();
    EXPECT_EQ(folder->View(), nullptr);
    EXPECT_EQ(State().viewCount, 1);
    EXPECT_TRUE(MenuOf(root_, view, nullptr).empty());
}

TEST_F(ShellView, ARemoteFolderAsksForItsListingAndShowsIt)
{
    EnterPhoneFolder(root_);
    HWND view = Open();
    ASSERT_NE(view, nullptr);
    // the listing request: operation 0 at the service's root (empty remote path)
    ASSERT_TRUE(recorder_.WaitFor(L"WM_COPYDATA"));
    std::vector<uint8_t> request;
    for (const auto& m : recorder_.Messages())
        if (m.name == L"WM_COPYDATA" && m.lParam == MWCMD_SHELL_FTP_REQUEST)
            request = m.bytes;
    ASSERT_EQ(request.size(), 2748u);
    EXPECT_EQ(request[2728], 0);
    EXPECT_EQ(request[6], 0);
    EXPECT_EQ(request[7], 0);

    HWND list = GetDlgItem(view, kListControlId);
    EXPECT_NE(GetWindowLongW(list, GWL_STYLE) & LVS_SINGLESEL, LVS_SINGLESEL);
    SendMessageW(view, WM_COMMAND, VIEWCMD_SET_STYLE, 3);
    const int images = ImageList_GetImageCount(_Module.imageLists.small);
    SendRecord(view, MWNOTIFY_FOLDER_LISTING,
               Listing({{L"readme.txt", 1025}, {L"Pictures", 0xFFFFFFFF}, {L"x*y", 1}, {L"notes", 0}}));
    EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"Pictures", L"notes", L"readme.txt"}));
    EXPECT_EQ(Column(list, 1), (std::vector<std::wstring>{L"", L"0 KB", L"2 KB"}));
    EXPECT_EQ(Column(list, 2)[0], L"Folder");
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = 0;
    ListView_GetItem(list, &item);
    EXPECT_EQ(item.iImage, 225);
    item.iItem = 1;
    ListView_GetItem(list, &item);
    EXPECT_EQ(item.iImage, 9);
    // an extension's icon joins the image lists once, however often the folder fills
    const int withText = ImageList_GetImageCount(_Module.imageLists.small);
    EXPECT_LE(withText, images + 1);
    for (int i = 0; i < 20; ++i)
        SendMessageW(view, WM_COMMAND, VIEWCMD_REFRESH, 0);
    EXPECT_EQ(ImageList_GetImageCount(_Module.imageLists.small), withText);
    EXPECT_EQ(ListView_GetItemCount(list), 3);

    // the size column sorts folders first, then by size; the second click turns it round
    ClickColumn(list, 1);
    EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"Pictures", L"notes", L"readme.txt"}));
    ClickColumn(list, 1);
    EXPECT_EQ(Column(list, 0), (std::vector<std::wstring>{L"readme.txt", L"notes", L"Pictures"}));
    EXPECT_EQ(State().remoteOrderKey, 1);
    // Ctrl+A selects every entry here
    HoldControl(true);
    SendMessageW(list, WM_KEYDOWN, 'A', 0);
    HoldControl(false);
    Pump();
    EXPECT_EQ(ListView_GetSelectedCount(list), 3u);

    // the merged "Bluetooth" menu leads with the folder's entries, once however often the view
    // becomes active; Delete and Property follow the selection at each click
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    auto bluetooth = [this]() -> HMENU {
        HMENU shared = browser_->menus.empty() ? nullptr : browser_->menus.back();
        for (int i = 0; shared && i < GetMenuItemCount(shared); ++i) {
            wchar_t title[64] = {};
            GetMenuStringW(shared, i, title, 64, MF_BYPOSITION);
            if (std::wstring(title) == L"&Bluetooth")
                return GetSubMenu(shared, i);
        }
        return nullptr;
    };
    auto grayed = [](HMENU menu, int position) { return (GetMenuState(menu, position, MF_BYPOSITION) & MF_GRAYED) != 0; };
    EXPECT_EQ(view_->UIActivate(SVUIA_ACTIVATE_FOCUS), S_OK);
    EXPECT_EQ(view_->UIActivate(SVUIA_DEACTIVATE), S_OK);
    EXPECT_EQ(view_->UIActivate(SVUIA_ACTIVATE_NOFOCUS), S_OK);
    HMENU popup = bluetooth();
    ASSERT_NE(popup, nullptr);
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(popup); ++i)
        ids.push_back(GetMenuItemID(popup, i));
    ASSERT_GE(ids.size(), 6u);
    EXPECT_EQ(std::vector<UINT>(ids.begin(), ids.begin() + 5), (std::vector<UINT>{10641, 10643, 0, 10642, 0}));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 10641u), 1);
    EXPECT_TRUE(grayed(popup, 1));
    EXPECT_TRUE(grayed(popup, 3));
    EXPECT_FALSE(grayed(popup, 0));
    EXPECT_TRUE(grayed(popup, 5));
    ListView_SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
    NMHDR click{list, UINT_PTR(kListControlId), UINT(NM_CLICK)};
    SendMessageW(view, WM_NOTIFY, kListControlId, reinterpret_cast<LPARAM>(&click));
    EXPECT_FALSE(grayed(popup, 1));
    EXPECT_FALSE(grayed(popup, 3));

    // Delete in the list deletes the selected entry on the device: operation 1, its name alone
    ASSERT_EQ(Column(list, 0)[1], L"notes");
    ExpectDeleteKeySends(list, L"notes*");

    // here entries can be dragged out, as copies
    DWORD allowedEffects = 0;
    seams::SetDragScript([&allowedEffects](IDataObject*, IDropSource*, DWORD allowed, DWORD* effect) {
        allowedEffects = allowed;
        *effect = DROPEFFECT_NONE;
        return HRESULT(DRAGDROP_S_CANCEL);
    });
    NMLISTVIEW begin{};
    begin.hdr = {list, UINT_PTR(kListControlId), UINT(LVN_BEGINDRAG)};
    begin.iItem = 1;
    SendMessageW(view, WM_NOTIFY, kListControlId, reinterpret_cast<LPARAM>(&begin));
    seams::SetDragScript(nullptr);
    EXPECT_EQ(allowedEffects, DWORD(DROPEFFECT_COPY));
}

// A drag out and the clipboard's copy each keep their own request under their own marker: a
// drop completes only the dragged entry, a drag whose data was taken and then cancelled replaces
// nothing, and the clipboard's marker still pastes the entry that was copied.
TEST_F(ShellView, ADragOutAndTheClipboardsCopyEachCompleteTheirOwn)
{
    EnterPhoneFolder(root_);
    HWND view = Open();
    ASSERT_NE(view, nullptr);
    SendRecord(view, MWNOTIFY_FOLDER_LISTING, Listing({{L"a.txt", 1}, {L"b.txt", 2}}));
    HWND list = GetDlgItem(view, kListControlId);
    const std::vector<std::wstring> rows = Column(list, 0);
    ASSERT_EQ(rows.size(), 2u);
    const int rowA = rows[0] == L"a.txt" ? 0 : 1;
    auto firstPath = [](HGLOBAL block) {
        wchar_t path[MAX_PATH + 1] = {};
        DragQueryFileW(static_cast<HDROP>(block), 0, path, MAX_PATH + 1);
        return std::wstring(path);
    };
    auto select = [list](int row) {
        ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
        ListView_SetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
    };
    // the drop target takes the data; the user lets go or cancels
    auto dragRowB = [&] {
        std::wstring marker;
        seams::SetDragScript([&](IDataObject* data, IDropSource*, DWORD, DWORD* effect) {
            FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            STGMEDIUM medium{};
            if (SUCCEEDED(data->GetData(&format, &medium))) {
                marker = firstPath(medium.hGlobal);
                ReleaseStgMedium(&medium);
            }
            *effect = DROPEFFECT_NONE;
            return HRESULT(DRAGDROP_S_CANCEL);
        });
        select(1 - rowA);
        NMLISTVIEW begin{};
        begin.hdr = {list, UINT_PTR(kListControlId), UINT(LVN_BEGINDRAG)};
        begin.iItem = 1 - rowA;
        SendMessageW(view, WM_NOTIFY, kListControlId, reinterpret_cast<LPARAM>(&begin));
        seams::SetDragScript(nullptr);
        return marker;
    };
    // the shell's copy of a marker into `folder` (a drop or a paste there): the request it sent
    testing_support::TempFolder local;
    auto copies = [this] {
        std::vector<std::wstring> names;
        for (const auto& m : recorder_.Messages())
            if (m.name == L"WM_COPYDATA" && m.lParam == MWCMD_SHELL_FTP_REQUEST &&
                bytes::ReadLE32(m.bytes.data() + ShellFtpRequest::kOperation) == uint32_t(REMOTE_COPY))
                names.push_back(mainwnd::ReadTextField(m.bytes.data() + ShellFtpRequest::kNames, ShellFtpRequest::kNamesUnits));
        return names;
    };
    auto copiedInto = [&](const std::wstring& marker, const wchar_t* folder) {
        const size_t before = copies().size();
        const std::filesystem::path made = local / folder / std::filesystem::path(marker).filename();
        std::filesystem::create_directories(made);
        SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW | SHCNF_FLUSH, made.wstring().c_str(), nullptr);
        for (DWORD start = GetTickCount(); copies().size() == before && GetTickCount() - start < 20000; Sleep(10))
            Pump();
        const std::vector<std::wstring> sent = copies();
        return sent.size() == before + 1 ? sent.back() : std::wstring();
    };

    select(rowA);
    SendMessageW(view, WM_USER + VIEWMSG_COPY_OUT, 0, 0);
    std::wstring clipboardMarker;
    ASSERT_TRUE(OpenClipboard(nullptr));
    if (HANDLE drop = GetClipboardData(CF_HDROP))
        clipboardMarker = firstPath(drop);
    CloseClipboard();
    ASSERT_FALSE(clipboardMarker.empty());

    const std::wstring dropped = dragRowB();
    ASSERT_FALSE(dropped.empty());
    EXPECT_NE(dropped, clipboardMarker);
    EXPECT_EQ(copiedInto(dropped, L"X"), (local / L"X").wstring() + L"*b.txt*");
    const std::wstring cancelled = dragRowB();
    ASSERT_FALSE(cancelled.empty());
    EXPECT_EQ(copiedInto(clipboardMarker, L"Y"), (local / L"Y").wstring() + L"*a.txt*");
}

// Large pictures shorten a long name's label to the list's width; what the view asks of the
// device names the entry itself, never the label.
TEST_F(ShellView, ALongNameShortenedInLargePicturesIsAskedForWhole)
{
    EnterPhoneFolder(root_);
    HWND view = Open();
    ASSERT_NE(view, nullptr);
    HWND list = GetDlgItem(view, kListControlId);
    SendMessageW(view, WM_COMMAND, VIEWCMD_SET_STYLE, 2);
    const std::wstring longName = L"holiday photographs of the whole family at the seaside, 2009.zip";
    SendRecord(view, MWNOTIFY_FOLDER_LISTING, Listing({{longName, 4096}, {L"notes.txt", 10}}));
    const std::vector<std::wstring> labels = Column(list, 0);
    const auto shortened = std::find_if(labels.begin(), labels.end(), [](const std::wstring& label) {
        return label.size() > 3 && label.compare(label.size() - 3, 3, L"...") == 0;
    });
    ASSERT_NE(shortened, labels.end()) << "the label is expected shortened at this width";
    ListView_SetItemState(list, int(shortened - labels.begin()), LVIS_SELECTED, LVIS_SELECTED);
    ExpectDeleteKeySends(list, longName + L"*");
    // the remote folders' stored style goes back to details for the tests that follow
    SendMessageW(view, WM_COMMAND, VIEWCMD_SET_STYLE, 3);
}

// A remote device's services: always made in details with the address, type and status beside
// each name; a style command changes the list's type (nothing is persisted at this level); F5's
// refresh answers 4; no drag starts, since nothing here could be delivered as files.
TEST_F(ShellView, AServiceListInDetailsItsStylesRefreshAndNoDrag)
{
    EnterPhoneFolder(root_, false);
    HWND view = Open();
    ASSERT_NE(view, nullptr);
    HWND list = GetDlgItem(view, kListControlId);
    EXPECT_EQ(GetWindowLongW(list, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
    HWND header = ListView_GetHeader(list);
    std::vector<std::wstring> titles;
    for (int i = 0; i < Header_GetItemCount(header); ++i) {
        wchar_t title[64] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT;
        item.pszText = title;
        item.cchTextMax = 64;
        Header_GetItem(header, i, &item);
        titles.push_back(title);
    }
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"Name", L"Address", L"Type", L"Status"}));
    ASSERT_GT(ListView_GetItemCount(list), 0);
    EXPECT_EQ(Column(list, 1)[0], L"00:1A:7D:DA:71:13");
    // the 32 x 32 pictures, for large and small images alike, in every presentation
    EXPECT_EQ(ListView_GetImageList(list, LVSIL_NORMAL), _Module.imageLists.small);
    EXPECT_EQ(ListView_GetImageList(list, LVSIL_SMALL), _Module.imageLists.small);
    Screenshot(view, "btfolder_service_list_details.png");

    const struct {
        LPARAM requested;
        DWORD type;
    } styles[] = {{0, LVS_LIST}, {1, LVS_ICON}, {2, LVS_SMALLICON}, {3, LVS_REPORT}};
    for (const auto& style : styles) {
        SCOPED_TRACE(style.requested);
        SendMessageW(view, WM_COMMAND, VIEWCMD_SET_STYLE, style.requested);
        EXPECT_EQ(GetWindowLongW(list, GWL_STYLE) & LVS_TYPEMASK, style.type);
        EXPECT_EQ(ListView_GetImageList(list, LVSIL_NORMAL), _Module.imageLists.small);
        EXPECT_EQ(ListView_GetImageList(list, LVSIL_SMALL), _Module.imageLists.small);
        int width = 0, height = 0;
        ImageList_GetIconSize(ListView_GetImageList(list, LVSIL_NORMAL), &width, &height);
        EXPECT_EQ(width, 32);
        EXPECT_EQ(height, 32);
        if (style.requested == 1)
            Screenshot(view, "btfolder_service_list_icons.png");
    }
    DWORD stored = 0;
    EXPECT_FALSE(StoredStyle(stored));

    IOleCommandTarget* target = nullptr;
    ASSERT_EQ(view_->QueryInterface(IID_IOleCommandTarget, reinterpret_cast<void**>(&target)), S_OK);
    OLECMD refresh{OLECMDID_REFRESH, 0};
    EXPECT_EQ(target->QueryStatus(nullptr, 1, &refresh, nullptr), S_OK);
    EXPECT_EQ(refresh.cmdf, 4u);
    target->Release();

    int drags = 0;
    seams::SetDragScript([&drags](IDataObject*, IDropSource*, DWORD, DWORD* effect) {
        ++drags;
        *effect = DROPEFFECT_NONE;
        return HRESULT(DRAGDROP_S_CANCEL);
    });
    ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    NMLISTVIEW begin{};
    begin.hdr = {list, UINT_PTR(kListControlId), UINT(LVN_BEGINDRAG)};
    begin.iItem = 0;
    SendMessageW(view, WM_NOTIFY, kListControlId, reinterpret_cast<LPARAM>(&begin));
    seams::SetDragScript(nullptr);
    EXPECT_EQ(drags, 0);
}

// On Windows XP the view's settings gain "no client edge" and the list is made without its
// own edge; other versions keep the edge the settings ask for.
TEST_F(ShellView, TheListsEdgeFollowsTheWindowsVersion)
{
    const uint16_t savedMajor = _Module.osMajor, savedMinor = _Module.osMinor;
    const struct {
        uint16_t major, minor;
        bool edge;
    } cases[] = {{5, 1, false}, {5, 2, true}, {6, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        _Module.osMajor = c.major;
        _Module.osMinor = c.minor;
        HWND view = Open();
        ASSERT_NE(view, nullptr);
        HWND list = GetDlgItem(view, kListControlId);
        EXPECT_EQ((GetWindowLongW(list, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0, c.edge);
        FOLDERSETTINGS settings{};
        view_->GetCurrentInfo(&settings);
        EXPECT_EQ((settings.fFlags & FWF_NOCLIENTEDGE) != 0, !c.edge);
        view_->DestroyViewWindow();
        view_->Release();
        view_ = nullptr;
    }
    _Module.osMajor = savedMajor;
    _Module.osMinor = savedMinor;
}

// The shell's removal notifications, as a window registered on the desktop gets them: the name
// of each removed item.
class RemovedItems {
public:
    RemovedItems()
    {
        window_ = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure));
        PIDLIST_ABSOLUTE desktop = nullptr;
        SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop);
        SHChangeNotifyEntry entry{desktop, TRUE};
        id_ = SHChangeNotifyRegister(window_, SHCNRF_ShellLevel | SHCNRF_InterruptLevel | SHCNRF_NewDelivery,
                                     SHCNE_RMDIR, kMessage, 1, &entry);
        CoTaskMemFree(desktop);
    }
    ~RemovedItems()
    {
        if (id_)
            SHChangeNotifyDeregister(id_);
        DestroyWindow(window_);
    }
    bool Registered() const { return id_ != 0; }
    std::vector<std::wstring> names;

private:
    static constexpr UINT kMessage = WM_APP + 61;
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message != kMessage)
            return DefWindowProcW(window, message, wParam, lParam);
        auto* self = reinterpret_cast<RemovedItems*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        PIDLIST_ABSOLUTE* lists = nullptr;
        LONG event = 0;
        HANDLE lock = SHChangeNotification_Lock(reinterpret_cast<HANDLE>(wParam), DWORD(lParam), &lists, &event);
        if (lock && (event & SHCNE_RMDIR) && lists && lists[0])
            self->names.push_back(CPidlMgr::GetName(reinterpret_cast<const uint8_t*>(ILFindLastID(lists[0]))));
        if (lock)
            SHChangeNotification_Unlock(lock);
        return 0;
    }
    HWND window_ = nullptr;
    ULONG id_ = 0;
};

// A new listing removes each row of the old one for the shell before the list is emptied, so
// Explorer's tree drops the remote sub-folders that are gone.
TEST_F(ShellView, ANewListingRemovesTheOldRowsForTheShell)
{
    EnterPhoneFolder(root_);
    CPidlMgr pidls(TheShellAllocator());
    uint8_t* const savedRoot = _Module.rootIdentifier;
    _Module.rootIdentifier = pidls.CreateElement(kKindContainer, L"Lumeway");
    {
        RemovedItems removed;
        ASSERT_TRUE(removed.Registered());
        HWND view = Open();
        ASSERT_NE(view, nullptr);
        auto waitFor = [&](size_t count) {
            for (const DWORD start = GetTickCount(); removed.names.size() < count && GetTickCount() - start < 20000;) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
                Pump();
            }
            return removed.names.size() >= count;
        };
        SendRecord(view, MWNOTIFY_FOLDER_LISTING, Listing({{L"Pictures", 0xFFFFFFFF}, {L"Music", 0xFFFFFFFF}, {L"a.txt", 1}}));
        SendRecord(view, MWNOTIFY_FOLDER_LISTING, Listing({{L"a.txt", 1}}));
        ASSERT_TRUE(waitFor(3));
        std::vector<std::wstring> names = removed.names;
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::wstring>{L"Music", L"Pictures", L"a.txt"}));
        // the list shows the new listing alone
        EXPECT_EQ(Column(GetDlgItem(view, kListControlId), 0), (std::vector<std::wstring>{L"a.txt"}));
        SendRecord(view, MWNOTIFY_FOLDER_LISTING, Listing({}));
        ASSERT_TRUE(waitFor(4));
        EXPECT_EQ(removed.names.back(), L"a.txt");
        view_->DestroyViewWindow();
        view_->Release();
        view_ = nullptr;
    }
    pidls.Free(_Module.rootIdentifier);
    _Module.rootIdentifier = savedRoot;
}

// The progress window is shown by a message the view posts to itself when it asks for a listing;
// the program's answers are sent, so they can all arrive before that message is handled. A show
// that comes after the end of the operation shows nothing, so no window waits for its time-out.
TEST_F(ShellView, TheProgressShowsOnlyWhileTheListingIsAwaited)
{
    EnterPhoneFolder(root_);
    HWND view = Open();
    ASSERT_NE(view, nullptr);
    auto progressShown = [view] {
        struct Find {
            HWND view;
            bool shown = false;
        } find{view};
        EnumThreadWindows(GetCurrentThreadId(), [](HWND window, LPARAM context) -> BOOL {
            auto* f = reinterpret_cast<Find*>(context);
            wchar_t kind[16] = {};
            GetClassNameW(window, kind, 16);
            if (lstrcmpW(kind, L"#32770") == 0 && GetParent(window) == GetAncestor(f->view, GA_ROOT) && IsWindowVisible(window))
                f->shown = true;
            return TRUE;
        }, reinterpret_cast<LPARAM>(&find));
        return find.shown;
    };
    // connected, listed and ended before the posted show is handled
    SendRecord(view, MWNOTIFY_STATUS, Status(SHELLSTATUS_FTP_CONNECTING));
    SendRecord(view, MWNOTIFY_FOLDER_LISTING, Listing({{L"readme.txt", 1025}}));
    SendRecord(view, MWNOTIFY_STATUS, Status(SHELLSTATUS_FTP_ENDED));
    Pump();
    EXPECT_FALSE(progressShown());

    // a listing asked for again shows it until the listing arrives, though the session stays
    // open, or until the operation ends
    auto waitUntilClosed = [&] {
        for (const DWORD start = GetTickCount(); progressShown() && GetTickCount() - start < 20000;) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            Pump();
        }
        return !progressShown();
    };
    SendMessageW(view, WM_USER + VIEWMSG_LIST, 0, 0);
    Pump();
    EXPECT_TRUE(progressShown());
    SendRecord(view, MWNOTIFY_FOLDER_LISTING, Listing({{L"readme.txt", 1025}}));
    EXPECT_TRUE(waitUntilClosed());
    SendMessageW(view, WM_USER + VIEWMSG_LIST, 0, 0);
    Pump();
    EXPECT_TRUE(progressShown());
    SendRecord(view, MWNOTIFY_STATUS, Status(SHELLSTATUS_FTP_ENDED));
    EXPECT_TRUE(waitUntilClosed());
}

// A drop on the device list or on a device's service list is refused as it is dragged (no copy
// cursor) and at the drop: the user's clipboard keeps its earlier copy and the program is asked
// nothing. In a remote folder the dropped file is put and pasted there.
TEST_F(ShellView, ADropIsTakenOnlyInARemoteFolder)
{
    testing_support::TempFolder temp;
    const std::wstring earlier = (temp.Path() / L"earlier.txt").wstring();
    const std::wstring dropped = (temp.Path() / L"dropped.txt").wstring();
    for (const std::wstring& file : {earlier, dropped})
        std::ofstream(fs::path(file)) << "x";
    IDataObject* data = btfolder_test::ShellDataObjectOf(dropped);
    ASSERT_NE(data, nullptr);

    const struct {
        const char* name;
        std::vector<std::wstring> folder;
        bool takes;
    } kLevels[] = {
        {"the device list", {}, false},
        {"a device's service list", {L"00:1A:7D:DA:71:13"}, false},
        {"a remote folder", {L"00:1A:7D:DA:71:13", L"File Transfer@4358"}, true},
    };
    for (const auto& c : kLevels) {
        SCOPED_TRACE(c.name);
        if (view_) {
            view_->DestroyViewWindow();
            view_->Release();
            view_ = nullptr;
        }
        root_->Release();
        ASSERT_EQ(CMyVirtualFolder::Create(nullptr, IID_IShellFolder, reinterpret_cast<void**>(&root_)), S_OK);
        EnterFolder(root_, c.folder);
        HWND view = Open();
        ASSERT_NE(view, nullptr);
        Pump();
        HWND list = GetDlgItem(view, kListControlId);
        auto* target = static_cast<IDropTarget*>(GetPropW(list, L"OleDropTargetInterface"));
        ASSERT_NE(target, nullptr) << "the list's registered drop target";
        ASSERT_TRUE(WriteClipboardFiles(nullptr, {earlier}));
        const size_t asked = recorder_.Messages().size();

        RECT rect{};
        GetWindowRect(list, &rect);
        const POINTL point{rect.right - 5, rect.bottom - 5}; // below the rows
        DWORD effect = DROPEFFECT_COPY;
        EXPECT_EQ(target->DragEnter(data, 0, point, &effect), S_OK);
        effect = DROPEFFECT_COPY;
        EXPECT_EQ(target->DragOver(0, point, &effect), S_OK);
        EXPECT_EQ(effect, DWORD(c.takes ? DROPEFFECT_COPY : DROPEFFECT_NONE));
        EXPECT_EQ(target->Drop(data, 0, point, &effect), S_OK);
        Pump();

        size_t pastes = 0;
        const std::vector<testing_support::RecordedMessage> messages = recorder_.Messages();
        for (size_t i = asked; i < messages.size(); ++i)
            if (messages[i].name == L"WM_COPYDATA" && messages[i].lParam == MWCMD_SHELL_FTP_REQUEST &&
                messages[i].bytes.size() >= ShellFtpRequest::kOperation + 4 &&
                bytes::ReadLE32(messages[i].bytes.data() + ShellFtpRequest::kOperation) == uint32_t(REMOTE_PASTE))
                ++pastes;
        EXPECT_EQ(pastes, c.takes ? 1u : 0u);
        EXPECT_EQ(btfolder_test::ClipboardDropFiles(), c.takes ? (std::vector<std::wstring>{L".", dropped}) : std::vector<std::wstring>{earlier});
    }
    data->Release();
}

// A drop's paste that a box's loop serves after the view left (the browser navigated inside the
// call that shows the box) is given up with its list: no one is left to ask for it, and a later
// paste would send the list.
TEST_F(ShellView, ADropsPasteServedAfterTheViewLeftTakesItsList)
{
    EnterPhoneFolder(root_);
    HWND view = Open();
    ASSERT_NE(view, nullptr);
    SendRecord(view, MWNOTIFY_FOLDER_LISTING, Listing({{L"readme.txt", 1025}}));
    const CDevice* phone = State().doc->GetDevice(L"00:1A:7D:DA:71:13");
    ASSERT_NE(phone, nullptr);
    CService* ftp = phone->FindService(0x1106, L"File Transfer");
    ASSERT_NE(ftp, nullptr);
    Pump();
    ASSERT_TRUE(WriteClipboardFiles(view, {L".", L"C:\\dropped.txt"}));
    PostMessageW(view, WM_USER + VIEWMSG_PASTE, 0, 1);
    // the busy service's box: the view leaves during it, and the box's loop serves the paste
    ftp->connected = 1;
    int boxes = 0;
    seams::SetPromptScript([&](const seams::PromptRequest&, seams::PromptAnswer& answer) {
        ++boxes;
        view_->DestroyViewWindow();
        Pump();
        answer.result = IDOK;
        return true;
    });
    SendMessageW(view, WM_USER + VIEWMSG_LIST, 0, 0);
    seams::ClearPromptScript();
    ftp->connected = 0;
    EXPECT_EQ(boxes, 1);
    EXPECT_FALSE(IsWindow(view));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));
}

// Every road out of the view, with a browser that ends and releases the view inside the browse,
// as Wine's does: the view outlives the call that navigated, navigates once, shows nothing
// afterwards and ends when that call returns. Explorer keeps running.
TEST_F(ShellView, EveryNavigationOutlivesTheViewItLeaves)
{
    // the default devices and the local adapter (an all-zero address), as the root gets them
    auto openRoot = [&] {
        std::vector<uint8_t> bytes = DefaultDevices();
        const std::vector<uint8_t> adapter = AdapterRecord();
        bytes.insert(bytes.end(), adapter.begin(), adapter.end());
        HWND view = Open();
        SendRecord(view, MWNOTIFY_DEVICE_SNAPSHOT, bytes);
        return view;
    };
    auto openPhone = [&] {
        EnterPhoneFolder(root_, false);
        return Open();
    };
    auto openRemote = [&] {
        EnterPhoneFolder(root_);
        HWND view = Open();
        SendRecord(view, MWNOTIFY_FOLDER_LISTING, Listing({{L"readme.txt", 1025}, {L"Pictures", 0xFFFFFFFF}}));
        return view;
    };
    auto clickPane = [](const std::wstring& text) {
        return [text](HWND view) {
            HWND link = nullptr;
            for (const auto& [row, window] : PaneRows(view))
                if (row == text)
                    link = window;
            ASSERT_NE(link, nullptr);
            SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
            SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
        };
    };
    IDataObject* dragged = nullptr;
    struct Road {
        std::string name;
        std::function<HWND()> open;
        std::function<void(HWND)> leave;
    };
    std::vector<Road> roads = {
        {"a snapshot without the open device", openPhone,
         [&](HWND view) { SendRecord(view, MWNOTIFY_DEVICE_SNAPSHOT, Snapshot({L"Other"})); }},
        {"status 4 with the open device gone", openPhone,
         [&](HWND view) {
             const std::vector<uint8_t> other = Snapshot({L"Other"});
             ReadDeviceSnapshot(other.data(), other.size(), *State().doc);
             SendRecord(view, MWNOTIFY_STATUS, Status(SHELLSTATUS_SERVICE_SEARCH_ENDED));
         }},
        {"status 9 with the open device gone", openPhone,
         [&](HWND view) {
             const std::vector<uint8_t> other = Snapshot({L"Other"});
             ReadDeviceSnapshot(other.data(), other.size(), *State().doc);
             SendRecord(view, MWNOTIFY_STATUS, Status(SHELLSTATUS_UNKNOWN_DEVICE));
         }},
        {"the browser's refresh with the open device gone", openPhone,
         [&](HWND) {
             const std::vector<uint8_t> other = Snapshot({L"Other"});
             ReadDeviceSnapshot(other.data(), other.size(), *State().doc);
             IShellView* current = view_;
             EXPECT_EQ(current->Refresh(), S_OK);
         }},
        {"a folder command after the main program restarted", openRoot,
         [&](HWND view) {
             const HWND before = reinterpret_cast<HWND>(recorder_.Handle());
             SetWindowTextW(before, L"Quaxon Manager (ended)");
             {
                 testing_support::RecorderWindow restarted;
                 SendMessageW(view, WM_COMMAND, VIEWCMD_CONFIGURATION, 0);
             }
             SetWindowTextW(before, L"Quaxon Manager");
         }},
        {"ActivateRow", openRoot,
         [&](HWND view) {
             HWND list = GetDlgItem(view, kListControlId);
             ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
             SendMessageW(view, WM_COMMAND, VIEWCMD_OPEN, 0);
         }},
        {"going back", openRemote,
         [&](HWND view) {
             std::vector<uint8_t> up(4);
             up[0] = '\\';
             SendRecord(view, MWNOTIFY_BROWSE_FAILED, up);
         }},
        {"the not-ready box with STACK_DOWN during it",
         [&] {
             HWND view = openRoot();
             SendRecord(view, MWNOTIFY_STATUS, Status(SHELLSTATUS_STACK_DOWN));
             return view;
         },
         [&](HWND view) {
             int boxes = 0;
             seams::SetPromptScript([&](const seams::PromptRequest&, seams::PromptAnswer& answer) {
                 ++boxes;
                 SendRecord(view, MWNOTIFY_STATUS, Status(SHELLSTATUS_STACK_DOWN));
                 answer.result = IDOK;
                 return true;
             });
             SendMessageW(view, WM_COMMAND, VIEWCMD_CONFIGURATION, 0);
             seams::ClearPromptScript();
             EXPECT_EQ(boxes, 1);
         }},
        {"the service search's device-gone box with STACK_DOWN during it", openPhone,
         [&](HWND view) {
             const std::vector<uint8_t> other = Snapshot({L"Other"});
             ReadDeviceSnapshot(other.data(), other.size(), *State().doc);
             seams::SetPromptScript([&](const seams::PromptRequest&, seams::PromptAnswer& answer) {
                 SendRecord(view, MWNOTIFY_STATUS, Status(SHELLSTATUS_STACK_DOWN));
                 answer.result = IDOK;
                 return true;
             });
             SendMessageW(view, WM_COMMAND, VIEWCMD_SERVICE_SEARCH, 0);
             seams::ClearPromptScript();
         }},
        {"a drag with a navigating status during it", openRemote,
         [&](HWND view) {
             seams::SetDragScript([&](IDataObject* data, IDropSource*, DWORD, DWORD* effect) {
                 data->AddRef();
                 dragged = data;
                 SendRecord(view, MWNOTIFY_STATUS, Status(SHELLSTATUS_DEVICE_GONE));
                 *effect = DROPEFFECT_NONE;
                 return HRESULT(DRAGDROP_S_CANCEL);
             });
             HWND list = GetDlgItem(view, kListControlId);
             ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
             NMLISTVIEW begin{};
             begin.hdr = {list, UINT_PTR(kListControlId), UINT(LVN_BEGINDRAG)};
             SendMessageW(view, WM_NOTIFY, kListControlId, reinterpret_cast<LPARAM>(&begin));
             seams::SetDragScript(nullptr);
         }},
    };
    for (const wchar_t* link : {L"Desktop", L"My Computer", L"My Documents", L"My Network Places", L"Printers and Faxes",
                                L"My Local Services", L"Bluetooth Exchange Folder"})
        roads.push_back({"the pane's " + std::string(link, link + wcslen(link)), openRoot, clickPane(link)});

    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        root_->Release();
        ASSERT_EQ(CMyVirtualFolder::Create(nullptr, IID_IShellFolder, reinterpret_cast<void**>(&root_)), S_OK);
        delete State().doc;
        State().doc = new CQXExplorerDoc;
        HWND view = road.open();
        ASSERT_NE(view, nullptr);
        Pump();
        browser_->browsed.clear();
        browser_->releasedInUse = false;
        browser_->leaving = &view_;
        road.leave(view);
        // the ways to the root are posted
        Pump();
        browser_->leaving = nullptr;
        EXPECT_FALSE(browser_->releasedInUse);
        EXPECT_EQ(view_, nullptr);
        EXPECT_EQ(browser_->browsed.size(), 1u);
        if (dragged) {
            // the drag's object outlives the view's stay and keeps nothing for a view that left
            FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            STGMEDIUM medium{};
            EXPECT_TRUE(FAILED(dragged->GetData(&format, &medium)));
            dragged->Release();
            dragged = nullptr;
        }
        EXPECT_FALSE(IsWindow(view));
        EXPECT_EQ(State().viewCount, 0);
        if (view_) {
            view_->DestroyViewWindow();
            view_->Release();
            view_ = nullptr;
        }
    }
    // the adapter is back for the tests that follow
    HWND view = Open();
    SendRecord(view, MWNOTIFY_STATUS, Status(SHELLSTATUS_STACK_UP));
}

// The calls that find the open device or the main window gone can run inside Explorer's
// CreateViewWindow: the view asks for the root by a message it posts itself, once, and holds
// its browser from the start. The root asks nothing while no main window is found: its new view
// would find none either and ask again, without end.
TEST_F(ShellView, TheWayToTheRootIsPostedOnceAndNotTakenFromTheRoot)
{
    // a device folder whose device has left the snapshot
    const ULONG before = browser_->references;
    EnterPhoneFolder(root_, false);
    const std::vector<uint8_t> other = Snapshot({L"Other"});
    ReadDeviceSnapshot(other.data(), other.size(), *State().doc);
    HWND view = Open();
    EXPECT_EQ(browser_->referencesAtGetWindow, before + 1);
    EXPECT_TRUE(browser_->browsed.empty());
    EXPECT_TRUE(IsWindow(view));
    browser_->leaving = &view_;
    Pump();
    browser_->leaving = nullptr;
    EXPECT_EQ(browser_->browsed.size(), 1u);
    EXPECT_EQ(view_, nullptr);
    EXPECT_FALSE(IsWindow(view));
    EXPECT_EQ(browser_->references, before);

    // no main window: a device folder goes to the root once (its creation and the adapter
    // question it posts each find none), the root stays
    struct NoMainWindow {
        explicit NoMainWindow(HWND window) : main(window)
        {
            SetWindowTextW(main, L"Quaxon Manager (ended)");
            seams::SetClock(&clock);
            SetProgramLauncher([](const std::wstring&, const std::wstring&) { return true; });
        }
        ~NoMainWindow()
        {
            SetProgramLauncher(nullptr);
            seams::SetClock(nullptr);
            SetWindowTextW(main, L"Quaxon Manager");
        }
        HWND main;
        btfolder_test::SteppingClock clock;
    } noMainWindow(reinterpret_cast<HWND>(recorder_.Handle()));
    root_->Release();
    ASSERT_EQ(CMyVirtualFolder::Create(nullptr, IID_IShellFolder, reinterpret_cast<void**>(&root_)), S_OK);
    EnterPhoneFolder(root_, false);
    browser_->browsed.clear();
    view = Open();
    browser_->leaving = &view_;
    Pump();
    browser_->leaving = nullptr;
    EXPECT_EQ(browser_->browsed.size(), 1u);
    EXPECT_EQ(view_, nullptr);
    root_->Release();
    ASSERT_EQ(CMyVirtualFolder::Create(nullptr, IID_IShellFolder, reinterpret_cast<void**>(&root_)), S_OK);
    browser_->browsed.clear();
    view = Open();
    Pump();
    EXPECT_TRUE(browser_->browsed.empty());
    EXPECT_TRUE(IsWindow(view));
}

// A peer's listing of ever new extensions: the process-wide image lists take at most a bounded
// number of icons, and the fill stays quick however many extensions come.
TEST_F(ShellView, AListingOfManyExtensionsKeepsTheImageListsBounded)
{
    EnterPhoneFolder(root_);
    HWND view = Open();
    ASSERT_NE(view, nullptr);
    HWND list = GetDlgItem(view, kListControlId);
    const int small = ImageList_GetImageCount(_Module.imageLists.small);
    const int large = ImageList_GetImageCount(_Module.imageLists.large);
    auto listing = [](int first) {
        std::vector<std::pair<std::wstring, uint32_t>> entries;
        for (int i = first; i < first + 2000; ++i)
            entries.push_back({L"f." + std::to_wstring(i) + L"x", 10});
        return Listing(entries);
    };
    const auto start = std::chrono::steady_clock::now();
    SendRecord(view, MWNOTIFY_FOLDER_LISTING, listing(0));
    SendRecord(view, MWNOTIFY_FOLDER_LISTING, listing(2000));
    // only a list that recopies its bitmap at every icon comes near this
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(ListView_GetItemCount(list), 2000);
    EXPECT_LE(ImageList_GetImageCount(_Module.imageLists.small) - small, 256);
    EXPECT_LE(ImageList_GetImageCount(_Module.imageLists.large) - large, 256);
}

// make bench: the fills' cost, printed (run with --gtest_also_run_disabled_tests)
TEST_F(ShellView, DISABLED_BenchLargeSnapshotAndListing)
{
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point since) {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
    };
    std::vector<std::wstring> names;
    for (int i = 0; i < 500; ++i)
        names.push_back(L"Device " + std::to_wstring(1000 + i));
    std::vector<uint8_t> snapshot = Snapshot(names);
    // the test's addresses come from one byte: give each device its own
    for (size_t i = 0; i < names.size(); ++i) {
        uint8_t* record = snapshot.data() + i * DeviceSnapshotRecord().size();
        record[DeviceSnapshotRecord::kAddress + 1] = uint8_t(i >> 8);
        mainwnd::WriteTextField(record + DeviceSnapshotRecord::kAddressText, DeviceSnapshotRecord::kAddressTextUnits,
                                FormatAddressText(record + DeviceSnapshotRecord::kAddress));
    }
    HWND view = Open();
    HWND list = GetDlgItem(view, kListControlId);
    SendMessageW(view, WM_COMMAND, VIEWCMD_SET_STYLE, 3);
    Clock::time_point start = Clock::now();
    SendRecord(view, MWNOTIFY_DEVICE_SNAPSHOT, snapshot);
    std::printf("btfolder view: 500-device snapshot to the filled root: %ld ms (%d rows)\n", ms(start),
                ListView_GetItemCount(list));
    start = Clock::now();
    SendRecord(view, MWNOTIFY_DEVICE_SNAPSHOT, snapshot);
    std::printf("btfolder view: the same snapshot again, the root updated in place: %ld ms\n", ms(start));
    EXPECT_EQ(view_->DestroyViewWindow(), S_OK);
    view_->Release();
    view_ = nullptr;

    EnterPhoneFolder(root_);
    view = Open();
    list = GetDlgItem(view, kListControlId);
    std::vector<std::pair<std::wstring, uint32_t>> entries;
    for (int i = 0; i < 2000; ++i)
        entries.push_back({L"file" + std::to_wstring(10000 + i) + (i % 3 ? L".txt" : L".jpg"), uint32_t(i * 37)});
    const std::vector<uint8_t> listing = Listing(entries);
    start = Clock::now();
    SendRecord(view, MWNOTIFY_FOLDER_LISTING, listing);
    std::printf("btfolder view: 2,000-entry listing to the filled list: %ld ms (%d rows)\n", ms(start),
                ListView_GetItemCount(list));
}

} // namespace shell_view_test
