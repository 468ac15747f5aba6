// The contact store's cost per item against the Outlook stand-in, for 1000 and 10000
// contacts: a first sync (the listing of every contact and UpdateTimestamp), then a sync
// after 1% of the contacts changed in the store file and 1% changed by the peer
// (SetModifiedItem, then the listing, which holds the user's 1% only: the pass's own writes
// are no PC changes). A sync that stays linear costs the same per item at both sizes: the
// goal is a ratio of 1.3 or less. Each figure is the best of three runs, as a shared machine
// only ever adds time. An argument N measures N contacts once (the smoke run of make test).
// Runs under Wine from make bench; it registers OutlookStandIn.dll beside it for its run.

#include "file_replace.h"
#include "folders/data_folders.h"
#include "pimlink/pimlink_exports.h"
#include "whole_file.h"
#include "windows_item_abs.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::wstring BinFolder()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return path.substr(0, path.rfind(L'\\') + 1);
}

bool CallServerExport(const char* name)
{
    HMODULE dll = LoadLibraryW((BinFolder() + L"OutlookStandIn.dll").c_str());
    if (!dll)
        return false;
    auto entry = reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    const bool done = entry && SUCCEEDED(entry());
    FreeLibrary(dll);
    return done;
}

std::string Id(size_t i)
{
    char id[32];
    std::snprintf(id, sizeof id, "BENCH%08zu", i);
    return id;
}

std::string Contact(size_t i, const char* lastName, const char* modified)
{
    const std::string n = std::to_string(i);
    return "item contact\nEntryID=" + Id(i) + "\nCreationTime=2024-01-02 09:00:00\nLastModificationTime=" + modified +
           "\nFirstName=First" + n + "\nLastName=" + lastName + "\nMobileTelephoneNumber=+49 170 " + n +
           "\nEmail1Address=c" + n + "@example.org\nHomeAddressCity=Town\nCompanyName=Company " + n + "\nend\n";
}

// The store file: n contacts; every hundredth (from the first) changed when `changed`.
std::string Store(size_t n, bool changed)
{
    std::string text = "folder 10\n";
    for (size_t i = 0; i < n; ++i) {
        const bool edit = changed && i % 100 == 0;
        text += Contact(i, edit ? "Edited" : "Last", edit ? "2030-01-01 00:00:00" : "2024-01-03 10:00:00");
    }
    return text;
}

struct Sync {
    IClient* client = nullptr;
    IOutLook* store = nullptr;
    Sync()
    {
        if (CreateClientInstanceHandle(CLIENT_OUTLOOK, &client) != 1 ||
            QuerryInterfaceHandle(client, ITEM_CONTACTS, &store) != 0)
            store = nullptr;
    }
    ~Sync()
    {
        if (client)
            DestroyClientInstanceHandle(client);
    }
    // The listing and UpdateTimestamp (the store's own, without the export's pause); the
    // number of changes, or -1.
    long List(const char* anchor)
    {
        PortableItemList list;
        try {
            if (!store || store->GetModifiedItem(anchor, 1, list) != 0)
                return -1;
            const long changes = long(list.size());
            DiscardItemList(list);
            store->UpdateTimestamp();
            return changes;
        } catch (...) {
            DiscardItemList(list);
            return -1;
        }
    }
};

struct Result {
    double firstUs = 0, changeUs = 0;
    bool ok = false;
    std::string failure; // what went wrong, with the count the store answered
};

Result Measure(size_t n, const std::wstring& storePath)
{
    Result result;
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(GetSaveFilePrefix()), error);
    InitPimLinkHandle("OutlookContactsBench");
    if (!files::WriteWholeFile(storePath, Store(n, false))) {
        result.failure = "the store file could not be written";
        return result;
    }

    auto start = Clock::now();
    long listed;
    {
        Sync sync;
        listed = sync.List(nullptr);
    }
    result.firstUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / double(n);
    if (listed != long(n)) {
        result.failure = "the first sync listed " + std::to_string(listed) + " contacts, not " + std::to_string(n);
        return result;
    }

    // the user changed 1% in Outlook; the peer changes another 1%
    if (!files::WriteWholeFile(storePath, Store(n, true))) {
        result.failure = "the changed store file could not be written";
        return result;
    }
    const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Peer;Changed\r\nTEL;CELL:+1 555\r\nEND:VCARD\r\n";
    PortableItemList peer;
    for (size_t i = 50; i < n; i += 100) {
        PortableItem item{};
        item.changeType = CHANGE_MODIFIED;
        item.data = const_cast<char*>(card.c_str());
        item.dataLength = uint32_t(card.size() + 1);
        std::strcpy(item.luid, Id(i).c_str());
        peer.push_back(item);
    }
    start = Clock::now();
    {
        Sync sync;
        if (!sync.store || sync.store->SetModifiedItem(peer) != 0 || peer.size() != n / 100) {
            result.failure = "the peer's changes were not written";
            return result;
        }
        listed = sync.List("20250101T000000Z");
    }
    result.changeUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / double(n);
    // the user's edits come back; the peer's own writes of this pass are not PC changes
    result.ok = listed == long(n / 100);
    if (!result.ok)
        result.failure = "the listing after the changes held " + std::to_string(listed) + " items, not the user's " +
                         std::to_string(n / 100) + " edits";
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) || !CallServerExport("DllRegisterServer")) {
        std::puts("outlook contacts: the stand-in cannot be registered");
        return 1;
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring storePath = std::wstring(temp) + L"outlook-contacts-bench-" +
                                   std::to_wstring(GetCurrentProcessId()) + L".store";
    SetEnvironmentVariableW(L"VLT_OUTLOOK_STORE", storePath.c_str());
    SetIsClient(1);

    Result results[2];
    size_t sizes[2] = {1000, 10000};
    size_t count = 2;
    int runs = 3;
    if (argc > 1) {
        const long n = std::strtol(argv[1], nullptr, 10);
        if (n < 100 || n % 100 != 0) {
            std::puts("outlook contacts: the size is a multiple of 100 contacts");
            return 2;
        }
        sizes[0] = size_t(n);
        count = 1;
        runs = 1;
    }
    int status = 0;
    for (size_t i = 0; i < count; ++i) {
        for (int run = 0; run < runs; ++run) {
            const Result r = Measure(sizes[i], storePath);
            if (run == 0 || !r.ok) {
                results[i] = r;
            } else {
                results[i].firstUs = std::min(results[i].firstUs, r.firstUs);
                results[i].changeUs = std::min(results[i].changeUs, r.changeUs);
            }
            if (!r.ok)
                break;
        }
        if (!results[i].ok) {
            std::printf("outlook contacts %zu: the sync failed: %s\n", sizes[i], results[i].failure.c_str());
            status = 1;
            break;
        }
        std::printf("outlook contacts %zu: first sync %.0f us/item, 1%% change %.0f us/item\n", sizes[i],
                    results[i].firstUs, results[i].changeUs);
        std::fflush(stdout);
    }
    if (status == 0 && count == 2)
        std::printf("outlook contacts 10000/1000: first sync %.2f, 1%% change %.2f (goal: 1.3 or less)\n",
                    results[1].firstUs / results[0].firstUs, results[1].changeUs / results[0].changeUs);

    std::error_code error;
    std::filesystem::remove(std::filesystem::path(storePath), error);
    std::filesystem::remove_all(std::filesystem::path(GetSaveFilePrefix()), error);
    CallServerExport("DllUnregisterServer");
    CoUninitialize();
    return status;
}
