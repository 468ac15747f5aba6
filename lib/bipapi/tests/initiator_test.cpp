// The initiator against the library's own responder over the GOEP code's in-process pair, and
// against a scripted OBEX peer that records the headers it is sent.

#include "bip_fixture.h"
#include "bip_module.h"

#include "goep_standin.h"
#include "obex/obex_server.h"
#include "testing/temp_folder.h"
#include "bip_vocabulary.h"
#include "file_replace.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

using biptest::Recorded;
using biptest::TestInitiator;
using biptest::TestResponder;
using testing_support::TempFolder;

// The request only declares the length. The bytes come from TestInitiator::toSend, so the test has
// to set that to a body of the same length before run().
BipRequest PutImage(const std::u16string& name, size_t length)
{
    BipRequest request{};
    request.kind = BIPOP_PUT_IMAGE;
    biptest::WireText(name, request.nameArea.name, BIP_NAME_UNITS);
    request.total = uint32_t(length);
    return request;
}

class InitiatorTest : public ::testing::Test {
protected:
    // Installing the tables again before each test also puts the usual route back, whatever route
    // an earlier test used.
    void SetUp() override { biptest::UseLinkedLibraries(); }
    // A member of the fixture, so it outlives the responder and initiator a test body declares,
    // and the folder is still there while they shut down.
    TempFolder folder{"bip-initiator"};
};

TEST_F(InitiatorTest, PushStoresTheImageAndItsNameTwice)
{
    TestResponder responder(folder.Path());
    ASSERT_TRUE(responder.registered());
    TestInitiator initiator;
    ASSERT_TRUE(initiator.connect());
    EXPECT_TRUE(responder.waitFor(BIPAPP_CONNECTED));
    EXPECT_EQ(BIP_IsConnected(), 1);

    // More than an OBEX packet can hold, its length field having 16 bits, so the image has to
    // cross in several pieces.
    std::string image(100000, '\0');
    // The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256
    // is 1. A lost, doubled or misplaced piece therefore shows up in the comparison.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + i / 256);
    initiator.toSend = image;
    const std::string descriptor = "<image-descriptor version=\"1.0\">\r\n</image-descriptor>";
    // The name carries a directory, yet the file is looked for as photo.jpg directly in the
    // folder: only the last part of the name may be used.
    BipRequest request = PutImage(u"dir\\photo.jpg", image.size());
    request.imageDescriptor = reinterpret_cast<const uint8_t*>(descriptor.data());
    request.imageDescriptorLength = uint16_t(descriptor.size());
    Recorded end = initiator.run(request);
    EXPECT_EQ(end.event, BIPEV_COMPLETE);
    // 0x20 is OBEX Success without the final bit.
    EXPECT_EQ(end.reason, 0x20);
    EXPECT_EQ(initiator.receivedHandle.size(), 7u);
    std::string stored;
    ASSERT_TRUE(files::ReadWholeFile(folder / "photo.jpg", stored));
    // Compared inside EXPECT_TRUE so that a mismatch does not print 100000 binary bytes.
    EXPECT_TRUE(stored == image);

    // the same name again is stored beside it, with a handle of its own
    const std::u16string firstHandle = initiator.receivedHandle;
    BipRequest again = PutImage(u"photo.jpg", 5);
    initiator.toSend = "12345";
    EXPECT_EQ(initiator.run(again).event, BIPEV_COMPLETE);
    ASSERT_TRUE(files::ReadWholeFile(folder / "photo_1.jpg", stored));
    EXPECT_EQ(stored, "12345");
    EXPECT_NE(initiator.receivedHandle, firstHandle);

    // the local disconnect completes: the library ends the transport, whose end is the completion
    EXPECT_TRUE(initiator.disconnect());
    EXPECT_EQ(initiator.initiator.state, BIPST_DISCONNECTED);
    EXPECT_TRUE(responder.waitFor(BIPAPP_DISCONNECTED));
    EXPECT_EQ(BIP_IsConnected(), 0);
}

// The application throws from its callback (here at the returned image handle): that event's
// handling ends there; GOEP's thread (and the program) go on, the push completes and the next
// one too.
TEST_F(InitiatorTest, AnApplicationThatThrowsEndsOnlyThatEvent)
{
    TestResponder responder(folder.Path());
    ASSERT_TRUE(responder.registered());
    TestInitiator initiator;
    ASSERT_TRUE(initiator.connect());
    int thrown = 0;
    initiator.onEvent = [&](BipInitiatorEvent& event) {
        // The count goes up only for image-handle events, since && stops at the first false
        // operand. The first such event sees 0 and throws, the second sees 1 and passes, which
        // leaves the 2 expected below.
        if (event.event == BIPEV_DATA_RECEIVED && event.request->dataKind == BIPDATA_IMAGE_HANDLE && thrown++ == 0)
            throw std::runtime_error("the application failed");
    };
    for (const char16_t* name : {u"first.jpg", u"second.jpg"}) {
        initiator.toSend = "12345";
        BipRequest request = PutImage(name, 5);
        // The completion is an event of its own after the one that threw, so run() still finds it
        // although the handle event was never recorded.
        EXPECT_EQ(initiator.run(request).event, BIPEV_COMPLETE);
    }
    EXPECT_EQ(thrown, 2);
    std::string stored;
    ASSERT_TRUE(files::ReadWholeFile(folder / "second.jpg", stored));
    EXPECT_EQ(stored, "12345");
    EXPECT_TRUE(initiator.disconnect());
}

TEST_F(InitiatorTest, PullsEveryKindFromTheResponder)
{
    std::string small;
    // A real picture rather than TinyJpeg, because a thumbnail is pulled from it too. The path is
    // built from VLT_SOURCE_DIR, which has to be set in the environment.
    ASSERT_TRUE(files::ReadWholeFile(std::filesystem::path(std::getenv("VLT_SOURCE_DIR")) / "lib/bipapi/tests/data/small.jpg", small));
    ASSERT_TRUE(files::WriteWholeFile(folder / "a.jpg", small));
    TestResponder responder(folder.Path());
    TestInitiator initiator;
    ASSERT_TRUE(initiator.connect(BIP_SERVICE_PULL));

    BipRequest capabilities{};
    capabilities.kind = BIPOP_GET_CAPABILITIES;
    EXPECT_EQ(initiator.run(capabilities).event, BIPEV_COMPLETE);
    EXPECT_EQ(initiator.received.size(), 436u);

    // Body chunks are appended across requests, so received is emptied before each pull whose body
    // is checked.
    initiator.received.clear();
    BipRequest listing{};
    listing.kind = BIPOP_GET_IMAGES_LIST;
    // Asks for up to ten, but the folder holds one image, so one is reported back.
    listing.params.list.nbReturnedHandles = 10;
    EXPECT_EQ(initiator.run(listing).event, BIPEV_COMPLETE);
    EXPECT_EQ(initiator.nbReturnedHandles, 1);
    EXPECT_EQ(initiator.descriptor.size(), 70u);
    const size_t at = initiator.received.find("handle=\"");
    ASSERT_NE(at, std::string::npos);
    // The searched text handle=" is 8 characters long, and the 7 digits of the handle follow it.
    const std::string handle = initiator.received.substr(at + 8, 7);

    // The responder chooses the handle itself, so the one read from the listing is used. Each pull
    // gets a fresh zeroed request, as a used one has been written to by the library.
    auto withHandle = [&](uint32_t kind) {
        BipRequest request{};
        request.kind = kind;
        biptest::WireText(std::u16string(handle.begin(), handle.end()), request.params.handle, BIP_HANDLE_UNITS);
        return request;
    };
    initiator.received.clear();
    BipRequest properties = withHandle(BIPOP_GET_IMAGE_PROPERTIES);
    EXPECT_EQ(initiator.run(properties).event, BIPEV_COMPLETE);
    EXPECT_NE(initiator.received.find("pixel=\"64*48\" size=\"" + std::to_string(small.size()) + "\""), std::string::npos)
        << initiator.received;

    initiator.received.clear();
    BipRequest image = withHandle(BIPOP_GET_IMAGE);
    EXPECT_EQ(initiator.run(image).event, BIPEV_COMPLETE);
    EXPECT_TRUE(initiator.received == small);

    initiator.received.clear();
    BipRequest thumbnail = withHandle(BIPOP_GET_LINKED_THUMBNAIL);
    EXPECT_EQ(initiator.run(thumbnail).event, BIPEV_COMPLETE);
    EXPECT_GT(initiator.received.size(), 4u);
    EXPECT_EQ(initiator.received.substr(0, 2), "\xFF\xD8");
    // made for the pull, gone once it was sent
    EXPECT_TRUE(std::filesystem::is_empty(folder / "thumbs"));

    // refused pulls end as aborts with the responder's code
    BipRequest unknown = withHandle(BIPOP_GET_IMAGE_PROPERTIES);
    // Overwrites the listed handle with one the responder did not give out, so the same kind of
    // request that succeeded above is now refused.
    biptest::WireText(u"0000000", unknown.params.handle, BIP_HANDLE_UNITS);
    Recorded end = initiator.run(unknown);
    EXPECT_EQ(end.event, BIPEV_ABORTED);
    EXPECT_EQ(end.reason, 0x25);
    BipRequest monitoring{};
    monitoring.kind = BIPOP_GET_MONITORING_IMAGE;
    end = initiator.run(monitoring);
    EXPECT_EQ(end.event, BIPEV_ABORTED);
    EXPECT_EQ(end.reason, 0x25);
}

TEST_F(InitiatorTest, RequestsThatCannotStart)
{
    TestResponder responder(folder.Path());
    TestInitiator initiator;
    BipRequest request = PutImage(u"a.jpg", 3);
    // Nothing is connected yet, so the request is turned down by the call itself and no event
    // follows.
    EXPECT_EQ(BIP_SendRequest(&initiator.initiator, &request), BT_STATUS_NO_LINK);
    ObexTransportAddress address{};
    address.kind = GOEP_TRANSPORT_BLUETOOTH;
    EXPECT_EQ(BIP_Connect(&initiator.initiator, &address, 2), BT_STATUS_INVALID_PARM);
    // The refused connect leaves the state as it was, which is what lets the real connect on the
    // next line go ahead.
    EXPECT_EQ(initiator.initiator.state, BIPST_REGISTERED);
    ASSERT_TRUE(initiator.connect(BIP_SERVICE_PUSH_OLD));
    // The old push service is a different service number but uses the same 16-byte target as image
    // push.
    EXPECT_EQ(0, std::memcmp(initiator.initiator.target, bipwire::kImagePushTarget, 16));

    // The first case has a valid length, so only its kind can be the reason for refusal; the other
    // two have valid kinds and fail on the zero length.
    const struct {
        const char* name;
        uint32_t kind;
        uint32_t total;
    } kCases[] = {
        {"unknown kind", 2, 3},
        {"put image without a length", BIPOP_PUT_IMAGE, 0},
        {"put thumbnail without a length", BIPOP_PUT_LINKED_THUMBNAIL, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        BipRequest bad{};
        bad.kind = c.kind;
        bad.total = c.total;
        EXPECT_EQ(BIP_SendRequest(&initiator.initiator, &bad), BT_STATUS_INVALID_PARM);
    }
    // every object record taken
    void* taken[bip::kPoolSize];
    for (auto& object : taken)
        object = bip::TakeObject(nullptr);
    // This same request completes further down once the records are back, so the empty pool is the
    // only thing that refuses it here. Releasing them all before that run is essential.
    EXPECT_EQ(BIP_SendRequest(&initiator.initiator, &request), BT_STATUS_INVALID_PARM);
    for (auto& object : taken)
        bip::ReleaseObject(object);
    // and nothing of the refused requests was left queued for the next one
    initiator.toSend = "abc";
    EXPECT_EQ(initiator.run(request).event, BIPEV_COMPLETE);
    std::string stored;
    EXPECT_TRUE(files::ReadWholeFile(folder / "a.jpg", stored));
    EXPECT_EQ(stored, "abc");
}

TEST_F(InitiatorTest, RegistrationKeepsTheFirstCallback)
{
    // Bare structs are registered here instead of a TestInitiator, whose constructor would already
    // have registered one of its own.
    BipInitiator first{}, second{};
    auto callback = [](BipInitiatorEvent*) {};
    auto other = [](BipInitiatorEvent*) {};
    EXPECT_EQ(BIP_RegisterInitiator(&first, callback), 0);
    EXPECT_EQ(bip::TheModule().initiator, &first);
    EXPECT_EQ(BIP_RegisterInitiator(&second, other), 0);
    // The unary plus turns the captureless lambda into a plain function pointer, the type it is
    // compared with. The second registration succeeded but did not replace the callback.
    EXPECT_EQ(bip::TheModule().initiatorCallback, +callback);
    // An arbitrary mark: it survives only if registering the same initiator again leaves the
    // struct alone.
    first.state = 77;
    EXPECT_EQ(BIP_RegisterInitiator(&first, callback), 0);
    EXPECT_EQ(first.state, 77); // not prepared again
    EXPECT_EQ(BIP_DeregisterInitiator(&first), 0);
    EXPECT_EQ(bip::TheModule().initiator, nullptr);
    EXPECT_NE(bip::TheModule().marker, uint32_t(bip::kModuleMarker));
}

// A responder of the protocol layer that asks for the thumbnail: the push then completes with
// Partial Content and the handle.
std::string g_thumbnailBytes;
// Works on the protocol layer directly, without the application layer's file store. Only thumbnail
// bytes are kept, so the image body sent first does not end up in g_thumbnailBytes.
void AskingResponder(BipResponderEvent* event)
{
    BipRequest& request = *event->request;
    switch (event->event) {
    case BIPEV_SERVER_ACCEPT:
        // The handle is stored in the request before the accept call, which takes it from there
        // for the reply. The initiator's test expects to receive exactly this text.
        biptest::WireText(u"0012345", request.params.handle, BIP_HANDLE_UNITS);
        BIP_ServerAccept(event->responder, request.kind == BIPOP_PUT_IMAGE ? 0x26 : 0x22, &request);
        break;
    case BIPEV_REQUEST_DATA:
        if (request.dataKind == BIPDATA_THUMBNAIL)
            g_thumbnailBytes.append(reinterpret_cast<const char*>(request.body), request.chunkLength);
        break;
    case BIPEV_SERVER_CONTINUE: BIP_ServerContinue(event->responder); break;
    default: break;
    }
}

TEST_F(InitiatorTest, PartialContentCompletesThePushAndTheThumbnailFollows)
{
    BipResponder responder{};
    // The route serves the server inside BIP_GetResp()'s responder, so the scripted callback has
    // to be registered on that very object to be reached.
    ASSERT_EQ(BIP_RegisterResponder(&BIP_GetResp()->responder, AskingResponder), 0);
    EXPECT_EQ(BIP_RegisterResponder(&BIP_GetResp()->responder, AskingResponder), BT_STATUS_IN_USE);
    // The two refusals differ: the responder already registered is reported as in use, while
    // another one finds no place left.
    EXPECT_EQ(BIP_RegisterResponder(&responder, AskingResponder), BT_STATUS_NO_RESOURCES);
    {
        // The inner scope ends the initiator, and with it any open connection, before the
        // responder is deregistered.
        TestInitiator initiator;
        ASSERT_TRUE(initiator.connect());
        initiator.toSend = "image";
        BipRequest request = PutImage(u"p.jpg", 5);
        Recorded end = initiator.run(request);
        EXPECT_EQ(end.event, BIPEV_COMPLETE);
        EXPECT_EQ(end.reason, 0x26);
        EXPECT_EQ(initiator.receivedHandle, u"0012345");

        BipRequest thumbnail{};
        thumbnail.kind = BIPOP_PUT_LINKED_THUMBNAIL;
        // Copied raw, because the received handle and the one to send are both in wire order;
        // converting it would swap the bytes.
        std::memcpy(thumbnail.params.handle, request.receivedArea.handle, sizeof thumbnail.params.handle);
        thumbnail.total = 5;
        initiator.toSend = "thumb";
        g_thumbnailBytes.clear();
        end = initiator.run(thumbnail);
        EXPECT_EQ(end.event, BIPEV_COMPLETE);
        EXPECT_EQ(end.reason, 0x20);
        EXPECT_EQ(g_thumbnailBytes, "thumb");

        // the link lost while connected: the built-in request reports it
        ASSERT_EQ(GOEP_ServerTpDisconnect(&BIP_GetResp()->responder.server), 0);
        // run() emptied the list before the thumbnail push, whose completion is the first; the
        // lost link adds the second.
        ASSERT_TRUE(initiator.waitFor(BIPEV_COMPLETE, 2));
        Recorded lost = initiator.events().back();
        EXPECT_EQ(lost.status, 3);
        EXPECT_EQ(lost.reason, 0x80);
        EXPECT_EQ(lost.kind, uint32_t(BIPOP_CONNECTION));
    }
    EXPECT_EQ(BIP_DeregisterResponder(&BIP_GetResp()->responder), 0);
}

// A scripted peer: what the initiator sends, header by header.
class RecordingPeer : public obex::ServerSession::Handler {
public:
    // Answers each request and keeps a copy for the test to examine. The lock covers the list
    // because requests are recorded while the test's own thread is doing something else, and the
    // test takes it too before reading.
    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& request) override
    {
        std::lock_guard<std::mutex> guard(lock);
        requests.push_back(request);
        obex::ServerSession::Reply reply;
        if (request.opcode == obex::OP_GET) {
            reply.body = {'x'};
            // longer than the initiator's 35-byte buffer: what lies beyond is ignored
            obex::Bytes params(40, 0);
            // Parameters are tag, length and value, so 01 02 00 05 is tag 1 with the value 5; byte
            // 2 stays zero. The zeros after it read as empty two-byte entries, which puts index
            // 34, the last the buffer holds, on a tag whose length is cut off.
            params[0] = 1;
            params[1] = 2;
            params[3] = 5;
            params[34] = 1; // the tag of an entry the buffer cuts off
            reply.headers.push_back(obex::Header::ByteSeq(obex::HI_APP_PARAMS, params.data(), params.size()));
        }
        return reply;
    }
    std::mutex lock;
    std::vector<obex::ServerSession::Request> requests;
};

const uint8_t kPeerAddress[6] = {0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x0C};

TEST_F(InitiatorTest, HeadersGoOutAsTheApplicationStoredThem)
{
    RecordingPeer peer;
    // The session holds a reference to the link and to peer. Being declared after both, it is
    // destroyed before them.
    std::unique_ptr<obex::Link> peerEnd;
    std::unique_ptr<obex::ServerSession> session;
    // This route ignores the address, so connect(), which asks for the usual responder's address,
    // reaches the scripted peer instead.
    goep::SetRoute([&](const uint8_t*) -> std::unique_ptr<obex::Link> {
        auto pair = obex::MakeInProcessPair();
        peerEnd = std::move(pair.second);
        session = std::make_unique<obex::ServerSession>(*peerEnd, peer);
        return std::move(pair.first);
    });
    {
        TestInitiator initiator;
        ASSERT_TRUE(initiator.connect(BIP_SERVICE_CAMERA));
        // The accented letters have the code 0x00E9, so a name sent as single bytes or in the
        // wrong byte order would not match the bytes expected below.
        BipRequest put = PutImage(u"\u00E9t\u00E9.jpg", 1);
        initiator.toSend = "1";
        EXPECT_EQ(initiator.run(put).event, BIPEV_COMPLETE);
        BipRequest list{};
        list.kind = BIPOP_GET_IMAGES_LIST;
        // Both bytes differ, here and in the offset, so a swapped order would be noticed. On the
        // wire they become 1, 2, 01 02 and 2, 2, 03 04: tag, length, then the value high byte
        // first.
        list.params.list.nbReturnedHandles = 0x0102;
        list.params.list.listStartOffset = 0x0304;
        list.params.list.latestCapturedImages = 1;
        EXPECT_EQ(initiator.run(list).event, BIPEV_COMPLETE);
        EXPECT_EQ(list.receivedArea.received.nbReturnedHandles, 5);
        BipRequest image{};
        image.kind = BIPOP_GET_IMAGE;
        biptest::WireText(u"12345678", image.params.handle, BIP_HANDLE_UNITS); // the eighth unit is cleared
        EXPECT_EQ(initiator.run(image).event, BIPEV_COMPLETE);
    }
    // The route captured local variables by reference, so it has to be gone before they are; the
    // next call then installs the usual one.
    goep::SetRoute(nullptr);
    biptest::UseLinkedLibraries();

    std::lock_guard<std::mutex> guard(peer.lock);
    // The order is that of the calls above: CONNECT, the push, the listing, the image. More
    // requests may follow, so only a minimum is asked for.
    ASSERT_GE(peer.requests.size(), 4u);
    const obex::Header* target = obex::Find(peer.requests[0].headers, obex::HI_TARGET);
    ASSERT_TRUE(target);
    EXPECT_EQ(0, std::memcmp(target->value.data(), bipwire::kRemoteCameraTarget, 16));
    const auto& put = peer.requests[1].headers;
    const obex::Header* type = obex::Find(put, obex::HI_TYPE);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->value, obex::Bytes(bipwire::kTypeImage, bipwire::kTypeImage + 13));
    // Counted over all headers, since Find hands back a single one and a duplicate would go
    // unnoticed.
    EXPECT_EQ(std::count_if(put.begin(), put.end(), [](const obex::Header& h) { return h.id == obex::HI_TYPE; }), 1);
    const obex::Header* name = obex::Find(put, obex::HI_NAME);
    ASSERT_TRUE(name);
    // UTF-16, most significant byte first, with the terminator
    EXPECT_EQ(name->value, (obex::Bytes{0x00, 0xE9, 0x00, 't', 0x00, 0xE9, 0x00, '.', 0x00, 'j', 0x00, 'p', 0x00, 'g', 0, 0}));
    const obex::Header* params = obex::Find(peer.requests[2].headers, obex::HI_APP_PARAMS);
    ASSERT_TRUE(params);
    EXPECT_EQ(params->value, (obex::Bytes{1, 2, 0x01, 0x02, 2, 2, 0x03, 0x04, 3, 1, 1}));
    const obex::Header* handle = obex::Find(peer.requests[3].headers, bipwire::HI_IMG_HANDLE);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->value, (obex::Bytes{0, '1', 0, '2', 0, '3', 0, '4', 0, '5', 0, '6', 0, '7', 0, 0}));
}

// A request after the link was lost answers that there is no link and queues nothing: the
// next connection's CONNECT carries its target only.
TEST_F(InitiatorTest, ARequestAfterTheLinkWasLostLeavesNothingForTheNextConnection)
{
    RecordingPeer peer;
    // Both connections' links and sessions are kept until the end. Each session refers to its
    // link, and holding the links by pointer keeps them in place when the vector grows.
    std::vector<std::unique_ptr<obex::Link>> peerEnds;
    std::vector<std::unique_ptr<obex::ServerSession>> sessions;
    goep::SetRoute([&](const uint8_t*) -> std::unique_ptr<obex::Link> {
        auto pair = obex::MakeInProcessPair();
        peerEnds.push_back(std::move(pair.second));
        sessions.push_back(std::make_unique<obex::ServerSession>(*peerEnds.back(), peer));
        return std::move(pair.first);
    });
    {
        TestInitiator initiator;
        ASSERT_TRUE(initiator.connect());
        // Closing the peer's end is how the link gets lost, without any disconnect from the
        // initiator.
        peerEnds.back()->close();
        // The first completion is the connect's, the second reports the lost link. Waiting for it
        // makes sure the loss has been handled before the next request is tried.
        ASSERT_TRUE(initiator.waitFor(BIPEV_COMPLETE, 2));
        BipRequest put = PutImage(u"a.jpg", 1);
        EXPECT_EQ(BIP_SendRequest(&initiator.initiator, &put), BT_STATUS_NO_LINK);
        // A second connection on the same initiator, whose CONNECT would carry along anything the
        // refused push had left queued.
        ASSERT_TRUE(initiator.connect());
    }
    goep::SetRoute(nullptr);
    biptest::UseLinkedLibraries();

    std::lock_guard<std::mutex> guard(peer.lock);
    std::vector<const obex::ServerSession::Request*> connects;
    for (const auto& request : peer.requests)
        if (request.opcode == 0x80)
            connects.push_back(&request);
    // Exactly two are demanded, so the loop below is known to look at the connection made after
    // the loss as well.
    ASSERT_EQ(connects.size(), 2u);
    for (const auto* connect : connects) {
        EXPECT_TRUE(obex::Find(connect->headers, obex::HI_TARGET));
        // Name and type are headers of a push; finding either in a CONNECT would mean the refused
        // request had queued it.
        EXPECT_FALSE(obex::Find(connect->headers, obex::HI_NAME));
        EXPECT_FALSE(obex::Find(connect->headers, obex::HI_TYPE));
    }
}

} // namespace
