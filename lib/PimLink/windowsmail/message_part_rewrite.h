#pragma once
// The part-header rewrites of the Outlook Express and Windows Mail message store. Reading a
// message unfolds the "Content-" header lines of each part of a multipart message and drops
// its "Content-Disposition" lines; writing one gives every named part that has none a bare
// "Content-Disposition: attachment" line. Matching is exact and case-sensitive.
//
// Lines end at their first line end ("\r\n" counts as one, else a lone "\r" or "\n"); a head
// ends at its first blank line. "Content-ID" lines stay, so "cid:" references between parts
// keep resolving. A text without a quoted boundary parameter after its first "Content-Type",
// or whose boundary is empty, longer than 255 characters or not found again, stays as it is.

#include <string>

using PartHeadRewrite = void (*)(std::string& head);

// The line end at or after `from`: its position, and its length in `length` (2 for "\r\n");
// npos when none (`length` then unchanged).
size_t PartLineEnd(const std::string& text, size_t from, size_t& length);

// Cuts the text at its outer boundary and passes each part's head (the blank line that ends it
// included; the closing part, which has none, whole) through the rewrite. A rewrite ends every
// line it keeps with "\r\n" but the last, which keeps none, so a part that needs no change
// comes back byte for byte.
void RewritePartHeaders(std::string& text, PartHeadRewrite rewrite);

void RewritePartHeaderForRead(std::string& head);
void RewritePartHeaderForWrite(std::string& head);

// The quoted value after the first "name=" (which also ends "filename=") before the text's
// first blank line; empty when there is none.
std::string FindQuotedName(const char* text);
