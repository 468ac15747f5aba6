#pragma once
// An object-push front end in this process against the scripted ObjectPush, with a
// RecorderWindow as the owner window, a scripted host (settings, devices, answers) and an
// inbox of its own.

#include "fake_push_object.h"
#include "objectpush/op_host.h"
#include "objectpush/op_manager.h"
#include "objectpush/op_profile.h"
#include "objectpush/op_provider.h"
#include "qx_device.h"
#include "roles/owner_messages.h"
#include "testing/posted_since.h"
#include "testing/recorder_window.h"
#include "testing/temp_folder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace optest {

struct ComApartment {
    ComApartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComApartment() { CoUninitialize(); }
};

// The contact dialog shows for real while this lives, driven to the row `drive` (none: not
// driven).
struct ShowContactDialog {
    explicit ShowContactDialog(const std::wstring& drive = L"");
    ~ShowContactDialog();
};

class ScriptedHost : public OpHost {
public:
    OpSettings Settings() override { return settings; }
    bool HasDocument() override { return hasDocument; }
    CDevice* FindDevice(const uint8_t* address) override;
    HWND ClientWindow() override { return nullptr; }
    void BringToForeground(HWND) override {}
    bool PushAllowedWithoutAsking(CDevice*) override { return allowedWithoutAsking; }
    bool ImportsWithoutAsking(CDevice* device) override
    {
        importWordOf.push_back(device);
        return importsWithoutAsking;
    }
    INT_PTR AskPushPermission(CDevice* device, const std::wstring& name, HWND) override;
    INT_PTR AskImportVCard(CDevice* device, const std::wstring& question, HWND) override;
    INT_PTR AskAccess(HWND, const std::wstring& text, const std::wstring& name) override;
    int ShowMessage(HWND, const std::wstring& text, const std::wstring&, unsigned) override;
    INT_PTR SelectContact(HWND owner, std::wstring& exportedFile) override;
    bool ChooseFile(HWND, const std::wstring& initial, const std::wstring&, const std::wstring&, std::wstring& path) override;
    std::wstring ProgramFolder() override { return programFolder; }
    void DisconnectDevice(const uint8_t* address) override;
    bool LinkUp(const uint8_t* address) override;

    OpSettings settings;
    bool hasDocument = true;
    bool allowedWithoutAsking = false;
    bool importsWithoutAsking = false;
    CDevice* knownDevice = nullptr;     // the document's only device
    INT_PTR permissionAnswer = IDOK;    // dialog 375
    INT_PTR importAnswer = IDOK;        // dialog 376
    INT_PTR accessAnswer = IDYES;       // dialog 369
    int boxAnswer = IDYES;
    std::wstring chosenFile;            // the file dialog's path; empty: cancelled
    bool realContactDialog = false;     // else contactAnswer and contactFile answer it
    std::wstring contactDrive;          // with the real dialog: the row its driver chooses
    INT_PTR contactAnswer = IDCANCEL;
    std::wstring contactFile;
    std::wstring programFolder;
    std::vector<std::wstring> shown;    // "375:NAME", "376:QUESTION", "369:TEXT|NAME", "box:TEXT", "115", "file:INITIAL"
    std::vector<CDevice*> importWordOf; // the devices whose "import without asking" was read
    std::vector<std::string> disconnected; // the devices whose links were dropped, as "010203040506"
    bool phoneLinkUp = true;            // the stack's link state of the phone (every other device: down)
    // runs while the file or contact chooser is open (before it answers), once
    std::function<void()> whileChoosing;
};

// The stack's handles of the phone, of another device (a headset) linked meanwhile, and of a
// device the stack no longer knows.
enum : uint32_t { kPhoneLink = 0x101, kOtherLink = 0x202, kForgottenLink = 0x303 };

struct FrontEnd {
    FrontEnd();
    ~FrontEnd();
    // The messages posted to the owner window since the last call, as "NAME(wParam,lParam)"
    // without the "WM_OPP_" prefix (WM_COMMAND as "COMMAND(id,0)"); the progress key reads "key".
    std::vector<std::string> Posted();
    // Runs what the sink handed to this (the owner) thread.
    void Pump();
    CQXPushObjectManager& Manager() { return *profile->Manager(); }
    CQXPushObjectEventSink& Sink() { return *Manager().Sink(); }
    std::wstring Inbox() const { return inbox.Path().wstring(); }

    ComApartment apartment;
    FakePushObject object;
    testing_support::TempFolder inbox{"opp-inbox"};
    ScriptedHost host;
    testing_support::RecorderWindow frame;
    CDevice phone;
    std::unique_ptr<CQXPushObjectProfile> profile;

private:
    testing_support::PostedSince posted_{frame, L"WM_FTPVIEW_GET_SEL_FILES", [this] {
        qxroles::PostValueToOwner(frame.Handle(), regmsg::Id::WM_FTPVIEW_GET_SEL_FILES, 0, 0);
    }};
};

// The stack's link loss of the remote device of that handle.
BtEvent LinkLoss(uint32_t remoteDevice);

inline std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
// A file beside the test program.
std::wstring BesideTests(const wchar_t* name);
// Registers PushObject.dll beside the tests (its type library declares the events).
bool RegisterPushObject();
// Writes bytes to a file.
void WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);
// A fixture card of tests/fixtures.
std::string FixtureCard(const char* name);
std::vector<std::wstring> FilesIn(const std::wstring& folder);

} // namespace optest
