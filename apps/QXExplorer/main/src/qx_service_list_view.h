#pragma once
// The services of the selected device, one row each (type, name, status), newest last and the
// device's own list reversed; a context menu per service class, a double click connects. A click
// selects the service the frame's commands act on: the frame keeps that one selection.

#include <afxwin.h>

class CDevice;
class CService;

class CQXServiceListView : public CListView {
    DECLARE_DYNCREATE(CQXServiceListView)
public:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void OnInitialUpdate() override;
    // 1 the selected device (pHint, or none), 2 a service added, 5 a service changed.
    void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override;
    // Takes the service's row out (the service search drops services that went).
    void RemoveService(CService* service);
    // Whether a service has a row here: its class has an image and it is not 0x110C.
    static bool Qualifies(const CService& service);

    CDevice* m_pDevice = nullptr;

protected:
    afx_msg void OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnRightClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDoubleClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnColumnClick(NMHDR*, LRESULT* pResult) { *pResult = 0; }
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnViewStyle(UINT id);
    afx_msg void OnUpdateViewStyle(CCmdUI* pCmdUI);
    DECLARE_MESSAGE_MAP()

private:
    void InsertService(int at, CService* service);
    int FindService(const CService* service);
    CService* ServiceAt(int item);
    // A click names the service the frame's service commands act on (the frame holds it).
    void SelectService(CService* service);
    bool m_bColumns = false;
};
