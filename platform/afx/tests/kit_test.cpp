// The settings-sheet kit: tree property sheet, resizable page, skinned button and progress
// bar, serial-port enumeration.
#include "win_test_support.h"

#include "afx_test_ids.h"
#include "afxkit/enum_serial.h"
#include "afxkit/resizable_page.h"
#include "afxkit/skin_button.h"
#include "afxkit/skin_progress.h"
#include "afxkit/tree_prop_sheet.h"

#include <gtest/gtest.h>

namespace {

class CFirstPage : public CResizablePage, public TreePropSheet::CWhiteBackgroundProvider {
public:
    CFirstPage() : CResizablePage(IDD_PAGE1) {}
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, IDC_NUMBER, m_number);
        DDV_MinMaxInt(pDX, m_number, 1, 10);
    }
    int m_number = 2;
};

class CSecondPage : public CResizablePage {
public:
    CSecondPage() : CResizablePage(IDD_PAGE2, IDS_PAGE2_CAPTION) {}
};

TEST(TreePropSheet, PagesAreChosenFromTheTree)
{
    CFirstPage first;
    CSecondPage second;
    TreePropSheet::CTreePropSheet sheet(L"Configuration");
    sheet.SetTreeViewMode(TRUE, TRUE, FALSE);
    sheet.SetTreeWidth(200);
    sheet.SetEmptyPageText(L"Select a Sub Page");
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    ASSERT_TRUE(sheet.Create());
    PumpPending();

    EXPECT_FALSE(sheet.GetTabControl()->IsWindowVisible());
    CTreeCtrl& tree = sheet.GetPageTreeControl();
    ASSERT_NE(tree.m_hWnd, nullptr);
    EXPECT_EQ(tree.GetCount(), 2u);
    HTREEITEM one = tree.GetRootItem();
    HTREEITEM two = tree.GetNextSiblingItem(one);
    EXPECT_EQ(tree.GetItemText(one), L"First");
    EXPECT_EQ(tree.GetItemText(two), L"Second page");
    EXPECT_EQ(tree.GetSelectedItem(), one);
    CRect treeRect;
    tree.GetWindowRect(&treeRect);
    EXPECT_EQ(treeRect.Width(), 200);
    const int kApplyButton = 0x3021;
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(sheet.m_hWnd, kApplyButton)));

    tree.SelectItem(two);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_TRUE(first.IsKindOf(RUNTIME_CLASS(CResizablePage)));

    sheet.SetActivePage(0);
    EXPECT_EQ(tree.GetSelectedItem(), one);
    first.SetDlgItemText(IDC_NUMBER, L"99");
    {
        ScopedPrompts prompts(IDOK);
        tree.SelectItem(two);  // the page refuses: the tree goes back
    }
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(tree.GetSelectedItem(), one);
    sheet.DestroyWindow();
    PumpPending();
}

// The settings sheet is opened many times over the same pages in one program: every sheet
// gets every page. The tree's teardown notifies the sheet after the system's sheet has let its
// pages go; a page query then faulted inside the system's sheet, and after some 32 of those
// faults the thread's next sheets came up without pages.
TEST(TreePropSheet, EverySheetOfAProcessGetsItsPages)
{
    CFirstPage first;
    CSecondPage second;
    for (int round = 0; round < 64; ++round) {
        SCOPED_TRACE(round);
        TreePropSheet::CTreePropSheet sheet(L"Configuration");
        sheet.SetTreeViewMode(TRUE, TRUE, FALSE);
        sheet.AddPage(&first);
        sheet.AddPage(&second);
        // hidden: a shown window takes Wine up to 2 s to destroy
        ASSERT_TRUE(sheet.Create(nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME));
        EXPECT_FALSE(sheet.IsWindowVisible());
        CWnd* tabs = sheet.GetTabControl();
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->SendMessage(TCM_GETITEMCOUNT), 2);
        EXPECT_EQ(sheet.GetPageTreeControl().GetCount(), 2u);
        EXPECT_EQ(sheet.GetActivePage(), &first);
        ASSERT_NE(first.m_hWnd, nullptr);
        EXPECT_TRUE(sheet.SetActivePage(1));
        EXPECT_NE(second.m_hWnd, nullptr);
        sheet.DestroyWindow();
        EXPECT_EQ(sheet.m_hWnd, nullptr);
        EXPECT_EQ(first.m_hWnd, nullptr);
    }
}

TEST(TreePropSheet, ModalSheetGoesThroughThePromptSeam)
{
    CFirstPage first;
    TreePropSheet::CTreePropSheet sheet(L"Configuration");
    sheet.SetTreeViewMode(TRUE, TRUE, FALSE);
    sheet.AddPage(&first);
    ScopedPrompts prompts(IDCANCEL);
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(prompts.asked.at(0).caption, L"Configuration");
}

TEST(ResizablePage, AnchoredControlsFollowTheSize)
{
    CFirstPage page;
    CFrameWnd* host = new CFrameWnd;
    ASSERT_TRUE(host->Create(nullptr, L"host"));
    ASSERT_TRUE(page.Create(IDD_PAGE1, host));
    page.MoveWindow(0, 0, 300, 200);
    page.AddAnchor(IDC_NUMBER, BOTTOM_RIGHT);
    CRect before;
    page.GetDlgItem(IDC_NUMBER)->GetWindowRect(&before);
    page.MoveWindow(0, 0, 340, 230);
    CRect after;
    page.GetDlgItem(IDC_NUMBER)->GetWindowRect(&after);
    EXPECT_EQ(after.left - before.left, 40);
    EXPECT_EQ(after.top - before.top, 30);
    EXPECT_EQ(after.Width(), before.Width());
    page.DestroyWindow();
    host->DestroyWindow();
}

class CCountingSkinButton : public CxSkinButton {
public:
    int pressed = 0, released = 0, drawn = 0;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override
    {
        ++drawn;
        CxSkinButton::DrawItem(lpDrawItemStruct);
    }

protected:
    void OnButtonPressed() override { ++pressed; }
    void OnButtonReleased() override { ++released; }
};

TEST(SkinButton, OwnerDrawnWithPressAndRelease)
{
    CFrameWnd* host = new CFrameWnd;
    ASSERT_TRUE(host->Create(nullptr, L"host"));
    CCountingSkinButton button;
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 48, 15), host, 1234));
    EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, UINT(BS_OWNERDRAW));
    button.SetSkin(IDR_TESTFRAME, IDR_TESTFRAME, 0, 0);
    host->ShowWindow(SW_SHOWNA);
    button.RedrawWindow();
    EXPECT_GT(button.drawn, 0);  // the parent's WM_DRAWITEM came back to the button
    EXPECT_EQ(button.GetLook(), 0);
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(button.GetLook(), 1);
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(button.pressed, 1);
    EXPECT_EQ(button.released, 1);
    button.EnableWindow(FALSE);
    EXPECT_EQ(button.GetLook(), 3);
    button.DestroyWindow();
    host->DestroyWindow();
}

TEST(SkinProgress, LivesInAStatusBarPane)
{
    CFrameWnd* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, L"main"));
    CStatusBar status;
    static const UINT panes[] = {ID_SEPARATOR, IDS_PANE_MODE};
    ASSERT_TRUE(status.Create(frame));
    status.SetIndicators(panes, 2);
    frame->RecalcLayout();
    status.SetPaneText(0, L"Ready");
    theApp.m_pMainWnd = frame;
    {
        CSkinProgress progress(L"Sending file", 100, 0);
        ASSERT_TRUE(progress.IsCreated());
        EXPECT_EQ(::GetParent(progress.m_hWnd), status.m_hWnd);
        EXPECT_EQ(status.GetPaneText(0), L"Sending file");
        progress.SetPos(40);
        EXPECT_EQ(progress.GetPos(), 40);
        progress.SetText(L"Sending file 2");
        EXPECT_EQ(status.GetPaneText(0), L"Sending file 2");
    }
    EXPECT_EQ(status.GetPaneText(0), L"Ready");
    theApp.m_pMainWnd = nullptr;
    frame->DestroyWindow();
    PumpPending();
}

TEST(EnumSerial, PortsComeInNumberOrderWithNames)
{
    CArray<SSerInfo, SSerInfo&> ports;
    EnumSerialPorts(ports, FALSE);
    int last = -1;
    for (INT_PTR i = 0; i < ports.GetSize(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ports[i].strPortName.Left(3).CompareNoCase(L"COM"), 0);
        EXPECT_FALSE(ports[i].strFriendlyName.IsEmpty());
        int n = _wtoi(ports[i].strPortName.Mid(3));
        EXPECT_GE(n, last);
        last = n;
    }
}

} // namespace
