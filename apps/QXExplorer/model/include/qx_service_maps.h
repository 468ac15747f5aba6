#pragma once
// Image indices and labels by service class and by class-of-device bits, and the texts of
// file-transfer failures.

#include <afx.h>

#include <map>

class CServiceToIndex {
public:
    // Image index of a key; 0 (no image) when it has none.
    int GetImageIndex(WORD key) const;
    void SetImageIndex(WORD key, int index) { m_images[key] = index; }
    // The label of a key; a missing key gets an empty label entered.
    CString GetLabel(WORD key);
    void SetLabel(WORD key, const CString& text) { m_labels[key] = text; }
    // The service labels from the string table.
    void CreateLabelMap();

    const CString m_strNotFound = L"Not Found";

private:
    std::map<WORD, int> m_images;
    std::map<WORD, CString> m_labels;
};

// The process-wide map by service class.
CServiceToIndex& ServiceIndexMap();

// One icon of the service image lists (each list loads it at its own size) and the classes that
// take its index (none for an icon added without a class).
struct ServiceIcon {
    UINT icon;
    WORD classes[3];
};
extern const ServiceIcon kServiceIcons[];
extern const size_t kServiceIconCount;
// The overlay icons added first to every list.
extern const UINT kLargeOverlayIcons[4];
extern const UINT kSmallOverlayIcons[4];
// Fills the service map's image indices as the lists add kServiceIcons after the overlays.
void AssignServiceImageIndices();

// One image of the device lists and the class-of-device keys it stands for (first to last in
// steps; a step of 0 names the first key only).
struct DeviceIcon {
    DWORD firstKey;
    DWORD lastKey;
    DWORD step;
};
extern const DeviceIcon kDeviceIcons[];
extern const size_t kDeviceIconCount;
void AssignDeviceImageIndices();
// Image index of a class-of-device key (0x10000000 is the device tree's root); a key without an
// image gives the image of 0x1F00.
int GetDeviceImageIndex(DWORD key);

// The image index of a key in a map (GetImageIndex of the map).
int GetImageIndex(WORD key, const CServiceToIndex& map);

// String id of a file-transfer failure status.
UINT GetTransferStatusText(int status);
