// The library's responder as a raw OBEX client sees it: types, targets, hostile names and
// handles, refusals, and listings of large folders.

#include "bip_fixture.h"
#include "bip_module.h"
#include "image_store.h"

#include "goep_standin.h"
#include "obex/obex_link.h"
#include "testing/obex_caller.h"
#include "testing/temp_folder.h"
#include "bip_vocabulary.h"
#include "file_replace.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using biptest::TestResponder;
using testing_support::ObexCaller;
using testing_support::TempFolder;

obex::Header TypeHeader(const char* type) { return obex::Header::Text(obex::HI_TYPE, type); }

obex::Header HandleHeader(const std::u16string& handle) { return obex::Header::Unicode(bipwire::HI_IMG_HANDLE, handle); }

// Every file under root but those under skip, with its bytes.
std::map<std::string, std::string> TreeOf(const fs::path& root, const fs::path& skip)
{
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        std::string bytes;
        if (it->is_regular_file())
            files::ReadWholeFile(it->path(), bytes);
        tree[it->path().generic_u8string()] = bytes;
    }
    return tree;
}

class ResponderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        biptest::UseLinkedLibraries();
        fs::create_directories(images);
        fs::create_directories(folder / "outside");
        ASSERT_TRUE(files::WriteWholeFile(folder / "outside" / "x.jpg", "keep"));
    }
    void TearDown() override { bip::SetFolderWriteCheck(nullptr); }

    // A raw client connected to the responder with target.
    std::unique_ptr<ObexCaller> Connect(const uint8_t* target = bipwire::kImagePushTarget, uint8_t* code = nullptr)
    {
        auto pair = obex::MakeInProcessPair();
        EXPECT_TRUE(goep::ServeLink(&BIP_GetResp()->responder.server, std::move(pair.second), biptest::kResponderAddress));
        auto caller = std::make_unique<ObexCaller>(std::move(pair.first));
        ObexCaller::Result result = caller->connect({obex::Header::ByteSeq(obex::HI_TARGET, target, 16)});
        if (code)
            *code = result.code;
        return caller;
    }

    uint8_t Put(ObexCaller& caller, const std::string& name, const std::string& body, const char* type = bipwire::kTypeImage)
    {
        return caller.put(name, body, {TypeHeader(type)}).code;
    }

    TempFolder folder{"bip-responder"};
    fs::path images = folder / "images";
};

TEST_F(ResponderTest, AnswersEachTargetAndRefusesOthers)
{
    TestResponder responder(images);
    size_t served = 0;
    for (const uint8_t* target : {bipwire::kImagePushTarget, bipwire::kImagePullTarget, bipwire::kRemoteCameraTarget}) {
        uint8_t code = 0;
        auto caller = Connect(target, &code);
        EXPECT_EQ(code, obex::RSP_SUCCESS);
        caller->disconnect();
        caller.reset();
        ASSERT_TRUE(responder.waitFor(BIPAPP_DISCONNECTED, ++served));
    }
    const uint8_t other[16] = {1};
    uint8_t code = 0;
    Connect(other, &code);
    EXPECT_EQ(code, obex::RSP_UNAVAILABLE);
}

TEST_F(ResponderTest, TypesAreDecidedCaseFoldedAndRefused)
{
    ASSERT_TRUE(files::WriteWholeFile(images / "a.jpg", biptest::TinyJpeg(2, 3)));
    TestResponder responder(images);
    auto caller = Connect(bipwire::kImagePullTarget);
    const struct {
        const char* name;
        bool isGet;
        const char* type;
        uint8_t code;
    } kCases[] = {
        {"listing in capitals", true, "X-BT/IMG-LISTING", obex::RSP_SUCCESS},
        {"capabilities", true, "x-bt/img-capabilities", obex::RSP_SUCCESS},
        {"status", true, "x-bt/img-status", obex::RSP_BAD_REQUEST},
        {"partial", true, "x-bt/img-partial", obex::RSP_BAD_REQUEST},
        {"attachment", true, "x-bt/img-attachment", obex::RSP_BAD_REQUEST},
        {"another prefix", true, "x-bt/imgx-listing", obex::RSP_BAD_REQUEST},
        {"monitoring", true, "x-bt/img-monitoring", bipwire::RSP_RESET_CONTENT},
        {"properties without a handle", true, "x-bt/img-properties", bipwire::RSP_RESET_CONTENT},
        {"put of a listing", false, "x-bt/img-listing", obex::RSP_BAD_REQUEST},
        {"put of the print type", false, "x-bt/img-print", obex::RSP_BAD_REQUEST},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const obex::Headers headers{TypeHeader(c.type)};
        EXPECT_EQ(c.isGet ? caller->get("", headers).code : caller->put("x.jpg", "body", headers).code, c.code);
    }
    EXPECT_FALSE(fs::exists(images / "x.jpg"));
}

TEST_F(ResponderTest, HostileNamesStayInTheFolder)
{
    ASSERT_TRUE(files::WriteWholeFile(images / "kept.jpg", "old"));
    TestResponder responder(images);
    const auto before = TreeOf(folder.Path(), images);
    auto caller = Connect();
    const struct {
        const char* name;
        std::string wireName;
        uint8_t code;
        const char* stored; // in the folder, or null
    } kCases[] = {
        {"parent folder", "..\\x.jpg", obex::RSP_SUCCESS, "x.jpg"},
        {"forward parent", "../../outside/x.jpg", obex::RSP_SUCCESS, "x_1.jpg"},
        {"drive relative", "C:x.jpg", obex::RSP_BAD_REQUEST, nullptr},
        {"stream", "a:b.jpg", obex::RSP_BAD_REQUEST, nullptr},
        {"device", "NUL.jpg", obex::RSP_BAD_REQUEST, nullptr},
        {"trailing separator", "dir\\", obex::RSP_BAD_REQUEST, nullptr},
        {"existing name", "kept.jpg", obex::RSP_SUCCESS, "kept_1.jpg"},
        {"too long a path", std::string(300, 'n'), obex::RSP_FORBIDDEN, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Put(*caller, c.wireName, "new"), c.code);
        if (c.stored) {
            std::string bytes;
            EXPECT_TRUE(files::ReadWholeFile(images / c.stored, bytes));
            EXPECT_EQ(bytes, "new");
        }
    }
    std::string kept;
    ASSERT_TRUE(files::ReadWholeFile(images / "kept.jpg", kept));
    EXPECT_EQ(kept, "old");
    EXPECT_EQ(TreeOf(folder.Path(), images), before);
    caller.reset();
}

TEST_F(ResponderTest, PathsOfTheLongestLength)
{
    // the folder, a backslash and the name reach 259 characters at most
    TestResponder responder(images);
    auto caller = Connect();
    const size_t room = 259 - images.wstring().size() - 1;
    EXPECT_EQ(Put(*caller, std::string(room + 1 - 4, 'a') + ".jpg", "x"), obex::RSP_FORBIDDEN);
#ifdef _WIN32
    EXPECT_EQ(Put(*caller, std::string(room - 4, 'a') + ".jpg", "x"), obex::RSP_SUCCESS);
#endif
}

TEST_F(ResponderTest, ThumbnailHandlesAreSevenDigits)
{
    ASSERT_TRUE(files::WriteWholeFile(images / "0000042.jpg", "old"));
    TestResponder responder(images);
    const auto before = TreeOf(folder.Path(), images);
    auto caller = Connect();
    const struct {
        const char* name;
        std::u16string handle;
        uint8_t code;
    } kCases[] = {
        {"parent path", u"..\\..\\x", obex::RSP_BAD_REQUEST},
        {"six digits", u"123456", obex::RSP_BAD_REQUEST},
        {"digits and a path", u"1234567\\x", obex::RSP_BAD_REQUEST},
        {"letters", u"12a4567", obex::RSP_BAD_REQUEST},
        {"existing file", u"0000042", obex::RSP_FORBIDDEN},
        {"plain", u"0001234", obex::RSP_SUCCESS},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(caller->put("", "thumb", {TypeHeader(bipwire::kTypeThumbnail), HandleHeader(c.handle)}).code, c.code);
    }
    std::string bytes;
    EXPECT_TRUE(files::ReadWholeFile(images / "0000042.jpg", bytes));
    EXPECT_EQ(bytes, "old");
    EXPECT_TRUE(files::ReadWholeFile(images / "0001234.jpg", bytes));
    EXPECT_EQ(bytes, "thumb");
    size_t count = 0;
    for (auto& entry : fs::directory_iterator(images))
        count += entry.is_regular_file();
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(TreeOf(folder.Path(), images), before);
}

TEST_F(ResponderTest, RefusalsOfThePut)
{
    TestResponder responder(images);
    auto caller = Connect();
    bip::SetFolderWriteCheck([](const fs::path&, unsigned long&) { return 0; });
    EXPECT_EQ(Put(*caller, "denied.jpg", "x"), obex::RSP_UNAUTHORIZED);
    bip::SetFolderWriteCheck(nullptr);
    EXPECT_FALSE(fs::exists(images / "denied.jpg"));

    // Application Parameters longer than the responder's buffer
    obex::Bytes params(40, 0);
    params[0] = 9;
    params[1] = 38;
    EXPECT_EQ(caller->get("", {TypeHeader(bipwire::kTypeListing), obex::Header::ByteSeq(obex::HI_APP_PARAMS, params.data(), params.size())}).code,
              obex::RSP_BAD_REQUEST);

    // an operation that finds no object record free
    void* taken[bip::kPoolSize];
    for (auto& object : taken)
        object = bip::TakeObject(nullptr);
    EXPECT_EQ(Put(*caller, "nothing.jpg", "x"), obex::RSP_INTERNAL_ERROR);
    for (auto& object : taken)
        bip::ReleaseObject(object);
    EXPECT_FALSE(fs::exists(images / "nothing.jpg"));
    EXPECT_EQ(Put(*caller, "something.jpg", "x"), obex::RSP_SUCCESS);
    EXPECT_EQ(BIP_GetResp()->operationActive, 0u);
}

TEST_F(ResponderTest, PutsThatCannotBeStored)
{
    TestResponder responder(images);
    auto caller = Connect();
    fs::create_directories(images / "blocked.jpg");
    EXPECT_EQ(Put(*caller, "blocked.jpg", "x"), obex::RSP_SUCCESS); // a folder of that name: a name of its own
    EXPECT_TRUE(fs::exists(images / "blocked_1.jpg"));
    // a plain name the file system refuses (120 units of U+FFAC: 360 bytes of UTF-8) fails
    // the put, and no handle names it
#ifndef _WIN32
    // (Wine makes such names too)
    const std::string refused = std::string(120, '\xAC') + ".jpg";
    EXPECT_EQ(Put(*caller, refused, "x"), obex::RSP_INTERNAL_ERROR);
    EXPECT_EQ(BIP_GetResp()->images->entries.size(), 1u);
#endif
    // the folder gone after the connection
    fs::remove_all(images);
    EXPECT_EQ(Put(*caller, "gone.jpg", "x"), bipwire::RSP_RESET_CONTENT);
    EXPECT_FALSE(fs::exists(images));
}

// A put whose content cannot take its name when its body is all here (something else took the
// name meanwhile) is answered 0x50 and ends as a failure, not as a picture received.
fs::path g_takenName;
void TakeTheName()
{
    std::error_code error;
    fs::remove(g_takenName, error);
    fs::create_directories(g_takenName / "inside", error);
}

TEST_F(ResponderTest, APutWhoseContentCannotBeKeptEndsAsAFailure)
{
    TestResponder responder(images);
    auto caller = Connect();
    g_takenName = images / "late.jpg";
    bip::g_beforePutWrite = TakeTheName;
    EXPECT_EQ(Put(*caller, "late.jpg", "picture"), obex::RSP_INTERNAL_ERROR);
    bip::g_beforePutWrite = nullptr;
    ASSERT_TRUE(responder.waitFor(BIPAPP_OPERATION_ENDED));
    std::vector<BipAppEvent> ended;
    for (const BipAppEvent& event : responder.events())
        if (event.event == BIPAPP_OPERATION_ENDED)
            ended.push_back(event);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_NE(ended[0].status, 0);
    EXPECT_EQ(ended[0].reason, obex::RSP_INTERNAL_ERROR);
    EXPECT_FALSE(fs::is_regular_file(images / "late.jpg"));
    // no handle was given to it: the next picture is the only one listed
    EXPECT_TRUE(BIP_GetResp()->images->entries.empty());
    EXPECT_EQ(Put(*caller, "next.jpg", "picture"), obex::RSP_SUCCESS);
    ASSERT_EQ(BIP_GetResp()->images->entries.size(), 1u);
    EXPECT_EQ(BIP_GetResp()->images->entries[0].name, L"next.jpg");
}

// Registering again (another folder) or deregistering ends the phone's idle connection: the
// end is told, with the phone's address, before the library forgets it.
TEST_F(ResponderTest, DeregisteringTellsTheConnectionItEnds)
{
    for (const bool registerAgain : {true, false}) {
        SCOPED_TRACE(registerAgain ? "folder changed" : "receiving off");
        TestResponder responder(images);
        auto caller = Connect();
        ASSERT_TRUE(responder.waitFor(BIPAPP_CONNECTED));
        ASSERT_EQ(BIP_IsConnected(), 1);
        if (registerAgain) {
            const bip_app_callback quiet = [](BipAppEvent*) {};
            ASSERT_EQ(BIP_RegisterAppCallback(quiet, (folder / "other").wstring().c_str()), 0);
        } else {
            responder.status = 1; // deregistered here
            ASSERT_EQ(BIP_DeregisterAppCallback(), 0);
        }
        EXPECT_EQ(BIP_IsConnected(), 0);
        std::vector<BipAppEvent> disconnected;
        for (const BipAppEvent& event : responder.events())
            if (event.event == BIPAPP_DISCONNECTED)
                disconnected.push_back(event);
        ASSERT_EQ(disconnected.size(), 1u);
        EXPECT_EQ(disconnected[0].status, 3);
        ASSERT_NE(disconnected[0].address, nullptr);
        EXPECT_EQ(0, std::memcmp(disconnected[0].address, biptest::kResponderAddress, 6));
    }
}

// The seam: the first part of a put waits on GOEP's thread, just before it is written, until
// the test lets it go.
struct WriteHold {
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
} g_hold;

void HoldFirstWrite()
{
    std::unique_lock<std::mutex> guard(g_hold.lock);
    if (g_hold.reached)
        return;
    g_hold.reached = true;
    g_hold.changed.notify_all();
    g_hold.changed.wait_for(guard, std::chrono::seconds(60), [] { return g_hold.released; });
}

// GoepImage's abort from another thread answers at once, whatever GOEP's thread is doing: the
// real one runs beside it.
std::thread::id g_testThread;
std::thread g_goepAbort;
uint16_t AbortWithoutWaiting(GoepServerRecord* record, uint8_t code)
{
    if (std::this_thread::get_id() != g_testThread)
        return GOEP_ServerAbort(record, code);
    g_goepAbort = std::thread([record, code] { GOEP_ServerAbort(record, code); });
    return GOEP_OK;
}

const bip::GoepApi kGoepAbortingAtOnce{
    GOEP_RegisterServer, GOEP_DeregisterServer, AbortWithoutWaiting, GOEP_ServerAccept,    GOEP_ServerContinue,
    GOEP_GetConnectionInfo, GOEP_ServerQueueHeader, GOEP_RegisterClient, GOEP_DeregisterClient, GOEP_Connect,
    GOEP_Disconnect,     GOEP_Push,             GOEP_Pull,           GOEP_ClientAbort,     GOEP_ClientContinue,
    GOEP_TpConnect,      GOEP_TpDisconnect,     GOEP_ClientQueueHeader};

// The main program ends a put while GOEP's thread is writing its part: the file is closed only
// after that write, by GOEP's thread, and nothing of the put is kept.
TEST_F(ResponderTest, AnAbortFromAnotherThreadWaitsForThePartBeingWritten)
{
    g_testThread = std::this_thread::get_id();
    TestResponder responder(images);
    auto caller = Connect();
    bip::UseGoep(&kGoepAbortingAtOnce);
    bip::g_beforePutWrite = HoldFirstWrite;
    uint8_t code = 0;
    std::thread putting([&] { code = Put(*caller, "big.jpg", std::string(100000, 'b')); });
    {
        std::unique_lock<std::mutex> guard(g_hold.lock);
        ASSERT_TRUE(g_hold.changed.wait_for(guard, std::chrono::seconds(60), [] { return g_hold.reached; }));
    }
    EXPECT_EQ(BIP_Abort(&BIP_GetResp()->responder, BIP_ABORT_RESPONDER), GOEP_OK);
    {
        std::lock_guard<std::mutex> guard(g_hold.lock);
        g_hold.released = true;
    }
    g_hold.changed.notify_all();
    putting.join();
    g_goepAbort.join();
    bip::g_beforePutWrite = nullptr;
    biptest::UseLinkedLibraries();

    // refused by the abort, or by the responder that no longer has the operation
    EXPECT_NE(code, obex::RSP_SUCCESS);
    EXPECT_TRUE(responder.waitFor(BIPAPP_OPERATION_ENDED));
    size_t files = 0;
    for (auto& entry : fs::directory_iterator(images))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 0u);
    EXPECT_TRUE(BIP_GetResp()->images->entries.empty());
    EXPECT_EQ(BIP_GetResp()->operationActive, 0u);
}

uint16_t Big(const obex::Headers& headers)
{
    const obex::Header* params = obex::Find(headers, obex::HI_APP_PARAMS);
    return params && params->value.size() == 4 ? uint16_t(params->value[2] << 8 | params->value[3]) : 0xFFFF;
}

obex::Header ListParams(uint16_t count, uint16_t offset, uint8_t latest)
{
    const uint8_t value[11] = {1, 2, uint8_t(count >> 8), uint8_t(count), 2, 2, uint8_t(offset >> 8), uint8_t(offset), 3, 1, latest};
    return obex::Header::ByteSeq(obex::HI_APP_PARAMS, value, sizeof value);
}

TEST_F(ResponderTest, LargeFoldersListWhatFits)
{
    const std::string pixel = biptest::TinyJpeg(1, 1);
    for (int i = 0; i < 2100; ++i)
        ASSERT_TRUE(files::WriteWholeFile(images / ("p" + std::to_string(i) + ".jpg"), pixel));
    TestResponder responder(images);
    auto caller = Connect(bipwire::kImagePullTarget);
    ObexCaller::Result all = caller->get("", {TypeHeader(bipwire::kTypeListing), ListParams(0, 0, 0)});
    EXPECT_EQ(all.code, obex::RSP_SUCCESS);
    EXPECT_EQ(Big(all.headers), 2048); // the handles run out: the rest is not listed

    ObexCaller::Result most = caller->get("", {TypeHeader(bipwire::kTypeListing), ListParams(900, 0, 0)});
    EXPECT_EQ(most.code, obex::RSP_SUCCESS);
    // 82 bytes an entry, 49 around them: 798 fit 65,535 bytes
    EXPECT_EQ(Big(most.headers), 798);
    EXPECT_EQ(most.body.size(), 49u + 798u * 82u);
    EXPECT_EQ(most.body.substr(most.body.size() - 17), "</images-listing>");
    // a put with no handle free is refused
    EXPECT_EQ(Put(*caller, "more.jpg", "x"), obex::RSP_INTERNAL_ERROR);
    EXPECT_FALSE(fs::exists(images / "more.jpg"));
}

// An image folder that cannot be listed is no folder without images: its listing is refused
// (Not Found for one gone), and once it is back the next connection lists it.
TEST_F(ResponderTest, AFolderThatCannotBeListedIsRefusedNotEmpty)
{
    TestResponder responder(images);
    fs::remove_all(images);
    auto caller = Connect(bipwire::kImagePullTarget);
    EXPECT_EQ(caller->get("", {TypeHeader(bipwire::kTypeListing), ListParams(0, 0, 0)}).code, obex::RSP_NOT_FOUND);
    caller->disconnect();
    caller.reset();
    ASSERT_TRUE(responder.waitFor(BIPAPP_DISCONNECTED, 1));
    fs::create_directories(images);
    ASSERT_TRUE(files::WriteWholeFile(images / "back.jpg", biptest::TinyJpeg(1, 1)));
    caller = Connect(bipwire::kImagePullTarget);
    ObexCaller::Result listing = caller->get("", {TypeHeader(bipwire::kTypeListing), ListParams(0, 0, 0)});
    EXPECT_EQ(listing.code, obex::RSP_SUCCESS);
    EXPECT_EQ(Big(listing.headers), 1);
}

#ifdef _WIN32
// The system's check reads the folder's stored security descriptor: a DACL that lets everyone
// read but not write refuses the put.
TEST_F(ResponderTest, AStoredDaclWithoutWriteRefusesThePut)
{
    fs::create_directories(images / "locked");
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    alignas(8) uint8_t aclBytes[256];
    auto* acl = reinterpret_cast<PACL>(aclBytes);
    ASSERT_TRUE(InitializeAcl(acl, sizeof aclBytes, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ | FILE_TRAVERSE, everyone));
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    ASSERT_TRUE(SetFileSecurityW((images / "locked").c_str(), DACL_SECURITY_INFORMATION, &descriptor));
    FreeSid(everyone);

    unsigned long error = 0;
    EXPECT_EQ(bip::CanWriteFolder(images / "locked", error), 0) << error;
    EXPECT_EQ(bip::CanWriteFolder(images, error), 1) << error;
    TestResponder responder(images / "locked");
    auto caller = Connect();
    EXPECT_EQ(Put(*caller, "denied.jpg", "x"), obex::RSP_UNAUTHORIZED);
    EXPECT_FALSE(fs::exists(images / "locked" / "denied.jpg"));
}
#endif

#ifndef _WIN32
// (host: no DLL to load) without GoepImage the calls that need it fail; without Imaging a
// thumbnail or the properties are refused, and nothing else changes
TEST_F(ResponderTest, MissingLibrariesFailTheirCalls)
{
    ASSERT_TRUE(files::WriteWholeFile(images / "a.jpg", biptest::TinyJpeg(4, 3)));
    bip::UseGoep(nullptr);
    auto noop = [](BipAppEvent*) {};
    EXPECT_EQ(BIP_RegisterAppCallback(noop, images.wstring().c_str()), BT_STATUS_FAILED);
    BipInitiator initiator{};
    auto callback = [](BipInitiatorEvent*) {};
    EXPECT_EQ(BIP_RegisterInitiator(&initiator, callback), 0);
    ObexTransportAddress address{};
    address.kind = GOEP_TRANSPORT_BLUETOOTH;
    EXPECT_EQ(BIP_Connect(&initiator, &address, BIP_SERVICE_PUSH), BT_STATUS_FAILED);
    BIP_DeregisterInitiator(&initiator);
    biptest::UseLinkedLibraries();

    bip::UseImaging(nullptr);
    TestResponder responder(images);
    auto caller = Connect(bipwire::kImagePullTarget);
    ObexCaller::Result listing = caller->get("", {TypeHeader(bipwire::kTypeListing), ListParams(1, 0, 0)});
    ASSERT_EQ(listing.code, obex::RSP_SUCCESS);
    const std::string handle = listing.body.substr(listing.body.find("handle=\"") + 8, 7);
    const std::u16string wide(handle.begin(), handle.end());
    EXPECT_EQ(caller->get("", {TypeHeader(bipwire::kTypeThumbnail), HandleHeader(wide)}).code, bipwire::RSP_RESET_CONTENT);
    EXPECT_EQ(caller->get("", {TypeHeader(bipwire::kTypeProperties), HandleHeader(wide)}).code, bipwire::RSP_RESET_CONTENT);
    EXPECT_EQ(caller->get("", {TypeHeader(bipwire::kTypeImage), HandleHeader(wide)}).code, obex::RSP_SUCCESS);
    biptest::UseLinkedLibraries();
}
#endif

} // namespace
