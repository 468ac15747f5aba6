#pragma once
// Resource identifiers of BtShellMenu.dll; its language library carries the same string id.

#define IDR_FTSHELLCONTEXT 101
#define IDS_SEND_TO_MENU 40000
#define IDB_SEND_TO 204
#define IDB_DEVICE_PHONE 206
#define IDB_DEVICE_OTHER 207
#define IDB_DEVICE_COMPUTER 208
