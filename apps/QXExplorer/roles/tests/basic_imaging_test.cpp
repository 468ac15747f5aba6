#include "front_end_fixture.h"

#include "roles/basic_imaging_profile.h"

#include <algorithm>
#include <cstring>

namespace rolestest {
namespace {

using qxroles::CQXBasicImagingProfile;

// A BipApi that records what the front end asks of it.
struct FakeBip {
    std::vector<std::string> calls;
    ObexTransportAddress address{};
    uint16_t service = 0;
    BtStatus connectAnswer = 2;
    std::vector<BipRequest> sent;
    std::vector<std::pair<void*, uint8_t>> aborts;
    BipAppBlock block{};
    std::wstring folder;
    bip_app_callback appCallback = nullptr;
    int connected = 0;
    bool endsConnection = false; // a phone is connected when the app callback is deregistered
};
const uint8_t kPhone[6] = {1, 2, 3, 4, 5, 6};
FakeBip* bipFake = nullptr;

const qxroles::ImagingLibrary kFakeBipApi = {
    [](BipInitiator*, bip_initiator_callback) -> BtStatus { bipFake->calls.push_back("register"); return 0; },
    [](BipInitiator*) -> BtStatus { bipFake->calls.push_back("deregister"); return 0; },
    [](void* record, uint8_t which) -> BtStatus { bipFake->aborts.push_back({record, which}); return 0; },
    [](BipInitiator*, ObexTransportAddress* a, uint16_t s) -> BtStatus {
        bipFake->calls.push_back("connect");
        bipFake->address = *a;
        bipFake->service = s;
        return bipFake->connectAnswer;
    },
    [](BipInitiator*) -> BtStatus { bipFake->calls.push_back("disconnect"); return 2; },
    [](BipInitiator*, BipRequest* r) -> BtStatus { bipFake->sent.push_back(*r); return 2; },
    [](bip_app_callback c, const wchar_t* f) -> BtStatus { bipFake->appCallback = c; bipFake->folder = f; return 0; },
    []() -> BtStatus {
        bipFake->calls.push_back("deregister app");
        // the library tells the connection its deregistration ends
        if (bipFake->endsConnection && bipFake->appCallback) {
            BipAppEvent ended{3, 0, BIPAPP_DISCONNECTED, kPhone};
            bipFake->appCallback(&ended);
        }
        return 0;
    },
    [](BipInitiator*) -> BtStatus { bipFake->calls.push_back("force disconnect"); return 2; },
    []() -> BipAppBlock* { return &bipFake->block; },
    []() -> int { return bipFake->connected; },
};

const _BD_ADDR kTarget{{0x0B, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};

class ImagingTest : public FrontEndTest {
public:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        bipFake = &bip;
        qxroles::SetImagingLibrary(&kFakeBipApi);
        texts.texts[50212] = L"An error occurred opening the file.\r\nCheck the file.";
        Profile().RegisterInitiator();
    }
    void TearDown() override
    {
        Profile().AbortAndDeregisterInitiator();
        qxroles::SetImagingLibrary(nullptr);
        bipFake = nullptr;
        FrontEndTest::TearDown();
    }
    static CQXBasicImagingProfile& Profile() { return CQXBasicImagingProfile::Profile(); }

    void Event(uint8_t code, uint16_t status = 0, uint8_t reason = 0, BipRequest* request = nullptr)
    {
        BipInitiatorEvent event{status, reason, code, 1, request ? request : &Profile().Request(), &Profile().Initiator()};
        CQXBasicImagingProfile::QXBIPInitiatorCallback(&event);
    }
    void ConnectionComplete(uint16_t status)
    {
        BipRequest connection{};
        connection.kind = BIPOP_CONNECTION;
        Event(BIPEV_COMPLETE, status, 0, &connection);
    }
    // Chooses a picture and connects.
    void Start(const std::string& bytes)
    {
        host.chosen = Write("pictures/holiday.jpg", bytes).wstring();
        Profile().SendImage(kTarget, 0x1234);
    }
    // Asks for `count` bytes of the picture (kind 1) or the thumbnail (kind 4): what was read.
    std::string Want(uint32_t count)
    {
        BipRequest& request = Profile().Request();
        buffer.assign(count, '\0');
        if (request.kind == BIPOP_PUT_LINKED_THUMBNAIL)
            request.nameArea.buffer = reinterpret_cast<uint8_t*>(&buffer[0]);
        else
            request.imageBuffer = reinterpret_cast<uint8_t*>(&buffer[0]);
        request.chunkLength = count;
        Event(BIPEV_DATA_WANTED);
        request.done += request.chunkLength;
        return buffer.substr(0, request.chunkLength);
    }

    // The push's note an initiator message carried (a zero one when it carried none).
    static qxroles::ImagingNote Note(const Delivered& d)
    {
        auto* posted = dynamic_cast<qxroles::Posted<qxroles::ImagingNote>*>(d.posted.get());
        return posted ? posted->value : qxroles::ImagingNote{};
    }

    FakeBip bip;
    std::string buffer;
};

TEST_F(ImagingTest, PushesThePictureAndItsThumbnailWhenTheResponderAsks)
{
    Start("0123456789");
    ASSERT_EQ(bip.calls.back(), "connect");
    EXPECT_EQ(bip.service, BIP_SERVICE_PUSH);
    EXPECT_EQ(bip.address.kind, 4);
    EXPECT_EQ(0, std::memcmp(bip.address.address, kTarget.addr, 6));
    EXPECT_TRUE(Profile().Connecting());

    ConnectionComplete(0);
    EXPECT_TRUE(Profile().Connected());
    EXPECT_FALSE(Profile().Connecting());
    EXPECT_EQ(clock.slept, std::vector<uint32_t>{1000});
    auto connected = recorder.Named(regmsg::Id::WM_BIP_INITIATOR_CONNECTED);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_FALSE(connected[0].sent);
    const qxroles::ImagingNote note = Note(connected[0]);
    EXPECT_EQ(0, std::memcmp(note.target.addr, kTarget.addr, 6));
    EXPECT_NE(note.push, 0u);
    EXPECT_EQ(note.push, Profile().CurrentPush());

    ASSERT_EQ(Profile().SendImageRequest(), 1);
    ASSERT_EQ(bip.sent.size(), 1u);
    EXPECT_EQ(bip.sent[0].kind, BIPOP_PUT_IMAGE);
    EXPECT_EQ(bip.sent[0].total, 10u);
    const std::string descriptor(reinterpret_cast<const char*>(bip.sent[0].imageDescriptor),
                                 bip.sent[0].imageDescriptorLength);
    EXPECT_EQ(descriptor, Read(host.program / "xml" / "PutImageDescriptor.xml"));
    // the name in the wire's byte order
    const uint8_t* name = reinterpret_cast<const uint8_t*>(bip.sent[0].nameArea.name);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(name[1], 'h');

    EXPECT_EQ(Want(4), "0123");
    EXPECT_EQ(Want(4), "4567");
    auto updates = recorder.Named(regmsg::Id::WM_BIP_INITIATOR_UPDATE);
    ASSERT_EQ(updates.size(), 2u);
    auto* progress = dynamic_cast<qxroles::Posted<qxroles::ImagingProgress>*>(updates[1].posted.get());
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->value.sent, 8u);
    EXPECT_EQ(progress->value.size, 10u);

    // partial content: the handle is kept, the file stays open
    BipRequest& request = Profile().Request();
    const char16_t handle[] = u"1000001";
    for (int i = 0; i < 7; ++i)
        request.receivedArea.handle[i] = uint16_t(handle[i] << 8);
    Event(BIPEV_COMPLETE, 0, 0x26);
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_BIP_INITIATOR_SENDTHUMBNAIL).size(), 1u);
    EXPECT_EQ(request.imageDescriptor, nullptr);

    ASSERT_EQ(Profile().SendThumbnailRequest(), 1);
    ASSERT_EQ(bip.sent.size(), 2u);
    EXPECT_EQ(bip.sent[1].kind, BIPOP_PUT_LINKED_THUMBNAIL);
    EXPECT_EQ(0, std::memcmp(bip.sent[1].params.handle, request.receivedArea.handle, 14));
    EXPECT_EQ(Want(6), "012345"); // rewound

    Event(BIPEV_COMPLETE, 0, 0x20);
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_BIP_INITIATOR_SENDFILE_COMPLETE).size(), 1u);
    EXPECT_EQ(Want(4), "");  // closed
    EXPECT_TRUE(Profile().Connected());

    ConnectionComplete(3);
    EXPECT_FALSE(Profile().Connected());
    auto disconnected = recorder.Named(regmsg::Id::WM_BIP_INITIATOR_DISCONNECTED);
    ASSERT_EQ(disconnected.size(), 1u);
    // the end names the push it ends, which is no longer under way; the next push has a number of its own
    EXPECT_EQ(Note(disconnected[0]).push, note.push);
    EXPECT_EQ(Profile().CurrentPush(), 0u);
    Start("again");
    EXPECT_NE(Profile().CurrentPush(), 0u);
    EXPECT_NE(Profile().CurrentPush(), note.push);
}

TEST_F(ImagingTest, RefusesASecondPictureWhileConnectingOrConnected)
{
    texts.texts[61313] = L"Basic Imaging Profile is connecting with remote device.";
    Start("picture");
    Profile().SendImage(kTarget, 0x1234);
    ConnectionComplete(0);
    Profile().SendImage(kTarget, 0x1234);
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].text, L"Basic Imaging Profile is connecting with remote device.");
    EXPECT_EQ(host.boxes[0].caption, L"Hint");
    EXPECT_EQ(host.boxes[1].text, L"A image is being sent, please wait it complete or cancel it.");
    // owned by the window that asked, so that a tear-down can end them
    for (const Box& box : host.boxes)
        EXPECT_EQ(box.owner, qxroles::OwnerWindow(0x1234));
    EXPECT_EQ(host.choices.size(), 1u);
    EXPECT_EQ(std::count(bip.calls.begin(), bip.calls.end(), "connect"), 1);
}

TEST_F(ImagingTest, AnEmptyPictureShowsTheFileErrorAndStaysIdle)
{
    Start("");
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, L"An error occurred opening the file.");
    EXPECT_EQ(host.boxes[0].style, qxroles::kBoxExclamation | qxroles::kBoxTopmost);
    EXPECT_EQ(host.boxes[0].owner, qxroles::OwnerWindow(0x1234));
    EXPECT_FALSE(Profile().Connecting());
    EXPECT_TRUE(std::find(bip.calls.begin(), bip.calls.end(), "connect") == bip.calls.end());
}

// A chosen file whose name holds a lone surrogate (a name Windows allows, with no UTF-8 form):
// the front end logs it without failing and, the file not opening here, says so and goes back
// to idle; the next picture is sent.
TEST_F(ImagingTest, APictureNamedWithALoneSurrogateLeavesImagingUsable)
{
    host.chosen = (folder / "pictures").wstring() + L"\\holi" + std::wstring(1, wchar_t(0xDC01)) + L"day.jpg";
    EXPECT_EQ(Profile().SendImage(kTarget, 0x1234), 0);
    EXPECT_FALSE(Profile().Connecting());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, L"An error occurred opening the file.");

    Start("picture");
    EXPECT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(std::count(bip.calls.begin(), bip.calls.end(), "connect"), 1);
    EXPECT_TRUE(Profile().Connecting());
}

TEST_F(ImagingTest, EveryWayBackToIdleClosesThePicture)
{
    const struct {
        const char* name;
        std::function<void(ImagingTest&)> end;
        regmsg::Id message;
        uintptr_t wParam;
    } kCases[] = {
        {"refused connect", [](ImagingTest& t) { t.bip.connectAnswer = 1; t.Start("abc"); }, regmsg::Id::WM_BIP_INITIATOR_ABORT, 0},
        {"connect failed", [](ImagingTest& t) { t.Start("abc"); t.Event(BIPEV_REFUSED, 1, 0x53); },
         regmsg::Id::WM_BIP_INITIATOR_CONNECT_FAILED, 0},
        // the library ends a link lost while connecting with its disconnect too
        {"link failed", [](ImagingTest& t) { t.Start("abc"); t.Event(BIPEV_CONNECT_FAILED, 3, 0x80); t.ConnectionComplete(3); },
         regmsg::Id::WM_BIP_INITIATOR_ABORT, 0},
        {"unauthorized", [](ImagingTest& t) { t.Start("abc"); t.ConnectionComplete(0); t.Event(BIPEV_ABORTED, 1, 0x41); },
         regmsg::Id::WM_BIP_INITIATOR_ABORT, 0x41},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        bip.connectAnswer = 2;
        c.end(*this);
        EXPECT_FALSE(Profile().Connecting());
        EXPECT_FALSE(Profile().Connected());
        EXPECT_EQ(Profile().Request().file, nullptr);
        EXPECT_EQ(Profile().Request().imageDescriptor, nullptr);
        if (std::string(c.name) != "refused connect") {
            auto got = recorder.Named(c.message);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].wParam, c.wParam);
        }
    }
}

// The end of an earlier push's connection coming late (its disconnect completing while the next
// picture is chosen) is that push's: the next push goes on, is told connected under its own
// number, and frees imaging at its end. A push whose connect comes while the earlier connection
// is still going down starts nothing and takes none of that connection's events.
// A push refused or aborted is idle at once, but the library holds its connection until the
// transport's end: "Send image" meanwhile is refused before the picture is chosen, with the
// "connecting" box; once that connection ended the next push goes on under its own number.
TEST_F(ImagingTest, ASendWhileTheEarlierPushsConnectionEndsIsRefusedBeforeTheChoice)
{
    texts.texts[61313] = L"Basic Imaging Profile is connecting with remote device.";
    Start("first");
    ConnectionComplete(0);
    const uint32_t first = Profile().CurrentPush();
    Event(BIPEV_ABORTED, 1, 0x41); // refused: the front end disconnects
    ASSERT_EQ(bip.calls.back(), "disconnect");
    ASSERT_EQ(Profile().CurrentPush(), 0u);

    recorder.Clear();
    bip.calls.clear();
    const size_t choices = host.choices.size();
    EXPECT_EQ(Profile().SendImage(kTarget, 0x1234), 0);
    EXPECT_EQ(host.choices.size(), choices) << "refused before the picture is chosen";
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, L"Basic Imaging Profile is connecting with remote device.");
    EXPECT_EQ(host.boxes[0].owner, qxroles::OwnerWindow(0x1234));
    EXPECT_TRUE(bip.calls.empty());
    EXPECT_FALSE(Profile().Connecting());

    ConnectionComplete(3);
    auto disconnected = recorder.Named(regmsg::Id::WM_BIP_INITIATOR_DISCONNECTED);
    ASSERT_EQ(disconnected.size(), 1u);
    EXPECT_EQ(Note(disconnected[0]).push, first);
    Start("second");
    const uint32_t second = Profile().CurrentPush();
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_TRUE(Profile().Connecting());
    EXPECT_EQ(bip.calls.back(), "connect");
    ConnectionComplete(0);
    auto connected = recorder.Named(regmsg::Id::WM_BIP_INITIATOR_CONNECTED);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(Note(connected[0]).push, second);
    EXPECT_TRUE(Profile().Connected());
    ASSERT_EQ(Profile().SendImageRequest(), 1);
    EXPECT_EQ(Want(6), "second");
}

// The adapter torn down and brought up again while the user chooses the picture (the chooser's
// modal loop runs those messages) ends that push: the picture chosen then is not sent, nothing
// is left open or busy, and the next "Send image" goes on under a number of its own.
TEST_F(ImagingTest, APushEndedWhileThePictureIsChosenSendsNothing)
{
    host.whileChoosing = [&] {
        Profile().AbortAndDeregisterInitiator();
        Profile().RegisterInitiator();
    };
    bip.calls.clear();
    Start("picture");
    host.whileChoosing = nullptr;
    EXPECT_EQ(bip.calls, (std::vector<std::string>{"deregister", "register"}));
    EXPECT_FALSE(Profile().Connecting());
    EXPECT_EQ(Profile().CurrentPush(), 0u);
    EXPECT_EQ(Profile().Request().file, nullptr);
    EXPECT_TRUE(host.boxes.empty());

    Start("picture");
    EXPECT_EQ(bip.calls.back(), "connect");
    EXPECT_TRUE(Profile().Connecting());
    const uint32_t push = Profile().CurrentPush();
    EXPECT_NE(push, 0u);
    ConnectionComplete(0);
    auto connected = recorder.Named(regmsg::Id::WM_BIP_INITIATOR_CONNECTED);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(Note(connected[0]).push, push);
    EXPECT_TRUE(Profile().Connected());
}

// Each side's abort and Cancel end that side's operation only; a side found idle ends nothing,
// a phone's picture to the PC included.
TEST_F(ImagingTest, AbortAndCancelActOnTheirOwnSideOnly)
{
    using qxroles::ImagingSide;
    const std::pair<void*, uint8_t> initiator{&Profile().Initiator(), BIP_ABORT_INITIATOR};
    // the responder record inside the block, wherever the platform's pointers put it
    const std::pair<void*, uint8_t> responder{&bip.block.responder, BIP_ABORT_RESPONDER};
    const struct {
        const char* name;
        bool pushing, phoneBusy;
        ImagingSide side;
        bool cancel;
        std::vector<std::pair<void*, uint8_t>> aborts;
        bool forced;
    } kCases[] = {
        {"abort, both idle", false, false, ImagingSide::Client, false, {}, false},
        {"abort client, both busy", true, true, ImagingSide::Client, false, {initiator}, false},
        {"abort server, both busy", true, true, ImagingSide::Server, false, {responder}, false},
        {"abort client, phone busy", false, true, ImagingSide::Client, false, {}, false},
        {"abort server, pushing", true, false, ImagingSide::Server, false, {}, false},
        {"cancel client, pushing", true, true, ImagingSide::Client, true, {}, true},
        {"cancel client after the push went idle", false, true, ImagingSide::Client, true, {}, false},
        {"cancel server, phone busy", true, true, ImagingSide::Server, true, {responder}, false},
        {"cancel server, phone idle", true, false, ImagingSide::Server, true, {}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.pushing) {
            Start("abc");
            ConnectionComplete(0);
        }
        bip.block.operationActive = c.phoneBusy ? 1 : 0;
        bip.aborts.clear();
        bip.calls.clear();
        if (c.cancel)
            Profile().ClientForceDisconnect(c.side);
        else
            Profile().Abort(c.side);
        EXPECT_EQ(bip.aborts, c.aborts);
        EXPECT_EQ(std::count(bip.calls.begin(), bip.calls.end(), "force disconnect"), c.forced ? 1 : 0);
        if (c.pushing)
            ConnectionComplete(3);
    }
}

// Receiving switched off tells the window of the phone's connection that the deregistration ends.
TEST_F(ImagingTest, SwitchingReceivingOffTellsTheConnectionItEnds)
{
    Profile().EnableImageReceive(0x4321, true, (folder / "inbox").wstring());
    bip.endsConnection = true;
    Profile().EnableImageReceive(0, false, L"");
    auto got = recorder.Named(regmsg::Id::WM_BIP_RESPONDER_DISCONNECTED);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, 3u);
    EXPECT_EQ(0, std::memcmp(PostedAddress(got[0]).addr, kPhone, 6));
}

TEST_F(ImagingTest, TheResponderRelaysConnectionsToTheWindowItWasGiven)
{
    Profile().EnableImageReceive(0x4321, true, (folder / "inbox").wstring());
    EXPECT_EQ(bip.folder, (folder / "inbox").wstring());
    const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
    BipAppEvent connected{0, 0, BIPAPP_CONNECTED, address};
    bip.appCallback(&connected);
    auto got = recorder.Named(regmsg::Id::WM_BIP_RESPONDER_CONNECTED);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(0, std::memcmp(PostedAddress(got[0]).addr, address, 6));
    Profile().EnableImageReceive(0, false, L"");
    bip.appCallback(&connected);
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_BIP_RESPONDER_CONNECTED).size(), 1u);
}

// The settings' imaging freeze asks the library itself; unbound, nothing is connected.
TEST_F(ImagingTest, ConnectionUpIsTheLibrarysAnswer)
{
    EXPECT_FALSE(qxroles::ImagingConnectionUp());
    bip.connected = 1;
    EXPECT_TRUE(qxroles::ImagingConnectionUp());
    qxroles::SetImagingLibrary(nullptr);
    EXPECT_FALSE(qxroles::ImagingConnectionUp());
    qxroles::SetImagingLibrary(&kFakeBipApi);
}

} // namespace
} // namespace rolestest
