#include "qx_explorer_doc.h"

#include "btcoreapi/app_debug.h"
#include "qx_folders.h"
#include "qx_service_tables.h"
#include "qx_texts.h"
#include "registered_messages.h"
#include "seams/prompt.h"

#include <vector>

IMPLEMENT_DYNCREATE(CQXExplorerDoc, CDocument)

namespace {

// The release step: a thread timer of the GUI thread, so that every loop dispatches it, and it
// frees only when it runs in the outermost loop (a modal loop's caller may still hold a removed
// device on its stack). One document is the program's.
const UINT kReleaseStepMs = 50;
CQXExplorerDoc* g_releasing = nullptr;
UINT_PTR g_releaseTimer = 0;

void StopReleaseStep()
{
    if (g_releaseTimer)
        ::KillTimer(nullptr, g_releaseTimer);
    g_releaseTimer = 0;
}

void CALLBACK ReleaseStep(HWND, UINT, UINT_PTR, DWORD)
{
    if (seams::ModalDepth() > 0)
        return; // the next tick tries again
    StopReleaseStep();
    if (CQXExplorerDoc* doc = g_releasing)
        doc->ReleaseRemoved();
}

} // namespace

void CQXExplorerDoc::ScheduleRelease()
{
    g_releasing = this;
    if (!g_releaseTimer)
        g_releaseTimer = ::SetTimer(nullptr, 0, kReleaseStepMs, ReleaseStep);
}

BEGIN_MESSAGE_MAP(CQXExplorerDoc, CDocument)
    ON_COMMAND(ID_VIEW_INRANGE_DEVICES, &CQXExplorerDoc::OnViewInRangeDevices)
    ON_COMMAND(ID_VIEW_MY_DEVICES, &CQXExplorerDoc::OnViewMyDevices)
    ON_COMMAND(ID_VIEW_ALL_DEVICES, &CQXExplorerDoc::OnViewAllDevices)
    ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_INRANGE_DEVICES, ID_VIEW_ALL_DEVICES, &CQXExplorerDoc::OnUpdateViewFilter)
END_MESSAGE_MAP()

CQXExplorerDoc::CQXExplorerDoc()
{
    AppDebugTraceA("%s(Line %d)  \n", "CQXExplorerDoc::CQXExplorerDoc", __LINE__);
    LoadServerServiceTable();
    LoadClientServiceTable();
    AssignSettingsPageIndices();
    m_strArchiveName = QXLoadString(IDS_ARCHIVE_NAME);
}

CQXExplorerDoc::~CQXExplorerDoc()
{
    if (g_releasing == this) {
        StopReleaseStep();
        g_releasing = nullptr;
    }
    DeleteModelContents();
}

void CQXExplorerDoc::SetTitle(LPCTSTR) { CDocument::SetTitle(m_strArchiveName); }

void CQXExplorerDoc::SetPathName(LPCTSTR, BOOL)
{
    CString folder;
    m_strPathName = QXProfileFolder(folder) ? folder + L"\\" + m_strArchiveName : CString();
    AppDebugTrace(L"Current profile path = %ls", m_strPathName.GetString());
}

void CQXExplorerDoc::DeleteContents()
{
    DeleteModelContents();
    CDocument::DeleteContents();
}

BOOL CQXExplorerDoc::OnNewDocument()
{
    CDocument::OnNewDocument();
    SetModifiedFlag();
    SetPathName(nullptr, FALSE);
    std::vector<BYTE> content;
    CFile file;
    if (!m_strPathName.IsEmpty() && file.Open(m_strPathName, CFile::modeRead | CFile::shareDenyWrite)) {
        try {
            content.resize(size_t(file.GetLength()));
            if (!content.empty() && file.Read(content.data(), UINT(content.size())) != content.size())
                content.clear();
        } catch (CException* e) {
            e->Delete();
            content.clear();
        }
        file.Close();
    }
    // A missing or empty archive is made anew; one that holds data is never re-created, so a
    // failed rewrite cannot lose it.
    if (content.empty() && !m_strPathName.IsEmpty() && file.Open(m_strPathName, CFile::modeCreate | CFile::modeWrite))
        file.Close();
    if (!content.empty())
        OnOpenDocument(m_strPathName);
    else
        CreateDefaultSettingsPages();
    SetModifiedFlag();
    return TRUE;
}

BOOL CQXExplorerDoc::OnOpenDocument(LPCTSTR lpszPathName)
{
    if (!CDocument::OnOpenDocument(lpszPathName))
        return FALSE;
    SetModifiedFlag();
    return TRUE;
}

BOOL CQXExplorerDoc::SaveModified() { return OnSaveDocument(m_strPathName); }

void CQXExplorerDoc::SelectDevice(CDevice* device, CView* view)
{
    if (!view) {
        CQXDocumentModel::SelectDevice(device);
        return;
    }
    m_pSelectedDevice = device;
    AppDebugTraceA("%s(Line %d) Selecting a Device \n", "CQXExplorerDoc::SelectDevice", __LINE__);
    // The views are named by class so that this part needs none of them.
    const CString name(view->GetRuntimeClass()->m_lpszClassName);
    if (name == L"CQXDeviceListView")
        NotifySelectionChanged(2, LPARAM(device));
    else if (name == L"CQXDeviceTreeView")
        NotifySelectionChanged(1, LPARAM(device));
    UpdateAllViews(view, HINT_DEVICE_SELECTED, device);
}

void CQXExplorerDoc::NotifySelectionChanged(WPARAM kind, LPARAM value)
{
    if (CWnd* main = AfxGetMainWnd())
        main->SendMessage(QXWM_DEVICE_SELECTION_CHANGED, kind, value);
}

void CQXExplorerDoc::OnUpdateViewFilter(CCmdUI* pCmdUI)
{
    pCmdUI->SetCheck(int(pCmdUI->m_nID - ID_VIEW_INRANGE_DEVICES) == QXSettings().GetDeviceFilter());
}

CQXExplorerDoc* GetActiveDoc()
{
    auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
    return frame ? dynamic_cast<CQXExplorerDoc*>(frame->GetActiveDocument()) : nullptr;
}
