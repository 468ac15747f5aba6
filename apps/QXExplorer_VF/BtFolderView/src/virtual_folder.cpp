#include "virtual_folder.h"

#include "btfolder/display_name.h"
#include "btfolder/icon_numbers.h"
#include "btfolder/item_compare.h"
#include "btfolder/resource_ids.h"
#include "context_menu.h"
#include "folder_startup.h"
#include "module_directory.h"

#include <cstring>

namespace btfolder {

namespace {

constexpr SFGAOF kFolder = SFGAO_FOLDER;

// Text handed to Explorer, in memory of the shell allocator.
HRESULT ShellText(const std::wstring& text, PWSTR* out)
{
    *out = static_cast<PWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!*out)
        return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return S_OK;
}

int LevelOf(const uint8_t* own)
{
    return int(LevelOfPath(CPidlMgr::GetPathText(own)));
}

} // namespace

const atl::InterfaceEntry* CMyVirtualFolder::Interfaces()
{
    static const atl::InterfaceEntry entries[] = {
        {&IID_IShellFolder, atl::CastTo<CMyVirtualFolder, IShellFolder>},
        {&IID_IPersistFolder, atl::CastTo<CMyVirtualFolder, IPersistFolder2>},
        {&IID_IPersistFolder2, atl::CastTo<CMyVirtualFolder, IPersistFolder2>},
        {&IID_IPersist, atl::CastTo<CMyVirtualFolder, IPersistFolder2>},
        {&IID_IQueryInfo, atl::CastTo<CMyVirtualFolder, IQueryInfo>},
        {nullptr, nullptr},
    };
    return entries;
}

HRESULT CMyVirtualFolder::Create(IUnknown* outer, REFIID iid, void** object)
{
    return atl::ComObject<CMyVirtualFolder>::Create(outer, iid, object);
}

CMyVirtualFolder::~CMyVirtualFolder() { pidls_.Free(own_); }

void CMyVirtualFolder::SetOwnIdentifier(uint8_t* list)
{
    pidls_.Free(own_);
    own_ = list;
}

STDMETHODIMP CMyVirtualFolder::ParseDisplayName(HWND, IBindCtx*, LPWSTR, ULONG*, PIDLIST_RELATIVE* out, ULONG*)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CMyVirtualFolder::EnumObjects(HWND owner, SHCONTF flags, IEnumIDList** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    atl::ComObject<CPidlEnum>* enumerator = nullptr;
    HRESULT hr = atl::ComObject<CPidlEnum>::CreateInstance(&enumerator);
    if (FAILED(hr))
        return hr;
    // Explorer's folder tree asks for folders without an owner: none below a remote folder
    const bool treeWalk = !owner && (flags & SHCONTF_FOLDERS);
    const bool fileTransfer =
        CPidlMgr::GetServiceClass(own_) == 0x1106 || ContainsBackslash(CPidlMgr::GetPathText(own_));
    if (!(treeWalk && fileTransfer))
        hr = enumerator->Fill(own_, flags);
    if (SUCCEEDED(hr))
        hr = enumerator->QueryInterface(IID_IEnumIDList, reinterpret_cast<void**>(out));
    enumerator->Release();
    return hr;
}

STDMETHODIMP CMyVirtualFolder::BindToObject(PCUIDLIST_RELATIVE list, IBindCtx*, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IShellFolder))
        return E_NOINTERFACE;
    atl::ComObject<CMyVirtualFolder>* folder = nullptr;
    HRESULT hr = atl::ComObject<CMyVirtualFolder>::CreateInstance(&folder);
    if (FAILED(hr))
        return hr;
    folder->SetOwnIdentifier(pidls_.Concatenate(own_, Bytes(list)));
    hr = folder->QueryInterface(IID_IShellFolder, out);
    folder->Release();
    return hr;
}

STDMETHODIMP CMyVirtualFolder::BindToStorage(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CMyVirtualFolder::CompareIDs(LPARAM, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b)
{
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, USHORT(short(CompareIds(ViewOf(a), ViewOf(b)))));
}

STDMETHODIMP CMyVirtualFolder::CreateViewObject(HWND owner, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IShellView))
        return E_NOINTERFACE;
    ModuleState& s = State();
    // one view per process: another window gets the first one back
    if (s.viewOwner && s.viewOwner != owner && s.viewCount >= 1) {
        if (IsWindow(s.viewOwner))
            ShowWindow(s.viewOwner, SW_RESTORE);
        return E_NOINTERFACE;
    }
    if (!s.viewCreator)
        return E_NOTIMPL;
    s.viewOwner = owner;
    // counted in here; the view counts itself out when it ends
    ++s.viewCount;
    HRESULT hr = s.viewCreator(this, own_, iid, out, &view_);
    if (FAILED(hr))
        --s.viewCount;
    return hr;
}

STDMETHODIMP CMyVirtualFolder::GetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY lists, SFGAOF* attributes)
{
    if (!attributes)
        return E_POINTER;
    if (count == 0 || !lists || !lists[0] || !ElementCount(ViewOf(lists[0]))) {
        *attributes = kFolder;
        return S_OK;
    }
    SFGAOF result = kFolder;
    for (UINT i = 0; i < count; ++i)
        if (!lists[i] || LastElement(ViewOf(lists[i])).kind != kKindContainer)
            result = 0;
    *attributes = result;
    return S_OK;
}

STDMETHODIMP CMyVirtualFolder::GetUIObjectOf(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY lists, REFIID iid,
                                             UINT*, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (count == 0)
        return E_INVALIDARG;
    if (IsEqualIID(iid, IID_IExtractIconW)) {
        atl::ComObject<CExtractIcon>* icon = nullptr;
        HRESULT hr = atl::ComObject<CExtractIcon>::CreateInstance(&icon);
        if (FAILED(hr))
            return hr;
        icon->Set(lists ? pidls_.Copy(Bytes(lists[0])) : nullptr, LevelOf(own_));
        hr = icon->QueryInterface(IID_IExtractIconW, out);
        icon->Release();
        return hr;
    }
    if (IsEqualIID(iid, IID_IContextMenu)) {
        if (count != 1)
            return E_FAIL;
        return CContextMenu::Make(this, owner, lists ? Bytes(lists[0]) : nullptr, out);
    }
    return E_NOINTERFACE;
}

STDMETHODIMP CMyVirtualFolder::GetDisplayNameOf(PCUITEMID_CHILD list, SHGDNF flags, STRRET* name)
{
    if (!name)
        return E_POINTER;
    std::wstring text;
    if (!DisplayNameOf(ViewOf(own_), ViewOf(list), flags, State().doc, ResourceTexts(), text))
        return E_INVALIDARG;
    name->uType = STRRET_WSTR;
    return ShellText(text.substr(0, kPathTextUnits - 1), &name->pOleStr);
}

STDMETHODIMP CMyVirtualFolder::SetNameOf(HWND, PCUITEMID_CHILD list, LPCWSTR, SHGDNF, PITEMID_CHILD* out)
{
    if (out)
        *out = nullptr;
    // renaming is never offered: SFGAO_CANRENAME is never reported
    SFGAOF attributes = SFGAO_CANRENAME;
    GetAttributesOf(1, &list, &attributes);
    return (attributes & SFGAO_CANRENAME) ? S_OK : E_FAIL;
}

STDMETHODIMP CMyVirtualFolder::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_MyVirtualFolder;
    return S_OK;
}

STDMETHODIMP CMyVirtualFolder::Initialize(PCIDLIST_ABSOLUTE list)
{
    if (!list || _Module.rootIdentifier)
        return S_OK;
    _Module.rootIdentifier = pidls_.Copy(Bytes(list));
    return GetModuleDirectory(_Module.moduleDirectory, MAX_PATH);
}

STDMETHODIMP CMyVirtualFolder::GetCurFolder(PIDLIST_ABSOLUTE* list)
{
    if (!list)
        return E_POINTER;
    *list = nullptr;
    if (!_Module.rootIdentifier)
        return E_FAIL;
    *list = reinterpret_cast<PIDLIST_ABSOLUTE>(pidls_.Concatenate(_Module.rootIdentifier, own_));
    return *list ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMyVirtualFolder::GetInfoTip(DWORD, PWSTR* tip)
{
    if (!tip)
        return E_POINTER;
    return ShellText(LoadText(IDS_INFOTIP), tip);
}

STDMETHODIMP CMyVirtualFolder::GetInfoFlags(DWORD* flags)
{
    if (flags)
        *flags = 0;
    return E_NOTIMPL;
}

// The enumerator.

const atl::InterfaceEntry* CPidlEnum::Interfaces()
{
    static const atl::InterfaceEntry entries[] = {
        {&IID_IEnumIDList, atl::CastTo<CPidlEnum, IEnumIDList>},
        {nullptr, nullptr},
    };
    return entries;
}

CPidlEnum::~CPidlEnum()
{
    while (head_) {
        Entry* next = head_->next;
        pidls_.Free(head_->list);
        delete head_;
        head_ = next;
    }
}

bool CPidlEnum::Append(uint8_t* list)
{
    if (!list)
        return false;
    auto* entry = new (std::nothrow) Entry{nullptr, list};
    if (!entry) {
        pidls_.Free(list);
        return false;
    }
    (tail_ ? tail_->next : head_) = entry;
    tail_ = entry;
    return true;
}

HRESULT CPidlEnum::Fill(const uint8_t* own, DWORD)
{
    const std::wstring path = CPidlMgr::GetPathText(own);
    const CQXExplorerDoc* doc = State().doc;
    if (path.empty()) {
        if (doc) {
            CString key;
            CDevice* device = nullptr;
            POSITION pos = nullptr;
            do {
                pos = doc->GetNextDevice(pos, key, device);
                if (device && !Append(pidls_.CreateElement(kKindContainer, static_cast<const wchar_t*>(key))))
                    return E_FAIL;
            } while (pos);
        }
    } else if (!ContainsBackslash(path)) {
        const CDevice* device = doc ? doc->GetDevice(path.c_str()) : nullptr;
        for (POSITION pos = device ? device->GetFirstServicePosition() : nullptr; pos;) {
            const CService* s = device->GetNextService(pos);
            const std::wstring name =
                std::wstring(static_cast<const wchar_t*>(s->typeText)) + L"@" + std::to_wstring(s->serviceClass);
            if (!Append(pidls_.CreateElement(s->serviceClass == 0x1106 ? kKindContainer : kKindLeaf, name)))
                return E_FAIL;
        }
    } else {
        for (const RemoteEntry& e : State().currentListing)
            if (!Append(pidls_.CreateElement(e.isFolder ? kKindContainer : kKindLeaf, e.name)))
                return E_FAIL;
    }
    Reset();
    return S_OK;
}

STDMETHODIMP CPidlEnum::Next(ULONG count, PITEMID_CHILD* out, ULONG* fetched)
{
    if (count > 1 && !fetched)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    ULONG given = 0;
    while (given < count && current_) {
        out[given] = reinterpret_cast<PITEMID_CHILD>(pidls_.Copy(current_->list));
        if (!out[given])
            break;
        ++given;
        current_ = current_->next;
    }
    if (fetched)
        *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

STDMETHODIMP CPidlEnum::Skip(ULONG count)
{
    for (ULONG i = 0; i < count; ++i) {
        if (!current_)
            return S_FALSE;
        current_ = current_->next;
    }
    return S_OK;
}

STDMETHODIMP CPidlEnum::Reset()
{
    current_ = head_;
    return S_OK;
}

STDMETHODIMP CPidlEnum::Clone(IEnumIDList** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

// The icon provider.

const atl::InterfaceEntry* CExtractIcon::Interfaces()
{
    static const atl::InterfaceEntry entries[] = {
        {&IID_IExtractIconW, atl::CastTo<CExtractIcon, IExtractIconW>},
        {nullptr, nullptr},
    };
    return entries;
}

CExtractIcon::~CExtractIcon() { pidls_.Free(item_); }

STDMETHODIMP CExtractIcon::GetIconLocation(UINT flags, PWSTR file, UINT size, int* index, UINT* outFlags)
{
    const CQXExplorerDoc* doc = State().doc;
    if (!doc)
        return S_FALSE;
    const ItemListView item = ViewOf(item_);
    const ElementView first = FirstElement(item);
    if (!first.valid)
        return E_FAIL;
    int at;
    if (const CDevice* device = doc->GetDevice(ElementName(item, first).c_str())) {
        at = 3 * GetDeviceIconNumber(device->classOfDevice);
    } else if (level_ == int(FolderLevel::FileTransfer)) {
        at = kOpenFolderImage;
    } else {
        const int cls = ServiceClassOf(item);
        at = cls == kNoServiceClass ? kOpenFolderImage : 3 * GetServiceIconNumber(uint16_t(cls));
    }
    if (index)
        *index = at;
    if (file && size)
        _snwprintf(file, size, L"NSF%ld%ld", long(at), long(flags)), file[size - 1] = 0;
    if (outFlags)
        *outFlags = GIL_NOTFILENAME;
    return S_OK;
}

STDMETHODIMP CExtractIcon::Extract(PCWSTR, UINT index, HICON* large, HICON* small, UINT)
{
    if (large)
        *large = _Module.imageLists.large ? ImageList_GetIcon(_Module.imageLists.large, int(index), 0) : nullptr;
    if (small)
        *small = _Module.imageLists.small ? ImageList_GetIcon(_Module.imageLists.small, int(index), 0) : nullptr;
    return S_OK;
}

} // namespace btfolder
