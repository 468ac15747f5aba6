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
// A path given as wide text, without the conversion std::filesystem makes (and throws from) where
// paths are narrow: there a lone surrogate becomes U+FFFD.
std::filesystem::path PathFromWide(std::wstring_view wide);
// A path as UTF-8 text, for a log line or a name shown: never throws (path::u8string throws on
// a lone surrogate, which a file name may hold); such a unit becomes U+FFFD.
std::string PathToUtf8(const std::filesystem::path& path);

} // namespace files
