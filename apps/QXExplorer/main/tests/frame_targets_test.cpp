// Two devices in the frame on the simulated stack: what Explorer asks for device B moves the
// window's highlight to B, so the device menu acts on the device it shows; a service search's
// cancel for A leaves B's search going.
#include "bt_sdp_layout.h"
#include "byte_layout.h"
#include "discovery/discovery_ids.h"
#include "frame_in_process.h"
#include "frame_stack.h"
#include "main_window_records.h"
#include "qx_settings.h"
#include "roles/basic_imaging_profile.h"
#include "stack/device_states.h"
#include "support/family_test.h"
#include "testing/recorder_window.h"
#include "view_menus.h"

#include "seams/clock.h"
#include "seams/prompt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

extern CWinApp theTestApp;

namespace {

using frametest::PumpPending;

// Two devices of the default world, which answer pages.
const _BD_ADDR kDeviceA{{0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
const _BD_ADDR kDeviceB{{0x02, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
const _BD_ADDR kDeviceC{{0x03, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};

// An imaging library whose connect and disconnect stay pending: the test reports their ends.
const qxroles::ImagingLibrary kPendingImaging = {
    [](BipInitiator*, bip_initiator_callback) -> BtStatus { return 0; },
    [](BipInitiator*) -> BtStatus { return 0; },
    [](void*, uint8_t) -> BtStatus { return 0; },
    [](BipInitiator*, ObexTransportAddress*, uint16_t) -> BtStatus { return 2; },
    [](BipInitiator*) -> BtStatus { return 2; },
    [](BipInitiator*, BipRequest*) -> BtStatus { return 2; },
    [](bip_app_callback, const wchar_t*) -> BtStatus { return 0; },
    []() -> BtStatus { return 0; },
    [](BipInitiator*) -> BtStatus { return 2; },
    []() -> BipAppBlock* {
        static BipAppBlock idle{};
        return &idle;
    },
    nullptr,
};

// The end of the imaging connection's connect (status 0) or disconnect (3), as the library
// reports it.
void ImagingConnection(uint16_t status)
{
    auto& profile = qxroles::CQXBasicImagingProfile::Profile();
    BipRequest connection{};
    connection.kind = BIPOP_CONNECTION;
    BipInitiatorEvent event{status, 0, BIPEV_COMPLETE, 1, &connection, &profile.Initiator()};
    qxroles::CQXBasicImagingProfile::QXBIPInitiatorCallback(&event);
    PumpPending();
}

// A device command as Explorer's view `sender` sends it, from any thread.
void SendDeviceCommand(HWND frame, uint32_t code, const _BD_ADDR& address, HWND sender, uint16_t serviceClass = 0)
{
    DeviceCommandRecord record;
    record.clear();
    std::memcpy(record.at(DeviceCommandRecord::kAddress), address.addr, 6);
    record.setU16(DeviceCommandRecord::kServiceClass, serviceClass);
    COPYDATASTRUCT cds{code, DWORD(sizeof record.raw), record.raw};
    SendMessageW(frame, WM_COPYDATA, WPARAM(sender), LPARAM(&cds));
}

// A shell file-transfer listing request of `sender`'s, from any thread.
void SendListingRequest(HWND frame, const _BD_ADDR& address, HWND sender)
{
    ShellFtpRequest request;
    request.clear();
    std::memcpy(request.at(ShellFtpRequest::kAddress), address.addr, 6);
    request.setU16(ShellFtpRequest::kServiceClass, 0x1106);
    COPYDATASTRUCT cds{MWCMD_SHELL_FTP_REQUEST, DWORD(sizeof request.raw), request.raw};
    SendMessageW(frame, WM_COPYDATA, WPARAM(sender), LPARAM(&cds));
}

class TargetsClock : public seams::Clock {
public:
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    uint64_t now = 0;
};

class FrameTargets : public testsupport::FamilyTest {
protected:
    void SetUp() override
    {
        FamilyTest::SetUp();
        seams::SetClock(&clock_);
        frametest::OfferAllServices();
        frametest::AnsweringFrameCalls();
        seams::SetPromptScript([this](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
            if (request.kind == seams::PromptKind::FileDialog)
                answer.path = picture_;
            answer.result = IDOK;
            return true;
        });
        HWND hwnd = nullptr;
        ASSERT_NO_FATAL_FAILURE(frametest::OpenFrame(theTestApp, RUNTIME_CLASS(CMainFrame), tpl_, frame_, hwnd));
        Start();
        ASSERT_EQ(frame_->SendMessage(QXWM_APP_DEVICE_READY, 0, 0), 1);
        PumpPending();
        // no reminder before a service search
        if (CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage())
            general->m_bConnectionReminder = FALSE;
        doc_ = GetActiveDoc();
        ASSERT_NE(doc_, nullptr);
        tree_ = DYNAMIC_DOWNCAST(CQXDeviceTreeView, frame_->m_wndSplitter.GetPane(0, 0));
        ASSERT_NE(tree_, nullptr);
        // every device shows in the tree
        filter_ = QXSettings().GetDeviceFilter();
        QXSettings().SetDeviceFilter(2);
        a_ = AddDevice(kDeviceA, L"Phone");
        b_ = AddDevice(kDeviceB, L"Headset");
    }
    void TearDown() override
    {
        if (frame_ && IsWindow(frame_->m_hWnd) && GetActiveDoc())
            for (const _BD_ADDR& address : {kDeviceA, kDeviceB, kDeviceC})
                if (CDevice* device = GetActiveDoc()->FindDevice(address))
                    GetActiveDoc()->RemoveDevice(device);
        QXSettings().SetDeviceFilter(filter_);
        frametest::CloseFrame(frame_, frame_ ? frame_->m_hWnd : nullptr);
        seams::ClearPromptScript();
        taskbar::ResetSeams();
        ResetFrameCalls();
        frametest::ReadServicesFromRegistry();
        seams::SetClock(nullptr);
        FamilyTest::TearDown();
    }
    CDevice* AddDevice(const _BD_ADDR& address, const wchar_t* name)
    {
        if (CDevice* old = doc_->FindDevice(address))
            doc_->RemoveDevice(old);
        auto* device = new CDevice(address, name);
        device->m_dwClassOfDevice = 0x5A020C;
        doc_->AddDevice(device);
        return device;
    }
    // A device command as Explorer's view sends it (`sender`: its window).
    void FromExplorer(uint32_t code, const _BD_ADDR& address, HWND sender = nullptr, uint16_t serviceClass = 0)
    {
        SendDeviceCommand(frame_->m_hWnd, code, address, sender, serviceClass);
        PumpPending();
    }
    // How many times the view heard that status.
    static size_t Heard(testing_support::RecorderWindow& view, uint32_t status)
    {
        size_t n = 0;
        for (const auto& m : view.Messages())
            n += m.name == L"WM_COPYDATA" && m.lParam == MWNOTIFY_STATUS && m.bytes.size() >= 4 &&
                 bytes::ReadLE32(m.bytes.data()) == status;
        return n;
    }
    CDevice* Highlighted() { return tree_->DeviceOf(tree_->GetTreeCtrl().GetSelectedItem()); }
    size_t Requests(uint32_t opcode)
    {
        size_t count = 0;
        for (const auto& logged : sim.Requests())
            count += logged.request.opcode() == opcode;
        return count;
    }

    TargetsClock clock_;
    std::wstring picture_;  // what a file dialog chooses
    int filter_ = 1;
    std::unique_ptr<CSingleDocTemplate> tpl_;
    CMainFrame* frame_ = nullptr;
    CQXExplorerDoc* doc_ = nullptr;
    CQXDeviceTreeView* tree_ = nullptr;
    CDevice* a_ = nullptr;
    CDevice* b_ = nullptr;
};

// The user highlights A; Explorer then asks for something of B (its name, its file-transfer
// folder): the tree highlights B as the document selects it, and the device menu the tree opens
// on its highlighted item deletes B, the device it shows, and nothing else.
TEST_F(FrameTargets, AnExplorerCommandHighlightsItsDeviceAndTheDeviceMenuActsOnIt)
{
    const struct {
        const char* name;
        bool fileTransfer;
    } kCases[] = {{"name search", false}, {"file-transfer folder", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (!b_)
            b_ = AddDevice(kDeviceB, L"Headset");
        tree_->ShowDevice(a_);
        ASSERT_EQ(doc_->GetSelectedDevice(), a_);
        if (c.fileTransfer) {
            // the request waits for a connection being made: it selects its device and stays
            b_->AddService(new CService(0x1106, L"", L"File Transfer", kDeviceB));
            frame_->Stack()->BringUp().FtpState() = FTPUI_CONNECTING;
            ShellFtpRequest& request = frame_->m_shellFtpRequest;
            request.clear();
            std::memcpy(request.at(ShellFtpRequest::kAddress), kDeviceB.addr, 6);
            request.setU16(ShellFtpRequest::kServiceClass, 0x1106);
            mainwnd::WriteTextField(request.at(ShellFtpRequest::kServiceName), ShellFtpRequest::kServiceNameUnits,
                                    L"File Transfer");
            frame_->StartShellFtpRequest();
            frame_->EndShellFtpWait();
            frame_->Stack()->BringUp().FtpState() = FTPUI_NONE;
        } else {
            FromExplorer(MWCMD_DISCOVER_NAMES, kDeviceB);
            ASSERT_TRUE(frametest::PumpUntil([&] { return frame_->Stack()->States().GapState() == GAPSTATE_READY; }));
        }
        EXPECT_EQ(doc_->GetSelectedDevice(), b_);
        EXPECT_EQ(Highlighted(), b_) << "the window shows the device the commands act on";

        HMENU menu = BuildDeviceMenu(Highlighted());
        ASSERT_NE(menu, nullptr);
        frame_->SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
        EXPECT_EQ(GetMenuState(menu, ID_DEVICE_DELETE, MF_BYCOMMAND) & MF_GRAYED, 0u);
        DestroyMenu(menu);
        frame_->SendMessage(WM_COMMAND, ID_DEVICE_DELETE);
        PumpPending();
        EXPECT_EQ(doc_->FindDevice(kDeviceB), nullptr);
        EXPECT_EQ(doc_->FindDevice(kDeviceA), a_);
        b_ = nullptr;
        // the tree took B's item: the document follows what it highlights now
        EXPECT_EQ(doc_->GetSelectedDevice(), Highlighted());
    }
}

// B's service search runs (its query held by the stack); Explorer's cancel for A (a view's
// Cancel, or its time-out) leaves it going, asks the stack nothing, leaves the highlight on B
// and tells the view nothing; B's own cancel is taken and its view hears the search ended.
TEST_F(FrameTargets, AServiceSearchCancelForAnotherDeviceLeavesTheSearchGoing)
{
    testing_support::RecorderWindow view{nullptr, L"qxframe targets view"};
    view.KeepCopyData();
    frame_->OnRegisterWnd(WPARAM(view.Handle()), REGWND_SHELL_VIEW);
    auto ended = [&] {
        size_t n = 0;
        for (const auto& m : view.Messages())
            n += m.name == L"WM_COPYDATA" && m.lParam == MWNOTIFY_STATUS && m.bytes.size() >= 4 &&
                 bytes::ReadLE32(m.bytes.data()) == SHELLSTATUS_SERVICE_SEARCH_ENDED;
        return n;
    };
    sim.AnswerWithStatus(SDP_QUERY, BT_STATUS_PENDING, 1);
    FromExplorer(MWCMD_DISCOVER_SERVICES, kDeviceB);
    ASSERT_TRUE(frametest::PumpUntil([&] { return Requests(SDP_QUERY) == 1; }));
    CDeviceStates& states = frame_->Stack()->States();
    ASSERT_EQ(states.SdpState(), SDPSTATE_QUERY);
    EXPECT_EQ(Highlighted(), b_);

    FromExplorer(MWCMD_CANCEL_SERVICE_DISCOVERY, kDeviceA);
    EXPECT_EQ(states.SdpState(), SDPSTATE_QUERY);
    EXPECT_TRUE(states.SearchesServicesOf(kDeviceB));
    EXPECT_EQ(Requests(SDP_QUERY_CANCEL), 0u);
    EXPECT_EQ(Highlighted(), b_) << "a refused cancel moves nothing";
    EXPECT_EQ(ended(), 0u) << "a refused cancel ends no search";

    FromExplorer(MWCMD_CANCEL_SERVICE_DISCOVERY, kDeviceB);
    EXPECT_EQ(states.SdpState(), SDPSTATE_CANCELLING);
    EXPECT_EQ(ended(), 1u);
    frame_->OnRegisterWnd(WPARAM(view.Handle()), 0);
}

// B's search runs; Explorer asks for A's, which cancels B's and waits for its end; the remote
// control's search of C waits too. A is deleted before its search starts: when the cancel's end
// comes, or after the replayed request was posted and before it runs. C's search starts all the
// same, once the replay has come to nothing.
TEST_F(FrameTargets, ASearchWaitingBehindACancelledOneStartsWhenTheReplayStartsNone)
{
    const struct {
        const char* name;
        bool deletedBeforeTheReport;
    } kCases[] = {{"the replayed device is gone at the cancel's end", true},
                  {"the replayed search's command is dropped", false}};
    CDeviceStates& states = frame_->Stack()->States();
    const UINT cancelled = regmsg::Number(regmsg::Id::WM_SDP_QUERY_CANCELED);
    AddDevice(kDeviceC, L"Laptop");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        a_ = AddDevice(kDeviceA, L"Phone");
        sim.ClearRequests();
        sim.AnswerWithStatus(SDP_QUERY, BT_STATUS_PENDING, 1);
        FromExplorer(MWCMD_DISCOVER_SERVICES, kDeviceB);
        ASSERT_TRUE(frametest::PumpUntil([&] { return Requests(SDP_QUERY) == 1; }));
        ASSERT_TRUE(states.SearchesServicesOf(kDeviceB));
        FromExplorer(MWCMD_DISCOVER_SERVICES, kDeviceA);
        ASSERT_EQ(states.SdpState(), SDPSTATE_CANCELLING);
        frame_->Stack()->Flow().Discovery().SearchServicesWhenFree(kDeviceC);
        ASSERT_EQ(states.SdpState(), SDPSTATE_CANCELLING) << "C's search waits";

        if (c.deletedBeforeTheReport)
            doc_->RemoveDevice(a_);
        // the stack's report of the cancel; a replayed request's command is only posted
        frame_->SendMessage(cancelled, 0, 0);
        if (!c.deletedBeforeTheReport)
            doc_->RemoveDevice(a_);
        a_ = nullptr;
        PumpPending();
        EXPECT_TRUE(states.SearchesServicesOf(kDeviceC));
        ASSERT_TRUE(frametest::PumpUntil([&] { return states.SdpState() == SDPSTATE_READY; }));
    }
}

} // namespace

namespace {

// The device menu is opened on A; while it is open a command of another program (the voice
// agent's, another window's) highlights B. Delete chosen in A's menu deletes A, the menu's own
// device, and leaves B.
TEST_F(FrameTargets, TheDeviceMenuActsOnItsOwnDeviceWhatEverIsSelectedMeanwhile)
{
    tree_->ShowDevice(a_);
    ASSERT_EQ(Highlighted(), a_);
    SetViewMenuTracker([&](HMENU) {
        tree_->ShowDevice(b_);
        return UINT(ID_DEVICE_DELETE);
    });
    TrackViewMenu(BuildDeviceMenu(a_), MenuTarget(*a_));
    SetViewMenuTracker(nullptr);
    ASSERT_TRUE(frametest::PumpUntil([&] { return doc_->FindDevice(kDeviceA) == nullptr; }));
    a_ = nullptr;
    EXPECT_EQ(doc_->FindDevice(kDeviceB), b_);
}

// Two Explorer windows: the second one asks for a service search, a discovery, a device the
// frame does not know, a search of a device gone and a picture sent to a device whose imaging
// service went while the link came up. Each answer goes to the window that asked, not to the
// first one registered, which keeps its own state.
TEST_F(FrameTargets, EachAnswerGoesToTheViewThatAsked)
{
    testing_support::RecorderWindow first{nullptr, L"qxframe targets first view"};
    testing_support::RecorderWindow second{nullptr, L"qxframe targets second view"};
    for (auto* view : {&first, &second}) {
        view->KeepCopyData();
        frame_->OnRegisterWnd(WPARAM(view->Handle()), REGWND_SHELL_VIEW);
    }
    if (CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage())
        general->m_bDiscoveryReminder = FALSE;
    const _BD_ADDR kUnknown{{0x09, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
    CDeviceStates& states = frame_->Stack()->States();
    // the phone's imaging service, and a picture to send it
    auto* imaging = new CService(0x111A, L"", L"Imaging", kDeviceA);
    a_->AddService(imaging);
    const std::filesystem::path picture =
        std::filesystem::temp_directory_path() / ("qxframe-targets-" + std::to_string(GetCurrentProcessId()) + ".jpg");
    std::ofstream(picture, std::ios::binary) << std::string(100, 'x');
    picture_ = picture.wstring();
    // the library and the file go back as they were, also after a failed assertion
    struct Restore {
        const qxroles::ImagingLibrary* bound;
        std::filesystem::path picture;
        ~Restore()
        {
            qxroles::SetImagingLibrary(bound);
            std::error_code ignored;
            std::filesystem::remove(picture, ignored);
        }
    } restore{qxroles::BoundImagingLibrary(), picture};
    qxroles::SetImagingLibrary(&kPendingImaging);
    const struct {
        const char* name;
        uint32_t code;
        const _BD_ADDR* address;
        uint32_t answer;
        uint16_t serviceClass;
        // what the stack reports once the command has run
        std::function<void()> then;
    } kCases[] = {
        {"service search", MWCMD_DISCOVER_SERVICES, &kDeviceB, SHELLSTATUS_SERVICE_SEARCH_ENDED, 0, {}},
        {"discovery", MWCMD_DISCOVER_DEVICES, &kDeviceA, SHELLSTATUS_DISCOVERY_ENDED, 0, {}},
        {"name of an unknown device", MWCMD_DISCOVER_NAMES, &kUnknown, SHELLSTATUS_UNKNOWN_DEVICE, 0, {}},
        {"service search of a device gone", MWCMD_DISCOVER_SERVICES, &kUnknown, SHELLSTATUS_DEVICE_GONE, 0, {}},
        {"picture to a device without its imaging service", MWCMD_SEND_IMAGE, &kDeviceA,
         SHELLSTATUS_NO_IMAGING_SERVICE, 0x111A,
         [&] {
             // a refresh of the phone's services lost the imaging service while the link came up
             imaging->m_wServiceClass = 0x1105;
             ImagingConnection(0);
             ImagingConnection(3);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t before = Heard(second, c.answer);
        const size_t firstBefore = Heard(first, c.answer);
        FromExplorer(c.code, *c.address, HWND(second.Handle()), c.serviceClass);
        if (c.then)
            c.then();
        ASSERT_TRUE(frametest::PumpUntil([&] {
            return Heard(second, c.answer) > before && states.GapState() == GAPSTATE_READY &&
                   states.SdpState() == SDPSTATE_READY;
        }));
        PumpPending();
        EXPECT_EQ(Heard(second, c.answer), before + 1);
        EXPECT_EQ(Heard(first, c.answer), firstBefore) << "the first window asked nothing";
    }
    for (auto* view : {&first, &second})
        frame_->OnRegisterWnd(WPARAM(view->Handle()), 0);
}

// Three Explorer windows: the first view's search of B runs; the second view asks for A's, which
// cancels B's and is kept for its end; the third asks for C's, which takes the kept one's place
// (the second view hears its request ended). B's search ends, by the cancel's report or complete
// (the library takes no cancel once its search has finished): the first view hears its search
// ended, and C's search runs for the third view, which hears what it found and its end.
TEST_F(FrameTargets, AKeptSearchRunsForItsOwnViewWhenTheCancelledSearchEnds)
{
    const struct {
        const char* name;
        regmsg::Id end;
    } kCases[] = {{"the cancel's report", regmsg::Id::WM_SDP_QUERY_CANCELED},
                  {"completed before the cancel took", regmsg::Id::WM_SDP_QUERY_COMPLETE}};
    testing_support::RecorderWindow first{nullptr, L"qxframe kept first view"};
    testing_support::RecorderWindow second{nullptr, L"qxframe kept second view"};
    testing_support::RecorderWindow third{nullptr, L"qxframe kept third view"};
    for (auto* view : {&first, &second, &third}) {
        view->KeepCopyData();
        frame_->OnRegisterWnd(WPARAM(view->Handle()), REGWND_SHELL_VIEW);
    }
    AddDevice(kDeviceC, L"Laptop");
    CDeviceStates& states = frame_->Stack()->States();
    const auto ended = SHELLSTATUS_SERVICE_SEARCH_ENDED;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t firstEnded = Heard(first, ended), secondEnded = Heard(second, ended);
        const size_t thirdEnded = Heard(third, ended), firstFound = Heard(first, SHELLSTATUS_SERVICE_FOUND);
        sim.ClearRequests();
        sim.AnswerWithStatus(SDP_QUERY, BT_STATUS_PENDING, 1);
        FromExplorer(MWCMD_DISCOVER_SERVICES, kDeviceB, HWND(first.Handle()));
        ASSERT_TRUE(frametest::PumpUntil([&] { return Requests(SDP_QUERY) == 1; }));
        FromExplorer(MWCMD_DISCOVER_SERVICES, kDeviceA, HWND(second.Handle()));
        ASSERT_EQ(states.SdpState(), SDPSTATE_CANCELLING);
        FromExplorer(MWCMD_DISCOVER_SERVICES, kDeviceC, HWND(third.Handle()));
        EXPECT_EQ(states.SdpState(), SDPSTATE_CANCELLING) << "B's cancel is still under way";
        EXPECT_EQ(Heard(second, ended), secondEnded + 1) << "a replaced request is answered";

        frame_->SendMessage(regmsg::Number(c.end), 0, 0);
        ASSERT_TRUE(frametest::PumpUntil(
            [&] { return Heard(third, ended) > thirdEnded && states.SdpState() == SDPSTATE_READY; }));
        PumpPending();
        EXPECT_EQ(Heard(first, ended), firstEnded + 1);
        EXPECT_EQ(Heard(second, ended), secondEnded + 1);
        EXPECT_EQ(Heard(third, ended), thirdEnded + 1);
        EXPECT_EQ(Heard(first, SHELLSTATUS_SERVICE_FOUND), firstFound) << "C's services are the third view's";
    }
    for (auto* view : {&first, &second, &third})
        frame_->OnRegisterWnd(WPARAM(view->Handle()), 0);
}

// The first view's search of B runs; the second view asks for A's, which cancels B's and is kept
// for its end. The first view's cancel of A is refused (the request is the second view's); the
// second view's cancel of A drops its request and tells it the search ended, leaving B's cancel
// as it was. B's end runs no search of A.
TEST_F(FrameTargets, AViewsCancelOfItsKeptSearchDropsIt)
{
    testing_support::RecorderWindow first{nullptr, L"qxframe drop first view"};
    testing_support::RecorderWindow second{nullptr, L"qxframe drop second view"};
    for (auto* view : {&first, &second}) {
        view->KeepCopyData();
        frame_->OnRegisterWnd(WPARAM(view->Handle()), REGWND_SHELL_VIEW);
    }
    CDeviceStates& states = frame_->Stack()->States();
    const auto ended = SHELLSTATUS_SERVICE_SEARCH_ENDED;
    sim.AnswerWithStatus(SDP_QUERY, BT_STATUS_PENDING, 1);
    FromExplorer(MWCMD_DISCOVER_SERVICES, kDeviceB, HWND(first.Handle()));
    ASSERT_TRUE(frametest::PumpUntil([&] { return Requests(SDP_QUERY) == 1; }));
    FromExplorer(MWCMD_DISCOVER_SERVICES, kDeviceA, HWND(second.Handle()));
    ASSERT_EQ(states.SdpState(), SDPSTATE_CANCELLING);
    const size_t cancels = Requests(SDP_QUERY_CANCEL);

    FromExplorer(MWCMD_CANCEL_SERVICE_DISCOVERY, kDeviceA, HWND(first.Handle()));
    EXPECT_EQ(Heard(first, ended), 0u) << "another view's request is not the first view's to cancel";
    EXPECT_EQ(Heard(second, ended), 0u);
    EXPECT_NE(frame_->m_pPendingSdpRequest, nullptr);
    FromExplorer(MWCMD_CANCEL_SERVICE_DISCOVERY, kDeviceA, HWND(second.Handle()));
    EXPECT_EQ(Heard(second, ended), 1u) << "its own kept request is dropped and answered";
    EXPECT_EQ(frame_->m_pPendingSdpRequest, nullptr);
    EXPECT_EQ(Heard(first, ended), 0u);
    EXPECT_EQ(states.SdpState(), SDPSTATE_CANCELLING) << "B's cancel goes on as it was";
    EXPECT_EQ(Requests(SDP_QUERY_CANCEL), cancels);

    frame_->SendMessage(regmsg::Number(regmsg::Id::WM_SDP_QUERY_CANCELED), 0, 0);
    ASSERT_TRUE(frametest::PumpUntil([&] { return Heard(first, ended) == 1 && states.SdpState() == SDPSTATE_READY; }));
    PumpPending();
    EXPECT_EQ(Requests(SDP_QUERY), 1u) << "no search of A runs for nobody";
    EXPECT_EQ(Heard(second, ended), 1u);
    for (auto* view : {&first, &second})
        frame_->OnRegisterWnd(WPARAM(view->Handle()), 0);
}

// The first view's search of B ends; while the first view is told so, the second view asks for
// A's search. A's search runs and the second view hears its end: it is neither kept for a
// search that has ended nor refused as one under way.
TEST_F(FrameTargets, ASearchAskedWhileAnotherSearchsEndIsToldRuns)
{
    testing_support::RecorderWindow first{nullptr, L"qxframe told first view"};
    testing_support::RecorderWindow second{nullptr, L"qxframe told second view"};
    const HWND frameWindow = frame_->m_hWnd;
    std::atomic<bool> armed{true};
    first.SetAnswer([&](const testing_support::RecordedMessage& m, intptr_t*) {
        if (m.lParam == MWNOTIFY_STATUS && m.bytes.size() >= 4 &&
            bytes::ReadLE32(m.bytes.data()) == SHELLSTATUS_SERVICE_SEARCH_ENDED && armed.exchange(false))
            SendDeviceCommand(frameWindow, MWCMD_DISCOVER_SERVICES, kDeviceA, HWND(second.Handle()));
        return false;
    });
    for (auto* view : {&first, &second}) {
        view->KeepCopyData();
        frame_->OnRegisterWnd(WPARAM(view->Handle()), REGWND_SHELL_VIEW);
    }
    CDeviceStates& states = frame_->Stack()->States();
    FromExplorer(MWCMD_DISCOVER_SERVICES, kDeviceB, HWND(first.Handle()));
    ASSERT_TRUE(frametest::PumpUntil([&] {
        return Heard(second, SHELLSTATUS_SERVICE_SEARCH_ENDED) == 1 && states.SdpState() == SDPSTATE_READY;
    }));
    EXPECT_FALSE(armed.load());
    EXPECT_EQ(Heard(first, SHELLSTATUS_SERVICE_SEARCH_ENDED), 1u);
    for (auto* view : {&first, &second})
        frame_->OnRegisterWnd(WPARAM(view->Handle()), 0);
}

// The second view asks for a discovery: the devices and names it finds are told to it, as its
// end is, and the first view, which asked nothing, hears none of it (told "found", it would hold
// its folder's refresh until an end it never hears).
TEST_F(FrameTargets, ADiscoverysFindingsGoToTheViewThatAskedForIt)
{
    testing_support::RecorderWindow first{nullptr, L"qxframe findings first view"};
    testing_support::RecorderWindow second{nullptr, L"qxframe findings second view"};
    for (auto* view : {&first, &second}) {
        view->KeepCopyData();
        frame_->OnRegisterWnd(WPARAM(view->Handle()), REGWND_SHELL_VIEW);
    }
    if (CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage())
        general->m_bDiscoveryReminder = FALSE;
    CDeviceStates& states = frame_->Stack()->States();
    FromExplorer(MWCMD_DISCOVER_DEVICES, kDeviceA, HWND(second.Handle()));
    ASSERT_TRUE(frametest::PumpUntil([&] {
        return Heard(second, SHELLSTATUS_DISCOVERY_ENDED) == 1 && states.GapState() == GAPSTATE_READY;
    }));
    PumpPending();
    EXPECT_GT(Heard(second, SHELLSTATUS_DEVICE_FOUND), 0u);
    for (const uint32_t status : {SHELLSTATUS_DEVICE_FOUND, SHELLSTATUS_NAME_RESOLVED, SHELLSTATUS_DISCOVERY_ENDED}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(Heard(first, status), 0u);
    }
    for (auto* view : {&first, &second})
        frame_->OnRegisterWnd(WPARAM(view->Handle()), 0);
}

// The first view's file-transfer request names a device the frame does not know. While the
// snapshot that goes before that answer is sent to the first view, the second view's request
// arrives and is taken. Each view hears "unknown device" for its own request, once.
TEST_F(FrameTargets, AFileTransferRequestsAnswerGoesToItsViewWhenAnotherArrivesMeanwhile)
{
    const _BD_ADDR kUnknown{{0x09, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
    testing_support::RecorderWindow first{nullptr, L"qxframe transfer first view"};
    testing_support::RecorderWindow second{nullptr, L"qxframe transfer second view"};
    const HWND frameWindow = frame_->m_hWnd;
    std::atomic<bool> armed{false};
    first.SetAnswer([&](const testing_support::RecordedMessage& m, intptr_t*) {
        if (m.lParam == MWNOTIFY_DEVICE_SNAPSHOT && armed.exchange(false))
            SendListingRequest(frameWindow, kUnknown, HWND(second.Handle()));
        return false;
    });
    for (auto* view : {&first, &second}) {
        view->KeepCopyData();
        frame_->OnRegisterWnd(WPARAM(view->Handle()), REGWND_SHELL_VIEW);
    }
    // a found device's snapshot waits (the test's clock stands still): it goes before the answer
    frame_->DeferDeviceSnapshot();
    armed = true;
    SendListingRequest(frame_->m_hWnd, kUnknown, HWND(first.Handle()));
    ASSERT_TRUE(frametest::PumpUntil([&] { return Heard(second, SHELLSTATUS_UNKNOWN_DEVICE) >= 1; }));
    PumpPending();
    EXPECT_FALSE(armed.load());
    EXPECT_EQ(Heard(first, SHELLSTATUS_UNKNOWN_DEVICE), 1u);
    EXPECT_EQ(Heard(second, SHELLSTATUS_UNKNOWN_DEVICE), 1u);
    for (auto* view : {&first, &second})
        frame_->OnRegisterWnd(WPARAM(view->Handle()), 0);
}

} // namespace
