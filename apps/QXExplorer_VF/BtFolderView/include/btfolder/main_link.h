#pragma once
// The view's side of the link to the main window: which record each command sends, the
// device and service search states, and what the view does with the main window's records.
// The view window implements `LinkHost`; everything here runs on the view's thread.

#include "btfolder/device_model.h"
#include "btfolder/item_compare.h"
#include "btfolder/link_records.h"
#include "btfolder/remote_request.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace btfolder {

// The longest path text of a remote folder a request is made for.
constexpr size_t kRequestPathTextUnits = 260;

// One copy per Explorer process.
struct LinkModuleState {
    uintptr_t mainWindow = 0; // the window last found titled "Quaxon Manager"
    bool adapterReady = true;
    bool cacheUsable = true;  // cleared when a browse fails
};

// The view's folder levels.
enum class ViewLevel { Devices, Services, Remote, LocalServices };

// What became of a record sent to the main window.
enum class SendOutcome {
    Taken,      // the main window handled it
    NotSent,    // no main window, or the send failed: nothing reached it
    Unanswered, // its bound passed first: the main window may still carry it out later
    Refused,    // the main window answered that it took nothing (and told the user itself)
};

// Message box styles the link uses (the values of the Windows flags).
enum : uint32_t { kBoxOk = 0x0, kBoxWarning = 0x30, kBoxTopmost = 0x40000 };

class LinkHost {
public:
    virtual ~LinkHost() = default;
    // The window titled "Quaxon Manager", or 0.
    virtual uintptr_t LookUpMainWindow() = 0;
    virtual void StartMainProgram() = 0;
    // WM_COPYDATA with wParam = the view window.
    virtual SendOutcome SendCopyData(uintptr_t mainWindow, uint32_t code, const uint8_t* data, size_t size) = 0;
    virtual void PostServiceProperties(uintptr_t mainWindow, uint16_t serviceClass) = 0;
    virtual void PostToView(TriggerKind kind, uint32_t id) = 0;
    // `args` fill the text's "%s" in order.
    virtual void ShowMessage(uint32_t textId, uint32_t captionId, uint32_t style,
                             const std::vector<std::wstring>& args = {}) = 0;

    virtual ViewLevel Level() const = 0;
    // The name of the first element of the view's folder location, empty at the root.
    virtual std::wstring FolderText() const = 0;
    virtual const ListItemData* Selected() const = 0;
    // The names of the folder location's elements joined with backslashes.
    virtual std::wstring PathText() const = 0;
    // The names of the selected entries (never their shortened labels).
    virtual std::vector<std::wstring> SelectedLabels() const = 0;

    // Empty the list, fill it again and restore the search entry of the "Bluetooth" menu.
    virtual void Refresh() = 0;
    // Fill the list again without emptying it first.
    virtual void Refill() = 0;
    virtual void EmptyList() = 0;
    virtual void SortByDeviceOrder() = 0;
    // Takes the row of the device with this address text out of the list.
    virtual void RemoveDeviceRow(const std::wstring& addressText) = 0;
    virtual void SetSearchMenuEntry(bool searching) = 0;
    virtual void CloseProgress() = 0;
    // Asks for the root: the view goes there after the call that asks.
    virtual void GoToRoot() = 0;
    virtual void GoToDesktop() = 0;
    virtual void GoBack() = 0;
    // dwData 0, the listing of the remote folder last asked for.
    virtual void ListingArrived(const uint8_t* data, size_t size) = 0;
    // Cancels the awaited listing (WM_COMMAND 32840).
    virtual void CancelRemoteOperation() = 0;
};

// The copy a marker's paste completes: the one whose marker went on the clipboard, or the one a
// drag out served its drop target. Each has its own marker; neither completes nor replaces the
// other.
enum class KeptFor { Clipboard, Drag };

class MainLink {
public:
    MainLink(LinkModuleState& module, LinkHost& host, CQXExplorerDoc* doc) : module_(module), host_(host), doc_(doc) {}

    void FindMainWindow();
    // 0 when the kept main window is the one found; else 1 and the view asks for the root.
    int CheckMainWindow();
    // For the device a context menu named (its address text), whatever the list selects now
    // (a refill may have moved or cleared the selection); without one, for the selected device row.
    void SendDeviceCommand(uint32_t code, const std::wstring* menuDevice = nullptr);
    void SendServiceCommand(uint32_t code);
    // What became of the record (a record never sent is told here; a refusal by the main window).
    SendOutcome SendFolderCommand(uint32_t code);

    // A WM_COMMAND id or a WM_USER offset of the view; false when it is not the link's. A
    // device command from a context menu names its device in `menuDevice`.
    bool OnTrigger(TriggerKind kind, uint32_t id, const std::wstring* menuDevice = nullptr);
    // WM_COPYDATA; records from any window but the main window are ignored.
    void OnCopyData(uintptr_t sender, uint32_t code, const uint8_t* data, size_t size);
    void OnStatus(uint32_t code);

    void SetClickedService(const CService* service);

    // A request for the view's remote folder: 0 sent or kept; -1 device unknown, service busy,
    // path text longer than kRequestPathTextUnits (refused and told, never cut), a request the
    // main window did not take (told at once) or refused (told by the main window); `result`
    // outside a remote folder. A
    // copy or move is kept for its marker's paste: the clipboard's (its refusal told in a box,
    // busy apart from device gone) or a drag's (told nothing: the drop target asks inside its
    // drag loop); it replaces only the one kept for the same marker, even when refused.
    int SendRemoteRequest(int32_t operation, int32_t argument, int result = 0, KeptFor keptFor = KeptFor::Clipboard);
    void RequestListing();
    // The destination the shell reported for that marker folder: 0 sent, 1 nothing done (a
    // request the main window did not take is told and stays kept).
    int CompleteKeptRequest(const std::wstring& destinationText, KeptFor keptFor = KeptFor::Clipboard);
    const RemoteRequest* KeptRequest(KeptFor keptFor = KeptFor::Clipboard) const { return Kept(keptFor).get(); }
    // The clipboard no longer holds the kept request's marker.
    void DropKeptRequest() { Kept(KeptFor::Clipboard).reset(); }

    bool deviceSearchRunning = false;
    bool serviceSearchRunning = false;
    bool holdRefresh = false;
    bool restartPending = false;
    bool waitingForListing = false;
    std::wstring inboxPath;
    std::wstring failedPath;
    bool failedPathPending = false;
    std::wstring rememberedDeviceKey;

private:
    SendOutcome Send(uint32_t code, const DeviceCommandRecord& record);
    void StartDeviceSearch();
    void EndDeviceSearch();
    void StartServiceSearch();
    void DeleteDevice(const std::wstring* menuDevice);
    const CDevice* TargetDevice(const std::wstring* menuDevice) const;
    void ShowLocalServiceProperties();
    void ProgressTimedOut();
    void NotReady();

    std::unique_ptr<RemoteRequest>& Kept(KeptFor keptFor) { return kept_[keptFor == KeptFor::Drag ? 1 : 0]; }
    const std::unique_ptr<RemoteRequest>& Kept(KeptFor keptFor) const { return kept_[keptFor == KeptFor::Drag ? 1 : 0]; }

    LinkModuleState& module_;
    LinkHost& host_;
    CQXExplorerDoc* doc_;
    std::unique_ptr<CService> clickedService_;
    std::unique_ptr<RemoteRequest> kept_[2];
};

} // namespace btfolder
