// The address-book stand-in through its registration and its interfaces, as the contact
// store reaches it.

#include "AddressBook_h.h"

#include "testing/com_ref.h"
#include "testing/com_registration.h"
#include "testing/held_open.h"
#include "text_convert.h"
#include "whole_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testing_support::ClassesRootKeyExists;
using testing_support::ClassesRootValue;
using testing_support::Regsvr32;

// The class id as registry text, written out separately from CLSID_AddressBookRoot; the two must
// be changed together.
const wchar_t kClass[] = L"{9E1DFDCF-6AEF-4166-A5D7-82D6F47BD7A8}";

// Looks for the DLL beside the test program: C:\t\x.exe gives C:\t\AddressBookStandIn.dll. The
// quotes keep a path with spaces one argument.
std::wstring DllArgument()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return L"\"" + path.substr(0, path.rfind(L'\\') + 1) + L"AddressBookStandIn.dll\"";
}

// The sample store of the source tree, reached through Wine's Z: drive.
std::wstring SampleStore()
{
    // Without the variable the path starts at the current folder. A source folder /src gives
    // Z:\src\platform\addressbook\samples\sample.store.
    const char* source = getenv("VLT_SOURCE_DIR");
    std::wstring path = text::Utf8ToWide(std::string(source ? source : ".") + "/platform/addressbook/samples/sample.store");
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return L"Z:" + path;
}

template <class T>
using Ref = testing_support::ComRef<T>;

// Takes over the BSTR and frees it after copying, so the caller must not use or free it again.
// Null gives an empty text.
std::wstring Take(BSTR text)
{
    std::wstring out = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return out;
}

// The DLL is registered once for the whole suite, while each test gets a folder, a store file and
// a log of its own.
class AddressBookStandIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(Regsvr32(DllArgument()), 0u); }
    static void TearDownTestSuite() { Regsvr32(L"/u " + DllArgument()); }

    void SetUp() override
    {
        // The class is registered with the threading model "Both", so its objects live in this
        // apartment and the tests call them directly, without a proxy.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep test runs that overlap out of each other's
        // folders.
        folder_ = std::wstring(temp) + L"vlt-abstandin-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  text::Utf8ToWide(info->name());
        std::filesystem::create_directories(std::filesystem::path(folder_));
        store_ = folder_ + L"\\book.store";
        log_ = folder_ + L"\\calls.log";
        // Must be set before the first root is made, since that is when the state reads the store
        // file.
        SetEnvironmentVariableW(L"VLT_ADDRESS_BOOK", store_.c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"VLT_ADDRESS_BOOK", nullptr);
        // The test's own references are gone by now, so the DLL can be let go while COM is still
        // initialized.
        CoFreeUnusedLibraries();
        CoUninitialize();
        // With an error code, a file that cannot be removed does not throw out of the teardown.
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(folder_), error);
    }

    void WriteStore(const std::string& directives)
    {
        // The log line and the directives go ahead of the sample's entries. Each directive must
        // end in a newline, or it would run into the sample's first line. Binary mode keeps "\n"
        // as it is, which the searches in the file rely on.
        std::string sample;
        ASSERT_TRUE(files::ReadWholeFile(std::filesystem::path(SampleStore()), sample));
        std::ofstream(std::filesystem::path(store_), std::ios::binary)
            << "log " << text::WideToUtf8(log_) << "\n" << directives << sample;
    }
    std::string ReadFile(const std::wstring& path)
    {
        std::string bytes;
        (void)files::ReadWholeFile(std::filesystem::path(path), bytes);
        return bytes;
    }
    HRESULT NewRoot(Ref<IAddressBook>& root)
    {
        // Goes through COM and the registry instead of linking to the DLL, so registration, the
        // class factory and CreateRoot are all exercised.
        return CoCreateInstance(CLSID_AddressBookRoot, nullptr, CLSCTX_SERVER, IID_IAddressBook, root.putVoid());
    }
    void Items(Ref<IAddressBook>& root, Ref<IContactItems>& items)
    {
        // The folder is released on return; the collection does not need it, as it holds the state
        // itself.
        Ref<IContactFolder> folder;
        ASSERT_EQ(root->GetContactFolder(folder.put()), S_OK);
        ASSERT_EQ(folder->GetItems(items.put()), S_OK);
    }
    // A new contact of `items` with that display name put, not yet saved.
    void NewContact(Ref<IContactItems>& items, const wchar_t* displayName, Ref<IContactItem>& made)
    {
        Ref<IContactCreator> creator;
        ASSERT_EQ(items->QueryInterface(IID_IContactCreator, creator.putVoid()), S_OK);
        ASSERT_EQ(creator->CreateContact(made.put()), S_OK);
        // The property takes a copy of the text, so the name can be freed straight after the put.
        BSTR name = SysAllocString(displayName);
        ASSERT_EQ(made->put_DisplayName(name), S_OK);
        SysFreeString(name);
    }
    // A root on the sample store, its contacts and their count.
    void OpenSample(Ref<IAddressBook>& root, Ref<IContactItems>& items, long& count)
    {
        WriteStore("");
        ASSERT_EQ(NewRoot(root), S_OK);
        Items(root, items);
        ASSERT_EQ(items->GetCount(&count), S_OK);
    }
    HRESULT ById(Ref<IAddressBook>& root, const std::wstring& id, Ref<IDispatch>& item)
    {
        VARIANT v;
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(id.c_str());
        const HRESULT hr = root->GetItemByEntryId(v, item.put());
        // Frees the id as well, since the variant owns the BSTR. The result is kept beforehand so
        // that this call cannot replace it.
        VariantClear(&v);
        return hr;
    }

    std::wstring folder_, store_, log_;
};

TEST_F(AddressBookStandIn, RegistersItsClassAndProgId)
{
    const std::wstring key = std::wstring(L"CLSID\\") + kClass;
    EXPECT_EQ(ClassesRootValue(key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    EXPECT_EQ(ClassesRootValue(key + L"\\ProgID", nullptr), L"AddressBookStandIn.Root");
    EXPECT_EQ(ClassesRootValue(L"AddressBookStandIn.Root\\CLSID", nullptr), kClass);
    CLSID byName{};
    ASSERT_EQ(CLSIDFromProgID(L"AddressBookStandIn.Root", &byName), S_OK);
    EXPECT_TRUE(IsEqualCLSID(byName, CLSID_AddressBookRoot));
}

TEST_F(AddressBookStandIn, ReadsTheSampleAndLogsEachCall)
{
    Ref<IAddressBook> root;
    Ref<IContactItems> items;
    long count = 0;
    OpenSample(root, items, count);
    EXPECT_EQ(count, 4); // the group is reached only by id

    // The sample has 4 contacts, so 1, 2 and 4 are found while 0, 5 and -1 are out of range. A
    // VT_R8 is refused for its type, although its value 1 would be a valid index.
    struct { VARTYPE type; LONGLONG value; HRESULT hr; } cases[] = {
        {VT_UINT, 1, S_OK}, {VT_I2, 4, S_OK}, {VT_UI8, 2, S_OK}, {VT_INT, 0, DISP_E_BADINDEX},
        {VT_I4, 5, DISP_E_BADINDEX}, {VT_I4, -1, DISP_E_BADINDEX}, {VT_R8, 1, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        VARIANT index;
        VariantInit(&index);
        // Each value starts as VT_I8 and is converted to the type under test, so the table needs
        // only one value column.
        V_VT(&index) = VT_I8;
        V_I8(&index) = c.value;
        VARIANT typed;
        VariantInit(&typed);
        ASSERT_EQ(VariantChangeType(&typed, &index, 0, c.type), S_OK);
        Ref<IContactItem> item;
        EXPECT_EQ(items->GetItem(typed, item.put()), c.hr) << c.type << " " << c.value;
        // An object must come back exactly when the call succeeds; a refused index leaves the
        // pointer null.
        EXPECT_EQ(item.get() != nullptr, c.hr == S_OK);
    }

    VARIANT first;
    V_VT(&first) = VT_UINT;
    V_UINT(&first) = 1;
    Ref<IContactItem> anna;
    ASSERT_EQ(items->GetItem(first, anna.put()), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(anna->get_DisplayName(&text), S_OK);
    EXPECT_EQ(Take(text), L"Anna Berg");
    // the typed property and its MAPI twin share the value
    ASSERT_EQ(anna->GetStringProperty(0x3A06001F, &text), S_OK);
    EXPECT_EQ(Take(text), L"Anna");
    short gender = 0;
    EXPECT_EQ(anna->GetShortProperty(0x3A4D0002, &gender), S_OK);
    EXPECT_EQ(gender, 1);
    long mailing = 0;
    EXPECT_EQ(anna->GetNamedLongProperty(0x8022, &mailing), S_OK);
    EXPECT_EQ(mailing, 1);
    DATE date = 0;
    EXPECT_EQ(anna->GetDateProperty(0x3A420040, &date), S_OK);
    SYSTEMTIME st{};
    ASSERT_TRUE(VariantTimeToSystemTime(date, &st));
    // Packs the date into one number: 1980 * 10000 + 5 * 100 + 17 is 19800517.
    EXPECT_EQ(st.wYear * 10000 + st.wMonth * 100 + st.wDay, 19800517);
    // A date the contact does not have reads as 0.0 with S_OK, not as an error.
    EXPECT_EQ(anna->GetDateProperty(0x3A410040, &date), S_OK);
    EXPECT_EQ(date, 0.0);
    ASSERT_EQ(anna->get_LastChangeTime(&date), S_OK);
    ASSERT_TRUE(VariantTimeToSystemTime(date, &st));
    // Hour and minute in one number: 10:30 gives 1030.
    EXPECT_EQ(st.wHour * 100 + st.wMinute, 1030);

    // groups answer the item interface only
    Ref<IDispatch> group;
    ASSERT_EQ(ById(root, L"AB000005", group), S_OK);
    ASSERT_TRUE(group.get());
    Ref<IContactItem> asContact;
    EXPECT_EQ(group->QueryInterface(IID_IContactItem, asContact.putVoid()), E_NOINTERFACE);
    Ref<IAddressBookItem> asItem;
    EXPECT_EQ(group->QueryInterface(IID_IAddressBookItem, asItem.putVoid()), S_OK);
    Ref<IDispatch> none;
    // Ids are compared with their case, so the lower-case form of the group's id finds nothing,
    // and that is S_OK with a null object.
    EXPECT_EQ(ById(root, L"ab000005", none), S_OK);
    EXPECT_EQ(none.get(), nullptr);

    // Each search looks for neighbouring lines, so it checks the order of the calls and that
    // nothing was logged between them. The id 0x8022 appears padded to eight digits.
    const std::string log = ReadFile(log_);
    EXPECT_NE(log.find("GetContactFolder\nGetItems\nGetCount\nGetItem\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GetStringProperty:0x3A06001F\nGetShortProperty:0x3A4D0002\n"
                       "GetNamedLongProperty:0x00008022\n"),
              std::string::npos)
        << log;
}

TEST_F(AddressBookStandIn, SharesOneStateAndSavesCollisionsRefused)
{
    for (const bool asText : {false, true}) {
        SCOPED_TRACE(asText);
        WriteStore(asText ? "collision text\n" : "");
        // The roots and items live inside the loop, so the state ends with each round and the next
        // round reads the newly written store file with its own directives.
        Ref<IAddressBook> first, second;
        ASSERT_EQ(NewRoot(first), S_OK);
        ASSERT_EQ(NewRoot(second), S_OK);
        Ref<IContactItems> items;
        Items(first, items);
        Ref<IContactItem> made;
        NewContact(items, L"Anna Berg", made);
        // Clears the thread's error object, so the description read further down can only come
        // from this Save.
        SetErrorInfo(0, nullptr);
        const HRESULT hr = made->Save();
        if (!asText) {
            EXPECT_EQ(hr, HRESULT(0x80040604));
        } else {
            EXPECT_EQ(hr, E_FAIL);
            Ref<ISupportErrorInfo> support;
            ASSERT_EQ(made->QueryInterface(IID_ISupportErrorInfo, support.putVoid()), S_OK);
            EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IAddressBookItem), S_OK);
            Ref<IErrorInfo> info;
            // GetErrorInfo hands over the thread's error object and clears it there, so it can be
            // fetched only once.
            ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
            BSTR description = nullptr;
            ASSERT_EQ(info->GetDescription(&description), S_OK);
            EXPECT_EQ(Take(description), L"ZOVItem:Save: Collision occurred. The entry already exists.");
        }

        // The refused contact is used again: its working copy outlived the failed Save, and a free
        // name is all it needs.
        BSTR name = SysAllocString(L"Carl Dahl");
        ASSERT_EQ(made->put_DisplayName(name), S_OK);
        SysFreeString(name);
        ASSERT_EQ(made->Save(), S_OK);
        BSTR id = nullptr;
        // Asked on the same object, which shows that Save brings the new id back into the working
        // copy.
        ASSERT_EQ(made->GetEntryId(&id), S_OK);
        const std::wstring newId = Take(id);
        EXPECT_FALSE(newId.empty());
        // the other root sees it at once, and the file holds it
        Ref<IDispatch> seen;
        ASSERT_EQ(ById(second, newId, seen), S_OK);
        EXPECT_TRUE(seen.get());
        EXPECT_NE(ReadFile(store_).find("DisplayName=Carl Dahl"), std::string::npos);
        Ref<IAddressBookItem> item;
        ASSERT_EQ(seen->QueryInterface(IID_IAddressBookItem, item.putVoid()), S_OK);
        // Deletes through the second root's object what the first root's object saved, and the
        // file must lose the entry too.
        ASSERT_EQ(item->Delete(), S_OK);
        EXPECT_EQ(ReadFile(store_).find("Carl Dahl"), std::string::npos);
    }
}

TEST_F(AddressBookStandIn, AnswersFaultRules)
{
    // A rule with a tag touches that tag alone, and "at N" touches the N-th call alone. The last
    // two rules take the first and the second query of one interface.
    WriteStore("fault GetStringProperty:0x3A06001F E_ABORT\n"
               "fault get_GivenName E_FAIL at 2\n"
               "fault GetItem null\n"
               "fault QueryInterface:IAddressBookItem E_NOINTERFACE at 1\n"
               "fault QueryInterface:IAddressBookItem E_FAIL at 2\n");
    Ref<IAddressBook> root;
    ASSERT_EQ(NewRoot(root), S_OK);
    Ref<IDispatch> item;
    ASSERT_EQ(ById(root, L"AB000001", item), S_OK);
    Ref<IContactItem> anna;
    // A query for IContactItem does not count against the IAddressBookItem rules, so the next
    // query is still the first for them.
    ASSERT_EQ(item->QueryInterface(IID_IContactItem, anna.putVoid()), S_OK);
    // the contact withholds its item interface, then fails the query, then offers it
    Ref<IAddressBookItem> base;
    EXPECT_EQ(item->QueryInterface(IID_IAddressBookItem, base.putVoid()), E_NOINTERFACE);
    EXPECT_EQ(base.get(), nullptr);
    EXPECT_EQ(item->QueryInterface(IID_IAddressBookItem, base.putVoid()), E_FAIL);
    EXPECT_EQ(item->QueryInterface(IID_IAddressBookItem, base.putVoid()), S_OK);
    EXPECT_NE(base.get(), nullptr);
    BSTR text = nullptr;
    EXPECT_EQ(anna->GetStringProperty(0x3A06001F, &text), E_ABORT);
    // Another tag of the same member is not touched by the rule.
    EXPECT_EQ(anna->GetStringProperty(0x3A45001F, &text), S_OK);
    SysFreeString(text);
    EXPECT_EQ(anna->get_GivenName(&text), S_OK);
    SysFreeString(text);
    // Only the second call fails. It returns before writing the text, so there is nothing to free
    // after it.
    EXPECT_EQ(anna->get_GivenName(&text), E_FAIL);
    EXPECT_EQ(anna->get_GivenName(&text), S_OK);
    SysFreeString(text);

    Ref<IContactItems> items;
    Items(root, items);
    VARIANT first;
    V_VT(&first) = VT_UINT;
    V_UINT(&first) = 1;
    Ref<IContactItem> none;
    // The null rule answers with success and no object, a case callers must tell apart from a
    // found contact.
    EXPECT_EQ(items->GetItem(first, none.put()), S_OK);
    EXPECT_EQ(none.get(), nullptr);
}

// A store file another program holds cannot be read: no book opens, rather than an empty one
// whose next save would write over the file; once the file is free the book opens whole.
TEST_F(AddressBookStandIn, AStoreFileThatCannotBeReadOpensNoBook)
{
    WriteStore("");
    const std::string before = ReadFile(store_);
    Ref<IAddressBook> root;
    {
        testing_support::HeldOpen held(store_);
        ASSERT_TRUE(held.IsHeld());
        // The failed creation must leave no state behind: the root made after the file is free has
        // to read the store anew, not share a book that never opened.
        EXPECT_TRUE(FAILED(NewRoot(root)));
        EXPECT_EQ(root.get(), nullptr);
    }
    EXPECT_EQ(ReadFile(store_), before);
    root.Reset();
    ASSERT_EQ(NewRoot(root), S_OK);
    Ref<IContactItems> items;
    Items(root, items);
    long count = 0;
    ASSERT_EQ(items->GetCount(&count), S_OK);
    EXPECT_GT(count, 0);
}

// A store file another program holds cannot be rewritten: a save or a delete fails and the
// book stays as the file holds it; once the file is free both go through.
TEST_F(AddressBookStandIn, ASaveOrDeleteTheFileCannotTakeFailsAndChangesNothing)
{
    Ref<IAddressBook> root;
    Ref<IContactItems> items;
    long count = 0;
    OpenSample(root, items, count);
    Ref<IContactItem> made;
    // This contact has not been saved, so inside the block its Save tries to add an entry while
    // the Delete tries to remove one.
    NewContact(items, L"Carl Dahl", made);
    Ref<IDispatch> anna;
    ASSERT_EQ(ById(root, L"AB000001", anna), S_OK);
    Ref<IAddressBookItem> annaItem;
    ASSERT_EQ(anna->QueryInterface(IID_IAddressBookItem, annaItem.putVoid()), S_OK);
    const std::string before = ReadFile(store_);
    {
        testing_support::HeldOpen held(store_);
        ASSERT_TRUE(held.IsHeld());
        EXPECT_TRUE(FAILED(made->Save()));
        EXPECT_TRUE(FAILED(annaItem->Delete()));
        long now = 0;
        // An equal count alone could hide one entry added and one removed, so the contact whose
        // delete failed is also looked up by id.
        ASSERT_EQ(items->GetCount(&now), S_OK);
        EXPECT_EQ(now, count);
        Ref<IDispatch> still;
        EXPECT_EQ(ById(root, L"AB000001", still), S_OK);
        EXPECT_TRUE(still.get());
    }
    EXPECT_EQ(ReadFile(store_), before);
    // The same two objects are used again, so a failed Save or Delete must leave them fit for
    // another try.
    ASSERT_EQ(made->Save(), S_OK);
    ASSERT_EQ(annaItem->Delete(), S_OK);
    const std::string after = ReadFile(store_);
    EXPECT_NE(after.find("DisplayName=Carl Dahl"), std::string::npos);
    // The newline in the search keeps a longer id that starts the same way from matching.
    EXPECT_EQ(after.find("EntryId=AB000001\n"), std::string::npos);
}

TEST_F(AddressBookStandIn, CreationFaultAndEveryCallFault)
{
    WriteStore("fault create 0x80040154\n");
    Ref<IAddressBook> root;
    EXPECT_EQ(NewRoot(root), HRESULT(0x80040154));
    EXPECT_EQ(root.get(), nullptr);
    CoFreeUnusedLibraries();

    // The root's creation is not caught by "*": it succeeds, the first member call gets E_ABORT
    // and the second goes through.
    WriteStore("fault * E_ABORT at 1\n");
    ASSERT_EQ(NewRoot(root), S_OK);
    Ref<IContactFolder> folder;
    EXPECT_EQ(root->GetContactFolder(folder.put()), E_ABORT);
    EXPECT_EQ(root->GetContactFolder(folder.put()), S_OK);
}

} // namespace
