#include "device_labels.h"

#include "qx_resource_ids.h"

namespace {

struct ClassLabel {
    DWORD key;
    UINT text;
};
// the labels of major and minor classes; the major classes are the tree's folders
const ClassLabel kLabels[] = {
    {0x104, 50022},
    {0x108, 50023},
    {0x10C, 50024},
    {0x110, 50025},
    {0x114, 50026},
    {0x118, 50027},
    {0x404, 50004},
    {0x408, 50005},
    {0x410, 50006},
    {0x414, 50007},
    {0x418, 50008},
    {0x41C, 50009},
    {0x420, 50010},
    {0x424, 50011},
    {0x428, 50012},
    {0x42C, 50013},
    {0x430, 50014},
    {0x434, 50015},
    {0x438, 50016},
    {0x43C, 50017},
    {0x440, 50018},
    {0x448, 50019},
    {0x610, 50030},
    {0x620, 50031},
    {0x640, 50032},
    {0x680, 50033},
    {0x540, 50036},
    {0x580, 50037},
    {0x5C0, 50038},
    {0x504, 50039},
    {0x508, 50040},
    {0x50C, 50041},
    {0x510, 50042},
    {0x204, 50045},
    {0x208, 50046},
    {0x20C, 50047},
    {0x210, 50048},
    {0x320, 50053},
    {0x340, 50054},
    {0x360, 50055},
    {0x380, 50056},
    {0x3A0, 50057},
    {0x3C0, 50058},
    {0x3E0, 50059},
    {0x100, IDS_FOLDER_COMPUTERS},
    {0x200, IDS_FOLDER_PHONES},
    {0x300, IDS_FOLDER_LAN},
    {0x400, IDS_FOLDER_AUDIO},
    {0x500, IDS_FOLDER_PERIPHERAL},
    {0x600, IDS_FOLDER_IMAGING},
    {0x1F00, IDS_FOLDER_MISCELLANEOUS},
};

UINT TextOf(DWORD key)
{
    for (const ClassLabel& label : kLabels)
        if (label.key == key)
            return label.text;
    return 0;
}

} // namespace

CString DeviceClassLabel(DWORD classOfDevice)
{
    UINT text = TextOf(classOfDevice & 0x1FFC);
    if (!text)
        text = TextOf(classOfDevice & 0x1F00);
    if (!text)
        text = IDS_FOLDER_MISCELLANEOUS;
    CString label;
    label.LoadString(text);
    return label;
}
