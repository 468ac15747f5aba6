#pragma once
// Resource identifiers of MediaRemotePlugin.dll.

#define IDS_ABOUT_CAPTION 102
#define IDR_BKPLUGIN 102
#define IDS_FRIENDLY_NAME 104
#define IDS_DESCRIPTION 105
#define IDS_ABOUT_TEXT 108
#define IDI_PLUGIN 109
