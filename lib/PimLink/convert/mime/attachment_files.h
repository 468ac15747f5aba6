#pragma once
// Where attachment contents live: files in the mail attachment folder (the Internet cache
// folder, CSIDL_INTERNET_CACHE), named by the attachment's number and file name. Paths are
// Windows paths; the host adapter maps them onto its file system.

#include <string>

namespace attachfiles {

std::wstring AttachmentFolder();
// Tests keep attachments in a folder of their own; empty restores the system's.
void PinAttachmentFolder(const std::wstring& folder);

// The file name reduced to the text after its last backslash, slash or colon, so that a
// path built from it stays in the folder.
std::wstring LastComponent(const std::wstring& name);
// A name from another device or program as a plain file name (names::IsPlainFileName): its
// last component when that is one, else "attachment" with the last component's extension
// when that is 1 to 8 letters or digits ("attachment.txt"), else "attachment".
std::wstring PlainAttachmentName(const std::wstring& name);
// folder, "\", the number, the name's last component
std::wstring AttachmentPath(int number, const std::wstring& fileName);

// The file's whole content replaced by `content` (or a new file); false, and the file as it
// was, when that cannot be done.
bool WriteNewFile(const std::wstring& path, const std::string& content);
// False when the file cannot be opened.
bool ReadWholeFile(const std::wstring& path, std::string& content);

unsigned long CurrentProcessId();

} // namespace attachfiles
