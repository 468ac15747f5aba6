#include "profile_host_adapter.h"

#include "faxrelay/fax_relay.h"
#include "frame_stack.h"
#include "main_frame.h"
#include "profile_dialogs.h"
#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"
#include "qx_settings.h"
#include "roles/role_log.h"
#include "window/command_reader.h"

#include "audio/win_mm.h"
#include "avrcp/panel_logic.h"

#include <cstdio>
#include <cstring>

namespace {

const wchar_t kNeedDelayKey[] = L"SOFTWARE\\Veltora\\QXE";
const wchar_t* const kMediaPlayerPluginKeys[] = {
    L"Software\\Microsoft\\MediaPlayer\\UIPlugins\\{7B5D7643-9ECF-4E3E-9041-4F29222C822B}",
    L"Software\\Microsoft\\MediaPlayer\\UIPlugins\\{DF090889-1C59-4839-93CC-821A0E161F65}",
};

// COM for the graph on the capture thread: undone only when this thread's call set it up.
thread_local bool t_captureComHeld = false;

} // namespace

bool WriteProfileDword(HKEY root, const wchar_t* path, const wchar_t* name, DWORD value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS &&
        RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
        return false;
    const bool written =
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

bool ReadProfileDword(HKEY root, const wchar_t* path, const wchar_t* name, DWORD& value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, data = 0, size = sizeof data;
    const bool read = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
                      type == REG_DWORD && size == sizeof data;
    RegCloseKey(key);
    if (read)
        value = data;
    return read;
}

CWnd* ProfileHostAdapter::Owner()
{
    HWND client = stack_.Frame().GetRegisteredClientWindow();
    return client ? CWnd::FromHandle(client) : nullptr;
}

CService* ProfileHostAdapter::SelectedService() { return stack_.Frame().SelectedService(); }

std::unique_ptr<qxprofiles::RequestDialog> ProfileHostAdapter::CreateA2dpRequestDialog()
{
    return MakeRequestDialog(std::make_unique<CDlgA2dpConnectRequest>(Owner()));
}

std::unique_ptr<qxprofiles::RequestDialog> ProfileHostAdapter::CreateHfRequestDialog(const CString& text)
{
    return MakeRequestDialog(std::make_unique<CDlgHfConnectRequest>(text, Owner()));
}

qxprofiles::SwitchAnswer ProfileHostAdapter::AskSwitchAudio(bool a2dp)
{
    HWND view = stack_.Frame().GetShellViewWindow();
    CDlgSwitchAudioRequest dialog(view ? CWnd::FromHandle(view) : nullptr);
    dialog.m_bA2dp = a2dp;
    const INT_PTR result = dialog.DoModal();
    return qxprofiles::SwitchAnswer{result == IDOK, dialog.m_bRemember != FALSE};
}

bool ProfileHostAdapter::ReminderSuppressed() { return stack_.Frame().VoiceAgentConnectRunning(); }

void WriteNeedDelay(uint32_t value)
{
    if (!WriteProfileDword(HKEY_LOCAL_MACHINE, kNeedDelayKey, L"NeedDelay", value))
        qxroles::RoleLog("[profile] NeedDelay %u not written\n", unsigned(value));
}

void ProfileHostAdapter::WriteNeedDelay(uint32_t value) { ::WriteNeedDelay(value); }

void ProfileHostAdapter::WriteMediaPlayerPluginValues()
{
    for (const wchar_t* path : kMediaPlayerPluginKeys) {
        // a key that cannot be made is skipped
        WriteProfileDword(HKEY_CURRENT_USER, path, L"AttemptedAutoRun", 1);
        WriteProfileDword(HKEY_CURRENT_USER, path, L"Running", 1);
    }
}

// the panel owns "AVPanelVolume": its reader reads what its writer stored (a missing value
// counts as 0, full volume)
bool ProfileHostAdapter::ReadPanelVolume(uint32_t& volume)
{
    volume = uint32_t(int32_t(qxavrcp::ReadPanelVolume()));
    return true;
}

void ProfileHostAdapter::AudioWindowNotice() { qxaudio::SendAudioWindowCommand(); }

int ProfileHostAdapter::ConnectComClient() { return ::ConnectComClient(); }
int ProfileHostAdapter::ConnectComServer() { return ::ConnectComServer(); }
void ProfileHostAdapter::DisconnectComClient() { ::DisconnectComClient(); }
void ProfileHostAdapter::DisconnectComServer() { ::DisconnectComServer(); }

int ProfileHostAdapter::FtpState() { return int(stack_.BringUp().FtpState()); }

void ProfileHostAdapter::EnterFtpState(int state, CService* service)
{
    CMainFrame& frame = stack_.Frame();
    // a connection from the menu: its answers go to the first view, as the menu's always did
    if (state == FTPUI_CONNECTING)
        frame.m_ftpConnectionAsker = CMainFrame::ShellAsker{};
    if (CFrameFtp* ftp = frame.Ftp())
        ftp->EnterFtpState(state, service);
    else
        qxroles::RoleLog("[profile] file-transfer state %d asked before the frame's side exists\n", state);
}

void ProfileHostAdapter::ShowFtpBusy() { stack_.Frame().ShowFtpBusy(); }

void ProfileHostAdapter::DisplayServiceProperty(int kind)
{
    SettingsPage page = SETTINGS_PROFILE_MANAGER;
    switch (kind) {
    case 20: page = SETTINGS_FOLDERS; break;
    case 19: page = SETTINGS_OBJECT_PUSH; break;
    case 18: page = SETTINGS_IMAGING; break;
    case 4: case 5: case 7: case 12: case 13: page = SETTINGS_AUDIO; break;
    case 15: page = SETTINGS_FAX; break;
    case 17: page = SETTINGS_SYNC; break;
    default: break;
    }
    CPrefPageArray* pages = QXSettings().GetPages();
    const int index = SettingsPageIndex(page);
    if (!pages || index < 0 || index >= pages->GetSize() || !pages->GetAt(index))
        return;  // that page was not created
    if (auto* manager = dynamic_cast<CPrefProfileManager*>(pages->GetAt(index)))
        manager->m_nPreselectedType = kind;
    stack_.Frame().DisplayServiceProperty(pages->GetAt(index)->m_nTemplateId);
}

bool ProfileHostAdapter::SelectAndDeleteDevice(CDevice* device)
{
    qxwindow::DeviceCommand target;
    target.address = device->m_address;
    CMainFrame& frame = stack_.Frame();
    if (!frame.SelectCommandTarget(target))
        return false;
    frame.SendMessageW(WM_COMMAND, ID_DEVICE_DELETE, 0);
    return true;
}

int ProfileHostAdapter::ConfirmConnectOnOpen(CService* service) { return stack_.Frame().ConfirmConnectOnOpen(service); }

int ProfileHostAdapter::CheckPortService(CService* service) { return stack_.Frame().CheckPortService(service); }

void ProfileHostAdapter::VoiceAgentAudio(int code, int argument, int third, const _BD_ADDR& address)
{
    int record[5] = {code, argument, third, 0, 0};
    std::memcpy(reinterpret_cast<uint8_t*>(record) + 12, address.addr, 6);
    stack_.Frame().NotifyVoiceAgentAudio(code, record);
}

void ProfileHostAdapter::PrintBanner(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

qxprofiles::CaptureGraph* ProfileHostAdapter::Capture()
{
    if (!graph_.initialised)
        return nullptr;
    return replacement_ ? replacement_ : &graph_;
}

void ProfileHostAdapter::InitializeCaptureGraph()
{
    graph_.graph.GRAPH_Initialize(uintptr_t(stack_.Frame().GetSafeHwnd()), L"Bluetooth A2DP Sink");
    graph_.initialised = true;
}

void ProfileHostAdapter::ReleaseCaptureGraph()
{
    graph_.initialised = false;
    graph_.graph.GRAPH_UnInitialize();
}

void ProfileHostAdapter::Graph::EnterThread()
{
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    t_captureComHeld = hr == S_OK || hr == S_FALSE;
}

void ProfileHostAdapter::Graph::LeaveThread()
{
    if (t_captureComHeld)
        CoUninitialize();
    t_captureComHeld = false;
}
