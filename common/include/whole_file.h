#pragma once
// Reading a whole file at once.

#include <filesystem>
#include <string>
#include <string_view>

namespace files {

// The file's bytes; false when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& out);
// A path given as UTF-8 text (std::filesystem reads a narrow path in the ANSI code page on Windows).
std::filesystem::path PathFromUtf8(std::string_view utf8);

} // namespace files
