#include "convert/mime/attachment_files.h"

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

std::wstring AttachmentPath(int number, const std::wstring& fileName)
{
    return AttachmentFolder() + L"\\" + std::to_wstring(number) + LastComponent(fileName);
}

} // namespace attachfiles
