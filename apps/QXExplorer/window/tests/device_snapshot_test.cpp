// The device snapshot and the "DataMap" records built from a document: the filter, the AV
// remote control swap, the services left out, texts cut at their fields, the local adapter.
// The snapshots are also written for the independent reader (snapshot_reader.py).
#include "model_test_support.h"
#include "window/device_snapshot.h"
#include "window/query_devices.h"

#include "main_window_records.h"
#include "qx_service_maps.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

using namespace qxtest;

namespace {

// Trust questions per device, keyed by the first address byte. It is global because the query is a
// plain function that cannot reach the fixture.
std::map<BYTE, int> g_trustAsked;
// addr[0] is the last pair of the printed address, so device 1 is the one shown as
// 66:55:44:33:22:01.
BOOL TrustFirstByte(const _BD_ADDR& address)
{
    ++g_trustAsked[address.addr[0]];
    return address.addr[0] == 1 || address.addr[0] == 3;  // devices 1 and 3 are paired
}

// Writes a pair of files, the snapshot's bytes and the text a reader should make of them, into a
// folder under the working directory. The result of creating the folder is ignored, so one left by
// an earlier run is reused. Both files are opened as binary to keep line ends from being
// translated.
void WriteSnapshotFixture(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& expected)
{
    const std::string folder = "qxwindow_snapshot_fixtures";
#ifdef _WIN32
    _mkdir(folder.c_str());
#else
    mkdir(folder.c_str(), 0755);
#endif
    std::ofstream(folder + "/" + name + ".bin", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                        std::streamsize(bytes.size()));
    std::ofstream(folder + "/" + name + ".expected", std::ios::binary) << expected;
}

// Gives each test an empty model with a snapshot source pointing at it and no local adapter. The
// trust query is shared by the whole process, so it is removed again in TearDown; otherwise later
// tests would get this one's answers.
class Snapshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        OfferAllServicesExcept();
        AssignServiceImageIndices();
        // The counts outlive a test, and the tests compare the whole map, so leftovers would fail
        // them.
        g_trustAsked.clear();
        SetTrustQuery(&TrustFirstByte);
        source_.document = &model_;
        source_.avRemoteControlText = L"AV Remote Control";
        source_.avrcpTargetText = L"AVRCP Target";
    }
    void TearDown() override { SetTrustQuery(nullptr); }

    // The device is handed to the model and not deleted here; the returned pointer is for further
    // setup.
    CDevice* Add(BYTE last, const CString& name, DWORD flags, DWORD cod = 0x5A020C)
    {
        auto* device = new CDevice(Address(last), name);
        device->m_dwFlags = flags;
        device->m_dwClassOfDevice = cod;
        model_.AddDevice(device);
        return device;
    }

    RecordingModel model_;
    qxwindow::SnapshotSource source_;
};

std::wstring FieldText(const std::vector<uint8_t>& bytes, size_t offset, size_t units)
{
    return mainwnd::ReadTextField(bytes.data() + offset, units);
}

TEST_F(Snapshots, DevicesServicesAndTheLocalAdapter)
{
    // 300 units overrun the 248-unit name fields, to show the cut.
    CDevice* phone = Add(1, CString(std::wstring(300, L'N').c_str()), DEVFLAG_CONNECTED);
    phone->m_strDisplayName = phone->m_strRemoteName;
    phone->m_strStatusText = CString(std::wstring(150, L's').c_str());
    phone->AddService(new CService(0x110C, L"Remote", L"Remote name", phone->m_address));
    phone->AddService(new CService(0x110E, L"Controller", L"Controller name", phone->m_address));
    phone->AddService(new CService(0x1130, L"Phonebook", L"PB", phone->m_address));  // no image
    phone->AddService(new CService(0x1200, L"PnP", L"PnP", phone->m_address));       // outside the client range
    auto* push = new CService(0x1105, L"Object Push", L"OPP", phone->m_address);
    push->m_bConnected = 1;
    // a status text no list has drawn since the connection, and the connection's own text
    push->m_strStatusText = L"Disconnected";
    push->m_strConnectionText[0] = L"OPP - ";
    phone->AddService(push);

    CDevice local(Address(0), L"");
    // The same class is dropped from the phone's services above, so finding it under the adapter
    // shows that no filter ran there.
    local.AddService(new CService(0x1130, L"Phonebook", L"Local PB", _BD_ADDR{}));  // local: unfiltered
    qxwindow::LocalAdapterSnapshot adapter;
    adapter.device = &local;
    adapter.connected = true;
    adapter.classOfDevice = 0x3E0100;
    adapter.state = 1;
    adapter.addressText = L"00:11:22:33:44:55";
    adapter.name = L"My PC";
    source_.local = &adapter;
    source_.deviceFilter = 2;

    const std::vector<uint8_t> snapshot = qxwindow::BuildDeviceSnapshot(source_);
    // Three of the phone's five services pass: 1564 + 5064 for the phone's group and 1564 + 1688
    // for the adapter's, 9880 bytes in all.
    ASSERT_EQ(snapshot.size(), 1564u + 3 * 1688 + 1564 + 1688);
    using D = DeviceSnapshotRecord;
    using S = ServiceSnapshotRecord;
    EXPECT_EQ(FieldText(snapshot, D::kRemoteName, D::kRemoteNameUnits), std::wstring(248, L'N'));
    EXPECT_EQ(FieldText(snapshot, D::kDisplayName, D::kDisplayNameUnits), std::wstring(248, L'N'));
    // Unit 247 is the last of the field and still holds a letter.
    EXPECT_EQ(bytes::ReadLE16(&snapshot[D::kRemoteName + 2 * 247]), L'N');  // no terminator
    EXPECT_EQ(FieldText(snapshot, D::kStatusText, D::kStatusTextUnits), std::wstring(101, L's'));
    EXPECT_EQ(snapshot[D::kTrusted], 1);
    EXPECT_EQ(bytes::ReadLE32(&snapshot[D::kServiceCount]), 3u);
    // the two AV remote control roles are named crosswise; 0x1130 and 0x1200 are left out
    const size_t s0 = 1564, s1 = s0 + 1688, s2 = s1 + 1688;
    // The groups start at 1564, 3252 and 4940. The class is the first field of a service record,
    // so it is read at the record's start.
    EXPECT_EQ(bytes::ReadLE16(&snapshot[s0]), 0x110E);
    EXPECT_EQ(FieldText(snapshot, s0 + S::kTypeLabel, S::kTypeLabelUnits), L"AV Remote Control");
    EXPECT_EQ(FieldText(snapshot, s0 + S::kName, S::kNameUnits), L"AV Remote Control");
    EXPECT_EQ(bytes::ReadLE16(&snapshot[s1]), 0x110C);
    EXPECT_EQ(FieldText(snapshot, s1 + S::kName, S::kNameUnits), L"AVRCP Target");
    EXPECT_EQ(bytes::ReadLE16(&snapshot[s2]), 0x1105);
    EXPECT_EQ(snapshot[s2 + S::kInUse], 1);
    // The service's stored status text says otherwise, so this value must come from its connection
    // state.
    EXPECT_EQ(FieldText(snapshot, s2 + S::kStatusText, S::kStatusTextUnits), L"Connected");
    EXPECT_EQ(FieldText(snapshot, s2 + S::kConnectionText1, S::kConnectionText1Units), L"OPP - ");
    EXPECT_EQ(FieldText(snapshot, s0 + S::kStatusText, S::kStatusTextUnits), L"Disconnected");
    // the local adapter last, with its service unfiltered
    const size_t l = s2 + 1688;
    EXPECT_EQ(FieldText(snapshot, l + D::kRemoteName, D::kRemoteNameUnits), L"My PC");
    EXPECT_EQ(FieldText(snapshot, l + D::kAddressText, D::kAddressTextUnits), L"00:11:22:33:44:55");
    EXPECT_EQ(bytes::ReadLE32(&snapshot[l + D::kClassOfDevice]), 0x3E0100u);
    EXPECT_EQ(snapshot[l + D::kConnected], 1);
    EXPECT_EQ(snapshot[l + D::kTrusted], 1);
    EXPECT_EQ(bytes::ReadLE32(&snapshot[l + D::kServiceCount]), 1u);
    EXPECT_EQ(bytes::ReadLE16(&snapshot[l + 1564]), 0x1130);

    // The adapter's record carries its address only as text; its binary address field stays zero.
    WriteSnapshotFixture("devices_and_adapter", snapshot,
                         "device 66:55:44:33:22:01 name=N*248 connected=1 trusted=1 services=3\n"
                         "service 0x110E name=AV Remote Control inuse=0 status=\"Disconnected\" connection=\"\"\n"
                         "service 0x110C name=AVRCP Target inuse=0 status=\"Disconnected\" connection=\"\"\n"
                         "service 0x1105 name=OPP inuse=1 status=\"Connected\" connection=\"OPP - \"\n"
                         "device 00:11:22:33:44:55 name=My PC connected=1 trusted=1 services=1\n"
                         "service 0x1130 name=Local PB inuse=0 status=\"Disconnected\" connection=\"\"\n");
}

// The local adapter stays unset here, so the snapshot's size depends on the devices alone.
TEST_F(Snapshots, FilterAsksTrustOnceAndNothingGivesEmpty)
{
    // no devices and the stack down: nothing at all
    EXPECT_TRUE(qxwindow::BuildDeviceSnapshot(source_).empty());
    WriteSnapshotFixture("empty", {}, "");

    Add(1, L"paired", 0);
    Add(2, L"stranger", 0);
    Add(4, L"in range", DEVFLAG_IN_RANGE);
    // Filter 0 keeps only device 4, filter 1 adds the paired device 1, and filter 2 adds the
    // stranger. Filter 1 comes again at the end to show that a wider snapshot leaves nothing
    // behind in the kept buffer.
    const struct { int filter; size_t devices; } kCases[] = {{0, 1}, {1, 2}, {2, 3}, {1, 2}};
    // the frame's kept buffer, holding a bigger snapshot's bytes before: the same bytes result
    std::vector<uint8_t> kept(4 * 1564 + 7, 0xEE);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.filter);
        source_.deviceFilter = c.filter;
        const std::vector<uint8_t> fresh = qxwindow::BuildDeviceSnapshot(source_);
        // None of these devices has services, so the size is a plain multiple of the device
        // record.
        EXPECT_EQ(fresh.size(), c.devices * 1564);
        qxwindow::BuildDeviceSnapshot(source_, kept);
        EXPECT_EQ(kept, fresh);
    }
    // every device was asked once, the stranger included, and the answer kept
    EXPECT_EQ(g_trustAsked, (std::map<BYTE, int>{{1, 1}, {2, 1}, {4, 1}}));
}

TEST_F(Snapshots, QueryDevicesCountThenFillWithinTheView)
{
    Add(1, CString(std::wstring(300, L'q').c_str()), 0, 0x5A020C);  // phone, paired
    Add(2, L"stranger", 0);                                           // not paired
    Add(3, L"headset", 0, 0x240404);                                  // paired audio/video
    auto* keyboard = Add(5, L"keyboard", 0, 0x002540);                // peripheral
    // The query would deny device 5, so the flags supply the trust; only its peripheral class then
    // keeps it out.
    keyboard->m_dwFlags = DEVFLAG_TRUST_VALID | DEVFLAG_TRUSTED;
    Add(6, L"laptop", 0, 0x10010C)->m_dwFlags = DEVFLAG_TRUST_VALID | DEVFLAG_TRUSTED;  // cached trust
    EXPECT_EQ(qxwindow::CountQueryDevices(model_), 2u);
    EXPECT_EQ(qxwindow::CountQueryDevices(model_), 2u);
    // Devices 5 and 6 are missing because their flags already held a valid answer. The second
    // count added no questions either.
    EXPECT_EQ(g_trustAsked, (std::map<BYTE, int>{{1, 1}, {2, 1}, {3, 1}}));

    std::vector<uint8_t> view(3 * 508, 0xEE);
    EXPECT_EQ(qxwindow::WriteQueryDevices(model_, view.data(), view.size()), 2u);
    using Q = QueryDeviceRecord;
    // The order in which the model yields devices is not assumed, so records are found by their
    // first address byte. The same device written twice would leave one entry and fail the size
    // check.
    std::map<BYTE, size_t> byLast;
    for (size_t i = 0; i < 2; ++i)
        byLast[view[i * 508 + Q::kAddress]] = i * 508;
    ASSERT_EQ(byLast.size(), 2u);
    const size_t phone = byLast.at(1);
    EXPECT_EQ(mainwnd::ReadTextField(&view[phone + Q::kName], Q::kNameUnits), std::wstring(248, L'q'));
    EXPECT_EQ(bytes::ReadLE32(&view[phone + Q::kClassOfDevice]), 0x5A020Cu);
    // The view was filled with 0xEE, so a zero here shows that the record was cleared before its
    // fields were written.
    EXPECT_EQ(bytes::ReadLE16(&view[phone + Q::kZero]), 0);
    EXPECT_EQ(view[2 * 508], 0xEE);  // the third record's room is left alone

    // a view with room for one record and a bit gets one
    std::vector<uint8_t> small(508 + 100, 0xEE);
    EXPECT_EQ(qxwindow::WriteQueryDevices(model_, small.data(), small.size()), 1u);
    EXPECT_EQ(small[508], 0xEE);
    // One byte short of a record, so nothing is written.
    EXPECT_EQ(qxwindow::WriteQueryDevices(model_, small.data(), 507), 0u);
}

} // namespace
