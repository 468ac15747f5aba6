// The frame's imaging and printing handlers over recording BipApi and BppApi tables: the
// front ends post to the frame's window for real, the frame's answers are recorded. The
// headset gateway's audio-link commands run on the simulated stack in process.
#include "bip_progress_dlg.h"
#include "bpp_sending_progress_dlg.h"
#include "bt_hfg_layout.h"
#include "cookie_table.h"
#include "discovery/discovery_ids.h"
#include "fake_push_object.h"
#include "frame_calls.h"
#include "frame_in_process.h"
#include "frame_stack.h"
#include "frontends_resource_ids.h"
#include "main_window_records.h"
#include "pnp_listener_adapter.h"
#include "pref_page_ids.h"
#include "main_frame.h"
#include "objectpush/op_host.h"
#include "objectpush/op_profile.h"
#include "objectpush/op_types.h"
#include "pimlink/pim_types.h"
#include "qx_device.h"
#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"
#include "qx_settings.h"
#include "qx_views.h"
#include "registered_messages.h"
#include "roles/basic_imaging_profile.h"
#include "roles/basic_printing_profile.h"
#include "roles/front_end_host.h"
#include "roles/handsfree_ag.h"
#include "roles/profile_manager.h"
#include "roles/sync_glue.h"
#include "roles/headset_ag.h"
#include "roles/owner_messages.h"
#include "roles/voice_agent.h"
#include "seams/clock.h"
#include "seams/prompt.h"
#include "settings_sheet.h"
#include "shell_ids.h"
#include "sync_library_session.h"
#include "support/family_test.h"
#include "testing/poisoned.h"
#include "testing/recorder_window.h"
#include "taskbar_icon.h"
#include "transfers/sync_frame.h"
#include "transfers/transfer_texts.h"
#include "transfers_resource_ids.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <string>
#include <thread>
#include <vector>

extern CWinApp theTestApp;

namespace {
namespace fs = std::filesystem;

std::vector<std::string> g_calls;
std::vector<BipRequest> g_sent;
BipAppBlock g_block{};
_BD_ADDR g_printer{};  // the last connect's address
BppStatus g_bppDisconnectAnswer = 2;  // pending; another answer leaves the connection up
_BD_ADDR g_imagingPeer{};  // the last imaging connect's address

const qxroles::ImagingLibrary kBip = {
    [](BipInitiator*, bip_initiator_callback) -> BtStatus { return 0; },
    [](BipInitiator*) -> BtStatus { return 0; },
    [](void*, uint8_t which) -> BtStatus { g_calls.push_back("bip abort " + std::to_string(which)); return 0; },
    [](BipInitiator*, ObexTransportAddress* address, uint16_t) -> BtStatus {
        g_calls.push_back("bip connect");
        std::memcpy(g_imagingPeer.addr, address->address, 6);
        return 2;
    },
    [](BipInitiator*) -> BtStatus { g_calls.push_back("bip disconnect"); return 2; },
    [](BipInitiator*, BipRequest* r) -> BtStatus {
        g_calls.push_back("bip send " + std::to_string(r->kind));
        g_sent.push_back(*r);
        return 2;
    },
    [](bip_app_callback, const wchar_t* folder) -> BtStatus {
        g_calls.push_back("bip receive into " + std::string(CStringA(folder)));
        return 0;
    },
    []() -> BtStatus {
        g_calls.push_back("bip receive off");
        return 0;
    },
    [](BipInitiator*) -> BtStatus { g_calls.push_back("bip force disconnect"); return 2; },
    []() -> BipAppBlock* { return &g_block; },
    nullptr,
};

const qxroles::PrintingLibrary kBpp = {
    [](BppChannel*, uint8_t, BppData*) {},
    [](BppChannel*) {},
    [](void*, uint8_t channel) { g_calls.push_back("bpp abort " + std::to_string(channel)); },
    [](BppSender*, ObexTransportAddress* address, uint16_t) -> BppStatus {
        g_calls.push_back("bpp connect");
        std::memcpy(g_printer.addr, address->address, 6);
        return 2;
    },
    [](BppSender*, uint16_t) -> BppStatus { g_calls.push_back("bpp disconnect"); return g_bppDisconnectAnswer; },
    [](BppSender*, bpp_sender_callback) -> BppStatus { return 0; },
    [](BppSender*) -> BppStatus { return 0; },
    [](BppSender*, uint8_t) -> BppStatus { return 0; },
    [](BppSender*, BppData*, BppJob*) -> BppStatus { g_calls.push_back("bpp push"); return 2; },
    [](BppChannel*, BppData*) -> BppStatus { return 0; },
    [](BppSender*, BppAuthInfo*) -> BppStatus { return 0; },
    [](BppPrinter*, bpp_printer_callback) -> BppStatus { return 0; },
    [](BppPrinter*) -> BppStatus { return 0; },
    [](BppPrinter*, uint8_t) -> BppStatus { return 0; },
    [](BppChannel*, BppData*) -> BppStatus { return 0; },
};

class InstantClock : public seams::Clock {
public:
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override
    {
        slept.push_back(ms);
        now += ms;
    }
    uint64_t now = 0;
    std::vector<uint32_t> slept;
};

using frametest::PumpPending;

const _BD_ADDR kPeer{{0x0B, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
const _BD_ADDR kOtherPeer{{0x0C, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};

// A box or chooser whose caller names no owner (the imaging "being sent" notice, printing's file
// chooser from the tray) is the frame's, so the event that posts its message into the prompt's
// loop ends it and runs once.
struct PromptRow {
    const char* name;
    enum Operation { PrintFile, PushFile, PushContact, ImageBusyNotice, UnownedPrintChooser, SendImage } operation;
    // SameCommand: the same command again, aimed at a second device (from a second window or
    // the tray, run by the prompt's loop), inside the file choice and then during the connect
    // ObjectPushSheetsTwice: two configuration sheets in turn change the inbox
    enum Event { AdapterRemoved, ObjectPushChanged, ObjectPushSheetsTwice, TrayExit, DeviceLeft, SameCommand } event;
    // a push object that takes the request and ends it later: the send is under way once the
    // chooser is left
    bool objectTakesPush = false;
};

void PrintTo(const PromptRow& row, std::ostream* out) { *out << row.name; }

// Closes the calling thread's boxes and choosers with Cancel if they are still open at a deadline
// only a fault reaches: one the frame could not end would otherwise hold the test for ever.
class BoxRescue {
public:
    BoxRescue() : thread_(GetCurrentThreadId()), worker_([this] { Run(); }) {}
    ~BoxRescue()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }
    bool Rescued() const { return rescued_; }

private:
    void Run()
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (wake_.wait_for(hold, std::chrono::seconds(15), [this] { return done_; }))
            return;
        rescued_ = true;
        EnumThreadWindows(
            thread_,
            [](HWND window, LPARAM) {
                wchar_t name[16] = {};
                if (GetClassNameW(window, name, 16) && std::wcscmp(name, L"#32770") == 0)
                    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
                return TRUE;
            },
            0);
    }
    const DWORD thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> rescued_{false};
    std::thread worker_;
};

// How often the frame's thread takes `message` for `window` from its queue.
class MessageCount {
public:
    MessageCount(HWND window, UINT message)
    {
        window_ = window;
        message_ = message;
        count_ = 0;
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, &Hook, nullptr, GetCurrentThreadId());
    }
    ~MessageCount() { UnhookWindowsHookEx(hook_); }
    static int Count() { return count_; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM removes, LPARAM lParam)
    {
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        if (code >= 0 && removes == PM_REMOVE && msg->hwnd == window_ && msg->message == message_)
            ++count_;
        return CallNextHookEx(nullptr, code, removes, lParam);
    }
    HHOOK hook_ = nullptr;
    static inline HWND window_ = nullptr;
    static inline UINT message_ = 0;
    static inline int count_ = 0;
};

// `Base`: the plain test, or the simulated stack in process.
template <class Base>
class FrontEndFrameOn : public Base {
protected:
    using Base::Base;
    void SetUp() override
    {
        Base::SetUp();
        g_calls.clear();
        g_sent.clear();
        g_block = BipAppBlock{};
        seams::SetClock(&clock);
        g_bppDisconnectAnswer = 2;
        // the document's settings pages follow the offered services: never the prefix's values,
        // which other tests write
        frametest::OfferAllServices();
        frametest::AnsweringFrameCalls();
        qxroles::SetImagingLibrary(&kBip);
        qxroles::SetPrintingLibrary(&kBpp);
        folder = fs::temp_directory_path() / ("qxfrontends-" + std::to_string(GetCurrentProcessId()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        seams::SetPromptScript([this](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
            if (request.kind == seams::PromptKind::FileDialog) {
                answer.path = chosen;
                answer.result = chosen.empty() ? IDCANCEL : IDOK;
            } else {
                prompts.push_back(request.text);
                answer.result = IDOK;
            }
            return true;
        });
        HWND hwnd = nullptr;
        ASSERT_NO_FATAL_FAILURE(frametest::OpenFrame(theTestApp, RUNTIME_CLASS(CMainFrame), tpl, frame, hwnd));
    }
    void TearDown() override
    {
        qxroles::CQXBasicImagingProfile::Profile().AbortAndDeregisterInitiator();
        if (frame && IsWindow(frame->m_hWnd)) {
            // the archive keeps no device of these tests
            frame->m_pSelectedService = nullptr;
            for (const _BD_ADDR& address : {kPeer, kOtherPeer})
                if (CDevice* device = GetActiveDoc() ? GetActiveDoc()->FindDevice(address) : nullptr)
                    GetActiveDoc()->RemoveDevice(device);
        }
        frametest::CloseFrame(frame, frame ? frame->m_hWnd : nullptr);
        seams::ClearPromptScript();
        qxroles::SetImagingLibrary(nullptr);
        qxroles::SetPrintingLibrary(nullptr);
        taskbar::ResetSeams();
        ResetFrameCalls();
        frametest::ReadServicesFromRegistry();
        seams::SetClock(nullptr);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        Base::TearDown();
    }
    // A device of the document with one service; the archive of an earlier frame of this
    // process may hold the address already.
    CService* DeviceService(const _BD_ADDR& address, const wchar_t* name, WORD serviceClass)
    {
        CQXExplorerDoc* doc = GetActiveDoc();
        if (CDevice* old = doc->FindDevice(address))
            doc->RemoveDevice(old);
        // poisoned once freed: a use after the free reads nothing by luck
        auto* device = new testing_support::Poisoned<CDevice>(address, name);
        auto* service = new testing_support::Poisoned<CService>(serviceClass, L"", L"", address);
        device->AddService(service);
        doc->AddDevice(device);
        return service;
    }
    // The peer with one service, selected as the shell folder selects it.
    CService* SelectedService(WORD serviceClass)
    {
        CService* service = DeviceService(kPeer, L"Peer", serviceClass);
        GetActiveDoc()->SelectDevice(GetActiveDoc()->FindDevice(kPeer));  // the list pane shows its services
        frame->m_pSelectedService = service;
        return service;
    }
    // A second device with one service, the selection unchanged.
    CService* OtherService(WORD serviceClass) { return DeviceService(kOtherPeer, L"Other", serviceClass); }
    std::wstring File(const char* name, size_t size)
    {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path.wstring();
    }
    static void Imaging(uint8_t code, uint16_t status = 0, uint8_t reason = 0, uint32_t kind = 0)
    {
        auto& profile = qxroles::CQXBasicImagingProfile::Profile();
        BipRequest connection{};
        connection.kind = BIPOP_CONNECTION;
        BipInitiatorEvent event{status, reason, code, 1, kind == BIPOP_CONNECTION ? &connection : &profile.Request(),
                                &profile.Initiator()};
        qxroles::CQXBasicImagingProfile::QXBIPInitiatorCallback(&event);
        PumpPending();
    }
    static void Sender(uint8_t code, BppData& data, uint16_t status = 0)
    {
        BppChannel channel{};
        BppCallbackParms parms{status, code, BPP_SENDER_JOB, &data, {}, &channel};
        qxroles::CQXBasicPrintingProfile::SenderCallback(&parms);
        PumpPending();
    }
    // The frame's printing front end, as the bring-up makes it.
    void StartPrinting()
    {
        frame->m_pbasicPrintProfile = std::make_unique<qxroles::CQXBasicPrintingProfile>();
        frame->m_pbasicPrintProfile->Initialize();
    }
    // A phone's connection to the PC's printer, as the library reports it: the printer role
    // posts its notice, which is not handled yet.
    static void PhoneConnectsToThePrinter(const _BD_ADDR& phone)
    {
        BppData connection{};
        connection.operation = BPP_OP_CONNECTION;
        BppChannel channel{};
        BppCallbackParms parms{0, BPP_EVENT_SERVER_COMPLETE, BPP_PRINTER_JOB, &connection, {}, &channel};
        std::memcpy(parms.remoteAddress, phone.addr, 6);
        qxroles::CQXBasicPrintingProfile::PrinterCallback(&parms);
    }
    // The print connection's end of connect (0) or of disconnect (3), as the library reports it.
    static void PrinterConnection(uint16_t status)
    {
        BppData connection{};
        connection.operation = BPP_OP_CONNECTION;
        Sender(BPP_EVENT_COMPLETE, connection, status);
    }
    // The first file choice runs `command` again from inside itself, aimed at `other` (as a
    // second window or the tray does through the prompt's loop), and answers `first`; a later
    // choice answers `later`. Boxes are recorded; `choices` counts the choices.
    // With `selectDevice` the second device is the document's selection too, as the object-push
    // commands read it.
    void RepeatInsideTheChoice(CService* other, UINT command, const std::wstring& first, const std::wstring& later,
                               int& choices, bool selectDevice = false)
    {
        seams::SetPromptScript([=, &choices](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
            if (request.kind != seams::PromptKind::FileDialog) {
                prompts.push_back(request.text);
                answer.result = IDOK;
                return true;
            }
            if (++choices == 1) {
                if (selectDevice)
                    GetActiveDoc()->SelectDevice(GetActiveDoc()->FindDevice(kOtherPeer));
                frame->m_pSelectedService = other;
                frame->SendMessage(WM_COMMAND, command);
            }
            answer.path = choices == 1 ? first : later;
            answer.result = IDOK;
            return true;
        });
    }
    void Connected()
    {
        frame->SendMessage(WM_COMMAND, ID_SEND_IMAGING);
        Imaging(BIPEV_COMPLETE, 0, 0, BIPOP_CONNECTION);
    }

    // A prompt whose caller names no owner, shown for real: the notice of "Send image" while a
    // picture is being sent, or the file chooser of "Print" from the tray with no view
    // registered. The event comes, as the tray and the adapter's removal bring it, while the
    // prompt is up.
    void UnownedPrompt(const PromptRow& row)
    {
        const bool notice = row.operation == PromptRow::ImageBusyNotice;
        SelectedService(notice ? 0x111A : 0x1118);
        chosen = File("holiday.jpg", 100);
        if (notice)
            Connected();
        else
            ASSERT_EQ(frame->GetRegisteredClientWindow(), nullptr) << "the chooser would have a view for owner";
        StartPrinting();
        g_calls.clear();
        const HWND window = frame->m_hWnd;
        const UINT event = row.event == PromptRow::TrayExit ? WM_CLOSE : QXWM_APP_DEVICE_REMOVED;
        int shown = 0;
        seams::SetPromptScript([&](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
            if (notice ? request.text != L"A image is being sent, please wait it complete or cancel it."
                       : request.kind != seams::PromptKind::FileDialog) {
                answer.result = IDOK;
                return true;
            }
            ++shown;
            answer.show = true;
            PostMessageW(window, event, 0, 0);
            return true;
        });
        {
            const MessageCount taken(window, event);
            const BoxRescue rescue;
            frame->SendMessage(WM_COMMAND, notice ? ID_SEND_IMAGING : ID_PRINT_IMAGE);
            EXPECT_EQ(shown, 1);
            EXPECT_FALSE(rescue.Rescued()) << "the prompt was left open";
            // an ended chooser chose nothing: no printer is connected
            EXPECT_TRUE(g_calls.empty()) << ::testing::PrintToString(g_calls);
            PumpPending();
            // once handed back by the prompt's loop, once run: never spinning in between
            EXPECT_LE(MessageCount::Count(), 2);
        }
        if (row.event == PromptRow::TrayExit) {
            EXPECT_FALSE(IsWindow(window));
            frame = nullptr;
        } else {
            EXPECT_EQ(frame->m_pbasicPrintProfile, nullptr);
        }
    }

    // The same command inside the first one's file choice and during its connect, aimed at a
    // second device: refused each time with its busy text, and the first goes on with the device
    // and the file it was opened for; the second device's link never comes up.
    void SameCommandAgain(const PromptRow& row)
    {
        if (row.operation == PromptRow::PushFile)
            return PushAgain();
        const bool print = row.operation == PromptRow::PrintFile;
        const WORD serviceClass = print ? 0x1118 : 0x111A;
        const UINT command = print ? ID_PRINT_IMAGE : ID_SEND_IMAGING;
        const std::wstring busy = print ? L"A Basic Printing Job is on going, Please wait!"
                                        : L"Basic Imaging Profile is connecting with remote device.";
        const std::string connect = print ? "bpp connect" : "bip connect";
        const _BD_ADDR& connected = print ? g_printer : g_imagingPeer;
        CService* first = SelectedService(serviceClass);
        CService* second = OtherService(serviceClass);
        if (print)
            StartPrinting();
        const std::wstring firstFile = File("first.jpg", 100), secondFile = File("second.jpg", 200);
        int choices = 0;
        RepeatInsideTheChoice(second, command, firstFile, secondFile, choices);
        frame->m_pSelectedService = first;
        frame->SendMessage(WM_COMMAND, command);
        EXPECT_EQ(choices, 1);
        EXPECT_EQ(prompts, std::vector<std::wstring>{busy});
        EXPECT_EQ(g_calls, std::vector<std::string>{connect});
        EXPECT_EQ(std::memcmp(connected.addr, kPeer.addr, 6), 0);
        if (print)
            EXPECT_EQ(frame->m_nPrintingState, 1);
        else
            EXPECT_EQ(std::memcmp(frame->m_imagingTarget.addr, kPeer.addr, 6), 0);

        // and while it connects
        frame->m_pSelectedService = second;
        frame->SendMessage(WM_COMMAND, command);
        EXPECT_EQ(prompts, std::vector<std::wstring>(2, busy));
        EXPECT_EQ(choices, 1);

        if (print) {
            PrinterConnection(0);
            EXPECT_EQ(g_calls, (std::vector<std::string>{connect, "bpp push"}));
            EXPECT_EQ(frame->m_pbasicPrintProfile->GetFileName(), L"first.jpg");
            EXPECT_EQ(frame->m_nPrintingState, 2);
        } else {
            Imaging(BIPEV_COMPLETE, 0, 0, BIPOP_CONNECTION);
            EXPECT_EQ(g_calls, (std::vector<std::string>{connect, "bip send 1"}));
        }
        EXPECT_EQ(std::memcmp(connected.addr, kPeer.addr, 6), 0);
        EXPECT_EQ(first->m_bConnected, 1);
        EXPECT_EQ(second->m_bConnected, 0);
    }

    // "Send file": the second is refused inside the first one's file choice, and the first goes
    // on (its connect then fails here, with no link to its device, and says so once); the second
    // device's link never comes up.
    void PushAgain()
    {
        const UINT command = ID_PUT_FILE;
        SelectedService(0x1105);
        CService* second = OtherService(0x1105);
        CPrefObjectPush* page = QXSettings().GetObjectPushPage();
        ASSERT_NE(page, nullptr);
        page->m_bOutlookContacts = FALSE;
        ASSERT_NE(frame->Stack(), nullptr);
        frame->Stack()->StartObjectPush();
        const std::wstring firstFile = File("first.txt", 100), secondFile = File("second.txt", 200);
        int choices = 0;
        RepeatInsideTheChoice(second, command, firstFile, secondFile, choices, true);
        frame->SendMessage(WM_COMMAND, command);
        EXPECT_EQ(choices, 1);
        EXPECT_EQ(prompts, (std::vector<std::wstring>{L"Object Push In Progress", L"Unable to send files to remote device."}));
        EXPECT_EQ(second->m_bConnected, 0);
    }

    InstantClock clock;
    fs::path folder;
    std::wstring chosen;
    std::vector<std::wstring> prompts;
    std::unique_ptr<CSingleDocTemplate> tpl;
    CMainFrame* frame = nullptr;
};
using FrontEndFrame = FrontEndFrameOn<testing::Test>;

// The shell's "Send To" for a second phone comes while "Send file" for the first is in its file
// choice: the push refuses it with its busy text, and the selection stays on the first phone.
TEST_F(FrontEndFrame, ASendToRefusedDuringAPushLeavesTheSelection)
{
    SelectedService(0x1105);
    CService* other = OtherService(0x1105);
    ASSERT_NE(other, nullptr);
    CPrefObjectPush* page = QXSettings().GetObjectPushPage();
    ASSERT_NE(page, nullptr);
    page->m_bOutlookContacts = FALSE;
    ASSERT_NE(frame->Stack(), nullptr);
    frame->Stack()->StartObjectPush();
    CDevice* const first = GetActiveDoc()->GetSelectedDevice();
    ASSERT_NE(first, nullptr);
    const std::wstring firstFile = File("first.txt", 100), secondFile = File("second.txt", 200);
    CDevice* selectedAfterSendTo = nullptr;
    int choices = 0;
    seams::SetPromptScript([&](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        if (request.kind != seams::PromptKind::FileDialog) {
            prompts.push_back(request.text);
            answer.result = IDOK;
            return true;
        }
        if (++choices == 1) {
            SendToDeviceRequest record{};
            std::memcpy(record.at(SendToDeviceRequest::kAddress), kOtherPeer.addr, 6);
            std::memcpy(record.at(SendToDeviceRequest::kPath), secondFile.c_str(),
                        std::min<size_t>(secondFile.size(), SendToDeviceRequest::kPathUnits - 1) * sizeof(wchar_t));
            COPYDATASTRUCT copy{MWCMD_SEND_TO_DEVICE, DWORD(sizeof record.raw), record.raw};
            frame->SendMessage(WM_COPYDATA, 0, LPARAM(&copy));
            PumpPending();
            selectedAfterSendTo = GetActiveDoc()->GetSelectedDevice();
        }
        answer.path = firstFile;
        answer.result = IDOK;
        return true;
    });
    frame->SendMessage(WM_COMMAND, ID_PUT_FILE);
    EXPECT_EQ(choices, 1);
    ASSERT_FALSE(prompts.empty());
    EXPECT_EQ(prompts.front(), L"Object Push In Progress");
    EXPECT_EQ(selectedAfterSendTo, first);
    EXPECT_EQ(other->m_bConnected, 0);
}

TEST_F(FrontEndFrame, APicturePushRunsFromTheCommandToTheDisconnect)
{
    CService* service = SelectedService(0x111A);
    chosen = File("holiday.jpg", 2938);
    Connected();
    EXPECT_EQ(0, memcmp(frame->m_imagingTarget.addr, kPeer.addr, 6));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"bip connect", "bip send 1"}));
    EXPECT_EQ(service->m_bConnected, 1);
    auto* progress = dynamic_cast<CBipProgress*>(frame->m_pBipProgress);
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->IsWindowVisible());

    // a block read: the dialog shows the counts once a tick has passed
    auto& request = qxroles::CQXBasicImagingProfile::Profile().Request();
    std::vector<uint8_t> buffer(1234);
    request.imageBuffer = buffer.data();
    request.chunkLength = 1234;
    progress->Tick();
    Imaging(BIPEV_DATA_WANTED);
    CString sent, size;
    progress->GetDlgItemText(IDC_BIP_SENT, sent);
    progress->GetDlgItemText(IDC_BIP_SIZE, size);
    EXPECT_EQ(sent, CString(L"1234"));
    EXPECT_EQ(size, CString(L"2938"));
    EXPECT_EQ(progress->m_progress.GetPos(), 42);

    // the responder wants the thumbnail: sent whatever is selected now
    frame->m_pSelectedService = nullptr;
    request.receivedArea.handle[0] = uint16_t('1' << 8);
    Imaging(BIPEV_COMPLETE, 0, 0x26);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[1].kind, uint32_t(BIPOP_PUT_LINKED_THUMBNAIL));
    EXPECT_EQ(g_sent[1].params.handle[0], uint16_t('1' << 8));

    Imaging(BIPEV_COMPLETE, 0, 0x20);
    EXPECT_EQ(g_calls.back(), "bip disconnect");
    EXPECT_EQ(service->m_bConnected, 0);
    Imaging(BIPEV_COMPLETE, 3, 0, BIPOP_CONNECTION);
    EXPECT_EQ(frame->m_pBipProgress, nullptr);
}

TEST_F(FrontEndFrame, RefusalsAndFailuresReachTheUser)
{
    CService* service = SelectedService(0x111B);
    chosen = File("holiday.jpg", 100);
    Connected();
    EXPECT_EQ(service->m_bConnected, 1);
    frame->SendMessage(WM_COMMAND, ID_SEND_IMAGING);
    Imaging(BIPEV_ABORTED, 1, 0x41);
    EXPECT_EQ(service->m_bConnected, 0);
    EXPECT_EQ(frame->m_pBipProgress, nullptr);
    EXPECT_EQ(prompts, (std::vector<std::wstring>{L"A image is being sent, please wait it complete or cancel it.",
                                                  L"Permission Deny"}));
    prompts.clear();
    // the refusal's disconnect completes; the next picture's connect is refused by the phone
    Imaging(BIPEV_COMPLETE, 3, 0, BIPOP_CONNECTION);
    frame->SendMessage(WM_COMMAND, ID_SEND_IMAGING);
    EXPECT_EQ(g_calls.back(), "bip connect");
    Imaging(BIPEV_REFUSED, 1, 0x53);
    EXPECT_EQ(prompts, std::vector<std::wstring>{L"Basic Image: failed to connect with remote device."});
}

TEST_F(FrontEndFrame, AConnectionToADeviceWithoutItsImagingServiceIsClosedAndTheNextPictureGoes)
{
    CService* service = SelectedService(0x111A);
    chosen = File("holiday.jpg", 100);
    frame->SendMessage(WM_COMMAND, ID_SEND_IMAGING);
    // a refresh of the device's services lost the imaging service while the link came up
    service->m_wServiceClass = 0x1105;
    Imaging(BIPEV_COMPLETE, 0, 0, BIPOP_CONNECTION);
    EXPECT_EQ(g_calls.back(), "bip disconnect");
    EXPECT_EQ(frame->m_pBipProgress, nullptr);
    Imaging(BIPEV_COMPLETE, 3, 0, BIPOP_CONNECTION);

    // the next picture is not refused as one still being sent
    service->m_wServiceClass = 0x111A;
    prompts.clear();
    g_calls.clear();
    Connected();
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"bip connect", "bip send 1"}));
}

// A cancelled push (the Cancel command, as the dialog's watchdog sends it) ends with the
// library's disconnect alone; the adapter's removal during a push deregisters the initiator
// before any end message. Either way the service is free again and the dialog gone.
TEST_F(FrontEndFrame, APushCancelledOrCutByTheAdaptersRemovalEndsForTheFrame)
{
    for (const bool removal : {false, true}) {
        SCOPED_TRACE(removal ? "adapter removed" : "cancelled");
        CService* service = SelectedService(0x111A);
        chosen = File("holiday.jpg", 100);
        g_calls.clear();
        Connected();
        ASSERT_EQ(service->m_bConnected, 1);
        ASSERT_NE(frame->m_pBipProgress, nullptr);
        if (removal) {
            frame->SendMessage(QXWM_APP_DEVICE_REMOVED, 0, 0);
        } else {
            frame->SendMessage(WM_COMMAND, ID_BIP_CANCEL);
            EXPECT_EQ(g_calls.back(), "bip force disconnect");
            Imaging(BIPEV_COMPLETE, 3, 0, BIPOP_CONNECTION);
        }
        PumpPending();
        EXPECT_EQ(service->m_bConnected, 0);
        EXPECT_EQ(frame->m_pBipProgress, nullptr);
        EXPECT_FALSE(qxroles::CQXBasicImagingProfile::Profile().Connected());
    }
}

// The library's "connected", posted before the adapter's removal and handled after it, is of a
// push that has ended: it marks nothing, sends nothing and opens no window.
TEST_F(FrontEndFrame, AConnectedHandledAfterTheAdaptersRemovalOpensNothing)
{
    CService* service = SelectedService(0x111A);
    chosen = File("holiday.jpg", 100);
    frame->SendMessage(WM_COMMAND, ID_SEND_IMAGING);
    auto& profile = qxroles::CQXBasicImagingProfile::Profile();
    BipRequest connection{};
    connection.kind = BIPOP_CONNECTION;
    BipInitiatorEvent connected{0, 0, BIPEV_COMPLETE, 1, &connection, &profile.Initiator()};
    qxroles::CQXBasicImagingProfile::QXBIPInitiatorCallback(&connected);
    g_calls.clear();
    frame->SendMessage(QXWM_APP_DEVICE_REMOVED, 0, 0);
    PumpPending();
    EXPECT_EQ(service->m_bConnected, 0);
    EXPECT_EQ(frame->m_pBipProgress, nullptr);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "bip send 1"), 0);
}

// The progress window's Cancel (its watchdog's) names its push: once that push has ended, with
// its end still queued or unheard (the initiator deregistered), the Cancel ends nothing, a
// phone's picture to the PC included, and the window goes with its push.
TEST_F(FrontEndFrame, TheCancelOfAPushThatHasEndedEndsNothingElse)
{
    auto& profile = qxroles::CQXBasicImagingProfile::Profile();
    for (const bool endQueued : {true, false}) {
        SCOPED_TRACE(endQueued ? "its end still queued" : "ended unheard");
        CService* service = SelectedService(0x111A);
        chosen = File("holiday.jpg", 100);
        Connected();
        auto* progress = dynamic_cast<CBipProgress*>(frame->m_pBipProgress);
        ASSERT_NE(progress, nullptr);
        g_block.operationActive = 1; // a phone's picture to the PC runs
        if (endQueued) {
            BipInitiatorEvent failed{3, 0x80, BIPEV_CONNECT_FAILED, 1, &profile.Request(), &profile.Initiator()};
            qxroles::CQXBasicImagingProfile::QXBIPInitiatorCallback(&failed);
            // the library ends a lost link with its disconnect too (queued as well)
            BipRequest connection{};
            connection.kind = BIPOP_CONNECTION;
            BipInitiatorEvent down{3, 0x80, BIPEV_COMPLETE, 1, &connection, &profile.Initiator()};
            qxroles::CQXBasicImagingProfile::QXBIPInitiatorCallback(&down);
        } else {
            profile.AbortAndDeregisterInitiator();
        }
        g_calls.clear();
        for (UINT i = 0; i <= CBipProgress::kTicksWithoutRefresh; ++i)
            progress->Tick();
        PumpPending();
        EXPECT_TRUE(g_calls.empty()) << ::testing::PrintToString(g_calls);
        EXPECT_EQ(frame->m_pBipProgress, nullptr);
        EXPECT_EQ(service->m_bConnected, 0);
        g_block.operationActive = 0;
    }
}

// A file choice that fails by a throw (which the window procedure swallows) gives back the
// command's busy mark: the next "Send image" and "Print" start.
TEST_F(FrontEndFrame, AFileChoiceThatThrowsLeavesImagingAndPrintingUsable)
{
    StartPrinting();
    for (const WORD serviceClass : {WORD(0x111A), WORD(0x1118)}) {
        SCOPED_TRACE(serviceClass);
        SelectedService(serviceClass);
        const UINT command = serviceClass == 0x1118 ? ID_PRINT_IMAGE : ID_SEND_IMAGING;
        seams::SetPromptScript([this](const seams::PromptRequest& request, seams::PromptAnswer& answer) -> bool {
            if (request.kind == seams::PromptKind::FileDialog)
                throw std::runtime_error("chooser failed");
            prompts.push_back(request.text);
            answer.result = IDOK;
            return true;
        });
        g_calls.clear();
        frame->SendMessage(WM_COMMAND, command);
        EXPECT_TRUE(g_calls.empty());
        if (command == ID_PRINT_IMAGE)
            EXPECT_EQ(frame->m_nPrintingState, 0);
        else
            EXPECT_FALSE(qxroles::CQXBasicImagingProfile::Profile().Connecting());

        chosen = File("holiday.jpg", 100);
        seams::SetPromptScript([this](const seams::PromptRequest&, seams::PromptAnswer& answer) {
            answer.path = chosen;
            answer.result = IDOK;
            return true;
        });
        frame->SendMessage(WM_COMMAND, command);
        ASSERT_FALSE(g_calls.empty());
        EXPECT_EQ(g_calls.front(), serviceClass == 0x1118 ? "bpp connect" : "bip connect");
    }
}

TEST_F(FrontEndFrame, TheProgressDialogCancelsOnceAfterTwentySecondsWithoutProgress)
{
    SelectedService(0x111A);
    chosen = File("holiday.jpg", 100);
    Connected();
    auto* progress = dynamic_cast<CBipProgress*>(frame->m_pBipProgress);
    ASSERT_NE(progress, nullptr);
    for (int i = 0; i < 80; ++i)
        progress->Tick();
    PumpPending();
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "bip force disconnect"), 0);
    for (int i = 0; i < 40; ++i)
        progress->Tick();
    PumpPending();
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "bip force disconnect"), 1);
}

// The imaging page reaches the responder that runs: it receives into the page's folder, a new
// folder as soon as the page names it, and stops receiving when the page says so.
TEST_F(FrontEndFrame, TheImagingPageReachesTheResponder)
{
    CPrefBasicImaging* imaging = QXSettings().GetBasicImagingPage();
    ASSERT_NE(imaging, nullptr);
    const UINT changed = regmsg::Number(regmsg::Id::WM_SETTINGS_CHANGED_BIP);
    const std::string first = (folder / "pictures").string(), second = (folder / "camera").string();
    g_calls.clear();
    for (const std::string& path : {first, second}) {
        imaging->m_bAllowImages = TRUE;
        imaging->m_strImageFolder = CString(path.c_str());
        frame->SendMessage(changed, 0, 0);
    }
    imaging->m_bAllowImages = FALSE;
    frame->SendMessage(changed, 0, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"bip receive into " + first, "bip receive into " + second,
                                                 "bip receive off"}));
    imaging->m_bAllowImages = TRUE;
}

// While a phone pushes a picture, a change would register the responder again under the push and
// lose the picture: it is refused and told, and the page shows what still runs; once the push
// has ended the same change goes through.
TEST_F(FrontEndFrame, AnImagingChangeWaitsForAPhonesPush)
{
    CPrefBasicImaging* imaging = QXSettings().GetBasicImagingPage();
    ASSERT_NE(imaging, nullptr);
    const UINT changed = regmsg::Number(regmsg::Id::WM_SETTINGS_CHANGED_BIP);
    const std::string running = (folder / "pictures").string(), wanted = (folder / "camera").string();
    // what the page showed when the sheet opened, then the user's change
    imaging->m_bSavedAllowImages = TRUE;
    imaging->m_strSavedImageFolder = CString(running.c_str());
    imaging->m_bAllowImages = FALSE;
    imaging->m_strImageFolder = CString(wanted.c_str());
    g_calls.clear();
    g_block.operationActive = 1;
    frame->SendMessage(changed, 0, 0);
    EXPECT_TRUE(g_calls.empty()) << ::testing::PrintToString(g_calls);
    EXPECT_EQ(prompts, std::vector<std::wstring>{TransferText(IDS_SERVER_BUSY)});
    EXPECT_TRUE(imaging->m_bAllowImages);
    EXPECT_EQ(std::wstring(imaging->m_strImageFolder.GetString()), CString(running.c_str()).GetString());

    g_block.operationActive = 0;
    prompts.clear();
    imaging->m_strImageFolder = CString(wanted.c_str());
    frame->SendMessage(changed, 0, 0);
    EXPECT_EQ(g_calls, std::vector<std::string>{"bip receive into " + wanted});
    EXPECT_TRUE(prompts.empty()) << ::testing::PrintToString(prompts);
}

TEST_F(FrontEndFrame, NothingWithoutASelectedService)
{
    const _BD_ADDR before = frame->m_imagingTarget;
    frame->SendMessage(WM_COMMAND, ID_SEND_IMAGING);
    frame->SendMessage(WM_COMMAND, ID_PRINT_IMAGE);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(0, memcmp(before.addr, frame->m_imagingTarget.addr, 6));
    // a selected imaging service while the list pane shows the devices, not the services
    SelectedService(0x111B);
    GetActiveDoc()->SelectFolder(0);
    ASSERT_EQ(frame->GetServiceListView(), nullptr);
    frame->m_pSelectedService = GetActiveDoc()->FindDevice(kPeer)->FindService(0x111B, L"");
    frame->SendMessage(WM_COMMAND, ID_SEND_IMAGING);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(0, memcmp(before.addr, frame->m_imagingTarget.addr, 6));
    // made-up values in place of payload keys are ignored
    for (regmsg::Id id : {regmsg::Id::WM_BIP_INITIATOR_CONNECTED, regmsg::Id::WM_BIP_INITIATOR_UPDATE,
                          regmsg::Id::WM_BIP_INITIATOR_SENDFILE_COMPLETE, regmsg::Id::WM_BPP_SND_CONNECTED,
                          regmsg::Id::WM_BPP_SND_DISCONNECTED, regmsg::Id::WM_BPP_PRT_DISCONNECTED_MSG})
        frame->PostMessage(regmsg::Number(id), 0x1234, 0x7FFF0000);
    PumpPending();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(IsWindow(frame->m_hWnd));
}

TEST_F(FrontEndFrame, PrintingGoesThroughItsStates)
{
    CService* service = SelectedService(0x1118);
    StartPrinting();
    chosen = File("A long document name.txt", 2938);
    frame->SendMessage(WM_COMMAND, ID_PRINT_IMAGE);
    EXPECT_EQ(frame->m_nPrintingState, 1);
    PrinterConnection(0);
    EXPECT_EQ(frame->m_nPrintingState, 2);
    EXPECT_EQ(service->m_bConnected, 1);
    ASSERT_NE(frame->m_pBppProgress, nullptr);
    CString title, line;
    frame->m_pBppProgress->GetDlgItemText(IDC_BPP_TITLE, title);
    EXPECT_EQ(title, CString(L"Sending File \"A long document n... \" to Basic Printing Server \"Peer\""));

    std::vector<uint8_t> block(1234);
    BppData data{};
    data.operation = BPP_OP_SIMPLE_PUSH;
    data.buffer = block.data();
    data.length = 1234;
    data.offset = 1234;
    data.total = 2938;
    Sender(BPP_EVENT_DATA_REQ, data);
    frame->m_pBppProgress->GetDlgItemText(IDC_BPP_PROGRESS_TEXT, line);
    EXPECT_EQ(line, CString(L"Complete 42%  ( 1,234 bytes / 2,938 bytes )"));

    // a second print while the service is in use
    frame->SendMessage(WM_COMMAND, ID_PRINT_IMAGE);
    EXPECT_EQ(prompts, std::vector<std::wstring>{L"A Basic Printing Job is on going, Please wait!"});

    Sender(BPP_EVENT_COMPLETE, data);
    EXPECT_EQ(frame->m_nPrintingState, 3);  // the job ends with its connection
    EXPECT_EQ(clock.slept.back(), 500u);
    EXPECT_EQ(g_calls.back(), "bpp disconnect");
    PrinterConnection(3);
    EXPECT_EQ(frame->m_nPrintingState, 0);
    EXPECT_EQ(frame->m_pBppProgress, nullptr);
    EXPECT_EQ(service->m_bConnected, 0);
}

// A printer's connection outlives its job (its disconnect at the push's end found the library
// busy), and its end comes inside the next Print's file choice, on another printer: it marks
// its own printer alone and ends nothing of the new job, which connects and prints.
TEST_F(FrontEndFrame, AnEarlierJobsLateEndEndsNothingOfThePrintUnderWay)
{
    CService* first = SelectedService(0x1118);
    CService* second = OtherService(0x1118);
    StartPrinting();
    chosen = File("first.txt", 100);
    frame->SendMessage(WM_COMMAND, ID_PRINT_IMAGE);
    PrinterConnection(0);
    ASSERT_EQ(frame->m_nPrintingState, 2);
    g_bppDisconnectAnswer = 11;
    BppData pushed{};
    pushed.operation = BPP_OP_SIMPLE_PUSH;
    Sender(BPP_EVENT_COMPLETE, pushed);
    g_bppDisconnectAnswer = 2;
    ASSERT_EQ(frame->m_nPrintingState, 0);
    ASSERT_EQ(first->m_bConnected, 1);

    frame->m_pSelectedService = second;
    g_calls.clear();
    const std::wstring secondFile = File("second.txt", 100);
    seams::SetPromptScript([&](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        if (request.kind != seams::PromptKind::FileDialog) {
            prompts.push_back(request.text);
            answer.result = IDOK;
            return true;
        }
        PrinterConnection(3);  // the first job's connection goes down, handled at once
        answer.path = secondFile;
        answer.result = IDOK;
        return true;
    });
    frame->SendMessage(WM_COMMAND, ID_PRINT_IMAGE);
    EXPECT_TRUE(prompts.empty()) << ::testing::PrintToString(prompts);
    EXPECT_EQ(first->m_bConnected, 0);
    EXPECT_EQ(frame->m_nPrintingState, 1);
    EXPECT_EQ(g_calls, std::vector<std::string>{"bpp connect"});
    EXPECT_EQ(std::memcmp(g_printer.addr, kOtherPeer.addr, 6), 0);
    PrinterConnection(0);
    EXPECT_EQ(frame->m_nPrintingState, 2);
    EXPECT_EQ(second->m_bConnected, 1);
    EXPECT_EQ(g_calls.back(), "bpp push");
    EXPECT_NE(frame->m_pBppProgress, nullptr);
}

// The connect ends with nothing to send on it (the printer's device left the document, or the
// chosen document vanished): the front end closes the connection, no dialog opens, the job
// ends with the disconnection, and the next Print connects and pushes.
TEST_F(FrontEndFrame, AConnectionWithNothingToSendIsClosedAndTheNextPrintConnects)
{
    const struct {
        const char* name;
        bool printerLeaves;
    } kCases[] = {{"the printer's device left", true}, {"the document vanished", false}};
    StartPrinting();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SelectedService(0x1118);
        g_calls.clear();
        chosen = File("letter.txt", 100);
        frame->SendMessage(WM_COMMAND, ID_PRINT_IMAGE);
        if (c.printerLeaves) {
            frame->m_pSelectedService = nullptr;
            GetActiveDoc()->RemoveDevice(GetActiveDoc()->FindDevice(kPeer));
        } else {
            fs::remove(chosen);
        }
        PrinterConnection(0);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"bpp connect", "bpp disconnect"}));
        EXPECT_EQ(frame->m_pBppProgress, nullptr);
        EXPECT_EQ(frame->m_nPrintingState, 3);  // until the connection's end
        PrinterConnection(3);
        EXPECT_EQ(frame->m_nPrintingState, 0);

        CService* service = SelectedService(0x1118);
        chosen = File("letter.txt", 100);
        g_calls.clear();
        frame->SendMessage(WM_COMMAND, ID_PRINT_IMAGE);
        EXPECT_TRUE(prompts.empty()) << ::testing::PrintToString(prompts);
        PrinterConnection(0);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"bpp connect", "bpp push"}));
        EXPECT_EQ(service->m_bConnected, 1);
        // the push completes and the job ends with its disconnection
        BppData pushed{};
        pushed.operation = BPP_OP_SIMPLE_PUSH;
        Sender(BPP_EVENT_COMPLETE, pushed);
        PrinterConnection(3);
        EXPECT_EQ(frame->m_nPrintingState, 0);
    }
}

// A sender's connection and disconnection as the printer role posts them: the local adapter's
// printing service follows, a made-up value in place of the payload key changes nothing.
TEST_F(FrontEndFrame, APrinterDisconnectClearsTheLocalPrintingService)
{
    SelectedService(0x1118);
    ASSERT_NE(frame->Stack(), nullptr);
    auto* local = new CService(0x1118, L"", L"", _BD_ADDR{});
    frame->Stack()->LocalDevice().AddService(local);
    const qxroles::OwnerWindow window = qxroles::OwnerWindow(frame->GetSafeHwnd());
    auto post = [&](regmsg::Id id) {
        ASSERT_TRUE(qxroles::PostToOwner(window, id, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(kPeer)));
        PumpPending();
    };
    StartPrinting();
    PhoneConnectsToThePrinter(kPeer);
    PumpPending();
    EXPECT_EQ(local->m_bConnected, 1);
    EXPECT_EQ(local->m_strConnectionText[0], CString(L"Peer(") + GetActiveDoc()->FindDevice(kPeer)->m_strAddress + L")");

    frame->PostMessage(regmsg::Number(regmsg::Id::WM_BPP_PRT_DISCONNECTED_MSG), 0, 0x7FFF0000);
    PumpPending();
    EXPECT_EQ(local->m_bConnected, 1);

    post(regmsg::Id::WM_BPP_PRT_DISCONNECTED_MSG);
    EXPECT_EQ(local->m_bConnected, 0);
    EXPECT_TRUE(local->m_strConnectionText[0].IsEmpty());

    // a sender the document does not know
    GetActiveDoc()->RemoveDevice(GetActiveDoc()->FindDevice(kPeer));
    frame->m_pSelectedService = nullptr;
    local->m_bConnected = 1;
    post(regmsg::Id::WM_BPP_PRT_DISCONNECTED_MSG);
    EXPECT_EQ(local->m_bConnected, 0);

    // printing stopped (the settings, the adapter's removal) ends the sender's connection, of
    // which the library tells nothing
    PhoneConnectsToThePrinter(kPeer);
    PumpPending();
    EXPECT_EQ(local->m_bConnected, 1);
    frame->StopPrinting();
    EXPECT_EQ(local->m_bConnected, 0);
    EXPECT_TRUE(local->m_strConnectionText[0].IsEmpty());
}

// A phone's connection noticed by a printer that is stopped (or stopped and started again)
// before the frame handles the notice marks nothing; the stop tells the views at once.
TEST_F(FrontEndFrame, APrinterStoppedBeforeItsConnectedNoticeIsHandledMarksNothing)
{
    SelectedService(0x1118);
    ASSERT_NE(frame->Stack(), nullptr);
    auto* local = new CService(0x1118, L"", L"", _BD_ADDR{});
    frame->Stack()->LocalDevice().AddService(local);
    testing_support::RecorderWindow view(nullptr, L"frontends shell view");
    view.KeepCopyData();
    frame->OnRegisterWnd(WPARAM(view.Handle()), REGWND_SHELL_VIEW);
    auto snapshots = [&view] {
        size_t n = 0;
        for (const auto& m : view.Messages())
            n += m.name == L"WM_COPYDATA" && m.lParam == MWNOTIFY_DEVICE_SNAPSHOT;
        return n;
    };
    for (const bool startedAgain : {false, true}) {
        SCOPED_TRACE(startedAgain ? "stopped and started again" : "stopped");
        StartPrinting();
        PhoneConnectsToThePrinter(kPeer);
        const size_t before = snapshots();
        frame->StopPrinting();
        EXPECT_EQ(snapshots(), before + 1);
        if (startedAgain)
            StartPrinting();
        PumpPending();
        EXPECT_EQ(local->m_bConnected, 0);
        EXPECT_TRUE(local->m_strConnectionText[0].IsEmpty());
        frame->StopPrinting();
    }
    frame->OnRegisterWnd(WPARAM(view.Handle()), 0);
}

// The frame with the simulated stack started in process.
class FrontEndFrameOnStack : public FrontEndFrameOn<testsupport::FamilyTest> {
protected:
    void SetUp() override
    {
        FrontEndFrameOn::SetUp();
        if (!HasFatalFailure())
            Start();
    }
};

// The bring-up on the simulated stack marks the HCRP server enabled, so the default USB
// printer plugged back in restarts it; the tear-down clears the mark.
TEST_F(FrontEndFrameOnStack, TheBringUpLetsAReturningPrinterRestartTheHcrpServer)
{
    const qxhcrp::CHcrpPrinting& printing = frame->Stack()->Printing();
    EXPECT_FALSE(printing.HcrpEnabled());
    ASSERT_EQ(frame->SendMessage(QXWM_APP_DEVICE_READY, 0, 0), 1);
    PumpPending();
    EXPECT_TRUE(printing.HcrpEnabled());
    frame->SendMessage(QXWM_APP_DEVICE_REMOVED, 0, 0);
    PumpPending();
    EXPECT_FALSE(printing.HcrpEnabled());
}

// A suspend while devices are searched for ends the search as the frame's cancel does, before
// it goes on: the generic access is back to READY when the suspend has been handled.
TEST_F(FrontEndFrameOnStack, SuspendCancelsTheInquiryAsTheFrameDoes)
{
    ASSERT_EQ(frame->SendMessage(QXWM_APP_DEVICE_READY, 0, 0), 1);
    PumpPending();
    frame->SendMessage(WM_COMMAND, ID_DEVICE_INQUIRY, 0);
    ASSERT_EQ(frame->Stack()->States().GapState(), GAPSTATE_INQUIRY);
    frame->SendMessage(WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    EXPECT_EQ(frame->Stack()->States().GapState(), GAPSTATE_READY);
}

// The headset gateway's audio-link commands with the library on the simulated stack: the
// stack is asked only when the link must change, and only on the headset gateway's channel;
// otherwise the gateway repeats its announcement once.
class AudioLinkFrame : public FrontEndFrameOnStack {
protected:
    void SetUp() override
    {
        FrontEndFrameOnStack::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(gateway.QXHSG_Initialize(qxroles::OwnerWindow(frame->GetSafeHwnd())), 1);
        PumpPending();
    }
    void TearDown() override
    {
        gateway.OnScoDisonnected();
        gateway.QXHSG_UnInitialize();
        PumpPending();
        FrontEndFrameOnStack::TearDown();
    }
    // The announcements of that kind waiting for the frame, taken from its queue.
    size_t Announced(regmsg::Id id)
    {
        size_t count = 0;
        MSG msg;
        const UINT number = regmsg::Number(id);
        while (PeekMessageW(&msg, frame->GetSafeHwnd(), number, number, PM_REMOVE)) {
            (void)qxroles::ClaimPosted<_BD_ADDR>(uintptr_t(msg.lParam));
            ++count;
        }
        return count;
    }
    // The audio-link requests the simulator received: opcode and channel.
    std::vector<std::pair<uint32_t, uint32_t>> AudioLinkRequests()
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& logged : sim.Requests()) {
            const uint32_t opcode = logged.request.opcode();
            if (opcode == HFG_CREATE_AUDIO_LINK || opcode == HFG_DISCONNECT_AUDIO_LINK)
                out.emplace_back(opcode, logged.request.u32(HFREQ_CHANNEL));
        }
        return out;
    }

    qxroles::CQXHeadset_AG& gateway = qxroles::CQXHeadset_AG::Gateway();
};

TEST_F(AudioLinkFrame, OpenAndCloseAskTheStackOnlyToChangeTheLink)
{
    const uint32_t channel = cookies::ToCookie(gateway.Channel());
    using Id = regmsg::Id;
    // the role holds a headset's link (an audio link never outlives it) while the stack holds
    // none: it answers each audio-link request "no connection", which the role tells as no
    // audio. Its switch request is not this test's.
    gateway.SetState(qxroles::HFSTATE_CONNECTED);
    Announced(Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST);
    const struct {
        const char* name;
        bool linkUp;
        UINT command;
        uint32_t request;  // 0: none
        size_t connected;     // WM_HS_PROFILE_SCO_CONNECTED announced
        size_t disconnected;  // WM_HS_PROFILE_SCO_DISCONNECTED announced
        bool linkUpAfter;
    } kCases[] = {
        {"open while down", false, ID_OPEN_AUDIO_LINK, HFG_CREATE_AUDIO_LINK, 0, 1, false},
        {"open while up", true, ID_OPEN_AUDIO_LINK, 0, 1, 0, true},
        {"close while up", true, ID_CLOSE_AUDIO_LINK, HFG_DISCONNECT_AUDIO_LINK, 0, 1, false},
        {"close while down", false, ID_CLOSE_AUDIO_LINK, 0, 0, 1, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.linkUp)
            gateway.OnScoConnected();
        else
            gateway.OnScoDisonnected();
        Announced(Id::WM_HS_PROFILE_SCO_CONNECTED);
        Announced(Id::WM_HS_PROFILE_SCO_DISCONNECTED);
        sim.ClearRequests();

        frame->SendMessage(WM_COMMAND, c.command);
        const auto requests = AudioLinkRequests();
        if (c.request) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].first, c.request);
            EXPECT_EQ(requests[0].second, channel);
        } else {
            EXPECT_TRUE(requests.empty());
        }
        EXPECT_EQ(Announced(Id::WM_HS_PROFILE_SCO_CONNECTED), c.connected);
        EXPECT_EQ(Announced(Id::WM_HS_PROFILE_SCO_DISCONNECTED), c.disconnected);
        EXPECT_EQ(gateway.ScoLinkUp(), c.linkUpAfter);
    }
}

// The hands-free test commands reach the hands-free gateway's registered channel on the
// simulated stack; without a registered channel nothing is asked.
class NoAgents : public qxroles::AgentCatalog {
public:
    std::vector<qxroles::AgentEntry> Agents() override { return {}; }
    std::shared_ptr<qxroles::VoiceAgent> Attach(const qxroles::AgentEntry&, std::function<void(qxroles::AgentEvent)>) override
    {
        return nullptr;
    }
};

class GatewayTestCommandsFrame : public FrontEndFrameOnStack {
protected:
    void SetUp() override
    {
        FrontEndFrameOnStack::SetUp();
        if (!HasFatalFailure())
            qxroles::SetAgentCatalog(&noAgents);
    }
    void TearDown() override
    {
        gateway.QXHFG_UnInitialize();
        CQXProfileManager::Manager().SetScoCallback(nullptr, ProfScoAG, _BD_ADDR{});
        PumpPending();
        qxroles::SetAgentCatalog(nullptr);
        FrontEndFrameOnStack::TearDown();
    }
    // The indicator and audio-link requests the simulator received, as text.
    std::vector<std::string> GatewayRequests()
    {
        std::vector<std::string> out;
        for (const auto& logged : sim.Requests()) {
            const auto& r = logged.request;
            if (r.u32(HFREQ_CHANNEL) != cookies::ToCookie(gateway.Channel()))
                continue;
            if (r.opcode() == HFG_SET_INDICATOR_VALUE)
                out.push_back(std::to_string(r.u8(HFREQ_ARG)) + "=" + std::to_string(r.u8(HFGREQ_SECOND_BYTE)));
            else if (r.opcode() == HFG_DISCONNECT_AUDIO_LINK)
                out.push_back("audio off");
        }
        return out;
    }
    void PtsCommands()
    {
        for (UINT id : {ID_PTS_SIGNAL_2, ID_PTS_ROAMING, ID_PTS_NON_ROAMING, ID_PTS_BATTERY_2, ID_PTS_BATTERY_5,
                        ID_PTS_DIE_AUDIO})
            frame->SendMessage(WM_COMMAND, id);
    }

    NoAgents noAgents;
    qxroles::CQXHandsfree_AG& gateway = qxroles::CQXHandsfree_AG::Gateway();
};

TEST_F(GatewayTestCommandsFrame, IndicatorsAndAudioGoToTheRegisteredChannel)
{
    ASSERT_EQ(gateway.State(), qxroles::HFSTATE_NONE);
    sim.ClearRequests();
    PtsCommands();
    EXPECT_TRUE(GatewayRequests().empty());

    ASSERT_EQ(gateway.QXHFG_Initialize(qxroles::OwnerWindow(frame->GetSafeHwnd()), L""), 1);
    PumpPending();
    sim.ClearRequests();
    PtsCommands();
    EXPECT_EQ(GatewayRequests(), (std::vector<std::string>{"6=2", "7=1", "7=0", "5=2", "5=5", "audio off"}));
}

// The add-in's client synchronisation goes to the frame's sync session; without one nothing
// happens.
class RecordingSyncSession : public IQXSyncSession {
public:
    explicit RecordingSyncSession(std::vector<std::string>& log) : log_(log) {}
    void SetCancelFlag() override { log_.push_back("cancel"); }
    void ForceDisconnect() override { log_.push_back("disconnect"); }
    bool SetCancelFlagOf(int side) override
    {
        log_.push_back("cancel " + std::to_string(side));
        return true;
    }
    void ForceDisconnectOf(int side) override { log_.push_back("disconnect " + std::to_string(side)); }
    void SetRemoteAddress(const _BD_ADDR& address) override { log_.push_back("peer " + std::to_string(address.addr[0])); }
    bool ClientRequest(uint32_t itemTypes) override
    {
        log_.push_back(itemTypes ? "client sync " + std::to_string(itemTypes) : "client sync");
        return !refuses;
    }
    int TakeRefusedItems() override { return 0; }
    int ClientOutcome() override { return 0; }
    bool refuses = false;

private:
    std::vector<std::string>& log_;
};

// An add-in request as the Outlook add-in sends it (its window names no sender).
void SendAddinRequest(CMainFrame* frame, int32_t kind, const std::string& entryId, int32_t itemType)
{
    AddinRequest request;
    request.clear();
    request.setU32(AddinRequest::kRequest, uint32_t(kind));
    if (kind == ADDIN_PUSH_ITEM)
        std::memcpy(request.at(AddinRequest::kEntryId), entryId.data(), entryId.size());
    else
        request.setU32(AddinRequest::kItemType, uint32_t(itemType));
    COPYDATASTRUCT copy{MWCMD_ADDIN_REQUEST, DWORD(sizeof request.raw), request.raw};
    frame->SendMessage(WM_COPYDATA, 0, LPARAM(&copy));
}

// Two add-in requests arrive before either runs (the window busy in a send to a slow view):
// each runs with its own record, the first contact to the phone chosen for it; a push asked
// while one is open is refused by the object push in words; the frame's stale push state
// refuses nothing.
TEST_F(FrontEndFrame, EachAddinRequestRunsWithItsOwnRecord)
{
    std::vector<std::string> pushed;
    FrameCalls calls;
    calls.enableGlobalHandlerUnregister = [] { return int32_t(0); };
    calls.isGlobalHandlerUnregisterEnabled = [] { return int32_t(1); };
    calls.sendHciCommand = [](uint16_t, const uint8_t*, uint8_t) { return BtStatus(0); };
    calls.pushContact = [&pushed](const std::string& entryId, const std::function<bool(_BD_ADDR&)>&) {
        pushed.push_back(entryId);
    };
    SetFrameCalls(calls);
    SendAddinRequest(frame, ADDIN_PUSH_ITEM, "first", 0);
    SendAddinRequest(frame, ADDIN_PUSH_ITEM, "second", 0);
    PumpPending();
    EXPECT_EQ(pushed, (std::vector<std::string>{"first", "second"}));

    // the object push itself: the frame's push state says "connected" from a push long gone
    ASSERT_NE(frame->Stack(), nullptr);
    frame->Stack()->StartObjectPush();
    frame->Stack()->States().EnterOppState(0, OPPSTATE_CONNECTED, nullptr);
    calls.pushContact = nullptr;
    int choices = 0;
    calls.chooseDevice = [&](HWND, _BD_ADDR&) {
        // a second request while this one's chooser is open
        if (++choices == 1) {
            SendAddinRequest(frame, ADDIN_PUSH_ITEM, "later", 0);
            PumpPending();
        }
        return false;
    };
    SetFrameCalls(calls);
    SendAddinRequest(frame, ADDIN_PUSH_ITEM, "own", 0);
    PumpPending();
    EXPECT_EQ(choices, 1) << "the first request reached its chooser; the second never did";
    // the later request's refusal, and nothing else (the first one was cancelled in its chooser)
    EXPECT_EQ(prompts, std::vector<std::wstring>{OpText(IDS_OP_IN_PROGRESS)});
    frame->Stack()->States().EnterOppState(0, OPPSTATE_IDLE, nullptr);
}

TEST_F(FrontEndFrame, ClientSyncRequestReachesTheSyncSession)
{
    ASSERT_EQ(frame->m_pSync, nullptr);
    CurrentFrameCalls().startClientSync(kPeer, 0);
    EXPECT_EQ(frame->m_bSyncRunning, 0);

    std::vector<std::string> log;
    frame->m_pSync = new RecordingSyncSession(log);
    CurrentFrameCalls().startClientSync(kPeer, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"peer 11", "client sync"}));
    delete frame->m_pSync;
    frame->m_pSync = nullptr;
}

// The sync library as the listener thread meets it: its cancel, asked from any thread but the
// window's, holds that thread inside the call until the test lets it go.
struct HeldSyncLibrary {
    static int SetCancelFlag()
    {
        if (GetCurrentThreadId() == window)
            return 1;
        std::unique_lock<std::mutex> hold(lock);
        inside = true;
        changed.notify_all();
        changed.wait_for(hold, std::chrono::seconds(20), [] { return released; });
        return 1;
    }
    static uint16_t ForceDisconnect() { return uint16_t(++disconnects); }
    static uint16_t Zero() { return 0; }
    static void Nothing() {}
    static void Deinit(int) {}
    static qxroles::SyncLibrary Library()
    {
        qxroles::SyncLibrary api{};
        api.set_cancel_flag = SetCancelFlag;
        api.force_disconnect = ForceDisconnect;
        api.sync_deregister_client = Zero;
        api.sync_deregister_server = Zero;
        api.sync_unregister_ClientHandler = Nothing;
        api.deinit_profile = Deinit;
        return api;
    }
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline bool inside = false, released = false;
    static inline std::atomic<int> disconnects{0};
    static inline DWORD window = 0;
};

// The adapter is pulled while a sync session runs and the window's thread tears the front ends
// down: the listener thread's cancel of the session is inside the library when the tear-down
// frees the frame's session. The cancel goes on through the library, which stays bound, never
// through the freed session (it crashed on it).
TEST_F(FrontEndFrame, TheListenersSyncCancelOutlivesTheSessionsTearDown)
{
    const qxroles::SyncLibrary* bound = qxroles::BoundSyncLibrary();
    const qxroles::SyncLibrary api = HeldSyncLibrary::Library();
    HeldSyncLibrary::window = GetCurrentThreadId();
    HeldSyncLibrary::inside = HeldSyncLibrary::released = false;
    HeldSyncLibrary::disconnects = 0;
    qxroles::SetSyncLibrary(&api);
    frame->m_pSync = MakeSyncLibrarySession(&api).release();
    frame->Sync().OnSyncResponderServerConnected(&kPeer);
    ASSERT_EQ(frame->m_bSyncRunning, 1);

    PnPListenerAdapter listener(*frame->Stack());
    std::atomic<bool> done{false};
    std::thread removal([&] {
        listener.OnDeviceRemoved();
        done = true;
    });
    {
        std::unique_lock<std::mutex> hold(HeldSyncLibrary::lock);
        EXPECT_TRUE(HeldSyncLibrary::changed.wait_for(hold, std::chrono::seconds(20),
                                                      [] { return HeldSyncLibrary::inside; }))
            << "the listener cancels the running session";
    }
    frame->SendMessage(QXWM_APP_DEVICE_REMOVED, 0, 0);
    EXPECT_EQ(frame->m_pSync, nullptr) << "the tear-down freed the session";
    {
        std::lock_guard<std::mutex> hold(HeldSyncLibrary::lock);
        HeldSyncLibrary::released = true;
    }
    HeldSyncLibrary::changed.notify_all();
    // the listener's wait for the handler's unregistering runs on the test's instant clock
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done.load());
    removal.join();
    EXPECT_GE(HeldSyncLibrary::disconnects.load(), 1) << "the cancel went on after the session was freed";
    PumpPending();
    qxroles::SetSyncLibrary(bound);
}

// The phone's session runs while a targeted command runs its modal step (Explorer's
// Properties of another phone): the progress window's Cancel, sent from inside it, names no
// device and cancels the session; a shell Cancel is for the device it names.
TEST_F(FrontEndFrame, TheProgressWindowsCancelInsideAnotherDevicesCommandCancelsTheSession)
{
    const struct {
        const char* name;
        UINT runningId;
        _BD_ADDR runningTarget;
        bool cancels;
    } kCases[] = {
        {"progress window inside another's Properties", ID_DEVICE_PROPERTIES, kOtherPeer, true},
        {"shell Cancel for another phone", ID_CANCEL_SYNC, kOtherPeer, false},
        {"shell Cancel for the phone", ID_CANCEL_SYNC, kPeer, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        frame->m_pSync = new RecordingSyncSession(log);
        frame->Sync().OnSyncResponderServerConnected(&kPeer);
        ASSERT_EQ(frame->m_bSyncRunning, 1);
        CMainFrame::TargetedCommand running{c.runningId, 0, {}, {}, {}, true};
        running.target.address = c.runningTarget;
        const CMainFrame::TargetedCommand* outer = std::exchange(frame->m_pRunningCommand, &running);
        frame->SendMessage(WM_COMMAND, ID_CANCEL_SYNC);
        frame->m_pRunningCommand = outer;
        // the phone's session is the server side's (0)
        EXPECT_EQ(log, c.cancels ? (std::vector<std::string>{"cancel 0", "disconnect 0"}) : std::vector<std::string>{});
        frame->Sync().OnSyncResponderServerDisconnected(&kPeer);
        delete frame->m_pSync;
        frame->m_pSync = nullptr;
    }
}

// The add-in's "Synchronize" asks the library for the folder's item types for that session:
// the user's favourite stores in PimLink.dll's file stay as they were whether the library
// refuses, a second request comes, or the session's end is never heard.
TEST_F(FrontEndFrame, AddinSynchronizeLeavesTheSavedFavouritesAsTheyWere)
{
    using GetFavorite = int(__cdecl*)(uint32_t, int);
    using SetFavorite = void(__cdecl*)(uint32_t, int, int);
    const auto get = reinterpret_cast<GetFavorite>(PimLinkExport("GetFavoriteClient"));
    const auto set = reinterpret_cast<SetFavorite>(PimLinkExport("SetFavoriteClient"));
    ASSERT_TRUE(get && set);
    const uint32_t kinds[] = {ITEM_CONTACTS, ITEM_CALENDAR, ITEM_NOTES, ITEM_INBOX};
    // none of them the values an altering command would leave (no store, or Outlook for the folder)
    const int chosen[] = {CLIENT_WINDOWS_MAIL, CLIENT_OUTLOOK_EXPRESS, CLIENT_WINDOWS_MAIL, CLIENT_OUTLOOK_EXPRESS};
    (void)get(ITEM_CONTACTS, 1);  // makes the file
    for (size_t i = 0; i < 4; ++i)
        set(kinds[i], chosen[i], 1);
    auto favourites = [&] {
        std::vector<int> out;
        for (uint32_t kind : kinds)
            out.push_back(get(kind, 1));
        return out;
    };
    const std::vector<int> saved = favourites();
    ASSERT_EQ(saved, std::vector<int>(std::begin(chosen), std::end(chosen)));

    FrameCalls calls;
    calls.enableGlobalHandlerUnregister = [] { return int32_t(0); };
    calls.isGlobalHandlerUnregisterEnabled = [] { return int32_t(1); };
    calls.sendHciCommand = [](uint16_t, const uint8_t*, uint8_t) { return BtStatus(0); };
    calls.chooseDevice = [](HWND, _BD_ADDR& address) {
        address = kPeer;
        return true;
    };
    SetFrameCalls(calls);
    std::vector<std::string> log;
    auto* session = new RecordingSyncSession(log);
    frame->m_pSync = session;
    auto synchronize = [&](int32_t folderType) {
        SendAddinRequest(frame, ADDIN_SYNCHRONIZE, "", folderType);
        PumpPending();
    };

    session->refuses = true;  // a session the library has not reported yet
    synchronize(1);
    EXPECT_EQ(prompts, std::vector<std::wstring>{TransferText(IDS_SYNC_RUNNING)});
    EXPECT_EQ(favourites(), saved);

    // accepted, then its end never comes (the adapter went); a second request meanwhile
    session->refuses = false;
    synchronize(2);
    frame->SendMessage(regmsg::Number(regmsg::Id::WM_SYNC_RESPONDER_CONNECTED), 0, 0);
    synchronize(5);
    EXPECT_EQ(log, (std::vector<std::string>{"peer 11", "client sync 32", "peer 11", "client sync 1"}));
    EXPECT_EQ(prompts, std::vector<std::wstring>(2, TransferText(IDS_SYNC_RUNNING)));
    EXPECT_EQ(favourites(), saved);

    // the tear-down frees the session it cancels
    frame->SendMessage(QXWM_APP_DEVICE_REMOVED, 0, 0);
    EXPECT_EQ(frame->m_pSync, nullptr);
    EXPECT_EQ(favourites(), saved);
}

// The shell folder's "Sync..." (code 17) on the peer's synchronisation service, through the
// frame's window: refused with a box while a synchronisation runs; otherwise the session starts
// with the peer, and a session that ends without having started (its connection failed) says so.
TEST_F(FrontEndFrameOnStack, ShellSyncRequestStartsTheSessionOrSaysWhyNot)
{
    SelectedService(0x1104);
    frame->m_pSelectedService = nullptr;
    std::vector<std::string> log;
    frame->m_pSync = new RecordingSyncSession(log);
    DeviceCommandRecord record{};
    std::memcpy(record.at(DeviceCommandRecord::kAddress), kPeer.addr, 6);
    record.setU16(DeviceCommandRecord::kServiceClass, 0x1104);
    auto ask = [&] {
        COPYDATASTRUCT copy{MWCMD_SYNCHRONIZE, DWORD(sizeof record.raw), record.raw};
        frame->SendMessage(WM_COPYDATA, 0, LPARAM(&copy));
        PumpPending();
    };

    frame->m_bSyncRunning = 1;
    ask();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(prompts, std::vector<std::wstring>{TransferText(IDS_SYNC_RUNNING)});

    frame->m_bSyncRunning = 0;
    ask();
    EXPECT_EQ(log, (std::vector<std::string>{"peer 11", "client sync"}));
    frame->SendMessage(regmsg::Number(regmsg::Id::WM_SYNC_RESPONDER_DISCONNECTED), 0, 0);
    EXPECT_EQ(prompts,
              (std::vector<std::wstring>{TransferText(IDS_SYNC_RUNNING), TransferText(IDS_SYNC_NOT_CONNECTED)}));
    delete frame->m_pSync;
    frame->m_pSync = nullptr;
}

// The adapter leaving during a synchronisation whose end never comes: the tear-down leaves the
// progress dialog empty, its button enabled and hidden, and the next "Sync..." is not refused.
TEST_F(FrontEndFrame, TearDownEndsTheSynchronisationItInterrupts)
{
    CSyncProgressDlg* progress = frame->m_pSyncProgress;
    ASSERT_TRUE(progress && progress->GetSafeHwnd());
    progress->ShowForSync();
    progress->SetSyncStatus(19);  // the last step: a text, and Cancel disabled
    frame->m_bSyncRunning = 1;

    frame->SendMessage(QXWM_APP_DEVICE_REMOVED, 0, 0);

    EXPECT_FALSE(progress->IsWindowVisible());
    CString text;
    progress->m_status.GetWindowText(text);
    EXPECT_EQ(text, CString(L""));
    EXPECT_TRUE(progress->m_cancel.IsWindowEnabled());
    EXPECT_EQ(frame->m_bSyncRunning, 0);
}

// A prompt's caller holds its front end (and the frame) until the prompt returns: an event that
// would tear them down meanwhile ends the prompt as cancelled and runs once the prompt is left,
// a settings change waits for the user's answer; a device that leaves the document meanwhile
// ends the operation with a message. The same command meanwhile, for another device, is
// refused and leaves the first its device and file.
using PromptEvents = FrontEndFrameOn<testing::TestWithParam<PromptRow>>;

TEST_P(PromptEvents, NothingFreedUnderThePromptsCallerAndTheOperationEndsInWords)
{
    const PromptRow row = GetParam();
    if (row.operation == PromptRow::ImageBusyNotice || row.operation == PromptRow::UnownedPrintChooser)
        return UnownedPrompt(row);
    if (row.event == PromptRow::SameCommand)
        return SameCommandAgain(row);
    SelectedService(row.operation == PromptRow::PrintFile ? 0x1118 : 0x1105);
    const HWND window = frame->m_hWnd;
    // the object whose method shows the prompt
    std::function<const void*()> caller;
    if (row.operation == PromptRow::PrintFile) {
        frame->m_pbasicPrintProfile = std::make_unique<qxroles::CQXBasicPrintingProfile>();
        frame->m_pbasicPrintProfile->Initialize();
        caller = [this] { return static_cast<const void*>(frame->m_pbasicPrintProfile.get()); };
    } else {
        ASSERT_NE(frame->Stack(), nullptr);
        frame->Stack()->StartObjectPush();
        caller = [this] { return static_cast<const void*>(frame->Stack()->ObjectPush()); };
    }
    std::optional<optest::FakePushObject> object;
    if (row.objectTakesPush) {
        object.emplace();
        frame->Stack()->RestartObjectPush();
    }
    CPrefObjectPush* push = QXSettings().GetObjectPushPage();
    ASSERT_NE(push, nullptr);
    push->m_bOutlookContacts = row.operation == PromptRow::PushContact;
    // the inbox in force, then what each sheet sets
    const std::wstring inboxes[] = {(folder / "x").wstring(), (folder / "y").wstring(), (folder / "z").wstring()};
    push->m_strInbox = inboxes[0].c_str();
    push->KeepInForce();
    const void* before = caller();
    ASSERT_NE(before, nullptr);
    chosen = File("chosen.txt", 10);
    int choices = 0;
    bool heldWhileOpen = false;
    seams::SetPromptScript([&](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        if (request.kind == seams::PromptKind::Message) {
            prompts.push_back(request.text);
            answer.result = IDOK;
            return true;
        }
        ++choices;
        switch (row.event) {
        case PromptRow::AdapterRemoved: frame->SendMessage(QXWM_APP_DEVICE_REMOVED, 0, 0); break;
        case PromptRow::ObjectPushChanged: frame->SendMessage(WM_SETTINGS_CHANGED_OBJECTPUSH, 0, 0); break;
        case PromptRow::ObjectPushSheetsTwice:
            for (const std::wstring& typed : {inboxes[1], inboxes[2]}) {
                CSettingsSheet sheet(GetActiveDoc()->GetPages(), nullptr);
                if (!sheet.Create())
                    break;
                sheet.SetActivePage(sheet.FindPage(push->m_nTemplateId));
                sheet.DestroyWindow();
                // the sheet's OK: the page keeps what was typed, and the change is sent
                push->m_strInbox = typed.c_str();
                frame->SendMessage(WM_SETTINGS_CHANGED_OBJECTPUSH, 0, 0);
            }
            break;
        // what tray Exit and the end of the session post, run by the prompt's loop
        case PromptRow::TrayExit: frame->SendMessage(WM_CLOSE); break;
        case PromptRow::DeviceLeft:
            frame->m_pSelectedService = nullptr;
            GetActiveDoc()->RemoveDevice(GetActiveDoc()->FindDevice(kPeer));
            break;
        case PromptRow::SameCommand: break;  // SameCommandAgain
        }
        heldWhileOpen = IsWindow(window) && caller() == before;
        // the user's answer: a cancel can only come from the frame
        answer.path = chosen;
        answer.result = IDOK;
        return true;
    });
    const UINT command = row.operation == PromptRow::PrintFile  ? ID_PRINT_IMAGE
                         : row.operation == PromptRow::PushFile ? ID_PUT_FILE
                                                                : ID_PUT_BUSINESS_CARD;
    frame->SendMessage(WM_COMMAND, command);
    EXPECT_EQ(choices, 1);
    ASSERT_TRUE(heldWhileOpen) << "torn down under the prompt's caller";
    if (row.event == PromptRow::DeviceLeft && row.operation == PromptRow::PrintFile) {
        // the printer's address as chosen: the job goes there or fails there, in words
        EXPECT_EQ(std::memcmp(g_printer.addr, kPeer.addr, 6), 0);
    } else if (row.event == PromptRow::DeviceLeft) {
        EXPECT_EQ(prompts.size(), 1u) << "a device gone is told";
    } else if (row.objectTakesPush) {
        EXPECT_TRUE(prompts.empty()) << ::testing::PrintToString(prompts);
    } else if (row.event == PromptRow::ObjectPushChanged) {
        // the change waits for the prompt, whose answer stands: the push goes on and, with no
        // link to its device here, fails in words
        EXPECT_EQ(prompts.size(), 1u) << ::testing::PrintToString(prompts);
    } else {
        // cancelled: nothing sent, nothing said
        EXPECT_TRUE(g_calls.empty()) << ::testing::PrintToString(g_calls);
        EXPECT_TRUE(prompts.empty()) << ::testing::PrintToString(prompts);
        EXPECT_EQ(frame->m_nPrintingState, 0);
    }
    // the event's own work once the prompt is left
    PumpPending();
    if (row.event == PromptRow::TrayExit) {
        EXPECT_FALSE(IsWindow(window));
        frame = nullptr;
    } else if (row.event == PromptRow::AdapterRemoved) {
        EXPECT_EQ(frame->m_pbasicPrintProfile, nullptr);
    } else if (row.objectTakesPush) {
        // the change, run before the frame has heard the push begin, is refused: the push keeps
        // its front end, and its end is heard
        EXPECT_EQ(caller(), before);
        EXPECT_EQ(prompts, std::vector<std::wstring>{TransferText(IDS_OPP_IN_PROGRESS)});
        EXPECT_EQ(frame->Stack()->States().OppState(), OPPSTATE_CONNECTED);
        // the refused change goes back to the settings in force, whatever a sheet showed
        EXPECT_EQ(std::wstring(push->m_strInbox.GetString()), inboxes[0]);
        // the peer refuses the file (a success with no progress would be pushed once more)
        frame->Stack()->ObjectPush()->Complete(OP_SIDE_CLIENT, OP_CODE_FAILED);
        PumpPending();
        EXPECT_EQ(frame->Stack()->States().OppState(), OPPSTATE_IDLE);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PromptEvents,
    testing::Values(PromptRow{"PrintFileChoiceAdapterRemoved", PromptRow::PrintFile, PromptRow::AdapterRemoved},
                    PromptRow{"PrintFileChoiceTrayExit", PromptRow::PrintFile, PromptRow::TrayExit},
                    PromptRow{"PrintFileChoicePrinterLeft", PromptRow::PrintFile, PromptRow::DeviceLeft},
                    PromptRow{"PushFileChoiceObjectPushChanged", PromptRow::PushFile, PromptRow::ObjectPushChanged},
                    PromptRow{"PushFileChoiceObjectPushChangedSendUnderWay", PromptRow::PushFile,
                              PromptRow::ObjectPushChanged, true},
                    PromptRow{"PushFileChoiceTwoObjectPushSheetsSendUnderWay", PromptRow::PushFile,
                              PromptRow::ObjectPushSheetsTwice, true},
                    PromptRow{"PushFileChoiceAdapterRemoved", PromptRow::PushFile, PromptRow::AdapterRemoved},
                    PromptRow{"PushFileChoiceTrayExit", PromptRow::PushFile, PromptRow::TrayExit},
                    PromptRow{"PushFileChoiceDeviceLeft", PromptRow::PushFile, PromptRow::DeviceLeft},
                    PromptRow{"ContactChooserObjectPushChanged", PromptRow::PushContact, PromptRow::ObjectPushChanged},
                    PromptRow{"ContactChooserTrayExit", PromptRow::PushContact, PromptRow::TrayExit},
                    PromptRow{"UnownedNoticeTrayExit", PromptRow::ImageBusyNotice, PromptRow::TrayExit},
                    PromptRow{"UnownedNoticeAdapterRemoved", PromptRow::ImageBusyNotice, PromptRow::AdapterRemoved},
                    PromptRow{"UnownedChooserTrayExit", PromptRow::UnownedPrintChooser, PromptRow::TrayExit},
                    PromptRow{"UnownedChooserAdapterRemoved", PromptRow::UnownedPrintChooser,
                              PromptRow::AdapterRemoved},
                    PromptRow{"PrintAgainForAnotherPrinter", PromptRow::PrintFile, PromptRow::SameCommand},
                    PromptRow{"SendImageAgainForAnotherPhone", PromptRow::SendImage, PromptRow::SameCommand},
                    PromptRow{"SendFileAgainForAnotherPhone", PromptRow::PushFile, PromptRow::SameCommand}),
    [](const testing::TestParamInfo<PromptRow>& info) { return std::string(info.param.name); });

// Tray Exit with an archive that cannot be written (read-only, the disk full): the user is told
// once and the program still ends, its tear-down having run.
TEST_F(FrontEndFrame, ExitWithAnArchiveThatCannotBeWrittenTellsOnceAndCloses)
{
    CQXExplorerDoc* doc = GetActiveDoc();
    ASSERT_NE(doc, nullptr);
    // a folder, not empty, where the archive's file is: no write replaces it
    const fs::path archive(doc->GetPathName().GetString());
    std::error_code ignored;
    fs::remove(archive, ignored);
    ASSERT_TRUE(fs::create_directories(archive));
    std::ofstream(archive / "kept") << "x";
    doc->SetModifiedFlag();
    const HWND window = frame->m_hWnd;
    frame->PostMessage(WM_CLOSE);
    PumpPending();
    const bool closed = !IsWindow(window);
    EXPECT_TRUE(closed) << "left running without a window";
    EXPECT_EQ(prompts.size(), 1u) << ::testing::PrintToString(prompts);
    if (!closed)
        ::DestroyWindow(window);
    frame = nullptr;
    fs::remove_all(archive, ignored);
}

// ---- a cancelled configuration sheet

// One change made in the sheet before its Cancel.
struct SheetChange {
    const char* name;
    enum Kind { ShareAdded, DiscoveryAllowed, MitmOff, InboxBrowsed, NameShown, OutlookChosen } kind;
};

// Outlook 2002 or later installed, as far as the object-push page asks, while it lives: its
// program id and its Office key, each made only when missing and removed only when made here.
class OutlookInstalled {
public:
    OutlookInstalled()
    {
        progId_ = Make(HKEY_CLASSES_ROOT, kProgIdClsid, L"{5A1F3C2B-0D4E-4F6A-9B8C-7D6E5F4A3B2C}");
        office_ = Make(HKEY_LOCAL_MACHINE, kOffice, nullptr);
    }
    ~OutlookInstalled()
    {
        if (office_)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, kOffice);
        if (progId_) {
            RegDeleteKeyW(HKEY_CLASSES_ROOT, kProgIdClsid);
            RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Outlook.Application");
        }
    }
    OutlookInstalled(const OutlookInstalled&) = delete;
    OutlookInstalled& operator=(const OutlookInstalled&) = delete;

private:
    static constexpr const wchar_t* kProgIdClsid = L"Outlook.Application\\CLSID";
    static constexpr const wchar_t* kOffice = L"SOFTWARE\\Microsoft\\Office\\11.0\\Outlook";
    // true when the key was made here
    static bool Make(HKEY root, const wchar_t* path, const wchar_t* value)
    {
        HKEY key = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition) != ERROR_SUCCESS)
            return false;
        if (value && disposition == REG_CREATED_NEW_KEY)
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           DWORD((std::wcslen(value) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        return disposition == REG_CREATED_NEW_KEY;
    }
    bool progId_ = false, office_ = false;
};

// The configuration sheet (through the Configuration command) shown for real; `drive` runs
// from the sheet's own message loop once the sheet is up.
std::function<void(HWND sheet)> g_driveSheet;

void CALLBACK DriveShownSheet(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND sheet = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) {
            wchar_t title[64] = {};
            if (IsWindowVisible(window) && GetWindowTextW(window, title, 64) && std::wcscmp(title, L"Bluetooth Configuration") == 0)
                *reinterpret_cast<HWND*>(found) = window;
            return TRUE;
        },
        LPARAM(&sheet));
    if (!sheet)
        return;  // the next tick looks again
    KillTimer(nullptr, timer);
    if (auto drive = std::exchange(g_driveSheet, nullptr))
        drive(sheet);
}

// The sheet's row, and whether it ends with OK or Cancel.
struct SheetRun {
    SheetChange change;
    bool ok;
};

void PrintTo(const SheetRun& row, std::ostream* out) { *out << row.change.name << (row.ok ? " OK" : " Cancel"); }

class SheetBesideTheProgram : public FrontEndFrameOnStack, public testing::WithParamInterface<SheetRun> {};

// The program goes on while the sheet is open: an adapter arrives for the first time (its
// bring-up names it and reads the switches), the document is saved, a question's "remember my
// answer" is written, a business card arriving is imported. None of them sees what the user
// changed in the sheet; Cancel then applies, saves and tells nothing and keeps what the program
// wrote; OK takes what the user changed, and only that, over what the program wrote.
TEST_P(SheetBesideTheProgram, SeesOnlyTheSettingsInForce)
{
    const SheetChange row = GetParam().change;
    const bool ok = GetParam().ok;
    CQXExplorerDoc* doc = GetActiveDoc();
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    CPrefLocalDevice* local = QXSettings().GetLocalDevicePage();
    CPrefSecurity* security = QXSettings().GetSecurityPage();
    CPrefFolders* folders = QXSettings().GetFoldersPage();
    CPrefObjectPush* push = QXSettings().GetObjectPushPage();
    CPrefHandsfree* audio = QXSettings().GetHandsfreePage();
    ASSERT_TRUE(doc && general && local && security && folders && push && audio);
    general->m_bAllowDiscovery = FALSE;
    security->m_bMitm = TRUE;
    audio->m_bStereoAsk = FALSE;
    // the adapter has never been brought up
    local->m_bInitialised = FALSE;
    local->m_strName.Empty();
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD computerLength = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(computer, &computerLength));
    const fs::path inbox = folder / "inbox", browsed = folder / "browsed";
    fs::create_directories(inbox);
    fs::create_directories(browsed);
    push->m_strInbox = inbox.wstring().c_str();
    push->m_bOutlookExpress = TRUE;
    push->m_bOutlookContacts = FALSE;
    push->KeepInForce();
    folders->KeepInForce();
    doc->SetModifiedFlag();
    ASSERT_TRUE(doc->SaveModified());
    const fs::path archive(doc->GetPathName().GetString());
    auto archived = [&archive] {
        std::ifstream in(archive, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // "name|path|W" of each record
    auto shares = [](const CTypedPtrArray<CPtrArray, _SHARE*>& list) {
        std::vector<std::wstring> rows;
        for (INT_PTR i = 0; i < list.GetSize(); ++i)
            rows.push_back(std::wstring(list[i]->strName.GetString()) + L"|" + list[i]->strPath.GetString() +
                           (list[i]->bWrite ? L"|W" : L"|-"));
        return rows;
    };
    const std::vector<std::wstring> sharesBefore = shares(folders->m_shares);

    seams::SetPromptScript([&](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        if (request.kind == seams::PromptKind::Dialog && request.caption == L"Bluetooth Configuration") {
            answer.show = true;
            SetTimer(nullptr, 0, 10, DriveShownSheet);
            return true;
        }
        if (request.kind == seams::PromptKind::FileDialog) {
            answer.path = browsed.wstring();
            answer.result = IDOK;
            return true;
        }
        // the new share's properties; any box is recorded
        if (request.kind == seams::PromptKind::Message)
            prompts.push_back(request.text);
        answer.result = IDOK;
        return true;
    });
    // the page, its control (none: the page is only shown), whether a page holds the change,
    // and whether the reader of the setting elsewhere in the program sees it
    CPrefPage* changed = nullptr;
    int control = 0;
    std::function<bool(CPrefPage&)> taken;
    std::function<bool()> programSees;
    std::unique_ptr<OutlookInstalled> outlook;
    switch (row.kind) {
    case SheetChange::ShareAdded:
        changed = folders, control = IDC_FOLDERS_ADD;
        taken = [&](CPrefPage& p) { return size_t(static_cast<CPrefFolders&>(p).m_shares.GetSize()) == sharesBefore.size() + 1; };
        break;
    case SheetChange::OutlookChosen:
        outlook = std::make_unique<OutlookInstalled>();
        changed = push, control = IDC_OPP_OUTLOOK;
        taken = [](CPrefPage& p) {
            const auto& page = static_cast<CPrefObjectPush&>(p);
            return page.m_bOutlookContacts && !page.m_bOutlookExpress;
        };
        // a business card arriving goes to the store the import reads
        programSees = [] {
            const OpSettings settings = CurrentOpHost().Settings();
            return settings.outlook || !settings.outlookExpress;
        };
        break;
    case SheetChange::DiscoveryAllowed:
        changed = general, control = IDC_GEN_ALLOW_DISCOVERY;
        taken = [](CPrefPage& p) { return static_cast<CPrefQuaxMgrSettings&>(p).m_bAllowDiscovery != FALSE; };
        break;
    case SheetChange::MitmOff:
        changed = security, control = IDC_SEC_MITM;
        taken = [](CPrefPage& p) { return static_cast<CPrefSecurity&>(p).m_bMitm == FALSE; };
        break;
    case SheetChange::InboxBrowsed:
        changed = push, control = IDC_OPP_BROWSE;
        taken = [&](CPrefPage& p) {
            return std::wstring(static_cast<CPrefObjectPush&>(p).m_strInbox.GetString()) == browsed.wstring();
        };
        break;
    case SheetChange::NameShown:
        // the page shows the empty name of an adapter never brought up
        changed = local;
        taken = [](CPrefPage& p) { return static_cast<CPrefLocalDevice&>(p).m_strName.IsEmpty(); };
        break;
    }
    int index = 0;
    for (INT_PTR i = 0; i < doc->GetPages().GetSize() && doc->GetPages()[i] != changed; ++i)
        index += doc->GetPages()[i] ? 1 : 0;
    std::vector<std::string> calls;
    bool changedInSheet = false, inForceSeen = false;
    std::string savedInside;
    g_driveSheet = [&](HWND sheet) {
        ::SendMessageW(sheet, PSM_SETCURSEL, WPARAM(index), 0);
        auto* shown = dynamic_cast<CPrefPage*>(CWnd::FromHandlePermanent(HWND(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0))));
        if (!shown)
            return ::SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0), void();
        if (control)
            ::SendMessageW(::GetDlgItem(shown->m_hWnd, control), BM_CLICK, 0, 0);
        changedInSheet = (!control || shown->m_bSettingsChanged) && taken(*shown);
        // the adapter arrives: its bring-up names it after the computer, reads its switches
        BringUpHostAdapter& bringUp = frame->Stack()->BringUpAdapter();
        bringUp.OneTimeInitialization();
        inForceSeen = !bringUp.Switches().discoverable && (row.kind == SheetChange::NameShown || !taken(*changed)) &&
                      !(programSees && programSees());
        doc->SetModifiedFlag();
        doc->SaveModified();
        savedInside = archived();
        // a stereo headset's question answered with "remember my answer"
        QXSettings().SetStereoAsk(0);
        FrameCalls& frameCalls = CurrentFrameCalls();
        frameCalls.sendHciCommand = [&calls](uint16_t opcode, const uint8_t*, uint8_t) {
            calls.push_back("hci " + std::to_string(opcode));
            return BtStatus(0);
        };
        frameCalls.checkRadioFeature = [](uint8_t) { return uint32_t(1); };
        frameCalls.setBondingMode = [&calls](uint8_t) { calls.push_back("bonding"); };
        frameCalls.setAuthRequirements = [&calls](uint8_t) { calls.push_back("auth"); };
        frameCalls.securityMode3 = [&calls](bool, uint32_t) { calls.push_back("mode 3"); };
        ::SendMessageW(sheet, PSM_PRESSBUTTON, ok ? PSBTN_OK : PSBTN_CANCEL, 0);
    };
    {
        const BoxRescue rescue;
        frame->SendMessage(WM_COMMAND, ID_CONFIGURATION);
        EXPECT_FALSE(rescue.Rescued()) << "the sheet was left open";
    }
    g_driveSheet = nullptr;
    EXPECT_TRUE(changedInSheet) << "the sheet's page did not take the change";
    EXPECT_TRUE(inForceSeen) << "the program saw the sheet's change before OK";
    PumpPending();

    // the user's change in force after OK only; the program's own writes kept either way
    if (row.kind != SheetChange::NameShown)
        EXPECT_EQ(taken(*changed), ok);
    if (row.kind == SheetChange::OutlookChosen)
        EXPECT_EQ(programSees(), ok);
    EXPECT_EQ(std::wstring(local->m_strName.GetString()), std::wstring(computer));
    EXPECT_TRUE(local->m_bInitialised);
    EXPECT_EQ(QXSettings().GetStereoAsk(), 1);
    EXPECT_FALSE(frame->m_bConfigurationOpen);
    if (ok)
        return;
    // a cancel applies, saves and tells nothing: the archive is what the program saved inside
    EXPECT_EQ(shares(folders->m_savedShares), sharesBefore);
    EXPECT_EQ(std::wstring(push->m_strSavedInbox.GetString()), inbox.wstring());
    EXPECT_FALSE(general->m_bDiscoveryChanged);
    EXPECT_TRUE(calls.empty()) << ::testing::PrintToString(calls);
    EXPECT_EQ(archived(), savedInside);
    EXPECT_TRUE(prompts.empty()) << ::testing::PrintToString(prompts);
    // which held the settings in force: saved again now, the archive is the same but for the
    // program's own "remember"
    QXSettings().SetStereoAsk(1);
    doc->SetModifiedFlag();
    doc->SaveModified();
    EXPECT_EQ(archived(), savedInside);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SheetBesideTheProgram,
    testing::Values(SheetRun{{"ShareAdded", SheetChange::ShareAdded}, false},
                    SheetRun{{"DiscoveryAllowed", SheetChange::DiscoveryAllowed}, false},
                    SheetRun{{"MitmOff", SheetChange::MitmOff}, false},
                    SheetRun{{"InboxBrowsed", SheetChange::InboxBrowsed}, false},
                    SheetRun{{"NameShown", SheetChange::NameShown}, false},
                    SheetRun{{"OutlookChosen", SheetChange::OutlookChosen}, false},
                    SheetRun{{"DiscoveryAllowed", SheetChange::DiscoveryAllowed}, true},
                    SheetRun{{"MitmOff", SheetChange::MitmOff}, true},
                    SheetRun{{"NameShown", SheetChange::NameShown}, true},
                    SheetRun{{"OutlookChosen", SheetChange::OutlookChosen}, true}),
    [](const testing::TestParamInfo<SheetRun>& info) {
        return std::string(info.param.change.name) + (info.param.ok ? "Ok" : "Cancel");
    });

// ---- tray Exit while the add-in's contact is exported

// The frame's object-push host with the vCard bridges taken from a folder of the test's.
class BridgeFolderHost : public OpHost {
public:
    BridgeFolderHost(OpHost& frame, std::wstring folder) : frame_(frame), folder_(std::move(folder)) {}
    OpSettings Settings() override { return frame_.Settings(); }
    bool HasDocument() override { return frame_.HasDocument(); }
    CDevice* FindDevice(const uint8_t* address) override { return frame_.FindDevice(address); }
    HWND ClientWindow() override { return frame_.ClientWindow(); }
    void BringToForeground(HWND window) override { frame_.BringToForeground(window); }
    bool PushAllowedWithoutAsking(CDevice* device) override { return frame_.PushAllowedWithoutAsking(device); }
    bool ImportsWithoutAsking(CDevice* device) override { return frame_.ImportsWithoutAsking(device); }
    INT_PTR AskPushPermission(CDevice* device, const std::wstring& name, HWND owner) override
    {
        return frame_.AskPushPermission(device, name, owner);
    }
    INT_PTR AskImportVCard(CDevice* device, const std::wstring& question, HWND owner) override
    {
        return frame_.AskImportVCard(device, question, owner);
    }
    INT_PTR AskAccess(HWND owner, const std::wstring& text, const std::wstring& name) override
    {
        return frame_.AskAccess(owner, text, name);
    }
    int ShowMessage(HWND owner, const std::wstring& text, const std::wstring& caption, unsigned style) override
    {
        return frame_.ShowMessage(owner, text, caption, style);
    }
    INT_PTR SelectContact(HWND owner, std::wstring& exportedFile) override { return frame_.SelectContact(owner, exportedFile); }
    bool ChooseFile(HWND owner, const std::wstring& initial, const std::wstring& extension, const std::wstring& filter,
                    std::wstring& path) override
    {
        return frame_.ChooseFile(owner, initial, extension, filter, path);
    }
    std::wstring ProgramFolder() override { return folder_; }
    void DisconnectDevice(const uint8_t* address) override { frame_.DisconnectDevice(address); }

private:
    OpHost& frame_;
    const std::wstring folder_;
};

// The add-in's "Send to phone": tray Exit comes while the bridge exports the contact (the
// counting bridge runs the thread's messages in its export, as Outlook's calls do). The close
// waits for the export, which then pushes nothing and leaves no card behind; the frame and its
// front end go only once the push has returned from them.
TEST_F(FrontEndFrame, ExitDuringTheAddInsExportWaitsForIt)
{
    SelectedService(0x1105);
    CPrefObjectPush* push = QXSettings().GetObjectPushPage();
    ASSERT_NE(push, nullptr);
    const fs::path inbox = folder / "inbox", bridges = folder / "bridges";
    fs::create_directories(inbox);
    fs::create_directories(bridges);
    push->m_strInbox = inbox.wstring().c_str();
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    fs::copy_file(fs::path(exe).parent_path() / "CountingBridge.dll", bridges / "VCardBridge.dll");
    SetEnvironmentVariableW(L"VLT_COUNTING_EXPORT", L"Exported.vcf");
    ASSERT_NE(frame->Stack(), nullptr);
    frame->Stack()->StartObjectPush();
    OpHost& frameHost = CurrentOpHost();
    BridgeFolderHost host(frameHost, bridges.wstring() + L"\\");
    SetOpHost(&host);
    const HWND window = frame->m_hWnd;
    int chosen = 0;
    frame->PushContact("00000000A7C3E81F5B2D4A6C9E0F1B3D0000000000000001", [&](_BD_ADDR& address) {
        ++chosen;
        // what tray Exit posts, taken by the export's message loop
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        address = kPeer;
        return true;
    });
    const bool waited = IsWindow(window);
    SetOpHost(&frameHost);
    SetEnvironmentVariableW(L"VLT_COUNTING_EXPORT", nullptr);
    EXPECT_EQ(chosen, 1);
    if (!waited)
        frame = nullptr;
    ASSERT_TRUE(waited) << "closed under the export";
    ASSERT_NE(frame->Stack()->ObjectPush(), nullptr);
    EXPECT_FALSE(frame->Stack()->ObjectPush()->ClientOpen());
    EXPECT_TRUE(fs::is_empty(inbox)) << "the exported card stayed";
    EXPECT_TRUE(prompts.empty()) << ::testing::PrintToString(prompts);
    // the close, once the export has returned
    PumpPending();
    EXPECT_FALSE(IsWindow(window));
    frame = nullptr;
}

TEST(FrontEndDialogs, TitlesAndCountsAsShown)
{
    EXPECT_EQ(ShortFileTitle(L"exactly-19-chars.tx"), CString(L"exactly-19-chars.tx"));
    EXPECT_EQ(ShortFileTitle(L"exactly-20-chars.txt"), CString(L"exactly-20-chars...."));
    EXPECT_EQ(BppProgressText(1234567, 2469134), CString(L"Complete 50%  ( 1,234,567 bytes / 2,469,134 bytes )"));
    EXPECT_EQ(BppProgressText(5, 0), CString(L"Complete 0%  ( 5 bytes / 0 bytes )"));
    EXPECT_EQ(TransferPercent(10, 0), 0);
    EXPECT_EQ(TransferPercent(4294967295u, 4294967295u), 100);
}

} // namespace
