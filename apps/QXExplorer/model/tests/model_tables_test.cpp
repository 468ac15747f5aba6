#include "model_test_support.h"

#include "qx_service_maps.h"
#include "qx_texts.h"

#include <gtest/gtest.h>

using namespace qxtest;

namespace {

class ModelTables : public ::testing::Test {
protected:
    void TearDown() override { OfferAllServicesExcept(); }
};

TEST_F(ModelTables, OnlyAValueOfOneOffersAService)
{
    SetServiceValues({{0x1105, 1}, {0x1106, 2}, {0x1101, 0}}, {{0x1124, 1}, {0x1105, 3}});
    LoadTables();
    EXPECT_TRUE(IsServerServiceOffered(0x1105));
    EXPECT_FALSE(IsServerServiceOffered(0x1106));
    EXPECT_FALSE(IsServerServiceOffered(0x1101));
    EXPECT_TRUE(IsServerServiceOffered(0x110E));
    EXPECT_FALSE(IsServerServiceOffered(0x1124)); // not in the server table
    EXPECT_TRUE(IsClientServiceUsable(0x1124));
    EXPECT_FALSE(IsClientServiceUsable(0x1105));
    EXPECT_TRUE(IsClientServiceUsable(0x110E));
    EXPECT_FALSE(IsClientServiceUsable(0x1102));
}

TEST_F(ModelTables, NoKeysOfferOnlyTheRemoteControlAndGiveFourPages)
{
    SetServiceValues({}, {});
    LoadTables();
    for (WORD cls : kServerServiceClasses)
        EXPECT_EQ(IsServerServiceOffered(cls), cls == 0x110E ? TRUE : FALSE) << std::hex << cls;
    for (WORD cls : kClientServiceClasses)
        EXPECT_EQ(IsClientServiceUsable(cls), cls == 0x110E ? TRUE : FALSE) << std::hex << cls;
    for (int type = 1; type <= 22; ++type)
        EXPECT_EQ(IsServerServiceOfferedAt(type), type == 22 ? TRUE : FALSE) << type;
    RecordingModel model;
    model.CreateDefaultSettingsPages();
    EXPECT_EQ(model.GetPages().GetSize(), 4);
    EXPECT_EQ(SettingsPageIndex(SETTINGS_FOLDERS), -1);
}

TEST_F(ModelTables, OfferedAtByProfileType)
{
    SetServiceValues({{0x1112, 1}, {0x1126, 1}, {0x1111, 1}}, {});
    LoadTables();
    EXPECT_TRUE(IsServerServiceOfferedAt(12));
    EXPECT_TRUE(IsServerServiceOfferedAt(14));
    EXPECT_TRUE(IsServerServiceOfferedAt(15));
    EXPECT_FALSE(IsServerServiceOfferedAt(13));
    EXPECT_FALSE(IsServerServiceOfferedAt(16));
    EXPECT_FALSE(IsServerServiceOfferedAt(11));
}

TEST_F(ModelTables, PagePositionsFollowTheOfferedServices)
{
    const struct {
        std::map<WORD, DWORD> server;
        int positions[SETTINGS_PAGE_KINDS];
    } cases[] = {
        {{{0x1106, 1}, {0x1105, 1}, {0x110B, 1}, {0x111B, 1}, {0x1111, 1}, {0x1104, 1}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{{0x1112, 1}, {0x1104, 1}}, {0, 1, 2, 3, -1, -1, 4, -1, -1, 5}},
        {{{0x111F, 1}, {0x1111, 1}}, {0, 1, 2, 3, -1, -1, 4, -1, 5, -1}},
        {{{0x1105, 1}}, {0, 1, 2, 3, -1, 4, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        SetServiceValues(c.server, {});
        LoadTables();
        for (int page = 0; page < SETTINGS_PAGE_KINDS; ++page)
            EXPECT_EQ(SettingsPageIndex(SettingsPage(page)), c.positions[page]) << page;
    }
}

// The names are checked against Python's uuid module by a separate test.
TEST_F(ModelTables, ValueNamesForTheIndependentCheck)
{
    EXPECT_EQ(ServiceValueName(0x110A), L"{0000110A-0000-1000-8000-00805F9B34FB}");
    std::string lines;
    for (WORD cls : kClientServiceClasses) {
        char line[80];
        std::snprintf(line, sizeof line, "%04x ", unsigned(cls));
        lines += line;
        const CString name = ServiceValueName(cls);
        for (int i = 0; i < name.GetLength(); ++i)
            lines += char(name[i]);
        lines += "\n";
    }
    WriteFixtureText("value_names.txt", lines);
}

TEST_F(ModelTables, ServiceImagesLabelsAndStatusTexts)
{
    AssignServiceImageIndices();
    const std::pair<WORD, int> images[] = {{0x110B, 4},  {0x110A, 5},  {0x110E, 7},  {0x1111, 10}, {0x1210, 10},
                                           {0x1108, 13}, {0x111B, 18}, {0x1101, 19}, {0x1200, 19}, {0x1118, 21},
                                           {0x1104, 22}, {0xFFFF, 23}, {0x1123, 0},  {0x1107, 0}};
    for (const auto& row : images)
        EXPECT_EQ(GetImageIndex(row.first, ServiceIndexMap()), row.second) << std::hex << row.first;

    ServiceIndexMap().CreateLabelMap();
    EXPECT_EQ(ServiceIndexMap().GetLabel(0x1115), L"Personal Area Network User(PANU) Devices");
    EXPECT_EQ(ServiceIndexMap().GetLabel(0x111A), ServiceIndexMap().GetLabel(0x111B));
    EXPECT_EQ(ServiceIndexMap().GetLabel(0x1112), L"Headset Audio Gateway");
    EXPECT_EQ(ServiceIndexMap().GetLabel(0x110E), L"");

    AssignDeviceImageIndices();
    EXPECT_EQ(GetDeviceImageIndex(0x10000000), 4);
    EXPECT_EQ(GetDeviceImageIndex(0x1F00), 5);
    EXPECT_EQ(GetDeviceImageIndex(0), 5);
    EXPECT_EQ(GetDeviceImageIndex(0x1234), 5);
    EXPECT_EQ(GetDeviceImageIndex(0x104), GetDeviceImageIndex(0x118));
    EXPECT_NE(GetDeviceImageIndex(0x104), GetDeviceImageIndex(0x100));
    EXPECT_EQ(GetDeviceImageIndex(0x3C0), GetDeviceImageIndex(0x300));
    EXPECT_EQ(GetDeviceImageIndex(0x55C), 5);

    const std::pair<int, const wchar_t*> texts[] = {{5, L"Aborted"},         {7, L"No Object"},   {8, L"Not Allowed"},
                                                    {9, L"Not Authorized"},  {10, L"Not Found"},  {11, L"Timeout"},
                                                    {6, L"Unspecified Error"}, {0, L"Unspecified Error"}};
    for (const auto& row : texts)
        EXPECT_EQ(QXLoadString(GetTransferStatusText(row.first)), row.second) << row.first;
}

} // namespace
