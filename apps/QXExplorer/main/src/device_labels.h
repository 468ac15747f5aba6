#pragma once
// The label of a class of device in the views: its major and minor class, else its major
// class, else "Miscellaneous Devices".

#include <afxwin.h>

CString DeviceClassLabel(DWORD classOfDevice);
