// OutlookSyncHost: one synchronisation step of an Outlook store through PimLink's exports, on
// the client side with the save sub-folder "OutlookSyncHost", so that tests and benchmarks
// drive the stores as the synchronisation library does.
//
//   KIND list DIR          GetModifiedItem then UpdateTimestamp; prints "added|modified|deleted
//                          ID" per change and writes each change's text to DIR\N.EXT (N from 1
//                          in listing order, changes without text skipped)
//   KIND apply FILE [ID]   SetModifiedItem with FILE as an added item, or as a change of ID;
//                          prints "written ID", or "failed" with exit status 1
//   KIND export ID DIR     ExportVObjectFromOffice; prints the file name, or exit status 1
//
// KIND: contact, calendar, note, inbox, outbox, sent (Outlook's stores), addressbook (the
// address-book contact store of Windows Mail). A listing passes the time of the previous
// listing of the same kind's UpdateTimestamp as its anchor (kept in the save folder); the
// first listing passes none, so every item is reported added.

#include "convert/iconvert.h"
#include "datetime/local_time.h"
#include "folders/data_folders.h"
#include "pimlink/pimlink_exports.h"
#include "file_replace.h"
#include "seams/timezone.h"
#include "whole_file.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Kind {
    const wchar_t* name;
    int itemType;
    const wchar_t* extension;
    _clientType client;
};
const Kind kKinds[] = {
    {L"contact", ITEM_CONTACTS, L".vcf", CLIENT_OUTLOOK}, {L"calendar", ITEM_CALENDAR, L".vcs", CLIENT_OUTLOOK},
    {L"note", ITEM_NOTES, L".vnt", CLIENT_OUTLOOK},       {L"inbox", ITEM_INBOX, L".vmg", CLIENT_OUTLOOK},
    {L"outbox", ITEM_OUTBOX, L".vmg", CLIENT_OUTLOOK},    {L"sent", ITEM_SENT, L".vmg", CLIENT_OUTLOOK},
    {L"addressbook", ITEM_CONTACTS, L".vcf", CLIENT_WINDOWS_MAIL},
};

const char* ChangeWord(int32_t type)
{
    switch (type) {
    case CHANGE_ADDED: return "added";
    case CHANGE_DELETED: return "deleted";
    default: return "modified";
    }
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// one anchor per kind: each store's listing follows its own previous UpdateTimestamp
std::wstring AnchorPath(const Kind& kind) { return GetSaveFilePrefix() + L"OutlookSyncHost." + kind.name + L".anchor"; }

int List(IOutLook* store, const Kind& kind, const std::wstring& folder)
{
    std::string anchor;
    const bool hasAnchor = files::ReadWholeFile(AnchorPath(kind), anchor) && !anchor.empty();
    PortableItemNode head{};
    if (GetModifiedItem(store, hasAnchor ? anchor.c_str() : nullptr, 1, &head) != 0) {
        ClearTheList(&head);
        std::puts("failed");
        return 1;
    }
    unsigned written = 0;
    for (const PortableItemNode* node = head.next; node; node = node->next) {
        std::printf("%s %s\n", ChangeWord(node->item.changeType), node->item.luid);
        if (!node->item.data)
            continue;
        const std::wstring path = folder + L"\\" + std::to_wstring(++written) + kind.extension;
        if (!files::WriteWholeFile(path, std::string(node->item.data))) {
            ClearTheList(&head);
            std::puts("failed");
            return 1;
        }
    }
    ClearTheList(&head);
    // what changes from now on is later than the snapshot UpdateTimestamp takes; the anchor
    // is UTC, as the synchronisation library's is
    const std::string anchorText =
        FormatVDateTime(VDateTime{localtime_ops::FromUnixSeconds(seams::NowUtcSeconds()), true});
    if (UpdateTimestamp(store) != 0 || !files::WriteWholeFile(AnchorPath(kind), anchorText))
        return 1;
    return 0;
}

int Apply(IOutLook* store, const std::wstring& file, const std::wstring* id)
{
    std::string text;
    if (!files::ReadWholeFile(file, text)) {
        std::puts("failed");
        return 1;
    }
    auto* node = new PortableItemNode{};
    node->item.changeType = id ? CHANGE_MODIFIED : CHANGE_ADDED;
    node->item.data = new char[text.size() + 1];
    std::memcpy(node->item.data, text.c_str(), text.size() + 1);
    node->item.dataLength = uint32_t(text.size() + 1);
    if (id) {
        const std::string narrow = Narrow(*id);
        if (narrow.size() >= PIM_LUID_BYTES) {
            std::puts("failed");
            return 1;
        }
        std::memcpy(node->item.luid, narrow.c_str(), narrow.size() + 1);
    }
    PortableItemNode head{};
    head.next = node;
    const int result = SetModifiedItem(store, &head);
    const bool written = result == 0 && head.next && head.next->item.luid[0];
    if (written)
        std::printf("written %s\n", head.next->item.luid);
    else
        std::puts("failed");
    ClearTheList(&head);
    return written ? 0 : 1;
}

int Export(IOutLook* store, const std::wstring& id, const std::wstring& folder)
{
    wchar_t name[MAX_PATH * 2] = {};
    ExportVObjectFromOffice(store, Narrow(id).c_str(), folder.c_str(), name);
    if (!name[0])
        return 1;
    std::printf("%s\n", Narrow(name).c_str());
    return 0;
}

int Usage()
{
    std::fputs("usage: OutlookSyncHost KIND list DIR | KIND apply FILE [ID] | KIND export ID DIR\n", stderr);
    return 2;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 4)
        return Usage();
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
        if (std::wstring(argv[1]) == k.name)
            kind = &k;
    const std::wstring verb = argv[2];
    if (!kind || (verb == L"apply" ? argc > 5 : argc != 5 && verb != L"list") || (verb == L"list" && argc != 4))
        return Usage();

    // lines end in "\n" alone, as the tests and scripts reading them expect
    _setmode(_fileno(stdout), _O_BINARY);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    SetIsClient(1);
    InitPimLinkHandle("OutlookSyncHost");
    IClient* client = nullptr;
    IOutLook* store = nullptr;
    int status = 1;
    if (CreateClientInstanceHandle(kind->client, &client) == 1 &&
        QuerryInterfaceHandle(client, kind->itemType, &store) == 0 && store) {
        if (verb == L"list") {
            status = List(store, *kind, argv[3]);
        } else if (verb == L"apply") {
            const std::wstring id = argc == 5 ? argv[4] : L"";
            status = Apply(store, argv[3], argc == 5 ? &id : nullptr);
        } else if (verb == L"export") {
            status = Export(store, argv[3], argv[4]);
        } else {
            status = Usage();
        }
    }
    if (client)
        DestroyClientInstanceHandle(client);
    CoUninitialize();
    LocalFree(argv);
    std::fflush(stdout);
    return status;
}
