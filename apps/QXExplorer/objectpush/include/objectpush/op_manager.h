#pragma once
// Binds the object-push front end to the PushObject automation object: the manager owns the
// object and its event sink and keeps the active device (client side) and the active
// provider (server side); the device starts client requests; the sink hands the object's
// three events to the profile.

#include "PushObject_h.h"
#include "atl/disp_event_sink.h"
#include "filetransfer/op_ft_file.h"

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

class CDevice;
class CQXPushObjectProfile;
class CQXPushObjectProvider;
class CQXPushObjectManager;

class CQXPushObjectDevice {
public:
    CQXPushObjectDevice(CDevice* device, CQXPushObjectManager* manager) : m_pDevice(device), m_pManager(manager) {}

    HRESULT PushFiles(CQXOPFTFile* record);
    HRESULT ExchangeVCards(CQXOPFTFile* record);
    HRESULT AbortTransfer();

    CDevice* m_pDevice;
    CQXPushObjectManager* m_pManager;
    int32_t m_bTransferring = 0;
    int32_t m_bAbort = 0;
    std::wstring m_strObjectName;

private:
    HRESULT Request(CQXOPFTFile* record, bool exchange);
};

// The object's events (source 203), fired on whatever thread the object uses. Each event is
// handed to the profile's owner thread in order; the handlers below run there. A completion
// and a progress report say which of the object's engines they come from (its inbox server:
// the server side, else the client side) and a completion whether it failed: the sink takes
// the side and the outcome from the object, never from the name. The sink is counted: the
// manager detaches it and releases its reference; a fire or a handed-over event still
// holding it keeps it until done.
class CQXPushObjectEventSink : public atl::DispEventSink {
public:
    explicit CQXPushObjectEventSink(CQXPushObjectManager* manager);
    ~CQXPushObjectEventSink() override;

    // `request`: the number the object gave the request, passed back with the answer (0: the
    // request that waits)
    HRESULT OnObjReceiveRequest(const std::wstring& name, long request = 0);
    // `side`: OP_SIDE_CLIENT or OP_SIDE_SERVER, as the object told it
    HRESULT OnObjectTransferComplete(const std::wstring& name, int32_t side, bool failed);
    HRESULT OnObjectTransferProgressUpdate(const std::wstring& name, long done, long total, int32_t side);
    // The object is let go: what its requests left here goes (the sink serves the next object).
    void Reset();

    // Its manager going: events that come later, or wait on the owner thread, do nothing.
    void Detach();

    CQXPushObjectManager* m_pManager;
    CQXPushObjectDevice* m_pOutDevice = nullptr;
    std::wstring m_bstrInName;
    std::wstring m_bstrOutName;

protected:
    HRESULT OnEvent(DISPID id, VARIANT* args, UINT count) override;

private:
    void TakeRequestedCardName(const std::wstring& name);

    std::mutex m_managerLock; // m_pManager as the firing threads read it
};

class CQXPushObjectManager {
public:
    explicit CQXPushObjectManager(CQXPushObjectProfile* profile);
    ~CQXPushObjectManager();
    CQXPushObjectManager(const CQXPushObjectManager&) = delete;
    CQXPushObjectManager& operator=(const CQXPushObjectManager&) = delete;

    HRESULT CreateInstance();
    void CreateObject();
    void ReleaseObject();

    // Raises ComError(E_POINTER) when there is no object (the device and provider catch it).
    HRESULT GetPushObject(IObjectPush** object);
    HRESULT GetActiveDevice(CQXPushObjectDevice** device);
    HRESULT SetActiveDevice(CDevice* device);
    HRESULT GetActiveProvider(CQXPushObjectProvider** provider);
    HRESULT SetActiveProvider(CQXPushObjectProvider* provider);
    HRESULT CancelWait();
    // The next answer to an incoming request (GetObject) is for request `request` only.
    HRESULT AnswerFor(long request);
    HRESULT GetServerBDAddress(uint8_t* address);
    static HRESULT BDAddrToSafeArray(const uint8_t* address, SAFEARRAY** array);

    bool IsInitialized() const { return m_bInitialized != 0; }
    CQXPushObjectProfile* Profile() const { return m_pOPProfile; }
    CQXPushObjectEventSink* Sink() const { return m_pSink; }
    bool HasDevice() const { return m_pRemoteDev != nullptr; }
    bool HasProvider() const { return m_pProvider != nullptr; }

private:
    void Advise();

    CQXPushObjectProfile* m_pOPProfile;
    CQXPushObjectDevice* m_pRemoteDev = nullptr;
    CQXPushObjectProvider* m_pProvider = nullptr;
    IObjectPush* m_spObjectPush = nullptr;
    CQXPushObjectEventSink* m_pSink = nullptr;
    int32_t m_bInitialized = 0;
};

// A COM error raised inside the front end's calls on the object.
struct OpComError {
    HRESULT code;
};
