#pragma once
// The panes of the main window: the device tree, the device (service) list and the remote file
// list (the file-transfer list view).

#include "filetransfer/ftp_list_view.h"

#include <afxwin.h>

#include <map>

class CDevice;

// The document's devices under one folder per major class, below "Bluetooth Neighborhood".
class CQXDeviceTreeView : public CTreeView {
    DECLARE_DYNCREATE(CQXDeviceTreeView)
public:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void OnInitialUpdate() override;
    // Hints 2, 5 and 6 change nothing here; any other rebuilds (3: the device is going).
    void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override;
    // Selects the device's item (the root when it has none).
    void ShowDevice(CDevice* device);
    // The folder key of a class of device: its major class, 0x1F00 for any other.
    static DWORD FolderKey(DWORD classOfDevice);

    HTREEITEM m_hRoot = nullptr;
    std::map<DWORD, HTREEITEM> m_folders;
    std::map<CDevice*, HTREEITEM> m_items;
};

// The devices of the folder selected in the tree that pass the device filter.
class CQXDeviceListView : public CListView {
    DECLARE_DYNCREATE(CQXDeviceListView)
public:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void OnInitialUpdate() override;
    // Hints 2 and 5 change nothing here; any other refreshes (3: the device is going).
    void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override;

private:
    void AddColumns();
    bool m_bColumns = false;
};

// The overlay state of a device's item: 1 connected, 2 in range, else none.
UINT DeviceOverlayState(const CDevice& device);
