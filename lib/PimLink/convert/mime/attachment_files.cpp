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

std::wstring PlainAttachmentName(const std::wstring& name)
{
    const std::wstring last = LastComponent(name);
    if (names::IsPlainFileName(last))
        return last;
    const size_t dot = last.rfind(L'.');
    if (dot != std::wstring::npos) {
        const std::wstring extension = last.substr(dot + 1);
        bool plain = !extension.empty() && extension.size() <= 8;
        for (wchar_t c : extension)
            plain = plain && ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'));
        if (plain)
            return L"attachment." + extension;
    }
    return L"attachment";
}

std::wstring AttachmentPath(int number, const std::wstring& fileName)
{
    return AttachmentFolder() + L"\\" + std::to_wstring(number) + LastComponent(fileName);
}

} // namespace attachfiles
