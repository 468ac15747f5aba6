#include "front_end_fixture.h"

#include "roles/basic_printing_profile.h"
#include "roles/print_documents.h"
#include "whole_file.h"

#include <cstdlib>
#include <cstring>
#include <set>

namespace rolestest {
namespace {
namespace fs = std::filesystem;

using qxroles::CQXBasicPrintingProfile;

struct FakeBpp {
    std::vector<uint8_t> accepts;
    std::vector<uint8_t> aborts;
    std::vector<std::string> answers;
    std::vector<uint32_t> answerJobIds;
    std::vector<BppJob*> jobs; // the job entries CreateJob answers handed over, linked as the library does
    BppData referenced{};
    std::string password, realm;
    uint16_t connectService = 0;
    std::vector<std::string> calls;
};
FakeBpp* bppFake = nullptr;

const qxroles::PrintingLibrary kFakeBppApi = {
    [](BppChannel*, uint8_t code, BppData*) { bppFake->accepts.push_back(code); },
    [](BppChannel*) { bppFake->calls.push_back("continue"); },
    [](void*, uint8_t channel) { bppFake->aborts.push_back(channel); },
    [](BppSender*, ObexTransportAddress*, uint16_t service) -> BppStatus {
        bppFake->connectService = service;
        bppFake->calls.push_back("connect");
        return 2;
    },
    [](BppSender*, uint16_t) -> BppStatus { bppFake->calls.push_back("disconnect"); return 2; },
    [](BppSender*, bpp_sender_callback) -> BppStatus { return 0; },
    [](BppSender*) -> BppStatus { return 0; },
    [](BppSender*, uint8_t) -> BppStatus { return 0; },
    [](BppSender*, BppData*, BppJob*) -> BppStatus { bppFake->calls.push_back("push"); return 2; },
    [](BppChannel*, BppData* answer) -> BppStatus { bppFake->referenced = *answer; return 0; },
    [](BppSender*, BppAuthInfo* info) -> BppStatus {
        bppFake->password.assign(reinterpret_cast<const char*>(info->password), info->passwordLength);
        bppFake->realm.assign(reinterpret_cast<const char*>(info->realm), info->realmLength);
        return 0;
    },
    [](BppPrinter*, bpp_printer_callback) -> BppStatus { return 0; },
    [](BppPrinter*) -> BppStatus { return 0; },
    [](BppPrinter*, uint8_t) -> BppStatus { return 0; },
    [](BppChannel*, BppData* answer) -> BppStatus {
        bppFake->answers.emplace_back(reinterpret_cast<const char*>(answer->buffer), answer->total);
        bppFake->answerJobIds.push_back(answer->jobId);
        if (BppJob* job = answer->job) {
            bppFake->jobs.push_back(job);
            job->next = job->prev = job;
            job->jobId = int32_t(answer->jobId);
        }
        return 0;
    },
};

class PrintingTest : public FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        bppFake = &bpp;
        qxroles::SetPrintingLibrary(&kFakeBppApi);
    }
    void TearDown() override
    {
        profile.reset();
        qxroles::SetPrintingLibrary(nullptr);
        bppFake = nullptr;
        FrontEndTest::TearDown();
    }
    void Start()
    {
        profile = std::make_unique<CQXBasicPrintingProfile>();
        profile->Initialize();
    }
    void Printer(uint8_t event, BppData& data, uint8_t channel = BPP_PRINTER_JOB, uint16_t status = 0)
    {
        BppCallbackParms parms{status, event, channel, &data, {1, 2, 3, 4, 5, 6}, &channelRecord};
        CQXBasicPrintingProfile::PrinterCallback(&parms);
    }
    void Sender(uint8_t event, BppData& data, uint8_t channel = BPP_SENDER_JOB, uint16_t status = 0)
    {
        BppCallbackParms parms{status, event, channel, &data, {}, &channelRecord};
        CQXBasicPrintingProfile::SenderCallback(&parms);
    }
    // A whole pushed document: its request, its bytes, its end.
    void Push(const std::wstring& name, const std::string& bytes, BppOperation operation = BPP_OP_SIMPLE_PUSH,
              uint32_t jobId = 0)
    {
        BppJob job{};
        for (size_t i = 0; i < name.size() && i < 259; ++i)
            job.name[i] = uint16_t(name[i]);
        BppData data{};
        data.operation = operation;
        data.jobId = jobId;
        data.job = &job;
        data.total = uint32_t(bytes.size());
        Printer(BPP_EVENT_REQUEST_IND, data);
        if (bpp.accepts.back() != 0x22)
            return;
        std::string copy = bytes;
        data.buffer = reinterpret_cast<uint8_t*>(&copy[0]);
        data.length = uint32_t(copy.size());
        Printer(BPP_EVENT_SERVER_DATA_IND, data);
    }
    void EndPush()
    {
        BppData data{};
        data.operation = BPP_OP_SIMPLE_PUSH;
        Printer(BPP_EVENT_SERVER_COMPLETE, data);
    }
    // A SOAP request: its body, then the request.
    std::string Soap(BppOperation operation, uint32_t jobId, uint8_t channel = BPP_PRINTER_JOB)
    {
        std::string body = "<s:Envelope/>";
        BppData data{};
        data.operation = operation;
        data.jobId = jobId;
        data.buffer = reinterpret_cast<uint8_t*>(&body[0]);
        data.length = uint32_t(body.size());
        Printer(BPP_EVENT_SERVER_DATA_IND, data, channel);
        Printer(BPP_EVENT_REQUEST_IND, data, channel);
        return bpp.answers.empty() ? std::string() : bpp.answers.back();
    }
    // Every file below the temporary folder's parent, with its bytes.
    std::map<fs::path, std::string> TempTree()
    {
        std::map<fs::path, std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(host.temp.parent_path()))
            if (entry.is_regular_file())
                out[fs::relative(entry.path(), host.temp.parent_path())] = Read(entry.path());
        return out;
    }

    FakeBpp bpp;
    BppChannel channelRecord{};
    std::unique_ptr<CQXBasicPrintingProfile> profile;
};

TEST(PrintDocuments, FormatsByExtension)
{
    const struct { const wchar_t* extension; const char* format; } kCases[] = {
        {L"xml", "application/vnd.pwg-xhtml-print+xml:1.0"},  {L"HTML", "application/vnd.pwg-xhtml-print+xml:1.0"},
        {L"htm", "application/vnd.pwg-xhtml-print+xml:1.0"},  {L"XHTML", "application/vnd.pwg-xhtml-print+xml:1.0"},
        {L"vcs", "text/x-vcalendar:2.0"}, {L"VMG", "text/x-vcmessage:1.1"}, {L"vcf", "text/x-vcard:2.1"},
        {L"txt", "text/plain"}, {L"", "text/plain"}, {L"exe", "text/plain"},
    };
    for (const auto& c : kCases)
        EXPECT_STREQ(qxroles::DocumentFormat(c.extension), c.format) << std::string(c.extension, c.extension + wcslen(c.extension));
}

TEST(PrintDocuments, LongNamesAreShortened)
{
    const std::wstring b100(100, L'b');
    const struct { const char* name; std::wstring in; size_t folder; std::wstring want; } kCases[] = {
        {"sum 257 stays", L"abc.def", 250, L"abc.def"},
        {"sum 258 is changed", L"abc.def", 251, L"abc.txt"},
        {"excess 1 cuts one", b100 + L".txt", 155, std::wstring(99, L'b') + L".txt"},
        {"extension as long as the base", L"abc.def", 255, L"abc.txt"},
        {"extension longer than the base", L"ab.defgh", 255, L"ab.txt"},
        {"excess as long as the base", L"abcd.e", 256, qxroles::kFallbackPrintName},
        {"no dot", std::wstring(60, L'n'), 200, qxroles::kFallbackPrintName},
        {"leading dot only", L".profile", 255, qxroles::kFallbackPrintName},
        {"at most 200 of the base", std::wstring(250, L'c') + L".txt", 10, std::wstring(200, L'c') + L".txt"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(qxroles::ShortenedPrintName(c.in, c.folder), c.want) << c.name;
}

TEST(PrintDocuments, ReceivedNamesStayPlainAndPrintable)
{
    const struct { std::wstring in; std::wstring want; } kCases[] = {
        {L"letter.txt", L"letter.txt"},        {L"page.xhtml", L"page.html"},
        {L"page.XML", L"page.html"},           {L"card.vcf", L"card.vcf"},
        {L"readme", L"readme.txt"},            {L"setup.exe", L"setup.exe.txt"},
        {L"script.js", L"script.js.txt"},      {L"..\\x.txt", L"bppTmpFile.txt"},
        {L"C:\\x", L"bppTmpFile.txt"},         {L"a/b", L"bppTmpFile.txt"},
        {L"NUL", L"bppTmpFile.txt"},           {L"x:s", L"bppTmpFile.txt"},
        {L"", L"bppTmpFile.txt"},              {L"..", L"bppTmpFile.txt"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(qxroles::ReceivedPrintName(c.in, 20), c.want) << fs::path(c.in).u8string();
}

TEST(PrintDocuments, NumbersAreGroupedInThrees)
{
    EXPECT_EQ(qxroles::GroupedNumber(0), L"0");
    EXPECT_EQ(qxroles::GroupedNumber(999), L"999");
    EXPECT_EQ(qxroles::GroupedNumber(1234), L"1,234");
    EXPECT_EQ(qxroles::GroupedNumber(2938), L"2,938");
    EXPECT_EQ(qxroles::GroupedNumber(1234567), L"1,234,567");
}

TEST_F(PrintingTest, JobIdsAreInsertedIntoWellFormedAnswers)
{
    std::string text;
    ASSERT_TRUE(files::ReadWholeFile(host.program / "Bpp_App" / "soap" / "CreateJobResponse.xml", text));
    const std::string answer = qxroles::InsertJobId(text, 4711);
    EXPECT_NE(answer.find("      <JobId>4711</JobId>\r\n"), std::string::npos);
    EXPECT_EQ(answer.find("<JobId>0</JobId>"), std::string::npos);
    EXPECT_EQ(qxroles::InsertJobId("<jobid>1</jobid>\n", 5), " <JobId>5</JobId>\r\n");
#ifndef _WIN32
    const fs::path file = Write("answer.xml", answer);
    EXPECT_EQ(std::system(("xmllint --noout '" + file.string() + "'").c_str()), 0);
#endif
}

TEST_F(PrintingTest, ThePasswordIsASettingOfFourDigits)
{
    const struct { std::wstring setting; const char* used; } kCases[] = {
        {L"", "5182"}, {L"1234", "1234"}, {L"12a4", "5182"}, {L"12345", "5182"},
    };
    for (const auto& c : kCases) {
        host.password = c.setting;
        Start();
        EXPECT_EQ(bpp.password, c.used);
        EXPECT_EQ(bpp.realm, std::string("\0Network", 8));
    }
}

TEST_F(PrintingTest, APushIsStoredUnderItsNameAndPrinted)
{
    Start();
    const auto before = TempTree();
    Push(L"page.xhtml", "<html/>");
    EndPush();
    ASSERT_EQ(host.printed.size(), 1u);
    EXPECT_EQ(host.printed[0], host.temp / "page.html");
    EXPECT_EQ(Read(host.temp / "page.html"), "<html/>");
    auto after = TempTree();
    after.erase(fs::path("user") / "page.html");
    EXPECT_EQ(after, before);
}

TEST_F(PrintingTest, RemoteNamesNeverLeaveTheTemporaryFolder)
{
    Start();
    for (const wchar_t* name : {L"..\\x.txt", L"C:\\x", L"a/b", L"NUL", L"x:s", L"../../escape.txt"}) {
        Push(name, "data");
        EndPush();
    }
    const auto tree = TempTree();
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree.begin()->first, fs::path("user") / "bppTmpFile.txt");
    for (const fs::path& printed : host.printed)
        EXPECT_EQ(printed, host.temp / "bppTmpFile.txt");
}

TEST_F(PrintingTest, ASecondPushWhileOneIsOpenIsRefused)
{
    Start();
    Push(L"first.txt", "first document");
    Push(L"second.txt", "second document");
    EXPECT_EQ(bpp.accepts, (std::vector<uint8_t>{0x22, 0x53}));
    EndPush();
    EXPECT_EQ(Read(host.temp / "first.txt"), "first document");
    EXPECT_FALSE(fs::exists(host.temp / "second.txt"));
    EXPECT_EQ(host.printed.size(), 1u);
}

TEST_F(PrintingTest, SoapJobsFollowTheCurrentJobId)
{
    Start();
    const std::string created = Soap(BPP_OP_CREATE_JOB, 0);
    const uint32_t id = profile->PrinterJobId();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(bpp.answerJobIds.back(), id);
    EXPECT_NE(created.find("<JobId>" + std::to_string(id) + "</JobId>"), std::string::npos);
    EXPECT_TRUE(fs::exists(host.temp / "tempSoap.xml"));
    // the header lines give the envelope's length after the id went in
    const size_t envelope = created.find("\r\n\r\n");
    ASSERT_NE(envelope, std::string::npos);
    EXPECT_EQ(created.substr(0, envelope + 4),
              "CONTENT-LENGTH: " + std::to_string(created.size() - envelope - 4) +
                  "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\n\r\n");

    EXPECT_NE(Soap(BPP_OP_GET_JOB_ATTRIBUTES, id).find("<JobState>printing</JobState>"), std::string::npos);
    const std::string other = Soap(BPP_OP_GET_JOB_ATTRIBUTES, id + 1);
    EXPECT_NE(other.find("0x0406"), std::string::npos);
    EXPECT_NE(other.find("<JobId>" + std::to_string(id + 1) + "</JobId>"), std::string::npos);
    EXPECT_NE(Soap(BPP_OP_GET_PRINTER_ATTRIBUTES, 0).find("Lumeway PC Printer"), std::string::npos);
    EXPECT_NE(Soap(BPP_OP_GET_EVENT, id, BPP_PRINTER_STATUS).find("completed"), std::string::npos);

    // a document for another job is refused and nothing is written
    Push(L"job.txt", "text", BPP_OP_SEND_DOCUMENT, id + 1);
    EXPECT_EQ(bpp.accepts.back(), 0x43);
    EXPECT_FALSE(fs::exists(host.temp / "job.txt"));
    Push(L"job.txt", "text", BPP_OP_SEND_DOCUMENT, id);
    EXPECT_EQ(bpp.accepts.back(), 0x22);
    EndPush();
    EXPECT_EQ(Read(host.temp / "job.txt"), "text");

    EXPECT_NE(Soap(BPP_OP_CANCEL_JOB, id).find("0x0000"), std::string::npos);
    EXPECT_EQ(profile->PrinterJobId(), 0u);
    EXPECT_NE(Soap(BPP_OP_CANCEL_JOB, id).find("0x0406"), std::string::npos);
    // no template: the channel goes
    const size_t answers = bpp.answers.size();
    Soap(BPP_OP_GET_MARGINS, 0);
    EXPECT_EQ(bpp.answers.size(), answers);
    EXPECT_EQ(bpp.aborts, std::vector<uint8_t>{BPP_PRINTER_JOB});
}

// The library keeps a job entry linked until the job's document completes or its channel drops:
// a CreateJob while all of them are linked is refused as busy and touches none, a document of
// any linked job prints, and an entry the library let go serves the next job.
TEST_F(PrintingTest, AJobSlotIsReusedOnlyOnceTheLibraryLetsItGo)
{
    Start();
    std::vector<uint32_t> ids;
    for (int i = 0; i < 4; ++i) {
        Soap(BPP_OP_CREATE_JOB, 0);
        ids.push_back(profile->PrinterJobId());
    }
    ASSERT_EQ(bpp.jobs.size(), 4u);
    EXPECT_EQ(std::set<BppJob*>(bpp.jobs.begin(), bpp.jobs.end()).size(), 4u);
    const size_t answers = bpp.answers.size();
    Soap(BPP_OP_CREATE_JOB, 0);
    EXPECT_EQ(bpp.answers.size(), answers);
    EXPECT_EQ(bpp.accepts, std::vector<uint8_t>{0x53});
    EXPECT_EQ(profile->PrinterJobId(), ids.back());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bpp.jobs[i]->next, bpp.jobs[i]);
        EXPECT_EQ(uint32_t(bpp.jobs[i]->jobId), ids[i]);
    }

    Push(L"first.txt", "the first job's document", BPP_OP_SEND_DOCUMENT, ids[0]);
    EXPECT_EQ(bpp.accepts.back(), 0x22);
    EndPush();
    EXPECT_EQ(Read(host.temp / "first.txt"), "the first job's document");
    bpp.jobs[0]->next = bpp.jobs[0]->prev = nullptr; // its put completed
    Soap(BPP_OP_CREATE_JOB, 0);
    EXPECT_EQ(bpp.jobs.back(), bpp.jobs[0]);
    // a job the library no longer lists takes no document
    Push(L"late.txt", "late", BPP_OP_SEND_DOCUMENT, ids[0]);
    EXPECT_EQ(bpp.accepts.back(), 0x43);
}

TEST_F(PrintingTest, ASoapRequestPastItsCapAbortsTheChannel)
{
    Start();
    std::string block(16 * 1024, 'x');
    BppData data{};
    data.operation = BPP_OP_SOAP_UNKNOWN;
    data.buffer = reinterpret_cast<uint8_t*>(&block[0]);
    data.length = uint32_t(block.size());
    for (int i = 0; i < 4; ++i)
        Printer(BPP_EVENT_SERVER_DATA_IND, data);
    EXPECT_TRUE(bpp.aborts.empty());
    Printer(BPP_EVENT_SERVER_DATA_IND, data);
    EXPECT_EQ(bpp.aborts, std::vector<uint8_t>{BPP_PRINTER_JOB});
}

TEST_F(PrintingTest, ReferencedObjectsComeOnlyFromTheImagesFolder)
{
    Start();
    Write("program/Bpp_App/images/logo.jpg", "0123456789");
    Write("secret.txt", "secret");
    const struct { std::wstring name; uint32_t offset, count, total, length; } kCases[] = {
        {L"logo.jpg", 0, 0, 10, 10}, {L"logo.jpg", 4, 3, 10, 3}, {L"logo.jpg", 8, 5, 10, 2},
        {L"logo.jpg", 12, 5, 10, 0}, {L"..\\..\\secret.txt", 0, 0, 0, 0}, {L"a\\logo.jpg", 0, 0, 0, 0},
    };
    for (const auto& c : kCases) {
        std::vector<uint16_t> units(c.name.begin(), c.name.end());
        units.push_back(0);
        BppData data{};
        data.operation = BPP_OP_REFERENCED_OBJECT;
        data.buffer = reinterpret_cast<uint8_t*>(units.data());
        data.offset = c.offset;
        data.length = c.count;
        Sender(BPP_EVENT_REQUEST_IND, data, BPP_SENDER_REFERENCED_OBJECTS);
        EXPECT_EQ(bpp.referenced.total, c.total);
        EXPECT_EQ(bpp.referenced.length, c.length);
        // read piece by piece when the library asks: the request's buffer holds only the name
        EXPECT_EQ(bpp.referenced.buffer, nullptr);
    }
    std::vector<uint16_t> logo = {'l', 'o', 'g', 'o', '.', 'j', 'p', 'g', 0};
    BppData request{};
    request.operation = BPP_OP_REFERENCED_OBJECT;
    request.buffer = reinterpret_cast<uint8_t*>(logo.data());
    Sender(BPP_EVENT_REQUEST_IND, request, BPP_SENDER_REFERENCED_OBJECTS);
    char bytes[4] = {};
    BppData want{};
    want.buffer = reinterpret_cast<uint8_t*>(bytes);
    want.offset = 2;
    want.length = 4;
    Sender(BPP_EVENT_SERVER_DATA_REQ, want, BPP_SENDER_REFERENCED_OBJECTS);
    EXPECT_EQ(std::string(bytes, want.length), "2345");
}

TEST_F(PrintingTest, TheSenderPushesTheChosenDocument)
{
    Start();
    host.chosen = Write("docs/Report.XHTML", "<html>report</html>").wstring();
    ASSERT_EQ(profile->PrintFile(0x1234, _BD_ADDR{{1, 2, 3, 4, 5, 6}}), 1);
    EXPECT_EQ(bpp.connectService, 0x1118);
    EXPECT_EQ(host.choices.at(0).filter, L"Text Files|*.TXT|XHTML Files|*.XHTML||");
    EXPECT_STREQ(profile->Document().type, "application/vnd.pwg-xhtml-print+xml:1.0");
    EXPECT_EQ(profile->GetFileName(), L"Report.XHTML");

    BppData connection{};
    connection.operation = BPP_OP_CONNECTION;
    Sender(BPP_EVENT_COMPLETE, connection);
    ASSERT_EQ(recorder.Named(regmsg::Id::WM_BPP_SND_CONNECTED).size(), 1u);
    ASSERT_TRUE(profile->OpenChosenDocument());
    ASSERT_EQ(profile->SimplePush(), 1);

    char block[8] = {};
    BppData data{};
    data.operation = BPP_OP_SIMPLE_PUSH;
    data.buffer = reinterpret_cast<uint8_t*>(block);
    data.length = 6;
    data.offset = 6;
    data.total = 19;
    Sender(BPP_EVENT_DATA_REQ, data);
    EXPECT_EQ(std::string(block, data.length), "report");
    auto progress = recorder.Named(regmsg::Id::WM_BPP_PRT_UPDATE_PROGRESS_MSG);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].wParam, 6u);
    EXPECT_EQ(progress[0].lParam, 19u);
    Sender(BPP_EVENT_COMPLETE, data);
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_BPP_SND_COMPLETE).size(), 1u);

    // a document that went away since it was chosen
    fs::remove(host.chosen);
    EXPECT_FALSE(profile->OpenChosenDocument());
}

// A job's connection is its own to its end: the next job's connect is refused while it is up,
// its end names its own job and printer, and the next job connects once it is down.
TEST_F(PrintingTest, AJobsConnectionEndNamesItsJobAndTheNextConnectsOnceItIsDown)
{
    Start();
    const _BD_ADDR first{{1, 2, 3, 4, 5, 6}}, second{{9, 8, 7, 6, 5, 4}};
    host.chosen = Write("docs/a.txt", "a").wstring();
    ASSERT_EQ(profile->PrintFile(0x1234, first), 1);
    const uint32_t firstJob = profile->CurrentJob();
    BppData connection{};
    connection.operation = BPP_OP_CONNECTION;
    Sender(BPP_EVENT_COMPLETE, connection);

    EXPECT_EQ(profile->PrintFile(0x1234, second), 0);
    EXPECT_NE(profile->CurrentJob(), firstJob);
    EXPECT_EQ(std::count(bpp.calls.begin(), bpp.calls.end(), "connect"), 1);

    Sender(BPP_EVENT_COMPLETE, connection, BPP_SENDER_JOB, 3);
    const auto ends = recorder.Named(regmsg::Id::WM_BPP_SND_DISCONNECTED);
    ASSERT_EQ(ends.size(), 1u);
    auto* note = dynamic_cast<qxroles::Posted<qxroles::PrintConnectionNote>*>(ends[0].posted.get());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->value.job, firstJob);
    EXPECT_EQ(std::memcmp(note->value.printer.addr, first.addr, 6), 0);

    ASSERT_EQ(profile->PrintFile(0x1234, second), 1);
    EXPECT_EQ(std::count(bpp.calls.begin(), bpp.calls.end(), "connect"), 2);
}

} // namespace
} // namespace rolestest
