// player_packet_sender FOLDER [WINDOW]: sends the packet files that FOLDER/list.txt names, in
// order, as the media-player plug-in does: WM_COPYDATA, wParam 0, dwData 25, to the window
// titled "Quaxon Manager" (or the window whose handle WINDOW gives in hex), zeroing the packet
// after each send. Exit code: the number of packets not delivered.
#include "metadata_packet.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fwprintf(stderr, L"usage: player_packet_sender FOLDER [WINDOW]\n");
        return 100;
    }
    const std::wstring folder = std::wstring(argv[1]) + L"\\";
    HWND window = argc > 2 ? HWND(uintptr_t(std::wcstoull(argv[2], nullptr, 16))) : FindWindowW(nullptr, L"Quaxon Manager");
    if (!window || !IsWindow(window)) {
        std::fwprintf(stderr, L"no main window\n");
        return 101;
    }
    std::ifstream list(std::filesystem::path(folder + L"list.txt"));
    if (!list)
        return 102;
    int failures = 0;
    for (std::string name; std::getline(list, name);) {
        if (name.empty())
            continue;
        std::ifstream in(std::filesystem::path(folder + std::wstring(name.begin(), name.end())), std::ios::binary);
        std::vector<char> packet((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (packet.size() != METADATA_PACKET_SIZE) {
            ++failures;
            continue;
        }
        COPYDATASTRUCT copy{kMetadataPacketCommand, DWORD(packet.size()), packet.data()};
        if (!SendMessageW(window, WM_COPYDATA, 0, LPARAM(&copy)))
            ++failures;
        std::fill(packet.begin(), packet.end(), 0);
    }
    return failures;
}
