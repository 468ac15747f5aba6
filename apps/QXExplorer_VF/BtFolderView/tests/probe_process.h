#pragma once
// Runs btfolder_probe.exe, copied under a name of the test's choice beside a copy of the
// folder's DLL, and gives back what it printed; a private key stands for its HKLM.

#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace btfolder_test {

// The folder of the test programs and the DLL.
std::filesystem::path BinFolder();

// A key under HKCU that the probe takes for HKEY_LOCAL_MACHINE, removed at the end.
class PrivateMachine {
public:
    PrivateMachine();
    ~PrivateMachine();
    const std::wstring& Path() const { return path_; }
    // Values of "SOFTWARE\Veltora\QXE" in it.
    void SetDword(const wchar_t* name, DWORD value);
    void SetString(const wchar_t* name, const std::wstring& value);
    std::wstring String(const wchar_t* name) const;
    std::wstring ProductKey() const { return path_ + L"\\SOFTWARE\\Veltora\\QXE"; }

private:
    std::wstring path_;
};

using Environment = std::vector<std::pair<std::wstring, std::wstring>>;

// Starts the probe and returns at once; Finish collects its output.
class Probe {
public:
    Probe(const std::filesystem::path& exe, const std::filesystem::path& dll, const std::wstring& arguments,
          const Environment& environment);
    ~Probe();
    // Everything it printed once it has ended (a deadline only a fault reaches).
    std::string Finish();
    // What it has printed so far.
    std::string Output() const;

private:
    PROCESS_INFORMATION process_{};
    std::filesystem::path outputPath_;
};

std::string RunProbe(const std::filesystem::path& exe, const std::filesystem::path& dll, const std::wstring& arguments,
                     const Environment& environment);

} // namespace btfolder_test
