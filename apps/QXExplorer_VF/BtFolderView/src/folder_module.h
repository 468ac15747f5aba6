#pragma once
// The module object and the state the folder's objects share in one process: the shell
// allocator, the image lists, the root identifier, the module directory, the device model
// (only in the Explorer process that won the single-instance mutex), the resource library
// and the view bookkeeping.

#include "btfolder/device_model.h"
#include "btfolder/item_ids.h"
#include "btfolder/remote_listing.h"
#include "btfolder/text_source.h"

#include <afx.h>
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace btfolder {

class CMyVirtualFolder;
struct FolderViewState;

class CShellImageLists {
public:
    virtual ~CShellImageLists() { Destroy(); }
    void Destroy();
    HIMAGELIST small = nullptr; // 32 x 32
    HIMAGELIST large = nullptr; // 48 x 48
};

class CNWSModule {
public:
    // Module initialisation: OLE and common controls, the shell allocator, the version, the
    // COM module over the object map.
    HRESULT Init(HINSTANCE instance);
    void Term();
    bool IsWindowsXP() const { return osMajor == 5 && osMinor == 1; }

    IMalloc* allocator = nullptr;
    CShellImageLists imageLists;
    uint8_t* rootIdentifier = nullptr;
    wchar_t moduleDirectory[MAX_PATH] = {};
    uint16_t osMajor = 0;
    uint16_t osMinor = 0;
};

extern CNWSModule _Module;

// The shell's allocator as the identifier manager sees it.
class ShellAllocator : public ItemAllocator {
public:
    void* Alloc(size_t bytes) override;
    void Free(void* block) override;
};
ShellAllocator& TheShellAllocator();

// Creates the view of a folder (CNSFShellView::Create in the DLL); tests set their own.
using ViewCreator = HRESULT (*)(CMyVirtualFolder* folder, const uint8_t* ownIdentifier, REFIID iid, void** view,
                                FolderViewState** state);

struct _FTP_TRANSFER_DATA_CACHE;

struct ModuleState {
    HINSTANCE instance = nullptr;
    std::wstring dllDirectory;
    CQXExplorerDoc* doc = nullptr;
    HANDLE mutex = nullptr;
    HWND mainWindow = nullptr;
    std::wstring languageTag;
    HINSTANCE languageLibrary = nullptr;
    HINSTANCE resourceLibrary = nullptr;
    HANDLE watchThread = nullptr;
    HWND viewOwner = nullptr;
    int viewCount = 0;
    int deviceOrderKey = 0;
    int deviceOrderAscending = 1;
    int remoteOrderKey = 2;
    int remoteOrderDirection = 1;
    CTypedPtrMap<CMapStringToPtr, CString, _FTP_TRANSFER_DATA_CACHE*> listingCache{10};
    RemoteListing currentListing;
    ViewCreator viewCreator = nullptr;
    // The numbers of the messages the folder registers, in the order of
    // regmsg::ShellFolderRegistrationStrings().
    std::vector<UINT> registeredMessages;
};
ModuleState& State();

// Start-up past DllMain (the resource library, the registry values, the module, and in
// Explorer the image lists, the mutex and the device model): run once, at the first call into
// the module, so nothing of it runs under the loader lock.
void EnsureStarted();
// Shutdown, from DllMain's detach: frees what start-up made, waits for nothing.
void ShutDown();

// A text of the resource library, then of the module itself.
std::wstring LoadText(unsigned id, size_t maxUnits = 260);
class ResourceTexts : public TextSource {
public:
    std::wstring Text(unsigned id) const override { return LoadText(id); }
};

} // namespace btfolder
