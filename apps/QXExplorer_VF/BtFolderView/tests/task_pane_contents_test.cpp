// The view's pane over a recording host: the rows per folder level, the pane and list as the
// view is resized (Explorer's side bar, right-to-left languages, the column count), and what
// each link does.
#include "btfolder/link_records.h"
#include "folder_module.h"
#include "task_pane_contents.h"
#include "task_pane_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace btfolder;

// Plays the view for the pane. Queries are answered from public fields that a test sets
// beforehand; requests are just counted or stored, so nothing is browsed or listed for real.
class RecordingHost : public TaskPaneHost {
public:
    HWND ViewWindow() const override { return view; }
    HWND ListWindow() const override { return list; }
    Level FolderLevel() const override { return level; }
    bool DeviceSearchRunning() const override { return searching; }
    int ListStyle() const override { return style; }
    void RefreshContents() override { ++refreshes; }
    void RepositionProgress() override { ++repositions; }
    void RequestListing() override { ++listings; }
    void GoToPath(const std::wstring& path) override { paths.push_back(path); }
    void BrowseObject(LPCITEMIDLIST identifier, UINT flags) override
    {
        // True just for an identifier list that is present and ends at once, which names the
        // desktop. A null identifier leaves it false, so the two can't be confused.
        browsedEmpty = identifier && identifier->mkid.cb == 0;
        browseFlags = flags;
        ++browses;
    }
    void BrowseToDevice(const std::wstring& addressText) override { devices.push_back(addressText); }
    std::wstring InboxPath() const override { return inbox; }
    const CQXExplorerDoc* Model() const override { return model; }
    void EnterCall() override { ++held; }
    void LeaveCall() override { --held; }

    int held = 0;
    HWND view = nullptr;
    HWND list = nullptr;
    Level level = Level::DeviceList;
    bool searching = false;
    int style = 0;
    int refreshes = 0, repositions = 0, listings = 0, browses = 0;
    bool browsedEmpty = false;
    UINT browseFlags = 0;
    std::vector<std::wstring> paths;
    std::vector<std::wstring> devices;
    std::wstring inbox;
    // Null until a test sets it, the state of a view that has no devices yet.
    const CQXExplorerDoc* model = nullptr;
};

// Item ids in the order the panel keeps its rows. The cast is unchecked, so the panel has to come
// from the library.
std::vector<int> RowIds(IPanel* panel)
{
    std::vector<int> ids;
    for (const ItemRecord* r : static_cast<CCollapsiblePanel*>(panel)->Rows())
        ids.push_back(r->itemId);
    return ids;
}

RECT ChildRect(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    // Treats the RECT as its two corner points and turns them from screen into the parent's client
    // coordinates, the ones in which layouts are expected below.
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

class TaskPaneContents : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The module state is global and outlives a test, so what is changed here is saved for
        // TearDown. Resources are then taken from the test program itself.
        ModuleState& s = State();
        savedInstance_ = s.instance;
        savedResources_ = s.resourceLibrary;
        savedTag_ = s.languageTag;
        s.instance = s.resourceLibrary = GetModuleHandleW(nullptr);
        // An empty tag gives the left-to-right layout; the right-to-left tests set their own.
        s.languageTag.clear();
        // The column count is kept outside the pane. One left by an earlier test would change when
        // the first refresh happens.
        ResetListColumnCount();
        WNDCLASSW wc{};
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"btfolder_pane_contents_frame";
        // The result is ignored on purpose: classes stay registered for the life of the process,
        // so from the second test on this fails and the first registration serves.
        RegisterClassW(&wc);
        wc.lpszClassName = L"BaseBar";
        RegisterClassW(&wc);
        // The view is a child of this frame and the list a child of the view. The extra level is
        // needed because Explorer's side bar is a sibling of the view. The frame is never shown.
        frame_ = CreateWindowExW(0, L"btfolder_pane_contents_frame", L"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr,
                                 wc.hInstance, nullptr);
        host_.view = CreateWindowExW(0, L"btfolder_pane_contents_frame", L"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 600,
                                     frame_, nullptr, wc.hInstance, nullptr);
        host_.list = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 600, host_.view, nullptr,
                                     wc.hInstance, nullptr);
        ASSERT_TRUE(frame_ && host_.view && host_.list);
    }
    void TearDown() override
    {
        // Takes the view, the list and other windows below the frame with it.
        DestroyWindow(frame_);
        State().instance = savedInstance_;
        State().resourceLibrary = savedResources_;
        State().languageTag = savedTag_;
    }
    HWND PaneWindow(CTaskPane& pane)
    {
        HWND window = nullptr;
        pane.Pane()->GetWindow(&window);
        return window;
    }

    HWND frame_ = nullptr;
    RecordingHost host_;
    HINSTANCE savedInstance_ = nullptr;
    HINSTANCE savedResources_ = nullptr;
    std::wstring savedTag_;
};

TEST_F(TaskPaneContents, RowsPerFolderLevel)
{
    struct Case {
        TaskPaneHost::Level level;
        std::vector<int> tasks;
    } cases[] = {
        {TaskPaneHost::Level::DeviceList, {3, 12, 4}},
        {TaskPaneHost::Level::ServiceList, {3, 12, 4}},
        {TaskPaneHost::Level::RemoteFolder, {3, 12, 4}},
        {TaskPaneHost::Level::LocalServiceList, {4}},
    };
    // The level is set before the pane is made, and a new pane is made per case, because the rows
    // are chosen while CreateTaskPane runs.
    for (const Case& c : cases) {
        host_.level = c.level;
        CTaskPane pane(host_);
        pane.CreateTaskPane();
        ASSERT_NE(pane.Pane(), nullptr);
        int count = 0;
        pane.Pane()->GetPanelCount(&count);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(RowIds(pane.Panel(0)), c.tasks);
        EXPECT_EQ(RowIds(pane.Panel(1)), (std::vector<int>{5, 6, 7, 13, 8, 9}));
        EXPECT_EQ(RowIds(pane.Panel(2)), (std::vector<int>{10, 11}));
        wchar_t title[kPanelTitleUnits] = {};
        pane.Panel(1)->GetTitle(title);
        EXPECT_STREQ(title, L"Other Places");
        // shell32's icons come from Wine's shell32.dll
        const ItemRecord* desktop = static_cast<CCollapsiblePanel*>(pane.Panel(1))->Rows().front();
        EXPECT_NE(desktop->icon, nullptr);
        wchar_t text[64] = {};
        GetWindowTextW(desktop->item->TextControl(), text, 64);
        EXPECT_STREQ(text, L"Desktop");
        // the pane starts in the left quarter of the view
        EXPECT_EQ(ChildRect(PaneWindow(pane)).right, 200);
    }
}

TEST_F(TaskPaneContents, SideBarAndRightToLeftPlaces)
{
    CTaskPane pane(host_);
    pane.CreateTaskPane();
    HWND paneWindow = PaneWindow(pane);
    // The first layout replaces the starting width of 200 by 220, and the list gets the other 580.
    pane.LayOutPaneAndList(800, 600);
    EXPECT_EQ(ChildRect(paneWindow).left, 0);
    EXPECT_EQ(ChildRect(paneWindow).right, 220);
    EXPECT_EQ(ChildRect(host_.list).left, 220);
    EXPECT_EQ(ChildRect(host_.list).right, 800);
    EXPECT_EQ(host_.repositions, 1);

    // Explorer's side bar beside the view takes the pane's place
    HWND bar = CreateWindowExW(0, L"BaseBar", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, frame_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    pane.LayOutPaneAndList(800, 600);
    // The style bit is read because IsWindowVisible also asks the parents, and the hidden frame
    // would make it false in both states.
    EXPECT_FALSE(GetWindowLongPtrW(paneWindow, GWL_STYLE) & WS_VISIBLE);
    // The list gets the full 800 although the bar is 10 wide: that the bar is there counts, not
    // its size.
    EXPECT_EQ(ChildRect(host_.list).left, 0);
    EXPECT_EQ(ChildRect(host_.list).right, 800);
    // gone again: the next resize brings the pane back
    ShowWindow(bar, SW_HIDE);
    pane.LayOutPaneAndList(800, 600);
    EXPECT_TRUE(GetWindowLongPtrW(paneWindow, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(ChildRect(host_.list).left, 220);
    DestroyWindow(bar);

    for (const wchar_t* tag : {L"ARA", L"HEB"}) {
        // Set before the pane is made, which already starts on the right: 800 - 200 = 600. After
        // the layout it is 800 - 220 = 580. TearDown puts the tag back.
        State().languageTag = tag;
        CTaskPane rtl(host_);
        rtl.CreateTaskPane();
        EXPECT_EQ(ChildRect(PaneWindow(rtl)).left, 600) << tag;
        rtl.LayOutPaneAndList(800, 600);
        EXPECT_EQ(ChildRect(PaneWindow(rtl)).left, 580) << tag;
        EXPECT_EQ(ChildRect(host_.list).left, 0) << tag;
        EXPECT_EQ(ChildRect(host_.list).right, 580) << tag;
    }
}

// One pane and one host go through the cases in order, so the column count carries over from row
// to row. Moving or adding a row changes what the later ones must expect.
TEST_F(TaskPaneContents, ColumnCountDecidesARefresh)
{
    CTaskPane pane(host_);
    pane.CreateTaskPane();
    struct Case {
        int width;
        int style;
        bool searching;
        // A running total, not the number of refreshes in this step.
        int refreshes; // after the step
    } cases[] = {
        {470, 0, false, 0},  // 250 list pixels: one column as before
        {720, 0, false, 1},  // 500: two
        {720, 0, false, 1},  // still two
        {720, 1, false, 2},  // a style other than large pictures always refreshes
        {1400, 0, true, 2},  // not while a device search runs
        {1400, 0, false, 3}, // four
        {2400, 0, false, 3}, // still four at most
    };
    // Widths are those of the whole view, of which the pane takes 220: 720 leaves 500, 1400 leaves
    // 1180, 2400 leaves 2180. The refresh held back during the search isn't lost: the next layout
    // at the same 1400 makes it, going from 2 to 3.
    for (const Case& c : cases) {
        host_.style = c.style;
        host_.searching = c.searching;
        pane.LayOutPaneAndList(c.width, 600);
        EXPECT_EQ(host_.refreshes, c.refreshes) << c.width << " " << c.style;
    }
}

TEST_F(TaskPaneContents, LinksNavigateOrCommand)
{
    CTaskPane pane(host_);
    pane.CreateTaskPane();
    // Asked from the system, since the folder differs between users and machines; the expected
    // paths are built from it.
    wchar_t documents[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
    const std::wstring computer = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
    const std::wstring panel = computer + L"\\::{21EC2020-3AEA-1069-A2DD-08002B30309D}\\";

    // Takes the WM_COMMANDs waiting for the view out of the queue, so a case can't see those of
    // the one before. It finds posted messages; a sent one would go to the window procedure and
    // leave nothing here.
    auto posted = [&] {
        std::vector<WPARAM> commands;
        MSG msg;
        while (PeekMessageW(&msg, host_.view, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            commands.push_back(msg.wParam);
        return commands;
    };
    struct Case {
        TaskPaneHost::Level level;
        int item;
        // Empty where the click must not reach the view as a command.
        std::vector<WPARAM> commands;
    } commands[] = {
        {TaskPaneHost::Level::DeviceList, 3, {VIEWCMD_DEVICE_SEARCH}},
        {TaskPaneHost::Level::ServiceList, 3, {VIEWCMD_SERVICE_SEARCH}},
        {TaskPaneHost::Level::RemoteFolder, 3, {}},
        {TaskPaneHost::Level::DeviceList, 4, {VIEWCMD_CONFIGURATION}},
        {TaskPaneHost::Level::DeviceList, 10, {}},
        {TaskPaneHost::Level::DeviceList, 99, {}},
    };
    // The result is 1 even for 10, a row that does nothing, and for 99, which belongs to no row;
    // the return value doesn't tell whether something was done.
    for (const Case& c : commands) {
        host_.level = c.level;
        EXPECT_EQ(pane.OnItemClick(c.item, 0), 1);
        EXPECT_EQ(posted(), c.commands) << c.item;
    }
    EXPECT_EQ(host_.listings, 1); // "Discovery" in a remote folder lists it again

    // From here paths holds just the clicks below. The first 13 comes while inbox is empty and
    // falls back to the documents folder; the second uses the inbox that was set.
    host_.paths.clear();
    for (int item : {6, 7, 8, 9, 13})
        pane.OnItemClick(item, 0);
    host_.inbox = L"C:\\users\\me\\Inbox";
    pane.OnItemClick(13, 0);
    EXPECT_EQ(host_.paths, (std::vector<std::wstring>{
                               computer, documents, panel + L"::{7007ACC7-3202-11D1-AAD2-00805FC1270E}",
                               panel + L"::{2227A280-3AEA-1069-A2DE-08002B30309D}", computer + L"\\" + documents,
                               computer + L"\\C:\\users\\me\\Inbox"}));

    pane.OnItemClick(5, 0);
    EXPECT_EQ(host_.browses, 1);
    EXPECT_TRUE(host_.browsedEmpty);
    EXPECT_EQ(host_.browseFlags, UINT(SBSP_SAMEBROWSER));

    // "My Local Services": the model's local adapter record (address all zero)
    CQXExplorerDoc model;
    auto* phone = new CDevice;
    phone->addressText = L"00:11:22:33:44:55";
    // A byte other than zero, so the phone can't pass for the local adapter. It is added first, so
    // picking simply the first device would fail.
    phone->address[5] = 0x11;
    auto* adapter = new CDevice;
    adapter->addressText = L"00:00:00:00:00:00";
    model.AddDevice(phone);
    model.AddDevice(adapter);
    // Without a model the click is dropped: no device is browsed to and nothing fails.
    pane.OnItemClick(12, 0);
    EXPECT_TRUE(host_.devices.empty()) << "no model";
    host_.model = &model;
    pane.OnItemClick(12, 0);
    EXPECT_EQ(host_.devices, std::vector<std::wstring>{L"00:00:00:00:00:00"});
}

} // namespace
