/*
 * Implements the document, view and template side of an MFC-style framework. Opening starts in
 * CSingleDocTemplate::OpenDocumentFile, which gets a document and a frame; a CCreateContext
 * carries the document down to CView::OnCreate, where the view attaches itself. Only then is the
 * document filled and the initial update sent. Document and view point at each other, so AddView,
 * RemoveView and both destructors keep the two sides in step. Commands climb from view to document
 * to template until one of them handles the command.
 */
#include "afxwin.h"

#include "file_replace.h"

#include <string_view>
#include <vector>

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)
IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CCtrlView, CView)
IMPLEMENT_DYNCREATE(CTreeView, CCtrlView)
IMPLEMENT_DYNCREATE(CListView, CCtrlView)
IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

BEGIN_MESSAGE_MAP(CView, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_PAINT()
    ON_WM_SETFOCUS()
    ON_MESSAGE(WM_INITIALUPDATE, &CView::OnInitialUpdateMessage)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CCtrlView, CView)
    ON_WM_PAINT()
END_MESSAGE_MAP()

// ---- document

CDocument::~CDocument()
{
    // views outliving their document forget it
    for (POSITION pos = m_viewList.GetHeadPosition(); pos;)
        static_cast<CView*>(m_viewList.GetNext(pos))->m_pDocument = nullptr;
    // The template must not keep a pointer to a dead document. CSingleDocTemplate also clears
    // m_pOnlyDoc here, so its next open makes a new document instead of reusing this one.
    if (m_pDocTemplate)
        m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCTSTR lpszTitle)
{
    m_strTitle = lpszTitle;
    // The title is drawn by the frames, which are reached through the views. A frame holding
    // several views is refreshed once per view, and a view outside a frame is skipped.
    for (POSITION pos = GetFirstViewPosition(); pos;) {
        CView* view = GetNextView(pos);
        if (CFrameWnd* frame = view->GetParentFrame())
            frame->OnUpdateFrameTitle(TRUE);
    }
}

void CDocument::SetPathName(LPCTSTR lpszPathName, BOOL)
{
    m_strPathName = lpszPathName;
    // The title is the part after the last backslash: in C:\docs\a.txt the slash is at 7, so
    // Mid(8) gives a.txt. With no backslash ReverseFind returns -1 and Mid(0) keeps the whole
    // name.
    CString name = m_strPathName;
    int slash = name.ReverseFind(L'\\');
    SetTitle(name.Mid(slash + 1));
}

void CDocument::AddView(CView* pView)
{
    m_viewList.AddTail(pView);
    pView->m_pDocument = this;
}

// Unlinks both sides and deletes neither object. A view that is not in the list is tolerated, but
// its document pointer is cleared all the same.
void CDocument::RemoveView(CView* pView)
{
    if (POSITION pos = m_viewList.Find(pView))
        m_viewList.RemoveAt(pos);
    pView->m_pDocument = nullptr;
}

CView* CDocument::GetNextView(POSITION& rPosition) const { return static_cast<CView*>(m_viewList.GetNext(rPosition)); }

// Pass the view that made the change as pSender to leave it out, or null to reach every view. The
// position moves on before OnUpdate is called.
void CDocument::UpdateAllViews(CView* pSender, LPARAM lHint, CObject* pHint)
{
    for (POSITION pos = GetFirstViewPosition(); pos;) {
        CView* view = GetNextView(pos);
        if (view != pSender)
            view->OnUpdate(pSender, lHint, pHint);
    }
}

BOOL CDocument::OnNewDocument()
{
    DeleteContents();
    m_strPathName.Empty();
    SetModifiedFlag(FALSE);
    return TRUE;
}

// Returns a heap object that the caller must hand to ReleaseFile. On failure the result is null
// and the reason is in pError.
CFile* CDocument::GetFile(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    auto* file = new CFile;
    if (!file->Open(lpszFileName, nOpenFlags, pError)) {
        delete file;
        return nullptr;
    }
    return file;
}

// If Close throws, the delete is not reached and the caller still owns the file. OnOpenDocument
// relies on this: its handler then releases the same file with bAbort set, so it is freed exactly
// once.
void CDocument::ReleaseFile(CFile* pFile, BOOL bAbort)
{
    if (bAbort)
        pFile->Abort();
    else
        pFile->Close();
    delete pFile;
}

void CDocument::ReportSaveLoadException(LPCTSTR lpszPathName, CException* e, BOOL bSaving, UINT)
{
    if (e && e->IsKindOf(RUNTIME_CLASS(CUserException)))
        return;  // the user was told already
    CString text;
    // GetErrorMessage returns FALSE when the exception has no text, and a null exception has none
    // to ask for. Both cases fall back to a general sentence that names the path.
    if (e && e->GetErrorMessage(text.GetBufferSetLength(512), 512)) {
        text.ReleaseBuffer();
    } else {
        text.Format(bSaving ? L"Failed to save the document %s." : L"Failed to open the document %s.",
                    lpszPathName ? lpszPathName : L"");
    }
    AfxMessageBox(text, MB_ICONEXCLAMATION);
}

BOOL CDocument::OnOpenDocument(LPCTSTR lpszPathName)
{
    CFileException fe;
    CFile* file = GetFile(lpszPathName, CFile::modeRead | CFile::shareDenyWrite, &fe);
    if (!file) {
        ReportSaveLoadException(lpszPathName, &fe, FALSE, 0);
        return FALSE;
    }
    // The old contents go only after the file has been opened, so a missing or locked file leaves
    // the document as it was.
    DeleteContents();
    // The flag is set for the length of the load and cleared only on the success path.
    SetModifiedFlag();
    try {
        // The archive is scoped to the try block, so it is destroyed before the handler releases
        // the file it points to. bNoFlushOnDelete keeps that destruction from flushing while an
        // exception unwinds.
        CArchive ar(file, CArchive::load | CArchive::bNoFlushOnDelete);
        ar.m_pDocument = this;
        // A file of zero length opens as an empty document; Serialize would otherwise run into the
        // end of the file at its first read.
        if (file->GetLength() != 0)
            Serialize(ar);
        ar.Close();
        ReleaseFile(file, FALSE);
    } catch (CException* e) {
        ReleaseFile(file, TRUE);
        // Whatever was read before the failure is dropped, so no half-loaded document remains.
        DeleteContents();
        ReportSaveLoadException(lpszPathName, e, FALSE, 0);
        e->Delete();
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

// The archive is made in memory and replaces the file whole: a save that fails on the way
// leaves the file as it was.
BOOL CDocument::OnSaveDocument(LPCTSTR lpszPathName)
{
    CMemFile file;
    try {
        CArchive ar(&file, CArchive::store | CArchive::bNoFlushOnDelete);
        ar.m_pDocument = this;
        Serialize(ar);
        // Close pushes the archive's buffered bytes into the memory file, so it has to come before
        // Data() is read.
        ar.Close();
    } catch (CException* e) {
        ReportSaveLoadException(lpszPathName, e, TRUE, 0);
        e->Delete();
        return FALSE;
    }
    const std::vector<BYTE>& bytes = file.Data();
    if (!lpszPathName ||
        !files::WriteWholeFile(lpszPathName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        CFileException fe(CFileException::genericException, LONG(::GetLastError()), lpszPathName);
        ReportSaveLoadException(lpszPathName, &fe, TRUE, 0);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

// An empty path asks the user for one. A cancelled dialog and a failed save both return FALSE,
// which callers such as SaveModified pass on as "do not go on". With bReplace FALSE the document
// keeps its former path and title.
BOOL CDocument::DoSave(LPCTSTR lpszPathName, BOOL bReplace)
{
    CString path = lpszPathName;
    if (path.IsEmpty()) {
        CFileDialog dialog(FALSE, nullptr, m_strTitle);
        if (dialog.DoModal() != IDOK)
            return FALSE;
        path = dialog.GetPathName();
    }
    // Saving comes first, so a failed save does not leave the document named after a file that was
    // not written.
    if (!OnSaveDocument(path))
        return FALSE;
    if (bReplace)
        SetPathName(path);
    return TRUE;
}

BOOL CDocument::DoFileSave() { return DoSave(m_strPathName); }

// TRUE means the caller may go on and discard or close the document. Answering No gives TRUE
// without saving, while Yes gives the result of the save, so a failed save also stops the caller.
BOOL CDocument::SaveModified()
{
    if (!IsModified())
        return TRUE;
    CString prompt;
    prompt.Format(L"Save changes to %s?", m_strTitle.IsEmpty() ? L"the document" : m_strTitle.GetString());
    switch (AfxMessageBox(prompt, MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDCANCEL:
        return FALSE;
    case IDYES:
        return DoFileSave();
    default:
        return TRUE;
    }
}

BOOL CDocument::CanCloseFrame(CFrameWnd* pFrame)
{
    // only the last frame showing the document asks
    for (POSITION pos = GetFirstViewPosition(); pos;) {
        // With two frames on one document, closing either finds the other here and returns TRUE
        // without a prompt. A document with no framed views falls through to SaveModified.
        CFrameWnd* frame = GetNextView(pos)->GetParentFrame();
        if (frame && frame != pFrame)
            return TRUE;
    }
    return SaveModified();
}

void CDocument::OnCloseDocument()
{
    BOOL autoDelete = m_bAutoDelete;
    m_bAutoDelete = FALSE;  // the frames' closing must not free the document yet
    // Destroying one frame can remove several views at once, so each pass reads the head of the
    // list afresh instead of keeping a position.
    while (!m_viewList.IsEmpty()) {
        CView* view = static_cast<CView*>(m_viewList.GetHead());
        CFrameWnd* frame = view->GetParentFrame();
        if (frame) {
            PreCloseFrame(frame);
            frame->DestroyWindow();
        } else {
            view->DestroyWindow();
        }
        // a view that outlived its window is dropped here
        if (!m_viewList.IsEmpty() && m_viewList.GetHead() == view)
            RemoveView(view);
    }
    m_bAutoDelete = autoDelete;
    // Runs after the windows are gone, so no view is left to draw from emptied data.
    DeleteContents();
    // The document may be gone once this returns, so callers must not touch it afterwards.
    if (m_bAutoDelete)
        delete this;
}

BOOL CDocument::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// ---- views

CView::~CView()
{
    // The pointer is already null if the document died first, because its destructor clears it in
    // every listed view.
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCTW& cs)
{
    // Fills in a class only when none was chosen. The background is a system colour index, and
    // Windows expects it plus one so that index 0 is not taken for a null brush.
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW), HBRUSH(COLOR_WINDOW + 1));
    cs.style |= WS_CLIPSIBLINGS;
    return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT lpcs)
{
    if (CWnd::OnCreate(lpcs) == -1)
        return -1;
    // The creation parameter is cast unchecked, so code that creates a view must pass a
    // CCreateContext or null. Without a context or document, the view simply starts unattached.
    auto* context = static_cast<CCreateContext*>(lpcs->lpCreateParams);
    if (context && context->m_pCurrentDoc)
        context->m_pCurrentDoc->AddView(this);
    return 0;
}

void CView::OnDestroy()
{
    // The frame would otherwise keep a pointer to a view whose window is going away.
    if (CFrameWnd* frame = GetParentFrame())
        if (frame->GetActiveView() == this)
            frame->SetActiveView(nullptr, FALSE);
    Default();
}

void CView::OnPaint()
{
    CPaintDC dc(this);
    OnDraw(&dc);
}

void CView::OnSetFocus(CWnd*)
{
    Default();
    if (CFrameWnd* frame = GetParentFrame())
        frame->SetActiveView(this);
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM)
{
    OnInitialUpdate();
    return 0;
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    return m_pDocument && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CCtrlView::PreCreateWindow(CREATESTRUCTW& cs)
{
    // Replaces the class outright, unlike CView, which only fills in a missing one: here the
    // view's window is the control itself.
    cs.lpszClass = m_strClass;
    cs.style |= LONG(m_dwDefaultStyle) | WS_CLIPSIBLINGS;
    return TRUE;
}

// ---- templates

CDocTemplate::CDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                           CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource), m_pDocClass(pDocClass), m_pFrameClass(pFrameClass), m_pViewClass(pViewClass)
{
    LoadTemplate();
}

void CDocTemplate::LoadTemplate()
{
    // The resource is read only while the string is still empty, so repeated calls cost nothing.
    if (m_strDocStrings.IsEmpty())
        m_strDocStrings.LoadString(m_nIDResource);
}

// Picks one field from text separated by newlines. For "App\nDoc\nName" and index 1, start becomes
// 4 and end 7, giving "Doc". The last field has no newline after it and runs to the end. A missing
// field and an empty one both return FALSE.
BOOL CDocTemplate::GetDocString(CString& rString, DocStringIndex index) const
{
    int start = 0;
    for (int i = 0; i < int(index); ++i) {
        int nl = m_strDocStrings.Find(L'\n', start);
        if (nl < 0) {
            rString.Empty();
            return FALSE;
        }
        start = nl + 1;
    }
    int end = m_strDocStrings.Find(L'\n', start);
    rString = m_strDocStrings.Mid(start, end < 0 ? m_strDocStrings.GetLength() - start : end - start);
    return !rString.IsEmpty();
}

CDocument* CDocTemplate::CreateNewDocument()
{
    auto* doc = DYNAMIC_DOWNCAST(CDocument, m_pDocClass ? m_pDocClass->CreateObject() : nullptr);
    if (doc)
        AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther)
{
    // The context is local and valid only during LoadFrame; CView::OnCreate reads the document
    // from it there.
    CCreateContext context;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pCurrentDoc = pDoc;
    context.m_pNewDocTemplate = this;
    context.m_pCurrentFrame = pOther;
    auto* frame = DYNAMIC_DOWNCAST(CFrameWnd, m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr);
    if (!frame)
        return nullptr;
    // a frame that fails to be created has freed itself
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context))
        return nullptr;
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible)
{
    pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

void CDocTemplate::CloseAllDocuments(BOOL)
{
    for (POSITION pos = GetFirstDocPosition(); pos;) {
        CDocument* doc = GetNextDoc(pos);
        doc->OnCloseDocument();
        // Closing may delete the document and unlink its entry, so the walk starts again from the
        // front.
        pos = GetFirstDocPosition();
    }
}

CSingleDocTemplate::~CSingleDocTemplate()
{
    // A document can outlive its template; without this its destructor would call RemoveDocument
    // on a dead object.
    if (m_pOnlyDoc)
        m_pOnlyDoc->m_pDocTemplate = nullptr;
}

void CSingleDocTemplate::AddDocument(CDocument* pDoc)
{
    m_pOnlyDoc = pDoc;
    CDocTemplate::AddDocument(pDoc);
}

void CSingleDocTemplate::RemoveDocument(CDocument* pDoc)
{
    if (m_pOnlyDoc == pDoc)
        m_pOnlyDoc = nullptr;
    CDocTemplate::RemoveDocument(pDoc);
}

// The position serves as a mere flag: the start value yields the one document, and the null
// written back ends the caller's loop.
CDocument* CSingleDocTemplate::GetNextDoc(POSITION& rPos) const
{
    CDocument* doc = rPos == BEFORE_START_POSITION ? m_pOnlyDoc : nullptr;
    rPos = nullptr;
    return doc;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(LPCTSTR lpszPathName, BOOL bMakeVisible)
{
    CDocument* doc = m_pOnlyDoc;
    CFrameWnd* frame = nullptr;
    bool newDoc = false;
    bool newFrame = false;
    if (doc) {
        // Asked before anything is changed, so a cancel leaves the open document and its frame
        // untouched.
        if (!doc->SaveModified())
            return nullptr;
        POSITION pos = doc->GetFirstViewPosition();
        if (pos)
            frame = doc->GetNextView(pos)->GetParentFrame();
    } else {
        doc = CreateNewDocument();
        if (!doc)
            return nullptr;
        newDoc = true;
    }
    if (!frame) {
        BOOL autoDelete = doc->m_bAutoDelete;
        // A frame that fails to be created can take its views down with it. With auto-delete on,
        // the document could go too while this method still holds it.
        doc->m_bAutoDelete = FALSE;
        frame = CreateNewFrame(doc, nullptr);
        doc->m_bAutoDelete = autoDelete;
        if (!frame) {
            if (newDoc)
                delete doc;
            return nullptr;
        }
        newFrame = true;
    }
    // Undoes only what this call made; a reused document or frame survives. The frame goes first,
    // because its views still point to the document, and auto-delete is held off so that the
    // document is not freed twice.
    auto fail = [&]() -> CDocument* {
        if (newFrame) {
            BOOL autoDelete = doc->m_bAutoDelete;
            doc->m_bAutoDelete = FALSE;
            frame->DestroyWindow();
            doc->m_bAutoDelete = autoDelete;
        }
        if (newDoc)
            delete doc;
        return nullptr;
    };
    if (!lpszPathName) {
        CString name;
        if (!GetDocString(name, docName))
            name = L"Untitled";
        doc->SetTitle(name);
        if (!doc->OnNewDocument())
            return fail();
    } else {
        if (!doc->OnOpenDocument(lpszPathName))
            return fail();
        // The path is taken over only after a successful load.
        doc->SetPathName(lpszPathName);
    }
    CWinApp* app = AfxGetApp();
    // Set before the initial update, so view code that runs there can already find the main
    // window.
    if (newFrame && app && !app->m_pMainWnd)
        app->m_pMainWnd = frame;
    InitialUpdateFrame(frame, doc, bMakeVisible);
    return doc;
}
