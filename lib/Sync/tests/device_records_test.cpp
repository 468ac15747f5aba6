// The per-phone records of both roles and the client's LUID tables, against the bytes and
// lines of their files.

#include "device_records.h"
#include "luid_table.h"

#include "testing/temp_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace irmc;

std::string ReadAll(const std::filesystem::path& path)
{
    std::string bytes;
    (void)files::ReadWholeFile(path, bytes);
    return bytes;
}

void WriteAll(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Folder(const testing_support::TempFolder& folder)
{
    return folder.Path().string() + "/";
}

TEST(DeviceRecordsTest, ClientAndServerRecordsAreWrittenAtTheirOffsets)
{
    testing_support::TempFolder folder("irmc-records");
    const uint8_t address[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
    EXPECT_EQ("554433221100", sync_address_text(address));

    ClientDevice client;
    EXPECT_EQ(0, sync_client_load_state(Folder(folder), address, client));
    EXPECT_EQ(0, std::memcmp(client.raw, address, 6));
    EXPECT_EQ(0u, client.u32(IntAt(CLIENT_CHANGE_COUNTER, 0, 0)));
    WriteField(client.at(CLIENT_SN), 80, "IMEI-1");
    WriteField(client.at(CLIENT_MANU), 10, "Maker");
    WriteField(client.at(DidAt(1, 2)), 80, "did-7");
    client.setU32(IntAt(CLIENT_TIME_STAMP_MODE, 5, 3), 1);
    client.setU32(IntAt(CLIENT_CHANGE_COUNTER, 2, 1), 42);
    WriteField(client.at(AnchorAt(CLIENT_ANCHOR, 0, 0)), 20, "20100325T115106Z");
    ASSERT_EQ(1, sync_client_save_state(Folder(folder), 0, client));

    std::string bytes = ReadAll(folder / "irmc_client");
    ASSERT_EQ(2912u, bytes.size());
    EXPECT_EQ(std::string("IMEI-1\0", 7), bytes.substr(80, 7));
    EXPECT_EQ(std::string("Maker\0", 6), bytes.substr(160, 6));
    EXPECT_EQ(std::string("did-7\0", 6), bytes.substr(224 + 320 + 160, 6));
    EXPECT_EQ(std::string("\1\0\0\0", 4), bytes.substr(2240 + (5 * 4 + 3) * 4, 4));
    EXPECT_EQ(std::string("\x2a\0\0\0", 4), bytes.substr(2336 + (2 * 4 + 1) * 4, 4));
    EXPECT_EQ("20100325T115106Z", bytes.substr(2432, 16));

    // loaded again, the phone finds its record
    ClientDevice again;
    EXPECT_EQ(0, sync_client_load_state(Folder(folder), address, again));
    EXPECT_EQ(0, std::memcmp(again.raw, client.raw, 2912));

    // a new server record has every change counter 1
    ServerDevice server;
    EXPECT_EQ(0, sync_server_load_state(Folder(folder), address, server));
    for (int type = 0; type < 6; ++type)
        for (int store = 0; store < 4; ++store)
            EXPECT_EQ(1u, server.u32(IntAt(SERVER_CHANGE_COUNTER, type, store)));
    WriteField(server.at(AnchorAt(SERVER_ANCHOR, 1, 0)), 20, "20200101T000000Z");
    ASSERT_EQ(1, sync_server_save_state(Folder(folder), 0, server));
    bytes = ReadAll(folder / "irmc_server");
    ASSERT_EQ(752u, bytes.size());
    EXPECT_EQ(std::string("\1\0\0\0", 4), bytes.substr(176, 4));
    EXPECT_EQ("20200101T000000Z", bytes.substr(272 + 80, 16));

    // a folder that cannot hold the file
    EXPECT_EQ(0, sync_client_save_state(Folder(folder) + "missing/", 0, client));
}

TEST(DeviceRecordsTest, PhoneValuesAreCutToTheirFields)
{
    ClientDevice record;
    record.clear();
    WriteField(record.at(CLIENT_SN), 80, std::string(100, 'S'));
    EXPECT_EQ(std::string(79, 'S'), ReadField(record.at(CLIENT_SN), 80));
    EXPECT_EQ(0, record.raw[CLIENT_SN + 79]);
    EXPECT_EQ(0, record.raw[CLIENT_MANU]); // the next field is untouched
    WriteField(record.at(CLIENT_MANU), 10, "ABCDEFGHIJKL");
    EXPECT_EQ("ABCDEFGHI", ReadField(record.at(CLIENT_MANU), 10));
}

TEST(DeviceRecordsTest, TheClientKeepsAHundredPhones)
{
    testing_support::TempFolder folder("irmc-phones");
    // a file of seven phones, each with a serial number
    auto recordOf = [](int n) {
        ClientDevice r;
        r.clear();
        r.raw[0] = uint8_t(n + 1);
        WriteField(r.at(CLIENT_SN), 80, "SN" + std::to_string(n));
        return std::string(reinterpret_cast<const char*>(r.raw), r.size());
    };
    std::string file;
    for (int n = 0; n < 7; ++n)
        file += recordOf(n);
    WriteAll(folder / "irmc_client", file);

    // the seventh is found where it was, an eighth gets a record of its own
    uint8_t address[6] = {7, 0, 0, 0, 0, 0};
    ClientDevice current;
    EXPECT_EQ(6, sync_client_load_state(Folder(folder), address, current));
    EXPECT_EQ("SN6", ReadField(current.at(CLIENT_SN), 80));
    address[0] = 8;
    EXPECT_EQ(7, sync_client_load_state(Folder(folder), address, current));
    WriteField(current.at(CLIENT_SN), 80, "SN7");
    ASSERT_EQ(1, sync_client_save_state(Folder(folder), 7, current));
    EXPECT_EQ(file + recordOf(7), ReadAll(folder / "irmc_client"));

    // a full table reuses its last record
    file.clear();
    for (int n = 0; n < 100; ++n)
        file += recordOf(n);
    WriteAll(folder / "irmc_client", file);
    address[0] = 200;
    EXPECT_EQ(99, sync_client_load_state(Folder(folder), address, current));
    EXPECT_EQ("", ReadField(current.at(CLIENT_SN), 80));

    // a phone whose session ended before its first change log is not saved
    address[0] = 9;
    WriteAll(folder / "irmc_client", recordOf(0));
    EXPECT_EQ(1, sync_client_load_state(Folder(folder), address, current));
    ASSERT_EQ(1, sync_client_save_state(Folder(folder), 1, current));
    EXPECT_EQ(recordOf(0), ReadAll(folder / "irmc_client"));
}

// Records that are there but cannot be read are no empty table: the load says so, and no
// save goes over the other phones' records until a load reads them again.
TEST(DeviceRecordsTest, UnreadableRecordsAreNeverSavedOver)
{
    testing_support::TempFolder folder("irmc-records-unreadable");
    const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
    ClientDevice kept;
    std::memcpy(kept.raw, "\x09\x09\x09\x09\x09\x09", 6);
    WriteField(kept.at(CLIENT_SN), 80, "OTHER");
    ServerDevice keptServer;
    std::memcpy(keptServer.raw, "\x09\x09\x09\x09\x09\x09", 6);
    for (const char* name : {"irmc_client", "irmc_server"}) {
        SCOPED_TRACE(name);
        const bool client = name[5] == 'c';
        std::filesystem::create_directory(folder / name); // cannot be read as a file
        ClientDevice clientRecord;
        ServerDevice serverRecord;
        EXPECT_EQ(-1, client ? sync_client_load_state(Folder(folder), address, clientRecord)
                             : sync_server_load_state(Folder(folder), address, serverRecord));
        EXPECT_EQ(0, client ? std::memcmp(clientRecord.raw, address, 6) : std::memcmp(serverRecord.raw, address, 6));
        // the file comes back readable before the save: it still holds the other phones
        std::filesystem::remove(folder / name);
        const std::string other = client ? std::string(reinterpret_cast<const char*>(kept.raw), kept.size())
                                         : std::string(reinterpret_cast<const char*>(keptServer.raw), keptServer.size());
        WriteAll(folder / name, other);
        WriteField(clientRecord.at(CLIENT_SN), 80, "MINE");
        EXPECT_EQ(0, client ? sync_client_save_state(Folder(folder), -1, clientRecord)
                            : sync_server_save_state(Folder(folder), -1, serverRecord));
        EXPECT_EQ(other, ReadAll(folder / name));
        // read again, the table saves as before
        EXPECT_EQ(1, client ? sync_client_load_state(Folder(folder), address, clientRecord)
                            : sync_server_load_state(Folder(folder), address, serverRecord));
    }
}

DeviceChange Change(char state, const std::string& storeId, const std::string& luid)
{
    DeviceChange c;
    c.state = state;
    c.storeId = storeId;
    c.luid = luid;
    return c;
}

TEST(LuidTableTest, PairsAreReadNotedAndWritten)
{
    testing_support::TempFolder folder("irmc-luid");
    const uint8_t address[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
    std::string path = LuidTablePath(Folder(folder), sync_address_text(address), 0, 0);
    EXPECT_EQ(Folder(folder) + "554433221100pbOL.table", path);

    LuidTable table;
    EXPECT_EQ(1, table.sync_load_luid_table(path)); // missing: empty
    EXPECT_TRUE(table.pairs().empty());

    WriteAll(path, "uid=u1\nluid=10\nnoise\nuid=u2 trailing\nluid=20\n");
    ASSERT_EQ(1, table.sync_load_luid_table(path));
    ASSERT_EQ(2u, table.pairs().size());
    EXPECT_EQ("u2 trailing", table.pairs()[1].uid); // the rest of the line, as written

    EXPECT_TRUE(table.sync_has_luid_pair(Change('M', "u1", "10")));
    EXPECT_FALSE(table.sync_has_luid_pair(Change('M', "u1", "20")));
    table.sync_note_luid_pair(Change('A', "u3", "30"));
    table.sync_note_luid_pair(Change('A', "u4", ""));           // no LUID: nothing
    table.sync_note_luid_pair(Change('A', "u5", "a\r\nuid=x")); // would forge lines: refused
    table.sync_note_luid_pair(Change('H', "u1", "10"));         // deletion removes the pair
    ASSERT_EQ(2u, table.pairs().size());
    // the phone's object written again under a new id: the pair moves with it
    table.sync_note_luid_pair(Change('A', "u6", "60"));
    table.sync_note_luid_pair(Change('M', "u7", "60"));
    std::vector<DeviceChange> moved{Change('M', "", "60")};
    table.sync_fill_luids(moved, true);
    EXPECT_EQ("u7", moved[0].storeId);
    EXPECT_FALSE(table.sync_has_luid_pair(Change('M', "u6", "60")));
    table.sync_note_luid_pair(Change('H', "u7", "60"));
    ASSERT_EQ(2u, table.pairs().size());

    std::vector<DeviceChange> phone{Change('M', "", "30"), Change('M', "", "99")};
    table.sync_fill_luids(phone, true);
    EXPECT_EQ("u3", phone[0].storeId);
    EXPECT_EQ("", phone[1].storeId);
    std::vector<DeviceChange> pc{Change('M', "u2 trailing", "")};
    table.sync_fill_luids(pc, false);
    EXPECT_EQ("20", pc[0].luid);

    ASSERT_EQ(1, table.sync_save_luid_table(path));
    EXPECT_TRUE(table.pairs().empty());
    std::string text = ReadAll(path);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end()); // text mode
    EXPECT_EQ("uid=u2 trailing\nluid=20\nuid=u3\nluid=30\n", text);
}

// The table is read by the rule it is written by, so every id it takes comes back whole; a
// write that fails keeps the pairs for another try; a file that is there but cannot be read
// is no empty table.
TEST(LuidTableTest, IdsWithBlanksRoundTripAndAFailedWriteKeepsThePairs)
{
    testing_support::TempFolder folder("irmc-luid-blanks");
    const std::string path = (folder / "t.table").string();
    const std::string blocked = (folder / "blocked").string();
    std::filesystem::create_directory(blocked); // a folder where the file should be
    LuidTable table;
    table.sync_note_luid_pair(Change('A', "first id", "1"));
    table.sync_note_luid_pair(Change('A', " leading", " 2"));
    table.sync_note_luid_pair(Change('A', "u3", "3"));
    const std::vector<LuidPair> noted = table.pairs();
    ASSERT_EQ(3u, noted.size());

    EXPECT_EQ(0, table.sync_save_luid_table(blocked));
    ASSERT_EQ(3u, table.pairs().size()); // kept: the retry has them
    ASSERT_EQ(1, table.sync_save_luid_table(path));
    EXPECT_TRUE(table.pairs().empty());

    ASSERT_EQ(1, table.sync_load_luid_table(path));
    ASSERT_EQ(noted.size(), table.pairs().size());
    for (size_t i = 0; i < noted.size(); ++i) {
        EXPECT_EQ(noted[i].uid, table.pairs()[i].uid);
        EXPECT_EQ(noted[i].luid, table.pairs()[i].luid);
    }
    LuidTable unreadable;
    EXPECT_EQ(-1, unreadable.sync_load_luid_table(blocked));
}

// An id that stands in two pairs answers with its first pair, and with the next one once the
// first is removed, as a search of the table in file order does.
TEST(LuidTableTest, TheFirstPairOfAnIdAnswersAlsoAfterARemoval)
{
    testing_support::TempFolder folder("irmc-luid-twice");
    WriteAll(folder / "t.table", "uid=u1\nluid=10\nuid=u2\nluid=10\nuid=u1\nluid=30\nuid=u2\nluid=10\n");
    LuidTable table;
    ASSERT_EQ(1, table.sync_load_luid_table((folder / "t.table").string()));
    auto storeIdOf = [&table](const char* luid) {
        std::vector<DeviceChange> changes{Change('M', "", luid)};
        table.sync_fill_luids(changes, true);
        return changes[0].storeId;
    };
    auto luidOf = [&table](const char* uid) {
        std::vector<DeviceChange> changes{Change('M', uid, "")};
        table.sync_fill_luids(changes, false);
        return changes[0].luid;
    };
    EXPECT_EQ("u1", storeIdOf("10"));
    EXPECT_EQ("10", luidOf("u1"));

    table.sync_remove_luid_pair(Change('H', "u1", "10"));
    EXPECT_EQ("u2", storeIdOf("10"));
    EXPECT_EQ("30", luidOf("u1"));
    EXPECT_FALSE(table.sync_has_luid_pair(Change('M', "u1", "10")));
    table.sync_remove_luid_pair(Change('H', "u2", "10"));
    EXPECT_TRUE(table.sync_has_luid_pair(Change('M', "u2", "10"))); // its second copy
    EXPECT_EQ(2u, table.pairs().size());
}

TEST(LuidTableTest, AMalformedFileKeepsThePairsReadBeforeIt)
{
    testing_support::TempFolder folder("irmc-luid-bad");
    struct Case {
        const char* text;
        size_t pairs;
    } cases[] = {
        {"uid=u1\nluid=10\nluid=20\nuid=u3\nluid=30\n", 1}, // a luid without its uid
        {"uid=u1\nluid=10\nuid=\x01x\nluid=20\n", 1},       // a control character
        {"uid=u1\nluid=10\nuid=u2\nluid=", 1},               // an empty id
    };
    for (const Case& c : cases) {
        WriteAll(folder / "t.table", c.text);
        LuidTable table;
        EXPECT_EQ(0, table.sync_load_luid_table((folder / "t.table").string())) << c.text;
        EXPECT_EQ(c.pairs, table.pairs().size()) << c.text;
    }
    // an id over 255 characters is refused
    WriteAll(folder / "t.table", "uid=" + std::string(300, 'u') + "\nluid=1\n");
    LuidTable table;
    EXPECT_EQ(0, table.sync_load_luid_table((folder / "t.table").string()));
    EXPECT_TRUE(table.pairs().empty());
}

} // namespace
