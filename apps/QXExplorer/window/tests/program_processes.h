#pragma once
// The processes of the main program's process tests: programs of the test's folder with their
// output in a file, the main window of a given process, and qx_window_client.exe aimed at it.
// Each is ended on every path.
#include "qx_program.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <string>

namespace qxprocess {

// The client talks to the test's own program, not to a window of another test with its title.
inline DWORD g_programPid = 0;

inline std::wstring Client(const std::wstring& arguments)
{
    return L"qx_window_client.exe\" --pid " + std::to_wstring(g_programPid) + L" " + arguments;
}

// Runs one client command to its end and gives its output.
inline std::string RunClient(const testing_support::TempFolder& folder, const std::wstring& arguments)
{
    static int n = 0;
    Child child(Client(arguments), folder / ("run" + std::to_string(n++) + ".txt"));
    std::string shown;
    for (wchar_t c : arguments)
        shown += c < 0x80 ? char(c) : '?';
    EXPECT_TRUE(child.Ended()) << shown;
    return child.Output();
}

} // namespace qxprocess
