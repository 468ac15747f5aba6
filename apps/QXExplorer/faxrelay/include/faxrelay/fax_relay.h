#pragma once
// The fax server's serial relay: while a remote device is connected to the fax server service,
// every byte from the service's virtual serial port (the Bluetooth side) goes to the modem's
// COM port (the modem side) and the other way round. The connect and disconnect functions run
// on the main window's thread.

#include "faxrelay/serial_relay_port.h"

#include <functional>
#include <memory>
#include <string>

// The relay callback of both sides: forwards received bytes to the other side, or drops them
// while it is absent.
void SerialRelayCallback(CSerialRelayPort* port, int code);

// The modem side, on the selected modem's COM port: 1 on success, 0 on failure.
int ConnectComClient();
// The Bluetooth side, on the fax server service's port: 1 on success, 0 on failure.
int ConnectComServer();
void DisconnectComClient();
void DisconnectComServer();

// The local resource name of the stack's first fax server instance (type 15), or empty.
std::wstring GetComName();

// The open code of the last connect (RELAY_OPEN_OK after a success).
uint32_t LastFaxRelayOpenCode();

// What the relay asks of the computer; tests and tools replace parts of it.
struct FaxRelaySeams {
    std::function<std::unique_ptr<SerialRelayIo>()> createIo;
    std::function<bool(int modem)> isOnBoardModem;
    std::function<int(int modem)> modemComPort;
    std::function<std::wstring()> comName;
};
// The seams in use: the Windows builds start with serial ports, the registry's modems and
// GetComName; the host build with none of them.
FaxRelaySeams& FaxRelaySeamsInUse();
// Whether a side is present (for tests).
bool IsFaxRelaySidePresent(bool bluetoothSide);
