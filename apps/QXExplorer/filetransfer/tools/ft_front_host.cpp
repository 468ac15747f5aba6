// FtFrontHost.exe: the file-transfer front end on a command line, with a hidden main window
// that prints what the front end posts to it.
//
//   FtFrontHost.exe ADDRESS --folder LOCAL CMD...
//     connects to the device's file-transfer service (ADDRESS as "00:1A:7D:DA:71:01") and runs
//     each command through the folder model, one after the other: ls, cd NAME, up, get NAME,
//     put FILE, rm NAME, mkdir NAME. Gets land in LOCAL. Exit code 0 when all succeeded.
//     With --show (before --folder) a 700 x 500 frame shows the list view of each folder
//     listed; "replace NAME" shows the real replace prompt for NAME over it (VLT_PROMPTS
//     "#289=show"), printing "rect X Y W H" (the frame's) first and "result N" once it closes;
//     when stdin ends, the prompt gets an Escape. The client's own server is not started.
//   FtFrontHost.exe --serve NAME=FOLDER:FLAGS... [--device ADDRESS]... [--tcp PORT]
//     serves the shares from a folders page that allows sharing; the devices given are known
//     to the document; prompts are answered through VLT_PROMPTS; prints "share NAME PATH" for
//     each share the server took, then "serving" once the server runs; ends when stdin
//     closes. The stack is started only when VLT_STACK_PIPE names its pipe.
//
// Output: each WM_FTP_ message as "NAME wParam lParam"; after a completed browse or transfer
// the folder's entries as "folder NAME" and "file NAME SIZE"; "progress DONE TOTAL" when the
// percent changes or kProgressLineMs passed since the last such line (a slow link moves a
// percent of a large file in more than a second); the information window's text as "info TEXT";
// after a failed client completion the file (or files) it names as "last NAME".

#include "filetransfer/ft_command_prompts.h"
#include "filetransfer/ft_dialogs.h"
#include "filetransfer/ft_folder.h"
#include "filetransfer/ft_manager.h"
#include "filetransfer/ft_profile.h"
#include "filetransfer/ft_provider.h"
#include "filetransfer/ftp_list_view.h"
#include "hosttool/host_tool.h"
#include "qx_document_model.h"
#include "qx_service_tables.h"
#include "registered_messages.h"
#include "roles/owner_messages.h"
#include "text_convert.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using host_tool::Print;

int Fail(const std::string& text) { return host_tool::Fail("FtFrontHost", text); }

// The longest time between two progress lines of a running transfer.
constexpr uint64_t kProgressLineMs = 500;

// Why the manager could not be made: each object's creation result.
int ObjectsMissing()
{
    void* object = nullptr;
    const HRESULT client = CreateRunningObject(CLSID_BtFxClient, IID_IBtFxClient, &object);
    if (object)
        static_cast<IUnknown*>(object)->Release();
    object = nullptr;
    const HRESULT server = CreateRunningObject(CLSID_BtFxServer, IID_IBtFxServer, &object);
    if (object)
        static_cast<IUnknown*>(object)->Release();
    char text[96];
    snprintf(text, sizeof text, "FtpObject's objects cannot be created (client %08x, server %08x)", unsigned(client),
             unsigned(server));
    return Fail(text);
}

std::string Utf8(const std::wstring& text) { return text::WideToUtf8(text); }

bool ParseAddress(const std::wstring& text, _BD_ADDR& address)
{
    unsigned b[6];
    if (swscanf(text.c_str(), L"%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        return false;
    // the text is most significant byte first; the record stores it last
    for (int i = 0; i < 6; ++i)
        address.addr[i] = uint8_t(b[5 - i]);
    return true;
}

class Document : public CQXDocumentModel {
protected:
    void SendHint(LPARAM, CObject*) override {}
    void NotifySelectionChanged(WPARAM, LPARAM) override {}
};

bool OfferEverything(bool, const wchar_t*, DWORD& value)
{
    value = 1;
    return true;
}

uint8_t (*g_remDevState)(const _BD_ADDR*) = nullptr;
// The stack stand-in keeps no link state for the RFCOMM channels of its simulated services, so
// the link counts as up while the file-transfer connection is (from WM_FTP_CONNECTING on).
bool g_ftpConnected = false;
uint8_t LinkState(const uint8_t* address)
{
    const uint8_t state = g_remDevState ? g_remDevState(reinterpret_cast<const _BD_ADDR*>(address)) : 0;
    return g_ftpConnected ? uint8_t(3) : state;
}

struct Host {
    CQXFTProfile* profile = nullptr;
    std::deque<std::vector<std::wstring>> commands;
    std::wstring local;
    int exitCode = 0;
    bool printClipboard = false;
    bool client = false;
    uint32_t lastPercent = 101;
    uint64_t lastProgressLine = 0;
    CFrameWnd* shown = nullptr;
    CQXFtpListView* view = nullptr;

    void PrintFolder(CQXFTFileFolder* folder)
    {
        if (!folder)
            return;
        for (int i = 0; i < folder->GetCount(); ++i) {
            const CQXFTFile* entry = folder->GetAt(i);
            if (!entry)
                continue;
            if (entry->m_bIsFolder)
                Print("folder " + Utf8(entry->m_strName));
            else
                Print("file " + Utf8(entry->m_strName) + " " + std::to_string(entry->m_dwSize));
        }
    }

    CQXFTFileFolder* Current()
    {
        CQXFTFileFolder* folder = nullptr;
        profile->Manager()->GetRemoteFolder(&folder);
        return folder;
    }

    // A selection of one entry, borrowed from nothing: the host owns the entry.
    std::unique_ptr<CQXFTFileFolder> Selection(const std::wstring& folderPath, const std::wstring& name)
    {
        auto selection = std::make_unique<CQXFTFileFolder>(0, L"picked", 20090101, 0, 0, profile->Manager());
        selection->SetPath(folderPath.c_str());
        selection->AddObj(new CQXFTFile(0, name, 20090101, 0, 0));
        return selection;
    }

    // Starts the next command; false when none is left or one could not start.
    void Next()
    {
        for (;;) {
            if (commands.empty()) {
                PostQuitMessage(0);
                return;
            }
            const std::vector<std::wstring> command = commands.front();
            commands.pop_front();
            HRESULT hr = Start(command);
            Print("command " + Utf8(command[0]) + (command.size() > 1 ? " " + Utf8(command[1]) : std::string()) +
                  " " + (hr == S_FALSE ? "done" : hr == E_PENDING || hr == S_OK ? "started" : "failed " + std::to_string(unsigned(hr))));
            if (hr == S_FALSE)
                continue;
            if (hr == E_PENDING || hr == S_OK)
                return;
            exitCode = 1;
            PostQuitMessage(0);
            return;
        }
    }

    HRESULT Start(const std::vector<std::wstring>& command)
    {
        CQXFTFileFolder* current = Current();
        if (!current)
            return E_POINTER;
        const std::wstring& verb = command[0];
        const std::wstring arg = command.size() > 1 ? command[1] : std::wstring();
        int count = 0;
        if (verb == L"ls")
            return profile->BrowseCurrentFolder();
        if (verb == L"cd") {
            CQXFTFile* entry = nullptr;
            if (FAILED(current->ObjFromName(arg, &entry)) || !entry->m_bIsFolder)
                return E_INVALIDARG;
            profile->Manager()->SetRemoteFolder(static_cast<CQXFTFileFolder*>(entry));
            return profile->BrowseCurrentFolder();
        }
        if (verb == L"up") {
            CQXFTFileFolder* parent = current->m_pParent;
            if (!parent)
                return E_INVALIDARG;
            parent->Lock();
            HRESULT hr = parent->DoBrowse(1);
            if (hr == E_PENDING)
                profile->m_bBrowsePending = 1;
            else
                parent->Unlock();
            return hr;
        }
        if (verb == L"get") {
            HRESULT hr = current->SetTransferFolder(local.c_str());
            if (FAILED(hr))
                return hr;
            profile->SetTransferMode(TRANS_CLIENT_GET, FALSE);
            return Finish(current->GetFiles(Selection(local, arg).get(), count));
        }
        if (verb == L"put") {
            const size_t slash = arg.find_last_of(L"\\/");
            if (slash == std::wstring::npos)
                return E_INVALIDARG;
            profile->SetTransferMode(TRANS_CLIENT_PUT, FALSE);
            return Finish(current->PutFiles(Selection(arg.substr(0, slash), arg.substr(slash + 1)).get(), count));
        }
        if (verb == L"rm") {
            profile->SetTransferMode(TRANS_CLIENT_DELETE, FALSE);
            return Finish(current->DelFiles(Selection(L"", arg).get(), count));
        }
        if (verb == L"fget" || verb == L"copy") {
            if (!MarkByNames(current, arg))
                return E_INVALIDARG;
            if (verb == L"copy") {
                printClipboard = true;
                return profile->CopySelectedToClipboard(current);
            }
            const HRESULT hr = profile->FT_GetSelectedFiles(current, local.c_str());
            return hr == 1 ? E_ABORT : hr;
        }
        if (verb == L"paste") {
            HRESULT hr = FilesToClipboard(arg);
            if (FAILED(hr))
                return hr;
            hr = profile->PasteFromClipboard(0);
            return hr == 1 ? E_ABORT : hr;
        }
        if (verb == L"mkdir") {
            profile->SetTransferMode(TRANS_CLIENT_NEWFOLDER, FALSE);
            return Finish(current->NewFolder(arg));
        }
        if (verb == L"replace") {
            if (shown) {
                RECT r{};
                ::GetWindowRect(shown->m_hWnd, &r);
                Print("rect " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                      std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top));
            }
            BOOL yesToAll = FALSE;
            const INT_PTR result =
                ftprompts::AskOverwrite(shown ? shown->m_hWnd : nullptr, local + L"\\" + arg, arg, yesToAll);
            Print("result " + std::to_string(result));
            return S_FALSE;
        }
        return E_NOTIMPL;
    }

    // Marks the entries named in a list separated by '*'; false when none is there.
    static bool MarkByNames(CQXFTFileFolder* folder, const std::wstring& names)
    {
        bool any = false;
        for (CQXFTFile* entry : folder->m_arrEntries) {
            entry->m_bMarked = 0;
            for (size_t start = 0; start <= names.size();) {
                size_t end = names.find(L'*', start);
                if (end == std::wstring::npos)
                    end = names.size();
                if (names.compare(start, end - start, entry->m_strName) == 0 && end > start)
                    any = (entry->m_bMarked = 1) != 0;
                start = end + 1;
            }
        }
        return any;
    }

    // The files (a list separated by '*', one folder) on the clipboard from the shell folder's
    // own data object, as Explorer puts them there; OLE's clipboard wants a thread of its own
    // apartment, and the flush leaves the data behind when it ends.
    static HRESULT FilesToClipboard(const std::wstring& files)
    {
        HRESULT hr = E_FAIL;
        std::thread([&] {
            if (SUCCEEDED(OleInitialize(nullptr))) {
                hr = FilesToClipboardHere(files);
                OleUninitialize();
            }
        }).join();
        return hr;
    }

    static HRESULT FilesToClipboardHere(const std::wstring& files)
    {
        std::vector<PIDLIST_ABSOLUTE> items;
        for (size_t start = 0; start < files.size();) {
            size_t end = files.find(L'*', start);
            if (end == std::wstring::npos)
                end = files.size();
            PIDLIST_ABSOLUTE item = nullptr;
            if (FAILED(SHParseDisplayName(files.substr(start, end - start).c_str(), nullptr, &item, 0, nullptr)))
                break;
            items.push_back(item);
            start = end + 1;
        }
        HRESULT hr = items.empty() ? E_INVALIDARG : S_OK;
        IShellFolder* parent = nullptr;
        if (SUCCEEDED(hr))
            hr = SHBindToParent(items[0], IID_IShellFolder, reinterpret_cast<void**>(&parent), nullptr);
        if (SUCCEEDED(hr)) {
            std::vector<PCUITEMID_CHILD> children;
            for (PIDLIST_ABSOLUTE item : items)
                children.push_back(ILFindLastID(item));
            IDataObject* data = nullptr;
            hr = parent->GetUIObjectOf(nullptr, UINT(children.size()), children.data(), IID_IDataObject, nullptr,
                                       reinterpret_cast<void**>(&data));
            if (SUCCEEDED(hr)) {
                hr = OleSetClipboard(data);
                if (SUCCEEDED(hr))
                    hr = OleFlushClipboard();
                data->Release();
            }
            parent->Release();
        }
        for (PIDLIST_ABSOLUTE item : items)
            ILFree(item);
        return hr;
    }

    void PrintClipboard()
    {
        printClipboard = false;
        if (!OpenClipboard(nullptr))
            return;
        if (HANDLE drop = GetClipboardData(CF_HDROP)) {
            const UINT n = DragQueryFileW(HDROP(drop), 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < n; ++i) {
                std::wstring path(DragQueryFileW(HDROP(drop), i, nullptr, 0) + 1, L'\0');
                path.resize(DragQueryFileW(HDROP(drop), i, &path[0], UINT(path.size())));
                Print("clip " + Utf8(path));
            }
        }
        CloseClipboard();
    }

    HRESULT Finish(HRESULT hr)
    {
        if (FAILED(hr) && hr != E_PENDING)
            profile->SetTransferMode(TRANS_NONE, FALSE);
        return hr;
    }

    void OnMessage(regmsg::Id id, const std::wstring& name, WPARAM wParam, LPARAM lParam)
    {
        switch (id) {
        case regmsg::Id::WM_FTP_PROGRESS_UPDATE: {
            TransferProgress* progress = wParam == 0 ? CQXFTProfile::ProgressFromKey(uintptr_t(lParam)) : nullptr;
            if (!progress) {
                Print(Utf8(name) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
                return;
            }
            const uint32_t total = progress->GetTotal(), done = progress->GetTransferred();
            if (total == 0 || total == TransferProgress::kNoTotal)
                return;
            const uint32_t percent = uint32_t(uint64_t(done) * 100 / total);
            const uint64_t now = GetTickCount64();
            if (percent != lastPercent || now - lastProgressLine >= kProgressLineMs) {
                lastPercent = percent;
                lastProgressLine = now;
                Print("progress " + std::to_string(done) + " " + std::to_string(total));
            }
            return;
        }
        case regmsg::Id::WM_FTP_COMPLETE_SUCCESS:
            Print(Utf8(name) + " " + std::to_string(wParam));
            lastPercent = 101;
            if (wParam != 3) {
                if (printClipboard)
                    PrintClipboard();
                CQXFTFileFolder* folder = CQXFTProfile::FolderFromKey(uintptr_t(lParam));
                PrintFolder(folder);
                if (view && folder)
                    view->SetFolder(folder);
                if (client)
                    Next();
            }
            return;
        case regmsg::Id::WM_FTP_SVC_CONNECTED:
        case regmsg::Id::WM_FTP_SVC_DISCONNECTED: {
            auto address = qxroles::ClaimPosted<_BD_ADDR>(uintptr_t(lParam));
            char text[32] = "none";
            if (address) {
                const uint8_t* a = address->value.addr;
                snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", a[5], a[4], a[3], a[2], a[1], a[0]);
            }
            Print(Utf8(name) + " " + text);
            return;
        }
        case regmsg::Id::WM_FTP_COMPLETE_FAILED:
        case regmsg::Id::WM_FTP_DISCONNECT:
        case regmsg::Id::WM_FTP_CONNECT_FAILED:
        case regmsg::Id::WM_FTP_NO_SERVICE:
            if (id == regmsg::Id::WM_FTP_DISCONNECT)
                g_ftpConnected = false;
            Print(Utf8(name) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
            if (client && id == regmsg::Id::WM_FTP_COMPLETE_FAILED && wParam != 3)
                Print("last " + Utf8(profile->GetLastFileName()));
            // a lost connection (WM_FTP_DISCONNECT 3: the device closed it, or refused it while
            // it was being made) ends a client's run as any other end of its link does
            if (client && (wParam != 3 || id == regmsg::Id::WM_FTP_DISCONNECT)) {
                exitCode = 1;
                PostQuitMessage(0);
            }
            return;
        default:
            if (id == regmsg::Id::WM_FTP_CONNECTING)
                g_ftpConnected = true;
            Print(Utf8(name) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
            return;
        }
    }
};

Host g_host;

// The prompts through the prompt seam (VLT_PROMPTS); the information window as a line.
class HostDialogs : public FtDialogs {
public:
    explicit HostDialogs(FtDialogs& seam) : seam_(seam) {}
    INT_PTR AskTransfer(HWND owner, const std::wstring& text, const std::wstring& name, int countdown) override
    {
        return seam_.AskTransfer(owner, text, name, countdown);
    }
    INT_PTR AskCreateFolder(CDevice* device, const std::wstring& name, int countdown, HWND owner) override
    {
        return seam_.AskCreateFolder(device, name, countdown, owner);
    }
    void ShowInfo(const std::wstring&, const std::wstring& text) override { Print("info " + Utf8(text)); }
    int ShowMessage(const std::wstring& text, const std::wstring& caption, unsigned type) override
    {
        return seam_.ShowMessage(text, caption, type);
    }

private:
    FtDialogs& seam_;
};

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    regmsg::Id id;
    if (message >= 0xC000 && regmsg::FindByNumber(message, &id)) {
        g_host.OnMessage(id, regmsg::Name(id), wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeFrame()
{
    regmsg::Number(regmsg::Id::WM_FTP_CONNECTING); // registers the table
    WNDCLASSW cls{};
    cls.lpfnWndProc = FrameProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"FtFrontHostFrame";
    RegisterClassW(&cls);
    return CreateWindowExW(0, cls.lpszClassName, L"FtFrontHost", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           cls.hInstance, nullptr);
}

// A visible frame whose view shows the folders listed, the way the main window's splitter
// shows them.
void ShowFrame()
{
    g_host.shown = new CFrameWnd;
    g_host.shown->Create(nullptr, L"Remote folder", WS_OVERLAPPEDWINDOW, CRect(40, 40, 740, 540));
    CRect client;
    ::GetClientRect(g_host.shown->m_hWnd, &client);
    g_host.view = static_cast<CQXFtpListView*>(RUNTIME_CLASS(CQXFtpListView)->CreateObject());
    g_host.view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, g_host.shown, AFX_IDW_PANE_FIRST);
    g_host.view->OnInitialUpdate();
    g_host.shown->ShowWindow(SW_SHOWNORMAL);
    g_host.shown->UpdateWindow();
    // the end of the input closes the replace prompt as the Escape key does
    const DWORD mainThread = GetCurrentThreadId();
    std::thread input([mainThread] {
        host_tool::WaitForInputEnd();
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        if (GetGUIThreadInfo(mainThread, &gui) && (gui.hwndFocus || gui.hwndActive)) {
            const HWND target = gui.hwndFocus ? gui.hwndFocus : gui.hwndActive;
            PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            PostMessageW(target, WM_KEYUP, VK_ESCAPE, LPARAM(0xC0010001));
        }
    });
    input.detach();
}

// "share NAME PATH" for each share the server took: one the server refused is missing here.
void PrintServerShares(CQXFTProfile& profile)
{
    IBtFxServer* server = nullptr;
    if (FAILED(profile.Manager()->GetFTServer(&server)) || !server)
        return;
    long handle = 0;
    for (HRESULT hr = server->GetFirstSharedFolder(&handle); SUCCEEDED(hr) && handle > 0;
         hr = server->GetNextSharedFolder(&handle)) {
        FTShareFolderInfo info{};
        if (FAILED(server->GetSharedFolderInfo(handle, &info)))
            continue;
        Print("share " + Utf8(info.displayName ? info.displayName : L"") + " " +
              Utf8(info.directoryPath ? info.directoryPath : L""));
        SysFreeString(info.displayName);
        SysFreeString(info.directoryPath);
    }
    server->Release();
}

int Loop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return g_host.exitCode;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty())
        return Fail("usage: FtFrontHost.exe ADDRESS [--show] --folder LOCAL CMD... | --serve NAME=FOLDER:FLAGS...\n"
                    "CMD: ls | up | cd NAME | get NAME | put FILE | rm NAME | mkdir NAME | fget NAMES | copy NAMES |"
                    " paste FILES (lists separated by '*') | replace NAME");
    // FtpObject's objects are free-threaded: made in this apartment they are called directly
    // and fire on their own threads, which the front end hands back to this one
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HMODULE core = LoadLibraryW(L"BtCoreApi.dll");
    if (!core)
        return Fail("BtCoreApi.dll is missing");
    auto startup = reinterpret_cast<uint16_t (*)()>(GetProcAddress(core, "BT_Startup"));
    g_remDevState = reinterpret_cast<uint8_t (*)(const _BD_ADDR*)>(GetProcAddress(core, "BTME_GetRemDevState"));
    SetLinkStateQuery(&LinkState);
    static HostDialogs dialogs(CurrentFtDialogs());
    SetFtDialogs(&dialogs);
    const HWND frame = MakeFrame();

    // the document: every service offered, a folders page
    SetServiceValueReader(&OfferEverything);
    LoadServerServiceTable();
    LoadClientServiceTable();
    AssignSettingsPageIndices();
    Document document;
    document.CreateDefaultSettingsPages();
    QXSettings().SetPages(&document.GetPages());

    if (args[0] == L"--serve") {
        CPrefFolders* page = QXSettings().GetFoldersPage();
        if (!page)
            return Fail("no folders page");
        CPrefFolders::ClearShares(page->m_shares);
        page->m_bAllowSend = TRUE;
        long tcpPort = -1;
        for (size_t i = 1; i < args.size(); ++i) {
            const std::wstring& arg = args[i];
            if (arg == L"--tcp" && i + 1 < args.size()) {
                tcpPort = std::wcstol(args[++i].c_str(), nullptr, 10);
            } else if (arg == L"--device" && i + 1 < args.size()) {
                _BD_ADDR address{};
                if (!ParseAddress(args[++i], address))
                    return Fail("a device is an address");
                document.AddDevice(new CDevice(address, CString(args[i].c_str())));
            } else {
                const size_t equals = arg.find(L'='), colon = arg.rfind(L':');
                if (equals == std::wstring::npos || colon == std::wstring::npos || colon < equals)
                    return Fail("a share is NAME=FOLDER:FLAGS");
                const long flags = std::wcstol(arg.c_str() + colon + 1, nullptr, 0);
                _SHARE* share = CPrefFolders::NewShare(page->m_shares);
                share->strName = arg.substr(0, equals).c_str();
                share->strPath = arg.substr(equals + 1, colon - equals - 1).c_str();
                share->bRead = flags & 0x01;
                share->bWrite = (flags & 0x02) != 0;
                share->bDelete = (flags & 0x04) != 0;
                share->bFolderRead = (flags & 0x10) != 0;
                share->bFolderWrite = (flags & 0x20) != 0;
                share->bFolderDelete = (flags & 0x40) != 0;
            }
        }
        // devices reach the server over RFCOMM only where a stack serves the pipe named; with
        // none (TCP alone) starting the stack would only wait for it
        if (startup && GetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr, 0) > 0)
            startup();
        CQXFTProfile profile(frame, nullptr);
        profile.SetDocument(&document);
        g_host.profile = &profile;
        if (!profile.Manager()->IsInitialized())
            return ObjectsMissing();
        if (!host_tool::ListenOnTcp(L"ObexFileLib.dll", tcpPort))
            return Fail("cannot listen on 127.0.0.1");
        CQXFTProvider* provider = nullptr;
        profile.Manager()->GetActiveProvider(&provider);
        PrintServerShares(profile);
        Print(provider && provider->m_bServerRunning ? "serving" : "not serving");
        const DWORD mainThread = GetCurrentThreadId();
        std::thread input([mainThread] {
            host_tool::WaitForInputEnd();
            PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
        });
        input.detach();
        Loop();
        profile.Shutdown();
        return 0;
    }

    _BD_ADDR address{};
    if (!ParseAddress(args[0], address))
        return Fail("ADDRESS is six hexadecimal bytes joined by colons");
    size_t i = 1;
    const bool show = i < args.size() && args[i] == L"--show";
    if (show)
        ++i;
    if (i + 1 < args.size() && args[i] == L"--folder") {
        g_host.local = args[i + 1];
        i += 2;
    }
    for (; i < args.size(); ++i) {
        std::vector<std::wstring> command{args[i]};
        if (args[i] != L"ls" && args[i] != L"up") {
            if (i + 1 >= args.size())
                return Fail("a command lacks its name");
            command.push_back(args[++i]);
        }
        g_host.commands.push_back(command);
    }
    if (startup && startup() != 0)
        return Fail("the stack does not start");
    // a client serves nothing: a server of its own on the stack would answer a device that
    // leads back to the PC's server in that server's place
    if (CPrefFolders* page = QXSettings().GetFoldersPage())
        page->m_bAllowSend = FALSE;
    auto* device = new CDevice(address, CString(args[0].c_str()));
    document.AddDevice(device);
    auto* service = new CService(0x1106, CString(L"File Transfer"), CString(L"OBEX File Transfer"), address);
    device->AddService(service);
    if (show)
        ShowFrame();
    int exitCode = 0;
    {
        CQXFTProfile profile(frame, nullptr);
        profile.SetDocument(&document);
        g_host.profile = &profile;
        g_host.client = true;
        if (!profile.Manager()->IsInitialized())
            return ObjectsMissing();
        const HRESULT hr = profile.FT_Connect(device, service);
        Print("connect " + std::to_string(unsigned(hr)));
        if (FAILED(hr))
            return 1;
        exitCode = Loop();
        if (g_host.view)
            g_host.view->SetFolder(nullptr);
        profile.DisconnectRemoteDevice();
        profile.Shutdown();
    }
    if (g_host.shown)
        g_host.shown->DestroyWindow();
    return exitCode;
}
