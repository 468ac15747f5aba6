#include "op_fixture.h"

#include "objectpush/select_contact_dlg.h"
#include "transfers/opp_frame.h"
#include "roles/owner_messages.h"
#include "seams/prompt.h"
#include "testing/com_registration.h"
#include "testing/file_bytes.h"
#include "testing/message_pump.h"
#include "testing/stack_service.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <filesystem>
#include <fstream>

namespace optest {

namespace {

const _BD_ADDR kPhone = {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};

} // namespace

ShowContactDialog::ShowContactDialog(const std::wstring& drive)
{
    seams::SetPromptScript([drive](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        if (request.templateId != CQXOPSelectContactDlg::IDD)
            return false;
        answer.show = true;
        answer.drive = drive;
        return true;
    });
}

ShowContactDialog::~ShowContactDialog() { seams::ClearPromptScript(); }

CDevice* ScriptedHost::FindDevice(const uint8_t* address)
{
    if (!knownDevice || !address)
        return nullptr;
    return std::equal(address, address + 6, knownDevice->m_address.addr) ? knownDevice : nullptr;
}

INT_PTR ScriptedHost::AskPushPermission(CDevice*, const std::wstring& name, HWND)
{
    shown.push_back(L"375:" + name);
    return permissionAnswer;
}

INT_PTR ScriptedHost::AskImportVCard(CDevice*, const std::wstring& question, HWND)
{
    shown.push_back(L"376:" + question);
    return importAnswer;
}

INT_PTR ScriptedHost::AskAccess(HWND, const std::wstring& text, const std::wstring& name)
{
    shown.push_back(L"369:" + text + L"|" + name);
    return accessAnswer;
}

int ScriptedHost::ShowMessage(HWND, const std::wstring& text, const std::wstring&, unsigned)
{
    shown.push_back(L"box:" + text);
    return boxAnswer;
}

void ScriptedHost::DisconnectDevice(const uint8_t* address)
{
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
    disconnected.push_back(text);
}

bool ScriptedHost::LinkUp(const uint8_t* address)
{
    return phoneLinkUp && address && std::equal(address, address + 6, kPhone.addr);
}

BtEvent LinkLoss(uint32_t remoteDevice)
{
    BtEvent loss{};
    loss.eType = BTEVENT_LINK_DISCONNECT;
    std::memcpy(loss.data, &remoteDevice, sizeof remoteDevice);
    return loss;
}

INT_PTR ScriptedHost::SelectContact(HWND owner, std::wstring& exportedFile)
{
    shown.push_back(L"115");
    if (auto during = std::exchange(whileChoosing, nullptr))
        during();
    if (!realContactDialog) {
        exportedFile = contactFile;
        return contactAnswer;
    }
    ShowContactDialog show(contactDrive);
    CQXOPSelectContactDlg dialog(owner ? CWnd::FromHandle(owner) : nullptr);
    const INT_PTR result = dialog.DoModal();
    exportedFile = dialog.m_strVCardFile;
    return result;
}

bool ScriptedHost::ChooseFile(HWND, const std::wstring& initial, const std::wstring&, const std::wstring&,
                              std::wstring& path)
{
    shown.push_back(L"file:" + initial);
    if (auto during = std::exchange(whileChoosing, nullptr))
        during();
    path = chosenFile;
    return !chosenFile.empty();
}

FrontEnd::FrontEnd() : phone(kPhone, CString(L"Phone"))
{
    host.settings.present = true;
    host.settings.allowPush = true;
    host.settings.prompt = true;
    host.settings.inbox = Inbox();
    host.programFolder = BesideTests(L"");
    SetOpHost(&host);
    frame.RecordCommands();
    profile = std::make_unique<CQXPushObjectProfile>(HWND(frame.Handle()));
}

FrontEnd::~FrontEnd()
{
    profile.reset();
    SetOpHost(nullptr);
}

void FrontEnd::Pump()
{
    testing_support::PumpPending();
    profile->Queue().RunPending();
}

std::vector<std::string> FrontEnd::Posted()
{
    return posted_.Lines([this](std::string name, const testing_support::RecordedMessage& m) {
        if (name.rfind("WM_OPP_", 0) == 0 || name.rfind("WM_", 0) == 0)
            name = name.substr(name.rfind("WM_OPP_", 0) == 0 ? 7 : 3);
        const bool isKey = name == "PROGRESS_UPDATE" && CQXPushObjectProfile::ProgressFromKey(m.lParam) != nullptr;
        std::string wParam = std::to_string(m.wParam);
        if (name.rfind("COMPLETE_", 0) == 0 && OppCompletionSide(m.wParam) != kOppServerSide) {
            // a client completion names its operation: shown only when it is not the one
            // opened last
            const uint32_t operation = OppCompletionOperation(m.wParam);
            wParam = std::to_string(OppCompletionSide(m.wParam));
            if (!profile || operation != profile->ClientOperation())
                wParam += "#" + std::to_string(operation);
        }
        return name + "(" + wParam + "," + (isKey ? std::string("key") : std::to_string(m.lParam)) + ")";
    });
}

std::wstring BesideTests(const wchar_t* name) { return testing_support::TestFolder() + name; }

bool RegisterPushObject()
{
    static const bool done = testing_support::Regsvr32(L"\"" + BesideTests(L"PushObject.dll") + L"\"") == 0;
    return done;
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

std::string ReadBytes(const std::wstring& path) { return testing_support::ReadFile(path); }

std::string FixtureCard(const char* name)
{
    const char* source = getenv("VLT_SOURCE_DIR");
    std::string bytes;
    (void)files::ReadWholeFile(std::filesystem::path(std::string("Z:") + (source ? source : ".") +
                                                     "/apps/QXExplorer/objectpush/tests/fixtures/" + name),
                               bytes);
    return bytes;
}

std::vector<std::wstring> FilesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder)))
        names.push_back(entry.path().filename().wstring());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace optest
