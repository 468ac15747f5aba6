#include "convert/mime/attachment_files.h"

#include "file_names.h"

#include <mutex>

namespace attachfiles {

std::wstring SystemAttachmentFolder();

namespace {
std::mutex pinLock;
std::wstring pinned;
} // namespace

std::wstring AttachmentFolder()
{
    {
        std::lock_guard<std::mutex> hold(pinLock);
        if (!pinned.empty())
            return pinned;
    }
    return SystemAttachmentFolder();
}

void PinAttachmentFolder(const std::wstring& folder)
{
    std::lock_guard<std::mutex> hold(pinLock);
    pinned = folder;
}

std::wstring LastComponent(const std::wstring& name)
{
    const size_t cut = name.find_last_of(L"\\/:");
    return cut == std::wstring::npos ? name : name.substr(cut + 1);
}

namespace {

// Long enough for any real name, short enough that the attachment folder, a staging
// sub-folder and the number in front keep the path within MAX_PATH.
const size_t kMaxAttachmentName = 100;
// An extension longer than this is no extension worth keeping whole.
const size_t kMaxKeptExtension = 16;

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Windows drops trailing dots and blanks, which would name another file.
void TrimTrailingDotsAndBlanks(std::wstring& text)
{
    while (!text.empty() && (text.back() == L'.' || text.back() == L' '))
        text.pop_back();
}

} // namespace

std::wstring PlainAttachmentName(const std::wstring& name)
{
    std::wstring plain = names::PlainFileName(LastComponent(name));
    TrimTrailingDotsAndBlanks(plain);
    if (plain.size() > kMaxAttachmentName) {
        const size_t dot = plain.rfind(L'.');
        const std::wstring extension =
            dot != std::wstring::npos && plain.size() - dot <= kMaxKeptExtension ? plain.substr(dot) : std::wstring();
        std::wstring base = plain.substr(0, kMaxAttachmentName - extension.size());
        if (!base.empty() && IsHighSurrogate(base.back()))
            base.pop_back(); // never half a character
        TrimTrailingDotsAndBlanks(base);
        plain = (base.empty() ? std::wstring(L"attachment") : base) + extension;
    }
    return plain.empty() ? L"attachment" : plain;
}

std::wstring Extension(const std::wstring& fileName)
{
    size_t dot = std::wstring::npos;
    for (size_t i = 0; i < fileName.size(); ++i) {
        const wchar_t c = fileName[i];
        if (c == L'\\' || c == L' ')
            dot = std::wstring::npos;
        else if (c == L'.')
            dot = i;
    }
    std::wstring extension = dot == std::wstring::npos ? std::wstring() : fileName.substr(dot);
    for (wchar_t& c : extension)
        if (c >= L'A' && c <= L'Z')
            c = wchar_t(c - L'A' + L'a');
    return extension;
}

std::wstring PartName(const std::wstring& displayName, const std::wstring& fileName)
{
    // a name ending in a separator names a folder, no file
    if (LastComponent(displayName).empty() ||
        Extension(PlainAttachmentName(displayName)) != Extension(LastComponent(fileName)))
        return LastComponent(fileName);
    return displayName;
}

std::wstring AttachmentPath(int number, const std::wstring& fileName)
{
    // a name may begin with digits: without the "_" (1, "11.jpg") and (11, "1.jpg") met
    return AttachmentFolder() + L"\\" + std::to_wstring(number) + L"_" + LastComponent(fileName);
}

} // namespace attachfiles
