#pragma once
// What the main frame asks of the stack, the shell and other parts of the program. The program
// uses BtCoreApi, the event registry, ShellExecuteW and the parts named below; tests install
// calls of their own that record each one.

#include "bt_types.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

struct FrameCalls {
    std::function<int32_t()> enableGlobalHandlerUnregister;
    std::function<int32_t()> isGlobalHandlerUnregisterEnabled;
    // A vendor or standard HCI command through the stack-event registry.
    std::function<BtStatus(uint16_t opcode, const uint8_t* parms, uint8_t length)> sendHciCommand;
    std::function<HINSTANCE(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters, int show)>
        shellExecute;

    // What the window's commands hand on to parts of the program that other areas build: the
    // AV remote control role, the device chooser, the synchronisation session, the object push
    // and the hands-free audio gateway.
    // The media-player plug-in's packet for the AV remote control role.
    std::function<void(const uint8_t* packet, size_t size)> playerMetadata;
    // The device chooser, modal, owned by `owner`; true with the address chosen (OK).
    std::function<bool(HWND owner, _BD_ADDR& address)> chooseDevice;
    // The synchronisation library: a client synchronisation with a device, of the PimLink item
    // types given with Outlook (0: of the saved favourite stores).
    std::function<void(const _BD_ADDR& address, uint32_t itemTypes)> startClientSync;
    // The object push: an Outlook contact (its entry id) as a business card to the device
    // `chooseDevice` gives (false: cancelled); the push is open while the chooser runs.
    std::function<void(const std::string& entryId, const std::function<bool(_BD_ADDR& address)>& chooseDevice)>
        pushContact;
    // The hands-free audio gateway's test commands on its registered channel.
    std::function<void(uint32_t indicator, uint32_t value)> setGatewayIndicator;
    std::function<void()> disconnectGatewayAudio;

    // What the settings handlers re-apply: the radio's simple-pairing feature, the security
    // role's modes, the periodic inquiry's timer-queue timer and the networking servers.
    std::function<uint32_t(uint8_t feature)> checkRadioFeature;
    std::function<void(uint8_t mode)> setBondingMode;
    std::function<void(uint8_t requirements)> setAuthRequirements;
    // Security mode 3 on (with the encryption value) or off, for the security role's handler.
    std::function<void(bool on, uint32_t encryption)> securityMode3;
    // A timer of the default queue, first due after one period, then every period; null on failure.
    std::function<HANDLE(HWND frame, uint32_t periodMs)> createInquiryTimer;
    std::function<bool(HANDLE timer, uint32_t periodMs)> changeInquiryTimer;
    std::function<bool(HANDLE timer)> deleteInquiryTimer;
    // The profile manager's server of a profile type (9 group network, 10 access point).
    std::function<void(int profileType, bool enable)> switchProfileServer;
};

// The calls in use: the installed ones where set, the real ones otherwise.
FrameCalls& CurrentFrameCalls();
// Installs calls for the whole process; an empty member keeps the real call.
void SetFrameCalls(const FrameCalls& calls);
void ResetFrameCalls();

// Waits until the stack lets the global handlers be unregistered: while it says no, sleeps
// 200 ms on the clock seam, at most 21 times. Returns the number of sleeps.
int WaitForGlobalHandlerUnregister();


// An export of PimLink.dll, loaded once from the program's folder by its plain name; null when
// the library or the export is missing.
FARPROC PimLinkExport(const char* name);
