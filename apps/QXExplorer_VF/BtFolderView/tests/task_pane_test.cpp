// The task pane library through its interfaces, and its strip on a manual clock: rows, ids and
// icons, clicks on links, templates that cannot be made, the eased movements, scrolling, the
// wheel and the painted title bands.
#include "btfolder/pane_resource_ids.h"
#include "btfolder/task_pane.h"
#include "folder_module.h"
#include "task_pane_library.h"

#include "seams/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace btfolder;

// The two arguments of one OnItemClick call, kept apart so that both can be checked.
struct Click {
    int id;
    int second;
};

// Keeps the clicks in order. The panels hold a plain pointer to it, so the tests destroy the view
// while the listener is still in scope.
class RecordingListener : public IListener {
public:
    int OnItemClick(int itemId, int second) override
    {
        clicks.push_back({itemId, second});
        return 1;
    }
    std::vector<Click> clicks;
};

// What the strips told their parent, in order. It is global because the window procedure has no
// fixture to write to; SetUp empties it.
std::vector<WORD> stripCodes;

LRESULT CALLBACK PaneHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A strip reports as a control does: its window in lParam, id 0 in the low word, the code in
    // the high word. A menu command has lParam 0 and goes on to the default procedure.
    if (message == WM_COMMAND && lParam != 0 && LOWORD(wParam) == 0) {
        stripCodes.push_back(HIWORD(wParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HICON NewIcon()
{
    // LoadIconW returns a shared icon, which must not be destroyed. The rows destroy theirs, so
    // each gets a copy of its own.
    return static_cast<HICON>(CopyImage(LoadIconW(nullptr, IDI_INFORMATION), IMAGE_ICON, 16, 16, 0));
}

// Asks the system whether the handle still names an icon; GetIconInfo fails once it was destroyed.
bool IconAlive(HICON icon)
{
    ICONINFO info{};
    if (!GetIconInfo(icon, &info))
        return false;
    // A successful GetIconInfo creates both bitmaps anew, and the caller has to delete them.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return true;
}

class TaskPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        ModuleState& s = State();
        savedResources_ = s.resourceLibrary;
        s.resourceLibrary = GetModuleHandleW(nullptr);
        // Moves the clock to 1000 before a strip can read it. The times in the movement test, such
        // as 1125 and 1250, count from here.
        clock_.Advance(1000);
        seams::SetClock(&clock_);
        WNDCLASSW wc{};
        wc.lpfnWndProc = &PaneHostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"btfolder_pane_test_host";
        RegisterClassW(&wc);
        host_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 400, 600, nullptr, nullptr, wc.hInstance,
                                nullptr);
        ASSERT_NE(host_, nullptr);
        // Repeated for each test because the library keeps these ids between tests, and one test
        // replaces them with templates that don't exist.
        InitCollapsibleLib(IDD_PANE_PANEL, IDD_PANE_ITEM, IDI_PANE_EXPANDED, IDI_PANE_COLLAPSED, IDC_PANE_ITEM_ICON,
                           IDC_PANE_ITEM_TEXT, 0xF7DFD6, 0xF7DFD6);
        stripCodes.clear();
    }
    void TearDown() override
    {
        // The windows go first, while the clock and the resource module they were made with are
        // still in place. The clock is a member of the fixture, so the global pointer to it must
        // be cleared before the fixture ends.
        DestroyWindow(host_);
        seams::SetClock(nullptr);
        State().resourceLibrary = savedResources_;
    }
    // At the default size the client area is 236 by 556, 4 less each way for the border.
    IView* MakeView(int width = 240, int height = 560)
    {
        return CreateCollapsibleView(GetModuleHandleW(nullptr), host_, 0, width, 0, height);
    }
    // Goes by position, not by id, because ids may repeat within a panel. The index must be below
    // the number of rows: std::advance doesn't check.
    static HWND RowText(IPanel* panel, size_t index)
    {
        auto* p = static_cast<CCollapsiblePanel*>(panel);
        auto it = p->Rows().begin();
        std::advance(it, index);
        return (*it)->item->TextControl();
    }
    static HWND RowWindow(IPanel* panel, size_t index)
    {
        auto* p = static_cast<CCollapsiblePanel*>(panel);
        auto it = p->Rows().begin();
        std::advance(it, index);
        return (*it)->item->Window();
    }
    static RECT ChildRect(HWND window)
    {
        RECT r{};
        GetWindowRect(window, &r);
        MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // One tick of the strip's timer, sent by hand, so no message loop or real waiting is needed.
    // The clock moves first, because the tick computes the height from the time it finds.
    void Step(uint32_t ms, HWND strip)
    {
        clock_.Advance(ms);
        SendMessageW(strip, WM_TIMER, kStripTimer, 0);
    }

    seams::ManualClock clock_;
    HWND host_ = nullptr;
    HINSTANCE savedResources_ = nullptr;
};

TEST_F(TaskPane, PanelsRowsAndIdsThroughTheInterfaces)
{
    IView* view = MakeView();
    ASSERT_NE(view, nullptr);
    HWND strip = nullptr;
    EXPECT_EQ(view->GetWindow(&strip), 0);
    ASSERT_NE(strip, nullptr);
    wchar_t className[64] = {};
    GetClassNameW(strip, className, 64);
    EXPECT_STREQ(className, L"WTL_CollapsiblePanel");
    // The upper half holds the styles common to windows of all classes; the lower half belongs to
    // the class and is left out.
    EXPECT_EQ(GetWindowLongPtrW(strip, GWL_STYLE) & 0xFFFF0000, 0x56000000);

    const std::wstring longTitle(200, L'T');
    int userData = 7;
    IPanel* first = nullptr;
    IPanel* second = nullptr;
    EXPECT_EQ(view->AddPanel(11, longTitle.c_str(), &userData, &first), 0);
    EXPECT_EQ(view->AddPanel(12, L"Other Places", nullptr, &second), 0);
    ASSERT_TRUE(first && second);
    int count = -1;
    EXPECT_EQ(view->GetPanelCount(&count), 0);
    EXPECT_EQ(count, 2);

    // Ten units longer than the library may write, and filled with marks to show where it stops.
    // Of the 200 characters 129 arrive; unit 129 is the terminator, and the mark at 130 must
    // survive.
    wchar_t title[kPanelTitleUnits + 10];
    std::fill(std::begin(title), std::end(title), L'#');
    EXPECT_EQ(first->GetTitle(title), 0);
    EXPECT_EQ(std::wstring(title), std::wstring(129, L'T'));
    EXPECT_EQ(title[130], L'#'); // nothing past the 130 units
    CCollapsibleView* live = LiveView(view);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->Strip().Entries()[0].title, longTitle); // the strip shows the whole title
    int id = 0;
    void* data = nullptr;
    EXPECT_EQ(first->GetId(&id), 0);
    EXPECT_EQ(id, 11);
    EXPECT_EQ(first->GetUserData(&data), 0);
    EXPECT_EQ(data, &userData);

    // a panel with no rows keeps its template's size; with n rows it is 20 n + 20 high
    const int templateHeight = live->Strip().Entries()[1].fullHeight;
    // Well above the 20 that the rule for rows would give for n = 0, so the two can't be mistaken
    // for each other.
    EXPECT_GT(templateHeight, 60);
    // Four rows, with id 5 used twice on purpose for the look-ups further down.
    RecordingListener listener;
    EXPECT_EQ(second->AddLinkItem(5, L"Desktop", NewIcon(), &listener), 0);
    EXPECT_EQ(second->AddLinkItem(6, L"My Computer", NewIcon(), &listener), 0);
    EXPECT_EQ(second->AddLinkItem(5, L"Desktop again", NewIcon(), &listener), 0);
    EXPECT_EQ(second->AddTextItem(10, L"Lumeway", &listener, TRUE), 0);
    EXPECT_EQ(second->GetItemCount(&count), 0);
    EXPECT_EQ(count, 4);
    // 20 * 4 + 20 = 100.
    EXPECT_EQ(live->Strip().Entries()[1].fullHeight, 100);
    // Link rows stand at 10 + 20 * index, so the second is at 30. The fourth would be at 70, and
    // as a text row it is at 65.
    EXPECT_EQ(ChildRect(RowWindow(second, 1)).top, 30);
    EXPECT_EQ(ChildRect(RowWindow(second, 3)).top, 65); // a text row sits 5 higher

    // look-ups by id take the first row added
    EXPECT_EQ(second->SetItemText(5, L"Desk"), 0);
    wchar_t text[64] = {};
    GetWindowTextW(RowText(second, 0), text, 64);
    EXPECT_STREQ(text, L"Desk");
    GetWindowTextW(RowText(second, 2), text, 64);
    EXPECT_STREQ(text, L"Desktop again");

    // removing a middle row leaves its place: the rows below stay where they were
    const RECT lastBefore = ChildRect(RowWindow(second, 3));
    EXPECT_EQ(second->RemoveItem(6), 0);
    EXPECT_EQ(ChildRect(RowWindow(second, 2)).top, lastBefore.top);
    // The height follows the number of rows left: 20 * 3 + 20 = 80.
    EXPECT_EQ(live->Strip().Entries()[1].fullHeight, 80);

    // The row functions have to return exactly 1 for an unknown id. For the others the table turns
    // a result other than 0 into 1, so their exact value stays open. The calls run while the table
    // is filled, and the item count afterwards shows that they changed nothing.
    struct Unknown {
        const char* what;
        int result;
    } unknown[] = {
        {"RemoveItem", second->RemoveItem(99)},
        {"SetItemIcon", second->SetItemIcon(99, nullptr)},
        {"SetItemText", second->SetItemText(99, L"x")},
        {"ReservedPanel1", second->ReservedPanel1() == 0 ? 1 : 0},
        {"ReservedPanel2", second->ReservedPanel2() == 0 ? 1 : 0},
        {"ReservedView1", view->ReservedView1() == 0 ? 1 : 0},
        {"ReservedView2", view->ReservedView2() == 0 ? 1 : 0},
        {"HookMessage", view->HookMessage(nullptr) == 0 ? 1 : 0},
        {"RemovePanel(null)", view->RemovePanel(nullptr) == 0 ? 1 : 0},
    };
    for (const Unknown& u : unknown)
        EXPECT_EQ(u.result, 1) << u.what;
    EXPECT_EQ(second->GetItemCount(&count), 0);
    EXPECT_EQ(count, 3);

    // Here 1 means success, also for a listener that is already there, whereas the interface calls
    // above report success with 0.
    EXPECT_EQ(live->AddListener(&listener), 1);
    EXPECT_EQ(live->AddListener(&listener), 1);
    EXPECT_EQ(live->RemoveListener(&listener), 1);

    EXPECT_EQ(view->RemovePanel(first), 0);
    EXPECT_EQ(view->GetPanelCount(&count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(live->Strip().Entries().size(), 1u);
    // the rest goes with the view; a second destroy and foreign pointers are ignored unread
    HWND secondWindow = static_cast<CCollapsiblePanel*>(second)->Window();
    DestroyCollapsibleView(view);
    EXPECT_FALSE(IsWindow(strip));
    EXPECT_FALSE(IsWindow(secondWindow));
    DestroyCollapsibleView(view);
    DestroyCollapsibleView(nullptr);
    DestroyCollapsibleView(reinterpret_cast<IView*>(&listener));
    EXPECT_TRUE(listener.clicks.empty());
}

TEST_F(TaskPane, LinksCallTheirListenerOnceTextRowsNever)
{
    IView* view = MakeView();
    IPanel* panel = nullptr;
    ASSERT_EQ(view->AddPanel(0, L"Bluetooth Tasks", nullptr, &panel), 0);
    RecordingListener listener;
    ASSERT_EQ(panel->AddLinkItem(4, L"Configuration", NewIcon(), &listener), 0);
    ASSERT_EQ(panel->AddTextItem(11, L"System Folder", &listener, FALSE), 0);
    HWND link = RowText(panel, 0);
    HWND textRow = RowText(panel, 1);

    // The control sees a press and a release at the same point inside it; the pair makes one
    // click.
    SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    ASSERT_EQ(listener.clicks.size(), 1u);
    SendMessageW(link, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageW(link, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageW(link, WM_KEYDOWN, 'A', 0);
    // a press that ends outside the link is no click
    SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(-50, 3));
    // One from the mouse, one from Enter and one from Space. The letter and the press released at
    // x = -50 add nothing.
    ASSERT_EQ(listener.clicks.size(), 3u);
    for (const Click& c : listener.clicks) {
        EXPECT_EQ(c.id, 4);
        EXPECT_EQ(c.second, 0);
    }
    // a text row has no link: a click or a command reaches nobody
    SendMessageW(textRow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(textRow, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    // Sends the row by hand the command a link would raise, so the row itself must know that it
    // has no link.
    SendMessageW(RowWindow(panel, 1), WM_COMMAND, 0, reinterpret_cast<LPARAM>(textRow));
    EXPECT_EQ(listener.clicks.size(), 3u);

    // a renewed link still clicks
    ASSERT_EQ(panel->SetItemText(4, L"Settings"), 0);
    // The handle is the one fetched before the renaming: SetItemText changes the control and
    // doesn't replace it.
    SendMessageW(link, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(listener.clicks.size(), 4u);
    DestroyCollapsibleView(view);
}

// A link's text, measured in the control's font: the width it needs.
int TextWidth(HWND control)
{
    // Text beyond 255 characters would be cut here and measured too short; the labels used stay
    // far below.
    wchar_t label[256] = {};
    const int length = GetWindowTextW(control, label, 256);
    HDC dc = GetDC(control);
    // A fresh device context holds the system font, which has other widths. The old font goes back
    // in before the context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, label, length, &extent);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return int(extent.cx);
}

// Links laid out to their text: a row made while its strip was narrow (the folder's pane before
// its first layout) and a link renamed to a longer text both show the whole text once the strip
// is wide, within the row's window and the text control alike.
TEST_F(TaskPane, LinksAreLaidOutToTheirText)
{
    const struct {
        const char* name;
        // 60 is too narrow for the text added in the first case, 240 is the width both strips end
        // up with.
        int stripWidth;
        const wchar_t* added;
        const wchar_t* renamed; // null: kept
    } cases[] = {
        {"added to a narrow strip", 60, L"My Local Services", nullptr},
        {"renamed to a longer text", 240, L"Printers", L"Printers and Faxes and Scanners"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IView* view = MakeView(c.stripWidth);
        IPanel* panel = nullptr;
        ASSERT_EQ(view->AddPanel(0, L"Other Places", nullptr, &panel), 0);
        RecordingListener listener;
        ASSERT_EQ(panel->AddLinkItem(1, c.added, NewIcon(), &listener), 0);
        if (c.renamed)
            ASSERT_EQ(panel->SetItemText(1, c.renamed), 0);
        HWND strip = nullptr;
        ASSERT_EQ(view->GetWindow(&strip), 0);
        // Widens the first strip from 60 to 240 and leaves the second at its size. A row that kept
        // its early narrow layout would show now.
        MoveWindow(strip, 0, 0, 240, 560, TRUE);
        HWND text = RowText(panel, 0);
        const RECT inRow = ChildRect(text);
        const RECT row = ChildRect(RowWindow(panel, 0));
        EXPECT_GE(inRow.right - inRow.left, TextWidth(text));
        // The row's window clips the text control, so the control's offset counts too: the row has
        // to reach at least inRow.left plus the text's width.
        EXPECT_GE(row.right - row.left, inRow.left + TextWidth(text));
        DestroyCollapsibleView(view);
    }
}

TEST_F(TaskPane, OwnedIconsAreDestroyedOnce)
{
    IView* view = MakeView();
    IPanel* panel = nullptr;
    ASSERT_EQ(view->AddPanel(0, L"Icons", nullptr, &panel), 0);
    RecordingListener listener;
    // a and c go into rows and b replaces a. d is given to no row, so the library must leave it
    // alone to the end, and the test destroys it.
    HICON a = NewIcon(), b = NewIcon(), c = NewIcon(), d = NewIcon();
    ASSERT_EQ(panel->AddLinkItem(1, L"one", a, &listener), 0);
    ASSERT_EQ(panel->AddLinkItem(2, L"two", c, &listener), 0);
    EXPECT_TRUE(IconAlive(a));
    EXPECT_EQ(panel->SetItemIcon(1, b), 0);
    EXPECT_FALSE(IconAlive(a)) << "the replaced icon";
    EXPECT_TRUE(IconAlive(b));
    // The row already holds this handle. Destroying the old icon without comparing would leave the
    // row with a dead one.
    EXPECT_EQ(panel->SetItemIcon(1, b), 0);
    EXPECT_TRUE(IconAlive(b)) << "the same icon again stays";
    EXPECT_EQ(panel->RemoveItem(1), 0);
    EXPECT_FALSE(IconAlive(b));
    // d now stands where a handle was freed; the tear-down destroys c alone
    EXPECT_TRUE(IconAlive(d));
    DestroyCollapsibleView(view);
    EXPECT_FALSE(IconAlive(c));
    EXPECT_TRUE(IconAlive(d));
    DestroyIcon(d);
}

TEST_F(TaskPane, TemplatesThatCannotBeMadeAddNothing)
{
    IView* view = MakeView();
    IPanel* good = nullptr;
    // Made while the templates are still the right ones, because the row calls below need a panel
    // to fail on.
    ASSERT_EQ(view->AddPanel(0, L"Made", nullptr, &good), 0);
    // a second initialisation names templates the module does not hold
    InitCollapsibleLib(9998, 9999, IDI_PANE_EXPANDED, IDI_PANE_COLLAPSED, IDC_PANE_ITEM_ICON, IDC_PANE_ITEM_TEXT,
                       0xF7DFD6, 0xF7DFD6);
    // Starts as a pointer that isn't null, so the check below proves that the failing call cleared
    // it.
    IPanel* missing = reinterpret_cast<IPanel*>(1);
    EXPECT_EQ(view->AddPanel(1, L"Missing", nullptr, &missing), 1);
    EXPECT_EQ(missing, nullptr);
    int count = 0;
    view->GetPanelCount(&count);
    EXPECT_EQ(count, 1);
    RecordingListener listener;
    HICON icon = NewIcon();
    // An icon changes hands only when the row is made. On failure it is still the caller's, hence
    // the DestroyIcon below.
    EXPECT_EQ(good->AddLinkItem(3, L"Discovery", icon, &listener), 1);
    EXPECT_EQ(good->AddTextItem(10, L"Lumeway", &listener, TRUE), 1);
    good->GetItemCount(&count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(IconAlive(icon)) << "not taken: the caller keeps it";
    DestroyIcon(icon);
    DestroyCollapsibleView(view);
}

// Adds nothing to the fixture; it gives the tests of the strip's behaviour a suite name of their
// own.
class PaneStrip : public TaskPane {};

TEST_F(PaneStrip, TitleClicksMoveOnTheClock)
{
    IView* view = MakeView();
    IPanel* panel = nullptr;
    ASSERT_EQ(view->AddPanel(0, L"Bluetooth Tasks", nullptr, &panel), 0);
    RecordingListener listener;
    for (int i = 0; i < 3; ++i)
        panel->AddLinkItem(i, L"row", NewIcon(), &listener);
    CCollapsiblePanelImpl& strip = LiveView(view)->Strip();
    HWND window = strip.m_hWnd;
    const int full = strip.Entries()[0].fullHeight;
    // 20 * 3 + 20 for three rows.
    ASSERT_EQ(full, 80);
    // The middle of the title band in client coordinates. The first band has no panel above it, so
    // it stays put while its own panel moves and the point serves for the whole test.
    const PaneRect band = strip.Places()[0].band;
    const LPARAM onBand = MAKELPARAM((band.left + band.right) / 2, (band.top + band.bottom) / 2);
    auto height = [&] { return strip.Entries()[0].currentHeight; };

    // closing: full at 0 ms, about half at 125 ms, 0 and hidden at 250 ms
    stripCodes.clear();
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, onBand);
    // The click starts the movement but moves nothing yet: the height first changes with a timer
    // tick.
    EXPECT_EQ(height(), full);
    EXPECT_EQ(stripCodes, std::vector<WORD>{kStripMoveStarted});
    Step(125, window);
    // Started at 1000 and lasting 250, the movement ends at 1250, and the tick comes at 1125. The
    // expected height is computed with the library's own EasedHeight, so this checks the times
    // passed to it and not the curve.
    EXPECT_EQ(height(), EasedHeight(full, false, 1125, 1250, 250));
    Step(125, window);
    EXPECT_EQ(height(), 0);
    EXPECT_FALSE(IsWindowVisible(static_cast<CCollapsiblePanel*>(panel)->Window()));
    EXPECT_EQ(stripCodes, (std::vector<WORD>{kStripMoveStarted, kStripMoveEnded}));

    // opening: 0, about half, full
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, onBand);
    EXPECT_EQ(height(), 0);
    Step(125, window);
    // The opening began at 1250, where the closing ended; it is now 1375 and the end is 1500.
    EXPECT_EQ(height(), EasedHeight(full, true, 1375, 1500, 250));
    // reversed mid-way: the closing starts anew from the full height and takes 250 ms
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, onBand);
    EXPECT_EQ(height(), full);
    Step(125, window);
    EXPECT_GT(height(), 0);
    Step(125, window);
    EXPECT_EQ(height(), 0);
    EXPECT_FALSE(strip.Entries()[0].expanded);

    // a double click toggles twice: back to the first state
    stripCodes.clear();
    // Windows replaces the second press of a double click by WM_LBUTTONDBLCLK, so the strip must
    // treat it as another press. The panel is closed here: the first press opens it and the second
    // closes it again. The second movement replaces the first, hence two starts and one end.
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, onBand);
    SendMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, onBand);
    Step(250, window);
    EXPECT_FALSE(strip.Entries()[0].expanded);
    EXPECT_EQ(height(), 0);
    EXPECT_EQ(stripCodes, (std::vector<WORD>{kStripMoveStarted, kStripMoveStarted, kStripMoveEnded}));

    // the gap and the body are no title
    stripCodes.clear();
    // Both points miss the band: one lies 2 below its lower edge, the other in the margin of 12
    // above the first band.
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(band.left + 5, band.bottom + 2));
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_TRUE(stripCodes.empty());
    DestroyCollapsibleView(view);
}

TEST_F(PaneStrip, EmptyAndZeroWidthStrips)
{
    IView* empty = MakeView();
    HWND window = nullptr;
    empty->GetWindow(&window);
    SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
    // 236 by 556 is the client size that the strip already has at 240 by 560.
    SendMessageW(window, WM_SIZE, 0, MAKELPARAM(236, 556)); // no change of size: nothing new
    GetScrollInfo(window, SB_VERT, &si);
    // Without panels the range is just 12, the distance at which the first band would start.
    EXPECT_EQ(si.nMax, 12);
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 20));
    EXPECT_TRUE(stripCodes.empty());
    DestroyCollapsibleView(empty);

    // Width 0 is what a pane can have before its first layout. Sizes derived from the width must
    // stop at 12 and not shrink to nothing.
    IView* narrow = MakeView(0, 300);
    IPanel* panel = nullptr;
    ASSERT_EQ(narrow->AddPanel(0, L"Narrow", nullptr, &panel), 0);
    EXPECT_EQ(LiveView(narrow)->Strip().Metrics().bandHeight, 12);
    EXPECT_EQ(LiveView(narrow)->Strip().Metrics().headerHeight, 12);
    DestroyCollapsibleView(narrow);
}

// a thread hook counts the scroll messages the wheel sends
int vscrolls = 0;
// The strip whose messages count; scroll messages to other windows on the thread are ignored.
HWND countedStrip = nullptr;
LRESULT CALLBACK CountScrolls(int code, WPARAM wParam, LPARAM lParam)
{
    // lParam points to a CWPSTRUCT only when code is HC_ACTION, so the condition tests code before
    // it reads through the pointer.
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->hwnd == countedStrip && call->message == WM_VSCROLL)
        ++vscrolls;
    // Passed on whether counted or not, so other hooks on the thread still see the message.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(PaneStrip, ScrollingAndTheWheel)
{
    // Three panels of 100 each, plus their bands, can't fit into a height of 200, so the strip has
    // to scroll.
    IView* view = MakeView(240, 200);
    RecordingListener listener;
    for (int p = 0; p < 3; ++p) {
        IPanel* panel = nullptr;
        ASSERT_EQ(view->AddPanel(p, L"Panel", nullptr, &panel), 0);
        for (int i = 0; i < 4; ++i)
            panel->AddLinkItem(i, L"row", NewIcon(), &listener);
    }
    CCollapsiblePanelImpl& strip = LiveView(view)->Strip();
    HWND window = strip.m_hWnd;
    SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(window, SB_VERT, &si);
    const int maximum = si.nMax;
    const int page = int(si.nPage);
    ASSERT_GT(maximum, page);
    // The highest position at which the page still lies within the range. With a maximum of 400
    // and a page of 196, for example, it is 205.
    const int last = maximum - page + 1; // the system's clamp
    // Read from the scroll bar, which shows what was really set after clamping.
    auto position = [&] {
        SCROLLINFO p{sizeof(p), SIF_POS, 0, 0, 0, 0, 0};
        GetScrollInfo(window, SB_VERT, &p);
        return p.nPos;
    };
    // Each step starts where the one before ended, so the order of the rows matters. A line is a
    // tenth of the maximum, rounded down, and a page is the visible height.
    struct Case {
        WPARAM code;
        int expected;
    } cases[] = {
        {SB_LINEDOWN, maximum / 10},
        {SB_LINEDOWN, 2 * (maximum / 10)},
        {SB_LINEUP, maximum / 10},
        {SB_PAGEDOWN, std::min(maximum / 10 + page, last)},
        {SB_PAGEUP, std::max(std::min(maximum / 10 + page, last) - page, 0)},
        {SB_BOTTOM, last},
        {SB_LINEDOWN, last},
        {SB_TOP, 0},
        {SB_LINEUP, 0},
        {SB_THUMBPOSITION, 0},
    };
    for (const Case& c : cases) {
        SendMessageW(window, WM_VSCROLL, c.code, 0);
        EXPECT_EQ(position(), c.expected) << c.code;
    }
    // the body follows the position
    SendMessageW(window, WM_VSCROLL, SB_LINEDOWN, 0);
    // The cases ended at 0, so one line down shifts the contents by maximum / 10. At position 0
    // the first body starts below the margin of 12 and its band.
    EXPECT_EQ(strip.Places()[0].body.top, 12 + strip.Metrics().bandHeight - maximum / 10);

    // clamped at the bottom: nothing is laid out or painted again
    SendMessageW(window, WM_VSCROLL, SB_BOTTOM, 0);
    // Clears what the move to the bottom left to paint. An update region found afterwards could
    // come only from the line down that can't move any further.
    ValidateRect(window, nullptr);
    SendMessageW(window, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));

    // No module is passed because the hook is limited to this thread, whose procedure lies in the
    // test program. It sees sent messages, which is how the wheel passes its steps on.
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, &CountScrolls, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    countedStrip = window;
    struct Wheel {
        UINT message;
        WPARAM wParam;
        int start;
        // -1 asks just for the upper limit of 12. One full notch of 120 gives three line steps, 40
        // gives one, and even a movement of 1 gives one, while 0 gives none.
        int expectedSends;
        int expectedPosition;
    } wheels[] = {
        {WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 0, 3, 3 * (maximum / 10)},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 3 * (maximum / 10), 3, 0},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-1)), 0, 1, maximum / 10},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-40)), 0, 1, maximum / 10},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 0), 0, 0, 0},
        // the registered message with any number: at the top upwards returns at once
        {strip.WheelMessage(), WPARAM(0x7FFFFFFF), 0, 1, 0},
        {strip.WheelMessage(), WPARAM(0xFFFFFFFF80000000ull), last, 1, last},
        {strip.WheelMessage(), WPARAM(0x80000000u), 0, -1, last},
        {strip.WheelMessage(), WPARAM(120), last, 3, last - 3 * (maximum / 10)},
    };
    for (const Wheel& w : wheels) {
        // The start is written straight into the scroll bar, so no WM_VSCROLL is sent to get there
        // and no case depends on the one before.
        SCROLLINFO set{sizeof(set), SIF_POS, 0, 0, 0, 0, 0};
        set.nPos = w.start;
        SetScrollInfo(window, SB_VERT, &set, FALSE);
        vscrolls = 0;
        SendMessageW(window, w.message, w.wParam, 0);
        if (w.expectedSends >= 0)
            EXPECT_EQ(vscrolls, w.expectedSends) << std::hex << w.wParam;
        else
            EXPECT_LE(vscrolls, 12) << "down to the bottom, then stop";
        EXPECT_EQ(position(), w.expectedPosition) << std::hex << w.wParam;
    }
    UnhookWindowsHookEx(hook);
    DestroyCollapsibleView(view);
}

TEST_F(PaneStrip, BandsPaintTheGradientAndCutLongTitles)
{
    IView* view = MakeView();
    IPanel* panel = nullptr;
    ASSERT_EQ(view->AddPanel(0, L"", nullptr, &panel), 0);
    ASSERT_EQ(view->AddPanel(1, std::wstring(200, L'W').c_str(), nullptr, &panel), 0);
    CCollapsiblePanelImpl& strip = LiveView(view)->Strip();
    HWND window = strip.m_hWnd;
    RECT client{};
    GetClientRect(window, &client);
    BITMAPINFO info{};
    // The negative height puts the top row first in memory. With 32 bits per pixel the rows have
    // no padding, so a pixel is found at y * width + x.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), client.right, -client.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Paints into the bitmap on request. The host window is never shown, so there would be no
    // screen contents to read.
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    // GDI may hold back drawing calls; they must be finished before the bitmap's memory is read
    // directly.
    GdiFlush();
    auto pixel = [&](int x, int y) {
        // The bitmap stores red in the higher byte, a COLORREF in the lowest, so the channels are
        // taken apart and put together anew: 0xD6DFF7 in memory becomes 0xF7DFD6.
        const uint32_t p = static_cast<const uint32_t*>(bits)[size_t(y) * client.right + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    };
    const std::vector<EntryPlace> places = strip.Places();
    const PaneRect band = places[0].band;
    const int w = band.right - band.left;
    // Two rows below the band's upper edge. The first panel was given an empty title, so no text
    // lies over the gradient.
    const int y = band.top + 2;
    int compared = 0;
    for (int k = 4; k < 40; ++k) {
        // Rounding can leave a step of the gradient with no column of its own, and such steps are
        // skipped. The others are sampled at their first column, where a boundary that is off by
        // one would show.
        const int left = BandStripLeft(w, k), right = BandStripLeft(w, k + 1);
        if (right <= left)
            continue;
        EXPECT_EQ(pixel(band.left + left, y), COLORREF(BandColour(k, strip.Palette().bandFill, strip.Palette().bandEdge)))
            << k;
        ++compared;
    }
    // 36 steps are tried. Without this check, a width that left most of them empty would pass with
    // next to nothing compared.
    EXPECT_GT(compared, 30);
    EXPECT_EQ(pixel(2, 2), strip.Palette().background);

    // the long title stops before the icon's place, ending in dots of the title colour
    const PaneRect longBand = places[1].band;
    // Stays at -1 if no pixel has exactly the title colour, and then the first check below fails.
    // Blended pixels at the edges of letters don't count as text.
    int rightmostText = -1;
    for (int x = longBand.left; x < longBand.right; ++x)
        for (int yy = longBand.top; yy < longBand.bottom; ++yy)
            if (pixel(x, yy) == strip.Palette().titleText)
                rightmostText = std::max(rightmostText, x);
    EXPECT_GT(rightmostText, longBand.left);
    // The last 30 columns of the band are kept for the icon.
    EXPECT_LT(rightmostText, longBand.right - 30);
    // A bitmap can't be deleted while it is selected, so the old one goes back in first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DestroyCollapsibleView(view);
}

} // namespace
