#include "qx_explorer_doc.h"

#include "btcoreapi/app_debug.h"
#include "qx_folders.h"
#include "qx_service_tables.h"
#include "qx_texts.h"
#include "registered_messages.h"
#include "seams/prompt.h"
#include "whole_file.h"

#include <string>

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
    m_bArchiveKept = false;
    std::string content;
    const files::FileRead read = m_strPathName.IsEmpty()
                                     ? files::FileRead::Missing
                                     : files::ReadFileIfPresent(files::PathFromWide(m_strPathName.GetString()), content);
    if (read == files::FileRead::Unreadable) {
        // denied, held or failing: taken for missing, its defaults would be saved over it
        KeepUnreadableArchive();
    } else if (!content.empty()) {
        m_bOpeningAtStart = true;
        const BOOL opened = OnOpenDocument(m_strPathName);
        m_bOpeningAtStart = false;
        // a failed open has emptied the document, settings pages included
        if (!opened)
            KeepUnreadableArchive();
    } else if (read == files::FileRead::Missing && !m_strPathName.IsEmpty()) {
        // a missing archive is made anew; never one that appeared meanwhile
        const HANDLE made = ::CreateFileW(m_strPathName, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made != INVALID_HANDLE_VALUE)
            ::CloseHandle(made);
    }
    if (GetPages().GetSize() == 0)
        CreateDefaultSettingsPages();
    SetModifiedFlag();
    return TRUE;
}

void CQXExplorerDoc::KeepUnreadableArchive()
{
    m_bArchiveKept = true;
    CString text;
    text.Format(QXLoadString(IDS_ARCHIVE_UNREADABLE), m_strPathName.GetString());
    AfxMessageBox(text, MB_ICONEXCLAMATION);
}

void CQXExplorerDoc::Serialize(CArchive& ar)
{
    if (!SerializeModel(ar) && ar.IsLoading())
        AfxThrowArchiveException(CArchiveException::genericException);
}

void CQXExplorerDoc::ReportArchiveError(CException* e)
{
    // the start-up's read tells its own failure once, saying that the archive is kept
    if (!m_bOpeningAtStart)
        e->ReportError();
}

void CQXExplorerDoc::ReportSaveLoadException(LPCTSTR lpszPathName, CException* e, BOOL bSaving, UINT nIDPDefault)
{
    // the start-up's read tells its own failure once, saying that the archive is kept
    if (!bSaving && m_bOpeningAtStart)
        return;
    CDocument::ReportSaveLoadException(lpszPathName, e, bSaving, nIDPDefault);
}

BOOL CQXExplorerDoc::OnOpenDocument(LPCTSTR lpszPathName)
{
    if (!CDocument::OnOpenDocument(lpszPathName))
        return FALSE;
    SetModifiedFlag();
    return TRUE;
}

BOOL CQXExplorerDoc::SaveModified()
{
    // the user was told at start-up that nothing is saved: no failure, and a close goes on
    if (m_bArchiveKept)
        return TRUE;
    return OnSaveDocument(m_strPathName);
}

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
