// The front end in this process, with a hidden owner window, against the real PushObject and
// BtStackService.exe: the default phone and a phone that pushes to the PC. Runs as its own
// ctest entry (opp_end_to_end, VLT_OPP_END_TO_END set) and leaves
// build/win64/artifacts/opp_end_to_end/ (sent/, phone-inbox/, pc-inbox/, messages.txt).

#include "op_fixture.h"

#include "obex/rfcomm_link.h"
#include "testing/dll_export.h"
#include "testing/stack_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace optest {

namespace {

namespace fs = std::filesystem;

const _BD_ADDR kDefaultPhone = {{0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
const uint8_t kPusher[6] = {0x0A, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
constexpr auto kDeadline = std::chrono::seconds(60);

// The multithreaded apartment: PushObject's type library is registered for LCID 0x409 only, and
// the typelib marshaler loads it for LCID 0, so a single-threaded apartment gets no proxy of
// IObjectPush (E_NOINTERFACE). The test's thread joins the object's apartment; the sink still
// hands every event to this thread through the profile's queue.
struct MultithreadedApartment {
    MultithreadedApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~MultithreadedApartment() { CoUninitialize(); }
};

// The front end against the real object (no scripted one registered).
struct LiveFrontEnd {
    LiveFrontEnd() : phone(kDefaultPhone, CString(L"Phone"))
    {
        host.settings.present = true;
        host.settings.allowPush = true;
        host.settings.prompt = true;
        host.settings.outlookExpress = true;
        host.settings.inbox = inbox.Path().wstring();
        host.programFolder = BesideTests(L"");
        SetOpHost(&host);
        frame.RecordCommands();
        profile = std::make_unique<CQXPushObjectProfile>(HWND(frame.Handle()));
    }
    ~LiveFrontEnd()
    {
        profile.reset();
        SetOpHost(nullptr);
    }
    size_t Count(const std::wstring& name)
    {
        size_t n = 0;
        for (const auto& m : frame.Messages())
            n += m.name == name ? 1 : 0;
        return n;
    }
    // Runs a client command until the object's previous operation has let go of its link (the
    // object refuses a second one with E_ACCESSDENIED until then), up to a deadline only a
    // fault reaches.
    template <class Command>
    HRESULT Start(Command&& command)
    {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        HRESULT hr = command();
        while (hr == E_ACCESSDENIED && std::chrono::steady_clock::now() < end) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            profile->Queue().RunPending();
            hr = command();
        }
        return hr;
    }
    // Pumps this thread until `count` successes arrived, up to a deadline only a fault reaches.
    bool WaitForSuccesses(size_t count)
    {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            profile->Queue().RunPending();
            if (Count(L"WM_OPP_COMPLETE_SUCCESS") >= count)
                return true;
        }
        return false;
    }
    std::string Messages()
    {
        std::string text;
        for (const auto& m : frame.Messages())
            text += Narrow(m.name) + " " + std::to_string(m.wParam) + "\n";
        return text;
    }

    MultithreadedApartment apartment;
    testing_support::TempFolder inbox{"opp-e2e-inbox"};
    ScriptedHost host;
    testing_support::RecorderWindow frame;
    CDevice phone;
    std::unique_ptr<CQXPushObjectProfile> profile;
};

void CopyFolder(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::remove_all(to, error);
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from, error))
        fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing, error);
}

TEST(OppEndToEnd, PushExchangeAndReceive)
{
    if (!getenv("VLT_OPP_END_TO_END"))
        GTEST_SKIP() << "runs as opp_end_to_end";
    ASSERT_TRUE(RegisterPushObject());
    testing_support::TempFolder worldFolder("opp-world");
    const fs::path world = worldFolder.Path();
    const fs::path tests = testing_support::TestFolder();
    {
        std::ifstream scenario(tests / "default.scenario", std::ios::binary);
        std::ofstream out(world / "default.scenario", std::ios::binary);
        out << scenario.rdbuf()
            << "\n[device]\naddress = 00:1A:7D:DA:71:0A\nname = Pusher\nclass = 0x5A020C\nservices = 0x1101\n"
               "pairing = accept\nservice = 0x1101 obex-push-to-pc outbox\n";
    }
    for (const char* folder : {"phone-files", "phone-irmc", "phone-inbox", "outbox"})
        fs::create_directory(world / folder);
    fs::copy_file(tests / "phone-inbox" / "mycard.vcf", world / "phone-inbox" / "mycard.vcf");
    WriteBytes((world / "outbox" / "notes.txt").wstring(), "pushed by the phone\r\n");
    WriteBytes((world / "outbox" / "vcard.vcf").wstring(),
               "BEGIN:VCARD\r\nVERSION:2.1\r\nN:evil\r\nFN:..\\..\\Startup\\evil\r\nEND:VCARD\r\n");
    testing_support::TempFolder cards("opp-e2e-cards");
    CopyFolder(fs::path(L"Z:") / (std::string(getenv("VLT_SOURCE_DIR")) + "/platform/vcardbridgeoe/samples/cards"),
               cards.Path());
    SetEnvironmentVariableW(L"VLT_OE_CARDS", cards.Path().wstring().c_str());

    testing_support::StackServiceProcess service(L"opp", L"--scenario \"" + (world / "default.scenario").wstring() + L"\"");
    ASSERT_TRUE(service.Serving()) << "BtStackService.exe did not serve its pipe";
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    HMODULE core = LoadLibraryW(L"BtCoreApi.dll");
    ASSERT_NE(core, nullptr);
    auto startupStack = testing_support::Export<uint16_t (*)()>(core, "BT_Startup");
    auto cleanupStack = testing_support::Export<uint16_t (*)()>(core, "BT_Cleanup");
    ASSERT_TRUE(startupStack && cleanupStack);
    ASSERT_EQ(startupStack(), 0);
    {
        LiveFrontEnd f;
        ASSERT_TRUE(f.profile->Manager()->IsInitialized());

        // a 1 MiB file reaches the phone whole, pushed once
        std::string big(1 << 20, '\0');
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = char(i * 7 + i / 4096);
        const std::wstring sent = f.inbox.Path().wstring() + L"\\big.bin";
        WriteBytes(sent, big);
        ASSERT_EQ(f.Start([&] { return f.profile->SendFileToDevice(&f.phone, sent); }), S_OK);
        ASSERT_TRUE(f.WaitForSuccesses(1)) << f.Messages();
        EXPECT_EQ(f.Count(L"WM_OPP_COMPLETE_SUCCESS"), 1u);
        EXPECT_EQ(f.profile->RetryTimer(), 0u);
        EXPECT_EQ(ReadBytes((world / "phone-inbox" / "big.bin").wstring()), big);
        fs::remove(fs::path(sent));

        // a business card chosen in the driven contact dialog
        f.host.realContactDialog = true;
        f.host.contactDrive = L"Anna Berg";
        f.host.knownDevice = &f.phone;
        ASSERT_EQ(f.Start([&] { return f.profile->SendFileToDevice(&f.phone, TRUE); }), S_OK);
        ASSERT_TRUE(f.WaitForSuccesses(2)) << f.Messages();
        f.host.knownDevice = nullptr;
        EXPECT_NE(ReadBytes((world / "phone-inbox" / "Anna Berg.vcf").wstring()).find("FN:Anna Berg"), std::string::npos);

        // the phone's card: renamed by its FN and imported, the question answered
        f.host.boxAnswer = IDYES;
        ASSERT_EQ(f.Start([&] { return f.profile->ExchangeVCardWithDevice(&f.phone); }), S_OK);
        ASSERT_TRUE(f.WaitForSuccesses(3)) << f.Messages();
        EXPECT_NE(ReadBytes(f.inbox.Path().wstring() + L"\\Default Phone.vcf").find("FN:Default Phone"), std::string::npos);
        EXPECT_NE(ReadBytes((cards.Path() / "Default Phone.vcf").wstring()), "<missing>");
        EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));

        // the pusher, asked on its serial channel, pushes its outbox: the question answered no,
        // then yes
        auto askPusher = [&f] {
            const uint8_t query[] = {0x35, 0x09, 0x19, 0x11, 0x01, 0x19, 0x01, 0x00, 0x19, 0x00, 0x03,
                                     0x06, 0x3C, 0x35, 0x03, 0x09, 0x00, 0x04};
            std::unique_ptr<obex::Link> trigger = obex::ConnectRfcommTo(kPusher, query, sizeof query);
            EXPECT_NE(trigger, nullptr);
            if (!trigger)
                return std::string();
            std::mutex lock;
            std::string report;
            trigger->setSinks(
                [&](const uint8_t* data, size_t size) {
                    std::lock_guard<std::mutex> guard(lock);
                    report.append(reinterpret_cast<const char*>(data), size);
                },
                [] {});
            // the questions run on this thread: pump it until the phone reports
            const auto end = std::chrono::steady_clock::now() + kDeadline;
            while (std::chrono::steady_clock::now() < end) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (report.find('\n') != std::string::npos)
                        break;
                }
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
                MSG message;
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&message);
                f.profile->Queue().RunPending();
            }
            trigger.reset();
            std::lock_guard<std::mutex> guard(lock);
            return report;
        };
        const std::vector<std::wstring> before = FilesIn(f.inbox.Path().wstring());
        f.host.boxAnswer = IDNO;
        EXPECT_EQ(askPusher(), "pushed 0 refused 2\r\n");
        EXPECT_EQ(FilesIn(f.inbox.Path().wstring()), before);
        f.host.boxAnswer = IDYES;
        const std::string report = askPusher();
        ASSERT_TRUE(f.WaitForSuccesses(5)) << f.Messages();
        EXPECT_EQ(report, "pushed 2 refused 0\r\n");
        EXPECT_EQ(ReadBytes(f.inbox.Path().wstring() + L"\\notes.txt"), "pushed by the phone\r\n");
        // the card's hostile name stays in the inbox as a plain one
        EXPECT_NE(ReadBytes(f.inbox.Path().wstring() + L"\\_.._Startup_evil.vcf"), "<missing>");
        EXPECT_EQ(ReadBytes(f.inbox.Path().wstring() + L"\\vcard.vcf"), "<missing>");

        // artifacts for people to read
        const fs::path artifacts = fs::path("Z:" + std::string(getenv("VLT_BINARY_DIR"))) / "artifacts" / "opp_end_to_end";
        fs::create_directories(artifacts / "sent");
        WriteBytes((artifacts / "sent" / "big.bin").wstring(), big);
        CopyFolder(world / "phone-inbox", artifacts / "phone-inbox");
        CopyFolder(f.inbox.Path(), artifacts / "pc-inbox");
        WriteBytes((artifacts / "messages.txt").wstring(), f.Messages());
    }
    cleanupStack();
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
    SetEnvironmentVariableW(L"VLT_OE_CARDS", nullptr);
}

} // namespace

} // namespace optest
