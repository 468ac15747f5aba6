// The profile manager page: the stack's service instances as a tree, grouped by profile role,
// with a context menu that enables or disables a service, rescans, or shows its properties.
#include "qx_pref_pages.h"

#include "btcoreapi/app_debug.h"
#include "btcoreapi/bt_util.h"
#include "pref_page_ids.h"
#include "pref_page_support.h"
#include "qx_pref_page_host.h"
#include "qx_service_maps.h"
#include "qx_service_tables.h"
#include "qx_settings.h"
#include "service_toggle.h"

#include <cstring>
#include <initializer_list>

namespace {

enum : uint32_t { kRootType = 23, kStateConnected = 10 };

// The categories in tree order after the root: a type's category is shown when one of its
// classes is offered by the local server, or usable as a client.
struct Category {
    uint32_t type;
    bool client;
    std::initializer_list<WORD> classes;
};
const Category kCategories[] = {
    {0, true, {0x1124}},   {1, false, {0x1101}}, {2, true, {0x1101}},          {15, false, {0x1111}},
    {16, true, {0x1111}},  {3, true, {0x1103}},  {5, false, {0x110B}},         {4, false, {0x110A}},
    {12, false, {0x111F, 0x1112}}, {13, false, {0x111E}}, {6, false, {0x110C}}, {22, false, {0x110E}},
    {8, false, {0x1115}},  {14, false, {0x1126}}, {11, true, {0x1126}},
};

const struct {
    WORD key;
    UINT text;
} kLabels[] = {
    {0xFFFF, IDS_PM_ROOT},          {0x1124, IDS_PM_HID},         {0x1200, IDS_PM_SERIAL_SERVERS},
    {0x11FF, IDS_PM_SERIAL_CLIENTS}, {0x1210, IDS_PM_FAX_SERVERS}, {0x120F, IDS_PM_FAX_CLIENTS},
    {0x1103, IDS_PM_DIALUP},        {0x110A, IDS_PM_STEREO_GATEWAYS}, {0x110B, IDS_PM_STEREO_DEVICES},
    {0x111F, IDS_PM_SCO_AUDIO},     {0x111E, IDS_PM_SCO_AUDIO},   {0x110C, IDS_PM_AVRCP},
    {0x110E, IDS_PM_AVRCP},         {0x1115, IDS_PM_PAN},         {0x1225, IDS_PM_HCRP_SERVERS},
    {0x1224, IDS_PM_HCRP_CLIENTS},  {0x1108, IDS_PM_SCO_AUDIO},
};

// The fixed label of a service type; 0 for a type named by its resource.
UINT FixedServiceLabel(uint32_t type)
{
    switch (type) {
    case 0: return IDS_PM_LABEL_HID;
    case 4: return IDS_PM_LABEL_A2DP_SOURCE;
    case 5: return IDS_PM_LABEL_A2DP_SINK;
    case 6: case 22: return IDS_PM_LABEL_AVRCP;
    case 8: case 9: case 10: return IDS_PM_LABEL_PAN;
    case 11: case 14: return IDS_PM_LABEL_HCRP;
    case 12: return IDS_PM_LABEL_HANDSFREE;
    case 13: return IDS_PM_LABEL_AUDIO_GATEWAY;
    default: return 0;
    }
}

WORD TypeKey(uint32_t type) { return WORD(ProfileTypeToServiceClass(type, false)); }

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

} // namespace

BEGIN_MESSAGE_MAP(CProfileTree, CTreeCtrl)
    ON_NOTIFY_REFLECT(NM_RCLICK, &CProfileTree::OnRightClick)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

void CProfileTree::OnRightClick(NMHDR*, LRESULT* result)
{
    *result = 0;
    CPoint point;
    ::GetCursorPos(&point);
    CPoint client = point;
    ScreenToClient(&client);
    UINT flags = 0;
    const HTREEITEM item = HitTest(client, &flags);
    if (!item || !(flags & TVHT_ONITEM))
        return;
    auto* service = reinterpret_cast<BtService*>(GetItemData(item));
    if (!service)
        return;  // a category
    CMenu menu;
    if (!menu.LoadMenu(IDR_PREF_PROFILE_MANAGER))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    MENUINFO info = {sizeof info, 0, 0, 0, nullptr, 0, 0};
    info.fMask = MIM_MENUDATA;
    info.dwMenuData = ULONG_PTR(service);
    popup->SetMenuInfo(&info);
    popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, &m_page);
}

void CProfileTree::OnDestroy() { CTreeCtrl::OnDestroy(); }

BEGIN_MESSAGE_MAP(CPrefProfileManager, CPrefPage)
    ON_COMMAND(ID_PROFILEMANAGER_SCANFORCHANGES, &CPrefProfileManager::OnCmdProfilemanagerScanforchanges)
    ON_COMMAND(ID_PROFILEMANAGER_DISABLE_SERVICE, &CPrefProfileManager::OnCmdProfilemanagerDisableService)
    ON_COMMAND(ID_PROFILEMANAGER_PROPERTIES, &CPrefProfileManager::OnCmdProfilemanagerProperties)
    ON_WM_INITMENUPOPUP()
END_MESSAGE_MAP()

void CPrefProfileManager::DoDataExchange(CDataExchange* pDX) { CPrefPage::DoDataExchange(pDX); }

BOOL CPrefProfileManager::OnInitDialog()
{
    CPrefPage::OnInitDialog();
    if (!m_pTree->m_hWnd)
        m_pTree->SubclassDlgItem(IDC_PM_TREE, this);
    OnCmdProfilemanagerScanforchanges();
    const auto preselected = m_categories.find(uint32_t(m_nPreselectedType));
    if (preselected != m_categories.end())
        m_pTree->SelectItem(preselected->second);
    return TRUE;
}

void CPrefProfileManager::DestroyServices()
{
    m_pMenuService = nullptr;
    if (m_pTree->m_hWnd)
        m_pTree->DeleteAllItems();
    for (BtService* service : m_services)
        delete service;
    m_services.clear();
}

void CPrefProfileManager::CreateImageList()
{
    m_pTree->ModifyStyle(0, TVS_HASLINES | TVS_HASBUTTONS);
    if (CImageList* images = CurrentPrefPageHost().ServiceImages())
        m_pTree->SetImageList(images, TVSIL_NORMAL);
}

void CPrefProfileManager::CreateLabelMap()
{
    m_labels.clear();
    for (const auto& row : kLabels)
        m_labels[row.key] = LoadText(row.text);
}

CString CPrefProfileManager::Label(WORD key) const
{
    const auto found = m_labels.find(key);
    return found == m_labels.end() ? CString() : found->second;
}

HTREEITEM CPrefProfileManager::AddCategory(HTREEITEM parent, uint32_t type)
{
    const WORD key = TypeKey(type);
    const int image = ServiceIndexMap().GetImageIndex(key);
    const HTREEITEM item = m_pTree->InsertItem(Label(key), image, image, parent ? parent : TVI_ROOT, TVI_LAST);
    m_pTree->SetItemData(item, 0);
    m_categories[type] = item;
    m_pTree->EnsureVisible(item);
    return item;
}

void CPrefProfileManager::BuildServiceTree()
{
    m_pTree->DeleteAllItems();
    m_categories.clear();
    CreateImageList();
    CreateLabelMap();
    m_hRoot = AddCategory(nullptr, kRootType);
    for (const Category& category : kCategories) {
        bool shown = false;
        for (WORD c : category.classes)
            shown = shown || (category.client ? IsClientServiceUsable(c) : IsServerServiceOffered(c));
        if (shown)
            AddCategory(m_hRoot, category.type);
    }
}

void CPrefProfileManager::EnumerateServices()
{
    PrefPageHost& host = CurrentPrefPageHost();
    const uint32_t count = host.ServiceCount();
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t id = 0;
        if (!host.ServiceByIndex(index, id))
            continue;
        _BtServiceConfig config;
        config.clear();
        if (!host.ServiceConfiguration(id, config))
            continue;
        const uint32_t type = config.u32(_BtServiceConfig::kType);
        CString label;
        if (config.u32(_BtServiceConfig::kEnabled) != 0) {
            if (const UINT fixed = FixedServiceLabel(type))
                label = LoadText(fixed);
            else
                label = host.LocalResourceName(id);
        }
        if (type == 9 || type == 10)
            continue;  // the group network and access point servers
        AddDevice(id, config, label);
    }
}

void CPrefProfileManager::AddDevice(uint32_t serviceId, const _BtServiceConfig& config, const CString& label)
{
    PrefPageHost& host = CurrentPrefPageHost();
    auto* service = new BtService;
    service->config = config;
    service->serviceId = serviceId;
    service->m_strLabel = label;

    static const uint8_t kNoAddress[6] = {};
    const uint8_t* configured = config.at(_BtServiceConfig::kRemoteAddress);
    BtServiceStatus status;
    status.clear();
    if (host.ServiceStatus(serviceId, status) && status.u8(0) == 1 && std::memcmp(status.at(2), configured, 6) == 0 &&
        std::memcmp(configured, kNoAddress, 6) != 0)
        service->state = kStateConnected;

    const CString remoteName = host.RemoteServiceName(serviceId);
    if (!remoteName.IsEmpty())
        service->m_strLabel += L"- " + remoteName;
    m_services.push_back(service);

    const uint32_t type = service->Type();
    const uint32_t parentType = type == 4 ? 5 : type == 5 ? 4 : type;
    const auto category = m_categories.find(parentType);
    const HTREEITEM parent = category == m_categories.end() ? TVI_ROOT : category->second;

    int image = ServiceIndexMap().GetImageIndex(TypeKey(type));
    CString text = service->m_strLabel;
    if (type == 2 && service->state == kStateConnected) {
        const _BD_ADDR address = service->Address();
        wchar_t addressText[18] = {};
        bdaddr_ntow(&address, addressText);
        text.Format(L"%s [%s]", service->m_strLabel.GetString(), addressText);
        ++image;
    }
    const HTREEITEM item = m_pTree->InsertItem(text, image, image, parent, TVI_LAST);
    m_pTree->SetItemData(item, DWORD_PTR(service));
    m_pTree->EnsureVisible(item);
}

void CPrefProfileManager::OnCmdProfilemanagerScanforchanges()
{
    DestroyServices();
    BuildServiceTree();
    EnumerateServices();
}

bool CPrefProfileManager::Blocked(const BtService& service)
{
    PrefPageHost& host = CurrentPrefPageHost();
    const uint32_t type = service.Type();
    if ((type == 12 || type == 13) && host.AudioRoleBusy())
        return true;
    if ((type == 4 || type == 5) && host.StereoAudioInUse())
        return true;
    return (type == 1 || type == 2) && (host.ProfileConnected(1) || host.ProfileConnected(2));
}

void CPrefProfileManager::OnInitMenuPopup(CMenu* popup, UINT, BOOL systemMenu)
{
    if (systemMenu || !popup)
        return;
    MENUINFO info = {sizeof info, 0, 0, 0, nullptr, 0, 0};
    info.fMask = MIM_MENUDATA;
    if (!popup->GetMenuInfo(&info) || !info.dwMenuData)
        return;
    m_pMenuService = reinterpret_cast<BtService*>(info.dwMenuData);
    if (!m_pMenuService->Enabled())
        popup->ModifyMenu(ID_PROFILEMANAGER_DISABLE_SERVICE, MF_BYCOMMAND | MF_STRING, ID_PROFILEMANAGER_DISABLE_SERVICE,
                          LoadText(IDS_SP_ENABLE));
    popup->EnableMenuItem(ID_PROFILEMANAGER_DISABLE_SERVICE,
                          MF_BYCOMMAND | (Blocked(*m_pMenuService) ? MF_GRAYED : MF_ENABLED));
    popup->DeleteMenu(ID_PROFILEMANAGER_UNINSTALL, MF_BYCOMMAND);
    popup->EnableMenuItem(ID_PROFILEMANAGER_SCANFORCHANGES, MF_BYCOMMAND | MF_ENABLED);
    popup->EnableMenuItem(ID_PROFILEMANAGER_PROPERTIES, MF_BYCOMMAND | MF_ENABLED);
}

void CPrefProfileManager::OnCmdProfilemanagerDisableService()
{
    BtService* service = m_pMenuService;
    if (!service)
        return;
    if (ToggleUserService(*service, this) != ServiceToggle::Refused)
        OnCmdProfilemanagerScanforchanges();
}

void CPrefProfileManager::OnCmdProfilemanagerProperties()
{
    if (!m_pMenuService)
        return;
    // the dialog holds the service, and may switch it: the tree is made again once it is closed
    CurrentPrefPageHost().ShowServiceProperties(*m_pMenuService, this);
    OnCmdProfilemanagerScanforchanges();
}
