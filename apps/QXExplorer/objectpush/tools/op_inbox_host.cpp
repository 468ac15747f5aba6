// OpInboxHost.exe INBOX [--access yes|no|none]
//   The object-push front end over "PushObject.ObjectPush", its inbox INBOX served on 127.0.0.1
//   (printed as "listening PORT") with prompting off, as a user who lets every device push
//   unasked has it. Each question the front end asks is printed as one line ("asked 369 TEXT |
//   NAME", "asked 375 NAME", "asked box TEXT"); the access prompt of a take or a delete is
//   answered as told: yes, no, or none (it runs out, as when nobody is there). Ends when its
//   standard input closes.

#include "hosttool/host_tool.h"
#include "objectpush/op_manager.h"
#include "objectpush/op_profile.h"
#include "text_convert.h"
#include "tool_op_host.h"

#include <windows.h>

#include <memory>
#include <string>
#include <thread>

namespace {

std::string Utf8(const std::wstring& text) { return text::WideToUtf8(text); }

std::wstring OneLine(std::wstring text)
{
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    return text;
}

class InboxHost : public ToolOpHost {
public:
    bool PushAllowedWithoutAsking(CDevice*) override { return true; }
    bool ImportsWithoutAsking(CDevice*) override { return true; }
    INT_PTR AskPushPermission(CDevice*, const std::wstring& name, HWND) override
    {
        host_tool::Print("asked 375 " + Utf8(name));
        return IDOK;
    }
    INT_PTR AskAccess(HWND, const std::wstring& text, const std::wstring& name) override
    {
        host_tool::Print("asked 369 " + Utf8(OneLine(text)) + " | " + Utf8(name));
        return access;
    }
    int ShowMessage(HWND, const std::wstring& text, const std::wstring&, unsigned) override
    {
        host_tool::Print("asked box " + Utf8(OneLine(text)));
        return IDYES;
    }

    INT_PTR access = IDCANCEL;
};

int Fail(const std::string& text) { return host_tool::Fail("OpInboxHost", text); }

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2 && argc != 4)
        return Fail("usage: OpInboxHost.exe INBOX [--access yes|no|none]");
    InboxHost host;
    host.settings.present = true;
    host.settings.allowPush = true;
    host.settings.prompt = false;
    host.settings.inbox = argv[1];
    if (argc == 4) {
        const std::wstring answer = argv[3];
        if (std::wstring(argv[2]) != L"--access" || (answer != L"yes" && answer != L"no" && answer != L"none"))
            return Fail("--access takes yes, no or none");
        // a prompt that runs out ends as cancelled
        host.access = answer == L"yes" ? IDYES : answer == L"no" ? IDNO : IDCANCEL;
    }
    // the multithreaded apartment, as the front end's end-to-end test has it: the events still
    // reach this thread through the profile's queue
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    SetOpHost(&host);
    HWND owner = CreateWindowExW(0, L"STATIC", L"OpInboxHost", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    auto profile = std::make_unique<CQXPushObjectProfile>(owner);
    int result = 0;
    if (!profile->Manager() || !profile->Manager()->IsInitialized()) {
        result = Fail("the front end has no object (is PushObject.dll registered?)");
    } else if (!host_tool::ListenOnTcp(L"ObexPushLib.dll", 0)) {
        result = Fail("cannot listen on 127.0.0.1");
    } else {
        HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread input([ended] {
            host_tool::WaitForInputEnd();
            SetEvent(ended);
        });
        // the questions run on this thread
        while (MsgWaitForMultipleObjects(1, &ended, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            profile->Queue().RunPending();
        }
        input.join();
        CloseHandle(ended);
    }
    profile.reset();
    DestroyWindow(owner);
    SetOpHost(nullptr);
    CoUninitialize();
    return result;
}
