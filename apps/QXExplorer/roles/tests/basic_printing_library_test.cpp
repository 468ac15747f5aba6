// The printing front end over the real BppApi code and the GOEP stand-in, in one process: the
// library's one printer and one sender are the front end's own, and the test plays the peer of
// each through the same records (a remote printer fetching the sender's referenced objects, a
// remote sender pushing to the printer while it asks on the status channel).

#include "front_end_fixture.h"

#include "roles/basic_printing_profile.h"

#include "byte_layout.h"
#include "goep_standin.h"
#include "obex/obex_link.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

namespace rolestest {
namespace {
namespace fs = std::filesystem;

using qxroles::CQXBasicPrintingProfile;

// the remote printer and the remote sender, as the links name them
const _BD_ADDR kPrinter{{0x21, 0x43, 0x65, 0x87, 0x09, 0x00}};
const _BD_ADDR kSender{{0x22, 0x43, 0x65, 0x87, 0x09, 0x00}};

// An event that passed: its channel, its code and the data's operation.
struct Seen {
    uint8_t channel;
    uint8_t event;
    uint16_t operation;
};

// The printer's end of a link that, once told, keeps what arrives until it is let go: the
// sender's next packet waits there while every thread runs on.
class HeldLink : public obex::Link {
public:
    HeldLink(std::unique_ptr<obex::Link> inner, std::function<void()> held)
        : inner_(std::move(inner)), held_(std::move(held))
    {
    }
    void setSinks(DataSink data, ClosedSink closed) override
    {
        data_ = std::move(data);
        inner_->setSinks(
            [this](const uint8_t* bytes, size_t size) {
                bool keep = false;
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    keep = holding_;
                    if (keep) {
                        kept_.insert(kept_.end(), bytes, bytes + size);
                        kept = true;
                    }
                }
                if (keep)
                    held_();
                else
                    data_(bytes, size);
            },
            std::move(closed));
    }
    bool send(const obex::Bytes& bytes) override { return inner_->send(bytes); }
    void close() override { inner_->close(); }
    void stop() override { inner_->stop(); }

    void Hold()
    {
        std::lock_guard<std::mutex> guard(lock_);
        holding_ = true;
    }
    // Lets the held bytes go without passing them on: the sender's packet is lost.
    void Drop()
    {
        std::lock_guard<std::mutex> guard(lock_);
        holding_ = false;
        kept_.clear();
    }
    // Bytes as if the peer had sent them.
    void Inject(const std::vector<uint8_t>& bytes) { data_(bytes.data(), bytes.size()); }
    void Release()
    {
        std::vector<uint8_t> bytes;
        {
            std::lock_guard<std::mutex> guard(lock_);
            holding_ = false;
            bytes.swap(kept_);
        }
        if (!bytes.empty())
            data_(bytes.data(), bytes.size());
    }
    std::atomic<bool> kept{false}; // something arrived while held

private:
    std::unique_ptr<obex::Link> inner_;
    std::function<void()> held_;
    DataSink data_;
    std::mutex lock_;
    bool holding_ = false;
    std::vector<uint8_t> kept_;
};

class PrintingLibraryTest;
PrintingLibraryTest* current = nullptr;

class PrintingLibraryTest : public FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        current = this;
        BPP_Init();
        qxroles::SetPrintingLibrary(&kTable);
        profile = std::make_unique<CQXBasicPrintingProfile>();
        profile->Initialize();
        ASSERT_NE(sender, nullptr);
        goep::SetServiceRoute([this](const uint8_t address[6], uint16_t serviceClass) -> std::unique_ptr<obex::Link> {
            BppPrinter& printer = profile->Printer();
            GoepServerRecord* record = serviceClass == 0x1118   ? &printer.job.goep.server
                                       : serviceClass == 0x1123 ? &printer.status.goep.server
                                       : serviceClass == 0x1120 ? &sender->referencedObjects.goep.server
                                                                : nullptr;
            const bool toPrinter = std::memcmp(address, kPrinter.addr, 6) == 0;
            if (!record || (serviceClass != 0x1120) != toPrinter)
                return nullptr;
            auto pair = obex::MakeInProcessPair();
            std::unique_ptr<obex::Link> served = std::move(pair.second);
            if (serviceClass == 0x1118) {
                auto held = std::make_unique<HeldLink>(std::move(served), [this] {
                    std::lock_guard<std::mutex> guard(lock);
                    changed.notify_all();
                });
                jobLink = held.get();
                served = std::move(held);
            }
            if (!goep::ServeLink(record, std::move(served), toPrinter ? kSender.addr : kPrinter.addr))
                return nullptr;
            return std::move(pair.first);
        });
    }
    void TearDown() override
    {
        profile.reset(); // deregisters both roles
        goep::SetServiceRoute(nullptr);
        qxroles::SetPrintingLibrary(nullptr);
        current = nullptr;
        FrontEndTest::TearDown();
    }

    // The library's callbacks reach the front end through these, which record what passed and
    // may keep an event from it (the test's own peer role).
    static void PrinterEvent(BppCallbackParms* parms)
    {
        if (!current->printerHook || !current->printerHook(*parms))
            CQXBasicPrintingProfile::PrinterCallback(parms);
        current->Record(*parms);
    }
    static void SenderEvent(BppCallbackParms* parms)
    {
        if (!current->senderHook || !current->senderHook(*parms))
            CQXBasicPrintingProfile::SenderCallback(parms);
        current->Record(*parms);
    }
    void Record(const BppCallbackParms& p)
    {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back({p.channelId, p.event, p.data ? p.data->operation : uint16_t(0)});
        changed.notify_all();
    }
    bool WaitFor(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), done);
    }
    size_t Mark()
    {
        std::lock_guard<std::mutex> guard(lock);
        return seen.size();
    }
    // Under the lock.
    bool Saw(uint8_t channel, uint8_t event, size_t from, uint16_t operation = 0xFFFF) const
    {
        for (size_t i = from; i < seen.size(); ++i)
            if (seen[i].channel == channel && seen[i].event == event &&
                (operation == 0xFFFF || seen[i].operation == operation))
                return true;
        return false;
    }
    ObexTransportAddress Address(const uint8_t bytes[6])
    {
        ObexTransportAddress address{};
        address.kind = GOEP_TRANSPORT_BLUETOOTH;
        std::memcpy(address.address, bytes, 6);
        return address;
    }
    // The remote printer's referenced-object channel to the PC, connected: what it fetches
    // gathers in `fetched`.
    void ConnectReferencedObjects()
    {
        printerHook = [this](BppCallbackParms& p) {
            if (p.channelId != BPP_PRINTER_REFERENCED_OBJECTS || p.event != BPP_EVENT_DATA_IND)
                return false;
            std::lock_guard<std::mutex> guard(lock);
            fetched.append(reinterpret_cast<const char*>(p.data->buffer), p.data->length);
            return true;
        };
        ObexTransportAddress address = Address(kSender.addr);
        const size_t from = Mark();
        ASSERT_EQ(GOEP_PENDING, BPP_ReferencedObjectConnect(&profile->Printer(), &address));
        ASSERT_TRUE(WaitFor([&] { return Saw(BPP_PRINTER_REFERENCED_OBJECTS, BPP_EVENT_COMPLETE, from, BPP_OP_CONNECTION); }));
    }
    // The printer's GET of `name` (`request`: offset, count, size), `fetched` emptied first:
    // whether it completed (false: aborted).
    bool Fetch(const uint16_t* name, BppData request)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            fetched.clear();
        }
        const size_t from = Mark();
        EXPECT_EQ(GOEP_PENDING, BPP_GetReferencedObject(&profile->Printer(), name, &request));
        EXPECT_TRUE(WaitFor([&] {
            return Saw(BPP_PRINTER_REFERENCED_OBJECTS, BPP_EVENT_COMPLETE, from) ||
                   Saw(BPP_PRINTER_REFERENCED_OBJECTS, BPP_EVENT_ABORTED, from);
        }));
        std::lock_guard<std::mutex> guard(lock);
        return Saw(BPP_PRINTER_REFERENCED_OBJECTS, BPP_EVENT_COMPLETE, from);
    }

    // The remote sender's answer to a data request: the document's piece at the library's offset.
    static void ServePiece(BppData& data, const std::string& document)
    {
        const size_t at = std::min(document.size(), size_t(data.offset));
        const size_t n = std::min<size_t>(data.length, document.size() - at);
        std::memcpy(data.buffer, document.data() + at, n);
        data.length = uint32_t(n);
    }

    static const qxroles::PrintingLibrary kTable;
    std::unique_ptr<CQXBasicPrintingProfile> profile;
    BppSender* sender = nullptr;
    HeldLink* jobLink = nullptr; // the printer's end of the latest job channel
    std::function<bool(BppCallbackParms&)> printerHook, senderHook;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Seen> seen;
    std::string fetched; // under the lock
};

const qxroles::PrintingLibrary PrintingLibraryTest::kTable = {
    BPP_ServerAccept,
    BPP_ServerContinue,
    BPP_Abort,
    BPP_Connect,
    BPP_Disconnect,
    [](BppSender* record, bpp_sender_callback) -> BppStatus {
        current->sender = record;
        return BPP_RegisterSender(record, &PrintingLibraryTest::SenderEvent);
    },
    BPP_DeregisterSender,
    BPP_InitSenderChannel,
    BPP_SimplePush,
    BPP_SendReferencedObjectRsp,
    BPP_ClientSetAuthInfo,
    [](BppPrinter* record, bpp_printer_callback) -> BppStatus {
        return BPP_RegisterPrinter(record, &PrintingLibraryTest::PrinterEvent);
    },
    BPP_DeregisterPrinter,
    BPP_InitPrinterChannel,
    BPP_SendResponse,
};

// A printer fetches an image its document references from the PC as sender: the front end
// answers with no buffer of its own, and the library asks it for each piece at the object's
// offsets, so the bytes are the file's from the Offset the printer asked for.
TEST_F(PrintingLibraryTest, AReferencedObjectIsTheFileFromTheOffsetAsked)
{
    std::string image(3000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char('a' + i * 7 % 26);
    Write("program/Bpp_App/images/photo.jpg", image);
    ASSERT_NO_FATAL_FAILURE(ConnectReferencedObjects());
    const uint16_t name[] = {'p', 'h', 'o', 't', 'o', '.', 'j', 'p', 'g', 0};
    const struct { uint32_t offset, count; } kCases[] = {{0, 0}, {0, 100}, {1234, 0}, {2987, 50}, {17, 1500}};
    for (const auto& c : kCases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " count " + std::to_string(c.count));
        BppData request{};
        request.offset = c.offset;
        request.length = c.count;
        request.total = uint32_t(image.size());
        ASSERT_TRUE(Fetch(name, request));
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(fetched, image.substr(c.offset, c.count ? c.count : std::string::npos));
    }
}

// A sender asks on the status channel while its document arrives on the job channel: those
// requests end on the status channel, and the document stays open until its own channel ends
// it, whole, and is printed once.
TEST_F(PrintingLibraryTest, StatusRequestsDuringADocumentLeaveItWhole)
{
    std::string document(150000, '\0');
    for (size_t i = 0; i < document.size(); ++i)
        document[i] = char('A' + (i * 13 + (i >> 9)) % 26);
    std::vector<uint8_t> response(70000);
    // the test is the remote sender, through the library's one sender record
    senderHook = [&](BppCallbackParms& p) {
        BppData& data = *p.data;
        if (p.event == BPP_EVENT_DATA_REQ) {
            const size_t at = std::min(document.size(), size_t(data.offset));
            const size_t n = std::min<size_t>(data.length, document.size() - at);
            std::memcpy(data.buffer, document.data() + at, n);
            data.length = uint32_t(n);
        } else if (p.event == BPP_EVENT_DATA_IND) {
            BppData accept{};
            accept.buffer = response.data();
            accept.length = uint32_t(response.size());
            BPP_ClientAccept(p.channel, &accept);
        }
        return true;
    };
    // once the document's first bytes are written, its next packet waits at the printer's end
    // of the job channel until the status requests are done
    bool holding = false;
    printerHook = [&](BppCallbackParms& p) {
        if (p.channelId == BPP_PRINTER_JOB && p.event == BPP_EVENT_SERVER_DATA_IND &&
            p.data->operation == BPP_OP_SIMPLE_PUSH && jobLink && !holding) {
            holding = true;
            jobLink->Hold();
        }
        return false;
    };
    ASSERT_EQ(GOEP_OK, BPP_InitSenderChannel(sender, BPP_SENDER_STATUS));
    ObexTransportAddress address = Address(kPrinter.addr);
    for (const auto& service : {std::make_pair(0x1118, BPP_SENDER_JOB), std::make_pair(0x1123, BPP_SENDER_STATUS)}) {
        const size_t from = Mark();
        ASSERT_EQ(GOEP_PENDING, BPP_Connect(sender, &address, uint16_t(service.first)));
        ASSERT_TRUE(WaitFor([&] { return Saw(uint8_t(service.second), BPP_EVENT_COMPLETE, from, BPP_OP_CONNECTION); }));
    }

    BppJob doc{};
    const char name[] = "report.txt";
    for (size_t i = 0; name[i]; ++i)
        doc.name[i] = uint16_t(name[i]);
    std::strcpy(doc.type, "text/plain");
    BppData push{};
    push.total = uint32_t(document.size());
    const size_t pushed = Mark();
    ASSERT_EQ(GOEP_PENDING, BPP_SimplePush(sender, &push, &doc));
    ASSERT_TRUE(WaitFor([&] { return jobLink->kept.load(); }));

    const struct { uint16_t operation; const char* action; } kRequests[] = {
        {BPP_OP_GET_JOB_ATTRIBUTES, "GetJobAttributes"},
        {BPP_OP_GET_PRINTER_ATTRIBUTES, "GetPrinterAttributes"},
        {BPP_OP_CANCEL_JOB, "CancelJob"},
    };
    for (const auto& r : kRequests) {
        SCOPED_TRACE(r.action);
        std::string body = std::string("SOAPACTION: \"urn:schemas-bluetooth-org:service:Printer:1#") + r.action +
                           "\"\r\n\r\n<u:x><JobId>7</JobId></u:x>";
        BppData request{};
        request.operation = r.operation;
        request.buffer = reinterpret_cast<uint8_t*>(&body[0]);
        request.total = uint32_t(body.size());
        const size_t from = Mark();
        ASSERT_EQ(GOEP_PENDING, BPP_SendRequest(sender, &request));
        ASSERT_TRUE(WaitFor([&] {
            return Saw(BPP_SENDER_STATUS, BPP_EVENT_COMPLETE, from) || Saw(BPP_SENDER_STATUS, BPP_EVENT_ABORTED, from);
        }));
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_TRUE(Saw(BPP_PRINTER_STATUS, BPP_EVENT_SERVER_COMPLETE, from, r.operation));
        EXPECT_FALSE(Saw(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, pushed));
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_TRUE(host.printed.empty()); // nothing printed while the document arrives
    }

    jobLink->Release();
    ASSERT_TRUE(WaitFor([&] {
        return (Saw(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, pushed) || Saw(BPP_SENDER_JOB, BPP_EVENT_ABORTED, pushed)) &&
               (Saw(BPP_PRINTER_JOB, BPP_EVENT_SERVER_COMPLETE, pushed, BPP_OP_SIMPLE_PUSH) ||
                Saw(BPP_PRINTER_JOB, BPP_EVENT_SERVER_ABORTED, pushed));
    }));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(Saw(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, pushed));
    EXPECT_FALSE(Saw(BPP_SENDER_JOB, BPP_EVENT_ABORTED, pushed));
    ASSERT_EQ(host.printed.size(), 1u);
    EXPECT_EQ(host.printed[0], host.temp / "report.txt");
    EXPECT_TRUE(Read(host.printed[0]) == document);
}

// A printer names the referenced object with a lone surrogate: the front end logs and answers it
// (nothing by that name), GoepPrint's thread and the program go on, and the next object comes.
TEST_F(PrintingLibraryTest, AReferencedObjectNamedWithALoneSurrogateIsAnsweredAndTheNextComes)
{
    Write("program/Bpp_App/images/photo.jpg", std::string(500, 'p'));
    ASSERT_NO_FATAL_FAILURE(ConnectReferencedObjects());
    const uint16_t broken[] = {'p', 0xD800, 'o', '.', 'j', 'p', 'g', 0};
    const uint16_t photo[] = {'p', 'h', 'o', 't', 'o', '.', 'j', 'p', 'g', 0};
    Fetch(broken, BppData{});
    ASSERT_TRUE(Fetch(photo, BppData{}));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(fetched, std::string(500, 'p'));
}

// The library refuses a document part-way (an Application Parameters header longer than its
// buffer arrives after the first bytes were written): the front end hears of the end, closes
// the cut document unprinted, and the next document is taken and printed whole.
TEST_F(PrintingLibraryTest, ADocumentRefusedPartWayEndsForTheFrontEndAndTheNextIsPrintedWhole)
{
    std::string first(150000, '1'), second(90000, '\0');
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = char('a' + (i * 11 + (i >> 8)) % 26);
    const std::string* pushing = &first;
    senderHook = [&](BppCallbackParms& p) {
        if (p.event == BPP_EVENT_DATA_REQ)
            ServePiece(*p.data, *pushing);
        return true;
    };
    // the first document's second packet waits at the printer's end of the job channel
    bool holding = false;
    printerHook = [&](BppCallbackParms& p) {
        if (p.channelId == BPP_PRINTER_JOB && p.event == BPP_EVENT_SERVER_DATA_IND && jobLink && !holding) {
            holding = true;
            jobLink->Hold();
        }
        return false;
    };
    ObexTransportAddress address = Address(kPrinter.addr);
    size_t from = Mark();
    ASSERT_EQ(GOEP_PENDING, BPP_Connect(sender, &address, 0x1118));
    ASSERT_TRUE(WaitFor([&] { return Saw(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, from, BPP_OP_CONNECTION); }));

    auto push = [&](const char* title, const std::string& document, BppJob& job) {
        for (size_t i = 0; title[i]; ++i)
            job.name[i] = uint16_t(title[i]);
        std::strcpy(job.type, "text/plain");
        BppData data{};
        data.total = uint32_t(document.size());
        return BPP_SimplePush(sender, &data, &job);
    };
    BppJob firstJob{};
    from = Mark();
    ASSERT_EQ(GOEP_PENDING, push("first.txt", first, firstJob));
    ASSERT_TRUE(WaitFor([&] { return jobLink->kept.load(); }));
    // in its place a packet of the same PUT whose Application Parameters pass the 255 bytes
    std::vector<uint8_t> packet = {0x02, 0x00, 0x00, 0x4C, 0x00, 0x00};
    packet.insert(packet.end(), 300, 0x03);
    bytes::WriteBE16(&packet[1], uint16_t(packet.size()));
    bytes::WriteBE16(&packet[4], uint16_t(packet.size() - 3));
    jobLink->Drop();
    jobLink->Inject(packet);
    ASSERT_TRUE(WaitFor([&] {
        return (Saw(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, from, BPP_OP_SIMPLE_PUSH) ||
                Saw(BPP_SENDER_JOB, BPP_EVENT_ABORTED, from)) &&
               Saw(BPP_PRINTER_JOB, BPP_EVENT_SERVER_ABORTED, from);
    }));

    pushing = &second;
    BppJob secondJob{};
    from = Mark();
    ASSERT_EQ(GOEP_PENDING, push("second.txt", second, secondJob));
    ASSERT_TRUE(WaitFor([&] {
        return Saw(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, from, BPP_OP_SIMPLE_PUSH) ||
               Saw(BPP_SENDER_JOB, BPP_EVENT_ABORTED, from);
    }));
    ASSERT_TRUE(WaitFor([&] { return Saw(BPP_PRINTER_JOB, BPP_EVENT_SERVER_COMPLETE, from, BPP_OP_SIMPLE_PUSH); }));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_FALSE(Saw(BPP_SENDER_JOB, BPP_EVENT_ABORTED, from));
    ASSERT_EQ(host.printed.size(), 1u);
    EXPECT_EQ(host.printed[0], host.temp / "second.txt");
    EXPECT_TRUE(Read(host.printed[0]) == second);
}

// A document is closed and handed to the printer before the sender hears its answer: one the
// printer could not take is answered 0x50, never success, and the next is printed.
TEST_F(PrintingLibraryTest, ADocumentThePrinterRefusesIsAnsweredAsAFailure)
{
    const std::string* pushing = nullptr;
    uint16_t endStatus = 0;
    senderHook = [&](BppCallbackParms& p) {
        if (p.event == BPP_EVENT_DATA_REQ)
            ServePiece(*p.data, *pushing);
        else if (p.event == BPP_EVENT_ABORTED)
            endStatus = p.status;
        return true;
    };
    ObexTransportAddress address = Address(kPrinter.addr);
    size_t from = Mark();
    ASSERT_EQ(GOEP_PENDING, BPP_Connect(sender, &address, 0x1118));
    ASSERT_TRUE(WaitFor([&] { return Saw(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, from, BPP_OP_CONNECTION); }));
    const std::string refused(90000, 'r'), taken = "taken";
    for (const std::string* document : {&refused, &taken}) {
        SCOPED_TRACE(*document == taken ? "printed" : "refused");
        host.printRefused = document == &refused;
        pushing = document;
        BppJob job{};
        job.name[0] = 'd';
        std::strcpy(job.type, "text/plain");
        BppData data{};
        data.total = uint32_t(document->size());
        from = Mark();
        ASSERT_EQ(GOEP_PENDING, BPP_SimplePush(sender, &data, &job));
        ASSERT_TRUE(WaitFor([&] {
            return (Saw(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, from, BPP_OP_SIMPLE_PUSH) ||
                    Saw(BPP_SENDER_JOB, BPP_EVENT_ABORTED, from)) &&
                   (Saw(BPP_PRINTER_JOB, BPP_EVENT_SERVER_COMPLETE, from, BPP_OP_SIMPLE_PUSH) ||
                    Saw(BPP_PRINTER_JOB, BPP_EVENT_SERVER_ABORTED, from));
        }));
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(Saw(BPP_SENDER_JOB, BPP_EVENT_COMPLETE, from), !host.printRefused);
        if (host.printRefused)
            EXPECT_EQ(endStatus, 0x50);
        ASSERT_FALSE(host.printed.empty());
        EXPECT_TRUE(Read(host.printed.back()) == *document);
    }
    EXPECT_EQ(host.printed.size(), 2u);
}

} // namespace
} // namespace rolestest
