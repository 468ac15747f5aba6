// The main window's transfer prompts installed into the front ends' seams: the object-push
// permission (375) and vCard import (376) prompts, the file-transfer server's access prompt
// (369), the folder-creation prompt (377) and the information window (381). The seams' other
// questions stay the front ends' own. Each real dialog asks the prompt seam first by its
// template id, so scripted answers keep working. The front ends' dialogs (these, the file and
// contact choosers, their message boxes) are owned by the frame's first registered shell view
// window, which the front ends ask for through the client-window lookup installed here.
#include "main_frame.h"

#include "access_dlg.h"
#include "filetransfer/ft_dialogs.h"
#include "objectpush/op_host.h"
#include "qx_device.h"
#include "qx_explorer_doc.h"
#include "stack/device_states.h"
#include "transfers/permission_create_folder_dlg.h"
#include "transfers/permission_import_vcard_dlg.h"
#include "transfers/push_object_permission_dlg.h"
#include "transfers/self_delete_info_dlg.h"

#include <mutex>

namespace {

// CDevice's object-push words, as the front end reads them: always allowed, allowed until,
// import without asking.
enum { kAlwaysAllowPush = 0, kAllowPushUntil = 1, kImportWithoutAsking = 2 };

CWnd* OwnerOf(HWND owner) { return owner ? CWnd::FromHandle(owner) : nullptr; }

CMainFrame* Frame();
HWND FrameWindow();

// A prompt's requester as the document holds it now: the device may be deleted while its
// prompt waits (a shell "delete device" ends its link, and the link's end frees it), so a
// prompt works on copies and its answers go to the device found again by its address.
CDevice* DeviceNow(const _BD_ADDR& address)
{
    CQXExplorerDoc* doc = GetActiveDoc();
    return doc ? doc->FindDevice(address) : nullptr;
}

// What a prompt needs of its requester, read before it opens.
struct Requester {
    explicit Requester(const CDevice* device)
        : known(device != nullptr), address(device ? device->m_address : _BD_ADDR{}),
          name(device ? device->m_strDisplayName.GetString() : L"")
    {
    }
    CDevice* Now() const { return known ? DeviceNow(address) : nullptr; }
    bool known;
    _BD_ADDR address;
    std::wstring name;
};

class FrameOpHost : public OpHost {
public:
    explicit FrameOpHost(OpHost& previous) : previous_(previous) {}
    OpSettings Settings() override { return previous_.Settings(); }
    bool HasDocument() override { return previous_.HasDocument(); }
    CDevice* FindDevice(const uint8_t* address) override { return previous_.FindDevice(address); }
    HWND ClientWindow() override { return previous_.ClientWindow(); }
    void BringToForeground(HWND window) override { previous_.BringToForeground(window); }
    bool PushAllowedWithoutAsking(CDevice* device) override { return previous_.PushAllowedWithoutAsking(device); }
    bool ImportsWithoutAsking(CDevice* device) override { return previous_.ImportsWithoutAsking(device); }
    INT_PTR AskPushPermission(CDevice* device, const std::wstring& name, HWND owner) override
    {
        const Requester requester(device);
        DWORD always = device ? device->m_dwReserved[kAlwaysAllowPush] : 0;
        DWORD until = device ? device->m_dwReserved[kAllowPushUntil] : 0;
        CDlgPushObjectPermission dialog(always, until, requester.name, name, OwnerOf(owner));
        const INT_PTR answer = dialog.DoModal();
        // the prompt sets both words on every OK, its time-out included; the allow-until word's
        // deadline is taken now, while the word is fresh
        if (answer == IDOK) {
            OpPushGrants().Granted(requester.address.addr, until);
            if (CDevice* now = requester.Now()) {
                now->m_dwReserved[kAlwaysAllowPush] = always;
                now->m_dwReserved[kAllowPushUntil] = until;
            }
        }
        return answer;
    }
    INT_PTR AskImportVCard(CDevice* device, const std::wstring& question, HWND owner) override
    {
        const Requester requester(device);
        const DWORD before = device ? device->m_dwReserved[kImportWithoutAsking] : 0;
        DWORD always = before;
        CDlgPermissionImportVcard dialog(always, question, OwnerOf(owner));
        const INT_PTR answer = dialog.DoModal();
        // only the user's own OK sets the word
        if (always != before)
            if (CDevice* now = requester.Now())
                now->m_dwReserved[kImportWithoutAsking] = always;
        return answer;
    }
    INT_PTR AskAccess(HWND owner, const std::wstring& text, const std::wstring& name) override
    {
        return previous_.AskAccess(owner, text, name);
    }
    // a box without a better owner is the frame's, so that a tear-down can end it
    int ShowMessage(HWND owner, const std::wstring& text, const std::wstring& caption, unsigned style) override
    {
        return previous_.ShowMessage(owner ? owner : FrameWindow(), text, caption, style);
    }
    INT_PTR SelectContact(HWND owner, std::wstring& exportedFile) override
    {
        return previous_.SelectContact(owner, exportedFile);
    }
    bool ChooseFile(HWND owner, const std::wstring& initial, const std::wstring& extension, const std::wstring& filter,
                    std::wstring& path) override
    {
        return previous_.ChooseFile(owner, initial, extension, filter, path);
    }
    std::wstring ProgramFolder() override { return previous_.ProgramFolder(); }
    // as the device's Disconnect command, for this device whatever is selected
    void DisconnectDevice(const uint8_t* address) override
    {
        CMainFrame* frame = Frame();
        _BD_ADDR key{};
        std::copy(address, address + 6, key.addr);
        if (CDevice* device = frame ? DeviceNow(key) : nullptr)
            frame->EnterRemoteDeviceState(device, DEVICESTATE_DISCONNECT, true);
    }

private:
    OpHost& previous_;
};

class FrameFtDialogs : public FtDialogs {
public:
    explicit FrameFtDialogs(FtDialogs& previous) : previous_(previous) {}
    INT_PTR AskTransfer(HWND owner, const std::wstring& text, const std::wstring& name, int countdown) override
    {
        CAccessDlg dialog(OwnerOf(owner), name.c_str(), countdown);
        dialog.m_strRequest = text.c_str();
        return dialog.DoModal();
    }
    INT_PTR AskCreateFolder(CDevice* device, const std::wstring& name, int countdown, HWND owner) override
    {
        const Requester requester(device);
        const DWORD before = device ? device->m_bAlwaysAllowCreateFolder : 0;
        DWORD always = before;
        CDlgPermissionCreateFolder dialog(always, requester.name, name, OwnerOf(owner), countdown);
        const INT_PTR answer = dialog.DoModal();
        if (always != before)
            if (CDevice* now = requester.Now())
                now->m_bAlwaysAllowCreateFolder = always;
        return answer;
    }
    void ShowInfo(const std::wstring& caption, const std::wstring& text) override
    {
        CDlgSelfDeleteInfo* info = GetSelfDeleteInfoDlg();
        info->m_strCaption = caption.c_str();
        info->m_strText = text.c_str();
        info->ShowInfo();
    }
    int ShowMessage(const std::wstring& text, const std::wstring& caption, unsigned type) override
    {
        return previous_.ShowMessage(text, caption, type);
    }

private:
    FtDialogs& previous_;
};

// The frame whose registered shell view owns the front ends' dialogs. The lookup runs on the
// front ends' threads too (an incoming transfer's prompt): the frame is read and used under
// the lock that its destruction takes to let go of it.
std::mutex g_ownerLock;
CMainFrame* g_ownerFrame = nullptr;

HWND FrameClientWindow()
{
    std::lock_guard<std::mutex> hold(g_ownerLock);
    return g_ownerFrame ? g_ownerFrame->GetRegisteredClientWindow() : nullptr;
}

// The frame itself, on its own thread (which alone ends it, so it stays while used there).
CMainFrame* Frame()
{
    std::lock_guard<std::mutex> hold(g_ownerLock);
    return g_ownerFrame;
}

HWND FrameWindow()
{
    std::lock_guard<std::mutex> hold(g_ownerLock);
    return g_ownerFrame ? g_ownerFrame->GetSafeHwnd() : nullptr;
}

} // namespace

void InstallTransferDialogs(CMainFrame* frame)
{
    {
        std::lock_guard<std::mutex> hold(g_ownerLock);
        g_ownerFrame = frame;
    }
    SetClientWindowLookup(&FrameClientWindow);
    // the rest of each seam stays the front end's own default (a static of its library)
    static FrameOpHost* opHost = [] {
        SetOpHost(nullptr);
        return new FrameOpHost(CurrentOpHost());
    }();
    static FrameFtDialogs* ftDialogs = [] {
        SetFtDialogs(nullptr);
        return new FrameFtDialogs(CurrentFtDialogs());
    }();
    SetOpHost(opHost);
    SetFtDialogs(ftDialogs);
}

void RemoveTransferDialogs(CMainFrame* frame)
{
    std::lock_guard<std::mutex> hold(g_ownerLock);
    if (g_ownerFrame == frame)
        g_ownerFrame = nullptr;
}
