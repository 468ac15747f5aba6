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
};

void SetPrefPageHost(PrefPageHost* host);
PrefPageHost& CurrentPrefPageHost();
