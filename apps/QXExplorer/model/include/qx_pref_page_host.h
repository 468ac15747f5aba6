#pragma once
// What the settings pages ask of the rest of the program (Windows builds): the radio, the shell
// view's window, the roles, the profile manager's wrapper, the imaging library, the PIM
// library's favourite-client files and the fax relay. The main frame installs the real one;
// tests install recording fakes. Without one every answer is "nothing there".

#include <afx.h>

#include <cstdint>

class CWnd;

class PrefPageHost {
public:
    virtual ~PrefPageHost() = default;

    // Link manager feature `feature` of the local radio (51: secure simple pairing).
    virtual bool CheckRadioFeature(int /*feature*/) { return false; }
    // The window of the shell-folder view registered with the main window, or null.
    virtual HWND RegisteredClientWindow() { return nullptr; }
    // Whether an imaging connection is up.
    virtual bool ImagingConnected() { return false; }

    // The PIM library's favourite-client files (side: client 1, server 0).
    virtual int CheckClientSupport(int /*clientType*/) { return 0; }
    virtual int GetFavoriteClient(uint32_t /*itemType*/, int /*isClient*/) { return -1; }
    virtual void SetFavoriteClient(uint32_t /*itemType*/, int /*clientType*/, int /*isClient*/) {}
    virtual void ClearSyncHistory() {}

    // Modem `index` (0 to 9) when it is built into the computer: its model name and COM port.
    virtual bool BuiltInModem(int /*index*/, CString& /*model*/, int& /*comPort*/) { return false; }
    // Closes both sides of the fax relay, the modem side first.
    virtual void CloseFaxRelays() {}
};

void SetPrefPageHost(PrefPageHost* host);
PrefPageHost& CurrentPrefPageHost();
