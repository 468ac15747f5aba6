#pragma once
// The settings pages as a sheet found them. The pages' handlers write their members while the
// sheet is open; a cancelled sheet puts every page back from here, so nothing the user changed
// in it stays (the share records come back as copies, never as the records the sheet edited).

#include "qx_settings.h"

#include <vector>

class CPrefPagesSnapshot {
public:
    explicit CPrefPagesSnapshot(CPrefPageArray& pages);
    // Every page back to what it held when the snapshot was taken, its changed mark included.
    void Restore();

private:
    struct Kept {
        CPrefPage* page;
        std::vector<BYTE> values;
        BOOL changed;
    };
    std::vector<Kept> kept_;
};
