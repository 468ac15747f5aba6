// The roles with a real window as their owner: the system's channel, registered numbers, and
// messages from another process.
#include "role_fixture.h"

#include "roles/generic_access.h"
#include "roles/event_forwards.h"
#include "roles/profile_manager.h"
#include "roles/security.h"

#include "seams/shell_folders.h"
#include "stack_sim/profile_manager.h"

#include "testing/process_start.h"
#include "testing/recorder_window.h"
#include "testing/stack_service.h"

#include <windows.h>

#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

using namespace rolestest;
using testing_support::RecordedMessage;
using testing_support::RecorderWindow;

// What the main frame would read of lParam: a sent payload during the send, a posted one by
// claiming it.
std::vector<uint8_t> ReadPayload(const std::wstring&, bool sent, uintptr_t lParam)
{
    if (sent) {
        size_t size = 0;
        const void* data = qxroles::BorrowSent(lParam, &size);
        return data ? std::vector<uint8_t>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)
                    : std::vector<uint8_t>();
    }
    std::unique_ptr<qxroles::PostedPayload> payload = qxroles::ClaimPostedAny(lParam);
    if (auto* address = dynamic_cast<qxroles::Posted<_BD_ADDR>*>(payload.get()))
        return std::vector<uint8_t>(address->value.addr, address->value.addr + 6);
    return {};
}

class OwnerWindow : public RoleTest {
protected:
    void SetUp() override
    {
        RoleTest::SetUp();
        qxroles::SetOwnerChannel(nullptr);  // the system's
    }
    RecorderWindow window{ReadPayload};
};

TEST_F(OwnerWindow, RegisteredMessagesReachTheWindowSentOrPosted)
{
    CQXGenericAccessProfile gap(window.Handle());
    const BtStatus status = gap.GAP_Inquiry();
    ASSERT_TRUE(status == BT_STATUS_SUCCESS || status == BT_STATUS_PENDING);
    ASSERT_TRUE(window.WaitFor(regmsg::Name(regmsg::Id::WM_GAP_DISCOVERY_COMPLETE)));
    size_t results = 0;
    for (const RecordedMessage& m : window.Messages()) {
        if (m.name == regmsg::Name(regmsg::Id::WM_GAP_INQUIRY_RESULT)) {
            ++results;
            EXPECT_TRUE(m.sent);
            EXPECT_EQ(m.bytes.size(), size_t(BT_EVENT_DATA_SIZE));
        } else {
            EXPECT_EQ(m.name, regmsg::Name(regmsg::Id::WM_GAP_DISCOVERY_COMPLETE));
            EXPECT_FALSE(m.sent);
        }
    }
    EXPECT_EQ(results, 4u);
}

TEST_F(OwnerWindow, AMadeUpLParamFromAnotherProcessIsNeitherReadNorFreed)
{
    // a real PIN request is waiting to be claimed while another process posts its own
    qxroles::SetOwnerChannel(&recorder);
    ASSERT_TRUE(qxroles::PostToOwner(0, regmsg::Id::WM_SEC_PIN_REQUEST, 0,
                                     std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(0x02))));
    qxroles::SetOwnerChannel(nullptr);
    const size_t pending = qxroles::PendingPostedPayloads();
    for (const wchar_t* lParam : {L"0", L"1", L"12345678", L"7FFE0000"}) {
        wchar_t command[256];
        std::swprintf(command, 256, L"\"%lsqxroles_poster.exe\" %llX %ls %ls", testing_support::TestFolder().c_str(),
                      (unsigned long long)window.Handle(), regmsg::Name(regmsg::Id::WM_SEC_PIN_REQUEST), lParam);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(testing_support::StartProcess(nullptr, command, false, startup, process));
        WaitForSingleObject(process.hProcess, 30000);
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        ASSERT_EQ(code, 0u);
    }
    ASSERT_TRUE(window.WaitFor(regmsg::Name(regmsg::Id::WM_SEC_PIN_REQUEST), 4));
    for (const RecordedMessage& m : window.Messages())
        EXPECT_TRUE(m.bytes.empty()) << "nothing read for lParam " << m.lParam;
    EXPECT_EQ(qxroles::PendingPostedPayloads(), pending) << "nothing freed";
}

class RecordingSpooler : public qxroles::PrintSpooler {
public:
    bool DefaultPrinter(std::wstring& name) override
    {
        name = L"Test Printer";
        return true;
    }
    bool PrintRaw(const std::wstring& printer, const std::vector<uint8_t>& data) override
    {
        jobs.emplace_back(printer, data);
        return true;
    }
    std::vector<std::pair<std::wstring, std::vector<uint8_t>>> jobs;
};

// A window of the media-player plug-in's class and title that keeps what WM_COPYDATA brings.
class FakePlugIn {
public:
    FakePlugIn()
    {
        thread_ = std::thread([this] {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = Procedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = qxroles::kPlayerPlugInWindow;
            RegisterClassW(&windowClass);
            window_ = CreateWindowExW(0, qxroles::kPlayerPlugInWindow, qxroles::kPlayerPlugInWindow, WS_OVERLAPPED, 0,
                                      0, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            threadId_ = GetCurrentThreadId();
            ready_ = true;
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0)
                DispatchMessageW(&message);
            DestroyWindow(window_);
        });
        while (!ready_)
            std::this_thread::yield();
    }
    ~FakePlugIn()
    {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    std::vector<uint8_t> received;
    // when set, the player is busy in WM_COPYDATA until it is ready
    std::shared_future<void> busyUntil;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_COPYDATA) {
            auto* self = reinterpret_cast<FakePlugIn*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (self && self->busyUntil.valid())
                self->busyUntil.wait();
            auto* copy = reinterpret_cast<COPYDATASTRUCT*>(lParam);
            if (self && copy->dwData == 0)
                self->received.assign(static_cast<uint8_t*>(copy->lpData),
                                      static_cast<uint8_t*>(copy->lpData) + copy->cbData);
            return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    std::thread thread_;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::atomic<bool> ready_{false};
};

TEST_F(OwnerWindow, PrintDataGoesToTheDefaultPrinterAndAPlayerNoticeToThePlugIn)
{
    CQXProfileManager& manager = CQXProfileManager::Manager();
    ASSERT_EQ(manager.PM_Initialize(window.Handle()), 1);
    std::wstring appData;
    ASSERT_TRUE(seams::ShellFolderPath(CSIDL_APPDATA, appData));
    std::ofstream(std::filesystem::path(appData + L"\\vltr_hcrp.tmp"), std::ios::binary) << "%!PS page";
    RecordingSpooler spooler;
    qxroles::SetPrintSpooler(&spooler);
    PmgrEvent event;
    event.clear();
    event.setU8(PmgrEvent::kCode, PMGREVENT_PRINT_DATA);
    CQXProfileManager::PMClientCallback(1, &event, &manager);
    event.setU32(PmgrEvent::kBody, 1);  // not for the printer
    CQXProfileManager::PMClientCallback(1, &event, &manager);
    qxroles::SetPrintSpooler(nullptr);
    ASSERT_EQ(spooler.jobs.size(), 1u);
    EXPECT_EQ(spooler.jobs[0].first, L"Test Printer");
    EXPECT_EQ(std::string(spooler.jobs[0].second.begin(), spooler.jobs[0].second.end()), "%!PS page");

    FakePlugIn plugIn;
    event.clear();
    event.setU8(PmgrEvent::kCode, PMGREVENT_PLAYER_EVENT);
    const uint8_t notice[] = {1, 2, 3, 4, 5, 6};
    std::memcpy(event.at(PmgrEvent::kBody), notice, sizeof notice);
    CQXProfileManager::PMClientCallback(1, &event, &manager);
    EXPECT_EQ(plugIn.received, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    manager.PM_UnInitialize();
}

// A player that does not answer its notice holds the stack's callback no longer than the
// notice's bound: later events of the stack are not held up by it.
TEST_F(OwnerWindow, ABusyPlayerHoldsTheCallbackOnlyForTheNoticesBound)
{
    CQXProfileManager& manager = CQXProfileManager::Manager();
    ASSERT_EQ(manager.PM_Initialize(window.Handle()), 1);
    std::promise<void> ready;
    FakePlugIn plugIn;
    plugIn.busyUntil = ready.get_future().share();
    PmgrEvent event;
    event.clear();
    event.setU8(PmgrEvent::kCode, PMGREVENT_PLAYER_EVENT);
    auto relayed = std::async(std::launch::async, [&] { CQXProfileManager::PMClientCallback(1, &event, &manager); });
    EXPECT_EQ(relayed.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the callback waits for the player";
    ready.set_value();
    relayed.wait();
    manager.PM_UnInitialize();
}

} // namespace
