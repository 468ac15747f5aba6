// The object-push front end's choices of what to push, its answers to incoming objects and
// the received business card's import.
#include "objectpush/op_profile.h"

#include "btcoreapi/app_debug.h"
#include "file_names.h"
#include "filetransfer/ft_types.h"
#include "objectpush/op_host.h"
#include "objectpush/op_manager.h"
#include "objectpush/op_provider.h"
#include "objectpush/vcard_rename.h"
#include "obex_vocabulary.h"
#include "opvc_entry_points.h"
#include "qx_device.h"
#include "transfers/opp_frame.h"
#include "qx_texts.h"
#include "seams/prompt.h"

#include <cwchar>
#include <fstream>
#include <new>
#include <optional>

namespace {

std::wstring WithBackslash(std::wstring folder)
{
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

std::wstring NamePart(const std::wstring& path)
{
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Moves a file within its folder to a name that replaces nothing; the name taken, or empty.
std::wstring MoveToFreeName(const std::wstring& folder, const std::wstring& from, const std::wstring& wanted)
{
    const std::wstring dir = WithBackslash(folder);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::wstring free =
            names::FreeFileName(wanted, [&](const std::wstring& candidate) { return Exists(dir + candidate); });
        if (free.empty())
            return {};
        // no MOVEFILE_REPLACE_EXISTING: a file that appeared meanwhile is never replaced
        if (MoveFileExW((dir + from).c_str(), (dir + free).c_str(), 0))
            return free;
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
            return {};
    }
    return {};
}

bool ReadCard(const std::wstring& path, std::string& bytes)
{
    std::ifstream file(path.c_str(), std::ios::binary | std::ios::ate);
    if (!file.is_open())
        return false;
    const std::streamoff size = file.tellg();
    if (size < 0 || uint64_t(size) > opvc::kMaxCardFileBytes)
        return false;
    bytes.assign(size_t(size), '\0');
    file.seekg(0);
    return size == 0 || bool(file.read(&bytes[0], size));
}

} // namespace

HRESULT CQXPushObjectProfile::SendFileToDevice(CDevice* device, BOOL bBusinessCard)
{
    if (!device)
        return E_POINTER;
    // the device may leave the document while a chooser is open: it is found again after it
    const _BD_ADDR target = device->m_address;
    device = nullptr;
    if (!OpenClientOperation(TRANS_OPCLIENT_PUT, target))
        return OppClientBusy();
    const uint32_t generation = m_nClientGeneration;
    OpHost& host = CurrentOpHost();
    const OpSettings settings = host.Settings();
    if (bBusinessCard && (settings.outlookExpress || settings.outlook)) {
        HWND owner = host.ClientWindow();
        std::wstring exported;
        const INT_PTR chosen = host.SelectContact(owner ? owner : m_hWndParent, exported);
        // the exported card is this command's from here: it goes on every road that does not
        // push it (an operation ended while the dialog was open, a card exported and not chosen)
        ExportedCard card;
        if (!exported.empty())
            card.Adopt(exported, settings.inbox);
        // an operation ended while the dialog was open (the shutdown) takes nothing more
        if (!StillOpen(generation)) {
            SetLastErrorFromHR(E_ABORT);
            return E_ABORT;
        }
        if (chosen != IDOK || exported.empty())
            return EndUnstarted(E_ABORT);
        card.HandTo(m_exportedCard);
        CQXOPFTFile* record = new (std::nothrow) CQXOPFTFile(exported, OP_CARD_ATTRIBUTES, 1);
        if (!record)
            return EndUnstarted(E_OUTOFMEMORY);
        ReplaceFile(record);
        return StartPushToKnown(target);
    }
    CQXOPFTFile* record = nullptr;
    const int chosen = GetNewOPPFile(&record, bBusinessCard);
    if (!StillOpen(generation)) {
        delete record;
        SetLastErrorFromHR(E_ABORT);
        return E_ABORT;
    }
    if (!chosen)
        return EndUnstarted(E_ABORT);
    ReplaceFile(record);
    return StartPushToKnown(target);
}

HRESULT CQXPushObjectProfile::StartPushToKnown(const _BD_ADDR& target)
{
    CDevice* device = CurrentOpHost().FindDevice(target.addr);
    // a failure the caller tells in words, never a cancel
    if (!device)
        return EndUnstarted(HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
    return StartPush(device);
}

int CQXPushObjectProfile::GetNewOPPFile(CQXOPFTFile** record, BOOL bVCardFilter)
{
    OpHost& host = CurrentOpHost();
    const std::wstring initial = WithBackslash(host.Settings().inbox) + (bVCardFilter ? L"*.vcf" : L"*.*");
    const std::wstring filter = bVCardFilter ? L"VCard Files (*.vcf, *.vcd)|*.vcf;*.vcd|All Files (*.*)|*.*||"
                                             : L"All Files (*.*)|*.*||";
    HWND owner = host.ClientWindow();
    std::wstring path;
    const bool chosen = host.ChooseFile(owner ? owner : m_hWndParent, initial, bVCardFilter ? L"vcf" : L"*", filter, path);
    const DWORD attributes = chosen ? GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (!record || !chosen || path.empty() ||
        (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)))
        return 0;
    *record = new (std::nothrow) CQXOPFTFile(path, attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes, 0);
    return *record ? 1 : 0;
}

HRESULT CQXPushObjectProfile::PushContactToDevice(const char* contactId,
                                                  const std::function<bool(_BD_ADDR& address)>& chooseDevice)
{
    if (!contactId || !chooseDevice)
        return E_POINTER;
    // the contact is this command's own from its entry: another request may come while the
    // chooser is open
    const std::string id8 = contactId;
    // open before the chooser: the device is not known yet
    if (!OpenClientOperation(TRANS_OPCLIENT_PUT, _BD_ADDR{})) {
        // the add-in's user hears why nothing is sent; the running push goes on untouched
        OpHost& host = CurrentOpHost();
        const HWND owner = host.ClientWindow();
        host.ShowMessage(owner ? owner : m_hWndParent, OpText(IDS_OP_IN_PROGRESS), OpText(IDS_OP_HINT),
                         MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST);
        return OppClientBusy();
    }
    const uint32_t generation = m_nClientGeneration;
    _BD_ADDR target{};
    const bool chosen = chooseDevice(target);
    // an operation ended while the chooser was open (the shutdown) takes nothing more
    if (!StillOpen(generation)) {
        SetLastErrorFromHR(E_ABORT);
        return E_ABORT;
    }
    if (!chosen)
        return EndUnstarted(E_ABORT);
    m_clientTarget = target;
    HMODULE module = LoadLibraryExW(BridgePath(L"VCardBridge.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return EndUnstarted(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    const std::wstring folder = CurrentOpHost().Settings().inbox;
    std::wstring exported;
    auto initialize = reinterpret_cast<opvc::Initialize>(reinterpret_cast<void*>(GetProcAddress(module, opvc::kInitialize)));
    auto exportCard = reinterpret_cast<opvc::ExportVCard>(reinterpret_cast<void*>(GetProcAddress(module, opvc::kExportVCard)));
    auto uninitialize =
        reinterpret_cast<opvc::Uninitialize>(reinterpret_cast<void*>(GetProcAddress(module, opvc::kUninitialize)));
    // the bridge's calls pump messages: the export counts as an open prompt, so tray Exit or the
    // end of the session waits for it instead of freeing this profile under it
    std::optional<seams::ModalScope> exporting(std::in_place);
    if (initialize && initialize(folder.c_str()) == 0 && exportCard) {
        const int size = MultiByteToWideChar(CP_ACP, 0, id8.c_str(), -1, nullptr, 0);
        std::wstring id(size_t(size > 0 ? size : 1), L'\0');
        MultiByteToWideChar(CP_ACP, 0, id8.c_str(), -1, &id[0], size);
        id.resize(wcslen(id.c_str()));
        wchar_t* name = nullptr;
        if (exportCard(id.c_str(), &name) == 0 && name)
            exported = name;
        delete[] name;
    }
    if (uninitialize)
        uninitialize();
    FreeLibrary(module);
    const bool closing = exporting->Ended();
    exporting.reset();
    // an operation ended meanwhile (the shutdown), or a close that waits for the export, pushes
    // nothing, and the card exported for it goes
    if (!StillOpen(generation) || closing) {
        ExportedCard card;
        if (!exported.empty())
            card.Adopt(exported, folder);
        if (StillOpen(generation))
            return EndUnstarted(E_ABORT);
        SetLastErrorFromHR(E_ABORT);
        return E_ABORT;
    }
    if (!exported.empty())
        m_exportedCard.Adopt(exported, folder);
    if (!uninitialize || exported.empty())
        return EndUnstarted(E_FAIL);
    CQXOPFTFile* record = new (std::nothrow) CQXOPFTFile(exported, OP_CARD_ATTRIBUTES, 1);
    if (!record)
        return EndUnstarted(E_OUTOFMEMORY);
    ReplaceFile(record);
    // the device is found again: it may have left the document while the chooser was open
    return StartPushToKnown(target);
}

HRESULT CQXPushObjectProfile::SendPermissionResponse(BOOL accept, const wchar_t* name)
{
    if (!m_pManager)
        return E_FAIL;
    CQXPushObjectProvider* provider = nullptr;
    if (FAILED(m_pManager->GetActiveProvider(&provider)))
        return E_POINTER;
    const HRESULT hr = provider->AcceptFiles(accept, name);
    // S_FALSE: the request no longer waited and the answer was dropped, so nothing was let in
    if (hr == S_OK)
        m_bInGranted = accept;
    return hr;
}

HRESULT CQXPushObjectProfile::PermissionToReceive(const std::wstring& asked)
{
    m_bInGranted = 0;
    std::wstring name;
    const obex::InboxRequest kind = obex::SplitInboxRequest(asked, name);
    OpHost& host = CurrentOpHost();
    CDevice* sender = nullptr;
    const bool haveDocument = host.HasDocument();
    // the device asking now, kept for the import of what it sends: its link may be gone by then
    m_serverSender = _BD_ADDR{};
    if (m_pManager)
        m_pManager->GetServerBDAddress(m_serverSender.addr);
    if (haveDocument)
        sender = host.FindDevice(m_serverSender.addr);
    const bool cardRequest = kind == obex::InboxRequest::Push && name == kOpCardRequest;
    // nothing comes in by a take or a delete
    const bool incoming = kind == obex::InboxRequest::Push && !cardRequest;
    uint32_t& slot = TakeFreeSlot(incoming ? TRANS_OPSERVER_RECV_REQUEST : TRANS_OPSERVER_SEND_REQUEST);
    CQXPushObjectProvider* provider = nullptr;
    if (!m_pManager || !m_pManager->IsInitialized() || FAILED(m_pManager->GetActiveProvider(&provider))) {
        SetLastErrorFromHR(E_NOINTERFACE);
        return E_NOINTERFACE;
    }
    HWND owner = host.ClientWindow();
    HRESULT hr;
    if (kind != obex::InboxRequest::Push) {
        // taking or deleting a file always asks, whatever the settings and the device may push
        slot = TRANS_OPSERVER_SEND;
        host.BringToForeground(m_hWndParent);
        const unsigned text = kind == obex::InboxRequest::Delete ? IDS_FT_ASK_DELETE : IDS_FT_ASK_GET;
        const INT_PTR answer = host.AskAccess(owner, OpText(text), name);
        hr = SendPermissionResponse(answer == IDYES || answer == IDYESTOALL_DEVICE, nullptr);
    } else if (cardRequest) {
        slot = TRANS_OPSERVER_SEND;
        const OpSettings settings = host.Settings();
        // the offer's own card: a client push running meanwhile keeps its record, and a card
        // exported for the offer goes once its copy is made (or the offer fails)
        std::wstring source;
        ExportedCard card;
        if (settings.outlookExpress || settings.outlook) {
            std::wstring exported;
            const INT_PTR chosen = host.SelectContact(owner, exported);
            if (!exported.empty())
                card.Adopt(exported, settings.inbox);
            if (chosen == IDOK)
                source = exported;
        } else {
            CQXOPFTFile* chosen = nullptr;
            if (GetNewOPPFile(&chosen, TRUE))
                source = chosen->GetName();
            delete chosen;
        }
        bool offer = !source.empty();
        const std::wstring part = NamePart(source);
        if (offer) {
            const std::wstring target = WithBackslash(settings.inbox) + kOpOfferedCard;
            // an exported card's name is relative to the inbox
            if (source.find_first_of(L"\\/:") == std::wstring::npos)
                source = WithBackslash(settings.inbox) + source;
            if (_wcsicmp(source.c_str(), target.c_str()) == 0)
                card.Keep();  // the export is the offered card itself
            else if (!CopyFileW(source.c_str(), target.c_str(), FALSE))
                offer = false;
        }
        if (offer) {
            std::wstring answer = part;
            if (answer.size() > 259)
                answer.resize(259);
            hr = SendPermissionResponse(TRUE, answer.c_str());
        } else {
            hr = SendPermissionResponse(FALSE, nullptr);
        }
    } else {
        slot = TRANS_OPSERVER_RECV;
        BOOL accept = FALSE;
        if (!provider->GetPrompt()) {
            accept = TRUE;
        } else if (sender) {
            if (host.PushAllowedWithoutAsking(sender)) {
                accept = TRUE;
            } else {
                host.BringToForeground(m_hWndParent);
                accept = host.AskPushPermission(sender, name, owner) == IDOK;
            }
        } else {
            host.BringToForeground(m_hWndParent);
            std::wstring question = OpText(IDS_OP_ACCEPT_FILE);
            const size_t at = question.find(L"%s");
            if (at != std::wstring::npos)
                question.replace(at, 2, name);
            accept = host.ShowMessage(nullptr, question, OpText(IDS_OP_HINT), MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) ==
                     IDYES;
        }
        hr = SendPermissionResponse(accept, nullptr);
    }
    if (FAILED(hr))
        SetLastErrorFromHR(hr);
    return hr;
}

bool CQXPushObjectProfile::RenameReceivedVCard(std::wstring& name, const std::wstring& folder)
{
    if (_wcsicmp(name.c_str(), L"vcard.vcf") != 0 && _wcsicmp(name.c_str(), kOpOfferedCard) != 0)
        return false;
    std::string card;
    if (!ReadCard(WithBackslash(folder) + name, card))
        return false;
    const std::wstring base = ReceivedCardName(card);
    if (base.empty())
        return false;
    const std::wstring moved = MoveToFreeName(folder, name, base + L".vcf");
    if (moved.empty())
        return false;
    name = moved;
    return true;
}

HRESULT CQXPushObjectProfile::ImportCard(HMODULE module, HRESULT loaded, const std::wstring& name)
{
    OpHost& host = CurrentOpHost();
    const OpSettings settings = host.Settings();
    if (settings.prompt) {
        const unsigned store = settings.outlookExpress ? unsigned(IDS_OP_OUTLOOK_EXPRESS) : settings.outlook ? unsigned(IDS_OP_OUTLOOK) : 0u;
        if (!store)
            return S_FALSE;
        std::wstring question = OpText(IDS_OP_IMPORT_INTO);
        const size_t at = question.find(L"%s");
        if (at != std::wstring::npos)
            question.replace(at, 2, OpText(store));
        // the device that sent the card: the incoming push's asker, or the exchange's own device
        const _BD_ADDR& from = m_nEndingSide == OP_SIDE_SERVER ? m_serverSender : m_clientTarget;
        CDevice* sender = host.HasDocument() ? host.FindDevice(from.addr) : nullptr;
        if (sender) {
            if (!host.ImportsWithoutAsking(sender) && host.AskImportVCard(sender, question, host.ClientWindow()) != IDOK)
                return S_FALSE;
        } else if (host.ShowMessage(nullptr, question, OpText(IDS_OP_HINT), MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) !=
                   IDYES) {
            return S_FALSE;
        }
    }
    auto import = reinterpret_cast<opvc::ImportVCard>(reinterpret_cast<void*>(GetProcAddress(module, opvc::kImportVCard)));
    if (!import)
        return loaded;
    const int result = import(name.c_str());
    return result == 0 ? S_OK : result == 1 ? E_FAIL : HRESULT(result);
}

void CQXPushObjectProfile::Complete(int32_t side, int32_t errorCode, const std::wstring& committed)
{
    const int32_t outer = m_nEndingSide;
    const std::wstring outerName = m_strEndingName;
    m_nEndingSide = side;
    m_strEndingName = errorCode == OP_CODE_SUCCESS ? committed : std::wstring();
    Wait(side, errorCode);
    m_nEndingSide = outer;
    m_strEndingName = outerName;
}

bool CQXPushObjectProfile::SendVCardToPIM()
{
    // the ending side's own grant: an incoming answer never takes or gives the exchange's
    int32_t& granted = m_nEndingSide == OP_SIDE_SERVER ? m_bInGranted : m_bPermGranted;
    const bool receiving = m_dwTransferMode == TRANS_OPSERVER_RECV || m_dwTransferMode2 == TRANS_OPSERVER_RECV;
    if (!granted || !receiving) {
        granted = 0;
        return true;
    }
    // the name the object stored the ending side's object under, as its completion told it:
    // never a progress report's name (the other side's, or none before the name came), and a
    // completion without one imports nothing
    std::wstring name = m_strEndingName;
    for (wchar_t& c : name)
        if (c == L'\t')
            c = L' ';
    if (name.find(L".vcf") == std::wstring::npos && name.find(L".VCF") == std::wstring::npos) {
        granted = 0;
        return true;
    }
    HMODULE module = nullptr;
    std::wstring folder;
    // the bridge's calls pump messages: from its loading on, the import counts as an open
    // prompt, so tray Exit or the end of the session waits for it instead of freeing this
    // profile under it
    const seams::ModalScope importing;
    const HRESULT loaded = LoadPIMAccessDll(module, folder);
    // the name the object reported must stay a name of the inbox
    if (!names::IsPlainFileName(name)) {
        UnloadPIMAccessDll(module);
        return true;
    }
    if (!folder.empty())
        RenameReceivedVCard(name, folder);
    // a bridge that could not be loaded was shown already
    if (loaded != S_OK && loaded != S_FALSE)
        return true;
    const std::wstring path = WithBackslash(folder) + name;
    bool found = Exists(path);
    if (loaded == S_FALSE) {
        if (found && _wcsicmp(name.c_str(), kOpOfferedCard) == 0) {
            for (unsigned i = 0; i <= 0xFFFF; ++i) {
                wchar_t numbered[32];
                swprintf(numbered, 32, L"rcvCard%.4X.vcf", i);
                if (Exists(WithBackslash(folder) + numbered))
                    continue;
                // no replace: a file that appeared meanwhile makes this fail, not vanish
                if (MoveFileExW(path.c_str(), (WithBackslash(folder) + numbered).c_str(), 0))
                    break;
            }
        }
        granted = 0;
        return true;
    }
    // S_FALSE: the user declined the import, or a close waits for it and nothing more is asked
    const HRESULT imported = !found ? E_FAIL : importing.Ended() ? S_FALSE : ImportCard(module, loaded, name);
    UnloadPIMAccessDll(module);
    if (imported == S_FALSE)
        return true;
    if (FAILED(imported)) {
        CQXPushObjectProvider* provider = nullptr;
        if (imported == E_ACCESSDENIED) {
            // told here, in words: the transfer itself ended well
            CurrentOpHost().ShowMessage(nullptr, OpText(IDS_OP_NOT_ALLOWED), OpText(IDS_OP_HINT),
                                        MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
            return true;
        }
        // told once, by the ending side's own completion
        return !(m_pManager && SUCCEEDED(m_pManager->GetActiveProvider(&provider)) && provider->GetPIMStoreType() != 0);
    }
    granted = 0;
    return true;
}
