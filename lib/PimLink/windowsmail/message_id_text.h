#pragma once
// The Outlook Express and Windows Mail store's message ids as text: the 32-bit id printed as
// a signed decimal ("%d"), so ids of 2147483648 and above read negative.

#include <cstdint>
#include <string>

std::wstring MessageIdText(uint32_t id);

// Only the whole form that MessageIdText makes (an optional "-" and decimal digits, within
// the 32-bit signed range) names a message: ids come from peers' change lists, and "57abc"
// or "abc" must not name messages 57 and 0.
bool ParseMessageIdText(const char* text, uint32_t& id);
