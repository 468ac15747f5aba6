// BipApi's initiator against the simulator's imaging-responder kind, in process: the kind's
// service on the far end of the pair the route gives.

#include "bip_fixture.h"

#include "bip_vocabulary.h"
#include "file_replace.h"
#include "goep_standin.h"
#include "stack_sim/remote_services.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#ifdef _WIN32
#include "testing/held_open.h"
#endif

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace fs = std::filesystem;
using biptest::Recorded;
using biptest::TestInitiator;

// Runs BipApi's initiator against a simulated imaging service over an in-process link pair, then
// checks the events it reports and the files the service leaves in a temporary folder. SetUp makes
// the service from a parsed scenario and installs a route. When a link is asked for, the route
// returns one end and wraps the other as the peer the service talks to. Bytes flow from that
// link's sinks into the service, and its answers go back through Send. The route has to be in
// place before a test connects.
class DeviceEnd : public stacksim::RfcommPeer {
public:
    DeviceEnd(std::unique_ptr<obex::Link> link, std::shared_ptr<stacksim::RemoteRfcommService> service)
        : link_(std::move(link)), service_(std::move(service))
    {
        // The sinks are set before Opened, so whatever the service does on opening finds them in
        // place. They hold this, so the object must stay at one address, as it does under the
        // fixture's unique_ptr.
        link_->setSinks([this](const uint8_t* data, size_t size) { service_->Received(*this, data, size); },
                        [this] { service_->Closed(); });
        service_->Opened(*this);
    }
    void Send(const uint8_t* data, size_t size) override { (void)link_->send(obex::Bytes(data, data + size)); }
    void Close() override { link_->close(); }

private:
    std::unique_ptr<obex::Link> link_;
    std::shared_ptr<stacksim::RemoteRfcommService> service_;
};

class SimulatedResponderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        biptest::UseLinkedLibraries();
        std::string error;
        ASSERT_TRUE(stacksim::ParseScenario("[device]\naddress = 00:1A:7D:DA:71:0B\nname = Phone\n"
                                            "service = 0x111B imaging-responder images\n",
                                            scenario, error))
            << error;
        // Filled in after the parse and before the service is made, since the service keeps its
        // images under this folder.
        scenario.folder = folder.Path().u8string();
        const stacksim::RemoteServiceKind* kind = stacksim::FindRemoteServiceKind("imaging-responder");
        ASSERT_NE(kind, nullptr);
        service = kind->make(stacksim::ServiceSite{scenario, scenario.devices[0], scenario.devices[0].hosted[0]});
        // Each link asked for puts a new DeviceEnd in place of the last, while the service stays
        // the same.
        goep::SetRoute([this](const uint8_t*) -> std::unique_ptr<obex::Link> {
            auto pair = obex::MakeInProcessPair();
            end = std::make_unique<DeviceEnd>(std::move(pair.second), service);
            return std::move(pair.first);
        });
    }
    void TearDown() override
    {
        // The route goes first: it holds this and writes end, so it must not be called once the
        // fixture is being taken down.
        goep::SetRoute(nullptr);
        end.reset();
    }

    testing_support::TempFolder folder{"bip-simulated"};
    stacksim::Scenario scenario;
    std::shared_ptr<stacksim::RemoteRfcommService> service;
    std::unique_ptr<DeviceEnd> end;
};

#ifdef _WIN32
// The phone's image folder, held by another program, cannot be listed: the listing is refused,
// never told as a phone without images; once the folder is free its images are listed.
TEST_F(SimulatedResponderTest, AnImageFolderThatCannotBeListedIsRefusedNotEmpty)
{
    fs::create_directories(folder / "images");
    ASSERT_TRUE(files::WriteWholeFile(folder / "images" / "cat.jpg", "jpeg"));
    TestInitiator initiator;
    ASSERT_TRUE(initiator.connect());
    BipRequest listing{};
    listing.kind = BIPOP_GET_IMAGES_LIST;
    {
        // The hold lasts to the closing brace, so the second listing below finds the folder free.
        testing_support::HeldOpen held((folder / "images").wstring());
        ASSERT_TRUE(held.IsHeld());
        const Recorded refused = initiator.run(listing);
        EXPECT_EQ(refused.event, BIPEV_ABORTED);
        EXPECT_EQ(refused.reason, obex::RSP_INTERNAL_ERROR);
    }
    initiator.received.clear();
    EXPECT_EQ(initiator.run(listing).event, BIPEV_COMPLETE);
    EXPECT_EQ(initiator.nbReturnedHandles, 1);
}

#endif

TEST_F(SimulatedResponderTest, TakesTheImageAndAsksForItsThumbnail)
{
    TestInitiator initiator;
    ASSERT_TRUE(initiator.connect());
    // The second put finds cat.jpg taken and the third names a path, so both are stored under
    // numbered names, image1.jpg and then image2.jpg.
    const struct {
        const char* name;
        std::u16string sent;
        const char* stored;
    } kCases[] = {
        {"plain", u"cat.jpg", "cat.jpg"},
        {"the same again", u"cat.jpg", "image1.jpg"},
        {"a path", u"..\\dog.jpg", "image2.jpg"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        BipRequest put{};
        put.kind = BIPOP_PUT_IMAGE;
        biptest::WireText(c.sent, put.nameArea.name, BIP_NAME_UNITS);
        initiator.toSend = std::string("image of ") + c.name;
        put.total = uint32_t(initiator.toSend.size());
        Recorded end = initiator.run(put);
        EXPECT_EQ(end.event, BIPEV_COMPLETE);
        EXPECT_EQ(end.reason, bipwire::RSP_PARTIAL_CONTENT);
        ASSERT_EQ(initiator.receivedHandle.size(), 7u);
        std::string bytes;
        EXPECT_TRUE(files::ReadWholeFile(folder / "images" / c.stored, bytes));
        EXPECT_EQ(bytes, initiator.toSend);

        BipRequest thumbnail{};
        thumbnail.kind = BIPOP_PUT_LINKED_THUMBNAIL;
        // The handle that answered the put is copied as it stands, already in wire form, and ties
        // the thumbnail to that image.
        std::memcpy(thumbnail.params.handle, put.receivedArea.handle, sizeof thumbnail.params.handle);
        initiator.toSend = "thumb";
        thumbnail.total = 5;
        EXPECT_EQ(initiator.run(thumbnail).reason, obex::RSP_SUCCESS);
        // The stored thumbnail is named after its image's handle, not after the image's file.
        const std::string handle(initiator.receivedHandle.begin(), initiator.receivedHandle.end());
        EXPECT_TRUE(files::ReadWholeFile(folder / "images" / (handle + "-thumb.jpg"), bytes));
        EXPECT_EQ(bytes, "thumb");
    }
    // Seen from the images folder, ..\dog.jpg would land here, one level up.
    EXPECT_FALSE(fs::exists(folder / "dog.jpg"));

    BipRequest unknown{};
    unknown.kind = BIPOP_PUT_LINKED_THUMBNAIL;
    biptest::WireText(u"9999999", unknown.params.handle, BIP_HANDLE_UNITS);
    unknown.total = 1;
    initiator.toSend = "x";
    Recorded end = initiator.run(unknown);
    EXPECT_EQ(end.event, BIPEV_ABORTED);
    EXPECT_EQ(end.reason, obex::RSP_BAD_REQUEST);

    initiator.received.clear();
    BipRequest listing{};
    listing.kind = BIPOP_GET_IMAGES_LIST;
    EXPECT_EQ(initiator.run(listing).event, BIPEV_COMPLETE);
    // Three images were put; the three thumbnails in the same folder are not counted.
    EXPECT_EQ(initiator.nbReturnedHandles, 3);
    initiator.received.clear();
    BipRequest capabilities{};
    capabilities.kind = BIPOP_GET_CAPABILITIES;
    EXPECT_EQ(initiator.run(capabilities).event, BIPEV_COMPLETE);
    // Position 0 means the document starts the received bytes, which is why they are cleared
    // before the request.
    EXPECT_EQ(initiator.received.find("<imaging-capabilities"), 0u);
    BipRequest image{};
    // The handle stays zeroed, so the request names no image.
    image.kind = BIPOP_GET_IMAGE;
    EXPECT_EQ(initiator.run(image).reason, obex::RSP_BAD_REQUEST);
}

} // namespace
