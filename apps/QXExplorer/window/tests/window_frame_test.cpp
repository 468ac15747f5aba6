// The main frame in process answering other processes' windows: WM_COPYDATA commands and the
// commands they post, the registration of shell views and voice-agent windows, the status codes
// and snapshots sent back, "DataMap", the add-in's requests, the busy-service wait on the clock
// seam and the popup requests.
#include "access_dlg.h"
#include "device_view_dlg.h"
#include "filetransfer/ft_dialogs.h"
#include "filetransfer/ft_profile.h"
#include "objectpush/op_profile.h"
#include "objectpush/op_types.h"
#include "filetransfer/ft_types.h"
#include "frame_calls.h"
#include "frame_in_process.h"
#include "frame_stack.h"
#include "qx_service_list_view.h"
#include "qx_views.h"
#include "bt_records.h"
#include "main_window_records.h"
#include "profile_host_adapter.h"
#include "ftp_resource_ids.h"
#include "qx_resource_ids.h"
#include "qx_settings.h"
#include "registered_messages.h"
#include "roles/owner_messages.h"
#include "roles/sync_glue.h"
#include "transfers/sync_frame.h"
#include "seams/clock.h"
#include "seams/audio_devices.h"
#include "seams/prompt.h"
#include "remote_device_properties_dlg.h"
#include "service_properties_dlg.h"
#include "shell_ids.h"
#include "support/family_test.h"
#include "roles/profile_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <thread>
#include <string>
#include <vector>

CWinApp theTestApp(L"QXWindowTests");

namespace {

std::vector<std::string> g_log;

std::string Hex(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", unsigned(value));
    return text;
}

// The frame with the commands it posts to itself recorded; the handlers this area has run too.
class CCommandFrame : public CMainFrame {
    DECLARE_DYNCREATE(CCommandFrame)
public:
    // each command logs the device it runs for (its own, else the one selected), the service
    // selected and its file
    static inline bool logTargets = false;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        const UINT id = LOWORD(wParam);
        if (id >= 32770 && id <= 33010 && id != ID_TRAY_EXIT)
            g_log.push_back("cmd " + std::to_string(id) + (lParam == LPARAM(GetSafeHwnd()) ? " self" : ""));
        if (logTargets) {
            // a queued command carries its device; "Send To" selects it only once its push started
            const qxwindow::DeviceCommand* own = RunningCommandTarget();
            CQXExplorerDoc* doc = GetActiveDoc();
            CDevice* device = own && doc ? doc->FindDevice(own->address) : GetSelectedDevice();
            CService* service = SelectedService();
            const std::wstring path = RunningCommandPath();
            g_log.push_back("target " + std::string(device ? CStringA(device->m_strDisplayName) : CStringA("-")) + "/" +
                            std::to_string(service ? service->m_wServiceClass : 0) +
                            (path.empty() ? std::string() : " " + std::string(CStringA(path.c_str()))));
        }
        return CMainFrame::OnCommand(wParam, lParam);
    }
    afx_msg LRESULT OnPopup(WPARAM wParam, LPARAM lParam)
    {
        const auto popup = qxroles::ClaimPosted<PopupRequest>(uintptr_t(lParam));
        g_log.push_back(popup ? "popup " + Hex(int(wParam)) + " " + std::string(CStringA(popup->value.title)) + "/" +
                                    std::string(CStringA(popup->value.text))
                              : std::string("popup without payload"));
        return 0;
    }
    // a test's other thread has the frame tell its listeners a state (on the GUI thread)
    afx_msg LRESULT OnNotifyState(WPARAM state, LPARAM)
    {
        int value = int(state);
        NotifyListeners(&value);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
const UINT WM_TEST_NOTIFY_STATE = WM_APP + 0x31;
IMPLEMENT_DYNCREATE(CCommandFrame, CMainFrame)
BEGIN_MESSAGE_MAP(CCommandFrame, CMainFrame)
    ON_REGISTERED_MESSAGE(QXWM_APP_DOPOPUP_NOTIFICATION, &CCommandFrame::OnPopup)
    ON_MESSAGE(WM_TEST_NOTIFY_STATE, &CCommandFrame::OnNotifyState)
END_MESSAGE_MAP()

using frametest::DialogDriver;
using frametest::PumpPending;

// The last device snapshot a listener received, byte for byte.
std::vector<uint8_t> g_lastSnapshot;

// In the last snapshot: the device at `address` as its connected byte and the in-use byte of its
// service of `serviceClass`, "-" for what the snapshot lacks.
std::string SnapshotState(const _BD_ADDR& address, uint16_t serviceClass)
{
    const std::vector<uint8_t>& d = g_lastSnapshot;
    for (size_t at = 0; d.size() - at >= sizeof(DeviceSnapshotRecord);) {
        const uint8_t* device = d.data() + at;
        const uint32_t services = bytes::ReadLE32(device + DeviceSnapshotRecord::kServiceCount);
        at += sizeof(DeviceSnapshotRecord);
        if (std::memcmp(device + DeviceSnapshotRecord::kAddress, address.addr, 6) != 0) {
            at += size_t(services) * sizeof(ServiceSnapshotRecord);
            continue;
        }
        std::string state = "connected=" + std::to_string(device[DeviceSnapshotRecord::kConnected]) + " inuse=-";
        for (uint32_t i = 0; i < services && d.size() - at >= sizeof(ServiceSnapshotRecord);
             ++i, at += sizeof(ServiceSnapshotRecord))
            if (bytes::ReadLE16(d.data() + at + ServiceSnapshotRecord::kServiceClass) == serviceClass)
                state.back() = char('0' + d[at + ServiceSnapshotRecord::kInUse]);
        return state;
    }
    return "-";
}

// What a listener does on each WM_COPYDATA before it decodes it, when set.
std::function<void()> g_onCopyData;

// A window of "another process": what the main window sends it, decoded as the client does.
LRESULT CALLBACK ListenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COPYDATA)
        return DefWindowProcW(window, message, wParam, lParam);
    if (g_onCopyData)
        g_onCopyData();
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const auto* data = static_cast<const uint8_t*>(cds->lpData);
    wchar_t title[32] = {};
    GetWindowTextW(window, title, 32);
    std::string line = std::string(CStringA(title)) + " " + std::to_string(cds->dwData) + ":";
    if (cds->dwData == MWNOTIFY_DEVICE_SNAPSHOT)
        g_lastSnapshot.assign(data, data + cds->cbData);
    if (cds->dwData == MWNOTIFY_STATUS || cds->dwData == MWNOTIFY_DEVICE_SNAPSHOT) {
        if (cds->dwData == MWNOTIFY_DEVICE_SNAPSHOT)
            line += std::to_string(cds->cbData);
        else
            for (DWORD i = 0; i + 4 <= cds->cbData && i < 12; i += 4)
                line += " " + std::to_string(int32_t(bytes::ReadLE32(data + i)));
        if (cds->cbData == 20)
            line += " " + Hex(data[12]) + Hex(data[17]);
    } else {
        line += std::to_string(cds->cbData);
    }
    g_log.push_back(line);
    return TRUE;
}

HWND CreateListener(const wchar_t* name)
{
    static const ATOM atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ListenerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QxWindowTestListener";
        return RegisterClassW(&wc);
    }();
    (void)atom;
    return CreateWindowW(L"QxWindowTestListener", name, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

const _BD_ADDR kPhone = {{0x55, 0x44, 0x33, 0x22, 0x11, 0x00}};
const _BD_ADDR kHeadset = {{0x66, 0x44, 0x33, 0x22, 0x11, 0x00}};
const _BD_ADDR kNobody = {{0x77, 0x44, 0x33, 0x22, 0x11, 0x00}};

std::vector<uint8_t> DeviceRecord(const _BD_ADDR& address, uint16_t serviceClass, const std::wstring& text = L"")
{
    DeviceCommandRecord r;
    r.clear();
    std::memcpy(r.at(DeviceCommandRecord::kAddress), address.addr, 6);
    r.setU16(DeviceCommandRecord::kServiceClass, serviceClass);
    mainwnd::WriteTextField(r.at(DeviceCommandRecord::kText), DeviceCommandRecord::kTextUnits, text);
    return std::vector<uint8_t>(r.raw, r.raw + sizeof r.raw);
}

std::vector<uint8_t> SendToRequest(const _BD_ADDR& address, const std::wstring& path)
{
    SendToDeviceRequest send;
    send.clear();
    std::memcpy(send.at(SendToDeviceRequest::kAddress), address.addr, 6);
    mainwnd::WriteTextField(send.at(SendToDeviceRequest::kPath), SendToDeviceRequest::kPathUnits, path);
    return std::vector<uint8_t>(send.raw, send.raw + sizeof send.raw);
}

std::vector<uint8_t> AddinKind(uint8_t kind)
{
    std::vector<uint8_t> r(sizeof(AddinRequest), 0);
    r[AddinRequest::kRequest] = kind;
    return r;
}

// The frame in process with its calls recorded; `Base` is the plain test or the simulated stack.
template <class Base>
class WindowFrameOn : public Base {
protected:
    using Base::Base;
    void SetUp() override
    {
        Base::SetUp();
        g_log.clear();
        seams::SetClock(&clock_);
        frametest::OfferAllServices();
        FrameCalls calls;
        calls.enableGlobalHandlerUnregister = [] { return int32_t(0); };
        calls.isGlobalHandlerUnregisterEnabled = [] { return int32_t(1); };
        calls.sendHciCommand = [](uint16_t opcode, const uint8_t* parms, uint8_t length) {
            g_log.push_back("hci " + Hex(opcode) + (length ? " " + Hex(parms[0]) : std::string()));
            return BtStatus(0);
        };
        calls.checkRadioFeature = [this](uint8_t feature) { return uint32_t(feature == 51 && simplePairing_); };
        calls.setBondingMode = [](uint8_t mode) { g_log.push_back("bonding " + std::to_string(mode)); };
        calls.setAuthRequirements = [](uint8_t r) { g_log.push_back("auth " + std::to_string(r)); };
        calls.securityMode3 = [](bool on, uint32_t encryption) {
            g_log.push_back(std::string("mode 3 ") + (on ? "on " + std::to_string(encryption) : "off"));
        };
        calls.createInquiryTimer = [](HWND, uint32_t period) {
            g_log.push_back("timer every " + std::to_string(period));
            return HANDLE(uintptr_t(0x7100));
        };
        calls.changeInquiryTimer = [](HANDLE, uint32_t period) {
            g_log.push_back("timer now every " + std::to_string(period));
            return true;
        };
        calls.deleteInquiryTimer = [](HANDLE) {
            g_log.push_back("timer deleted");
            return true;
        };
        calls.switchProfileServer = [](int type, bool on) {
            g_log.push_back("server " + std::to_string(type) + (on ? " on" : " off"));
        };
        calls.chooseDevice = [this](HWND owner, _BD_ADDR& address) {
            g_log.push_back(std::string("chooser ") + (owner == nullptr ? "unowned" : owner == addinWindow_ ? "add-in" : "?"));
            address = kPhone;
            return true;
        };
        calls.startClientSync = [](const _BD_ADDR& a, uint32_t itemTypes) {
            g_log.push_back("sync " + Hex(a.addr[0]) + " types " + std::to_string(itemTypes));
        };
        calls.pushContact = LogPush;
        calls.playerMetadata = [](const uint8_t*, size_t size) { g_log.push_back("metadata " + std::to_string(size)); };
        calls.shellExecute = [](HWND, const wchar_t* verb, const wchar_t* file, const wchar_t*, int show) {
            const std::wstring path = file;
            g_log.push_back("shell " + std::string(CStringA(verb)) + " " +
                            std::string(CStringA(path.substr(path.find_last_of(L'\\') + 1).c_str())) + " " +
                            std::to_string(show));
            return HINSTANCE(42);
        };
        calls.setGatewayIndicator = [](uint32_t indicator, uint32_t value) {
            g_log.push_back("indicator " + std::to_string(indicator) + "=" + std::to_string(value));
        };
        calls.disconnectGatewayAudio = [] { g_log.push_back("audio off"); };
        SetFrameCalls(calls);
        seams::SetPromptScript([this](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
            if (request.kind == seams::PromptKind::Dialog) {
                g_log.push_back("dialog " + std::to_string(request.templateId));
                answer = dialogAnswer_;
                return true;
            }
            g_log.push_back("box " + std::string(CStringA(request.text.c_str())));
            answer.result = IDOK;
            return true;
        });

        ASSERT_NO_FATAL_FAILURE(frametest::ForgetArchive());
        ASSERT_NO_FATAL_FAILURE(frametest::OpenFrame(theTestApp, RUNTIME_CLASS(CCommandFrame), tpl_, frame_, hwnd_));
        doc_ = GetActiveDoc();
        ASSERT_NE(doc_, nullptr);
        QXSettings().SetDeviceFilter(1);
        auto* phone = new CDevice(kPhone, L"Phone");
        phone->m_dwClassOfDevice = 0x5A020C;
        phone->m_dwFlags = DEVFLAG_TRUST_VALID | DEVFLAG_TRUSTED;
        phone->AddService(new CService(0x110C, L"AV Target", L"Player", kPhone));
        phone->AddService(new CService(0x110E, L"AV Controller", L"Remote", kPhone));
        push_ = new CService(0x1106, L"File Transfer", L"FTP", kPhone);
        phone->AddService(push_);
        doc_->AddDevice(phone);
        auto* headset = new CDevice(kHeadset, L"Headset");
        headset->m_dwClassOfDevice = 0x240404;
        headset->m_dwFlags = DEVFLAG_TRUST_VALID | DEVFLAG_TRUSTED;
        headset->AddService(new CService(0x1108, L"Headset", L"HS", kHeadset));
        doc_->AddDevice(headset);
        shell_ = CreateListener(L"shell");
        voice_ = CreateListener(L"voice");
        audio_ = CreateListener(L"audio");
        frame_->SendMessage(regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND), WPARAM(voice_), REGWND_VOICE_AGENT);
        frame_->SendMessage(regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND), WPARAM(audio_), REGWND_VOICE_AGENT_AUDIO);
        frame_->SendMessage(regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND), WPARAM(shell_), REGWND_SHELL_VIEW);
        PumpPending();
        g_log.clear();
    }
    void TearDown() override
    {
        if (frame_ && IsWindow(hwnd_))
            frame_->m_pSync = nullptr;
        frametest::CloseFrame(frame_, hwnd_);
        for (HWND w : {shell_, voice_, audio_, addinWindow_})
            if (w)
                DestroyWindow(w);
        seams::ClearPromptScript();
        ResetFrameCalls();
        frametest::ReadServicesFromRegistry();
        seams::SetClock(nullptr);
        Base::TearDown();
    }

    // The frame's calls with the real device chooser; the pushes it leads to are logged.
    void UseTheRealChooser()
    {
        ResetFrameCalls();
        FrameCalls calls;
        calls.enableGlobalHandlerUnregister = [] { return int32_t(0); };
        calls.isGlobalHandlerUnregisterEnabled = [] { return int32_t(1); };
        calls.pushContact = LogPush;
        SetFrameCalls(calls);
    }
    // The object push's stand-in: the push of an entry to the device its chooser gives is logged.
    static void LogPush(const std::string& id, const std::function<bool(_BD_ADDR&)>& choose)
    {
        _BD_ADDR a{};
        if (choose(a))
            g_log.push_back("push " + Hex(a.addr[0]) + " " + id);
    }
    // The add-in's request to push the entry of that id.
    static std::vector<uint8_t> AddinEntry(const char (&id)[5])
    {
        AddinRequest request;
        request.clear();
        std::memcpy(request.at(AddinRequest::kEntryId), id, 4);
        return std::vector<uint8_t>(request.raw, request.raw + sizeof request.raw);
    }
    // Sends a WM_COPYDATA as another process does and runs what it posted.
    std::vector<std::string> Send(uint32_t code, const std::vector<uint8_t>& payload)
    {
        g_log.clear();
        COPYDATASTRUCT cds = {};
        cds.dwData = code;
        cds.cbData = DWORD(payload.size());
        cds.lpData = payload.empty() ? nullptr : const_cast<uint8_t*>(payload.data());
        EXPECT_EQ(frame_->SendMessage(WM_COPYDATA, 0, LPARAM(&cds)), TRUE);
        PumpPending();
        return std::exchange(g_log, {});
    }

    // Sends each WM_COPYDATA before any posted command runs, then runs them: the device, service
    // and file each command ran for, in turn.
    std::vector<std::string> TargetsOfQueued(uint32_t code, std::initializer_list<const std::vector<uint8_t>*> payloads)
    {
        CCommandFrame::logTargets = true;
        g_log.clear();
        for (const auto* payload : payloads) {
            COPYDATASTRUCT cds{code, DWORD(payload->size()), const_cast<uint8_t*>(payload->data())};
            frame_->SendMessage(WM_COPYDATA, 0, LPARAM(&cds));
        }
        PumpPending();
        CCommandFrame::logTargets = false;
        std::vector<std::string> targets;
        for (const std::string& line : g_log)
            if (line.rfind("target", 0) == 0)
                targets.push_back(line);
        return targets;
    }

    seams::ManualClock clock_;
    seams::PromptAnswer dialogAnswer_;
    bool simplePairing_ = true;
    std::unique_ptr<CSingleDocTemplate> tpl_;
    CMainFrame* frame_ = nullptr;
    HWND hwnd_ = nullptr;
    CQXExplorerDoc* doc_ = nullptr;
    CService* push_ = nullptr;
    HWND shell_ = nullptr;
    HWND voice_ = nullptr;
    HWND audio_ = nullptr;
    HWND addinWindow_ = nullptr;
};
using WindowFrame = WindowFrameOn<testing::Test>;

using Log = std::vector<std::string>;

class SyncSession : public IQXSyncSession {
public:
    void SetCancelFlag() override {}
    void ForceDisconnect() override {}
    bool SetCancelFlagOf(int) override { return true; }
    void ForceDisconnectOf(int) override {}
    void SetRemoteAddress(const _BD_ADDR&) override {}
    bool ClientRequest(uint32_t) override { return true; }
    int TakeRefusedItems() override { return 0; }
    int ClientOutcome() override { return 0; }
};

TEST_F(WindowFrame, CommandTable)
{
    SyncSession sync;
    const std::vector<uint8_t> none;
    const struct {
        const char* name;
        int32_t gapState;  // -1 leaves it
        bool syncing;
        uint32_t code;
        std::vector<uint8_t> payload;
        Log want;
    } kCases[] = {
        {"code 1 idle", -1, false, 1, none, {}},
        {"code 24 idle", -1, false, 24, none, {}},
        {"code 1 while inquiring", GAPSTATE_INQUIRY, false, 1, none, {"cmd 32846"}},
        // no name pass runs (none ran since start-up either): the discovery is over
        {"code 24 while naming", GAPSTATE_NAME_DISCOVERY, false, 24, none, {"cmd 33001", "shell 2: 3"}},
        {"code 0 for the voice agent", GAPSTATE_READY, false, 0, DeviceRecord(kNobody, 0xFFFF),
         {"cmd 32820", "popup C3A40000 /"}},
        // the voice agent's discovery of code 0 is still open: ended, it is told to the first view
        {"code 7 cancels the inquiry first", GAPSTATE_INQUIRY, false, 7, DeviceRecord(kPhone, 0),
         {"cmd 32846", "shell 2: 3", "cmd 32814", "popup C3A70000 /"}},
        {"code 17 while syncing", GAPSTATE_READY, true, 17, DeviceRecord(kNobody, 0),
         {"box A synchronisation is running. Please wait until it ends."}},
        {"code 17 of an unknown device", -1, false, 17, DeviceRecord(kNobody, 0), {"shell 2: 9", "voice 2: 9 1 0"}},
        // no service of that device is named: the user is told, nothing is asked
        {"code 17 without a service", -1, false, 17, DeviceRecord(kPhone, 0),
         {"cmd 32878", "box The synchronisation could not connect to the device."}},
        {"code 9 with the window", -1, false, 9, DeviceRecord(kPhone, 0x1105), {"cmd 32798 self"}},
        // no search runs: the cancel ends nothing and shows nothing
        {"code 3", -1, false, 3, DeviceRecord(kPhone, 0), {"shell 2: 4", "voice 2: 4 1 0", "cmd 32849"}},
        {"code 14 at once", -1, false, 14, DeviceRecord(kPhone, 0), {"cmd 32816"}},
        {"code 20", -1, false, 20, none, {"cmd 32883"}},
        {"code 2 of an unknown device", -1, false, 2, DeviceRecord(kNobody, 0),
         {"shell 2: 9", "voice 2: 9 1 0", "box Bluetooth device doesn't exists now!", "shell 2: 18", "voice 2: 18 1 0"}},
        {"code 4 short by a byte", -1, false, 4, std::vector<uint8_t>(207, 0), {}},
        {"code 4 without payload", -1, false, 4, none, {}},
        {"code 25", -1, false, 25, std::vector<uint8_t>(1712, 1), {"metadata 1712"}},
        {"unknown code", -1, false, 26, DeviceRecord(kPhone, 0), {}},
        {"add-in request 2", -1, false, 636, AddinKind(2), {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.gapState >= 0)
            frame_->Stack()->States().EnterGapState(c.gapState, nullptr, 0);
        frame_->m_pSync = c.syncing ? &sync : nullptr;
        frame_->m_bSyncRunning = c.syncing;
        EXPECT_EQ(Send(c.code, c.payload), c.want);
        frame_->Stack()->States().EnterGapState(GAPSTATE_READY, nullptr, 0);
    }
    frame_->m_pSync = nullptr;
    frame_->m_bSyncRunning = 0;
}

// A box shown while the frame handles a message that another thread sent waits for the user;
// the sender is answered first and goes on (the sync library's worker, the shell view).
TEST_F(WindowFrame, ABoxInsideASentMessageAnswersItsSenderFirst)
{
    SyncSession sync;
    std::atomic<bool> senderReturned{false};
    seams::SetPromptScript([&](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        // a handler that keeps its sender waiting meets the bound here
        const bool answered = testsupport::WaitUntil([&] { return senderReturned.load(); }, 20000);
        g_log.push_back("box " + std::string(CStringA(request.text.c_str())) +
                        (answered ? " (sender answered)" : " (sender waiting)"));
        answer.result = IDOK;
        return true;
    });
    const auto copyData = [this](uint32_t code, std::vector<uint8_t> payload) {
        return [this, code, payload] {
            COPYDATASTRUCT cds = {code, DWORD(payload.size()), const_cast<uint8_t*>(payload.data())};
            EXPECT_EQ(::SendMessageW(hwnd_, WM_COPYDATA, 0, LPARAM(&cds)), TRUE);
        };
    };
    const struct {
        const char* name;
        std::function<void()> before;
        std::function<void()> send; // on the sender's thread
        std::string box;
    } kCases[] = {
        {"code 17 while syncing",
         [&] {
             frame_->m_pSync = &sync;
             frame_->m_bSyncRunning = 1;
         },
         copyData(17, DeviceRecord(kNobody, 0)), "A synchronisation is running. Please wait until it ends."},
        {"code 2 of an unknown device", [] {}, copyData(2, DeviceRecord(kNobody, 0)),
         "Bluetooth device doesn't exists now!"},
        {"a synchronisation whose connection failed",
         [&] {
             frame_->m_pSync = &sync;
             frame_->Sync().StartClientSync(kPhone);
             qxroles::SetSyncTargetWindow(qxroles::OwnerWindow(hwnd_));
         },
         [] { qxroles::OnSyncClientEvent(2, kPhone.addr); }, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        c.before();
        g_log.clear();
        senderReturned = false;
        std::thread sender([&] {
            c.send();
            senderReturned = true;
        });
        // the frame's thread serves the send; the sender ends by the bound at the latest
        const bool ended = testsupport::WaitUntil([&] {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            return senderReturned.load();
        }, 60000);
        sender.join();
        ASSERT_TRUE(ended);
        PumpPending();
        const Log log = std::exchange(g_log, {});
        const auto box = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("box", 0) == 0; });
        ASSERT_NE(box, log.end());
        if (!c.box.empty())
            EXPECT_EQ(*box, "box " + c.box + " (sender answered)");
        else
            EXPECT_NE(box->find("(sender answered)"), std::string::npos) << *box;
        frame_->m_pSync = nullptr;
        frame_->m_bSyncRunning = 0;
        qxroles::SetSyncTargetWindow(0);
    }
}

TEST_F(WindowFrame, VoiceAgentRequestsAndTheAvSwap)
{
    // pairing for the voice agent: a device nobody knows ends it at once and forgets it
    EXPECT_EQ(Send(4, DeviceRecord(kNobody, 0xFFFF, std::wstring(120, L'v'))),
              (Log{"shell 2: 9", "voice 2: 9 1 0", "voice 2: 5 0 0"}));
    EXPECT_FALSE(frame_->m_bVoicePairing);
    EXPECT_TRUE(frame_->m_strVoicePairName.IsEmpty());
    // a known one keeps the name, cut to 89 characters, until the posted pairing has run: the
    // phone is trusted, so the voice agent hears of success at once
    {
        g_log.clear();
        const std::vector<uint8_t> record = DeviceRecord(kPhone, 0xFFFF, std::wstring(120, L'v'));
        COPYDATASTRUCT cds = {4, DWORD(record.size()), const_cast<uint8_t*>(record.data())};
        EXPECT_EQ(frame_->SendMessage(WM_COPYDATA, 0, LPARAM(&cds)), TRUE);
        EXPECT_EQ(frame_->m_strVoicePairName.GetLength(), 89);
        PumpPending();
        EXPECT_EQ(std::exchange(g_log, {}), (Log{"cmd 32818", "voice 2: 5 1 0"}));
        EXPECT_FALSE(frame_->m_bVoicePairing);
    }
    // connect for the voice agent: the headset service (the Connect command then asks the
    // headset gateway, which has no audio device here); an unknown device tells the audio window
    EXPECT_EQ(Send(5, DeviceRecord(kHeadset, 0xFFFF)),
              (Log{"cmd 32792", "box The Handsfree Auido Gateway device is unavailable. The Handsfree and Headset "
                                "Audio Gateway service can't be used."}));
    ASSERT_NE(frame_->m_pSelectedService, nullptr);
    EXPECT_EQ(frame_->m_pSelectedService->m_wServiceClass, 0x1108);
    EXPECT_EQ(Send(5, DeviceRecord(kNobody, 0xFFFF)), (Log{"shell 2: 9", "voice 2: 9 1 0", "audio 2: 13 0 0 770"}));
    // the snapshot's crosswise names are undone (the Connect command's reminder, answered
    // Cancel here, runs its own service's Disconnect steps, no menu command)
    EXPECT_EQ(Send(5, DeviceRecord(kPhone, 0x110E)), (Log{"cmd 32792", "dialog 282"}));
    EXPECT_EQ(frame_->m_pSelectedService->m_wServiceClass, 0x110C);
    // two connects that arrive before either runs: the voice agent's skips the reminder and the
    // other's asks it, in either order (each command carries its own)
    for (bool agentFirst : {true, false}) {
        SCOPED_TRACE(agentFirst ? "the voice agent's first" : "the voice agent's second");
        g_log.clear();
        const std::vector<uint8_t> agent = DeviceRecord(kHeadset, 0xFFFF), plain = DeviceRecord(kPhone, 0x110E);
        COPYDATASTRUCT forAgent = {5, DWORD(agent.size()), const_cast<uint8_t*>(agent.data())};
        COPYDATASTRUCT forPlain = {5, DWORD(plain.size()), const_cast<uint8_t*>(plain.data())};
        frame_->SendMessage(WM_COPYDATA, 0, LPARAM(agentFirst ? &forAgent : &forPlain));
        frame_->SendMessage(WM_COPYDATA, 0, LPARAM(agentFirst ? &forPlain : &forAgent));
        PumpPending();
        const Log agentRun{"cmd 32792", "box The Handsfree Auido Gateway device is unavailable. The Handsfree and "
                                        "Headset Audio Gateway service can't be used."};
        const Log plainRun{"cmd 32792", "dialog 282"};
        Log expected = agentFirst ? agentRun : plainRun;
        const Log& second = agentFirst ? plainRun : agentRun;
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(std::exchange(g_log, {}), expected);
    }
    EXPECT_EQ(Send(6, DeviceRecord(kPhone, 0x110C)), (Log{"cmd 32793"}));
    EXPECT_EQ(frame_->m_pSelectedService->m_wServiceClass, 0x110E);
    EXPECT_EQ(doc_->GetSelectedDevice(), doc_->FindDevice(kPhone));
}

// Devices and services found in a burst are followed by one snapshot: SnapshotDelayMs() after
// the first on the clock, or at once before the view hears of any other step.
TEST_F(WindowFrame, ABurstOfFoundDevicesGetsOneSnapshot)
{
    // a device's inquiry result as the generic access role sends it
    auto found = [&] {
        uint8_t record[INQ_RESULT_SIZE] = {};
        record[INQ_ADDRESS] = 0x42;
        qxroles::SendToOwner(qxroles::OwnerWindow(frame_->m_hWnd), regmsg::Id::WM_GAP_INQUIRY_RESULT, 0, record,
                             sizeof record);
    };
    auto shellLines = [] {
        Log lines;
        for (const std::string& line : std::exchange(g_log, {}))
            if (line.rfind("shell ", 0) == 0)
                lines.push_back(line.rfind("shell 1:", 0) == 0 ? "shell snapshot" : line);
        return lines;
    };
    g_log.clear();
    for (int i = 0; i < 3; ++i)
        found();
    EXPECT_EQ(shellLines(), (Log{"shell 2: 0", "shell 2: 0", "shell 2: 0"}));
    clock_.Advance(frame_->SnapshotDelayMs() - 1);
    frame_->SendMessage(WM_TIMER, CMainFrame::kSnapshotTimer);
    EXPECT_EQ(shellLines(), Log{}) << "not due yet";
    clock_.Advance(1);
    frame_->SendMessage(WM_TIMER, CMainFrame::kSnapshotTimer);
    EXPECT_EQ(shellLines(), Log{"shell snapshot"});
    frame_->SendMessage(WM_TIMER, CMainFrame::kSnapshotTimer);
    EXPECT_EQ(shellLines(), Log{});
    // the end of the discovery comes after the devices as they are
    found();
    frame_->NotifyShellStatus(SHELLSTATUS_DISCOVERY_ENDED, nullptr);
    EXPECT_EQ(shellLines(), (Log{"shell 2: 0", "shell snapshot", "shell 2: 3"}));
    clock_.Advance(frame_->SnapshotDelayMs());
    frame_->SendMessage(WM_TIMER, CMainFrame::kSnapshotTimer);
    EXPECT_EQ(shellLines(), Log{});

    // after a snapshot of a thousand devices the next one waits longer than after a few
    const uint32_t fewDelay = frame_->SnapshotDelayMs();
    frame_->m_snapshotBuffer.assign(1500000, 0);
    const uint32_t manyDelay = frame_->SnapshotDelayMs();
    EXPECT_GE(manyDelay, 4 * fewDelay);
    found();
    clock_.Advance(manyDelay - 1);
    frame_->SendMessage(WM_TIMER, CMainFrame::kSnapshotTimer);
    EXPECT_EQ(shellLines(), Log{"shell 2: 0"}) << "not due yet";
    clock_.Advance(1);
    frame_->SendMessage(WM_TIMER, CMainFrame::kSnapshotTimer);
    EXPECT_EQ(shellLines(), Log{"shell snapshot"});
    EXPECT_EQ(frame_->SnapshotDelayMs(), fewDelay) << "the wait follows the last snapshot's size";
}

// An Explorer that ends without unregistering leaves its view's handle first in the list: the
// next live view answers, and the dead entry is dropped.
TEST_F(WindowFrame, AViewGoneWithoutUnregisteringGivesWayToTheNextLiveOne)
{
    const UINT registerWnd = regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND);
    HWND gone = CreateListener(L"gone view");
    frame_->SendMessage(registerWnd, WPARAM(shell_), REGWND_UNREGISTER);
    frame_->SendMessage(registerWnd, WPARAM(gone), REGWND_SHELL_VIEW);
    frame_->SendMessage(registerWnd, WPARAM(shell_), REGWND_SHELL_VIEW);
    DestroyWindow(gone);
    EXPECT_EQ(frame_->GetShellViewWindow(), shell_);
    EXPECT_EQ(frame_->m_shellViews, std::vector<HWND>{shell_});
    EXPECT_EQ(frame_->GetRegisteredClientWindow(), shell_);
}

// A peer answering a status or a snapshot may register a window, which takes the view-list
// mutex on another thread: no send is made while the frame holds it.
TEST_F(WindowFrame, NoStatusOrSnapshotIsSentHoldingTheViewList)
{
    std::vector<std::string> heldAt;
    g_onCopyData = [&] {
        const HANDLE mutex = frame_->m_hViewListMutex;
        const bool free = std::async(std::launch::async, [mutex] {
                              if (WaitForSingleObject(mutex, 0) != WAIT_OBJECT_0)
                                  return false;
                              ReleaseMutex(mutex);
                              return true;
                          }).get();
        if (!free)
            heldAt.push_back(std::to_string(g_log.size()));
    };
    g_log.clear();
    frame_->BroadcastDeviceSnapshot();
    int trust[3] = {0, 1, 0};
    frame_->NotifyShellStatus(SHELLSTATUS_TRUST_DONE, trust);
    frame_->OnReportStackState();
    g_onCopyData = nullptr;
    EXPECT_EQ(g_log.size(), 7u);  // the snapshot, the status and the stack state to view and agent
    EXPECT_EQ(heldAt, std::vector<std::string>{}) << "entries of the log sent with the mutex held";
}

TEST_F(WindowFrame, RegistrationsQueryAndStackState)
{
    // double registration: two entries; one unregistration takes one
    const UINT registerWnd = regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND);
    EXPECT_EQ(frame_->SendMessage(registerWnd, WPARAM(shell_), REGWND_SHELL_VIEW), 1);
    EXPECT_EQ(frame_->m_shellViews.size(), 2u);
    EXPECT_EQ(frame_->SendMessage(registerWnd, WPARAM(shell_), REGWND_UNREGISTER), 1);
    EXPECT_EQ(frame_->m_shellViews.size(), 1u);
    EXPECT_EQ(frame_->GetRegisteredClientWindow(), nullptr);  // the set holds a window once
    EXPECT_EQ(frame_->SendMessage(registerWnd, WPARAM(shell_), REGWND_SHELL_VIEW), 1);
    EXPECT_EQ(frame_->GetRegisteredClientWindow(), shell_);
    g_log.clear();

    // the stack is down: the view hears 11 once, the voice agent twice
    EXPECT_EQ(Send(19, {}), (Log{"cmd 32882", "shell 2: 11", "voice 2: 11 1 0", "voice 2: 11 1 0"}));

    // a snapshot goes to the view and the voice agent: the phone and the headset (paired)
    g_log.clear();
    frame_->BroadcastDeviceSnapshot();
    EXPECT_EQ(g_log, (Log{"shell 1:" + std::to_string(2 * 1564 + 4 * 1688), "voice 1:" + std::to_string(2 * 1564 + 4 * 1688)}));

    // "DataMap": counted, then exactly the counted records (the headset is audio/video)
    EXPECT_EQ(frame_->SendMessage(regmsg::Number(regmsg::Id::WM_EXP_QXE_QUERYDEVICE), 0, QUERYDEVICE_COUNT), 1);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2 * 508, kQueryDeviceMappingName);
    ASSERT_NE(mapping, nullptr);
    auto* view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    std::memset(view, 0xEE, 2 * 508);
    EXPECT_EQ(frame_->SendMessage(regmsg::Number(regmsg::Id::WM_EXP_QXE_QUERYDEVICE), 0, QUERYDEVICE_FILL), 0);
    EXPECT_EQ(mainwnd::ReadTextField(view + QueryDeviceRecord::kName, QueryDeviceRecord::kNameUnits), L"Phone");
    EXPECT_EQ(bytes::ReadLE32(view + QueryDeviceRecord::kClassOfDevice), 0x5A020Cu);
    EXPECT_EQ(view[QueryDeviceRecord::kAddress], 0x55);
    EXPECT_EQ(view[508], 0xEE);
    UnmapViewOfFile(view);
    CloseHandle(mapping);

    // the title stays the one the other programs look for
    frame_->UpdateMainTitle(L"anything");
    wchar_t title[64] = {};
    GetWindowTextW(hwnd_, title, 64);
    EXPECT_STREQ(title, kMainWindowTitle);
}

// The shell's file-transfer request for the phone's service of that class, naming a.txt and b.txt.
std::vector<uint8_t> ShellRequestBytes(uint16_t serviceClass, int32_t operation)
{
    ShellFtpRequest r;
    r.clear();
    // the appended text starts at kText, inside the fixed part
    std::memcpy(r.at(ShellFtpRequest::kAddress), kPhone.addr, 6);
    r.setU16(ShellFtpRequest::kServiceClass, serviceClass);
    mainwnd::WriteTextField(r.at(ShellFtpRequest::kServiceName), ShellFtpRequest::kServiceNameUnits, L"FTP");
    r.setU32(ShellFtpRequest::kOperation, uint32_t(operation));
    r.setU32(ShellFtpRequest::kTextAppended, 1);
    std::vector<uint8_t> bytes(r.raw, r.raw + ShellFtpRequest::kText);
    for (wchar_t c : std::wstring(L"a.txt*b.txt"))
        bytes.insert(bytes.end(), {uint8_t(c), 0});
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// One shell request at a time, from its arrival to its last step: a second one, from another
// Explorer window while the first waits for its service, is refused to the window that sent it
// (its send answered FALSE, with the busy box; no status, which would end a running wait of that
// window), and the first keeps its own operation.
TEST_F(WindowFrame, ASecondShellFileTransferRequestIsRefusedToItsOwnView)
{
    push_->m_bConnected = 1;
    EXPECT_EQ(Send(12, ShellRequestBytes(0x1106, 3)), Log{});
    const HWND second = CreateListener(L"second");
    frame_->SendMessage(regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND), WPARAM(second), REGWND_SHELL_VIEW);
    PumpPending();
    g_log.clear();
    std::vector<uint8_t> deletion = ShellRequestBytes(0x1106, 1);
    COPYDATASTRUCT cds{12, DWORD(deletion.size()), deletion.data()};
    EXPECT_EQ(frame_->SendMessage(WM_COPYDATA, WPARAM(second), LPARAM(&cds)), FALSE);
    PumpPending();
    EXPECT_EQ(g_log, (Log{"box FTP is buy,please wait..."}));
    EXPECT_EQ(frame_->m_shellFtpRequest.u32(ShellFtpRequest::kOperation), 3u);
    EXPECT_EQ(frame_->m_nShellFtpOperation, 3);
    frame_->SendMessage(regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND), WPARAM(second), 0);
    DestroyWindow(second);
    push_->m_bConnected = 0;
}

TEST_F(WindowFrame, ShellFileTransferWaitsOnTheClock)
{
    const auto request = ShellRequestBytes;
    // operation 8 and a paste without a file list do nothing
    OpenClipboard(hwnd_);
    EmptyClipboard();
    CloseClipboard();
    doc_->SelectDevice(nullptr);
    EXPECT_EQ(Send(12, request(0x1106, 8)), Log{});
    EXPECT_EQ(Send(12, request(0x1106, 6)), Log{});
    EXPECT_EQ(doc_->GetSelectedDevice(), nullptr);

    // a busy service: 100 ms, then 1 ms less each time, then the box after 5050 ms in all
    push_->m_bConnected = 1;
    EXPECT_EQ(Send(12, request(0x1106, 0)), Log{});
    EXPECT_EQ(frame_->m_strShellFtpText, L"a.txt*b.txt");
    EXPECT_EQ(doc_->GetSelectedDevice(), doc_->FindDevice(kPhone));
    for (int delay = 100; delay >= 1; --delay) {
        clock_.Advance(uint32_t(delay - 1));
        frame_->SendMessage(WM_TIMER, CMainFrame::kShellFtpWaitTimer);  // not due yet
        ASSERT_TRUE(g_log.empty()) << delay;
        clock_.Advance(1);
        frame_->SendMessage(WM_TIMER, CMainFrame::kShellFtpWaitTimer);
    }
    // the view hears that the request ended, then the box
    EXPECT_EQ(g_log, (Log{"shell 2: 8", "voice 2: 8 1 0", "box FTP is buy,please wait..."}));

    // freed during the wait: no box, the wait ends
    g_log.clear();
    EXPECT_EQ(Send(12, request(0x1106, 3)), Log{});
    for (int delay = 100; delay > 90; --delay) {
        clock_.Advance(uint32_t(delay));
        frame_->SendMessage(WM_TIMER, CMainFrame::kShellFtpWaitTimer);
    }
    push_->m_bConnected = 0;
    clock_.Advance(90);
    frame_->SendMessage(WM_TIMER, CMainFrame::kShellFtpWaitTimer);
    clock_.Advance(10000);
    frame_->SendMessage(WM_TIMER, CMainFrame::kShellFtpWaitTimer);
    // no front end runs here to take it: the view hears at once that the request ended
    EXPECT_EQ(g_log, (Log{"shell 2: 8", "voice 2: 8 1 0"}));
    EXPECT_EQ(frame_->m_nShellFtpOperation, 3);
}

TEST_F(WindowFrame, AddinRequestsAndPushes)
{
    addinWindow_ = CreateListener(L"outlook");
    auto addin = [](int32_t kind, const std::string& entry, int32_t itemType, uintptr_t owner) {
        AddinRequest r;
        r.clear();
        r.setU32(AddinRequest::kRequest, uint32_t(kind));
        if (kind == 0)
            std::memcpy(r.at(AddinRequest::kEntryId), entry.data(), entry.size());
        else
            r.setU32(AddinRequest::kItemType, uint32_t(itemType));
        r.setU32(AddinRequest::kOwnerWindow, uint32_t(owner));
        return std::vector<uint8_t>(r.raw, r.raw + sizeof r.raw);
    };
    // a made-up owner never owns the chooser
    EXPECT_EQ(Send(636, addin(0, "00AB", 0, 0x7FFF1234)), (Log{"cmd 32886 self", "chooser unowned", "push 55 00AB"}));
    // each Outlook folder kind is asked of the library as its PimLink item type; a folder of no
    // synchronised kind asks nothing
    const std::pair<int32_t, const char*> folders[] = {
        {0, "sync 55 types 2"}, {1, "sync 55 types 32"}, {2, "sync 55 types 1"}, {5, "sync 55 types 16"}};
    for (const auto& folder : folders)
        EXPECT_EQ(Send(636, addin(1, "", folder.first, uintptr_t(addinWindow_))),
                  (Log{"cmd 32887 self", "chooser add-in", folder.second}));
    EXPECT_EQ(Send(636, addin(1, "", 3, uintptr_t(addinWindow_))), (Log{"cmd 32887 self"}));

    // push by path: the path runs on past its field
    const std::wstring path = L"C:\\" + std::wstring(150, L'p') + L".txt";
    std::vector<uint8_t> record = DeviceRecord(kPhone, 0x1105);
    record.resize(8);
    for (wchar_t c : path)
        record.insert(record.end(), {uint8_t(c), uint8_t(c >> 8)});
    CCommandFrame::logTargets = true;
    EXPECT_EQ(Send(100, record), (Log{"cmd 33002 self", "target Phone/0 " + std::string(CStringA(path.c_str()))}));
    EXPECT_EQ(Send(101, SendToRequest(kHeadset, L"C:\\x.vcf")), (Log{"cmd 33003 self", "target Headset/0 C:\\x.vcf"}));
    CCommandFrame::logTargets = false;
}

// Two Explorer windows each send a file before the first command runs: each file goes to the
// device it was sent to, and both are sent, by path as by "Send To".
TEST_F(WindowFrame, EachPushRequestSendsItsOwnFileToItsOwnDevice)
{
    auto byPath = [](const _BD_ADDR& address, const std::wstring& path) {
        std::vector<uint8_t> record = DeviceRecord(address, 0x1105);
        record.resize(8);
        for (wchar_t c : path + L'\0')
            record.insert(record.end(), {uint8_t(c), uint8_t(c >> 8)});
        return record;
    };
    const struct {
        uint32_t code;
        std::vector<uint8_t> first, second;
    } kCases[] = {
        {MWCMD_PUSH_FILE_BY_PATH, byPath(kPhone, L"C:\\file1.txt"), byPath(kHeadset, L"C:\\file2.txt")},
        {MWCMD_SEND_TO_DEVICE, SendToRequest(kPhone, L"C:\\file1.txt"), SendToRequest(kHeadset, L"C:\\file2.txt")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(TargetsOfQueued(c.code, {&c.first, &c.second}),
                  (Log{"target Phone/0 C:\\file1.txt", "target Headset/0 C:\\file2.txt"}))
            << ::testing::PrintToString(g_log);
    }
}

TEST_F(WindowFrame, EachPopupCarriesItsOwnRequest)
{
    const CString first = L"first", second = L"second";
    frame_->PostPopupNotification(&first, int(0xC3A21388), nullptr);
    frame_->PostPopupNotification(&second, int(0xC3A31388), L"Title");
    // a number another process made up names no request
    frame_->PostMessage(QXWM_APP_DOPOPUP_NOTIFICATION, 0, 0x5151);
    PumpPending();
    EXPECT_EQ(g_log, (Log{"popup C3A21388 /first", "popup C3A31388 Title/second", "popup without payload"}));
    wchar_t title[64];
    int code = 0, parameter = 0;
    ASSERT_TRUE(frame_->TakePopupRequest(title, &code, &parameter));
    EXPECT_EQ(code, int(0xC3A31388));
    EXPECT_STREQ(title, L"Title");
    EXPECT_FALSE(frame_->TakePopupRequest(title, &code, &parameter));
    frame_->SetPopupRequest(std::wstring(100, L't').c_str(), 1, 0);
    ASSERT_TRUE(frame_->TakePopupRequest(title, &code, &parameter));
    EXPECT_EQ(std::wstring(title), std::wstring(63, L't'));
}

// The top-level window of this process with the caption (other tests' windows may share it).
// Sets or removes "AccessPermission" for a test and removes it at the end.
class AccessPermissionValue {
public:
    explicit AccessPermissionValue(const DWORD* value)
    {
        if (value)
            WriteAccessPermission(*value);
        else
            Remove();
    }
    ~AccessPermissionValue() { Remove(); }

private:
    static void Remove()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\veltora\\QXE", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"AccessPermission");
            RegCloseKey(key);
        }
    }
};

TEST_F(WindowFrame, AccessPromptCountsDownOnTheClock)
{
    seams::SetPromptScript([](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        answer.show = request.templateId == IDD_ACCESS;
        return answer.show;
    });
    // nothing stored, or deny stored: nobody answers, "No" once 10 s have passed on the clock
    const DWORD storedDeny = 1;
    for (const DWORD* stored : {static_cast<const DWORD*>(nullptr), &storedDeny}) {
        SCOPED_TRACE(stored ? "deny stored" : "nothing stored");
        const uint64_t start = clock_.NowMs();
        AccessPermissionValue value(stored);
        std::atomic<bool> ended{false};
        DialogDriver driver(L"File Transfer Permission", [&](HWND) {
            while (!ended) {
                clock_.Advance(250);
                Sleep(20);
            }
        });
        CAccessDlg dialog(frame_, L"a&b.txt", 10);
        const INT_PTR result = dialog.DoModal();
        ended = true;
        EXPECT_EQ(result, IDNO);
        EXPECT_GE(clock_.NowMs() - start, 10000u);
        EXPECT_EQ(dialog.m_nCountdown, 0);
        EXPECT_EQ(dialog.m_strFile, L"a&&b.txt");
        EXPECT_EQ(ReadAccessPermission(), 1u);
    }
    // stored deny, the user picks Accept and answers: the new default is stored
    {
        const DWORD deny = 1;
        AccessPermissionValue stored(&deny);
        DialogDriver driver(L"File Transfer Permission", [](HWND dialog) {
            SendMessageW(GetDlgItem(dialog, IDC_ACCESS_ACCEPT), BM_CLICK, 0, 0);
            SendMessageW(GetDlgItem(dialog, IDC_ACCESS_YES_TO_ALL), BM_CLICK, 0, 0);
        });
        CAccessDlg dialog(frame_, L"b.txt", 10);
        EXPECT_EQ(dialog.DoModal(), CAccessDlg::kYesToAll);
        EXPECT_EQ(ReadAccessPermission(), 0u);
    }
}

// The file-transfer server's question is the frame's access prompt (369), shown for real: each
// button gives its answer, nobody answering refuses once 10 s have passed on the clock, and the
// picture is kept for qxwindow_dialog_screenshots (ftp_access_prompt.png).
TEST_F(WindowFrame, TheServerAsksThroughTheAccessPrompt)
{
    seams::SetPromptScript([](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        answer.show = request.templateId == IDD_ACCESS;
        return answer.show;
    });
    AccessPermissionValue nothingStored(nullptr);
    FtDialogs& dialogs = CurrentFtDialogs();
    const std::wstring put = L"Do you accept the following file?";
    {
        std::atomic<bool> captured{false};
        DialogDriver driver(L"File Transfer Permission", frametest::CaptureThenPress("ftp_access_prompt.png", IDOK, captured));
        EXPECT_EQ(dialogs.AskTransfer(hwnd_, put, L"holiday.jpg", 10), IDYES);
        EXPECT_TRUE(captured);
    }
    const struct {
        const char* name;
        int button;  // 0: nobody answers
        INT_PTR want;
    } kCases[] = {
        {"no", IDCANCEL, IDNO},
        {"yes to all", IDC_ACCESS_YES_TO_ALL, IDYESTOALL_DEVICE},
        {"nobody", 0, IDNO},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const uint64_t start = clock_.NowMs();
        std::atomic<bool> ended{false};
        std::wstring shownRequest;
        DialogDriver driver(L"File Transfer Permission", [&](HWND dialog) {
            wchar_t text[128] = {};
            GetDlgItemTextW(dialog, IDC_ACCESS_REQUEST, text, 128);
            shownRequest = text;
            if (c.button) {
                SendMessageW(GetDlgItem(dialog, c.button), BM_CLICK, 0, 0);
                return;
            }
            while (!ended) {
                clock_.Advance(250);
                Sleep(20);
            }
        });
        EXPECT_EQ(dialogs.AskTransfer(hwnd_, put, L"notes.txt", 10), c.want);
        ended = true;
        if (!c.button)
            EXPECT_GE(clock_.NowMs() - start, 10000u);
        else
            EXPECT_LT(clock_.NowMs() - start, 10000u);
        EXPECT_EQ(shownRequest, put);
    }
}

// "My Quillfold" and the tray's double click with a shell view registered: the view hears status
// 9 and its window comes back from the task bar; no second Explorer is started.
TEST_F(WindowFrame, TheShellFolderCommandsBringTheRegisteredViewForward)
{
    const UINT registration = regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND);
    frame_->SendMessage(registration, WPARAM(shell_), 0);
    HWND explorer = CreateListener(L"explorer");
    HWND view = CreateWindowW(L"QxWindowTestListener", L"view", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, explorer, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(view, nullptr);
    frame_->SendMessage(registration, WPARAM(view), REGWND_SHELL_VIEW);
    for (UINT command : {UINT(ID_TRAY_MY_QUILLFOLD), UINT(ID_TRAY_SHOW_APP)}) {
        SCOPED_TRACE(command);
        ShowWindow(explorer, SW_SHOWMINNOACTIVE);
        ASSERT_TRUE(IsIconic(explorer));
        g_log.clear();
        frame_->SendMessage(WM_COMMAND, command);
        EXPECT_EQ(g_log, (Log{"cmd " + std::to_string(command), "view 2: 9"}));
        EXPECT_FALSE(IsIconic(explorer));
    }
    frame_->SendMessage(registration, WPARAM(view), 0);
    DestroyWindow(explorer);
}

// The frame's construction says no stream delay is known ("NeedDelay" 0); its destruction takes
// the periodic inquiry's timer with it, whose callback would otherwise find no frame.
TEST_F(WindowFrame, ConstructionClearsNeedDelayAndDestructionDeletesTheInquiryTimer)
{
    frame_->m_hInquiryTimer = HANDLE(uintptr_t(0x7100));
    g_log.clear();
    frametest::CloseFrame(frame_, hwnd_);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "timer deleted"), g_log.end());
    frame_ = nullptr;

    const wchar_t kProduct[] = L"SOFTWARE\\Veltora\\QXE";
    ASSERT_TRUE(WriteProfileDword(HKEY_LOCAL_MACHINE, kProduct, L"NeedDelay", 1));
    ASSERT_NO_FATAL_FAILURE(frametest::OpenFrame(theTestApp, RUNTIME_CLASS(CCommandFrame), tpl_, frame_, hwnd_));
    DWORD value = 1;
    EXPECT_TRUE(ReadProfileDword(HKEY_LOCAL_MACHINE, kProduct, L"NeedDelay", value));
    EXPECT_EQ(value, 0u);
}

// A WM_COPYDATA whose dwData has bits above the low 32 carries no code: it is dropped as an
// unknown code is, and is not taken for the code in its low half.
TEST_F(WindowFrame, ACodeBeyond32BitsIsNoCode)
{
    const std::vector<uint8_t> record = DeviceRecord(kPhone, 0);
    for (const uint64_t dwData : {uint64_t(MWCMD_CONFIGURATION), 0x100000000ull + MWCMD_CONFIGURATION, 0xFFFFFFFF00000008ull}) {
        SCOPED_TRACE(dwData);
        g_log.clear();
        COPYDATASTRUCT cds = {};
        cds.dwData = ULONG_PTR(dwData);
        cds.cbData = DWORD(record.size());
        cds.lpData = const_cast<uint8_t*>(record.data());
        if (ULONG_PTR(dwData) != dwData)
            continue;  // a 32-bit dwData cannot carry it
        dialogAnswer_.result = IDCANCEL;
        EXPECT_EQ(frame_->SendMessage(WM_COPYDATA, 0, LPARAM(&cds)), TRUE);
        PumpPending();
        const bool configured = std::find(g_log.begin(), g_log.end(), "cmd 32772") != g_log.end();
        EXPECT_EQ(configured, dwData == MWCMD_CONFIGURATION);
    }
}

TEST_F(WindowFrame, DeviceChooserFollowsTheDiscovery)
{
    UseTheRealChooser();
    seams::SetPromptScript([](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        answer.show = request.templateId == IDD_DEVICE_VIEW;
        return answer.show;
    });
    std::vector<std::string> seen;
    DialogDriver driver(L"Device", [&](HWND dialog) {
        HWND list = GetDlgItem(dialog, IDC_DEVICE_VIEW_LIST);
        seen.push_back("items " + std::to_string(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)));
        SendMessageW(hwnd_, WM_TEST_NOTIFY_STATE, 0, 0);  // a discovery runs
        seen.push_back(std::string("running: list ") + (IsWindowEnabled(list) ? "on" : "off") + ", stop " +
                       (IsWindowEnabled(GetDlgItem(dialog, IDC_DEVICE_VIEW_STOP)) ? "on" : "off"));
        SendMessageW(hwnd_, WM_TEST_NOTIFY_STATE, 3, 0);  // it ended
        seen.push_back(std::string("ended: list ") + (IsWindowEnabled(list) ? "on" : "off"));
        // choose the first device and close
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, 0, LPARAM(&item));
        SendMessageW(GetDlgItem(dialog, IDC_DEVICE_VIEW_OK), BM_CLICK, 0, 0);
    });
    const std::vector<uint8_t> payload = AddinEntry("00CD");
    const Log log = Send(636, payload);
    EXPECT_EQ(seen, (std::vector<std::string>{"items 2", "running: list off, stop on", "ended: list on"}));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "cmd 32886 self");
    EXPECT_TRUE(log[1] == "push 55 00CD" || log[1] == "push 66 00CD") << log[1];
    EXPECT_EQ(frame_->m_listeners.size(), 0u);
}

// "Send to phone" in a second Outlook window while the first one's device chooser is open: the
// second request's command runs inside that chooser's loop (and its own chooser is cancelled);
// the phone then chosen in the first chooser receives the first window's contact.
TEST_F(WindowFrame, AddinPushKeepsItsOwnContactWhileItsChooserIsOpen)
{
    int choosers = 0;
    FrameCalls calls;
    calls.enableGlobalHandlerUnregister = [] { return int32_t(0); };
    calls.isGlobalHandlerUnregisterEnabled = [] { return int32_t(1); };
    calls.chooseDevice = [&](HWND, _BD_ADDR& address) {
        if (++choosers == 1) {
            COPYDATASTRUCT cds = {};
            const std::vector<uint8_t> second = AddinEntry("00YY");
            cds.dwData = 636;
            cds.cbData = DWORD(second.size());
            cds.lpData = const_cast<uint8_t*>(second.data());
            EXPECT_EQ(frame_->SendMessage(WM_COPYDATA, 0, LPARAM(&cds)), TRUE);
            PumpPending();
            EXPECT_EQ(choosers, 2);
            address = kPhone;
            return true;
        }
        return false;  // the second request's chooser: cancelled
    };
    calls.pushContact = LogPush;
    SetFrameCalls(calls);
    const Log log = Send(636, AddinEntry("00XX"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "push 55 00XX"), 1) << ::testing::PrintToString(log);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("push", 0) == 0; }), 1);
}

// A script's "drive:" answer (another process's test) picks the row of that name, or cancels
// when there is none.
TEST_F(WindowFrame, DeviceChooserDrivenByItsRowText)
{
    UseTheRealChooser();
    const std::vector<uint8_t> payload = AddinEntry("00EF");
    const struct { const wchar_t* row; Log want; } kCases[] = {
        {L"Headset", {"cmd 32886 self", "push 66 00EF"}},
        {L"Phone", {"cmd 32886 self", "push 55 00EF"}},
        {L"Nobody", {"cmd 32886 self"}},
    };
    for (const auto& c : kCases) {
        seams::SetPromptScript([&c](const seams::PromptRequest& r, seams::PromptAnswer& answer) {
            if (r.templateId != IDD_DEVICE_VIEW)
                return false;
            answer.show = true;
            answer.drive = c.row;
            return true;
        });
        EXPECT_EQ(Send(636, payload), c.want) << CStringA(c.row).GetString();
    }
}

TEST_F(WindowFrame, HelpAddDeviceTestCommandsAndSize)
{
    // help: the product key's plain file name, else the guide
    const struct { const wchar_t* value; const char* want; } kHelp[] = {
        {nullptr, "shell open lumeway user guide.chm 1"},
        {L"..\\x.exe", "shell open lumeway user guide.chm 1"},
        {L"C:\\x.chm", "shell open lumeway user guide.chm 1"},
        {L"guide.chm", "shell open guide.chm 1"},
    };
    for (const auto& c : kHelp) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltora\\QXE", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        if (c.value)
            RegSetValueExW(key, L"HelpFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.value),
                           DWORD((wcslen(c.value) + 1) * 2));
        else
            RegDeleteValueW(key, L"HelpFile");
        g_log.clear();
        frame_->SendMessage(WM_COMMAND, ID_HELP_CMD);
        EXPECT_EQ(g_log, Log{c.want});
        RegDeleteValueW(key, L"HelpFile");
        RegCloseKey(key);
    }

    // Add Device: six groups of two hex digits, byte 0 last
    const struct { const wchar_t* text; INT_PTR button; bool added; } kAdd[] = {
        {L"00:11:22:33:44:99", IDOK, true},
        {L"00:11:22:33:44:98", IDCANCEL, false},
        {L"00:11:22:33:44", IDOK, false},
        {L"", IDOK, false},
        {L"00:11:22:33:44:9G", IDOK, false},
        {L"00-11-22-33-44-97", IDOK, false},
        {L"000:11:22:33:44:9", IDOK, false},
    };
    for (const auto& c : kAdd) {
        SCOPED_TRACE(CStringA(c.text).GetString());
        dialogAnswer_.result = c.button;
        dialogAnswer_.path = c.text;
        const INT_PTR before = doc_->GetDeviceCount();
        frame_->SendMessage(WM_COMMAND, ID_ADD_DEVICE);
        EXPECT_EQ(doc_->GetDeviceCount(), before + (c.added ? 1 : 0));
    }
    CDevice* added = doc_->FindDevice(_BD_ADDR{{0x99, 0x44, 0x33, 0x22, 0x11, 0x00}});
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->m_dwClassOfDevice, 0u);
    EXPECT_TRUE(added->m_strRemoteName.IsEmpty());

    // the hands-free gateway's test commands
    g_log.clear();
    for (UINT id : {32869u, 32870u, 32871u, 32872u, 32873u, 32874u, 32875u})
        frame_->SendMessage(WM_COMMAND, id);
    EXPECT_EQ(g_log, (Log{"cmd 32869", "indicator 6=2", "cmd 32870", "cmd 32871", "indicator 7=1", "cmd 32872",
                          "indicator 7=0", "cmd 32873", "indicator 5=2", "cmd 32874", "indicator 5=5", "cmd 32875",
                          "audio off"}));

    // a frame shown from outside hides itself at its next size change; it shows itself on request
    frame_->ShowWindow(SW_SHOWNORMAL);
    frame_->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(700, 500));
    EXPECT_FALSE(frame_->IsWindowVisible());
    frame_->SendMessage(WM_QX_SHOW_FRAME);
    EXPECT_TRUE(frame_->IsWindowVisible());
    frame_->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(700, 500));
    EXPECT_FALSE(frame_->IsWindowVisible());

    // the title stays the one other programs look for, whatever the document is called
    frame_->OnUpdateFrameTitle(TRUE);
    wchar_t title[64] = {};
    GetWindowTextW(hwnd_, title, 64);
    EXPECT_STREQ(title, kMainWindowTitle);
}

TEST_F(WindowFrame, ConfigurationSheetAndItsPagesChanges)
{
    // closed without changes: nothing posted, yet the snapshot, the save and the inbox path
    dialogAnswer_.result = IDOK;
    Log log = Send(8, {});
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0], "cmd 32772");
    EXPECT_EQ(log[1], "dialog 0");
    EXPECT_EQ(log[2].rfind("shell 1:", 0), 0u);
    EXPECT_EQ(log[3].rfind("voice 1:", 0), 0u);
    EXPECT_EQ(log[4].rfind("shell 4:", 0), 0u);
    EXPECT_EQ(log.size(), 5u);

    // the general page: discovery off, periodic inquiry every minute, then five, then off
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    ASSERT_NE(general, nullptr);
    auto change = [&](auto apply) {
        apply();
        general->m_bSettingsChanged = TRUE;
        Log all = Send(8, {});
        Log settings;
        for (const std::string& line : all)
            if (line.rfind("hci", 0) == 0 || line.rfind("timer", 0) == 0)
                settings.push_back(line);
        return settings;
    };
    EXPECT_EQ(change([&] {
                  general->m_bAllowDiscovery = FALSE;
                  general->m_bDiscoveryChanged = TRUE;
                  general->m_bPeriodicInquiry = TRUE;
                  general->m_nInquiryMinutes = 1;
                  general->m_bInquiryChanged = TRUE;
              }),
              (Log{"hci C1A 2", "timer every 60000"}));
    EXPECT_EQ(change([&] {
                  general->m_nInquiryMinutes = 5;
                  general->m_bInquiryChanged = TRUE;
              }),
              (Log{"timer now every 300000"}));
    EXPECT_EQ(frame_->m_nInquiryPeriodMs, 300000u);
    EXPECT_EQ(change([&] {
                  general->m_bPeriodicInquiry = FALSE;
                  general->m_bInquiryChanged = TRUE;
              }),
              (Log{"timer deleted"}));
    EXPECT_EQ(frame_->m_hInquiryTimer, nullptr);
    EXPECT_FALSE(general->m_bSettingsChanged);

    // the shared folders while the server serves a file: refused and put back
    CPrefFolders* folders = QXSettings().GetFoldersPage();
    ASSERT_NE(folders, nullptr);
    folders->m_bSavedAllowSend = FALSE;
    folders->m_bAllowSend = TRUE;
    folders->m_bSettingsChanged = TRUE;
    frame_->m_bFtpServerBusy = true;
    log = Send(8, {});
    EXPECT_NE(std::find(log.begin(), log.end(), "box Can not change configuration while server is busy."), log.end());
    EXPECT_FALSE(folders->m_bAllowSend);

    // security: simple pairing radios get bonding mode 4 and MITM; others security mode 3
    const UINT securityChanged = regmsg::Number(regmsg::Id::WM_SETTINGS_CHANGED_SECURITY);
    CPrefSecurity* security = QXSettings().GetSecurityPage();
    ASSERT_NE(security, nullptr);
    const struct { bool ssp; BOOL mitm; BOOL encryption; Log want; } kSecurity[] = {
        {true, TRUE, TRUE, {"bonding 4", "auth 1"}},
        {true, FALSE, TRUE, {"bonding 4", "auth 0"}},
        {false, TRUE, FALSE, {"mode 3 on 0"}},
        {false, TRUE, TRUE, {"mode 3 on 1"}},
        {false, FALSE, TRUE, {"mode 3 off"}},
    };
    for (const auto& c : kSecurity) {
        simplePairing_ = c.ssp;
        security->m_bMitm = c.mitm;
        security->m_bEncryption = c.encryption;
        g_log.clear();
        frame_->SendMessage(securityChanged, 0, 0);
        EXPECT_EQ(g_log, c.want);
    }
}

TEST_F(WindowFrame, RemoteDevicePropertiesListTheNamedServices)
{
    const struct {
        std::vector<const wchar_t*> services;
        const wchar_t* want;
    } kCases[] = {
        {{}, L""},
        {{L"FTP"}, L"FTP"},
        {{L"FTP", L"", L"OPP"}, L"FTP, \r\nOPP"},
        {{L"FTP", L""}, L"FTP"},
    };
    for (const auto& c : kCases) {
        CDevice device(kNobody, L"Laptop");
        device.m_dwClassOfDevice = 0x10010C;
        WORD serviceClass = 0x1101;  // one service a class
        for (const wchar_t* name : c.services)
            device.AddService(new CService(serviceClass++, L"Service", name, kNobody));
        CDlgRemoteDeviceProperties dialog(&device, frame_);
        EXPECT_EQ(dialog.m_strServices, c.want) << c.services.size();
        EXPECT_EQ(dialog.m_strName, L"Laptop");
        EXPECT_EQ(dialog.m_strAddress, L"00:11:22:33:44:77");
    }
}

TEST_F(WindowFrame, SheetAtAServicesPageSendsNoSnapshot)
{
    dialogAnswer_.result = IDOK;
    CPrefFolders* folders = QXSettings().GetFoldersPage();
    ASSERT_NE(folders, nullptr);
    g_log.clear();
    frame_->DisplayServiceProperty(folders->m_nTemplateId);
    PumpPending();
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[0], "dialog 0");
    EXPECT_EQ(g_log[1].rfind("shell 4:", 0), 0u);
    EXPECT_FALSE(frame_->m_bConfigurationOpen);
    // while a sheet is open nothing happens
    frame_->m_bConfigurationOpen = true;
    g_log.clear();
    frame_->DisplayServiceProperty(folders->m_nTemplateId);
    PumpPending();
    EXPECT_TRUE(g_log.empty());
    frame_->m_bConfigurationOpen = false;
}

// A profile-manager instance of the type under the name, bound to `address`.
std::shared_ptr<BtServiceInstance> Instance(_BtProfileType type, const char* name, const _BD_ADDR& address,
                                            bool enabled, uint32_t state)
{
    auto instance = std::make_shared<BtServiceInstance>();
    instance->config.clear();
    instance->config.setU32(_BtServiceConfig::kType, type);
    instance->config.setU32(_BtServiceConfig::kEnabled, enabled ? 1 : 0);
    std::memcpy(instance->config.at(_BtServiceConfig::kServiceName), name, std::strlen(name));
    instance->SetAddress(address);
    instance->serviceId = 77;
    instance->state = state;
    return instance;
}

std::string Texts(const CDlgServiceProperties& d)
{
    return std::string(CStringA(d.m_strType + L"|" + d.m_strName + L"|" + d.m_strAddress + L"|" + d.m_strEnabled +
                                L"|" + d.m_strButton + L"|" + d.m_strStatus));
}

TEST_F(WindowFrame, ServicePropertiesKeepTheStoredValuesWhenTheStackDoesNotAnswer)
{
    const struct {
        _BtProfileType type;
        bool enabled;
        uint32_t state;
        const char* want;
    } kCases[] = {
        {2, true, PROFILESTATE_CONNECTED, "Serial Port|COM|00:11:22:33:44:55|Enabled|Disable|Connected"},
        {1, true, PROFILESTATE_ENABLED, "Serial Port|COM|00:00:00:00:00:00|Enabled|Disable|Disconnected"},
        {16, false, PROFILESTATE_DISABLED, "Fax|COM|00:00:00:00:00:00|Disabled|Enable|Disconnected"},
        {11, false, PROFILESTATE_CONNECTED, "HCRP Client Devices|COM|00:11:22:33:44:55|Disabled|Enable|Connected"},
        {0, true, PROFILESTATE_ENABLED, "Human Interface Device|COM|00:00:00:00:00:00|Enabled|Disable|Disconnected"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.want);
        auto instance = Instance(c.type, "COM", kPhone, c.enabled, c.state);
        CDlgServiceProperties dialog(instance.get(), frame_);
        dialog.Refresh();
        EXPECT_EQ(Texts(dialog), c.want);
        EXPECT_EQ(instance->state, c.state);
    }
}

TEST_F(WindowFrame, ConnectOnOpenAsksWithoutAnInstance)
{
    // no instance of the device's serial port: asked, and only Yes sets the word of the service
    // the document holds; always 1
    auto* port = new CService(0x1101, L"Serial Port", L"COM", kPhone);
    doc_->FindDevice(kPhone)->AddService(port);
    const struct {
        INT_PTR answer;
        DWORD word;
    } kAnswers[] = {{IDCANCEL, 0}, {IDOK, 1}};
    for (const auto& c : kAnswers) {
        port->m_dwReserved = 0;
        dialogAnswer_.result = c.answer;
        g_log.clear();
        EXPECT_EQ(frame_->ConfirmConnectOnOpen(port), 1);
        EXPECT_EQ(g_log, Log{"dialog 346"});
        EXPECT_EQ(port->m_dwReserved, c.word);
    }
    // dial-up and fax are not asked
    CService dialup(0x1103, L"Dial-up", L"Modem", kPhone);
    g_log.clear();
    EXPECT_EQ(frame_->CheckPortService(&dialup), 1);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(dialup.m_dwReserved, 0u);
}

// The frame on the simulated stack in process: the library runs, HCI commands and profile-manager
// requests reach the simulator.
class FrameOnStack : public WindowFrameOn<testsupport::FamilyTest> {
protected:
    explicit FrameOnStack(const stacksim::Scenario& scenario = testsupport::DefaultScenario()) : WindowFrameOn(scenario) {}
    void SetUp() override
    {
        WindowFrameOn::SetUp();
        if (HasFatalFailure())
            return;
        Start();
        // the real HCI and security paths this time
        FrameCalls calls = CurrentFrameCalls();
        calls.sendHciCommand = nullptr;
        calls.checkRadioFeature = nullptr;
        calls.setBondingMode = nullptr;
        calls.setAuthRequirements = nullptr;
        calls.securityMode3 = nullptr;
        SetFrameCalls(calls);
    }
    void TearDown() override
    {
        CQXProfileManager::Manager().PM_UnInitialize();
        WindowFrameOn::TearDown();
    }
    // A page's allow switch turned off while its server is busy: the box, the switch put back and
    // the archive, which the sheet saved before the change was refused, saved again.
    void ExpectRefusedAndPutBack(regmsg::Id changed, BOOL& allow, BOOL& savedAllow, const std::string& box)
    {
        savedAllow = TRUE;
        allow = FALSE;
        ASSERT_NO_FATAL_FAILURE(frametest::ForgetArchive());
        g_log.clear();
        frame_->SendMessage(regmsg::Number(changed), 0, 0);
        EXPECT_EQ(g_log, Log{"box " + box});
        EXPECT_TRUE(allow) << "put back";
        wchar_t profile[MAX_PATH] = {};
        ASSERT_NE(GetEnvironmentVariableW(L"VLT_PROFILE", profile, MAX_PATH), 0u);
        EXPECT_NE(GetFileAttributesW((std::wstring(profile) + L"\\qxarchive.qxs").c_str()), INVALID_FILE_ATTRIBUTES)
            << "saved after the refusal";
    }
    // The program's bring-up on the simulated stack, as the arrival of the local device starts it.
    bool BringUpTheStack()
    {
        frame_->OnLocalDeviceReady(0, 0);
        return frametest::PumpUntil([this] { return frame_->Stack()->BringUp().StackUp(); });
    }
    // A client instance of the simulated profile manager, listed by the manager.
    uint32_t ClientInstance(_BtProfileType type, const char* name, const _BD_ADDR& address, bool enabled)
    {
        uint32_t id = 0;
        testsupport::MakeService(id, type, {enabled, name, &address});
        if (enabled)
            PMGR_ServiceEnable(id);
        EXPECT_TRUE(CQXProfileManager::Manager().AddServiceInstance(id, PROFILESTATE_CREATION));
        return id;
    }
    // Sets the security page's switches and tells the frame the page changed; the security
    // requests that sent.
    std::vector<uint32_t> SecurityChange(BOOL mitm)
    {
        CPrefSecurity* security = QXSettings().GetSecurityPage();
        if (!security)
            return {};
        security->m_bMitm = mitm;
        security->m_bEncryption = TRUE;
        SecurityRequests();
        frame_->SendMessage(regmsg::Number(regmsg::Id::WM_SETTINGS_CHANGED_SECURITY), 0, 0);
        return SecurityRequests();
    }
    // The opcodes of the security requests since the last call.
    std::vector<uint32_t> SecurityRequests()
    {
        std::vector<uint32_t> out;
        for (const auto& logged : sim.Requests())
            if (logged.request.opcode() >> 16 == 3)
                out.push_back(logged.request.opcode());
        sim.ClearRequests();
        return out;
    }
    std::vector<std::vector<uint8_t>> HciParameters(uint16_t opcode)
    {
        std::vector<std::vector<uint8_t>> out;
        Act([&](stacksim::StackWorld& w) {
            for (const stacksim::HciCommand& c : w.radio.hciCommands)
                if (c.opcode == opcode)
                    out.push_back(c.parameters);
        });
        return out;
    }
};

TEST_F(FrameOnStack, ConnectOnOpenRefusesADisabledInstance)
{
    CService port(0x1101, L"Serial Port", L"COM", kPhone);
    CService modem(0x1103, L"Dial-up", L"Modem", kPhone);
    const uint32_t portId = ClientInstance(2, "COM", kPhone, true);
    ClientInstance(3, "Modem", kPhone, true);
    // configured disabled while the stack still tells its port
    _BtServiceConfig config;
    ASSERT_EQ(PMGR_GetConfiguration(portId, &config), BT_STATUS_SUCCESS);
    config.setU32(_BtServiceConfig::kEnabled, 0);
    ASSERT_EQ(PMGR_SetConfiguration(portId, &config), BT_STATUS_SUCCESS);
    std::wstring portName;
    ASSERT_TRUE(CQXProfileManager::Manager().PM_GetLocalResourceName(portId, portName));
    EXPECT_FALSE(portName.empty());

    // disabled: not connected, the port's name shown as "Access Denied" for 10 s, nobody asked
    g_log.clear();
    EXPECT_EQ(frame_->ConfirmConnectOnOpen(&port), 0);
    PumpPending();
    EXPECT_EQ(g_log, Log{"popup C4402710 /" + std::string(CStringA(portName.c_str()))});
    EXPECT_EQ(port.m_strStatusText, portName.c_str());
    EXPECT_EQ(port.m_dwReserved, 0u);
    // enabled: goes on without a question
    g_log.clear();
    EXPECT_EQ(frame_->CheckPortService(&modem), 1);
    EXPECT_EQ(frame_->ConfirmConnectOnOpen(&modem), 1);
    PumpPending();
    EXPECT_TRUE(g_log.empty());
}

TEST_F(FrameOnStack, ServicePropertiesReadTheStackAndTheButtonSwitchesTheInstance)
{
    const uint32_t id = ClientInstance(2, "COM", kPhone, true);
    auto instance = CQXProfileManager::Manager().GetServiceInstance(id);
    ASSERT_NE(instance, nullptr);
    // the stack holds more than the list: a connection of the bound device
    Act([&](stacksim::StackWorld&) {
        stacksim::ProfileManager::Instance* simulated = families.profiles->Find(id);
        simulated->status.setU8(BtServiceStatus::kConnections, 1);
        std::memcpy(simulated->status.at(BtServiceStatus::kConnectionList), kPhone.addr, 6);
    });
    CDlgServiceProperties dialog(instance.get(), frame_);
    dialog.Refresh();
    EXPECT_EQ(Texts(dialog), "Serial Port|COM|00:11:22:33:44:55|Enabled|Disable|Connected");
    EXPECT_EQ(instance->state, PROFILESTATE_CONNECTED);
    // connected to another device: the state stays
    Act([&](stacksim::StackWorld&) {
        families.profiles->Find(id)->status.at(BtServiceStatus::kConnectionList)[0] = 0x99;
    });
    instance->state = PROFILESTATE_ENABLED;
    dialog.Refresh();
    EXPECT_EQ(instance->state, PROFILESTATE_ENABLED);
    EXPECT_EQ(dialog.m_strStatus, L"Disconnected");

    // the button disables the enabled instance in the stack, then enables it again
    seams::SetPromptScript([](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        answer.show = request.templateId == IDD_SERVICE_PROPERTIES;
        return answer.show;
    });
    auto itemText = [](HWND dialog, int id) {
        wchar_t text[64] = {};
        GetDlgItemTextW(dialog, id, text, 64);
        return std::string(CStringA(text));
    };
    std::vector<std::string> seen;
    std::vector<bool> stackEnabled;
    {
        DialogDriver driver(L"Service Properties", [&](HWND shown) {
            seen.push_back(itemText(shown, IDC_SP_ENABLED) + "/" + itemText(shown, IDC_SP_ENABLE_BUTTON));
            for (int click = 0; click < 2; ++click) {
                SendMessageW(GetDlgItem(shown, IDC_SP_ENABLE_BUTTON), BM_CLICK, 0, 0);
                seen.push_back(itemText(shown, IDC_SP_ENABLED) + "/" + itemText(shown, IDC_SP_ENABLE_BUTTON));
                Act([&](stacksim::StackWorld&) { stackEnabled.push_back(families.profiles->Find(id)->enabled); });
            }
            SendMessageW(GetDlgItem(shown, IDOK), BM_CLICK, 0, 0);
        });
        CDlgServiceProperties shownDialog(instance.get(), frame_);
        EXPECT_EQ(shownDialog.DoModal(), IDOK);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Enabled/Disable", "Disabled/Enable", "Enabled/Disable"}));
    EXPECT_EQ(stackEnabled, (std::vector<bool>{false, true}));
}

TEST_F(FrameOnStack, DiscoveryOffWritesScanEnableToTheRadio)
{
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    ASSERT_NE(general, nullptr);
    general->m_bAllowDiscovery = FALSE;
    general->m_bDiscoveryChanged = TRUE;
    frame_->SendMessage(regmsg::Number(regmsg::Id::WM_SETTINGS_CHANGED_QUAXMGR), 0, 0);
    EXPECT_EQ(HciParameters(0x0C1A), (std::vector<std::vector<uint8_t>>{{0x02}}));
    general->m_bAllowDiscovery = TRUE;
    general->m_bDiscoveryChanged = TRUE;
    frame_->SendMessage(regmsg::Number(regmsg::Id::WM_SETTINGS_CHANGED_QUAXMGR), 0, 0);
    EXPECT_EQ(HciParameters(0x0C1A), (std::vector<std::vector<uint8_t>>{{0x02}, {0x03}}));
}

// The shell view's code 5 connects the Headset's gateway service: the link it brings up is the
// device's, so the snapshot says connected (1308) with the service in use (608); the disconnect
// takes both back, and the frame's count of connections is back at none.
TEST_F(FrameOnStack, AServiceLinkTheShellViewOpensConnectsItsDevice)
{
    seams::DeclaredAudioDevices audio;
    audio.playback = {L"Speakers (Onboard)", L"Bluetooth Hands-free Audio"};
    audio.recording = {L"Microphone (Onboard)", L"Bluetooth Hands-free Audio"};
    audio.directSound = {{false, L"Primary Sound Driver"}, {true, L"Speakers (Onboard)"},
                         {true, L"Speakers (Bluetooth Hands-free Audio)"}};
    audio.directSoundCapture = {{true, L"Microphone (Onboard)"}, {true, L"Microphone (Bluetooth Hands-free Audio)"}};
    audio.playbackValue = L"Speakers (Onboard)";
    seams::SetAudioDevices(&audio);
    struct AudioDevicesBack {
        ~AudioDevicesBack() { seams::SetAudioDevices(nullptr); }
    } back;
    const _BD_ADDR headsetAddress = {{0x02, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
    auto* headset = new CDevice(headsetAddress, L"Headset");
    headset->m_dwClassOfDevice = 0x240404;
    headset->m_dwFlags = DEVFLAG_TRUST_VALID | DEVFLAG_TRUSTED;
    CService* gateway = new CService(0x1108, L"Headset", L"HS", headsetAddress);
    headset->AddService(gateway);
    doc_->AddDevice(headset);
    ASSERT_TRUE(BringUpTheStack());
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    general->m_bDiscoveryReminder = FALSE;
    general->m_bConnectionReminder = FALSE;
    CDeviceStates& states = frame_->Stack()->States();
    ASSERT_EQ(states.Connections(), 0);

    auto snapshotSays = [&](const std::string& state) {
        return frametest::PumpUntil([&] {
            frame_->BroadcastDeviceSnapshot();
            return SnapshotState(headsetAddress, 0x1108) == state;
        });
    };
    Send(MWCMD_CONNECT_SERVICE, DeviceRecord(headsetAddress, 0x1108));
    EXPECT_TRUE(snapshotSays("connected=1 inuse=1")) << SnapshotState(headsetAddress, 0x1108) << " "
                                                     << ::testing::PrintToString(g_log);
    unsigned links = 0;
    Act([&](stacksim::StackWorld& w) { links = w.LinkCount(); });
    EXPECT_EQ(links, 1u);

    Send(MWCMD_DISCONNECT_SERVICE, DeviceRecord(headsetAddress, 0x1108));
    EXPECT_TRUE(snapshotSays("connected=0 inuse=0")) << SnapshotState(headsetAddress, 0x1108);
    Act([&](stacksim::StackWorld& w) { links = w.LinkCount(); });
    EXPECT_EQ(links, 0u);
    EXPECT_TRUE(frametest::PumpUntil([&] { return states.Connections() == 0; })) << states.Connections();
}

// A click on a row of the service list names the service that Connect acts on, whatever the
// last shell request named; a shell request still names its own, and the next click takes over.
TEST_F(FrameOnStack, ConnectActsOnTheClickedServiceRow)
{
    const _BD_ADDR phoneAddress = {{0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
    const _BD_ADDR headsetAddress = {{0x02, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
    auto* phone = new CDevice(phoneAddress, L"Phone");
    phone->m_dwClassOfDevice = 0x5A020C;
    doc_->AddDevice(phone);
    auto* headset = new CDevice(headsetAddress, L"Headset");
    headset->m_dwClassOfDevice = 0x240404;
    doc_->AddDevice(headset);
    ASSERT_TRUE(BringUpTheStack());
    // no reminders in between
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    general->m_bDiscoveryReminder = FALSE;
    general->m_bConnectionReminder = FALSE;
    // the services as the simulated service search names them
    for (const _BD_ADDR* address : {&phoneAddress, &headsetAddress}) {
        const Log log = Send(MWCMD_DISCOVER_SERVICES, DeviceRecord(*address, 0));
        CDevice* device = doc_->FindDevice(*address);
        ASSERT_TRUE(frametest::PumpUntil([&] { return !frame_->IsServiceSearchRunning() && device->m_services.GetCount() > 0; }))
            << ::testing::PrintToString(log) << ::testing::PrintToString(g_log);
    }
    CService* transfer = phone->FindService(0x1106, L"OBEX File Transfer");
    ASSERT_NE(transfer, nullptr);
    CService* audioGateway = headset->FindService(0x1108, CString());
    ASSERT_NE(audioGateway, nullptr);

    // the file-transfer front end waits for a connection
    CFrameFtp* ftp = frame_->Ftp();
    ASSERT_NE(ftp, nullptr);
    if (ftp->State() == FTPUI_NONE)
        ftp->EnterFtpState(FTPUI_IDLE, nullptr);
    ASSERT_EQ(ftp->State(), FTPUI_IDLE);

    // a shell request named the headset's service before the user clicks
    Send(MWCMD_DISCONNECT_SERVICE, DeviceRecord(headsetAddress, 0x1108));
    ASSERT_EQ(frame_->SelectedService(), audioGateway);

    auto* tree = DYNAMIC_DOWNCAST(CQXDeviceTreeView, frame_->m_wndSplitter.GetPane(0, 0));
    ASSERT_NE(tree, nullptr);
    // a click on a device's row: the row's own selection state, as the control changes it
    auto click = [&](CDevice* device, CService* service) {
        tree->ShowDevice(device);
        PumpPending();
        CQXServiceListView* list = frame_->GetServiceListView();
        if (!list)
            return false;
        LVFINDINFOW find = {};
        find.flags = LVFI_PARAM;
        find.lParam = LPARAM(service);
        const int row = int(list->GetListCtrl().SendMessage(LVM_FINDITEMW, WPARAM(-1), LPARAM(&find)));
        if (row < 0)
            return false;
        list->GetListCtrl().SetItemState(row, 0, LVIS_SELECTED | LVIS_FOCUSED);
        list->GetListCtrl().SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        return true;
    };

    // the file-transfer front end's own word that its connection could not start is the one box
    // allowed: whether the prefix has the file-transfer library registered is another test's
    auto boxesBesideTheFrontEnds = [](const Log& log) {
        return std::count_if(log.begin(), log.end(), [](const std::string& l) {
            return l.rfind("box", 0) == 0 && l != "box FTP error - connection Failed.";
        });
    };

    // the phone's file-transfer row, then Connect: the front end connects to the phone
    ASSERT_TRUE(click(phone, transfer));
    EXPECT_EQ(frame_->SelectedService(), transfer);
    g_log.clear();
    frame_->SendMessage(WM_COMMAND, ID_SERVICE_CONNECT);
    PumpPending();
    EXPECT_EQ(ftp->FtpDevice(), phone);
    EXPECT_EQ(boxesBesideTheFrontEnds(g_log), 0) << ::testing::PrintToString(g_log);

    // the headset's gateway row, then Connect: the headset gateway is asked (without an audio
    // device here it says so), not the file-transfer front end
    ftp->ForgetDevice();
    ASSERT_TRUE(click(headset, audioGateway));
    EXPECT_EQ(frame_->SelectedService(), audioGateway);
    g_log.clear();
    frame_->SendMessage(WM_COMMAND, ID_SERVICE_CONNECT);
    PumpPending();
    EXPECT_EQ(g_log, (Log{"cmd 32792", "box The Handsfree Auido Gateway device is unavailable. The Handsfree and "
                                       "Headset Audio Gateway service can't be used."}));
    EXPECT_EQ(ftp->FtpDevice(), nullptr);

    // a shell request still selects and connects the service it names
    const Log connect = Send(MWCMD_CONNECT_SERVICE, DeviceRecord(phoneAddress, 0x1106, L"OBEX File Transfer"));
    ASSERT_FALSE(connect.empty());
    EXPECT_EQ(connect.front(), "cmd 32792");
    EXPECT_EQ(boxesBesideTheFrontEnds(connect), 0) << ::testing::PrintToString(connect);
    EXPECT_EQ(frame_->SelectedService(), transfer);
    EXPECT_EQ(ftp->FtpDevice(), phone);
    // and another device shown in the list drops a selection of the one before
    tree->ShowDevice(phone);
    tree->ShowDevice(headset);
    PumpPending();
    EXPECT_EQ(frame_->SelectedService(), nullptr);
    // Bluetooth Inbox finds the phone's file-transfer service by its class, whatever its name
    tree->ShowDevice(phone);
    PumpPending();
    frame_->SendMessage(WM_COMMAND, ID_APP_BLUETOOTH_INBOX);
    EXPECT_EQ(frame_->SelectedService(), transfer);
    if (ftp->State() != FTPUI_IDLE)
        ftp->EnterFtpState(FTPUI_CANCEL, transfer);
    ftp->EnterFtpState(FTPUI_NONE, nullptr);
}

// The shared-folders page reaches the file-transfer server that runs: refused while the front
// end transfers or is connected (the page put back), else the front end stops, and starts again
// with the page's shares while sharing is on.
TEST_F(FrameOnStack, SharedFoldersChangeStopsAndStartsTheFileTransferServer)
{
    ASSERT_TRUE(BringUpTheStack());
    CFrameFtp* ftp = frame_->Ftp();
    ASSERT_NE(ftp, nullptr);
    if (ftp->State() == FTPUI_NONE)
        ftp->EnterFtpState(FTPUI_IDLE, nullptr);
    ASSERT_EQ(ftp->State(), FTPUI_IDLE);
    CPrefFolders* folders = QXSettings().GetFoldersPage();
    ASSERT_NE(folders, nullptr);
    std::atomic<int32_t>& state = frame_->Stack()->BringUp().FtpState();
    const UINT changed = regmsg::Number(regmsg::Id::WM_SETTINGS_CHANGED_FOLDERS);
    for (int32_t busy : {FTPUI_BUSY, FTPUI_CONNECTED}) {
        SCOPED_TRACE(busy);
        state = busy;
        ExpectRefusedAndPutBack(regmsg::Id::WM_SETTINGS_CHANGED_FOLDERS, folders->m_bAllowSend,
                                folders->m_bSavedAllowSend, "Can not change configuration while server is busy.");
        EXPECT_EQ(state.load(), busy);
    }
    state = FTPUI_IDLE;
    // sharing off: the server stops serving, and the front end (whose client browses the
    // phones) starts again
    folders->m_bAllowSend = FALSE;
    g_log.clear();
    frame_->SendMessage(changed, 0, 0);
    EXPECT_EQ(ftp->State(), FTPUI_IDLE);
    EXPECT_FALSE(folders->m_bSavedAllowSend);
    EXPECT_TRUE(std::none_of(g_log.begin(), g_log.end(), [](const std::string& l) { return l.rfind("box", 0) == 0; }))
        << ::testing::PrintToString(g_log);
    {
        // then an Explorer window's listing of a phone's folder, and Connect on the phone's
        // file-transfer service: each is taken by the front end
        CDevice* phone = doc_->FindDevice(kPhone);
        ASSERT_NE(phone, nullptr);
        CService* transfer = phone->FindService(0x1106, CString());
        ASSERT_NE(transfer, nullptr);
        CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
        general->m_bConnectionReminder = FALSE;
        const std::function<void()> requests[] = {
            [&] { Send(12, ShellRequestBytes(0x1106, 3)); },
            [&] { Send(MWCMD_CONNECT_SERVICE, DeviceRecord(kPhone, 0x1106, transfer->m_strName.GetString())); },
        };
        for (const auto& request : requests) {
            ASSERT_EQ(ftp->State(), FTPUI_IDLE);
            g_log.clear();
            request();
            PumpPending();
            EXPECT_EQ(ftp->FtpDevice(), phone) << ::testing::PrintToString(g_log);
            ftp->ForgetDevice();
            if (ftp->State() != FTPUI_IDLE)
                ftp->EnterFtpState(FTPUI_CANCEL, transfer);
            frame_->SendMessage(changed, 0, 0);
        }
    }
    // on again: the front end starts and serves what the page holds now
    folders->m_bAllowSend = TRUE;
    frame_->SendMessage(changed, 0, 0);
    EXPECT_EQ(ftp->State(), FTPUI_IDLE);
    CQXFTProfile* profile = frame_->FtpHost()->Profile();
    ASSERT_NE(profile, nullptr);
    // the running front end's prompts ask the frame for a live view at each use: a view that
    // registers now may own them, one that is gone without unregistering never does
    HWND view = CreateListener(L"late view");
    frame_->SendMessage(regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND), WPARAM(view), REGWND_SHELL_VIEW);
    const HWND owner = ::GetRegisteredClientWindow();
    EXPECT_TRUE(owner == view || owner == shell_);
    DestroyWindow(view);
    EXPECT_EQ(::GetRegisteredClientWindow(), shell_);
    frame_->SendMessage(regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND), WPARAM(view), 0);
    ftp->EnterFtpState(FTPUI_NONE, nullptr);
}

// A question of another area (an incoming push's "accept?") is open when the shared folders or
// the object-push settings change: the change waits for it, and the answer stays the user's.
TEST_F(FrameOnStack, ASettingsChangeWaitsForAnOpenQuestionWithoutEndingIt)
{
    ASSERT_TRUE(BringUpTheStack());
    CFrameFtp* ftp = frame_->Ftp();
    ASSERT_NE(ftp, nullptr);
    CPrefFolders* folders = QXSettings().GetFoldersPage();
    ASSERT_NE(folders, nullptr);
    const struct {
        const char* name;
        regmsg::Id changed;
        std::function<void()> before;
        std::function<bool()> ran;
    } kCases[] = {
        {"shared folders", regmsg::Id::WM_SETTINGS_CHANGED_FOLDERS,
         [&] {
             if (ftp->State() == FTPUI_NONE)
                 ftp->EnterFtpState(FTPUI_IDLE, nullptr);
             folders->m_bAllowSend = TRUE;
             folders->KeepInForce();
             folders->m_bAllowSend = FALSE;
         },
         // sharing off is in force once the change has run
         [&] { return !folders->m_bSavedAllowSend; }},
        {"object push", regmsg::Id::WM_SETTINGS_CHANGED_OBJECTPUSH,
         // asking permission is no transfer: the change makes the front end again
         [&] { frame_->Stack()->ObjectPush()->m_dwTransferMode = TRANS_OPSERVER_RECV_REQUEST; },
         [&] { return frame_->Stack()->ObjectPush()->TransferMode(0) == uint32_t(TRANS_NONE); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        c.before();
        bool ranInside = true;
        seams::SetPromptScript([&](const seams::PromptRequest&, seams::PromptAnswer& answer) {
            frame_->SendMessage(regmsg::Number(c.changed), 0, 0);
            PumpPending();  // the question's own loop
            ranInside = c.ran();
            answer.result = IDYES;
            return true;
        });
        EXPECT_EQ(seams::PromptMessageBox(frame_->GetSafeHwnd(), L"Accept the file from Phone?", L"Object Push",
                                          MB_YESNO | MB_ICONQUESTION),
                  IDYES);
        EXPECT_FALSE(ranInside) << "the change waits for the question";
        PumpPending();
        EXPECT_TRUE(c.ran()) << "and runs once it has ended";
    }
}

// Two shell commands for two devices, both queued before either runs: each runs with the device
// and service it was sent for, not the one the later command selected on its arrival.
TEST_F(WindowFrame, EachQueuedCommandRunsForItsOwnDevice)
{
    dialogAnswer_.result = IDOK;
    const auto phone = DeviceRecord(kPhone, 0x1106, L"FTP");
    const auto headset = DeviceRecord(kHeadset, 0x1108, L"HS");
    EXPECT_EQ(TargetsOfQueued(MWCMD_DEVICE_PROPERTIES, {&phone, &headset}),
              (Log{"target Phone/4358", "target Headset/4360"}))
        << ::testing::PrintToString(g_log);
}

// A command that arrives while a Connect's reminder is open runs inside it and selects its own
// device; the Connect, answered OK, still connects the service it was sent for.
TEST_F(WindowFrame, ACommandDuringAConnectsReminderLeavesTheConnectItsService)
{
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    ASSERT_NE(general, nullptr);
    general->m_bConnectionReminder = TRUE;
    const auto properties = DeviceRecord(kPhone, 0x1106, L"FTP");
    seams::SetPromptScript([&](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        if (request.kind != seams::PromptKind::Dialog) {
            g_log.push_back("box " + std::string(CStringA(request.text.c_str())));
            answer.result = IDOK;
            return true;
        }
        g_log.push_back("dialog " + std::to_string(request.templateId));
        if (request.templateId == 282) {
            COPYDATASTRUCT cds{MWCMD_DEVICE_PROPERTIES, DWORD(properties.size()), const_cast<uint8_t*>(properties.data())};
            frame_->SendMessage(WM_COPYDATA, 0, LPARAM(&cds));
            PumpPending();  // the reminder's own loop runs the posted command
        }
        answer.result = IDOK;
        return true;
    });
    const Log log = Send(MWCMD_CONNECT_SERVICE, DeviceRecord(kHeadset, 0x1108, L"HS"));
    EXPECT_NE(std::find(log.begin(), log.end(), "dialog 282"), log.end()) << ::testing::PrintToString(log);
    // the headset gateway's connect ran: here it has no audio device and says so
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "box The Handsfree Auido Gateway device is unavailable. The Handsfree and Headset Audio "
                        "Gateway service can't be used."),
              log.end())
        << ::testing::PrintToString(log);
}

// With "allow discovery" off, the scan modes the stack keeps, and applies again by itself, stay
// page scan only through a bring-up and a rename; switched on, the radio is findable again.
TEST_F(FrameOnStack, DiscoveryOffLastsThroughABringUpAndARename)
{
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    ASSERT_NE(general, nullptr);
    const BOOL was = general->m_bAllowDiscovery;
    general->m_bAllowDiscovery = FALSE;
    const auto modes = testsupport::AccessibleModes;
    ASSERT_TRUE(BringUpTheStack());
    EXPECT_EQ(modes(), (std::vector<int>{2, 2})) << "after the bring-up";
    frame_->SendMessage(regmsg::Number(regmsg::Id::WM_SETTINGS_CHANGED_LOCALDEVICE), 0, 0);
    EXPECT_EQ(modes(), (std::vector<int>{2, 2})) << "after a rename";
    general->m_bAllowDiscovery = TRUE;
    general->m_bDiscoveryChanged = TRUE;
    frame_->SendMessage(regmsg::Number(regmsg::Id::WM_SETTINGS_CHANGED_QUAXMGR), 0, 0);
    EXPECT_EQ(modes(), (std::vector<int>{3, 3})) << "switched on";
    general->m_bAllowDiscovery = was;
}

// Two refused pages of one sheet: each change runs, and each box is answered, before the next
// page's change; the save, the snapshot and the inbox path come after them, so the view never
// gets the folder the refused object-push change named.
TEST_F(FrameOnStack, SheetChangesRunInTurnBeforeTheInboxIsSent)
{
    ASSERT_TRUE(BringUpTheStack());
    CPrefFolders* folders = QXSettings().GetFoldersPage();
    CPrefObjectPush* push = QXSettings().GetObjectPushPage();
    ASSERT_TRUE(folders && push);
    frame_->Stack()->BringUp().FtpState() = FTPUI_BUSY;
    frame_->Stack()->States().EnterOppState(0, OPPSTATE_CONNECTED, nullptr);
    // the inbox in force is kept; the page holds a change the sheet's OK took
    const CString kept = push->m_strInbox;
    push->KeepInForce();
    push->m_strInbox = kept + L"\\refused-inbox-folder";
    const std::string refusedInbox = "shell 4:" + std::to_string((push->m_strInbox.GetLength() + 1) * 2);
    folders->m_bSettingsChanged = TRUE;
    push->m_bSettingsChanged = TRUE;
    std::vector<std::string> boxes;
    seams::SetPromptScript([&](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        if (request.kind == seams::PromptKind::Dialog) {
            answer = dialogAnswer_;
            return true;
        }
        // a real box's loop runs what was queued meanwhile
        const seams::ModalScope probe;
        MSG msg;
        for (int i = 0; i < 20 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
            DispatchMessageW(&msg);
        boxes.push_back(std::string(CStringA(request.text.c_str())) + (probe.Ended() ? " (ended)" : ""));
        answer.result = IDOK;
        return true;
    });
    dialogAnswer_.result = IDOK;
    const Log log = Send(8, {});
    EXPECT_EQ(boxes, (std::vector<std::string>{"Can not change configuration while server is busy.",
                                               "Object Push In Progress"}));
    EXPECT_EQ(push->m_strInbox, kept);
    EXPECT_EQ(std::find(log.begin(), log.end(), refusedInbox), log.end()) << ::testing::PrintToString(log);
    frame_->Stack()->States().EnterOppState(0, OPPSTATE_IDLE, nullptr);
    frame_->Stack()->BringUp().FtpState() = FTPUI_IDLE;
}

// The object-push page: refused while the front end's server sends or receives or a push of
// this side runs (the page put back), else an idle front end is made again, so it takes the new
// inbox and options.
TEST_F(FrameOnStack, ObjectPushChangeIsRefusedWhileItsServerIsBusyElseMakesTheFrontEndAgain)
{
    ASSERT_TRUE(BringUpTheStack());
    CQXPushObjectProfile* before = frame_->Stack()->ObjectPush();
    ASSERT_NE(before, nullptr);
    CPrefObjectPush* push = QXSettings().GetObjectPushPage();
    ASSERT_NE(push, nullptr);
    const UINT changed = regmsg::Number(regmsg::Id::WM_SETTINGS_CHANGED_OBJECTPUSH);
    for (uint32_t busy : {uint32_t(TRANS_OPSERVER_RECV), uint32_t(TRANS_OPSERVER_SEND)}) {
        SCOPED_TRACE(busy);
        before->m_dwTransferMode = busy;
        ExpectRefusedAndPutBack(regmsg::Id::WM_SETTINGS_CHANGED_OBJECTPUSH, push->m_bAllowObjects,
                                push->m_bSavedAllowObjects,
                                "Can not change Object Push Server configuration while the Object Push Server is busy.");
        EXPECT_EQ(frame_->Stack()->ObjectPush(), before);
    }
    before->m_dwTransferMode = TRANS_NONE;
    // a send of this side runs: refused too, never left unapplied while the page shows it
    for (int32_t sending : {int32_t(OPPSTATE_CONNECTED), int32_t(OPPSTATE_TRANSFER)}) {
        SCOPED_TRACE(sending);
        frame_->Stack()->States().EnterOppState(0, sending, nullptr);
        ExpectRefusedAndPutBack(regmsg::Id::WM_SETTINGS_CHANGED_OBJECTPUSH, push->m_bAllowObjects,
                                push->m_bSavedAllowObjects, "Object Push In Progress");
        EXPECT_EQ(frame_->Stack()->ObjectPush(), before);
    }
    frame_->Stack()->States().EnterOppState(0, OPPSTATE_IDLE, nullptr);
    // asking permission is no transfer yet; idle, the front end is a new one
    before->m_dwTransferMode = TRANS_OPSERVER_RECV_REQUEST;
    g_log.clear();
    frame_->SendMessage(changed, 0, 0);
    EXPECT_TRUE(std::none_of(g_log.begin(), g_log.end(), [](const std::string& l) { return l.rfind("box", 0) == 0; }))
        << ::testing::PrintToString(g_log);
    ASSERT_NE(frame_->Stack()->ObjectPush(), nullptr);
    EXPECT_EQ(frame_->Stack()->ObjectPush()->TransferMode(0), uint32_t(TRANS_NONE)) << "a new front end";
}

// Both dialogs shown for real, each captured for qxwindow_dialog_screenshots (artifacts
// qxexplorer_service_properties.png and qxexplorer_connect_on_open.png).
TEST_F(FrameOnStack, DialogsShownForTheScreenshots)
{
    seams::SetPromptScript([](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        answer.show = request.templateId == IDD_SERVICE_PROPERTIES || request.templateId == IDD_SPP_CONNECT_ON_OPEN;
        return answer.show;
    });
    const uint32_t id = ClientInstance(2, "Dial-up Modem Port", kPhone, true);
    auto instance = CQXProfileManager::Manager().GetServiceInstance(id);
    ASSERT_NE(instance, nullptr);
    {
        std::atomic<bool> captured{false};
        DialogDriver driver(L"Service Properties",
                            frametest::CaptureThenPress("qxexplorer_service_properties.png", IDOK, captured));
        CDlgServiceProperties dialog(instance.get(), frame_);
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_TRUE(captured);
    }
    // no instance of this port: the question, answered Yes, marks the document's service
    auto* port = new CService(0x1101, L"Serial Port", L"Printer Port", kHeadset);
    doc_->FindDevice(kHeadset)->AddService(port);
    {
        std::atomic<bool> captured{false};
        DialogDriver driver(L"Connect On Open", frametest::CaptureThenPress("qxexplorer_connect_on_open.png", IDOK, captured));
        EXPECT_EQ(frame_->ConfirmConnectOnOpen(port), 1);
        EXPECT_TRUE(captured);
    }
    EXPECT_EQ(port->m_dwReserved, 1u);
}

// The same frame beside a radio without secure simple pairing ("simple-pairing = no").
class FrameOnPlainRadio : public FrameOnStack {
protected:
    FrameOnPlainRadio() : FrameOnStack(PlainRadio()) {}
    static stacksim::Scenario PlainRadio()
    {
        stacksim::Scenario scenario = testsupport::DefaultScenario();
        scenario.radio.simplePairing = false;
        return scenario;
    }
};

enum : uint32_t { kSetBondingMode = 0x30014, kSetAuthRequirements = 0x30011, kMode3On = 0x30007, kMode3Off = 0x30008 };

TEST_F(FrameOnStack, SimplePairingRadioGetsBondingModeAndRequirements)
{
    ASSERT_NE(QXSettings().GetSecurityPage(), nullptr);
    EXPECT_EQ(SecurityChange(TRUE), (std::vector<uint32_t>{kSetBondingMode, kSetAuthRequirements}));
    EXPECT_EQ(frame_->Stack()->Flow().Pairing().SavedBondingMode(), 4u);
}

TEST_F(FrameOnPlainRadio, PlainRadioGetsSecurityModeThree)
{
    ASSERT_NE(QXSettings().GetSecurityPage(), nullptr);
    EXPECT_EQ(SecurityChange(TRUE), std::vector<uint32_t>{kMode3On});
    EXPECT_EQ(SecurityChange(FALSE), std::vector<uint32_t>{kMode3Off});
}

// A device or service state change that asks for the list's repaint reaches the list pane.
TEST_F(WindowFrame, AStateChangeRepaintsTheListPane)
{
    ASSERT_NE(frame_->Stack(), nullptr);
    CView* list = frame_->GetListPane();
    ASSERT_NE(list, nullptr);
    // only a shown window keeps what is to be repainted
    frame_->SendMessage(WM_QX_SHOW_FRAME);
    ASSERT_TRUE(IsWindowVisible(list->m_hWnd));
    ::ValidateRect(list->m_hWnd, nullptr);
    ASSERT_FALSE(GetUpdateRect(list->m_hWnd, nullptr, FALSE));
    frame_->Stack()->BringUpAdapter().InvalidateListPane();
    EXPECT_TRUE(GetUpdateRect(list->m_hWnd, nullptr, FALSE));
    frame_->ShowWindow(SW_HIDE);
}

} // namespace
