// PimAddin.dll registered and created as Outlook does, connected to the Outlook stand-in's
// explorer (OutlookStandIn.dll over a copy of its sample store), against a recorder main window;
// in this process and through outlook_addin_host.exe.
#include "PimAddin_h.h"
#include "late_binding.h"

#include "main_window_records.h"
#include "whole_file.h"
#include "testing/artifacts.h"
#include "testing/com_registration.h"
#include "testing/process_start.h"
#include "testing/recorder_window.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <olectl.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using pimaddin::GetObject;
using testing_support::RecordedMessage;
using testing_support::RecorderWindow;

namespace {

// The sample store's contacts Anna and Ben, its distribution list, and an appointment.
const wchar_t kAnna[] = L"00000000A7C3E81F5B2D4A6C9E0F1B3D0000000000000001";
const wchar_t kBen[] = L"00000000A7C3E81F5B2D4A6C9E0F1B3D0000000000000002";
const wchar_t kList[] = L"00000000A7C3E81F5B2D4A6C9E0F1B3D0000000000000003";
const wchar_t kAppointment[] = L"00000000A7C3E81F5B2D4A6C9E0F1B3D0000000000000006";
// These numbers go to GetDefaultFolder through Outlook::Folder; 10 is the folder in which both
// commands are expected, while 12 and 13 hide the sync command.
const long kContacts = 10, kCalendar = 9, kNotes = 12, kTasks = 13;

// Gives the folder of the running test program, without a trailing backslash. The DLLs to register
// and outlook_addin_host.exe are looked for there, so they must be built next to the tests.
std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring text = path;
    return text.substr(0, text.find_last_of(L'\\'));
}

// The quotes keep a path with spaces one argument on the regsvr32 command line; callers put "/u "
// in front of the result to unregister.
std::wstring Dll(const wchar_t* name) { return L"\"" + BinFolder() + L"\\" + name + L".dll\""; }

// A Ref owns exactly one reference and takes it over without AddRef. unique_ptr calls the deleter
// for non-null pointers only, so an empty Ref needs no check here.
struct Releaser {
    void operator()(IDispatch* p) const { p->Release(); }
};
using Ref = std::unique_ptr<IDispatch, Releaser>;

// A null object or a failed read both give an empty Ref, so calls can be nested, as in
// Get(Bar(...).get(), L"Controls"), and a failure at any level comes out as null at the end.
Ref Get(IDispatch* object, const wchar_t* name)
{
    IDispatch* out = nullptr;
    return Ref(object && GetObject(object, name, &out) ? out : nullptr);
}

// Indexes count from 1, as the loops in Outlook::Bar and Outlook::Controls do. A null collection
// gives an empty Ref.
Ref ItemAt(IDispatch* collection, long index)
{
    IDispatch* out = nullptr;
    return Ref(collection && pimaddin::ItemAt(collection, index, &out) ? out : nullptr);
}

// A member read as a number (a flag as 1 or 0), -99 when the read fails.
long Number(IDispatch* object, const wchar_t* name)
{
    // VariantChangeType clears its destination before writing, so converted must be initialised;
    // value is looked at only after GetProperty has succeeded.
    VARIANT value, converted;
    VariantInit(&converted);
    if (FAILED(pimaddin::GetProperty(object, name, &value)))
        return -99;
    // The type is noted before VariantClear resets it. VARIANT_TRUE is -1 and converts to the
    // number -1, so a flag is folded to 1 here and tests can compare Visible with 1.
    const bool flag = value.vt == VT_BOOL;
    const HRESULT hr = VariantChangeType(&converted, &value, 0, VT_I4);
    VariantClear(&value);
    return FAILED(hr) ? -99 : flag ? (converted.lVal ? 1 : 0) : converted.lVal;
}

// The result of GetText is dropped. The text starts as a marker that equals no expected name or
// caption, so a read that leaves it untouched matches nothing.
std::wstring Text(IDispatch* object, const wchar_t* name)
{
    std::wstring text = L"<failed>";
    pimaddin::GetText(object, name, &text);
    return text;
}

// For calls where only the HRESULT matters: the null result pointer means that no return value is
// asked for.
HRESULT Call(IDispatch* object, const wchar_t* name, VARIANT* args = nullptr, UINT count = 0)
{
    return pimaddin::CallMethod(object, name, nullptr, args, count);
}

// Borrows the object: there is no AddRef, so the caller must keep its own reference during the
// call and must not pass this VARIANT to VariantClear, which would release a reference it never
// took.
VARIANT Argument(IDispatch* object)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = object;
    return v;
}

// A copy of the stand-in's sample store, with a call log and the lines given put first;
// VLT_OUTLOOK_STORE names it while the object lives (host processes inherit it).
struct Store {
    // The folder must stay declared before path and log, whose initialisers use it. Being first,
    // it is also destroyed last.
    testing_support::TempFolder folder{"pimaddin"};
    std::filesystem::path path = folder / "outlook.store", log = folder / "calls.log";
    explicit Store(const std::string& lines = "")
    {
        // VLT_SOURCE_DIR gives the source tree and "Z:" puts its path on drive Z; without the
        // variable the current folder of that drive is used. A sample that can't be read fails the
        // test here rather than through odd results later.
        const char* source = getenv("VLT_SOURCE_DIR");
        std::string sample;
        EXPECT_TRUE(files::ReadWholeFile(std::filesystem::path("Z:" + std::string(source ? source : ".") +
                                                               "/platform/outlook/samples/sample.store"),
                                         sample));
        // an empty task folder besides the sample's
        std::ofstream(path, std::ios::binary) << "log " << log.string() << "\n" << lines << "folder 13 3\n" << sample;
        SetEnvironmentVariableW(L"VLT_OUTLOOK_STORE", path.wstring().c_str());
    }
    // A null value deletes the variable. This body runs before the members are destroyed, so the
    // variable never names a folder that is already gone.
    ~Store() { SetEnvironmentVariableW(L"VLT_OUTLOOK_STORE", nullptr); }
    // how often the member was called so far
    size_t Calls(const std::string& member) const
    {
        // The log is read anew on each call, so counts grow during a test and also take in calls
        // the test makes itself. Take a count before reading the same member through Number or
        // Text.
        std::string text, line;
        files::ReadWholeFile(log, text);
        std::istringstream lines(text);
        size_t n = 0;
        // Whole lines are compared, so a longer member name that merely contains this one is not
        // counted.
        while (std::getline(lines, line))
            n += line == member;
        return n;
    }
};

// Outlook as the stand-in gives it: the application, its explorer and its session.
struct Outlook {
    // Members are released in reverse order: session, explorer, then application.
    Ref application, explorer, session;
    // Uses EXPECT because the ASSERT macros return from the function and can't be used in a
    // constructor. If creation fails, created stays null and all three Refs are empty. The ProgID
    // resolves only after OutlookStandIn.dll has been registered.
    Outlook()
    {
        CLSID clsid;
        IDispatch* created = nullptr;
        EXPECT_EQ(CLSIDFromProgID(L"Outlook.Application", &clsid), S_OK);
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&created)),
                  S_OK);
        application.reset(created);
        explorer = Get(created, L"ActiveExplorer");
        session = Get(created, L"Session");
    }
    // Returns null without an explorer or when it offers no IOleWindow. The extra interface
    // reference is released here; the window handle itself carries no ownership.
    HWND Window() const
    {
        HWND window = nullptr;
        IOleWindow* ole = nullptr;
        if (explorer && SUCCEEDED(explorer->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ole)))) {
            ole->GetWindow(&window);
            ole->Release();
        }
        return window;
    }
    // Opens a default folder as a user would by switching to it. The VARIANT returned by
    // GetDefaultFolder owns the folder, while arg only borrows it, so only the former is cleared.
    void Folder(long number)
    {
        VARIANT n;
        VariantInit(&n);
        n.vt = VT_I4;
        n.lVal = number;
        VARIANT folder;
        ASSERT_EQ(pimaddin::CallMethod(session.get(), L"GetDefaultFolder", &folder, &n, 1), S_OK);
        VARIANT arg = Argument(folder.pdispVal);
        EXPECT_EQ(Call(explorer.get(), L"SelectFolder", &arg, 1), S_OK);
        VariantClear(&folder);
    }
    // Replaces the selection, adding items in the order given. The order matters: the push command
    // looks at the first item, so {kList, kAnna} and {kAnna, kBen} lead to different results. An
    // ASSERT in here leaves only this method, not the calling test.
    void Select(const std::vector<const wchar_t*>& ids)
    {
        ASSERT_EQ(Call(explorer.get(), L"ClearSelection"), S_OK);
        for (const wchar_t* id : ids) {
            VARIANT text;
            VariantInit(&text);
            text.vt = VT_BSTR;
            text.bstrVal = SysAllocString(id);
            VARIANT item;
            ASSERT_EQ(pimaddin::CallMethod(session.get(), L"GetItemFromID", &item, &text, 1), S_OK);
            VariantClear(&text);
            VARIANT arg = Argument(item.pdispVal);
            EXPECT_EQ(Call(explorer.get(), L"AddToSelection", &arg, 1), S_OK);
            VariantClear(&item);
        }
    }
    // Office's idle update of the command bars
    void Update() { EXPECT_EQ(Call(explorer.get(), L"Activate"), S_OK); }
    // Walks the bars and compares names, giving null if none fits. If the explorer is missing,
    // Number returns -99 and the loop doesn't run.
    Ref Bar(const wchar_t* name)
    {
        Ref bars = Get(explorer.get(), L"CommandBars");
        const long count = Number(bars.get(), L"Count");
        for (long i = 1; i <= count; ++i)
            if (Ref bar = ItemAt(bars.get(), i); Text(bar.get(), L"Name") == name)
                return bar;
        return nullptr;
    }
    // the controls of that caption in the context menu, or in the menu bar's first menu
    std::vector<Ref> Controls(const wchar_t* caption, bool context)
    {
        // In the context menu the buttons sit directly on the bar. In the menu bar they are one
        // level deeper, in the Controls of its first entry, hence the second step.
        Ref controls = Get(Bar(context ? L"Context Menu" : L"Menu Bar").get(), L"Controls");
        if (!context)
            controls = Get(ItemAt(controls.get(), 1).get(), L"Controls");
        std::vector<Ref> found;
        const long count = Number(controls.get(), L"Count");
        for (long i = 1; i <= count; ++i)
            if (Ref control = ItemAt(controls.get(), i); Text(control.get(), L"Caption") == caption)
                found.push_back(std::move(control));
        return found;
    }
    // Takes the last match, or null if the command was not added; that there is just one is
    // checked separately through Controls.
    Ref SyncButton()
    {
        std::vector<Ref> found = Controls(L"Sync This Folder", false);
        return found.empty() ? nullptr : std::move(found.back());
    }
};

// The add-in as Outlook creates it, released at the end.
struct Addin {
    _IDTExtensibility2* addin = nullptr;
    // Asks directly for the extensibility interface, in process. A failure is reported here and
    // leaves addin null, which Connect and the destructor allow for.
    Addin()
    {
        CLSID clsid;
        EXPECT_EQ(CLSIDFromProgID(L"OAddin.OAddin", &clsid), S_OK);
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__IDTExtensibility2,
                                   reinterpret_cast<void**>(&addin)),
                  S_OK);
    }
    ~Addin()
    {
        if (addin)
            addin->Release();
    }
    // Passes connect mode 0, no add-in object and an empty custom array. E_POINTER stands for an
    // add-in that could not be created, so the caller's ASSERT stops the test.
    HRESULT Connect(Outlook& outlook)
    {
        if (!addin)
            return E_POINTER;
        SAFEARRAY* custom = nullptr;
        return addin->OnConnection(outlook.application.get(), 0, nullptr, &custom);
    }
};

void SetClipboardText(const std::wstring& text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // One character more than the text, since CF_UNICODETEXT data must end in a zero.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    // Once this succeeds the system owns the memory block, so it is not freed here.
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

std::wstring ClipboardText()
{
    std::wstring text = L"<none>";
    if (!OpenClipboard(nullptr))
        return L"<closed>";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

// Drops other messages the window received and checks the command number and record size of each
// request, so the tests can read fields at fixed offsets. The list covers the whole test so far,
// not just the last click.
std::vector<RecordedMessage> Requests(RecorderWindow& main)
{
    std::vector<RecordedMessage> kept;
    for (RecordedMessage& m : main.Messages())
        if (m.name == L"WM_COPYDATA") {
            EXPECT_EQ(m.lParam, uintptr_t(MWCMD_ADDIN_REQUEST));
            EXPECT_EQ(m.bytes.size(), sizeof(AddinRequest));
            kept.push_back(m);
        }
    return kept;
}

// Reads up to the first zero byte, so the entry ID must be terminated within the record.
std::string EntryOf(const RecordedMessage& m)
{
    return std::string(reinterpret_cast<const char*>(m.bytes.data() + AddinRequest::kEntryId));
}

// Writes the raw record and the line that describes it as a pair with the same base name, so the
// bytes can be compared with their expected reading outside this test.
void Keep(const std::string& name, const RecordedMessage& m, const std::string& expected)
{
    testing_support::WriteArtifact("pimaddin_" + name + ".bin", m.bytes.data(), m.bytes.size());
    testing_support::WriteArtifact("pimaddin_" + name + ".expected", expected + "\n");
}

} // namespace

// Registration is done once for the suite, COM set-up once per test. The tests create both objects
// in process, so they depend on both DLLs being registered.
class AddinObject : public ::testing::Test {
protected:
    // Outlook's thread is a single-threaded apartment
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    // Runs after the test body has ended, so the Refs and the Addin declared there have released
    // their interfaces while COM was still up.
    void TearDown() override { CoUninitialize(); }
    static void SetUpTestSuite()
    {
        ASSERT_EQ(testing_support::Regsvr32(Dll(L"PimAddin")), 0u);
        ASSERT_EQ(testing_support::Regsvr32(Dll(L"OutlookStandIn")), 0u);
    }
    static void TearDownTestSuite()
    {
        testing_support::Regsvr32(L"/u " + Dll(L"PimAddin"));
        testing_support::Regsvr32(L"/u " + Dll(L"OutlookStandIn"));
    }
};

// Stands outside the fixture because it unregisters PimAddin.dll at its end. The fixture registers
// the DLL again for its own suite, so the two suites can run in either order.
TEST(AddinRegistration, ProgIdsClassAndOutlooksAddinKey)
{
    const std::wstring dll = Dll(L"PimAddin");
    // Clears what an earlier run may have left, so the values below come from the registration
    // that follows. The result is ignored since there may be nothing to remove.
    testing_support::Regsvr32(L"/u " + dll);
    ASSERT_EQ(testing_support::Regsvr32(dll), 0u);
    const std::wstring key = L"CLSID\\{52C397B8-6F37-4736-9D6C-76586AFA4F62}";
    EXPECT_EQ(testing_support::ClassesRootValue(L"OAddin.OAddin", nullptr), L"OAddin Class");
    EXPECT_EQ(testing_support::ClassesRootValue(L"OAddin.OAddin\\CurVer", nullptr), L"OAddin.OAddin.1");
    EXPECT_EQ(testing_support::ClassesRootValue(L"OAddin.OAddin.1\\CLSID", nullptr),
              L"{52C397B8-6F37-4736-9D6C-76586AFA4F62}");
    EXPECT_EQ(testing_support::ClassesRootValue(key + L"\\TypeLib", nullptr), L"{A2A0965C-D26E-4DEF-A400-63B6E72EC80B}");
    EXPECT_TRUE(testing_support::ClassesRootKeyExists(key + L"\\Programmable"));
    // "Apartment" lets a single-threaded apartment, such as Outlook's main thread, call the object
    // directly without a proxy.
    EXPECT_EQ(testing_support::ClassesRootValue(key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    const wchar_t addins[] = L"Software\\Microsoft\\Office\\Outlook\\Addins\\OAddin.OAddin";
    DWORD behaviour = 0, bytes = sizeof behaviour;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, addins, L"LoadBehavior", RRF_RT_REG_DWORD, nullptr, &behaviour, &bytes), 0);
    EXPECT_EQ(behaviour, 3u);
    wchar_t name[64] = {};
    // RegGetValueW uses bytes for input and output: the read before left 4 in it, so it must be
    // set to the size of the new buffer.
    bytes = sizeof name;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, addins, L"FriendlyName", RRF_RT_REG_SZ, nullptr, name, &bytes), 0);
    EXPECT_STREQ(name, L"SMIME Addin");
    ASSERT_EQ(testing_support::Regsvr32(L"/u " + dll), 0u);
    EXPECT_FALSE(testing_support::ClassesRootKeyExists(key));
    EXPECT_FALSE(testing_support::ClassesRootKeyExists(L"OAddin.OAddin"));
    HKEY handle = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, addins, 0, KEY_READ, &handle), 0);
}

// Follows the sync command from creation through folder switches to one request. The steps build
// on each other: the switches end in the contact folder, and the later click reports that folder's
// item type.
TEST_F(AddinObject, SyncCommandFollowsTheFolderAndSends)
{
    RecorderWindow main;
    main.KeepCopyData();
    Store store;
    Outlook outlook;
    Addin addin;
    ASSERT_EQ(addin.Connect(outlook), S_OK);
    Ref sync = outlook.SyncButton();
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(Text(sync.get(), L"Tag"), L"Sync This Folder");
    EXPECT_EQ(Number(sync.get(), L"Visible"), 1);
    EXPECT_EQ(Number(sync.get(), L"Priority"), 1);
    // Unlike the push button, this command gets no face, neither through Picture nor through
    // PasteFace.
    EXPECT_EQ(store.Calls("Picture") + store.Calls("PasteFace"), 0u);
    // the bar's protection is read, cleared for the change and put back
    EXPECT_EQ(store.Calls("Protection"), 3u);
    // Read only after the count above, because reading Protection here is itself a call on the
    // bar.
    Ref menuBar = outlook.Bar(L"Menu Bar");
    EXPECT_EQ(Number(menuBar.get(), L"Protection"), 5);
    // the window's menu shows it: "&File" holds "Open" and the command
    HMENU file = GetSubMenu(GetMenu(outlook.Window()), 0);
    ASSERT_NE(file, nullptr);
    wchar_t text[64] = {};
    GetMenuStringW(file, 1, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"Sync This Folder");

    // The expected value changes between 1 and 0 with nearly every step, so a command that stopped
    // following the folder would be noticed at once.
    const struct {
        long folder;
        long visible;
    } kSwitches[] = {{kCalendar, 1}, {kTasks, 0}, {6, 1}, {kNotes, 0}, {kContacts, 1}};
    for (const auto& s : kSwitches) {
        outlook.Folder(s.folder);
        EXPECT_EQ(Number(sync.get(), L"Visible"), s.visible) << s.folder;
    }
    EXPECT_EQ(Number(menuBar.get(), L"Protection"), 5);
    // Still "Open" and the command: hiding and showing it must not add further entries.
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(GetMenu(outlook.Window()), 0)), 2);

    // Execute stands for the user's click. The request is read straight afterwards, so it must
    // have arrived by the time the call returns.
    ASSERT_EQ(Call(sync.get(), L"Execute"), S_OK);
    const std::vector<RecordedMessage> sent = Requests(main);
    ASSERT_EQ(sent.size(), 1u);
    // Window handles have only 32 significant bits, even in 64-bit processes, so the cast loses
    // nothing and the record can hold them in four bytes.
    const uint32_t window = uint32_t(uintptr_t(outlook.Window()));
    EXPECT_NE(window, 0u);
    EXPECT_EQ(sent[0].wParam, uintptr_t(window));
    ASSERT_EQ(sent[0].bytes.size(), sizeof(AddinRequest));
    EXPECT_EQ(bytes::ReadLE32(sent[0].bytes.data() + AddinRequest::kRequest), 1u);
    EXPECT_EQ(bytes::ReadLE32(sent[0].bytes.data() + AddinRequest::kItemType), 2u);
    EXPECT_EQ(bytes::ReadLE32(sent[0].bytes.data() + AddinRequest::kOwnerWindow), window);
    char expected[80];
    snprintf(expected, sizeof expected, "AddinRequest kind=1 type=2 window=0x%X", window);
    Keep("object_sync", sent[0], expected);

    // a second add-in finds the command rather than adding another
    Addin again;
    ASSERT_EQ(again.Connect(outlook), S_OK);
    EXPECT_EQ(outlook.Controls(L"Sync This Folder", false).size(), 1u);
}

// Each update with a contact selected adds a further button, and only the newest one sends. The
// request names the first selected item only.
TEST_F(AddinObject, PushCommandPerUpdateAndTheFirstContactOnly)
{
    RecorderWindow main;
    main.KeepCopyData();
    Store store;
    Outlook outlook;
    // Set before the add-in connects, so any use of the clipboard while the buttons are made would
    // show in the comparison below.
    SetClipboardText(L"the user's text");
    Addin addin;
    ASSERT_EQ(addin.Connect(outlook), S_OK);

    // no selection, or not a contact folder: no button
    outlook.Folder(kContacts);
    outlook.Update();
    outlook.Folder(kCalendar);
    outlook.Select({kAppointment});
    outlook.Update();
    EXPECT_TRUE(outlook.Controls(L"Push Business Card", true).empty());

    outlook.Folder(kContacts);
    outlook.Select({kAnna, kBen});
    // Three updates must give three buttons, since earlier ones are not removed; the counts of
    // Picture calls and the indexes below rest on this.
    for (int i = 0; i < 3; ++i)
        outlook.Update();
    std::vector<Ref> buttons = outlook.Controls(L"Push Business Card", true);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(Number(outlook.Bar(L"Context Menu").get(), L"Protection"), 7);
    for (Ref& button : buttons)
        EXPECT_EQ(Number(button.get(), L"Style"), 3);
    // the faces went through Picture: the clipboard was never touched
    EXPECT_EQ(store.Calls("Picture"), 3u);
    EXPECT_EQ(store.Calls("PasteFace"), 0u);
    EXPECT_EQ(ClipboardText(), L"the user's text");

    // only the last button is connected
    Call(buttons[0].get(), L"Execute");
    Call(buttons[1].get(), L"Execute");
    EXPECT_TRUE(Requests(main).empty());
    Call(buttons[2].get(), L"Execute");
    std::vector<RecordedMessage> sent = Requests(main);
    ASSERT_EQ(sent.size(), 1u);
    // The entry ID consists of hexadecimal digits, so copying it character by character into a
    // narrow string loses nothing.
    const std::wstring anna = kAnna;
    EXPECT_EQ(EntryOf(sent[0]), std::string(anna.begin(), anna.end()));
    char expected[256];
    snprintf(expected, sizeof expected, "AddinRequest kind=0 entry=\"%ls\" window=0x%X", kAnna,
             unsigned(uintptr_t(outlook.Window())));
    Keep("object_push", sent[0], expected);

    // a distribution list selected first: nothing
    outlook.Select({kList, kAnna});
    Call(buttons[2].get(), L"Execute");
    // Still 1, the request from the earlier click: Anna as second item does not make up for the
    // list in first place.
    EXPECT_EQ(Requests(main).size(), 1u);
}

// Covers the other way to a button face, where the picture has to pass through the clipboard and
// the user's text must be there again afterwards. Two rounds show that it is restored each time.
TEST_F(AddinObject, ClipboardSurvivesPasteFace)
{
    // the host's Picture fails for both buttons: their faces come through the clipboard
    Store store("fault Picture E_FAIL at 1\nfault Picture E_FAIL at 2\n");
    Outlook outlook;
    outlook.Folder(kContacts);
    outlook.Select({kAnna});
    SetClipboardText(L"kept across PasteFace");
    Addin addin;
    ASSERT_EQ(addin.Connect(outlook), S_OK);
    outlook.Update();
    outlook.Update();
    std::vector<Ref> buttons = outlook.Controls(L"Push Business Card", true);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(store.Calls("PasteFace"), 2u);
    for (Ref& button : buttons) {
        // The faults name calls 1 and 2 only, so these later reads succeed and show whether the
        // pasted face reached the button.
        Ref face = Get(button.get(), L"Picture");
        ASSERT_NE(face, nullptr);
        IPicture* picture = nullptr;
        ASSERT_EQ(face->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&picture)), S_OK);
        short type = 0;
        picture->get_Type(&type);
        EXPECT_EQ(type, PICTYPE_BITMAP);
        picture->Release();
    }
    EXPECT_EQ(ClipboardText(), L"kept across PasteFace");
}

// Each block has its own Store, Outlook and Addin, so the fault line of the first is gone before
// the second begins.
TEST_F(AddinObject, WithoutExplorerOrMainWindow)
{
    {
        Store store("fault ActiveExplorer null\n");
        Outlook outlook;
        EXPECT_EQ(outlook.explorer, nullptr);
        Addin addin;
        // S_FALSE is a success code: without an explorer the add-in declines quietly instead of
        // reporting an error to Outlook. Disconnecting it then gives S_FALSE as well.
        EXPECT_EQ(addin.Connect(outlook), S_FALSE);
        SAFEARRAY* custom = nullptr;
        EXPECT_EQ(addin.addin->OnDisconnection(0, &custom), S_FALSE);
    }
    {
        // no main program: the click goes nowhere and nothing fails
        Store store;
        Outlook outlook;
        Addin addin;
        ASSERT_EQ(addin.Connect(outlook), S_OK);
        Ref sync = outlook.SyncButton();
        EXPECT_EQ(Call(sync.get(), L"Execute"), S_OK);
        SAFEARRAY* custom = nullptr;
        // After a real connection the answer is E_NOTIMPL, although the disconnect does take
        // effect, as the unchanged button below shows. Don't read this code as a failed
        // disconnect.
        EXPECT_EQ(addin.addin->OnDisconnection(0, &custom), E_NOTIMPL);
        // disconnected: a folder switch no longer reaches it
        outlook.Folder(kNotes);
        // The notes folder hides the command while the add-in is connected, so a value of 1 proves
        // that the event no longer arrives.
        EXPECT_EQ(Number(sync.get(), L"Visible"), 1);
        EXPECT_EQ(addin.addin->OnStartupComplete(&custom), E_NOTIMPL);
    }
}

// Runs the same clicks in a separate process, driven by a script on its standard input. This shows
// that the add-in is found through its registry key and that requests cross the process border.
TEST_F(AddinObject, LoadedByTheHostFromOutlooksAddinKey)
{
    RecorderWindow main;
    main.KeepCopyData();
    Store store;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readInput = nullptr, writeInput = nullptr;
    ASSERT_TRUE(CreatePipe(&readInput, &writeInput, &inherit, 0));
    // The child must not inherit the writing end: its own open copy would keep the pipe alive and
    // it would never see the end of its input.
    SetHandleInformation(writeInput, HANDLE_FLAG_INHERIT, 0);
    const std::wstring anna = kAnna;
    const std::string a(anna.begin(), anna.end()), b(kBen, kBen + wcslen(kBen)), list(kList, kList + wcslen(kList));
    // Three clicks, two requests: the first push sends Anna, the sync sends the contact type, and
    // the last push finds the list first and sends nothing.
    const std::string input = "folder 12\nfolder 10\nselect " + a + "," + b +
                              "\nupdate\nclick Push Business Card\nclick Sync This Folder\nselect " + list + "," + a +
                              "\nclick Push Business Card\n";
    DWORD written = 0;
    // Written before any process reads the pipe, so the script has to fit the pipe's buffer, or
    // this call would block. It is 310 bytes long.
    WriteFile(writeInput, input.data(), DWORD(input.size()), &written, nullptr);
    CloseHandle(writeInput);
    // Output goes to a file, not a second pipe, so the host can't stall on a full buffer while
    // this test only waits for it to end.
    const std::filesystem::path output = store.folder / "host.txt";
    HANDLE out = CreateFileW(output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = readInput;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        testing_support::StartProcess(nullptr, L"\"" + BinFolder() + L"\\outlook_addin_host.exe\"", true, si, pi));
    // The child has its own inherited copies by now; these are no longer needed here.
    CloseHandle(readInput);
    CloseHandle(out);
    // a deadline only a fault reaches
    const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
    // A host that hangs is ended so that it doesn't outlive the test; the failure itself is
    // reported after the handles are closed.
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 9);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    std::string text;
    files::ReadWholeFile(output, text);
    EXPECT_NE(text.find("outlook 0x00000000 explorer 1"), std::string::npos) << text;
    EXPECT_NE(text.find("addin OAddin.OAddin create 0x00000000"), std::string::npos) << text;
    EXPECT_NE(text.find("connect 0x00000000"), std::string::npos) << text;
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    const std::vector<RecordedMessage> sent = Requests(main);
    ASSERT_EQ(sent.size(), 2u) << text;
    EXPECT_EQ(EntryOf(sent[0]), a);
    EXPECT_EQ(bytes::ReadLE32(sent[1].bytes.data() + AddinRequest::kRequest), 1u);
    EXPECT_EQ(bytes::ReadLE32(sent[1].bytes.data() + AddinRequest::kItemType), 2u);
    // the explorer's window of the other process, at 516 and as wParam
    const uint32_t window = bytes::ReadLE32(sent[0].bytes.data() + AddinRequest::kOwnerWindow);
    // The explorer lives in the other process, so its handle can't be compared with a known one.
    // The test asks that it isn't zero and that the record and wParam agree.
    EXPECT_NE(window, 0u);
    EXPECT_EQ(sent[0].wParam, uintptr_t(window));
    char expected[160];
    snprintf(expected, sizeof expected, "AddinRequest kind=0 entry=\"%s\" window=0x%X", a.c_str(), window);
    Keep("host_push", sent[0], expected);
    snprintf(expected, sizeof expected, "AddinRequest kind=1 type=2 window=0x%X", window);
    Keep("host_sync", sent[1], expected);
}
