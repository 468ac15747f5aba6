/*
 * Implements the recording frame and the set-up of the bring-up tests. Calls on FakeFrame become
 * text lines in one log, and before a line is added or the log is read or cleared, the simulator
 * requests that came in since the last look are merged in, so both sources stand in order. Tests
 * steer the answers through the frame's maps and sets, and act in the middle of a call through its
 * hooks, which run after the call was recorded. BringUpTest connects the frame to the simulator
 * and builds the device states and the bring-up on it.
 */
#include "stack_fixture.h"

#include "qx_service.h"
#include "roles/bt_management.h"
#include "roles/generic_access.h"
#include "text_convert.h"

#include "bt_me_layout.h"

#include "stack_sim/btsnoop.h"
#include "testing/artifacts.h"

#include <cstdio>

namespace stacktest {

const std::vector<uint16_t> kAllServerClasses = {0x111F, 0x1112, 0x111E, 0x110C, 0x110E, 0x1126, 0x1101,
                                                 0x110A, 0x110B, 0x1117, 0x1116, 0x1115, 0x1111, 0x111B,
                                                 0x1105, 0x1106, 0x1118, 0x1104};

namespace {
constexpr uint32_t kSendHciOpcode = 0x10025;  // the management entity's HCI command

// Pads with zeros to at least the given width, so 0xC1A at width 4 gives "0C1A". Tests compare
// whole lines, so a changed width breaks their expected lists.
std::string Hex(uint32_t value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", width, unsigned(value));
    return text;
}
} // namespace

// The caller must hold lock_, since this changes both log_ and requestsSeen_. The counter marks
// how many requests were merged already, so each one enters the log once.
void FakeFrame::DrainHci()
{
    if (!requests)
        return;
    const std::vector<stacksim::LoggedRequest> log = requests();
    for (; requestsSeen_ < log.size(); ++requestsSeen_) {
        const BtCoreRequest& request = log[requestsSeen_].request;
        if (request.opcode() != kSendHciOpcode) {
            log_.push_back("req " + Hex(request.opcode(), 5));
            continue;
        }
        // an HCI command through the management entity: its opcode and parameters
        std::string entry = "hci " + Hex(request.u16(MEREQ_HCI_OPCODE), 4) + " {";
        const size_t length = request.u8(MEREQ_HCI_PARM_LENGTH);
        // Shows at most four parameter bytes: 01 to 05 come out as "{01 02 03 04 ...}", and no
        // parameters as "{}".
        for (size_t i = 0; i < length && i < 4; ++i)
            entry += (i ? " " : "") + Hex(request.u8(MEREQ_HCI_PARMS + i), 2);
        log_.push_back(entry + (length > 4 ? " ...}" : "}"));
    }
}

void FakeFrame::Record(const std::string& entry)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Drained before the push, so a command that reached the radio before this call also stands
    // before it.
    DrainHci();
    log_.push_back(entry);
}

std::vector<std::string> FakeFrame::Log()
{
    std::lock_guard<std::mutex> guard(lock_);
    DrainHci();
    return log_;
}

void FakeFrame::ClearLog()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Without this the requests not yet merged would turn up after the clear, as if they were new.
    DrainHci();
    log_.clear();
}

void FakeFrame::SetTrayIcon(uint32_t iconId)
{
    icon = iconId;
    Record("SetTrayIcon " + std::to_string(iconId));
}

void FakeFrame::EnterRemoteDeviceState(CDevice* device, int32_t state, bool snapshot)
{
    Record("EnterRemoteDeviceState " + std::string(CStringA(device->m_strAddress).GetString()) + " " +
           std::to_string(state) + (snapshot ? " snapshot" : ""));
    if (duringEnterState)
        duringEnterState(device);
}

void FakeFrame::RequestNotification(uint32_t code, const CString& text)
{
    // Only the upper 16 bits of the code are logged: 0x00050002 is written as 5.
    Record("RequestNotification " + std::to_string(code >> 16) + " " + CStringA(text).GetString());
}

uint8_t FakeFrame::RemoteDeviceState(const _BD_ADDR& address)
{
    return linkUp.count(text::WideToUtf8(qxroles::AddressText(address))) ? 3 : 0;
}

CString FakeFrame::Text(uint32_t id)
{
    CString text;
    text.Format(L"<%u>", id);
    return text;
}

intptr_t FakeFrame::Front(FrontOp op, uint32_t value)
{
    // A value of 0 is left out, so the line is then the operation's name alone.
    Record(std::string(FrontOpName(op)) + (value ? " " + std::to_string(value) : ""));
    // Record has released the lock by now, so the hook may call Record or Log itself; lock_ is not
    // recursive and would otherwise block.
    if (duringFront)
        duringFront(op);
    const auto answer = answers.find(op);
    return answer == answers.end() ? 1 : answer->second;
}

bool FakeFrame::WaitForRole(AudioRole role, uint32_t ms)
{
    Record("WaitForRole " + std::to_string(int(role)) + " " + std::to_string(ms));
    if (duringRoleWait)
        duringRoleWait(role);
    return true;
}

void FakeFrame::OnServiceEnabled(uintptr_t wParam, uint16_t serviceClass)
{
    Record("OnServiceEnabled " + std::to_string(wParam) + " " + Hex(serviceClass, 4));
}

void FakeFrame::OnServiceDisabled(uintptr_t wParam, uint16_t serviceClass)
{
    Record("OnServiceDisabled " + std::to_string(wParam) + " " + Hex(serviceClass, 4));
}

bool FakeFrame::PostToFrame(regmsg::Id message, uintptr_t wParam, uintptr_t lParam)
{
    Record("Post " + text::WideToUtf8(regmsg::Name(message)) + " " + std::to_string(wParam) + " " +
           std::to_string(lParam));
    return true;
}

bool FakeFrame::ReadProductValue(const wchar_t* name, uint32_t& value)
{
    // Recorded before the lookup, so a read of an absent value leaves a line too.
    Record("Read " + text::WideToUtf8(name));
    const auto found = productValues.find(name);
    if (found == productValues.end())
        return false;
    value = found->second;
    return true;
}

void BringUpTest::WriteCapture(const char* fileName)
{
    const std::vector<uint8_t> capture = stacksim::HciCommandsBtsnoop(HciCommands());
    ASSERT_TRUE(testing_support::WriteArtifact(fileName, capture.data(), capture.size()));
}

void BringUpTest::SetUp()
{
    RoleTest::SetUp();
    // the bring-up starts the library itself; the fixture's own start is never given back, so
    // the test's clean-ups act on the bring-up's
    BT_Reset();
    ForgetEndedStarts();
    frame.requests = [this] { return sim.Requests(); };
    states = std::make_unique<CDeviceStates>(frame);
    // The bring-up is given *states, so the states must be built first.
    bringUp = std::make_unique<CStackBringUp>(frame, *states, target);
}

void BringUpTest::TearDown()
{
    // The reverse of SetUp: the bring-up goes before the states it was given, and both before the
    // base fixture is taken down.
    bringUp.reset();
    states.reset();
    RoleTest::TearDown();
}

} // namespace stacktest
