#pragma once
// The texts, dialogs and commands of the profile, audio-role and audio-switching handlers
// (the resource compiler reads this file too: plain defines only).

// commands
#define ID_SERVICE_SET_AS_DEFAULT 32821

// titles and texts
#define IDS_PROFILE_CONNECTED 50082
#define IDS_PROFILE_DISCONNECTED 50083
#define IDS_PROFILE_CONNECT_FAILED 50096
#define IDS_PROFILE_ACCESS_DENIED 50240
#define IDS_PAN_ADDRESS_TITLE 50284
#define IDS_PAN_IPV4_ADDRESS 50285
#define IDS_PAN_IPV6_ADDRESS 50286
#define IDS_STEREO_GATEWAY 50066
#define IDS_AV_REMOTE_CONTROL_NAME 50068
#define IDS_HID_SERVICE_NAME 61283
#define IDS_STEREO_SERVICE_NAME 61284
#define IDS_STEREO_IN_USE 61302

// the hands-free and headset connection request
#define IDD_HF_CONNECT_REQUEST 345
#define IDC_HF_REQUEST_NAME 1057
#define IDC_HF_REQUEST_TEXT 1092
#define IDC_HF_REQUEST_HINT 1093

// the switch question
#define IDD_SWITCH_AUDIO_REQUEST 348
#define IDC_SWITCH_HANDSFREE_TEXT 1126
#define IDC_SWITCH_QUESTION_TEXT 1127
#define IDC_SWITCH_REMEMBER 1128

// the A2DP connection request
#define IDD_A2DP_CONNECT_REQUEST 385
#define IDC_A2DP_REQUEST_TEXT 1203
#define IDC_A2DP_REQUEST_HINT 1204
