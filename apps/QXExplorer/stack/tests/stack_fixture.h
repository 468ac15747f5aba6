#pragma once
// The bring-up against the simulated stack in process, with a frame that records every call
// it receives; the radio's HCI commands are merged into that log at the moment they arrive,
// so a log reads in the order things happened.

#include "role_fixture.h"

#include "stack/bring_up.h"
#include "stack/device_states.h"

#include "qx_device.h"
#include "qx_document_model.h"

#include <map>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace stacktest {

class TestDocument : public CQXDocumentModel {
public:
    ~TestDocument() override { DeleteModelContents(); }

protected:
    void SendHint(LPARAM, CObject*) override {}
    void NotifySelectionChanged(WPARAM, LPARAM) override {}
};

// The local computer's service classes in the bring-up's order.
extern const std::vector<uint16_t> kAllServerClasses;

class FakeFrame : public BringUpHost {
public:
    // How the fake reads the simulator's request log so far.
    std::function<std::vector<stacksim::LoggedRequest>()> requests;

    std::vector<std::string> Log();
    void ClearLog();
    void Record(const std::string& entry);

    // DeviceStateHost
    qxroles::OwnerWindow MainWindow() override { return 0x1234; }
    void SetTrayIcon(uint32_t iconId) override;
    void EndDeviceDiscovery() override { Record("EndDeviceDiscovery"); }
    void DisconnectObjectPush() override { Record("DisconnectObjectPush"); }
    void ObjectPushConnectedHelper(CDevice*) override { Record("ObjectPushConnectedHelper"); }
    void ObjectPushDisconnectedHelper(CDevice*) override { Record("ObjectPushDisconnectedHelper"); }
    void ClearObjectPushTexts() override {}
    CQXDocumentModel* Document() override { return noDocument ? nullptr : &document; }
    void UpdateViews(intptr_t hint, CObject* object) override
    {
        hints.push_back(hint);
        if (duringHint)
            duringHint(hint, object);
    }
    void InvalidateListPane() override {}
    void EnterRemoteDeviceState(CDevice* device, int32_t state, bool snapshot) override;
    void RequestNotification(uint32_t code, const CString& text) override;
    void BroadcastDeviceSnapshot() override
    {
        Record("BroadcastDeviceSnapshot");
        if (duringBroadcast)
            duringBroadcast();
    }
    void SaveDocument() override { Record("SaveDocument"); }
    bool IsServiceConnected(CDevice*, CService* service) override { return connectedClasses.count(service->m_wServiceClass) != 0; }
    bool IsDeviceTrusted(const _BD_ADDR&) override { return false; }
    uint8_t RemoteDeviceState(const _BD_ADDR& address) override;
    unsigned NumLinks() override { return links; }
    CDevice* LocalDevice() override { return &local; }
    CString Text(uint32_t id) override;

    // BringUpHost
    bool Offers(uint16_t serviceClass) override { return offered.count(serviceClass) != 0; }
    BringUpSwitches Switches() override { return switches; }
    void BuildLocalServiceList() override { Record("BuildLocalServiceList"); }
    void OneTimeInitialization() override {}
    void MarkAllDevicesDisconnected() override { Record("MarkAllDevicesDisconnected"); }
    intptr_t Front(FrontOp op, uint32_t value) override;
    bool WaitForRole(AudioRole role, uint32_t ms) override;
    void OnServiceEnabled(uintptr_t wParam, uint16_t serviceClass) override;
    void OnServiceDisabled(uintptr_t wParam, uint16_t serviceClass) override;
    bool PostToFrame(regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override;
    void PostCommand(uint32_t id) override { Record("PostCommand " + std::to_string(id)); }
    void WriteQxeReady(uint32_t value) override { Record("qxe_ready " + std::to_string(value)); qxeReady = value; }
    void ResetTitle() override { Record("ResetTitle"); }
    void NotifyShellStatus(uint32_t code) override { Record("NotifyShellStatus " + std::to_string(code)); }
    bool ReadProductValue(const wchar_t* name, uint32_t& value) override;
    std::atomic<uint32_t>& HcrpReadyFlag() override { return hcrpReady; }

    TestDocument document;
    CDevice local;
    std::set<uint16_t> offered{kAllServerClasses.begin(), kAllServerClasses.end()};
    std::set<uint16_t> connectedClasses;
    std::map<std::wstring, uint32_t> productValues;
    std::map<FrontOp, intptr_t> answers;  // Front's answer by operation (1 when not given)
    std::set<std::string> linkUp;         // addresses (text) the stack reports connected
    BringUpSwitches switches;
    unsigned links = 0;
    uint32_t icon = 0;
    uint32_t qxeReady = 99;
    bool noDocument = false;
    std::atomic<uint32_t> hcrpReady{0};
    std::vector<intptr_t> hints;
    // What a sent message served during a hint or the snapshot's broadcast does (a shell
    // "delete device"), when set.
    std::function<void(intptr_t hint, CObject* object)> duringHint;
    std::function<void()> duringBroadcast;
    std::function<void(CDevice* device)> duringEnterState;
    // What another part does while a front-end operation or an audio role's wait runs.
    std::function<void(FrontOp op)> duringFront;
    std::function<void(AudioRole role)> duringRoleWait;

private:
    void DrainHci();
    std::mutex lock_;
    std::vector<std::string> log_;
    size_t requestsSeen_ = 0;
};

// Records the profile-enable passes.
class FakeTarget : public ProfileEnableTarget {
public:
    void EnableHidHost() override { ++hidHost; }
    unsigned RowCount() override { return 13; }
    void EnableRow(unsigned row) override
    {
        ++rows;
        if (onRow)
            onRow(row);
    }
    std::atomic<int> hidHost{0};
    std::atomic<int> rows{0};
    std::function<void(unsigned)> onRow;
};

class BringUpTest : public rolestest::RoleTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The radio's commands so far as a btsnoop capture in the build's artifacts folder.
    void WriteCapture(const char* fileName);

    FakeFrame frame;
    FakeTarget target;
    std::unique_ptr<CDeviceStates> states;
    std::unique_ptr<CStackBringUp> bringUp;
};

} // namespace stacktest
