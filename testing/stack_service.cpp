#include "testing/stack_service.h"

#include "testing/process_start.h"

namespace testing_support {

namespace {

// Wine starts a process in well under a second; only a fault takes a minute.
const DWORD kServeDeadlineMs = 60000;

// The process id and the process's start: Wine gives a new process the id of one that ended,
// and a service left behind by a test that was ended from outside (a time-out) still serves
// that process's pipe. With the id alone, the later test would reach that service, its own
// service could not serve the name, and the stale one would route the test's channels to a
// program that is gone. Stable within the process, so a test may end and restart its service.
std::wstring ProcessPipeSuffix()
{
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const unsigned long long start = (static_cast<unsigned long long>(created.dwHighDateTime) << 32) |
                                     created.dwLowDateTime;
    return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(start);
}

} // namespace

std::wstring TestFolder()
{
    wchar_t exe[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe, length);
    return path.substr(0, path.rfind(L'\\') + 1);
}

std::filesystem::path CopyDefaultWorld(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::copy(std::filesystem::path(TestFolder()) / L"default-world", folder,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          error);
    const std::filesystem::path scenario = folder / L"default.scenario";
    return !error && std::filesystem::exists(scenario, error) ? scenario : std::filesystem::path();
}

StackServiceProcess::StackServiceProcess(const std::wstring& pipeTag, const std::wstring& arguments)
    : pipe_(L"\\\\.\\pipe\\VeltoraBtStack-" + pipeTag + L"-" + ProcessPipeSuffix())
{
    const std::wstring application = TestFolder() + L"BtStackService.exe";
    std::wstring command = L"BtStackService.exe --pipe " + pipe_;
    if (arguments.find(L"--scenario") == std::wstring::npos) {
        world_ = std::make_unique<TempFolder>("stack-world");
        const std::filesystem::path scenario = CopyDefaultWorld(world_->Path());
        if (scenario.empty())
            return;
        command += L" --scenario \"" + scenario.wstring() + L"\"";
    }
    if (!arguments.empty())
        command += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!StartProcess(application.c_str(), command, false, startup, process_))
        return;
    const DWORD started = GetTickCount();
    while (!serving_ && GetTickCount() - started < kServeDeadlineMs) {
        serving_ = WaitNamedPipeW(pipe_.c_str(), 0) != 0;
        if (!serving_ && WaitForSingleObject(process_.hProcess, 20) == WAIT_OBJECT_0)
            break; // it ended without serving
    }
}

bool StackServiceProcess::Kill()
{
    if (!process_.hProcess)
        return false;
    TerminateProcess(process_.hProcess, 9);
    return WaitForSingleObject(process_.hProcess, kServeDeadlineMs) == WAIT_OBJECT_0;
}

StackServiceProcess::~StackServiceProcess()
{
    if (!process_.hProcess)
        return;
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, kServeDeadlineMs);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
}

} // namespace testing_support
