#pragma once
// The four image lists of the devices and services (32 x 32 and 16 x 16), built once when the
// main window is created. Each starts with the four overlay images (overlays 1 to 4); the
// images after them follow the icon tables, so an index means the same in both sizes.

#include <afxwin.h>

class CQXImageLists {
public:
    // Each builds its list (again when called again) and fills its map's indices; FALSE when
    // the list cannot be created. An icon that does not load keeps its place with an empty image.
    static BOOL CreateLargeDeviceList();
    static BOOL CreateSmallDeviceList();
    static BOOL CreateLargeServiceList();
    static BOOL CreateSmallServiceList();

    static CImageList m_largeDevices;
    static CImageList m_smallDevices;
    static CImageList m_largeServices;
    static CImageList m_smallServices;
};
