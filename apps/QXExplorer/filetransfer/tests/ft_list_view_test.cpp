// The remote folder list view hosted in a test frame, read back through the list control's
// messages, and the replace prompt shown for real.

#include "ft_fixture.h"

#include "filetransfer/ft_overwrite_dlg.h"
#include "filetransfer/ftp_list_view.h"
#include "seams/timezone.h"
#include "testing/poisoned.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fttest {
namespace {

struct LocalDir {
    LocalDir()
    {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        path = std::wstring(base) + L"ftview" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~LocalDir()
    {
        for (const std::wstring& f : files)
            DeleteFileW(f.c_str());
        RemoveDirectoryW((path + L"\\sub").c_str());
        RemoveDirectoryW(path.c_str());
    }
    void File(const wchar_t* name, int hour, int minute, DWORD size)
    {
        const std::wstring file = path + L"\\" + name;
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        std::string bytes(size, 'x');
        DWORD written = 0;
        WriteFile(h, bytes.data(), size, &written, nullptr);
        SYSTEMTIME t{2009, 1, 0, 31, WORD(hour), WORD(minute), 0, 0};
        FILETIME ft;
        SystemTimeToFileTime(&t, &ft);
        SetFileTime(h, nullptr, nullptr, &ft);
        CloseHandle(h);
        files.push_back(file);
    }
    std::wstring path;
    std::vector<std::wstring> files;
};

TEST(FtListView, LocalFilesWithTheirTwelveHourTimes)
{
    seams::FixedTimeZone utc(0);
    seams::SetTimeZone(&utc);
    {
        HostedView host;
        host.view->SetFolder(nullptr);
        EXPECT_EQ(host.Rows(), 0); // no local folder remembered: stays empty
        LocalDir dir;
        CreateDirectoryW((dir.path + L"\\sub").c_str(), nullptr);
        dir.File(L"a.txt", 0, 5, 3);
        dir.File(L"b.txt", 12, 30, 0);
        dir.File(L"c.txt", 13, 45, 10);
        EXPECT_EQ(host.view->ShowLocalFolder(dir.path.c_str()), 3);
        ASSERT_EQ(host.Rows(), 3);
        host.view->SortBy(0);
        const wchar_t* kWant[3][3] = {{L"a.txt", L"3", L"1/31/09 (12:05a)"},
                                      {L"b.txt", L"0", L"1/31/09 (12:30p)"},
                                      {L"c.txt", L"10", L"1/31/09 (1:45p)"}};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_EQ(host.Text(row, column), kWant[row][column]) << row << "," << column;
        host.view->SortBy(1);
        EXPECT_EQ(host.Text(0, 0), L"b.txt");
        // null goes back to the folder listed last
        host.view->SetFolder(nullptr);
        EXPECT_EQ(host.Rows(), 3);
        EXPECT_EQ(g_bRemoteFolderShown, 0);
    }
    seams::SetTimeZone(nullptr);
}

TEST(FtListView, SizesCompareThreeWay)
{
    CQXFTFile small(0x20, L"s", 20240101, 0, 0), big(0x20, L"b", 20240101, 0, 3000000000u);
    EXPECT_LT(CQXFtpListView::CompareEntries(&small, &big, 1), 0);
    EXPECT_GT(CQXFtpListView::CompareEntries(&big, &small, 1), 0);
    FTLocalFileItem a{L"a", 0, {}}, b{L"b", 3000000000u, {}};
    EXPECT_LT(CQXFtpListView::CompareLocal(&a, &b, 1), 0);
}

// An entry whose memory outlives it, so that the test can see what the view did after the
// folder freed it: its destructor clears its mark and names it "freed".
class KeptEntry : public CQXFTFile {
public:
    using CQXFTFile::CQXFTFile;
    ~KeptEntry() override
    {
        m_bMarked = 0;
        m_strName = L"freed";
        freed = true;
    }
    static void* operator new(size_t size) { return std::malloc(size); }
    static void operator delete(void*) {} // kept until the test frees it
    bool freed = false;
};

TEST(FtListView, RemoteFolderTextsAndMarks)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    auto* sub = new CQXFTFileFolder(0x10, L"sub", 20240101, 120000, 0, &fe.Manager());
    sub->m_strPath = L"sub";
    root->AddObj(sub);
    root->AddObj(new CQXFTFile(0x20, L"a.txt", 20240101, 120000, 0));
    root->AddObj(new CQXFTFile(0x20, L"b.txt", 20240101, 120000, 7));
    HostedView host;
    host.view->SetFolder(root);
    ASSERT_EQ(host.Rows(), 3);
    EXPECT_EQ(host.Text(0, 0), L"sub");
    EXPECT_EQ(host.Text(0, 1), L"");
    EXPECT_EQ(host.Text(1, 1), L"0");
    EXPECT_EQ(host.Text(2, 1), L"7");

    const struct {
        const char* name;
        int kind; // 0 by name, 1 by path, 2 selection
        const wchar_t* arg;
        bool locked;
        bool result;
        const char* marks; // sub, a.txt, b.txt
    } kCases[] = {
        {"two names", 0, L"a.txt*b.txt", false, true, "011"},
        {"empty names between separators", 0, L"**b.txt*", false, true, "001"},
        {"names are case-sensitive", 0, L"A.TXT", false, false, "000"},
        {"empty text clears", 0, L"", false, false, "000"},
        {"a sub-folder by path", 1, L"sub", false, true, "100"},
        {"a file's path marks nothing", 1, L"a.txt", false, false, "000"},
        {"nothing selected clears, still the folder", 2, nullptr, false, true, "000"},
        {"locked: by name gives nothing", 0, L"a.txt", true, false, "111"},
        {"locked: selection keeps the marks", 2, nullptr, true, true, "111"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (CQXFTFile* e : root->m_arrEntries)
            e->m_bMarked = 1;
        if (c.locked)
            root->Lock();
        CQXFTFileFolder* got = c.kind == 0   ? host.view->MarkFilesByName(c.arg)
                               : c.kind == 1 ? host.view->MarkFolderByPath(c.arg)
                                             : host.view->MarkSelection();
        root->Unlock();
        EXPECT_EQ(got, c.result ? root : nullptr);
        std::string marks;
        for (CQXFTFile* e : root->m_arrEntries)
            marks += e->m_bMarked ? '1' : '0';
        EXPECT_EQ(marks, c.marks);
    }
    host.Select(2);
    EXPECT_EQ(reinterpret_cast<CQXFTFileFolder*>(
                  SendMessageW(host.view->m_hWnd, WM_FTPVIEW_GET_SEL_FILES, 0, 0)), root);
    EXPECT_EQ(root->GetAt(2)->m_bMarked, 1);
    EXPECT_EQ(root->GetAt(1)->m_bMarked, 0);
}

TEST(FtListView, EntriesANewListingFreedAreNeverTouched)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    KeptEntry* old[2] = {new KeptEntry(0x20, L"x.txt", 20240101, 0, 5), new KeptEntry(0x20, L"y.txt", 20240102, 0, 6)};
    for (KeptEntry* e : old)
        root->AddObj(e);
    HostedView host;
    host.view->SetFolder(root);
    host.Select(0);
    host.Select(1);
    // a new listing: the old entries go as the device moves, a new one comes, the frame has
    // not shown it yet
    EXPECT_EQ(root->DoBrowse(0), E_PENDING);
    fe.Manager().ClientSink()->OnFtpObjectComplete(atl::Bstr(L"").Get(), 3, BTFX_STATUS_NOTFINAL);
    ASSERT_TRUE(old[0]->freed && old[1]->freed);
    root->AddObj(new CQXFTFile(0x20, L"new.txt", 20240103, 0, 1));
    EXPECT_EQ(host.Text(0, 0), L"");
    EXPECT_EQ(host.Text(1, 0), L"");
    host.view->SortBy(0);
    host.view->SortBy(1);
    EXPECT_EQ(host.view->MarkSelection(), root);
    EXPECT_EQ(host.view->MarkFilesByName(L"freed"), nullptr);
    for (KeptEntry* e : old) {
        EXPECT_EQ(e->m_bMarked, 0);
        EXPECT_EQ(e->m_strName, L"freed");
    }
    EXPECT_EQ(root->GetAt(0)->m_bMarked, 0);
    host.view->SetFolder(root);
    EXPECT_EQ(host.Text(0, 0), L"new.txt");
    for (KeptEntry* e : old)
        std::free(e);
}

// "Up" lists the parent again, which frees the folder the view shows once the device has gone
// up; until the parent's listing comes the view repaints, sorts and marks for Get, Delete or
// Copy without reading or writing the freed folder.
TEST(FtListView, AFolderFreedByUpIsNeverRead)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    auto* sub = new testing_support::Poisoned<CQXFTFileFolder>(0x10, L"sub", 20240101, 120000, 0, &fe.Manager());
    sub->m_strPath = L"\\sub";
    sub->m_pParent = root;
    sub->m_bInvalid = 0;
    sub->AddObj(new CQXFTFile(0x20, L"a.txt", 20240101, 120000, 3));
    sub->AddObj(new CQXFTFileFolder(0x10, L"inner", 20240101, 120000, 0, &fe.Manager()));
    root->AddObj(sub);
    fe.Manager().SetRemoteFolder(sub);
    HostedView host;
    host.view->SetFolder(sub);
    host.Select(0);
    ASSERT_EQ(host.Text(0, 0), L"a.txt");

    ASSERT_EQ(fe.profile->FT_UpFolder(), S_OK);
    ASSERT_FALSE(testing_support::WasFreed(sub)) << "kept until the device has left it";
    fe.Manager().ClientSink()->OnFtpObjectComplete(atl::Bstr(L"..").Get(), 3, BTFX_STATUS_NOTFINAL);
    ASSERT_TRUE(testing_support::WasFreed(sub));
    host.view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    EXPECT_EQ(host.Text(0, 0), L"");
    EXPECT_EQ(host.Text(1, 1), L"");
    host.view->SortBy(0);
    EXPECT_EQ(host.view->MarkSelection(), nullptr);
    EXPECT_EQ(host.view->MarkFilesByName(L"a.txt"), nullptr);
    EXPECT_EQ(host.view->MarkFolderByPath(L"\\sub\\inner"), nullptr);
    EXPECT_EQ(host.view->m_pFolder.Get(), nullptr);
    EXPECT_TRUE(testing_support::Untouched(sub));
}

LRESULT DoubleClick(const HostedView& host)
{
    NMITEMACTIVATE note{};
    note.hdr.hwndFrom = host.view->m_hWnd;
    note.hdr.idFrom = UINT_PTR(host.view->GetDlgCtrlID());
    note.hdr.code = NM_DBLCLK;
    return SendMessageW(host.frame->m_hWnd, WM_NOTIFY, note.hdr.idFrom, LPARAM(&note));
}

// A local folder that cannot be listed shows no rows (none of the folder shown before) and
// answers -1, never an empty folder.
TEST(FtListView, ALocalFolderThatCannotBeListedIsNotShownEmpty)
{
    HostedView host;
    LocalDir dir;
    dir.File(L"l.txt", 1, 0, 1);
    ASSERT_EQ(host.view->ShowLocalFolder(dir.path.c_str()), 1);
    EXPECT_EQ(host.view->ShowLocalFolder((dir.path + L"\\gone").c_str()), -1);
    EXPECT_EQ(host.Rows(), 0);
    CreateDirectoryW((dir.path + L"\\empty").c_str(), nullptr);
    EXPECT_EQ(host.view->ShowLocalFolder((dir.path + L"\\empty").c_str()), 0);
    RemoveDirectoryW((dir.path + L"\\empty").c_str());
}

// The double click reaches the frame only while a remote folder is shown, and its answer is
// the notification's result; the view-style commands, sent as the frame routes them to its
// active view, replace the list's type bits and check their menu entry.
TEST(FtListView, DoubleClickAndViewStylesGoThroughTheFrame)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    root->AddObj(new CQXFTFile(0x20, L"a.txt", 20240101, 120000, 1));
    HostedView host;
    host.frame->answer = 0x1234;
    LocalDir dir;
    dir.File(L"l.txt", 1, 0, 1);
    ASSERT_EQ(host.view->ShowLocalFolder(dir.path.c_str()), 1);
    EXPECT_EQ(DoubleClick(host), 0);
    EXPECT_EQ(host.frame->doubleClicks, 0);
    host.view->SetFolder(root);
    EXPECT_EQ(DoubleClick(host), 0x1234);
    EXPECT_EQ(host.frame->doubleClicks, 1);

    host.frame->SetActiveView(host.view);
    HMENU menu = CreatePopupMenu();
    const UINT kCommands[] = {CQXFtpListView::ID_VIEW_LARGEICON, CQXFtpListView::ID_VIEW_SMALLICON, ID_VIEW_LIST,
                              ID_VIEW_DETAILS};
    for (UINT id : kCommands)
        AppendMenuW(menu, MF_STRING, id, L"style");
    const struct {
        UINT command;
        DWORD type;
    } kCases[] = {{CQXFtpListView::ID_VIEW_LARGEICON, LVS_ICON},
                  {CQXFtpListView::ID_VIEW_SMALLICON, LVS_SMALLICON},
                  {ID_VIEW_LIST, LVS_LIST},
                  {ID_VIEW_DETAILS, LVS_REPORT}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.command);
        host.frame->SendMessage(WM_COMMAND, c.command);
        EXPECT_EQ(host.view->GetStyle() & LVS_TYPEMASK, c.type);
        EXPECT_TRUE(host.view->GetStyle() & WS_VISIBLE);
        host.frame->SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
        for (UINT id : kCommands)
            EXPECT_EQ((GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0, id == c.command) << id;
    }
    DestroyMenu(menu);
}

// Runs the real dialog: the test's own prompt rule is lifted while it is shown.
struct RealPrompts {
    RealPrompts() { _putenv("VLT_TESTING=0"); }
    ~RealPrompts() { _putenv("VLT_TESTING=1"); }
};

struct DialogAction {
    static inline UINT button = 0;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD)
    {
        HWND dialog = FindWindowW(L"#32770", L"Confirm File Replace");
        if (!dialog || !IsWindowVisible(dialog))
            return;
        KillTimer(nullptr, id);
        if (button)
            SendMessageW(GetDlgItem(dialog, int(button)), BM_CLICK, 0, 0);
        else
            PostMessageW(GetFocus() ? GetFocus() : dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    }
};

TEST(FtListView, ReplacePromptShownForReal)
{
    RealPrompts real;
    const struct {
        UINT button;
        INT_PTR result;
        int32_t yesToAll;
    } kCases[] = {{0, IDCANCEL, 0}, {CQXFTOverwriteDlg::IDC_YES_TO_ALL, 1121, 1}, {IDNO, IDNO, 0}};
    for (const auto& c : kCases) {
        CQXFTOverwriteDlg dialog;
        dialog.m_strExistingItem = L"C:\\x\\notes.txt";
        dialog.m_strNewItem = L"notes.txt";
        DialogAction::button = c.button;
        SetTimer(nullptr, 0, 20, &DialogAction::Tick);
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.m_bYesToAll, c.yesToAll);
        EXPECT_EQ(dialog.m_nResult, c.result);
    }
}

} // namespace
} // namespace fttest
