// The roles with a real window as their owner: the system's channel, registered numbers, and
// messages from another process.
#include "role_fixture.h"

#include "roles/generic_access.h"
#include "roles/security.h"

#include "testing/recorder_window.h"
#include "testing/stack_service.h"

#include <windows.h>

#include <cstring>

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
    ASSERT_TRUE(window.WaitFor(L"WM_GAP_DISCOVERY_COMPLETE"));
    size_t results = 0;
    for (const RecordedMessage& m : window.Messages()) {
        if (m.name == L"WM_GAP_INQUIRY_RESULT") {
            ++results;
            EXPECT_TRUE(m.sent);
            EXPECT_EQ(m.bytes.size(), size_t(BT_EVENT_DATA_SIZE));
        } else {
            EXPECT_EQ(m.name, L"WM_GAP_DISCOVERY_COMPLETE");
            EXPECT_FALSE(m.sent);
        }
    }
    EXPECT_EQ(results, 4u);
}

TEST_F(OwnerWindow, AMadeUpLParamFromAnotherProcessIsNeitherReadNorFreed)
{
    // a real PIN request is waiting to be claimed while another process posts its own
    qxroles::SetOwnerChannel(&recorder);
    ASSERT_TRUE(qxroles::PostToOwner(0, L"WM_SEC_PIN_REQUEST", 0,
                                     std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(0x02))));
    qxroles::SetOwnerChannel(nullptr);
    const size_t pending = qxroles::PendingPostedPayloads();
    for (const wchar_t* lParam : {L"0", L"1", L"12345678", L"7FFE0000"}) {
        wchar_t command[256];
        std::swprintf(command, 256, L"\"%lsqxroles_poster.exe\" %llX WM_SEC_PIN_REQUEST %ls",
                      testing_support::TestFolder().c_str(), (unsigned long long)window.Handle(), lParam);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
        WaitForSingleObject(process.hProcess, 30000);
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        ASSERT_EQ(code, 0u);
    }
    ASSERT_TRUE(window.WaitFor(L"WM_SEC_PIN_REQUEST", 4));
    for (const RecordedMessage& m : window.Messages())
        EXPECT_TRUE(m.bytes.empty()) << "nothing read for lParam " << m.lParam;
    EXPECT_EQ(qxroles::PendingPostedPayloads(), pending) << "nothing freed";
}

} // namespace
