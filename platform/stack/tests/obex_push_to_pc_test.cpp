// The simulated phone that pushes its folder to the PC's inbox, against a scripted inbox of
// the PC in this process: what it puts, with which headers, and what it reports.

#include "stack_sim/remote_services.h"

#include "obex/obex_server.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace stacksim;

// The PC's inbox: refuses the names in `refuse`, records the rest.
struct PcInbox : obex::ServerSession::Handler {
    std::vector<std::string> refuse;
    std::vector<std::string> puts; // "NAME TYPE LENGTH BODY"
    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& request) override
    {
        obex::ServerSession::Reply reply;
        if (request.opcode != obex::OP_PUT)
            return reply;
        const obex::Header* name = obex::Find(request.headers, obex::HI_NAME);
        const obex::Header* type = obex::Find(request.headers, obex::HI_TYPE);
        const std::u16string wide = name ? name->unicodeText() : std::u16string();
        const std::string text(wide.begin(), wide.end());
        std::string typeText = type ? std::string(type->value.begin(), type->value.end()) : "-";
        typeText.erase(std::find(typeText.begin(), typeText.end(), '\0'), typeText.end());
        if (std::find(refuse.begin(), refuse.end(), text) != refuse.end()) {
            reply.code = obex::RSP_FORBIDDEN;
            return reply;
        }
        puts.push_back(text + " " + typeText + " " + std::string(request.body.begin(), request.body.end()));
        return reply;
    }
};

class InboxChannel : public RfcommPeer {
public:
    InboxChannel(std::shared_ptr<RemoteRfcommService> service, PcInbox& pc) : service_(std::move(service))
    {
        auto pair = obex::MakeInProcessPair();
        phone_ = std::move(pair.first);
        server_ = std::move(pair.second);
        session_ = std::make_unique<obex::ServerSession>(*server_, pc);
        phone_->setSinks([this](const uint8_t* data, size_t size) { service_->Received(*this, data, size); },
                         [this] { service_->Closed(); });
        service_->Opened(*this);
    }
    void Send(const uint8_t* data, size_t size) override { (void)phone_->send(obex::Bytes(data, data + size)); }
    void Close() override { closed = true; }
    bool closed = false;

private:
    std::shared_ptr<RemoteRfcommService> service_;
    std::unique_ptr<obex::Link> phone_, server_;
    std::unique_ptr<obex::ServerSession> session_;
};

class PushTrigger : public RfcommPeer {
public:
    explicit PushTrigger(PcInbox* pc) : pc_(pc) {}
    void Send(const uint8_t* data, size_t size) override { report.append(reinterpret_cast<const char*>(data), size); }
    void Close() override { closed = true; }
    bool OpenLocal(uint16_t serviceClass, std::shared_ptr<RemoteRfcommService> service) override
    {
        if (!pc_ || serviceClass != 0x1105)
            return false;
        channel = std::make_unique<InboxChannel>(std::move(service), *pc_);
        return true;
    }
    std::string report;
    bool closed = false;
    std::unique_ptr<InboxChannel> channel;

private:
    PcInbox* pc_;
};

TEST(ObexPushToPc, PushesTheFolderAndReports)
{
    testing_support::TempFolder folder{"push-to-pc"};
    std::filesystem::create_directories(folder / "outbox");
    std::ofstream(folder / "outbox" / "a.vcf", std::ios::binary) << "BEGIN:VCARD\r\nEND:VCARD\r\n";
    std::ofstream(folder / "outbox" / "b.txt", std::ios::binary) << "text";
    std::ofstream(folder / "outbox" / "c.jpg", std::ios::binary) << "jpg";
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(ParseScenario("[device]\naddress = 00:00:00:00:00:02\nname = Pusher\n"
                              "service = 0x1101 obex-push-to-pc outbox\n",
                              scenario, error))
        << error;
    scenario.folder = folder.Path().u8string();
    const RemoteServiceKind* kind = FindRemoteServiceKind("obex-push-to-pc");
    ASSERT_NE(nullptr, kind);
    auto service = kind->make(ServiceSite{scenario, scenario.devices[0], scenario.devices[0].hosted[0]});
    ASSERT_NE(nullptr, service);

    PcInbox pc;
    pc.refuse = {"c.jpg"};
    PushTrigger trigger(&pc);
    service->Opened(trigger);
    EXPECT_TRUE(trigger.closed);
    ASSERT_TRUE(trigger.channel);
    EXPECT_TRUE(trigger.channel->closed);
    EXPECT_EQ(trigger.report, "pushed 2 refused 1\r\n");
    EXPECT_EQ(pc.puts, std::vector<std::string>({"a.vcf text/x-vcard BEGIN:VCARD\r\nEND:VCARD\r\n", "b.txt - text"}));

    // a PC without an inbox
    PushTrigger none(nullptr);
    service->Opened(none);
    EXPECT_EQ(none.report, "failed: the PC offers no object push\r\n");
}

} // namespace
