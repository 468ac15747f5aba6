// The driver's descriptor answers, checked by an independent HID parser: tshark reads them
// from a USB capture (usbmon, memory-mapped header) in which a configuration descriptor's
// HID interface carries the driver's HID descriptor and the report-descriptor request is
// answered with the driver's report descriptor.

#include "hid_fixture.h"

#include "byte_layout.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace hid_test {
namespace {

// One short item of a report descriptor, kept in parts so that the same list yields both the
// descriptor's bytes and the text expected from tshark.
struct Item {
    uint8_t type; // 0 main, 1 global, 2 local
    uint8_t tag;
    Bytes data;
};

Bytes Serialize(const std::vector<Item>& items)
{
    Bytes out;
    for (const auto& i : items) {
        // Two bits hold the size, and 3 stands for four data bytes. LogicalMax16(0x3FF) has tag 2,
        // type 1 and size 2, so its prefix is 0x26, followed by FF 03.
        const uint8_t size = i.data.size() == 4 ? 3 : uint8_t(i.data.size());
        out.push_back(uint8_t(i.tag << 4 | i.type << 2 | size));
        out.insert(out.end(), i.data.begin(), i.data.end());
    }
    return out;
}

// item builders by name
Item UsagePage(uint8_t v) { return {1, 0x0, {v}}; }
Item Usage(uint8_t v) { return {2, 0x0, {v}}; }
Item UsageMin(uint8_t v) { return {2, 0x1, {v}}; }
Item UsageMax(uint8_t v) { return {2, 0x2, {v}}; }
Item LogicalMin(uint8_t v) { return {1, 0x1, {v}}; }
Item LogicalMax(uint8_t v) { return {1, 0x2, {v}}; }
// A maximum over 0x7F needs this two-byte form, as HID reads a one-byte logical maximum as signed.
Item LogicalMax16(uint16_t v) { return {1, 0x2, {uint8_t(v), uint8_t(v >> 8)}}; }
Item ReportSize(uint8_t v) { return {1, 0x7, {v}}; }
Item ReportCount(uint8_t v) { return {1, 0x9, {v}}; }
Item ReportId(uint8_t v) { return {1, 0x8, {v}}; }
Item Input(uint8_t v) { return {0, 0x8, {v}}; }
Item Output(uint8_t v) { return {0, 0x9, {v}}; }
Item Collection(uint8_t v) { return {0, 0xA, {v}}; }
// With no data, the item is the single byte 0xC0.
Item EndCollection() { return {0, 0xC, {}}; }

// The report ID goes ahead of the first Input item, since it applies to the main items after it.
// Zero, which HID reserves, leaves it out.
std::vector<Item> Keyboard(uint8_t reportId = 0)
{
    std::vector<Item> k = {UsagePage(0x01), Usage(0x06), Collection(0x01)};
    if (reportId)
        k.push_back(ReportId(reportId));
    // Input is 8 modifier bits, a constant byte and six key codes, 8 bytes in all; output is 5 LED
    // bits padded with 3. Without an ID the descriptor takes 63 bytes.
    for (const Item& i : std::vector<Item>{
             UsagePage(0x07), UsageMin(0xE0), UsageMax(0xE7), LogicalMin(0), LogicalMax(1), ReportSize(1),
             ReportCount(8), Input(0x02), ReportCount(1), ReportSize(8), Input(0x01), ReportCount(5), ReportSize(1),
             UsagePage(0x08), UsageMin(1), UsageMax(5), Output(0x02), ReportCount(1), ReportSize(3), Output(0x01),
             ReportCount(6), ReportSize(8), LogicalMin(0), LogicalMax(0x65), UsagePage(0x07), UsageMin(0),
             UsageMax(0x65), Input(0x00), EndCollection()})
        k.push_back(i);
    return k;
}

std::vector<Item> Mouse(uint8_t reportId = 0)
{
    std::vector<Item> m = {UsagePage(0x01), Usage(0x02), Collection(0x01)};
    if (reportId)
        m.push_back(ReportId(reportId));
    // Three button bits and 5 of padding make one byte, then three signed axes follow, with 0x81
    // meaning -127. Without an ID that is a 4-byte report.
    for (const Item& i : std::vector<Item>{
             Usage(0x01), Collection(0x00), UsagePage(0x09), UsageMin(1), UsageMax(3), LogicalMin(0), LogicalMax(1),
             ReportCount(3), ReportSize(1), Input(0x02), ReportCount(1), ReportSize(5), Input(0x01), UsagePage(0x01),
             Usage(0x30), Usage(0x31), Usage(0x38), LogicalMin(0x81), LogicalMax(0x7F), ReportSize(8), ReportCount(3),
             Input(0x06), EndCollection(), EndCollection()})
        m.push_back(i);
    return m;
}

// Two top-level collections share one descriptor, so each needs its own ID to tell the reports
// apart.
std::vector<Item> Composite()
{
    std::vector<Item> c = Keyboard(1);
    for (const Item& i : Mouse(2))
        c.push_back(i);
    return c;
}

// A vendor collection long enough for the 16-bit length form in the SDP record.
std::vector<Item> Long()
{
    // The opening items take 7 bytes, each of the 25 rounds 11 and the end 1: 7 + 275 + 1 = 283,
    // more than an 8-bit length can hold.
    std::vector<Item> v = {{1, 0x0, {0x00, 0xFF}}, Usage(0x01), Collection(0x01)};
    for (uint8_t n = 1; n <= 25; ++n) {
        v.push_back(Usage(n));
        v.push_back(LogicalMax16(0x3FF));
        v.push_back(ReportSize(16));
        v.push_back(ReportCount(1));
        v.push_back(Input(0x02));
    }
    v.push_back(EndCollection());
    return v;
}

// Collects control transfers in memory as capture records and writes them as one pcap file. Each
// transfer becomes a submission and a completion with the same URB number, by which a reader pairs
// the request with its answer.
class Capture {
public:
    void Control(uint8_t requestType, uint16_t value, uint16_t index, const Bytes& answer)
    {
        // Request 6 is GET_DESCRIPTOR; the length asked for is exactly the answer's size.
        uint8_t setup[8] = {requestType, 6};
        bytes::WriteLE16(setup + 2, value);
        bytes::WriteLE16(setup + 4, index);
        bytes::WriteLE16(setup + 6, uint16_t(answer.size()));
        Record(++urb_, 'S', setup, 0, {});
        Record(urb_, 'C', nullptr, 0, answer);
    }
    bool Write(const std::string& path)
    {
        Bytes file(24);
        // A reader learns the byte order of the file's headers from how this number is stored.
        bytes::WriteLE32(&file[0], 0xA1B2C3D4);
        bytes::WriteLE16(&file[4], 2);
        bytes::WriteLE16(&file[6], 4);
        bytes::WriteLE32(&file[16], 65535);
        bytes::WriteLE32(&file[20], 220); // USB with the Linux memory-mapped header
        file.insert(file.end(), packets_.begin(), packets_.end());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        return bool(out);
    }

private:
    void Record(uint64_t urb, char type, const uint8_t* setup, int, const Bytes& data)
    {
        Bytes r(64);
        bytes::WriteLE64(&r[0], urb);
        r[8] = uint8_t(type);
        r[9] = 2;    // control
        r[10] = 0x80; // endpoint 0, in
        r[11] = 1;    // device
        bytes::WriteLE16(&r[12], 1);
        // Zero marks the setup bytes as present and '-' as absent. The next flag is '<' for an
        // inbound submission that has no data yet, and 0 when data follows.
        r[14] = setup ? 0 : '-';
        r[15] = setup ? '<' : 0;
        bytes::WriteLE64(&r[16], ++time_);
        // -115 is EINPROGRESS on Linux, the status of a submitted URB; a completed one has 0.
        bytes::WriteLE32(&r[28], setup ? uint32_t(-115) : 0);
        // A submission gives the length requested and a completion the length received. The field
        // after it counts the bytes captured, which is 0 for a submission.
        bytes::WriteLE32(&r[32], setup ? bytes::ReadLE16(setup + 6) : uint32_t(data.size()));
        bytes::WriteLE32(&r[36], uint32_t(data.size()));
        if (setup)
            std::memcpy(&r[40], setup, 8);
        r.insert(r.end(), data.begin(), data.end());
        Bytes header(16);
        // The running counter stands in for seconds, so each record is later than the one before.
        bytes::WriteLE32(&header[0], uint32_t(time_));
        bytes::WriteLE32(&header[8], uint32_t(r.size()));
        bytes::WriteLE32(&header[12], uint32_t(r.size()));
        packets_.insert(packets_.end(), header.begin(), header.end());
        packets_.insert(packets_.end(), r.begin(), r.end());
    }
    Bytes packets_;
    uint64_t urb_ = 0;
    uint64_t time_ = 0;
};

std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Mirrors tshark's field output for one packet: repeated values joined by commas, with tabs
// between the fields. An end-collection item adds 0x0c, 0 and 0.
std::string ItemsText(const std::vector<Item>& items)
{
    std::ostringstream tags, types, sizes;
    for (size_t i = 0; i < items.size(); ++i) {
        const char* sep = i ? "," : "";
        char t[8];
        std::snprintf(t, sizeof t, "0x%02x", items[i].tag);
        tags << sep << t;
        types << sep << int(items[i].type);
        sizes << sep << (items[i].data.size() == 4 ? 3 : items[i].data.size());
    }
    return tags.str() + "\t" + types.str() + "\t" + sizes.str();
}

using Capturing = HidDevice;

TEST_F(Capturing, TsharkReadsTheDriversDescriptors)
{
    ASSERT_EQ(std::system("command -v tshark >/dev/null 2>&1"), 0) << "tshark is not installed (make deps)";
    char folder[] = "/tmp/btvlthid-capture-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const struct {
        const char* name;
        std::vector<Item> items;
    } kFixtures[] = {
        {"keyboard", Keyboard()},
        {"mouse", Mouse()},
        {"composite with report ids", Composite()},
        {"over 255 bytes", Long()},
    };
    for (const auto& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const Bytes descriptor = Serialize(f.items);
        if (std::string(f.name) == "over 255 bytes")
            ASSERT_GT(descriptor.size(), 255u);
        // A new bus in each round keeps the previous fixture's record from answering this one.
        node.bus = std::make_unique<busstandin::BusStandIn>();
        Configure(*node.bus, Record({descriptor}, hidbt::kFlagList | hidbt::kFlagParserVersion, 0x0111), false);
        ASSERT_EQ(StartNode(node), STATUS_SUCCESS);
        Bytes hidDescriptor(9), report(1024);
        // This request has to come first: it builds the block that the report-descriptor request
        // reads.
        km::Irp* a = Ioctl(node, hid::IOCTL_HID_GET_DEVICE_DESCRIPTOR, hidDescriptor.data(), 9);
        km::Irp* b = Ioctl(node, hid::IOCTL_HID_GET_REPORT_DESCRIPTOR, report.data(), uint32_t(report.size()));
        ASSERT_EQ(km::IrpStatus(a), STATUS_SUCCESS);
        ASSERT_EQ(km::IrpStatus(b), STATUS_SUCCESS);
        // The information field holds the descriptor's length; without this cut the unused zeros
        // up to 1024 would be parsed as items.
        report.resize(km::IrpInformation(b));
        RemoveNode(node);

        // configuration: one HID interface with the driver's HID descriptor and an interrupt endpoint
        Bytes body = {9, 4, 0, 0, 1, 3, 0, 0, 0};
        body.insert(body.end(), hidDescriptor.begin(), hidDescriptor.end());
        body.insert(body.end(), {7, 5, 0x81, 3, 8, 0, 10});
        Bytes configuration = {9, 2, 0, 0, 1, 1, 0, 0xA0, 50};
        // The total covers the header and what follows it: 9 + 9 + 9 + 7 = 34.
        bytes::WriteLE16(&configuration[2], uint16_t(9 + body.size()));
        configuration.insert(configuration.end(), body.begin(), body.end());
        Capture capture;
        capture.Control(0x80, 0x0200, 0, configuration);
        // 0x81 directs the request to an interface, index 0 is the HID interface declared above,
        // and 0x2200 asks for its report descriptor.
        capture.Control(0x81, 0x2200, 0, report);
        const std::string path = std::string(folder) + "/descriptors.pcap";
        ASSERT_TRUE(capture.Write(path));

        const std::string quiet = " 2>/dev/null";
        // Empty output means that no packet was flagged. RunCommand also returns it when tshark
        // prints nothing for another reason, so the comparisons below, which expect text, show
        // that the capture was parsed.
        EXPECT_EQ(RunCommand("tshark -r " + path + " -Y '_ws.malformed || _ws.expert.severity >= \"error\"' -T fields -e frame.number" + quiet),
                  "");
        EXPECT_EQ(RunCommand("tshark -r " + path + " -Y usbhid.item.bTag -T fields -e usbhid.item.bTag -e usbhid.item.bType -e usbhid.item.bSize" + quiet),
                  ItemsText(f.items) + "\n");
        char want[64];
        // The expected version is the 0x0111 placed in the record, not the 0x0100 default, so this
        // also checks that the version flag is followed.
        std::snprintf(want, sizeof want, "0x0111\t1\t%zu\n", descriptor.size());
        EXPECT_EQ(RunCommand("tshark -r " + path + " -Y usbhid.descriptor.hid.bcdHID -T fields -e usbhid.descriptor.hid.bcdHID "
                      "-e usbhid.descriptor.hid.bNumDescriptors -e usbhid.descriptor.hid.wDescriptorLength" + quiet),
                  want);
        std::remove(path.c_str());
    }
    rmdir(folder);
}

} // namespace
} // namespace hid_test
