#pragma once
// The new base name of a received business card, from its bytes (platform-free, fuzzed).

#include <string>

// The card's FN value, else its N value without ';', decoded with the line's CHARSET (UTF-8
// without one; quoted-printable for 7-bit values) and reduced to a plain file name. Empty
// when there is nothing left or base + ".vcf" would not be a plain file name.
std::wstring ReceivedCardName(const std::string& card);
