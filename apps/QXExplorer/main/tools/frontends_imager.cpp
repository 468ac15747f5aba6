// qxfrontends_imager.exe ADDRESS FILE: the main program's imaging initiator (the imaging front
// end over BipApi.dll, bound as the program binds it) pushes FILE to ADDRESS ("00:1A:7D:DA:71:0B",
// reached through GoepImage's VLT_GOEP_PEERS, else over the stack of VLT_STACK_PIPE) and answers its messages as the main frame does:
// the picture once connected, the thumbnail when asked, the disconnect at the end. Prints a
// line per message and "result ..." at the end ("complete": sent, and the disconnect's
// completion heard). For the peer tests.

#include "front_end_libraries.h"
#include "front_end_tool.h"
#include "roles/basic_imaging_profile.h"
#include "roles/front_end_host.h"

namespace {

class ToolHost : public qxroles::FrontEndHost {
public:
    bool ChooseFile(qxroles::OwnerWindow, const qxroles::FileChoice&, std::wstring& path) override
    {
        path = file;
        return true;
    }
    int ShowBox(qxroles::OwnerWindow, const std::wstring& text, const std::wstring&, unsigned) override
    {
        host_tool::Print("box " + text::WideToUtf8(text));
        return IDOK;
    }
    std::filesystem::path ProgramFolder() override { return fronttool::ProgramFolder(); }
    std::filesystem::path TempFolder() override { return fronttool::ProgramFolder(); }
    bool ShellPrint(qxroles::OwnerWindow, const std::filesystem::path&) override { return false; }
    std::wstring PrintPasswordSetting() override { return L""; }
    qxroles::OwnerWindow RegisteredClientWindow() override { return 0; }
    std::wstring file;
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    _BD_ADDR address{};
    if (argc < 3 || !fronttool::ParseAddress(argv[1], address)) {
        fwprintf(stderr, L"usage: qxfrontends_imager ADDRESS FILE\n");
        return 2;
    }
    ToolHost host;
    host.file = argv[2];
    fronttool::QueueChannel channel([](regmsg::Id, qxroles::PostedPayload* payload) {
        if (auto* progress = dynamic_cast<qxroles::Posted<qxroles::ImagingProgress>*>(payload))
            host_tool::Print("progress " + std::to_string(progress->value.sent) + " " +
                             std::to_string(progress->value.size));
    });
    qxroles::SetFrontEndHost(&host);
    qxroles::SetOwnerChannel(&channel);
    BindFrontEndLibraries();
    auto& imaging = qxroles::CQXBasicImagingProfile::Profile();
    if (!imaging.RegisterInitiator())
        return host_tool::Fail("qxfrontends_imager", "BipApi.dll cannot be bound");
    imaging.SendImage(address, 1);
    std::string result = "timed out";
    regmsg::Id message;
    uintptr_t wParam = 0;
    bool sent = false;
    while (channel.Next(message, wParam)) {
        if (message == regmsg::Id::WM_BIP_INITIATOR_UPDATE)
            continue;
        host_tool::Print("message " + text::WideToUtf8(regmsg::Name(message)));
        if (message == regmsg::Id::WM_BIP_INITIATOR_CONNECTED) {
            imaging.SendImageRequest();
        } else if (message == regmsg::Id::WM_BIP_INITIATOR_SENDTHUMBNAIL) {
            imaging.SendThumbnailRequest();
        } else if (message == regmsg::Id::WM_BIP_INITIATOR_SENDFILE_COMPLETE) {
            sent = true;
            imaging.Disconnect();
        } else if (message == regmsg::Id::WM_BIP_INITIATOR_DISCONNECTED) {
            result = sent ? "complete" : "disconnected";
            break;
        } else if (message == regmsg::Id::WM_BIP_INITIATOR_ABORT || message == regmsg::Id::WM_BIP_INITIATOR_CONNECT_FAILED) {
            result = "failed " + std::to_string(wParam);
            break;
        }
    }
    imaging.AbortAndDeregisterInitiator();
    host_tool::Print("result " + result);
    qxroles::SetOwnerChannel(nullptr);
    qxroles::SetFrontEndHost(nullptr);
    return result == "complete" ? 0 : 1;
}
