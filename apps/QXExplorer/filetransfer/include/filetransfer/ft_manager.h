#pragma once
// Binds the front end to the two file-transfer automation objects: owns them and their event
// sinks, keeps the current choices (active device, current remote folder, server provider)
// and hands the sinks' progress and completions to the profile.

#include "FtpObject_h.h"
#include "filetransfer/ft_event_sink.h"
#include "filetransfer/ft_folder.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

class CQXFTProfile;
class CQXFTDevice;
class CQXFTFileFolder;
class CQXFTProvider;
class CQXFTServerEventSink;
class CQXFTManager;

// The client object's events (source id 201). The sink runs on the thread that fires the
// events and hands each one to the profile's GUI thread in order; the handlers below run there.
class CQXFTClientEventSink : public CQXFTEventSink {
public:
    explicit CQXFTClientEventSink(CQXFTManager* manager);
    ~CQXFTClientEventSink() override;

    HRESULT OnFtpObjectProgressUpdate(BSTR name, long type, long done, long total);
    HRESULT OnFtpObjectComplete(BSTR name, long type, long status);
    HRESULT OnConnectionStatus(long status);

    long m_nTxType = -1;
    BSTR m_bstrFileName = nullptr;

protected:
    HRESULT OnEvent(DISPID id, VARIANT* args, UINT count) override;

private:
    HRESULT ReadListing(CQXFTFileFolder* folder);
    // On the GUI thread: whether an event numbered `connection` as it arrived belongs to the
    // connection the manager has now; one of a connection given up since is traced.
    bool IsOwnConnection(uint32_t connection) const;
};

class CQXFTManager {
public:
    explicit CQXFTManager(CQXFTProfile* profile);
    ~CQXFTManager();
    CQXFTManager(const CQXFTManager&) = delete;
    CQXFTManager& operator=(const CQXFTManager&) = delete;

    void CreateObjects();
    void ReleaseObjects();
    bool IsInitialized() const { return m_bInitialized != 0; }
    bool HasClient() const { return m_spFTClient != nullptr; }
    CQXFTProfile* Profile() const { return m_pFTProfile; }

    HRESULT GetFTClient(CQXFTFileFolder* target, IBtFxClient** client);
    HRESULT GetFTServer(IBtFxServer** server);
    static HRESULT BDAddrToSafeArray(const uint8_t* address, SAFEARRAY** array);
    HRESULT GetRemoteFolder(CQXFTFileFolder** folder);
    HRESULT SetRemoteFolder(CQXFTFileFolder* folder);
    // The folder a listing was asked for: its listing is read into that folder, never into the
    // one current when it arrives. Taking it forgets it; false when no browse was issued since.
    // `shownBefore`: the folder current when the browse was asked (null once freed), which a
    // refused SETPATH puts back, as the device stayed there.
    void SetBrowseTarget(CQXFTFileFolder* folder, CQXFTFileFolder* shownBefore = nullptr);
    bool TakeBrowseTarget(CQXFTFileFolder*& folder, CQXFTFileFolder** shownBefore = nullptr);
    // The device accepted a SETPATH of the browse issued: it has left the folder shown, and the
    // target's old entries go (on an Up, the folder shown among them); nothing without a browse.
    void BrowseTargetEntered();
    // Set when a refused browse put back the folder shown before it; taking it clears it.
    void MarkFolderPutBack() { m_bFolderPutBack = true; }
    bool TakeFolderPutBack();
    HRESULT GetActiveProvider(CQXFTProvider** provider);
    HRESULT SetActiveProvider(CQXFTProvider* provider);
    HRESULT GetActiveDevice(CQXFTDevice** device);
    HRESULT SetActiveDevice(CQXFTDevice* device);
    HRESULT GetLocalDevice(CQXFTDevice** device);
    // The window's number for the connection being made or made, set before the client is
    // asked to connect: each client event is numbered with it as it arrives (any thread), and
    // what the front end posts for the event carries that number.
    void SetConnection(uint32_t connection) { m_connection.store(connection); }
    uint32_t Connection() const { return m_connection.load(); }
    HRESULT SetProgressUpdateEvent(int32_t code, const wchar_t* name, long done, long total);
    HRESULT SetCompletedEvent(int32_t code, long status, int nWait);
    // The client's transfer (the remote folder's), or the server's: never the other side's.
    HRESULT AbortTransfer(const wchar_t* name, BOOL server);
    HRESULT CancelWait();
    HRESULT GetServerBDAddress(uint8_t* address);
    HRESULT PermissionResponse(int accept);
    // Any thread: the server object with a reference for the caller, null when there is none.
    IBtFxServer* HeldServer();

    // Without the profile's GUI thread (tests and the command-line host call the handlers directly).
    CQXFTClientEventSink* ClientSink() const { return m_pClientSink; }
    CQXFTServerEventSink* ServerSink() const { return m_pServerSink; }
    CQXFTProvider* ServerProvider() const { return m_pServerProvider; }

private:
    friend class CQXFTProvider;
    void Build();
    // Gives up both sinks; their late events find them detached.
    void DropSinks();

    CQXFTProfile* m_pFTProfile;
    CQXFTDevice* m_pActiveDevice = nullptr;
    CQXFTFolderRef m_pRemoteFolder;
    CQXFTFolderRef m_browseTarget;  // null once freed (a parent listed again)
    CQXFTFolderRef m_browseShownBefore;
    bool m_bBrowseIssued = false;
    bool m_bFolderPutBack = false;
    CQXFTDevice* m_pLocalDevice = nullptr;
    std::atomic<uint32_t> m_connection{0};
    CQXFTProvider* m_pActiveProvider = nullptr;
    CQXFTProvider* m_pServerProvider = nullptr;
    IBtFxClient* m_spFTClient = nullptr;
    IBtFxServer* m_spFTServer = nullptr;
    // guards m_spFTServer, which the server sink's thread reads
    std::mutex m_objectLock;
    CQXFTClientEventSink* m_pClientSink = nullptr;
    CQXFTServerEventSink* m_pServerSink = nullptr;
    int32_t m_bInitialized = 0;
};

// A device address read from a service object's ServerAddress: `array` is destroyed, and only
// its six bytes are copied to `address` (another length gives E_UNEXPECTED).
HRESULT TakeServerAddress(SAFEARRAY* array, uint8_t* address);

// Creates an automation object the way the front end does: IUnknown in every context, run,
// then asked for `iid`.
HRESULT CreateRunningObject(REFCLSID clsid, REFIID iid, void** object);

// Any thread, on a held server (which may be null): its connected device's address (zero when
// unknown), and a refusal of its pending request.
void ReadServerAddress(IBtFxServer* server, uint8_t* address);
void RefuseServerRequest(IBtFxServer* server);

// Advises `sink` (which may be null) on the running `object`. When that cannot be done the
// object is released and the owner's reference to the sink given up, both left null; the sink
// is detached first, as events it handed over earlier may still be queued.
template <class Object, class Sink> HRESULT AdviseOrDrop(Object*& object, Sink*& sink)
{
    const HRESULT hr = sink ? sink->DispEventAdvise(object) : E_POINTER;
    if (SUCCEEDED(hr))
        return hr;
    object->Release();
    object = nullptr;
    if (sink) {
        sink->Detach();
        sink->Release();
    }
    sink = nullptr;
    return hr;
}
