// A document, a frame with a tool bar, a status bar and a splitter holding a tree view and
// a list view: creation, command routing, update-command UI, reflection, layout, archive and
// closing.
#include "win_test_support.h"

#include "afx_test_ids.h"

#include <gtest/gtest.h>

namespace {
UINT g_testMessage = ::RegisterWindowMessageW(L"AFX_TEST_MESSAGE-{5C1D2D6A-8E0B-4C3E-9E55-0A1B2C3D4E5F}");
bool g_docDeleted = false;
} // namespace

class CTestDoc : public CDocument {
    DECLARE_DYNCREATE(CTestDoc)
public:
    ~CTestDoc() override { g_docDeleted = true; }
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << m_text;
            if (m_failStore)
                AfxThrowUserException();
            ar << m_count;
        } else
            ar >> m_text >> m_count;
    }
    void DeleteContents() override
    {
        m_text.Empty();
        m_count = 0;
    }
    CString m_text;
    DWORD m_count = 0;
    bool m_failStore = false;

protected:
    afx_msg void OnTestDoc() { Calls().push_back("document"); }
    DECLARE_MESSAGE_MAP()
};

class CTestTreeView : public CTreeView {
    DECLARE_DYNCREATE(CTestTreeView)
public:
    void OnInitialUpdate() override
    {
        HTREEITEM root = GetTreeCtrl().InsertItem(L"My Devices");
        GetTreeCtrl().InsertItem(L"Phone", root);
        GetTreeCtrl().Expand(root, TVE_EXPAND);
    }
    void OnUpdate(CView*, LPARAM lHint, CObject*) override { m_hints.push_back(int(lHint)); }
    std::vector<int> m_hints;

protected:
    afx_msg void OnTestView() { Calls().push_back("view"); }
    afx_msg void OnShared() { Calls().push_back("view shared"); }
    DECLARE_MESSAGE_MAP()
};

class CTestListView : public CListView {
    DECLARE_DYNCREATE(CTestListView)
public:
    void OnInitialUpdate() override
    {
        ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
        GetListCtrl().InsertColumn(0, L"Service", LVCFMT_LEFT, 120);
        GetListCtrl().InsertColumn(1, L"Status", LVCFMT_LEFT, 120);
        int item = GetListCtrl().InsertItem(0, L"File Transfer");
        GetListCtrl().SetItemText(item, 1, L"Connected");
    }
    void OnUpdate(CView*, LPARAM lHint, CObject*) override { m_hints.push_back(int(lHint)); }
    std::vector<int> m_hints;
    int m_inserted = 0;

protected:
    afx_msg void OnInserted(NMHDR*, LRESULT* pResult)
    {
        ++m_inserted;
        *pResult = 0;
    }
    DECLARE_MESSAGE_MAP()
};

class CTestFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CTestFrame)
public:
    CToolBar m_toolBar;
    CStatusBar m_statusBar;
    CSplitterWnd m_splitter;
    int m_parentSawInsert = 0;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT lpcs)
    {
        if (CFrameWnd::OnCreate(lpcs) == -1)
            return -1;
        static const UINT indicators[] = {ID_SEPARATOR, IDS_PANE_MODE};
        if (!m_toolBar.CreateEx(this) || !m_toolBar.LoadToolBar(IDR_TESTFRAME))
            return -1;
        if (!m_statusBar.Create(this) || !m_statusBar.SetIndicators(indicators, 2))
            return -1;
        EnableDocking(CBRS_ALIGN_ANY);
        DockControlBar(&m_toolBar);
        return 0;
    }
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext) override
    {
        return m_splitter.CreateStatic(this, 1, 2) &&
               m_splitter.CreateView(0, 0, RUNTIME_CLASS(CTestTreeView), CSize(150, 100), pContext) &&
               m_splitter.CreateView(0, 1, RUNTIME_CLASS(CTestListView), CSize(100, 100), pContext);
    }
    afx_msg void OnTestFrame() { Calls().push_back("frame"); }
    afx_msg void OnShared() { Calls().push_back("frame shared"); }
    afx_msg void OnUpdateDisabled(CCmdUI* pCmdUI) { pCmdUI->Enable(FALSE); }
    afx_msg LRESULT OnTestMessage(WPARAM wParam, LPARAM lParam) { return LRESULT(wParam * 100 + lParam); }
    afx_msg void OnListInsert(NMHDR*, LRESULT*) { ++m_parentSawInsert; }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CTestDoc, CDocument)
IMPLEMENT_DYNCREATE(CTestTreeView, CTreeView)
IMPLEMENT_DYNCREATE(CTestListView, CListView)
IMPLEMENT_DYNCREATE(CTestFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CTestDoc, CDocument)
    ON_COMMAND(ID_TEST_DOC, &CTestDoc::OnTestDoc)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CTestTreeView, CTreeView)
    ON_COMMAND(ID_TEST_VIEW, &CTestTreeView::OnTestView)
    ON_COMMAND(ID_TEST_SHARED, &CTestTreeView::OnShared)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CTestListView, CListView)
    ON_NOTIFY_REFLECT(LVN_INSERTITEM, &CTestListView::OnInserted)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CTestFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_COMMAND(ID_TEST_FRAME, &CTestFrame::OnTestFrame)
    ON_COMMAND(ID_TEST_SHARED, &CTestFrame::OnShared)
    ON_UPDATE_COMMAND_UI(ID_TEST_DISABLED, &CTestFrame::OnUpdateDisabled)
    ON_REGISTERED_MESSAGE(g_testMessage, &CTestFrame::OnTestMessage)
    ON_NOTIFY(LVN_INSERTITEM, AFX_IDW_PANE_FIRST + 1, &CTestFrame::OnListInsert)
END_MESSAGE_MAP()

namespace {

struct OpenFrame {
    OpenFrame()
    {
        g_docDeleted = false;
        Calls().clear();
        // hidden: Wine waits up to 2 s for a shown window to be unmapped when it is destroyed
        theApp.m_nCmdShow = SW_HIDE;
        tpl = std::make_unique<CSingleDocTemplate>(IDR_TESTFRAME, RUNTIME_CLASS(CTestDoc), RUNTIME_CLASS(CTestFrame),
                                                   RUNTIME_CLASS(CTestTreeView));
        doc = static_cast<CTestDoc*>(tpl->OpenDocumentFile(nullptr));
        frame = doc ? static_cast<CTestFrame*>(theApp.m_pMainWnd) : nullptr;
        if (frame)
            frame->MoveWindow(0, 0, 640, 400);
        PumpPending();
    }
    ~OpenFrame()
    {
        if (!g_docDeleted && theApp.m_pMainWnd) {
            ScopedPrompts prompts(IDNO);
            theApp.m_pMainWnd->SendMessage(WM_CLOSE);
        }
        PumpPending();
    }
    std::unique_ptr<CSingleDocTemplate> tpl;
    CTestDoc* doc = nullptr;
    CTestFrame* frame = nullptr;
};

TEST(Framework, CommandsRouteFromViewToDocumentToFrameToApplication)
{
    OpenFrame f;
    ASSERT_NE(f.frame, nullptr);
    ASSERT_NE(f.frame->GetActiveView(), nullptr);
    EXPECT_TRUE(f.frame->GetActiveView()->IsKindOf(RUNTIME_CLASS(CTestTreeView)));
    EXPECT_EQ(f.frame->GetActiveDocument(), f.doc);

    const struct {
        UINT id;
        std::vector<std::string> calls;
    } kCases[] = {
        {ID_TEST_FRAME, {"frame"}},
        {ID_TEST_VIEW, {"view"}},
        {ID_TEST_DOC, {"document"}},
        {ID_TEST_APP, {"app"}},
        {ID_TEST_SHARED, {"view shared"}},  // the view sees it before the frame
        {ID_TEST_NOBODY, {}},
        {ID_TEST_DISABLED, {}},             // its update handler disables it
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id);
        Calls().clear();
        f.frame->SendMessage(WM_COMMAND, c.id);
        EXPECT_EQ(Calls(), c.calls);
    }
    EXPECT_EQ(f.frame->SendMessage(g_testMessage, 5, 7), 507);
}

TEST(Framework, MenusAndToolBarFollowTheUpdateHandlers)
{
    OpenFrame f;
    ASSERT_NE(f.frame, nullptr);
    CMenu* popup = f.frame->GetMenu()->GetSubMenu(0);
    f.frame->SendMessage(WM_INITMENUPOPUP, WPARAM(popup->m_hMenu), 0);
    auto grayed = [&](UINT id) { return (popup->GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
    EXPECT_FALSE(grayed(ID_TEST_FRAME));
    EXPECT_FALSE(grayed(ID_TEST_DOC));
    EXPECT_FALSE(grayed(ID_TEST_APP));
    EXPECT_TRUE(grayed(ID_TEST_NOBODY));    // no handler anywhere
    EXPECT_TRUE(grayed(ID_TEST_DISABLED));  // its handler says so

    CToolBar& bar = f.frame->m_toolBar;
    ASSERT_EQ(bar.GetCount(), 4);
    EXPECT_EQ(bar.GetItemID(0), UINT(ID_TEST_FRAME));
    EXPECT_EQ(bar.GetItemID(1), UINT(ID_SEPARATOR));
    EXPECT_EQ(bar.CommandToIndex(ID_TEST_NOBODY), 3);
    EXPECT_TRUE(bar.SendMessage(TB_ISBUTTONENABLED, ID_TEST_FRAME));
    EXPECT_FALSE(bar.SendMessage(TB_ISBUTTONENABLED, ID_TEST_NOBODY));

    CStatusBar& status = f.frame->m_statusBar;
    EXPECT_EQ(status.GetCount(), 2);
    EXPECT_EQ(status.GetPaneText(1), L"MODE");
    f.frame->SetMessageText(L"Ready");
    EXPECT_EQ(status.GetPaneText(0), L"Ready");
    EXPECT_EQ(status.CommandToIndex(IDS_PANE_MODE), 1);
}

TEST(Framework, LayoutStacksToolBarPaneAndStatusBar)
{
    OpenFrame f;
    ASSERT_NE(f.frame, nullptr);
    CRect client, bar, pane, status;
    f.frame->GetClientRect(&client);
    f.frame->m_toolBar.GetWindowRect(&bar);
    f.frame->m_splitter.GetWindowRect(&pane);
    f.frame->m_statusBar.GetWindowRect(&status);
    f.frame->ScreenToClient(&bar);
    f.frame->ScreenToClient(&pane);
    f.frame->ScreenToClient(&status);
    EXPECT_EQ(bar.top, 0);
    EXPECT_EQ(pane.top, bar.bottom);
    EXPECT_EQ(pane.bottom, status.top);
    EXPECT_EQ(status.bottom, client.bottom);
    EXPECT_EQ(pane.Width(), client.Width());

    f.frame->ShowControlBar(&f.frame->m_toolBar, FALSE, FALSE);
    f.frame->m_splitter.GetWindowRect(&pane);
    f.frame->ScreenToClient(&pane);
    EXPECT_EQ(pane.top, 0);
}

TEST(Framework, SplitterPanesAndViews)
{
    OpenFrame f;
    ASSERT_NE(f.frame, nullptr);
    CSplitterWnd& s = f.frame->m_splitter;
    EXPECT_EQ(s.GetDlgCtrlID(), int(AFX_IDW_PANE_FIRST));
    EXPECT_EQ(s.IdFromRowCol(0, 1), int(AFX_IDW_PANE_FIRST) + 1);
    EXPECT_EQ(s.IdFromRowCol(1, 2), 0xE912);
    auto* tree = DYNAMIC_DOWNCAST(CTestTreeView, s.GetPane(0, 0));
    auto* list = DYNAMIC_DOWNCAST(CTestListView, s.GetPane(0, 1));
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(tree->GetDocument(), f.doc);
    EXPECT_EQ(list->GetDocument(), f.doc);
    EXPECT_EQ(tree->GetTreeCtrl().GetCount(), 2u);  // the initial update ran
    EXPECT_EQ(list->GetListCtrl().GetItemCount(), 1);
    EXPECT_EQ(list->GetListCtrl().GetItemText(0, 1), L"Connected");
    int row = -1, col = -1;
    EXPECT_TRUE(s.IsChildPane(list, &row, &col));
    EXPECT_EQ(col, 1);

    // the list's own notification is reflected to it; the frame never sees it
    list->GetListCtrl().InsertItem(1, L"Object Push");
    EXPECT_EQ(list->m_inserted, 2);
    EXPECT_EQ(f.frame->m_parentSawInsert, 0);

    tree->m_hints.clear();
    list->m_hints.clear();
    f.doc->UpdateAllViews(tree, 3, nullptr);
    EXPECT_TRUE(tree->m_hints.empty());  // the sender is not told
    EXPECT_EQ(list->m_hints, std::vector<int>{3});

    s.SetColumnInfo(0, 200, 10);
    s.RecalcLayout();
    int cur, min;
    s.GetColumnInfo(0, cur, min);
    EXPECT_EQ(cur, 200);
}

TEST(Framework, DocumentArchivesThroughItsFile)
{
    OpenFrame f;
    ASSERT_NE(f.doc, nullptr);
    wchar_t dir[MAX_PATH], path[MAX_PATH];
    ::GetTempPathW(MAX_PATH, dir);
    ::GetTempFileNameW(dir, L"afx", 0, path);
    f.doc->m_text = L"devices";
    f.doc->m_count = 3;
    ASSERT_TRUE(f.doc->OnSaveDocument(path));
    f.doc->m_text = L"changed";
    ASSERT_TRUE(f.doc->OnOpenDocument(path));
    EXPECT_EQ(f.doc->m_text, L"devices");
    EXPECT_EQ(f.doc->m_count, 3u);

    // a save that fails half-way leaves the saved archive as it was
    f.doc->m_text = L"half";
    f.doc->m_failStore = true;
    EXPECT_FALSE(f.doc->OnSaveDocument(path));
    f.doc->m_failStore = false;
    ASSERT_TRUE(f.doc->OnOpenDocument(path));
    EXPECT_EQ(f.doc->m_text, L"devices");
    EXPECT_EQ(f.doc->m_count, 3u);

    // a damaged archive is reported in a message box and not opened
    CFile file(path, CFile::modeCreate | CFile::modeWrite);
    const BYTE damaged[] = {0xFF, 0xFE, 0xFF, 0x09, 'x', 0};
    file.Write(damaged, sizeof damaged);
    file.Close();
    {
        ScopedPrompts prompts(IDOK);
        EXPECT_FALSE(f.doc->OnOpenDocument(path));
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_NE(prompts.asked[0].text.find(L"past the end"), std::wstring::npos);
    }
    EXPECT_TRUE(f.doc->m_text.IsEmpty());  // the contents were dropped
    ::DeleteFileW(path);
}

TEST(Framework, ClosingAskedWhetherToSaveThenFreesFrameAndDocument)
{
    OpenFrame f;
    ASSERT_NE(f.frame, nullptr);
    f.doc->SetModifiedFlag();
    {
        ScopedPrompts prompts(IDCANCEL);
        f.frame->SendMessage(WM_CLOSE);
        EXPECT_EQ(prompts.asked.size(), 1u);
    }
    EXPECT_FALSE(g_docDeleted);  // cancelled: all stays
    ASSERT_TRUE(::IsWindow(f.frame->m_hWnd));
    HWND hWnd = f.frame->m_hWnd;
    {
        ScopedPrompts prompts(IDNO);
        f.frame->SendMessage(WM_CLOSE);
    }
    EXPECT_TRUE(g_docDeleted);
    EXPECT_FALSE(::IsWindow(hWnd));
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

TEST(Framework, TemporaryObjectsWrapForeignWindows)
{
    HWND desktop = ::GetDesktopWindow();
    CWnd* temp = CWnd::FromHandle(desktop);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->m_hWnd, desktop);
    EXPECT_EQ(CWnd::FromHandlePermanent(desktop), nullptr);
    EXPECT_EQ(CWnd::FromHandle(desktop), temp);  // one per handle until idle
    AfxDeleteTempMaps();
    EXPECT_TRUE(::IsWindow(desktop));
}

} // namespace
