// The program's synchronisation path whole: sync.dll bound from the program's folder as the
// program binds it, the glue registered with a recorder window as the main window, the frame's
// session starting the synchronisation, and BtStackService.exe's default phone (`irmc-phone`)
// over RFCOMM. The PC's store is the stand-in PimLink.dll over in-memory stores.
#include "fake_pimlink.h"
#include "front_end_libraries.h"
#include "main_frame.h"
#include "pimlink/pim_types.h"
#include "roles/owner_messages.h"
#include "roles/sync_glue.h"
#include "sync/sync_api.h"
#include "sync_library_session.h"
#include "testing/recorder_window.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

template <typename F> F Export(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The sync messages as the recorder saw them: name, sent, wParam, the borrowed address.
struct Heard {
    std::wstring name;
    bool sent;
    uintptr_t wParam;
    std::vector<uint8_t> address;
};

std::vector<Heard> SyncMessages(testing_support::RecorderWindow& recorder)
{
    std::vector<Heard> out;
    for (const auto& m : recorder.Messages())
        if (m.name.rfind(L"WM_SYNC_RESPONDER_", 0) == 0)
            out.push_back({m.name.substr(18), m.sent, m.wParam, m.bytes});
    return out;
}

// The session's messages in order: started with the phone's address, the statuses, ended.
void ExpectOneSession(const std::vector<Heard>& heard, const std::vector<uintptr_t>& statuses,
                      const std::vector<uint8_t>& phone)
{
    ASSERT_EQ(heard.size(), statuses.size() + 2);
    EXPECT_EQ(heard.front().name, L"CONNECTED");
    EXPECT_EQ(heard.front().address, phone);
    EXPECT_EQ(heard.back().name, L"DISCONNECTED");
    EXPECT_EQ(heard.back().address, phone);
    for (size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(heard[i + 1].name, L"STATUS") << i;
        EXPECT_EQ(heard[i + 1].wParam, statuses[i]) << i;
    }
    for (const Heard& h : heard)
        EXPECT_TRUE(h.sent) << std::string(h.name.begin(), h.name.end());
}

TEST(FrontEndSyncPhone, TheGlueRunsTheRealLibraryAgainstTheDefaultPhone)
{
    const char* run = std::getenv("QX_SYNC_PHONE");
    if (!run || std::string(run) != "1")
        GTEST_SKIP() << "taken by qxfrontends_sync_phone";

    const fs::path bin = testing_support::TestFolder();
    testing_support::TempFolder folder("qxfrontends-sync");
    const fs::path world = folder / "world";
    fs::create_directories(folder / "pc");
    ASSERT_FALSE(testing_support::CopyDefaultWorld(world).empty());

    // loaded first, so that sync.dll's bind of "PimLink.dll" by name finds this module
    HMODULE pim = LoadLibraryW((bin / "fake_pimlink" / "PimLink.dll").c_str());
    ASSERT_NE(pim, nullptr);
    const auto setFolder = Export<fakepimlink::SetFolder>(pim, fakepimlink::kSetFolder);
    const auto add = Export<fakepimlink::Add>(pim, fakepimlink::kAdd);
    const auto count = Export<fakepimlink::Count>(pim, fakepimlink::kCount);
    ASSERT_TRUE(setFolder && add && count);
    setFolder((folder / "pc").string().c_str());

    testing_support::StackServiceProcess service(L"qxfrontends-sync",
                                                 L"--scenario \"" + (world / "default.scenario").wstring() + L"\"");
    ASSERT_TRUE(service.Serving()) << "BtStackService.exe did not serve its pipe";
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    // the stack stays started for the whole run, as the program keeps it
    HMODULE core = LoadLibraryW(L"BtCoreApi.dll");
    ASSERT_NE(core, nullptr);
    const auto startup = Export<uint16_t (*)()>(core, "BT_Startup");
    const auto cleanup = Export<uint16_t (*)()>(core, "BT_Cleanup");
    ASSERT_TRUE(startup && cleanup);
    ASSERT_EQ(startup(), 0);

    BindFrontEndLibraries();
    const qxroles::SyncLibrary* library = qxroles::BoundSyncLibrary();
    ASSERT_NE(library, nullptr) << "sync.dll was not bound";
    qxroles::SetSyncPromptPresser([] { return false; });

    testing_support::RecorderWindow recorder([](const std::wstring&, bool sent, uintptr_t lParam) {
        size_t size = 0;
        const void* data = sent ? qxroles::BorrowSent(lParam, &size) : nullptr;
        const auto* bytes = static_cast<const uint8_t*>(data);
        return data ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
    });
    ASSERT_TRUE(qxroles::StartSync(qxroles::OwnerWindow(recorder.Handle())));
    const std::unique_ptr<IQXSyncSession> session = MakeSyncLibrarySession(library);
    ASSERT_NE(session, nullptr);
    const _BD_ADDR phone{{0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
    const std::vector<uint8_t> phoneBytes(phone.addr, phone.addr + 6);

    // the phone's two cards come to the PC
    session->SetRemoteAddress(phone);
    session->ClientRequest(0);
    ASSERT_TRUE(recorder.WaitFor(L"WM_SYNC_RESPONDER_DISCONNECTED"));
    ExpectOneSession(SyncMessages(recorder), {5, 5, 5, 5, 5, SYNC_READING_PIM, SYNC_WRITING_PIM}, phoneBytes);
    EXPECT_EQ(count(ITEM_CONTACTS, "BEGIN:VCARD"), 2);

    // a card added on the PC goes to the phone
    const size_t before = SyncMessages(recorder).size();
    add(ITEM_CONTACTS, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Added\r\nEND:VCARD\r\n");
    session->ClientRequest(0);
    ASSERT_TRUE(recorder.WaitFor(L"WM_SYNC_RESPONDER_DISCONNECTED", 2));
    const std::vector<Heard> all = SyncMessages(recorder);
    const std::vector<Heard> second(all.begin() + std::ptrdiff_t(before), all.end());
    ASSERT_GE(second.size(), 3u);
    EXPECT_EQ(second.front().name, L"CONNECTED");
    EXPECT_EQ(second[second.size() - 2].wParam, uintptr_t(SYNC_PUSHED_PHONEBOOK));
    std::string card;
    ASSERT_TRUE(files::ReadWholeFile(world / "phone-irmc" / "pb" / "S1.vcf", card));
    EXPECT_NE(card.find("N:Added"), std::string::npos);
    EXPECT_EQ(count(ITEM_CONTACTS, "BEGIN:VCARD"), 3);

    EXPECT_EQ(qxroles::ShutdownSync(), 1);
    EXPECT_EQ(qxroles::SyncTargetWindow(), 0u);
    qxroles::SetSyncPromptPresser(nullptr);
    cleanup();
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
}

} // namespace
