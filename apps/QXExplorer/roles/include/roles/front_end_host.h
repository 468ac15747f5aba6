#pragma once
// What the imaging and printing front ends ask of the program and the user: file choice and
// boxes through the prompt seam, the program and temporary folders, the shell's "print" verb and
// the printing password setting. The default host is the system's; tests install their own.

#include "roles/owner_messages.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace qxroles {

struct FileChoice {
    std::wstring title;
    std::wstring filter;       // "text|*.x|...||"
    std::wstring extension;    // default extension, without the dot
    std::wstring folder;       // initial folder, empty for the dialog's own
};

class FrontEndHost {
public:
    virtual ~FrontEndHost() = default;
    // An open-file dialog; false when the user cancels.
    virtual bool ChooseFile(OwnerWindow owner, const FileChoice& choice, std::wstring& path) = 0;
    virtual int ShowBox(OwnerWindow owner, const std::wstring& text, const std::wstring& caption, unsigned style) = 0;
    // Folders end with their separator.
    virtual std::filesystem::path ProgramFolder() = 0;
    virtual std::filesystem::path TempFolder() = 0;
    // The shell's "print" verb on a file, hidden; false when the shell refused.
    virtual bool ShellPrint(OwnerWindow owner, const std::filesystem::path& file) = 0;
    // The printing password setting as stored (HKLM "SOFTWARE\Veltora\QXE" `BppPassword`).
    virtual std::wstring PrintPasswordSetting() = 0;
    // The first registered client window, or 0.
    virtual OwnerWindow RegisteredClientWindow() = 0;
};

FrontEndHost& FrontHost();
// Null puts the system's host back.
void SetFrontEndHost(FrontEndHost* host);

// A string-table text, else `fallback`.
std::wstring FrontText(uint32_t id, const wchar_t* fallback);

struct StreamCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;
// fopen by a full path (wide on Windows).
Stream OpenStream(const std::filesystem::path& path, const char* mode);
// The stream's length, left at its start; -1 when it cannot be measured.
long long MeasureStream(std::FILE* file);

// Message box styles the front ends use.
enum : unsigned {
    kBoxOk = 0x0,
    kBoxError = 0x10,
    kBoxExclamation = 0x30,
    kBoxTopmost = 0x40000,
};

} // namespace qxroles
