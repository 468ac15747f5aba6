// The main frame in process: its bars and tray icon, the close sequence and its order, the
// frame commands, the small helpers, the image lists, the About box and the OLE warning.
#include "device_labels.h"
#include "discovery_host_adapter.h"
#include "filetransfer/ft_folder.h"
#include "frame_calls.h"
#include "frame_in_process.h"
#include "frame_ftp.h"
#include "frame_ftp_adapter.h"
#include "frame_stack.h"
#include "ftp_resource_ids.h"
#include "profile_host_adapter.h"
#include "main_frame.h"
#include "ole_init.h"
#include "qx_about_dlg.h"
#include "qx_device.h"
#include "qx_explorer_doc.h"
#include "qx_image_lists.h"
#include "qx_program.h"
#include "qx_resource_ids.h"
#include "qx_service_maps.h"
#include "qx_settings.h"
#include "qx_startup.h"
#include "popup_notifier.h"
#include "qx_service_list_view.h"
#include "qx_views.h"
#include "view_menus.h"
#include "window/command_reader.h"
#include "registered_messages.h"
#include "roles/audio_role_states.h"
#include "roles/owner_messages.h"
#include "roles/profile_servers.h"
#include "qx_link_state.h"
#include "seams/clock.h"
#include "seams/prompt.h"
#include "main_window_records.h"
#include "testing/poisoned.h"
#include "testing/message_pump.h"
#include "testing/recorder_window.h"
#include "filetransfer/ft_dialogs.h"
#include "filetransfer/ft_profile.h"
#include "filetransfer/ft_types.h"
#include "filetransfer/ft_folder.h"
#include "objectpush/op_host.h"
#include "transfers_resource_ids.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

CWinApp theTestApp(L"QXFrameTests");

namespace {

using frametest::Log;
using frametest::PumpPending;
using frametest::TakeLog;

// Sets a product-key value for the test, or removes it (null), and removes it at the end.
class ProductValue {
public:
    ProductValue(const wchar_t* name, const DWORD* value) : name_(name) { Set(value); }
    ProductValue(const wchar_t* name, const wchar_t* text) : name_(name)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        RegSetValueExW(key, name_, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD((wcslen(text) + 1) * 2));
        RegCloseKey(key);
    }
    ~ProductValue() { Set(nullptr); }

private:
    void Set(const DWORD* value)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        if (value)
            RegSetValueExW(key, name_, 0, REG_DWORD, reinterpret_cast<const BYTE*>(value), sizeof *value);
        else
            RegDeleteValueW(key, name_);
        RegCloseKey(key);
    }
    const wchar_t* name_;
};

// The frame with the messages that later parts of the program handle recorded instead.
class CTestMainFrame : public CMainFrame {
    DECLARE_DYNCREATE(CTestMainFrame)
protected:
    afx_msg LRESULT OnDeviceRemoved(WPARAM, LPARAM)
    {
        Log("device removed, ready " + std::to_string(ReadReady()));
        return 0;
    }
    afx_msg void OnConfiguration() { Log("configuration"); }
    afx_msg LRESULT OnDialogDismissed(WPARAM, LPARAM lParam)
    {
        const auto payload = qxroles::ClaimPosted<int>(uintptr_t(lParam));
        Log("dialog dismissed " + (payload ? std::to_string(payload->value) : std::string("without payload")));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestMainFrame, CMainFrame)
BEGIN_MESSAGE_MAP(CTestMainFrame, CMainFrame)
    ON_REGISTERED_MESSAGE(QXWM_APP_DEVICE_REMOVED, &CTestMainFrame::OnDeviceRemoved)
    ON_COMMAND(ID_CONFIGURATION, &CTestMainFrame::OnConfiguration)
    ON_REGISTERED_MESSAGE(WM_SEC_DIALOG_DISMISSED_MSG, &CTestMainFrame::OnDialogDismissed)
END_MESSAGE_MAP()

// Advances the clock for every sleep until stopped; the sleeps are counted by the fakes.
class ClockDriver {
public:
    explicit ClockDriver(seams::ManualClock& clock) : clock_(clock)
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                if (clock_.Waiters())
                    clock_.Advance(200);
                else
                    std::this_thread::yield();
            }
        });
    }
    ~ClockDriver()
    {
        stop_ = true;
        thread_.join();
    }

private:
    seams::ManualClock& clock_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A frame of the program over a new document, with recording stack and shell calls, the tray
// recorded instead of shown, and the clock in the test's hands.
class FrameFixture : public testing::Test {
protected:
    // Runs the messages waiting now while the clock moves on whenever a thread waits on it: a
    // handler that sleeps on the clock wakes even when another thread was waiting before it.
    void PumpWhileTheClockMoves()
    {
        std::atomic<bool> done{false};
        std::thread mover([this, &done] {
            while (!done) {
                if (clock_.Waiters())
                    clock_.Advance(1000);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        PumpPending();
        done = true;
        mover.join();
    }
    void SetUp() override
    {
        TakeLog();
        seams::SetClock(&clock_);
        FrameCalls calls;
        calls.enableGlobalHandlerUnregister = [] { Log("enable unregister"); return int32_t(0); };
        calls.isGlobalHandlerUnregisterEnabled = [this] {
            Log("poll");
            return int32_t(++polls_ > pollsRefused_ ? 1 : 0);
        };
        calls.sendHciCommand = [](uint16_t opcode, const uint8_t* parms, uint8_t length) {
            char text[64];
            std::snprintf(text, sizeof text, "hci %04X len %u first %02X", opcode, length, length ? parms[0] : 0);
            Log(text);
            return BtStatus(0);
        };
        calls.shellExecute = [](HWND, const wchar_t*, const wchar_t* file, const wchar_t* parameters, int show) {
            Log("shell " + std::string(CStringA(file)) + " " + std::string(CStringA(parameters)) + " show " +
                std::to_string(show));
            return HINSTANCE(42);
        };
        SetFrameCalls(calls);
        taskbar::SetShellNotify([this](DWORD message, NOTIFYICONDATAW* record) {
            const char* names[] = {"add", "modify", "delete"};
            Log(std::string("tray ") + (message <= 2 ? names[message] : "other") + " " + std::to_string(record->uID));
            if (message == NIM_ADD)
                tip_ = record->szTip;
            return TRUE;
        });
    }
    void TearDown() override
    {
        frametest::CloseFrame(frame_, hwnd_);
        taskbar::ResetSeams();
        ResetFrameCalls();
        seams::SetClock(nullptr);
    }
    void Open()
    {
        frametest::OpenFrame(theTestApp, RUNTIME_CLASS(CTestMainFrame), tpl_, frame_, hwnd_);
    }
    // Runs messages until the frame is gone; the deadline is reached only by a fault.
    bool PumpUntilClosed()
    {
        for (DWORD start = GetTickCount(); GetTickCount() - start < 30000;) {
            PumpPending();
            if (!IsWindow(hwnd_)) {
                frame_ = nullptr;
                return true;
            }
            Sleep(10);
        }
        return false;
    }

    seams::ManualClock clock_;
    int polls_ = 0;
    int pollsRefused_ = 0;
    std::wstring tip_;
    std::unique_ptr<CSingleDocTemplate> tpl_;
    CMainFrame* frame_ = nullptr;
    HWND hwnd_ = nullptr;
};

TEST_F(FrameFixture, CreatesTheBarsPanesAndTrayIcon)
{
    ProductValue preboot(L"prebootSwitch", static_cast<const DWORD*>(nullptr));
    Open();
    EXPECT_FALSE(frame_->IsWindowVisible());
    EXPECT_EQ(frame_->GetPrebootSwitch(), 0);
    // tool bars in order; the drop-down and check-box buttons; the file-transfer bar hidden
    EXPECT_EQ(frame_->m_wndToolBar.GetItemID(2), UINT(ID_VIEWS_DROPDOWN));
    EXPECT_EQ(frame_->m_wndToolBar.GetDropDownCount(), 1);
    EXPECT_EQ(frame_->m_wndFilterBar.GetItemID(0), UINT(ID_FILTER_DROPDOWN));
    EXPECT_EQ(frame_->m_wndDeviceBar.GetCount(), 7);
    EXPECT_TRUE(frame_->m_wndDeviceBar.GetButtonStyle(3) & TBSTYLE_CHECK);
    EXPECT_FALSE(frame_->m_wndDeviceBar.GetButtonStyle(2) & TBSTYLE_CHECK);
    EXPECT_TRUE(frame_->m_wndDeviceBar.IsVisible());
    EXPECT_FALSE(frame_->m_wndFtpBar.IsVisible());
    EXPECT_EQ(frame_->m_wndStatusBar.GetCount(), 5);
    EXPECT_EQ(frame_->m_wndStatusBar.GetItemID(1), UINT(ID_INDICATOR_LOCAL));
    // the bars side by side in the order docked
    CRect a, b, c;
    frame_->m_wndToolBar.GetWindowRect(&a);
    frame_->m_wndFilterBar.GetWindowRect(&b);
    frame_->m_wndDeviceBar.GetWindowRect(&c);
    EXPECT_LE(a.right, b.left);
    EXPECT_LE(b.right, c.left);
    EXPECT_EQ(a.top, c.top);
    // three panes, the lower right one kept as the file list and hidden until a transfer
    EXPECT_TRUE(frame_->m_wndSplitter.GetPane(0, 0)->IsKindOf(RUNTIME_CLASS(CQXDeviceTreeView)));
    EXPECT_TRUE(frame_->m_wndRightSplitter.GetPane(0, 0)->IsKindOf(RUNTIME_CLASS(CQXDeviceListView)));
    ASSERT_NE(frame_->m_pFtpListView, nullptr);
    EXPECT_TRUE(frame_->m_pFtpListView->IsKindOf(RUNTIME_CLASS(CQXFtpListView)));
    EXPECT_EQ(frame_->m_wndRightSplitter.GetRowCount(), 1);
    EXPECT_FALSE(frame_->m_pFtpListView->IsWindowVisible());
    EXPECT_NE(frame_->m_pSyncProgress, nullptr);
    // the tray icon of "no local device" with the tray text
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"tray add 218"});
    EXPECT_EQ(tip_, L"Lumeway Tray");
    EXPECT_NE(frame_->m_trayIcon.GetIcon(), nullptr);
    // the query of a second instance
    EXPECT_EQ(frame_->SendMessage(QXWM_APP_IS_APP_STARTED), LRESULT(QXWM_APP_IS_APP_STARTED));
}

TEST_F(FrameFixture, TaskbarCreatedAddsTheIconAgain)
{
    Open();
    TakeLog();
    frame_->SendMessage(RegisterWindowMessageW(L"TaskbarCreated"));
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"tray add 218"});
    EXPECT_TRUE(frame_->m_trayIcon.IsShown());
}

TEST_F(FrameFixture, TrayExitRunsTheCloseSequenceInOrder)
{
    const DWORD on = 1;
    ProductValue preboot(L"prebootSwitch", &on);
    pollsRefused_ = 2;
    Open();
    EXPECT_EQ(frame_->GetPrebootSwitch(), 1);
    WriteQxeReady(5);
    TakeLog();
    ClockDriver driver(clock_);
    frame_->SendMessage(WM_COMMAND, ID_TRAY_EXIT);
    EXPECT_TRUE(IsWindow(hwnd_)) << "the exit is posted";
    ASSERT_TRUE(PumpUntilClosed());
    const std::vector<std::string> expected = {
        "hci FCFE len 1 first 01", "enable unregister", "poll", "poll", "poll",
        "device removed, ready 5", "tray delete 218"};
    EXPECT_EQ(TakeLog(), expected);
    EXPECT_EQ(ReadReady(), 0u);
}

TEST_F(FrameFixture, AStackThatNeverAllowsUnregistrationIsPolled21Times)
{
    ProductValue preboot(L"prebootSwitch", static_cast<const DWORD*>(nullptr));
    pollsRefused_ = 1000;
    Open();
    WriteQxeReady(5);
    TakeLog();
    const uint64_t before = clock_.NowMs();
    {
        ClockDriver driver(clock_);
        frame_->SendMessage(WM_CLOSE);
    }
    ASSERT_TRUE(PumpUntilClosed());
    EXPECT_EQ(polls_, 21);
    EXPECT_GE(clock_.NowMs() - before, 21u * 200u);
    // no vendor command without the pre-boot switch; the tear-down before the icon goes
    std::vector<std::string> expected = {"enable unregister"};
    expected.insert(expected.end(), 21, "poll");
    expected.insert(expected.end(), {"device removed, ready 5", "tray delete 218"});
    EXPECT_EQ(TakeLog(), expected);
    EXPECT_EQ(ReadReady(), 0u);
}

TEST_F(FrameFixture, FrameCommands)
{
    Open();
    TakeLog();
    // the shell folder through Explorer, then a second on the clock
    for (UINT command : {UINT(ID_TRAY_MY_QUILLFOLD), UINT(ID_TRAY_SHOW_APP)}) {
        const uint64_t before = clock_.NowMs();
        {
            ClockDriver driver(clock_);
            frame_->SendMessage(WM_COMMAND, command);
        }
        EXPECT_GE(clock_.NowMs() - before, 1000u);
        EXPECT_EQ(TakeLog(), std::vector<std::string>{"shell Explorer ::{B9AF185E-1276-4BC7-936B-692E16B1AD4A} show 1"});
    }
    // the tray's configuration entry posts the configuration command
    frame_->SendMessage(WM_COMMAND, ID_TRAY_CONFIGURATION);
    EXPECT_TRUE(TakeLog().empty());
    PumpPending();
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"configuration"});
    // the tray icon's notification
    EXPECT_EQ(frame_->SendMessage(QXWM_TRAY_NOTIFY_TASKBAR_ICON, 0, 0), -1);
    EXPECT_EQ(frame_->SendMessage(QXWM_TRAY_NOTIFY_TASKBAR_ICON, 1, 0), 0);
    // the frame is never shown by the framework
    frame_->ActivateFrame(SW_SHOWNORMAL);
    EXPECT_FALSE(frame_->IsWindowVisible());
}

TEST_F(FrameFixture, PayloadsOfMessagesNoHandlerTakesAreFreed)
{
    using regmsg::Id;
    Open();
    TakeLog();
    const Id unhandled[] = {Id::WM_SEC_PIN_REQUEST,         Id::WM_SEC_LINK_AUTHENTICATED_MSG,
                            Id::WM_SEC_CONFIRM_NUMERIC_MSG, Id::WM_SEC_DISPLAY_NUMERIC_MSG,
                            Id::WM_SEC_PAIRING_COMPLETE,    Id::WM_GAP_NAME_DISCOVERY_RESULT};
    const auto window = qxroles::OwnerWindow(hwnd_);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(qxroles::PostToOwner(window, unhandled[i % 6], 0, std::make_unique<qxroles::Posted<int>>(i)));
    EXPECT_EQ(qxroles::PendingPostedPayloads(), 1000u);
    PumpPending();
    EXPECT_EQ(qxroles::PendingPostedPayloads(), 0u);

    // a message the frame's map handles keeps its payload for the handler
    ASSERT_TRUE(
        qxroles::PostToOwner(window, Id::WM_SEC_DIALOG_DISMISSED_MSG, 0, std::make_unique<qxroles::Posted<int>>(7)));
    PumpPending();
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"dialog dismissed 7"});
    EXPECT_EQ(qxroles::PendingPostedPayloads(), 0u);
}

// Any process can send the transfer messages: made-up values name no record and are never read.
TEST_F(FrameFixture, MadeUpTransferValuesAreIgnored)
{
    using regmsg::Id;
    Open();
    const auto window = qxroles::OwnerWindow(hwnd_);
    for (uintptr_t wParam : {uintptr_t(0), uintptr_t(3)})
        EXPECT_EQ(qxroles::SendValueToOwner(window, Id::WM_OPP_PROGRESS_UPDATE, wParam, 0xDEADBEEF), 0);
    EXPECT_EQ(qxroles::SendValueToOwner(window, Id::WM_SYNC_RESPONDER_CONNECTED, 0x12345678, 0x9ABCDEF0), 0);
    EXPECT_EQ(frame_->m_bSyncRunning, 1);
    // a phone's end leaves the client's session shown until its own end is told
    EXPECT_EQ(qxroles::SendValueToOwner(window, Id::WM_SYNC_RESPONDER_SERVER_DISCONNECTED, 0xFFFFFFFF, 1), 0);
    EXPECT_EQ(frame_->m_bSyncRunning, 1);
    EXPECT_EQ(qxroles::SendValueToOwner(window, Id::WM_SYNC_RESPONDER_DISCONNECTED, 0xFFFFFFFF, 1), 0);
    EXPECT_EQ(frame_->m_bSyncRunning, 0);
    // a record sent as the glue sends it is read during its send
    const uint8_t record[8] = {1, 2, 3, 4, 5, 6, 0, 0};
    EXPECT_EQ(qxroles::SendToOwner(window, Id::WM_SYNC_RESPONDER_SERVER_CONNECTED, 0, record, sizeof record), 0);
    EXPECT_EQ(frame_->m_bSyncRunning, 1);
    EXPECT_EQ(frame_->SetSyncServiceConnected(reinterpret_cast<const _BD_ADDR*>(record), 1), -2);
    EXPECT_EQ(qxroles::SendValueToOwner(window, Id::WM_SYNC_RESPONDER_STATUS, 99, 0), 0);
    EXPECT_TRUE(::IsWindow(hwnd_));
}

// What the profile manager and the document ask of the program reaches the frame while it is
// up, and nothing is left installed once it is gone.
TEST_F(FrameFixture, LaterRolesAndLinkStatesAnswerWhileTheFrameIsUp)
{
    Open();
    qxroles::LaterRoles* roles = qxroles::Roles();
    IQXLinkState* links = GetLinkState();
    ASSERT_NE(roles, nullptr);
    ASSERT_NE(links, nullptr);

    EXPECT_EQ(roles->GetRegisteredClientWindow(), qxroles::OwnerWindow(0));
    const HWND client = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(client, nullptr);
    const UINT registerWnd = regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND);
    frame_->SendMessage(registerWnd, WPARAM(client), REGWND_SHELL_VIEW);
    EXPECT_EQ(roles->GetRegisteredClientWindow(), qxroles::OwnerWindow(client));
    frame_->SendMessage(registerWnd, WPARAM(client), REGWND_UNREGISTER);
    EXPECT_EQ(roles->GetRegisteredClientWindow(), qxroles::OwnerWindow(0));
    DestroyWindow(client);

    using qxroles::AudioRole;
    qxroles::PublishAudioRoleState(AudioRole::HandsfreeUnit, qxroles::HFSTATE_CONNECTED);
    qxroles::PublishAudioRoleState(AudioRole::HandsfreeGateway, qxroles::HFSTATE_CONNECT_REQUEST);
    qxroles::PublishAudioRoleState(AudioRole::HeadsetGateway, qxroles::HFSTATE_IDLE);
    EXPECT_EQ(links->HandsfreeUnitState(), 6);
    EXPECT_EQ(links->HandsfreeGatewayState(), 5);
    EXPECT_EQ(links->HeadsetGatewayState(), 2);
    for (AudioRole role : {AudioRole::HandsfreeUnit, AudioRole::HandsfreeGateway, AudioRole::HeadsetGateway})
        qxroles::PublishAudioRoleState(role, qxroles::HFSTATE_NONE);

    frame_->SendMessage(WM_CLOSE);
    ASSERT_TRUE(PumpUntilClosed());
    EXPECT_EQ(qxroles::Roles(), nullptr);
    EXPECT_EQ(GetLinkState(), nullptr);
}

TEST_F(FrameFixture, SwitchPaneViewReplacesTheUpperRightView)
{
    Open();
    CWnd* old = frame_->m_wndRightSplitter.GetPane(0, 0);
    CDocument* doc = static_cast<CView*>(old)->GetDocument();
    frame_->SwitchPaneView(&frame_->m_wndRightSplitter, RUNTIME_CLASS(CQXFtpListView));
    CWnd* now = frame_->m_wndRightSplitter.GetPane(0, 0);
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(now->IsKindOf(RUNTIME_CLASS(CQXFtpListView)));
    EXPECT_EQ(static_cast<CView*>(now)->GetDocument(), doc);
    // a pane that holds no view is left alone
    frame_->SwitchPaneView(&frame_->m_wndSplitter, RUNTIME_CLASS(CQXDeviceListView));
    EXPECT_TRUE(frame_->m_wndSplitter.GetPane(0, 1)->IsKindOf(RUNTIME_CLASS(CSplitterWnd)));
    EXPECT_TRUE(frame_->m_wndSplitter.GetPane(0, 0)->IsKindOf(RUNTIME_CLASS(CQXDeviceListView)));
}

struct Recorder : IEventListener {
    std::vector<std::string> seen;
    void OnListChanged() override { seen.push_back("list"); }
    void OnStateChanged(void* state) override { seen.push_back("state " + std::to_string(*static_cast<int*>(state))); }
};

TEST(MainFrame, ListenersInOrderDuplicatesAndRemoval)
{
    CMainFrame frame;
    Recorder a, b;
    frame.AddListener(&a);
    frame.AddListener(nullptr);
    frame.AddListener(&b);
    frame.AddListener(&a);
    int state = 3;
    frame.NotifyListeners(&state);
    frame.NotifyListeners(nullptr);
    EXPECT_EQ(a.seen, (std::vector<std::string>{"state 3", "state 3", "list", "list"}));
    EXPECT_EQ(b.seen, (std::vector<std::string>{"state 3", "list"}));
    frame.RemoveListener(&a);
    frame.NotifyListeners(nullptr);
    EXPECT_EQ(a.seen.size(), 4u);
    EXPECT_EQ(b.seen.size(), 3u);
}

TEST(MainFrame, IsUuidSet)
{
    const BYTE zero[16] = {};
    BYTE last[16] = {};
    last[15] = 1;
    const BYTE four[4] = {0, 0, 0x11, 0x05};
    struct Case {
        int length;
        const BYTE* bytes;
        int expected;
    } cases[] = {
        {16, zero, 0}, {16, last, 1}, {4, four, 1}, {4, zero, 0}, {2, four, 0}, {8, last, 0}, {0, last, 0}, {16, nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMainFrame::IsUuidSet(c.length, c.bytes), c.expected) << c.length;
}

// The periodic inquiry's timer asks for a discovery as the start-up does: command 32820 with the
// window as lParam. The deadline is reached only by a fault.
TEST(MainFrame, PeriodicInquiryPostsTheDiscoveryCommandWithTheWindow)
{
    ResetFrameCalls();
    HWND window = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HANDLE timer = CurrentFrameCalls().createInquiryTimer(window, 10);
    ASSERT_NE(timer, nullptr);
    MSG message{};
    bool posted = false;
    for (DWORD start = GetTickCount(); !posted && GetTickCount() - start < 30000;) {
        if (PeekMessageW(&message, window, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            posted = true;
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_POSTMESSAGE);
    }
    EXPECT_TRUE(CurrentFrameCalls().deleteInquiryTimer(timer));
    ASSERT_TRUE(posted);
    EXPECT_EQ(LOWORD(message.wParam), 32820);
    EXPECT_EQ(message.lParam, LPARAM(window));
    DestroyWindow(window);
}

TEST(MainFrame, ShellLanguageLibraryGivesTheDeviceTypeTexts)
{
    ProductValue language(L"ShellLanguage", L"tst");
    CDevice device;
    device.m_dwClassOfDevice = 0x7FFFFF;
    {
        CMainFrame frame;
        EXPECT_NE(ShellLanguageLibrary(), nullptr);
        EXPECT_EQ(device.GetDeviceTypeText(), L"Fixture device");
    }
    // freed with the frame
    EXPECT_EQ(ShellLanguageLibrary(), nullptr);
    EXPECT_EQ(device.GetDeviceTypeText(), L"0x007fffff");
}

TEST(MainFrame, ShellLanguageFallsBackToThePlugInName)
{
    {
        ProductValue none(L"ShellLanguage", static_cast<const DWORD*>(nullptr));
        CMainFrame frame;
        EXPECT_EQ(ShellLanguageLibrary(), nullptr);
    }
    // neither "BtFolderView_de.dll" nor "QXVFPlugIn.dll" is beside the program
    ProductValue language(L"ShellLanguage", L"de");
    {
        CMainFrame frame;
        EXPECT_EQ(ShellLanguageLibrary(), nullptr);
    }
    // a tag that would leave the program's folder is not loaded
    ProductValue escape(L"ShellLanguage", L"..\\..\\x");
    CMainFrame frame;
    EXPECT_EQ(ShellLanguageLibrary(), nullptr);
}

TEST(MainFrame, ImageListsPutOverlaysFirstAndAgreeInBothSizes)
{
    ASSERT_TRUE(CQXImageLists::CreateLargeServiceList());
    ASSERT_TRUE(CQXImageLists::CreateSmallServiceList());
    ASSERT_TRUE(CQXImageLists::CreateLargeDeviceList());
    ASSERT_TRUE(CQXImageLists::CreateSmallDeviceList());
    EXPECT_EQ(CQXImageLists::m_largeServices.GetImageCount(), int(4 + kServiceIconCount));
    EXPECT_EQ(CQXImageLists::m_smallServices.GetImageCount(), int(4 + kServiceIconCount));
    EXPECT_EQ(CQXImageLists::m_largeDevices.GetImageCount(), int(4 + kDeviceIconCount));
    EXPECT_EQ(CQXImageLists::m_smallDevices.GetImageCount(), int(4 + kDeviceIconCount));
    int cx = 0, cy = 0;
    ImageList_GetIconSize(CQXImageLists::m_smallServices, &cx, &cy);
    EXPECT_EQ(cx, 16);
    ImageList_GetIconSize(CQXImageLists::m_largeDevices, &cx, &cy);
    EXPECT_EQ(cx, 32);
    // the first icon after the overlays, the last one, and a class without an image
    EXPECT_EQ(ServiceIndexMap().GetImageIndex(0x110B), 4);
    EXPECT_EQ(ServiceIndexMap().GetImageIndex(0xFFFF), int(4 + kServiceIconCount - 1));
    EXPECT_EQ(ServiceIndexMap().GetImageIndex(0x1123), 0);
    EXPECT_EQ(GetDeviceImageIndex(0x10000000), 4);
    EXPECT_EQ(GetDeviceImageIndex(0x7777), GetDeviceImageIndex(0x1F00));
}

TEST(MainFrame, AboutBoxShowsTheVersionBlock)
{
    CQXAboutDlg about;
    ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
    CString text;
    about.GetWindowText(text);
    EXPECT_EQ(text, L"About Quaxon Manager");
    about.GetDlgItemText(IDC_ABOUT_APPLICATION, text);
    EXPECT_EQ(text, L"Quaxon Manager Application");
    about.GetDlgItemText(IDC_ABOUT_VERSION, text);
    EXPECT_EQ(text, L"6.2.0.1 - Lumeway");
    about.GetDlgItemText(IDC_ABOUT_COPYRIGHT, text);
    EXPECT_EQ(text, L"Copyright (C) Veltora");
    EXPECT_EQ(HFONT(about.GetDlgItem(IDC_ABOUT_VERSION)->SendMessage(WM_GETFONT)), HFONT(about.m_boldFont.m_hObject));
    about.DestroyWindow();
}

TEST(MainFrame, OleFailureWarnsAndEnds)
{
    std::vector<seams::PromptRequest> asked;
    seams::SetPromptScript([&asked](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        asked.push_back(request);
        answer.result = IDOK;
        return true;
    });
    EXPECT_TRUE(InitOleOrWarn([] { return true; }));
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(InitOleOrWarn([] { return false; }));
    seams::ClearPromptScript();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, L"Hint");
    EXPECT_NE(asked[0].text.find(L"OLE initialization failed"), std::wstring::npos);
    EXPECT_EQ(asked[0].style, unsigned(MB_TOPMOST | MB_ICONWARNING));
}

// The tree shows each device under the folder of its major class, the list those of the folder
// chosen; both follow the device filter and let a device that is going away go at once.
TEST_F(FrameFixture, DeviceTreeAndListFollowTheDocument)
{
    Open();
    CQXExplorerDoc* doc = GetActiveDoc();
    ASSERT_NE(doc, nullptr);
    QXSettings().SetDeviceFilter(2);
    auto* tree = DYNAMIC_DOWNCAST(CQXDeviceTreeView, frame_->m_wndSplitter.GetPane(0, 0));
    auto* list = DYNAMIC_DOWNCAST(CQXDeviceListView, frame_->m_wndRightSplitter.GetPane(0, 0));
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(list, nullptr);
    doc->UpdateAllViews(nullptr, HINT_FILTER_CHANGED, nullptr);
    const UINT folders = tree->GetTreeCtrl().GetCount();
    EXPECT_EQ(folders, 8u) << "the root and seven folders";
    auto* phone = new CDevice(_BD_ADDR{{1, 0, 0, 0, 0, 0}}, L"Phone");
    phone->m_dwClassOfDevice = 0x5A020C;
    phone->m_dwFlags = DEVFLAG_CONNECTED;
    auto* odd = new CDevice(_BD_ADDR{{2, 0, 0, 0, 0, 0}}, L"Odd");
    odd->m_dwClassOfDevice = 0x000700;
    doc->AddDevice(phone);
    doc->AddDevice(odd);
    CTreeCtrl& items = tree->GetTreeCtrl();
    EXPECT_EQ(items.GetCount(), folders + 2);
    EXPECT_EQ(items.GetParentItem(tree->m_items.at(phone)), tree->m_folders.at(0x200));
    EXPECT_EQ(items.GetParentItem(tree->m_items.at(odd)), tree->m_folders.at(0x1F00)) << "0x700 is miscellaneous";
    EXPECT_EQ(items.GetItemState(tree->m_items.at(phone), TVIS_OVERLAYMASK), UINT(INDEXTOOVERLAYMASK(1)));
    EXPECT_EQ(list->GetListCtrl().GetItemCount(), 2);
    EXPECT_EQ(list->GetListCtrl().GetItemText(0, 1), CString(L"00:00:00:00:00:01"));

    // a phone that becomes a computer moves to the computers' folder
    phone->m_dwClassOfDevice = 0x10010C;
    doc->UpdateAllViews(nullptr, HINT_DEVICE_STATE, phone);
    EXPECT_EQ(items.GetParentItem(tree->m_items.at(phone)), tree->m_folders.at(0x100));
    // the list of the miscellaneous folder
    doc->SelectFolder(0x1F00);
    doc->UpdateAllViews(nullptr, HINT_FILTER_CHANGED, nullptr);
    EXPECT_EQ(list->GetListCtrl().GetItemCount(), 1);
    doc->SelectFolder(0);
    // in-range devices only: the phone is connected, the other one is not in range
    QXSettings().SetDeviceFilter(0);
    doc->UpdateAllViews(nullptr, HINT_FILTER_CHANGED, nullptr);
    EXPECT_EQ(items.GetCount(), folders + 1);
    EXPECT_EQ(list->GetListCtrl().GetItemCount(), 1);
    // a device being removed goes from both views while the document still holds it
    doc->UpdateAllViews(nullptr, HINT_DEVICE_REMOVING, phone);
    EXPECT_EQ(items.GetCount(), folders);
    EXPECT_EQ(list->GetListCtrl().GetItemCount(), 0);
    doc->RemoveDevice(phone);
    doc->RemoveDevice(odd);
    QXSettings().SetDeviceFilter(1);
}

// A requested notification shows in the icon's balloon: the text, a blank and the code's
// string, cut to 255 characters; nothing with "Show Application Messages" off.
TEST_F(FrameFixture, NotificationsShowInTheBalloon)
{
    Open();
    std::vector<std::wstring> balloons;
    taskbar::SetShellNotify([&](DWORD message, NOTIFYICONDATAW* record) {
        if (message == NIM_MODIFY && (record->uFlags & NIF_INFO) && record->szInfo[0])
            balloons.push_back(std::wstring(record->szInfo) + L"|" + record->szInfoTitle);
        return TRUE;
    });
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    ASSERT_NE(general, nullptr);
    const CString phone = L"Phone";
    const CString longText(std::wstring(300, L'x').c_str());
    const struct {
        const char* name;
        bool on;
        const CString* text;
        uint32_t code;
        std::wstring want;
    } kCases[] = {
        {"text and string", true, &phone, 50099u << 16 | 5000, L"Phone Pairing operation failed|Lumeway Information"},
        {"string alone", true, nullptr, 50084u << 16, L"Bluetooth Device Discovery In Progress|Lumeway Information"},
        {"cut to 255", true, &longText, 0, std::wstring(255, L'x') + L"|Lumeway Information"},
        {"messages off", false, &phone, 50099u << 16, L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        balloons.clear();
        general->m_bAppMessages = c.on;
        frame_->PostPopupNotification(c.text, int(c.code), nullptr);
        PumpPending();
        EXPECT_EQ(balloons, c.want.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.want});
    }
    general->m_bAppMessages = TRUE;
    // a made-up lParam from another process shows nothing
    balloons.clear();
    frame_->SendMessage(QXWM_APP_DOPOPUP_NOTIFICATION, 0, 0x12345678);
    EXPECT_TRUE(balloons.empty());
}

// The tray icon: a click opens the menu once its delay has passed, a double click asks for the
// shell folder (32807) and opens no menu; the right button opens the menu at once.
TEST_F(FrameFixture, TrayIconClickAndDoubleClick)
{
    Open();
    std::vector<std::string> menus;
    frame_->m_trayIcon.openMenu = [&](bool right) { menus.push_back(right ? "right" : "left"); };
    std::vector<std::string> shown;
    FrameCalls calls = CurrentFrameCalls();
    calls.shellExecute = [&](HWND, const wchar_t*, const wchar_t* file, const wchar_t* parameters, int) {
        shown.push_back(std::string(CStringA(file)) + " " + std::string(CStringA(parameters)));
        return HINSTANCE(42);
    };
    SetFrameCalls(calls);
    CWnd& icon = frame_->m_trayIcon;
    // the shell's callback as a single click: down, up, then the delay
    icon.SendMessage(WM_LBUTTONDOWN);
    icon.SendMessage(WM_LBUTTONUP);
    icon.SendMessage(WM_TIMER, CQXTaskbarIcon::kClickTimer);
    EXPECT_EQ(menus, std::vector<std::string>{"left"});
    // a double click: down, up, double click, up; the delay then opens nothing
    menus.clear();
    icon.SendMessage(WM_LBUTTONDOWN);
    icon.SendMessage(WM_LBUTTONUP);
    icon.SendMessage(WM_LBUTTONDBLCLK);
    icon.SendMessage(WM_LBUTTONUP);
    icon.SendMessage(WM_TIMER, CQXTaskbarIcon::kClickTimer);
    PumpWhileTheClockMoves();
    EXPECT_TRUE(menus.empty());
    EXPECT_EQ(shown, std::vector<std::string>{"Explorer ::{B9AF185E-1276-4BC7-936B-692E16B1AD4A}"});
    icon.SendMessage(WM_RBUTTONDOWN);
    EXPECT_EQ(menus, std::vector<std::string>{"right"});

    // as the run helper delivers it: the icon's window named by the frame's property, the shell's
    // callback message with the mouse messages of a double click
    menus.clear();
    shown.clear();
    HWND named = HWND(GetPropW(hwnd_, kTrayIconProperty));
    ASSERT_EQ(named, icon.m_hWnd);
    for (UINT mouse : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        SendMessageW(named, QXWM_TRAY_NOTIFY_TASKBAR_ICON, IDI_TRAY_NO_DEVICE, mouse);
    PumpWhileTheClockMoves();
    icon.SendMessage(WM_TIMER, CQXTaskbarIcon::kClickTimer);
    EXPECT_TRUE(menus.empty());
    EXPECT_EQ(shown, std::vector<std::string>{"Explorer ::{B9AF185E-1276-4BC7-936B-692E16B1AD4A}"});
}

// The texts of a popup's items in order ("" for a separator).
std::vector<std::string> MenuTexts(HMENU menu)
{
    std::vector<std::string> texts;
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
        wchar_t text[128] = {};
        GetMenuStringW(menu, UINT(i), text, 128, MF_BYPOSITION);
        texts.push_back(std::string(CStringA(text)));
    }
    return texts;
}

// A WM_NOTIFY from a view's control to its parent, as the control sends it.
LRESULT NotifyParent(CWnd& control, UINT code, int item)
{
    NMITEMACTIVATE note = {};
    note.hdr.hwndFrom = control.m_hWnd;
    note.hdr.idFrom = UINT_PTR(control.GetDlgCtrlID());
    note.hdr.code = code;
    note.iItem = item;
    return ::SendMessageW(::GetParent(control.m_hWnd), WM_NOTIFY, note.hdr.idFrom, LPARAM(&note));
}

// The WM_COMMAND ids the window has posted to itself, taken from its queue.
std::vector<std::pair<UINT, HWND>> TakePostedCommands(HWND window)
{
    std::vector<std::pair<UINT, HWND>> commands;
    MSG msg;
    while (PeekMessageW(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE))
        commands.emplace_back(LOWORD(msg.wParam), HWND(msg.lParam));
    return commands;
}

CService* AddService(CDevice& device, WORD serviceClass, const wchar_t* name)
{
    auto* service = new CService(serviceClass, ServiceIndexMap().GetLabel(serviceClass), name, device.m_address);
    service->m_strAddress = device.m_strAddress;
    device.m_services.AddTail(service);
    return service;
}

// The remote folder's row: hidden at start, shown and hidden again; a splitter of one row and
// one without a hidden row are left alone.
TEST_F(FrameFixture, RightSplitterHidesAndShowsTheFolderRow)
{
    Open();
    CQXSplitterWnd& right = frame_->m_wndRightSplitter;
    EXPECT_TRUE(right.IsRowHidden());
    EXPECT_EQ(right.GetPane(1, 0), nullptr);
    right.ShowRow();
    EXPECT_EQ(right.GetRowCount(), 2);
    EXPECT_EQ(right.GetPane(1, 0), frame_->m_pFtpListView);
    EXPECT_TRUE(frame_->m_pFtpListView->IsWindowVisible() || !frame_->IsWindowVisible());
    EXPECT_TRUE(right.GetPane(0, 0)->IsKindOf(RUNTIME_CLASS(CQXDeviceListView)));
    right.ShowRow();
    EXPECT_EQ(right.GetRowCount(), 2) << "no hidden row: nothing";
    right.HideRow(1);
    EXPECT_EQ(right.GetRowCount(), 1);
    EXPECT_EQ(right.GetPane(1, 0), nullptr);
    EXPECT_TRUE(right.GetPane(0, 0)->IsKindOf(RUNTIME_CLASS(CQXDeviceListView)));
    right.HideRow(1);
    EXPECT_EQ(right.GetRowCount(), 1) << "one row: nothing";

    CQXSplitterWnd single;
    ASSERT_TRUE(single.CreateStatic(frame_, 1, 1, WS_CHILD, 0xE000));
    single.HideRow(1);
    single.ShowRow();
    EXPECT_EQ(single.GetRowCount(), 1);
    EXPECT_FALSE(single.IsRowHidden());
    single.DestroyWindow();
}

// While the remote folder list is the active view, the view-style commands reach it (not the
// list of the first row), and the menu's radio mark follows its style.
TEST_F(FrameFixture, ViewStyleCommandsReachTheActiveRemoteList)
{
    Open();
    frame_->m_wndRightSplitter.ShowRow();
    auto* ftp = DYNAMIC_DOWNCAST(CQXFtpListView, frame_->m_pFtpListView);
    ASSERT_NE(ftp, nullptr);
    auto* first = DYNAMIC_DOWNCAST(CListView, frame_->GetListPane());
    ASSERT_NE(first, nullptr);
    const DWORD firstType = first->GetStyle() & LVS_TYPEMASK;
    frame_->SetActiveView(ftp);
    const UINT kCommands[] = {CQXFtpListView::ID_VIEW_LARGEICON, CQXFtpListView::ID_VIEW_SMALLICON, ID_VIEW_LIST,
                              ID_VIEW_DETAILS};
    const DWORD kTypes[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};
    HMENU menu = CreatePopupMenu();
    for (UINT id : kCommands)
        AppendMenuW(menu, MF_STRING, id, L"style");
    for (size_t i = 0; i < 4; ++i) {
        frame_->SendMessage(WM_COMMAND, kCommands[i]);
        EXPECT_EQ(ftp->GetStyle() & LVS_TYPEMASK, kTypes[i]) << kCommands[i];
        EXPECT_EQ(first->GetStyle() & LVS_TYPEMASK, firstType) << kCommands[i];
        frame_->SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
        for (size_t j = 0; j < 4; ++j)
            EXPECT_EQ((GetMenuState(menu, kCommands[j], MF_BYCOMMAND) & MF_CHECKED) != 0, i == j) << kCommands[i];
    }
    DestroyMenu(menu);
    frame_->m_wndRightSplitter.HideRow(1);
}

// Selecting a device in the tree puts its services in the first row (skipped classes, newest
// first); a service added or changed follows; selecting a folder brings the device list back.
TEST_F(FrameFixture, ServiceListFollowsTheSelectedDevice)
{
    Open();
    CQXExplorerDoc* doc = GetActiveDoc();
    ASSERT_NE(doc, nullptr);
    QXSettings().SetDeviceFilter(2);
    auto* device = new CDevice(_BD_ADDR{{3, 0, 0, 0, 0, 0}}, L"Phone");
    device->m_dwClassOfDevice = 0x5A020C;
    CService* serial = AddService(*device, 0x1101, L"Serial Port");
    CService* remote = AddService(*device, 0x110C, L"AV Remote");
    CService* push = AddService(*device, 0x1105, L"Object Push");
    doc->AddDevice(device);
    auto* tree = DYNAMIC_DOWNCAST(CQXDeviceTreeView, frame_->m_wndSplitter.GetPane(0, 0));
    ASSERT_NE(tree, nullptr);
    tree->ShowDevice(device);
    auto* services = frame_->GetServiceListView();
    ASSERT_NE(services, nullptr) << "the tree's selection replaced the device list";
    EXPECT_EQ(doc->GetSelectedDevice(), device);
    CListCtrl& list = services->GetListCtrl();
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemData(0), DWORD_PTR(push));
    EXPECT_EQ(list.GetItemData(1), DWORD_PTR(serial));
    EXPECT_EQ(list.GetItemText(0, 1), CString(L"Object Push"));
    EXPECT_EQ(list.GetItemText(1, 2), serial->GetStatusText());
    EXPECT_EQ(remote->m_bEnabled, 0) << "a service without a row is not new";
    // a double click on the device's item asks for its services
    TakePostedCommands(hwnd_);
    NotifyParent(*tree, NM_DBLCLK, 0);
    EXPECT_EQ(TakePostedCommands(hwnd_), (std::vector<std::pair<UINT, HWND>>{{ID_DEVICE_DISPLAY_SERVICES, tree->m_hWnd}}));
    EXPECT_TRUE(list.GetStyle() & LVS_REPORT);

    // a new service of the device goes last; one of another device does not show
    CService* transfer = AddService(*device, 0x1106, L"File Transfer");
    doc->UpdateAllViews(nullptr, HINT_SERVICE_ADDED, transfer);
    CService stranger(0x1101, L"Serial", L"Other", _BD_ADDR{{9, 0, 0, 0, 0, 0}});
    stranger.m_strAddress = L"00:00:00:00:00:09";
    doc->UpdateAllViews(nullptr, HINT_SERVICE_ADDED, &stranger);
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemData(2), DWORD_PTR(transfer));
    // a service in use gets the overlay
    push->m_bConnected = 1;
    doc->UpdateAllViews(nullptr, HINT_SERVICE_CHANGED, push);
    EXPECT_EQ(list.GetItemState(0, LVIS_OVERLAYMASK), UINT(INDEXTOOVERLAYMASK(1)));
    // the service search takes out a service that went
    services->RemoveService(serial);
    EXPECT_EQ(list.GetItemCount(), 2);

    // double clicks: an item connects its service, posted with the list's window
    TakePostedCommands(hwnd_);
    NotifyParent(*services, NM_DBLCLK, 1);
    EXPECT_EQ(frame_->SelectedService(), transfer);
    EXPECT_EQ(TakePostedCommands(hwnd_), (std::vector<std::pair<UINT, HWND>>{{ID_SERVICE_CONNECT, services->m_hWnd}}));

    // the view-style commands reach the list in the first row, and their menu shows the style
    frame_->SendMessage(WM_COMMAND, ID_VIEW_LIST);
    EXPECT_EQ(list.GetStyle() & LVS_TYPEMASK, DWORD(LVS_LIST));
    HMENU views = LoadPopupMenu(IDR_MENU_VIEWS);
    ASSERT_NE(views, nullptr);
    frame_->SendMessage(WM_INITMENUPOPUP, WPARAM(views), 0);
    EXPECT_TRUE(GetMenuState(views, ID_VIEW_LIST, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(views, ID_VIEW_DETAILS, MF_BYCOMMAND) & MF_CHECKED);
    DestroyMenu(views);
    frame_->SendMessage(WM_COMMAND, ID_VIEW_DETAILS);

    // the root: the device list again, all devices of the filter
    tree->GetTreeCtrl().SelectItem(tree->m_hRoot);
    auto* devices = DYNAMIC_DOWNCAST(CQXDeviceListView, frame_->GetListPane());
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(doc->GetSelectedFolder(), 0u);
    EXPECT_EQ(devices->GetListCtrl().GetItemCount(), 1);
    EXPECT_EQ(devices->GetListCtrl().GetItemText(0, 0), CString(L"Phone"));
    EXPECT_EQ(devices->GetListCtrl().GetItemText(0, 2), CString(L"Smart Phone"));
    // a device item's double click asks for its services, an empty list's for discovery
    TakePostedCommands(hwnd_);
    NotifyParent(*devices, NM_DBLCLK, 0);
    doc->UpdateAllViews(nullptr, HINT_DEVICE_REMOVING, device);
    NotifyParent(*devices, NM_DBLCLK, -1);
    EXPECT_EQ(TakePostedCommands(hwnd_), (std::vector<std::pair<UINT, HWND>>{{ID_DEVICE_DISPLAY_SERVICES, devices->m_hWnd},
                                                                           {ID_DEVICE_INQUIRY, devices->m_hWnd}}));
    doc->RemoveDevice(device);
    QXSettings().SetDeviceFilter(1);
}

// A device's own hint (added, state) refreshes its items alone; after every step the tree and
// the list are what a full rebuild makes of the document.
TEST_F(FrameFixture, ADevicesHintRefreshesItsItemsAsARebuildWould)
{
    Open();
    CQXExplorerDoc* doc = GetActiveDoc();
    ASSERT_NE(doc, nullptr);
    QXSettings().SetDeviceFilter(0);
    doc->UpdateAllViews(nullptr, HINT_FILTER_CHANGED, nullptr);
    auto* tree = DYNAMIC_DOWNCAST(CQXDeviceTreeView, frame_->m_wndSplitter.GetPane(0, 0));
    ASSERT_NE(tree, nullptr);
    tree->GetTreeCtrl().SelectItem(tree->m_hRoot);
    auto* devices = DYNAMIC_DOWNCAST(CQXDeviceListView, frame_->GetListPane());
    ASSERT_NE(devices, nullptr);
    CTreeCtrl& items = tree->GetTreeCtrl();
    CListCtrl& list = devices->GetListCtrl();
    // folder text, then each child's device and overlay; then the list's devices and overlays
    auto picture = [&] {
        std::vector<std::string> lines;
        for (HTREEITEM folder = items.GetChildItem(tree->m_hRoot); folder; folder = items.GetNextSiblingItem(folder)) {
            lines.push_back(std::string(CStringA(items.GetItemText(folder))));
            for (HTREEITEM child = items.GetChildItem(folder); child; child = items.GetNextSiblingItem(child))
                lines.push_back("  " + std::to_string(items.GetItemData(child)) + " " +
                                std::to_string(items.GetItemState(child, TVIS_OVERLAYMASK)));
        }
        for (int i = 0; i < list.GetItemCount(); ++i)
            lines.push_back("list " + std::to_string(list.GetItemData(i)) + " " +
                            std::to_string(list.GetItemState(i, LVIS_OVERLAYMASK)));
        return lines;
    };
    auto rebuilt = [&] {
        const auto own = picture();
        doc->UpdateAllViews(nullptr, HINT_FILTER_CHANGED, nullptr);
        EXPECT_EQ(own, picture());
        return own.size();
    };
    auto* phone = new CDevice(_BD_ADDR{{11, 0, 0, 0, 0, 0}}, L"Phone");
    phone->m_dwClassOfDevice = 0x5A020C;
    auto* laptop = new CDevice(_BD_ADDR{{12, 0, 0, 0, 0, 0}}, L"Laptop");
    laptop->m_dwClassOfDevice = 0x10010C;
    laptop->m_dwFlags = DEVFLAG_IN_RANGE;
    const size_t empty = picture().size();
    ASSERT_EQ(empty, 7u) << "the seven folders";
    doc->AddDevice(phone);
    EXPECT_EQ(rebuilt(), empty) << "out of range: filtered out";
    doc->AddDevice(laptop);
    EXPECT_EQ(rebuilt(), empty + 2);
    const struct {
        const char* step;
        DWORD flags, classOfDevice;
        size_t more;
    } kSteps[] = {
        {"in range", DEVFLAG_IN_RANGE, 0x5A020C, 4},
        {"connected", DEVFLAG_CONNECTED, 0x5A020C, 4},
        {"now a computer", DEVFLAG_CONNECTED, 0x10010C, 4},
        {"class 0x700", DEVFLAG_IN_RANGE, 0x000700, 4},
        {"out of range", 0, 0x000700, 2},
    };
    for (const auto& c : kSteps) {
        phone->m_dwFlags = c.flags;
        phone->m_dwClassOfDevice = c.classOfDevice;
        doc->UpdateAllViews(nullptr, HINT_DEVICE_STATE, phone);
        EXPECT_EQ(rebuilt(), empty + c.more) << c.step;
    }
    // the list of one folder: a device of another leaves it
    doc->SelectFolder(0x100);
    phone->m_dwFlags = DEVFLAG_IN_RANGE;
    phone->m_dwClassOfDevice = 0x10010C;
    doc->UpdateAllViews(nullptr, HINT_DEVICE_STATE, phone);
    EXPECT_EQ(rebuilt(), empty + 4);
    phone->m_dwClassOfDevice = 0x5A020C;
    doc->UpdateAllViews(nullptr, HINT_DEVICE_STATE, phone);
    EXPECT_EQ(rebuilt(), empty + 3);
    doc->RemoveDevice(phone);
    doc->RemoveDevice(laptop);
    QXSettings().SetDeviceFilter(1);
}

// In the list and details styles a column narrower than a text asked for is widened to 3/2 of
// the text's width (never narrowed); the icon styles leave the columns alone.
TEST_F(FrameFixture, DeviceListColumnsWidenForTheirTexts)
{
    Open();
    CQXExplorerDoc* doc = GetActiveDoc();
    ASSERT_NE(doc, nullptr);
    QXSettings().SetDeviceFilter(2);
    const CString name(std::wstring(60, L'W').c_str());
    auto* device = new CDevice(_BD_ADDR{{10, 0, 0, 0, 0, 0}}, name);
    device->m_dwClassOfDevice = 0x10010C;
    doc->AddDevice(device);
    auto* tree = DYNAMIC_DOWNCAST(CQXDeviceTreeView, frame_->m_wndSplitter.GetPane(0, 0));
    ASSERT_NE(tree, nullptr);
    tree->GetTreeCtrl().SelectItem(tree->m_hRoot);
    auto* devices = DYNAMIC_DOWNCAST(CQXDeviceListView, frame_->GetListPane());
    ASSERT_NE(devices, nullptr);
    CListCtrl& list = devices->GetListCtrl();
    ASSERT_EQ(list.GetItemCount(), 1);
    const int wanted = int(list.SendMessage(LVM_GETSTRINGWIDTHW, 0, LPARAM(name.GetString()))) * 3 / 2;
    for (UINT style : {UINT(ID_VIEW_LARGEICON), UINT(ID_VIEW_SMALLICON)}) {
        frame_->SendMessage(WM_COMMAND, style);
        const int before = list.GetColumnWidth(0);
        ASSERT_LT(before, wanted);
        EXPECT_EQ(list.GetItemText(0, 0), name);
        EXPECT_EQ(list.GetColumnWidth(0), before) << style;
    }
    frame_->SendMessage(WM_COMMAND, ID_VIEW_LIST);
    EXPECT_EQ(list.GetItemText(0, 0), name);
    EXPECT_EQ(list.GetColumnWidth(0), wanted);
    frame_->SendMessage(WM_COMMAND, ID_VIEW_DETAILS);
    // a column wide enough already stays as it is
    list.SetColumnWidth(0, wanted + 40);
    const int address = list.GetColumnWidth(1);
    EXPECT_EQ(list.GetItemText(0, 0), name);
    EXPECT_EQ(list.GetItemText(0, 1), device->m_strAddress);
    EXPECT_EQ(list.GetColumnWidth(0), wanted + 40);
    EXPECT_EQ(list.GetColumnWidth(1), std::max(address, int(list.SendMessage(LVM_GETSTRINGWIDTHW, 0,
                                                                             LPARAM(device->m_strAddress.GetString()))) * 3 / 2));
    doc->RemoveDevice(device);
    QXSettings().SetDeviceFilter(1);
}

// Each service class's menu, the second menu after a separator without the test entries, and
// the service as the menu's data; the right click in the list opens it and selects the service.
TEST_F(FrameFixture, ServiceMenusByClass)
{
    Open();
    const struct {
        WORD serviceClass;
        std::vector<std::string> items;
    } kCases[] = {
        {0x1106, {"Connect", "Disconnect", "", "New Folder", "Get File", "Send File", "Browse", "Delete File"}},
        {0x1105, {"Put File", "Put Business Card", "Get Business Card"}},
        {0x111E, {"Connect", "Disconnect", "", "Set as default"}},
        {0x111F, {"Connect", "Disconnect", "", "Set as default"}},
        {0x1104, {"Sync..."}},
        {0x1118, {"PrintImage"}},
        {0x111B, {"Send Imaging..."}},
        {0x1101, {"Connect", "Disconnect"}},
        {0x110A, {}},
        {0x110C, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.serviceClass);
        CService service(c.serviceClass, L"", L"", _BD_ADDR{});
        HMENU menu = BuildServiceMenu(&service);
        if (c.items.empty()) {
            EXPECT_EQ(menu, nullptr);
            continue;
        }
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(MenuTexts(menu), c.items);
        EXPECT_EQ(GetMenuObject(menu), &service);
        DestroyMenu(menu);
    }

    CQXExplorerDoc* doc = GetActiveDoc();
    auto* device = new CDevice(_BD_ADDR{{4, 0, 0, 0, 0, 0}}, L"Laptop");
    device->m_dwClassOfDevice = 0x10010C;
    CService* transfer = AddService(*device, 0x1106, L"File Transfer");
    doc->AddDevice(device);
    doc->CQXDocumentModel::SelectDevice(device);
    doc->UpdateAllViews(nullptr, HINT_DEVICE_SELECTED, device);
    auto* services = frame_->GetServiceListView();
    ASSERT_NE(services, nullptr);
    std::vector<std::vector<std::string>> opened;
    SetViewMenuTracker([&](HMENU menu) {
        opened.push_back(MenuTexts(menu));
        EXPECT_EQ(GetMenuObject(menu), transfer);
        return UINT(0);
    });
    NotifyParent(*services, NM_RCLICK, 0);
    SetViewMenuTracker(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].size(), 8u);
    EXPECT_EQ(frame_->SelectedService(), transfer);
    doc->RemoveDevice(device);
}

// The device menu's rules (over the frame's rules, which see no selected device): a connected
// device cannot be deleted but disconnected; properties always; a device that is gone is not read.
TEST_F(FrameFixture, DeviceMenuRules)
{
    Open();
    CQXExplorerDoc* doc = GetActiveDoc();
    auto* device = new CDevice(_BD_ADDR{{5, 0, 0, 0, 0, 0}}, L"Headset");
    device->m_dwClassOfDevice = 0x200404;
    doc->AddDevice(device);
    auto state = [](HMENU menu, UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED); };
    for (bool connected : {true, false}) {
        SCOPED_TRACE(connected);
        device->m_dwFlags = connected ? DWORD(DEVFLAG_CONNECTED) : DWORD(0);
        HMENU menu = BuildDeviceMenu(device);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(MenuTexts(menu), (std::vector<std::string>{"Name Discovery", "Display Services", "Pair Device",
                                                             "Disconnect", "Properties", "Delete"}));
        frame_->SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
        EXPECT_EQ(state(menu, ID_DEVICE_DISCONNECT) == 0, connected);
        EXPECT_NE(state(menu, ID_DEVICE_DELETE), 0u) << "connected, or discovery not ready";
        EXPECT_EQ(state(menu, ID_DEVICE_PROPERTIES), 0u);
        DestroyMenu(menu);
    }
    // the menu's device removed while it was open: its data is compared, never read
    device->m_dwFlags = DEVFLAG_CONNECTED;
    HMENU menu = BuildDeviceMenu(device);
    doc->RemoveDevice(device);
    frame_->SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
    EXPECT_NE(state(menu, ID_DEVICE_DISCONNECT), 0u) << "only the frame's rule (no device selected) ran";
    DestroyMenu(menu);
}

// The file-transfer commands follow the frame's file-transfer state (menus and tool bars: the
// connection's commands while connected, the cancel while busy); the remote folder's row joins
// the splitter's layout when the pane is shown and leaves it when hidden.
// The window reports its own minimum tracking size (0 by 0), whatever the system proposed.
TEST_F(FrameFixture, MinimumTrackingSizeIsTheFramesOwn)
{
    Open();
    MINMAXINFO info{};
    info.ptMinTrackSize = {120, 90};
    frame_->SendMessage(WM_GETMINMAXINFO, 0, LPARAM(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 0);
    EXPECT_EQ(info.ptMinTrackSize.y, 0);
}

TEST_F(FrameFixture, FileTransferCommandsFollowTheState)
{
    Open();
    ASSERT_NE(frame_->Stack(), nullptr);
    std::atomic<int32_t>& ftpState = frame_->Stack()->BringUp().FtpState();
    CQXExplorerDoc* doc = GetActiveDoc();
    auto* device = new CDevice(_BD_ADDR{{9, 0, 0, 0, 0, 0}}, L"Phone");
    device->m_dwClassOfDevice = 0x5A020C;
    CService* transfer = AddService(*device, 0x1106, L"File Transfer");
    doc->AddDevice(device);
    HMENU bar = CreatePopupMenu();
    for (UINT id : {UINT(ID_FTP_BROWSE), UINT(ID_FTP_GET_FILE), UINT(ID_FTP_NEW_FOLDER), UINT(ID_FTP_CANCEL)})
        AppendMenuW(bar, MF_STRING, id, L"x");
    HMENU service = BuildServiceMenu(transfer);
    ASSERT_NE(service, nullptr);
    auto enabled = [](HMENU menu, UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0; };
    const struct {
        int32_t state;
        bool connection, cancel;
    } kCases[] = {{FTPUI_NONE, false, false}, {FTPUI_IDLE, false, false}, {FTPUI_CONNECTING, false, false},
                  {FTPUI_CONNECTED, true, false}, {FTPUI_BUSY, false, true}, {FTPUI_DISCONNECTING, false, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.state);
        ftpState = c.state;
        frame_->SendMessage(WM_INITMENUPOPUP, WPARAM(bar), 0);
        for (UINT id : {UINT(ID_FTP_BROWSE), UINT(ID_FTP_GET_FILE), UINT(ID_FTP_NEW_FOLDER)})
            EXPECT_EQ(enabled(bar, id), c.connection) << id;
        EXPECT_EQ(enabled(bar, ID_FTP_CANCEL), c.cancel);
        frame_->SendMessage(WM_INITMENUPOPUP, WPARAM(service), 0);
        for (UINT id : {UINT(ID_FTP_BROWSE), UINT(ID_FTP_SEND_FILE), UINT(ID_FTP_GET_FILE)})
            EXPECT_EQ(enabled(service, id), c.connection) << id;
    }
    ftpState = FTPUI_NONE;
    DestroyMenu(bar);
    DestroyMenu(service);

    ASSERT_NE(frame_->Ftp(), nullptr);
    FrameFtpAdapter* host = frame_->FtpHost();
    ASSERT_TRUE(frame_->m_wndRightSplitter.IsRowHidden());
    host->ShowFtpPane(true);
    EXPECT_FALSE(frame_->m_wndRightSplitter.IsRowHidden());
    EXPECT_TRUE(host->ListShown());
    EXPECT_TRUE(frame_->m_pFtpListView->GetStyle() & WS_VISIBLE);
    host->ShowFtpPane(false);
    EXPECT_TRUE(frame_->m_wndRightSplitter.IsRowHidden());
    EXPECT_FALSE(host->ListShown());
    doc->RemoveDevice(device);
}

// A drag in the remote list, notified as the list notifies its parent (the row splitter),
// reaches the file-transfer front end through the frame: with no connected device the fetch
// cannot start and the user is told.
TEST_F(FrameFixture, ADragInTheRemoteListReachesTheFileTransferFrontEnd)
{
    Open();
    ASSERT_NE(frame_->Stack(), nullptr);
    std::atomic<int32_t>& ftpState = frame_->Stack()->BringUp().FtpState();
    ASSERT_NE(frame_->Ftp(), nullptr);
    FrameFtpAdapter* host = frame_->FtpHost();
    host->StartProfile();
    host->ShowFtpPane(true);
    auto* list = DYNAMIC_DOWNCAST(CQXFtpListView, frame_->m_pFtpListView);
    ASSERT_NE(list, nullptr);
    CQXFTFileFolder folder(FILE_ATTRIBUTE_DIRECTORY, L"root", 0, 0, 0, nullptr);
    folder.AddObj(new CQXFTFile(0x20, L"a.txt", 20240101, 0, 1));
    list->SetFolder(&folder);
    folder.Unlock();
    ListView_SetItemState(list->m_hWnd, 0, LVIS_SELECTED, LVIS_SELECTED);
    std::vector<std::wstring> boxes;
    seams::SetPromptScript([&boxes](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        boxes.push_back(request.text);
        answer.result = IDOK;
        return true;
    });
    ftpState = FTPUI_CONNECTED;
    NMLISTVIEW begin{};
    begin.hdr = {list->m_hWnd, UINT_PTR(list->GetDlgCtrlID()), UINT(LVN_BEGINDRAG)};
    ::SendMessageW(::GetParent(list->m_hWnd), WM_NOTIFY, begin.hdr.idFrom, LPARAM(&begin));
    ftpState = FTPUI_NONE;
    seams::ClearPromptScript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(L"Unable to get files from remote device.", 0), 0u) << boxes[0];
    list->SetFolder(nullptr);
    g_bRemoteFolderShown = 0;
    host->ShowFtpPane(false);
}

// A disconnection while the folder's row is hidden (another tree node selected) still empties
// the list: the next connection deletes the old folder tree and shows the row again before
// any listing, and nothing of the freed folder is read.
TEST_F(FrameFixture, AConnectionAfterAHiddenDisconnectionShowsNoFreedFolder)
{
    Open();
    ASSERT_NE(frame_->Ftp(), nullptr);
    FrameFtpAdapter* host = frame_->FtpHost();
    auto* list = static_cast<CQXFtpListView*>(frame_->m_pFtpListView);
    auto* folder = new testing_support::Poisoned<CQXFTFileFolder>(0x10, L"", 0, 0, 0, nullptr);
    folder->AddObj(new CQXFTFile(0x20, L"a.txt", 20240101, 0, 1));
    folder->m_bInvalid = 0;
    host->ShowFtpPane(true);
    list->SetFolder(folder);
    ASSERT_EQ(list->CellText(0, 0), L"a.txt");
    host->ShowFtpPane(false);
    frame_->Ftp()->OnFTPDisconnect(frame_->Ftp()->Connection());
    delete folder;
    frame_->Ftp()->OnFTPConnecting(frame_->Ftp()->Connection());
    EXPECT_TRUE(host->ListShown());
    // what the first paint asks
    EXPECT_EQ(list->CellText(0, 0), L"");
    EXPECT_EQ(host->ShownFolder(), nullptr);
    EXPECT_EQ(host->MarkSelection(), nullptr);
    EXPECT_TRUE(testing_support::Untouched(folder));
}

// Clicks `buttons` of the next dialog of this thread that has control `marker`, then presses
// OK: from a thread timer, which the dialog's own modal loop runs.
void AnswerNextDialog(int marker, std::vector<int> buttons)
{
    static int s_marker;
    static std::vector<int> s_buttons;
    s_marker = marker;
    s_buttons = std::move(buttons);
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND found = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM out) {
                if (!IsWindowVisible(window) || !GetDlgItem(window, s_marker))
                    return TRUE;
                *reinterpret_cast<HWND*>(out) = window;
                return FALSE;
            },
            LPARAM(&found));
        if (!found)
            return;
        KillTimer(nullptr, id);
        for (int button : s_buttons)
            SendMessageW(GetDlgItem(found, button), BM_CLICK, 0, 0);
        PostMessageW(found, WM_COMMAND, IDOK, 0);
    });
}

// The transfer prompts ask about a device that can be deleted while they wait (a shell "delete
// device" ends its link, and the link's end frees it): the user's "always" answer goes to the
// device found again by its address, and nowhere once it is gone.
TEST_F(FrameFixture, TransferPromptsOutliveTheirDevice)
{
    Open();
    CQXExplorerDoc* doc = GetActiveDoc();
    const struct {
        const char* name;
        unsigned templateId;
        int marker;
        std::vector<int> clicks;
        std::function<INT_PTR(CDevice*)> ask;
        std::function<DWORD(const CDevice&)> word;
    } kCases[] = {
        {"push", IDD_PUSH_PERMISSION, IDC_PUSH_ALWAYS, {IDC_PUSH_ALWAYS},
         [](CDevice* d) { return CurrentOpHost().AskPushPermission(d, L"a.txt", nullptr); },
         [](const CDevice& d) { return d.m_dwReserved[0]; }},
        {"card", IDD_IMPORT_VCARD, IDC_ALWAYS_ALLOW, {},
         [](CDevice* d) { return CurrentOpHost().AskImportVCard(d, L"Import?", nullptr); },
         [](const CDevice& d) { return d.m_dwReserved[2]; }},
        {"folder", IDD_CREATE_FOLDER, IDC_ALWAYS_ALLOW, {IDC_ALWAYS_ALLOW},
         [](CDevice* d) { return CurrentFtDialogs().AskCreateFolder(d, L"Pictures", 10, nullptr); },
         [](const CDevice& d) { return d.m_bAlwaysAllowCreateFolder; }},
    };
    for (const auto& c : kCases) {
        for (bool deleted : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (deleted ? " deleted" : " kept"));
            auto* device = new testing_support::Poisoned<CDevice>(_BD_ADDR{{7, 0, 0, 0, 0, 0}}, CString(L"Phone"));
            ASSERT_TRUE(doc->AddDevice(device));
            seams::SetPromptScript([&](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
                answer.result = IDOK;
                if (request.templateId != c.templateId)
                    return true;
                if (deleted)
                    doc->RemoveDevice(device);
                AnswerNextDialog(c.marker, c.clicks);
                answer.show = true;
                return true;
            });
            EXPECT_EQ(c.ask(device), IDOK);
            seams::ClearPromptScript();
            if (deleted) {
                // removed under the prompt's loop: it lives on until the outermost loop's
                // release step, and the answer is written into no device that left
                ASSERT_FALSE(testing_support::WasFreed(device));
                EXPECT_EQ(doc->FindDevice(device->m_address), nullptr);
                EXPECT_EQ(c.word(*device), 0u);
                doc->ReleaseRemoved();
                ASSERT_TRUE(testing_support::WasFreed(device));
                EXPECT_TRUE(testing_support::Untouched(device));
            } else {
                EXPECT_EQ(c.word(*device), 1u);
                doc->RemoveDevice(device);
            }
        }
    }
}

// A shell file-transfer request that comes while a connection is still being made or ended waits
// for the state to come back to idle; one that waits in vain is answered with status 8, so the
// view stops waiting for its listing, besides the busy box.
TEST_F(FrameFixture, AShellRequestWaitsForAnIdleTransferStateOrIsAnswered)
{
    Open();
    std::atomic<int32_t>& ftpState = frame_->Stack()->BringUp().FtpState();
    CQXExplorerDoc* doc = GetActiveDoc();
    auto* device = new CDevice(_BD_ADDR{{9, 0, 0, 0, 0, 0}}, L"Phone");
    AddService(*device, 0x1106, L"File Transfer");
    doc->AddDevice(device);
    testing_support::RecorderWindow view(nullptr, L"qxframe shell view");
    view.KeepCopyData();
    frame_->OnRegisterWnd(WPARAM(view.Handle()), REGWND_SHELL_VIEW);
    std::vector<std::wstring> boxes;
    seams::SetPromptScript([&boxes](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        boxes.push_back(request.text);
        answer.result = IDOK;
        return true;
    });
    ShellFtpRequest& request = frame_->m_shellFtpRequest;
    request.clear();
    std::memcpy(request.at(ShellFtpRequest::kAddress), device->m_address.addr, 6);
    request.setU16(ShellFtpRequest::kServiceClass, 0x1106);
    mainwnd::WriteTextField(request.at(ShellFtpRequest::kServiceName), ShellFtpRequest::kServiceNameUnits,
                            L"File Transfer");
    auto ended = [&view] {
        size_t n = 0;
        for (const auto& m : view.Messages())
            n += m.name == L"WM_COPYDATA" && m.lParam == MWNOTIFY_STATUS && m.bytes.size() >= 4 &&
                 bytes::ReadLE32(m.bytes.data()) == SHELLSTATUS_FTP_ENDED;
        return n;
    };
    // each attempt is due on the clock, at most 100 ms after the one before
    auto attempts = [this](int count) {
        for (int i = 0; i < count; ++i) {
            clock_.Advance(100);
            Sleep(2);
            PumpPending();
        }
    };

    // a connection being made: the request waits, and starts once the state is idle again
    ftpState = FTPUI_CONNECTING;
    EXPECT_EQ(frame_->StartShellFtpRequest(), 0);
    attempts(10);
    ftpState = FTPUI_IDLE;
    attempts(120);
    EXPECT_EQ(ended(), 0u);
    EXPECT_TRUE(boxes.empty());

    // in vain: the deadline is reached only by a fault
    ftpState = FTPUI_DISCONNECTING;
    EXPECT_EQ(frame_->StartShellFtpRequest(), 0);
    for (DWORD start = GetTickCount(); ended() == 0 && GetTickCount() - start < 30000;)
        attempts(1);
    EXPECT_EQ(ended(), 1u);
    EXPECT_EQ(boxes.size(), 1u);
    ftpState = FTPUI_NONE;
    seams::ClearPromptScript();
    frame_->OnRegisterWnd(WPARAM(view.Handle()), 0);
    doc->RemoveDevice(device);
}

// A listing of the device's file-transfer service's root, as Explorer sends it.
ShellFtpRequest ListingRequest(const _BD_ADDR& address)
{
    ShellFtpRequest request;
    request.clear();
    std::memcpy(request.at(ShellFtpRequest::kAddress), address.addr, 6);
    request.setU16(ShellFtpRequest::kServiceClass, 0x1106);
    mainwnd::WriteTextField(request.at(ShellFtpRequest::kServiceName), ShellFtpRequest::kServiceNameUnits,
                            L"File Transfer");
    return request;
}

// Two Explorer windows, each a registered view: the answers of a shell file-transfer request
// (the unknown device, the connection's statuses, its listing and failed browse) go to the view
// that sent it, not to the first one registered; once that view has unregistered they go to
// nobody, though its window is still there; a status for every view and a connection from the
// menu still go to the first.
TEST_F(FrameFixture, AShellRequestIsAnsweredToTheViewThatSentIt)
{
    Open();
    std::atomic<int32_t>& ftpState = frame_->Stack()->BringUp().FtpState();
    CFrameFtp* ftp = frame_->Ftp();
    ASSERT_NE(ftp, nullptr);
    CQXExplorerDoc* doc = GetActiveDoc();
    auto* device = new CDevice(_BD_ADDR{{9, 0, 0, 0, 0, 0}}, L"Phone");
    AddService(*device, 0x1106, L"File Transfer");
    doc->AddDevice(device);
    testing_support::RecorderWindow first(nullptr, L"qxframe first view"), asker(nullptr, L"qxframe asking view");
    for (testing_support::RecorderWindow* view : {&first, &asker}) {
        view->KeepCopyData();
        frame_->OnRegisterWnd(WPARAM(view->Handle()), REGWND_SHELL_VIEW);
    }
    seams::SetPromptScript([](const seams::PromptRequest&, seams::PromptAnswer& answer) {
        answer.result = IDOK;
        return true;
    });
    // what a view heard of requests: statuses, listings and failed browses (no snapshots)
    auto heard = [](testing_support::RecorderWindow& view) {
        std::vector<std::string> records;
        for (const auto& m : view.Messages()) {
            if (m.name != L"WM_COPYDATA")
                continue;
            if (m.lParam == MWNOTIFY_STATUS && m.bytes.size() >= 4)
                records.push_back("status " + std::to_string(bytes::ReadLE32(m.bytes.data())));
            else if (m.lParam == MWNOTIFY_FOLDER_LISTING)
                records.push_back("listing");
            else if (m.lParam == MWNOTIFY_BROWSE_FAILED)
                records.push_back("browse failed");
        }
        return records;
    };
    // a listing request of the asking view, sent as Explorer sends it
    auto ask = [&](const _BD_ADDR& address) {
        ShellFtpRequest request = ListingRequest(address);
        COPYDATASTRUCT cds{MWCMD_SHELL_FTP_REQUEST, DWORD(sizeof request.raw), request.raw};
        frame_->SendMessage(WM_COPYDATA, WPARAM(asker.Handle()), LPARAM(&cds));
        PumpPending();
    };
    CQXFTFileFolder folder(FILE_ATTRIBUTE_DIRECTORY, L"root", 0, 0, 0, nullptr);
    folder.AddObj(new CQXFTFile(0x20, L"a.txt", 20240101, 0, 1));
    ftpState = FTPUI_IDLE;

    ask(_BD_ADDR{{8, 0, 0, 0, 0, 0}});
    ask(device->m_address);
    ftp->OnFTPConnecting(ftp->Connection());
    frame_->FtpHost()->SendListing(&folder);
    ftp->OnFTPConnectFailed(ftp->Connection());
    const std::vector<std::string> answers = {"status 9", "status 7", "listing", "status 9", "browse failed"};
    EXPECT_EQ(heard(asker), answers);

    // unregistered while its request's connection runs: the window stays, it hears nothing more
    ask(device->m_address);
    frame_->OnRegisterWnd(WPARAM(asker.Handle()), 0);
    ftp->OnFTPConnecting(ftp->Connection());
    frame_->FtpHost()->SendListing(&folder);
    ftp->OnFTPDisconnect(ftp->Connection());
    EXPECT_EQ(heard(asker), answers);
    EXPECT_EQ(heard(first), std::vector<std::string>{});

    // registered again, it hears its next request's connection; a later connection from the
    // menu answers the first view, as the menu's always did
    frame_->OnRegisterWnd(WPARAM(asker.Handle()), REGWND_SHELL_VIEW);
    ask(device->m_address);
    ftp->OnFTPConnecting(ftp->Connection());
    ftp->OnFTPDisconnect(ftp->Connection());
    frame_->Stack()->ProfileAdapter().EnterFtpState(FTPUI_CONNECTING, device->FindService(0x1106, CString()));
    ftp->OnFTPConnecting(ftp->Connection());
    ftp->OnFTPDisconnect(ftp->Connection());
    std::vector<std::string> again = answers;
    again.insert(again.end(), {"status 7", "status 8"});
    EXPECT_EQ(heard(asker), again);

    frame_->NotifyShellStatus(SHELLSTATUS_STACK_UP, nullptr);
    EXPECT_EQ(heard(first), (std::vector<std::string>{"status 7", "status 8", "status 12"}));

    ftpState = FTPUI_NONE;
    seams::ClearPromptScript();
    for (testing_support::RecorderWindow* view : {&first, &asker})
        frame_->OnRegisterWnd(WPARAM(view->Handle()), 0);
    doc->RemoveDevice(device);
}

// Two Explorer windows, each a registered view, and their requests as Explorer sends them.
class TwoViews {
public:
    TwoViews(CMainFrame& frame) : frame_(frame)
    {
        for (testing_support::RecorderWindow* view : {&asker, &other}) {
            view->KeepCopyData();
            frame_.OnRegisterWnd(WPARAM(view->Handle()), REGWND_SHELL_VIEW);
        }
    }
    ~TwoViews()
    {
        for (testing_support::RecorderWindow* view : {&asker, &other})
            frame_.OnRegisterWnd(WPARAM(view->Handle()), 0);
    }
    void Send(testing_support::RecorderWindow& from, uint32_t code, void* data, DWORD size)
    {
        COPYDATASTRUCT cds{code, size, data};
        frame_.SendMessage(WM_COPYDATA, WPARAM(from.Handle()), LPARAM(&cds));
        if (pump)
            PumpPending();
    }
    void Ask(testing_support::RecorderWindow& from, const _BD_ADDR& address)
    {
        ShellFtpRequest request = ListingRequest(address);
        Send(from, MWCMD_SHELL_FTP_REQUEST, request.raw, DWORD(sizeof request.raw));
    }
    // The view's Cancel carries the record of its folder as the view sends it (its window names
    // the request).
    void Cancel(testing_support::RecorderWindow& from)
    {
        DeviceCommandRecord record;
        record.clear();
        Send(from, MWCMD_CANCEL_FTP_OPERATION, record.raw, DWORD(sizeof record.raw));
    }
    static size_t Ended(testing_support::RecorderWindow& view)
    {
        size_t n = 0;
        for (const auto& m : view.Messages())
            n += m.name == L"WM_COPYDATA" && m.lParam == MWNOTIFY_STATUS && m.bytes.size() >= 4 &&
                 bytes::ReadLE32(m.bytes.data()) == SHELLSTATUS_FTP_ENDED;
        return n;
    }

    // false: what a send posts stays queued, as while the frame is busy elsewhere
    bool pump = true;
    testing_support::RecorderWindow asker{nullptr, L"qxframe asking view"};
    testing_support::RecorderWindow other{nullptr, L"qxframe other view"};

private:
    CMainFrame& frame_;
};

// The frame open over a phone with its file-transfer service, the two views registered and
// every box answered and kept.
class ShellFtpFrame : public FrameFixture {
protected:
    void OpenWithPhone()
    {
        Open();
        ftp_ = frame_->Ftp();
        ASSERT_NE(ftp_, nullptr);
        device_ = new CDevice(_BD_ADDR{{9, 0, 0, 0, 0, 0}}, L"Phone");
        service_ = AddService(*device_, 0x1106, L"File Transfer");
        GetActiveDoc()->AddDevice(device_);
        seams::SetPromptScript([this](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
            boxes_.push_back(request.text);
            answer.result = IDOK;
            return true;
        });
        views_ = std::make_unique<TwoViews>(*frame_);
    }
    void TearDown() override
    {
        if (frame_ && frame_->Stack())
            FtpState() = FTPUI_NONE;
        seams::ClearPromptScript();
        views_.reset();
        if (device_ && GetActiveDoc())
            GetActiveDoc()->RemoveDevice(device_);
        FrameFixture::TearDown();
    }
    std::atomic<int32_t>& FtpState() { return frame_->Stack()->BringUp().FtpState(); }

    CFrameFtp* ftp_ = nullptr;
    CDevice* device_ = nullptr;
    CService* service_ = nullptr;
    std::vector<std::wstring> boxes_;
    std::unique_ptr<TwoViews> views_;
};

// A view's Cancel ends the request that view sent, whether it waits for the busy service or
// has been handed to the front end; the other window's Cancel meanwhile leaves it going, and so
// does the menu's "Bluetooth inbox", which is refused with the busy text.
TEST_F(ShellFtpFrame, AViewsCancelEndsOnlyItsOwnRequest)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithPhone());
    TwoViews& views = *views_;

    // waiting for the service: the other view's Cancel leaves it, its own ends it and is told
    FtpState() = FTPUI_CONNECTING;
    views.Ask(views.asker, device_->m_address);
    ASSERT_TRUE(frame_->ShellFtpRequestOpen());
    views.Cancel(views.other);
    EXPECT_TRUE(frame_->ShellFtpRequestOpen());
    // the menu's "Bluetooth inbox" meanwhile is refused in words, the request left as it is
    GetActiveDoc()->SelectDevice(device_);
    frame_->SendMessage(WM_COMMAND, ID_APP_BLUETOOTH_INBOX);
    PumpPending();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], std::wstring(L"FTP is buy,please wait..."));
    boxes_.clear();
    EXPECT_TRUE(frame_->ShellFtpRequestOpen());
    views.Cancel(views.asker);
    EXPECT_FALSE(frame_->ShellFtpRequestOpen());
    EXPECT_EQ(TwoViews::Ended(views.asker), 1u);
    EXPECT_EQ(TwoViews::Ended(views.other), 0u);
    // the service frees: nothing of the cancelled request starts
    FtpState() = FTPUI_IDLE;
    clock_.Advance(1000);
    PumpPending();
    EXPECT_EQ(ftp_->ShellSerial(), 0u);

    // handed to the front end and connected
    views.Ask(views.asker, device_->m_address);
    const uint32_t serial = ftp_->ShellSerial();
    ASSERT_NE(serial, 0u);
    ftp_->OnFTPConnecting(ftp_->Connection());
    views.Cancel(views.other);
    EXPECT_EQ(ftp_->ShellSerial(), serial) << "another window's Cancel is not this request's";
    EXPECT_EQ(FtpState().load(), FTPUI_CONNECTED);
    views.Cancel(views.asker);
    EXPECT_EQ(ftp_->ShellSerial(), 0u);
    // a Cancel after the request ended cancels nothing more
    views.Cancel(views.asker);
    EXPECT_TRUE(boxes_.empty());
}

// A second request while one is under way, from another window or the asking one, is refused
// with the busy box and answered refused (FALSE) to the view's send, which takes a drop's list
// back off the clipboard; the first request is answered taken and its wait goes on.
TEST_F(ShellFtpFrame, ARequestRefusedAsBusyIsAnsweredRefused)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithPhone());
    TwoViews& views = *views_;
    FtpState() = FTPUI_CONNECTING;
    // sent from another thread, as Explorer's view sends it: the answer comes back from the box's
    // handler while the box is still up
    auto askFrom = [&](testing_support::RecorderWindow& view) {
        ShellFtpRequest request = ListingRequest(device_->m_address);
        COPYDATASTRUCT cds{MWCMD_SHELL_FTP_REQUEST, DWORD(sizeof request.raw), request.raw};
        std::atomic<bool> done{false};
        DWORD_PTR answer = 2;
        std::thread sender([&] {
            SendMessageTimeoutW(frame_->GetSafeHwnd(), WM_COPYDATA, WPARAM(view.Handle()), LPARAM(&cds), SMTO_NORMAL,
                                30000, &answer);
            done = true;
        });
        EXPECT_TRUE(testing_support::PumpUntil([&] { return done.load(); }));
        sender.join();
        return answer;
    };
    EXPECT_EQ(askFrom(views.asker), DWORD_PTR(TRUE));
    ASSERT_TRUE(frame_->ShellFtpRequestOpen());
    EXPECT_EQ(askFrom(views.other), DWORD_PTR(FALSE));
    // the asking view's own second request (a drop while its listing runs) is refused too, and
    // ends neither view's wait: the answer tells the sender, no status does
    EXPECT_EQ(askFrom(views.asker), DWORD_PTR(FALSE));
    PumpPending();
    EXPECT_EQ(boxes_, (std::vector<std::wstring>{L"FTP is buy,please wait...", L"FTP is buy,please wait..."}));
    EXPECT_EQ(TwoViews::Ended(views.other), 0u);
    EXPECT_EQ(TwoViews::Ended(views.asker), 0u);
    EXPECT_TRUE(frame_->ShellFtpRequestOpen());
    views.Cancel(views.asker);
    EXPECT_FALSE(frame_->ShellFtpRequestOpen());
}

// The view's Cancel comes while its request's own post is still queued (the service free, so
// that post would hand it on): the request ends there, the queued post starts nothing, and the
// view hears "ended" once.
TEST_F(ShellFtpFrame, AViewsCancelBeforeItsRequestIsHandedOnStartsNothing)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithPhone());
    TwoViews& views = *views_;
    FtpState() = FTPUI_IDLE;
    views.pump = false;
    views.Ask(views.asker, device_->m_address);
    ASSERT_TRUE(frame_->ShellFtpRequestOpen());
    views.Cancel(views.asker);
    views.pump = true;
    PumpPending();
    EXPECT_FALSE(frame_->ShellFtpRequestOpen());
    EXPECT_EQ(ftp_->ShellSerial(), 0u) << "the cancelled request was handed on";
    EXPECT_EQ(FtpState().load(), FTPUI_IDLE);
    EXPECT_EQ(TwoViews::Ended(views.asker), 1u);
    EXPECT_EQ(TwoViews::Ended(views.other), 0u);
    EXPECT_TRUE(boxes_.empty());
}

// A request for a device that no longer lists the service is answered at once, not left to the
// view's time-out.
TEST_F(ShellFtpFrame, ARequestForAServiceTheDeviceNoLongerListsIsAnswered)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithPhone());
    FtpState() = FTPUI_IDLE;
    CDevice* bare = new CDevice(_BD_ADDR{{8, 0, 0, 0, 0, 0}}, L"Bare");
    GetActiveDoc()->AddDevice(bare);
    views_->Ask(views_->asker, bare->m_address);
    EXPECT_FALSE(frame_->ShellFtpRequestOpen());
    EXPECT_EQ(TwoViews::Ended(views_->asker), 1u);
    EXPECT_EQ(TwoViews::Ended(views_->other), 0u);
    EXPECT_EQ(ftp_->ShellSerial(), 0u);
    GetActiveDoc()->RemoveDevice(bare);
}

// The Connect reminder's Cancel with nothing connected disconnects the service it was for:
// nothing is connected, so file transfer stays usable at once and the next request starts
// rather than waiting for the watchdog and being refused as busy.
TEST_F(ShellFtpFrame, AReminderCancelWithNothingConnectedLeavesFileTransferUsable)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithPhone());
    FtpState() = FTPUI_IDLE;
    frame_->Stack()->ProfileAdapter().EnterFtpState(FTPUI_DISCONNECTING, service_);
    EXPECT_EQ(FtpState().load(), FTPUI_IDLE);
    views_->Ask(views_->asker, device_->m_address);
    EXPECT_NE(ftp_->ShellSerial(), 0u) << "the request was handed on at once";
    EXPECT_EQ(TwoViews::Ended(views_->asker), 0u);
    EXPECT_TRUE(boxes_.empty());
}

// A completion of another transfer sent through the window (the phone's upload, a request already cancelled, the
// menu's), failed or not, leaves the running request where it is; its own success lists it.
TEST_F(ShellFtpFrame, ACompletionOfAnotherTransferLeavesTheRequestGoing)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithPhone());
    FtpState() = FTPUI_IDLE;
    views_->Ask(views_->asker, device_->m_address);
    const uint32_t first = ftp_->ShellSerial();
    ASSERT_NE(first, 0u);
    ftp_->CancelShellRequest(first);
    views_->Ask(views_->asker, device_->m_address);
    const uint32_t second = ftp_->ShellSerial();
    ASSERT_NE(second, 0u);
    ftp_->OnFTPConnecting(ftp_->Connection());
    ASSERT_EQ(FtpState().load(), FTPUI_CONNECTED);
    frame_->FtpHost()->StartProfile();
    ASSERT_NE(frame_->FtpHost()->Profile(), nullptr);

    const UINT failed = regmsg::Number(regmsg::Id::WM_FTP_COMPLETE_FAILED);
    const size_t ended = TwoViews::Ended(views_->asker);
    for (const WPARAM other : {FtFailedWParam(true, second), FtFailedWParam(false, first)}) {
        frame_->SendMessage(failed, other, 5);
        EXPECT_EQ(ftp_->ShellSerial(), second);
        EXPECT_EQ(FtpState().load(), FTPUI_CONNECTED);
    }
    const UINT succeeded = regmsg::Number(regmsg::Id::WM_FTP_COMPLETE_SUCCESS);
    for (const WPARAM other : {FtFailedWParam(true, second), FtFailedWParam(false, first), FtFailedWParam(false, 0)}) {
        frame_->SendMessage(succeeded, other, 0);
        PumpPending();
        EXPECT_EQ(ftp_->ShellSerial(), second) << "no step of the request ran";
        EXPECT_EQ(FtpState().load(), FTPUI_CONNECTED);
    }
    EXPECT_EQ(TwoViews::Ended(views_->asker), ended) << "the view is not told its request ended";
    frame_->SendMessage(succeeded, FtFailedWParam(false, second), 0);
    PumpPending();
    EXPECT_EQ(ftp_->ShellSerial(), 0u) << "its own success takes the listing to its end";
}

// A view whose Explorer ended without unregistering is dropped when the first view is looked
// up, and forgotten as the asker of its request and of the running connection with it: a
// later window that comes with its handle never hears their answers.
TEST_F(FrameFixture, AViewGoneWithoutUnregisteringIsForgottenAsAsker)
{
    Open();
    auto gone = std::make_unique<testing_support::RecorderWindow>(nullptr, L"qxframe gone view");
    const HWND handle = HWND(gone->Handle());
    frame_->OnRegisterWnd(WPARAM(handle), REGWND_SHELL_VIEW);
    frame_->m_shellFtpAsker = {true, handle};
    frame_->m_ftpConnectionAsker = {true, handle};
    gone.reset();

    EXPECT_EQ(frame_->GetShellViewWindow(), nullptr);
    EXPECT_EQ(frame_->m_shellFtpAsker.view, nullptr);
    EXPECT_EQ(frame_->m_ftpConnectionAsker.view, nullptr);
    frame_->OnRegisterWnd(WPARAM(handle), 0);
}

// A connection from the menu that fails to browse tells the first registered view, which heard
// its statuses, though a view registered later has the lower handle value.
TEST_F(FrameFixture, AMenuConnectionsFailedBrowseGoesToTheFirstView)
{
    Open();
    testing_support::RecorderWindow one(nullptr, L"qxframe view one"), two(nullptr, L"qxframe view two");
    testing_support::RecorderWindow& first = one.Handle() > two.Handle() ? one : two;
    testing_support::RecorderWindow& later = &first == &one ? two : one;
    for (testing_support::RecorderWindow* view : {&first, &later}) {
        view->KeepCopyData();
        frame_->OnRegisterWnd(WPARAM(view->Handle()), REGWND_SHELL_VIEW);
    }
    auto browseFailures = [](testing_support::RecorderWindow& view) {
        size_t n = 0;
        for (const auto& m : view.Messages())
            n += m.name == L"WM_COPYDATA" && m.lParam == MWNOTIFY_BROWSE_FAILED;
        return n;
    };
    frame_->m_ftpConnectionAsker = {};

    frame_->GUI_FTPNotifyBrowseFail(L"\\Pictures");
    EXPECT_EQ(browseFailures(first), 1u);
    EXPECT_EQ(browseFailures(later), 0u);
    for (testing_support::RecorderWindow* view : {&first, &later})
        frame_->OnRegisterWnd(WPARAM(view->Handle()), 0);
}

// The notifier messages act only on a notifier of the frame's list; a kept one hides, another
// closes and is dropped once finished; the object-push progress shows as a notification.
TEST_F(FrameFixture, PopupNotifiersAndPushProgress)
{
    Open();
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    ASSERT_NE(general, nullptr);
    general->m_bAppMessages = TRUE;
    CPopupNotifierList& list = frame_->m_popupNotifiers;
    CPopupNotifier* failed = list.Open(frame_, L"Phone Pairing operation failed", 60000, false);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->m_nState, int(CPopupNotifier::StateShown));
    // made-up lParams: nothing read, nothing dropped
    for (LPARAM made : {LPARAM(0), LPARAM(0x12345678), LPARAM(failed) + 8}) {
        frame_->SendMessage(QXWM_POPUPNOTIFIER_NOTIFY, 1, made);
        frame_->SendMessage(QXWM_POPUPNOTIFIER_NOTIFY, 2, made);
    }
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(failed->m_nState, int(CPopupNotifier::StateShown));
    // the text as the balloon builds it closes the notifier, which is then dropped
    EXPECT_FALSE(frame_->KillPopupNotification(L"Laptop", IDS_PAIRING_FAILED, false));
    EXPECT_TRUE(frame_->KillPopupNotification(L"Phone", IDS_PAIRING_FAILED, false));
    PumpPending();
    EXPECT_EQ(list.Count(), 0u);
    // a kept notifier hides when its time is up and stays in the list
    CPopupNotifier* kept = list.Open(frame_, L"Transfer", 60000, true);
    ASSERT_NE(kept, nullptr);
    frame_->SendMessage(QXWM_POPUPNOTIFIER_NOTIFY, 1, LPARAM(kept));
    PumpPending();
    EXPECT_EQ(kept->m_nState, int(CPopupNotifier::StateHidden));
    EXPECT_EQ(list.Count(), 1u);
    // with messages off only a forced kill closes it
    general->m_bAppMessages = FALSE;
    EXPECT_FALSE(frame_->KillPopupNotification(L"Transfer", -1, false));
    EXPECT_TRUE(frame_->KillPopupNotification(L"Transfer", -1, true));
    PumpPending();
    EXPECT_EQ(list.Count(), 0u);
    general->m_bAppMessages = TRUE;

    std::vector<std::wstring> balloons;
    taskbar::SetShellNotify([&](DWORD message, NOTIFYICONDATAW* record) {
        if (message == NIM_MODIFY && (record->uFlags & NIF_INFO) && record->szInfo[0])
            balloons.push_back(std::wstring(record->szInfo) + L"|" + record->szInfoTitle);
        return TRUE;
    });
    qxroles::PostToOwner(qxroles::OwnerWindow(hwnd_), regmsg::Id::QXWM_APP_OPPPROGRESS_POPUP, 3,
                         std::make_unique<qxroles::Posted<CString>>(CString(L"photo.jpg 50%")));
    qxroles::PostToOwner(qxroles::OwnerWindow(hwnd_), regmsg::Id::QXWM_APP_OPPPROGRESS_POPUP, 1,
                         std::make_unique<qxroles::Posted<CString>>(CString(L"card.vcf")));
    frame_->SendMessage(QXWM_APP_OPPPROGRESS_POPUP, 3, 0x12345678);
    PumpPending();
    EXPECT_EQ(balloons, (std::vector<std::wstring>{L"photo.jpg 50%  |Object Push Server Transfer In Progress",
                                                   L"card.vcf  |Object Push In Progress"}));
    EXPECT_EQ(qxroles::PendingPostedPayloads(), 0u);
}

// A device that leaves the document (its link went while it was marked for deletion, or the user
// deleted it) is no longer the remembered object-push device, which would point at freed memory.
TEST_F(FrameFixture, ADeviceLeavingIsForgottenAsPushDevice)
{
    Open();
    ASSERT_NE(frame_->Stack(), nullptr);
    CQXExplorerDoc* doc = GetActiveDoc();
    ASSERT_NE(doc, nullptr);
    CDeviceStates& states = frame_->Stack()->States();
    auto* phone = new CDevice(_BD_ADDR{{6, 0, 0, 0, 0, 0}}, L"Phone");
    auto* other = new CDevice(_BD_ADDR{{7, 0, 0, 0, 0, 0}}, L"Other");
    doc->AddDevice(phone);
    doc->AddDevice(other);
    states.EnterOppState(1, OPPSTATE_IDLE, phone);
    ASSERT_EQ(states.RememberedPushDevice(), phone);
    doc->RemoveDevice(other);
    EXPECT_EQ(states.RememberedPushDevice(), phone);
    doc->RemoveDevice(phone);
    EXPECT_EQ(states.RememberedPushDevice(), nullptr);
}

// The service a shell command named is forgotten when the service search takes it out of the
// list or its device leaves the document; the commands that read it then find none.
TEST_F(FrameFixture, TheNamedServiceGoesWithItsServiceOrDevice)
{
    Open();
    CQXExplorerDoc* doc = GetActiveDoc();
    ASSERT_NE(doc, nullptr);
    const _BD_ADDR address{{8, 0, 0, 0, 0, 0}};
    auto* device = new CDevice(address, L"Printer");
    device->m_dwClassOfDevice = 0x040680;
    CService* serial = AddService(*device, 0x1101, L"Serial Port");
    AddService(*device, 0x1118, L"Printing");
    doc->AddDevice(device);
    auto name = [&](uint16_t serviceClass, const wchar_t* text) {
        qxwindow::DeviceCommand record;
        record.address = address;
        record.serviceClass = serviceClass;
        record.text = text;
        return frame_->SelectCommandTarget(record);
    };
    ASSERT_EQ(name(0x1101, L"Serial Port"), 1);
    EXPECT_EQ(frame_->SelectedService(), serial);
    // the service search takes a service out of the list, then deletes it
    frame_->Stack()->DiscoveryHost().RemoveServiceItem(serial);
    device->m_services.RemoveAt(device->m_services.Find(serial));
    delete serial;
    EXPECT_EQ(frame_->m_pSelectedService, nullptr);
    // a device that leaves takes its services along
    ASSERT_EQ(name(0x1118, L"Printing"), 1);
    ASSERT_NE(frame_->SelectedService(), nullptr);
    doc->RemoveDevice(device);
    EXPECT_EQ(frame_->SelectedService(), nullptr);
    frame_->SendMessage(WM_COMMAND, ID_PRINT_IMAGE);
}

// A shell command for a device only looks the device up when it arrives, and selects it when it
// runs: selected on arrival, the send (run inside whatever prompt is open, a Connect's reminder)
// moved the selection from under the command running there.
TEST_F(FrameFixture, AShellCommandSelectsItsDeviceOnlyWhenItRuns)
{
    Open();
    CQXExplorerDoc* doc = GetActiveDoc();
    ASSERT_NE(doc, nullptr);
    auto* first = new CDevice(_BD_ADDR{{9, 0, 0, 0, 0, 1}}, L"First");
    AddService(*first, 0x1108, L"Headset");
    auto* second = new CDevice(_BD_ADDR{{9, 0, 0, 0, 0, 2}}, L"Second");
    AddService(*second, 0x1108, L"Headset");
    doc->AddDevice(first);
    doc->AddDevice(second);
    DeviceCommandRecord record;
    record.clear();
    std::memcpy(record.at(DeviceCommandRecord::kAddress), second->m_address.addr, 6);
    record.setU16(DeviceCommandRecord::kServiceClass, 0x1108);
    mainwnd::WriteTextField(record.at(DeviceCommandRecord::kText), DeviceCommandRecord::kTextUnits, L"Headset");
    const struct {
        const char* name;
        uint32_t code;
    } kCases[] = {
        {"connect", MWCMD_CONNECT_SERVICE},          {"pair", MWCMD_PAIR},
        {"service search", MWCMD_DISCOVER_SERVICES}, {"names", MWCMD_DISCOVER_NAMES},
        {"delete", MWCMD_DELETE_DEVICE},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        doc->SelectDevice(first);
        COPYDATASTRUCT cds{c.code, DWORD(sizeof record.raw), record.raw};
        frame_->SendMessage(WM_COPYDATA, 0, LPARAM(&cds));
        EXPECT_EQ(doc->GetSelectedDevice(), first);
        // the command waits for its turn; here it never runs
        MSG msg;
        EXPECT_TRUE(PeekMessageW(&msg, hwnd_, WM_TARGETED_COMMAND, WM_TARGETED_COMMAND, PM_REMOVE));
        while (PeekMessageW(&msg, hwnd_, WM_TARGETED_COMMAND, WM_TARGETED_COMMAND, PM_REMOVE)) {
        }
    }
    EXPECT_EQ(doc->FindDevice(second->m_address), second);
}

// A device's label: its minor class, else its major class, else miscellaneous.
TEST(MainFrame, DeviceClassLabels)
{
    const struct {
        DWORD classOfDevice;
        const wchar_t* label;
    } kCases[] = {
        {0x5A020C, L"Smart Phone"},   {0x240404, L"Headset"},       {0x040680, L"Printer"},
        {0x3E010C, L"Laptop"},        {0x000244, L"Phones"},        {0x000700, L"Miscellaneous Devices"},
        {0x0003E0, L"LAN Access Point No Service"},                 {0x000000, L"Miscellaneous Devices"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(DeviceClassLabel(c.classOfDevice), CString(c.label)) << std::hex << c.classOfDevice;
}

} // namespace
