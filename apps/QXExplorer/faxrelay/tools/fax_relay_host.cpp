// FaxRelayHost MODEMPORT BTPORT: the fax relay between COM<MODEMPORT> (the selected modem's port)
// and BTPORT (the fax server service's port name), connected and disconnected in the main
// frame's order. Prints "relaying" or a line per failure, relays until stdin ends, then closes
// both sides and prints "closed".

#include "faxrelay/fax_relay.h"
#include "qx_pref_pages.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: FaxRelayHost MODEMPORT BTPORT\n");
        return 2;
    }
    g_nFaxRelayModemIndex = 0;
    g_nFaxRelayModemPorts[0] = int(std::wcstol(argv[1], nullptr, 10));
    g_nFaxRelayModemCount = 1;
    const std::wstring bluetoothPort = argv[2];
    FaxRelaySeamsInUse().comName = [bluetoothPort] { return bluetoothPort; };

    if (!ConnectComClient()) {
        std::printf("modem side failed %u\n", unsigned(LastFaxRelayOpenCode()));
    } else if (!ConnectComServer()) {
        std::printf("bluetooth side failed %u\n", unsigned(LastFaxRelayOpenCode()));
        DisconnectComClient();
    } else {
        std::printf("relaying\n");
    }
    std::fflush(stdout);

    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    DisconnectComClient();
    DisconnectComServer();
    std::printf("closed\n");
    std::fflush(stdout);
    return 0;
}
