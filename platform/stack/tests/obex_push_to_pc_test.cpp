// The simulated phone that pushes its folder to the PC's inbox, against a scripted inbox of
// the PC in this process: what it puts, with which headers, and what it reports.

#include "pc_server_channel.h"
#include "stack_sim/remote_services.h"

#include "obex/obex_server.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace stacksim;

// The PC's inbox: refuses the names in `refuse`, records the rest.
struct PcInbox : obex::ServerSession::Handler {
    // Names are compared whole and exactly.
    std::vector<std::string> refuse;
    std::vector<std::string> puts; // "NAME TYPE LENGTH BODY"
    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& request) override
    {
        obex::ServerSession::Reply reply;
        // Connect and disconnect pass through here too; they get the untouched reply and are not
        // recorded.
        if (request.opcode != obex::OP_PUT)
            return reply;
        const obex::Header* name = obex::Find(request.headers, obex::HI_NAME);
        const obex::Header* type = obex::Find(request.headers, obex::HI_TYPE);
        const std::u16string wide = name ? name->unicodeText() : std::u16string();
        const std::string text(wide.begin(), wide.end());
        std::string typeText = type ? std::string(type->value.begin(), type->value.end()) : "-";
        // The type header's value may end in a zero byte, which would spoil the comparison, so the
        // text is cut at the first zero. Without one, find returns the end and nothing is erased.
        typeText.erase(std::find(typeText.begin(), typeText.end(), '\0'), typeText.end());
        if (std::find(refuse.begin(), refuse.end(), text) != refuse.end()) {
            reply.code = obex::RSP_FORBIDDEN;
            return reply;
        }
        // Only accepted objects get here. An object without a type header shows "-" in its place,
        // as in "b.txt - text".
        puts.push_back(text + " " + typeText + " " + std::string(request.body.begin(), request.body.end()));
        return reply;
    }
};

// Three files go out and one is refused, so the report must count 2 and 1: a refusal is counted
// and does not turn the run into a failure.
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
    // The class must be the one the phone asks for, since OpenLocal returns false for any other.
    PcTrigger trigger(&pc, 0x1105);
    service->Opened(trigger);
    EXPECT_TRUE(trigger.closed);
    // An ASSERT, because the next line dereferences the channel.
    ASSERT_TRUE(trigger.channel);
    EXPECT_TRUE(trigger.channel->closed);
    EXPECT_EQ(trigger.report, "pushed 2 refused 1\r\n");
    // Compares the whole list, so the order a.vcf before b.txt is checked too, along with the type
    // that only the card carries.
    EXPECT_EQ(pc.puts, std::vector<std::string>({"a.vcf text/x-vcard BEGIN:VCARD\r\nEND:VCARD\r\n", "b.txt - text"}));

    // a PC without an inbox
    PcTrigger none(nullptr, 0x1105);
    // The same service is opened a second time with a new trigger, so nothing of the first run may
    // leak into this report.
    service->Opened(none);
    EXPECT_EQ(none.report, "failed: the PC offers no object push\r\n");
}

} // namespace
