#include "qx_document_model.h"

#include "btcoreapi/app_debug.h"
#include "qx_link_state.h"

#include <algorithm>
#include <set>

namespace {

IQXLinkState* g_linkState = nullptr;

using Guard = std::lock_guard<std::recursive_mutex>;

std::mutex g_holderLock;
std::vector<IQXModelHolder*> g_holders;

// A copy of the registry: holders are called with no lock held.
std::vector<IQXModelHolder*> Holders()
{
    std::lock_guard<std::mutex> guard(g_holderLock);
    return g_holders;
}

} // namespace

void AddModelHolder(IQXModelHolder* holder)
{
    std::lock_guard<std::mutex> guard(g_holderLock);
    if (holder && std::find(g_holders.begin(), g_holders.end(), holder) == g_holders.end())
        g_holders.push_back(holder);
}

void RemoveModelHolder(IQXModelHolder* holder)
{
    std::lock_guard<std::mutex> guard(g_holderLock);
    g_holders.erase(std::remove(g_holders.begin(), g_holders.end(), holder), g_holders.end());
}

void SetLinkState(IQXLinkState* state) { g_linkState = state; }
IQXLinkState* GetLinkState() { return g_linkState; }

CQXDocumentModel::CQXDocumentModel() { m_devices.InitHashTable(10); }

CQXDocumentModel::~CQXDocumentModel()
{
    AppDebugTraceA("Settings Count( %d )", int(m_pages.GetSize()));
    AppDebugTraceA("Device Count( %d )", int(m_devices.GetCount()));
    DeleteModelContents();
}

void CQXDocumentModel::ReportArchiveError(CException*) { AppDebugTraceA("qxarchive: archive error\n"); }

BOOL CQXDocumentModel::AddDevice(CDevice* device)
{
    if (!device)
        return FALSE;
    {
        Guard guard(m_lock);
        CDevice* existing = nullptr;
        if (m_devices.Lookup(device->m_strAddress, existing))
            return FALSE;
        m_devices.SetAt(device->m_strAddress, device);
        AppDebugTraceA("%s(Line %d) Device Added \n", "CQXExplorerDoc::AddDevice", __LINE__);
    }
    // The views are told after the unlock: they take the stack's locks, whose callback thread
    // looks devices up under this one.
    SendHint(HINT_DEVICE_ADDED, device);
    return TRUE;
}

BOOL CQXDocumentModel::RemoveDevice(CDevice* device)
{
    if (!device)
        return FALSE;
    if (!ContainsDevice(device))
        return TRUE; // left already: its holders were told then
    AppDebugTraceA("%s(Line %d) Selecting a Folder \n", "CQXExplorerDoc::RemoveDevice", __LINE__);
    SendHint(HINT_DEVICE_REMOVING, device);
    // a view told of the removal may itself have removed it meanwhile: it leaves once
    if (!UnlinkDevice(device))
        return TRUE;
    for (IQXModelHolder* holder : Holders())
        holder->OnDeviceRemoved(device);
    // a page still running for it ends now: its answer must not bring the device back
    device->WithdrawLinkHandler();
    ScheduleRelease();
    return TRUE;
}

bool CQXDocumentModel::UnlinkDevice(CDevice* device)
{
    Guard guard(m_lock);
    // by the entry that holds it: its key is its address text, but the device is what counts
    for (POSITION pos = m_devices.GetStartPosition(); pos;) {
        CString key;
        CDevice* value = nullptr;
        m_devices.GetNextAssoc(pos, key, value);
        if (value != device)
            continue;
        m_devices.RemoveKey(key);
        for (POSITION s = device->m_services.GetHeadPosition(); s;)
            ForgetDefaultHeadset(device->m_services.GetNext(s));
        if (m_pSelectedDevice == device)
            m_pSelectedDevice = nullptr;
        m_removedDevices.push_back(device);
        return true;
    }
    return false;
}

BOOL CQXDocumentModel::RemoveService(CDevice* device, CService* service)
{
    if (!device || !service)
        return FALSE;
    {
        Guard guard(m_lock);
        const POSITION at = device->m_services.Find(service);
        if (!at)
            return FALSE;
        device->m_services.RemoveAt(at);
        service->m_bAdopted = false;
        ForgetDefaultHeadset(service);
        m_removedServices.push_back(service);
    }
    for (IQXModelHolder* holder : Holders())
        holder->OnServiceRemoved(service);
    ScheduleRelease();
    return TRUE;
}

// The audio page must not keep a default headset that leaves.
void CQXDocumentModel::ForgetDefaultHeadset(const CService* service)
{
    for (INT_PTR i = 0; i < m_pages.GetSize(); ++i)
        if (auto* page = DYNAMIC_DOWNCAST(CPrefHandsfree, m_pages[i]))
            if (page->m_pDefaultHeadset == service)
                page->m_pDefaultHeadset = nullptr;
}

bool CQXDocumentModel::HasRemoved()
{
    Guard guard(m_lock);
    return !m_removedDevices.empty() || !m_removedServices.empty();
}

void CQXDocumentModel::ReleaseRemoved()
{
    std::vector<CDevice*> devices;
    std::vector<CService*> services;
    {
        Guard guard(m_lock);
        devices.swap(m_removedDevices);
        services.swap(m_removedServices);
    }
    for (CService* service : services)
        delete service;
    for (CDevice* device : devices)
        delete device;
}

void CQXDocumentModel::SelectDevice(CDevice* device)
{
    m_pSelectedDevice = device;
    NotifySelectionChanged(1, LPARAM(device));
    if (device && device->m_nState != DEVICESTATE_IDLE)
        SendHint(HINT_DEVICE_SELECTED, device);
}

void CQXDocumentModel::SelectFolder(DWORD value)
{
    m_dwSelectedFolder = value;
    // a folder or the root holds no device: the device commands have none to act on
    m_pSelectedDevice = nullptr;
    NotifySelectionChanged(0, LPARAM(value));
    SendHint(HINT_FOLDER_SELECTED, nullptr);
}

CDevice* CQXDocumentModel::GetDevice(const _BD_ADDR& address)
{
    const CString text = AddressText(address);
    AppDebugTraceA("GetDevice Addr is %ls\n", std::wstring(text.GetString()).c_str());
    return FindDeviceByText(text);
}

CDevice* CQXDocumentModel::FindDevice(const _BD_ADDR& address) { return FindDeviceByText(AddressText(address)); }

CDevice* CQXDocumentModel::FindDeviceByText(const CString& addressText)
{
    Guard guard(m_lock);
    CDevice* device = nullptr;
    return m_devices.Lookup(addressText, device) ? device : nullptr;
}

CService* CQXDocumentModel::FindService(const _BD_ADDR& address, WORD serviceClass, const CString& name)
{
    Guard guard(m_lock);
    CDevice* device = FindDevice(address);
    return device ? device->FindService(serviceClass, name) : nullptr;
}

BOOL CQXDocumentModel::ContainsDevice(const CDevice* device)
{
    Guard guard(m_lock);
    for (POSITION pos = m_devices.GetStartPosition(); pos;) {
        CString key;
        CDevice* value = nullptr;
        m_devices.GetNextAssoc(pos, key, value);
        if (value == device)
            return TRUE;
    }
    return FALSE;
}

std::vector<_BD_ADDR> CQXDocumentModel::DeviceAddresses()
{
    Guard guard(m_lock);
    std::vector<_BD_ADDR> addresses;
    for (POSITION pos = m_devices.GetStartPosition(); pos;) {
        CString key;
        CDevice* device = nullptr;
        m_devices.GetNextAssoc(pos, key, device);
        if (device)
            addresses.push_back(device->m_address);
    }
    return addresses;
}

POSITION CQXDocumentModel::GetNextDevice(POSITION& position, CDevice*& device, CString& key)
{
    Guard guard(m_lock);
    device = nullptr;
    if (!position) {
        position = m_devices.GetStartPosition();
        if (!position)
            return nullptr;
    }
    while (position) {
        m_devices.GetNextAssoc(position, key, device);
        if (device)
            break;
    }
    return position;
}

BOOL CQXDocumentModel::UpdateService(const _BD_ADDR& address, CService* newService)
{
    CDevice* device = FindDevice(address);
    if (!device || !newService)
        return FALSE;
    CService* existing = device->FindService(newService->m_wServiceClass, newService->m_strName);
    // a service of a known class under a new name renames the one the device has: that one
    // stays, and the new one is left to the caller
    bool appended = false;
    if (!existing) {
        Guard guard(m_lock);
        existing = device->MergeTarget(*newService);
        appended = device->AddService(newService) != FALSE;
    }
    CService* service = appended ? newService : existing;
    if (!service)
        return FALSE;

    if (IQXLinkState* links = g_linkState) {
        const WORD cls = service->m_wServiceClass;
        const bool matched = links->ServerPeerMatches(cls, address);
        auto audioUp = [](int state) { return state == 5 || state == 6; };
        switch (ServiceClassToProfileType(service)) {
        case 0:
            if (links->IsInstanceConnected(*service))
                service->m_bConnected = 1;
            break;
        case 4:
        case 5:
        case 8:
            if (matched && links->IsInstanceConnected(*service))
                service->m_bConnected = 1;
            break;
        case 12:
            if (matched && audioUp(links->HandsfreeUnitState()))
                service->m_bConnected = 1;
            break;
        case 13:
            if (cls == 0x111E) {
                if (matched && audioUp(links->HandsfreeGatewayState()))
                    service->m_bConnected = 1;
            } else if (cls == 0x1108 && matched && audioUp(links->HeadsetGatewayState())) {
                service->m_bConnected = 1;
            }
            break;
        default:
            break;
        }
    }

    if (appended)
        SendHint(HINT_SERVICE_ADDED, newService);
    SendHint(HINT_SERVICE_CHANGED, service);
    return appended ? TRUE : FALSE;
}

void CQXDocumentModel::MarkAllDevicesDisconnected()
{
    Guard guard(m_lock);
    for (POSITION pos = m_devices.GetStartPosition(); pos;) {
        CString key;
        CDevice* device = nullptr;
        m_devices.GetNextAssoc(pos, key, device);
        if (!device)
            continue;
        if (device->m_nState != DEVICESTATE_INRANGE)
            device->m_nState = DEVICESTATE_DISCONNECTED;
        // no link outlives the adapter: a device left marked connected could not be deleted,
        // refused a disconnect and told the shell "connected" until its next link
        device->m_dwFlags &= ~DWORD(DEVFLAG_CONNECTED);
        for (POSITION s = device->m_services.GetHeadPosition(); s;)
            device->m_services.GetNext(s)->m_bConnected = 0;
    }
}

void CQXDocumentModel::SetDeviceFilter(int mode)
{
    if (QXSettings().SetDeviceFilter(mode))
        SendHint(HINT_FILTER_CHANGED, nullptr);
}

void CQXDocumentModel::CreateDefaultSettingsPages()
{
    Guard guard(m_lock);
    m_pages.Add(new CPrefQuaxMgrSettings);
    m_pages.Add(new CPrefLocalDevice);
    m_pages.Add(new CPrefSecurity);
    m_pages.Add(new CPrefProfileManager);
    if (SettingsPageIndex(SETTINGS_FOLDERS) >= 0) {
        auto* folders = new CPrefFolders;
        m_pages.Add(folders);
        folders->AddDefaultShare();
    }
    if (SettingsPageIndex(SETTINGS_OBJECT_PUSH) >= 0)
        m_pages.Add(new CPrefObjectPush);
    if (SettingsPageIndex(SETTINGS_AUDIO) >= 0)
        m_pages.Add(new CPrefHandsfree);
    if (SettingsPageIndex(SETTINGS_IMAGING) >= 0)
        m_pages.Add(new CPrefBasicImaging);
    if (SettingsPageIndex(SETTINGS_FAX) >= 0)
        m_pages.Add(new CPrefFaxServer);
    if (SettingsPageIndex(SETTINGS_SYNC) >= 0)
        m_pages.Add(new CPrefSync);
    QXSettings().SetPages(&m_pages);
}

void CQXDocumentModel::DeletePages()
{
    if (QXSettings().GetPages() == &m_pages)
        QXSettings().SetPages(nullptr);
    for (INT_PTR i = 0; i < m_pages.GetSize(); ++i)
        delete m_pages[i];
    m_pages.RemoveAll();
}

void CQXDocumentModel::DeleteModelContents()
{
    // every device leaves as a removal does, so that no holder keeps one; all is freed at once
    // here, as the contents go with the document (its end, or a new archive read)
    std::vector<CDevice*> held;
    {
        Guard guard(m_lock);
        for (POSITION pos = m_devices.GetStartPosition(); pos;) {
            CString key;
            CDevice* device = nullptr;
            m_devices.GetNextAssoc(pos, key, device);
            held.push_back(device);
        }
    }
    for (CDevice* device : held)
        if (device && UnlinkDevice(device)) {
            for (IQXModelHolder* holder : Holders())
                holder->OnDeviceRemoved(device);
            device->WithdrawLinkHandler();
        }
    std::vector<CDevice*> devices;
    {
        Guard guard(m_lock);
        DeletePages();
        for (POSITION pos = m_devices.GetStartPosition(); pos;) {
            CString key;
            CDevice* device = nullptr;
            m_devices.GetNextAssoc(pos, key, device);
            devices.push_back(device);
        }
        m_devices.RemoveAll();
        m_pSelectedDevice = nullptr;
    }
    // freed outside the lock: a device's release waits out a stack callback, which may look
    // devices up under it
    for (CDevice* device : devices)
        delete device;
    ReleaseRemoved();
}

// The map's entries as the framework's string-to-object map writes them. A device met twice
// (under two keys) or a key met twice is an archive error: every object has one owner.
void CQXDocumentModel::ReadDeviceMap(CArchive& ar)
{
    const DWORD_PTR count = ar.ReadCount();
    for (DWORD_PTR i = 0; i < count; ++i) {
        CString key;
        ar >> key;
        CDevice* device = nullptr;
        ar >> device;
        if (!device)
            continue;
        if (ContainsDevice(device))
            AfxThrowArchiveException(CArchiveException::badIndex);
        // The map is looked up by the text of the device's address: an entry under any other
        // key (or a device whose address text says otherwise) is filed under its address.
        const CString text = AddressText(device->m_address);
        if (key != text || device->m_strAddress != text) {
            AppDebugTraceA("qxarchive: device re-keyed to its address %ls\n", std::wstring(text.GetString()).c_str());
            if (device->m_strDisplayName == device->m_strAddress)
                device->m_strDisplayName = text;
            device->m_strAddress = text;
            key = text;
        }
        CDevice* previous = nullptr;
        if (m_devices.Lookup(key, previous)) {
            delete device;
            AfxThrowArchiveException(CArchiveException::badIndex);
        }
        m_devices.SetAt(key, device);
    }
}

void CQXDocumentModel::ReadPages(CArchive& ar)
{
    const DWORD_PTR count = ar.ReadCount();
    for (DWORD_PTR i = 0; i < count; ++i) {
        CObject* page = ar.ReadObject(RUNTIME_CLASS(CPrefPage));
        if (!page)
            continue;
        for (INT_PTR k = 0; k < m_pages.GetSize(); ++k)
            if (m_pages[k] == page)
                AfxThrowArchiveException(CArchiveException::badIndex);
        m_pages.Add(static_cast<CPrefPage*>(page));
    }
}

bool CQXDocumentModel::PagesMatchOfferedServices() const
{
    const auto expected = ExpectedPageClasses();
    if (INT_PTR(expected.size()) != m_pages.GetSize())
        return false;
    for (size_t i = 0; i < expected.size(); ++i)
        if (!m_pages[i] || m_pages[i]->GetRuntimeClass() != expected[i])
            return false;
    return true;
}

// A default headset read from the archive must be a service of a device in the map; any other
// object read for it (one the archive held only there) is freed, once.
void CQXDocumentModel::ReleaseForeignHeadsets()
{
    std::set<CService*> known;
    for (POSITION pos = m_devices.GetStartPosition(); pos;) {
        CString key;
        CDevice* device = nullptr;
        m_devices.GetNextAssoc(pos, key, device);
        for (POSITION s = device->m_services.GetHeadPosition(); s;)
            known.insert(device->m_services.GetNext(s));
    }
    std::set<CService*> foreign;
    for (INT_PTR i = 0; i < m_pages.GetSize(); ++i)
        if (auto* page = DYNAMIC_DOWNCAST(CPrefHandsfree, m_pages[i]))
            if (page->m_pDefaultHeadset && !known.count(page->m_pDefaultHeadset)) {
                foreign.insert(page->m_pDefaultHeadset);
                page->m_pDefaultHeadset = nullptr;
            }
    for (CService* service : foreign)
        delete service;
}

bool CQXDocumentModel::SerializeModel(CArchive& ar)
{
    AppDebugTraceA(ar.IsStoring() ? "Storing" : "Loading");
    Guard guard(m_lock);
    bool mapRead = true;
    try {
        if (ar.IsStoring()) {
            ar.WriteCount(m_devices.GetCount());
            for (POSITION pos = m_devices.GetStartPosition(); pos;) {
                CString key;
                CDevice* device = nullptr;
                m_devices.GetNextAssoc(pos, key, device);
                ar << key << static_cast<const CObject*>(device);
            }
        } else {
            ReadDeviceMap(ar);
        }
    } catch (CArchiveException* e) {
        ReportArchiveError(e);
        e->Delete();
        mapRead = false;
    }
    if (!mapRead && ar.IsLoading()) {
        // What follows a broken map is no page record (and may refer to objects the failed read
        // has freed): the settings are the defaults.
        DeletePages();
        CreateDefaultSettingsPages();
        return false;
    }
    try {
        if (ar.IsLoading()) {
            AppDebugTraceA("Settings Pre Load: Page Count(%d)", int(m_pages.GetSize()));
            ReadPages(ar);
            AppDebugTraceA("Settings Post Load: Page Count(%d)", int(m_pages.GetSize()));
            ReleaseForeignHeadsets();
            // Stored pages are kept when they are the set the offered services give; any other
            // set (an installation that now offers other services) is replaced by defaults.
            if (!PagesMatchOfferedServices()) {
                DeletePages();
                CreateDefaultSettingsPages();
            }
            QXSettings().SetPages(&m_pages);
        } else {
            ar.WriteCount(m_pages.GetSize());
            for (INT_PTR i = 0; i < m_pages.GetSize(); ++i)
                ar << static_cast<const CObject*>(m_pages[i]);
        }
        ar.Flush();
    } catch (CArchiveException* e) {
        ReportArchiveError(e);
        e->Delete();
        // A failed write keeps the settings in use; a failed read replaces what it read.
        if (ar.IsLoading()) {
            ReleaseForeignHeadsets();
            DeletePages();
            CreateDefaultSettingsPages();
        }
        return false;
    }
    return mapRead;
}
