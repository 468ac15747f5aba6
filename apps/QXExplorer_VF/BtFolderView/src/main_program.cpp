#include "main_program.h"

#include "folder_startup.h"
#include "seams/clock.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <mutex>
#include <utility>

namespace btfolder {

namespace {

constexpr uint32_t kShellMutexWaitMs = 10000;
constexpr uint32_t kPollMs = 100;

std::mutex launcherLock;
ProgramLauncher launcher;

bool ShellLaunch(const std::wstring& path, const std::wstring& directory)
{
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", path.c_str(), L"",
                                           directory.empty() ? nullptr : directory.c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

bool ShellMutexExists()
{
    HANDLE mutex = OpenMutexW(READ_CONTROL, FALSE, L"QXE_SHELL");
    if (!mutex)
        return false;
    CloseHandle(mutex);
    return true;
}

std::wstring ReadProgramPath()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\veltora", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    // any process may create the mutex: its wait is bounded
    const uint64_t deadline = seams::NowMs() + kShellMutexWaitMs;
    while (ShellMutexExists() && seams::NowMs() < deadline)
        seams::SleepMs(kPollMs);
    wchar_t path[261] = {};
    DWORD size = sizeof path - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, L"qxe_path", nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return path;
}

// The process-watch thread: ends when the watched process ends or when it is asked to stop.
std::mutex watchLock;
HANDLE watchStop = nullptr;

DWORD WINAPI WatchProcess(void* parameter)
{
    HANDLE stop = parameter;
    // no program of the suite is named so: the thread normally ends at once
    if (const DWORD id = ProcessWhoseNameHolds(L"lumewayapp.exe")) {
        if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id)) {
            HANDLE handles[2] = {process, stop};
            WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            CloseHandle(process);
        }
    }
    CloseHandle(stop);
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&WatchProcess), &self);
    FreeLibraryAndExitThread(self, 0);
}

HANDLE StartProcessWatch()
{
    // the thread keeps the module loaded until it has ended
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&WatchProcess), &self))
        return nullptr;
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ownStop = nullptr;
    if (stop)
        DuplicateHandle(GetCurrentProcess(), stop, GetCurrentProcess(), &ownStop, 0, FALSE, DUPLICATE_SAME_ACCESS);
    HANDLE thread = ownStop ? CreateThread(nullptr, 0, WatchProcess, ownStop, 0, nullptr) : nullptr;
    if (!thread) {
        if (ownStop)
            CloseHandle(ownStop);
        if (stop)
            CloseHandle(stop);
        FreeLibrary(self);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(watchLock);
    if (watchStop) {
        SetEvent(watchStop);
        CloseHandle(watchStop);
    }
    watchStop = stop;
    return thread;
}

} // namespace

void SetProgramLauncher(ProgramLauncher replacement)
{
    std::lock_guard<std::mutex> guard(launcherLock);
    launcher = std::move(replacement);
}

HANDLE StartMainProgram()
{
    if (LookUpMainWindowByTitle())
        return nullptr;
    const std::wstring path = ReadProgramPath();
    if (path.empty())
        return nullptr;
    const size_t slash = path.rfind(L'\\');
    const std::wstring directory = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    ProgramLauncher launch;
    {
        std::lock_guard<std::mutex> guard(launcherLock);
        launch = launcher;
    }
    if (launch)
        launch(path, directory);
    else
        ShellLaunch(path, directory);
    HANDLE thread = StartProcessWatch();
    // nothing of the suite creates the mutex: the program's window ends the wait too
    for (int i = 0; i < 10; ++i) {
        seams::SleepMs(1000);
        if (ShellMutexExists() || LookUpMainWindowByTitle())
            break;
    }
    seams::SleepMs(2000);
    return thread;
}

void StopProcessWatch()
{
    std::lock_guard<std::mutex> guard(watchLock);
    if (watchStop) {
        SetEvent(watchStop);
        CloseHandle(watchStop);
        watchStop = nullptr;
    }
}

SendOutcome SendMainWindowMessage(HWND mainWindow, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* answer)
{
    if (!mainWindow)
        return SendOutcome::NotSent;
    DWORD_PTR ignored = 0;
    if (!answer)
        answer = &ignored;
    *answer = 0;
    // not SMTO_ABORTIFHUNG: the program's thread may sit in one call for more than the 5 s that
    // make a window "hung" (a COM server that cannot start costs 10 s under Wine) and answers
    // afterwards; a send aborted then would lose the view's registration for good
    SetLastError(ERROR_SUCCESS);
    if (SendMessageTimeoutW(mainWindow, message, wParam, lParam, SMTO_NORMAL, kMainWindowSendBoundMs, answer))
        return SendOutcome::Taken;
    // past the bound, a message the window has begun runs on to its end: only its answer is lost
    const DWORD error = GetLastError();
    return error == ERROR_TIMEOUT || error == WAIT_TIMEOUT ? SendOutcome::Unanswered : SendOutcome::NotSent;
}

SendOutcome SendToMainWindow(HWND mainWindow, HWND view, uint32_t code, const void* data, size_t size)
{
    if (!mainWindow || size > MAXDWORD)
        return SendOutcome::NotSent;
    COPYDATASTRUCT copy{code, DWORD(size), const_cast<void*>(data)};
    DWORD_PTR answer = 0;
    const SendOutcome outcome = SendMainWindowMessage(mainWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(view),
                                                      reinterpret_cast<LPARAM>(&copy), &answer);
    // WM_COPYDATA's answer is whether the record was taken: FALSE is the main window's refusal
    return outcome == SendOutcome::Taken && !answer ? SendOutcome::Refused : outcome;
}

} // namespace btfolder
