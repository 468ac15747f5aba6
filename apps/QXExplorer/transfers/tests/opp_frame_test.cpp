// The frame's object-push handling against a host that records every call.
#include "transfers/opp_frame.h"

#include "filetransfer/transfer_progress.h"
#include "qx_device.h"
#include "qx_service.h"
#include "testing/poisoned.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>
#include <string>

namespace {

class RecordingHost : public OppFrameHost, public OppProgressWindow {
public:
    bool HasProfile() override { return profile; }
    void CreateProfile() override
    {
        log += L"create ";
        profile = true;
    }
    HRESULT ExchangeVCard(CDevice*) override
    {
        log += L"exchange ";
        return result;
    }
    HRESULT SendToDevice(CDevice* device, bool card) override
    {
        log += card ? L"send-card " : L"send-files ";
        if (auto during = std::exchange(whileSending, nullptr))
            during(device);
        return result;
    }
    HRESULT SendPath(CDevice*, const std::wstring& path) override
    {
        log += L"send(" + path + L") ";
        return result;
    }
    HRESULT SendDirectly(CDevice*, const std::wstring& path) override
    {
        log += L"direct(" + path + L") ";
        return result;
    }
    void AimProfileAtShellView() override { log += L"aim "; }
    void AbortActiveTransfer() override { log += L"abort "; }
    uint32_t ClientOperation() override { return operation; }
    std::wstring LastFile() override { return L"a.vcf"; }
    std::wstring LastError() override { return L"Not Found"; }
    bool ServerPeer(_BD_ADDR& address) override
    {
        address = phone.m_address;
        return true;
    }
    OppCommandSettings Settings() override { return settings; }
    CDevice* SelectedDevice() override { return selected; }
    CDevice* SendToTarget() override { return selected; }
    void SelectSendToTarget() override { log += L"select "; }
    std::wstring KeptPath() override { return L"C:\\kept.txt"; }
    bool HasDocument() override { return document; }
    CDevice* FindDevice(const _BD_ADDR& address) override
    {
        if (other && memcmp(&address, &other->m_address, sizeof address) == 0)
            return other;
        return memcmp(&address, &phone.m_address, sizeof address) == 0 ? &phone : nullptr;
    }
    void OppActivity(int32_t event, CDevice* device) override
    {
        log += L"activity" + std::to_wstring(event) + L" ";
        if (device)
            activityDevices.push_back(device->m_strDisplayName.GetString());
    }
    void SetTrayIcon(bool connected) override { log += connected ? L"tray216 " : L"tray217 "; }
    void EnterRemoteDeviceState(CDevice*, bool connected) override
    {
        connections += connected ? 1 : -1;
        log += connected ? L"connected " : L"disconnected ";
    }
    void SetLocalPushServiceConnected(CDevice* device, bool connected) override
    {
        log += std::wstring(connected ? L"local1" : L"local0") + (device ? L" " : L"(none) ");
    }
    void ServiceChanged(CService*) override { log += L"service "; }
    void BroadcastDeviceSnapshot() override { log += L"snapshot "; }
    void ShowPopup(const std::wstring& title, const std::wstring& text, uint32_t) override
    {
        log += L"popup[" + title + L": " + text + L"] ";
    }
    void RemovePopup(const std::wstring& text) override { log += L"unpopup[" + text + L"] "; }
    int MessageBox(const std::wstring& text, unsigned) override
    {
        log += L"box[" + text + L"] ";
        return IDOK;
    }
    std::wstring Text(unsigned id) override
    {
        static const std::map<unsigned, std::wstring> kTexts = {
            {50082, L"Connected"},
            {50259, L"Unable to send files to remote device."},
            {50262, L"Unable to get business card from remote device.\nLast File: %s\nLast Error: %s"},
            {50272, L"Transfer Failed"},
            {50273, L"Transfer Complete"},
            {50274, L"Object Push In Progress"},
            {50275, L"Sending File %s (%lu Bytes of %lu Transferred)"},
            {50279, L"Receiving File %s (%lu Bytes of %lu Transferred)"},
            {61290, L"Can not get Business card. OPP configuration is not correct.\r\n"},
        };
        auto it = kTexts.find(id);
        return it == kTexts.end() ? L"?" : it->second;
    }
    OppProgressWindow* Progress() override { return hasProgress ? this : nullptr; }
    void CreateProgress() override
    {
        log += L"progress+ ";
        hasProgress = true;
    }
    void DestroyProgress() override
    {
        log += L"progress- ";
        hasProgress = false;
    }
    void HideCancel() override { log += L"hide-cancel "; }
    void SetText(const std::wstring& text) override { shownText = text; }
    void SetRange(uint32_t maximum) override { log += L"range" + std::to_wstring(maximum) + L" "; }
    void SetPos(uint32_t position) override { log += L"pos" + std::to_wstring(position) + L" "; }
    void UpdateSpeed(uint32_t bytes) override { log += L"bytes" + std::to_wstring(bytes) + L" "; }

    RecordingHost() : phone(_BD_ADDR{{1, 2, 3, 4, 5, 6}}, L"Phone")
    {
        phone.m_strDisplayName = L"Phone";
        phone.AddService(new CService(0x1105, L"", L"Object Push", phone.m_address));
    }

    CDevice phone;
    CDevice* selected = &phone;
    CDevice* other = nullptr; // a second device of the document
    bool profile = true;
    bool document = true;
    bool hasProgress = false;
    HRESULT result = S_OK;
    uint32_t operation = 0; // the front end's number of the push opened last
    OppCommandSettings settings{true, true, true, false};
    std::wstring log;
    std::wstring shownText;
    int connections = 0;
    std::vector<std::wstring> activityDevices; // the devices the activity was started for
    // runs inside SendToDevice (as the front end's chooser), once
    std::function<void(CDevice*)> whileSending;
};

TEST(QxTransfersOpp, CommandsRefusedWithoutADevice)
{
    RecordingHost host;
    COppFrame opp(host);
    host.selected = nullptr;
    opp.OnCmdOppPutfile();
    opp.OnCmdOppPutbusinesscard();
    EXPECT_EQ(host.log, L"");
    opp.OnCmdOppSetbusinesscard();
    EXPECT_EQ(host.log, L"");
}

// A device pushes a file to the PC (the server side connected, its progress running): every
// client command still reaches the front end, which alone knows whether a client push is open
// (and refuses a second one with its busy text).
TEST(QxTransfersOpp, AServerTransferNeverRefusesTheClientsCommands)
{
    const struct {
        const char* name;
        std::function<void(COppFrame&)> command;
        const wchar_t* want;
    } kCases[] = {
        {"get business card", [](COppFrame& opp) { opp.OnCmdOppGetbusinesscard(); }, L"exchange activity1 "},
        {"put business card", [](COppFrame& opp) { opp.OnCmdOppPutbusinesscard(); }, L"send-card activity1 "},
        {"send file", [](COppFrame& opp) { opp.OnCmdOppPutfile(); }, L"aim send-files activity1 "},
        {"push by path", [](COppFrame& opp) { opp.OnCmdOppPushKeptFile(L"x"); }, L"aim send(x) activity1 "},
        {"send to", [](COppFrame& opp) { opp.OnCmdOppSendToDevice(); }, L"aim direct(C:\\kept.txt) select activity1 "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        COppFrame opp(host);
        TransferProgress record;
        record.SetFileName(L"C:\\inbox\\in.jpg");
        record.SetTotal(300);
        opp.OnObjectPushProgressUpdate(kOppServerSide, &record);
        host.log.clear();
        c.command(opp);
        EXPECT_EQ(host.log, c.want);
    }
}

TEST(QxTransfersOpp, GetBusinessCardNeedsAnAddressBook)
{
    RecordingHost host;
    host.settings.outlook = host.settings.outlookExpress = false;
    host.profile = false;
    COppFrame opp(host);
    opp.OnCmdOppGetbusinesscard();
    EXPECT_EQ(host.log, L"create box[Can not get Business card. OPP configuration is not correct.\r\n] ");
    host.log.clear();
    host.settings.outlookExpress = true;
    host.result = E_FAIL;
    opp.OnCmdOppGetbusinesscard();
    EXPECT_EQ(host.log, L"exchange box[Unable to get business card from remote device.\nLast File: a.vcf\n"
                        L"Last Error: Not Found] ");
}

TEST(QxTransfersOpp, PushFailuresAndCancelsByTheUser)
{
    const struct {
        HRESULT result;
        const wchar_t* want;
    } kCases[] = {
        {S_OK, L"aim send-files activity1 "},
        {E_ABORT, L"aim send-files "},
        {E_FAIL, L"aim send-files box[Unable to send files to remote device.] "},
        {OppClientBusy(), L"aim send-files box[Object Push In Progress] "},
    };
    for (const auto& c : kCases) {
        RecordingHost host;
        host.result = c.result;
        COppFrame opp(host);
        opp.OnCmdOppPutfile();
        EXPECT_EQ(host.log, c.want);
    }
    RecordingHost host;
    COppFrame opp(host);
    opp.OnCmdOppSendToDevice();
    opp.OnCmdOppCancel();
    EXPECT_EQ(host.log, L"aim direct(C:\\kept.txt) select activity1 abort ");
}

// A push the front end refuses at its start is told once, by its command: a failed completion
// that should still come after it adds no box. A push that started and fails before any link
// is told at its completion; the add-in's push likewise.
TEST(QxTransfersOpp, ARefusedPushShowsOneBox)
{
    const std::wstring box = L"box[Unable to send files to remote device.] ";
    {
        RecordingHost host;
        host.result = E_ACCESSDENIED;
        COppFrame opp(host);
        opp.OnCmdOppPutfile();
        opp.OnObjectPushTransferCompleteFailed(0);  // posted during the start
        EXPECT_EQ(host.log.find(L"aim send-files " + box), 0u) << host.log;
        EXPECT_EQ(host.log.find(box, host.log.find(box) + 1), std::wstring::npos) << host.log;
    }
    for (const bool addin : {false, true}) {
        SCOPED_TRACE(addin ? "add-in" : "command");
        RecordingHost host;
        COppFrame opp(host);
        if (addin)
            opp.OnAddinPushStarted(S_OK);
        else
            opp.OnCmdOppPutfile();
        host.log.clear();
        opp.OnObjectPushTransferCompleteFailed(0);
        EXPECT_EQ(host.log.find(box), 0u) << host.log;
        // a later completion of nothing started shows nothing more
        host.log.clear();
        opp.OnObjectPushTransferCompleteFailed(0);
        EXPECT_EQ(host.log.find(L"box["), std::wstring::npos) << host.log;
    }
    // the add-in's refused push: one box; its busy refusal and its cancel none (the front end
    // told the busy text)
    for (const HRESULT hr : {E_FAIL, OppClientBusy(), E_ABORT}) {
        RecordingHost host;
        COppFrame opp(host);
        opp.OnAddinPushStarted(hr);
        opp.OnObjectPushTransferCompleteFailed(0);
        EXPECT_EQ(host.log.find(L"box[") != std::wstring::npos, hr == E_FAIL) << host.log;
    }
}

// A second push command (to another device) comes while the first one's chooser is open: the
// front end refuses it as busy; the user is told, and the activity stays with the first
// command's device (it is started only once a push has started).
TEST(QxTransfersOpp, ASecondCommandDuringTheFirstsChooserIsRefused)
{
    for (const char* second : {"send file", "put business card", "get business card"}) {
        SCOPED_TRACE(second);
        RecordingHost host;
        CDevice other(_BD_ADDR{{9, 9, 9, 9, 9, 9}}, L"Other");
        other.m_strDisplayName = L"Other";
        host.other = &other;
        COppFrame opp(host);
        host.whileSending = [&](CDevice*) {
            host.selected = &other;
            host.result = OppClientBusy();
            const std::string name = second;
            if (name == "send file")
                opp.OnCmdOppPutfile();
            else if (name == "put business card")
                opp.OnCmdOppPutbusinesscard();
            else
                opp.OnCmdOppGetbusinesscard();
            host.result = S_OK;
        };
        opp.OnCmdOppPutfile();
        EXPECT_NE(host.log.find(L"box[Object Push In Progress]"), std::wstring::npos);
        EXPECT_EQ(host.activityDevices, std::vector<std::wstring>({L"Phone"}));
    }
}

TEST(QxTransfersOpp, ServerTransferCountsOnlyFromAZeroByteStart)
{
    RecordingHost host;
    COppFrame opp(host);
    TransferProgress record;
    record.SetFileName(L"C:\\inbox\\card.vcf");
    record.SetTotal(300);
    record.SetTransferred(0);
    opp.OnObjectPushProgressUpdate(kOppServerSide, &record);
    EXPECT_EQ(host.log, L"connected local1 "); // the local service names the pushing device
    // a second report read at 0 bytes is the same transfer: one count, given back once
    opp.OnObjectPushProgressUpdate(kOppServerSide, &record);
    EXPECT_EQ(host.connections, 1);
    record.SetTransferred(150);
    opp.OnObjectPushProgressUpdate(kOppServerSide, &record);
    EXPECT_EQ(host.connections, 1);
    EXPECT_EQ(opp.m_strServerProgress, L"Receiving File card.vcf (150 Bytes of 300 Transferred)");
    EXPECT_EQ(opp.ServerDevice(), &host.phone);
    opp.OnObjectPushTransferCompleteSuccess(kOppServerSide);
    EXPECT_EQ(host.connections, 0);

    // a transfer first seen above 0 bytes never counted: its end takes no other link's count
    host.connections = 5;
    record.SetTransferred(100);
    opp.OnObjectPushProgressUpdate(kOppServerSide, &record);
    opp.OnObjectPushTransferCompleteFailed(kOppServerSide);
    EXPECT_EQ(host.connections, 5);
    EXPECT_EQ(host.phone.FindService(0x1105, CString())->m_nTransferResultId, 50272u);

    // an unknown device, and no record, only log
    host.log.clear();
    opp.OnObjectPushProgressUpdate(kOppServerSide, nullptr);
    EXPECT_EQ(host.log, L"");
}

TEST(QxTransfersOpp, FailedClientPushTitlesItsDisconnectedStep)
{
    RecordingHost host;
    COppFrame opp(host);
    opp.OnObjectPushConnecting(0);
    opp.ObjectPushConnectedHelper(&host.phone, 0);
    EXPECT_EQ(host.connections, 1);
    EXPECT_TRUE(host.hasProgress);
    EXPECT_EQ(opp.ClientDevice(), &host.phone);
    host.log.clear();
    opp.OnObjectPushTransferCompleteFailed(0);
    opp.ObjectPushDisconnectedHelper(&host.phone, 0);
    EXPECT_EQ(opp.ClientDevice(), nullptr) << "the activity's end forgets the current device";
    EXPECT_EQ(host.log, L"activity1 local0 snapshot disconnected service unpopup[Phone-Object Push] "
                        L"popup[Transfer Failed: Phone-Object Push] progress- ");
    EXPECT_EQ(host.connections, 0);
}

// A device that leaves the document while its push runs (its link ended, the user deleted it)
// is not read at the push's end, on either side; the client side's end forgets it.
TEST(QxTransfersOpp, ADeviceGoneDuringAPushIsNotReadAtItsEnd)
{
    for (bool server : {false, true}) {
        SCOPED_TRACE(server ? "server" : "client");
        RecordingHost host;
        COppFrame opp(host);
        auto* device = new testing_support::Poisoned<CDevice>(_BD_ADDR{{9, 9, 9, 9, 9, 9}}, CString(L"Tablet"));
        device->AddService(new CService(0x1105, L"", L"Object Push", device->m_address));
        host.other = device;
        TransferProgress record;
        record.SetFileName(L"C:\\inbox\\a.txt");
        record.SetTotal(10);
        if (server) {
            host.phone.m_address = device->m_address; // the server's peer
            opp.OnObjectPushProgressUpdate(kOppServerSide, &record);
        } else {
            opp.ObjectPushConnectedHelper(device, 0);
        }
        ASSERT_EQ(server ? opp.ServerDevice() : opp.ClientDevice(), device);
        host.other = nullptr;
        delete device;
        host.phone.m_address = _BD_ADDR{{1, 2, 3, 4, 5, 6}};
        if (server)
            opp.OnObjectPushTransferCompleteSuccess(kOppServerSide);
        else
            opp.OnObjectPushTransferCompleteFailed(0);
        EXPECT_TRUE(testing_support::Untouched(device));
        EXPECT_EQ(opp.ClientDevice(), nullptr);
    }
}

// Each side's progress popup is taken back by that side's completion, once, with the text it
// showed; a side whose popup never showed takes nothing back.
TEST(QxTransfersOpp, ACompletionTakesBackItsSidesProgressPopup)
{
    const struct {
        const char* name;
        bool serverPopup, clientPopup;
        WPARAM completed;
        std::wstring want;
    } kCases[] = {
        {"server", true, true, kOppServerSide, L"unpopup[receiving card.vcf] "},
        {"client", true, true, 0, L"unpopup[sending photo.jpg] "},
        {"no popup of that side", true, false, 0, L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        COppFrame opp(host);
        if (c.serverPopup)
            opp.ProgressPopupShown(true, L"receiving card.vcf");
        if (c.clientPopup)
            opp.ProgressPopupShown(false, L"sending photo.jpg");
        host.log.clear();
        opp.OnObjectPushTransferCompleteSuccess(c.completed);
        const size_t at = host.log.find(L"unpopup[");
        EXPECT_EQ(at == std::wstring::npos ? std::wstring() : host.log.substr(at, host.log.find(L"] ", at) + 2 - at), c.want)
            << std::string(CStringA(host.log.c_str()));
        // taken back once
        host.log.clear();
        opp.OnObjectPushTransferCompleteSuccess(c.completed);
        EXPECT_EQ(host.log.find(L"unpopup["), std::wstring::npos);
    }
}

TEST(QxTransfersOpp, ClientProgressScalesAndSkipsAnUnknownTotal)
{
    const struct {
        uint32_t total, done;
        const wchar_t* want;
    } kCases[] = {
        {1000, 500, L"activity3 range1000 pos500 bytes500 "},
        {1500, 700, L"activity3 range15 pos7 bytes700 "},
        {TransferProgress::kNoTotal, 700, L"activity3 "},
    };
    for (const auto& c : kCases) {
        RecordingHost host;
        host.hasProgress = true;
        COppFrame opp(host);
        TransferProgress record;
        record.SetSending(true, 0);
        record.SetFileName(L"C:\\out\\a.jpg");
        record.SetTotal(c.total);
        record.SetTransferred(c.done);
        opp.OnObjectPushProgressUpdate(0, &record);
        EXPECT_EQ(host.log, c.want);
        EXPECT_EQ(host.shownText.rfind(L"Sending File a.jpg (", 0), 0u) << host.shownText;
    }
}

} // namespace

namespace {

// A client push that ends before any link came up (a push sent again that failed at once):
// its end tells the user once, in words, and the next command is taken.
TEST(QxTransfersOpp, AClientEndWithoutALinkTellsOnce)
{
    RecordingHost host;
    COppFrame opp(host);
    opp.OnCmdOppPutfile();
    opp.OnObjectPushConnecting(0);
    host.log.clear();
    opp.OnObjectPushTransferCompleteFailed(0);
    EXPECT_EQ(host.log.find(L"box[Unable to send files to remote device.]"), host.log.rfind(L"box["));
    EXPECT_NE(host.log.find(L"box[Unable to send files to remote device.]"), std::wstring::npos);
    host.log.clear();
    opp.OnCmdOppPutfile();
    EXPECT_EQ(host.log, L"aim send-files activity1 ");
}

// The phone's push ends while the frame is busy: its completion is still on its way when the
// user's next push (to another device) starts. That push's activity begins once the first
// push's completion has ended the first push's own; the first completion takes nothing of
// the second push, whose failure before any link is told.
TEST(QxTransfersOpp, ALateCompletionEndsOnlyItsOwnPush)
{
    RecordingHost host;
    CDevice other(_BD_ADDR{{9, 9, 9, 9, 9, 9}}, L"Other");
    other.m_strDisplayName = L"Other";
    other.AddService(new CService(0x1105, L"", L"Object Push", other.m_address));
    host.other = &other;
    COppFrame opp(host);
    host.operation = 7;
    opp.OnCmdOppPutfile();
    opp.OnObjectPushConnecting(0);
    opp.ObjectPushConnectedHelper(&host.phone, 0);
    TransferProgress record;
    record.SetFileName(L"C:\\out\\a.jpg");
    record.SetTotal(10);
    opp.OnObjectPushProgressUpdate(0, &record);
    // the second push starts before the first one's completion is handled
    host.selected = &other;
    host.operation = 8;
    host.log.clear();
    opp.OnCmdOppPutfile();
    EXPECT_EQ(host.log, L"aim send-files ");
    EXPECT_EQ(host.activityDevices, std::vector<std::wstring>({L"Phone"}));
    // the first push's completion: its own end, then the second push's activity
    host.log.clear();
    opp.OnObjectPushTransferCompleteSuccess(OppCompletionWParam(0, 7));
    EXPECT_EQ(host.activityDevices, std::vector<std::wstring>({L"Phone", L"Other"}));
    EXPECT_EQ(host.log.find(L"box["), std::wstring::npos) << std::string(CStringA(host.log.c_str()));
    EXPECT_EQ(host.phone.FindService(0x1105, CString())->m_nTransferResultId, 50273u);
    // (the device states' end of the first push's activity)
    opp.ObjectPushDisconnectedHelper(&host.phone, 0);
    EXPECT_EQ(host.connections, 0);
    // a completion of neither push (the first one's again) touches the second push
    host.log.clear();
    opp.OnObjectPushTransferCompleteFailed(OppCompletionWParam(0, 7));
    EXPECT_EQ(host.log, L"");
    // the second push fails before any link came up: told once
    opp.OnObjectPushTransferCompleteFailed(OppCompletionWParam(0, 8));
    EXPECT_NE(host.log.find(L"box[Unable to send files to remote device.]"), std::wstring::npos)
        << std::string(CStringA(host.log.c_str()));
    // and the next push starts its activity at once
    host.operation = 9;
    host.log.clear();
    opp.OnCmdOppPutfile();
    EXPECT_EQ(host.log, L"aim send-files activity1 ");
}

} // namespace
