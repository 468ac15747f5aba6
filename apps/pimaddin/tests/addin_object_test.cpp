// PimAddin.dll registered and created as Outlook does, connected to a small object model of
// Outlook's explorer and Office's command bars, against a recorder main window.
#include "fake_outlook.h"

#include "PimAddin_h.h"

#include "main_window_records.h"
#include "testing/artifacts.h"
#include "testing/com_registration.h"
#include "testing/recorder_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using fake_outlook::FakeObject;
using testing_support::RecordedMessage;
using testing_support::RecorderWindow;

namespace {

const IID kExplorerEvents = {0x0006304F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kCommandBarsEvents = {0x000C0352, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kButtonEvents = {0x000C0351, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kCommandBarPopup = {0x000C030A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kContactItem = {0x00063021, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring text = path;
    return text.substr(0, text.find_last_of(L'\\'));
}

std::wstring Dll() { return L"\"" + BinFolder() + L"\\PimAddin.dll\""; }

struct Controls;

struct Control {
    FakeObject object{kButtonEvents};
    std::wstring caption, tag;
    long priority = 0, visible = 0, style = 0;
    int pictures = 0, pastedFaces = 0;
    std::unique_ptr<Controls> children;
    Control(bool popup, bool* pictureFails);
};

struct Controls {
    FakeObject object;
    std::vector<std::unique_ptr<Control>> items;
    explicit Controls(bool* pictureFails)
    {
        object.members[L"Count"] = [this](WORD, DISPPARAMS*, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = long(items.size());
            return S_OK;
        };
        object.members[L"Item"] = [this](WORD, DISPPARAMS* p, VARIANT* r) {
            const long i = p->cArgs ? p->rgvarg[p->cArgs - 1].lVal : 0;
            if (i < 1 || size_t(i) > items.size())
                return DISP_E_BADINDEX;
            items[size_t(i) - 1]->object.AddRef();
            r->vt = VT_DISPATCH;
            r->pdispVal = &items[size_t(i) - 1]->object;
            return S_OK;
        };
        object.members[L"Add"] = [this, pictureFails](WORD, DISPPARAMS* p, VARIANT* r) {
            // Type 1 comes first of the five arguments
            if (p->cArgs != 5 || p->rgvarg[4].vt != VT_I4 || p->rgvarg[4].lVal != 1)
                return E_INVALIDARG;
            items.push_back(std::make_unique<Control>(false, pictureFails));
            items.back()->object.AddRef();
            r->vt = VT_DISPATCH;
            r->pdispVal = &items.back()->object;
            return S_OK;
        };
    }
    Control* Find(const std::wstring& caption)
    {
        for (auto& c : items)
            if (c->caption == caption)
                return c.get();
        return nullptr;
    }
    size_t Count(const std::wstring& caption)
    {
        size_t n = 0;
        for (auto& c : items)
            n += c->caption == caption;
        return n;
    }
};

Control::Control(bool popup, bool* pictureFails)
{
    object.members[L"Caption"] = fake_outlook::Text(&caption);
    object.members[L"Tag"] = fake_outlook::Text(&tag);
    object.members[L"Priority"] = fake_outlook::Long(&priority);
    object.members[L"Visible"] = fake_outlook::Long(&visible);
    object.members[L"Style"] = fake_outlook::Long(&style);
    object.members[L"Picture"] = [this, pictureFails](WORD flags, DISPPARAMS* p, VARIANT*) {
        if (!(flags & DISPATCH_PROPERTYPUT) || *pictureFails)
            return E_FAIL;
        if (p->rgvarg[0].vt != VT_DISPATCH || !p->rgvarg[0].pdispVal)
            return DISP_E_TYPEMISMATCH;
        ++pictures;
        return S_OK;
    };
    // Office's PasteFace takes the face from the clipboard's CF_BITMAP
    object.members[L"PasteFace"] = [this](WORD, DISPPARAMS*, VARIANT*) {
        if (!IsClipboardFormatAvailable(CF_BITMAP))
            return E_FAIL;
        ++pastedFaces;
        return S_OK;
    };
    if (popup) {
        children = std::make_unique<Controls>(pictureFails);
        object.extra.push_back(kCommandBarPopup);
        object.members[L"Controls"] = fake_outlook::Object([this] { return &children->object; });
    }
}

struct Bar {
    FakeObject object;
    std::wstring name;
    long protection;
    std::vector<long> protectionPuts;
    Controls controls;
    Bar(const std::wstring& n, long p, bool* pictureFails) : name(n), protection(p), controls(pictureFails)
    {
        object.members[L"Name"] = fake_outlook::Text(&name);
        object.members[L"Protection"] = fake_outlook::Long(&protection, &protectionPuts);
        object.members[L"Controls"] = fake_outlook::Object([this] { return &controls.object; });
    }
};

struct Item {
    FakeObject object;
    std::wstring entryId;
    Item(const std::wstring& id, bool contact) : entryId(id)
    {
        object.members[L"EntryID"] = fake_outlook::Text(&entryId);
        if (contact)
            object.extra.push_back(kContactItem);
    }
};

// Outlook with one explorer: its window, folder, selection and the command bars.
struct Outlook {
    bool pictureFails = false;
    bool hasExplorer = true;
    long folderType = 2;
    FakeObject application, explorer{kExplorerEvents}, bars{kCommandBarsEvents}, folder, selection;
    std::vector<std::unique_ptr<Bar>> barList;
    std::vector<std::unique_ptr<Item>> selected;
    HWND window = nullptr;

    Outlook()
    {
        window = CreateWindowExW(0, L"STATIC", L"outlook explorer", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        explorer.window = window;
        application.members[L"ActiveExplorer"] = fake_outlook::Object([this] { return hasExplorer ? &explorer : nullptr; });
        explorer.members[L"CommandBars"] = fake_outlook::Object([this] { return &bars; });
        explorer.members[L"CurrentFolder"] = fake_outlook::Object([this] { return &folder; });
        explorer.members[L"Selection"] = fake_outlook::Object([this] { return &selection; });
        folder.members[L"DefaultItemType"] = fake_outlook::Long(&folderType);
        selection.members[L"Count"] = [this](WORD, DISPPARAMS*, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = long(selected.size());
            return S_OK;
        };
        selection.members[L"Item"] = [this](WORD, DISPPARAMS* p, VARIANT* r) {
            const long i = p->cArgs ? p->rgvarg[0].lVal : 0;
            if (i < 1 || size_t(i) > selected.size())
                return DISP_E_BADINDEX;
            selected[size_t(i) - 1]->object.AddRef();
            r->vt = VT_DISPATCH;
            r->pdispVal = &selected[size_t(i) - 1]->object;
            return S_OK;
        };
        barList.push_back(std::make_unique<Bar>(L"Standard", 0, &pictureFails));
        barList.push_back(std::make_unique<Bar>(L"Menu Bar", 5, &pictureFails));
        barList.push_back(std::make_unique<Bar>(L"Context Menu", 7, &pictureFails));
        // the first menu of the menu bar, with one command of its own
        menuBar().controls.items.push_back(std::make_unique<Control>(true, &pictureFails));
        menuBar().controls.items[0]->caption = L"&File";
        firstMenu().items.push_back(std::make_unique<Control>(false, &pictureFails));
        firstMenu().items[0]->caption = L"Open";
        bars.members[L"Count"] = [this](WORD, DISPPARAMS*, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = long(barList.size());
            return S_OK;
        };
        bars.members[L"Item"] = [this](WORD, DISPPARAMS* p, VARIANT* r) {
            const long i = p->cArgs ? p->rgvarg[0].lVal : 0;
            if (i < 1 || size_t(i) > barList.size())
                return DISP_E_BADINDEX;
            barList[size_t(i) - 1]->object.AddRef();
            r->vt = VT_DISPATCH;
            r->pdispVal = &barList[size_t(i) - 1]->object;
            return S_OK;
        };
    }
    ~Outlook() { DestroyWindow(window); }
    Bar& menuBar() { return *barList[1]; }
    Bar& contextMenu() { return *barList[2]; }
    Controls& firstMenu() { return *menuBar().controls.items[0]->children; }
    Control* syncButton() { return firstMenu().Find(L"Sync This Folder"); }
    void Click(Control* control) { control->object.Fire(1); }
};

// The add-in as Outlook creates it, released at the end.
struct Addin {
    _IDTExtensibility2* addin = nullptr;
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
    HRESULT Connect(Outlook& outlook)
    {
        if (!addin)
            return E_POINTER;
        SAFEARRAY* custom = nullptr;
        return addin->OnConnection(&outlook.application, 0, nullptr, &custom);
    }
};

void SetClipboardText(const std::wstring& text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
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

void Keep(const std::string& name, const RecordedMessage& m, const std::string& expected)
{
    testing_support::WriteArtifact("pimaddin_" + name + ".bin", m.bytes.data(), m.bytes.size());
    testing_support::WriteArtifact("pimaddin_" + name + ".expected", expected + "\n");
}

} // namespace

class AddinObject : public ::testing::Test {
protected:
    // Outlook's thread is a single-threaded apartment
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }
    static void SetUpTestSuite() { ASSERT_EQ(testing_support::Regsvr32(Dll()), 0u); }
    static void TearDownTestSuite() { testing_support::Regsvr32(L"/u " + Dll()); }
};

TEST(AddinRegistration, ProgIdsClassAndOutlooksAddinKey)
{
    testing_support::Regsvr32(L"/u " + Dll());
    ASSERT_EQ(testing_support::Regsvr32(Dll()), 0u);
    const std::wstring key = L"CLSID\\{52C397B8-6F37-4736-9D6C-76586AFA4F62}";
    EXPECT_EQ(testing_support::ClassesRootValue(L"OAddin.OAddin", nullptr), L"OAddin Class");
    EXPECT_EQ(testing_support::ClassesRootValue(L"OAddin.OAddin\\CurVer", nullptr), L"OAddin.OAddin.1");
    EXPECT_EQ(testing_support::ClassesRootValue(L"OAddin.OAddin.1\\CLSID", nullptr),
              L"{52C397B8-6F37-4736-9D6C-76586AFA4F62}");
    EXPECT_EQ(testing_support::ClassesRootValue(key + L"\\TypeLib", nullptr), L"{A2A0965C-D26E-4DEF-A400-63B6E72EC80B}");
    EXPECT_TRUE(testing_support::ClassesRootKeyExists(key + L"\\Programmable"));
    EXPECT_EQ(testing_support::ClassesRootValue(key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    const wchar_t addins[] = L"Software\\Microsoft\\Office\\Outlook\\Addins\\OAddin.OAddin";
    DWORD behaviour = 0, bytes = sizeof behaviour;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, addins, L"LoadBehavior", RRF_RT_REG_DWORD, nullptr, &behaviour, &bytes), 0);
    EXPECT_EQ(behaviour, 3u);
    wchar_t name[64] = {};
    bytes = sizeof name;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, addins, L"FriendlyName", RRF_RT_REG_SZ, nullptr, name, &bytes), 0);
    EXPECT_STREQ(name, L"SMIME Addin");
    ASSERT_EQ(testing_support::Regsvr32(L"/u " + Dll()), 0u);
    EXPECT_FALSE(testing_support::ClassesRootKeyExists(key));
    EXPECT_FALSE(testing_support::ClassesRootKeyExists(L"OAddin.OAddin"));
    HKEY handle = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, addins, 0, KEY_READ, &handle), 0);
}

TEST_F(AddinObject, SyncCommandFollowsTheFolderAndSends)
{
    RecorderWindow main;
    main.KeepCopyData();
    Outlook outlook;
    Addin addin;
    ASSERT_EQ(addin.Connect(outlook), S_OK);
    Control* sync = outlook.syncButton();
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->tag, L"Sync This Folder");
    EXPECT_EQ(sync->visible, 1);
    EXPECT_EQ(sync->priority, 1);
    EXPECT_EQ(sync->pictures + sync->pastedFaces, 0);
    // the bar's protection is cleared for the change and put back
    EXPECT_EQ(outlook.menuBar().protectionPuts, (std::vector<long>{0, 5}));

    const struct {
        long type;
        long visible;
    } kSwitches[] = {{1, 1}, {3, 0}, {0, 1}, {5, 0}, {2, 1}};
    for (const auto& s : kSwitches) {
        outlook.folderType = s.type;
        outlook.explorer.Fire(0xF002);
        EXPECT_EQ(sync->visible, s.visible) << s.type;
    }
    EXPECT_EQ(outlook.menuBar().protection, 5);

    outlook.folderType = 2;
    outlook.Click(sync);
    const std::vector<RecordedMessage> sent = Requests(main);
    ASSERT_EQ(sent.size(), 1u);
    const uint32_t window = uint32_t(uintptr_t(outlook.window));
    EXPECT_EQ(sent[0].wParam, uintptr_t(window));
    ASSERT_EQ(sent[0].bytes.size(), sizeof(AddinRequest));
    EXPECT_EQ(bytes::ReadLE32(sent[0].bytes.data() + AddinRequest::kRequest), 1u);
    EXPECT_EQ(bytes::ReadLE32(sent[0].bytes.data() + AddinRequest::kItemType), 2u);
    EXPECT_EQ(bytes::ReadLE32(sent[0].bytes.data() + AddinRequest::kOwnerWindow), window);
    char expected[80];
    snprintf(expected, sizeof expected, "AddinRequest kind=1 type=2 window=0x%X", window);
    Keep("object_sync", sent[0], expected);

    // a second connection finds its command rather than adding another
    Addin again;
    ASSERT_EQ(again.Connect(outlook), S_OK);
    EXPECT_EQ(outlook.firstMenu().Count(L"Sync This Folder"), 1u);
}

TEST_F(AddinObject, PushCommandPerUpdateAndTheFirstContactOnly)
{
    RecorderWindow main;
    main.KeepCopyData();
    Outlook outlook;
    std::wstring hex;
    for (int i = 0; i < 140; ++i)
        hex += L"0123456789ABCDEF"[i % 16];
    SetClipboardText(L"the user's text");
    Addin addin;
    ASSERT_EQ(addin.Connect(outlook), S_OK);

    // no selection, or not a contact folder: no button
    outlook.bars.Fire(1);
    outlook.folderType = 1;
    outlook.selected.push_back(std::make_unique<Item>(L"APPOINTMENT", false));
    outlook.bars.Fire(1);
    EXPECT_EQ(outlook.contextMenu().controls.Count(L"Push Business Card"), 0u);

    outlook.folderType = 2;
    outlook.selected.clear();
    outlook.selected.push_back(std::make_unique<Item>(hex, true));
    outlook.selected.push_back(std::make_unique<Item>(L"SECOND", true));
    for (int i = 0; i < 3; ++i)
        outlook.bars.Fire(1);
    Controls& context = outlook.contextMenu().controls;
    ASSERT_EQ(context.Count(L"Push Business Card"), 3u);
    EXPECT_EQ(outlook.contextMenu().protection, 7);
    for (auto& button : context.items) {
        EXPECT_EQ(button->style, 3);
        // the face went through Picture: the clipboard was never touched
        EXPECT_EQ(button->pictures, 1);
        EXPECT_EQ(button->pastedFaces, 0);
    }
    EXPECT_EQ(ClipboardText(), L"the user's text");

    // only the last button is connected
    outlook.Click(context.items[0].get());
    outlook.Click(context.items[1].get());
    EXPECT_TRUE(Requests(main).empty());
    outlook.Click(context.items[2].get());
    std::vector<RecordedMessage> sent = Requests(main);
    ASSERT_EQ(sent.size(), 1u);
    const std::string narrowHex(hex.begin(), hex.end());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].bytes.data() + AddinRequest::kEntryId)), narrowHex);
    char expected[256];
    snprintf(expected, sizeof expected, "AddinRequest kind=0 entry=\"%s\" window=0x%X", narrowHex.c_str(),
             unsigned(uintptr_t(outlook.window)));
    Keep("object_push", sent[0], expected);

    // a distribution list selected first: nothing
    outlook.selected.insert(outlook.selected.begin(), std::make_unique<Item>(L"DISTLIST", false));
    outlook.Click(context.items[2].get());
    EXPECT_EQ(Requests(main).size(), 1u);
}

TEST_F(AddinObject, ClipboardSurvivesPasteFace)
{
    Outlook outlook;
    outlook.pictureFails = true;
    outlook.selected.push_back(std::make_unique<Item>(L"ONE", true));
    SetClipboardText(L"kept across PasteFace");
    Addin addin;
    ASSERT_EQ(addin.Connect(outlook), S_OK);
    outlook.bars.Fire(1);
    outlook.bars.Fire(1);
    Controls& context = outlook.contextMenu().controls;
    ASSERT_EQ(context.items.size(), 2u);
    for (auto& button : context.items)
        EXPECT_EQ(button->pastedFaces, 1);
    EXPECT_EQ(ClipboardText(), L"kept across PasteFace");
}

TEST_F(AddinObject, WithoutExplorerOrMainWindow)
{
    {
        Outlook outlook;
        outlook.hasExplorer = false;
        Addin addin;
        EXPECT_EQ(addin.Connect(outlook), S_FALSE);
        EXPECT_EQ(outlook.syncButton(), nullptr);
        SAFEARRAY* custom = nullptr;
        EXPECT_EQ(addin.addin->OnDisconnection(0, &custom), S_FALSE);
    }
    {
        // no main program: the click goes nowhere and nothing fails
        Outlook outlook;
        Addin addin;
        ASSERT_EQ(addin.Connect(outlook), S_OK);
        outlook.Click(outlook.syncButton());
        SAFEARRAY* custom = nullptr;
        EXPECT_EQ(addin.addin->OnDisconnection(0, &custom), E_NOTIMPL);
        EXPECT_TRUE(outlook.explorer.sinks.empty());
        EXPECT_TRUE(outlook.bars.sinks.empty());
        EXPECT_EQ(addin.addin->OnStartupComplete(&custom), E_NOTIMPL);
    }
}
