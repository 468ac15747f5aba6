// The simulated IrMC phone, driven by an OBEX client as the PC's synchronisation would.

#include "stack_sim/remote_services.h"

#include "obex/obex_client.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#ifdef _WIN32
#include "testing/held_open.h"
#endif

namespace {

using namespace stacksim;

// The PC's end: bytes go to the service, the service's answers come back to the client.
class PcEnd : public obex::Link, public RfcommPeer {
public:
    explicit PcEnd(RemoteRfcommService& service) : service_(service) {}
    // The closed callback is dropped, so the client hears nothing when the service ends the
    // channel; only data flows back.
    void setSinks(DataSink data, ClosedSink closed) override { data_ = std::move(data); (void)closed; }
    bool send(const obex::Bytes& bytes) override
    {
        // This is a plain call: whatever the service answers from inside Received reaches the
        // client's data sink through Send before send returns. That is why the tests can look at
        // pc.responses straight after a get or put, without waiting.
        service_.Received(*this, bytes.data(), bytes.size());
        return true;
    }
    void close() override { service_.Closed(); }
    void Send(const uint8_t* data, size_t size) override
    {
        // The sink is empty until the client session sets it. OpenPhone calls Opened before it
        // makes that session, so bytes sent in between are dropped here instead of calling an
        // empty function.
        if (data_)
            data_(data, size);
    }
    void Close() override {}

private:
    RemoteRfcommService& service_;
    DataSink data_;
};

struct Pc : obex::ClientSession::Listener {
    obex::Bytes body;
    obex::Headers headers;
    std::vector<uint8_t> responses;
    obex::Bytes toSend;
    void onHeader(const obex::Header& h) override { headers.push_back(h); }
    void onBody(const uint8_t* d, size_t n) override { body.insert(body.end(), d, d + n); }
    size_t readBody(uint8_t* buffer, size_t max) override
    {
        // Hands out the pending text in pieces of at most max bytes and removes what it gave. With
        // 30 bytes pending and a max of 20, the calls return 20, 10 and then 0.
        size_t n = std::min(max, toSend.size());
        std::copy_n(toSend.begin(), n, buffer);
        toSend.erase(toSend.begin(), toSend.begin() + long(n));
        return n;
    }
    void onDone(uint8_t, uint8_t response) override { responses.push_back(response); }
};

obex::Headers Named(const std::string& name)
{
    // Widens byte by byte, which is right for ASCII names only; a UTF-8 name would come out as one
    // wrong character per byte.
    return {obex::Header::Unicode(obex::HI_NAME, std::u16string(name.begin(), name.end()))};
}

class IrmcPhoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder / "store" / "pb");
        // Binary mode keeps the CRLF pairs as written; text mode on Windows would add a second CR.
        // The card has no LUID line, because the phone takes A1 from the file name.
        std::ofstream(folder / "store" / "pb" / "A1.vcf", std::ios::binary) << "BEGIN:VCARD\r\nVERSION:2.1\r\nN:One\r\nEND:VCARD\r\n";
        std::string error;
        ASSERT_TRUE(ParseScenario("[device]\naddress = 00:00:00:00:00:01\nname = Phone\n"
                                  "service = 0x1104 irmc-phone store\n",
                                  scenario, error))
            << error;
        scenario.folder = folder.Path().u8string();
        // An ASSERT inside a helper only leaves the helper, so this wrapper is needed to stop
        // SetUp as well. The store must already be on disk by now.
        ASSERT_NO_FATAL_FAILURE(OpenPhone());
    }
    // The phone, its store read as it starts, and the PC's session with it.
    void OpenPhone()
    {
        // Also used to restart the phone in the middle of a test. The client was built on *end and
        // the service was opened with it, so both are released before end is.
        client.reset();
        service.reset();
        end.reset();
        const RemoteServiceKind* kind = FindRemoteServiceKind("irmc-phone");
        ASSERT_NE(nullptr, kind);
        service = kind->make(ServiceSite{scenario, scenario.devices[0], scenario.devices[0].hosted[0]});
        ASSERT_NE(nullptr, service);
        end = std::make_unique<PcEnd>(*service);
        service->Opened(*end);
        client = std::make_unique<obex::ClientSession>(*end, pc, obex::kMinPacket);
        // A byte array and not a string literal, so that sizeof gives 9; a literal would add its
        // terminating zero to the target.
        const uint8_t target[] = {'I', 'R', 'M', 'C', '-', 'S', 'Y', 'N', 'C'};
        ASSERT_TRUE(client->connect({obex::Header::ByteSeq(obex::HI_TARGET, target, sizeof target)}));
    }
    std::string get(const std::string& name, uint8_t expect = obex::RSP_SUCCESS)
    {
        // onBody and onDone append, so without clearing, the answer of an earlier get would be
        // joined to this one. The headers are left alone here; only put clears them.
        pc.body.clear();
        pc.responses.clear();
        EXPECT_TRUE(client->get(Named(name)));
        // Comparing the whole vector also checks that the request finished exactly once.
        EXPECT_EQ((std::vector<uint8_t>{expect}), pc.responses) << name;
        return std::string(pc.body.begin(), pc.body.end());
    }
    uint8_t put(const std::string& name, const std::string& text)
    {
        pc.responses.clear();
        pc.headers.clear();
        pc.toSend.assign(text.begin(), text.end());
        // An empty text makes a put without a body, which the phone takes as a delete of the named
        // entry.
        EXPECT_TRUE(client->put(Named(name), !text.empty()));
        // Returns 0 when no response arrived, a value that no test expects, so a lost answer fails
        // the caller's comparison.
        return pc.responses.empty() ? 0 : pc.responses.back();
    }

    testing_support::TempFolder folder{"irmc-phone"};
    Scenario scenario;
    std::shared_ptr<RemoteRfcommService> service;
    std::unique_ptr<PcEnd> end;
    Pc pc;
    std::unique_ptr<obex::ClientSession> client;
};

// Nothing has changed since the phone started, so the change counter is 0, yet log 0 still carries
// the line with the lone asterisk. The whole book comes back with the LUID line put in just before
// END:VCARD.
TEST_F(IrmcPhoneTest, AFirstSyncReadsAResetLogThenTheWholeStore)
{
    EXPECT_NE(std::string::npos, get("telecom/pb/luid/0.log").find("Total-Records:1\r\nMaximum-Records:*\r\n*\r\n"));
    EXPECT_NE(std::string::npos, get("telecom/devinfo.txt").find("SN:SIMPHONE0001\r\n"));
    EXPECT_NE(std::string::npos, get("telecom/pb/info.log").find("SAT:CC\r\n"));
    EXPECT_EQ("0\r\n", get("telecom/pb/luid/cc.log"));
    EXPECT_EQ("BEGIN:VCARD\r\nVERSION:2.1\r\nN:One\r\nX-IRMC-LUID:A1\r\nEND:VCARD\r\n", get("telecom/pb.vcf"));
}

#ifdef _WIN32
// The phone book's folder, held by another program as the phone starts, cannot be read: the
// book's requests are refused, never answered as an empty book the PC would take for one
// whose entries were all deleted; the other kinds are served.
TEST_F(IrmcPhoneTest, AStoreFolderThatCannotBeReadIsRefusedNotEmpty)
{
    {
        // The hold covers only OpenPhone and ends before the first request. The refusals below
        // therefore come from what the phone found at its start, not from a folder that is still
        // locked.
        testing_support::HeldOpen held((folder / "store" / "pb").wstring());
        ASSERT_TRUE(held.IsHeld());
        ASSERT_NO_FATAL_FAILURE(OpenPhone());
    }
    get("telecom/pb.vcf", obex::RSP_INTERNAL_ERROR);
    get("telecom/pb/luid/0.log", obex::RSP_INTERNAL_ERROR);
    EXPECT_EQ(obex::RSP_INTERNAL_ERROR, put("telecom/pb/luid/.vcf", "BEGIN:VCARD\r\nN:New\r\nEND:VCARD\r\n"));
    // S1 is the name the first new card gets in the next test, so its absence shows that the
    // refused put wrote nothing.
    EXPECT_FALSE(std::filesystem::exists(folder / "store" / "pb" / "S1.vcf"));
    EXPECT_EQ("0\r\n", get("telecom/cal/luid/cc.log"));
}
#endif

// Two changes are made and counted: the new card S1 is change 1 and the delete of A1 is change 2.
TEST_F(IrmcPhoneTest, PutsAndDeletesAreLoggedWithTheirCounters)
{
    ASSERT_EQ(obex::RSP_SUCCESS, put("telecom/pb/luid/.vcf", "BEGIN:VCARD\r\nN:New\r\nEND:VCARD\r\n"));
    const obex::Header* params = obex::Find(pc.headers, obex::HI_APP_PARAMS);
    ASSERT_NE(nullptr, params);
    // Two tag, length and value entries: tag 1 holds the new LUID "S1", tag 2 the counter "1".
    // Each length counts the closing zero, hence 3 and 2.
    EXPECT_EQ((obex::Bytes{0x01, 3, 'S', '1', 0, 0x02, 2, '1', 0}), params->value);
    EXPECT_TRUE(std::filesystem::exists(folder / "store" / "pb" / "S1.vcf"));
    ASSERT_EQ(obex::RSP_SUCCESS, put("telecom/pb/luid/A1.vcf", ""));
    EXPECT_FALSE(std::filesystem::exists(folder / "store" / "pb" / "A1.vcf"));
    EXPECT_EQ("2\r\n", get("telecom/pb/luid/cc.log"));
    // Asks for the changes after counter 1, so the delete with counter 2 is listed and the put
    // with counter 1 is not.
    std::string log = get("telecom/pb/luid/1.log");
    EXPECT_EQ(std::string::npos, log.find("\r\n*\r\n")); // no reset line
    EXPECT_NE(std::string::npos, log.find("D:2::A1\r\n"));
    EXPECT_EQ(std::string::npos, log.find("M:1::S1\r\n"));
    EXPECT_NE(std::string::npos, get("telecom/pb/luid/S1.vcf").find("N:New"));
}

TEST_F(IrmcPhoneTest, NamesFromThePcNeverLeaveTheStore)
{
    // From store/pb two steps up lead to this file, so a name that got out would find something to
    // read and the NOT_FOUND below would fail.
    std::ofstream(folder / "outside.vcf", std::ios::binary) << "BEGIN:VCARD\r\nEND:VCARD\r\n";
    for (const char* name : {"telecom/pb/luid/../../outside.vcf", "telecom/pb/luid/..\\..\\outside.vcf",
                             "telecom/pb/luid/sub/x.vcf", "telecom/pb/luid/C:x.vcf"}) {
        get(name, obex::RSP_NOT_FOUND);
        EXPECT_EQ(obex::RSP_FORBIDDEN, put(name, "BEGIN:VCARD\r\nEND:VCARD\r\n")) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "outside.vcf"));
    get("telecom/pb/luid/x.log", obex::RSP_BAD_REQUEST);
    get("nothing", obex::RSP_NOT_FOUND);
}

} // namespace
