/*
 * Joins a modem's serial port and the Bluetooth fax port so that bytes read on one are written to
 * the other. Connecting opens a port and publishes it in its side's global slot; its reader thread
 * calls SerialRelayCallback, which looks up the opposite slot and writes there. The shared pointer
 * copied under g_sidesLock keeps the opposite port alive during that write, even when it is
 * disconnected meanwhile. Port creation, modem lookup and the Bluetooth port's name come through
 * replaceable seams, so tests can run without hardware.
 */
#include "faxrelay/fax_relay.h"

#include "btcoreapi/app_debug.h"
#include "qx_pref_pages.h"
#include "roles/profile_manager.h"

#ifdef _WIN32
#include "device/modem_info.h"
#endif

#include <mutex>
#include <string>

namespace {

// The reader threads take a reference to the other side under this lock; the disconnects
// take the side out under it, then wait for any write into the port before closing it.
std::mutex g_sidesLock;
std::shared_ptr<CSerialRelayPort> g_bluetoothPort;
std::shared_ptr<CSerialRelayPort> g_modemPort;
uint32_t g_lastOpenCode = RELAY_OPEN_OK;

std::shared_ptr<CSerialRelayPort>& Side(bool bluetoothSide) { return bluetoothSide ? g_bluetoothPort : g_modemPort; }

FaxRelaySeams DefaultSeams()
{
    FaxRelaySeams seams;
#ifdef _WIN32
    seams.createIo = [] { return CreateWin32SerialIo(); };
    seams.isOnBoardModem = [](int modem) { return CModemInfo().IsOnBoardModem(modem) != 0; };
    seams.modemComPort = [](int modem) { return CModemInfo().GetComPort(modem); };
#endif
    seams.comName = [] { return GetComName(); };
    return seams;
}

// With a count of 2, index 1 holding 5 is usable; with a count of 1 the same entry is not. The
// bounds are tested before the array is read.
bool IsModemIndexUsable(int index)
{
    // an entry past the ones last filled is an old port number (or 0, never a port)
    return index >= 0 && index < g_nFaxRelayModemCount && index < kFaxRelayModemSlots &&
           g_nFaxRelayModemPorts[index] >= 0;
}

void Disconnect(bool bluetoothSide)
{
    std::shared_ptr<CSerialRelayPort> port;
    {
        std::lock_guard<std::mutex> hold(g_sidesLock);
        port.swap(Side(bluetoothSide));
    }
    if (!port)
        return;
    // The slot is already empty, so no later callback can find this port. StopReader joins a
    // thread whose callback takes g_sidesLock, so calling it while holding that lock could leave
    // both waiting forever.
    port->StopReader();
    port->Close();
}

int Connect(bool bluetoothSide, const std::wstring& path)
{
    // The old port goes first: ports are opened unshared, so reopening the same path would fail
    // while it is still held.
    Disconnect(bluetoothSide);
    FaxRelaySeams& seams = FaxRelaySeamsInUse();
    auto port = std::make_shared<CSerialRelayPort>(seams.createIo ? seams.createIo() : nullptr,
                                                   bluetoothSide ? 1 : 0, SerialRelayCallback);
    g_lastOpenCode = port->Open(path.c_str());
    if (g_lastOpenCode != RELAY_OPEN_OK) {
        AppDebugTraceA("ERROR : com->connect (%ld)\n", long(g_lastOpenCode));
        port->Close();
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(g_sidesLock);
        Side(bluetoothSide) = std::move(port);
    }
    AppDebugTraceA(bluetoothSide ? "Connected the COM\n" : "Connected the modem\n");
    return 1;
}

} // namespace

FaxRelaySeams& FaxRelaySeamsInUse()
{
    static FaxRelaySeams seams = DefaultSeams();
    return seams;
}

uint32_t LastFaxRelayOpenCode() { return g_lastOpenCode; }

bool IsFaxRelaySidePresent(bool bluetoothSide)
{
    std::lock_guard<std::mutex> hold(g_sidesLock);
    return Side(bluetoothSide) != nullptr;
}

void SerialRelayCallback(CSerialRelayPort* port, int code)
{
    if (code == SERIAL_READER_STARTED) {
        AppDebugTraceA("SERIAL_CONNECTED! \n");
        return;
    }
    if (code != SERIAL_DATA_RECEIVED)
        return;
    std::shared_ptr<CSerialRelayPort> other;
    {
        std::lock_guard<std::mutex> hold(g_sidesLock);
        // A Bluetooth-side port (1) gives false here and so picks the modem; a modem-side port (0)
        // picks Bluetooth.
        other = Side(port->m_bBluetoothSide == 0);
    }
    if (other)
        port->sendData(other.get(), int(port->m_dwReceiveCount), port->m_receiveBuffer);
    // Cleared even when there is no other side: those bytes are dropped, and the next read starts
    // at the front of the buffer.
    port->m_dwReceiveCount = 0;
}

int ConnectComClient()
{
    if (!IsModemIndexUsable(g_nFaxRelayModemIndex)) {
        // a stale index, from the archive or an emptied table entry: the first built-in modem
        g_nFaxRelayModemIndex = 0;
        FaxRelaySeams& seams = FaxRelaySeamsInUse();
        int modem = 0;
        while (modem < kFaxRelayModemSlots && !(seams.isOnBoardModem && seams.isOnBoardModem(modem)))
            ++modem;
        if (modem == kFaxRelayModemSlots) {
            g_lastOpenCode = RELAY_OPEN_FAILED;
            return 0;
        }
        g_nFaxRelayModemPorts[0] = seams.modemComPort ? seams.modemComPort(modem) : -1;
        if (g_nFaxRelayModemCount < 1)
            g_nFaxRelayModemCount = 1;
    }
    // Windows needs the device prefix for ports from COM10 up; entry 3 gives \\.\COM3.
    return Connect(false, L"\\\\.\\COM" + std::to_wstring(g_nFaxRelayModemPorts[g_nFaxRelayModemIndex]));
}

int ConnectComServer()
{
    FaxRelaySeams& seams = FaxRelaySeamsInUse();
    return Connect(true, L"\\\\.\\" + (seams.comName ? seams.comName() : std::wstring()));
}

void DisconnectComClient() { Disconnect(false); }

void DisconnectComServer() { Disconnect(true); }

std::wstring GetComName()
{
    std::wstring name;
    if (!CQXProfileManager::Manager().GetServerResourceName(ProfFaxServer, name))
        name.clear();
    return name;
}
