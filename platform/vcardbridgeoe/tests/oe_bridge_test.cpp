// The Outlook Express bridge stand-in, loaded from beside the tests as the front end loads it,
// over a card folder of the test's own.

#include "opvc_entry_points.h"
#include "testing/held_open.h"
#include "testing/temp_folder.h"
#include "file_replace.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Bridge {
    Bridge() : module(LoadLibraryW(L"VCardBridgeOE.dll")) {}
    ~Bridge()
    {
        if (module) {
            Entry<opvc::Uninitialize>(opvc::kUninitialize)();
            FreeLibrary(module);
        }
    }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    template <class F> F Entry(const char* name) { return reinterpret_cast<F>(GetProcAddress(module, name)); }
    int Initialize(const std::wstring& folder) { return Entry<opvc::Initialize>(opvc::kInitialize)(folder.c_str()); }
    // The first contact's id, or the answer when there is none.
    std::wstring FirstContact(int& answer) { return Contact(opvc::kGetFirstContact, answer); }
    // The next contact's id and its name after a tab, or the answer when there is none.
    std::wstring NextContact(int& answer) { return Contact(opvc::kGetNextContact, answer, true); }
    std::wstring Contact(const char* entry, int& answer, bool withName = false)
    {
        wchar_t* id = nullptr;
        wchar_t* name = nullptr;
        answer = Entry<opvc::GetContact>(entry)(&id, &name);
        std::wstring taken = id ? id : L"";
        if (withName && id)
            taken += L"\t" + std::wstring(name ? name : L"");
        delete[] id;
        delete[] name;
        return taken;
    }

    HMODULE module;
};

// A card folder that cannot be listed (another program holds it) opens no session, never an
// empty address book, and leaves the session before it current; a card folder not there is an
// address book without contacts.
TEST(OeBridge, ACardFolderThatCannotBeListedIsNoSessionNeverAnEmptyBook)
{
    testing_support::TempFolder folder("oe-cards");
    const fs::path cards = folder / "cards";
    fs::create_directories(cards);
    ASSERT_TRUE(files::WriteWholeFile(cards / "Anna.vcf", "BEGIN:VCARD\r\nFN:Anna\r\nEND:VCARD\r\n"));
    ASSERT_TRUE(files::WriteWholeFile(cards / "notes.txt", "not a card"));
    SetEnvironmentVariableW(L"VLT_OE_CARDS", cards.wstring().c_str());
    Bridge bridge;
    ASSERT_NE(bridge.module, nullptr);
    const std::wstring session = folder.Path().wstring();
    int answer = -1;

    ASSERT_EQ(bridge.Initialize(session), 0);
    EXPECT_EQ(bridge.FirstContact(answer), L"Anna.vcf");
    EXPECT_EQ(answer, 0);
    {
        testing_support::HeldOpen held(cards.wstring());
        ASSERT_TRUE(held.IsHeld());
        EXPECT_EQ(bridge.Initialize(session), opvc::kUnexpected);
    }
    EXPECT_EQ(bridge.FirstContact(answer), L"Anna.vcf");

    fs::remove_all(cards);
    EXPECT_EQ(bridge.Initialize(session), 0);
    bridge.FirstContact(answer);
    EXPECT_EQ(answer, opvc::kEndOfList);
    SetEnvironmentVariableW(L"VLT_OE_CARDS", nullptr);
}

// A card another program holds cannot be read: the listing's step to it fails, never a contact
// without a name, and it stays next until it can be read; a card gone since the listing is
// passed over.
TEST(OeBridge, ACardThatCannotBeReadIsNoNamelessContact)
{
    testing_support::TempFolder folder("oe-cards");
    const fs::path cards = folder / "cards";
    fs::create_directories(cards);
    for (const char* name : {"Anna", "Bert", "Cleo"})
        ASSERT_TRUE(files::WriteWholeFile(cards / (std::string(name) + ".vcf"),
                                          "BEGIN:VCARD\r\nFN:" + std::string(name) + "\r\nEND:VCARD\r\n"));
    SetEnvironmentVariableW(L"VLT_OE_CARDS", cards.wstring().c_str());
    Bridge bridge;
    ASSERT_NE(bridge.module, nullptr);
    ASSERT_EQ(bridge.Initialize(folder.Path().wstring()), 0);
    int answer = -1;
    EXPECT_EQ(bridge.FirstContact(answer), L"Anna.vcf");
    {
        testing_support::HeldOpen held((cards / "Bert.vcf").wstring());
        ASSERT_TRUE(held.IsHeld());
        EXPECT_EQ(bridge.NextContact(answer), L"");
        EXPECT_EQ(answer, opvc::kUnexpected);
    }
    EXPECT_EQ(bridge.NextContact(answer), L"Bert.vcf\tBert");
    EXPECT_EQ(answer, 0);
    fs::remove(cards / "Cleo.vcf");
    bridge.NextContact(answer);
    EXPECT_EQ(answer, opvc::kEndOfList);
    fs::remove(cards / "Anna.vcf");
    EXPECT_EQ(bridge.FirstContact(answer), L"Bert.vcf");
    SetEnvironmentVariableW(L"VLT_OE_CARDS", nullptr);
}

} // namespace
