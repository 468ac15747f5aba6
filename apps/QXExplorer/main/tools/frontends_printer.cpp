// qxfrontends_printer.exe FOLDER: the main program's printer role (the printing front end over
// BppApi.dll, bound as the program binds it) on 127.0.0.1. Prints "listening JOB STATUS", then
// a line per message to the main window and "printed PATH" for each document handed to the
// shell's "print"; FOLDER is its temporary folder. Ends when its input ends. For the peer tests.

#include "front_end_libraries.h"
#include "hosttool/host_tool.h"
#include "registered_messages.h"
#include "roles/basic_printing_profile.h"
#include "roles/front_end_host.h"
#include "roles/owner_messages.h"
#include "text_convert.h"

#include <cstdlib>

namespace {

class ToolHost : public qxroles::FrontEndHost {
public:
    bool ChooseFile(qxroles::OwnerWindow, const qxroles::FileChoice&, std::wstring&) override { return false; }
    int ShowBox(qxroles::OwnerWindow, const std::wstring& text, const std::wstring&, unsigned) override
    {
        host_tool::Print("box " + text::WideToUtf8(text));
        return IDOK;
    }
    std::filesystem::path ProgramFolder() override
    {
        wchar_t exe[MAX_PATH] = {};
        const DWORD size = GetModuleFileNameW(nullptr, exe, MAX_PATH);
        return std::filesystem::path(std::wstring(exe, size < MAX_PATH ? size : 0)).parent_path();
    }
    std::filesystem::path TempFolder() override { return folder; }
    bool ShellPrint(qxroles::OwnerWindow, const std::filesystem::path& file) override
    {
        host_tool::Print("printed " + text::WideToUtf8(file.filename().wstring()));
        return true;
    }
    std::wstring PrintPasswordSetting() override { return L""; }
    qxroles::OwnerWindow RegisteredClientWindow() override { return 0; }
    std::filesystem::path folder;
};

// Messages to the main window, claimed and printed.
class ToolChannel : public qxroles::OwnerChannel {
public:
    intptr_t Send(qxroles::OwnerWindow, regmsg::Id message, uintptr_t, uintptr_t) override
    {
        host_tool::Print("sent " + text::WideToUtf8(regmsg::Name(message)));
        return 0;
    }
    bool Post(qxroles::OwnerWindow, regmsg::Id message, uintptr_t, uintptr_t lParam) override
    {
        qxroles::ClaimPostedAny(lParam);
        if (message != regmsg::Id::WM_BPP_PRT_SVR_UPDATE_PROGRESS_MSG)
            host_tool::Print("posted " + text::WideToUtf8(regmsg::Name(message)));
        return true;
    }
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        fwprintf(stderr, L"usage: qxfrontends_printer FOLDER\n");
        return 2;
    }
    // GoepPrint serves its servers on 127.0.0.1 as well (the CRT's copy, which it reads)
    _wputenv(L"VLT_GOEP_SERVER_TCP=0");
    ToolHost host;
    host.folder = argv[1];
    ToolChannel channel;
    qxroles::SetFrontEndHost(&host);
    qxroles::SetOwnerChannel(&channel);
    BindFrontEndLibraries();
    if (!qxroles::BoundPrintingLibrary())
        return host_tool::Fail("qxfrontends_printer", "BppApi.dll cannot be bound");
    {
        qxroles::CQXBasicPrintingProfile profile;
        profile.Initialize();
        HMODULE goep = GetModuleHandleW(L"GoepPrint.dll");
        auto port = goep ? reinterpret_cast<uint16_t (*)(GoepServerRecord*)>(
                               reinterpret_cast<void*>(GetProcAddress(goep, MAKEINTRESOURCEA(100))))
                         : nullptr;
        if (!port)
            return host_tool::Fail("qxfrontends_printer", "GoepPrint.dll has no loopback port");
        host_tool::Print("listening " + std::to_string(port(&profile.Printer().job.goep.server)) + " " +
                         std::to_string(port(&profile.Printer().status.goep.server)));
        host_tool::WaitForInputEnd();
    }
    qxroles::SetOwnerChannel(nullptr);
    qxroles::SetFrontEndHost(nullptr);
    return 0;
}
