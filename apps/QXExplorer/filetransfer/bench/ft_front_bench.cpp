// The file-transfer front end moving a file of kDefaultMiB MiB (about a minute at the simulated
// link's rate), or of the MiB given as the argument (1024 for 1 GiB): FtFrontHost.exe gets it
// from the phone's obex-folder service of BtStackService.exe (a scenario in a temporary folder
// on the build's disk), then puts it back under another name, through the real FtpObject.
// Prints "ftp front end N MiB: get X MiB/s, put Y MiB/s, progress every Z ms at most, Q CPU-s
// per MiB": the rates are the simulated radio's, the CPU seconds per MiB moved are those of
// FtFrontHost.exe (the front end and FtpObject in its process; the stack stand-in not counted).
// Runs under Wine from make bench.

#include "live_host.h"

#include "testing/stack_service.h"
#include "testing/temp_folder.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kDefaultMiB = 16;
uint64_t g_size = kDefaultMiB << 20;
// a run slower than 1 MiB/s is a fault, not a figure
DWORD DeadlineMs() { return DWORD(std::max<uint64_t>(120000, g_size / 1024)); }

std::wstring BesideBench(const wchar_t* name)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return path.substr(0, path.rfind(L'\\') + 1) + name;
}

bool MakeFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(g_size);
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return sized;
}

uint64_t SizeOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

struct Leg {
    double mibPerSecond = 0;
    double longestGapMs = 0; // between the command's start, each progress line and its end
    double cpuSeconds = 0;   // the host's user and kernel time, start-up included
};

// One command of FtFrontHost, timed from its "command ... started" line to its end.
bool Run(const std::wstring& arguments, const char* verb, Leg& out)
{
    fttest::LiveHost host(BesideBench(L"FtFrontHost.exe"), arguments, L"", DeadlineMs());
    const DWORD code = host.Wait();
    out.cpuSeconds = host.CpuSeconds();
    const auto lines = host.Lines();
    const auto times = host.LineTimes();
    size_t start = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(std::string("command ") + verb, 0) == 0) {
            start = i;
            break;
        }
    if (code != 0 || start == lines.size()) {
        std::printf("ftp front end: %s failed (exit %lu)\n", verb, static_cast<unsigned long>(code));
        for (const auto& line : lines)
            std::printf("  %s\n", line.c_str());
        return false;
    }
    Clock::time_point last = times[start];
    for (size_t i = start + 1; i < lines.size(); ++i) {
        out.longestGapMs = std::max(out.longestGapMs, std::chrono::duration<double, std::milli>(times[i] - last).count());
        last = times[i];
    }
    const double seconds = std::chrono::duration<double>(last - times[start]).count();
    out.mibPerSecond = seconds > 0 ? double(g_size) / (1 << 20) / seconds : 0;
    return true;
}

} // namespace

// An argument N moves N MiB in place of kDefaultMiB.
int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && _wtoi(argv[1]) > 0)
        g_size = uint64_t(_wtoi(argv[1])) << 20;
    const std::string label = std::to_string(g_size >> 20) + " MiB";
    // the desktop's process starts with the first window of the session; started by the host's
    // first window, it would inherit the host's output and hold the pipe open past its end
    GetDesktopWindow();
    testing_support::TempFolder folder("ftfront-bench");
    const std::filesystem::path world = folder / "world", local = folder / "local";
    std::filesystem::create_directories(world / "phone");
    std::filesystem::create_directories(local);
    std::ofstream(world / "bench.scenario", std::ios::binary)
        << "[radio]\naddress = 00:1B:DC:0F:10:01\nname = Bench PC\n\n"
           "[device]\naddress = 00:1A:7D:DA:71:01\nname = Phone\nclass = 0x5A020C\nservices = 0x1106\n"
           "service = 0x1106 obex-folder phone\n";
    if (!MakeFile((world / "phone" / "big.bin").wstring())) {
        std::printf("ftp front end: no room for the file\n");
        return 1;
    }
    HMODULE ftp = LoadLibraryW(BesideBench(L"FtpObject.dll").c_str());
    auto reg = ftp ? reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(ftp, "DllRegisterServer")))
                   : nullptr;
    if (!reg || FAILED(reg())) {
        std::printf("ftp front end: FtpObject.dll could not be registered\n");
        return 1;
    }
    testing_support::StackServiceProcess service(L"ftbench", L"--scenario \"" + (world / "bench.scenario").wstring() + L"\"");
    if (!service.Serving()) {
        std::printf("ftp front end: BtStackService.exe did not serve its pipe\n");
        return 1;
    }
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());

    const std::wstring fetched = (local / "big.bin").wstring(), sent = (local / "back.bin").wstring();
    Leg get, put;
    bool done = Run(L"00:1A:7D:DA:71:01 --folder \"" + local.wstring() + L"\" get big.bin", "get", get) &&
                SizeOf(fetched) == g_size;
    done = done && MoveFileW(fetched.c_str(), sent.c_str()) &&
           Run(L"00:1A:7D:DA:71:01 --folder \"" + local.wstring() + L"\" put \"" + sent + L"\"", "put", put) &&
           SizeOf((world / "phone" / "back.bin").wstring()) == g_size;
    if (!done) {
        std::printf("ftp front end: the file did not arrive whole\n");
        return 1;
    }
    const double movedMiB = 2.0 * double(g_size) / (1 << 20);
    std::printf("ftp front end %s: get %.1f MiB/s, put %.1f MiB/s, progress every %.0f ms at most, %.3f CPU-s per MiB\n",
                label.c_str(), get.mibPerSecond, put.mibPerSecond, std::max(get.longestGapMs, put.longestGapMs),
                (get.cpuSeconds + put.cpuSeconds) / movedMiB);
    return 0;
}
