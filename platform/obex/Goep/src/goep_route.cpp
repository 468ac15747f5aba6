// Which link reaches a device: the tests' route, else the peers named in VLT_GOEP_PEERS, else
// the device's RFCOMM channel through the stack.

#include "goep_standin.h"
#include "goep_state.h"

#include "obex/rfcomm_link.h"
#include "obex/tcp_link.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace goep {

namespace {
std::mutex g_routeLock;
Route g_route;
} // namespace

void SetRoute(Route route)
{
    std::lock_guard<std::mutex> guard(g_routeLock);
    g_route = std::move(route);
}

uint16_t TcpPortFor(const char* rules, const uint8_t address[6])
{
    char wanted[18];
    std::snprintf(wanted, sizeof wanted, "%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1], address[2],
                  address[3], address[4], address[5]);
    std::string all = rules ? rules : "";
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos)
            end = all.size();
        std::string rule = all.substr(start, end - start);
        size_t eq = rule.find('=');
        std::string key = rule.substr(0, eq == std::string::npos ? 0 : eq);
        for (char& c : key)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (key == wanted && rule.compare(eq + 1, 4, "tcp:") == 0) {
            unsigned long port = std::strtoul(rule.c_str() + eq + 5, nullptr, 10);
            return port > 0 && port < 65536 ? uint16_t(port) : 0;
        }
        start = end + 1;
    }
    return 0;
}

std::unique_ptr<obex::Link> OpenRoute(const uint8_t address[6], const std::vector<uint8_t>& sdpRequest)
{
    {
        std::lock_guard<std::mutex> guard(g_routeLock);
        if (g_route)
            return g_route(address);
    }
#ifdef _WIN32
    if (uint16_t port = TcpPortFor(std::getenv("VLT_GOEP_PEERS"), address))
        return obex::ConnectTcpLoopback(port);
    if (!sdpRequest.empty())
        return obex::ConnectRfcommTo(address, sdpRequest.data(), sdpRequest.size());
#endif
    (void)sdpRequest;
    return nullptr;
}

} // namespace goep
