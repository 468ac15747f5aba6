#pragma once
// What the command-line hosts of the automation objects (FxServerHost.exe, PushHost.exe) share:
// one line per event on standard output, the loopback listener of the OBEX stand-in and the wait
// for the end of standard input. Their event sinks' IDispatch and its connection come from
// testing/com_events.h.

#include <windows.h>
#include <ocidl.h>

#include <cstdint>
#include <string>

namespace host_tool {

// Writes one line to standard output and flushes it; safe from any thread.
void Print(const std::string& line);

// A BSTR as UTF-8 (a null BSTR is empty).
std::string Narrow(BSTR text);

// Writes "PROGRAM: TEXT" to standard error; returns the hosts' failure exit code (2).
int Fail(const char* program, const std::string& text);

// "yes" or "no" into answer; false for anything else.
bool ParseYesNo(const std::wstring& value, bool& answer);

// Creates the in-process object registered as progId; false with the step that failed and its
// result in failure ("... is not registered (0x800401F3)", "... cannot be created (...)").
bool CreateObject(const wchar_t* progId, REFIID iid, void** object, std::string& failure);

// With tcpPort >= 0, asks the OBEX stand-in loaded as library to serve its started server on
// 127.0.0.1:tcpPort as well (0 for any port) and prints "listening PORT"; false when it cannot.
// A negative tcpPort asks for nothing.
bool ListenOnTcp(const wchar_t* library, long tcpPort);

// Returns when standard input closes.
void WaitForInputEnd();

} // namespace host_tool
