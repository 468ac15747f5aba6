#include "objectpush/op_host.h"

#include "filetransfer/ft_dialogs.h"
#include "filetransfer/ft_folder.h"
#include "objectpush/op_types.h"
#include "objectpush/select_contact_dlg.h"
#include "qx_device.h"
#include "qx_document_model.h"
#include "qx_settings.h"
#include "qx_texts.h"
#include "seams/clock.h"
#include "seams/prompt.h"

#include <atomic>

namespace {

// CDevice keeps the object-push choices in its reserved words: the always-allow flag, the
// allow-until tick count (dialog 375) and the import-without-asking flag (dialog 376).
enum { kAlwaysAllowPush = 0, kAllowPushUntil = 1, kImportWithoutAsking = 2 };

// Seconds the access prompt of a take or a delete waits before it refuses, as the file-transfer
// server's.
constexpr int kOpAccessCountdown = 10;

INT_PTR AskDialog(unsigned templateId, const std::wstring& text)
{
    seams::PromptRequest request;
    request.kind = seams::PromptKind::Dialog;
    request.templateId = templateId;
    request.text = text;
    seams::PromptAnswer answer;
    return seams::ScriptedPrompt(request, answer) ? answer.result : IDCANCEL;
}

class DefaultOpHost : public OpHost {
public:
    OpSettings Settings() override
    {
        CQXSettings& settings = QXSettings();
        OpSettings s;
        s.present = settings.GetObjectPushPage() != nullptr;
        s.allowPush = settings.IsObjectPushAllowed() != 0;
        s.prompt = settings.PushObjectPromptB4Accept() != 0;
        s.outlook = settings.IsOutlookVCardEnabled() != 0;
        s.outlookExpress = settings.IsOutlookExpressVCardEnabled() != 0;
        s.inbox = settings.GetObjectPushInbox().GetString();
        return s;
    }
    bool HasDocument() override { return OpDocument() != nullptr; }
    CDevice* FindDevice(const uint8_t* address) override
    {
        CQXDocumentModel* document = OpDocument();
        if (!document || !address)
            return nullptr;
        _BD_ADDR key{};
        std::copy(address, address + 6, key.addr);
        return document->GetDevice(key);
    }
    HWND ClientWindow() override { return GetRegisteredClientWindow(); }
    void BringToForeground(HWND window) override
    {
        if (window)
            SetForegroundWindow(window);
    }
    bool PushAllowedWithoutAsking(CDevice* device) override
    {
        if (!device)
            return false;
        return device->m_dwReserved[kAlwaysAllowPush] != 0 ||
               OpPushGrants().Allowed(device->m_address.addr, device->m_dwReserved[kAllowPushUntil]);
    }
    bool ImportsWithoutAsking(CDevice* device) override
    {
        return device && device->m_dwReserved[kImportWithoutAsking] != 0;
    }
    INT_PTR AskPushPermission(CDevice* device, const std::wstring& name, HWND) override
    {
        return AskDialog(IDD_OP_PUSH_PERMISSION, (device ? std::wstring(device->m_strDisplayName.GetString()) : L"") +
                                                     L"\n" + name);
    }
    INT_PTR AskImportVCard(CDevice*, const std::wstring& question, HWND) override
    {
        return AskDialog(IDD_OP_IMPORT_VCARD, question);
    }
    INT_PTR AskAccess(HWND owner, const std::wstring& text, const std::wstring& name) override
    {
        return CurrentFtDialogs().AskTransfer(owner, text, name, kOpAccessCountdown);
    }
    int ShowMessage(HWND owner, const std::wstring& text, const std::wstring& caption, unsigned style) override
    {
        return seams::PromptMessageBox(owner ? owner : GetForegroundWindow(), text.c_str(), caption.c_str(), style);
    }
    INT_PTR SelectContact(HWND owner, std::wstring& exportedFile) override
    {
        CQXOPSelectContactDlg dialog(owner ? CWnd::FromHandle(owner) : nullptr);
        const INT_PTR result = dialog.DoModal();
        exportedFile = dialog.m_strVCardFile;
        return result;
    }
    bool ChooseFile(HWND owner, const std::wstring& initial, const std::wstring& extension, const std::wstring& filter,
                    std::wstring& path) override
    {
        seams::PromptRequest request;
        request.kind = seams::PromptKind::FileDialog;
        request.text = initial;
        seams::PromptAnswer answer;
        if (seams::ScriptedPrompt(request, answer)) {
            path = answer.path;
            return answer.result == IDOK || (answer.result == 0 && !answer.path.empty());
        }
        // the real dialog: "|" separates the filter's pieces
        std::wstring pieces = filter;
        for (wchar_t& c : pieces)
            if (c == L'|')
                c = L'\0';
        wchar_t file[MAX_PATH] = {};
        lstrcpynW(file, initial.c_str(), MAX_PATH);
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = static_cast<HWND>(seams::PromptOwner(owner));
        ofn.lpstrFilter = pieces.c_str();
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrDefExt = extension.c_str();
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
        // the dialog's loop runs the program's messages: a tear-down waits until it is left, and
        // one that ended it meanwhile leaves nothing chosen
        const seams::ModalScope open;
        if (!GetOpenFileNameW(&ofn) || open.Ended())
            return false;
        path = file;
        return true;
    }
    // without the main window there is no device state to end: the link goes with its user
    void DisconnectDevice(const uint8_t*) override {}
    std::wstring ProgramFolder() override
    {
        wchar_t exe[MAX_PATH] = {};
        const DWORD size = GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring path(exe, size < MAX_PATH ? size : 0);
        return path.substr(0, path.rfind(L'\\') + 1);
    }
};

uint64_t AddressKey(const uint8_t* address)
{
    uint64_t key = 0;
    for (int i = 0; i < 6; ++i)
        key = key << 8 | address[i];
    return key;
}

DefaultOpHost g_defaultHost;
std::atomic<OpHost*> g_host{nullptr};
std::atomic<CQXDocumentModel*> g_document{nullptr};

} // namespace

void OpAllowDeadlines::Granted(const uint8_t* address, uint32_t word)
{
    if (!address)
        return;
    const uint64_t now = seams::NowMs();
    // the word was made from this clock a moment ago: its distance from the clock's low word
    const int32_t left = int32_t(word - uint32_t(now));
    std::lock_guard<std::mutex> guard(lock_);
    if (word == 0 || left < 0)
        granted_.erase(AddressKey(address));
    else
        granted_.insert_or_assign(AddressKey(address), Grant{word, now + uint64_t(left)});
}

bool OpAllowDeadlines::Allowed(const uint8_t* address, uint32_t word)
{
    if (!address || word == 0)
        return false;
    const uint64_t now = seams::NowMs();
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = granted_.find(AddressKey(address));
    return found != granted_.end() && found->second.word == word && now <= found->second.deadline;
}

OpAllowDeadlines& OpPushGrants()
{
    static OpAllowDeadlines grants;
    return grants;
}

CQXDocumentModel* OpDocument() { return g_document; }
void SetOpDocument(CQXDocumentModel* document) { g_document = document; }

bool OpHost::LinkUp(const uint8_t* address) { return LinkIsUp(address); }

void SetOpHost(OpHost* host) { g_host = host; }

std::wstring OpText(unsigned id) { return QXLoadString(id).GetString(); }

OpHost& CurrentOpHost()
{
    OpHost* host = g_host;
    return host ? *host : g_defaultHost;
}
