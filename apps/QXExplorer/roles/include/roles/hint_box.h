#pragma once
// The roles' "Hint" boxes: a string-table text (or its English form when the table has none),
// exclamation icon, top-most, through the prompt seam.

#include "roles/owner_messages.h"

#include <cstdint>

namespace qxroles {

void ShowHintBox(OwnerWindow owner, uint32_t textId, const wchar_t* fallback);

// The foreground window, which owns the audio roles' boxes.
OwnerWindow ForegroundWindow();
// When any of the three audio roles is past idle: the box that says so ("please wait a moment"
// while one connects, else "please disconnect it first") and true.
bool RefusedWhileAudioRoleBusy();

} // namespace qxroles
