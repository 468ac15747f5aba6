#pragma once
// The main program's object-push front end: pushes files and business cards, exchanges
// cards, answers incoming objects and imports received cards, and reports every step to the
// main window by posted registered messages.
//
// Threads: the profile lives on the owner window's thread, which is a single-threaded
// apartment (the vCard bridge's session needs one). PushObject is free-threaded and fires its
// events on a thread of its own; the event sink hands every event to the owner thread in
// order through the profile's GuiQueue, so Wait, ProgressUpdate, PermissionToReceive and the
// bridge calls run there and the fields below are touched on that thread only (the progress
// records have their own locks). The stack callback (link loss) is handed over the same way.
//
// lParam of WM_OPP_PROGRESS_UPDATE is the progress key of the reporting side (each side has a
// record and a key of its own), never an address: the frame resolves it with ProgressFromKey,
// which gives null for a made-up or stale key.
//
// Where it differs from the plain reading of the design, on purpose:
// - every operation ends with exactly one completion and frees its slot: a card exchange's
//   slot returns to TRANS_NONE at its completion, and a re-push that again shows no progress
//   completes as a success; the re-pushed name is forgotten at completion;
// - a received card is renamed to a plain file name only (ReceivedCardName), never replacing
//   a file.

#include "bt_types.h"
#include "filetransfer/gui_queue.h"
#include "filetransfer/last_file_and_error.h"
#include "filetransfer/op_ft_file.h"
#include "filetransfer/transfer_progress.h"
#include "objectpush/op_types.h"
#include "registered_messages.h"
#include "roles/bt_management.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

class CDevice;
class CQXPushObjectManager;

class CQXPushObjectProfile : public CQXClientCallback, public CQXOPFTLastFileAndError {
public:
    explicit CQXPushObjectProfile(HWND ownerWindow);
    ~CQXPushObjectProfile() override;
    CQXPushObjectProfile(const CQXPushObjectProfile&) = delete;
    CQXPushObjectProfile& operator=(const CQXPushObjectProfile&) = delete;

    void Initialize(HWND ownerWindow);
    void Shutdown();

    // Client commands (owner thread). A client operation is open from its command's entry to
    // its one end (EndClientOperation: its completion; EndUnstarted: a start that never came,
    // such as a cancelled chooser, a folder, a device gone or a refused request). A command
    // that comes while one is open is refused with OppClientBusy() (transfers/opp_frame.h) and
    // touches nothing of the open one; PushContactToDevice, which has no caller to tell, tells
    // the user itself.
    HRESULT SendFileDirectly(CDevice* device, const std::wstring& path);
    HRESULT SendFileToDevice(CDevice* device, const std::wstring& path);
    HRESULT SendFileToDevice(CDevice* device, BOOL bBusinessCard);
    HRESULT ExchangeVCardWithDevice(CDevice* device);
    // The add-in's push of an Outlook contact (its entry id) as a business card to the device
    // `chooseDevice` gives (false: cancelled). The operation is open while the chooser runs, so
    // a second add-in push meanwhile is refused and never takes this one's contact or device.
    HRESULT PushContactToDevice(const char* contactId, const std::function<bool(_BD_ADDR& address)>& chooseDevice);
    // The frame's end of a push's activity: lets go of the device of the client operation that
    // ended last (its completion posted), by the address it was opened for: its link is dropped
    // (OpHost::DisconnectDevice, handed to the owner thread's queue), whatever device the frame
    // has selected meanwhile, and never the device of an operation opened since. 0 when no
    // operation has ended yet or there is no object.
    int DisconnectConnected();
    // The user's Cancel (the progress window's): the open client operation's own, never an
    // incoming object's. A push waiting to be sent again ends at once, as failed; a running
    // call is aborted through the object, whose failed completion ends it; with no client
    // operation open it does nothing.
    void CancelClientOperation();
    bool ClientOpen() const { return m_bClientOpen; }
    // The number of the client operation opened last (open or ended); its completion's wParam
    // carries it (OppCompletionWParam). Numbers are unique in the process, never 0.
    uint32_t ClientOperation() const { return m_nClientGeneration; }
    // The open client operation has made its object call: a client-side event is its own.
    bool ClientCalled() const { return m_bClientOpen && m_bClientCalled; }

    // Event entries (owner thread, handed over by the sink).
    void Wait(int32_t side, int32_t errorCode);
    // The object's completion of `side`: Wait, the received card imported under that side's
    // grant (the incoming answer's for the server, the card exchange's for the client), by the
    // name the object committed it under (`committed`, a success's name).
    void Complete(int32_t side, int32_t errorCode, const std::wstring& committed = std::wstring());
    int ProgressUpdate(int32_t side, const std::wstring& name, long done, long total);
    // `asked` is the object's question: a pushed object's name, the card's type, or a name or
    // type marked as a take or a delete (obex::SplitInboxRequest). Only a push may be let in
    // without a question.
    HRESULT PermissionToReceive(const std::wstring& asked);

    HRESULT SendPermissionResponse(BOOL accept, const wchar_t* name);
    // The file chosen in the file dialog as a new record, the caller's (never the running
    // push's): 1 with `*record` set; 0 when nothing (or a folder) was chosen.
    int GetNewOPPFile(CQXOPFTFile** record, BOOL bVCardFilter);
    void QXClientCallback(const BtEvent* event) override;
    void OPTimerProc(UINT_PTR id);
    HRESULT PushNextFile();
    // The ending side's received card into the PIM store; false when its import failed and
    // that side's completion must tell it.
    bool SendVCardToPIM();

    // The vCard bridge of the settings (Outlook Express first), loaded by full path from the
    // program's folder, with its session open on the inbox: S_OK; S_FALSE when no PIM store is
    // chosen; else the failure, shown, with nothing left loaded.
    HRESULT LoadPIMAccessDll(HMODULE& module, std::wstring& folder);
    static void UnloadPIMAccessDll(HMODULE& module);
    // The bridge file the settings choose; empty for none.
    static std::wstring BridgeFileName(bool outlook, bool outlookExpress);
    // The bridge's full path in the program's folder.
    static std::wstring BridgePath(const std::wstring& fileName);

    // Renames a received "vcard.vcf" or "mycard.vcf" after the card's FN (else N), reduced to
    // a plain file name; the new name goes to `name`. False, and the name as it was, when
    // there is nothing to rename.
    static bool RenameReceivedVCard(std::wstring& name, const std::wstring& folder);

    CQXPushObjectManager* Manager() const { return m_pManager; }
    GuiQueue& Queue() { return m_queue; }
    uint32_t TransferMode(int slot) const { return slot == 0 ? m_dwTransferMode : m_dwTransferMode2; }
    // Whether its server sends or receives an object now (a slot with TRANS_OPBUSY | TRANS_SERVER).
    bool ServerBusy() const
    {
        const uint32_t busy = TRANS_OPBUSY | TRANS_SERVER;
        return (m_dwTransferMode & busy) == busy || (m_dwTransferMode2 & busy) == busy;
    }
    uint32_t LastMessage() const { return m_nLastMessage; }
    UINT_PTR RetryTimer() const { return m_nRetryTimer; }
    CQXOPFTFile* CurrentFile() const { return m_pOPPFile; }

    // The frame's side of the posted key; null for a made-up or stale one.
    static TransferProgress* ProgressFromKey(uintptr_t key);
    static CQXPushObjectProfile* Live();

    _BtHandler m_Handler{};
    HWND m_hWndParent;
    UINT_PTR m_nRetryTimer = 0;
    uint32_t m_nLastMessage = 0;
    // the card exchange's grant to import the card it brings (set when the exchange starts)
    int32_t m_bPermGranted = 0;
    // the last answer to an incoming object let it in (the object took the answer)
    int32_t m_bInGranted = 0;
    uint32_t m_dwTransferMode = TRANS_NONE;
    uint32_t m_dwTransferMode2 = TRANS_NONE;
    CQXPushObjectManager* m_pManager = nullptr;
    CQXOPFTFile* m_pOPPFile = nullptr;
    // the client's progress, and an incoming object's
    TransferProgress m_Progress;
    TransferProgress m_ServerProgress;

private:
    // The slot bearing that side's bit (a card exchange's is the client's whatever it bears);
    // else a free one; else a spare word, so that the side's event changes no other's slot.
    uint32_t& SlotOf(int32_t side);
    // the slot taken, the first when it is free
    uint32_t& TakeFreeSlot(uint32_t mode);
    void Post(regmsg::Id message, uintptr_t wParam, uintptr_t lParam);
    void PostCompletion(regmsg::Id message, uintptr_t wParam, uintptr_t lParam);
    // The open client operation's completion, its wParam naming `side` (0, or 1 for an
    // exchange whose card arrived) and the operation (OppCompletionWParam), `code` a failure's;
    // its device is then the one the frame's end of its activity lets go of.
    void PostClientCompletion(bool success, uint32_t side, uintptr_t code);
    // Drops the link of `target` (after the running event); `transferEnded`: the active device
    // no longer transfers.
    int LetGoOf(const _BD_ADDR& target, bool transferEnded);
    void SetUpProvider(bool reuseActive);
    // The push object made again when it could not be made before (its library not yet
    // registered when the program started).
    void MakeObjectWhenMissing();
    void ReplaceFile(CQXOPFTFile* record);
    // The one end of a client operation, whichever way it ends (its completion, a push again
    // that cannot start, the shutdown): the file, the re-push mark and the retry go, the slot
    // is free, and the owner window hears the end once.
    void EndClientOperation(uint32_t& slot, bool success);
    // EndClientOperation of the open client operation wherever its slot is; nothing when none
    // is open.
    void EndOpenClientOperation(bool success);
    // The end of a phone's request or transfer whose object was released (no completion of it
    // follows): its slot is free, its grant and sender forgotten, and the owner window hears
    // the server side's failed end once; nothing when no server slot is held.
    void EndServerSide();
    // Opens a client operation in a free slot for `target`; false (the last error set) while
    // one is open.
    bool OpenClientOperation(uint32_t mode, const _BD_ADDR& target);
    // The end of a client operation that never started (no completion follows): its slot,
    // record and exported card go, and `hr` is the last error and the result.
    HRESULT EndUnstarted(HRESULT hr);
    // Whether the operation opened as `generation` is still open (its end did not run while a
    // chooser waited).
    bool StillOpen(uint32_t generation) const { return m_bClientOpen && m_nClientGeneration == generation; }
    // A card exported into the inbox for one use (a client push, a device's card request): its
    // one file is deleted when that use ends (Drop, or this record's end), while it is still
    // the file that was exported (same creation time), never a file that took its name later.
    class ExportedCard {
    public:
        ExportedCard() = default;
        ~ExportedCard() { Drop(); }
        ExportedCard(const ExportedCard&) = delete;
        ExportedCard& operator=(const ExportedCard&) = delete;
        // `name` is relative to the inbox unless it is a path; a previous card is dropped
        void Adopt(const std::wstring& name, const std::wstring& inbox);
        void Drop();
        // Another record takes the file over (its own previous card is dropped).
        void HandTo(ExportedCard& other);
        // The file stays where it is: its use goes on beyond this record.
        void Keep() { m_path.clear(); }

    private:
        std::wstring m_path;
        FILETIME m_created{};
    };
    // A link's end, on the owner thread: the running push's own loss takes its record.
    void OnLinkLoss();
    HRESULT StartPush(CDevice* device);
    // StartPush to the document's device of that address, a failure when it has gone.
    HRESULT StartPushToKnown(const _BD_ADDR& target);
    HRESULT PushPath(CDevice* device, const std::wstring& path);
    void GiveInboxAgain();
    void ArmRetryTimer();
    void StopRetryTimer();
    static void CALLBACK TimerCallback(HWND window, UINT message, UINT_PTR id, DWORD time);
    // S_OK imported, S_FALSE declined by the user, else the failure.
    HRESULT ImportCard(HMODULE module, HRESULT loaded, const std::wstring& name);

    GuiQueue m_queue;
    uintptr_t m_nProgressKey;
    uintptr_t m_nServerProgressKey;
    // SlotOf's answer for a side that holds no slot while none is free
    uint32_t m_dwSpareSlot = TRANS_NONE;
    // the name last pushed a second time; forgotten when its push completes
    std::wstring m_strRepushed;
    // the slot of a card exchange whose card is arriving
    uint32_t* m_pExchangeSlot = nullptr;
    // a client operation is open (its command entered, its end not yet run)
    bool m_bClientOpen = false;
    // the open client operation has made its object call (a push or an exchange): only then
    // is a client-side completion its own
    bool m_bClientCalled = false;
    // the open push's link was seen up (its progress came, or its device's link was up): only
    // then is a link loss its own, not another device's while it still pages
    bool m_bClientLinked = false;
    // the number of the client operation opened last (ClientOperation): a command that waited
    // in a chooser finds its own operation still open, not a later one
    uint32_t m_nClientGeneration = 0;
    // the open (or last) client operation's device
    _BD_ADDR m_clientTarget{};
    // the device of the client operation whose completion was posted last
    _BD_ADDR m_endedTarget{};
    bool m_bEndedTargetKnown = false;
    // the device whose incoming object was asked about last (zero: unknown): what it sends is
    // imported under its own word, and the user's "always" goes to it
    _BD_ADDR m_serverSender{};
    // the card file exported for the open client operation
    ExportedCard m_exportedCard;
    // the side whose completion Complete is handling (OP_SIDE_NONE outside it)
    int32_t m_nEndingSide = OP_SIDE_NONE;
    // the name the completion Complete is handling gave its stored object (empty: none)
    std::wstring m_strEndingName;
};
