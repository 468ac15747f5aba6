#include "main_window_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(MainWindowRecords, DeviceCommandRecordBytes)
{
    DeviceCommandRecord r;
    r.clear();
    const uint8_t address[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
    std::memcpy(r.at(DeviceCommandRecord::kAddress), address, 6);
    r.setU16(DeviceCommandRecord::kServiceClass, 0x110C);
    mainwnd::WriteTextField(r.at(DeviceCommandRecord::kText), DeviceCommandRecord::kTextUnits, L"AB");
    const uint8_t want[14] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x0C, 0x11, 'A', 0, 'B', 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(r.raw, want, sizeof want));
}

TEST(MainWindowRecords, TextFieldsStopAtZeroOrFieldEnd)
{
    const struct { const char* name; std::wstring in; size_t units; std::wstring want; } kCases[] = {
        {"short text",           L"abc",                 4, L"abc"},
        {"fills its field",      L"abcd",                4, L"abcd"},  // no terminator
        {"cut at the field",     std::wstring(300, L'n'), 248, std::wstring(248, L'n')},
        {"embedded zero ends",   std::wstring(L"ab\0cd", 5), 8, L"ab"},
        {"empty",                L"",                    3, L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string field(2 * c.units + 2, '\x7F'); // a guard unit after the field
        auto* p = reinterpret_cast<uint8_t*>(&field[0]);
        mainwnd::WriteTextField(p, c.units, c.in);
        EXPECT_EQ(mainwnd::ReadTextField(p, c.units), c.want);
        EXPECT_EQ(field[2 * c.units], '\x7F');
        if (c.want.size() < c.units) {
            EXPECT_EQ(bytes::ReadLE16(p + 2 * (c.units - 1)), 0); // zero-filled to the end
        }
    }
}

TEST(MainWindowRecords, SnapshotAndNotifyOffsets)
{
    DeviceSnapshotRecord d;
    d.clear();
    d.setU32(DeviceSnapshotRecord::kServiceCount, 2);
    d.setU8(DeviceSnapshotRecord::kTrusted, 1);
    EXPECT_EQ(d.raw[1560], 2);
    EXPECT_EQ(d.raw[1309], 1);

    ServiceSnapshotRecord s;
    s.clear();
    mainwnd::WriteTextField(s.at(ServiceSnapshotRecord::kName), ServiceSnapshotRecord::kNameUnits, L"X");
    s.setU8(ServiceSnapshotRecord::kInUse, 1);
    EXPECT_EQ(s.raw[202], 'X');
    EXPECT_EQ(s.raw[608], 1);

    VoiceAgentAudioNotify a;
    a.clear();
    a.setU32(VoiceAgentAudioNotify::kCode, SHELLSTATUS_HEADSET_AUDIO);
    a.setU32(VoiceAgentAudioNotify::kThird, 1);
    a.setU8(VoiceAgentAudioNotify::kAddress, 0x55);
    const uint8_t want[20] = {14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x55};
    EXPECT_EQ(0, std::memcmp(a.raw, want, sizeof want));

    ShellFtpRequest f;
    f.clear();
    f.setU32(ShellFtpRequest::kTextLength, 10);
    f.setU32(ShellFtpRequest::kTextAppended, 1);
    EXPECT_EQ(f.raw[2736], 10);
    EXPECT_EQ(f.raw[2740], 1);
    EXPECT_EQ(sizeof(QueryDeviceRecord) * 3, 1524u);
}

} // namespace
