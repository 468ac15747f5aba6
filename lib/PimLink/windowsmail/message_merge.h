#pragma once
// A phone's Internet message over the message stored under its id, for the Outlook Express and
// Windows Mail message store. A phone may keep less than the whole message (its headers
// without trace and list lines, the text without the attachments, the headers alone): what its
// text lacks stays as stored, what it holds replaces the stored.
//
// - Header fields: the phone's, then each stored field whose name (any letter case) the phone's
//   head lacks; the content fields ("Content-*") go with the body they describe.
// - A phone's text without a body (no blank line, or nothing after it but blanks and line
//   ends) keeps the stored body with its content fields.
// - A phone's body without any content field is described by the stored content fields: the
//   phone kept the body as it came (its encoding, or the stored message's multipart body with
//   its delimiters) but not the lines that describe it. Over a stored multipart message, a body
//   without the stored delimiters is a single text (below).
// - A stored multipart message and a phone's single text: the stored message's first part
//   without a name (its text) becomes the phone's text; the other parts stay.
// - Both multipart: each stored part with a name or Content-ID that none of the phone's parts
//   has is added to the phone's parts; parts without either are the phone's to keep or drop.
//
// A phone's text whose head holds a line that is no header field, or whose parts cannot be
// told apart (no closing delimiter), is taken as it stands.

#include <string>

std::string MessageOverStored(const std::string& phone, const std::string& stored);
