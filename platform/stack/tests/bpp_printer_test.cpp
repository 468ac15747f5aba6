// The simulated Basic Printing printer: its one SDP record for both channels, and its OBEX
// service driven by a client as a sender would drive it.

#include "stack_sim/profile_families.h"
#include "stack_sim/remote_services.h"

#include "obex/md5.h"
#include "obex/obex_client.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

namespace {

using namespace stacksim;

// Stored lowest byte first: the scenario's 00:00:00:00:00:03 begins with 0x03 here.
const _BD_ADDR kPrinter = {{0x03, 0, 0, 0, 0, 0}};

// The PC's end of the channel: bytes go straight to the service and back.
class SenderEnd : public obex::Link, public RfcommPeer {
public:
    explicit SenderEnd(RemoteRfcommService& service) : service_(service) {}
    // Only the data sink is kept; the client is not told when the channel closes.
    void setSinks(DataSink data, ClosedSink) override { data_ = std::move(data); }
    // Runs the service inside the call, and its answer comes back through Send before this
    // returns. That is why the helpers below can look at the response straight after a request.
    bool send(const obex::Bytes& bytes) override
    {
        service_.Received(*this, bytes.data(), bytes.size());
        return true;
    }
    void close() override { service_.Closed(); }
    void Send(const uint8_t* data, size_t size) override
    {
        // The service is opened before the client exists, so bytes may come before there is a
        // sink; those are dropped.
        if (data_)
            data_(data, size);
    }
    void Close() override {}

private:
    // Not owned: the service must outlive this end.
    RemoteRfcommService& service_;
    DataSink data_;
};

// Collects what the client session reports and supplies the body of a put. The lists only grow
// here; the helpers clear body and headers before a request whose answer they want alone.
struct Sender : obex::ClientSession::Listener {
    obex::Bytes body, toSend;
    obex::Headers headers;
    std::vector<uint8_t> responses;
    void onHeader(const obex::Header& h) override { headers.push_back(h); }
    void onBody(const uint8_t* d, size_t n) override { body.insert(body.end(), d, d + n); }
    // What is handed out is removed, so the next call goes on from there. With "simple" and a max
    // of 4, the calls give 4, 2 and then 0 bytes.
    size_t readBody(uint8_t* buffer, size_t max) override
    {
        const size_t n = std::min(max, toSend.size());
        std::copy_n(toSend.begin(), n, buffer);
        toSend.erase(toSend.begin(), toSend.begin() + long(n));
        return n;
    }
    void onDone(uint8_t, uint8_t response) override { responses.push_back(response); }
};

const char kScenario[] = "[device]\naddress = 00:00:00:00:00:03\nname = Printer\nservices = 0x1118 0x1123 0x1105\n"
                         "service = 0x1118 bpp-printer jobs%s\nservice = 0x1123 bpp-printer jobs%s\n";

// Puts the same option into both service lines. It is joined directly to the folder name "jobs",
// so an option must begin with a space.
std::string ScenarioText(const char* option)
{
    char text[512];
    std::snprintf(text, sizeof text, kScenario, option, option);
    return text;
}

// Two service lines of one printer must end in a single SDP record, with a channel for each.
// Channels are numbered in order: 1 for jobs, 2 for status, 3 for object push.
TEST(BppPrinterKind, OneRecordCarriesBothChannels)
{
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(ParseScenario(ScenarioText(""), scenario, error)) << error;
    Simulator simulator(scenario);
    const ProfileFamilies families = InstallProfileFamilies(simulator);
    ServeHostedServices(simulator, families, scenario);
    simulator.Act([&](StackWorld& world) {
        const DeviceState& printer = *world.FindDevice(kPrinter.addr);
        const auto& records = families.sdp->Database(world, printer);
        ASSERT_EQ(records.size(), 2u); // the printer's, then object push's
        using sdp::Sequence;
        using sdp::Uuid16;
        // Compared as a sequence, so the order counts: 0x1123 stands before 0x1118.
        EXPECT_EQ(records[0].at(0x0001), Sequence({Uuid16(0x1123), Uuid16(0x1118)}));
        const uint8_t job = families.sdp->RfcommChannel(world, printer, 0x1118);
        const uint8_t status = families.sdp->RfcommChannel(world, printer, 0x1123);
        EXPECT_EQ(job, 1);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(families.sdp->RfcommChannel(world, printer, 0x1105), 3);
        // The two protocol lists differ only in their channel number.
        auto protocols = [](uint8_t channel) {
            return Sequence({Sequence({Uuid16(0x0100)}), Sequence({Uuid16(0x0003), sdp::Uint8(channel)}),
                             Sequence({Uuid16(0x0008)})});
        };
        EXPECT_EQ(records[0].at(0x0004), protocols(job));
        // The status channel's list sits one sequence deeper than the job channel's.
        EXPECT_EQ(records[0].at(0x000D), Sequence({protocols(status)}));
        // A channel named in the record must also have a service behind it.
        EXPECT_NE(families.rfcomm->ServiceAt(kPrinter, job), nullptr);
        EXPECT_NE(families.rfcomm->ServiceAt(kPrinter, status), nullptr);
    });
}

class BppPrinterService : public ::testing::Test {
protected:
    // Makes the service straight from its kind, without a simulator, so the tests run in one
    // thread. hosted[0] is the 0x1118 line. A failed assertion leaves only this function, not the
    // test that called it.
    void open(const char* option)
    {
        std::string error;
        ASSERT_TRUE(ParseScenario(ScenarioText(option), scenario, error)) << error;
        scenario.folder = folder.Path().u8string();
        const RemoteServiceKind* kind = FindRemoteServiceKind("bpp-printer");
        ASSERT_NE(kind, nullptr);
        service = kind->make(ServiceSite{scenario, scenario.devices[0], scenario.devices[0].hosted[0]});
        ASSERT_NE(service, nullptr);
        end = std::make_unique<SenderEnd>(*service);
        service->Opened(*end);
        client = std::make_unique<obex::ClientSession>(*end, sender, obex::kMinPacket);
    }
    // Zero stands for no response yet.
    uint8_t last() const { return sender.responses.empty() ? 0 : sender.responses.back(); }
    uint8_t connect(obex::Headers headers = {})
    {
        const uint8_t target[16] = {0x00, 0x00, 0x11, 0x18, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
        // The target is put in front of whatever headers the test passes, such as an answer to a
        // challenge.
        headers.insert(headers.begin(), obex::Header::ByteSeq(obex::HI_TARGET, target, sizeof target));
        // Cleared so that a later search finds this answer's headers and not those of an earlier
        // one.
        sender.headers.clear();
        EXPECT_TRUE(client->connect(std::move(headers)));
        return last();
    }
    // Sends the whole request in the headers of a GET, closed by an empty end-of-body, and returns
    // the body of the answer. "CreateJob" without inner text is sent as
    // <u:CreateJob></u:CreateJob> after the action line and a blank line.
    std::string soap(const std::string& action, const std::string& inner = "")
    {
        const std::string body = "SOAPACTION: \"urn:schemas-bluetooth-org:service:Printer:1#" + action + "\"\r\n\r\n<u:" +
                                 action + ">" + inner + "</u:" + action + ">";
        sender.body.clear();
        sender.headers.clear();
        EXPECT_TRUE(client->get({obex::Header::Text(obex::HI_TYPE, "x-obex/bt-SOAP"),
                                 obex::Header::Four(obex::HI_LENGTH, uint32_t(body.size())),
                                 obex::Header::ByteSeq(obex::HI_BODY, reinterpret_cast<const uint8_t*>(body.data()), body.size()),
                                 obex::Header::ByteSeq(obex::HI_END_OF_BODY, nullptr, 0)}));
        return std::string(sender.body.begin(), sender.body.end());
    }
    // The bytes do not go in the headers: the session draws them from toSend through readBody.
    uint8_t put(const std::u16string& name, const std::string& bytes, obex::Headers headers = {})
    {
        headers.insert(headers.begin(), obex::Header::Unicode(obex::HI_NAME, name));
        sender.toSend.assign(bytes.begin(), bytes.end());
        EXPECT_TRUE(client->put(std::move(headers), true));
        return last();
    }
    std::string stored(const std::string& name)
    {
        std::string bytes;
        // The marker keeps a file that is absent apart from one that is empty.
        return files::ReadWholeFile(folder / "jobs" / name, bytes) ? bytes : "<missing>";
    }

    // The client uses the end and the sender, and the end uses the service. Each is declared after
    // what it needs and so is destroyed before it.
    testing_support::TempFolder folder{"bpp-printer"};
    Scenario scenario;
    std::shared_ptr<RemoteRfcommService> service;
    std::unique_ptr<SenderEnd> end;
    Sender sender;
    std::unique_ptr<obex::ClientSession> client;
};

TEST_F(BppPrinterService, PushesAndJobsLandInTheFolder)
{
    open("");
    ASSERT_EQ(connect(), obex::RSP_SUCCESS);
    EXPECT_EQ(put(u"simple.txt", "simple"), obex::RSP_SUCCESS);
    EXPECT_EQ(stored("simple.txt"), "simple");
    // A name that leads out of the folder is not used; the bytes are stored under a made-up one.
    EXPECT_EQ(put(u"..\\out.txt", "outside"), obex::RSP_SUCCESS);
    EXPECT_EQ(stored("document-1.bin"), "outside");

    const std::string answer = soap("CreateJob");
    EXPECT_NE(answer.find("<JobId>1</JobId>"), std::string::npos);
    const obex::Header* params = obex::Find(sender.headers, 0x4C);
    ASSERT_NE(params, nullptr);
    // The header repeats the JobId of the body: after 0x03, 0x04 the id follows in four bytes,
    // highest first.
    EXPECT_EQ(params->value, (obex::Bytes{0x03, 0x04, 0, 0, 0, 1}));
    const uint8_t job[6] = {0x03, 0x04, 0, 0, 0, 1};
    EXPECT_EQ(put(u"page.txt", "page", {obex::Header::ByteSeq(0x4C, job, 6)}), obex::RSP_SUCCESS);
    EXPECT_EQ(stored("page.txt"), "page");
    // Job 9 was never created, so a document for it is turned down.
    const uint8_t unknown[6] = {0x03, 0x04, 0, 0, 0, 9};
    EXPECT_EQ(put(u"lost.txt", "lost", {obex::Header::ByteSeq(0x4C, unknown, 6)}), obex::RSP_UNAVAILABLE);

    const struct { const char* action; const char* answer; } answers[] = {
        {"GetJobAttributes", "GetJobAttributesResponse"},
        {"GetPrinterAttributes", "GetPrinterAttributesResponse"},
        {"CancelJob", "CancelJobResponse"},
        {"GetEvent", "GetEventResponse"},
    };
    for (const auto& a : answers)
        EXPECT_NE(soap(a.action, "<JobId>1</JobId>").find(a.answer), std::string::npos) << a.action;
}

// Goes through the login in order: a refused CONNECT with a challenge, a push too early, a wrong
// answer, and the right answer to the new challenge.
TEST_F(BppPrinterService, APasswordIsDemanded)
{
    open(" --password secret");
    ASSERT_EQ(connect(), obex::RSP_UNAUTHORIZED);
    const obex::Header* challenge = obex::Find(sender.headers, 0x4D);
    ASSERT_NE(challenge, nullptr);
    // The nonce is read from bytes 2 to 17, so at least 18 are needed.
    ASSERT_GE(challenge->value.size(), 18u);
    EXPECT_NE(put(u"early.txt", "early"), obex::RSP_SUCCESS); // before a CONNECT succeeded
    // Copied at once, because the next connect() clears the headers that challenge points into.
    const obex::Bytes nonce(challenge->value.begin() + 2, challenge->value.begin() + 18);
    // The answer is the MD5 of the nonce, a colon and the password, sent as 0x00, the length 16
    // and the 16 digest bytes. It uses the first nonce.
    auto answer = [&](const std::string& password) {
        obex::Bytes text = nonce;
        text.push_back(':');
        text.insert(text.end(), password.begin(), password.end());
        const obex::Digest digest = obex::Md5(text.data(), text.size());
        obex::Bytes value{0x00, 16};
        value.insert(value.end(), digest.begin(), digest.end());
        return obex::Headers{obex::Header::ByteSeq(0x4E, value.data(), value.size())};
    };
    EXPECT_EQ(connect(answer("wrong")), obex::RSP_UNAUTHORIZED);
    // each refusal brings a new nonce
    const obex::Header* again = obex::Find(sender.headers, 0x4D);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(obex::Bytes(again->value.begin() + 2, again->value.begin() + 18), nonce);
    const obex::Bytes second(again->value.begin() + 2, again->value.begin() + 18);
    // Built by hand, as the lambda above would answer the old nonce.
    obex::Bytes text = second;
    text.push_back(':');
    text.insert(text.end(), {'s', 'e', 'c', 'r', 'e', 't'});
    const obex::Digest digest = obex::Md5(text.data(), text.size());
    obex::Bytes value{0x00, 16};
    value.insert(value.end(), digest.begin(), digest.end());
    EXPECT_EQ(connect({obex::Header::ByteSeq(0x4E, value.data(), value.size())}), obex::RSP_SUCCESS);
    EXPECT_EQ(put(u"later.txt", "later"), obex::RSP_SUCCESS);
    // The early push left no file, even after the login succeeded.
    EXPECT_EQ(stored("early.txt"), "<missing>");
}

} // namespace
