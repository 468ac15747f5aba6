#include "view_link_window.h"

#include "btfolder/resource_ids.h"
#include "filetransfer/drop_block.h"
#include "folder_module.h"
#include "main_program.h"
#include "registered_messages.h"
#include "seams/clock.h"
#include "seams/prompt.h"

#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace btfolder {

namespace {

constexpr size_t kPathUnits = 260;

// The paths of the clipboard's CF_HDROP block; the clipboard is open.
std::vector<std::wstring> ClipboardFiles()
{
    HANDLE data = GetClipboardData(CF_HDROP);
    if (!data)
        return {};
    const void* block = GlobalLock(data);
    if (!block)
        return {};
    dropblock::Parsed parsed;
    const bool read = dropblock::Parse(static_cast<const uint8_t*>(block), GlobalSize(data), parsed, WidenAnsi);
    GlobalUnlock(data);
    std::vector<std::wstring> files;
    if (read)
        for (const std::u16string& path : parsed.paths)
            files.emplace_back(path.begin(), path.end());
    return files;
}

// A drop's list: its target folder's name ("." or a remote folder's) before the dropped files.
// Only the drop's own paste reads it so; a plain paste would take that name for a local path.
bool IsDropList(const std::vector<std::wstring>& files)
{
    return !files.empty() && !dropblock::IsLocalPath(std::u16string(files[0].begin(), files[0].end()));
}

HGLOBAL GlobalBlock(const std::vector<uint8_t>& bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size());
    if (!block)
        return nullptr;
    void* at = GlobalLock(block);
    if (!at) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(at, bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

} // namespace

std::u16string WidenAnsi(const std::string& text)
{
    std::u16string wide(text.size(), u'\0');
    const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), reinterpret_cast<wchar_t*>(&wide[0]),
                                          int(wide.size()));
    wide.resize(units > 0 ? size_t(units) : 0);
    return wide;
}

namespace {

std::wstring TempFolder()
{
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD units = GetTempPathW(MAX_PATH + 1, temp);
    if (!units || units > MAX_PATH)
        return {};
    return std::wstring(temp, units);
}

std::wstring NewMarkerName()
{
    static std::atomic<unsigned> views{0};
    return kMarkerFolderName + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++views);
}

// Opens the clipboard for `owner`, trying again while another program holds it, for at most
// kClipboardWaitMs.
bool OpenClipboardWithin(HWND owner)
{
    const uint64_t deadline = seams::NowMs() + kClipboardWaitMs;
    bool opened = OpenClipboard(owner) != FALSE;
    while (!opened && seams::NowMs() < deadline) {
        seams::SleepMs(20);
        opened = OpenClipboard(owner) != FALSE;
    }
    return opened;
}

bool EndsWithElement(const std::wstring& path, const std::wstring& name)
{
    return path.size() > name.size() && path[path.size() - name.size() - 1] == L'\\' &&
           _wcsicmp(path.c_str() + path.size() - name.size(), name.c_str()) == 0;
}

} // namespace

std::wstring MakeMarkerFolder(const std::wstring& name)
{
    const std::wstring temp = TempFolder();
    if (temp.empty())
        return {};
    std::wstring path = temp + name;
    if (path.size() > kPathUnits)
        return {};
    // a file of that name is no marker: its paste would make no folder
    CreateDirectoryW(path.c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return path;
}

bool IsMarkerFolder(const std::wstring& path)
{
    const std::wstring temp = TempFolder();
    const std::wstring marker = kMarkerFolderName;
    return !temp.empty() && path.size() >= temp.size() + marker.size() &&
           _wcsnicmp(path.c_str(), temp.c_str(), temp.size()) == 0 &&
           path.compare(temp.size(), marker.size(), marker) == 0 && path.find(L'\\', temp.size()) == std::wstring::npos;
}

bool WriteClipboardFiles(HWND owner, const std::vector<std::wstring>& paths)
{
    std::vector<std::u16string> wide;
    for (const std::wstring& path : paths)
        wide.emplace_back(path.begin(), path.end());
    HGLOBAL block = GlobalBlock(dropblock::Build(wide, true, nullptr));
    if (!block)
        return false;
    bool placed = false;
    if (OpenClipboardWithin(owner)) {
        placed = EmptyClipboard() && SetClipboardData(CF_HDROP, block);
        CloseClipboard();
    }
    if (!placed)
        GlobalFree(block);
    return placed;
}

std::wstring NotDoneText(unsigned textId, const std::vector<std::wstring>& names)
{
    std::wstring list;
    for (const std::wstring& name : names)
        list += (list.empty() ? L"" : L"\n") + name;
    std::wstring text = LoadText(textId, 1024);
    const size_t at = text.find(L"%s");
    if (at != std::wstring::npos)
        text.replace(at, 2, list);
    return text;
}

void TellNotDone(HWND owner, unsigned textId, const std::vector<std::wstring>& names)
{
    seams::PromptMessageBox(owner, NotDoneText(textId, names).c_str(), LoadText(IDS_ERROR).c_str(), MB_OK | MB_ICONWARNING);
}

UINT RegisterWindowMessageNumber()
{
    const regmsg::Id id = regmsg::Id::WM_GUI_QXE_REGISTERWND;
    return RegisterWindowMessageW(regmsg::RegistrationString(regmsg::Name(id), regmsg::Row(id).group).c_str());
}

ViewLinkWindow::ViewLinkWindow(MainLink& link)
    : link_(link), markerName_(NewMarkerName()), dragMarkerName_(markerName_ + L"-drag")
{
}

ViewLinkWindow::~ViewLinkWindow()
{
    Detach();
    const std::wstring temp = TempFolder();
    if (temp.empty())
        return;
    RemoveDirectoryW((temp + markerName_).c_str());
    RemoveDirectoryW((temp + dragMarkerName_).c_str());
}

void ViewLinkWindow::Attach(HWND view)
{
    Detach();
    view_ = view;
    PIDLIST_ABSOLUTE desktop = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop)))
        return;
    SHChangeNotifyEntry entry{desktop, TRUE};
    notifyId_ = SHChangeNotifyRegister(view, SHCNRF_ShellLevel | SHCNRF_InterruptLevel | SHCNRF_NewDelivery,
                                       SHCNE_MKDIR, kShellChangeMessage, 1, &entry);
    CoTaskMemFree(desktop);
}

void ViewLinkWindow::Detach()
{
    if (view_) {
        // a drop whose paste is still posted goes with the view: no one is left to ask for it
        constexpr UINT kPaste = WM_USER + VIEWMSG_PASTE;
        bool dropLeft = false;
        MSG posted;
        while (PeekMessageW(&posted, view_, kPaste, kPaste, PM_REMOVE | PM_QS_POSTMESSAGE))
            dropLeft = dropLeft || posted.lParam == 1;
        if (dropLeft)
            TakeBackDropList();
    }
    if (notifyId_)
        SHChangeNotifyDeregister(notifyId_);
    notifyId_ = 0;
    view_ = nullptr;
}

void ViewLinkWindow::Register(bool on)
{
    SendMainWindowMessage(LookUpMainWindowByTitle(), RegisterWindowMessageNumber(), reinterpret_cast<WPARAM>(view_),
                          on ? 1 : 0);
}

void ViewLinkWindow::CancelRemoteOperation(LinkHost& host)
{
    link_.SendFolderCommand(MWCMD_CANCEL_FTP_OPERATION);
    host.CloseProgress();
    link_.waitingForListing = false;
}

void ViewLinkWindow::Paste(int32_t argument)
{
    if (argument == 0) {
        if (!IsClipboardFormatAvailable(CF_HDROP))
            return;
        // a clipboard reader that another program runs on every change must not let the marker
        // through unchecked
        if (OpenClipboardWithin(view_)) {
            const std::vector<std::wstring> files = ClipboardFiles();
            CloseClipboard();
            // a view's marker is not pasted back, nor a drop's list, whoever left it there
            if ((files.size() == 1 && IsMarkerFolder(files[0])) || IsDropList(files))
                return;
        }
    } else {
        // the drop's list replaced the marker on the clipboard
        link_.DropKeptRequest();
    }
    // a drop's paste outside a remote folder (the view moved on before it came) is refused
    // like any other: nothing takes its list
    constexpr int kNotRemote = -1;
    if (link_.SendRemoteRequest(REMOTE_PASTE, argument, argument == 1 ? kNotRemote : 0) != 0 && argument == 1)
        TakeBackDropList();
}

void ViewLinkWindow::TakeBackDropList()
{
    // only while the clipboard still holds this view's drop: what replaced it stays
    if (!view_ || GetClipboardOwner() != view_ || !OpenClipboardWithin(view_))
        return;
    if (GetClipboardOwner() == view_ && IsDropList(ClipboardFiles()))
        EmptyClipboard();
    CloseClipboard();
}

void ViewLinkWindow::CopyOut(bool move)
{
    // The request first, and the marker only for a request kept: a refused one (told by the
    // link) and one outside a remote folder leave the clipboard as it was. Either way the
    // earlier copy is no longer the user's last and is not kept.
    constexpr int kNotRemote = 1;
    if (link_.SendRemoteRequest(move ? REMOTE_MOVE : REMOTE_COPY, 0, kNotRemote) != 0)
        return;
    const std::wstring marker = MakeMarkerFolder(markerName_);
    if (marker.empty() || !WriteClipboardFiles(view_, {marker})) {
        link_.DropKeptRequest();
        TellNotDone(view_, move ? IDS_CUT_NOT_DONE : IDS_COPY_NOT_DONE);
    }
}

std::wstring ViewLinkWindow::KeepDragCopy()
{
    const std::wstring marker = MakeMarkerFolder(dragMarkerName_);
    if (marker.empty())
        return {};
    return link_.SendRemoteRequest(REMOTE_COPY, 0, -1, KeptFor::Drag) == 0 ? marker : std::wstring();
}

void ViewLinkWindow::FolderCreated(const std::wstring& path)
{
    if (IsMarkerFolder(path))
        return;
    if (EndsWithElement(path, markerName_))
        link_.CompleteKeptRequest(path, KeptFor::Clipboard);
    else if (EndsWithElement(path, dragMarkerName_))
        link_.CompleteKeptRequest(path, KeptFor::Drag);
    else
        return;
    // an empty copy only: whatever the user put into it stays
    RemoveDirectoryW(path.c_str());
}

bool ViewLinkWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    if (message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!copy)
            return true;
        const uint8_t* data = static_cast<const uint8_t*>(copy->lpData);
        const std::vector<uint8_t> bytes(data, data ? data + copy->cbData : data);
        link_.OnCopyData(static_cast<uintptr_t>(wParam), uint32_t(copy->dwData), bytes.data(), bytes.size());
        return true;
    }
    if (message == kShellChangeMessage) {
        PIDLIST_ABSOLUTE* lists = nullptr;
        LONG event = 0;
        HANDLE lock = SHChangeNotification_Lock(reinterpret_cast<HANDLE>(wParam), DWORD(lParam), &lists, &event);
        wchar_t path[MAX_PATH] = {};
        const bool made = lock && (event & SHCNE_MKDIR) && lists && lists[0] && SHGetPathFromIDListW(lists[0], path);
        if (lock)
            SHChangeNotification_Unlock(lock);
        if (made)
            FolderCreated(path);
        return true;
    }
    if (message == WM_COMMAND) {
        const uint32_t id = LOWORD(wParam);
        if (id == VIEWCMD_CHECK_MAIN_WINDOW) {
            if (int* slot = CheckMainWindowSlot::Take(lParam))
                *slot = link_.CheckMainWindow();
            return true;
        }
        if (id == VIEWCMD_NEW_FOLDER_MENU) {
            link_.SendRemoteRequest(REMOTE_NEW_FOLDER, 0);
            return true;
        }
        if (id == VIEWCMD_DELETE_MENU) {
            link_.SendRemoteRequest(REMOTE_DELETE, 0);
            return true;
        }
        return link_.OnTrigger(TriggerKind::Command, id, MenuDeviceSlot::Take(lParam));
    }
    if (message < WM_USER || message > WM_USER + VIEWMSG_REGISTER_AGAIN)
        return false;
    switch (message - WM_USER) {
    case VIEWMSG_NEW_FOLDER:
    case VIEWMSG_PUT_FILE:
    case VIEWMSG_GET_FILE:
    case VIEWMSG_DELETE_FILE: {
        static constexpr int32_t kOperation[] = {REMOTE_NEW_FOLDER, REMOTE_PUT, REMOTE_GET, REMOTE_DELETE};
        if (link_.CheckMainWindow() == 0)
            link_.SendRemoteRequest(kOperation[message - WM_USER - VIEWMSG_NEW_FOLDER], 0);
        return true;
    }
    case VIEWMSG_LIST:
        if (link_.CheckMainWindow() == 0)
            link_.RequestListing();
        return true;
    case VIEWMSG_PASTE:
        // the argument is lParam: 0 a paste, 1 a drop
        Paste(lParam == 1 ? 1 : 0);
        return true;
    case VIEWMSG_COPY_OUT:
        CopyOut(wParam == 1);
        return true;
    case VIEWMSG_COMPLETE_COPY:
        // the destination comes from the shell's notification, never from a message
        return true;
    case VIEWMSG_REGISTER_AGAIN:
        if (!LookUpMainWindowByTitle())
            if (HANDLE watch = StartMainProgram())
                CloseHandle(watch);
        Register(true);
        return true;
    default:
        return link_.OnTrigger(TriggerKind::User, message - WM_USER, MenuDeviceSlot::Take(lParam));
    }
}

} // namespace btfolder
