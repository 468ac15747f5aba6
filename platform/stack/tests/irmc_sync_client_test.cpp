// The simulated phone that syncs as an IrMC client, against a scripted IrMC server of the PC
// in this process: what it writes into its store, what it refuses, what it reports.

#include "pc_server_channel.h"
#include "stack_sim/remote_services.h"

#include "obex/obex_server.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include "testing/held_open.h"
#endif

namespace {

using namespace stacksim;

// Differs from WithLuid only by the LUID line, so Card(name) is also what the store should hold
// after a card from WithLuid(name, luid) was pulled.
std::string Card(const std::string& name) { return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + name + "\r\nEND:VCARD\r\n"; }
std::string WithLuid(const std::string& name, const std::string& luid)
{
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + name + "\r\nX-IRMC-LUID:" + luid + "\r\nEND:VCARD\r\n";
}

// The PC's IrMC server: answers every put with `putLuid` and a get with `book`.
struct PcServer : obex::ServerSession::Handler {
    std::string book;
    std::string putLuid = "pc-9";
    std::vector<std::string> requests;
    std::vector<std::string> puts;
    // Records each request before answering it, so the tests can check the order as well as the
    // content. A reply left as constructed counts as success, which is what connect and disconnect
    // get.
    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& request) override
    {
        obex::ServerSession::Reply reply;
        const obex::Header* name = obex::Find(request.headers, obex::HI_NAME);
        const std::u16string wide = name ? name->unicodeText() : std::u16string();
        // The opcode is written in decimal, followed by a space and the name. A request without a
        // name keeps the space, so a connect is recorded as "128 ".
        requests.push_back(std::to_string(request.opcode) + " " + std::string(wide.begin(), wide.end()));
        if (request.opcode == obex::OP_GET)
            reply.body.assign(book.begin(), book.end());
        if (request.opcode == obex::OP_PUT) {
            puts.emplace_back(request.body.begin(), request.body.end());
            // Tag 1, then a length that includes the closing zero: "pc-9" becomes 1, 5, the four
            // characters and 0. The length is one byte, so putLuid may have at most 254
            // characters.
            obex::Bytes params{0x01, uint8_t(putLuid.size() + 1)};
            params.insert(params.end(), putLuid.begin(), putLuid.end());
            params.push_back(0);
            reply.headers.push_back(obex::Header::ByteSeq(obex::HI_APP_PARAMS, params.data(), params.size()));
        }
        return reply;
    }
};

class IrmcSyncClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ParseScenario gets only text, so the folder is made here and its root is handed to the
        // scenario further down.
        std::filesystem::create_directories(store);
        std::string error;
        ASSERT_TRUE(ParseScenario("[device]\naddress = 00:00:00:00:00:01\nname = Phone\n"
                                  "service = 0x1101 irmc-sync-client store\n",
                                  scenario, error))
            << error;
        scenario.folder = folder.Path().u8string();
        const RemoteServiceKind* kind = FindRemoteServiceKind("irmc-sync-client");
        ASSERT_NE(nullptr, kind);
        service = kind->make(ServiceSite{scenario, scenario.devices[0], scenario.devices[0].hosted[0]});
        ASSERT_NE(nullptr, service);
    }
    // Runs one complete sync and returns the report. The same service object is opened again on a
    // later call, so a test can sync twice against the same store.
    std::string Sync(PcServer* pc)
    {
        PcTrigger trigger(pc, 0x1104);
        // The whole sync runs inside this call, nested through the in-process channel; the trigger
        // is a local object and its results are read as soon as Opened returns.
        service->Opened(trigger);
        EXPECT_TRUE(trigger.closed);
        // There is no channel when the PC offers no server or the phone gave up before asking for
        // one, and then there is no transport to check.
        if (trigger.channel)
            EXPECT_TRUE(trigger.channel->closed); // the phone ends the transport after disconnecting
        return trigger.report;
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(store))
            names.push_back(entry.path().filename().u8string());
        // A directory iterator gives no fixed order, so the names are sorted to make the
        // comparisons stable.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string ReadAll(const std::filesystem::path& path)
    {
        std::string bytes;
        (void)files::ReadWholeFile(path, bytes);
        return bytes;
    }

    testing_support::TempFolder folder{"irmc-sync-client"};
    // Built from folder, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    std::filesystem::path store = folder.Path() / "store" / "pb";
    Scenario scenario;
    std::shared_ptr<RemoteRfcommService> service;
};

// P1.vcf is pushed, the PC answers with pc-2, and the card ends up under that name. The pull then
// brings pc-1 and pc-2, which makes two files and no P1.vcf.
TEST_F(IrmcSyncClientTest, PushesItsNewCardsThenPullsTheWholeBookAndKeepsTheLuids)
{
    std::ofstream(store / "P1.vcf", std::ios::binary) << Card("Phone");
    PcServer pc;
    pc.putLuid = "pc-2";
    pc.book = WithLuid("One", "pc-1") + WithLuid("Phone", "pc-2");
    EXPECT_EQ("pushed 1 pulled 2\r\n", Sync(&pc));
    // The opcodes are connect 128, put 2, get 3 and disconnect 129. The push must come before the
    // pull, so that the book already holds the phone's new card under the PC's LUID.
    EXPECT_EQ((std::vector<std::string>{"128 ", "2 telecom/pb/luid/.vcf", "3 telecom/pb.vcf", "129 "}), pc.requests);
    EXPECT_EQ((std::vector<std::string>{Card("Phone")}), pc.puts);
    EXPECT_EQ((std::vector<std::string>{"pc-1.vcf", "pc-2.vcf"}), Files());
    EXPECT_EQ(Card("One"), ReadAll(store / "pc-1.vcf")); // the LUID line is not kept in the card

    // a later sync pushes nothing the PC already has
    pc.requests.clear();
    // Both cards now carry LUIDs from the PC as file names, so the put is missing from the
    // requests, while the whole book is still pulled again.
    EXPECT_EQ("pushed 0 pulled 2\r\n", Sync(&pc));
    EXPECT_EQ((std::vector<std::string>{"128 ", "3 telecom/pb.vcf", "129 "}), pc.requests);
}

// Five cards are offered: two with a path in the LUID, one with an empty LUID, one with none, and
// one good. The count of pulled cards covers only the one that was stored.
TEST_F(IrmcSyncClientTest, LuidsThatAreNoPlainFileNamesNeverReachTheStore)
{
    std::ofstream(store / "P1.vcf", std::ios::binary) << Card("Phone");
    PcServer pc;
    pc.putLuid = "../P9"; // the pushed card keeps its own file
    pc.book = WithLuid("Up", "../up") + WithLuid("Down", "a/b") + WithLuid("Empty", "") + Card("None") +
              WithLuid("Good", "pc-1");
    EXPECT_EQ("pushed 1 pulled 1\r\n", Sync(&pc));
    EXPECT_EQ((std::vector<std::string>{"P1.vcf", "pc-1.vcf"}), Files());
    // Seen from store/pb, "../up" and "../P9" would land in store, so these are the two places
    // where a LUID used unchecked would show.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "store" / "up.vcf"));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "store" / "P9.vcf"));
}

#ifdef _WIN32
// The phone's book or one of its cards, held by another program, cannot be read: the sync
// fails and says why, never pushes nothing or an empty card.
TEST_F(IrmcSyncClientTest, ABookOrACardThatCannotBeReadFailsTheSync)
{
    std::ofstream(store / "P1.vcf", std::ios::binary) << Card("Phone");
    PcServer pc;
    pc.putLuid = "pc-1";
    {
        // With the folder held the listing itself fails; in the second block the folder can be
        // listed and only the reading of the card fails, which gives the other message.
        testing_support::HeldOpen held(store.wstring());
        ASSERT_TRUE(held.IsHeld());
        EXPECT_EQ("failed: cannot list the phone book\r\n", Sync(&pc));
    }
    {
        testing_support::HeldOpen held((store / "P1.vcf").wstring());
        ASSERT_TRUE(held.IsHeld());
        EXPECT_EQ("failed: cannot read P1.vcf\r\n", Sync(&pc));
    }
    // The handler records a put even when its body is empty, so an empty list proves that neither
    // failed sync sent a card.
    EXPECT_TRUE(pc.puts.empty());
}
#endif

TEST_F(IrmcSyncClientTest, WithoutThePcsServerItReportsAndCloses)
{
    // A null server makes OpenLocal return false, so no channel is made; the phone must still
    // report on the trigger channel and close it, which Sync checks.
    EXPECT_EQ("failed: the PC offers no IrMC synchronisation\r\n", Sync(nullptr));
}

} // namespace
