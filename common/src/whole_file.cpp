#include "whole_file.h"

#include "text_convert.h"

#include <fstream>
#include <iterator>

namespace files {

bool ReadWholeFile(const std::filesystem::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    out = std::move(bytes);
    return true;
}

FileRead ReadFileIfPresent(const std::filesystem::path& path, std::string& out)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return FileRead::Missing;
    // a folder in its place opens on some systems and reads as nothing
    if (status.type() == std::filesystem::file_type::directory)
        return FileRead::Unreadable;
    return ReadWholeFile(path, out) ? FileRead::Read : FileRead::Unreadable;
}

std::filesystem::path PathFromUtf8(std::string_view utf8)
{
#ifdef _WIN32
    return std::filesystem::path(text::Utf8ToWide(utf8));
#else
    return std::filesystem::path(std::string(utf8));
#endif
}

std::filesystem::path PathFromWide(std::wstring_view wide)
{
#ifdef _WIN32
    return std::filesystem::path(std::wstring(wide));
#else
    return std::filesystem::path(text::WideToUtf8(wide));
#endif
}

std::string PathToUtf8(const std::filesystem::path& path)
{
#ifdef _WIN32
    return text::WideToUtf8(path.native());
#else
    return path.native();
#endif
}

} // namespace files
