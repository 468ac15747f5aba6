#pragma once
// The discovery flow of the main frame: the inquiry command, the name pass that follows it
// (newest device first), the name of one device, the service search of one device, their
// cancel commands, and the generic access and service discovery events that fill the
// document. GUI thread only.

#include "discovery/discovery_host.h"
#include "discovery/discovery_ids.h"

#include "stack/device_states.h"

#include <cstdint>
#include <list>
#include <set>
#include <vector>

struct BtSdpQueryEvent;
struct _BtOutstandingNameRequest;

class CDeviceDiscovery {
public:
    CDeviceDiscovery(CDeviceStates& states, DeviceStateHost& host, DiscoveryHost& frame)
        : states_(states), host_(host), frame_(frame)
    {
    }

    // Commands 32820, 32846, 33001, 32814, 32819, 32849.
    void OnCmdDeviceInquiry();
    void OnCmdDeviceInquiryCancel();
    void OnCmdDeviceInquiryCancelWithoutName();
    void OnCmdDeviceNameDiscovery();
    void OnCmdDeviceDisplayServices();
    // Cancels the selected device's service search; another device's goes on.
    void OnCmdDeviceDisplayServicesCancel();
    // Cancels the search under way, whatever is selected: a search asked meanwhile replaces it.
    void CancelRunningServiceSearch();
    // A search of the device's services that nobody waits for (a remote control's): started now
    // when no search runs or waits on its reminder, else once the running one has ended.
    void SearchServicesWhenFree(const _BD_ADDR& address);
    // Starts the first waiting search whose device is still there, when no search runs or waits
    // on its reminder.
    void StartQueuedSearch();

    // WM_GAP_ and WM_SDP_ events, their payloads already read (null: none came).
    void OnInquiryResult(const uint8_t* record, size_t size);
    void OnNameResult(uintptr_t wParam, const _BtOutstandingNameRequest* result);
    void OnDiscoveryComplete();
    void OnDiscoveryCancelled();
    void OnServiceRecord(const BtSdpQueryEvent* record);
    void OnServiceSearchComplete(uintptr_t wParam);
    void OnServiceSearchCancelled();

    void EndDeviceDiscovery();
    // The discovery's end when the generic access role goes (the stack's tear-down).
    void EndWithTheRole();
    // Nonzero while a name request of the name pass is outstanding.
    int ContinueNameDiscovery();
    void StopInquiryKeepNames();

    // Addresses (text) waiting for their names, head first (tests).
    std::list<CString> PendingNames() const { return pendingNames_; }

private:
    bool IsPending(const CString& address) const;
    // True when the device's search is now being cancelled.
    bool CancelServiceSearch(CDevice* device);
    // The running search's end to its asker, once, which is let go.
    void AnswerSearchEnd();
    // The service search's reminder, then its start for the device selected at its entry.
    void ConfirmAndStartSearch(uint32_t asker);
    // A confirmed or refused inquiry that never started: its askers hear its end and are let go,
    // the listeners told of its start hear its end.
    void EndUnstartedInquiry();
    // `asker` hears the running inquiry's end (each asker once).
    void JoinInquiry(uint32_t asker);
    // The inquiry's status to every view that asked for it (the first view when none did, and
    // nobody while a name command is open); `ends`: the askers are let go.
    void AnswerInquiry(int code, bool ends);
    // A request's last status to its asker, which is let go.
    void AnswerAndRelease(int code, uint32_t asker);
    // "discovery ended" to the view that asked, if one did, and its hold let go.
    void TellEndAndRelease(uint32_t asker);
    // A discovery's status to `askers` (the first view when none, nobody while a name command is
    // open); with `release` they are let go.
    void AnswerDiscoveryAskers(int code, std::vector<uint32_t> askers, bool release);

    CDeviceStates& states_;
    DeviceStateHost& host_;
    DiscoveryHost& frame_;
    // set while the inquiry command runs (its reminder pumps messages): a second one does nothing
    bool inquiryRunning_ = false;
    // by address text, so that a device removed meanwhile is simply not found
    std::list<CString> pendingNames_;
    // devices put back once for an empty name in this discovery
    std::set<CString> requeued_;
    bool cancelKeepsNames_ = false;
    // set while the name pass runs: a cancel without names starts the pass unless it runs
    bool namesRunning_ = false;
    // the name request the pass waits for
    bool nameAwaited_ = false;
    uint32_t nameAsked_ = 0;
    // the name command's request and asker while its result is awaited
    bool nameCommandOpen_ = false;
    uint32_t nameCommand_ = 0;
    uint32_t nameCommandAsker_ = 0;
    // the views (held by the frame) that hear the running inquiry's end
    std::vector<uint32_t> inquiryAskers_;
    // the running discovery's inquiry has not reported its end yet
    bool inquiryOpen_ = false;
    // the ends still to come of inquiries whose discovery a cancel ended (each is that
    // discovery's, never the one running then), and the views that hear them
    uint32_t endedInquiryReports_ = 0;
    std::vector<uint32_t> endedAskers_;
    // set from a service search's entry to its start (its reminder pumps messages)
    bool searchOpen_ = false;
    // who hears the running service search's end, while it has not heard it
    uint32_t searchAsker_ = 0;
    bool searchAnswerDue_ = false;
    // searches waiting for the running one to end, oldest first
    std::list<_BD_ADDR> queuedSearches_;
};
