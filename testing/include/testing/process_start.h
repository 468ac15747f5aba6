#pragma once
// Starting a child process from a test. Under load Wine has now and then refused to start a
// program (CreateProcessW returned FALSE) that starts every other time; every test starts its
// children here, so a refusal names its error and a passing hiccup is tried again.

#include <windows.h>

#include <string>

namespace testing_support {

// CreateProcessW(application, command, no security attributes, inheritHandles, no flags, this
// process's environment, folder (nullptr: this process's), startup, process). Each refusal
// writes one line to stderr with the command and the error. A refusal that says the program
// is missing or is not a program (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_BAD_EXE_FORMAT, ERROR_INVALID_NAME, ERROR_DIRECTORY) is final; any other is tried up
// to three times more, 200 ms apart. Returns whether the program started; when it did not,
// GetLastError() is the last refusal's error.
bool StartProcess(const wchar_t* application, const std::wstring& command, bool inheritHandles,
                  STARTUPINFOW& startup, PROCESS_INFORMATION& process, const wchar_t* folder = nullptr);

// How many times the last StartProcess of this thread asked CreateProcessW.
int LastStartTries();

} // namespace testing_support
