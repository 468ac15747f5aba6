#pragma once
// The panes of the main window: the device tree, the device (service) list and the remote
// file list (the file-transfer list view).

#include "filetransfer/ftp_list_view.h"

#include <afxwin.h>

class CQXDeviceTreeView : public CTreeView {
    DECLARE_DYNCREATE(CQXDeviceTreeView)
};

class CQXDeviceListView : public CListView {
    DECLARE_DYNCREATE(CQXDeviceListView)
};
