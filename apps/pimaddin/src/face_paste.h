#pragma once
// A button's face from a bitmap of the module. The user's clipboard survives: the face goes
// through the button's Picture where the host has it, else through PasteFace with the
// clipboard's contents saved first and put back afterwards.

#include <windows.h>
#include <oaidl.h>

namespace pimaddin {

void SetButtonFace(IDispatch* button, UINT bitmapId);

} // namespace pimaddin
