/*
 * Orders the rows of the list view and the identifiers of the folder. CompareItems picks the
 * comparison for devices, remote entries or services from the item's type and pointers, and turns
 * the result round for a descending sort. Device texts come from the document and remote sizes and
 * dates from the listing in the context, so neither may change while a sort runs. CompareIds works
 * apart from this, on the identifiers alone.
 */
#include "btfolder/item_compare.h"

#include "btfolder/resource_ids.h"

#include <cwctype>
#include <new>

namespace btfolder {

// A linear search with exact case, where the first of two equal names wins. The pointer leads into
// the listing and lasts only as long as the listing is unchanged.
const RemoteEntry* FindListingEntry(const RemoteListing& listing, const std::wstring& name)
{
    for (const RemoteEntry& e : listing)
        if (e.name == name)
            return &e;
    return nullptr;
}

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

// Brought down to -1, 0 or 1, so CompareItems can change the sign of the result.
int CompareUnits(const std::wstring& a, const std::wstring& b) { return Sign(a.compare(b)); }

// Folds case one unit at a time and puts the shorter text first when it begins the other: "ab"
// comes before "ABC".
int CompareNoCase(const std::wstring& a, const std::wstring& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const wint_t x = std::towlower(wint_t(a[i])), y = std::towlower(wint_t(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return Sign(int(a.size()) - int(b.size()));
}

uint32_t KindOf(const uint8_t* list)
{
    return list ? CPidlMgr::GetKind(list) : 0;
}

std::wstring Wide(const CString& s) { return std::wstring(static_cast<const wchar_t*>(s), size_t(s.GetLength())); }

int CompareDevices(uint16_t column, const ListItemData& a, const ListItemData& b, const CompareContext& c)
{
    const CString ka = CPidlMgr::GetPathText(a.identifier).c_str();
    const CString kb = CPidlMgr::GetPathText(b.identifier).c_str();
    std::wstring ta, tb;
    switch (column) {
    case 0: ta = Wide(c.doc->GetItemDeviceName(ka)); tb = Wide(c.doc->GetItemDeviceName(kb)); break;
    case 1: ta = Wide(ka); tb = Wide(kb); break;
    case 2: ta = Wide(c.doc->GetItemDeviceType(ka, *c.texts)); tb = Wide(c.doc->GetItemDeviceType(kb, *c.texts)); break;
    case 3: ta = Wide(c.doc->GetItemDeviceStatus(ka, *c.texts)); tb = Wide(c.doc->GetItemDeviceStatus(kb, *c.texts)); break;
    default: return 0;
    }
    // For the four known columns the kind outranks the text, so containers come before other
    // devices; a descending sort reverses this and puts them last.
    const uint32_t kindA = KindOf(a.identifier), kindB = KindOf(b.identifier);
    if (kindA != kindB)
        return kindA == kKindContainer ? -1 : 1;
    return CompareUnits(ta, tb);
}

int CompareRemote(uint16_t column, const ListItemData& a, const ListItemData& b, const CompareContext& c)
{
    const std::wstring na = CPidlMgr::GetPathText(a.identifier), nb = CPidlMgr::GetPathText(b.identifier);
    // An item that the listing lacks is compared through this default entry, so the columns below
    // need no null test.
    static const RemoteEntry kNone;
    const RemoteEntry* ea = c.listing ? FindListingEntry(*c.listing, na) : nullptr;
    const RemoteEntry* eb = c.listing ? FindListingEntry(*c.listing, nb) : nullptr;
    if (!ea)
        ea = &kNone;
    if (!eb)
        eb = &kNone;
    const std::wstring ta = RemoteTypeText(na, ea->isFolder, c), tb = RemoteTypeText(nb, eb->isFolder, c);
    // Folders are told by their type text and go ahead of files whatever the column is. In a
    // descending sort they come last, since CompareItems negates this result too.
    const bool folderA = CompareNoCase(ta, L"Folder") == 0, folderB = CompareNoCase(tb, L"Folder") == 0;
    if (CompareNoCase(ta, tb) != 0 && folderA != folderB)
        return folderA ? -1 : 1;
    switch (column) {
    case 0: return CompareNoCase(na, nb);
    case 1: return ea->size < eb->size ? -1 : ea->size > eb->size;
    case 2: return CompareNoCase(ta, tb);
    case 3:
        if (ea->date != eb->date)
            return ea->date < eb->date ? -1 : 1;
        return ea->time < eb->time ? -1 : ea->time > eb->time;
    default: return 0;
    }
}

std::wstring ServiceText(uint16_t column, bool local, const CService* s, const TextSource& texts)
{
    // An empty text sorts ahead of any other, so an item without a service comes first when
    // ascending.
    if (!s)
        return {};
    if (local) {
        switch (column) {
        case 0: return Wide(s->serviceName);
        case 1:
            if (s->connected)
                return texts.Text(IDS_CONNECTED);
            return texts.Text(s->enabled ? IDS_ENABLED : IDS_DISABLED);
        case 2: return Wide(s->remoteDeviceName);
        default: return {};
        }
    }
    switch (column) {
    case 0: return Wide(s->serviceName);
    case 1: return Wide(s->addressText);
    case 2: return Wide(s->typeText);
    case 3: return texts.Text(s->connected ? IDS_CONNECTED : IDS_DISCONNECTED);
    default: return {};
    }
}

int CompareServices(uint16_t column, const ListItemData& a, const ListItemData& b, const CompareContext& c)
{
    // The first element of the folder's identifier names the device. The local adapter has columns
    // 0 to 2 and other devices 0 to 3; a column beyond that compares as equal.
    const ElementView first = FirstElement(c.folderIdentifier);
    const CDevice* device = first.valid ? c.doc->GetDevice(ElementName(c.folderIdentifier, first).c_str()) : nullptr;
    const bool local = device && device->IsLocalAdapter();
    if (column > (local ? 2 : 3))
        return 0;
    return CompareUnits(ServiceText(column, local, a.service, *c.texts), ServiceText(column, local, b.service, *c.texts));
}

} // namespace

// Points the item at copies it owns instead of at the model's objects. A null argument counts as
// done, so false means that a wanted copy could not be made.
bool ListItemData::KeepCopies(const CDevice* modelDevice, const CService* modelService)
{
    try {
        ownDevice = modelDevice ? CopyWithoutServices(*modelDevice) : nullptr;
        ownService = modelService ? CopyOf(*modelService) : nullptr;
    } catch (const std::bad_alloc&) {
        // One failed allocation drops both copies, so the item is not left with a device from this
        // call and a service from an earlier one.
        ownDevice.reset();
        ownService.reset();
    }
    device = ownDevice.get();
    service = ownService.get();
    return (device || !modelDevice) && (service || !modelService);
}

// Compares the kinds of the last elements first, a container going ahead, and then the whole path
// texts with case counted.
int CompareIds(ItemListView a, ItemListView b)
{
    const ElementView la = LastElement(a), lb = LastElement(b);
    if (la.kind != lb.kind) {
        if (la.kind == kKindContainer)
            return -1;
        if (lb.kind == kKindContainer)
            return 1;
    }
    return CompareUnits(PathText(a), PathText(b));
}

std::wstring RemoteTypeText(const std::wstring& name, bool isFolder, const CompareContext& context)
{
    if (isFolder)
        return L"Folder";
    std::wstring type = context.fileTypeName ? context.fileTypeName(name) : std::wstring();
    return type.empty() ? L"File" : type;
}

int CompareItems(const SortParameters* parameters, const ListItemData& a, const ListItemData& b,
                 const CompareContext& context)
{
    if (!parameters || !context.doc || !context.texts)
        return 0;
    int result;
    // A device row has a device and no service; any other item of type 1 is compared as a remote
    // entry, by its name in the listing.
    if (a.itemType == 1 && a.device && !a.service)
        result = CompareDevices(parameters->column, a, b, context);
    else if (a.itemType == 1)
        result = CompareRemote(parameters->column, a, b, context);
    else
        result = CompareServices(parameters->column, a, b, context);
    return parameters->ascending ? result : -result;
}

} // namespace btfolder
