#pragma once
// A fresh folder per test, as a Windows-style path (the library's form on every build),
// removed with everything in it at the end.

#include "testing/temp_folder.h"

#include <filesystem>
#include <string>

class ScratchFolder {
public:
    explicit ScratchFolder(const char* name) : temp_("pimengine-" + std::string(name)), native_(temp_.Path())
    {
        path_ = native_.wstring();
        for (wchar_t& c : path_)
            if (c == L'/')
                c = L'\\';
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder in the library's form, and a file in it.
    const std::wstring& Path() const { return path_; }
    std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
    std::filesystem::path Native(const std::string& name = "") const { return name.empty() ? native_ : native_ / name; }

private:
    testing_support::TempFolder temp_;
    std::filesystem::path native_;
    std::wstring path_;
};
