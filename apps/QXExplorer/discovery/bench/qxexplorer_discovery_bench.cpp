// QXExplorer.exe discovering 1,000 simulated devices, as the shell view asks for it: a
// generated scenario on BtStackService.exe, the program as the run step starts it, and
// qx_window_client.exe's discover verb as the view (WM_NULL every 10 ms from a thread of its
// own; at status 3 the devices as they are then). Twice: names from extended inquiry, then a
// radio without it (a name request per device). Prints per run
// "qxexplorer discovery 1000 (MODE): listed L of 1000, named N of K, S s, longest GUI stall M ms".
// Runs under Wine from make bench.

#include "crowd_scenario.h"
#include "qx_program.h"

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

// The program's window once the stack is up; the deadline is reached only by a fault.
HWND WaitForProgram(DWORD pid)
{
    const HWND main = WaitForMainWindowOf(pid);
    for (DWORD start = GetTickCount(); main && GetTickCount() - start < 60000; Sleep(100))
        if (ReadReady() == 1)
            return main;
    return nullptr;
}

// Start-up goes on after the stack is up (the profile servers, each a handful of stack calls on
// the GUI thread): the discovery starts once the window has answered WM_NULL within 20 ms for a
// second, so that the stalls measured are the discovery's. The deadline is reached only by a fault.
bool WaitForQuiet(HWND main)
{
    const DWORD begun = GetTickCount();
    for (int quick = 0; quick < 100; Sleep(10)) {
        if (GetTickCount() - begun > 60000)
            return false;
        const DWORD start = GetTickCount();
        DWORD_PTR reply = 0;
        if (!SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &reply))
            return false;
        quick = GetTickCount() - start < 20 ? quick + 1 : 0;
    }
    return true;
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
    Child(L"qx_run_helper.exe\" offer", world / "offer.txt").Ended(60000);
    if (!NoInstanceRuns()) {
        std::printf("qxexplorer discovery (%s): an earlier QXExplorer.exe did not end\n", mode);
        return false;
    }
    Child program(L"QXExplorer.exe\"", world / "program.txt");
    const HWND main = WaitForProgram(program.Pid());
    if (!main) {
        std::printf("qxexplorer discovery (%s): the program did not bring the stack up\n", mode);
        return false;
    }
    if (!WaitForQuiet(main)) {
        std::printf("qxexplorer discovery (%s): the program's start-up did not end\n", mode);
        return false;
    }
    const std::filesystem::path probeOutput = world / "probe.txt";
    {
        Child probe(L"qx_window_client.exe\" --pid " + std::to_wstring(program.Pid()) + L" discover " +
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
