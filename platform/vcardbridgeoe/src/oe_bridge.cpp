// VCardBridgeOE.dll, the stand-in for the outside Outlook Express bridge: its address book is
// a folder of card files named by VLT_OE_CARDS (a contact's id is its file name, its name the
// card's FN), and the user's own card is "me.vcf" beside it. Import copies a received file
// in, export copies a card out into the session's folder; neither replaces a file.

#include "file_names.h"
#include "folder_listing.h"
#include "opvc_entry_points.h"
#include "text_convert.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Session {
    std::wstring folder;
    std::vector<std::wstring> cards; // file names, sorted
    size_t position = 0;
};
Session* g_session = nullptr;

std::wstring CardsFolder()
{
    wchar_t value[MAX_PATH] = {};
    const DWORD size = GetEnvironmentVariableW(L"VLT_OE_CARDS", value, MAX_PATH);
    return size && size < MAX_PATH ? value : L"";
}

bool IsFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

enum class FileRead { Read, Gone, Unreadable };

// A file's bytes; Gone when there is no such file, Unreadable when it is there but cannot be
// read whole (held by another program, denied, over the size a card may have).
FileRead ReadFileBytes(const std::wstring& path, std::string& bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::Gone : FileRead::Unreadable;
    }
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && uint64_t(size.QuadPart) <= opvc::kMaxCardFileBytes;
    if (ok) {
        bytes.resize(size_t(size.QuadPart));
        DWORD got = 0;
        ok = bytes.empty() || (ReadFile(file, &bytes[0], DWORD(bytes.size()), &got, nullptr) && got == bytes.size());
    }
    CloseHandle(file);
    return ok ? FileRead::Read : FileRead::Unreadable;
}

// The card's FN value (text after the first ':'), read as UTF-8; empty for a card without one.
std::wstring FullNameIn(const std::string& bytes)
{
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 2, "FN") == 0 && (line.size() > 2 && (line[2] == ':' || line[2] == ';'))) {
            const size_t colon = line.find(':');
            return colon == std::string::npos ? L"" : text::Utf8ToWide(line.substr(colon + 1));
        }
        start = end + 1;
    }
    return {};
}

// Copies a file into a folder under a name that replaces nothing; that name, or empty.
std::wstring CopyAsNew(const std::wstring& source, const std::wstring& folder, const std::wstring& name)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::wstring free =
            names::FreeFileName(name, [&](const std::wstring& candidate) { return IsFile(folder + L"\\" + candidate); });
        if (free.empty())
            return {};
        // fails rather than replaces when another writer took the name meanwhile
        if (CopyFileW(source.c_str(), (folder + L"\\" + free).c_str(), TRUE))
            return free;
        if (GetLastError() != ERROR_FILE_EXISTS)
            return {};
    }
    return {};
}

bool IsCardFileName(const std::wstring& name)
{
    return name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".vcf") == 0;
}

wchar_t* NewText(const std::wstring& text)
{
    wchar_t* copy = new wchar_t[text.size() + 1]();
    std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
    return copy;
}

// The next card of the listing. One gone since the listing is passed over; one that cannot be
// read fails the call and stays next, never a contact without a name.
int Contact(wchar_t** entryId, wchar_t** fullName)
{
    if (!g_session || !entryId || !fullName)
        return opvc::kUnexpected;
    const std::wstring cards = CardsFolder();
    for (; g_session->position < g_session->cards.size(); ++g_session->position) {
        const std::wstring& id = g_session->cards[g_session->position];
        std::string bytes;
        const FileRead read = ReadFileBytes(cards + L"\\" + id, bytes);
        if (read == FileRead::Gone)
            continue;
        if (read == FileRead::Unreadable)
            return opvc::kUnexpected;
        *entryId = NewText(id);
        *fullName = NewText(FullNameIn(bytes));
        ++g_session->position;
        return 0;
    }
    return opvc::kEndOfList;
}

int ExportFile(const std::wstring& source, const std::wstring& name, wchar_t** fileName)
{
    if (!IsFile(source))
        return opvc::kUnexpected;
    const std::wstring copied = CopyAsNew(source, g_session->folder, name);
    if (copied.empty())
        return opvc::kUnexpected;
    *fileName = NewText(copied);
    return 0;
}

} // namespace

extern "C" int OPvCInitialize(const wchar_t* folder)
{
    const std::wstring cards = CardsFolder();
    if (!folder || !*folder || cards.empty())
        return opvc::kUnexpected;
    // a card folder not there is an address book without contacts; one that cannot be listed
    // is no session, never an empty book
    std::vector<files::ListedEntry> entries;
    const files::Listing listing = files::ListFolder(cards, entries);
    if (listing == files::Listing::Denied || listing == files::Listing::Failed)
        return opvc::kUnexpected;
    auto* session = new Session{folder, {}, 0};
    for (const files::ListedEntry& entry : entries)
        if (!entry.isFolder() && IsCardFileName(entry.name))
            session->cards.push_back(entry.name);
    std::sort(session->cards.begin(), session->cards.end());
    delete g_session;
    g_session = session;
    return 0;
}

extern "C" int OPvCUninitialize()
{
    delete g_session;
    g_session = nullptr;
    return 0;
}

extern "C" int OPvCGetFirstContact(wchar_t** entryId, wchar_t** fullName)
{
    if (g_session)
        g_session->position = 0;
    return Contact(entryId, fullName);
}

extern "C" int OPvCGetNextContact(wchar_t** entryId, wchar_t** fullName) { return Contact(entryId, fullName); }

extern "C" int OPvCImportVCard(const wchar_t* fileName)
{
    if (!g_session || !fileName || !names::IsPlainFileName(fileName))
        return opvc::kUnexpected;
    std::string bytes;
    const std::wstring source = g_session->folder + L"\\" + fileName;
    if (ReadFileBytes(source, bytes) != FileRead::Read)
        return opvc::kUnexpected;
    return CopyAsNew(source, CardsFolder(), fileName).empty() ? opvc::kUnexpected : 0;
}

extern "C" int OPvCExportVCard(const wchar_t* entryId, wchar_t** fileName)
{
    if (!g_session || !entryId || !fileName || !names::IsPlainFileName(entryId))
        return opvc::kUnexpected;
    return ExportFile(CardsFolder() + L"\\" + entryId, entryId, fileName);
}

extern "C" int OPvCExportMyVCard(int, wchar_t** fileName)
{
    if (!g_session || !fileName)
        return opvc::kUnexpected;
    const std::wstring cards = CardsFolder();
    const std::wstring own = cards.substr(0, cards.find_last_of(L"\\/")) + L"\\me.vcf";
    return ExportFile(own, L"me.vcf", fileName);
}
