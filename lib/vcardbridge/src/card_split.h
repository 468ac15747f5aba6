#pragma once
// Splitting a received vCard file into cards for the store's single-card import.

#include <functional>
#include <string>

namespace vcbridge {

// Calls `import` with each card of `text` in order: a card ends where the next
// "BEGIN:VCARD" (these bytes, case-sensitive) starts, searched from the segment's second
// byte; whatever stands before the first one is left out (a text without one is handed over
// whole, for the store to refuse). Each segment is handed over zero-terminated. An empty text
// gives no card.
void SplitCards(std::string text, const std::function<void(char* card)>& import);

} // namespace vcbridge
