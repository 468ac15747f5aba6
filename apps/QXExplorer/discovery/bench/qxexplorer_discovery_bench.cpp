// QXExplorer.exe discovering 1,000 simulated devices, as the shell view asks for it: a
// generated scenario on BtStackService.exe, the program as the run step starts it, and
// qx_window_client.exe's discover verb as the view (WM_NULL every 10 ms from a thread of its
// own; at status 3 the devices as they are then). Twice: names from extended inquiry, then a
// radio without it (a name request per device). Prints per run
// "qxexplorer discovery 1000 (MODE): listed L of 1000, named N of K, S s, longest GUI stall M ms".
// Runs under Wine from make bench.

#include "crowd_scenario.h"

#include "qx_startup.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const DWORD kDeadlineMs = 900000; // a discovery slower than this is a fault, not a figure

std::wstring BesideBench(const wchar_t* name)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return path.substr(0, path.rfind(L'\\') + 1) + name;
}

// A program of the bench's folder, its output to a file; ended on every path.
class Child {
public:
    Child(const wchar_t* program, const std::wstring& arguments, const std::filesystem::path& output)
    {
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        HANDLE out = CreateFileW(output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 CREATE_ALWAYS, 0, nullptr);
        std::wstring command = L"\"" + BesideBench(program) + L"\" " + arguments;
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = out;
        si.hStdError = out;
        if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_))
            CloseHandle(pi_.hThread);
        CloseHandle(out);
    }
    ~Child()
    {
        if (pi_.hProcess) {
            if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(pi_.hProcess, 1);
            CloseHandle(pi_.hProcess);
        }
    }
    DWORD Pid() const { return pi_.dwProcessId; }
    bool Ended(DWORD ms) const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0; }

private:
    PROCESS_INFORMATION pi_ = {};
};

struct MainSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK MatchMain(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<MainSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t title[64] = {};
    RECT r = {};
    // start-up gives the frame its size last
    if (pid != search->pid || !GetWindowTextW(window, title, 64) || wcscmp(title, L"Quaxon Manager") != 0 ||
        !GetWindowRect(window, &r) || r.right - r.left != 700 || r.bottom - r.top != 500)
        return TRUE;
    search->found = window;
    return FALSE;
}

DWORD ReadReady()
{
    DWORD value = 0, size = sizeof value;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMakerKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        RegQueryValueExW(key, L"qxe_ready", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
    }
    return value;
}

// The program's window once the stack is up; the deadline is reached only by a fault.
HWND WaitForProgram(DWORD pid)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100)) {
        MainSearch search{pid, nullptr};
        EnumWindows(&MatchMain, reinterpret_cast<LPARAM>(&search));
        if (search.found && ReadReady() == 1)
            return search.found;
    }
    return nullptr;
}

struct Result {
    size_t listed = 0, named = 0, namedInScenario = 0;
    double seconds = 0, stallMs = 0;
    std::string probeLine; // the probe's own summary (when the longest stall began)
};

// The probe's output against the scenario: a device is listed when the snapshot holds its
// address, named when it shows the scenario's name.
bool Judge(const std::string& output, const std::vector<qxbench::CrowdDevice>& devices, Result& out)
{
    double ms = 0;
    const size_t at = output.find("discovery ");
    if (at == std::string::npos ||
        std::sscanf(output.c_str() + at, "discovery %lf ms, longest stall %lf ms", &ms, &out.stallMs) != 2)
        return false;
    out.seconds = ms / 1000;
    out.probeLine = output.substr(at, output.find_first_of("\r\n", at) - at);
    std::map<std::string, std::string> shown; // address -> remote name
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("device ", 0) != 0 || line.size() < 25)
            continue;
        const size_t open = line.find(" \"", 7), close = line.find("\" \"", open + 2);
        if (open == std::string::npos || close == std::string::npos)
            continue;
        shown[line.substr(7, open - 7)] = line.substr(open + 2, close - open - 2);
    }
    for (const auto& device : devices) {
        const auto found = shown.find(device.address);
        out.listed += found != shown.end();
        if (device.name.empty())
            continue;
        ++out.namedInScenario;
        out.named += found != shown.end() && found->second == device.name;
    }
    return true;
}

bool Run(const testing_support::TempFolder& folder, const std::vector<qxbench::CrowdDevice>& devices,
         bool extended, Result& result)
{
    const char* mode = extended ? "extended" : "names";
    const std::filesystem::path world = folder / mode, profile = world / "profile";
    std::filesystem::create_directories(profile);
    std::ofstream(world / "bench.scenario", std::ios::binary) << qxbench::CrowdScenarioText(devices, extended);
    testing_support::StackServiceProcess service(std::wstring(L"qxdiscbench-") + (extended ? L"e" : L"n"),
                                                 L"--scenario \"" + (world / "bench.scenario").wstring() + L"\"");
    if (!service.Serving()) {
        std::printf("qxexplorer discovery (%s): BtStackService.exe did not serve its pipe\n", mode);
        return false;
    }
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    SetEnvironmentVariableW(L"VLT_DEVENV", L"stack-service");
    // an archive of its own, so that no device of an earlier run is listed
    SetEnvironmentVariableW(L"VLT_PROFILE", profile.wstring().c_str());
    Child(L"qx_run_helper.exe", L"offer", world / "offer.txt").Ended(60000);
    Child program(L"QXExplorer.exe", L"", world / "program.txt");
    const HWND main = WaitForProgram(program.Pid());
    if (!main) {
        std::printf("qxexplorer discovery (%s): the program did not bring the stack up\n", mode);
        return false;
    }
    const std::filesystem::path probeOutput = world / "probe.txt";
    {
        Child probe(L"qx_window_client.exe", L"--pid " + std::to_wstring(program.Pid()) + L" discover " +
                                                 std::to_wstring(kDeadlineMs / 1000),
                    probeOutput);
        probe.Ended(kDeadlineMs + 60000);
    }
    PostMessageW(main, WM_CLOSE, 0, 0);
    program.Ended(60000);
    std::string output;
    if (!files::ReadWholeFile(probeOutput, output) || !Judge(output, devices, result)) {
        std::printf("qxexplorer discovery (%s): the discovery did not end\n", mode);
        return false;
    }
    return true;
}

} // namespace

// An argument N discovers N devices in place of 1,000; a second, "extended" or "names", runs
// that mode alone.
int wmain(int argc, wchar_t** argv)
{
    const size_t count = argc > 1 && _wtoi(argv[1]) > 0 ? size_t(_wtoi(argv[1])) : 1000;
    const std::wstring only = argc > 2 ? argv[2] : L"";
    // the desktop's process starts with the first window of the session; started by a child's
    // first window, it would inherit the child's output and hold its file open past its end
    GetDesktopWindow();
    testing_support::TempFolder folder("qxdisc-bench");
    const auto devices = qxbench::CrowdDevices(count);
    int failed = 0;
    for (bool extended : {true, false}) {
        if (!only.empty() && only != (extended ? L"extended" : L"names"))
            continue;
        Result r;
        if (!Run(folder, devices, extended, r)) {
            failed = 1;
            continue;
        }
        std::printf("qxexplorer discovery %zu (%s): listed %zu of %zu, named %zu of %zu, %.1f s, longest GUI stall %.0f ms\n",
                    count, extended ? "extended" : "names", r.listed, count, r.named, r.namedInScenario, r.seconds,
                    r.stallMs);
        std::printf("  probe: %s\n", r.probeLine.c_str());
        std::fflush(stdout);
    }
    return failed;
}
