#include "qx_texts.h"

namespace {

TextLoader g_loader = nullptr;

struct Text {
    UINT id;
    const wchar_t* text;
};

const Text kTexts[] = {
    {IDS_ARCHIVE_NAME, L"qxarchive.qxs"},
    {IDS_SVC_SERIAL_PORT, L"Serial Port"},
    {IDS_SVC_LAN_ACCESS, L"Lan Access Point"},
    {IDS_SVC_DIALUP, L"Dial-Up Networking"},
    {IDS_SVC_OBJECT_PUSH, L"Object Push"},
    {IDS_SVC_FILE_TRANSFER, L"File Transfer"},
    {IDS_SVC_HEADSET, L"Headset"},
    {IDS_SVC_STEREO_GATEWAY, L"Stereo Audio Gateway"},
    {IDS_SVC_STEREO_AUDIO, L"Stereo Audio"},
    {IDS_SVC_AV_REMOTE, L"AV Remote Control"},
    {IDS_SVC_FAX, L"Fax"},
    {IDS_SVC_HANDSFREE, L"Handsfree"},
    {IDS_SVC_HID, L"Human Interface Device"},
    {IDS_SVC_HCRP, L"Hardcopy Replacement"},
    {IDS_SVC_IMAGING, L"Basic Imaging"},
    {IDS_SVC_NAP, L"Network Access Point(NAP) Devices"},
    {IDS_SVC_GN, L"Group Network(GN) Devices"},
    {IDS_SVC_PANU, L"Personal Area Network User(PANU) Devices"},
    {IDS_CONNECTED, L"Connected"},
    {IDS_DISCONNECTED, L"Disconnected"},
    {IDS_BATTERY_OK, L"Ok"},
    {IDS_BATTERY_LOW, L"Battery Low"},
    {IDS_IN_RANGE, L"In Range"},
    {IDS_FTP_ABORTED, L"Aborted"},
    {IDS_FTP_NO_OBJECT, L"No Object"},
    {IDS_FTP_NOT_ALLOWED, L"Not Allowed"},
    {IDS_FTP_NOT_AUTHORIZED, L"Not Authorized"},
    {IDS_FTP_NOT_FOUND, L"Not Found"},
    {IDS_FTP_TIMEOUT, L"Timeout"},
    {IDS_FTP_UNSPECIFIED, L"Unspecified Error"},
    {IDS_TRANSFER_FAILED, L"Transfer Failed"},
    {IDS_TRANSFER_COMPLETE, L"Transfer Complete"},
    {IDS_HCRP_CLIENTS, L"HCRP Client Devices"},
    {IDS_SVC_PRINTING, L"Basic Printing"},
    {IDS_SVC_SYNC, L"SYNC"},
    {IDS_HCRP_SERVERS, L"HCRP Server Devices"},
    {IDS_SVC_HF_GATEWAY, L"Handsfree Audio Gateway"},
    {IDS_SVC_HEADSET_GATEWAY, L"Headset Audio Gateway"},
};

} // namespace

void SetTextLoader(TextLoader loader) { g_loader = loader; }

const wchar_t* DefaultText(UINT id)
{
    for (const Text& t : kTexts)
        if (t.id == id)
            return t.text;
    return L"";
}

CString QXLoadString(UINT id)
{
    CString text;
    if (g_loader && g_loader(id, text))
        return text;
    return CString(DefaultText(id));
}
