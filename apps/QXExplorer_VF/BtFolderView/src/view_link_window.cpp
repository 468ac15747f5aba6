#include "view_link_window.h"

#include "filetransfer/drop_block.h"
#include "main_program.h"
#include "registered_messages.h"

#include <shlobj.h>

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

std::wstring MakeMarkerFolder()
{
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD units = GetTempPathW(MAX_PATH + 1, temp);
    if (!units || units > MAX_PATH)
        return {};
    std::wstring path = std::wstring(temp, units) + kMarkerFolderName;
    if (path.size() > kPathUnits)
        return {};
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

UINT RegisterWindowMessageNumber()
{
    const regmsg::Id id = regmsg::Id::WM_GUI_QXE_REGISTERWND;
    return RegisterWindowMessageW(regmsg::RegistrationString(regmsg::Name(id), regmsg::Row(id).group).c_str());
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
        if (OpenClipboard(view_)) {
            const std::vector<std::wstring> files = ClipboardFiles();
            CloseClipboard();
            const std::wstring marker = MakeMarkerFolder();
            // the view's own marker is not pasted back
            if (files.size() == 1 && !marker.empty() &&
                _wcsnicmp(files[0].c_str(), marker.c_str(), kPathUnits) == 0 && files[0].size() == marker.size())
                return;
        }
    }
    link_.SendRemoteRequest(REMOTE_PASTE, argument);
}

void ViewLinkWindow::CopyOut(bool move)
{
    const std::wstring marker = MakeMarkerFolder();
    if (!OpenClipboard(view_))
        return;
    EmptyClipboard();
    if (!marker.empty())
        if (HGLOBAL block = GlobalBlock(dropblock::Build({std::u16string(marker.begin(), marker.end())}, true, nullptr)))
            if (!SetClipboardData(CF_HDROP, block))
                GlobalFree(block);
    link_.SendRemoteRequest(move ? REMOTE_MOVE : REMOTE_COPY, 0);
    CloseClipboard();
}

void ViewLinkWindow::FolderCreated(const std::wstring& path)
{
    if (path.find(kMarkerFolderName) != std::wstring::npos)
        link_.CompleteKeptRequest(path);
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
