#include "qx_service_maps.h"

#include "qx_texts.h"

const UINT kLargeOverlayIcons[4] = {210, 343, 210, 210};
const UINT kSmallOverlayIcons[4] = {211, 344, 211, 211};

const ServiceIcon kServiceIcons[] = {
    {195, {0x110B}},
    {286, {0x110A}},
    {197, {0x110C}},
    {386, {0x110E}},
    {209, {0x111A}},
    {187, {0x1103}},
    {199, {0x1111, 0x120F, 0x1210}},
    {191, {0x1106}},
    {207, {0x1126, 0x1224, 0x1225}},
    {203, {0x111E, 0x111F, 0x1108}},
    {205, {0x1124}},
    {185, {0x1102}},
    {189, {0x1105}},
    {201, {0x1115, 0x1116, 0x1117}},
    {209, {0x111B}},
    {183, {0x1101, 0x11FF, 0x1200}},
    {364, {}},
    {362, {0x1118}},
    {362, {0x1104}},
    {214, {0xFFFF}},
};
const size_t kServiceIconCount = sizeof kServiceIcons / sizeof kServiceIcons[0];

const DeviceIcon kDeviceIcons[] = {
    {0x10000000, 0x10000000, 0},
    {0x1F00, 0x1F00, 0}, // uncategorised; also the key 0
    {0x100, 0x100, 0},   {0x104, 0x118, 4},   {0x200, 0x200, 0}, {0x204, 0x214, 4},
    {0x300, 0x3E0, 0x20}, {0x400, 0x400, 0},  {0x404, 0x448, 4}, {0x500, 0x500, 0},
    {0x504, 0x518, 4},   {0x540, 0x558, 4},   {0x580, 0x598, 4}, {0x5C0, 0x5D8, 4},
    {0x600, 0x600, 0},   {0x610, 0x610, 0},   {0x620, 0x620, 0}, {0x640, 0x640, 0},
    {0x680, 0x680, 0},
};
const size_t kDeviceIconCount = sizeof kDeviceIcons / sizeof kDeviceIcons[0];

namespace {

std::map<DWORD, int>& DeviceImages()
{
    static std::map<DWORD, int> images;
    return images;
}

} // namespace

int CServiceToIndex::GetImageIndex(WORD key) const
{
    auto it = m_images.find(key);
    return it == m_images.end() ? 0 : it->second;
}

CString CServiceToIndex::GetLabel(WORD key) { return m_labels[key]; }

void CServiceToIndex::CreateLabelMap()
{
    static const struct {
        WORD cls;
        UINT id;
    } kLabels[] = {
        {0x1101, IDS_SVC_SERIAL_PORT},  {0x1102, IDS_SVC_LAN_ACCESS},     {0x1103, IDS_SVC_DIALUP},
        {0x1104, IDS_SVC_SYNC},         {0x1105, IDS_SVC_OBJECT_PUSH},    {0x1106, IDS_SVC_FILE_TRANSFER},
        {0x1108, IDS_SVC_HEADSET},      {0x110A, IDS_SVC_STEREO_GATEWAY}, {0x110B, IDS_SVC_STEREO_AUDIO},
        {0x110C, IDS_SVC_AV_REMOTE},    {0x1111, IDS_SVC_FAX},            {0x1112, IDS_SVC_HEADSET_GATEWAY},
        {0x1115, IDS_SVC_PANU},         {0x1116, IDS_SVC_NAP},            {0x1117, IDS_SVC_GN},
        {0x1118, IDS_SVC_PRINTING},     {0x111A, IDS_SVC_IMAGING},        {0x111B, IDS_SVC_IMAGING},
        {0x111E, IDS_SVC_HANDSFREE},    {0x111F, IDS_SVC_HF_GATEWAY},     {0x1124, IDS_SVC_HID},
        {0x1126, IDS_SVC_HCRP},         {0x1224, IDS_HCRP_CLIENTS},       {0x1225, IDS_HCRP_SERVERS},
    };
    for (const auto& label : kLabels)
        SetLabel(label.cls, QXLoadString(label.id));
}

CServiceToIndex& ServiceIndexMap()
{
    static CServiceToIndex map;
    return map;
}

void AssignServiceImageIndices()
{
    int index = 4;
    for (const ServiceIcon& icon : kServiceIcons) {
        for (WORD cls : icon.classes)
            if (cls)
                ServiceIndexMap().SetImageIndex(cls, index);
        ++index;
    }
}

void AssignDeviceImageIndices()
{
    int index = 4;
    for (const DeviceIcon& icon : kDeviceIcons) {
        for (DWORD key = icon.firstKey; key <= icon.lastKey; key += icon.step) {
            DeviceImages()[key] = index;
            if (!icon.step)
                break;
        }
        if (icon.firstKey == 0x1F00)
            DeviceImages()[0] = index;
        ++index;
    }
}

int GetDeviceImageIndex(DWORD key)
{
    auto it = DeviceImages().find(key);
    if (it != DeviceImages().end())
        return it->second;
    it = DeviceImages().find(0x1F00);
    return it == DeviceImages().end() ? 0 : it->second;
}

int GetImageIndex(WORD key, const CServiceToIndex& map) { return map.GetImageIndex(key); }

UINT GetTransferStatusText(int status)
{
    switch (status) {
    case 5: return IDS_FTP_ABORTED;
    case 7: return IDS_FTP_NO_OBJECT;
    case 8: return IDS_FTP_NOT_ALLOWED;
    case 9: return IDS_FTP_NOT_AUTHORIZED;
    case 10: return IDS_FTP_NOT_FOUND;
    case 11: return IDS_FTP_TIMEOUT;
    default: return IDS_FTP_UNSPECIFIED;
    }
}
