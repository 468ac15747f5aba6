// Both roles in one process: the sender's job, status and referenced-object channels reach the
// printer's servers (and back) over in-process pairs that the GOEP code serves.

#include "bppapi/bpp_api.h"

#include "goep_standin.h"

#include "obex/obex_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const uint8_t kPrinterAddress[6] = {0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
const uint8_t kSenderAddress[6] = {0x02, 0x72, 0xDA, 0x7D, 0x1A, 0x00};

struct Seen {
    uint8_t channel;
    uint8_t event;
    uint16_t status;
    uint16_t operation;
};

std::string Narrow(const uint16_t* wide)
{
    std::string out;
    for (size_t i = 0; wide && wide[i] && i < 260; ++i)
        out.push_back(char(wide[i]));
    return out;
}

void SetWide(uint16_t* out, const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = uint16_t(uint8_t(text[i]));
    out[text.size()] = 0;
}

bool IsSoap(uint16_t operation) { return (operation & BPP_OP_SOAP_MASK) || operation == BPP_OP_SOAP_UNKNOWN; }

const std::string kGetEvent = "SOAPACTION: \"urn:schemas-bluetooth-org:service:Printer:1#GetEvent\"\r\n\r\n<u:GetEvent><JobId>12</JobId></u:GetEvent>";

class BppRoles : public ::testing::Test {
protected:
    void SetUp() override
    {
        self = this;
        BPP_Init();
        ASSERT_EQ(GOEP_OK, BPP_RegisterPrinter(&printer, PrinterEvent));
        ASSERT_EQ(GOEP_OK, BPP_InitPrinterChannel(&printer, BPP_PRINTER_JOB));
        ASSERT_EQ(GOEP_OK, BPP_InitPrinterChannel(&printer, BPP_PRINTER_STATUS));
        ASSERT_EQ(GOEP_OK, BPP_RegisterSender(&sender, SenderEvent));
        ASSERT_EQ(GOEP_OK, BPP_InitSenderChannel(&sender, BPP_SENDER_JOB));
        ASSERT_EQ(GOEP_OK, BPP_InitSenderChannel(&sender, BPP_SENDER_STATUS));
        goep::SetServiceRoute([this](const uint8_t address[6], uint16_t serviceClass) -> std::unique_ptr<obex::Link> {
            GoepServerRecord* record = serviceClass == 0x1118   ? &printer.job.goep.server
                                       : serviceClass == 0x1123 ? &printer.status.goep.server
                                       : serviceClass == 0x1120 ? &sender.referencedObjects.goep.server
                                                                : nullptr;
            const bool toPrinter = std::memcmp(address, kPrinterAddress, 6) == 0;
            if (!record || (serviceClass != 0x1120 && !toPrinter))
                return nullptr;
            auto pair = obex::MakeInProcessPair();
            if (!goep::ServeLink(record, std::move(pair.second), serviceClass == 0x1120 ? kPrinterAddress : kSenderAddress))
                return nullptr;
            return std::move(pair.first);
        });
    }
    void TearDown() override
    {
        BPP_DeregisterSender(&sender);
        BPP_DeregisterPrinter(&printer);
        goep::SetServiceRoute(nullptr);
        self = nullptr;
    }

    static void PrinterEvent(BppCallbackParms* parms) { self->onPrinter(*parms); }
    static void SenderEvent(BppCallbackParms* parms) { self->onSender(*parms); }

    void record(const BppCallbackParms& p)
    {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back({p.channelId, p.event, p.status, p.data->operation});
        changed.notify_all();
    }

    void onPrinter(BppCallbackParms& p)
    {
        BppChannel* channel = p.channel;
        BppData& data = *p.data;
        if (printerHook && printerHook(p))
            return record(p);
        switch (p.event) {
        case BPP_EVENT_CONTINUE:
            if (requireAuth && channel->id == BPP_PRINTER_JOB && data.operation == BPP_OP_CONNECTION)
                EXPECT_EQ(GOEP_OK, BPP_ServerAuthenticate(channel));
            BPP_ServerContinue(channel);
            break;
        case BPP_EVENT_SERVER_DATA_IND:
            if (IsSoap(data.operation))
                soapRequests[channel->id & 1].append(reinterpret_cast<char*>(data.buffer), data.length);
            else
                printed.append(reinterpret_cast<char*>(data.buffer), data.length);
            break;
        case BPP_EVENT_REQUEST_IND:
            if (data.operation == BPP_OP_SIMPLE_PUSH || data.operation == BPP_OP_SEND_DOCUMENT) {
                printedOperation = data.operation;
                printedJob = data.jobId;
                printedName = Narrow(data.job->name);
                printedType = data.job->type;
                BPP_ServerAccept(channel, 0x22, &data);
            } else {
                answer(*channel, data.operation, data.jobId);
            }
            break;
        case BPP_EVENT_DATA_IND: fetched.append(reinterpret_cast<char*>(data.buffer), data.length); break;
        default: break;
        }
        record(p);
    }

    // The printer's SOAP answer: a small text naming the action; CreateJob also lists the job.
    void answer(BppChannel& channel, uint16_t operation, uint32_t jobId, uint16_t as = 0)
    {
        std::string& text = answers[channel.id & 1];
        text = "<answer action=\"" + std::to_string(operation) + "\" job=\"" + std::to_string(jobId) + "\"/>";
        BppData reply{};
        reply.operation = as ? as : operation;
        reply.buffer = reinterpret_cast<uint8_t*>(&text[0]);
        reply.total = uint32_t(text.size());
        if (reply.operation == BPP_OP_CREATE_JOB) {
            reply.job = &job;
            reply.jobId = 12;
        }
        EXPECT_EQ(GOEP_OK, BPP_SendResponse(&channel, &reply));
    }

    void onSender(BppCallbackParms& p)
    {
        BppData& data = *p.data;
        if (senderHook && senderHook(p))
            return record(p);
        switch (p.event) {
        case BPP_EVENT_DATA_REQ: {
            const size_t n = std::min<size_t>(data.length, document.size() - std::min(document.size(), size_t(data.offset)));
            std::memcpy(data.buffer, document.data() + data.offset, n);
            data.length = uint32_t(n);
            break;
        }
        case BPP_EVENT_DATA_IND: {
            std::vector<uint8_t>& buffer = responseBuffers[p.channelId & 1];
            if (data.offset + data.length < buffer.size())
                std::memcpy(buffer.data() + data.offset, data.buffer, data.length);
            BppData accept{};
            accept.buffer = buffer.data();
            accept.length = uint32_t(buffer.size());
            BPP_ClientAccept(p.channel, &accept);
            break;
        }
        case BPP_EVENT_RESPONSE_COMPLETE: {
            std::lock_guard<std::mutex> guard(lock);
            responses.emplace_back(reinterpret_cast<char*>(data.buffer));
            responseJobIds.push_back(data.jobId);
            break;
        }
        case BPP_EVENT_REQUEST_IND: {
            BppData reply{};
            reply.buffer = reinterpret_cast<uint8_t*>(&referencedObject[0]);
            reply.length = reply.total = uint32_t(referencedObject.size());
            EXPECT_EQ(GOEP_OK, BPP_SendReferencedObjectRsp(p.channel, &reply));
            break;
        }
        case BPP_EVENT_CONTINUE: BPP_ServerContinue(p.channel); break;
        default: break;
        }
        record(p);
    }

    bool waitFor(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), done);
    }
    bool sawEvent(uint8_t channel, uint8_t event, uint16_t operation = 0xFFFF, size_t from = 0)
    {
        for (size_t i = from; i < seen.size(); ++i)
            if (seen[i].channel == channel && seen[i].event == event &&
                (operation == 0xFFFF || seen[i].operation == operation))
                return true;
        return false;
    }
    const Seen* find(uint8_t channel, uint8_t event, size_t from = 0)
    {
        for (size_t i = from; i < seen.size(); ++i)
            if (seen[i].channel == channel && seen[i].event == event)
                return &seen[i];
        return nullptr;
    }
    // The event under way has been handled to its end: the library's lock is free again.
    void settle() { (void)BPP_IsSndGetEventActive(&sender); }
    size_t mark()
    {
        std::lock_guard<std::mutex> guard(lock);
        return seen.size();
    }

    ObexTransportAddress printerAddress()
    {
        ObexTransportAddress address{};
        address.kind = GOEP_TRANSPORT_BLUETOOTH;
        std::memcpy(address.address, kPrinterAddress, 6);
        return address;
    }

    void connect(uint16_t service, uint8_t channel)
    {
        ObexTransportAddress address = printerAddress();
        const size_t from = mark();
        ASSERT_EQ(GOEP_PENDING, BPP_Connect(&sender, &address, service));
        ASSERT_TRUE(waitFor([&] {
            return sawEvent(channel, BPP_EVENT_COMPLETE, BPP_OP_CONNECTION, from) ||
                   sawEvent(channel, BPP_EVENT_ABORTED, 0xFFFF, from);
        }));
    }
    void connectBoth()
    {
        connect(0x1118, BPP_SENDER_JOB);
        connect(0x1123, BPP_SENDER_STATUS);
        settle();
        ASSERT_EQ(sender.job.state, BPP_STATE_CONNECTED);
        ASSERT_EQ(sender.status.state, BPP_STATE_CONNECTED);
    }

    BppData pushRequest(BppJob& doc, const std::string& name, const char* type, const std::string& bytes)
    {
        SetWide(doc.name, name);
        std::strncpy(doc.type, type, sizeof doc.type - 1);
        document = bytes;
        BppData request{};
        request.total = uint32_t(bytes.size());
        return request;
    }

    // A small push after what a test did: it arrives whole.
    void pushAfter()
    {
        BppJob doc{};
        BppData request = pushRequest(doc, "after.txt", "text/plain", "after");
        const size_t from = mark();
        ASSERT_EQ(GOEP_PENDING, BPP_SimplePush(&sender, &request, &doc));
        ASSERT_TRUE(waitFor([&] { return sawEvent(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, 0xFFFF, from); }));
        EXPECT_EQ(printed, "after");
    }

    // Sends the SOAP request and waits for its end: the sender's events 4 or 6 on channel.
    uint16_t soap(uint16_t operation, const std::string& body, uint8_t channel)
    {
        requestBodies.push_back(body);
        BppData request{};
        request.operation = operation;
        request.buffer = reinterpret_cast<uint8_t*>(&requestBodies.back()[0]);
        request.total = uint32_t(body.size());
        const size_t from = mark();
        const uint16_t status = BPP_SendRequest(&sender, &request);
        if (status != GOEP_PENDING)
            return status;
        lastLengthBE.assign(request.lengthBE, request.lengthBE + 4);
        auto ended = [&] {
            return sawEvent(channel, BPP_EVENT_COMPLETE, 0xFFFF, from) || sawEvent(channel, BPP_EVENT_ABORTED, 0xFFFF, from);
        };
        EXPECT_TRUE(waitFor([&] {
            return ended() || (operation == BPP_OP_GET_EVENT && sawEvent(channel, BPP_EVENT_RESPONSE_COMPLETE, 0xFFFF, from));
        }));
        if (operation == BPP_OP_GET_EVENT)
            endGetEvent(from);
        return status;
    }

    // A GetEvent request of its own body.
    BppData getEventRequest()
    {
        requestBodies.push_back(kGetEvent);
        BppData request{};
        request.operation = BPP_OP_GET_EVENT;
        request.buffer = reinterpret_cast<uint8_t*>(&requestBodies.back()[0]);
        request.total = uint32_t(requestBodies.back().size());
        return request;
    }

    // A GetEvent's GET stays open for the printer's next event documents: the sender ends it.
    void endGetEvent(size_t from)
    {
        BPP_Abort(&sender, BPP_SENDER_STATUS);
        EXPECT_TRUE(waitFor([&] {
            return sawEvent(BPP_SENDER_STATUS, BPP_EVENT_COMPLETE, 0xFFFF, from) ||
                   sawEvent(BPP_SENDER_STATUS, BPP_EVENT_ABORTED, 0xFFFF, from);
        }));
    }

    static inline BppRoles* self = nullptr;
    BppSender sender{};
    BppPrinter printer{};
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Seen> seen;
    std::function<bool(BppCallbackParms&)> printerHook;
    std::function<bool(BppCallbackParms&)> senderHook;
    bool requireAuth = false;
    // printer side
    BppJob job{};
    std::string printed, printedName, printedType, fetched;
    uint16_t printedOperation = 0;
    uint32_t printedJob = 0;
    std::string soapRequests[2];
    std::string answers[2];
    // sender side
    std::string document;
    std::string referencedObject = "referenced bytes";
    std::vector<std::vector<uint8_t>> responseBuffers{std::vector<uint8_t>(70000), std::vector<uint8_t>(70000)};
    std::vector<std::string> responses;
    std::vector<uint32_t> responseJobIds;
    std::vector<std::string> requestBodies = std::vector<std::string>();
    std::vector<uint8_t> lastLengthBE;
};

const std::string kCreateJob = "CONTENT-LENGTH: 100\r\nSOAPACTION: \"urn:schemas-bluetooth-org:service:Printer:1#CreateJob\"\r\n\r\n<s:Envelope><s:Body><u:CreateJob/></s:Body></s:Envelope>";
std::string Action(const char* action) { return std::string("SOAPACTION: \"urn:x#") + action + "\"\r\n\r\n<u:x><JobId>12</JobId></u:x>"; }

TEST(BppRegistration, ResultsAsTheRecordsAllow)
{
    BPP_Init();
    static BppSender senderA{}, senderB{};
    static BppPrinter printerA{};
    auto callback = [](BppCallbackParms*) {};
    auto other = [](BppCallbackParms*) {};
    const struct {
        const char* name;
        std::function<uint16_t()> call;
        uint16_t want;
    } cases[] = {
        {"a null callback", [&] { return BPP_RegisterSender(&senderA, nullptr); }, 18},
        {"the first sender", [&] { return BPP_RegisterSender(&senderA, callback); }, 0},
        {"the same sender again", [&] { return BPP_RegisterSender(&senderA, callback); }, 5},
        {"a second sender", [&] { return BPP_RegisterSender(&senderB, callback); }, 12},
        {"another callback", [&] { return BPP_RegisterSender(&senderB, other); }, 12},
        {"the printer", [&] { return BPP_RegisterPrinter(&printerA, callback); }, 0},
        {"status channel before the job channel", [&] { return BPP_InitPrinterChannel(&printerA, 0x82); }, 1},
        {"an unknown printer channel", [&] { return BPP_InitPrinterChannel(&printerA, 0x83); }, 1},
        {"an unknown sender channel", [&] { return BPP_InitSenderChannel(&senderA, 3); }, 1},
        {"deregistering the sender", [&] { return BPP_DeregisterSender(&senderA); }, 0},
        {"deregistering a sender never registered", [&] { return BPP_DeregisterSender(&senderB); }, 1},
        {"deregistering the printer", [&] { return BPP_DeregisterPrinter(&printerA); }, 0},
        {"a sender after the first went", [&] { return BPP_RegisterSender(&senderB, other); }, 0},
        {"and away again", [&] { return BPP_DeregisterSender(&senderB); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.want);
    }
    EXPECT_STREQ(XAD_Decode(0x1F, "BtStatus"), "Unknown type: 0x1F");
    EXPECT_STREQ(XAD_Decode(0x12345, "BtStatus"), "Unknown type: 0x00012345");
}

TEST_F(BppRoles, SimplePushArrivesWhole)
{
    connectBoth();
    BppJob doc{};
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + (i >> 8));
    BppData request = pushRequest(doc, "report.txt", "text/plain", bytes);
    const size_t from = mark();
    ASSERT_EQ(GOEP_PENDING, BPP_SimplePush(&sender, &request, &doc));
    ASSERT_TRUE(waitFor([&] { return sawEvent(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, 0xFFFF, from); }));
    EXPECT_EQ(printed, bytes);
    EXPECT_EQ(printedName, "report.txt");
    EXPECT_EQ(printedType, "text/plain");
    EXPECT_EQ(printedOperation, BPP_OP_SIMPLE_PUSH);
    EXPECT_TRUE(sawEvent(BPP_PRINTER_JOB, BPP_EVENT_SERVER_COMPLETE, 0xFFFF, from));
    settle();
    EXPECT_EQ(sender.job.state, BPP_STATE_CONNECTED);
}

// The printer's application keeps fewer bytes of a chunk than it was given (its file not open,
// its disk full): the sender hears of a failed push, and the printer of an aborted one.
TEST_F(BppRoles, ChunkThePrinterDidNotKeepFailsThePush)
{
    connectBoth();
    struct Case {
        const char* what;
        size_t chunk; // the chunk (0 the first) of which the application keeps too little
        uint32_t kept;
    };
    const Case cases[] = {
        {"nothing of the first chunk", 0, 0},
        {"half of the second chunk", 1, 1000},
        {"all but one byte of the last chunk", 3, ~0u},
    };
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 13 + (i >> 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t chunks = 0;
        printerHook = [&](BppCallbackParms& p) {
            if (p.event != BPP_EVENT_SERVER_DATA_IND || IsSoap(p.data->operation) || chunks++ != c.chunk)
                return false;
            p.data->length = c.kept == ~0u ? p.data->length - 1 : c.kept;
            return true;
        };
        BppJob doc{};
        BppData request = pushRequest(doc, "report.txt", "text/plain", bytes);
        const size_t from = mark();
        ASSERT_EQ(GOEP_PENDING, BPP_SimplePush(&sender, &request, &doc));
        ASSERT_TRUE(waitFor([&] {
            return sawEvent(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, 0xFFFF, from) ||
                   sawEvent(BPP_SENDER_JOB, BPP_EVENT_ABORTED, 0xFFFF, from);
        }));
        settle();
        EXPECT_EQ(chunks, c.chunk + 1);
        EXPECT_FALSE(sawEvent(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, 0xFFFF, from));
        ASSERT_NE(find(BPP_SENDER_JOB, BPP_EVENT_ABORTED, from), nullptr);
        EXPECT_EQ(find(BPP_SENDER_JOB, BPP_EVENT_ABORTED, from)->status, 0x50);
        EXPECT_TRUE(sawEvent(BPP_PRINTER_JOB, BPP_EVENT_SERVER_ABORTED, 0xFFFF, from));
        EXPECT_FALSE(sawEvent(BPP_PRINTER_JOB, BPP_EVENT_SERVER_COMPLETE, 0xFFFF, from));
        EXPECT_EQ(sender.job.state, BPP_STATE_CONNECTED);
    }
    // the channel takes the next document whole
    printerHook = nullptr;
    printed.clear();
    pushAfter();
}

// The printer's application throws while it is asked to accept a document: that event's
// handling ends there, unanswered, so the document is refused; GoepPrint's thread (and the
// program) go on, and the next document arrives whole.
TEST_F(BppRoles, AnApplicationThatThrowsEndsOnlyThatEvent)
{
    connectBoth();
    bool thrown = false;
    printerHook = [&](BppCallbackParms& p) -> bool {
        if (p.event != BPP_EVENT_REQUEST_IND || thrown)
            return false;
        thrown = true;
        throw std::runtime_error("the application failed");
    };
    BppJob doc{};
    BppData request = pushRequest(doc, "report.txt", "text/plain", std::string(5000, 'r'));
    const size_t from = mark();
    ASSERT_EQ(GOEP_PENDING, BPP_SimplePush(&sender, &request, &doc));
    ASSERT_TRUE(waitFor([&] {
        return sawEvent(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, 0xFFFF, from) ||
               sawEvent(BPP_SENDER_JOB, BPP_EVENT_ABORTED, 0xFFFF, from);
    }));
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(sawEvent(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, 0xFFFF, from));
    printerHook = nullptr;
    printed.clear();
    pushAfter();
}

TEST_F(BppRoles, JobThenDocumentCarriesTheAnsweredJobId)
{
    connectBoth();
    BppJob doc{};
    BppData request = pushRequest(doc, "page.xhtml", "application/vnd.pwg-xhtml-print+xml", "<html>page</html>");
    EXPECT_EQ(GOEP_INVALID, BPP_SendDocument(&sender, &request, &doc)); // no job yet

    ASSERT_EQ(GOEP_PENDING, soap(BPP_OP_CREATE_JOB, kCreateJob, BPP_SENDER_JOB));
    EXPECT_EQ(soapRequests[1], kCreateJob); // the body as sent
    EXPECT_EQ(lastLengthBE, (std::vector<uint8_t>{0, 0, 0, uint8_t(kCreateJob.size())}));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0], "<answer action=\"4\" job=\"0\"/>");
    EXPECT_EQ(sender.job.state, BPP_STATE_JOB_CREATED);
    EXPECT_EQ(sender.job.data.jobId, 12u);

    const size_t from = mark();
    ASSERT_EQ(GOEP_PENDING, BPP_SendDocument(&sender, &request, &doc));
    EXPECT_EQ(doc.jobId, 12);
    ASSERT_TRUE(waitFor([&] { return sawEvent(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, 0xFFFF, from); }));
    EXPECT_EQ(printed, "<html>page</html>");
    EXPECT_EQ(printedOperation, BPP_OP_SEND_DOCUMENT);
    EXPECT_EQ(printedJob, 12u);
    EXPECT_EQ(printedName, "page.xhtml");
    settle();
    EXPECT_EQ(sender.job.state, BPP_STATE_CONNECTED);
}

TEST_F(BppRoles, SoapAnswersAndRefusals)
{
    connectBoth();
    // a CreateJob answered without a JobId is aborted and leaves the channel connected
    printerHook = [&](BppCallbackParms& p) {
        if (p.event != BPP_EVENT_REQUEST_IND || p.data->operation != BPP_OP_CREATE_JOB)
            return false;
        answer(*p.channel, BPP_OP_CREATE_JOB, 0, BPP_OP_GET_JOB_ATTRIBUTES);
        return true;
    };
    size_t from = mark();
    ASSERT_EQ(GOEP_PENDING, soap(BPP_OP_CREATE_JOB, kCreateJob, BPP_SENDER_JOB));
    EXPECT_TRUE(sawEvent(BPP_SENDER_JOB, BPP_EVENT_ABORTED, 0xFFFF, from));
    settle();
    EXPECT_EQ(sender.job.state, BPP_STATE_CONNECTED);
    printerHook = nullptr;

    const struct {
        const char* name;
        uint16_t operation;
        const char* action;
        uint8_t channel;
    } cases[] = {
        {"GetPrinterAttributes", BPP_OP_GET_PRINTER_ATTRIBUTES, "GetPrinterAttributes", BPP_SENDER_JOB},
        {"GetJobAttributes", BPP_OP_GET_JOB_ATTRIBUTES, "GetJobAttributes", BPP_SENDER_JOB},
        {"CancelJob", BPP_OP_CANCEL_JOB, "CancelJob", BPP_SENDER_JOB},
        {"GetMargins", BPP_OP_GET_MARGINS, "GetMargins", BPP_SENDER_JOB},
        {"GetEvent", BPP_OP_GET_EVENT, "GetEvent", BPP_SENDER_STATUS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        responses.clear();
        ASSERT_EQ(GOEP_PENDING, soap(c.operation, Action(c.action), c.channel));
        ASSERT_EQ(responses.size(), 1u);
        // the printer found the action and the JobId in the body
        EXPECT_EQ(responses[0], "<answer action=\"" + std::to_string(c.operation) + "\" job=\"12\"/>");
    }
    EXPECT_EQ(BPP_IsSndGetEventActive(&sender), 0);

    // an operation the sender does not send, and a body too long for the Body header
    BppData request{};
    request.operation = BPP_OP_CREATE_PRECISE_JOB;
    EXPECT_EQ(GOEP_INVALID, BPP_SendRequest(&sender, &request));
    std::string huge(65536, 'x');
    request.operation = BPP_OP_GET_PRINTER_ATTRIBUTES;
    request.buffer = reinterpret_cast<uint8_t*>(&huge[0]);
    request.total = uint32_t(huge.size());
    EXPECT_EQ(GOEP_INVALID, BPP_SendRequest(&sender, &request));
}

TEST_F(BppRoles, LongSoapBodyGoesInSeveralPackets)
{
    connectBoth();
    std::string body = Action("GetPrinterAttributes") + std::string(60000, ' ') + "<end/>";
    ASSERT_EQ(GOEP_PENDING, soap(BPP_OP_GET_PRINTER_ATTRIBUTES, body, BPP_SENDER_JOB));
    EXPECT_EQ(soapRequests[1], body);
    ASSERT_EQ(responses.size(), 1u);
}

TEST_F(BppRoles, RequestsMadeFromInsideCallbacks)
{
    connectBoth();
    // while a document is being sent GetJobAttributes goes to the status channel; a second
    // GetEvent while one runs is busy
    uint16_t attributes = 0, firstEvent = 0, secondEvent = 0;
    BppData attributesRequest{}, eventRequest{};
    const std::string attributesBody = Action("GetJobAttributes"), eventBody = kGetEvent;
    senderHook = [&](BppCallbackParms& p) {
        if (p.event != BPP_EVENT_DATA_REQ || attributes)
            return false;
        attributesRequest.operation = BPP_OP_GET_JOB_ATTRIBUTES;
        attributesRequest.buffer = (uint8_t*)attributesBody.data();
        attributesRequest.total = uint32_t(attributesBody.size());
        attributes = BPP_SendRequest(&sender, &attributesRequest);
        EXPECT_EQ(sender.status.request.object != nullptr, true);
        return false;
    };
    BppJob doc{};
    BppData request = pushRequest(doc, "a.txt", "text/plain", std::string(1000, 'a'));
    size_t from = mark();
    ASSERT_EQ(GOEP_PENDING, BPP_SimplePush(&sender, &request, &doc));
    ASSERT_TRUE(waitFor([&] {
        return sawEvent(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, 0xFFFF, from) &&
               sawEvent(BPP_SENDER_STATUS, BPP_EVENT_COMPLETE, 0xFFFF, from);
    }));
    EXPECT_EQ(attributes, GOEP_PENDING);
    EXPECT_TRUE(sawEvent(BPP_PRINTER_STATUS, BPP_EVENT_REQUEST_IND, BPP_OP_GET_JOB_ATTRIBUTES, from));

    senderHook = [&](BppCallbackParms& p) {
        if (p.event != BPP_EVENT_DATA_REQ || firstEvent)
            return false;
        eventRequest.operation = BPP_OP_GET_EVENT;
        eventRequest.buffer = (uint8_t*)eventBody.data();
        eventRequest.total = uint32_t(eventBody.size());
        firstEvent = BPP_SendRequest(&sender, &eventRequest);
        secondEvent = BPP_SendRequest(&sender, &eventRequest);
        return false;
    };
    from = mark();
    ASSERT_EQ(GOEP_PENDING, BPP_SimplePush(&sender, &request, &doc));
    ASSERT_TRUE(waitFor([&] {
        return sawEvent(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, 0xFFFF, from) &&
               sawEvent(BPP_SENDER_STATUS, BPP_EVENT_RESPONSE_COMPLETE, 0xFFFF, from);
    }));
    EXPECT_EQ(firstEvent, GOEP_PENDING);
    EXPECT_EQ(secondEvent, GOEP_BUSY);
    endGetEvent(from);
}

// The GetEvent's GET stays open after an event document: the printer's next answer goes on in
// it with a Length header, by which the sender tells the two documents apart.
TEST_F(BppRoles, GetEventAnsweredTwiceGoesOnInOneGet)
{
    connectBoth();
    const size_t from = mark();
    requestBodies.push_back(kGetEvent);
    BppData request{};
    request.operation = BPP_OP_GET_EVENT;
    request.buffer = reinterpret_cast<uint8_t*>(&requestBodies.back()[0]);
    request.total = uint32_t(kGetEvent.size());
    ASSERT_EQ(GOEP_PENDING, BPP_SendRequest(&sender, &request));
    ASSERT_TRUE(waitFor([&] { return responses.size() == 1; }));
    settle();
    EXPECT_EQ(BPP_IsSndGetEventActive(&sender), 1);
    EXPECT_EQ(BPP_IsPrnGetEventActive(&printer), 1);

    // from the application's thread, larger than a packet
    std::string second = "<event state=\"printing\">" + std::string(70000 - 100, 'e') + "</event>";
    BppData reply{};
    reply.operation = BPP_OP_GET_EVENT;
    reply.buffer = reinterpret_cast<uint8_t*>(&second[0]);
    reply.total = uint32_t(second.size());
    ASSERT_EQ(GOEP_OK, BPP_SendResponse(&printer.status, &reply));
    ASSERT_TRUE(waitFor([&] { return responses.size() == 2; }));
    EXPECT_EQ(responses[0], "<answer action=\"256\" job=\"12\"/>");
    EXPECT_EQ(responses[1], second);
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_FALSE(sawEvent(BPP_SENDER_STATUS, BPP_EVENT_COMPLETE, 0xFFFF, from));
        EXPECT_FALSE(sawEvent(BPP_PRINTER_STATUS, BPP_EVENT_SERVER_COMPLETE, 0xFFFF, from));
    }
    endGetEvent(from);
    settle();
    EXPECT_EQ(BPP_IsSndGetEventActive(&sender), 0);
    EXPECT_EQ(BPP_IsPrnGetEventActive(&printer), 0);
    EXPECT_EQ(printer.heldContinues, 0u);
}

// A CreateJob answered while the GetEvent's GET is open ends it with 0x25.
TEST_F(BppRoles, CreateJobInBetweenEndsGetEvent)
{
    connectBoth();
    const size_t from = mark();
    BppData request = getEventRequest();
    ASSERT_EQ(GOEP_PENDING, BPP_SendRequest(&sender, &request));
    ASSERT_TRUE(waitFor([&] { return responses.size() == 1; }));

    ASSERT_EQ(GOEP_PENDING, soap(BPP_OP_CREATE_JOB, kCreateJob, BPP_SENDER_JOB));
    ASSERT_TRUE(waitFor([&] { return sawEvent(BPP_SENDER_STATUS, BPP_EVENT_ABORTED, 0xFFFF, from); }));
    {
        std::lock_guard<std::mutex> guard(lock);
        const Seen* ended = find(BPP_SENDER_STATUS, BPP_EVENT_ABORTED, from);
        ASSERT_NE(ended, nullptr);
        EXPECT_EQ(ended->status, 0x25);
        EXPECT_FALSE(sawEvent(BPP_SENDER_JOB, BPP_EVENT_ABORTED, 0xFFFF, from));
    }
    settle();
    EXPECT_EQ(sender.job.state, BPP_STATE_JOB_CREATED);
    EXPECT_EQ(BPP_IsSndGetEventActive(&sender), 0);
    EXPECT_EQ(BPP_IsPrnGetEventActive(&printer), 0);
    EXPECT_EQ(printer.heldContinues, 0u);

    // the printer serves the next GetEvent, and a CancelJob ends that one the same way
    const size_t next = mark();
    BppData again = getEventRequest();
    ASSERT_EQ(GOEP_PENDING, BPP_SendRequest(&sender, &again));
    ASSERT_TRUE(waitFor([&] { return sawEvent(BPP_SENDER_STATUS, BPP_EVENT_RESPONSE_COMPLETE, 0xFFFF, next); }));
    EXPECT_EQ(responses.back(), "<answer action=\"" + std::to_string(BPP_OP_GET_EVENT) + "\" job=\"12\"/>");
    ASSERT_EQ(GOEP_PENDING, soap(BPP_OP_CANCEL_JOB, Action("CancelJob"), BPP_SENDER_JOB));
    ASSERT_TRUE(waitFor([&] { return sawEvent(BPP_SENDER_STATUS, BPP_EVENT_ABORTED, 0xFFFF, next); }));
    settle();
    EXPECT_EQ(BPP_IsPrnGetEventActive(&printer), 0);
}

TEST_F(BppRoles, FifthOperationFindsNoContext)
{
    connectBoth();
    ObexTransportAddress address{};
    address.kind = GOEP_TRANSPORT_BLUETOOTH;
    std::memcpy(address.address, kSenderAddress, 6);
    size_t from = mark();
    ASSERT_EQ(GOEP_PENDING, BPP_ReferencedObjectConnect(&printer, &address));
    ASSERT_TRUE(waitFor([&] { return sawEvent(BPP_PRINTER_REFERENCED_OBJECTS, BPP_EVENT_COMPLETE, BPP_OP_CONNECTION, from); }));

    // inside the printer's GetEvent indication two contexts are taken (the GET's on both
    // sides); a CreateJob and a referenced-object GET take the other two
    uint16_t createJob = 0, fetch = 0, push = 0;
    BppJob doc{};
    BppData pushData = pushRequest(doc, "b.txt", "text/plain", "bb");
    BppData createData{}, fetchData{};
    uint16_t name[8];
    SetWide(name, "ref.jpg");
    printerHook = [&](BppCallbackParms& p) {
        if (p.event != BPP_EVENT_REQUEST_IND || p.data->operation != BPP_OP_GET_EVENT || createJob)
            return false;
        createData.operation = BPP_OP_CREATE_JOB;
        createData.buffer = (uint8_t*)kCreateJob.data();
        createData.total = uint32_t(kCreateJob.size());
        createJob = BPP_SendRequest(&sender, &createData);
        fetchData.length = fetchData.total = uint32_t(referencedObject.size());
        fetch = BPP_GetReferencedObject(&printer, name, &fetchData);
        push = BPP_SimplePush(&sender, &pushData, &doc);
        answer(*p.channel, BPP_OP_GET_EVENT, 12);
        return true;
    };
    from = mark();
    ASSERT_EQ(GOEP_PENDING, soap(BPP_OP_GET_EVENT, kGetEvent, BPP_SENDER_STATUS));
    EXPECT_EQ(createJob, GOEP_PENDING);
    EXPECT_EQ(fetch, GOEP_PENDING);
    EXPECT_EQ(push, GOEP_INVALID);
    // the GetEvent's GET held its two contexts while it was open: the CreateJob and the fetch
    // found none at their servers (0x40)
    ASSERT_TRUE(waitFor([&] {
        return sawEvent(BPP_SENDER_JOB, BPP_EVENT_ABORTED, 0xFFFF, from) &&
               sawEvent(BPP_PRINTER_REFERENCED_OBJECTS, BPP_EVENT_ABORTED, 0xFFFF, from);
    }));
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(find(BPP_SENDER_JOB, BPP_EVENT_ABORTED, from)->status, 0x40);
        EXPECT_EQ(find(BPP_PRINTER_REFERENCED_OBJECTS, BPP_EVENT_ABORTED, from)->status, 0x40);
    }
    // with the GetEvent ended both go through
    from = mark();
    ASSERT_EQ(GOEP_PENDING, soap(BPP_OP_CREATE_JOB, kCreateJob, BPP_SENDER_JOB));
    ASSERT_EQ(GOEP_PENDING, BPP_GetReferencedObject(&printer, name, &fetchData));
    ASSERT_TRUE(waitFor([&] {
        return sawEvent(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, 0xFFFF, from) &&
               sawEvent(BPP_PRINTER_REFERENCED_OBJECTS, BPP_EVENT_COMPLETE, 0xFFFF, from);
    }));
    EXPECT_EQ(fetched, referencedObject);
}

TEST_F(BppRoles, ChallengedConnect)
{
    requireAuth = true;
    BppAuthInfo printerAuth{reinterpret_cast<const uint8_t*>("secret"), 6, nullptr, 0, reinterpret_cast<const uint8_t*>("printer"), 7};
    ASSERT_EQ(GOEP_OK, BPP_ServerSetAuthInfo(&printer.job, &printerAuth));
    const struct {
        const char* name;
        const char* password; // null: no authentication info
        bool connects;
    } cases[] = {
        {"without authentication info", nullptr, false},
        {"with the wrong password", "wrong", false},
        {"with the password", "secret", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.password) {
            BppAuthInfo info{reinterpret_cast<const uint8_t*>(c.password), uint8_t(std::strlen(c.password)), nullptr, 0, nullptr, 0};
            ASSERT_EQ(GOEP_OK, BPP_ClientSetAuthInfo(&sender, &info));
            sender.job.flags &= uint8_t(~BPP_FLAG_ANSWERED_ONCE);
        }
        const size_t from = mark();
        connect(0x1118, BPP_SENDER_JOB);
        settle();
        std::unique_lock<std::mutex> guard(lock);
        if (c.connects) {
            EXPECT_TRUE(sawEvent(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, BPP_OP_CONNECTION, from));
            EXPECT_EQ(sender.job.state, BPP_STATE_CONNECTED);
        } else {
            const Seen* aborted = find(BPP_SENDER_JOB, BPP_EVENT_ABORTED, from);
            ASSERT_NE(aborted, nullptr);
            EXPECT_EQ(aborted->status, 0x41);
            // nothing of the unverified peer completed on the printer
            for (size_t i = from; i < seen.size(); ++i)
                EXPECT_FALSE(seen[i].channel == BPP_PRINTER_JOB && seen[i].event == BPP_EVENT_SERVER_COMPLETE &&
                             seen[i].status == 0);
            guard.unlock();
            // the application ends the transport after a failed connect
            const size_t before = mark();
            BPP_Disconnect(&sender, 0x1118);
            ASSERT_TRUE(waitFor([&] { return sawEvent(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, BPP_OP_CONNECTION, before); }));
        }
    }
    BppAuthInfo tooLong{reinterpret_cast<const uint8_t*>("01234567890123456789"), 20, nullptr, 0, nullptr, 0};
    EXPECT_EQ(GOEP_INVALID, BPP_ClientSetAuthInfo(&sender, &tooLong));
    EXPECT_EQ(GOEP_INVALID, BPP_ServerSetAuthInfo(&printer.job, &tooLong));
}

TEST_F(BppRoles, PrinterRefusesReferencesAndUnknownJobs)
{
    connectBoth();
    BppJob doc{};
    BppData request = pushRequest(doc, "refs", "text/x-ref-simple", "http://example/a.jpg");
    size_t from = mark();
    ASSERT_EQ(GOEP_PENDING, BPP_SimplePush(&sender, &request, &doc));
    ASSERT_TRUE(waitFor([&] { return sawEvent(BPP_SENDER_JOB, BPP_EVENT_ABORTED, 0xFFFF, from); }));
    EXPECT_EQ(find(BPP_SENDER_JOB, BPP_EVENT_ABORTED, from)->status, 0x51);
    EXPECT_TRUE(printed.empty());

    // the job the answer named is not the one listed: the document's JobId matches no job
    printerHook = [&](BppCallbackParms& p) {
        if (p.event != BPP_EVENT_REQUEST_IND || p.data->operation != BPP_OP_CREATE_JOB)
            return false;
        answer(*p.channel, BPP_OP_CREATE_JOB, 0);
        job.jobId = 99;
        return true;
    };
    ASSERT_EQ(GOEP_PENDING, soap(BPP_OP_CREATE_JOB, kCreateJob, BPP_SENDER_JOB));
    request = pushRequest(doc, "page.txt", "text/plain", "page");
    from = mark();
    ASSERT_EQ(GOEP_PENDING, BPP_SendDocument(&sender, &request, &doc));
    ASSERT_TRUE(waitFor([&] { return sawEvent(BPP_SENDER_JOB, BPP_EVENT_ABORTED, 0xFFFF, from); }));
    EXPECT_EQ(find(BPP_SENDER_JOB, BPP_EVENT_ABORTED, from)->status, 0x53);
}

TEST_F(BppRoles, RefusalsNeverDrainThePool)
{
    connectBoth();
    printerHook = [&](BppCallbackParms& p) {
        if (p.event != BPP_EVENT_REQUEST_IND || !IsSoap(p.data->operation))
            return false;
        BPP_Abort(&printer, p.channelId); // ends the request with 0x25
        return true;
    };
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const size_t from = mark();
        ASSERT_EQ(GOEP_PENDING, soap(BPP_OP_GET_PRINTER_ATTRIBUTES, Action("GetPrinterAttributes"), BPP_SENDER_JOB));
        ASSERT_NE(find(BPP_SENDER_JOB, BPP_EVENT_ABORTED, from), nullptr);
        EXPECT_EQ(find(BPP_SENDER_JOB, BPP_EVENT_ABORTED, from)->status, 0x25);
    }
    pushAfter();
}

TEST_F(BppRoles, PushAndAbortFromTwoThreads)
{
    connectBoth();
    BppJob doc{};
    BppData request = pushRequest(doc, "race.bin", "application/octet-stream", std::string(3000, 'r'));
    std::thread aborter([&] {
        for (int i = 0; i < 500; ++i)
            BPP_Abort(&sender, BPP_SENDER_JOB);
    });
    for (int i = 0; i < 500; ++i) {
        BppData copy = request;
        (void)BPP_SimplePush(&sender, &copy, &doc);
    }
    aborter.join();
    // once the last push or abort has ended, the channel is connected again
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(sender.job.state == BPP_STATE_CONNECTED && !sender.job.request.object) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        settle();
    }
    ASSERT_EQ(sender.job.state, BPP_STATE_CONNECTED);
    printed.clear();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const size_t from = mark();
        BppData copy = request;
        const uint16_t status = BPP_SimplePush(&sender, &copy, &doc);
        if (status == GOEP_BUSY) {
            waitFor([&] { return sawEvent(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, 0xFFFF, from) ||
                                 sawEvent(BPP_SENDER_JOB, BPP_EVENT_ABORTED, 0xFFFF, from); });
            continue;
        }
        ASSERT_EQ(status, GOEP_PENDING);
        ASSERT_TRUE(waitFor([&] { return sawEvent(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, 0xFFFF, from); }));
        break;
    }
    EXPECT_EQ(printed, document);
}

} // namespace
