#pragma once
// A file's bytes for the tests of the Windows programs: written whole, read whole.

#include "whole_file.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace testing_support {

inline void WriteFile(const std::wstring& path, const std::string& bytes)
{
    FILE* f = _wfopen(path.c_str(), L"wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// The file's bytes, or "<missing>" when it cannot be read.
inline std::string ReadFile(const std::wstring& path)
{
    std::string out;
    return files::ReadWholeFile(std::filesystem::path(path), out) ? out : "<missing>";
}

} // namespace testing_support
