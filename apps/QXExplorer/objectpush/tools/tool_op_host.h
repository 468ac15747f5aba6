#pragma once
// The front end's host in the object-push tools: no document, no devices and no main window;
// each question is refused and each chooser cancelled unless a tool answers otherwise. A tool
// says how a message box is shown.

#include "objectpush/op_host.h"

#include <windows.h>

#include <string>

class ToolOpHost : public OpHost {
public:
    OpSettings Settings() override { return settings; }
    bool HasDocument() override { return false; }
    CDevice* FindDevice(const uint8_t*) override { return nullptr; }
    HWND ClientWindow() override { return nullptr; }
    void BringToForeground(HWND) override {}
    bool PushAllowedWithoutAsking(CDevice*) override { return false; }
    bool ImportsWithoutAsking(CDevice*) override { return false; }
    INT_PTR AskPushPermission(CDevice*, const std::wstring&, HWND) override { return IDCANCEL; }
    INT_PTR AskImportVCard(CDevice*, const std::wstring&, HWND) override { return IDCANCEL; }
    INT_PTR AskAccess(HWND, const std::wstring&, const std::wstring&) override { return IDCANCEL; }
    INT_PTR SelectContact(HWND, std::wstring&) override { return IDCANCEL; }
    bool ChooseFile(HWND, const std::wstring&, const std::wstring&, const std::wstring&, std::wstring&) override
    {
        return false;
    }
    // the folder of the running program
    std::wstring ProgramFolder() override
    {
        wchar_t exe[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring path = exe;
        return path.substr(0, path.rfind(L'\\') + 1);
    }

    void DisconnectDevice(const uint8_t*) override {}

    OpSettings settings;
};
