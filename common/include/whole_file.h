#pragma once
// Reading a whole file at once.

#include <filesystem>
#include <string>
#include <string_view>

namespace files {

// The file's bytes; false when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& out);
// A file that may not exist yet: Missing only when it is plainly not there; a file that is
// there but cannot be opened or read (or whose presence cannot be told) is Unreadable, so that
// a caller never takes it for an empty one and saves over it.
enum class FileRead { Read, Missing, Unreadable };
FileRead ReadFileIfPresent(const std::filesystem::path& path, std::string& out);
// A path given as UTF-8 text (std::filesystem reads a narrow path in the ANSI code page on Windows).
std::filesystem::path PathFromUtf8(std::string_view utf8);

} // namespace files
