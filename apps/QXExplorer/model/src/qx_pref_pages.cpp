#include "qx_pref_pages.h"

#include "qx_folders.h"

#include "btcoreapi/app_debug.h"

#ifdef _WIN32
#include "registered_messages.h"
#define QX_CHANGED_MSG(name) name
#else
#define QX_CHANGED_MSG(name) 0u
#endif

#include <string>

#ifdef _WIN32
IMPLEMENT_DYNAMIC(CPrefPage, CResizablePage)
#else
IMPLEMENT_DYNAMIC(CPrefPage, CObject)
#endif
IMPLEMENT_SERIAL(CPrefQuaxMgrSettings, CPrefPage, 0)
IMPLEMENT_SERIAL(CPrefLocalDevice, CPrefPage, 1)
IMPLEMENT_SERIAL(CPrefSecurity, CPrefPage, 0)
IMPLEMENT_SERIAL(CPrefProfileManager, CPrefPage, 0)
IMPLEMENT_SERIAL(CPrefFolders, CPrefPage, 0)
IMPLEMENT_SERIAL(CPrefObjectPush, CPrefPage, 0)
IMPLEMENT_SERIAL(CPrefHandsfree, CPrefPage, 0)
IMPLEMENT_SERIAL(CPrefBasicImaging, CPrefPage, 0)
IMPLEMENT_SERIAL(CPrefFaxServer, CPrefPage, 0)
IMPLEMENT_SERIAL(CPrefSync, CPrefPage, 0)
IMPLEMENT_SERIAL(CPrefAudio, CPrefPage, 0)
IMPLEMENT_SERIAL(CPrefPorts, CPrefPage, 0)
IMPLEMENT_SERIAL(CPrefNetworking, CPrefPage, 0)

DWORD g_dwPrinterServerEnabled = 0;
int g_nFaxRelayModemIndex = -1;
int g_nFaxRelayModemPorts[kFaxRelayModemSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int g_nFaxRelayModemCount = 0;

namespace {

MinorClassQuery g_minorClass = nullptr;
OutlookQuery g_outlook = nullptr;

// Integers and booleans are archived as 32-bit values.
template <class T> void Exchange32(CArchive& ar, T& value)
{
    if (ar.IsStoring()) {
        ar << DWORD(value);
    } else {
        DWORD v = 0;
        ar >> v;
        value = T(v);
    }
}

void ExchangeText(CArchive& ar, CString& text)
{
    if (ar.IsStoring())
        ar << text;
    else
        ar >> text;
}

// The longest name whose UTF-8 form fits the local name field (248 bytes), one character less.
CString ShortenLocalName(const CString& name)
{
    auto utf8Length = [](const CString& text) {
        size_t bytes = 0;
        for (int i = 0; i < text.GetLength(); ++i) {
            const unsigned c = unsigned(text[i]) & 0xFFFF;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.GetLength()) {
                bytes += 4;
                ++i;
            } else {
                bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
            }
        }
        return bytes;
    };
    // the prefix's length without its last character: a surrogate pair goes whole
    auto withoutLast = [&name](int count) {
        const bool pair = count >= 2 && (unsigned(name[count - 1]) & 0xFC00) == 0xDC00 &&
                          (unsigned(name[count - 2]) & 0xFC00) == 0xD800;
        return count - (pair ? 2 : 1);
    };
    if (utf8Length(name) + 1 <= 248)
        return name;
    int count = name.GetLength();
    while (count > 0 && utf8Length(name.Left(count)) > 248)
        count = withoutLast(count);
    return count > 0 ? name.Left(withoutLast(count)) : CString();
}

// The page's value becomes the sheet's copy's when the user changed it there.
template <class T> void TakeIfEdited(T& value, const T& atOpen, const T& edited)
{
    if (!(edited == atOpen))
        value = edited;
}

bool SameShares(const CTypedPtrArray<CPtrArray, _SHARE*>& a, const CTypedPtrArray<CPtrArray, _SHARE*>& b)
{
    if (a.GetSize() != b.GetSize())
        return false;
    for (INT_PTR i = 0; i < a.GetSize(); ++i) {
        const _SHARE& x = *a[i];
        const _SHARE& y = *b[i];
        if (x.bRead != y.bRead || x.bWrite != y.bWrite || x.bDelete != y.bDelete || x.bFolderRead != y.bFolderRead ||
            x.bFolderWrite != y.bFolderWrite || x.bFolderDelete != y.bFolderDelete || x.strName != y.strName ||
            x.strPath != y.strPath)
            return false;
    }
    return true;
}

} // namespace

void SetComputerMinorClassQuery(MinorClassQuery query) { g_minorClass = query; }
void SetOutlookInstalledQuery(OutlookQuery query) { g_outlook = query; }

CString DefaultExchangeFolder()
{
    CString folder;
    if (!QXDocumentsFolder(folder))
        return CString();
    while (!folder.IsEmpty() && folder[folder.GetLength() - 1] == kQXPathSeparator)
        folder = folder.Left(folder.GetLength() - 1);
    folder += kQXPathSeparator;
    folder += L"Bluetooth Exchange Folder";
    return folder;
}

// ---- general

CPrefQuaxMgrSettings::CPrefQuaxMgrSettings() : CPrefPage(107, QX_CHANGED_MSG(WM_SETTINGS_CHANGED_QUAXMGR)) {}

void CPrefQuaxMgrSettings::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        m_nMessageFlags = (m_bAppMessages ? 1u : 0u) | (m_bDiscoveryReminder ? 2u : 0u) |
                          (m_bConnectionReminder ? 4u : 0u) | (m_bPairingReminder ? 8u : 0u);
    Exchange32(ar, m_bAllowDiscovery);
    Exchange32(ar, m_bNamesAfterInquiry);
    Exchange32(ar, m_bInquiryOnStartup);
    Exchange32(ar, m_bPeriodicInquiry);
    Exchange32(ar, m_nInquiryMinutes);
    Exchange32(ar, m_nMessageFlags);
    Exchange32(ar, m_nDeviceFilter);
    if (ar.IsLoading()) {
        m_bAppMessages = (m_nMessageFlags & 1) != 0;
        m_bDiscoveryReminder = (m_nMessageFlags & 2) != 0;
        m_bConnectionReminder = (m_nMessageFlags & 4) != 0;
        m_bPairingReminder = (m_nMessageFlags & 8) != 0;
        m_bDiscoveryChanged = FALSE;
        m_bInquiryChanged = FALSE;
    }
}

void CPrefQuaxMgrSettings::TakeSheetEdits(const CPrefPage& atOpenPage, const CPrefPage& editedPage)
{
    const auto& atOpen = static_cast<const CPrefQuaxMgrSettings&>(atOpenPage);
    const auto& edited = static_cast<const CPrefQuaxMgrSettings&>(editedPage);
    TakeIfEdited(m_bAllowDiscovery, atOpen.m_bAllowDiscovery, edited.m_bAllowDiscovery);
    TakeIfEdited(m_bNamesAfterInquiry, atOpen.m_bNamesAfterInquiry, edited.m_bNamesAfterInquiry);
    TakeIfEdited(m_bInquiryOnStartup, atOpen.m_bInquiryOnStartup, edited.m_bInquiryOnStartup);
    TakeIfEdited(m_bPeriodicInquiry, atOpen.m_bPeriodicInquiry, edited.m_bPeriodicInquiry);
    TakeIfEdited(m_nInquiryMinutes, atOpen.m_nInquiryMinutes, edited.m_nInquiryMinutes);
    TakeIfEdited(m_bAppMessages, atOpen.m_bAppMessages, edited.m_bAppMessages);
    TakeIfEdited(m_bDiscoveryReminder, atOpen.m_bDiscoveryReminder, edited.m_bDiscoveryReminder);
    TakeIfEdited(m_bConnectionReminder, atOpen.m_bConnectionReminder, edited.m_bConnectionReminder);
    TakeIfEdited(m_bPairingReminder, atOpen.m_bPairingReminder, edited.m_bPairingReminder);
    TakeIfEdited(m_nDeviceFilter, atOpen.m_nDeviceFilter, edited.m_nDeviceFilter);
    m_bDiscoveryChanged = m_bDiscoveryChanged || edited.m_bDiscoveryChanged;
    m_bInquiryChanged = m_bInquiryChanged || edited.m_bInquiryChanged;
}

// ---- local device

CPrefLocalDevice::CPrefLocalDevice()
    : CPrefPage(108, QX_CHANGED_MSG(WM_SETTINGS_CHANGED_LOCALDEVICE)),
      m_nClassOfDevice(0x100 | (g_minorClass ? g_minorClass() : 0))
{
}

void CPrefLocalDevice::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        m_strName = ShortenLocalName(m_strName);
    ExchangeText(ar, m_strAddress);
    ExchangeText(ar, m_strName);
    Exchange32(ar, m_nClassOfDevice);
    Exchange32(ar, m_bInitialised);
}

void CPrefLocalDevice::ExchangeSheetValues(CArchive& ar)
{
    ExchangeText(ar, m_strAddress);
    ExchangeText(ar, m_strName);
    Exchange32(ar, m_nClassOfDevice);
}

void CPrefLocalDevice::TakeSheetEdits(const CPrefPage& atOpenPage, const CPrefPage& editedPage)
{
    const auto& atOpen = static_cast<const CPrefLocalDevice&>(atOpenPage);
    const auto& edited = static_cast<const CPrefLocalDevice&>(editedPage);
    TakeIfEdited(m_strName, atOpen.m_strName, edited.m_strName);
    TakeIfEdited(m_nClassOfDevice, atOpen.m_nClassOfDevice, edited.m_nClassOfDevice);
}

namespace {
// The class of device of each row of the device type list.
const UINT kDeviceTypeClasses[CPrefLocalDevice::kDeviceTypes] = {0x100, 0x104, 0x108, 0x10C, 0x110, 0x114, 0x118};
} // namespace

int CPrefLocalDevice::ClassOfDeviceToIndex() const
{
    for (int i = 0; i < kDeviceTypes; ++i)
        if (kDeviceTypeClasses[i] == (m_nClassOfDevice & 0x1FFC))
            return i;
    return 0;
}

UINT CPrefLocalDevice::IndexToClassOfDevice(int index) const
{
    return index >= 0 && index < kDeviceTypes ? kDeviceTypeClasses[index] : 0x100;
}

// ---- security

CPrefSecurity::CPrefSecurity() : CPrefPage(109, QX_CHANGED_MSG(WM_SETTINGS_CHANGED_SECURITY)) {}

void CPrefSecurity::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ExchangeText(ar, m_strMode);
        Exchange32(ar, m_bMitm);
        Exchange32(ar, m_bEncryption);
        return;
    }
    try {
        ExchangeText(ar, m_strMode);
        Exchange32(ar, m_bMitm);
        Exchange32(ar, m_bEncryption);
    } catch (CArchiveException* e) {
        e->Delete();
        AppDebugTraceA("%s ArchiveException Loading default security settings \n", "CPrefSecurity::Serialize");
        m_bMitm = TRUE;
        m_bEncryption = TRUE;
    }
}

void CPrefSecurity::TakeSheetEdits(const CPrefPage& atOpenPage, const CPrefPage& editedPage)
{
    const auto& atOpen = static_cast<const CPrefSecurity&>(atOpenPage);
    const auto& edited = static_cast<const CPrefSecurity&>(editedPage);
    TakeIfEdited(m_bMitm, atOpen.m_bMitm, edited.m_bMitm);
    TakeIfEdited(m_bEncryption, atOpen.m_bEncryption, edited.m_bEncryption);
}

// ---- profile manager

#ifdef _WIN32
CPrefProfileManager::CPrefProfileManager() : CPrefPage(284, 0), m_pTree(new CProfileTree(*this)) {}

CPrefProfileManager::~CPrefProfileManager()
{
    DestroyServices();
    delete m_pTree;
}
#else
CPrefProfileManager::CPrefProfileManager() : CPrefPage(284, 0) {}

CPrefProfileManager::~CPrefProfileManager() = default;
#endif

void CPrefProfileManager::Serialize(CArchive& ar)
{
    ExchangeText(ar, m_strText);
    Exchange32(ar, g_dwPrinterServerEnabled);
}

// ---- shared folders

CPrefFolders::CPrefFolders() : CPrefPage(111, QX_CHANGED_MSG(WM_SETTINGS_CHANGED_FOLDERS)) {}

CPrefFolders::~CPrefFolders()
{
    ClearShares(m_shares);
    ClearShares(m_savedShares);
}

void CPrefFolders::Serialize(CArchive& ar)
{
    Exchange32(ar, m_bAllowSend);
    if (ar.IsStoring()) {
        ar << DWORD(m_shares.GetSize());
        for (INT_PTR i = 0; i < m_shares.GetSize(); ++i) {
            const _SHARE* s = m_shares[i];
            ar << DWORD(s->bDelete) << DWORD(s->bRead) << DWORD(s->bWrite) << DWORD(s->bFolderDelete)
               << DWORD(s->bFolderRead) << DWORD(s->bFolderWrite) << s->strPath << s->strName;
        }
        return;
    }
    ClearShares(m_shares);
    DWORD count = 0;
    ar >> count;
    for (DWORD i = 0; i < count; ++i) {
        _SHARE* s = NewShare(m_shares);
        Exchange32(ar, s->bDelete);
        Exchange32(ar, s->bRead);
        Exchange32(ar, s->bWrite);
        Exchange32(ar, s->bFolderDelete);
        Exchange32(ar, s->bFolderRead);
        Exchange32(ar, s->bFolderWrite);
        ar >> s->strPath >> s->strName;
    }
}

void CPrefFolders::TakeSheetEdits(const CPrefPage& atOpenPage, const CPrefPage& editedPage)
{
    const auto& atOpen = static_cast<const CPrefFolders&>(atOpenPage);
    const auto& edited = static_cast<const CPrefFolders&>(editedPage);
    // what a refused change goes back to: the settings the program started with, until a
    // change is applied
    if (!m_bInForceKept)
        KeepInForce();
    TakeIfEdited(m_bAllowSend, atOpen.m_bAllowSend, edited.m_bAllowSend);
    if (!SameShares(edited.m_shares, atOpen.m_shares))
        CopyShares(m_shares, edited.m_shares);
}

void CPrefFolders::KeepInForce()
{
    CopyShares(m_savedShares, m_shares);
    m_bSavedAllowSend = m_bAllowSend;
    m_bInForceKept = TRUE;
}

void CPrefFolders::RevertSettings()
{
    CopyShares(m_shares, m_savedShares);
    m_bAllowSend = m_bSavedAllowSend;
}

void CPrefFolders::AddDefaultShare()
{
    const CString path = DefaultExchangeFolder();
    if (!QXEnsureFolder(path))
        return;
    _SHARE* s = NewShare(m_shares);
    s->bRead = s->bWrite = s->bDelete = s->bFolderRead = s->bFolderWrite = s->bFolderDelete = TRUE;
    s->strName = L"Bluetooth Exchange Folder";
    s->strPath = path;
    m_bAllowSend = TRUE;
}

_SHARE* CPrefFolders::NewShare(CTypedPtrArray<CPtrArray, _SHARE*>& list)
{
    _SHARE* s = new _SHARE{};
    list.Add(s);
    return s;
}

void CPrefFolders::RemoveShare(CTypedPtrArray<CPtrArray, _SHARE*>& list, _SHARE* share)
{
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        if (list[i] == share) {
            delete share;
            list.RemoveAt(i);
            return;
        }
}

void CPrefFolders::ClearShares(CTypedPtrArray<CPtrArray, _SHARE*>& list)
{
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        delete list[i];
    list.RemoveAll();
}

void CPrefFolders::CopyShares(CTypedPtrArray<CPtrArray, _SHARE*>& target, const CTypedPtrArray<CPtrArray, _SHARE*>& source)
{
    ClearShares(target);
    for (INT_PTR i = 0; i < source.GetSize(); ++i)
        if (source[i])
            target.Add(new _SHARE(*source[i]));
}

// ---- object push

CPrefObjectPush::CPrefObjectPush()
    : CPrefPage(112, QX_CHANGED_MSG(WM_SETTINGS_CHANGED_OBJECTPUSH)),
      m_bOutlookExpress(g_outlook && g_outlook() ? FALSE : TRUE),
      m_bOutlookContacts(g_outlook && g_outlook() ? TRUE : FALSE),
      m_strInbox(DefaultExchangeFolder())
{
    QXEnsureFolder(m_strInbox);
}

void CPrefObjectPush::Serialize(CArchive& ar)
{
    Exchange32(ar, m_bAllowObjects);
    Exchange32(ar, m_bPromptBeforeAccept);
    Exchange32(ar, m_bOutlookExpress);
    Exchange32(ar, m_bOutlookContacts);
    ExchangeText(ar, m_strInbox);
}

void CPrefObjectPush::TakeSheetEdits(const CPrefPage& atOpenPage, const CPrefPage& editedPage)
{
    const auto& atOpen = static_cast<const CPrefObjectPush&>(atOpenPage);
    const auto& edited = static_cast<const CPrefObjectPush&>(editedPage);
#ifdef _WIN32
    if (!m_bInForceKept)
        KeepInForce();
#endif
    TakeIfEdited(m_bAllowObjects, atOpen.m_bAllowObjects, edited.m_bAllowObjects);
    TakeIfEdited(m_bPromptBeforeAccept, atOpen.m_bPromptBeforeAccept, edited.m_bPromptBeforeAccept);
    TakeIfEdited(m_bOutlookExpress, atOpen.m_bOutlookExpress, edited.m_bOutlookExpress);
    TakeIfEdited(m_bOutlookContacts, atOpen.m_bOutlookContacts, edited.m_bOutlookContacts);
    TakeIfEdited(m_strInbox, atOpen.m_strInbox, edited.m_strInbox);
}

// ---- audio (hands-free)

CPrefHandsfree::CPrefHandsfree() : CPrefPage(113, QX_CHANGED_MSG(WM_SETTINGS_CHANGED_HANDSFREE)) {}

void CPrefHandsfree::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_strText << m_strVoipApp << static_cast<const CObject*>(m_pDefaultHeadset);
        Exchange32(ar, m_bStereoSwitch);
        Exchange32(ar, m_bStereoAsk);
        Exchange32(ar, m_bHandsfreeSwitch);
        Exchange32(ar, m_bHandsfreeAsk);
        return;
    }
    // A record that fails to read is reported; the fields it did not reach keep their values.
    ar.GetObjectSchema();
    try {
        ar >> m_strText >> m_strVoipApp;
        m_pDefaultHeadset = static_cast<CService*>(ar.ReadObject(RUNTIME_CLASS(CService)));
        Exchange32(ar, m_bStereoSwitch);
        Exchange32(ar, m_bStereoAsk);
        Exchange32(ar, m_bHandsfreeSwitch);
        Exchange32(ar, m_bHandsfreeAsk);
    } catch (CArchiveException* e) {
        e->ReportError();
        e->Delete();
    }
}

void CPrefHandsfree::ExchangeSheetValues(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_strText << (m_pDefaultHeadset ? m_pDefaultHeadset->m_strConnectionText[1] : m_strHeadsetText);
    else
        ar >> m_strText >> m_strHeadsetText;
    Exchange32(ar, m_bStereoSwitch);
    Exchange32(ar, m_bStereoAsk);
    Exchange32(ar, m_bHandsfreeSwitch);
    Exchange32(ar, m_bHandsfreeAsk);
}

void CPrefHandsfree::TakeSheetEdits(const CPrefPage& atOpenPage, const CPrefPage& editedPage)
{
    const auto& atOpen = static_cast<const CPrefHandsfree&>(atOpenPage);
    const auto& edited = static_cast<const CPrefHandsfree&>(editedPage);
    TakeIfEdited(m_bStereoSwitch, atOpen.m_bStereoSwitch, edited.m_bStereoSwitch);
    TakeIfEdited(m_bStereoAsk, atOpen.m_bStereoAsk, edited.m_bStereoAsk);
    TakeIfEdited(m_bHandsfreeSwitch, atOpen.m_bHandsfreeSwitch, edited.m_bHandsfreeSwitch);
    TakeIfEdited(m_bHandsfreeAsk, atOpen.m_bHandsfreeAsk, edited.m_bHandsfreeAsk);
}

// ---- basic imaging

CPrefBasicImaging::CPrefBasicImaging()
    : CPrefPage(356, QX_CHANGED_MSG(WM_SETTINGS_CHANGED_BIP)), m_strImageFolder(DefaultExchangeFolder())
{
    QXEnsureFolder(m_strImageFolder);
}

void CPrefBasicImaging::Serialize(CArchive& ar)
{
    Exchange32(ar, m_bAllowImages);
    ExchangeText(ar, m_strImageFolder);
}

void CPrefBasicImaging::TakeSheetEdits(const CPrefPage& atOpenPage, const CPrefPage& editedPage)
{
    const auto& atOpen = static_cast<const CPrefBasicImaging&>(atOpenPage);
    const auto& edited = static_cast<const CPrefBasicImaging&>(editedPage);
#ifdef _WIN32
    // a refused change goes back to the settings in force
    m_bSavedAllowImages = m_bAllowImages;
    m_strSavedImageFolder = m_strImageFolder;
#endif
    TakeIfEdited(m_bAllowImages, atOpen.m_bAllowImages, edited.m_bAllowImages);
    TakeIfEdited(m_strImageFolder, atOpen.m_strImageFolder, edited.m_strImageFolder);
}

// ---- fax server

CPrefFaxServer::CPrefFaxServer() : CPrefPage(364, QX_CHANGED_MSG(WM_SETTINGS_CHANGED_BIP))
{
#ifdef _WIN32
    FillModemPortTable();
#endif
}

void CPrefFaxServer::Serialize(CArchive& ar)
{
    Exchange32(ar, m_dwGroupNetwork);
    ExchangeText(ar, m_strText);
    Exchange32(ar, m_dwAccessPoint);
    Exchange32(ar, m_nModemIndex);
    if (ar.IsLoading())
        g_nFaxRelayModemIndex = m_nModemIndex;
}

// ---- synchronisation, audio, ports, networking

CPrefSync::CPrefSync() : CPrefPage(367, QX_CHANGED_MSG(WM_SETTINGS_CHANGED_SYNC)) {}

void CPrefSync::Serialize(CArchive& ar)
{
    for (DWORD& value : m_dwReserved)
        Exchange32(ar, value);
}

CPrefAudio::CPrefAudio() : CPrefPage(114, QX_CHANGED_MSG(WM_SETTINGS_CHANGED_AUDIO)) {}

void CPrefAudio::Serialize(CArchive& ar) { ExchangeText(ar, m_strText); }

CPrefPorts::CPrefPorts() : CPrefPage(110, QX_CHANGED_MSG(WM_SETTINGS_CHANGED_PORTS)) {}

void CPrefPorts::Serialize(CArchive& ar) { ExchangeText(ar, m_strText); }

CPrefNetworking::CPrefNetworking() : CPrefPage(357, QX_CHANGED_MSG(WM_SETTINGS_CHANGED_PAN)) {}

void CPrefNetworking::Serialize(CArchive& ar)
{
    Exchange32(ar, m_bAllowGroupNetwork);
    Exchange32(ar, m_bAllowAccessPoint);
}

void CPrefNetworking::TakeSheetEdits(const CPrefPage& atOpenPage, const CPrefPage& editedPage)
{
    const auto& atOpen = static_cast<const CPrefNetworking&>(atOpenPage);
    const auto& edited = static_cast<const CPrefNetworking&>(editedPage);
    TakeIfEdited(m_bAllowGroupNetwork, atOpen.m_bAllowGroupNetwork, edited.m_bAllowGroupNetwork);
    TakeIfEdited(m_bAllowAccessPoint, atOpen.m_bAllowAccessPoint, edited.m_bAllowAccessPoint);
}
