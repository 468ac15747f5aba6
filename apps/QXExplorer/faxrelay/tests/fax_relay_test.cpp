/*
 * Exercises the relay from connect to disconnect over in-memory lines, with the real reader
 * threads running. The fixture replaces the modem and port lookups and resets the modem table;
 * each test then plays the remote end of a line with PeerSend and PeerReceive. The cases cover
 * data crossing both ways, the choice of modem, stops during a blocked write, and port failures. A
 * last fixture checks the Bluetooth port's name against the profile manager instead.
 */
#include "faxrelay/fax_relay.h"

#include "btcoreapi/bt_pmgr.h"

#include "memory_serial_line.h"
#include "qx_pref_pages.h"
#include "support/family_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using faxtest::Bytes;
using faxtest::MemorySerialLine;
using faxtest::MemorySerialPorts;

namespace {

const wchar_t kModemPath[] = L"\\\\.\\COM3";
const wchar_t kOtherModemPath[] = L"\\\\.\\COM5";
const wchar_t kBluetoothPath[] = L"\\\\.\\COM9";
constexpr auto kDeadline = std::chrono::seconds(20);

// The i >> 8 term keeps the pattern from repeating every 256 bytes: with seed 1, byte 0 is 1 but
// byte 256 is 2. A lost or swapped block therefore shows up in a comparison.
Bytes Pattern(size_t size, uint8_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
    return bytes;
}

// Runs `work` on its own thread; false when it did not end before the deadline (a hang).
bool EndsInTime(const std::function<void()>& work)
{
    auto done = std::async(std::launch::async, work);
    return done.wait_for(kDeadline) == std::future_status::ready;
}

class FaxRelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Members are built before SetUp runs, so the ports member has already put its own
        // createIo into the seams saved here.
        saved_ = FaxRelaySeamsInUse();
        FaxRelaySeams& seams = FaxRelaySeamsInUse();
        seams.isOnBoardModem = [this](int modem) { return modem == onBoardModem; };
        seams.modemComPort = [](int) { return 3; };
        seams.comName = [] { return std::wstring(L"COM9"); };
        // An index of -1 sends ConnectComClient to the built-in modem: modem 2 matches, its port
        // is 3, and so kModemPath is opened.
        g_nFaxRelayModemIndex = -1;
        std::fill(std::begin(g_nFaxRelayModemPorts), std::end(g_nFaxRelayModemPorts), 0);
        g_nFaxRelayModemPorts[0] = -1;
        g_nFaxRelayModemCount = 0;
    }

    void TearDown() override
    {
        // Both readers must have ended before the fixture's lines and ports are destroyed.
        DisconnectComClient();
        DisconnectComServer();
        const auto createIo = FaxRelaySeamsInUse().createIo;
        FaxRelaySeamsInUse() = saved_;
        FaxRelaySeamsInUse().createIo = createIo;
    }

    void ConnectBoth()
    {
        ASSERT_EQ(ConnectComClient(), 1);
        ASSERT_EQ(ConnectComServer(), 1);
    }

    int onBoardModem = 2;
    // Declared before the two lines because their initialisers call it.
    MemorySerialPorts ports;
    std::shared_ptr<MemorySerialLine> modem = ports.Add(kModemPath);
    std::shared_ptr<MemorySerialLine> bluetooth = ports.Add(kBluetoothPath);
    FaxRelaySeams saved_;
};

TEST_F(FaxRelayTest, BurstsCrossBothWaysAtOnceByteForByte)
{
    ConnectBoth();
    // well above the 4,096-byte receive buffer, so every burst is split
    const Bytes fromModem = Pattern(70000, 1), fromRemote = Pattern(65536, 9);
    // One read takes at most 4097 bytes, so 70000 bytes need at least 18 blocks. Both peers send
    // at once, so each reader may be writing into the other's port while that port is being read.
    std::thread modemPeer([&] { modem->PeerSend(fromModem); });
    std::thread remotePeer([&] { bluetooth->PeerSend(fromRemote); });
    modemPeer.join();
    remotePeer.join();
    EXPECT_EQ(bluetooth->PeerReceive(fromModem.size()), fromModem);
    EXPECT_EQ(modem->PeerReceive(fromRemote.size()), fromRemote);
}

TEST_F(FaxRelayTest, BytesForAnAbsentSideAreDroppedNotHeld)
{
    ASSERT_EQ(ConnectComServer(), 1);
    EXPECT_FALSE(IsFaxRelaySidePresent(false));
    bluetooth->PeerSend(Bytes(100, 0xAA));
    // Idle means the reader is back in Read with nothing queued, so the callback for the 100 bytes
    // has returned. Without this wait the modem could connect in time to receive them.
    ASSERT_TRUE(bluetooth->WaitReaderIdle());

    ASSERT_EQ(ConnectComClient(), 1);
    const Bytes after = {'A', 'T', 'Z', '\r'};
    bluetooth->PeerSend(after);
    EXPECT_EQ(modem->PeerReceive(after.size()), after);
    // A zero deadline looks only at what is already there: nothing may follow the four bytes.
    EXPECT_EQ(modem->PeerReceive(1, std::chrono::milliseconds(0)), Bytes());
}

TEST_F(FaxRelayTest, ModemIndexAndTable)
{
    auto other = ports.Add(kOtherModemPath);
    const struct {
        const char* name;
        int index;
        int entry;  // table entry at the index, when in range
        int filled; // the entries the fax page filled
        int onBoard;
        int wantResult;
        const wchar_t* wantOpened;
    } kCases[] = {
        {"never chosen", -1, 0, 0, 2, 1, kModemPath},
        {"chosen modem", 1, 5, 2, 2, 1, kOtherModemPath},
        {"negative entry is stale", 1, -1, 2, 2, 1, kModemPath},
        {"index past the table is stale", 10, 0, 10, 2, 1, kModemPath},
        {"huge archived index is stale", 0x7FFFFFFF, 0, 10, 2, 1, kModemPath},
        {"negative archived index", -5, 0, 10, 2, 1, kModemPath},
        {"no built-in modem", -1, 0, 0, -1, 0, nullptr},
        // the saved modem is gone: its entry was never filled (0, not a port: COM0)
        {"an entry never filled is stale", 1, 0, 1, 2, 1, kModemPath},
        // the table refilled shorter: the entry holds the old port number
        {"an entry past the refilled ones is stale", 1, 5, 1, 2, 1, kModemPath},
    };
    // Where a row is stale, the relay falls back to modem 2 on port 3 and opens kModemPath. For
    // example, index 1 with one filled entry fails the count test although the entry holds 5. With
    // onBoard at -1 no modem matches, the search runs off the table, and neither line is opened.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The counters run on across the rows, so each row compares differences.
        const int modemOpens = modem->Opens(), otherOpens = other->Opens();
        onBoardModem = c.onBoard;
        g_nFaxRelayModemPorts[0] = -1;
        g_nFaxRelayModemIndex = c.index;
        g_nFaxRelayModemCount = c.filled;
        // Rows such as -5 and 0x7FFFFFFF lie outside the array and must not be written.
        if (c.index >= 0 && c.index < kFaxRelayModemSlots)
            g_nFaxRelayModemPorts[c.index] = c.entry;
        EXPECT_EQ(ConnectComClient(), c.wantResult);
        EXPECT_EQ(modem->Opens() - modemOpens, c.wantOpened == kModemPath ? 1 : 0);
        EXPECT_EQ(other->Opens() - otherOpens, c.wantOpened == kOtherModemPath ? 1 : 0);
        DisconnectComClient();
        EXPECT_FALSE(modem->IsOpen());
        EXPECT_FALSE(other->IsOpen());
    }
}

TEST_F(FaxRelayTest, ReselectingAModemClosesBothAndTheNextConnectionUsesIt)
{
    auto other = ports.Add(kOtherModemPath);
    ConnectBoth();
    // what the fax page does on a new selection
    g_nFaxRelayModemIndex = 1;
    g_nFaxRelayModemPorts[1] = 5;
    g_nFaxRelayModemCount = 2;
    DisconnectComClient();
    DisconnectComServer();
    EXPECT_FALSE(modem->IsOpen());
    EXPECT_FALSE(bluetooth->IsOpen());

    // Index 1 now holds 5 and two entries count as filled, so the relay opens COM5 without asking
    // for the built-in modem.
    ConnectBoth();
    EXPECT_TRUE(other->IsOpen());
    const Bytes ring = {'R', 'I', 'N', 'G'};
    other->PeerSend(ring);
    EXPECT_EQ(bluetooth->PeerReceive(ring.size()), ring);
}

TEST_F(FaxRelayTest, AStalledWriteEndsWhenEitherSideIsStopped)
{
    for (bool stopWriterFirst : {true, false}) {
        SCOPED_TRACE(stopWriterFirst ? "writer's side first" : "stalled side first");
        // Replaces the fixture's line at this path, so the relay opens this one and not the modem
        // member.
        auto stalled = ports.Add(kModemPath, 16);  // a modem that reads nothing more
        ConnectBoth();
        // The first block is 4097 bytes. The test takes 16, another 16 refill the inbox, and the
        // write then blocks with 4065 left.
        bluetooth->PeerSend(Pattern(10000, 3));
        ASSERT_EQ(stalled->PeerReceive(16).size(), 16u);  // the relay is writing and blocked
        // The two orders test the two signals of one write: stopping Bluetooth sets the writer's
        // stop, stopping the modem sets the stop of the port being written to.
        EXPECT_TRUE(EndsInTime([&] {
            if (stopWriterFirst) {
                DisconnectComServer();
                DisconnectComClient();
            } else {
                DisconnectComClient();
                DisconnectComServer();
            }
        }));
        EXPECT_FALSE(stalled->IsOpen());
        EXPECT_FALSE(bluetooth->IsOpen());
    }
}

TEST_F(FaxRelayTest, DisconnectingWhileDataStreamsManyTimes)
{
    std::atomic<bool> pumping{true};
    auto pump = [&](MemorySerialLine& line, uint8_t seed) {
        const Bytes block = Pattern(1500, seed);
        while (pumping) {
            // Keeps the unread data bounded while the relay is disconnected and nobody drains the
            // line.
            if (line.Backlog() < 64 * 1024)
                line.PeerSend(block);
            else
                std::this_thread::yield();
            line.PeerReceive(1 << 16, std::chrono::milliseconds(0));
        }
    };
    std::thread modemPump(pump, std::ref(*modem), 1), remotePump(pump, std::ref(*bluetooth), 2);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(ConnectComClient(), 1);
        ASSERT_EQ(ConnectComServer(), 1);
        // Alternating the order lets each side be the one that disappears while the other may
        // still be writing into it. A line refuses a second open, so the next round's connect also
        // shows that the last one closed it.
        if (round % 2) {
            DisconnectComClient();
            DisconnectComServer();
        } else {
            DisconnectComServer();
            DisconnectComClient();
        }
    }
    pumping = false;
    modemPump.join();
    remotePump.join();
}

TEST_F(FaxRelayTest, AFailedPortEndsItsReaderAndStaysPresentUntilDisconnected)
{
    ConnectBoth();
    // The reader's next or waiting read returns -1, and the reader closes the port itself. The
    // side's slot is emptied only by a disconnect.
    bluetooth->Break();
    EXPECT_TRUE(EndsInTime([&] {
        while (bluetooth->IsOpen())
            std::this_thread::yield();
    }));
    EXPECT_TRUE(IsFaxRelaySidePresent(true));
    DisconnectComServer();
    EXPECT_FALSE(IsFaxRelaySidePresent(true));
}

TEST_F(FaxRelayTest, OpenFailuresReportTheirCode)
{
    FaxRelaySeamsInUse().comName = [] { return std::wstring(); };
    EXPECT_EQ(ConnectComServer(), 0);  // "\\.\" names no port
    EXPECT_EQ(LastFaxRelayOpenCode(), uint32_t(RELAY_OPEN_FAILED));
    EXPECT_FALSE(IsFaxRelaySidePresent(true));

    // A null callback is enough here, as a missing path is refused before a reader is started.
    CSerialRelayPort port(ports.CreateIo(), 1, nullptr);
    EXPECT_EQ(port.Open(nullptr), uint32_t(RELAY_OPEN_NO_PATH));
    EXPECT_EQ(port.Open(L""), uint32_t(RELAY_OPEN_NO_PATH));
}

class FaxComNameTest : public testsupport::FamilyTest {};

TEST_F(FaxComNameTest, TheFirstFaxServerInstanceGivesItsPort)
{
    Start();
    EXPECT_EQ(GetComName(), L"");
    uint32_t serial = 0, fax = 0;
    // The serial service is created first, so a lookup that simply took the first service would
    // give the wrong port.
    ASSERT_EQ(PMGR_ServiceCreate(&serial, ProfSppServer, 0), BT_STATUS_SUCCESS);
    ASSERT_EQ(PMGR_ServiceCreate(&fax, ProfFaxServer, 0), BT_STATUS_SUCCESS);
    ASSERT_EQ(PMGR_ServiceEnable(serial), BT_STATUS_PENDING);
    ASSERT_EQ(PMGR_ServiceEnable(fax), BT_STATUS_PENDING);
    EXPECT_EQ(GetComName(), L"COM" + std::to_wstring(4 + fax));
}

} // namespace
