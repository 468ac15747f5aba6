#pragma once
// The roles' "Hint" boxes: a string-table text (or its English form when the table has none),
// exclamation icon, top-most, through the prompt seam.

#include "roles/owner_messages.h"

#include <cstdint>

namespace qxroles {

void ShowHintBox(OwnerWindow owner, uint32_t textId, const wchar_t* fallback);

} // namespace qxroles
