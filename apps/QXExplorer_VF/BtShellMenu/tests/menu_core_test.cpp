/*
 * Checks the menu's logic that needs neither a window nor the shell: decoding device records,
 * sizing the section, choosing pictures, accepting a path and giving help texts. Most tests walk a
 * table of cases, and the device tests decode a byte view that a helper fills with predictable
 * records.
 */
#include "btshellmenu/menu_devices.h"
#include "btshellmenu/menu_selection.h"

#include "main_window_records.h"

#include <gtest/gtest.h>

#include <vector>

using namespace btshellmenu;

namespace {

// Each record can be told from its index: record 1 is named "B", has class 0x5A0201 and address
// bytes 10 11 12 13 14 15 in hexadecimal.
std::vector<uint8_t> Records(size_t count)
{
    std::vector<uint8_t> view(count * sizeof(QueryDeviceRecord), 0);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* r = view.data() + i * sizeof(QueryDeviceRecord);
        mainwnd::WriteTextField(r + QueryDeviceRecord::kName, QueryDeviceRecord::kNameUnits,
                                std::wstring(1, wchar_t(L'A' + i)));
        bytes::WriteLE32(r + QueryDeviceRecord::kClassOfDevice, 0x5A0200 + uint32_t(i));
        for (size_t b = 0; b < 6; ++b)
            r[QueryDeviceRecord::kAddress + b] = uint8_t(0x10 * i + b);
    }
    return view;
}

} // namespace

// Both the count and the view's size limit the result. Three records take 3 * 508 = 1524 bytes, so
// at 1523 the third is dropped whole, and 507 bytes hold no record.
TEST(MenuDevices, ReadsOnlyWholeRecordsWithinTheView)
{
    const std::vector<uint8_t> view = Records(3);
    const struct {
        const char* name;
        size_t viewBytes;
        size_t count;
        size_t want;
    } kCases[] = {
        {"all three", view.size(), 3, 3},
        {"count below the view", view.size(), 2, 2},
        {"count above the view", view.size(), 9, 3},
        {"last record cut by the view", view.size() - 1, 3, 2},
        {"view smaller than one record", 507, 3, 0},
        {"count 0", view.size(), 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<MenuDevice> devices = ReadMenuDevices(view.data(), c.viewBytes, c.count);
        ASSERT_EQ(devices.size(), c.want);
        for (size_t i = 0; i < devices.size(); ++i) {
            EXPECT_EQ(devices[i].name, std::wstring(1, wchar_t(L'A' + i)));
            EXPECT_EQ(devices[i].classOfDevice, 0x5A0200u + i);
            EXPECT_EQ(devices[i].address[0], uint8_t(0x10 * i));
            EXPECT_EQ(devices[i].address[5], uint8_t(0x10 * i + 5));
        }
    }
}

TEST(MenuDevices, NameWithoutTerminatorStopsAtItsField)
{
    std::vector<uint8_t> view = Records(1);
    // Fills the whole field, so no zero unit is left to end the name. The class written next would
    // read as "AA" if decoding ran on.
    for (size_t i = 0; i < QueryDeviceRecord::kNameUnits; ++i)
        bytes::WriteLE16(view.data() + 2 * i, L'n');
    // the class that follows the field must not become part of the name
    bytes::WriteLE32(view.data() + QueryDeviceRecord::kClassOfDevice, 0x00410041);
    const std::vector<MenuDevice> devices = ReadMenuDevices(view.data(), view.size(), 1);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, std::wstring(248, L'n'));
}

// The limit is 32 bits: 8454660 records need 4294967280 bytes and still fit, one more does not and
// gives 0. A count of 0 gives 0 too, so the caller cannot tell the two apart by the result.
TEST(MenuDevices, SectionSizeNeverOverflows)
{
    EXPECT_EQ(DeviceSectionBytes(0), 0u);
    EXPECT_EQ(DeviceSectionBytes(3), 3u * 508u);
    EXPECT_EQ(DeviceSectionBytes(UINT32_MAX / 508), (UINT32_MAX / 508) * 508);
    EXPECT_EQ(DeviceSectionBytes(UINT32_MAX / 508 + 1), 0u);
    EXPECT_EQ(DeviceSectionBytes(uint64_t(1) << 62), 0u);
}

// Bits 8 to 12 hold the major class: 0x5A020C has 2 there, a phone, and 0x00010C has 1, a
// computer. The service bits above and the minor class below do not matter.
TEST(MenuDevices, PictureByMajorClass)
{
    const struct {
        uint32_t classOfDevice;
        MenuPicture want;
    } kCases[] = {
        {0x5A020C, PICTURE_PHONE}, {0x000200, PICTURE_PHONE}, {0x00010C, PICTURE_COMPUTER},
        {0, PICTURE_OTHER},        {0x240404, PICTURE_OTHER}, {0x001F00, PICTURE_OTHER},
        {0x000600, PICTURE_OTHER},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(PictureForClass(c.classOfDevice), c.want) << std::hex << c.classOfDevice;
}

// "C:\" is 3 units, so 256 more make 259, the longest path that fits 260 units with its
// terminator. The suffix test is case-sensitive and needs at least one unit before ".lnk".
TEST(MenuSelection, AcceptsOneFileThatIsNoShortcut)
{
    const struct {
        const char* name;
        std::wstring path;
        bool want;
    } kCases[] = {
        {"plain file", L"C:\\data\\a.txt", true},
        {"empty", L"", false},
        {"shortcut", L"C:\\x.lnk", false},
        {"upper-case suffix is no shortcut", L"C:\\X.LNK", true},
        {"drive root", L"C:\\", true},
        {"four units ending like the suffix", L".lnk", true},
        {"five units", L"a.lnk", false},
        {"259 units", L"C:\\" + std::wstring(256, L'a'), true},
        {"260 units would be cut", L"C:\\" + std::wstring(257, L'a'), false},
        {"300 units", L"C:\\" + std::wstring(297, L'a'), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsAcceptableSelection(c.path), c.want);
    }
}

// Offsets past the three texts give null, even the largest size_t, so callers must check before
// they copy.
TEST(MenuSelection, HelpTextsForThreeOffsets)
{
    EXPECT_STREQ(CommandHelpText(0), L"This is the simple shell extension's help");
    EXPECT_STREQ(CommandHelpText(1), L"This is command2's help");
    EXPECT_STREQ(CommandHelpText(2), L"This is command3's help");
    EXPECT_EQ(CommandHelpText(3), nullptr);
    EXPECT_EQ(CommandHelpText(size_t(-1)), nullptr);
}
