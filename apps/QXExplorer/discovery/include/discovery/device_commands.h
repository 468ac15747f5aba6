#pragma once
// The device explorer's commands: menus, tool bars, the window-message interface and the
// handlers post these identifiers (also read by the resource compiler).

#define ID_DEVICE_NAME_DISCOVERY 32814
#define ID_DEVICE_PROPERTIES 32815
#define ID_DEVICE_DELETE 32816
#define ID_DEVICE_DISCONNECT 32817
#define ID_DEVICE_PAIR 32818
#define ID_DEVICE_DISPLAY_SERVICES 32819
#define ID_DEVICE_INQUIRY 32820
#define ID_DEVICE_INQUIRY_CANCEL 32846
#define ID_DEVICE_SERVICES_CANCEL 32849
#define ID_DEVICE_INQUIRY_CANCEL_NO_NAMES 33001
