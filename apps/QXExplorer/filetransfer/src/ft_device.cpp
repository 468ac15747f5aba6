#include "filetransfer/ft_folder.h"

#include "btcoreapi/app_debug.h"
#include "btcoreapi/bt_me.h"
#include "filetransfer/ft_manager.h"
#include "qx_device.h"

#include <atomic>
#include <new>

namespace {

uint8_t StackLinkState(const uint8_t* address) { return BTME_GetRemDevState(reinterpret_cast<const _BD_ADDR*>(address)); }

std::atomic<LinkStateQuery> g_linkState{&StackLinkState};

constexpr uint8_t kLinkConnected = 3;

} // namespace

void SetLinkStateQuery(LinkStateQuery query) { g_linkState = query ? query : &StackLinkState; }

bool LinkIsUp(const uint8_t* address) { return address && g_linkState.load()(address) == kLinkConnected; }

CQXFTDevice::CQXFTDevice(CDevice* device, CService* service, CQXFTManager* manager)
    : m_pDevice(device), m_pService(service), m_pManager(manager)
{
}

CQXFTDevice::~CQXFTDevice()
{
    if (m_bOwnsRootFolder)
        delete m_pRootFolder;
    m_pRootFolder = nullptr;
    if (m_bConnected)
        Disconnect();
}

const uint8_t* CQXFTDevice::Address() const { return m_pDevice ? m_pDevice->m_address.addr : nullptr; }

BOOL CQXFTDevice::IsDeviceConnected(const uint8_t* address)
{
    m_bConnected = LinkIsUp(address) ? 1 : 0;
    return m_bConnected ? TRUE : FALSE;
}

HRESULT CQXFTDevice::ConnectAndBrowse()
{
    if (!m_pManager)
        return E_POINTER;
    if (m_pRootFolder) {
        if (m_bConnected) {
            m_pRootFolder->RemoveAll();
        } else {
            if (m_bOwnsRootFolder)
                delete m_pRootFolder;
            m_pRootFolder = nullptr;
        }
    }
    if (!m_pRootFolder) {
        int32_t date, time;
        CQXFTFile::NowStamp(date, time);
        m_pRootFolder = new (std::nothrow) CQXFTFileFolder(0x11, L"<root>", date, time, 0, m_pManager);
        if (!m_pRootFolder)
            return E_OUTOFMEMORY;
    }
    IBtFxClient* client = nullptr;
    HRESULT hr = m_pManager->GetFTClient(nullptr, &client);
    if (FAILED(hr))
        return hr;
    try {
        if (m_bConnected) {
            BSTR root = SysAllocString(L"");
            hr = client->SetCurrentFolder(root);
            SysFreeString(root);
        } else {
            SAFEARRAY* address = nullptr;
            hr = CQXFTManager::BDAddrToSafeArray(Address(), &address);
            if (SUCCEEDED(hr)) {
                // a new connection: until the client reports it made, a link's end is not its loss
                m_bConnectionMade = false;
                hr = client->Connect(&address);
                SafeArrayDestroy(address);
            }
        }
        if (SUCCEEDED(hr)) {
            m_pManager->SetBrowseTarget(m_pRootFolder);
            hr = E_PENDING;
        } else {
            m_pManager->CancelWait();
            if (m_bConnected && FAILED(client->Disconnect()))
                m_bConnected = 0;
        }
    } catch (...) {
        AppDebugTrace(L"CQXFTDevice::ConnectAndBrowse - CException caught\n");
        m_bConnected = 0;
        hr = E_FAIL;
    }
    client->Release();
    return hr;
}

HRESULT CQXFTDevice::Disconnect()
{
    if (!m_pManager)
        return E_POINTER;
    if (!m_bConnected)
        return S_OK;
    IBtFxClient* client = nullptr;
    HRESULT hr = m_pManager->GetFTClient(nullptr, &client);
    if (FAILED(hr))
        return hr;
    hr = client->Disconnect();
    client->Release();
    return hr;
}
