// A business-card exchange with the default scenario's phone, served by BtStackService.exe in
// another process: our card lands in the phone's inbox and the phone's card in ours, each
// written or read back by PimLink's converter. With VLT_CARD_FOLDER set (run_card_exchange.sh)
// both cards are copied there for python3-vobject.

#include "push_fixture.h"

#include "btcoreapi/btcore_seam.h"
#include "convert/vcard/vcard.h"
#include "records/contact_record.h"
#include "testing/dll_export.h"
#include "testing/stack_service.h"
#include "text_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

using push::testing::PushFixture;
using push::testing::ReadFile;
using push::testing::WriteFile;
using Names = std::vector<std::string>;

// least significant byte first
const uint8_t kPhone[6] = {0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00};

using testing_support::Export;

ContactRecord ReadCard(const std::string& text)
{
    ContactRecord record;
    VCard converter(text.c_str());
    EXPECT_EQ(converter.ReadVObject(&record), 1);
    return record;
}

TEST(StackPhone, CardExchangeWithTheDefaultPhonesInbox)
{
    namespace fs = std::filesystem;
    testing_support::TempFolder worldFolder("world");
    const fs::path world = worldFolder.Path();
    ASSERT_FALSE(testing_support::CopyDefaultWorld(world).empty());
    testing_support::StackServiceProcess service(L"push", L"--scenario \"" + (world / "default.scenario").wstring() + L"\"");
    ASSERT_TRUE(service.Serving()) << "BtStackService.exe did not serve its pipe";
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    HMODULE core = LoadLibraryW(L"BtCoreApi.dll");
    ASSERT_NE(core, nullptr);
    auto startupStack = Export<uint16_t (*)()>(core, "BT_Startup");
    auto cleanupStack = Export<uint16_t (*)()>(core, "BT_Cleanup");
    ASSERT_TRUE(startupStack && cleanupStack);
    ASSERT_EQ(startupStack(), 0);

    PushFixture f;
    // the device's handle comes from the stack
    ftp::SetAddDeviceForTests(nullptr);
    ASSERT_EQ(f.push->Initialize(1), S_OK);
    atl::Bstr inbox(f.inbox);
    ASSERT_EQ(f.push->put_BTInboxPath(inbox.Get()), S_OK);

    ContactRecord mine;
    mine.lastName = L"Doe";
    mine.firstName = L"Jane";
    mine.mobilePhone = L"+1 555 0142";
    mine.email1Address = L"jane@example.com";
    mine.companyName = L"Acme";
    VCard writer;
    ASSERT_EQ(writer.WriteVObject(&mine), 1);
    const std::string myCard = writer.m_text.get();
    const std::wstring myPath = (f.root / "jane.vcf").wstring();
    WriteFile(myPath, myCard);

    SAFEARRAY* address = nullptr;
    atl::SafeArrayFromBytes(std::vector<uint8_t>(kPhone, kPhone + 6), &address);
    f.arrays.push_back(address);
    atl::Bstr file(myPath);
    ASSERT_EQ(f.push->DovCardExchange(&address, file.Get()), S_OK);
    ASSERT_TRUE(f.events.WaitFor("Complete(", 2));
    EXPECT_EQ(f.events.Lines(), (Names{"Complete(" + text::WideToUtf8(myPath) + ")", "Complete(mycard.vcf)"}));

    // ours, as the phone stored it
    const std::string stored = ReadFile((world / "phone-inbox" / "jane.vcf").wstring());
    EXPECT_EQ(stored, myCard);
    ContactRecord back = ReadCard(stored);
    EXPECT_EQ(back.lastName, mine.lastName);
    EXPECT_EQ(back.firstName, mine.firstName);
    EXPECT_EQ(back.mobilePhone, mine.mobilePhone);
    EXPECT_EQ(back.email1Address, mine.email1Address);
    EXPECT_EQ(back.companyName, mine.companyName);
    // the phone's, as we received it
    const std::string received = ReadFile(f.InboxFile("mycard.vcf"));
    EXPECT_EQ(received, ReadFile((world / "phone-inbox" / "mycard.vcf").wstring()));
    ContactRecord phone = ReadCard(received);
    EXPECT_EQ(phone.lastName, L"Phone");
    EXPECT_EQ(phone.firstName, L"Default");
    EXPECT_EQ(phone.mobilePhone, L"+15550100");
    EXPECT_EQ(phone.email1Address, L"phone@example.com");
    EXPECT_EQ(f.Inbox(), Names{"mycard.vcf"});

    if (const wchar_t* keep = _wgetenv(L"VLT_CARD_FOLDER")) {
        std::wstring folder = std::wstring(L"Z:") + keep;
        for (auto& c : folder)
            c = c == L'/' ? L'\\' : c;
        WriteFile(folder + L"\\sent.vcf", stored);
        WriteFile(folder + L"\\received.vcf", received);
    }
    cleanupStack();
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
}

// A device whose Object Push channel leads back to this machine's own server channel: our push
// reaches our inbox over simulated RFCOMM, through the record the inbox server registered.
TEST(StackPhone, TheInboxServesDevicesOverRfcomm)
{
    namespace fs = std::filesystem;
    testing_support::TempFolder worldFolder("relay");
    const fs::path world = worldFolder.Path();
    WriteFile((world / "relay.scenario").wstring(), "[radio]\naddress = 00:1B:DC:0F:10:01\nname = Veltora PC\n"
                                                    "class = 0x3E010C\n\n[device]\naddress = 00:1A:7D:DA:71:09\n"
                                                    "name = Relay\nclass = 0x5A020C\nservice = 0x1105 relay-to-pc\n");
    testing_support::StackServiceProcess service(L"pushrelay", L"--scenario \"" + (world / "relay.scenario").wstring() + L"\"");
    ASSERT_TRUE(service.Serving()) << "BtStackService.exe did not serve its pipe";
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    HMODULE core = LoadLibraryW(L"BtCoreApi.dll");
    auto startupStack = Export<uint16_t (*)()>(core, "BT_Startup");
    auto cleanupStack = Export<uint16_t (*)()>(core, "BT_Cleanup");
    ASSERT_TRUE(startupStack && cleanupStack);
    ASSERT_EQ(startupStack(), 0);
    {
        PushFixture f;
        ftp::SetAddDeviceForTests(nullptr);
        ASSERT_NE(f.StartServer(), 0);
        f.events.onRequest = [&f](const std::wstring&) {
            atl::Bstr none(L"");
            f.push->GetObject(1, none.Get());
        };
        const std::wstring path = (f.root / "over-rfcomm.txt").wstring();
        WriteFile(path, std::string(5000, 'r'));
        const uint8_t relay[6] = {0x09, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
        SAFEARRAY* address = nullptr;
        atl::SafeArrayFromBytes(std::vector<uint8_t>(relay, relay + 6), &address);
        f.arrays.push_back(address);
        atl::Bstr file(path);
        ASSERT_EQ(f.push->PutObject(&address, file.Get(), 0), S_OK);
        ASSERT_TRUE(f.events.WaitFor("Complete(", 2));
        Names lines = f.events.Lines();
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (Names{"Complete(" + text::WideToUtf8(path) + ")", "Complete(over-rfcomm.txt)",
                                "Request(over-rfcomm.txt)"}));
        EXPECT_EQ(ReadFile(f.InboxFile("over-rfcomm.txt")), std::string(5000, 'r'));
    }
    cleanupStack();
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
}

} // namespace
