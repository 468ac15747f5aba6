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
// A name from another device or program as a file name Windows accepts: its last component
// with names::PlainFileName's rule (the characters Windows refuses in names, < > : " / \ | ? *
// and control characters, become '_'; leading dots go; a device name gets a '_' before it),
// trailing dots and blanks dropped, and cut to at most 100 units keeping an extension of up to
// 16 ("attachment" when nothing is left). A plain name comes back as it is.
std::wstring PlainAttachmentName(const std::wstring& name);
// The extension as the shell finds it, in lower case: after the last "." of the last
// component, none when a blank follows that ".".
std::wstring Extension(const std::wstring& fileName);
// The name an attachment's part carries: the display name, whole, where it names a file of
// the same kind (as a file name it has the file name's extension), else the file name's last
// component. A peer's name, which the MIME reader keeps as the display name, thus goes out
// again as it came in, also where the file could not take it (a character Windows refuses),
// and a name Outlook shows keeps its ':' or '\\'; a display name that is no file name (an
// attached item's subject, a name ending in a separator) does not name the part. Only the
// part is named so: content files lie under the file name alone.
std::wstring PartName(const std::wstring& displayName, const std::wstring& fileName);
// folder, "\", the number, "_", the name's last component: no two entries of a message
// share a file, whatever digits a name begins with
std::wstring AttachmentPath(int number, const std::wstring& fileName);

// The file's whole content replaced by `content` (or a new file); false, and the file as it
// was, when that cannot be done.
bool WriteNewFile(const std::wstring& path, const std::string& content);
// False when the file cannot be opened.
bool ReadWholeFile(const std::wstring& path, std::string& content);

unsigned long CurrentProcessId();

} // namespace attachfiles
