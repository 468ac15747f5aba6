/*
 * Checks the device model with heap objects from two small builders: which devices a document
 * accepts, what it reports about them, how a device finds its services, how link states are named
 * and how the devices are walked. What the model accepts is left to it, while a refused object
 * stays the caller's and the tests delete it. Texts come from a fake string table, so no resources
 * are loaded.
 */
#include "btfolder/device_model.h"
#include "fake_texts.h"

#include <gtest/gtest.h>

namespace {

using namespace btfolder;

CDevice* NewDevice(const wchar_t* key, uint32_t cod, int32_t state = DEVICESTATE_IDLE, bool trusted = false)
{
    auto* d = new CDevice;
    d->addressText = key;
    d->classOfDevice = cod;
    d->linkState = state;
    d->trusted = trusted;
    return d;
}

CService* NewService(uint16_t cls, const wchar_t* type)
{
    auto* s = new CService;
    s->serviceClass = cls;
    s->typeText = type;
    return s;
}

TEST(DeviceModel, AddDeviceKeepsInRangeOrConnectedAndFillsTheMajorClass)
{
    btfolder_test::FakeTexts texts;
    CQXExplorerDoc doc;
    // A class of 0 is stored as 0x1F00, the uncategorised major class; the other classes stay as
    // given. A connected link outranks the trusted flag, and state 7 on a trusted device gives
    // "Paired". Without either, idle and disconnected both read "Inrange".
    const struct { const wchar_t* key; uint32_t cod; int32_t state; bool trusted; uint32_t wantCod; const wchar_t* status; } kCases[] = {
        {L"00:00:00:00:00:01", 0x0000, DEVICESTATE_IDLE, false, 0x1F00, L"Inrange"},
        {L"00:00:00:00:00:02", 0x020C, DEVICESTATE_DISCONNECTED, false, 0x020C, L"Inrange"},
        {L"00:00:00:00:00:03", 0x0204, DEVICESTATE_CONNECTED, true, 0x0204, L"Connected"},
        {L"00:00:00:00:00:04", 0x0204, 7, true, 0x0204, L"Paired"},
    };
    for (const auto& c : kCases) {
        EXPECT_TRUE(doc.AddDevice(NewDevice(c.key, c.cod, c.state, c.trusted)));
        // The keys are 17 plain ASCII characters, so copying them one by one into a narrow string
        // loses nothing.
        SCOPED_TRACE(std::string(c.key, c.key + 17));
        EXPECT_EQ(doc.GetDevice(c.key)->classOfDevice, c.wantCod);
        EXPECT_EQ(doc.GetItemDeviceStatus(c.key, texts), c.status);
    }
    EXPECT_EQ(doc.GetItemDeviceStatus(L"nope", texts), L"");
    EXPECT_EQ(doc.GetItemDeviceName(L"nope"), L"");
    EXPECT_EQ(doc.GetItemDeviceType(L"nope", texts), L"");
    // The fake table answers an id it does not list with "#" and the number, so this checks that
    // class 0x020C picks string 138.
    EXPECT_EQ(doc.GetItemDeviceType(L"00:00:00:00:00:02", texts), L"#138");
}

TEST(DeviceModel, ADuplicateIsRefusedButLendsItsClass)
{
    CQXExplorerDoc doc;
    ASSERT_TRUE(doc.AddDevice(NewDevice(L"K", 0x0204)));
    // 0x200000 is a service bit above the major class: both values have major class 2, so the
    // stored one gains no bit.
    CDevice* same = NewDevice(L"K", 0x0204 | 0x200000);
    EXPECT_FALSE(doc.AddDevice(same));
    EXPECT_EQ(doc.GetDevice(L"K")->classOfDevice, 0x0204u); // same major class: kept
    delete same;
    // Major class 1 differs from the stored 2, so the refused device still changes the class,
    // while the count stays at 1.
    CDevice* other = NewDevice(L"K", 0x0104);
    EXPECT_FALSE(doc.AddDevice(other));
    EXPECT_EQ(doc.GetDevice(L"K")->classOfDevice, 0x0104u);
    delete other;
    EXPECT_EQ(doc.GetCount(), 1u);
    EXPECT_FALSE(doc.AddDevice(nullptr));
}

TEST(DeviceModel, ServicesByClassAndTypeText)
{
    CDevice device;
    EXPECT_TRUE(device.AddService(NewService(0x1105, L"OPP")));
    // A service is a duplicate only when class and text both match; "OPP 2" under the same class
    // is accepted.
    CService* twin = NewService(0x1105, L"OPP");
    EXPECT_FALSE(device.AddService(twin));
    delete twin;
    EXPECT_TRUE(device.AddService(NewService(0x1105, L"OPP 2")));
    EXPECT_TRUE(device.AddService(NewService(0x110B, L"Sink A")));
    EXPECT_TRUE(device.AddService(NewService(0x110B, L"Sink B")));
    EXPECT_EQ(device.FindService(0x110B, L"Sink B")->typeText, L"Sink A"); // any text for the sink
    // An empty text takes the first service of the class; otherwise the text must match, case
    // included.
    EXPECT_EQ(device.FindService(0x1105, L"")->typeText, L"OPP");
    EXPECT_EQ(device.FindService(0x1105, L"OPP 2")->typeText, L"OPP 2");
    EXPECT_EQ(device.FindService(0x1105, L"opp"), nullptr);
    EXPECT_EQ(device.FindService(0x1106, L""), nullptr);
}

TEST(DeviceModel, StateNames)
{
    const struct { int32_t state; const wchar_t* name; } kCases[] = {
        {0, L"Init"}, {1, L"Idel"}, {2, L"Inrange"}, {3, L"Link establishment"}, {4, L"Connected"},
        {5, L"Disconnect"}, {6, L"DisConnected"}, {7, L"Unknow"}, {-1, L"Unknow"},
    };
    CDevice d;
    for (const auto& c : kCases) {
        d.linkState = c.state;
        EXPECT_STREQ(d.GetStateName(), c.name) << c.state;
    }
}

TEST(DeviceModel, IterationVisitsEveryDeviceOnce)
{
    CQXExplorerDoc doc;
    CString key;
    // Junk values go in, so the checks prove that the call on an empty document clears both
    // outputs.
    CDevice* device = reinterpret_cast<CDevice*>(1);
    key = L"x";
    EXPECT_EQ(doc.GetNextDevice(nullptr, key, device), nullptr);
    EXPECT_TRUE(key.IsEmpty());
    EXPECT_EQ(device, nullptr);

    for (const wchar_t* k : {L"A", L"B", L"C"})
        doc.AddDevice(NewDevice(k, 0x100));
    int seen = 0;
    POSITION pos = nullptr;
    // The returned position belongs to the device after the one just delivered. It is null
    // together with the last device, so the body has to run before the test.
    do {
        pos = doc.GetNextDevice(pos, key, device);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->addressText, key);
        ++seen;
    } while (pos);
    EXPECT_EQ(seen, 3);
    doc.RemoveAllDevices();
    EXPECT_EQ(doc.GetCount(), 0u);
}

TEST(DeviceModel, TheViewsCopyOfAService)
{
    // The bytes are stored lowest first: 0x13 leads the array and ends the text.
    const uint8_t address[6] = {0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    CService copy(address, 0x1106, L"FTP", L"File Transfer");
    EXPECT_EQ(copy.addressText, L"00:1A:7D:DA:71:13");
    EXPECT_EQ(copy.enabled, 1);
    EXPECT_EQ(copy.connected, 0);
    EXPECT_TRUE(copy.remoteDeviceName.IsEmpty());
}

} // namespace
