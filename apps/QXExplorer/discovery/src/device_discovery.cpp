#include "discovery/device_discovery.h"

#include "bt_records.h"
#include "byte_layout.h"
#include "code_page.h"
#include "qx_document_model.h"
#include "qx_service.h"
#include "qx_service_maps.h"
#include "qx_settings.h"
#include "roles/generic_access.h"
#include "roles/role_log.h"
#include "text_convert.h"

#include "btcoreapi/bt_me.h"
#include "btcoreapi/bt_sdp.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

enum : uint8_t { kExtendedResult = 2 };
// The shell statuses of what a running request found.
enum : int { kDeviceFound = 0, kServiceFound = 1, kNameFound = 2 };
enum : uint16_t { kAvTarget = 0x110C, kAvController = 0x110E, kHandsfreeUnit = 0x111E };

struct DiscoverySettings {
    bool periodic = false;
    bool namesAfterInquiry = false;
    bool discoveryReminder = false;
    bool connectionReminder = false;
};

DiscoverySettings ReadDiscoverySettings()
{
    DiscoverySettings s;
    s.periodic = QXSettings().IsPeriodicInquiryEnabled() != FALSE;
    if (CPrefQuaxMgrSettings* page = QXSettings().GetGeneralPage()) {
        s.namesAfterInquiry = page->m_bNamesAfterInquiry != FALSE;
        s.discoveryReminder = page->m_bDiscoveryReminder != FALSE;
        s.connectionReminder = page->m_bConnectionReminder != FALSE;
    }
    return s;
}

void StoreReminderChoice(ReminderKind kind, bool showAgain)
{
    CPrefQuaxMgrSettings* page = QXSettings().GetGeneralPage();
    if (!page)
        return;
    BOOL& flag = kind == ReminderKind::DeviceDiscovery ? page->m_bDiscoveryReminder
                 : kind == ReminderKind::Pairing       ? page->m_bPairingReminder
                                                       : page->m_bConnectionReminder;
    flag = showAgain ? TRUE : FALSE;
}

// The UTF-8 text of a fixed field: up to its first zero, never past the field. With
// `ansiFallback`, bytes that are not UTF-8 are read in the system's ANSI code page.
CString FieldText(const uint8_t* field, size_t size, bool ansiFallback = false)
{
    const size_t length = std::find(field, field + size, uint8_t(0)) - field;
    const std::string bytes(reinterpret_cast<const char*>(field), length);
    std::wstring wide;
    if (!ansiFallback || text::IsUtf8(bytes) || !codepage::MultiByteToWide(codepage::kAnsiCodePage, bytes.c_str(), wide))
        wide = text::Utf8ToWide(bytes);
    return CString(wide.c_str());
}

// A command's open mark, set from its entry to its end (its reminder pumps messages).
class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~ScopedFlag() { flag_ = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag_;
};

// The first line of a text (before its line break).
CString FirstLine(const CString& text)
{
    const int end = text.FindOneOf(L"\r\n");
    return end < 0 ? text : text.Left(end);
}

} // namespace

// Asks the user with a reminder unless `skip`; stores its check box either way. True to go on.
static bool ConfirmReminder(DiscoveryHost& frame, ReminderKind kind, bool ask, const char* function)
{
    if (!ask)
        return true;
    const ReminderAnswer answer = frame.ShowReminder(kind);
    StoreReminderChoice(kind, answer.showAgain);
    if (!answer.ok)
        qxroles::RoleLog("%s User Cancelled Operation (nReturn %d) \n", function, 2);
    return answer.ok;
}

bool CDeviceDiscovery::IsPending(const CString& address) const
{
    return std::find(pendingNames_.begin(), pendingNames_.end(), address) != pendingNames_.end();
}

void CDeviceDiscovery::JoinInquiry(uint32_t asker)
{
    if (std::find(inquiryAskers_.begin(), inquiryAskers_.end(), asker) == inquiryAskers_.end())
        inquiryAskers_.push_back(asker);
    else
        frame_.ReleaseAsker(asker);
}

void CDeviceDiscovery::AnswerAndRelease(int code, uint32_t asker)
{
    frame_.AnswerShellStatus(code, {asker});
    frame_.ReleaseAsker(asker);
}

void CDeviceDiscovery::TellEndAndRelease(uint32_t asker)
{
    // the view that asked stops waiting; without one nobody is told, as a first view told
    // "ended" may be waiting for a name command's end
    if (asker)
        frame_.AnswerShellStatus(3, {asker});
    frame_.ReleaseAsker(asker);
}

void CDeviceDiscovery::AnswerInquiry(int code, bool ends)
{
    // taken first: an answer's send serves messages, a new inquiry's request among them
    std::vector<uint32_t> askers = inquiryAskers_;
    if (ends)
        inquiryAskers_.clear();
    AnswerDiscoveryAskers(code, std::move(askers), ends);
}

void CDeviceDiscovery::AnswerDiscoveryAskers(int code, std::vector<uint32_t> askers, bool release)
{
    if (askers.empty())
        askers.push_back(0);
    std::vector<uint32_t> told;
    // no view asked: the first view hears it, unless a name command is open, as that view may be
    // the one waiting for the name command's end
    for (const uint32_t asker : askers)
        if (asker || !nameCommandOpen_)
            told.push_back(asker);
    if (!told.empty())
        frame_.AnswerShellStatus(code, told);
    if (release)
        for (const uint32_t asker : askers)
            frame_.ReleaseAsker(asker);
}

void CDeviceDiscovery::OnCmdDeviceInquiry()
{
    const uint32_t asker = frame_.HoldCommandAsker();
    // the reminder runs a message loop: a second inquiry command meanwhile (the periodic timer,
    // the tray, the list) would open a second reminder; its asker hears this one's end
    if (inquiryRunning_ || states_.GapState() == GAPSTATE_INQUIRY) {
        JoinInquiry(asker);
        return;
    }
    if (states_.GapState() != GAPSTATE_READY) {
        TellEndAndRelease(asker);
        return;
    }
    const ScopedFlag running(inquiryRunning_);
    JoinInquiry(asker);
    frame_.NotifyListeners(0);
    qxroles::RoleLog("%s(Line %d)  \n", "CMainFrame::OnCmdDeviceInquiry", __LINE__);
    const DiscoverySettings settings = ReadDiscoverySettings();
    if (!ConfirmReminder(frame_, ReminderKind::DeviceDiscovery,
                         !settings.periodic && settings.discoveryReminder && !frame_.ShellAskedInquiry(),
                         "CMainFrame::OnCmdDeviceInquiry")) {
        EndUnstartedInquiry();
        return;
    }
    // a search that does not start (refused at its reminder, by the GAP state a command run in
    // the reminder's loop left, or by the stack) leaves the last search's devices in range; the
    // results of this one are handled only once this command returns
    if (!states_.EnterGapState(GAPSTATE_INQUIRY, nullptr, 2)) {
        EndUnstartedInquiry();
        return;
    }
    inquiryOpen_ = true;
    states_.ClearInRangeDevices();
    requeued_.clear();
    host_.RequestNotification(NotificationCode(IDS_DISCOVERY_IN_PROGRESS, 0), CString());
}

void CDeviceDiscovery::EndUnstartedInquiry()
{
    AnswerInquiry(3, true);
    frame_.NotifyListeners(3);
}

void CDeviceDiscovery::OnInquiryResult(const uint8_t* record, size_t size)
{
    CQXDocumentModel* document = host_.Document();
    if (!record || size < INQ_RESULT_SIZE || !document)
        return;
    _BD_ADDR address{};
    std::memcpy(address.addr, record + INQ_ADDRESS, 6);
    CDevice* device = document->FindDevice(address);
    if (!device) {
        device = new CDevice(record);
        if (!document->AddDevice(device)) {
            delete device;
            return;
        }
    }
    host_.IsDeviceTrusted(address);
    device->m_dwFlags &= ~DWORD(DEVFLAG_TRUST_VALID);
    device->m_dwClassOfDevice = bytes::ReadLE32(record + INQ_CLASS_OF_DEVICE);
    if (device->m_dwFlags & DEVFLAG_CONNECTED) {
        device->m_nState = DEVICESTATE_CONNECTED;
    } else {
        device->m_nState = DEVICESTATE_INRANGE;
        device->m_dwFlags |= DEVFLAG_IN_RANGE;
        if (host_.IsDeviceTrusted(address))
            device->m_dwFlags |= DEVFLAG_TRUSTED;
        else
            device->m_dwFlags &= ~DWORD(DEVFLAG_TRUSTED);
        device->m_dwFlags |= DEVFLAG_TRUST_VALID;
    }
    bool nameMissing = true;
    if (record[INQ_MODE] == kExtendedResult) {
        uint8_t name[INQ_EIR_SIZE] = {};
        uint32_t word = 1;
        // an empty name keeps the names known, and counts as missing
        if (BTME_GetExtInqRemoteDeviceName(record + INQ_EIR, name, sizeof name, &word) && word == 0 && name[0]) {
            device->m_strRemoteName = FieldText(name, sizeof name, true);
            device->m_strDisplayName = device->m_strRemoteName;
            nameMissing = false;
        }
    }
    host_.UpdateViews(HINT_DEVICE_STATE, device);
    if (states_.GapState() == GAPSTATE_INQUIRY && ReadDiscoverySettings().namesAfterInquiry && nameMissing &&
        !IsPending(device->m_strAddress))
        pendingNames_.push_front(device->m_strAddress);
    qxroles::RoleLog("[name] [device inquire result] address[%s] name[%s] name require needed[%d]",
                     CStringA(device->m_strAddress).GetString(), CStringA(device->m_strRemoteName).GetString(),
                     nameMissing ? 1 : 0);
    // the views that asked for the discovery hear what it found, as they hear its end
    AnswerInquiry(kDeviceFound, false);
}

void CDeviceDiscovery::OnDiscoveryComplete()
{
    // the inquiry of a discovery that a cancel ended had completed before the cancel took: its
    // views hear that end, and whatever runs now (another discovery, a name command) goes on
    if (endedInquiryReports_ > 0) {
        --endedInquiryReports_;
        host_.SaveDocument();
        AnswerDiscoveryAskers(3, std::exchange(endedAskers_, {}), true);
        return;
    }
    inquiryOpen_ = false;
    // a pass that a cancel without names started already asks one name at a time
    if (!namesRunning_ && states_.GapState() == GAPSTATE_INQUIRY)
        ContinueNameDiscovery();
    host_.SaveDocument();
    qxroles::RoleLog("%s(Line %d)  \n", "CMainFrame::OnDiscoveryComplete", __LINE__);
}

int CDeviceDiscovery::ContinueNameDiscovery()
{
    CQXDocumentModel* document = host_.Document();
    CQXGenericAccessProfile* gap = states_.Gap();
    while (!pendingNames_.empty() && states_.GapState() == GAPSTATE_INQUIRY) {
        const CString address = pendingNames_.front();
        pendingNames_.pop_front();
        CDevice* device = document ? document->FindDeviceByText(address) : nullptr;
        if (!device)
            continue;  // removed meanwhile: the next one
        namesRunning_ = true;
        if (const uint32_t request = gap ? gap->DiscoverDeviceName(DeviceInfo(*device)) : 0) {
            nameAsked_ = request;
            nameAwaited_ = true;
            return 1;
        }
        break;
    }
    EndDeviceDiscovery();
    AnswerInquiry(3, true);
    frame_.NotifyListeners(3);
    namesRunning_ = false;
    return 0;
}

void CDeviceDiscovery::EndDeviceDiscovery()
{
    pendingNames_.clear();
    namesRunning_ = false;
    nameAwaited_ = false;
    if (CQXGenericAccessProfile* gap = states_.Gap()) {
        gap->GAP_CancelInquiry();
        gap->GAP_NameDiscoveryCancel();
        cancelKeepsNames_ = false;
    }
    // an inquiry reports its end once (its cancel's report, or its completion): one not heard yet
    // belongs to the discovery that ends here
    if (std::exchange(inquiryOpen_, false) && states_.Gap())
        ++endedInquiryReports_;
    frame_.KillNotification(IDS_DISCOVERY_IN_PROGRESS);
    if (states_.GapState() == GAPSTATE_INQUIRY)
        states_.EnterGapState(GAPSTATE_READY, nullptr, 1);
}

void CDeviceDiscovery::EndWithTheRole()
{
    EndDeviceDiscovery();
    // the role goes with the stack: no inquiry reports its end any more, and the views that wait
    // for an ended discovery's report hear its end now
    endedInquiryReports_ = 0;
    if (!endedAskers_.empty())
        AnswerDiscoveryAskers(3, std::exchange(endedAskers_, {}), true);
}

void CDeviceDiscovery::OnNameResult(uintptr_t wParam, const _BtOutstandingNameRequest* result)
{
    // a result moves on only what asked for its device: the name pass's outstanding request or
    // the name command's; a name asked when a link came up, or a late one of a pass since
    // ended, is only filed
    const bool forPass = result && namesRunning_ && nameAwaited_ && result->request == nameAsked_;
    const bool forCommand = result && nameCommandOpen_ && states_.GapState() == GAPSTATE_NAME_DISCOVERY &&
                            result->request == nameCommand_;
    if (forCommand) {
        frame_.KillNotification(IDS_NAME_DISCOVERY_IN_PROGRESS);
        states_.EnterGapState(GAPSTATE_READY, nullptr, 1);
    }
    const uint8_t status = uint8_t(wParam);
    if ((forPass || forCommand) && status != 0 && status != 2)
        frame_.VoiceAgentNotify(3, 1, 0);
    // the name goes in before the pass moves on, so that an empty one can go back to the head
    CQXDocumentModel* document = host_.Document();
    CDevice* device = result && document ? document->FindDevice(result->address) : nullptr;
    bool requeue = false;
    if (device && status == 0) {
        // an empty name keeps the names known
        if (!result->name.empty()) {
            device->m_strRemoteName = result->name.c_str();
            device->m_strDisplayName = device->m_strRemoteName;
        }
        frame_.InvalidateTree();
        host_.InvalidateListPane();
        device->m_dwFlags |= DEVFLAG_IN_RANGE;
        if (device->m_nState < DEVICESTATE_INRANGE)
            device->m_nState = DEVICESTATE_INRANGE;
        host_.UpdateViews(HINT_DEVICE_STATE, device);
        host_.SaveDocument();
        // an empty name is asked once more in this discovery, not for ever
        requeue = device->m_strRemoteName.IsEmpty() && requeued_.insert(device->m_strAddress).second;
    }
    if (device)
        qxroles::RoleLog("[name] [name inquire] address[%s] name[%s]", CStringA(device->m_strAddress).GetString(),
                         CStringA(device->m_strRemoteName).GetString());
    // the name goes to the request that asked for it; one no request asked for, to the first view
    if (forCommand)
        frame_.AnswerShellStatus(kNameFound, {nameCommandAsker_});
    else if (forPass)
        AnswerInquiry(kNameFound, false);
    else if (result)
        frame_.NotifyShellStatus(kNameFound);
    if (forCommand) {
        nameCommandOpen_ = false;
        const uint32_t asker = std::exchange(nameCommandAsker_, 0);
        EndDeviceDiscovery();
        AnswerAndRelease(3, asker);
        frame_.NotifyListeners(3);
        return;
    }
    if (!forPass)
        return;
    nameAwaited_ = false;
    const CString address = device ? device->m_strAddress : CString();
    ContinueNameDiscovery();
    if (requeue && states_.GapState() == GAPSTATE_INQUIRY && !IsPending(address))
        pendingNames_.push_front(address);
}

void CDeviceDiscovery::OnCmdDeviceInquiryCancel()
{
    frame_.NotifyListeners(3);
    const uint32_t reports = endedInquiryReports_;
    EndDeviceDiscovery();
    std::vector<uint32_t> askers = std::exchange(inquiryAskers_, {});
    if (endedInquiryReports_ > reports)
        // its views hear of its end with its inquiry's report
        endedAskers_.insert(endedAskers_.end(), askers.begin(), askers.end());
    else if (!askers.empty())
        // no report comes (the inquiry had ended, the name pass ran): they hear it now
        AnswerDiscoveryAskers(3, std::move(askers), true);
}

void CDeviceDiscovery::OnCmdDeviceInquiryCancelWithoutName()
{
    frame_.NotifyListeners(3);
    StopInquiryKeepNames();
}

void CDeviceDiscovery::StopInquiryKeepNames()
{
    if (CQXGenericAccessProfile* gap = states_.Gap()) {
        gap->GAP_CancelInquiry();
        cancelKeepsNames_ = true;
    }
    frame_.KillNotification(IDS_DISCOVERY_IN_PROGRESS);
    if (!namesRunning_)
        ContinueNameDiscovery();
}

void CDeviceDiscovery::OnDiscoveryCancelled()
{
    if (endedInquiryReports_ > 0) {
        // the report of a discovery that a cancel ended: its views hear "discovery ended", and
        // whatever runs now (another discovery, a name command and its name request) goes on.
        // Without views nobody is told: the first view may be waiting for a newer discovery.
        --endedInquiryReports_;
        host_.SaveDocument();
        std::vector<uint32_t> askers = std::exchange(endedAskers_, {});
        if (!askers.empty())
            AnswerDiscoveryAskers(3, std::move(askers), true);
        frame_.VoiceAgentNotify(6, 1, 0);
    } else {
        inquiryOpen_ = false;
        // a cancel that keeps the names leaves the name pass to end the discovery, and its askers
        // hear that end too
        const bool ends = !cancelKeepsNames_ || !namesRunning_;
        if (!cancelKeepsNames_ && states_.GapState() == GAPSTATE_INQUIRY)
            EndDeviceDiscovery();
        host_.SaveDocument();
        // its views hear "discovery ended" when it ends here and close their progress; while the
        // name pass goes on they hear "changed" and wait for its end. The voice agent hears
        // "changed" either way.
        AnswerInquiry(ends ? 3 : 6, ends);
        if (ends)
            frame_.VoiceAgentNotify(6, 1, 0);
    }
    host_.BroadcastDeviceSnapshot();
    frame_.VoiceAgentNotify(3, 1, 0);
}

void CDeviceDiscovery::OnCmdDeviceNameDiscovery()
{
    const uint32_t asker = frame_.HoldCommandAsker();
    CDevice* device = frame_.SelectedDevice();
    if (!device || !states_.EnterGapState(GAPSTATE_NAME_DISCOVERY, device, 3)) {
        TellEndAndRelease(asker);
        return;
    }
    TellEndAndRelease(std::exchange(nameCommandAsker_, asker));
    nameCommand_ = states_.NameCommandRequest();
    nameCommandOpen_ = true;
    host_.RequestNotification(NotificationCode(IDS_NAME_DISCOVERY_IN_PROGRESS, 0), CString());
}

void CDeviceDiscovery::OnCmdDeviceDisplayServices()
{
    const uint32_t asker = frame_.HoldCommandAsker();
    // one search from its entry to its end: one asked inside this one's reminder (another
    // window's) is refused, and the search the user confirmed runs
    if (!host_.Document() || states_.SdpState() != SDPSTATE_READY || searchOpen_) {
        AnswerAndRelease(4, asker);
        return;
    }
    {
        const ScopedFlag open(searchOpen_);
        ConfirmAndStartSearch(asker);
    }
    // a search queued while this one was open waits for its end, which one that never started
    // does not have
    StartQueuedSearch();
}

void CDeviceDiscovery::ConfirmAndStartSearch(uint32_t asker)
{
    // the device asked for, by address: the reminder's loop may run a command that selects
    // another one, or removes this one
    const CDevice* asked = frame_.SelectedDevice();
    const _BD_ADDR address = asked ? asked->m_address : _BD_ADDR{};
    const DiscoverySettings settings = ReadDiscoverySettings();
    if (!ConfirmReminder(frame_, ReminderKind::ServiceDiscovery,
                         settings.connectionReminder && !frame_.ShellAskedServiceSearch(),
                         "CMainFrame::OnCmdDeviceDisplayServices")) {
        AnswerAndRelease(4, asker);
        return;
    }
    CDevice* device = asked && host_.Document() ? host_.Document()->FindDevice(address) : nullptr;
    if (!device || !states_.EnterSdpState(2, SDPSTATE_QUERY, device)) {
        AnswerAndRelease(4, asker);
        return;
    }
    frame_.ReleaseAsker(std::exchange(searchAsker_, asker));
    searchAnswerDue_ = true;
    frame_.ShowDeviceInTree(device);
    if (frame_.ListShowsServices()) {
        for (POSITION p = device->m_services.GetHeadPosition(); p;) {
            CService* service = device->m_services.GetNext(p);
            if (service->m_bConnected) {
                qxroles::RoleLog("%s Service Not Removed(%s) \n", "CMainFrame::OnCmdDeviceDisplayServices",
                                 CStringA(service->m_strName).GetString());
                continue;
            }
            frame_.RemoveServiceItem(service);
            host_.Document()->RemoveService(device, service);
        }
    }
    host_.UpdateViews(HINT_FILTER_CHANGED, nullptr);
    host_.RequestNotification(NotificationCode(IDS_SERVICE_DISCOVERY_IN_PROGRESS, 0), CString());
}

void CDeviceDiscovery::OnServiceRecord(const BtSdpQueryEvent* record)
{
    CQXDocumentModel* document = host_.Document();
    if (!record || !document)
        return;
    const char* function = "CMainFrame::OnSdpQueryResponse";
    CString name;
    if (record->nameLength != 0)
        name = FieldText(record->name, std::min<size_t>(record->nameLength, sizeof record->name));
    const uint16_t serviceClass = record->serviceClass;
    switch (serviceClass) {
    case 0x1115: case 0x1116: case 0x1117: case 0x111A: case 0x1125:
        qxroles::RoleLog("%s Debug Service Class(%d) \n", function, int(serviceClass));
        break;
    default:
        break;
    }
    CString label = ServiceIndexMap().GetLabel(serviceClass);
    if (label.IsEmpty())
        qxroles::RoleLog("%s No Label For Service (%d) \n", function, int(serviceClass));
    qxroles::RoleLog("%s Label %s Name %s) \n", function, CStringA(label).GetString(), CStringA(name).GetString());
    WORD storedClass = serviceClass;
    bool otherClass = false;
    if (serviceClass == kAvTarget) {
        name = label = host_.Text(IDS_AV_REMOTE_CONTROL);
        storedClass = kAvController;
    } else if (serviceClass == kAvController) {
        name = label = host_.Text(IDS_AVRCP_TARGET);
        storedClass = kAvTarget;
    } else if (serviceClass == kHandsfreeUnit && name.IsEmpty()) {
        name = L"Hands-free unit";
    } else {
        otherClass = true;
    }
    auto* service = new CService(storedClass, label, name, record->address);
    // a class without an image is shown nowhere: the snapshot does not offer it as enabled
    if (otherClass && ServiceIndexMap().GetImageIndex(serviceClass) == 0)
        service->m_bEnabled = 0;
    if (!document->UpdateService(record->address, service))
        delete service;
    // the view that asked for the search hears what it found; a record that comes after it heard
    // the search end, the first view
    if (searchAnswerDue_)
        frame_.AnswerShellStatus(kServiceFound, {searchAsker_});
    else
        frame_.NotifyShellStatus(kServiceFound);
}

void CDeviceDiscovery::SearchServicesWhenFree(const _BD_ADDR& address)
{
    const bool queued = std::any_of(queuedSearches_.begin(), queuedSearches_.end(), [&](const _BD_ADDR& waiting) {
        return std::memcmp(waiting.addr, address.addr, 6) == 0;
    });
    if (!queued)
        queuedSearches_.push_back(address);
    StartQueuedSearch();
}

void CDeviceDiscovery::StartQueuedSearch()
{
    CQXDocumentModel* document = host_.Document();
    while (!queuedSearches_.empty() && !searchOpen_ && states_.SdpState() == SDPSTATE_READY) {
        const _BD_ADDR address = queuedSearches_.front();
        queuedSearches_.pop_front();
        CDevice* device = document ? document->FindDevice(address) : nullptr;
        if (device && states_.EnterSdpState(2, SDPSTATE_QUERY, device))
            return;
    }
}

void CDeviceDiscovery::OnServiceSearchComplete(uintptr_t wParam)
{
    // the state first: the answer's send serves messages, a view's new search among them
    states_.EnterSdpState(1, SDPSTATE_READY, nullptr);
    frame_.KillNotification(IDS_SERVICE_DISCOVERY_IN_PROGRESS);
    if (uint16_t(wParam) != 0)
        host_.RequestNotification(NotificationCode(0, 5000),
                                  FirstLine(host_.Text(ID_DEVICE_DISPLAY_SERVICES)) + L", " + host_.Text(IDS_CONNECTION_FAILED));
    qxroles::RoleLog("%s(Line %d)  \n", "CMainFrame::OnSdpQueryComplete", __LINE__);
    AnswerSearchEnd();
    // a search asked to cancel may end complete (the library takes no cancel once its search has
    // finished): the request kept for its end goes first all the same
    if (!frame_.ReplayServiceSearch())
        StartQueuedSearch();
}

void CDeviceDiscovery::OnCmdDeviceDisplayServicesCancel()
{
    // the view that cancelled heard of the end when the frame took its cancel; the search's own
    // view hears it at the search's end, unless it is that view
    if (CancelServiceSearch(frame_.SelectedDevice()) && searchAnswerDue_ && frame_.AskedRunningCommand(searchAsker_)) {
        searchAnswerDue_ = false;
        frame_.ReleaseAsker(std::exchange(searchAsker_, 0));
    }
}

void CDeviceDiscovery::AnswerSearchEnd()
{
    if (std::exchange(searchAnswerDue_, false))
        AnswerAndRelease(4, std::exchange(searchAsker_, 0));
}

void CDeviceDiscovery::CancelRunningServiceSearch()
{
    CQXDocumentModel* document = host_.Document();
    CancelServiceSearch(document ? document->FindDevice(states_.ServiceSearchAddress()) : nullptr);
}

bool CDeviceDiscovery::CancelServiceSearch(CDevice* device)
{
    if (!device || !states_.EnterSdpState(3, SDPSTATE_CANCELLING, device))
        return false;
    host_.RequestNotification(NotificationCode(IDS_SERVICE_DISCOVERY_IN_PROGRESS, 5000), CString());
    return true;
}

void CDeviceDiscovery::OnServiceSearchCancelled()
{
    frame_.KillNotification(IDS_SERVICE_DISCOVERY_IN_PROGRESS);
    states_.EnterSdpState(1, SDPSTATE_READY, nullptr);
    // a view whose search another's request replaced hears its end now (one that cancelled it
    // heard it at its cancel)
    AnswerSearchEnd();
    // a replayed request goes first; the waiting searches follow its end
    if (!frame_.ReplayServiceSearch()) {
        host_.BroadcastDeviceSnapshot();
        StartQueuedSearch();
    }
}
