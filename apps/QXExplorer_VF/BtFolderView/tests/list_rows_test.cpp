// What the view's rows show and in which order they come.
#include "btfolder/icon_numbers.h"
#include "btfolder/list_rows.h"
#include "fake_texts.h"

#include <gtest/gtest.h>

namespace {

using namespace btfolder;

std::vector<size_t> Order(std::vector<std::wstring> keys, bool descending) { return BubbleOrder(keys, descending); }

// The result lists positions in the input, not keys: {b, a, c} ascending gives {1, 0, 2}. In
// descending order equal keys come out reversed, so a descending result is not a stable sort.
TEST(ListRows, BubbleOrderKeepsEqualKeysAscendingAndMovesThemDescending)
{
    EXPECT_EQ(Order({L"b", L"a", L"c"}, false), (std::vector<size_t>{1, 0, 2}));
    EXPECT_EQ(Order({L"b", L"a", L"c"}, true), (std::vector<size_t>{2, 0, 1}));
    EXPECT_EQ(Order({L"x", L"x", L"x"}, false), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(Order({L"x", L"x", L"x"}, true), (std::vector<size_t>{2, 1, 0}));
    EXPECT_TRUE(Order({}, true).empty());
}

TEST(ListRows, RemoteEntriesFolderKeyAndNameKey)
{
    RemoteListing listing(4);
    listing[0].name = L"b.txt";
    listing[1].name = L"Pictures";
    listing[1].isFolder = true;
    listing[2].name = L"a.txt";
    listing[3].name = L"Music";
    listing[3].isFolder = true;
    auto names = [&](int key, int direction) {
        std::vector<std::wstring> out;
        for (const RemoteEntry* e : SortRemoteEntries(listing, key, direction))
            out.push_back(e->name);
        return out;
    };
    // the initial order: "Folder" before "File" (descending), equal keys moved
    EXPECT_EQ(names(2, 1), (std::vector<std::wstring>{L"Music", L"Pictures", L"a.txt", L"b.txt"}));
    // Ascending keeps equal keys in listing order: "File" sorts before "Folder", and b.txt stays
    // ahead of a.txt as it was entered.
    EXPECT_EQ(names(2, 0), (std::vector<std::wstring>{L"b.txt", L"a.txt", L"Pictures", L"Music"}));
    // Key 0 compares names with case: small letters rank above capitals, so both files come before
    // the folders when descending. A comparison that ignored case would put Pictures first.
    EXPECT_EQ(names(0, 1), (std::vector<std::wstring>{L"b.txt", L"a.txt", L"Pictures", L"Music"}));
    EXPECT_EQ(names(0, 0), (std::vector<std::wstring>{L"Music", L"Pictures", L"a.txt", L"b.txt"}));
}

TEST(ListRows, DeviceRowStatusImageAndTexts)
{
    btfolder_test::FakeTexts texts;
    // Each icon number covers three consecutive images: plain at base, paired at base + 1,
    // connected at base + 2.
    const int base = 3 * GetDeviceIconNumber(0x020C);
    // Connected outranks paired, and any one of three sources is enough: the device's connected
    // byte, its link state or a connected service.
    struct Case {
        uint8_t connected, trusted;
        int32_t state;
        bool serviceConnected;
        int image;
        const wchar_t* status;
    } cases[] = {
        {0, 0, DEVICESTATE_IDLE, false, base, L"#108"},
        {0, 1, DEVICESTATE_IDLE, false, base + 1, L"Paired"},
        {1, 1, DEVICESTATE_IDLE, false, base + 2, L"Connected"},
        {0, 0, DEVICESTATE_CONNECTED, false, base + 2, L"Connected"},
        {0, 1, DEVICESTATE_IDLE, true, base + 2, L"Connected"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh device, because building a row can change the device's link
        // state.
        CDevice device;
        device.addressText = L"00:1A:7D:DA:71:13";
        device.classOfDevice = 0x020C;
        device.connected = c.connected;
        device.trusted = c.trusted;
        device.linkState = c.state;
        auto* service = new CService;
        service->serviceClass = 0x1106;
        service->connected = c.serviceConnected;
        device.AddService(service);
        const RowTexts row = DeviceRow(device, texts);
        EXPECT_EQ(row.label, L"00:1A:7D:DA:71:13"); // no name: the address text
        EXPECT_EQ(row.image, c.image);
        EXPECT_EQ(row.column3, c.status);
        EXPECT_EQ(row.column1, L"00:1A:7D:DA:71:13");
        EXPECT_EQ(row.column2, L"#138");
        // DeviceRow writes back to the model: a device that was idle is set to connected when its
        // byte or one of its services says so.
        if (c.connected || c.serviceConnected) {
            EXPECT_EQ(device.linkState, DEVICESTATE_CONNECTED);
        }
    }
}

TEST(ListRows, ServiceRowsLocalAndRemote)
{
    btfolder_test::FakeTexts texts;
    CService service;
    service.serviceName = L"A service name of thirty units";
    service.serviceClass = 0x1101;
    service.addressText = L"00:1B:DC:0F:10:01";
    // a local service's name is cut at 25 in the large pictures, a remote one's never
    // the label is the name alone: no line feed before it, which Wine's list draws as a box
    EXPECT_EQ(ServiceRow(service, true, true, texts).label, L"A service name of thirty ...");
    // The first flag means local and the second large pictures. This call is local with small
    // pictures, the next remote with large ones, and neither cuts the name. The cut label above
    // keeps 25 units, including the blank after "thirty", and adds the dots.
    EXPECT_EQ(ServiceRow(service, true, false, texts).label, L"A service name of thirty units");
    EXPECT_EQ(ServiceRow(service, false, true, texts).label, L"A service name of thirty units");

    const int base = 3 * GetServiceIconNumber(0x1101);
    // Remote and local rows use their columns differently. A remote row shows address, type and
    // state, while a local row shows its state in column 1 and the connected device's name in
    // column 2.
    RowTexts remote = ServiceRow(service, false, false, texts);
    EXPECT_EQ(remote.image, base);
    EXPECT_EQ(remote.column1, L"00:1B:DC:0F:10:01");
    EXPECT_EQ(remote.column2, L"#120"); // no type text
    EXPECT_EQ(remote.column3, L"Disconnected");

    service.enabled = 0;
    RowTexts local = ServiceRow(service, true, false, texts);
    EXPECT_EQ(local.image, base + 1);
    EXPECT_EQ(local.column1, L"Disabled");
    service.enabled = 1;
    service.connected = 1;
    service.remoteDeviceName = L"Phone";
    local = ServiceRow(service, true, false, texts);
    EXPECT_EQ(local.image, base + 2);
    EXPECT_EQ(local.column1, L"Connected");
    EXPECT_EQ(local.column2, L"Phone");
}

TEST(ListRows, GridColumnsFromTheWidth)
{
    // Columns are width / 250, held between 1 and 4, and n counts from 0. Width 500 gives two
    // columns, so item 3 is in column 1 of row 1, at (250, 70). Width 5000 stays at four, so item
    // 4 starts row 1, and a negative width also lands on four columns.
    const struct { int width, n, x, y; } cases[] = {
        {100, 1, 0, 70}, {499, 1, 0, 70}, {500, 3, 250, 70}, {999, 3, 0, 70}, {1000, 5, 250, 70}, {5000, 4, 0, 70}, {-700, 5, 250, 70},
    };
    for (const auto& c : cases) {
        // The start value -1 is none of the expected results, so an output left unset fails the
        // case.
        int x = -1, y = -1;
        GridPosition(c.n, c.width, x, y);
        EXPECT_EQ(x, c.x) << c.width;
        EXPECT_EQ(y, c.y) << c.width;
    }
}

TEST(ListRows, DevicesSortedByKeyOrInTheModelsOrder)
{
    btfolder_test::FakeTexts texts;
    CQXExplorerDoc doc;
    const wchar_t* names[] = {L"Phone", L"Headset", L"Printer"};
    const wchar_t* keys[] = {L"00:00:00:00:00:03", L"00:00:00:00:00:01", L"00:00:00:00:00:02"};
    for (int i = 0; i < 3; ++i) {
        auto* d = new CDevice;
        d->name = names[i];
        d->addressText = keys[i];
        d->classOfDevice = 0x200;
        ASSERT_TRUE(doc.AddDevice(d));
    }
    // Here 1 means ascending, the reverse of the direction argument of SortRemoteEntries. Two
    // letters are enough to tell the three names apart.
    auto order = [&](int key, int ascending, bool sort) {
        std::wstring out;
        for (CDevice* d : SortDevices(doc, key, ascending, sort, texts))
            out += std::wstring(d->name).substr(0, 2);
        return out;
    };
    // Without sorting, just the length is checked, 3 names of 2 letters, so the test does not fix
    // the order in which the model hands out its devices.
    const std::wstring model = order(0, 1, false);
    EXPECT_EQ(model.size(), 6u);
    EXPECT_EQ(order(0, 1, true), L"HePhPr");
    EXPECT_EQ(order(0, 0, true), L"PrPhHe");
    // Key 1 sorts by address: 01 Headset, 02 Printer, 03 Phone.
    EXPECT_EQ(order(1, 1, true), L"HePrPh");
}

} // namespace
