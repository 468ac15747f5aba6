// The Outlook object-model stand-in through its registration and IDispatch, as a store or a
// script reaches it.

#include "OutlookStandIn_h.h"

#include "testing/com_events.h"
#include "testing/com_registration.h"
#include "testing/held_open.h"
#include "testing/process_start.h"
#include "whole_file.h"

#include <windows.h>
#include <oleauto.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The class identifier in the registry's brace form, compared as text with what the registration
// wrote.
const wchar_t kClsid[] = L"{0006F03A-0000-0000-C000-000000000046}";

// Cuts the program's path after its last backslash and keeps that backslash, so a file name can be
// added directly: C:\bin\t.exe gives C:\bin\.
std::wstring BinFolder()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return path.substr(0, path.rfind(L'\\') + 1);
}

// With VLT_SOURCE_DIR as /src, "samples/sample.store" becomes
// Z:\src\platform\outlook\samples\sample.store. Without the variable the path starts at the
// current folder.
std::wstring SourceFile(const char* relative)
{
    const char* source = getenv("VLT_SOURCE_DIR");
    std::string path = std::string(source ? source : ".") + "/platform/outlook/" + relative;
    wchar_t full[MAX_PATH];
    // the Unix path of the source tree is reached through Wine's Z: drive
    std::wstring wide(path.begin(), path.end());
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    swprintf(full, MAX_PATH, L"Z:%ls", wide.c_str());
    return full;
}

// Runs a program and answers its exit code and, when asked, what it wrote to stdout. The
// output goes through a file: Wine services the program starts may keep a pipe open.
DWORD RunProgram(std::wstring command, std::string* output = nullptr)
{
    wchar_t temp[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Creates the file as well as naming it, so it is deleted at the end even when no output was
    // asked for.
    GetTempFileNameW(temp, L"vlt", 0, name);
    // The TRUE makes the handle inheritable; without it the started program could not write to the
    // file.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = output ? CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr)
                         : INVALID_HANDLE_VALUE;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // Both streams go to the same file, so error messages show up in the output too.
    if (file != INVALID_HANDLE_VALUE) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = file;
        si.hStdError = file;
    }
    PROCESS_INFORMATION pi{};
    const bool started = testing_support::StartProcess(nullptr, command, file != INVALID_HANDLE_VALUE, si, pi);
    // Our own handle is closed as soon as the program has been started; the program writes through
    // the one it inherited.
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    // Stays the answer when the program cannot be started, so a comparison with 0 fails.
    DWORD code = DWORD(-1);
    if (started) {
        // Waits a minute at most. A program still running then gives STILL_ACTIVE as its code,
        // which is not 0 either.
        WaitForSingleObject(pi.hProcess, 60000);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    if (output) {
        output->clear();
        (void)files::ReadWholeFile(std::filesystem::path(name), *output);
    }
    DeleteFileW(name);
    return code;
}

using testing_support::ClassesRootKeyExists;
using testing_support::ClassesRootValue;
using testing_support::Regsvr32;

// Quoted, so that a folder with blanks stays one argument.
std::wstring DllArgument() { return L"\"" + BinFolder() + L"OutlookStandIn.dll\""; }

// A counted IDispatch reference with late-bound calls by name.
class Obj {
public:
    Obj() = default;
    // Takes over the reference it is given without AddRef; the caller must own it and must not
    // release it again.
    explicit Obj(IDispatch* p) : p_(p) {}
    Obj(const Obj& o) : p_(o.p_) { if (p_) p_->AddRef(); }
    // Takes its argument by value and swaps, so the old reference is released when the argument
    // goes, and assigning an object to itself does no harm.
    Obj& operator=(Obj o) { std::swap(p_, o.p_); return *this; }
    ~Obj() { if (p_) p_->Release(); }
    IDispatch* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Calls a member; args left to right. Answers the HRESULT, or the exception's code.
    HRESULT Call(const wchar_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result) const
    {
        DISPID id = 0;
        LPOLESTR names = const_cast<LPOLESTR>(name);
        // The object must not be empty: a member of an empty Obj would be called through a null
        // pointer. Tests check with ASSERT_TRUE where an empty one is possible.
        HRESULT hr = p_->GetIDsOfNames(IID_NULL, &names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr))
            return hr;
        // Invoke expects the arguments from right to left. The copies share their strings and
        // objects with args, so just one of the two lists is cleared below.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        // A property put must name its value argument DISPID_PROPERTYPUT; other calls pass no
        // named argument.
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr, UINT(reversed.size()),
                          flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
        EXCEPINFO exception{};
        if (result)
            VariantInit(result);
        hr = p_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, nullptr);
        // The call uses up its arguments: strings and object references handed in are released
        // here, so a caller that needs an object later must add a reference first.
        for (VARIANT& v : args)
            VariantClear(&v);
        // The strings of the exception belong to the caller and are freed here; the code inside it
        // becomes the result, so tests compare plain HRESULTs.
        if (hr == DISP_E_EXCEPTION) {
            SysFreeString(exception.bstrSource);
            SysFreeString(exception.bstrDescription);
            SysFreeString(exception.bstrHelpFile);
            return exception.scode;
        }
        return hr;
    }
    Obj Get(const wchar_t* name, std::vector<VARIANT> args = {}) const
    {
        VARIANT r;
        // Both flags are set, so one helper serves properties such as Items and methods such as
        // GetFirst.
        EXPECT_EQ(Call(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args), &r), S_OK) << Narrow(name);
        // An answer that is no object gives an empty Obj. A null object pointer gives one too,
        // which is how the end of GetNext is seen.
        if (r.vt != VT_DISPATCH) {
            VariantClear(&r);
            return Obj();
        }
        // The new Obj takes over the reference in the result, so the VARIANT is not cleared on
        // this path.
        return Obj(r.pdispVal);
    }
    // An answer of another type than a string reads as empty text, so an expected empty text does
    // not prove that the property answered a string.
    std::wstring Text(const wchar_t* name) const
    {
        VARIANT r;
        EXPECT_EQ(Call(name, DISPATCH_PROPERTYGET, {}, &r), S_OK) << Narrow(name);
        std::wstring text = r.vt == VT_BSTR && r.bstrVal ? r.bstrVal : L"";
        VariantClear(&r);
        return text;
    }
    // Converts whatever was answered, dates and flags included, to a double. True reads as -1, the
    // same value as a failed conversion, so tests compare flags with 0.
    double Number(const wchar_t* name) const
    {
        VARIANT r, d;
        VariantInit(&d);
        EXPECT_EQ(Call(name, DISPATCH_PROPERTYGET, {}, &r), S_OK) << Narrow(name);
        VariantChangeType(&d, &r, 0, VT_R8);
        VariantClear(&r);
        return d.vt == VT_R8 ? d.dblVal : -1;
    }
    HRESULT Put(const wchar_t* name, const std::wstring& text) const
    {
        return Call(name, DISPATCH_PROPERTYPUT, {Bstr(text)}, nullptr);
    }
    // For calls whose answer does not matter: no result is asked for, and the HRESULT is left to
    // the caller to check.
    HRESULT Do(const wchar_t* name, std::vector<VARIANT> args = {}) const
    {
        return Call(name, DISPATCH_METHOD, std::move(args), nullptr);
    }
    // Asks for the interface and gives the reference straight back.
    bool Answers(const IID& iid) const
    {
        IUnknown* other = nullptr;
        const HRESULT hr = p_->QueryInterface(iid, reinterpret_cast<void**>(&other));
        if (other)
            other->Release();
        return hr == S_OK;
    }

    static VARIANT Long(long value)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        return v;
    }
    // Allocates the string; Call frees it together with the other arguments.
    static VARIANT Bstr(const std::wstring& text)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(text.c_str());
        return v;
    }
    // Narrows character by character, which is right for the ASCII member names in the messages.
    static std::string Narrow(const wchar_t* text) { return std::string(text, text + wcslen(text)); }

private:
    IDispatch* p_ = nullptr;
};

// A failed read is not reported here; a test notices it when the content does not match.
std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    (void)files::ReadWholeFile(std::filesystem::path(path), bytes);
    return bytes;
}

// Gives each test its own folder, store file and log. A test writes its store first and creates
// the application object afterwards, because the path is read when the state is loaded.
class StandIn : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Registers the DLL once for all tests of the suite; a test that removes the registration
        // must put it back.
        ASSERT_EQ(Regsvr32(DllArgument()), 0u);
    }
    static void TearDownTestSuite() { Regsvr32(L"/u " + DllArgument()); }

    void SetUp() override
    {
        // S_OK exactly: S_FALSE would mean that COM was already initialized on this thread by
        // something else.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process number and the test's name keep runs side by side out of each other's files.
        folder_ = std::wstring(temp) + L"vlt-olstandin-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::wstring(info->name(), info->name() + strlen(info->name()));
        CreateDirectoryW(folder_.c_str(), nullptr);
        store_ = folder_ + L"\\test.store";
        log_ = folder_ + L"\\calls.log";
    }
    void TearDown() override
    {
        // Cleared so that a later test without a store of its own does not open this one.
        SetEnvironmentVariableW(L"VLT_OUTLOOK_STORE", nullptr);
        // Comes before CoUninitialize, while COM still runs. The test's own objects are gone by
        // now, since its locals end before TearDown.
        CoFreeUnusedLibraries();
        CoUninitialize();
        std::error_code error;
        // The variant with an error code does not throw, so files that cannot be removed do not
        // fail the test.
        std::filesystem::remove_all(std::filesystem::path(folder_), error);
    }

    void WriteStore(const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the variable names it. Binary mode keeps "\n" as one byte, which the byte comparisons
        // need.
        std::ofstream(store_.c_str(), std::ios::binary) << text;
        SetEnvironmentVariableW(L"VLT_OUTLOOK_STORE", store_.c_str());
    }
    std::string LogLine() const { return "log " + std::string(log_.begin(), log_.end()) + "\n"; }

    // With result the caller judges the HRESULT and may get an empty Obj; without it, a failed
    // creation fails the test.
    Obj Application(HRESULT* result = nullptr)
    {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(L"Outlook.Application", &clsid), S_OK);
        IDispatch* app = nullptr;
        const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&app));
        if (result)
            *result = hr;
        else
            EXPECT_EQ(hr, S_OK);
        return Obj(app);
    }
    // Each use logs GetNamespace and GetDefaultFolder, which the call log test expects in its
    // sequence.
    Obj Folder(const Obj& app, long number)
    {
        return app.Get(L"GetNamespace", {Obj::Bstr(L"MAPI")}).Get(L"GetDefaultFolder", {Obj::Long(number)});
    }

    std::wstring folder_, store_, log_;
};

// One item of each kind under short EntryIDs. The tests rely on the counts and positions here: two
// items in folder 10, three in folder 6, one each in 9 and 12.
const char kKinds[] =
    "folder 10\n"
    "item contact\nFirstName=Anna\nEntryID=C1\nend\n"
    "item distlist\nEntryID=D1\nend\n"
    "folder 9\nitem appointment\nSubject=Review\nEntryID=A1\nend\n"
    "folder 12\nitem note\nBody=Buy milk\nEntryID=N1\nend\n"
    "folder 6\n"
    "item mail\nSubject=Hello\nEntryID=M1\nend\n"
    "item meeting\nSubject=Plan\nEntryID=G1\nend\n"
    "item mailmeeting\nSubject=Both\nEntryID=B1\nend\n";

TEST_F(StandIn, Regsvr32WritesAndRemovesItsKeys)
{
    const std::wstring clsid = std::wstring(L"CLSID\\") + kClsid;
    EXPECT_EQ(ClassesRootValue(L"Outlook.Application\\CLSID", nullptr), kClsid);
    EXPECT_EQ(ClassesRootValue(clsid + L"\\InprocServer32", nullptr), BinFolder() + L"OutlookStandIn.dll");
    EXPECT_EQ(ClassesRootValue(clsid + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    EXPECT_EQ(ClassesRootValue(clsid + L"\\ProgID", nullptr), L"Outlook.Application");

    // Unregisters in the middle of the suite to see the keys go.
    ASSERT_EQ(Regsvr32(L"/u " + DllArgument()), 0u);
    EXPECT_FALSE(ClassesRootKeyExists(L"Outlook.Application"));
    EXPECT_FALSE(ClassesRootKeyExists(clsid));
    EXPECT_FALSE(ClassesRootKeyExists(L"TypeLib\\{2B6C1A7E-58D4-4E0B-9C3F-71A5E0D2B864}"));
    // The parent key belongs to the whole system, so removing the class must leave it in place.
    EXPECT_TRUE(ClassesRootKeyExists(L"CLSID"));
    // The tests that run after this one need the registration again.
    ASSERT_EQ(Regsvr32(DllArgument()), 0u);
}

TEST_F(StandIn, ItemsAnswerExactlyTheirKind)
{
    WriteStore(kKinds);
    Obj app = Application();
    ASSERT_TRUE(app);
    EXPECT_TRUE(app.Answers(DIID__Application));
    IRunnableObject* runnable = nullptr;
    ASSERT_EQ(app.get()->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable)), S_OK);
    runnable->Release();
    // Reaches the running step through the public COM function, which uses the IRunnableObject
    // asked for above.
    EXPECT_EQ(OleRun(app.get()), S_OK);

    const IID* kAll[] = {&DIID__ContactItem, &DIID__DistListItem, &DIID__AppointmentItem,
                         &DIID__NoteItem, &DIID__MailItem, &DIID__MeetingItem};
    // Folder, position from 1, the interfaces expected and the Class number. The last item answers
    // both the mail and the meeting interface, yet its Class is that of a mail.
    const struct { long folder; int position; std::vector<const IID*> answers; long cls; } kCases[] = {
        {10, 1, {&DIID__ContactItem}, 40},
        {10, 2, {&DIID__DistListItem}, 69},
        {9, 1, {&DIID__AppointmentItem}, 26},
        {12, 1, {&DIID__NoteItem}, 44},
        {6, 1, {&DIID__MailItem}, 43},
        {6, 2, {&DIID__MeetingItem}, 53},
        {6, 3, {&DIID__MailItem, &DIID__MeetingItem}, 43},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.folder) + "/" + std::to_string(c.position));
        Obj item = Folder(app, c.folder).Get(L"Items").Get(L"Item", {Obj::Long(c.position)});
        ASSERT_TRUE(item);
        // Goes through all six interfaces for each item, so an interface answered too many fails
        // as well as a missing one.
        for (const IID* iid : kAll) {
            bool expected = false;
            for (const IID* a : c.answers)
                expected = expected || IsEqualIID(*a, *iid);
            EXPECT_EQ(item.Answers(*iid), expected);
        }
        EXPECT_EQ(item.Number(L"Class"), c.cls);
    }
}

TEST_F(StandIn, GetFirstAndGetNextFollowItemOrder)
{
    WriteStore(kKinds);
    Obj app = Application();
    Obj folder = Folder(app, 6);
    // Two collections of the same folder: one is walked and the other read by position, so neither
    // can disturb the other.
    Obj walk = folder.Get(L"Items");
    Obj byIndex = folder.Get(L"Items");
    ASSERT_EQ(walk.Number(L"Count"), 3);
    Obj item = walk.Get(L"GetFirst");
    // Steps with GetNext after each pass, so the walk has gone one past the third item when the
    // loop ends.
    for (long i = 1; i <= 3; ++i, item = walk.Get(L"GetNext")) {
        ASSERT_TRUE(item);
        EXPECT_EQ(item.Text(L"EntryID"), byIndex.Get(L"Item", {Obj::Long(i)}).Text(L"EntryID"));
    }
    // The end gives an empty answer with S_OK, and asking again stays at the end instead of
    // starting over.
    EXPECT_FALSE(item);
    EXPECT_FALSE(walk.Get(L"GetNext"));
    // every Items is a new collection with its own position
    EXPECT_EQ(folder.Get(L"Items").Get(L"GetFirst").Text(L"EntryID"), L"M1");
    // Item counts from 1, so 4 is the first position past the three items.
    EXPECT_EQ(byIndex.Call(L"Item", DISPATCH_METHOD, {Obj::Long(4)}, nullptr), E_INVALIDARG);
    // an entry id is found from any folder, an unknown one is not
    Obj ns = app.Get(L"Session");
    EXPECT_EQ(ns.Get(L"GetItemFromID", {Obj::Bstr(L"N1")}).Text(L"Body"), L"Buy milk");
    EXPECT_EQ(ns.Call(L"GetItemFromID", DISPATCH_METHOD, {Obj::Bstr(L"nothing")}, nullptr), HRESULT(0x8004010F));
    // folders 3 and 16 exist though the file has none; a number Outlook does not have does not
    EXPECT_EQ(Folder(app, 16).Get(L"Items").Number(L"Count"), 0);
    // The namespace must refuse the number with an error, not answer an empty folder.
    EXPECT_EQ(ns.Call(L"GetDefaultFolder", DISPATCH_METHOD, {Obj::Long(77)}, nullptr), E_INVALIDARG);
}

TEST_F(StandIn, SaveChangesTheStoreOnlyWhenAPropertyChanged)
{
    // The times lie in the past, so a save made now must give a larger LastModificationTime.
    WriteStore("folder 10\nitem contact\nEntryID=C1\nFirstName=Anna\n"
               "CreationTime=2024-01-02 09:00:00\nLastModificationTime=2024-01-05 10:30:00\nend\n");
    Obj app = Application();
    Obj contact = Folder(app, 10).Get(L"Items").Get(L"GetFirst");
    const double modified = contact.Number(L"LastModificationTime");
    const std::string before = ReadBytes(store_);

    // Puts the text the item already has: StoreState::Changed finds no difference, so neither Save
    // nor Close may write or move the time.
    EXPECT_EQ(contact.Put(L"FirstName", L"Anna"), S_OK);
    EXPECT_EQ(contact.Do(L"Save"), S_OK);
    EXPECT_EQ(contact.Do(L"Close", {Obj::Long(0)}), S_OK);
    EXPECT_EQ(contact.Number(L"LastModificationTime"), modified);
    EXPECT_EQ(ReadBytes(store_), before);

    EXPECT_EQ(contact.Put(L"FirstName", L"Anne"), S_OK);
    // The put is pending until Save, so Saved reads false in between.
    EXPECT_EQ(contact.Number(L"Saved"), 0);
    EXPECT_EQ(contact.Do(L"Save"), S_OK);
    EXPECT_NE(contact.Number(L"Saved"), 0);
    EXPECT_GT(contact.Number(L"LastModificationTime"), modified);
    // Read while the application still lives: the save itself appended the block, without waiting
    // for the compaction at the end.
    EXPECT_NE(ReadBytes(store_).find("FirstName=Anne"), std::string::npos);
    // a property without a put is refused
    EXPECT_EQ(contact.Put(L"EntryID", L"X"), DISP_E_MEMBERNOTFOUND);
}

// A new contact saved without File As or an e-mail's display name gets Outlook's; what was put,
// even an empty text, stays; a stored contact saved again gets none.
TEST_F(StandIn, NewContactDefaults)
{
    WriteStore("folder 10\nitem contact\nEntryID=C1\nFirstName=Anna\nEmail1Address=a@x\nend\n");
    using Puts = std::vector<std::pair<const wchar_t*, const wchar_t*>>;
    // Each case lists its puts in order, then the FileAs and the two display names expected; empty
    // text there means that nothing was filled in.
    const struct {
        const char* name;
        Puts puts;
        const wchar_t* fileAs;
        const wchar_t* shown1;
        const wchar_t* shown2;
    } cases[] = {
        {"name and address",
         {{L"FirstName", L"Anna"}, {L"LastName", L"Berg"}, {L"Email1Address", L"anna@example.org"}},
         L"Berg, Anna", L"Anna Berg (anna@example.org)", L""},
        {"middle name, second address",
         {{L"FirstName", L"Anna"}, {L"MiddleName", L"Maria"}, {L"LastName", L"Berg"}, {L"Email2Address", L"b@x"}},
         L"Berg, Anna Maria", L"", L"Anna Maria Berg (b@x)"},
        {"first name alone", {{L"FirstName", L"Anna"}}, L"Anna", L"", L""},
        {"company, no name", {{L"CompanyName", L"Acme"}, {L"Email1Address", L"desk@acme"}}, L"Acme", L"desk@acme", L""},
        {"put, empty too",
         {{L"LastName", L"Berg"}, {L"FileAs", L""}, {L"Email1Address", L"a@x"}, {L"Email1DisplayName", L""},
          {L"Email2Address", L"b@x"}, {L"Email2DisplayName", L"Bee"}},
         L"", L"", L"Bee"},
    };
    Obj app = Application();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Creates a contact; as it is not stored yet, the first Save fills in the defaults.
        Obj contact = app.Get(L"CreateItem", {Obj::Long(2)});
        for (const auto& put : c.puts)
            EXPECT_EQ(contact.Put(put.first, put.second), S_OK);
        EXPECT_EQ(contact.Do(L"Save"), S_OK);
        EXPECT_EQ(contact.Text(L"FileAs"), c.fileAs);
        EXPECT_EQ(contact.Text(L"Email1DisplayName"), c.shown1);
        EXPECT_EQ(contact.Text(L"Email2DisplayName"), c.shown2);
    }
    // This contact has a first name and an address but came from the file, so it is stored already
    // and the defaults are not applied to it.
    Obj stored = app.Get(L"Session").Get(L"GetItemFromID", {Obj::Bstr(L"C1")});
    EXPECT_EQ(stored.Put(L"LastName", L"Berg"), S_OK);
    EXPECT_EQ(stored.Do(L"Save"), S_OK);
    EXPECT_EQ(stored.Text(L"FileAs"), L"");
    EXPECT_EQ(stored.Text(L"Email1DisplayName"), L"");
}

TEST_F(StandIn, StoreFileRoundTrip)
{
    WriteStore("# kept\nfolder 12\n");
    std::wstring id;
    {
        // The block bounds the life of the objects: at its end the last one lets go of the state,
        // whose destructor compacts the file.
        Obj app = Application();
        Obj note = app.Get(L"CreateItem", {Obj::Long(5)});
        ASSERT_TRUE(note.Answers(DIID__NoteItem));
        // A line break and a backslash both need escaping in the file, and must come back as they
        // were after the reload below.
        EXPECT_EQ(note.Put(L"Body", L"line one\nline \\two"), S_OK);
        EXPECT_EQ(note.Do(L"Save"), S_OK);
        id = note.Text(L"EntryID");
        // 32 characters of prefix and 16 hex digits.
        EXPECT_EQ(id.size(), 48u);
        Obj appointment = app.Get(L"CreateItem", {Obj::Long(1)});
        EXPECT_EQ(appointment.Put(L"Subject", L"Täglich"), S_OK);
        // Hands the flag over as the number -1, the value of a true VARIANT_BOOL; the reload below
        // checks that it is not 0.
        EXPECT_EQ(appointment.Call(L"AllDayEvent", DISPATCH_PROPERTYPUT, {Obj::Long(-1)}, nullptr), S_OK);
        EXPECT_EQ(appointment.Do(L"Close", {Obj::Long(0)}), S_OK);
        // Saved first, so that Delete has something to remove and writes its line to the file.
        Obj gone = app.Get(L"CreateItem", {Obj::Long(2)});
        EXPECT_EQ(gone.Do(L"Save"), S_OK);
        EXPECT_EQ(gone.Do(L"Delete"), S_OK);
        // saves and deletions are appended: the file as written stays its start
        const std::string appended = ReadBytes(store_);
        EXPECT_EQ(appended.rfind("# kept\nfolder 12\n", 0), 0u);
        EXPECT_NE(appended.find("\ndelete "), std::string::npos);
    }
    // once no object lives the file is compacted: one block per item, no deletions
    const std::string compacted = ReadBytes(store_);
    EXPECT_EQ(compacted.find("delete "), std::string::npos);
    size_t blocks = 0;
    // Counts the text "item " wherever it stands, so the bodies and subjects used here must not
    // contain it.
    for (size_t at = compacted.find("item "); at != std::string::npos; at = compacted.find("item ", at + 1))
        ++blocks;
    // The note and the appointment remain; the deleted contact has no block.
    EXPECT_EQ(blocks, 2u);
    // the next application object reads what the first wrote
    Obj app = Application();
    Obj note = app.Get(L"Session").Get(L"GetItemFromID", {Obj::Bstr(id)});
    ASSERT_TRUE(note);
    EXPECT_EQ(note.Text(L"Body"), L"line one\nline \\two");
    // 45000 is a day in March 2023 as a DATE, so a creation time that was lost or read as 0 would
    // fail.
    EXPECT_GT(note.Number(L"CreationTime"), 45000);
    Obj appointment = Folder(app, 9).Get(L"Items").Get(L"GetFirst");
    EXPECT_EQ(appointment.Text(L"Subject"), L"Täglich");
    EXPECT_NE(appointment.Number(L"AllDayEvent"), 0);
    EXPECT_EQ(Folder(app, 10).Get(L"Items").Number(L"Count"), 0);
}

// Add's DisplayName argument shows only on a rich-text item attaching by value, else the
// file's name; a put of the attachment's DisplayName shows whatever the format.
TEST_F(StandIn, AttachmentDisplayNames)
{
    WriteStore("folder 6\n");
    const std::wstring file = folder_ + L"\\plan_v2.txt";
    // The attachment's source must exist on disk, and its name differs from the display name
    // passed below in one character.
    std::ofstream(file.c_str(), std::ios::binary) << "ABC";
    const struct {
        long bodyFormat; // 0: none put
        long type;
        const wchar_t* shown;
    } kCases[] = {
        {0, 1, L"plan_v2.txt"}, {1, 1, L"plan_v2.txt"}, {2, 1, L"plan_v2.txt"},
        {3, 1, L"plan?v2.txt"}, {3, 5, L"plan_v2.txt"},
    };
    Obj app = Application();
    for (const auto& c : kCases) {
        // Joins both numbers into one for the message: format 3 with type 5 shows as 35.
        SCOPED_TRACE(c.bodyFormat * 10 + c.type);
        Obj mail = app.Get(L"CreateItem", {Obj::Long(0)});
        if (c.bodyFormat)
            EXPECT_EQ(mail.Call(L"BodyFormat", DISPATCH_PROPERTYPUT, {Obj::Long(c.bodyFormat)}, nullptr), S_OK);
        // File, type, position and display name, in this order. Of the five cases just format 3
        // with type 1 may show the name passed here.
        Obj attachment = mail.Get(L"Attachments")
                             .Get(L"Add", {Obj::Bstr(file), Obj::Long(c.type), Obj::Long(1), Obj::Bstr(L"plan?v2.txt")});
        ASSERT_TRUE(attachment);
        EXPECT_EQ(attachment.Text(L"FileName"), L"plan_v2.txt");
        EXPECT_EQ(attachment.Text(L"DisplayName"), c.shown);
        EXPECT_EQ(attachment.Put(L"DisplayName", L"a<b>.txt"), S_OK);
        // Fetches the attachment again through a new collection, so the put must have reached the
        // item and not just the object it was made on.
        EXPECT_EQ(mail.Get(L"Attachments").Get(L"Item", {Obj::Long(1)}).Text(L"DisplayName"), L"a<b>.txt");
    }
}

TEST_F(StandIn, FaultRulesAndCallLog)
{
    // The first rule hits one call by its number, the second each read of Subject.
    WriteStore(LogLine() + "fault GetNext E_ABORT at 2\nfault Subject 0x80040109\n"
                           "folder 6\nitem mail\nEntryID=M1\nend\nitem mail\nEntryID=M2\nend\nitem mail\nEntryID=M3\nend\n");
    Obj app = Application();
    Obj items = Folder(app, 6).Get(L"Items");
    ASSERT_TRUE(items.Get(L"GetFirst"));
    EXPECT_EQ(items.Get(L"GetNext").Text(L"EntryID"), L"M2");
    // The second GetNext fails, and the next one answers M3: a failed call must not move the
    // position, or M3 would be skipped.
    EXPECT_EQ(items.Call(L"GetNext", DISPATCH_METHOD, {}, nullptr), E_ABORT);
    EXPECT_EQ(items.Get(L"GetNext").Text(L"EntryID"), L"M3");
    VARIANT r;
    // Subject is read here for the first time, and its rule has no number, so this call already
    // fails.
    EXPECT_EQ(items.Get(L"GetFirst").Call(L"Subject", DISPATCH_PROPERTYGET, {}, &r), HRESULT(0x80040109));
    const std::string log = ReadBytes(log_);
    // The sequence holds three GetNext lines though one of them failed, because a call is logged
    // before its rule is applied.
    EXPECT_NE(log.find("GetNamespace\nGetDefaultFolder\nItems\nGetFirst\nGetNext\nEntryID\nGetNext\nGetNext\n"),
              std::string::npos)
        << log;
}

// A store file another program holds cannot be read: no application opens, rather than an
// empty store whose next save would write over the file; once the file is free the store
// opens whole.
TEST_F(StandIn, AStoreFileThatCannotBeReadOpensNoApplication)
{
    WriteStore(kKinds);
    const std::string before = ReadBytes(store_);
    {
        // Holds the file until the end of the block.
        testing_support::HeldOpen held(store_);
        ASSERT_TRUE(held.IsHeld());
        HRESULT created = S_OK;
        EXPECT_FALSE(Application(&created));
        EXPECT_TRUE(FAILED(created));
    }
    // The failed opening must leave the bytes alone.
    EXPECT_EQ(ReadBytes(store_), before);
    // The failed state must not be kept for the next application object: this one reads the file
    // anew and finds both contacts.
    Obj app = Application();
    ASSERT_TRUE(app);
    EXPECT_EQ(Folder(app, 10).Get(L"Items").Number(L"Count"), 2);
}

// A store file another program holds cannot take a change: a save, a close that saves, a
// delete and a move fail, and the items stay as they were; once the file is free they go
// through.
TEST_F(StandIn, AChangeTheStoreFileCannotTakeFailsAndChangesNothing)
{
    WriteStore(kKinds);
    Obj app = Application();
    Obj contacts = Folder(app, 10).Get(L"Items"), mails = Folder(app, 6).Get(L"Items");
    // The item objects are fetched and changed while the file is still free, so the failures below
    // come from the write and not from the reading.
    Obj anna = contacts.Get(L"GetFirst");
    Obj mail = mails.Get(L"GetFirst");
    Obj note = app.Get(L"CreateItem", {Obj::Long(5)});
    // Left pending on purpose; the save is tried in the block below and again after it.
    EXPECT_EQ(anna.Put(L"FirstName", L"Anne"), S_OK);
    EXPECT_EQ(note.Put(L"Body", L"kept"), S_OK);
    const std::string before = ReadBytes(store_);
    {
        testing_support::HeldOpen held(store_);
        ASSERT_TRUE(held.IsHeld());
        // A changed stored item, a new one and a deletion take three different ways to the file,
        // and each must report the failure.
        EXPECT_TRUE(FAILED(anna.Do(L"Save")));
        EXPECT_TRUE(FAILED(note.Do(L"Close", {Obj::Long(0)})));
        EXPECT_TRUE(FAILED(contacts.Get(L"Item", {Obj::Long(2)}).Do(L"Delete")));
        const Obj notes = Folder(app, 12);
        VARIANT folder;
        VariantInit(&folder);
        folder.vt = VT_DISPATCH;
        folder.pdispVal = notes.get();
        // Call releases its arguments, while notes releases its own reference; without this AddRef
        // the folder would be released once too often.
        folder.pdispVal->AddRef();
        VARIANT moved;
        EXPECT_TRUE(FAILED(mail.Call(L"Move", DISPATCH_METHOD, {folder}, &moved)));
        VariantClear(&moved);
        // The counts show that memory did not run ahead of the file: nothing deleted, nothing
        // moved away, and folder 12 still holding just the note it was loaded with.
        EXPECT_EQ(contacts.Number(L"Count"), 2);
        EXPECT_EQ(mails.Number(L"Count"), 3);
        EXPECT_EQ(Folder(app, 12).Get(L"Items").Number(L"Count"), 1);
        // The refused save keeps the pending change: the item still reads as unsaved and shows the
        // new name.
        EXPECT_EQ(anna.Number(L"Saved"), 0);
        EXPECT_EQ(anna.Text(L"FirstName"), L"Anne");
    }
    EXPECT_EQ(ReadBytes(store_), before);
    // Tries again on the same objects, without a new put, so the changes must have been kept
    // through the failure.
    EXPECT_EQ(anna.Do(L"Save"), S_OK);
    EXPECT_EQ(note.Do(L"Close", {Obj::Long(0)}), S_OK);
    EXPECT_EQ(Folder(app, 12).Get(L"Items").Number(L"Count"), 2);
    const std::string after = ReadBytes(store_);
    EXPECT_NE(after.find("FirstName=Anne"), std::string::npos);
    EXPECT_NE(after.find("Body=kept"), std::string::npos);
}

TEST_F(StandIn, CreationRunningAndItemsFaults)
{
    // Each rule hits one step of opening; the other columns check that the remaining steps still
    // work.
    const struct { const char* rule; HRESULT create, run, application; bool itemsNull; } kCases[] = {
        {"fault create 0x80080005\n", HRESULT(0x80080005), S_OK, S_OK, false},
        {"fault OleRun E_FAIL\n", S_OK, E_FAIL, S_OK, false},
        {"fault _Application E_NOINTERFACE\n", S_OK, S_OK, E_NOINTERFACE, false},
        {"fault Items null\n", S_OK, S_OK, S_OK, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rule);
        // The application of the pass before was released at the end of that pass, so the new
        // store is loaded here.
        WriteStore(c.rule);
        HRESULT created = S_OK;
        Obj app = Application(&created);
        EXPECT_EQ(created, c.create);
        // With the creation refused there is no object to test further.
        if (!app)
            continue;
        EXPECT_EQ(OleRun(app.get()), c.run);
        IUnknown* application = nullptr;
        EXPECT_EQ(app.get()->QueryInterface(DIID__Application, reinterpret_cast<void**>(&application)), c.application);
        if (application)
            application->Release();
        // With "null" the member still succeeds but answers no object, so Get yields an empty Obj
        // without a failed expectation.
        EXPECT_EQ(bool(Folder(app, 10).Get(L"Items")), !c.itemsNull);
    }
}

// The DISPIDs an events interface was sent, in order.
class EventLog : public testing_support::EventDispatch {
public:
    // The sink is made for one events interface, which the base class is given here.
    explicit EventLog(REFIID events) : EventDispatch(events) {}
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        ids.push_back(id);
        // Click's first argument is the control
        if (params && params->cArgs == 2 && params->rgvarg[1].vt == VT_DISPATCH && params->rgvarg[1].pdispVal)
            ++controls;
        return S_OK;
    }
    std::vector<DISPID> ids;
    int controls = 0;
};

// Asks for the window through IOleWindow and answers null when the object does not have that
// interface. The window stays the explorer's, so it is not destroyed here.
HWND WindowOf(const Obj& explorer)
{
    HWND window = nullptr;
    IOleWindow* ole = nullptr;
    if (SUCCEEDED(explorer.get()->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ole)))) {
        ole->GetWindow(&window);
        ole->Release();
    }
    return window;
}

// Adds a reference for the argument list, since Call releases what it is given and the Obj keeps
// its own.
VARIANT Object(const Obj& object)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = object.get();
    object.get()->AddRef();
    return v;
}

// The buffer starts zeroed, so a position without an item gives empty text instead of leftovers.
std::wstring MenuText(HMENU menu, int position)
{
    wchar_t text[64] = {};
    GetMenuStringW(menu, UINT(position), text, 64, MF_BYPOSITION);
    return text;
}

TEST_F(StandIn, ExplorerWindowFolderAndSelection)
{
    WriteStore(kKinds);
    Obj app = Application();
    Obj explorer = app.Get(L"ActiveExplorer");
    ASSERT_TRUE(explorer);
    const HWND window = WindowOf(explorer);
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(WindowOf(app.Get(L"ActiveExplorer")), window) << "one explorer per application";
    // The window exists from the start but stays hidden until Display.
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(explorer.Do(L"Display"), S_OK);
    EXPECT_TRUE(IsWindowVisible(window));
    // the menu bar as the window's menu
    ASSERT_EQ(MenuText(GetMenu(window), 0), L"&File");
    EXPECT_EQ(MenuText(GetSubMenu(GetMenu(window), 0), 0), L"Open");

    // Outlook opens on the inbox, nothing selected
    EXPECT_EQ(explorer.Get(L"CurrentFolder").Number(L"DefaultItemType"), 0);
    EXPECT_EQ(explorer.Get(L"Selection").Number(L"Count"), 0);
    EventLog events(DIID_ExplorerEvents), updates(DIID__CommandBarsEvents);
    const DWORD cookie = testing_support::AdviseEvents(explorer.get(), DIID_ExplorerEvents, &events);
    // AdviseEvents answers 0 when the connection failed, and the cookie is needed later to end it.
    ASSERT_NE(cookie, 0u);
    Obj bars = explorer.Get(L"CommandBars");
    ASSERT_NE(testing_support::AdviseEvents(bars.get(), DIID__CommandBarsEvents, &updates), 0u);

    Obj session = app.Get(L"Session");
    EXPECT_EQ(explorer.Do(L"SelectFolder", {Object(Folder(app, 10))}), S_OK);
    EXPECT_EQ(explorer.Get(L"CurrentFolder").Number(L"DefaultItemType"), 2);
    // Adds D1 before C1, the reverse of their order in the folder, so the checks below show that
    // the selection keeps the order of adding.
    EXPECT_EQ(explorer.Do(L"AddToSelection", {Object(session.Get(L"GetItemFromID", {Obj::Bstr(L"D1")}))}), S_OK);
    EXPECT_EQ(explorer.Do(L"AddToSelection", {Object(session.Get(L"GetItemFromID", {Obj::Bstr(L"C1")}))}), S_OK);
    Obj selection = explorer.Get(L"Selection");
    ASSERT_EQ(selection.Number(L"Count"), 2);
    EXPECT_FALSE(selection.Get(L"Item", {Obj::Long(1)}).Answers(DIID__ContactItem));
    EXPECT_TRUE(selection.Get(L"Item", {Obj::Long(2)}).Answers(DIID__ContactItem));
    // The selection counts from 1 as Items does, so 3 is past its two entries.
    EXPECT_EQ(selection.Call(L"Item", DISPATCH_METHOD, {Obj::Long(3)}, nullptr), E_INVALIDARG);
    // what is not an item of the current folder, or not a folder, is refused
    EXPECT_EQ(explorer.Do(L"AddToSelection", {Object(session.Get(L"GetItemFromID", {Obj::Bstr(L"A1")}))}),
              E_INVALIDARG);
    // An object that is no folder and a plain number are both refused.
    EXPECT_EQ(explorer.Do(L"SelectFolder", {Object(selection)}), E_INVALIDARG);
    EXPECT_EQ(explorer.Do(L"SelectFolder", {Obj::Long(10)}), E_INVALIDARG);
    EXPECT_EQ(explorer.Do(L"Activate"), S_OK);
    EXPECT_EQ(explorer.Do(L"ClearSelection"), S_OK);
    EXPECT_EQ(explorer.Get(L"Selection").Number(L"Count"), 0);
    // Four entries, as many as the calls that changed something: one SelectFolder, two
    // AddToSelection and one ClearSelection. The refused calls must not send an event.
    EXPECT_EQ(events.ids, (std::vector<DISPID>{0xF002, 0xF007, 0xF007, 0xF007}));
    // The command bars send a single update over the whole sequence.
    EXPECT_EQ(updates.ids, (std::vector<DISPID>{1}));

    testing_support::UnadviseEvents(explorer.get(), DIID_ExplorerEvents, cookie);
    EXPECT_EQ(explorer.Do(L"SelectFolder", {Object(Folder(app, 9))}), S_OK);
    // The folder changes once more after the connection ended, and the count must stay at four.
    EXPECT_EQ(events.ids.size(), 4u);
}

TEST_F(StandIn, CommandBarsControlsAndFaces)
{
    WriteStore(kKinds);
    Obj app = Application();
    Obj explorer = app.Get(L"ActiveExplorer");
    const HWND window = WindowOf(explorer);
    Obj bars = explorer.Get(L"CommandBars");
    EXPECT_EQ(bars.Number(L"Count"), 3);
    // In the order of the positions 1 to 3; the bars are found by number here and by name below.
    const wchar_t* const kNames[] = {L"Standard", L"Menu Bar", L"Context Menu"};
    for (long i = 1; i <= 3; ++i)
        EXPECT_EQ(bars.Get(L"Item", {Obj::Long(i)}).Text(L"Name"), kNames[i - 1]);
    EXPECT_EQ(bars.Call(L"Item", DISPATCH_METHOD, {Obj::Bstr(L"Tools")}, nullptr), E_INVALIDARG);
    Obj menuBar = bars.Get(L"Item", {Obj::Bstr(L"Menu Bar")});
    EXPECT_EQ(menuBar.Number(L"Protection"), 5);
    // Written and read back to show that the property can be put; the bar starts with 5.
    EXPECT_EQ(menuBar.Call(L"Protection", DISPATCH_PROPERTYPUT, {Obj::Long(0)}, nullptr), S_OK);
    EXPECT_EQ(menuBar.Number(L"Protection"), 0);

    // The first control of the menu bar is the File menu, a popup with controls of its own.
    Obj file = menuBar.Get(L"Controls").Get(L"Item", {Obj::Long(1)});
    EXPECT_TRUE(file.Answers(DIID_CommandBarPopup));
    EXPECT_EQ(file.Number(L"Type"), 10);
    Obj controls = file.Get(L"Controls");
    // Type 2 is refused, while type 1 in the next call gives a button.
    EXPECT_EQ(controls.Call(L"Add", DISPATCH_METHOD, {Obj::Long(2)}, nullptr), E_INVALIDARG);
    Obj button = controls.Get(L"Add", {Obj::Long(1)});
    ASSERT_TRUE(button);
    EXPECT_TRUE(button.Answers(DIID__CommandBarButton));
    EXPECT_EQ(button.Put(L"Caption", L"Go"), S_OK);
    EXPECT_EQ(controls.Number(L"Count"), 2);
    // The new button stands second after the existing entry: position 2 in Controls, which counts
    // from 1, and position 1 in the window's menu, which counts from 0.
    EXPECT_EQ(controls.Get(L"Item", {Obj::Long(2)}).Text(L"Caption"), L"Go");
    HMENU menu = GetSubMenu(GetMenu(window), 0);
    ASSERT_EQ(MenuText(menu, 1), L"Go");

    // a face from a picture shows in the menu; Picture answers a copy
    EXPECT_EQ(button.Call(L"Picture", DISPATCH_PROPERTYGET, {}, nullptr), E_FAIL);
    HBITMAP bitmap = CreateBitmap(16, 16, 1, 32, nullptr);
    PICTDESC description = {};
    description.cbSizeofstruct = sizeof description;
    description.picType = PICTYPE_BITMAP;
    description.bmp.hbitmap = bitmap;
    IDispatch* picture = nullptr;
    // TRUE hands the bitmap to the picture, which deletes it; the test must not delete it itself.
    ASSERT_EQ(OleCreatePictureIndirect(&description, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(&picture)), S_OK);
    VARIANT face;
    VariantInit(&face);
    face.vt = VT_DISPATCH;
    // Passes on the only reference the test holds. Call releases it, so the button must have kept
    // what it needs for the reads that follow.
    face.pdispVal = picture;
    EXPECT_EQ(button.Call(L"Picture", DISPATCH_PROPERTYPUT, {face}, nullptr), S_OK);
    // The bitmap is 16 by 16, so width and height agree in whatever unit the picture answers them.
    EXPECT_EQ(button.Get(L"Picture").Number(L"Width"), button.Get(L"Picture").Number(L"Height"));
    MENUITEMINFOW item = {};
    item.cbSize = sizeof item;
    item.fMask = MIIM_BITMAP;
    // Fetches the submenu again instead of trusting the handle taken before the picture was put.
    menu = GetSubMenu(GetMenu(window), 0);
    ASSERT_TRUE(GetMenuItemInfoW(menu, 1, TRUE, &item));
    EXPECT_NE(item.hbmpItem, nullptr);
    // A number is no picture and is refused by its type.
    EXPECT_EQ(button.Call(L"Picture", DISPATCH_PROPERTYPUT, {Obj::Long(1)}, nullptr), DISP_E_TYPEMISMATCH);

    // Execute and the window's menu command both click; a hidden control leaves the menu
    EventLog clicks(DIID__CommandBarButtonEvents);
    // Connects to the object that Item answers, while Execute is called on the one from Add: both
    // must stand for the same control for the click to arrive.
    ASSERT_NE(testing_support::AdviseEvents(controls.Get(L"Item", {Obj::Long(2)}).get(),
                                            DIID__CommandBarButtonEvents, &clicks),
              0u);
    EXPECT_EQ(button.Do(L"Execute"), S_OK);
    // Sends the command the menu entry would send. SendMessage returns after the window has
    // handled it, so the result can be checked at once.
    SendMessageW(window, WM_COMMAND, GetMenuItemID(menu, 1), 0);
    EXPECT_EQ(clicks.ids, (std::vector<DISPID>{1, 1}));
    // Both clicks passed the control as their first argument.
    EXPECT_EQ(clicks.controls, 2);
    VARIANT hidden;
    VariantInit(&hidden);
    hidden.vt = VT_BOOL;
    hidden.boolVal = VARIANT_FALSE;
    EXPECT_EQ(button.Call(L"Visible", DISPATCH_PROPERTYPUT, {hidden}, nullptr), S_OK);
    // The entry is taken out of the window's menu, which leaves the one that was there first.
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(GetMenu(window), 0)), 1);
}

TEST_F(StandIn, ScriptCountsTheSampleFolders)
{
    // Sets the variable itself instead of calling WriteStore, because the store is the sample of
    // the source tree; the script's process takes it from this environment.
    SetEnvironmentVariableW(L"VLT_OUTLOOK_STORE", SourceFile("samples/sample.store").c_str());
    const std::wstring result = folder_ + L"\\counts.txt";
    // The script gets the result file as its argument, so what it prints is not needed and
    // RunProgram is called without output.
    ASSERT_EQ(RunProgram(L"cscript.exe //nologo \"" + SourceFile("tests/count_folders.vbs") + L"\" \"" + result + L"\""), 0u);
    const std::string output = ReadBytes(result);
    DeleteFileW(result.c_str());
    // Expects the script's folder=count pairs in this order, and the whole output is printed when
    // they differ.
    EXPECT_NE(output.find("10=5 9=3 12=2 6=3 4=1 5=2"), std::string::npos) << output;
    EXPECT_NE(output.find("Anna Berg"), std::string::npos) << output;
}

} // namespace
