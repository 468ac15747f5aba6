/*
 * Calls CreateProcessW in a loop and sorts each refusal into final or passing. The error goes from
 * the failed call into a local, through the report on stderr, and back into the thread's last
 * error once the loop gives up. The count of tries is kept per thread, so it has to be asked for
 * on the thread that made the start.
 */
#include "testing/process_start.h"

#include "text_convert.h"

#include <cstdio>
#include <vector>

namespace testing_support {

namespace {

// The first try and three more; a start refused every time sleeps 3 x 200 = 600 ms in all.
const int kStartTries = 4;
// a refused start is the platform's hiccup, not a wait for the product: a short fixed pause
const DWORD kStartPauseMs = 200;

thread_local int lastStartTries = 0;

// The listed errors follow from the program, command or folder given, so the same call would be
// refused again. An error not listed counts as passing.
bool IsFinalRefusal(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
        return true;
    default:
        return false;
    }
}

// Empty when the system has no text for the error; the report then shows only the number.
std::string ErrorText(DWORD error)
{
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call write a pointer here, hence the cast of its
    // address and the LocalFree.
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring wide = length && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer)
        LocalFree(buffer);
    // System texts commonly end in a line break, which would split the report's line.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' '))
        wide.pop_back();
    return text::WideToUtf8(wide);
}

void ReportRefusal(const wchar_t* application, const std::wstring& command, DWORD error, int attempt, bool final)
{
    std::fprintf(stderr, "StartProcess: CreateProcessW(%s, %s) refused: error %lu (%s), try %d of %d%s\n",
                 application ? text::WideToUtf8(application).c_str() : "null", text::WideToUtf8(command).c_str(),
                 static_cast<unsigned long>(error), ErrorText(error).c_str(), attempt, kStartTries,
                 final ? ", no more tries" : ", trying again");
    std::fflush(stderr);
}

} // namespace

bool StartProcess(const wchar_t* application, const std::wstring& command, bool inheritHandles,
                  STARTUPINFOW& startup, PROCESS_INFORMATION& process, const wchar_t* folder)
{
    lastStartTries = 0;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 1; attempt <= kStartTries; ++attempt) {
        if (attempt > 1)
            Sleep(kStartPauseMs);
        // CreateProcessW may write into the command line: a fresh copy for every try
        std::vector<wchar_t> line(command.begin(), command.end());
        line.push_back(L'\0');
        // Noted before the call, so a success counts too: a program that starts on the second try
        // leaves 2.
        lastStartTries = attempt;
        if (CreateProcessW(application, line.data(), nullptr, nullptr, inheritHandles ? TRUE : FALSE, 0, nullptr,
                           folder, &startup, &process))
            return true;
        // Read at once, because the report's own calls may change the last error.
        error = GetLastError();
        const bool final = IsFinalRefusal(error) || attempt == kStartTries;
        ReportRefusal(application, command, error, attempt, final);
        if (final)
            break;
    }
    // Puts back the refusal's error after the printing and freeing done since.
    SetLastError(error);
    return false;
}

int LastStartTries()
{
    return lastStartTries;
}

} // namespace testing_support
