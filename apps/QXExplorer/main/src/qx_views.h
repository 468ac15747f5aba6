#pragma once
// The panes of the main window: the device tree, the device (service) list and the remote
// file list. Plain views until their own behaviour is added.

#include <afxwin.h>

class CQXDeviceTreeView : public CTreeView {
    DECLARE_DYNCREATE(CQXDeviceTreeView)
};

class CQXDeviceListView : public CListView {
    DECLARE_DYNCREATE(CQXDeviceListView)
};

class CQXFtpListView : public CListView {
    DECLARE_DYNCREATE(CQXFtpListView)
};
