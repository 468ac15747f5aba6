#include "btfolder/display_name.h"

#include "btfolder/resource_ids.h"

#include <vector>

namespace btfolder {

namespace {

constexpr uint32_t kForAddressBar = 0x4000;
constexpr uint32_t kInFolder = 0x0001;

const CDevice* DeviceOf(const CQXExplorerDoc* doc, const std::wstring& key)
{
    return doc ? doc->GetDevice(key.c_str()) : nullptr;
}

// The absolute walk joins the folder's own elements and the item's in one byte run.
std::vector<uint8_t> Join(ItemListView a, ItemListView b)
{
    std::vector<uint8_t> joined;
    const ElementView lastA = LastElement(a);
    if (lastA.valid)
        joined.assign(a.data, a.data + lastA.offset + lastA.cb);
    const ElementView lastB = LastElement(b);
    if (lastB.valid)
        joined.insert(joined.end(), b.data, b.data + lastB.offset + lastB.cb);
    joined.push_back(0);
    joined.push_back(0);
    return joined;
}

} // namespace

bool DisplayNameOf(ItemListView folder, ItemListView item, uint32_t flags, const CQXExplorerDoc* doc,
                   const TextSource& texts, std::wstring& name)
{
    const ElementView first = FirstElement(item);
    if (!first.valid) {
        name = texts.Text(IDS_FOLDER_NAME);
        return true;
    }
    const uint32_t low = flags & 0xFFFF;
    if ((low & 0xFF00) != 0 && (low & 0xFF00) != kForAddressBar)
        return false;
    if ((low & 0xFF) > kInFolder)
        return false;

    if (low & kInFolder) {
        name = ElementName(item, first);
        const CDevice* device = DeviceOf(doc, name);
        if (device && !device->name.IsEmpty())
            name = static_cast<const wchar_t*>(device->name);
        return true;
    }

    // the way from the folder's root to the item, each step as it is shown
    const std::vector<uint8_t> joined = Join(folder, item);
    const ItemListView all{joined.data(), joined.size()};
    std::vector<std::wstring> steps{texts.Text(IDS_FOLDER_NAME)};
    int index = 0;
    for (ElementView e = FirstElement(all); e.valid; e = NextElement(all, e), ++index) {
        const std::wstring element = ElementName(all, e);
        if (index == 0) {
            const CDevice* device = DeviceOf(doc, element);
            std::wstring shown;
            if (device)
                shown = device->IsLocalAdapter() ? texts.Text(IDS_MY_LOCAL_SERVICES)
                                                 : std::wstring(static_cast<const wchar_t*>(device->name));
            steps.push_back(shown.empty() ? element : shown);
        } else if (index == 1) {
            steps.push_back(ServiceDisplayName(element));
        } else {
            steps.push_back(element);
        }
    }
    // the address bar shows the whole way; elsewhere (the tree, the window's title) the item's
    // own name stands, as a file system folder's does
    if (!(low & kForAddressBar)) {
        name = steps.back();
        return true;
    }
    name.clear();
    for (const std::wstring& step : steps)
        name += (name.empty() ? L"" : L"\\") + step;
    return true;
}

} // namespace btfolder
