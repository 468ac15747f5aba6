// The device-ID reading: the bytes a printer returned, and the model between "MDL:" and ";CMD:".
// The IDs and the models read from them are left for check_device_ids.py, which parses the IDs
// into their fields independently.
#include "hcrp/device_id.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

std::string Hex(const std::string& bytes)
{
    std::string out;
    char two[3];
    for (unsigned char byte : bytes) {
        std::snprintf(two, sizeof two, "%02x", byte);
        out += two;
    }
    return out.empty() ? "-" : out;
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t unit : text)
        out.push_back(char(unit));
    return out;
}

struct ModelCase {
    const char* name;
    std::string id;
    const char* model;  // null: no model
};

std::vector<ModelCase> ModelCases()
{
    return {
        {"usual", "MFG:Hewlett-Packard;MDL:HP LaserJet P2055dn;CMD:PJL,PCL;CLS:PRINTER;", "HP LaserJet P2055dn"},
        {"mdl first", "MDL:ET-2720;CMD:ESCPL2;MFG:EPSON;", "ET-2720"},
        {"fields between model and command", "MFG:X;MDL:Deskjet 990C;DES:Deskjet;CMD:MLC,PCL;", "Deskjet 990C;DES:Deskjet"},
        {"command before model", "MFG:Brother;CMD:PJL,PCL;MDL:HL-2270DW series;CLS:PRINTER;", nullptr},
        {"command at the start has no semicolon before it", "CMD:PJL;MDL:Laser 1;CLS:PRINTER;", nullptr},
        {"no command", "MFG:Canon;MDL:iP4200;CLS:PRINTER;", nullptr},
        {"no model", "MFG:Canon;CMD:BJL;CLS:PRINTER;", nullptr},
        {"empty model", "MFG:Canon;MDL:;CMD:BJL;", nullptr},
        {"lower-case keys", "mfg:Canon;mdl:iP4200;cmd:BJL;", nullptr},
        {"a second model after the command", "MDL:First;CMD:X;MDL:Second;CMD:Y;", "First"},
        {"model of 1,023 units", "MDL:" + std::string(1023, 'M') + ";CMD:X;", "@1023"},
        {"model of 1,024 units", "MDL:" + std::string(1024, 'M') + ";CMD:X;", nullptr},
        {"empty", "", nullptr},
    };
}

TEST(HcrpDeviceId, ModelsAreTheTextBetweenModelAndCommand)
{
    const char* folder = "qxhcrp_id_fixtures";
#ifdef _WIN32
    CreateDirectoryA(folder, nullptr);
#else
    mkdir(folder, 0755);
#endif
    std::ofstream fixture(std::string(folder) + "/ids.txt", std::ios::binary);
    for (const auto& item : ModelCases()) {
        SCOPED_TRACE(item.name);
        std::wstring model;
        const bool found = qxhcrp::ModelFromDeviceId(qxhcrp::DeviceIdText(item.id), model);
        if (!item.model)
            EXPECT_FALSE(found);
        else if (item.model[0] == '@')
            EXPECT_EQ(model, std::wstring(size_t(std::stoi(item.model + 1)), L'M'));
        else
            EXPECT_EQ(Narrow(model), item.model);
        EXPECT_EQ(found, !model.empty());
        fixture << Hex(item.id) << "\t" << (found ? Hex(Narrow(model)) : "none") << "\n";
    }
}

TEST(HcrpDeviceId, BytesAreReadOnlyWithinWhatWasReturned)
{
    const std::string written = std::string("MDL:A;CMD:B;\0garbage", 21);
    std::string id;
    // up to the NUL
    ASSERT_TRUE(qxhcrp::DeviceIdBytes(reinterpret_cast<const uint8_t*>(written.data()), written.size(), written.size(), id));
    EXPECT_EQ(id, "MDL:A;CMD:B;");
    // a count shorter than the text cuts it
    ASSERT_TRUE(qxhcrp::DeviceIdBytes(reinterpret_cast<const uint8_t*>(written.data()), written.size(), 8, id));
    EXPECT_EQ(id, "MDL:A;CM");
    // no NUL within the count: the counted bytes
    const std::string full = "MDL:A;CMD:B;";
    ASSERT_TRUE(qxhcrp::DeviceIdBytes(reinterpret_cast<const uint8_t*>(full.data()), full.size(), full.size(), id));
    EXPECT_EQ(id, full);
    // a count past the buffer is refused
    EXPECT_FALSE(qxhcrp::DeviceIdBytes(reinterpret_cast<const uint8_t*>(full.data()), full.size(), full.size() + 1, id));
    EXPECT_TRUE(id.empty());
    ASSERT_TRUE(qxhcrp::DeviceIdBytes(reinterpret_cast<const uint8_t*>(full.data()), full.size(), 0, id));
    EXPECT_TRUE(id.empty());
}

TEST(HcrpDeviceId, TextKeepsEveryByte)
{
    const std::wstring text = qxhcrp::DeviceIdText("MDL:Caf\xe9;CMD:X;");
    ASSERT_EQ(text.size(), 15u);
    EXPECT_EQ(text[7], L'\u00e9');
}

} // namespace
