#pragma once
// The namespace folder: its root lists the devices of the model, a device opens into its
// services, a file-transfer service into the current remote listing.

#include "btfolder/item_ids.h"
#include "folder_module.h"

#include "atl/com_object.h"

#include <shlobj.h>

namespace btfolder {

// IPersistFolder2 beside IPersistFolder: Wine's shell makes items of a folder's children only
// through the folder's absolute identifier (GetCurFolder).
class CMyVirtualFolder : public IShellFolder, public IPersistFolder2, public IQueryInfo, public atl::ObjectRootBase {
public:
    static const atl::InterfaceEntry* Interfaces();
    static HRESULT Create(IUnknown* outer, REFIID iid, void** object);
    virtual ~CMyVirtualFolder();

    // IShellFolder
    STDMETHODIMP ParseDisplayName(HWND, IBindCtx*, LPWSTR, ULONG*, PIDLIST_RELATIVE*, ULONG*) override;
    STDMETHODIMP EnumObjects(HWND owner, SHCONTF flags, IEnumIDList** out) override;
    STDMETHODIMP BindToObject(PCUIDLIST_RELATIVE list, IBindCtx*, REFIID iid, void** out) override;
    STDMETHODIMP BindToStorage(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void** out) override;
    STDMETHODIMP CompareIDs(LPARAM column, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) override;
    STDMETHODIMP CreateViewObject(HWND owner, REFIID iid, void** out) override;
    STDMETHODIMP GetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY lists, SFGAOF* attributes) override;
    STDMETHODIMP GetUIObjectOf(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY lists, REFIID iid, UINT* reserved,
                               void** out) override;
    STDMETHODIMP GetDisplayNameOf(PCUITEMID_CHILD list, SHGDNF flags, STRRET* name) override;
    STDMETHODIMP SetNameOf(HWND, PCUITEMID_CHILD list, LPCWSTR, SHGDNF, PITEMID_CHILD* out) override;
    // IPersistFolder
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP Initialize(PCIDLIST_ABSOLUTE list) override;
    // IPersistFolder2
    STDMETHODIMP GetCurFolder(PIDLIST_ABSOLUTE* list) override;
    // IQueryInfo
    STDMETHODIMP GetInfoTip(DWORD flags, PWSTR* tip) override;
    STDMETHODIMP GetInfoFlags(DWORD* flags) override;

    const uint8_t* OwnIdentifier() const { return own_; }
    FolderViewState* View() const { return view_; }
    // The view goes: the folder no longer names it.
    void ForgetView(const FolderViewState* view)
    {
        if (view_ == view)
            view_ = nullptr;
    }
    CPidlMgr& Pidls() { return pidls_; }
    // Takes ownership of a list made with the shell allocator.
    void SetOwnIdentifier(uint8_t* list);

private:
    CPidlMgr pidls_{TheShellAllocator()};
    uint8_t* own_ = nullptr;
    FolderViewState* view_ = nullptr;
};

class CPidlEnum : public IEnumIDList, public atl::ObjectRootBase {
public:
    static const atl::InterfaceEntry* Interfaces();
    virtual ~CPidlEnum();
    // Fills the entries for the folder whose own identifier is given.
    HRESULT Fill(const uint8_t* ownIdentifier, DWORD flags);
    // Takes ownership of a one-element list; false when no entry could be made.
    bool Append(uint8_t* list);

    STDMETHODIMP Next(ULONG count, PITEMID_CHILD* out, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumIDList** out) override;

private:
    struct Entry {
        Entry* next;
        uint8_t* list;
    };
    CPidlMgr pidls_{TheShellAllocator()};
    Entry* head_ = nullptr;
    Entry* current_ = nullptr;
    Entry* tail_ = nullptr;
};

class CExtractIcon : public IExtractIconW, public atl::ObjectRootBase {
public:
    static const atl::InterfaceEntry* Interfaces();
    virtual ~CExtractIcon();
    void Set(uint8_t* item, int level)
    {
        item_ = item;
        level_ = level;
    }

    STDMETHODIMP GetIconLocation(UINT flags, PWSTR file, UINT size, int* index, UINT* outFlags) override;
    STDMETHODIMP Extract(PCWSTR file, UINT index, HICON* large, HICON* small, UINT size) override;

private:
    uint8_t* item_ = nullptr;
    CPidlMgr pidls_{TheShellAllocator()};
    int level_ = 0;
};

// Raw bytes of a shell list, and back.
inline const uint8_t* Bytes(const void* list) { return static_cast<const uint8_t*>(list); }
// The view of a list Explorer handed over (null or empty gives an empty view).
inline ItemListView ViewOf(const void* list) { return list ? CPidlMgr::View(Bytes(list)) : ItemListView{}; }

} // namespace btfolder
