// qxfrontends_printer.exe FOLDER: the main program's printer role (the printing front end over
// BppApi.dll, bound as the program binds it) on 127.0.0.1. Prints "listening JOB STATUS", then
// a line per message to the main window and "printed PATH" for each document handed to the
// shell's "print"; FOLDER is its temporary folder. Ends when its input ends.
// qxfrontends_printer.exe send ADDRESS FILE: its sender prints FILE on ADDRESS (GoepPrint's
// VLT_GOEP_PEERS, else the stack of VLT_STACK_PIPE), answering its messages as the main frame
// does: the push once connected, the disconnect once complete. Prints a line per message and
// "result ..." at the end. For the peer tests.

#include "front_end_libraries.h"
#include "front_end_tool.h"
#include "roles/basic_printing_profile.h"
#include "roles/front_end_host.h"

#include <cstdlib>

namespace {

class ToolHost : public qxroles::FrontEndHost {
public:
    bool ChooseFile(qxroles::OwnerWindow, const qxroles::FileChoice&, std::wstring& path) override
    {
        path = file;
        return !file.empty();
    }
    int ShowBox(qxroles::OwnerWindow, const std::wstring& text, const std::wstring&, unsigned) override
    {
        host_tool::Print("box " + text::WideToUtf8(text));
        return IDOK;
    }
    std::filesystem::path ProgramFolder() override { return fronttool::ProgramFolder(); }
    std::filesystem::path TempFolder() override { return folder; }
    bool ShellPrint(qxroles::OwnerWindow, const std::filesystem::path& file) override
    {
        host_tool::Print("printed " + text::WideToUtf8(file.filename().wstring()));
        return true;
    }
    std::wstring PrintPasswordSetting() override { return L""; }
    qxroles::OwnerWindow RegisteredClientWindow() override { return 0; }
    std::filesystem::path folder;
    std::wstring file;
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

// The sender's push, driven as the frame's printing states drive it.
int Send(const _BD_ADDR& address, const wchar_t* file)
{
    ToolHost host;
    host.folder = fronttool::ProgramFolder();
    host.file = file;
    fronttool::QueueChannel channel;
    qxroles::SetFrontEndHost(&host);
    qxroles::SetOwnerChannel(&channel);
    BindFrontEndLibraries();
    std::string result = "timed out";
    if (!qxroles::BoundPrintingLibrary()) {
        result = "no library";
    } else {
        qxroles::CQXBasicPrintingProfile profile;
        profile.Initialize();
        if (profile.PrintFile(1, address) != 1)
            result = "not connecting";
        regmsg::Id message;
        uintptr_t wParam = 0;
        bool completed = false;
        while (result == "timed out" && channel.Next(message, wParam)) {
            if (message == regmsg::Id::WM_BPP_PRT_UPDATE_PROGRESS_MSG)
                continue;
            host_tool::Print("message " + text::WideToUtf8(regmsg::Name(message)));
            if (message == regmsg::Id::WM_BPP_SND_CONNECTED) {
                if (!profile.OpenChosenDocument() || profile.SimplePush() != 1)
                    result = "push refused";
            } else if (message == regmsg::Id::WM_BPP_SND_COMPLETE) {
                completed = true;
                profile.Disconnect();
            } else if (message == regmsg::Id::WM_BPP_SND_DISCONNECTED) {
                result = completed ? "complete" : "disconnected";
            } else if (message == regmsg::Id::WM_BPP_SND_ABORT) {
                result = "aborted";
            }
        }
    }
    host_tool::Print("result " + result);
    qxroles::SetOwnerChannel(nullptr);
    qxroles::SetFrontEndHost(nullptr);
    return result == "complete" ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 4 && std::wstring(argv[1]) == L"send") {
        _BD_ADDR address{};
        if (!fronttool::ParseAddress(argv[2], address)) {
            fwprintf(stderr, L"usage: qxfrontends_printer send ADDRESS FILE\n");
            return 2;
        }
        return Send(address, argv[3]);
    }
    if (argc < 2) {
        fwprintf(stderr, L"usage: qxfrontends_printer FOLDER | send ADDRESS FILE\n");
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
