// The mail store stand-in through its registration and its interfaces, as the message store
// reaches it.

#include "MailStore_h.h"

#include "testing/com_ref.h"
#include "testing/com_registration.h"
#include "testing/held_open.h"
#include "whole_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::ClassesRootKeyExists;
using testing_support::ClassesRootValue;
using testing_support::Regsvr32;

// The DLL is expected beside the test program: C:\out\tests.exe gives
// "C:\out\MailStoreStandIn.dll". The quotes keep a path with spaces a single argument.
std::wstring DllArgument()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return L"\"" + path.substr(0, path.rfind(L'\\') + 1) + L"MailStoreStandIn.dll\"";
}

template <class T>
using Ref = testing_support::ComRef<T>;

// A cleared record with its size set, as the members demand. Taking a new one before a call also
// keeps values of the previous call from passing for new ones.
FOLDERPROPS FolderProps()
{
    FOLDERPROPS props{};
    props.cbSize = sizeof props;
    return props;
}

MESSAGEPROPS MessageProps()
{
    MESSAGEPROPS props{};
    props.cbSize = sizeof props;
    return props;
}

// Reads from the stream's current position, so a caller that has read or written must seek to the
// start first. It loops because a Read may deliver less than asked.
std::string ReadStream(IStream* stream)
{
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::string bytes(size_t(stat.cbSize.QuadPart), '\0');
    size_t got = 0;
    for (ULONG n = 1; got < bytes.size() && n;) {
        // Zeroed before each Read, so that a failing call that leaves it alone ends the loop; the
        // starting value of 1 only lets the first round begin.
        n = 0;
        EXPECT_EQ(stream->Read(&bytes[got], ULONG(bytes.size() - got), &n), S_OK);
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

// The DLL is registered once for the suite, while each test gets its own store folder and COM
// session. The store is loaded when no object holds it, so a test writes store.txt before it
// creates its first namespace, and releases every object before it expects a changed file to
// count.
class MailStandIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(Regsvr32(DllArgument()), 0u); }
    static void TearDownTestSuite() { Regsvr32(L"/u " + DllArgument()); }

    void SetUp() override
    {
        // S_FALSE would mean that COM was already initialised on this thread, for instance by a
        // test that did not close it, hence the exact S_OK.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name keep the folders of different tests, and of test programs
        // running at the same time, apart.
        folder_ = std::wstring(temp) + L"vlt-mailstandin-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::wstring(info->name(), info->name() + strlen(info->name()));
        std::filesystem::create_directories(std::filesystem::path(folder_));
        SetEnvironmentVariableW(L"VLT_MAIL_STORE", folder_.c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"VLT_MAIL_STORE", nullptr);
        // The interfaces a test body holds in local variables are released before TearDown runs,
        // so the DLL can be let go here, while COM is still open.
        CoFreeUnusedLibraries();
        CoUninitialize();
        std::error_code error;
        // The overload with an error code does not throw: a folder that cannot be removed is left
        // behind without failing the test.
        std::filesystem::remove_all(std::filesystem::path(folder_), error);
    }

    // Creates the folder on the way, so writing "inbox\\7.eml" is enough to give the store an
    // inbox directory.
    void Write(const std::wstring& relative, const std::string& bytes)
    {
        const std::filesystem::path path(folder_ + L"\\" + relative);
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps line ends exactly as given. The temporary stream closes at the end of
        // the statement, so the file is complete before the next call reads it.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string Read(const std::wstring& relative)
    {
        std::string bytes;
        if (!files::ReadWholeFile(std::filesystem::path(folder_ + L"\\" + relative), bytes))
            return "<none>";
        return bytes;
    }
    std::string LogLine() const
    {
        const std::wstring log = folder_ + L"\\calls.log";
        return "log " + std::string(log.begin(), log.end()) + "\n";
    }

    // An initialised namespace; the caller checks the answer of Initialize.
    HRESULT Namespace(Ref<IStoreNamespace>& space)
    {
        HRESULT hr = CoCreateInstance(CLSID_StoreNamespace, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER |
                                      CLSCTX_REMOTE_SERVER, IID_IStoreNamespace, space.putVoid());
        // `space` is used only after a successful creation. The answer of Initialize is passed on
        // unchanged, so a test can see a success code such as S_FALSE.
        return FAILED(hr) ? hr : space->Initialize(nullptr, 0);
    }
    // Returns its results through the references because the ASSERT macros need a function that
    // returns void.
    void Open(Ref<IStoreNamespace>& space, STOREFOLDERID id, Ref<IStoreFolder>& folder)
    {
        ASSERT_EQ(Namespace(space), S_OK);
        ASSERT_EQ(space->OpenFolder(id, 0, folder.put()), S_OK);
    }

    std::wstring folder_;
};

TEST_F(MailStandIn, RegistersBothClassesAndRemovesThem)
{
    for (const wchar_t* clsid : {L"{E70C92A9-4BFD-11D1-8A95-00C04FB951F3}", L"{FD853CDD-7F86-11D0-8252-00C04FD85AB4}"}) {
        const std::wstring key = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
        EXPECT_EQ(ClassesRootValue(key, L"ThreadingModel"), L"Both");
        EXPECT_NE(ClassesRootValue(key, nullptr).find(L"MailStoreStandIn.dll"), std::wstring::npos);
    }
    Ref<IMimeAllocator> allocator;
    EXPECT_EQ(CoCreateInstance(CLSID_IMimeAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMimeAllocator,
                               allocator.putVoid()),
              S_OK);
    // The object goes before its class is unregistered below.
    allocator.Reset();

    ASSERT_EQ(Regsvr32(L"/u " + DllArgument()), 0u);
    EXPECT_FALSE(ClassesRootKeyExists(L"CLSID\\{E70C92A9-4BFD-11D1-8A95-00C04FB951F3}"));
    EXPECT_FALSE(ClassesRootKeyExists(L"CLSID\\{FD853CDD-7F86-11D0-8252-00C04FD85AB4}"));
    // The suite registers only once, so the classes are put back for the tests that run after this
    // one; without that their CoCreateInstance would fail.
    ASSERT_EQ(Regsvr32(DllArgument()), 0u);
}

TEST_F(MailStandIn, FoldersMessagesAndTheirFiles)
{
    // Ids follow the order of the lines: inbox is 1, sent 2, archive 3. No directory is made for
    // sent and archive, which must count as empty and not as failing.
    Write(L"store.txt", "folder 0 inbox\nfolder 2 sent\nfolder -1 archive\n");
    Write(L"inbox\\7.eml", "Subject: seven\r\n\r\nbody 7\r\n");
    // The highest id 32 bits can hold, so that the new message further down has to go round to 0.
    Write(L"inbox\\4294967295.eml", "Subject: last\r\n\r\nx");
    // Not an .eml file: the inbox must still count 2 messages.
    Write(L"inbox\\notes.txt", "not a message");

    Ref<IStoreNamespace> space;
    ASSERT_EQ(Namespace(space), S_OK);
    FOLDERPROPS props = FolderProps();
    HENUMSTORE subFolders = nullptr;
    std::vector<std::string> seen;
    // Each round starts with a new record. The loop ends at S_FALSE with the handle still open, so
    // it is closed afterwards.
    for (HRESULT hr = space->GetFirstSubFolder(0, &props, &subFolders); hr == S_OK;
         props = FolderProps(), hr = space->GetNextSubFolder(subFolders, &props))
        seen.push_back(std::to_string(props.dwFolderId) + ":" + std::to_string(props.sfType) + ":" + props.szName +
                       ":" + std::to_string(props.cMessage));
    EXPECT_EQ(space->GetSubFolderClose(subFolders), S_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"1:0:inbox:2", "2:2:sent:0", "3:-1:archive:0"}));
    props = FolderProps();
    ASSERT_EQ(space->GetFolderProps(1, 0, &props), S_OK);
    EXPECT_EQ(props.cMessage, 2u);

    Ref<IStoreFolder> inbox;
    ASSERT_EQ(space->OpenFolder(1, 0, inbox.put()), S_OK);
    Ref<IStoreFolder> root;
    EXPECT_EQ(space->OpenFolder(0, 0, root.put()), S_OK);
    EXPECT_EQ(space->OpenFolder(9, 0, root.put()), E_INVALIDARG);

    // read, overwrite in place, shorten, commit
    Ref<IStream> stream;
    ASSERT_EQ(inbox->OpenMessage(7, IID_IStream, stream.putVoid()), S_OK);
    EXPECT_EQ(ReadStream(stream.get()), "Subject: seven\r\n\r\nbody 7\r\n");
    LARGE_INTEGER zero{};
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    ULONG written = 0;
    // Ten bytes over the start of "Subject: seven" replace only its "s", which gives "Subject:
    // 7even"; the rest of the message stays.
    ASSERT_EQ(stream->Write("Subject: 7", 10, &written), S_OK);
    EXPECT_EQ(Read(L"inbox\\7.eml"), "Subject: seven\r\n\r\nbody 7\r\n"); // nothing before Commit
    ASSERT_EQ(stream->Commit(STGC_ONLYIFCURRENT), S_OK);
    EXPECT_EQ(Read(L"inbox\\7.eml"), "Subject: 7even\r\n\r\nbody 7\r\n");
    ULARGE_INTEGER size{};
    // Cuts the message after "Subject: 7", its first ten bytes.
    size.QuadPart = 10;
    ASSERT_EQ(stream->SetSize(size), S_OK);
    ASSERT_EQ(stream->Commit(STGC_ONLYIFCURRENT), S_OK);
    EXPECT_EQ(Read(L"inbox\\7.eml"), "Subject: 7");
    stream.Reset();

    // a new message: the id after the highest, round past the last id
    MESSAGEID id = 0;
    ASSERT_EQ(inbox->CreateStream(nullptr, 0, stream.put(), &id), S_OK);
    // The highest id is 4294967295, one more wraps to 0, and no message holds 0.
    EXPECT_EQ(id, 0u);
    // The fourth byte is a zero: the message is counted bytes, not text that ends at the first
    // zero.
    ASSERT_EQ(stream->Write("new\0", 4, &written), S_OK);
    EXPECT_EQ(Read(L"inbox\\0.eml"), "<none>");
    ASSERT_EQ(inbox->CommitStream(nullptr, 0, 0, stream.get(), id, nullptr), S_OK);
    EXPECT_EQ(Read(L"inbox\\0.eml"), std::string("new\0", 4));
    // CreateStream never handed out 77, so nothing may be committed under it.
    EXPECT_EQ(inbox->CommitStream(nullptr, 0, 0, stream.get(), 77, nullptr), E_INVALIDARG);
    stream.Reset();

    // deleting: an unknown id fails and deletes nothing
    MESSAGEID ids[] = {7, 8};
    // Message 7 is there and 8 is not; the valid id comes first to show that it is not deleted
    // before the bad one is found.
    MESSAGEIDLIST list{sizeof list, 2, ids};
    EXPECT_EQ(inbox->DeleteMessages(&list, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(Read(L"inbox\\7.eml"), "Subject: 7");
    // The same list cut to its first id, 7, now goes through.
    list.cMsgs = 1;
    EXPECT_EQ(inbox->DeleteMessages(&list, 0, nullptr), S_OK);
    EXPECT_EQ(Read(L"inbox\\7.eml"), "<none>");
    EXPECT_EQ(inbox->OpenMessage(7, IID_IStream, stream.putVoid()), E_INVALIDARG);
}

// A folder whose message files cannot be listed (another program holds it) is no empty folder:
// its count, its walk and a new message's id fail, so that no message is taken for deleted and
// no id a message holds is handed out; a walk of the folders still names it. Once it is free,
// all is as before.
TEST_F(MailStandIn, AFolderThatCannotBeListedIsNoEmptyFolder)
{
    Write(L"store.txt", "folder 0 inbox\n");
    Write(L"inbox\\1.eml", "Subject: one\r\n\r\n1");
    Ref<IStoreNamespace> space;
    Ref<IStoreFolder> inbox;
    Open(space, 1, inbox);
    // Starts a walk at the first message, closes it, and gives back the id found along with the
    // answer.
    const auto walkFrom = [&](HRESULT& first) {
        MESSAGEPROPS message = MessageProps();
        HENUMSTORE walk = nullptr;
        first = inbox->GetFirstMessage(0, 0, MESSAGEID_FIRST, &message, &walk);
        // A failed start leaves the handle null, so there is nothing to close; after S_OK or
        // S_FALSE the walk is open.
        if (walk)
            inbox->GetMessageClose(walk);
        return message.dwMessageId;
    };
    HRESULT first = S_OK;
    MESSAGEID id = 0;
    {
        // Holds the inbox directory until the end of this block, so the calls after it find the
        // folder free again.
        testing_support::HeldOpen held(folder_ + L"\\inbox");
        ASSERT_TRUE(held.IsHeld());
        FOLDERPROPS props = FolderProps();
        EXPECT_TRUE(FAILED(space->GetFolderProps(1, 0, &props)));
        EXPECT_TRUE(FAILED(inbox->GetFolderProps(0, &props)));
        walkFrom(first);
        EXPECT_TRUE(FAILED(first));
        Ref<IStream> stream;
        EXPECT_TRUE(FAILED(inbox->CreateStream(nullptr, 0, stream.put(), &id)));
        HENUMSTORE folders = nullptr;
        props = FolderProps();
        // The folder walk answers S_OK although the count behind it fails: the name must still be
        // found.
        EXPECT_EQ(space->GetFirstSubFolder(0, &props, &folders), S_OK);
        EXPECT_STREQ(props.szName, "inbox");
        EXPECT_EQ(space->GetSubFolderClose(folders), S_OK);
    }
    EXPECT_EQ(walkFrom(first), 1u);
    EXPECT_EQ(first, S_OK);
    Ref<IStream> stream;
    ASSERT_EQ(inbox->CreateStream(nullptr, 0, stream.put(), &id), S_OK);
    // The id after 1: the CreateStream that failed above used up no id.
    EXPECT_EQ(id, 2u);
}

// A message another program holds cannot be read: its properties and its opening fail rather
// than tell a message of no bytes, and the walk stays before it until it can be read.
TEST_F(MailStandIn, AMessageThatCannotBeReadIsNoEmptyMessage)
{
    Write(L"store.txt", "folder 0 inbox\n");
    Write(L"inbox\\1.eml", "one");
    Write(L"inbox\\2.eml", "second");
    Ref<IStoreNamespace> space;
    Ref<IStoreFolder> inbox;
    Open(space, 1, inbox);
    MESSAGEPROPS props = MessageProps();
    HENUMSTORE walk = nullptr;
    // Started while both files can be read, so the walk stands after message 1 when 2 gets held.
    ASSERT_EQ(inbox->GetFirstMessage(0, 0, MESSAGEID_FIRST, &props, &walk), S_OK);
    EXPECT_EQ(props.dwMessageId, 1u);
    {
        testing_support::HeldOpen held(folder_ + L"\\inbox\\2.eml");
        ASSERT_TRUE(held.IsHeld());
        props = MessageProps();
        EXPECT_TRUE(FAILED(inbox->GetNextMessage(walk, 0, &props)));
        // The record was new before the call, so the 0 shows that the failed step filled nothing
        // in.
        EXPECT_EQ(props.cbMessage, 0u);
        Ref<IStream> stream;
        const HRESULT opened = inbox->OpenMessage(2, IID_IStream, stream.putVoid());
        EXPECT_TRUE(FAILED(opened));
        EXPECT_NE(opened, E_INVALIDARG); // the answer for a message not there
    }
    props = MessageProps();
    // The same handle goes on: the failed step did not move past message 2, whose text "second"
    // makes the 6 bytes expected below.
    ASSERT_EQ(inbox->GetNextMessage(walk, 0, &props), S_OK);
    EXPECT_EQ(props.dwMessageId, 2u);
    EXPECT_EQ(props.cbMessage, 6u);
    EXPECT_EQ(inbox->GetMessageClose(walk), S_OK);
}

TEST_F(MailStandIn, EnumerationsRunSideBySideInIdOrder)
{
    Write(L"store.txt", "folder 0 inbox\n");
    // The numbers are picked so that wrong orders show: by name 2147483648 would come first, and
    // as a signed 32-bit number it would be negative. The right order is 4, 30, 2147483648.
    for (const wchar_t* name : {L"inbox\\30.eml", L"inbox\\4.eml", L"inbox\\2147483648.eml"})
        Write(name, "x");
    Ref<IStoreNamespace> space;
    Ref<IStoreFolder> inbox;
    Open(space, 1, inbox);

    MESSAGEPROPS a = MessageProps(), b = MessageProps();
    HENUMSTORE first = nullptr, second = nullptr;
    ASSERT_EQ(inbox->GetFirstMessage(0, 0, MESSAGEID_FIRST, &a, &first), S_OK);
    EXPECT_EQ(a.dwMessageId, 4u);
    ASSERT_EQ(inbox->GetFirstMessage(0, 0, MESSAGEID_FIRST, &b, &second), S_OK);
    ASSERT_EQ(inbox->GetNextMessage(first, 0, &a), S_OK);
    EXPECT_EQ(a.dwMessageId, 30u);
    ASSERT_EQ(inbox->GetNextMessage(first, 0, &a), S_OK);
    EXPECT_EQ(a.dwMessageId, 2147483648u);
    EXPECT_EQ(inbox->GetNextMessage(first, 0, &a), S_FALSE);
    // Asked twice, because a walk at its end has to stay there.
    EXPECT_EQ(inbox->GetNextMessage(first, 0, &a), S_FALSE);
    // The first walk has run to its end meanwhile, yet the second still stands after 4 and answers
    // 30: each handle has its own position.
    ASSERT_EQ(inbox->GetNextMessage(second, 0, &b), S_OK);
    EXPECT_EQ(b.dwMessageId, 30u);
    EXPECT_EQ(inbox->FreeMessageProps(&b), S_OK);
    EXPECT_EQ(inbox->GetMessageClose(first), S_OK);
    // The handle was closed on the line before and must not be accepted again.
    EXPECT_EQ(inbox->GetMessageClose(first), E_INVALIDARG);
    EXPECT_EQ(inbox->GetNextMessage(nullptr, 0, &b), E_INVALIDARG);
    EXPECT_EQ(inbox->GetMessageClose(second), S_OK);
}

TEST_F(MailStandIn, RecordsOfAnotherSizeAreRefused)
{
    Write(L"store.txt", "folder 0 inbox\n");
    Write(L"inbox\\1.eml", "x");
    Ref<IStoreNamespace> space;
    Ref<IStoreFolder> inbox;
    Open(space, 1, inbox);
    FOLDERPROPS folder = FolderProps();
    folder.cbSize = 276;
    HENUMSTORE handle = nullptr;
    EXPECT_EQ(space->GetFirstSubFolder(0, &folder, &handle), E_INVALIDARG);
    EXPECT_EQ(space->GetFolderProps(1, 0, &folder), E_INVALIDARG);
    MESSAGEPROPS message = MessageProps();
    message.cbSize = 68 + 28; // the other build's size
    // The size must differ from this build's own: 96 is tried first, and where the record really
    // has 96 bytes, 68 is used.
    if (sizeof message == message.cbSize)
        message.cbSize = 68;
    EXPECT_EQ(inbox->GetFirstMessage(0, 0, MESSAGEID_FIRST, &message, &handle), E_INVALIDARG);
    MESSAGEID id = 1;
    // The list takes 12 bytes with 32-bit pointers and 16 with 64-bit ones; 28 less its own size
    // gives the other: 28 - 16 = 12, or 28 - 12 = 16.
    MESSAGEIDLIST list{12 + 16 - sizeof(MESSAGEIDLIST), 1, &id};
    EXPECT_EQ(inbox->DeleteMessages(&list, 0, nullptr), E_INVALIDARG);
    // The refused DeleteMessages must have left the file alone.
    EXPECT_EQ(Read(L"inbox\\1.eml"), "x");
}

TEST_F(MailStandIn, FaultsAtTheNthCallAndTheCallLog)
{
    // "at 2" counts the calls of GetNextMessage alone; GetFirstMessage has its own count and does
    // not bring the fault forward.
    Write(L"store.txt", LogLine() + "folder 0 inbox\nfault GetNextMessage E_FAIL at 2\nRead short 3\n");
    Write(L"inbox\\1.eml", "first");
    Write(L"inbox\\2.eml", "second");
    Write(L"inbox\\3.eml", "third");
    Ref<IStoreNamespace> space;
    Ref<IStoreFolder> inbox;
    Open(space, 1, inbox);
    MESSAGEPROPS props = MessageProps();
    HENUMSTORE handle = nullptr;
    ASSERT_EQ(inbox->GetFirstMessage(0, 0, MESSAGEID_FIRST, &props, &handle), S_OK);
    EXPECT_EQ(inbox->GetNextMessage(handle, 0, &props), S_OK);
    // The walk has answered 1 and 2, so this call would have answered 3. The fault leaves it in
    // place, and the next call answers 3 instead of skipping it.
    EXPECT_EQ(inbox->GetNextMessage(handle, 0, &props), E_FAIL);
    EXPECT_EQ(inbox->GetNextMessage(handle, 0, &props), S_OK);
    EXPECT_EQ(props.dwMessageId, 3u);
    EXPECT_EQ(inbox->GetMessageClose(handle), S_OK);

    Ref<IStream> stream;
    ASSERT_EQ(inbox->OpenMessage(2, IID_IStream, stream.putVoid()), S_OK);
    char buffer[16] = {};
    ULONG read = 0;
    // Sixteen bytes are asked for and the message has six, but "Read short 3" cuts the answer to
    // "sec", still with S_OK.
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "sec");

    // The faulted GetNextMessage is in the log as well, hence three of them. Creation is logged as
    // "create", and the stream's Read shares the same log.
    EXPECT_EQ(Read(L"calls.log"), "create\nInitialize\nOpenFolder\nGetFirstMessage\nGetNextMessage\nGetNextMessage\n"
                                  "GetNextMessage\nGetMessageClose\nOpenMessage\nRead\n");
}

// A store.txt another program holds cannot be read: no namespace opens, rather than a store
// without its folders; once the file is free the store opens whole.
TEST_F(MailStandIn, AStoreFileThatCannotBeReadOpensNoNamespace)
{
    Write(L"store.txt", "folder 0 inbox\n");
    Ref<IStoreNamespace> space;
    {
        testing_support::HeldOpen held(folder_ + L"\\store.txt");
        ASSERT_TRUE(held.IsHeld());
        EXPECT_TRUE(FAILED(Namespace(space)));
    }
    // No object may keep the failed load alive, or the next creation would share it instead of
    // reading store.txt again.
    space.Reset();
    CoFreeUnusedLibraries();
    Ref<IStoreFolder> inbox;
    Open(space, 1, inbox);
}

TEST_F(MailStandIn, CreationAndInitializeFaults)
{
    Write(L"store.txt", "fault Initialize S_FALSE\n");
    Ref<IStoreNamespace> space;
    // S_FALSE is a success code: the namespace was created and Initialize answered the rule as it
    // stands.
    EXPECT_EQ(Namespace(space), S_FALSE);
    // The old namespace has to go before store.txt is rewritten, since the new rules are loaded
    // only when nothing holds the old data.
    space.Reset();
    CoFreeUnusedLibraries();
    Write(L"store.txt", "fault create 0x80040154\n");
    // This time the rule answers the creation itself, so Initialize is never reached.
    EXPECT_EQ(Namespace(space), HRESULT(0x80040154));
}

TEST_F(MailStandIn, MimeMessageAnswersTheFirstDateUnfolded)
{
    Write(L"store.txt", "folder 0 inbox\n");
    // One header in four traps: its name is in capitals, its value is folded over two lines, and a
    // second Date follows in the header and a third in the body.
    Write(L"inbox\\1.eml", "Subject: a\r\nDATE: Tue, 12 Aug 2008\r\n\t10:20:30 +0800\r\nDate: later\r\n\r\nDate: body\r\n");
    // Bare line feeds end the header here, and the only "Date:" stands in the body, where it must
    // not be found.
    Write(L"inbox\\2.eml", "Subject: none\n\nDate: in the body\n");
    Ref<IStoreNamespace> space;
    Ref<IStoreFolder> inbox;
    Open(space, 1, inbox);

    Ref<IMimeMessage> message;
    ASSERT_EQ(inbox->OpenMessage(1, IID_IMimeMessage, message.putVoid()), S_OK);
    HBODY body = nullptr;
    ASSERT_EQ(message->GetBody(IBL_ROOT, nullptr, &body), S_OK);
    Ref<IMimePropertySet> set;
    EXPECT_EQ(message->BindToObject(body, IID_IMimePropertySet, set.putVoid()), S_OK);
    EXPECT_EQ(set->GetProp("Date", 0, nullptr), E_NOTIMPL);
    PROPVARIANT value;
    PropVariantInit(&value);
    // The type set beforehand asks for the value as a narrow string.
    value.vt = VT_LPSTR;
    ASSERT_EQ(message->GetBodyProp(body, PIDTOSTR(PID_HDR_DATE), 0, &value), S_OK);
    // Unfolding drops the line break but keeps the tab that began the second line.
    EXPECT_STREQ(value.pszVal, "Tue, 12 Aug 2008\t10:20:30 +0800");
    // The string was allocated for the caller, who frees it with the COM task allocator.
    CoTaskMemFree(value.pszVal);
    EXPECT_EQ(message->GetTextBody(0, IET_BINARY, nullptr, nullptr), E_NOTIMPL);

    ASSERT_EQ(inbox->OpenMessage(2, IID_IMimeMessage, message.putVoid()), S_OK);
    ASSERT_EQ(message->GetBody(IBL_ROOT, nullptr, &body), S_OK);
    PropVariantInit(&value);
    value.vt = VT_LPSTR;
    // A failing HRESULT is negative, so any failure code will do here.
    EXPECT_LT(message->GetBodyProp(body, PIDTOSTR(PID_HDR_DATE), 0, &value), 0);
}

} // namespace
