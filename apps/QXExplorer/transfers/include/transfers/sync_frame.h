#pragma once
// The main frame's side of IrMC synchronisation: the five messages the synchronisation glue
// sends (the sync library's worker waits meanwhile, so nothing here waits for it), "Sync..."
// and its cancel. GUI thread only; what it needs of the frame goes through `SyncFrameHost`.

#include "bt_types.h"

#include <cstdint>

class CDevice;
class CService;

class SyncFrameHost {
public:
    virtual ~SyncFrameHost() = default;
    virtual bool HasDocument() = 0;
    virtual CDevice* FindDevice(const _BD_ADDR& address) = 0;
    virtual void BroadcastDeviceSnapshot() = 0;
    virtual void SaveDocument() = 0;
    // The local 0x1104 service for that device (the device may be missing).
    virtual void SetLocalSyncServiceConnected(CDevice* device, bool connected) = 0;

    // The synchronisation progress dialog (CSyncProgressDlg); false when it was never made.
    virtual bool HasProgress() = 0;
    virtual void ShowProgress() = 0;                 // text emptied, button on, topmost, centred
    virtual void HideProgress() = 0;                 // text emptied, button on, hidden
    virtual void ProgressStatus(int32_t code) = 0;   // codes 5 to 19

    // The sync library (null session: not brought up).
    virtual bool HasSession() = 0;
    virtual void SetRemoteAddress(const _BD_ADDR& address) = 0;
    // itemTypes 0: the saved favourite stores' items; else those PimLink item types with
    // Outlook, for this session only. False when the library refused: a synchronisation of
    // either side runs.
    virtual bool StartClientSync(uint32_t itemTypes) = 0;
    // The two sides a synchronisation runs on: the client session asked here, a phone's with
    // the PC's server.
    enum Side { kServerSide = 0, kClientSide = 1 };
    // The user's cancel of that side's session, the cancellation told (status 19) from inside
    // the call; false, with nothing marked or told, when that side runs none (the session it
    // was for ended, and the other side's may have started since).
    virtual bool SetCancelFlag(Side side) = 0;
    // That side's transport goes; the other side's stays.
    virtual void ForceDisconnect(Side side) = 0;
    // The phone's items the PC's store refused in the client session that ended, taken (a
    // second call answers 0).
    virtual int TakeRefusedItems() = 0;
    // How the last client session ended, as the library answers it.
    enum Outcome { kCompleted = 0, kFailed = 1, kCancelled = 2 };
    virtual int ClientOutcome() = 0;
    // An open PIM-store prompt is dismissed.
    virtual void ClickOutlookPrompt() = 0;
    // A box owned by the main window: the transfers' text of that id, the caption "Hint".
    virtual void Tell(unsigned textId) = 0;
    // The same box, the text of that id holding the count ("%d").
    virtual void TellCount(unsigned textId, int count) = 0;

    // The selected service of the service list view in the first row of the right-hand
    // splitter; null when that pane shows another view or nothing is selected.
    virtual CService* SelectedListService() = 0;

    // The frame's synchronisation running flag.
    virtual long& RunningFlag() = 0;
};

class CSyncFrame {
public:
    explicit CSyncFrame(SyncFrameHost& host) : host_(host) {}

    // 0; -1 without an active document; -2 when no device has that address.
    int SetSyncServiceConnected(const _BD_ADDR* address, int connected);

    // address: the record's remote address; null for a record that could not be read.
    LRESULT OnSyncResponderConnected(const _BD_ADDR* address);
    // A client synchronisation asked here that ends before it started (its connection failed)
    // tells the user; one that started and did not complete (it failed, or was cancelled) says
    // so with the reason; one whose phone items the PC's store refused tells how many. Once
    // per session: a repeated end tells nothing.
    LRESULT OnSyncResponderDisconnected(const _BD_ADDR* address);
    LRESULT OnSyncResponderServerConnected(const _BD_ADDR* address);
    LRESULT OnSyncResponderServerDisconnected(const _BD_ADDR* address);
    LRESULT OnSyncResponderStatus(WPARAM code);

    // The selected service's synchronisation; without one the user is told it cannot start.
    void OnCmdSync();
    // The running synchronisation's Cancel; `device`, when the Cancel was sent for one, names
    // the session: another phone's synchronisation goes on. It names the side of the session
    // shown (the client's asked here, else a phone's), and the transport goes only when the
    // library took it for a session of that side; a session whose end is told while the PIM
    // store's prompt is dismissed takes its Cancel with it.
    void OnCmdCancelSync(const _BD_ADDR* device = nullptr);
    // A synchronisation asked while one runs: refused, and the user told so.
    void RefuseWhileRunning();
    // A client synchronisation with that peer, of the item types given (0: the saved favourite
    // stores'); without a session the user is told it cannot start. Refused, and the user
    // told, while a synchronisation of either side runs.
    void StartClientSync(const _BD_ADDR& address, uint32_t itemTypes = 0);

private:
    void ServerStep(const _BD_ADDR* address, bool connected);
    void SetPeer(const _BD_ADDR* address);
    SyncFrameHost& host_;
    // The running (or asked) session's phone, when its address is known.
    bool hasPeer_ = false;
    _BD_ADDR peer_{};
    // A client synchronisation was asked and has not started yet.
    bool asked_ = false;
    // A client synchronisation started and its end was not told yet.
    bool started_ = false;
    // A phone's session started and its end was not told yet, with its phone: the client's end
    // and a phone's start come from two threads, and the phone's may be told first.
    bool serving_ = false;
    _BD_ADDR servedPeer_{};
    // Counts the starts and ends told: a Cancel is for the session shown when it was given.
    unsigned sessionsTold_ = 0;
};
