// The roles with BtStackService.exe in another process and a window as their owner; the
// transcript of what the window received goes to artifacts/roles_transcript.txt.
#include "roles/generic_access.h"
#include "roles/profile_manager.h"
#include "roles/security.h"
#include "roles/service_discovery.h"

#include "btcoreapi/bt_core.h"
#include "bt_records.h"
#include "btcoreapi/bt_sdp.h"
#include "btcoreapi/stack_device.h"
#include "testing/artifacts.h"
#include "testing/recorder_window.h"
#include "testing/stack_service.h"
#include "text_convert.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

using testing_support::RecordedMessage;

std::string Address(const uint8_t* a)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", a[5], a[4], a[3], a[2], a[1], a[0]);
    return text;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

using regmsg::Id;

// Whether a recorded name is one of these messages.
bool Is(const std::wstring& name, std::initializer_list<Id> messages)
{
    Id id;
    return regmsg::FindByName(name.c_str(), &id) && std::find(messages.begin(), messages.end(), id) != messages.end();
}

// Decodes lParam on the window's thread, as the main frame would read it.
std::vector<uint8_t> Decode(const std::wstring& name, bool sent, uintptr_t lParam)
{
    std::string text;
    if (sent) {
        size_t size = 0;
        const auto* data = static_cast<const uint8_t*>(qxroles::BorrowSent(lParam, &size));
        if (!data)
            return {};
        if (Is(name, {Id::WM_GAP_INQUIRY_RESULT}) && size >= INQ_RESULT_SIZE) {
            text = "  address=" + Address(data + INQ_ADDRESS);
            char cod[24];
            std::snprintf(cod, sizeof cod, " class=0x%06X", unsigned(bytes::ReadLE32(data + INQ_CLASS_OF_DEVICE)));
            text += cod;
        } else if (Is(name, {Id::WM_SDP_QUERY_RESPONSE}) && size == sizeof(BtSdpQueryEvent)) {
            BtSdpQueryEvent event;
            std::memcpy(&event, data, sizeof event);
            char cls[24];
            std::snprintf(cls, sizeof cls, " class=0x%04X", unsigned(event.serviceClass));
            text = "  address=" + Address(event.address.addr) + cls + " name=" +
                   Quoted(std::string(reinterpret_cast<const char*>(event.name),
                                      std::min<size_t>(event.nameLength, sizeof event.name)));
        } else if (size == 6) {
            text = "  address=" + Address(data);
        } else {
            text = "  bytes=" + std::to_string(size);
        }
    } else if (auto payload = qxroles::ClaimPostedAny(lParam)) {
        if (auto* r = dynamic_cast<qxroles::Posted<_BtOutstandingNameRequest>*>(payload.get()))
            text = "  address=" + Address(r->value.address.addr) + " name=" + Quoted(text::WideToUtf8(r->value.name));
        else if (auto* a = dynamic_cast<qxroles::Posted<_BD_ADDR>*>(payload.get()))
            text = "  address=" + Address(a->value.addr);
        else if (auto* c = dynamic_cast<qxroles::Posted<ProfileEventNote>*>(payload.get()))
            text = "  service id=" + std::to_string(c->value.serviceId) + " peer=" + Address(c->value.peer.addr);
        else if (auto* n = dynamic_cast<qxroles::Posted<_BtNumericReq>*>(payload.get()))
            text = "  address=" + Address(n->value.address.addr) + " value=" + std::to_string(n->value.numericValue);
    } else if (Is(name,
                  {Id::WM_PM_SERVICE_ENABLED, Id::WM_PM_SERVICE_DISABLED, Id::WM_PM_SERVICE_DISPLAY_PROPERTY})) {
        char cls[24];
        std::snprintf(cls, sizeof cls, "  class=0x%04X", unsigned(lParam));
        text = cls;
    } else if (lParam && Is(name, {Id::WM_PM_PROFILE_ENABLED, Id::WM_PM_PROFILE_DISABLED, Id::WM_PM_PROFILE_CONNECTED,
                                  Id::WM_PM_PROFILE_DISCONNECTED, Id::WM_PM_PROFILE_STATUS, Id::WM_PM_PROFILE_CREATED,
                                  Id::WM_PM_PROFILE_HID_DISABLED})) {
        text = "  service id=" + std::to_string(lParam);
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

class EveryServerOffered : public qxroles::ProfileServerSettings {
public:
    explicit EveryServerOffered(qxroles::OwnerWindow window) : window_(window) {}
    std::vector<qxroles::ProfileServerRow> ServerRows() override
    {
        return {{12, 61330, L"Sco Hands-free Audio"}, {13, 61331, L"Sco Audio Gateway"},
                {6, 61332, L"AVRCP Target"},           {14, 61333, L"HCRP Server"},
                {1, 61338, L"Serial Port A"},          {1, 61339, L"Serial Port B"},
                {4, 61328, L"A2DP Source"},            {5, 61329, L"A2DP Sink"},
                {9, 61334, L"Group Network"},          {10, 61335, L"Network Access Point"},
                {8, 61336, L"Personal Area Network User"}, {15, 61337, L"Fax Server"},
                {22, 50068, L"AV Remote Control"}};
    }
    bool OffersClass(uint16_t) override { return true; }
    std::wstring LoadText(uint32_t id) override
    {
        for (const auto& row : ServerRows())
            if (row.nameId == id)
                return row.name;
        return L"";
    }
    bool GroupNetworkSwitch() override { return true; }
    bool NetworkAccessPointSwitch() override { return true; }
    uint32_t HcrpServerSetting() override { return 1; }
    bool HcrpReady() override { return true; }
    qxroles::OwnerWindow MainWindow() override { return window_; }

private:
    qxroles::OwnerWindow window_;
};

TEST(RolesEndToEnd, ThroughBtStackServiceWithTranscript)
{
    BindStackDevice(nullptr);
    testing_support::RecorderWindow window(Decode);
    testing_support::StackServiceProcess service(L"roles");
    ASSERT_TRUE(service.Serving()) << "BtStackService.exe did not serve its pipe";
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    const qxroles::OwnerWindow owner = window.Handle();
    {
        CQXGenericAccessProfile gap(owner);
        ASSERT_EQ(gap.RegisterStatus(), BT_STATUS_SUCCESS);
        gap.GAP_Inquiry();
        ASSERT_TRUE(window.WaitFor(regmsg::Name(Id::WM_GAP_DISCOVERY_COMPLETE)));
        for (uint8_t last : {0x01, 0x02, 0x03, 0x04}) {
            QXDeviceInfo device;
            device.address = _BD_ADDR{{last, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
            EXPECT_TRUE(gap.DiscoverDeviceName(device));
        }
        ASSERT_TRUE(window.WaitFor(regmsg::Name(Id::WM_GAP_NAME_DISCOVERY_RESULT), 4));

        CQXServiceDiscovery sdp(owner);
        ASSERT_TRUE(sdp.SDP_Initialize());
        ASSERT_TRUE(sdp.SDP_Query(_BD_ADDR{{0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00}}));
        ASSERT_TRUE(window.WaitFor(regmsg::Name(Id::WM_SDP_QUERY_COMPLETE)));

        EveryServerOffered servers(owner);
        qxroles::SetProfileServerSettings(&servers);
        CQXProfileManager& manager = CQXProfileManager::Manager();
        ASSERT_EQ(manager.PM_Initialize(owner), 1);
        ASSERT_EQ(manager.PM_InitializeServers(), 1);
        EXPECT_EQ(manager.InstanceCount(), 13u);

        const _BD_ADDR headset{{0x02, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
        CQXSecurity& security = TheSecurity();
        ASSERT_TRUE(security.QXSEC_Initialize(owner));
        security.AddTrustPending(headset);
        ASSERT_TRUE(security.QXSEC_AuthenticateLink(0, headset));
        ASSERT_TRUE(window.WaitFor(regmsg::Name(Id::WM_SEC_PIN_REQUEST)));
        EXPECT_TRUE(security.QXSEC_PinResponse(headset, L"0000", 0));
        ASSERT_TRUE(window.WaitFor(regmsg::Name(Id::WM_SEC_PAIRING_COMPLETE)));
        security.RemoveTrustPending(headset);

        manager.PM_UnInitialize();
        qxroles::SetProfileServerSettings(nullptr);
    }
    const std::string transcript = window.Transcript([](const RecordedMessage& m) {
        return std::string(m.bytes.begin(), m.bytes.end());
    });
    EXPECT_NE(transcript.find("name=\"Headset\""), std::string::npos);
    EXPECT_NE(transcript.find("WM_SDP_QUERY_RESPONSE sent"), std::string::npos);
    EXPECT_NE(transcript.find("WM_SEC_PAIRING_COMPLETE posted wParam=0x0"), std::string::npos);
    ASSERT_TRUE(testing_support::WriteArtifact("roles_transcript.txt", transcript));

    BT_Cleanup();
    CBtManagement::Instance().UnregisterAll();
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
}

} // namespace
