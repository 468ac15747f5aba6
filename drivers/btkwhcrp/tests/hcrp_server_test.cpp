#include "hcrp_fixture.h"

#include "byte_layout.h"

namespace hcrp_test {
namespace {

using stackbus::kPending;
using stackbus::kSuccess;

// Gives the input the data path request takes: UTF-16 with the low byte first, ended by a zero
// unit. An empty text therefore still gives two bytes, which is a different case from an empty
// buffer.
Bytes Wide(const std::u16string& text)
{
    Bytes out;
    for (char16_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

const std::u16string kPath = u"\\??\\C:\\Users\\ann\\AppData\\Roaming\\vltr_hcrp.tmp";

class Server : public HcrpDevice {
protected:
    // The assertion ends only this helper when Start fails; the calling test runs on.
    void StartServer()
    {
        Configure(stackbus::ProfHcrpServer);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
    }
    // The status is read after Drain, so work the request left queued has run, and before io is
    // moved into kept.
    NTSTATUS Enable(const Bytes& id)
    {
        auto io = Ioctl(hcrp::IOCTL_HCRP_SERVER_EN, id, 0);
        Drain();
        NTSTATUS s = io->status();
        kept.push_back(std::move(io));
        return s;
    }
    NTSTATUS Control(uint32_t code, const Bytes& input)
    {
        auto io = Ioctl(code, input, 0);
        Drain();
        NTSTATUS s = io->status();
        kept.push_back(std::move(io));
        return s;
    }
    // Accept is made to answer pending, so the connection is not complete after event 1; event 3
    // completes it. The tests then expect link state 2.
    void ClientConnects()
    {
        int request = 0;
        bus->Answer("HcrpServer.Accept", kPending);
        bus->ServerEvent(1, &request);
        bus->ServerEvent(3);
    }
    std::vector<busstandin::Call> Answers() { return bus->CallsOf("HcrpServer.Answer"); }
};

TEST_F(Server, EnableBuildsTheSdpElementAndTheAnswerRecord)
{
    StartServer();
    // 254 is chosen so that the lengths differ visibly: the text is 0x00FE bytes long, and with a
    // two-byte length field in front it is 0x0100.
    const Bytes id(254, 'i');
    EXPECT_EQ(Enable(id), STATUS_SUCCESS);
    auto reg = bus->CallsOf("HcrpServer.Register");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].args, (std::vector<int64_t>{0x1126, 3}));
    // 259 is one type byte, a two-byte element length, a two-byte ID length and 254 bytes of text.
    ASSERT_EQ(reg[0].data.size(), 259u);
    // 0x26 is an SDP text string with a 16-bit length. That length is 0x0100, for the 2 + 254
    // bytes that follow it, and 0x00FE is the ID length, which here leaves out its own two bytes.
    EXPECT_EQ(Bytes(reg[0].data.begin(), reg[0].data.begin() + 5), (Bytes{0x26, 0x01, 0x00, 0x00, 0xFE}));
    EXPECT_EQ(Bytes(reg[0].data.begin() + 5, reg[0].data.end()), id);

    // enabled already: success without registering again, the first ID stays
    EXPECT_EQ(Enable(Bytes(10, 'j')), STATUS_SUCCESS);
    EXPECT_EQ(bus->CallsOf("HcrpServer.Register").size(), 1u);
    // Offset 0 and count 0x1000, both big-endian: more than the record holds, so the answer is the
    // whole record.
    const uint8_t whole[4] = {0, 0, 0x10, 0x00};
    bus->ServerEvent(9, whole, 4);
    auto answer = Answers().at(0);
    EXPECT_EQ(answer.args, (std::vector<int64_t>{stackbus::CR_Get1284ID, 1}));
    // 256 bytes prove that the first ID is still in use; the ten-byte one would give 12. Unlike in
    // the SDP element, the leading length counts itself, hence 0x0100.
    ASSERT_EQ(answer.data.size(), 256u);
    EXPECT_EQ(Bytes(answer.data.begin(), answer.data.begin() + 2), (Bytes{0x01, 0x00}));
}

TEST_F(Server, EnableAndDisableResults)
{
    StartServer();
    EXPECT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_DIS, {}), STATUS_SUCCESS); // not enabled
    EXPECT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_EN, {}), STATUS_UNSUCCESSFUL);
    // Five bytes go in front of the text and the total has to fit 16 bits: 65531 + 5 is 65536, one
    // too many. The 65530 bytes enabled further down give 65535 and pass.
    EXPECT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_EN, Bytes(0xFFFF - 4, 'x')), STATUS_UNSUCCESSFUL);
    bus->Answer("HcrpServer.Register", 1);
    EXPECT_EQ(Enable(Bytes(5, 'x')), STATUS_UNSUCCESSFUL);
    bus->Answer("HcrpServer.Register", 16); // a time-out counts as success
    EXPECT_EQ(Enable(Bytes(0xFFFF - 5, 'x')), STATUS_SUCCESS);
    bus->Answer("HcrpServer.Deregister", 1);
    EXPECT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_DIS, {}), STATUS_UNSUCCESSFUL);
    // A failed disable must not block a later one: the same request succeeds the second time and
    // leaves serverEnabled at 0.
    EXPECT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_DIS, {}), STATUS_SUCCESS);
    EXPECT_EQ(Dx()->serverEnabled, 0u);
    // enabled again and left so: device clean-up deregisters it
    EXPECT_EQ(Enable(Bytes(3, 'y')), STATUS_SUCCESS);
    Remove();
    // The count is over the whole test, not over Remove alone.
    EXPECT_EQ(bus->CallsOf("HcrpServer.Deregister").size(), 3u);
}

TEST_F(Server, ControlCodesCheckTheRole)
{
    Configure(stackbus::ProfHcrpClient);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_EN, Bytes(4, 'x')), STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_DIS, {}), STATUS_NOT_IMPLEMENTED);
    // The data path is accepted in either role, while enabling and disabling belong to the server
    // alone.
    EXPECT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_SET_DATA_PATH, Wide(kPath)), STATUS_SUCCESS);
    auto clientWrite = Write(Bytes(1, 1));
    EXPECT_EQ(clientWrite->status(), STATUS_UNSUCCESSFUL); // taken, and failed for the link is down
    kept.push_back(std::move(clientWrite));
    Remove();
    Configure(stackbus::ProfHcrpServer);
    // The fixture is used for a second device after Remove, so the old device pointer and the
    // removed mark are cleared before Start runs again.
    fdo = nullptr;
    removed = false;
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    auto write = Write(Bytes(1, 1));
    EXPECT_EQ(write->status(), STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(Control(hcrp::IOCTL_USBPRINT_GET_1284_ID, {}), STATUS_NOT_IMPLEMENTED);
    kept.push_back(std::move(write));
}

TEST_F(Server, IdIsReadInPieces)
{
    StartServer();
    // The text is 31 bytes, so the record with its two-byte length is 33. From offset 10 a count
    // of 1000 gives the remaining 23 bytes, offset 32 gives one byte, and offset 33 is already
    // outside.
    const std::string text = "MFG:ACME;MDL:Model 9 X;CMD:PCL;";
    ASSERT_EQ(Enable(Text(text)), STATUS_SUCCESS);
    const Bytes record = Id1284(text);
    const struct {
        const char* name;
        uint16_t offset, count;
        // 1 goes with data; 0xFFFF goes with an empty answer when the offset is at or past the
        // end. A count that is too large is no error and is just cut.
        uint16_t status;
        Bytes data;
    } kCases[] = {
        {"first ten", 0, 10, 1, Bytes(record.begin(), record.begin() + 10)},
        {"the rest", 10, 1000, 1, Bytes(record.begin() + 10, record.end())},
        {"last byte", uint16_t(record.size() - 1), 5, 1, Bytes(record.end() - 1, record.end())},
        {"offset at the end", uint16_t(record.size()), 5, 0xFFFF, {}},
        {"offset beyond", 0x8000, 5, 0xFFFF, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        uint8_t request[4];
        bytes::WriteBE16(request, c.offset);
        bytes::WriteBE16(request + 2, c.count);
        // The log is emptied for each case so that exactly one answer can be expected.
        bus->ClearCalls();
        bus->ServerEvent(9, request, 4);
        auto answers = Answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].args[1], c.status);
        EXPECT_EQ(answers[0].data, c.data);
    }
}

TEST_F(Server, StatusAndResetRequests)
{
    StartServer();
    ASSERT_EQ(Enable(Text("MFG:A;MDL:B;")), STATUS_SUCCESS);
    // The events are raised as 8, 11, 10, and the answers have to come in that same order: status,
    // hard reset, soft reset.
    bus->ServerEvent(8);
    bus->ServerEvent(11);
    bus->ServerEvent(10);
    auto answers = Answers();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].args, (std::vector<int64_t>{stackbus::CR_GetLPTStatus, 0}));
    EXPECT_EQ(answers[0].data, Bytes{0x18});
    EXPECT_EQ(answers[1].args, (std::vector<int64_t>{stackbus::CR_HardReset, 0}));
    EXPECT_EQ(answers[2].args, (std::vector<int64_t>{stackbus::CR_SoftReset, 0}));
    // One close for the two resets together.
    EXPECT_EQ(bus->CallsOf("HcrpServer.Close").size(), 1u);
}

// Print data goes to the named file with the caller's rights; each connection replaces it.
TEST_F(Server, DataIsAppendedAndReplacedByTheNextConnection)
{
    StartServer();
    // The token is 42 only while the path is set and is back at 0 before any file is opened. Both
    // creates must still show 42, so the rights are those of whoever set the path, not of the
    // context the data arrives in.
    km::test::SetCallerToken(42);
    ASSERT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_SET_DATA_PATH, Wide(kPath)), STATUS_SUCCESS);
    km::test::SetCallerToken(0);
    ASSERT_EQ(Enable(Text("MFG:A;MDL:B;")), STATUS_SUCCESS);
    const std::string path = "\\??\\C:\\Users\\ann\\AppData\\Roaming\\vltr_hcrp.tmp";

    ClientConnects();
    EXPECT_EQ(LinkState(), 2);
    Bytes one = Text("%!PS first "), two = Text("job");
    bus->ServerEvent(6, one.data(), uint16_t(one.size()));
    bus->ServerEvent(6, two.data(), uint16_t(two.size()));
    EXPECT_EQ(km::test::Files().at(path), Text("%!PS first job"));
    std::vector<int64_t> credits;
    for (const auto& c : bus->CallsOf("HcrpServer.Credit"))
        credits.push_back(c.args[0]);
    // The opening grant is 0xFFFF; after that each block gives back just the bytes that were
    // written, here 11 and then 3.
    EXPECT_EQ(credits, (std::vector<int64_t>{0xFFFF, int64_t(one.size()), int64_t(two.size())}));
    auto connected = bus->CallsOf("ProfileService.Connected");
    ASSERT_EQ(connected.size(), 1u);

    bus->ServerEvent(5);
    EXPECT_EQ(LinkState(), 0);
    EXPECT_EQ(bus->CallsOf("ProfileService.ServerEnded").size(), 1u);
    EXPECT_EQ(bus->CallsOf("ProfileService.Disconnected").size(), 1u);

    ClientConnects();
    Bytes three = Text("second");
    bus->ServerEvent(6, three.data(), uint16_t(three.size()));
    EXPECT_EQ(km::test::Files().at(path), three);
    bus->ServerEvent(5);

    auto creates = km::test::FileCreates();
    // One create per connection, not per block: the two blocks of the first job share a file.
    ASSERT_EQ(creates.size(), 2u);
    for (const auto& c : creates) {
        EXPECT_EQ(c.path, path);
        EXPECT_EQ(c.callerToken, 42);
        // Overwrite-if replaces an existing file, which is why the second job does not follow the
        // first one's text.
        EXPECT_EQ(c.options.disposition, km::FileOverwriteIf);
        EXPECT_EQ(c.options.access, km::FileAppendData);
        EXPECT_EQ(c.options.share, km::FileShareWrite);
        // With this option a link placed at the path is opened itself instead of being followed to
        // its target.
        EXPECT_TRUE(c.options.options & km::FileOpenReparsePoint);
        EXPECT_TRUE(c.options.options & km::FileSynchronousIo);
    }
}

// Data that cannot be kept closes the channels: the client sees its job fail.
TEST_F(Server, DataThatCannotBeKeptClosesTheChannels)
{
    // The order matters: a path stays once it is set, so the case without one has to come first.
    const struct {
        const char* name;
        bool setPath, failCreate, failWrite;
    } kCases[] = {
        {"no data path", false, false, false},
        {"file not created", true, true, false},
        {"write fails", true, false, true},
    };
    StartServer();
    ASSERT_EQ(Enable(Text("MFG:A;MDL:B;")), STATUS_SUCCESS);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.setPath)
            ASSERT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_SET_DATA_PATH, Wide(kPath)), STATUS_SUCCESS);
        // Both switches are set on every pass, which also turns off the failure of the pass
        // before.
        km::test::FailFileCreate(c.failCreate);
        km::test::FailFileWrite(c.failWrite);
        bus->ClearCalls();
        ClientConnects();
        Bytes data = Text("data");
        bus->ServerEvent(6, data.data(), uint16_t(data.size()));
        EXPECT_GE(bus->CallsOf("HcrpServer.Close").size(), 1u);
        EXPECT_EQ(bus->CallsOf("HcrpServer.Credit").size(), 1u); // only the opening grant
        // Ends the connection so that the next case starts from an idle link.
        bus->ServerEvent(5);
        EXPECT_EQ(LinkState(), 0);
    }
}

// The main program disables the server when the local printer goes, perhaps while a client
// prints: the connection ends with the data kept and the file closed, a later connection gets
// a file of its own, and the removal does not wait for an event the stack no longer sends.
TEST_F(Server, DisablingWhilePrintingEndsTheConnection)
{
    StartServer();
    ASSERT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_SET_DATA_PATH, Wide(kPath)), STATUS_SUCCESS);
    ASSERT_EQ(Enable(Text("MFG:A;MDL:B;")), STATUS_SUCCESS);
    const std::string path = "\\??\\C:\\Users\\ann\\AppData\\Roaming\\vltr_hcrp.tmp";
    // The baseline is taken with the path set and the server enabled but no client, so it includes
    // the ID element and no file.
    const size_t blocks = km::test::LivePoolBlocks();

    ClientConnects();
    Bytes one = Text("%!PS one");
    bus->ServerEvent(6, one.data(), uint16_t(one.size()));
    ASSERT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_DIS, {}), STATUS_SUCCESS);
    EXPECT_EQ(LinkState(), 0);
    EXPECT_EQ(bus->CallsOf("ProfileService.ServerEnded").size(), 1u);
    EXPECT_EQ(bus->CallsOf("ProfileService.Disconnected").size(), 1u);
    EXPECT_EQ(km::test::Files().at(path), one);
    EXPECT_EQ(km::test::LivePoolBlocks(), blocks - 1); // the file; the id element went with the registration

    // enabled again: the next connection's file replaces the first, no handle is left behind
    ASSERT_EQ(Enable(Text("MFG:A;MDL:B;")), STATUS_SUCCESS);
    ClientConnects();
    EXPECT_EQ(LinkState(), 2);
    Bytes two = Text("%!PS two");
    bus->ServerEvent(6, two.data(), uint16_t(two.size()));
    bus->ServerEvent(5);
    EXPECT_EQ(km::test::Files().at(path), two);
    // Back at the baseline: the new ID element is there again and the second connection's file has
    // been released.
    EXPECT_EQ(km::test::LivePoolBlocks(), blocks);
    Remove();
}

TEST_F(Server, DataPathsThatAreRefused)
{
    StartServer();
    // The prefix up to the first backslash after the drive is 7 units, so 252 more make 259, the
    // longest path taken, and 253 make 260. The only colon allowed is the one right after a single
    // drive letter.
    const struct {
        const char* name;
        std::u16string path;
        NTSTATUS want;
    } kCases[] = {
        {"plain", kPath, STATUS_SUCCESS},
        {"259 units", u"\\??\\C:\\" + std::u16string(252, u'a'), STATUS_SUCCESS},
        {"260 units", u"\\??\\C:\\" + std::u16string(253, u'a'), STATUS_OBJECT_NAME_INVALID},
        {"dot dot element", u"\\??\\C:\\Users\\..\\Windows\\x.tmp", STATUS_OBJECT_NAME_INVALID},
        {"dot element", u"\\??\\C:\\.\\x.tmp", STATUS_OBJECT_NAME_INVALID},
        {"stream colon", u"\\??\\C:\\x.tmp:hidden", STATUS_OBJECT_NAME_INVALID},
        {"drive colon elsewhere", u"\\??\\CC:\\x.tmp", STATUS_OBJECT_NAME_INVALID},
        {"empty", u"", STATUS_OBJECT_NAME_INVALID},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_SET_DATA_PATH, Wide(c.path)), c.want);
    }
    // No input at all is a different failure from a path that consists of the terminator alone.
    EXPECT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_SET_DATA_PATH, {}), STATUS_UNSUCCESSFUL);
    // an unterminated path is refused
    Bytes open = Wide(u"\\??\\C:\\x");
    // Cuts off the two zero bytes that Wide put at the end.
    open.resize(open.size() - 2);
    EXPECT_EQ(Control(hcrp::IOCTL_HCRP_SERVER_SET_DATA_PATH, open), STATUS_OBJECT_NAME_INVALID);
    // the last accepted path stays
    EXPECT_EQ(km::test::Utf8(Dx()->dataFilePath, Dx()->dataFilePathLength), "\\??\\C:\\" + std::string(252, 'a'));
}

} // namespace
} // namespace hcrp_test
