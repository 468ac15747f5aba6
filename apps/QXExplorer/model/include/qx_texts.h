#pragma once
// Texts of the main program's string table that the model uses. The program installs a loader
// that reads its resources (and so its language library); without one the English texts below
// are used.

#include <afx.h>

enum : UINT {
    IDS_ARCHIVE_NAME = 50001,
    IDS_ARCHIVE_UNREADABLE = 540,
    IDS_SVC_SERIAL_PORT = 50060,
    IDS_SVC_LAN_ACCESS = 50061,
    IDS_SVC_DIALUP = 50062,
    IDS_SVC_OBJECT_PUSH = 50063,
    IDS_SVC_FILE_TRANSFER = 50064,
    IDS_SVC_HEADSET = 50065,
    IDS_SVC_STEREO_GATEWAY = 50066,
    IDS_SVC_STEREO_AUDIO = 50067,
    IDS_SVC_AV_REMOTE = 50068,
    IDS_SVC_FAX = 50069,
    IDS_SVC_HANDSFREE = 50071,
    IDS_SVC_HID = 50072,
    IDS_SVC_HCRP = 50073,
    IDS_SVC_IMAGING = 50074,
    IDS_SVC_NAP = 50079,
    IDS_SVC_GN = 50080,
    IDS_SVC_PANU = 50081,
    IDS_CONNECTED = 50082,
    IDS_DISCONNECTED = 50083,
    IDS_BATTERY_OK = 50092,
    IDS_BATTERY_LOW = 50093,
    IDS_IN_RANGE = 50118,
    IDS_FTP_ABORTED = 50224,
    IDS_FTP_NO_OBJECT = 50226,
    IDS_FTP_NOT_ALLOWED = 50227,
    IDS_FTP_NOT_AUTHORIZED = 50228,
    IDS_FTP_NOT_FOUND = 50229,
    IDS_FTP_TIMEOUT = 50230,
    IDS_FTP_UNSPECIFIED = 50239,
    IDS_TRANSFER_FAILED = 50272,
    IDS_TRANSFER_COMPLETE = 50273,
    IDS_HCRP_CLIENTS = 50334,
    IDS_SVC_PRINTING = 50335,
    IDS_SVC_SYNC = 50336,
    IDS_HCRP_SERVERS = 50339,
    IDS_SVC_HF_GATEWAY = 50340,
    IDS_SVC_HEADSET_GATEWAY = 61600,
};

using TextLoader = bool (*)(UINT id, CString& text);
void SetTextLoader(TextLoader loader);
CString QXLoadString(UINT id);
// The built-in English text of an id, or empty.
const wchar_t* DefaultText(UINT id);
