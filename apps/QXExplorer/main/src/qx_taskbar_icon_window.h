#pragma once
// The main window's property that names its notification-area icon's window, where another
// process (the run helper) delivers the shell's callback message.

constexpr const wchar_t* kTrayIconProperty = L"QXTrayIconWindow";
