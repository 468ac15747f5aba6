#include "qx_image_lists.h"

#include "qx_resource_ids.h"
#include "qx_service_maps.h"

#include <vector>

CImageList CQXImageLists::m_largeDevices;
CImageList CQXImageLists::m_smallDevices;
CImageList CQXImageLists::m_largeServices;
CImageList CQXImageLists::m_smallServices;

namespace {

// Adds the icon at the list's size; a missing icon still takes its index.
void AddIcon(CImageList& list, UINT id, int size)
{
    HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCEW(id), RT_GROUP_ICON);
    HICON icon = HICON(::LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
    if (!icon) {
        // an empty image keeps the indices of the following icons
        icon = ::CreateIcon(nullptr, size, size, 1, 1, std::vector<BYTE>(size * size / 8, 0xFF).data(),
                            std::vector<BYTE>(size * size / 8, 0).data());
    }
    list.Add(icon);
    ::DestroyIcon(icon);
}

BOOL Build(CImageList& list, int size, const UINT (&overlays)[4], bool services)
{
    list.DeleteImageList();
    if (!list.Create(size, size, ILC_COLOR32 | ILC_MASK, 0, 1))
        return FALSE;
    for (int i = 0; i < 4; ++i) {
        AddIcon(list, overlays[i], size);
        list.SetOverlayImage(i, i + 1);
    }
    if (services) {
        for (size_t i = 0; i < kServiceIconCount; ++i)
            AddIcon(list, kServiceIcons[i].icon, size);
        AssignServiceImageIndices();
    } else {
        for (size_t i = 0; i < kDeviceIconCount; ++i)
            AddIcon(list, UINT(IDI_DEVICE_FIRST + i), size);
        AssignDeviceImageIndices();
    }
    return TRUE;
}

} // namespace

BOOL CQXImageLists::CreateLargeDeviceList() { return Build(m_largeDevices, 32, kLargeOverlayIcons, false); }
BOOL CQXImageLists::CreateSmallDeviceList() { return Build(m_smallDevices, 16, kSmallOverlayIcons, false); }
BOOL CQXImageLists::CreateLargeServiceList() { return Build(m_largeServices, 32, kLargeOverlayIcons, true); }
BOOL CQXImageLists::CreateSmallServiceList() { return Build(m_smallServices, 16, kSmallOverlayIcons, true); }
