/*
 * Checks the device model: how services are merged into a device, how devices enter and leave the
 * model, and which hints and selections the views receive on the way. RecordingModel stores those
 * notifications so that a test can compare their order and their object pointers, and many tests
 * clear the stored hints after the setup so that only the step under test counts. Link state,
 * trust and shell texts come from replaceable hooks, which the fixture resets after each test.
 * Objects that the model or a device is expected to keep are made with new, while those it should
 * refuse mostly live on the stack.
 */
#include "model_test_support.h"

#include "bt_records.h"
#include "qx_link_state.h"
#include "qx_texts.h"

#include <gtest/gtest.h>

using namespace qxtest;

namespace {

// The hooks outlive a single test, and one of them can point to a FakeLinks on a test's stack, so
// they must be cleared before the next test runs.
class ModelDevices : public ::testing::Test {
protected:
    void SetUp() override { OfferAllServicesExcept(); }
    void TearDown() override
    {
        SetLinkState(nullptr);
        SetTrustQuery(nullptr);
        SetShellTextLoader(nullptr);
    }
};

// A serial port counts as known only if class and name both match, while for another class such as
// 0x110A the class is enough. COM A, COM B and one Stereo service therefore make three, although
// five were offered.
TEST_F(ModelDevices, MergeKeepsSerialPortsApartAndRenamesOtherClasses)
{
    CDevice device(Address(1), L"D");
    EXPECT_TRUE(device.AddService(new CService(0x1101, L"Serial Port", L"COM A", device.m_address)));
    EXPECT_TRUE(device.AddService(new CService(0x1101, L"Serial Port", L"COM B", device.m_address)));
    CService again(0x1101, L"Serial Port", L"COM A", device.m_address);
    // A FALSE result means the device did not take the object, which is why a stack object can be
    // offered here.
    EXPECT_FALSE(device.AddService(&again));
    EXPECT_TRUE(device.AddService(new CService(0x110A, L"Stereo", L"First", device.m_address)));
    CService second(0x110A, L"Stereo", L"Second", device.m_address);
    EXPECT_FALSE(device.AddService(&second));
    EXPECT_EQ(device.m_services.GetCount(), 3);
    // The refused service still left its mark: the kept one took over the name Second, so First no
    // longer finds anything.
    EXPECT_EQ(device.FindService(0x110A, L"Second")->m_strName, L"Second");
    EXPECT_EQ(device.FindService(0x110A, L"First"), nullptr);
    EXPECT_EQ(device.FindService(0x1101, L"COM B")->m_strName, L"COM B");
    // With an empty name the first serial port in the list is found.
    EXPECT_EQ(device.FindService(0x1101, L"")->m_strName, L"COM A");
    device.AddService(new CService(0x110B, L"Stereo Audio", L"Sink", device.m_address));
    // Class 0x110B is found even under a name it does not have, unlike 0x110A above, where the old
    // name finds nothing.
    EXPECT_NE(device.FindService(0x110B, L"Other"), nullptr);
    EXPECT_EQ(device.FindService(0x1105, L""), nullptr);
}

TEST_F(ModelDevices, AddAndRemoveDevicesSendTheirHints)
{
    RecordingModel model;
    auto* device = new CDevice(Address(1), L"D");
    EXPECT_FALSE(model.AddDevice(nullptr));
    EXPECT_TRUE(model.AddDevice(device));
    CDevice twin(Address(1), L"Twin");
    // The twin has the same address as the device already filed, so it is refused and stays with
    // the test.
    EXPECT_FALSE(model.AddDevice(&twin));
    ASSERT_EQ(model.hints.size(), 1u);
    EXPECT_EQ(model.hints[0], std::make_pair(LPARAM(HINT_DEVICE_ADDED), static_cast<CObject*>(device)));
    // The hint has to arrive while the model's lock is not held.
    EXPECT_FALSE(model.hintUnderLock);
    EXPECT_TRUE(model.ContainsDevice(device));
    // Membership goes by the object, not by its address: the twin shares the address and is still
    // not contained.
    EXPECT_FALSE(model.ContainsDevice(&twin));
    EXPECT_EQ(model.GetDevice(Address(1)), device);

    // a default headset of the removed device is forgotten with it
    model.CreateDefaultSettingsPages();
    auto* headset = new CService(0x1108, L"Headset", L"H", device->m_address);
    device->AddService(headset);
    QXSettings().SetDefaultHeadset(headset);
    model.SelectDevice(device);
    EXPECT_FALSE(model.RemoveDevice(nullptr));
    EXPECT_TRUE(model.RemoveDevice(device));
    // Removing the device also clears the selection and the default headset, so neither keeps
    // pointing at it.
    EXPECT_EQ(model.hints.back(), std::make_pair(LPARAM(HINT_DEVICE_REMOVING), static_cast<CObject*>(device)));
    EXPECT_EQ(model.FindDevice(Address(1)), nullptr);
    EXPECT_EQ(QXSettings().GetHandsfreePage()->m_pDefaultHeadset, nullptr);
    EXPECT_EQ(model.GetSelectedDevice(), nullptr);
}

TEST_F(ModelDevices, SelectionsAndIteration)
{
    RecordingModel model;
    auto* idle = new CDevice(Address(1), L"");
    auto* busy = new CDevice(Address(2), L"");
    busy->m_nState = 5;
    model.AddDevice(idle);
    model.AddDevice(busy);
    // Drops the hints of the two additions, so the counts below cover the selections only.
    model.hints.clear();
    model.SelectDevice(idle);
    model.SelectDevice(busy);
    ASSERT_EQ(model.GetSelectedDevice(), busy);
    // a folder selected: the device commands no longer act on the last device
    model.SelectFolder(42);
    EXPECT_EQ(model.GetSelectedDevice(), nullptr);
    EXPECT_EQ(model.GetSelectedFolder(), 42u);
    // A device selection is recorded as 1 with the device pointer, a folder selection as 0 with
    // the folder's number.
    const std::vector<std::pair<WPARAM, LPARAM>> selections = {{1, LPARAM(idle)}, {1, LPARAM(busy)}, {0, 42}};
    EXPECT_EQ(model.selections, selections);
    // Three selections give only two hints, so one of the two device selections sends none; the
    // pointer in the first hint is not checked here.
    ASSERT_EQ(model.hints.size(), 2u);
    EXPECT_EQ(model.hints[0].first, LPARAM(HINT_DEVICE_SELECTED));
    EXPECT_EQ(model.hints[1].first, LPARAM(HINT_FOLDER_SELECTED));

    int seen = 0;
    // A null position both starts the walk and marks its end, so the position may be tested only
    // after the first call; a plain while loop would never run.
    POSITION pos = nullptr;
    CDevice* device = nullptr;
    CString key;
    do {
        model.GetNextDevice(pos, device, key);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(key, device->m_strAddress);
        ++seen;
    } while (pos);
    EXPECT_EQ(seen, 2);
    RecordingModel empty;
    pos = nullptr;
    EXPECT_EQ(empty.GetNextDevice(pos, device, key), nullptr);
    // The variable still held the last device of the loop, so this shows that the call sets it to
    // null on an empty model.
    EXPECT_EQ(device, nullptr);
}

// Answers from plain fields and ignores the arguments, so a test sets up a link situation by
// assigning values before it calls the model.
struct FakeLinks : IQXLinkState {
    bool peer = true, instance = true;
    int hfUnit = 0, hfGateway = 0, headsetGateway = 0;
    bool ServerPeerMatches(unsigned short, const _BD_ADDR&) override { return peer; }
    bool IsInstanceConnected(const CService&) override { return instance; }
    int HandsfreeUnitState() override { return hfUnit; }
    int HandsfreeGatewayState() override { return hfGateway; }
    int HeadsetGatewayState() override { return headsetGateway; }
};

TEST_F(ModelDevices, UpdateServiceSetsConnectionsByProfileType)
{
    FakeLinks links;
    SetLinkState(&links);
    // Which answers count depends on the class. 0x110A needs both the peer address and the
    // instance. The hands-free and headset roles go by their own state number: 5 and 6 count as
    // connected, 4 does not. So 0x111E with gateway state 4 stays unconnected although the headset
    // gateway reports 6.
    const struct {
        WORD cls;
        bool peer, instance;
        int hfUnit, hfGateway, headsetGateway;
        BYTE connected;
    } cases[] = {
        {0x1124, false, true, 0, 0, 0, 1},  // HID: the instance alone
        {0x110A, true, true, 0, 0, 0, 1},
        {0x110A, false, true, 0, 0, 0, 0},  // the address must match
        {0x1115, true, false, 0, 0, 0, 0},
        {0x111F, true, false, 6, 0, 0, 1},  // hands-free unit role
        {0x111E, true, false, 0, 5, 0, 1},  // hands-free gateway role
        {0x111E, true, false, 0, 4, 6, 0},
        {0x1108, true, false, 0, 5, 5, 1},  // headset gateway role
        {0x1108, true, false, 0, 5, 4, 0},
        {0x1105, true, true, 5, 5, 5, 0},   // any other type: unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls);
        links.peer = c.peer;
        links.instance = c.instance;
        links.hfUnit = c.hfUnit;
        links.hfGateway = c.hfGateway;
        links.headsetGateway = c.headsetGateway;
        // A fresh model for each row keeps the service new; in a shared one a class met before
        // would be merged instead of added.
        RecordingModel model;
        model.AddDevice(new CDevice(Address(1), L"D"));
        model.hints.clear();
        auto* service = new CService(c.cls, L"L", L"N", Address(1));
        EXPECT_TRUE(model.UpdateService(Address(1), service));
        EXPECT_EQ(service->m_bConnected, c.connected);
        // A new service is announced first and reported as changed second, and views receive the
        // two in that order.
        ASSERT_EQ(model.hints.size(), 2u);
        EXPECT_EQ(model.hints[0], std::make_pair(LPARAM(HINT_SERVICE_ADDED), static_cast<CObject*>(service)));
        EXPECT_EQ(model.hints[1], std::make_pair(LPARAM(HINT_SERVICE_CHANGED), static_cast<CObject*>(service)));
        EXPECT_FALSE(model.hintUnderLock);
    }
    // A known service is refreshed in place; an unknown device leaves the service to the caller.
    RecordingModel model;
    model.AddDevice(new CDevice(Address(1), L"D"));
    auto* first = new CService(0x1105, L"L", L"N", Address(1));
    model.UpdateService(Address(1), first);
    model.hints.clear();
    CService refresh(0x1105, L"L", L"N", Address(1));
    EXPECT_FALSE(model.UpdateService(Address(1), &refresh));
    ASSERT_EQ(model.hints.size(), 1u);
    // The hint carries the service the device already had, not the object passed in, which the
    // device does not keep.
    EXPECT_EQ(model.hints[0].second, first);
    CService stray(0x1105, L"L", L"N", Address(9));
    EXPECT_FALSE(model.UpdateService(Address(9), &stray));
}

// A service of a class the device has, under a new name, renames that service: the device
// keeps its own, the views hear of it, and the new one is the caller's to free.
TEST_F(ModelDevices, UpdateServiceFoldsARenamedServiceIntoTheOneKept)
{
    RecordingModel model;
    auto* device = new CDevice(Address(1), L"D");
    model.AddDevice(device);
    auto* kept = new CService(0x1106, L"L", L"Old name", Address(1));
    ASSERT_TRUE(model.UpdateService(Address(1), kept));
    model.hints.clear();
    // Made with new and deleted before the checks, so the new name must have been copied into the
    // kept service.
    auto* renamed = new CService(0x1106, L"L", L"New name", Address(1));
    EXPECT_FALSE(model.UpdateService(Address(1), renamed));
    delete renamed; // as the service search does with a service it was left
    ASSERT_EQ(device->m_services.GetCount(), 1);
    EXPECT_EQ(device->m_services.GetHead(), kept);
    EXPECT_EQ(kept->m_strName, L"New name");
    // A rename sends only the changed hint; an added hint would announce a service that the views
    // already know.
    ASSERT_EQ(model.hints.size(), 1u);
    EXPECT_EQ(model.hints[0], std::make_pair(LPARAM(HINT_SERVICE_CHANGED), static_cast<CObject*>(kept)));
    // two serial ports of other names are two services
    auto* second = new CService(0x1101, L"L", L"COM2", Address(1));
    auto* first = new CService(0x1101, L"L", L"COM1", Address(1));
    EXPECT_TRUE(model.UpdateService(Address(1), first));
    EXPECT_TRUE(model.UpdateService(Address(1), second));
    // The kept 0x1106 service plus the two ports, which stay apart because their names differ.
    EXPECT_EQ(device->m_services.GetCount(), 3);
}

// The adapter went: no device stays linked, in its state, its services or its flags (a device
// still flagged connected could not be deleted and was told "connected" to the shell).
TEST_F(ModelDevices, MarkAllDevicesDisconnected)
{
    RecordingModel model;
    auto* inRange = new CDevice(Address(1), L"");
    inRange->m_nState = DEVICESTATE_INRANGE;
    inRange->m_dwFlags = DEVFLAG_IN_RANGE;
    auto* linked = new CDevice(Address(2), L"");
    linked->m_nState = 9;
    linked->m_dwFlags = DEVFLAG_CONNECTED | DEVFLAG_IN_RANGE | DEVFLAG_TRUSTED;
    auto* service = new CService(0x1105, L"", L"", Address(2));
    service->m_bConnected = 1;
    linked->AddService(service);
    model.AddDevice(inRange);
    model.AddDevice(linked);
    model.MarkAllDevicesDisconnected();
    EXPECT_EQ(inRange->m_nState, DWORD(DEVICESTATE_INRANGE));
    EXPECT_EQ(linked->m_nState, DWORD(DEVICESTATE_DISCONNECTED));
    EXPECT_EQ(service->m_bConnected, 0);
    // Only the connected bit is cleared; range and trust do not depend on the link and stay.
    EXPECT_EQ(linked->m_dwFlags, DWORD(DEVFLAG_IN_RANGE | DEVFLAG_TRUSTED));
    // The text follows the flags rather than the state: the state is now disconnected, but the
    // range flag still gives In Range.
    EXPECT_EQ(linked->GetStatusText(), L"In Range");
    EXPECT_EQ(inRange->m_dwFlags, DWORD(DEVFLAG_IN_RANGE));
}

TEST_F(ModelDevices, StatusTextsTrustAndFilters)
{
    CDevice device(Address(1), L"");
    EXPECT_EQ(device.GetStatusText(), L"Disconnected");
    device.m_dwFlags = DEVFLAG_IN_RANGE;
    EXPECT_EQ(device.GetStatusText(), L"In Range");
    // With both flags set, connected wins over in range.
    device.m_dwFlags = DEVFLAG_CONNECTED | DEVFLAG_IN_RANGE;
    EXPECT_EQ(device.GetStatusText(), L"Connected");

    CService hid(0x1124, L"", L"", Address(1));
    EXPECT_EQ(hid.GetStatusText(), L"Disconnected");
    hid.m_bConnected = 1;
    // Only the HID service gets the extra Ok; the 0x1105 service below shows the plain text.
    EXPECT_EQ(hid.GetStatusText(), L"Connected, Ok");
    CService push(0x1105, L"", L"", Address(1));
    push.m_bConnected = 1;
    EXPECT_EQ(push.GetStatusText(), L"Connected");

    // Static because a lambda without captures can still reach it, and only such a lambda converts
    // to a plain function pointer.
    static int asked = 0;
    SetTrustQuery([](const _BD_ADDR&) -> BOOL { ++asked; return TRUE; });
    CDevice known(Address(2), L"");
    EXPECT_TRUE(known.IsTrusted());
    EXPECT_TRUE(known.IsTrusted());
    // The first answer is remembered in the device, so the second call does not ask again.
    EXPECT_EQ(asked, 1);

    // Without pages the filter is "my devices": connected, trusted or in range.
    CDevice stranger(Address(3), L"");
    // Marks the trust answer as already known, and known as not trusted. Without the flag the
    // query above would be asked, say TRUE, and let the stranger through the filter.
    stranger.m_dwFlags = DEVFLAG_TRUST_VALID;
    EXPECT_TRUE(known.PassesViewFilter());
    EXPECT_FALSE(stranger.PassesViewFilter());
    RecordingModel model;
    model.CreateDefaultSettingsPages();
    // Filter 2 lets even the stranger pass, while filter 0 rejects even the trusted device.
    model.SetDeviceFilter(2);
    EXPECT_TRUE(stranger.PassesViewFilter());
    model.SetDeviceFilter(0);
    EXPECT_FALSE(known.PassesViewFilter());
}

TEST_F(ModelDevices, DeviceClassesAndTypeTexts)
{
    // The id follows the major class in bits 8 to 12 and the minor class below it; the service
    // bits above are ignored, so 0x5A0104 is treated as 0x104 and gives 109. Combinations without
    // a text of their own, such as 0x11C or 0x1F00, give 120.
    const struct {
        DWORD cod;
        UINT id;
    } ids[] = {{0x100, 119}, {0x5A0104, 109}, {0x118, 118}, {0x11C, 120}, {0x204, 132}, {0x214, 140},
               {0x300, 141}, {0x3E0, 148},    {0x404, 149}, {0x410, 151}, {0x440, 163}, {0x448, 164},
               {0x44C, 120}, {0x540, 165},    {0x518, 173}, {0x680, 177}, {0x1F00, 120}, {0, 120}};
    for (const auto& c : ids)
        EXPECT_EQ(DeviceTypeTextId(c.cod), c.id) << std::hex << c.cod;

    CDevice device(Address(1), L"");
    device.m_dwClassOfDevice = 0x24020C;
    // With no text loader set, the class itself is shown as eight hex digits; once one is set, the
    // same device gives text 138.
    EXPECT_EQ(device.GetDeviceTypeText(), L"0x0024020c");
    SetShellTextLoader([](UINT id, CString& text) {
        text.Format(L"type %u", id);
        return true;
    });
    EXPECT_EQ(device.GetDeviceTypeText(), L"type 138");

    // Zero matches whatever the class is. Otherwise the major bits are compared: 0x24020C masked
    // with 0x1F00 leaves 0x200.
    EXPECT_TRUE(device.MatchesMajorClass(0));
    EXPECT_TRUE(device.MatchesMajorClass(0x200));
    EXPECT_FALSE(device.MatchesMajorClass(0x100));
    device.m_dwClassOfDevice = 0x900;
    // The major class 0x900 is not equal to 0x1F00 and still matches, so 0x1F00 also takes in a
    // class outside the usual groups.
    EXPECT_TRUE(device.MatchesMajorClass(0x1F00));
}

TEST_F(ModelDevices, DeviceFromAnInquiryResult)
{
    // Starts zeroed, so fields the test does not set have a known value.
    BYTE result[INQ_RESULT_SIZE] = {};
    const _BD_ADDR a = Address(7);
    memcpy(result + INQ_ADDRESS, a.addr, 6);
    result[INQ_PS_REP_MODE] = 1;
    result[INQ_PS_MODE] = 2;
    // Low byte first: 0x34 then 0x12 reads as 0x1234. The three class bytes below follow the same
    // order and give 0x5A020C.
    result[INQ_CLOCK_OFFSET] = 0x34;
    result[INQ_CLOCK_OFFSET + 1] = 0x12;
    result[INQ_CLASS_OF_DEVICE] = 0x0C;
    result[INQ_CLASS_OF_DEVICE + 1] = 0x02;
    result[INQ_CLASS_OF_DEVICE + 2] = 0x5A;
    CDevice device(result);
    EXPECT_EQ(device.m_dwClassOfDevice, 0x5A020Cu);
    EXPECT_EQ(device.m_clockOffset, 0x1234);
    // An inquiry result as built here has no name, so the address text stands in as the display
    // name.
    EXPECT_EQ(device.m_strDisplayName, AddressText(a));
    EXPECT_EQ(device.m_strAddress, L"66:55:44:33:22:07");
    // The name token repeats the repetition mode and clock offset, which a Bluetooth remote name
    // request takes along with the address.
    EXPECT_EQ(device.m_nameToken.psRepMode, 1);
    EXPECT_EQ(device.m_nameToken.clockOffset, 0x1234);
    EXPECT_EQ(device.m_nState, DWORD(DEVICESTATE_IDLE));
}

TEST_F(ModelDevices, ServiceClassToProfileType)
{
    // Several classes can share a type: 0x1108 and 0x111E both give 13. A class without a type of
    // its own falls to 23, as 0x1234 does.
    const std::pair<WORD, int> rows[] = {{0x1101, 2},  {0x1103, 3},  {0x1108, 13}, {0x110A, 4}, {0x110B, 5},
                                         {0x110C, 6},  {0x110E, 22}, {0x1111, 16}, {0x1115, 8}, {0x1116, 10},
                                         {0x1117, 9},  {0x111E, 13}, {0x111F, 12}, {0x1124, 0}, {0x1126, 11},
                                         {0x1105, 23}, {0x1234, 23}};
    for (const auto& row : rows) {
        CService service(row.first, L"", L"", Address(1));
        EXPECT_EQ(ServiceClassToProfileType(&service), row.second) << std::hex << row.first;
    }
}

} // namespace
