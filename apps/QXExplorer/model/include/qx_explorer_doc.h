#pragma once
// The main program's document: the device and settings model, kept in "qxarchive.qxs" in the
// user's profile folder, and shown by the views through the document's update hints.

#include <afxwin.h>

#include "qx_document_model.h"

enum : UINT {
    ID_VIEW_INRANGE_DEVICES = 32856,
    ID_VIEW_MY_DEVICES = 32857,
    ID_VIEW_ALL_DEVICES = 32858,
};

class CQXExplorerDoc : public CDocument, public CQXDocumentModel {
    DECLARE_DYNCREATE(CQXExplorerDoc)
public:
    CQXExplorerDoc();
    ~CQXExplorerDoc() override;

    // An archive read only in part fails the open: it is kept like one that cannot be read.
    void Serialize(CArchive& ar) override;
    void SetTitle(LPCTSTR lpszTitle) override;
    void SetPathName(LPCTSTR lpszPathName, BOOL bAddToMRU = TRUE) override;
    BOOL IsModified() override { return CDocument::IsModified(); }
    void SetModifiedFlag(BOOL bModified = TRUE) override { CDocument::SetModifiedFlag(bModified); }
    void DeleteContents() override;
    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(LPCTSTR lpszPathName) override;
    // Saves to the archive without asking; the result is whether that worked. An archive that
    // was there at start-up but could not be read is never saved over (TRUE: the user knows).
    BOOL SaveModified() override;
    void ReportSaveLoadException(LPCTSTR lpszPathName, CException* e, BOOL bSaving, UINT nIDPDefault) override;
    // The archive could not be read at start-up: it is kept as it is, and nothing is saved.
    bool IsArchiveKept() const { return m_bArchiveKept; }

    using CQXDocumentModel::SelectDevice;
    // From a view: the main window hears which pane chose the device.
    void SelectDevice(CDevice* device, CView* view);

    const CString& GetArchiveName() const { return m_strArchiveName; }

protected:
    void SendHint(LPARAM hint, CObject* object) override { UpdateAllViews(nullptr, hint, object); }
    void NotifySelectionChanged(WPARAM kind, LPARAM value) override;
    void ReportArchiveError(CException* e) override;
    // Frees what was removed on a timer step that waits while any modal loop runs.
    void ScheduleRelease() override;

    afx_msg void OnViewInRangeDevices() { SetDeviceFilter(0); }
    afx_msg void OnViewMyDevices() { SetDeviceFilter(1); }
    afx_msg void OnViewAllDevices() { SetDeviceFilter(2); }
    afx_msg void OnUpdateViewFilter(CCmdUI* pCmdUI);
    DECLARE_MESSAGE_MAP()

private:
    // The start-up's archive could not be read: kept as it is, and the user told once.
    void KeepUnreadableArchive();

    CString m_strArchiveName;
    bool m_bArchiveKept = false;
    bool m_bOpeningAtStart = false; // the start-up's read tells its failure itself
};

// The main window's active document.
CQXExplorerDoc* GetActiveDoc();
