#include "export_file_name.h"

#include "file_io.h"
#include "file_names.h"

#include <cwchar>

namespace pimengine {

std::wstring ContactFileName(const ContactRecord& contact, const CivilTime& now)
{
    std::wstring name = names::PlainFileName(contact.fileAs);
    if (name.empty())
        name = names::PlainFileName(contact.firstName + contact.middleName + contact.lastName);
    if (name.empty()) {
        wchar_t stamp[64];
        std::swprintf(stamp, 64, L"%4d%2d%2d%2d%2d%2d", now.year, now.month, now.day, now.hour, now.minute,
                      now.second);
        name = names::PlainFileName(stamp);
    }
    return name + L".vcf";
}

std::wstring ExportPath(const std::wstring& folder, std::wstring& name, const std::wstring& guidName)
{
    // never onto a file that exists: it may be a received card the push would then delete
    const std::wstring free = names::FreeFileName(name, [&](const std::wstring& candidate) {
        const std::wstring path = folder + pimfile::kPathSeparator + candidate;
        return path.size() >= EXPORT_PATH_LIMIT || pimfile::FileExists(path);
    });
    name = free.empty() ? guidName : free;
    return folder + pimfile::kPathSeparator + name;
}

} // namespace pimengine
