// The GOEP server role against an OBEX client in this process: event sequences, answers given
// from inside callbacks and later from other threads, refusals and failures, transport loss,
// and the authentication challenge and its answer.

#include "goep_interface.h"
#include "goep_standin.h"
#include "watched_link.h"

#include "obex/md5.h"
#include "obex/tcp_link.h"
#include "testing/obex_caller.h"
#ifdef _WIN32
#include "obex/rfcomm_link.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"

#include <fstream>
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace {

using testing_support::ObexCaller;

const uint8_t kSyncTarget[] = {'I', 'R', 'M', 'C', '-', 'S', 'Y', 'N', 'C'};

std::string Hex(const obex::Digest& digest)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

TEST(Md5Test, KnownVectors)
{
    // from python3's hashlib; lengths around the 55/56/64-byte padding edges
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {std::string(55, 'A'), "e38a93ffe074a99b3fed47dfbe37db21"},
        {std::string(56, 'A'), "a2f3e2024931bd470555002aa5ccc010"},
        {std::string(64, 'A'), "d289a97565bc2d27ac8b8545a5ddba45"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.digest, Hex(obex::Md5(c.text.data(), c.text.size()))) << c.text.size();
}

// One server registration with a recording callback and an in-memory object store. The
// callback answers as `answer` says, on the library's thread.
struct Served {
    GoepServerRecord record{};
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events; // "type/operation", "10/op:response", "5:headerId"
    std::vector<std::string> names;
    std::function<void(GoepEvent&)> answer;
    std::string received, toSend;
    size_t readAt = 0;
    uint8_t writeAnswer = obex::RSP_SUCCESS;

    static Served* Of(const void* record)
    {
        Served* self;
        std::memcpy(&self, static_cast<const GoepServerRecord*>(record)->reserved, sizeof self);
        return self;
    }
    static void Callback(GoepEvent* event)
    {
        Served* self = Of(event->record);
        std::string text = std::to_string(event->type);
        if (event->type == GOEP_EV_HEADER)
            text += ":" + std::to_string(event->headerId);
        else if (event->operation)
            text += "/" + std::to_string(event->operation);
        if (event->type == GOEP_EV_ABORTED)
            text += ":" + std::to_string(event->response);
        if (event->type == GOEP_EV_CONTINUE && event->complete)
            text += "c";
        if (event->type == GOEP_EV_OBJECT_WANTED) {
            std::string name;
            for (const uint16_t* c = event->name; *c; ++c)
                name += char(*c);
            std::lock_guard<std::mutex> guard(self->lock);
            self->names.push_back(name);
        }
        {
            std::lock_guard<std::mutex> guard(self->lock);
            self->events.push_back(text);
        }
        self->changed.notify_all();
        if (self->answer)
            self->answer(*event);
    }
    static uint8_t Read(void* object, uint8_t* buffer, uint16_t length)
    {
        Served* self = static_cast<Served*>(object);
        if (self->readAt + length > self->toSend.size())
            return obex::RSP_INTERNAL_ERROR;
        std::memcpy(buffer, self->toSend.data() + self->readAt, length);
        self->readAt += length;
        return obex::RSP_SUCCESS;
    }
    static uint8_t Write(void* object, const uint8_t* buffer, uint16_t length)
    {
        Served* self = static_cast<Served*>(object);
        if (self->writeAnswer == obex::RSP_SUCCESS)
            self->received.append(reinterpret_cast<const char*>(buffer), length);
        return self->writeAnswer;
    }
    static uint32_t Length(void* object) { return uint32_t(static_cast<Served*>(object)->toSend.size()); }

    GoepStoreFunctions store{Read, Write, Length};

    Served()
    {
        record.callback = Callback;
        Served* self = this;
        std::memcpy(record.reserved, &self, sizeof self);
        record.targets[0] = GoepTarget{kSyncTarget, sizeof kSyncTarget};
        record.targetCount = 1;
    }

    bool waitFor(const std::string& event)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] {
            return std::find(events.begin(), events.end(), event) != events.end();
        });
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::move(events);
    }
};

// The usual answers: accept every object with the store, continue every request.
void AnswerEverything(Served& served, GoepEvent& event)
{
    if (event.type == GOEP_EV_OBJECT_WANTED)
        EXPECT_EQ(GOEP_OK, GOEP_ServerAccept(&served.record, &served));
    if (event.type == GOEP_EV_CONTINUE)
        EXPECT_EQ(GOEP_OK, GOEP_ServerContinue(&served.record));
}

class GoepServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(GOEP_OK, GOEP_RegisterServer(&served.record, &served.store));
        served.answer = [this](GoepEvent& event) { AnswerEverything(served, event); };
        auto pair = obex::MakeInProcessPair();
        const uint8_t phone[6] = {1, 2, 3, 4, 5, 6};
        ASSERT_TRUE(goep::ServeLink(&served.record, std::move(pair.second), phone));
        caller = std::make_unique<ObexCaller>(std::move(pair.first), obex::kMinPacket);
    }
    void TearDown() override
    {
        caller.reset();
        EXPECT_EQ(GOEP_OK, GOEP_DeregisterServer(&served.record));
    }
    ObexCaller::Result Connect()
    {
        return caller->connect({obex::Header::ByteSeq(obex::HI_TARGET, kSyncTarget, sizeof kSyncTarget)});
    }

    Served served;
    std::unique_ptr<ObexCaller> caller;
};

TEST_F(GoepServerTest, ConnectPutGetDisconnectAnsweredFromCallbacks)
{
    served.answer = [this](GoepEvent& event) {
        // the answer's header is queued while the put waits for its response
        if (event.type == GOEP_EV_CONTINUE && event.operation == GOEP_OP_PUT) {
            const uint8_t params[] = {0x01, 0x02, '7', 0};
            EXPECT_EQ(1, GOEP_ServerQueueHeader(&served.record, obex::HI_APP_PARAMS, params, sizeof params));
        }
        AnswerEverything(served, event);
    };
    EXPECT_EQ(obex::RSP_SUCCESS, Connect().code);
    const std::string body(700, 'x'); // three packets of the smallest size
    ObexCaller::Result put = caller->put("telecom/pb/luid/.vcf", body);
    EXPECT_EQ(obex::RSP_SUCCESS, put.code);
    EXPECT_EQ(body, served.received);
    const obex::Header* params = obex::Find(put.headers, obex::HI_APP_PARAMS);
    ASSERT_NE(nullptr, params);
    EXPECT_EQ(obex::Bytes({0x01, 0x02, '7', 0}), params->value);

    served.toSend = std::string(600, 'y');
    ObexCaller::Result get = caller->get("telecom/pb.vcf");
    EXPECT_EQ(obex::RSP_SUCCESS, get.code);
    EXPECT_EQ(served.toSend, get.body);
    EXPECT_EQ(obex::RSP_SUCCESS, caller->disconnect().code);
    caller->closeLink();
    ASSERT_TRUE(served.waitFor("12"));
    EXPECT_EQ((std::vector<std::string>{"11", "1/1", "5:70", "2/1c", "9/1",                     // connect
                                        "1/3", "5:1", "7/3", "6/3", "2/3c", "9/3",              // put
                                        "1/5", "5:1", "7/5", "2/5c", "9/5",                     // get
                                        "1/2", "2/2c", "9/2", "12"}),
              served.take());
    EXPECT_EQ((std::vector<std::string>{"telecom/pb/luid/.vcf", "telecom/pb.vcf"}), served.names);
}

TEST_F(GoepServerTest, AnswersFromAnotherThreadRefusalsAndStoreFailures)
{
    served.answer = [this](GoepEvent& event) {
        if (event.type != GOEP_EV_OBJECT_WANTED) // the worker below answers the objects
            AnswerEverything(served, event);
    };
    EXPECT_EQ(obex::RSP_SUCCESS, Connect().code);

    // a delete is accepted later, from this thread; a refusal carries its code
    struct Case {
        const char* name;
        bool withBody;
        uint8_t refusal;   // 0: accept
        uint8_t writeAnswer;
        uint8_t expected;
        const char* ended;
    } cases[] = {
        {"gone.vcf", false, 0, obex::RSP_SUCCESS, obex::RSP_SUCCESS, "9/4"},
        {"refused.vcf", true, obex::RSP_FORBIDDEN, obex::RSP_SUCCESS, obex::RSP_FORBIDDEN, nullptr}, // no event
        {"full.vcf", true, 0, obex::RSP_TOO_LARGE, obex::RSP_TOO_LARGE, "10/3:77"},
    };
    for (const Case& c : cases) {
        served.writeAnswer = c.writeAnswer;
        std::thread answerer([&] {
            ASSERT_TRUE(served.waitFor(c.withBody ? "7/3" : "7/4"));
            if (c.refusal)
                EXPECT_EQ(GOEP_OK, GOEP_ServerAbort(&served.record, c.refusal));
            else
                EXPECT_EQ(GOEP_OK, GOEP_ServerAccept(&served.record, &served));
        });
        ObexCaller::Result result = caller->put(c.name, c.withBody ? "body" : "", {}, c.withBody);
        answerer.join();
        EXPECT_EQ(c.expected, result.code) << c.name;
        if (c.ended)
            EXPECT_TRUE(served.waitFor(c.ended)) << c.name;
        std::vector<std::string> seen = served.take(); // every event came before the response
        ASSERT_FALSE(seen.empty()) << c.name;
        EXPECT_EQ(c.ended ? c.ended : "7/3", seen.back()) << c.name;
    }
    // nothing waits for an answer: the answers fail
    EXPECT_EQ(GOEP_FAILED, GOEP_ServerAccept(&served.record, &served));
    EXPECT_EQ(GOEP_FAILED, GOEP_ServerAbort(&served.record, obex::RSP_FORBIDDEN));
    EXPECT_EQ(0, GOEP_ServerQueueHeader(&served.record, obex::HI_APP_PARAMS, "x", 1));
}

// A caller that clears complete at a GET's final response due keeps the GET open: what was read
// goes as Continue, and its continue serves the object again, with the headers queued meanwhile.
TEST_F(GoepServerTest, ClearedCompleteKeepsAGetOpen)
{
    bool held = false;
    served.answer = [&](GoepEvent& event) {
        if (event.type == GOEP_EV_CONTINUE && event.operation == GOEP_OP_GET && event.complete && !held) {
            held = true;
            event.complete = 0;
            return;
        }
        AnswerEverything(served, event);
    };
    EXPECT_EQ(obex::RSP_SUCCESS, Connect().code);
    served.toSend = "first";
    const std::string second(3000, 's'); // several packets
    std::thread next([&] {
        ASSERT_TRUE(served.waitFor("2/5c"));
        served.toSend = second;
        served.readAt = 0;
        const uint32_t length = uint32_t(second.size());
        EXPECT_EQ(1, GOEP_ServerQueueHeader(&served.record, obex::HI_LENGTH, &length, 4));
        EXPECT_EQ(GOEP_OK, GOEP_ServerContinue(&served.record));
    });
    ObexCaller::Result result = caller->get("events");
    next.join();
    EXPECT_EQ(obex::RSP_SUCCESS, result.code);
    EXPECT_EQ("first" + second, result.body);
    const obex::Header* length = obex::Find(result.headers, obex::HI_LENGTH);
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->number, second.size());
    ASSERT_TRUE(served.waitFor("9/5"));
    const std::vector<std::string> seen = served.take();
    EXPECT_EQ(2, std::count(seen.begin(), seen.end(), "2/5c"));
}

TEST_F(GoepServerTest, AbortAndTransportLossEndTheOperation)
{
    served.answer = [this](GoepEvent& event) {
        if (!(event.type == GOEP_EV_OBJECT_WANTED && event.operation == GOEP_OP_GET))
            AnswerEverything(served, event); // a GET is left waiting
    };
    EXPECT_EQ(obex::RSP_SUCCESS, Connect().code);
    std::thread aborter([&] {
        ASSERT_TRUE(served.waitFor("7/5"));
        EXPECT_TRUE(caller->abort());
    });
    EXPECT_EQ(0, caller->get("telecom/pb.vcf").code);
    aborter.join();
    ASSERT_TRUE(served.waitFor("10/5:0"));
    served.take();

    // the link goes in the middle of a put (packets of the server's largest size)
    caller->beforeNextPacket = [](ObexCaller& self) { self.closeLink(); };
    caller->put("telecom/pb/luid/.vcf", std::string(150000, 'z'));
    ASSERT_TRUE(served.waitFor("12"));
    std::vector<std::string> seen = served.take();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ("10/3:83", seen[seen.size() - 2]);
    EXPECT_EQ(0, GOEP_GetConnectionInfo(&served.record, goep::ConnectionInfo().raw));
}

TEST_F(GoepServerTest, ServerEndsTheTransportFromACallback)
{
    served.answer = [this](GoepEvent& event) {
        if (event.type == GOEP_EV_START && event.operation == GOEP_OP_GET)
            EXPECT_EQ(GOEP_OK, GOEP_ServerTpDisconnect(&served.record));
        else
            AnswerEverything(served, event);
    };
    EXPECT_EQ(obex::RSP_SUCCESS, Connect().code);
    goep::ConnectionInfo info;
    info.raw[0] = 0xEE;
    EXPECT_EQ(1, GOEP_GetConnectionInfo(&served.record, info.raw));
    EXPECT_EQ(0, info.raw[0]);
    EXPECT_EQ(0, std::memcmp(info.at(goep::CONN_INFO_ADDRESS), "\1\2\3\4\5\6", 6));
    EXPECT_EQ(0, caller->get("x").code);
    EXPECT_TRUE(caller->linkClosed());
    ASSERT_TRUE(served.waitFor("12"));
    EXPECT_EQ((std::vector<std::string>{"11", "1/1", "5:70", "2/1c", "9/1", "1/5", "10/5:83", "12"}), served.take());
    EXPECT_EQ(GOEP_NOT_CONNECTED, GOEP_ServerTpDisconnect(&served.record));
    // a second link is served once the first has gone
    const obex::Headers target{obex::Header::ByteSeq(obex::HI_TARGET, kSyncTarget, sizeof kSyncTarget)};
    auto pair = obex::MakeInProcessPair();
    ASSERT_TRUE(goep::ServeLink(&served.record, std::move(pair.second)));
    auto second = std::make_unique<ObexCaller>(std::move(pair.first));
    EXPECT_EQ(obex::RSP_SUCCESS, second->connect(target).code);
    // a third waits while the second is served (its client may have ended the second without
    // the end heard yet), then is served in turn
    auto third = obex::MakeInProcessPair();
    EXPECT_TRUE(goep::ServeLink(&served.record, std::move(third.second)));
    ObexCaller thirdCaller(std::move(third.first));
    EXPECT_EQ(obex::RSP_SUCCESS, second->disconnect().code);
    served.take();
    second.reset();
    ASSERT_TRUE(served.waitFor("11"));
    EXPECT_EQ((std::vector<std::string>{"12", "11"}), served.take());
    EXPECT_EQ(obex::RSP_SUCCESS, thirdCaller.connect(target).code);
}

// The connection goes after the callback that ended it has returned into its session.
TEST_F(GoepServerTest, AConnectionEndedFromItsOwnCallbackOutlivesThatCall)
{
    struct Case {
        const char* moment;
        uint8_t type, operation;
        bool deregister; // else the transport is ended
    } cases[] = {
        {"a GET's start", GOEP_EV_START, GOEP_OP_GET, false},
        {"a PUT's completion", GOEP_EV_COMPLETE, GOEP_OP_PUT, false},
        {"a GET's object request, deregistering", GOEP_EV_OBJECT_WANTED, GOEP_OP_GET, true},
    };
    caller.reset();
    for (const Case& c : cases) {
        auto gone = std::make_shared<std::atomic<bool>>(false);
        auto pair = obex::MakeInProcessPair();
        ASSERT_TRUE(goep::ServeLink(&served.record, std::make_unique<WatchedLink>(std::move(pair.second), gone))) << c.moment;
        caller = std::make_unique<ObexCaller>(std::move(pair.first), obex::kMinPacket);
        int ended = 0, goneInside = 0;
        served.answer = [&](GoepEvent& event) {
            if (ended || event.type != c.type || event.operation != c.operation)
                return AnswerEverything(served, event);
            ++ended;
            EXPECT_EQ(GOEP_OK, c.deregister ? GOEP_DeregisterServer(&served.record) : GOEP_ServerTpDisconnect(&served.record));
            goneInside += *gone ? 1 : 0;
        };
        EXPECT_EQ(obex::RSP_SUCCESS, Connect().code) << c.moment;
        served.toSend = "object";
        served.readAt = 0;
        ObexCaller::Result result = c.operation == GOEP_OP_GET ? caller->get("x") : caller->put("x", "body");
        EXPECT_EQ(0, result.code) << c.moment; // no answer: the link closed
        // calls through the library's thread: what it had to do before is done (a deregistered
        // server goes first, then its connection)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(0, GOEP_GetConnectionInfo(&served.record, goep::ConnectionInfo().raw)) << c.moment;
        EXPECT_EQ(1, ended) << c.moment;
        EXPECT_EQ(0, goneInside) << c.moment;
        EXPECT_TRUE(*gone) << c.moment;
        caller.reset();
        served.answer = [this](GoepEvent& event) { AnswerEverything(served, event); };
        if (c.deregister)
            ASSERT_EQ(GOEP_OK, GOEP_RegisterServer(&served.record, &served.store));
        served.take();
    }
    auto pair = obex::MakeInProcessPair();
    ASSERT_TRUE(goep::ServeLink(&served.record, std::move(pair.second)));
    caller = std::make_unique<ObexCaller>(std::move(pair.first), obex::kMinPacket);
}

// A client's link that it can lose: the server hears the loss as a closed link does, and so
// does the client's own session (closing one's own end tells only the other).
class LosableLink : public obex::Link {
public:
    explicit LosableLink(std::unique_ptr<obex::Link> inner) : inner_(std::move(inner)) {}
    void setSinks(DataSink data, ClosedSink closed) override
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            closed_ = closed;
        }
        inner_->setSinks(std::move(data), std::move(closed));
    }
    bool send(const obex::Bytes& bytes) override { return inner_->send(bytes); }
    void close() override { inner_->close(); }
    void stop() override { inner_->stop(); }
    void lose()
    {
        ClosedSink closed;
        {
            std::lock_guard<std::mutex> guard(lock_);
            closed = closed_;
        }
        inner_->close();
        if (closed)
            closed();
    }

private:
    std::unique_ptr<obex::Link> inner_;
    std::mutex lock_;
    ClosedSink closed_;
};

// An answer given while one request waits reaches the library's thread only after that request
// ended (the peer's ABORT, the link lost) and the next one came to wait: it does nothing to the
// next one, which waits on for an answer of its own.
TEST_F(GoepServerTest, ALateAnswerActsOnNoLaterRequest)
{
    served.answer = [this](GoepEvent& event) {
        if (!(event.type == GOEP_EV_OBJECT_WANTED && event.operation == GOEP_OP_DELETE))
            AnswerEverything(served, event); // a DELETE waits for this thread's answer
    };
    auto asked = [this](const std::string& name) {
        std::unique_lock<std::mutex> guard(served.lock);
        return served.changed.wait_for(guard, std::chrono::seconds(30), [&] {
            return std::find(served.names.begin(), served.names.end(), name) != served.names.end();
        });
    };
    const obex::Headers target{obex::Header::ByteSeq(obex::HI_TARGET, kSyncTarget, sizeof kSyncTarget)};
    // a connection whose link the test can lose
    caller.reset();
    ASSERT_TRUE(served.waitFor("12"));
    auto pair = obex::MakeInProcessPair();
    auto losable = std::make_unique<LosableLink>(std::move(pair.first));
    LosableLink* link = losable.get();
    ASSERT_TRUE(goep::ServeLink(&served.record, std::move(pair.second)));
    caller = std::make_unique<ObexCaller>(std::move(losable), obex::kMinPacket);
    EXPECT_EQ(obex::RSP_SUCCESS, Connect().code);
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "the link lost" : "the peer's ABORT");
        {
            std::lock_guard<std::mutex> guard(served.lock);
            served.names.clear();
            served.events.clear();
        }
        uint8_t firstCode = 0xFF, secondCode = 0xFF;
        std::thread first([&] { firstCode = caller->put("first.vcf", "", {}, false).code; });
        ASSERT_TRUE(asked("first.vcf"));
        std::unique_ptr<ObexCaller> next;
        std::thread second;
        goep::HoldNextAnswer([&] {
            if (lost)
                link->lose();
            else
                EXPECT_TRUE(caller->abort());
            first.join();
            EXPECT_TRUE(served.waitFor(lost ? "10/4:83" : "10/4:0"));
            ObexCaller* on = caller.get();
            if (lost) {
                auto another = obex::MakeInProcessPair();
                EXPECT_TRUE(goep::ServeLink(&served.record, std::move(another.second)));
                next = std::make_unique<ObexCaller>(std::move(another.first), obex::kMinPacket);
                EXPECT_EQ(obex::RSP_SUCCESS, next->connect(target).code);
                on = next.get();
            }
            second = std::thread([&, on] { secondCode = on->put("second.vcf", "", {}, false).code; });
            EXPECT_TRUE(asked("second.vcf"));
        });
        EXPECT_EQ(GOEP_FAILED, GOEP_ServerAccept(&served.record, &served));
        ASSERT_TRUE(second.joinable());
        EXPECT_EQ(0, firstCode);
        // the second DELETE still waits: the answer given for it is the one it gets
        EXPECT_EQ(GOEP_OK, GOEP_ServerAbort(&served.record, obex::RSP_FORBIDDEN));
        second.join();
        EXPECT_EQ(obex::RSP_FORBIDDEN, secondCode);
        const std::vector<std::string> seen = served.take();
        EXPECT_EQ(std::find(seen.begin(), seen.end(), "9/4"), seen.end()) << "nothing was deleted";
        if (next)
            caller = std::move(next);
    }
}

TEST_F(GoepServerTest, ChallengeAndVerifiedAnswer)
{
    const uint8_t challenge[] = {1, 2, 3, 4, ':', 's', 'e', 'c', 'r', 'e', 't'};
    int verified = -1, wrong = -1;
    served.answer = [&](GoepEvent& event) {
        if (event.type == GOEP_EV_CONTINUE && event.operation == GOEP_OP_CONNECT && verified < 0) {
            GoepAuthChallenge record{1, challenge, uint8_t(sizeof challenge), reinterpret_cast<const uint8_t*>("R"), 1};
            EXPECT_EQ(0, GOEP_AuthChallenge(&served.record, 0, &record));
            verified = 0;
            return;
        }
        if (event.type == GOEP_EV_AUTH_RESPONSE) {
            verified = GOEP_AuthVerify(&served.record, "secret", 6);
            wrong = GOEP_AuthVerify(&served.record, "secreT", 6);
        }
        AnswerEverything(served, event);
    };
    ObexCaller::Result first = Connect();
    EXPECT_EQ(obex::RSP_UNAUTHORIZED, first.code);
    const obex::Header* sent = obex::Find(first.headers, 0x4D);
    ASSERT_NE(nullptr, sent);
    // the nonce is MD5 of the challenge string (python3 hashlib)
    const obex::Bytes nonce = {0xe5, 0x20, 0xf9, 0xdd, 0x53, 0x89, 0x72, 0x4b,
                               0x6a, 0x51, 0x4c, 0x85, 0xea, 0x01, 0x51, 0x15};
    obex::Bytes expected = {0x00, 16};
    expected.insert(expected.end(), nonce.begin(), nonce.end());
    expected.insert(expected.end(), {0x01, 1, 1, 0x02, 2, 0, 'R'});
    EXPECT_EQ(expected, sent->value);

    // the answer's digest is MD5 of the nonce, ':' and the password (python3 hashlib)
    obex::Bytes answer = {0x00, 16, 0x2b, 0x13, 0xf9, 0x09, 0x38, 0x16, 0xf0, 0xa8,
                          0x0e, 0x85, 0xa8, 0x72, 0xab, 0x5f, 0x69, 0xc8, 0x02, 16};
    answer.insert(answer.end(), nonce.begin(), nonce.end());
    EXPECT_EQ(obex::RSP_SUCCESS, caller->connect({obex::Header::ByteSeq(obex::HI_TARGET, kSyncTarget, sizeof kSyncTarget),
                                                  obex::Header::ByteSeq(0x4E, answer.data(), answer.size())})
                                     .code);
    EXPECT_EQ(1, verified);
    EXPECT_EQ(0, wrong);
}

#ifdef _WIN32
TEST(GoepServerTcp, ServesAPeerOnTheLoopbackInterface)
{
    Served served;
    served.answer = [&](GoepEvent& event) { AnswerEverything(served, event); };
    goep::SetServerTcp(0); // any free port
    ASSERT_EQ(GOEP_OK, GOEP_RegisterServer(&served.record, &served.store));
    goep::SetServerTcp(-1);
    uint16_t port = goep::ServerTcpPort(&served.record);
    ASSERT_NE(0, port);
    {
        std::unique_ptr<obex::Link> link = obex::ConnectTcpLoopback(port);
        ASSERT_NE(nullptr, link);
        ObexCaller caller(std::move(link));
        EXPECT_EQ(obex::RSP_SUCCESS, caller.connect({obex::Header::ByteSeq(obex::HI_TARGET, kSyncTarget, sizeof kSyncTarget)}).code);
        served.toSend = "BEGIN:VCARD\r\nEND:VCARD\r\n";
        EXPECT_EQ(served.toSend, caller.get("telecom/pb.vcf").body);
        EXPECT_EQ(obex::RSP_SUCCESS, caller.disconnect().code);
    }
    EXPECT_TRUE(served.waitFor("12"));
    EXPECT_EQ(GOEP_OK, GOEP_DeregisterServer(&served.record));
}
// A laptop whose Direct Printing channel leads back to the PC's own server channel of that
// class, in BtStackService.exe.
TEST(GoepServerRfcomm, AReservedChannelTakesTheRecordAndTellsThePeersAddress)
{
    const uint8_t laptop[6] = {0x05, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    testing_support::TempFolder folder("goep-rfcomm");
    std::ofstream(folder.Path() / "relay.scenario", std::ios::binary)
        << "[device]\naddress = 00:1A:7D:DA:71:05\nname = Laptop\nclass = 0x3E010C\n"
           "services = 0x1118\npairing = accept\nservice = 0x1118 relay-to-pc\n";
    testing_support::StackServiceProcess service(L"goep-relay", L"--scenario \"" + (folder.Path() / "relay.scenario").wstring() + L"\"");
    ASSERT_TRUE(service.Serving()) << "BtStackService.exe did not serve its pipe";
    struct PipeReset {
        ~PipeReset() { SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr); }
    } pipeReset;
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", (service.Pipe() + L"-absent").c_str());
    EXPECT_EQ(0xFF, goep::ReserveServerChannel()); // no stack serves that pipe
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    HMODULE core = LoadLibraryW(L"BtCoreApi.dll");
    ASSERT_NE(core, nullptr);
    auto startup = reinterpret_cast<uint16_t (*)()>(reinterpret_cast<void*>(GetProcAddress(core, "BT_Startup")));
    auto cleanup = reinterpret_cast<uint16_t (*)()>(reinterpret_cast<void*>(GetProcAddress(core, "BT_Cleanup")));
    ASSERT_TRUE(startup && cleanup);

    ASSERT_EQ(0, startup()); // as the application does
    struct StackCleanup {
        uint16_t (*cleanup)();
        ~StackCleanup() { cleanup(); }
    } stackCleanup{cleanup};
    const uint8_t channel = goep::ReserveServerChannel();
    ASSERT_NE(0xFF, channel);

    Served served;
    served.answer = [&](GoepEvent& event) { AnswerEverything(served, event); };
    served.record.serviceClass = 0x1118;
    served.record.channelMode = GOEP_CHANNEL_GIVEN;
    served.record.channel = channel;
    ASSERT_EQ(GOEP_OK, GOEP_RegisterServer(&served.record, &served.store));
    EXPECT_EQ(channel, goep::ServerRfcommChannel(&served.record));
    // another library's listener serves beside it in the same process
    std::unique_ptr<obex::RfcommListener> push =
        obex::ListenRfcomm(0x1105, "OBEX Object Push", [](std::unique_ptr<obex::Link> link) { link->close(); });
    ASSERT_NE(nullptr, push);
    EXPECT_NE(channel, push->serverChannel());
    EXPECT_FALSE(push->publish(0x1105, "OBEX Object Push")); // it has its record
    {
        static const uint8_t kQuery[21] = {0x35, 0x0C, 0x19, 0x11, 0x18, 0x19, 0x01, 0x00, 0x19, 0x00, 0x03,
                                           0x19, 0x00, 0x08, 0x06, 0x3C, 0x35, 0x03, 0x09, 0x00, 0x04};
        std::unique_ptr<obex::Link> link = obex::ConnectRfcommTo(laptop, kQuery, sizeof kQuery);
        ASSERT_NE(nullptr, link);
        ObexCaller caller(std::move(link));
        EXPECT_EQ(obex::RSP_SUCCESS, caller.connect({obex::Header::ByteSeq(obex::HI_TARGET, kSyncTarget, sizeof kSyncTarget)}).code);
        uint8_t info[20] = {};
        ASSERT_EQ(1, GOEP_GetConnectionInfo(&served.record, info));
        EXPECT_EQ(0, std::memcmp(info + 12, laptop, 6));
        served.toSend = std::string(5000, 'p'); // more than one RFCOMM frame
        EXPECT_EQ(served.toSend, caller.get("job").body);
        EXPECT_EQ(obex::RSP_SUCCESS, caller.disconnect().code);
    }
    EXPECT_TRUE(served.waitFor("12"));
    EXPECT_EQ(GOEP_OK, GOEP_DeregisterServer(&served.record));
}

// A listener gives its service record back when it ends. The library notes each record with
// its session until then; a stack that numbers afresh after a restart hands the next session
// the very numbers it handed the first, and none of them is taken for an ended holder's.
TEST(GoepServerRfcomm, AnEndedListenerHoldsNoRecordIntoTheNextSession)
{
    struct PipeReset {
        ~PipeReset() { SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr); }
    } pipeReset;
    HMODULE core = LoadLibraryW(L"BtCoreApi.dll");
    ASSERT_NE(core, nullptr);
    const auto bind = [core](const char* name) { return reinterpret_cast<void*>(GetProcAddress(core, name)); };
    auto startup = reinterpret_cast<uint16_t (*)()>(bind("BT_Startup"));
    auto cleanup = reinterpret_cast<uint16_t (*)()>(bind("BT_Cleanup"));
    auto createRecord = reinterpret_cast<uint16_t (*)(uint32_t*)>(bind("SDPCreateRecord"));
    auto deleteRecord = reinterpret_cast<uint16_t (*)(uint32_t)>(bind("SDPDeleteRecord"));
    ASSERT_TRUE(startup && cleanup && createRecord && deleteRecord);

    // the first stack: a record before and after a listener that published one and ended
    uint32_t before = 0, after = 0;
    {
        testing_support::StackServiceProcess first(L"listener-record-1");
        ASSERT_TRUE(first.Serving()) << "BtStackService.exe did not serve its pipe";
        SetEnvironmentVariableW(L"VLT_STACK_PIPE", first.Pipe().c_str());
        ASSERT_EQ(0, startup());
        ASSERT_EQ(0, createRecord(&before));
        EXPECT_EQ(0, deleteRecord(before));
        std::unique_ptr<obex::RfcommListener> push =
            obex::ListenRfcomm(0x1105, "OBEX Object Push", [](std::unique_ptr<obex::Link> link) { link->close(); });
        ASSERT_NE(nullptr, push);
        push.reset();
        ASSERT_EQ(0, createRecord(&after));
        EXPECT_EQ(0, deleteRecord(after));
        cleanup(); // the session ends with the first stack
    }
    // the stack restarted: the same numbers in the same order, the listener's among them
    testing_support::StackServiceProcess second(L"listener-record-2");
    ASSERT_TRUE(second.Serving()) << "BtStackService.exe did not serve its pipe";
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", second.Pipe().c_str());
    ASSERT_EQ(0, startup());
    uint32_t records[3] = {};
    for (uint32_t& record : records)
        EXPECT_EQ(0, createRecord(&record));
    EXPECT_EQ(before, records[0]);
    EXPECT_NE(after, records[1]); // the listener's number, free again
    EXPECT_EQ(after, records[2]);
    for (uint32_t record : records)
        deleteRecord(record);
    cleanup();
}
#endif

} // namespace
