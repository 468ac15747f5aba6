/*
 * Runs the probe as a child process and keeps a registry key of its own for a test to fill.
 * PrivateMachine makes a uniquely named key under HKCU, writes and reads values in its product
 * key, and deletes the whole tree when it goes. Probe sets the environment, starts the child with
 * its output going to a file and clears the environment again; Finish then waits for the end and
 * reads that file, while Output can read it earlier. RunProbe joins start and Finish in one call.
 */
#include "probe_process.h"

#include "testing/process_start.h"
#include "whole_file.h"

#include <gtest/gtest.h>

namespace btfolder_test {

std::filesystem::path BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

PrivateMachine::PrivateMachine()
{
    static unsigned counter = 0;
    // The counter keeps two objects apart even when the same process makes them within one clock
    // tick.
    path_ = L"Software\\VltTests\\btfolder_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(GetTickCount64()) + L"_" + std::to_wstring(counter++);
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, ProductKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegCloseKey(key);
}

PrivateMachine::~PrivateMachine() { RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }

void PrivateMachine::SetDword(const wchar_t* name, DWORD value)
{
    RegSetKeyValueW(HKEY_CURRENT_USER, ProductKey().c_str(), name, REG_DWORD, &value, sizeof value);
}

void PrivateMachine::SetString(const wchar_t* name, const std::wstring& value)
{
    // The byte count includes the terminating null: "abc" is stored as 8 bytes.
    RegSetKeyValueW(HKEY_CURRENT_USER, ProductKey().c_str(), name, REG_SZ, value.c_str(),
                    DWORD((value.size() + 1) * sizeof(wchar_t)));
}

std::wstring PrivateMachine::String(const wchar_t* name) const
{
    wchar_t value[300] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, ProductKey().c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes))
        return L"<none>";
    return value;
}

Probe::Probe(const std::filesystem::path& exe, const std::filesystem::path& dll, const std::wstring& arguments,
             const Environment& environment)
{
    for (const auto& [name, value] : environment)
        SetEnvironmentVariableW(name.c_str(), value.c_str());
    // a file rather than a pipe: the output is read once the probe has ended
    static unsigned counter = 0;
    outputPath_ = exe.parent_path() / (L"probe_output_" + std::to_wstring(counter++) + L".txt");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // The handle must be inheritable for the child to write through it, and the sharing flags let
    // Output open the file while the child still holds it.
    HANDLE write = CreateFileW(outputPath_.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // Both paths are quoted because they may hold spaces; the arguments go in as they are, so a
    // caller quotes its own.
    const std::wstring command = L"\"" + exe.wstring() + L"\" \"" + dll.wstring() + L"\" " + arguments;
    const bool started = testing_support::StartProcess(exe.wstring().c_str(), command, true, startup, process_,
                                                       exe.parent_path().wstring().c_str());
    EXPECT_TRUE(started) << GetLastError();
    CloseHandle(write);
    for (const auto& entry : environment)
        SetEnvironmentVariableW(entry.first.c_str(), nullptr);
}

Probe::~Probe()
{
    if (process_.hProcess) {
        // A wait of zero only asks whether the probe still runs; one left running by a failed test
        // is ended here.
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.hProcess, 9);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
}

std::string Probe::Finish()
{
    EXPECT_EQ(WaitForSingleObject(process_.hProcess, 60000), WAIT_OBJECT_0);
    std::string out;
    files::ReadWholeFile(outputPath_, out);
    // Preset to a failing code, so that an exit code that cannot be read does not pass for 0.
    DWORD code = 99;
    GetExitCodeProcess(process_.hProcess, &code);
    EXPECT_EQ(code, 0u) << out;
    // the console output of a program under Wine ends its lines with CR LF
    std::string plain;
    for (char c : out)
        if (c != '\r')
            plain += c;
    return plain;
}

std::string Probe::Output() const
{
    // Unlike Finish, this neither waits nor strips the CRs.
    std::string out;
    files::ReadWholeFile(outputPath_, out);
    return out;
}

std::string RunProbe(const std::filesystem::path& exe, const std::filesystem::path& dll, const std::wstring& arguments,
                     const Environment& environment)
{
    Probe probe(exe, dll, arguments, environment);
    return probe.Finish();
}

} // namespace btfolder_test
