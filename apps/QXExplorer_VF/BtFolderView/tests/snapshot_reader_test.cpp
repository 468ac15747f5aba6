// The snapshot reader against bytes written by tests/make_snapshot.py (Python's struct alone).
#include "btfolder/snapshot_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace btfolder;

// Bytes per device record. The last four, from offset 1560, hold the number of service records
// that follow it.
constexpr size_t kDevice = 1564;
// Bytes per service record. A device's services stand directly behind it, before the next device.
constexpr size_t kService = 1688;

// A file that can't be opened gives an empty vector and no error, so the tests assert the size
// first. Without VLT_SOURCE_DIR the path starts at the current directory.
std::vector<uint8_t> DefaultSnapshot()
{
    const char* source = std::getenv("VLT_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/apps/QXExplorer_VF/BtFolderView/tests/data/default_devices.snapshot",
                     std::ios::binary);
    // Stream buffer iterators take the bytes as they are; formatted reading would skip those that
    // look like white space.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One string per service in list order, such as "Object Push@4357", so a single comparison covers
// number, order, text and class. The class is in decimal: 4357 is 0x1105.
std::vector<std::wstring> Services(const CDevice* device)
{
    std::vector<std::wstring> out;
    // GetNextService moves pos on, hence no step in the loop head; a null position ends it.
    for (POSITION pos = device->GetFirstServicePosition(); pos;) {
        const CService* s = device->GetNextService(pos);
        out.push_back(std::wstring(static_cast<const wchar_t*>(s->typeText)) + L"@" + std::to_wstring(s->serviceClass));
    }
    return out;
}

TEST(SnapshotReader, TheDefaultDevices)
{
    const std::vector<uint8_t> bytes = DefaultSnapshot();
    // 5 * 1564 + 8 * 1688 = 21324 bytes. Any other size means a missing file or a changed layout,
    // and the checks below would mislead.
    ASSERT_EQ(bytes.size(), 5 * kDevice + 8 * kService);
    CQXExplorerDoc doc;
    ReadDeviceSnapshot(bytes.data(), bytes.size(), doc);
    EXPECT_EQ(doc.GetCount(), 5u);

    const CDevice* phone = doc.GetDevice(L"00:1A:7D:DA:71:13");
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->name, L"Phone");
    EXPECT_EQ(phone->classOfDevice, 0x5A020Cu);
    // The bytes are stored lowest first, while the text starts with the highest: the text's last
    // pair, 13, is byte 0.
    EXPECT_EQ(phone->address[0], 0x13);
    EXPECT_EQ(phone->linkState, DEVICESTATE_CONNECTED);
    EXPECT_EQ(phone->trusted, 1);
    EXPECT_EQ(Services(phone), (std::vector<std::wstring>{L"File Transfer@4358", L"Object Push@4357",
                                                          L"Handsfree Audio Gateway@4383"}));
    const CService* ftp = phone->FindService(0x1106, L"File Transfer");
    ASSERT_NE(ftp, nullptr);
    EXPECT_EQ(ftp->serviceName, L"OBEX File Transfer"); // offset 2
    EXPECT_EQ(ftp->addressText, L"00:1A:7D:DA:71:13");

    const CDevice* printer = doc.GetDevice(L"25:24:23:22:21:20");
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->linkState, DEVICESTATE_INRANGE); // reported disconnected
    EXPECT_EQ(doc.GetDevice(L"A5:A4:A3:A2:A1:A0")->services.GetCount(), 0);

    const CDevice* local = doc.GetDevice(L"00:00:00:00:00:00");
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(local->IsLocalAdapter());
    const CService* push = local->FindService(0x1105, L"");
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push->remoteDeviceName, L"Phone");
    EXPECT_EQ(push->connected, 1);
    EXPECT_EQ(local->FindService(0x1106, L"")->enabled, 0);
}

TEST(SnapshotReader, ShortTailsAndCounts)
{
    const std::vector<uint8_t> whole = DefaultSnapshot();
    ASSERT_FALSE(whole.empty());
    // 1564 + 3 * 1688 = 6628: the phone is the file's first device and has three services.
    const size_t phoneEnd = kDevice + 3 * kService;
    struct Case {
        const char* name;
        size_t size;
        uint32_t phoneCount; // patched into the phone's record
        size_t devices;
        // -1 stands for no phone in the model, as opposed to 0, a phone without services.
        int phoneServices;
    };
    const Case kCases[] = {
        {"empty", 0, 3, 0, -1},
        {"one byte short of a device", kDevice - 1, 3, 0, -1},
        {"a device alone", kDevice, 3, 1, 0},
        {"services cut mid-record", kDevice + 2 * kService + 10, 3, 1, 2},
        {"count 0: the services read as devices", whole.size(), 0, 5, 0},
        {"count past the end", phoneEnd, 0xFFFFFFFF, 1, 3},
        {"the phone and its services", phoneEnd, 3, 1, 3},
        {"a service one byte short", phoneEnd - 1, 3, 1, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A copy of just c.size bytes, so a read past the cut leaves the allocation instead of
        // finding the rest of the file there.
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + c.size);
        if (bytes.size() >= kDevice) {
            // The count is written lowest byte first. A buffer shorter than one device has no
            // count field to patch.
            for (int i = 0; i < 4; ++i)
                bytes[1560 + i] = uint8_t(c.phoneCount >> (8 * i));
        }
        CQXExplorerDoc doc;
        ReadDeviceSnapshot(bytes.data(), bytes.size(), doc);
        // The 5 doubles as the mark of the count 0 case, whose content can't be foretold. A new
        // case with five devices would skip the exact checks below.
        if (c.devices == 5) {
            // service records taken as device records: whatever they hold, nothing reads past
            EXPECT_LE(doc.GetCount(), 5u);
            continue;
        }
        EXPECT_EQ(doc.GetCount(), c.devices);
        const CDevice* phone = doc.GetDevice(L"00:1A:7D:DA:71:13");
        EXPECT_EQ(phone ? int(phone->services.GetCount()) : -1, c.phoneServices);
    }
}

// Five devices, then one, then none: a device kept from an earlier snapshot would show in the
// count. The last step also makes a null pointer of length 0 valid input.
TEST(SnapshotReader, EverySnapshotReplacesTheModel)
{
    const std::vector<uint8_t> bytes = DefaultSnapshot();
    CQXExplorerDoc doc;
    ReadDeviceSnapshot(bytes.data(), bytes.size(), doc);
    ReadDeviceSnapshot(bytes.data(), kDevice, doc);
    EXPECT_EQ(doc.GetCount(), 1u);
    ReadDeviceSnapshot(nullptr, 0, doc);
    EXPECT_EQ(doc.GetCount(), 0u);
}

} // namespace
