#pragma once
// The panes of the main window: the device tree, the device (service) list and the remote file
// list (the file-transfer list view).

#include "filetransfer/ftp_list_view.h"

#include <afxwin.h>

#include <map>

class CDevice;
class CQXExplorerDoc;

// The document's devices under one folder per major class, below "Bluetooth Neighborhood".
class CQXDeviceTreeView : public CTreeView {
    DECLARE_DYNCREATE(CQXDeviceTreeView)
public:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void OnInitialUpdate() override;
    // Hints 2, 5 and 6 change nothing here; 0 and 4 with a device refresh that device's item
    // alone, as a rebuild would leave it; any other rebuilds (3: the device is going).
    void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override;
    // Selects the device's item (the root when it has none).
    void ShowDevice(CDevice* device);
    // The folder key of a class of device: its major class, 0x1F00 for any other.
    static DWORD FolderKey(DWORD classOfDevice);

    // The device of an item; null for the root and the folders.
    CDevice* DeviceOf(HTREEITEM item);

    HTREEITEM m_hRoot = nullptr;
    std::map<DWORD, HTREEITEM> m_folders;
    std::map<CDevice*, HTREEITEM> m_items;

protected:
    afx_msg void OnSelChanged(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnRightClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDoubleClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDestroy();
    afx_msg void OnDeleteDevice();
    afx_msg void OnUpdateDeleteDevice(CCmdUI* pCmdUI) { pCmdUI->Enable(TRUE); }
    afx_msg LRESULT OnSelectionMoved(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    // Tells the document what an item highlights: its device, else its folder or the root.
    void SelectInDocument(HTREEITEM item);
    // After a rebuild: a highlighted device still shown stays highlighted (in its new folder);
    // a highlighted item that went leaves the tree's own choice, which the document is told of
    // once the update that took it is over.
    void KeepSelection(CDevice* before, HTREEITEM beforeItem);
    // Creates the folders and the root once.
    void MakeFolders();
    // Takes the device's item out, keeps it or puts one in (last under its folder).
    void RefreshDevice(CDevice* device, bool shown);
    HTREEITEM InsertDevice(CDevice* device);
    // Set while the items are rebuilt: the selection that moves then is not the user's.
    bool m_bUpdating = false;
};

// The devices of the folder selected in the tree that pass the device filter.
class CQXDeviceListView : public CListView {
    DECLARE_DYNCREATE(CQXDeviceListView)
public:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void OnInitialUpdate() override;
    // Hints 2 and 5 change nothing here; 0 and 4 with a device refresh that device's item alone,
    // as a full refresh would leave it; any other refreshes (3: the device is going).
    void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override;

protected:
    afx_msg void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnRightClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDoubleClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnColumnClick(NMHDR*, LRESULT* pResult) { *pResult = 0; }
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnViewStyle(UINT id);
    afx_msg void OnUpdateViewStyle(CCmdUI* pCmdUI);
    DECLARE_MESSAGE_MAP()

private:
    void AddColumns();
    CDevice* DeviceAt(int item);
    // Whether the list shows the device: in the document, through the filter, of the folder.
    bool Shows(CQXExplorerDoc& doc, CDevice* device);
    void InsertDevice(CDevice* device);
    bool m_bColumns = false;
    bool m_bUpdating = false;
};

// The image of a class of device: its major and minor class, else its major class, else the
// miscellaneous image.
int DeviceImageOf(DWORD classOfDevice);

// The overlay state of a device's item: 1 connected, 2 in range, else none.
UINT DeviceOverlayState(const CDevice& device);
