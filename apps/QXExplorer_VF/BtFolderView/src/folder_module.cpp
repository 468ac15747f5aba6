/*
 * Starts and stops the module's shared state. EnsureStarted runs Start once: it picks the language
 * library, registers the messages and initialises the module object in whatever process loaded it.
 * Only a host named explorer.exe goes on to the image lists and the mutex, and only the process
 * that created the mutex gets a device model, so State().doc can be null elsewhere. ShutDown
 * releases these in an order where the shell allocator goes last. LoadText serves texts from the
 * library chosen at start.
 */
#include "folder_module.h"
#include "main_program.h"

#include "btfolder/language.h"
#include "folder_startup.h"
#include "image_lists.h"

#include "atl/com_module.h"
#include "device/registry_ex.h"
#include "registered_messages.h"
#include "seams/winver.h"

#include <afxwin.h>

#include <mutex>

namespace btfolder {

CNWSModule _Module;

namespace {

const wchar_t kProductKey[] = L"SOFTWARE\\Veltora\\QXE";
const wchar_t kInstanceMutex[] = L"qelmarvostinderhalune";

std::once_flag started;

// Writes the language of the user interface, unless the values cannot be written.
void DeriveLanguage()
{
    const std::wstring tag = LanguageTag(GetUserDefaultUILanguage());
    const std::wstring help = HelpFileName(tag);
    CRegistryEx registry;
    // The key is opened for writing, which fails for a user without that right; the value already
    // stored is then used as it is.
    if (!registry.Create(kProductKey, KEY_SET_VALUE | KEY_QUERY_VALUE))
        return;
    if (registry.WriteString(tag.c_str(), L"ShellLanguage"))
        registry.WriteString(help.c_str(), L"HelpFile");
}

// Reads only: a standard user's Explorer may read HKLM but not change it.
void ChooseLanguage(ModuleState& s)
{
    CRegistryEx registry;
    DWORD disable = 0;
    // Only a readable, nonzero DisableLangFromLocal keeps the stored language. A missing key, a
    // missing value or 0 derives it anew from the user's interface language.
    if (!registry.Open(kProductKey, KEY_READ) || !registry.ReadDword(L"DisableLangFromLocal", &disable) || !disable)
        DeriveLanguage();
    registry.Close();

    // one unit more than the 50 bytes read, so a full value still ends
    wchar_t tag[26] = {};
    if (!registry.Open(kProductKey, KEY_READ) || !registry.ReadBinary(L"ShellLanguage", tag, 50))
        return;
    s.languageTag = tag;
    const std::wstring name = LanguageLibraryName(s.languageTag);
    if (name.empty())
        return;
    // a resource-only file: mapped as data, its code never runs
    const std::wstring path = s.dllDirectory + L"\\" + name;
    // If the library does not load, resourceLibrary stays the module itself, as Start set it
    // beforehand.
    if (HINSTANCE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
        s.languageLibrary = library;
        s.resourceLibrary = library;
    }
}

// A null module handle means the host program, not this DLL: C:\Windows\explorer.exe gives
// explorer.exe.
std::wstring HostBaseName()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const wchar_t* slash = wcsrchr(path, L'\\');
    std::wstring base = slash ? slash + 1 : path;
    return base.substr(0, 256);
}

void Start()
{
    ModuleState& s = State();
    s.resourceLibrary = s.instance;
    ChooseLanguage(s);
    AfxSetResourceHandle(s.resourceLibrary);
    const std::wstring host = HostBaseName();
    // only the messages the folder shares with the main window, and its own
    for (const std::wstring& name : regmsg::ShellFolderRegistrationStrings())
        s.registeredMessages.push_back(RegisterWindowMessageW(name.c_str()));
    _Module.Init(s.instance);
    AfxSetResourceHandle(s.resourceLibrary);
    if (_wcsicmp(host.c_str(), L"explorer.exe") != 0)
        return;
    BuildImageLists(_Module.imageLists);
    DisableThreadLibraryCalls(s.instance);
    s.mutex = CreateMutexW(nullptr, FALSE, kInstanceMutex);
    // Read at once, before another call can change it. CreateMutexW also succeeds for an existing
    // mutex, and only this code tells the first process from a later one, which keeps its handle
    // but gets no model.
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED)
        return;
    s.doc = new CQXExplorerDoc;
    s.mainWindow = FindMainProgramWindow();
    LoadTestSnapshot(*s.doc);
}

} // namespace

ModuleState& State()
{
    // Built at the first call, so it does not depend on the order in which global objects are
    // initialised.
    static ModuleState state;
    return state;
}

void EnsureStarted()
{
    // Callers arriving during start-up wait here until Start has ended. Nothing within Start may
    // call EnsureStarted, as it would wait for itself.
    std::call_once(started, Start);
}

void ShutDown()
{
    ModuleState& s = State();
    if (s.languageLibrary)
        FreeLibrary(s.languageLibrary);
    s.languageLibrary = nullptr;
    // Falls back to the module's own resources, so that a later LoadText does not use the freed
    // library.
    s.resourceLibrary = s.instance;
    _Module.imageLists.Destroy();
    if (s.mutex)
        CloseHandle(s.mutex);
    s.mutex = nullptr;
    delete s.doc;
    s.doc = nullptr;
    // the process-watch thread holds the module while it runs and ends by itself when asked
    StopProcessWatch();
    // Closing the handle does not end the thread; it only gives up this reference to it.
    if (s.watchThread)
        CloseHandle(s.watchThread);
    s.watchThread = nullptr;
    _Module.Term();
}

HRESULT CNWSModule::Init(HINSTANCE instance)
{
    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // Without the allocator the version stays 0.0 and the object map is not registered.
    if (FAILED(SHGetMalloc(&allocator)) || !allocator)
        return E_FAIL;
    const seams::WindowsVersion version = seams::GetWindowsVersion();
    osMajor = uint16_t(version.major);
    osMinor = uint16_t(version.minor);
    RegisterObjectMap(instance);
    return S_OK;
}

void CNWSModule::Term()
{
    if (allocator) {
        // The root identifier is freed through the allocator, so this must precede the Release.
        if (rootIdentifier)
            allocator->Free(rootIdentifier);
        allocator->Release();
    }
    rootIdentifier = nullptr;
    allocator = nullptr;
}

void CShellImageLists::Destroy()
{
    if (small)
        ImageList_Destroy(small);
    if (large)
        ImageList_Destroy(large);
    // Cleared because the destructor calls Destroy again.
    small = large = nullptr;
}

// Before Init and after Term there is no allocator: Alloc then returns null and Free does nothing.
void* ShellAllocator::Alloc(size_t bytes) { return _Module.allocator ? _Module.allocator->Alloc(bytes) : nullptr; }

void ShellAllocator::Free(void* block)
{
    if (_Module.allocator)
        _Module.allocator->Free(block);
}

ShellAllocator& TheShellAllocator()
{
    static ShellAllocator allocator;
    return allocator;
}

std::wstring LoadText(unsigned id, size_t maxUnits)
{
    std::wstring text(maxUnits, L'\0');
    const ModuleState& s = State();
    // The size passed includes the terminator, so 260 units hold at most 259 characters. A text
    // the language library lacks is taken from the module, and one missing in both comes back
    // empty.
    int n = s.resourceLibrary ? LoadStringW(s.resourceLibrary, id, &text[0], int(maxUnits)) : 0;
    if (n <= 0)
        n = LoadStringW(s.instance, id, &text[0], int(maxUnits));
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
}

} // namespace btfolder
