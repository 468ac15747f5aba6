/*
 * Reads media info, position and modes from the player's COM core, and hands finished packets to a
 * window of another process through WM_COPYDATA. One process-wide object ties the parts together:
 * its state machine reads the player and sends through the sender, which ends in the window sink.
 * The OS class is worked out once, when that object is built, and picks the receiver from then on.
 * Log takes its switch from the same object.
 */
#include "plugin_process.h"

#include "mediaremote/player_values.h"

#include "main_window_records.h"
#include "metadata_packet.h"
#include "seams/winver.h"

#include <cstdarg>
#include <cstdio>

namespace mediaremote {

namespace {

// The outside stack's window on Windows 6.x, and the dwData it takes.
const char kHostStackTitle[] = "BtHostStack";
constexpr ULONG_PTR kHostStackCommand = 2;
constexpr UINT kSendTimeoutMs = 5000;

int CurrentOsClass()
{
    const seams::WindowsVersion version = seams::GetWindowsVersion();
    return OsClass(version.major, version.minor);
}

bool ReadLogSwitch()
{
    DWORD value = 0, bytes = sizeof value;
    // A missing value, or one that is not a DWORD, makes the call fail and counts as off.
    return RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\veltora", L"EnableMDALog", RRF_RT_REG_DWORD, nullptr, &value,
                        &bytes) == ERROR_SUCCESS &&
           value != 0;
}

// The length comes from the BSTR's own prefix, so embedded nulls are kept; a null BSTR is a valid
// empty string.
std::wstring Bstr(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The item info of the current media, cut to 128 units; empty when the player gives none.
std::wstring ItemInfo(IWMPMedia* media, const wchar_t* name)
{
    BSTR attribute = SysAllocString(name);
    BSTR value = nullptr;
    std::wstring text;
    if (SUCCEEDED(media->getItemInfo(attribute, &value)))
        text = Bstr(value).substr(0, kMediaValueUnits);
    // SysFreeString accepts null, so a failed read needs no branch of its own.
    SysFreeString(value);
    SysFreeString(attribute);
    return text;
}

bool Mode(IWMPSettings* settings, const wchar_t* name)
{
    BSTR mode = SysAllocString(name);
    VARIANT_BOOL on = VARIANT_FALSE;
    const bool read = SUCCEEDED(settings->getMode(mode, &on));
    SysFreeString(mode);
    return read && on != VARIANT_FALSE;
}

} // namespace

MediaInfoSet CorePlayer::ReadMediaInfo()
{
    MediaInfoSet set = EmptyMediaInfoSet();
    IWMPMedia* media = nullptr;
    // No core, a failed call and no current media give the same empty set, so the caller has no
    // error to handle.
    if (!core_ || FAILED(core_->get_currentMedia(&media)) || !media)
        return set;
    for (size_t i = 0; i < kMediaInfoCount; ++i)
        set[i].value = ItemInfo(media, kMediaAttributes[i].playerName);
    media->Release();
    return set;
}

void CorePlayer::ReadPosition(uint32_t* position, uint32_t* length)
{
    *position = *length = 0;
    IWMPControls* controls = nullptr;
    IWMPMedia* media = nullptr;
    if (core_ && SUCCEEDED(core_->get_controls(&controls)) && controls && SUCCEEDED(core_->get_currentMedia(&media)) &&
        media) {
        double seconds = 0;
        // A failed position read leaves 0 there, and the length is still filled in.
        if (SUCCEEDED(controls->get_currentPosition(&seconds)))
            *position = PositionMilliseconds(seconds);
        *length = DurationMilliseconds(ItemInfo(media, L"duration"));
    }
    // Released apart from the controls, which may be held even when the media could not be
    // fetched.
    if (media)
        media->Release();
    if (controls)
        controls->Release();
}

std::array<uint8_t, 4> CorePlayer::ReadSettings()
{
    std::array<uint8_t, 4> bytes{};
    IWMPSettings* settings = nullptr;
    if (!core_ || FAILED(core_->get_settings(&settings)) || !settings)
        return bytes;
    // Two pairs: 3 with the shuffle value, 2 with the repeat value. Shuffle on and loop off gives
    // 3 2 2 1; a mode that cannot be read counts as off.
    bytes = {3, uint8_t(Mode(settings, L"shuffle") ? 2 : 1), 2, uint8_t(Mode(settings, L"loop") ? 3 : 1)};
    settings->Release();
    return bytes;
}

void CorePlayer::SetModes(bool loop, bool shuffle)
{
    IWMPSettings* settings = nullptr;
    if (!core_ || FAILED(core_->get_settings(&settings)) || !settings)
        return;
    BSTR name = SysAllocString(L"loop");
    settings->setMode(name, loop ? VARIANT_TRUE : VARIANT_FALSE);
    SysFreeString(name);
    name = SysAllocString(L"shuffle");
    settings->setMode(name, shuffle ? VARIANT_TRUE : VARIANT_FALSE);
    SysFreeString(name);
    settings->Release();
}

void WindowSink::Send(const MetadataPacket& packet)
{
    HWND target = nullptr;
    ULONG_PTR command = 0;
    if (osClass_ == 5) {
        target = FindWindowA(nullptr, "Quaxon Manager");
        command = kMetadataPacketCommand;
    } else if (osClass_ == 6 || osClass_ == 7) {
        target = FindWindowA(nullptr, kHostStackTitle);
        command = kHostStackCommand;
    } else {
        return;
    }
    // Logged before the window is checked, so a packet without a receiver still leaves a trace.
    Log("Metadata cmd = %s\n", AvrcpCommandName(packet.command));
    if (!target)
        return;
    // The system carries the bytes over during the call, so the packet need only live until it
    // returns. SMTO_BLOCK is not set: this thread may handle incoming messages while it waits, and
    // so send another packet from inside this one.
    COPYDATASTRUCT copy = {command, DWORD(sizeof packet), const_cast<MetadataPacket*>(&packet)};
    DWORD_PTR answer = 0;
    // a hung receiver must not hang the player
    SendMessageTimeoutA(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, kSendTimeoutMs,
                        &answer);
}

// Members are built in the order the struct declares them, so osClass must stay ahead of sink, and
// machine behind the parts it is given. Nothing run from here may call Log, which would enter
// Process() again while its static is still being built.
PluginProcess::PluginProcess()
    : osClass(CurrentOsClass()), logging(ReadLogSwitch()), sink(osClass),
      machine(sender, player, values, [](const std::string& line) { Log("%s", line.c_str()); })
{
}

PluginProcess& Process()
{
    static PluginProcess process;
    return process;
}

void Log(const char* format, ...)
{
    if (!Process().logging)
        return;
    char narrow[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(narrow, sizeof narrow, format, args);
    va_end(args);
    // Zero-filled and converted with a limit of 255, so the last unit stays zero and the text is
    // terminated.
    wchar_t wide[256] = {};
    MultiByteToWideChar(CP_UTF8, 0, narrow, -1, wide, 255);
    OutputDebugStringW(wide);
}

} // namespace mediaremote
