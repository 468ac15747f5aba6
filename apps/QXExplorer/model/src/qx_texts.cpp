#include "qx_texts.h"

namespace {

TextLoader g_loader = nullptr;

struct Text {
    UINT id;
    const wchar_t* text;
};

const Text kTexts[] = {
    {IDS_ARCHIVE_NAME, L"qxarchive.qxs"},
    {IDS_ARCHIVE_UNREADABLE, L"The settings file %s cannot be read. The program runs with the default settings and "
                             L"leaves the file as it is: no change made now is saved."},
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
    // the file-transfer front end
    {50231, L"Unexpected Event Occurred."},
    {50232, L"Method Not Implemented"},
    {50233, L"Insufficient Memory"},
    {50234, L"Invalid Argument"},
    {50235, L"Interface Not Found"},
    {50236, L"Invalid Pointer"},
    {50237, L"Invalid Handle"},
    {50238, L"Operation Cancelled"},
    {50240, L"Access Denied"},
    {50241, L"Operation Pending"},
    {50242, L"Operation Succeeded"},
    {50243, L"Operation failed"},
    {50246, L"Unable to find selected file: %s\nPlease make another selection."},
    {50247, L"Please select a file to transfer."},
    {50268, L"Select Destination Folder"},
    {50311, L"File Name"},
    {50312, L"Size"},
    {50313, L"Last Modified"},
    {61222, L"Are you sure you want to permanently delete the selected files?"},
    {61269, L"the name length of the folder to create should shorter than 260 Charactors !"},
    {61277, L"Folder \" %s \" already exists!"},
    {50248, L"A device requests permission to send a file to your computer. \r\n Do you want to accept this file ?"},
    {50266, L"Unknown error"},
    {50267, L"Empty name"},
    {61264, L"A device requests permission to delete a file in your computer.  \r\nDo you want to accept removing this file ?"},
    {61266, L"A device requests permission to get a file from your computer. \r\n Do you want to accept this request ?"},
    {61268, L"file name is too long."},
    {61270, L"the FULL path of the Folder to be created is too long!"},
    {61271, L"Can not create the folder or the file with the given name. "},
    {61276, L"Device %s want to create a folder on you computer : \r\n %s "},
    {61287, L"FTP Operation is unauthorized."},
    {61288, L"FTP Operation is not allowed."},
    {61308, L"FTP error -  operation Failed."},
    {61309, L"FTP error - connection Failed."},
    {61310, L"FTP error -  connection lost."},
    {61311, L"FTP error -  invalid device"},
    {61314, L"Hint"},
    {101, L"Name"},
    {50250, L"Unable to load PIM Access library: Invalid name"},
    {50251, L"Unable to load PIM Access library: %s"},
    {50252, L"Invalid PIM Access library"},
    {50253, L"Please select a contact or press Cancel."},
    {50288, L"Outlook Express"},
    {50289, L"Outlook"},
    {50290, L"Import into %s?"},
    {61204, L"Object push initialization failed, Maybe OutLook is not been installed!"},
    {61217, L"Bluetooth Inbox must be configured."},
    {61218, L"OutLook initialization failed! \n Maybe OutLook is not installed."},
    {61224, L"No business card in Contact list!"},
    {61223, L"Not every contact could be read from the contact list."},
    {61225, L"Warning"},
    {61274, L"A device requests permission to send a file to your computer. \r\n Do you want to accept this file : \r\n   %s?"},
    {61275, L"Bluetooth device '%s' requests to send the file \r\n '%s' \r\nto your computer. Click OK to authorize or Cancel to deny access."},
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
