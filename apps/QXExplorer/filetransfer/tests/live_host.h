/*
 * Starts a child process with its standard input and output on pipes and lets a test follow what
 * it prints. The constructor launches the child and then a reader thread, which splits the output
 * into lines, stamps each with its arrival time and wakes waiting callers. The lines, their times
 * and the end mark are shared between that thread and the callers under one mutex. A child that
 * runs until its input ends needs CloseInput before Wait, or Wait sits out the deadline and
 * terminates it.
 */
#pragma once
// FtFrontHost.exe in another process, for the end-to-end tests and the benchmark.

#include "testing/process_start.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fttest {

// A deadline only a fault reaches.
constexpr DWORD kHostDeadlineMs = 120000;

// FtFrontHost.exe in another process: its output read as it comes, its input held open until
// CloseInput (the server side ends when it closes). The destructor ends it on every path.
class LiveHost {
public:
    LiveHost(const std::wstring& program, const std::wstring& arguments, const std::wstring& environment = L"",
             DWORD deadlineMs = kHostDeadlineMs)
        : deadlineMs_(deadlineMs)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE outWrite = nullptr, inRead = nullptr;
        if (!CreatePipe(&outRead_, &outWrite, &inherit, 0) || !CreatePipe(&inRead, &inWrite_, &inherit, 0))
            return;
        // Both pipes were made inheritable, so the ends kept here are taken out of inheritance. A
        // child holding a copy of its own input's write end would not see that input end when
        // CloseInput runs.
        SetHandleInformation(outRead_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(inWrite_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = outWrite;
        startup.hStdError = outWrite;
        startup.hStdInput = inRead;
        const std::wstring command = L"FtFrontHost.exe " + arguments;
        // VLT_PROMPTS and the like for this host alone
        std::vector<std::pair<std::wstring, std::wstring>> saved;
        // One NAME=VALUE per line. The variables are set in this process because the child takes a
        // copy of its environment at creation; the earlier values go back right after the start.
        // The environment is process-wide, so other threads can see the change in between.
        std::wistringstream vars(environment);
        for (std::wstring var; std::getline(vars, var, L'\n');) {
            const size_t equals = var.find(L'=');
            wchar_t old[4096] = L"";
            GetEnvironmentVariableW(var.substr(0, equals).c_str(), old, 4096);
            saved.emplace_back(var.substr(0, equals), old);
            SetEnvironmentVariableW(var.substr(0, equals).c_str(), var.substr(equals + 1).c_str());
        }
        started_ = testing_support::StartProcess(program.c_str(), command, true, startup, process_);
        for (const auto& var : saved)
            SetEnvironmentVariableW(var.first.c_str(), var.second.empty() ? nullptr : var.second.c_str());
        // The child has its own copies by now. With this write end still open here, ReadFile would
        // not fail after the child exits, and joining the reader would hang.
        CloseHandle(outWrite);
        CloseHandle(inRead);
        if (started_)
            reader_ = std::thread([this] { Read(); });
    }
    ~LiveHost()
    {
        CloseInput();
        if (started_ && WaitForSingleObject(process_.hProcess, deadlineMs_) != WAIT_OBJECT_0)
            TerminateProcess(process_.hProcess, 99);
        // Joined only after the process has ended, which breaks the pipe and ends the read loop;
        // the read handle is closed after that because the reader uses it until then.
        if (reader_.joinable())
            reader_.join();
        if (started_) {
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        if (outRead_)
            CloseHandle(outRead_);
    }
    LiveHost(const LiveHost&) = delete;
    LiveHost& operator=(const LiveHost&) = delete;

    // Waits, up to a deadline only a fault reaches, for a line that begins with `prefix`.
    bool WaitForLine(const std::string& prefix)
    {
        std::unique_lock<std::mutex> held(lock_);
        // The end of the output also ends the wait, so the lines are searched once more to tell a
        // match from a child that finished without printing one.
        return changed_.wait_for(held, std::chrono::milliseconds(kHostDeadlineMs), [&] {
            return ended_ || std::any_of(lines_.begin(), lines_.end(),
                                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        }) && std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    void CloseInput()
    {
        if (inWrite_) {
            CloseHandle(inWrite_);
            inWrite_ = nullptr;
        }
    }
    // Its exit code once it ended (99 when it had to be ended).
    DWORD Wait()
    {
        DWORD code = DWORD(-1);
        if (!started_)
            return code;
        if (WaitForSingleObject(process_.hProcess, deadlineMs_) != WAIT_OBJECT_0)
            TerminateProcess(process_.hProcess, 99);
        // TerminateProcess only starts the termination; without this second wait the exit code
        // could still read as STILL_ACTIVE.
        WaitForSingleObject(process_.hProcess, deadlineMs_);
        GetExitCodeProcess(process_.hProcess, &code);
        // After the join every complete line is in Lines().
        if (reader_.joinable())
            reader_.join();
        return code;
    }
    // User and kernel seconds the process used; 0 before it ended.
    double CpuSeconds()
    {
        FILETIME created{}, exited{}, kernel{}, user{};
        if (!started_ || WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0 ||
            !GetProcessTimes(process_.hProcess, &created, &exited, &kernel, &user))
            return 0;
        const auto seconds = [](const FILETIME& t) {
            // FILETIME counts 100 ns units, so 15,000,000 gives 1.5 seconds.
            return double(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
        };
        return seconds(kernel) + seconds(user);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> held(lock_);
        return lines_;
    }
    // When each line came.
    std::vector<std::chrono::steady_clock::time_point> LineTimes()
    {
        std::lock_guard<std::mutex> held(lock_);
        return times_;
    }
    bool Has(const std::string& line)
    {
        // Compares the whole line, where WaitForLine takes a prefix.
        const auto all = Lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    std::string Text()
    {
        std::string all;
        for (const auto& l : Lines())
            all += l + "\n";
        return all;
    }

private:
    void Read()
    {
        char buffer[4096];
        DWORD got = 0;
        std::string partial;
        // A read can stop anywhere in a line: "serv" stays in partial until "ing\r\n" arrives,
        // then "serving" is stored.
        while (ReadFile(outRead_, buffer, sizeof buffer, &got, nullptr) && got) {
            partial.append(buffer, got);
            for (size_t end; (end = partial.find('\n')) != std::string::npos;) {
                std::string line = partial.substr(0, end);
                partial.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                std::lock_guard<std::mutex> held(lock_);
                // Both vectors grow under the same lock, so equal indexes belong to the same line.
                lines_.push_back(line);
                times_.push_back(std::chrono::steady_clock::now());
                changed_.notify_all();
            }
        }
        std::lock_guard<std::mutex> held(lock_);
        ended_ = true;
        changed_.notify_all();
    }

    DWORD deadlineMs_;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
    HANDLE outRead_ = nullptr, inWrite_ = nullptr;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    bool ended_ = false;
};

} // namespace fttest
