/*
 * Runs one Outlook session from logon to logoff. Construction enters the apartment, logs on and
 * builds a filtered contacts collection; reading then steps through that one collection, whose
 * position lives in Outlook between calls. Import and export do not use the collection: each call
 * opens its own store-library client and works on files in m_folder. Logon, set-up, reading and
 * import turn a ComError into a log line and a status. The destructor does not log off, so the
 * owner calls Logoff before deleting the object.
 */
#include "ol_access.h"

#include "bridge_log.h"
#include "card_split.h"

#include "file_names.h"
#include "opvc_entry_points.h"
#include "pimlink/pimlink_exports.h"

#include <windows.h>
#include <ole2.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace vcbridge {

namespace {

// Outlook's application and contact item interfaces
const IID kApplicationIid = {0x00063001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kContactItemIid = {0x00063021, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

const long kContactsFolder = 10; // olFolderContacts
const int kContactsStore = 1;
// A half-open text range that works as a prefix test: 'u' follows 't', so IPM.Contact and
// IPM.Contact.Custom fall inside it, while IPM.DistList sorts after the upper end and drops out.
const wchar_t kContactsOnly[] = L"[MessageClass] >= 'IPM.Contact' And [MessageClass] < 'IPM.Contacu'";

// A store-library client of Outlook and its contacts store, destroyed with this object.
class ContactsStore {
public:
    // Neither result is looked at. Both pointers start null, so a store that was not filled in
    // shows up as a null Get().
    ContactsStore()
    {
        CreateClientInstanceHandle(_clientType(0), &client_);
        QuerryInterfaceHandle(client_, kContactsStore, &store_);
    }
    ~ContactsStore() { DestroyClientInstanceHandle(client_); }
    ContactsStore(const ContactsStore&) = delete;
    ContactsStore& operator=(const ContactsStore&) = delete;
    IOutLook* Get() const { return store_; }

private:
    IClient* client_ = nullptr;
    IOutLook* store_ = nullptr;
};

std::string AnsiText(const std::wstring& text)
{
    if (text.empty())
        return {};
    // The first call only measures. The length is passed explicitly, so no terminator is counted,
    // and empty text has returned earlier because a zero length makes this call fail.
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

// The whole file when it opens and is no larger than a received object can be.
bool ReadCardFile(const std::wstring& path, std::string& text)
{
    // Opening at the end lets tellg give the size before anything is read, so the limit is checked
    // before memory is taken. A file of exactly kMaxCardFileBytes still passes.
    std::ifstream file(path.c_str(), std::ios::binary | std::ios::ate);
    if (!file.is_open())
        return false;
    const std::streamoff size = file.tellg();
    if (size < 0 || uint64_t(size) > opvc::kMaxCardFileBytes)
        return false;
    text.assign(size_t(size), '\0');
    file.seekg(0);
    // An empty file reads successfully as empty text; it then yields no card, and ImportVCard
    // reports that as a failure.
    return size == 0 || bool(file.read(&text[0], size));
}

} // namespace

// An apartment already entered as single-threaded also succeeds here and is balanced by the
// destructor. When this throws, the destructor does not run, so there is no unmatched
// CoUninitialize.
COlAccess::CoInit::CoInit()
{
    ScopeTrace trace("COlAccess::CoInit::CoInit");
    // a thread already in the MTA cannot hold the session's STA
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        throw OlAccessException{OL_NO_COM, {}};
}

COlAccess::CoInit::~CoInit()
{
    ScopeTrace trace("COlAccess::CoInit::~CoInit");
    CoUninitialize();
}

// A failed set-up logs off here because the caller never gets an object to do it with. The throw
// then unwinds the members already built, the apartment included.
COlAccess::COlAccess(const std::wstring& folder) : m_folder(folder)
{
    int32_t status = Logon();
    if (status != OL_OK)
        throw OlAccessException{status, {}};
    status = SetupOlAccess();
    if (status != OL_OK) {
        Logoff();
        throw OlAccessException{status, {}};
    }
}

// Members are destroyed in reverse order of declaration: the Outlook references go first and
// m_coInit last, so CoUninitialize comes after them. Moving m_coInit down in the class would break
// that.
COlAccess::~COlAccess() = default;

int32_t COlAccess::Logon()
{
    try {
        CLSID clsid;
        ThrowIfFailed(CLSIDFromProgID(L"Outlook.Application", &clsid));
        IUnknown* unknown = nullptr;
        ThrowIfFailed(CoCreateInstance(clsid, nullptr,
                                       CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                           CLSCTX_REMOTE_SERVER,
                                       IID_IUnknown, reinterpret_cast<void**>(&unknown)));
        // Releases the first reference on every way out, including the throws below.
        std::unique_ptr<IUnknown, void (*)(IUnknown*)> held(unknown, [](IUnknown* u) { u->Release(); });
        ThrowIfFailed(OleRun(unknown));
        IDispatch* application = nullptr;
        const HRESULT asked = unknown->QueryInterface(kApplicationIid, reinterpret_cast<void**>(&application));
        // A missing interface returns without a log line; other failures are thrown, logged below
        // and end in the same status.
        if (asked == E_NOINTERFACE)
            return OL_NO_LOGON;
        ThrowIfFailed(asked);
        m_application = olmodel::DispatchRef::Adopt(application);
        m_session = m_application.GetObject(L"_Application", L"Session");
        if (!m_session)
            return OL_FAILED;
        m_session.Invoke(L"_NameSpace", L"Logon", DISPATCH_METHOD,
                         {olmodel::Variant::Missing(), olmodel::Variant::Missing(), olmodel::Variant::Missing(),
                          olmodel::Variant::Missing()},
                         nullptr);
        return OL_OK;
    } catch (const ComError& error) {
        LogComError("COlAccess::Logon()", error);
        return OL_NO_LOGON;
    }
}

int32_t COlAccess::SetupOlAccess()
{
    try {
        const olmodel::DispatchRef folder =
            m_session.GetObject(L"_NameSpace", L"GetDefaultFolder", {olmodel::Variant::Long(kContactsFolder)});
        if (!folder)
            return OL_FAILED;
        const olmodel::DispatchRef items = folder.GetObject(L"MAPIFolder", L"Items");
        if (!items)
            return OL_FAILED;
        // Only the restricted collection is kept. GetFirst and GetNext must be called on this same
        // object, since it holds the position.
        m_items = items.GetObject(L"_Items", L"Restrict", {olmodel::Variant::Text(kContactsOnly)});
        return m_items ? OL_OK : OL_FAILED;
    } catch (const ComError& error) {
        LogComError("COlAccess::SetupOlAccess", error);
        return OL_FAILED;
    }
}

// The outputs count only with OL_OK: if reading FullName fails, entryId has already been written.
int32_t COlAccess::ReadContact(bool first, std::wstring& entryId, std::wstring& fullName)
{
    try {
        if (!m_items)
            throw ComError(E_POINTER);
        const olmodel::DispatchRef next = m_items.GetObject(L"_Items", first ? L"GetFirst" : L"GetNext");
        const olmodel::DispatchRef contact = next.Query(kContactItemIid);
        if (!contact)
            return OL_NO_CONTACT;
        entryId = contact.GetText(L"_ContactItem", L"EntryID");
        fullName = contact.GetText(L"_ContactItem", L"FullName");
        return OL_OK;
    } catch (const ComError& error) {
        LogComError(first ? "COlAccess::MoveFirstContact" : "COlAccess::MoveNextContact", error);
        return OL_FAILED;
    }
}

int32_t COlAccess::MoveFirstContact(std::wstring& entryId, std::wstring& fullName)
{
    return ReadContact(true, entryId, fullName);
}

int32_t COlAccess::MoveNextContact(std::wstring& entryId, std::wstring& fullName)
{
    return ReadContact(false, entryId, fullName);
}

int32_t COlAccess::ImportVCard(const std::wstring& fileName)
{
    try {
        // the name comes from a remote device: it never leaves the folder
        if (!names::IsPlainFileName(fileName))
            return OL_FAILED;
        if (!m_application)
            throw ComError(E_POINTER);
        ContactsStore store;
        // no store means nothing could be imported: not a success
        if (!store.Get())
            return OL_FAILED;
        std::string text;
        if (!ReadCardFile(m_folder + L"\\" + fileName, text))
            return OL_FAILED;
        // every card must be saved for the file to count as imported; a text that holds no
        // card the store reads imports nothing
        int imported = 0, failed = 0;
        // The card pointer is valid only during the callback, and the node is zeroed so that just
        // its data is set. With three cards of which one is refused, imported is 2 and failed is
        // 1: the file fails, yet nothing here takes the two back.
        SplitCards(std::move(text), [&](char* card) {
            PortableItemNode node;
            std::memset(&node, 0, sizeof node);
            node.item.data = card;
            if (ImportVObjectToOffice(store.Get(), &node.item) == 0)
                ++imported;
            else
                ++failed;
        });
        return failed || !imported ? OL_FAILED : OL_OK;
    } catch (const ComError& error) {
        LogComError("COlAccess::ImportVCard", error);
        return OL_FAILED;
    }
}

int32_t COlAccess::ExportVCard(const std::wstring& entryId, std::wstring& fileName)
{
    const std::string narrowId = AnsiText(entryId);
    ContactsStore store;
    // Zero-filled, so an export that writes no name leaves an empty string, which is the sign of
    // failure tested below.
    std::vector<wchar_t> name(260, L'\0');
    ExportVObjectFromOffice(store.Get(), narrowId.c_str(), m_folder.c_str(), name.data());
    fileName = name.data();
    return fileName.empty() ? OL_FAILED : OL_OK;
}

// An error is logged and not passed on, so callers can go on to delete the session.
void COlAccess::Logoff()
{
    try {
        if (m_session)
            m_session.Invoke(L"_NameSpace", L"Logoff", DISPATCH_METHOD, {}, nullptr);
    } catch (const ComError& error) {
        LogComError("COlAccess::Logoff", error);
    }
}

} // namespace vcbridge
