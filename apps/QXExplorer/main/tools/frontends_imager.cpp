// qxfrontends_imager.exe ADDRESS FILE: the main program's imaging initiator (the imaging front
// end over BipApi.dll, bound as the program binds it) pushes FILE to ADDRESS ("00:1A:7D:DA:71:0B",
// reached through GoepImage's VLT_GOEP_PEERS) and answers its messages as the main frame does:
// the picture once connected, the thumbnail when asked, the disconnect at the end. Prints a
// line per message and "result ..." at the end. For the peer tests.

#include "front_end_libraries.h"
#include "hosttool/host_tool.h"
#include "registered_messages.h"
#include "roles/basic_imaging_profile.h"
#include "roles/front_end_host.h"
#include "roles/owner_messages.h"
#include "text_convert.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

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
    std::filesystem::path ProgramFolder() override
    {
        wchar_t exe[MAX_PATH] = {};
        const DWORD size = GetModuleFileNameW(nullptr, exe, MAX_PATH);
        return std::filesystem::path(std::wstring(exe, size < MAX_PATH ? size : 0)).parent_path();
    }
    std::filesystem::path TempFolder() override { return ProgramFolder(); }
    bool ShellPrint(qxroles::OwnerWindow, const std::filesystem::path&) override { return false; }
    std::wstring PrintPasswordSetting() override { return L""; }
    qxroles::OwnerWindow RegisteredClientWindow() override { return 0; }
    std::wstring file;
};

// The messages, handed to the main thread as the frame's window would take them.
class ToolChannel : public qxroles::OwnerChannel {
public:
    intptr_t Send(qxroles::OwnerWindow, regmsg::Id, uintptr_t, uintptr_t) override { return 0; }
    bool Post(qxroles::OwnerWindow, regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override
    {
        auto payload = qxroles::ClaimPostedAny(lParam);
        if (auto* progress = dynamic_cast<qxroles::Posted<qxroles::ImagingProgress>*>(payload.get()))
            host_tool::Print("progress " + std::to_string(progress->value.sent) + " " +
                             std::to_string(progress->value.size));
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back({message, wParam});
        changed.notify_all();
        return true;
    }
    bool Next(regmsg::Id& message, uintptr_t& wParam)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_for(guard, std::chrono::minutes(2), [&] { return !queue.empty(); }))
            return false;
        message = queue.front().first;
        wParam = queue.front().second;
        queue.pop_front();
        return true;
    }
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<regmsg::Id, uintptr_t>> queue;
};

bool ParseAddress(const wchar_t* text, _BD_ADDR& address)
{
    unsigned bytes[6];
    if (swscanf(text, L"%2x:%2x:%2x:%2x:%2x:%2x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        address.addr[i] = uint8_t(bytes[5 - i]);
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    _BD_ADDR address{};
    if (argc < 3 || !ParseAddress(argv[1], address)) {
        fwprintf(stderr, L"usage: qxfrontends_imager ADDRESS FILE\n");
        return 2;
    }
    ToolHost host;
    host.file = argv[2];
    ToolChannel channel;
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
    while (channel.Next(message, wParam)) {
        if (message == regmsg::Id::WM_BIP_INITIATOR_UPDATE)
            continue;
        host_tool::Print("message " + text::WideToUtf8(regmsg::Name(message)));
        if (message == regmsg::Id::WM_BIP_INITIATOR_CONNECTED) {
            imaging.SendImageRequest();
        } else if (message == regmsg::Id::WM_BIP_INITIATOR_SENDTHUMBNAIL) {
            imaging.SendThumbnailRequest();
        } else if (message == regmsg::Id::WM_BIP_INITIATOR_SENDFILE_COMPLETE) {
            result = "complete";
            // the disconnect's completion comes with the transport's end, which some
            // responders leave to the initiator
            imaging.Disconnect();
            break;
        } else if (message == regmsg::Id::WM_BIP_INITIATOR_DISCONNECTED) {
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
