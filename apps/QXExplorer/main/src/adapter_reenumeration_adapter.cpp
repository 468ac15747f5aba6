#include "adapter_reenumeration_adapter.h"

#include "device/usb_reset.h"

#include <windows.h>

#include <cfgmgr32.h>

bool AdapterReenumerationAdapter::ReenumerateRoot()
{
    DEVINST root = 0;
    return CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS &&
           CM_Reenumerate_DevNode(root, CM_REENUMERATE_RETRY_INSTALLATION | CM_REENUMERATE_ASYNCHRONOUS) == CR_SUCCESS;
}

bool AdapterReenumerationAdapter::ResetUSBController() { return qxdevice::ResetUSBController() == 1; }
