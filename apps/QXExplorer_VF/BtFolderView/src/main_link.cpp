/*
 * Links the folder view to the main window: view triggers become command records sent to it, and
 * its notifications change the view through the host. OnTrigger is the way in for triggers and
 * OnCopyData for notifications. The flags for running searches and an awaited listing are shared
 * by both, and since a notification may arrive while a send is still under way, they are set
 * before the send and tested again after it. Remote copy and move requests are not sent at once
 * but kept until CompleteKeptRequest knows the destination.
 */
#include "btfolder/main_link.h"

#include "btfolder/resource_ids.h"
#include "seams/clock.h"

#include <cstring>
#include "btfolder/snapshot_reader.h"

namespace btfolder {

void MainLink::FindMainWindow()
{
    module_.mainWindow = host_.LookUpMainWindow();
    if (!module_.mainWindow) {
        // Started at most once per call; if the window still cannot be found, mainWindow stays 0.
        host_.StartMainProgram();
        module_.mainWindow = host_.LookUpMainWindow();
    }
}

// Returns 0 only when the window found is the one already known. Otherwise it stores what was
// found, even if that is none, sends the view to the root and returns 1, and callers then drop
// their command.
int MainLink::CheckMainWindow()
{
    const uintptr_t found = host_.LookUpMainWindow();
    if (found && found == module_.mainWindow)
        return 0;
    module_.mainWindow = found;
    host_.GoToRoot();
    return 1;
}

namespace {

// The main window has the record: it runs it, or may run it yet.
bool WentThrough(SendOutcome outcome) { return outcome == SendOutcome::Taken || outcome == SendOutcome::Unanswered; }

} // namespace

// Looks the window up again for each send, so a main program restarted in the meantime is reached;
// unlike CheckMainWindow it leaves the view where it is.
SendOutcome MainLink::Send(uint32_t code, const DeviceCommandRecord& record)
{
    module_.mainWindow = host_.LookUpMainWindow();
    const SendOutcome outcome = host_.SendCopyData(module_.mainWindow, code, record.raw, record.size());
    // a refusal is told by the main window; a record that never reached it is told here
    if (outcome == SendOutcome::NotSent)
        host_.ShowMessage(IDS_REQUEST_NOT_DONE, IDS_ERROR, kBoxTopmost | kBoxWarning);
    return outcome;
}

// A null menuDevice means the selected row, while an empty one means that the menu has no device
// and gives null. The device found still belongs to the document or to the list item.
const CDevice* MainLink::TargetDevice(const std::wstring* menuDevice) const
{
    if (!doc_)
        return nullptr;
    if (menuDevice)
        return menuDevice->empty() ? nullptr : doc_->GetDevice(menuDevice->c_str());
    const ListItemData* item = host_.Selected();
    return item && item->itemType == 1 ? item->device : nullptr;
}

void MainLink::SendDeviceCommand(uint32_t code, const std::wstring* menuDevice)
{
    const CDevice* device = TargetDevice(menuDevice);
    if (!device)
        return;
    rememberedDeviceKey = static_cast<const wchar_t*>(device->addressText);
    const DeviceCommandRecord record = MakeCommandRecord(device->address, 0, rememberedDeviceKey);
    if (code == MWCMD_DELETE_DEVICE) {
        module_.mainWindow = host_.LookUpMainWindow();
        // The record and the key are copies by now, so nothing here reads the device after its row
        // is gone.
        host_.RemoveDeviceRow(rememberedDeviceKey);
        // Sent without Send, so a deletion that does not reach the main window brings up no
        // message here.
        host_.SendCopyData(module_.mainWindow, code, record.raw, record.size());
        return;
    }
    Send(code, record);
}

// A selected item decides alone: if it lacks a device or a service nothing is sent, and the
// clicked service is not tried. That one serves only when nothing is selected.
void MainLink::SendServiceCommand(uint32_t code)
{
    if (!doc_)
        return;
    const ListItemData* item = host_.Selected();
    const CService* service = nullptr;
    if (item) {
        if (!item->device || !item->service)
            return;
        service = item->service;
    } else {
        service = clickedService_.get();
    }
    if (!service)
        return;
    Send(code, MakeCommandRecord(service->address, service->serviceClass, static_cast<const wchar_t*>(service->typeText)));
}

// The target is the device of the open folder, else the selected device row, else just the
// folder's text. The result tells StartDeviceSearch and StartServiceSearch whether their search
// can be running.
SendOutcome MainLink::SendFolderCommand(uint32_t code)
{
    // another main window (or none): the view has gone to the root
    if (!doc_ || CheckMainWindow() == 1)
        return SendOutcome::NotSent;
    const std::wstring folder = host_.FolderText();
    // Goes out as it is, without address or text, when the selected item is not a device row.
    DeviceCommandRecord record = MakeCommandRecord(nullptr, 0, {});
    if (const CDevice* device = doc_->GetDevice(folder.c_str())) {
        record = MakeCommandRecord(device->address, 0, folder);
    } else if (const ListItemData* item = host_.Selected()) {
        if (item->itemType == 1 && item->device)
            record = MakeCommandRecord(item->device->address, 0, static_cast<const wchar_t*>(item->device->name));
    } else {
        record = MakeCommandRecord(nullptr, 0, folder);
    }
    return Send(code, record);
}

// Keeps a copy, so the clicked service outlives changes to the document's services. Only these
// four values are taken over; null forgets the service.
void MainLink::SetClickedService(const CService* service)
{
    clickedService_.reset(service ? new CService(service->address, service->serviceClass, service->serviceName,
                                                 service->typeText)
                                  : nullptr);
}

void MainLink::NotReady()
{
    host_.ShowMessage(IDS_ADAPTER_NOT_READY, IDS_NOTICE, kBoxOk);
    host_.GoToDesktop();
}

void MainLink::StartDeviceSearch()
{
    if (deviceSearchRunning)
        return;
    // Set by ProgressTimedOut. The earlier search is cancelled in full first, with a second's
    // pause before the new one; the flag stays set until EndDeviceSearch clears it.
    if (restartPending) {
        // told once: the search would not reach the main window either
        if (!WentThrough(SendFolderCommand(MWCMD_CANCEL_DISCOVERY)))
            return;
        seams::SleepMs(1000);
    }
    // Asked before adapterReady is tested, because the answer may come in through OnStatus during
    // this send and change the flag.
    const SendOutcome report = SendFolderCommand(MWCMD_REPORT_STACK_STATE);
    if (!module_.adapterReady) {
        NotReady();
        return;
    }
    if (!WentThrough(report))
        return; // told once: the search would not reach the main window either
    host_.PostToView(TriggerKind::User, VIEWMSG_SHOW_PROGRESS);
    rememberedDeviceKey.clear();
    // running from before the send: its end may arrive inside it and must find it running; a
    // search that never got through runs nowhere (the posted progress then shows nothing)
    deviceSearchRunning = true;
    if (!WentThrough(SendFolderCommand(MWCMD_DISCOVER_DEVICES)))
        deviceSearchRunning = false;
    // Tested again because the end of the search may have arrived inside the send; setting the
    // menu entry then would offer to cancel a search that is over.
    if (deviceSearchRunning)
        host_.SetSearchMenuEntry(true);
}

// Serves both the cancel entry of the menu and the command that tells of the search's end. The
// flag is cleared and the view refreshed whether or not the cancel gets through.
void MainLink::EndDeviceSearch()
{
    restartPending = false;
    host_.CloseProgress();
    SendFolderCommand(MWCMD_CANCEL_DISCOVERY);
    deviceSearchRunning = false;
    host_.Refresh();
    host_.SetSearchMenuEntry(false);
}

void MainLink::StartServiceSearch()
{
    if (serviceSearchRunning)
        return;
    host_.SortByDeviceOrder();
    // A service search needs an open device folder. If the document no longer has that device, the
    // user is told and the view returns to the root.
    if (doc_ && doc_->GetDevice(host_.FolderText().c_str())) {
        host_.PostToView(TriggerKind::User, VIEWMSG_SHOW_PROGRESS);
        // running from before the send: its end may arrive inside it and must find it running
        serviceSearchRunning = true;
        if (!WentThrough(SendFolderCommand(MWCMD_DISCOVER_SERVICES)))
            serviceSearchRunning = false;
        // If the end already came during the send, the view has been refreshed with the services
        // found, and emptying the list now would wipe them out.
        if (serviceSearchRunning)
            host_.EmptyList();
        return;
    }
    host_.ShowMessage(IDS_DEVICE_GONE, IDS_HINT, kBoxTopmost | kBoxWarning);
    host_.GoToRoot();
}

void MainLink::DeleteDevice(const std::wstring* menuDevice)
{
    const CDevice* device = TargetDevice(menuDevice);
    // A connected device is not deleted. A missing target is left to SendDeviceCommand, which
    // looks it up again and does nothing.
    if (device && device->IsState(DEVICESTATE_CONNECTED)) {
        host_.ShowMessage(IDS_NO_DELETE_CONNECTED, IDS_NOTICE, kBoxOk);
        return;
    }
    SendDeviceCommand(MWCMD_DELETE_DEVICE, menuDevice);
}

void MainLink::ShowLocalServiceProperties()
{
    // After a change of main window the view has gone to the root, so the selection no longer
    // tells which service was meant.
    if (CheckMainWindow() == 1 || !module_.mainWindow)
        return;
    const ListItemData* item = host_.Selected();
    if (item && item->service && item->service->serviceClass != 0x1118)
        host_.PostServiceProperties(module_.mainWindow, item->service->serviceClass);
}

// Ends whatever the progress window was waiting for. The three waits are tested one by one, since
// more than one may be pending.
void MainLink::ProgressTimedOut()
{
    if (deviceSearchRunning) {
        host_.CloseProgress();
        SendFolderCommand(MWCMD_CANCEL_DISCOVERY_NO_NAMES);
        deviceSearchRunning = false;
        host_.Refresh();
        host_.SetSearchMenuEntry(false);
        // The cancel above was the one without names, so the next StartDeviceSearch sends the full
        // cancel before it searches again.
        restartPending = true;
    }
    if (serviceSearchRunning) {
        SendFolderCommand(MWCMD_CANCEL_SERVICE_DISCOVERY);
        host_.CloseProgress();
        serviceSearchRunning = false;
    }
    if (waitingForListing)
        host_.CancelRemoteOperation();
}

// Returns true when the trigger was dealt with, even if nothing could be sent, and false when it
// is not for this class. Triggers with conditions or state are handled in the switch; the rest go
// through the table of link triggers.
bool MainLink::OnTrigger(TriggerKind kind, uint32_t id, const std::wstring* menuDevice)
{
    if (kind == TriggerKind::Command) {
        switch (id) {
        case VIEWCMD_DEVICE_SEARCH:
            StartDeviceSearch();
            return true;
        case VIEWCMD_CANCEL_SEARCH_MENU:
            // Without a running search the menu entry is reported as not handled, and nothing is
            // cancelled or refreshed.
            if (!deviceSearchRunning)
                return false;
            [[fallthrough]];
        case VIEWCMD_DEVICE_SEARCH_ENDED:
            EndDeviceSearch();
            return true;
        case VIEWCMD_SERVICE_SEARCH:
            StartServiceSearch();
            return true;
        case VIEWCMD_CANCEL_SERVICE_SEARCH:
            host_.CloseProgress();
            // Cleared before the send, so an end of search arriving inside it does not close the
            // progress window a second time.
            serviceSearchRunning = false;
            SendFolderCommand(MWCMD_CANCEL_SERVICE_DISCOVERY);
            return true;
        case VIEWCMD_CONFIGURATION:
        case VIEWCMD_CONFIGURATION_MENU:
            if (module_.adapterReady)
                SendFolderCommand(MWCMD_CONFIGURATION);
            else
                NotReady();
            return true;
        case VIEWCMD_DELETE_DEVICE:
            DeleteDevice(menuDevice);
            return true;
        case VIEWCMD_LOCAL_SERVICE_PROPERTIES:
            ShowLocalServiceProperties();
            return true;
        case VIEWCMD_CANCEL_REMOTE:
            host_.CancelRemoteOperation();
            return true;
        default:
            break;
        }
    } else if (id == VIEWMSG_PROGRESS_TIMEOUT) {
        ProgressTimedOut();
        return true;
    }
    const LinkTrigger* trigger = FindLinkTrigger(kind, id);
    if (!trigger)
        return false;
    switch (trigger->record) {
    case RecordKind::Device:
        SendDeviceCommand(trigger->code, menuDevice);
        // Pairing can change what device and service rows show, so they are refreshed; a remote
        // listing is left alone.
        if (trigger->code == MWCMD_PAIR && host_.Level() != ViewLevel::Remote) {
            host_.Refresh();
            host_.SetSearchMenuEntry(deviceSearchRunning);
        }
        break;
    case RecordKind::Service:
        SendServiceCommand(trigger->code);
        break;
    case RecordKind::Folder:
        SendFolderCommand(trigger->code);
        break;
    }
    return true;
}

// Turns status codes into changes of the view and of the shared flags. While holdRefresh is set,
// OnCopyData still reads device snapshots into the document but does not refresh an open device
// folder for them.
void MainLink::OnStatus(uint32_t code)
{
    switch (code) {
    case SHELLSTATUS_DEVICE_FOUND:
        holdRefresh = true;
        break;
    case SHELLSTATUS_SERVICE_FOUND:
        // Outside a search a found service does not hold back the refresh.
        if (serviceSearchRunning)
            holdRefresh = true;
        break;
    case SHELLSTATUS_NAME_RESOLVED:
    case SHELLSTATUS_TRUST_DONE:
    case SHELLSTATUS_PROFILE_CHANGED:
        holdRefresh = false;
        break;
    case SHELLSTATUS_DISCOVERY_ENDED:
        holdRefresh = false;
        // Only a search still marked as running has a progress window to close; after a time-out
        // or a cancel it is closed already, but the refresh is wanted all the same.
        if (deviceSearchRunning)
            host_.CloseProgress();
        deviceSearchRunning = false;
        host_.SetSearchMenuEntry(false);
        host_.Refresh();
        break;
    case SHELLSTATUS_SERVICE_SEARCH_ENDED:
        if (serviceSearchRunning)
            host_.CloseProgress();
        host_.Refresh();
        holdRefresh = false;
        serviceSearchRunning = false;
        break;
    case SHELLSTATUS_FTP_ENDED:
        host_.CloseProgress();
        waitingForListing = false;
        break;
    case SHELLSTATUS_UNKNOWN_DEVICE:
        host_.Refresh();
        waitingForListing = false;
        break;
    case 10:
        host_.PostToView(TriggerKind::Command, VIEWCMD_DEVICE_SEARCH);
        break;
    case SHELLSTATUS_STACK_DOWN:
        // Forgotten so that the next notification looks the window up again instead of being
        // measured against the old one.
        module_.mainWindow = 0;
        module_.adapterReady = false;
        host_.GoToDesktop();
        break;
    case SHELLSTATUS_STACK_UP:
        module_.adapterReady = true;
        break;
    case SHELLSTATUS_NO_IMAGING_SERVICE:
        StartServiceSearch();
        break;
    case SHELLSTATUS_DEVICE_GONE:
        host_.GoToRoot();
        break;
    default:
        break;
    }
}

// Returns 0 when the request was kept, taken or left unanswered, -1 when it failed, and the
// caller's own result when the path text names no remote folder. A copy or move is only kept here,
// under its marker, and sent later by CompleteKeptRequest.
int MainLink::SendRemoteRequest(int32_t operation, int32_t argument, int result, KeptFor keptFor)
{
    // a marker carries one copy: a new copy or move replaces the one kept for its marker even
    // when it is refused, else the next paste of that marker would carry the earlier entries
    const bool keep = operation == REMOTE_COPY || operation == REMOTE_MOVE;
    if (keep)
        Kept(keptFor).reset();
    // A copy or move not meant for the clipboard fails without a message; the other requests tell
    // the user.
    const bool told = !keep || keptFor == KeptFor::Clipboard;
    const std::wstring pathText = host_.PathText();
    const std::optional<RemoteFolderPath> path = ParseRemoteFolderPath(pathText);
    if (!path)
        return result;
    // never cut: the cut text names the parent folder, or a sibling whose name begins this
    // folder's, and the request would act there
    if (pathText.size() > kRequestPathTextUnits) {
        if (told)
            host_.ShowMessage(IDS_FOLDER_PATH_TOO_LONG, IDS_HINT, kBoxTopmost | kBoxWarning, {path->remotePath});
        return -1;
    }
    const CDevice* device = doc_ ? doc_->GetDevice(path->deviceKey.c_str()) : nullptr;
    if (!device) {
        host_.Refresh();
        if (keep && told)
            host_.ShowMessage(IDS_DEVICE_GONE, IDS_HINT, kBoxTopmost | kBoxWarning);
        return -1;
    }
    const CService* service = device->FindService(path->serviceClass, path->typeText.c_str());
    // A connected service is taken as busy, so no second request is started on it.
    if (service && service->connected) {
        if (told)
            host_.ShowMessage(IDS_FTP_BUSY, IDS_HINT, kBoxTopmost | kBoxWarning);
        return -1;
    }
    auto request = std::make_unique<RemoteRequest>();
    std::memcpy(request->address, device->address, 6);
    request->remotePath = path->remotePath;
    request->typeText = path->typeText;
    request->serviceClass = path->serviceClass;
    request->operation = operation;
    request->argument = argument;
    // Only these operations act on the selected entries; for others the names stay empty.
    if (operation == REMOTE_DELETE || operation == REMOTE_GET || operation == REMOTE_COPY || operation == REMOTE_MOVE)
        request->names = JoinNames(host_.SelectedLabels());
    if (keep) {
        Kept(keptFor) = std::move(request);
        return 0;
    }
    const std::vector<uint8_t> bytes = EncodeRemoteRequest(*request);
    module_.mainWindow = host_.LookUpMainWindow();
    switch (host_.SendCopyData(module_.mainWindow, MWCMD_SHELL_FTP_REQUEST, bytes.data(), bytes.size())) {
    case SendOutcome::Taken: return 0;
    case SendOutcome::Unanswered:
        // not refused: the main window may carry it out yet, so neither a retry nor a drop's
        // list taken back
        host_.ShowMessage(IDS_REQUEST_UNANSWERED, IDS_HINT, kBoxTopmost | kBoxWarning);
        return 0;
    case SendOutcome::Refused: return -1;
    case SendOutcome::NotSent: break;
    }
    host_.ShowMessage(IDS_REQUEST_NOT_DONE, IDS_ERROR, kBoxTopmost | kBoxWarning);
    return -1;
}

void MainLink::RequestListing()
{
    // awaited before the send: the listing (or the operation's end) may arrive inside it, or
    // inside its box, and ends the wait there; a wait set afterwards would show a progress
    // window that waits out its time-out and then cancels the user's next operation
    waitingForListing = true;
    // Any result but 0 means that no listing will come, so the wait is taken back and no progress
    // window opens.
    if (SendRemoteRequest(REMOTE_LIST, 0) != 0) {
        waitingForListing = false;
        return;
    }
    // The wait may already have ended inside the send, and a progress window opened now would have
    // nothing left to close it.
    if (waitingForListing)
        host_.PostToView(TriggerKind::User, VIEWMSG_SHOW_PROGRESS);
}

// Adds the destination to the kept copy or move and sends it. It returns 0 once the request is
// used up and 1 when there was none or it did not go through; in that case it stays kept for
// another paste.
int MainLink::CompleteKeptRequest(const std::wstring& destinationText, KeptFor keptFor)
{
    std::unique_ptr<RemoteRequest>& kept = Kept(keptFor);
    if (!kept)
        return 1;
    const Completion completion = CompleteRequest(*kept, destinationText);
    if (completion.kind == Completion::TooLong)
        host_.ShowMessage(IDS_PATH_TOO_LONG, IDS_HINT, kBoxTopmost | kBoxWarning,
                          {completion.longestName, completion.destination});
    if (completion.kind != Completion::Ready)
        return 1;
    module_.mainWindow = host_.LookUpMainWindow();
    switch (host_.SendCopyData(module_.mainWindow, MWCMD_SHELL_FTP_REQUEST, completion.bytes.data(),
                               completion.bytes.size())) {
    case SendOutcome::Taken: break;
    case SendOutcome::Unanswered:
        // the main window may still copy the files: a second paste of the same copy would
        // copy them twice
        host_.ShowMessage(IDS_REQUEST_UNANSWERED, IDS_HINT, kBoxTopmost | kBoxWarning);
        break;
    case SendOutcome::Refused:
        // told by the main window; the copy can be pasted again
        return 1;
    case SendOutcome::NotSent:
        // the paste made only the marker's copy: said, and the copy can be pasted again
        host_.ShowMessage(IDS_PASTE_NOT_DONE, IDS_ERROR, kBoxTopmost | kBoxWarning);
        return 1;
    }
    // Dropped only after a send that was taken or left unanswered, so the next paste without a new
    // copy returns 1 instead of repeating the request.
    kept.reset();
    return 0;
}

void MainLink::OnCopyData(uintptr_t sender, uint32_t code, const uint8_t* data, size_t size)
{
    // Looked up only when no window is known, for instance after the stack went down.
    if (!module_.mainWindow)
        module_.mainWindow = host_.LookUpMainWindow();
    // Notifications count only from the known main window. A zero sender is refused separately,
    // since it would equal a window that was not found.
    if (!sender || sender != module_.mainWindow)
        return;
    switch (code) {
    case MWNOTIFY_FOLDER_LISTING:
        host_.ListingArrived(data, size);
        break;
    case MWNOTIFY_DEVICE_SNAPSHOT:
        if (!doc_)
            break;
        ReadDeviceSnapshot(data, size, *doc_);
        // An empty folder text means the root, which is filled again even while refreshes are
        // held, so found devices appear during the search. A remote view does not show the
        // snapshot's data and is left alone.
        if (host_.FolderText().empty())
            host_.Refill();
        else if (!holdRefresh && host_.Level() != ViewLevel::Remote)
            host_.Refresh();
        break;
    case MWNOTIFY_STATUS:
        if (const auto status = ReadStatusCode(data, size))
            OnStatus(*status);
        break;
    case MWNOTIFY_INBOX_PATH:
        inboxPath = ReadPayloadText(data, size);
        break;
    case MWNOTIFY_BROWSE_FAILED:
        failedPath = ReadPayloadText(data, size);
        failedPathPending = true;
        // Cleared before GoBack, so the step back already finds the cache marked unusable.
        module_.cacheUsable = false;
        // When even the top remote folder cannot be opened the view goes back at once; for other
        // paths only the pending flag and the path are left behind.
        if (failedPath == L"\\")
            host_.GoBack();
        break;
    default:
        break;
    }
}

} // namespace btfolder
