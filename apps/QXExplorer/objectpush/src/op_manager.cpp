#include "objectpush/op_manager.h"

#include "atl/com_helpers.h"
#include "btcoreapi/app_debug.h"
#include "filetransfer/ft_manager.h"
#include "objectpush/op_profile.h"
#include "objectpush/op_provider.h"
#include "objectpush/op_types.h"
#include "qx_device.h"

#include <new>
#include <vector>

CQXPushObjectManager::CQXPushObjectManager(CQXPushObjectProfile* profile) : m_pOPProfile(profile)
{
    if (!m_pOPProfile)
        return;
    if (FAILED(CreateInstance()))
        return;
    m_pSink = new (std::nothrow) CQXPushObjectEventSink(this);
    Advise();
}

CQXPushObjectManager::~CQXPushObjectManager()
{
    if (m_pSink && m_spObjectPush)
        m_pSink->DispEventUnadvise(m_spObjectPush);
    if (m_pSink) {
        m_pSink->Detach();
        m_pSink->Release();
    }
    if (m_spObjectPush)
        m_spObjectPush->Release();
    delete m_pRemoteDev;
    delete m_pProvider;
}

void CQXPushObjectManager::Advise() { m_bInitialized = SUCCEEDED(AdviseOrDrop(m_spObjectPush, m_pSink)) ? 1 : 0; }

HRESULT CQXPushObjectManager::CreateInstance()
{
    if (m_spObjectPush) {
        m_spObjectPush->Release();
        m_spObjectPush = nullptr;
    }
    const HRESULT hr = CreateRunningObject(CLSID_ObjectPush, IID_IObjectPush, reinterpret_cast<void**>(&m_spObjectPush));
    if (FAILED(hr))
        m_spObjectPush = nullptr;
    return hr;
}

void CQXPushObjectManager::CreateObject()
{
    if (!m_pOPProfile || FAILED(CreateInstance()))
        return;
    // a sink never made (the object could not be made at construction) or deleted by a failed
    // advise is made again
    if (!m_pSink)
        m_pSink = new (std::nothrow) CQXPushObjectEventSink(this);
    Advise();
}

void CQXPushObjectManager::ReleaseObject()
{
    if (m_pSink && m_spObjectPush) {
        m_pSink->DispEventUnadvise(m_spObjectPush);
        m_spObjectPush->Release();
        m_spObjectPush = nullptr;
    }
    // the sink serves the object made again: nothing of this one's requests stays
    if (m_pSink)
        m_pSink->Reset();
}

HRESULT CQXPushObjectManager::GetPushObject(IObjectPush** object)
{
    if (!object || !m_pOPProfile)
        return E_POINTER;
    if (!m_spObjectPush)
        throw OpComError{E_POINTER};
    return m_spObjectPush->QueryInterface(IID_IObjectPush, reinterpret_cast<void**>(object));
}

HRESULT CQXPushObjectManager::AnswerFor(long request)
{
    return m_spObjectPush ? m_spObjectPush->AnswerFor(request) : E_POINTER;
}

HRESULT CQXPushObjectManager::GetActiveDevice(CQXPushObjectDevice** device)
{
    if (!device || !m_bInitialized)
        return E_POINTER;
    *device = m_pRemoteDev;
    return m_pRemoteDev ? S_OK : E_NOINTERFACE;
}

HRESULT CQXPushObjectManager::SetActiveDevice(CDevice* device)
{
    if (!m_bInitialized)
        return E_POINTER;
    if (m_pSink && m_pSink->m_pOutDevice == m_pRemoteDev)
        m_pSink->m_pOutDevice = nullptr;
    delete m_pRemoteDev;
    m_pRemoteDev = new (std::nothrow) CQXPushObjectDevice(device, this);
    return m_pRemoteDev ? S_OK : E_OUTOFMEMORY;
}

HRESULT CQXPushObjectManager::GetActiveProvider(CQXPushObjectProvider** provider)
{
    if (!provider || !m_bInitialized)
        return E_POINTER;
    *provider = m_pProvider;
    return m_pProvider ? S_OK : E_FAIL;
}

HRESULT CQXPushObjectManager::SetActiveProvider(CQXPushObjectProvider* provider)
{
    if (!m_bInitialized)
        return E_POINTER;
    if (m_pProvider && m_pProvider != provider)
        delete m_pProvider;
    m_pProvider = provider;
    return S_OK;
}

HRESULT CQXPushObjectManager::CancelWait()
{
    // the device's cancel is the client's: an incoming object is never ended by it
    if (m_pOPProfile)
        m_pOPProfile->Complete(OP_SIDE_CLIENT, OP_CODE_FAILED);
    return S_OK;
}

HRESULT CQXPushObjectManager::GetServerBDAddress(uint8_t* address)
{
    if (!m_pProvider || !address)
        return S_OK;
    try {
        IObjectPush* object = nullptr;
        HRESULT hr = GetPushObject(&object);
        if (FAILED(hr))
            return hr;
        SAFEARRAY* array = nullptr;
        hr = object->get_ServerAddress(&array);
        object->Release();
        return FAILED(hr) ? hr : TakeServerAddress(array, address);
    } catch (const OpComError& error) {
        return error.code;
    }
}

HRESULT CQXPushObjectManager::BDAddrToSafeArray(const uint8_t* address, SAFEARRAY** array)
{
    return CQXFTManager::BDAddrToSafeArray(address, array);
}

// A request the object refuses (still busy ending the last one, no object) started nothing: no
// completion is made up for it, and its caller ends it as a command that never started.
HRESULT CQXPushObjectDevice::Request(CQXOPFTFile* record, bool exchange)
{
    if (!exchange)
        m_bAbort = 0;
    m_strObjectName.clear();
    try {
        IObjectPush* object = nullptr;
        HRESULT hr = m_pManager->GetPushObject(&object);
        if (FAILED(hr))
            return hr;
        const std::wstring name = record ? record->GetName() : std::wstring();
        atl::Bstr bstr(name);
        SAFEARRAY* array = nullptr;
        uint8_t none[6] = {};
        hr = CQXPushObjectManager::BDAddrToSafeArray(m_pDevice ? m_pDevice->m_address.addr : none, &array);
        if (FAILED(hr)) {
            object->Release();
            return hr;
        }
        hr = exchange ? object->GetvCard(&array, bstr.Get()) : object->PutObject(&array, bstr.Get(), record ? record->m_bTempFile : 0);
        if (FAILED(SafeArrayDestroy(array)))
            AppDebugTrace(L"CQXPushObjectDevice: SafeArrayDestroy failed\n");
        if (SUCCEEDED(hr)) {
            m_strObjectName = name;
            m_bTransferring = 1;
        }
        object->Release();
        return hr;
    } catch (const OpComError&) {
        return E_FAIL;
    }
}

HRESULT CQXPushObjectDevice::PushFiles(CQXOPFTFile* record) { return Request(record, false); }

HRESULT CQXPushObjectDevice::ExchangeVCards(CQXOPFTFile* record) { return Request(record, true); }

HRESULT CQXPushObjectDevice::AbortTransfer()
{
    if (m_strObjectName.empty() || m_bAbort)
        return S_OK;
    m_bAbort = 1;
    try {
        IObjectPush* object = nullptr;
        HRESULT hr = m_pManager->GetPushObject(&object);
        if (FAILED(hr))
            return hr;
        atl::Bstr name(m_strObjectName);
        hr = object->AbortTransfer(name.Get());
        object->Release();
        if (FAILED(hr)) {
            AppDebugTrace(L"CQXPushObjectDevice::AbortTransfer %ls failed\n", m_strObjectName.c_str());
            m_pManager->CancelWait();
        }
        return hr;
    } catch (const OpComError&) {
        m_pManager->CancelWait();
        return E_FAIL;
    }
}
