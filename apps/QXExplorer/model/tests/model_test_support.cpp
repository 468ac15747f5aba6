#include "model_test_support.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace qxtest {

namespace {

std::map<WORD, DWORD> g_server;
std::map<WORD, DWORD> g_client;

bool FakeReader(bool server, const wchar_t* valueName, DWORD& value)
{
    const auto& values = server ? g_server : g_client;
    for (const auto& entry : values)
        if (ServiceValueName(entry.first) == valueName) {
            value = entry.second;
            return true;
        }
    return false;
}

std::string Escape(const CString& text)
{
    // as Python's unicode_escape writes it
    std::string out;
    char buffer[12];
    for (int i = 0; i < text.GetLength(); ++i) {
        const unsigned c = unsigned(text[i]) & 0xFFFF;
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c >= 0x20 && c < 0x7F)
            out += char(c);
        else {
            std::snprintf(buffer, sizeof buffer, c < 0x100 ? "\\x%02x" : "\\u%04x", c);
            out += buffer;
        }
    }
    return out;
}

std::string Hex(const _BD_ADDR& a)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02x%02x%02x%02x%02x%02x", a.addr[0], a.addr[1], a.addr[2], a.addr[3],
                  a.addr[4], a.addr[5]);
    return buffer;
}

std::string Service(const CService* s, std::set<const CObject*>& seen)
{
    if (!s)
        return "null";
    if (!seen.insert(s).second)
        return "ref(" + Escape(s->m_strName) + ")";
    std::ostringstream o;
    o << "CService/1{service=" << s->m_wServiceClass << " label=" << Escape(s->m_strTypeLabel)
      << " name=" << Escape(s->m_strName) << " bdaddr=" << Hex(s->m_address)
      << " headset=" << (s->m_bDefaultHeadset ? 1 : 0) << "}";
    return o.str();
}

std::string Device(const CDevice* d, std::set<const CObject*>& seen)
{
    seen.insert(d);
    std::ostringstream o;
    o << "CDevice/0{address=" << Escape(d->m_strAddress) << " cod=" << d->m_dwClassOfDevice
      << " remote=" << Escape(d->m_strRemoteName) << " clock=" << d->m_clockOffset << " psm=" << int(d->m_psMode)
      << " psrm=" << int(d->m_psRepMode) << " bdaddr=" << Hex(d->m_address) << " reserved=0 extra="
      << Escape(d->m_strExtra) << " allow=" << d->m_bAlwaysAllowFileTransfer
      << " flags=" << (d->m_dwFlags & ~DWORD(DEVFLAG_CONNECTED)) << " services=[";
    bool first = true;
    for (POSITION pos = d->m_services.GetHeadPosition(); pos; first = false)
        o << (first ? "" : ",") << Service(d->m_services.GetNext(pos), seen);
    o << "]}";
    return o.str();
}

std::string Page(CPrefPage* page, std::set<const CObject*>& seen)
{
    std::ostringstream o;
    const CRuntimeClass* rc = page->GetRuntimeClass();
    o << rc->m_lpszClassName << "/" << rc->m_wSchema << "{";
    if (auto* p = DYNAMIC_DOWNCAST(CPrefQuaxMgrSettings, page)) {
        const unsigned flags = (p->m_bAppMessages ? 1 : 0) | (p->m_bDiscoveryReminder ? 2 : 0) |
                               (p->m_bConnectionReminder ? 4 : 0) | (p->m_bPairingReminder ? 8 : 0);
        o << "discoverable=" << p->m_bAllowDiscovery << " names=" << p->m_bNamesAfterInquiry
          << " startup=" << p->m_bInquiryOnStartup << " periodic=" << p->m_bPeriodicInquiry
          << " minutes=" << p->m_nInquiryMinutes << " messages=" << flags << " filter=" << p->m_nDeviceFilter;
    } else if (auto* p = DYNAMIC_DOWNCAST(CPrefLocalDevice, page)) {
        o << "address=" << Escape(p->m_strAddress) << " name=" << Escape(p->m_strName) << " cod=" << p->m_nClassOfDevice
          << " initialised=" << p->m_bInitialised;
    } else if (auto* p = DYNAMIC_DOWNCAST(CPrefSecurity, page)) {
        o << "mode=" << Escape(p->m_strMode) << " mitm=" << p->m_bMitm << " encryption=" << p->m_bEncryption;
    } else if (auto* p = DYNAMIC_DOWNCAST(CPrefProfileManager, page)) {
        o << "text=" << Escape(p->m_strText) << " printer=" << g_dwPrinterServerEnabled;
    } else if (auto* p = DYNAMIC_DOWNCAST(CPrefFolders, page)) {
        o << "allow=" << p->m_bAllowSend << " shares=[";
        for (INT_PTR i = 0; i < p->m_shares.GetSize(); ++i) {
            const _SHARE* s = p->m_shares[i];
            o << (i ? "," : "") << s->bDelete << "/" << s->bRead << "/" << s->bWrite << "/" << s->bFolderDelete << "/"
              << s->bFolderRead << "/" << s->bFolderWrite << "/" << Escape(s->strPath) << "/" << Escape(s->strName);
        }
        o << "]";
    } else if (auto* p = DYNAMIC_DOWNCAST(CPrefObjectPush, page)) {
        o << "allow=" << p->m_bAllowObjects << " prompt=" << p->m_bPromptBeforeAccept << " express=" << p->m_bOutlookExpress
          << " outlook=" << p->m_bOutlookContacts << " inbox=" << Escape(p->m_strInbox);
    } else if (auto* p = DYNAMIC_DOWNCAST(CPrefHandsfree, page)) {
        o << "text=" << Escape(p->m_strText) << " voip=" << Escape(p->m_strVoipApp)
          << " headset=" << Service(p->m_pDefaultHeadset, seen) << " stereo_switch=" << p->m_bStereoSwitch
          << " stereo_ask=" << p->m_bStereoAsk << " hf_switch=" << p->m_bHandsfreeSwitch << " hf_ask=" << p->m_bHandsfreeAsk;
    } else if (auto* p = DYNAMIC_DOWNCAST(CPrefBasicImaging, page)) {
        o << "allow=" << p->m_bAllowImages << " folder=" << Escape(p->m_strImageFolder);
    } else if (auto* p = DYNAMIC_DOWNCAST(CPrefFaxServer, page)) {
        o << "gn=" << p->m_dwGroupNetwork << " text=" << Escape(p->m_strText) << " nap=" << p->m_dwAccessPoint
          << " modem=" << p->m_nModemIndex;
    } else if (auto* p = DYNAMIC_DOWNCAST(CPrefSync, page)) {
        o << "r1=" << p->m_dwReserved[0] << " r2=" << p->m_dwReserved[1] << " r3=" << p->m_dwReserved[2]
          << " r4=" << p->m_dwReserved[3];
    }
    o << "}";
    return o.str();
}

} // namespace

void RecordingModel::SendHint(LPARAM hint, CObject* object)
{
    // The owning thread would get a recursive lock again: ask from another one.
    std::thread probe([this] {
        if (Lock().try_lock())
            Lock().unlock();
        else
            hintUnderLock = true;
    });
    probe.join();
    hints.emplace_back(hint, object);
}

void SetServiceValues(const std::map<WORD, DWORD>& server, const std::map<WORD, DWORD>& client)
{
    g_server = server;
    g_client = client;
    SetServiceValueReader(&FakeReader);
}

void OfferAllServicesExcept(std::initializer_list<WORD> missing)
{
    std::map<WORD, DWORD> server, client;
    for (WORD cls : kServerServiceClasses)
        server[cls] = 1;
    for (WORD cls : kClientServiceClasses)
        client[cls] = 1;
    for (WORD cls : missing)
        server.erase(cls);
    SetServiceValues(server, client);
    LoadTables();
}

void LoadTables()
{
    LoadServerServiceTable();
    LoadClientServiceTable();
    AssignSettingsPageIndices();
}

std::vector<BYTE> Store(CQXDocumentModel& model)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        model.SerializeModel(ar);
        ar.Close();
    }
    const ULONGLONG size = file.GetLength();
    std::vector<BYTE> bytes(static_cast<size_t>(size));
    file.SeekToBegin();
    file.Read(bytes.data(), UINT(size));
    return bytes;
}

void Load(CQXDocumentModel& model, const std::vector<BYTE>& bytes)
{
    CMemFile file(bytes.data(), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    model.SerializeModel(ar);
}

_BD_ADDR Address(BYTE last) { return _BD_ADDR{{last, 0x22, 0x33, 0x44, 0x55, 0x66}}; }

std::string Describe(CQXDocumentModel& model)
{
    std::set<const CObject*> seen;
    std::string text;
    POSITION pos = nullptr;
    CDevice* device = nullptr;
    CString key;
    while (model.GetNextDevice(pos, device, key), device) {
        text += "key " + Escape(key) + " " + Device(device, seen) + "\n";
        if (!pos)
            break;
    }
    for (INT_PTR i = 0; i < model.GetPages().GetSize(); ++i)
        text += "item " + Page(model.GetPages()[i], seen) + "\n";
    return text;
}

void WriteFixtureText(const std::string& fileName, const std::string& text)
{
    const std::string folder = "qxmodel_archive_fixtures";
#ifdef _WIN32
    CreateDirectoryA(folder.c_str(), nullptr);
#else
    mkdir(folder.c_str(), 0755);
#endif
    std::ofstream(folder + "/" + fileName, std::ios::binary) << text;
}

void WriteFixture(const std::string& name, const std::vector<BYTE>& bytes, const std::string& expected)
{
    WriteFixtureText(name + ".bin", std::string(bytes.begin(), bytes.end()));
    WriteFixtureText(name + ".expected", expected);
}

} // namespace qxtest
