/*
 * Prepares what the list view shows: the texts and image of a row, the place of an icon in the
 * grid and the order of the rows. The row functions take their facts from the model objects, and
 * DeviceRow also writes a found connection back to the device. Both sort functions first collect
 * one key per object and then let BubbleOrder arrange the indices, so the objects themselves do
 * not move. They return pointers to objects that the listing or the document owns.
 */
#include "btfolder/list_rows.h"

#include "btfolder/icon_numbers.h"
#include "btfolder/resource_ids.h"
#include "device_type_strings.h"

namespace btfolder {

namespace {

bool AnyServiceConnected(const CDevice& device)
{
    // GetNextService moves the position on, and a null position ends the loop.
    for (POSITION at = device.GetFirstServicePosition(); at;)
        if (device.GetNextService(at)->connected)
            return true;
    return false;
}

} // namespace

RowTexts DeviceRow(CDevice& device, const TextSource& texts)
{
    RowTexts row;
    row.label = device.name.IsEmpty() ? static_cast<const wchar_t*>(device.addressText)
                                      : static_cast<const wchar_t*>(device.name);
    // Each icon number has three images in a row: plain, paired and connected. Icon number 4
    // starts at 12, so its connected image is 14.
    const int base = 3 * GetDeviceIconNumber(device.classOfDevice);
    const bool connected = device.connected == 1 || AnyServiceConnected(device);
    // Written back to the model, so other readers of linkState see the connection even when only a
    // service showed it.
    if (connected)
        device.linkState = DEVICESTATE_CONNECTED;
    if (connected || device.linkState == DEVICESTATE_CONNECTED) {
        row.image = base + 2;
        row.column3 = texts.Text(IDS_CONNECTED);
    } else if (device.trusted) {
        row.image = base + 1;
        row.column3 = texts.Text(IDS_PAIRED);
    } else {
        row.image = base;
        row.column3 = texts.Text(IDS_INRANGE);
    }
    row.column1 = static_cast<const wchar_t*>(device.addressText);
    row.column2 = texts.Text(devclass::DeviceTypeStringId(device.classOfDevice));
    return row;
}

RowTexts ServiceRow(const CService& service, bool local, bool large, const TextSource& texts)
{
    RowTexts row;
    row.label = static_cast<const wchar_t*>(service.serviceName);
    // Only the large local view shortens names; the dots come on top of kLocalServiceNameUnits
    // characters.
    if (local && large) {
        if (row.label.size() > kLocalServiceNameUnits)
            row.label = row.label.substr(0, kLocalServiceNameUnits) + L"...";
    }
    // Same layout of three images, but for a local service the middle one means disabled; a remote
    // service uses only the first and the third.
    row.image = 3 * GetServiceIconNumber(service.serviceClass) + (service.connected ? 2 : 0);
    if (local) {
        if (!service.connected && !service.enabled)
            row.image += 1;
        row.column1 = texts.Text(service.enabled ? (service.connected ? IDS_CONNECTED : IDS_ENABLED) : IDS_DISABLED);
        if (service.connected)
            row.column2 = static_cast<const wchar_t*>(service.remoteDeviceName);
        return row;
    }
    row.column1 = static_cast<const wchar_t*>(service.addressText);
    row.column2 = service.typeText.IsEmpty() ? texts.Text(IDS_UNCLASSIFIED) : static_cast<const wchar_t*>(service.typeText);
    row.column3 = texts.Text(service.connected ? IDS_CONNECTED : IDS_DISCONNECTED);
    return row;
}

void GridPosition(int n, int width, int& x, int& y)
{
    int columns = width / kGridColumnPixels;
    // Leaves 1 to 4 columns, so the divisions below never meet a zero. With 3 columns, icon 5
    // lands in column 2 of row 1.
    if (columns < 0 || columns >= 4)
        columns = 4;
    else if (columns < 2)
        columns = 1;
    x = kGridColumnPixels * (n % columns);
    y = kGridRowPixels * (n / columns);
}

// Returns indices into keys, not sorted keys, so callers can arrange objects that run parallel to
// them.
std::vector<size_t> BubbleOrder(const std::vector<std::wstring>& keys, bool descending)
{
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // the order of a plain bubble sort, kept: in the descending order equal keys move too
    for (size_t j = 0; j + 1 < order.size(); ++j)
        for (size_t a = order.size() - 1; a > j; --a) {
            // Each pass carries the first remaining key forward to place j. When ascending, equal
            // keys keep their order; when descending, three equal keys come out as 2, 1, 0.
            const int compared = keys[order[a]].compare(keys[order[a - 1]]);
            if (descending ? compared >= 0 : compared < 0)
                std::swap(order[a], order[a - 1]);
        }
    return order;
}

// A direction of 1 means descending. Key 2 sorts by the words below, so ascending puts "File"
// ahead of "Folder"; other keys sort by name with case counted. The pointers last only while the
// listing is unchanged.
std::vector<const RemoteEntry*> SortRemoteEntries(const RemoteListing& listing, int key, int direction)
{
    std::vector<std::wstring> keys;
    keys.reserve(listing.size());
    for (const RemoteEntry& entry : listing)
        keys.push_back(key == 2 ? std::wstring(entry.isFolder ? L"Folder" : L"File") : entry.name);
    std::vector<const RemoteEntry*> sorted;
    sorted.reserve(listing.size());
    for (size_t i : BubbleOrder(keys, direction == 1))
        sorted.push_back(&listing[i]);
    return sorted;
}

// Here 0 means descending, unlike the direction of SortRemoteEntries. Without sort the devices
// come in the document's own order.
std::vector<CDevice*> SortDevices(const CQXExplorerDoc& doc, int key, int ascending, bool sort, const TextSource& texts)
{
    std::vector<CDevice*> devices;
    CString name;
    CDevice* device = nullptr;
    for (POSITION at = doc.GetNextDevice(nullptr, name, device); device;) {
        devices.push_back(device);
        // The last device can come together with a null position, so it is added before this test.
        // Going on with null would start again at the first device.
        if (!at)
            break;
        at = doc.GetNextDevice(at, name, device);
    }
    if (!sort)
        return devices;
    std::vector<std::wstring> keys;
    keys.reserve(devices.size());
    for (CDevice* d : devices) {
        switch (key) {
        case 0: keys.push_back(static_cast<const wchar_t*>(d->name)); break;
        case 1: keys.push_back(static_cast<const wchar_t*>(d->addressText)); break;
        case 2: keys.push_back(texts.Text(devclass::DeviceTypeStringId(d->classOfDevice))); break;
        default:
            keys.push_back(static_cast<const wchar_t*>(doc.GetItemDeviceStatus(d->addressText, texts)));
            break;
        }
    }
    std::vector<CDevice*> sorted;
    sorted.reserve(devices.size());
    for (size_t i : BubbleOrder(keys, ascending == 0))
        sorted.push_back(devices[i]);
    return sorted;
}

} // namespace btfolder
