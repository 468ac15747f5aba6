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
// Guards both route hooks below, which may be set on one thread while another opens a link.
std::mutex g_routeLock;
Route g_route;
ServiceRoute g_serviceRoute;

// The port of the rule keyed exactly so, 0 when none.
uint16_t PortOfRule(const std::string& all, const std::string& wanted)
{
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos)
            end = all.size();
        std::string rule = all.substr(start, end - start);
        size_t eq = rule.find('=');
        // A rule without '=' gets an empty key, which matches no address, so the eq + 1 below is
        // reached only with a real position.
        std::string key = rule.substr(0, eq == std::string::npos ? 0 : eq);
        for (char& c : key)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (key == wanted && rule.compare(eq + 1, 4, "tcp:") == 0) {
            unsigned long port = std::strtoul(rule.c_str() + eq + 5, nullptr, 10);
            // The first rule with this key and "tcp:" settles the search: "=tcp:70000" is out of
            // range and gives 0, even if a later rule repeats the key.
            return port > 0 && port < 65536 ? uint16_t(port) : 0;
        }
        start = end + 1;
    }
    return 0;
}
} // namespace

void SetServiceRoute(ServiceRoute route)
{
    std::lock_guard<std::mutex> guard(g_routeLock);
    g_serviceRoute = std::move(route);
}

uint16_t SearchedClass(const uint8_t* request, size_t length)
{
    // a data element sequence (1- or 2-byte length) whose first element is a UUID
    if (!request || length < 2)
        return 0;
    // 0x35 has one length byte and 0x36 two, so the first element starts at 2 or 3. For 35 03 19
    // 11 05, at is 2, the kind is 0x19 and the result 0x1105.
    size_t at = request[0] == 0x35 ? 2 : request[0] == 0x36 ? 3 : 0;
    if (at == 0 || at >= length)
        return 0;
    const uint8_t kind = request[at];
    if (kind == 0x19 && at + 3 <= length)
        return uint16_t(request[at + 1] << 8 | request[at + 2]);
    // A wider UUID yields a class only when its top 16 bits are zero; the class is then the next
    // two bytes.
    if (kind == 0x1A && at + 5 <= length && request[at + 1] == 0 && request[at + 2] == 0)
        return uint16_t(request[at + 3] << 8 | request[at + 4]);
    if (kind == 0x1C && at + 17 <= length && request[at + 1] == 0 && request[at + 2] == 0)
        return uint16_t(request[at + 3] << 8 | request[at + 4]);
    return 0;
}

void SetRoute(Route route)
{
    std::lock_guard<std::mutex> guard(g_routeLock);
    g_route = std::move(route);
}

uint16_t TcpPortFor(const char* rules, const uint8_t address[6], uint16_t serviceClass)
{
    char wanted[18];
    // byte 0 is the least significant, as the stack keeps addresses; the text starts with the most
    std::snprintf(wanted, sizeof wanted, "%02X:%02X:%02X:%02X:%02X:%02X", address[5], address[4], address[3],
                  address[2], address[1], address[0]);
    std::string all = rules ? rules : "";
    // A rule for this address and class beats one for the address alone, which also serves when
    // the class rule gives no port.
    if (serviceClass) {
        char withClass[32];
        std::snprintf(withClass, sizeof withClass, "%s/%04X", wanted, unsigned(serviceClass));
        if (uint16_t port = PortOfRule(all, withClass))
            return port;
        // PortOfRule uppercases the keys, so a rule written "/0x1105" is compared as "/0X1105".
        std::snprintf(withClass, sizeof withClass, "%s/0X%04X", wanted, unsigned(serviceClass));
        if (uint16_t port = PortOfRule(all, withClass))
            return port;
    }
    return PortOfRule(all, wanted);
}

// The first source that applies decides: a hook's result is returned even when null, without
// trying the peers or RFCOMM. Hooks run with g_routeLock held, so one that calls SetRoute or
// SetServiceRoute would deadlock.
std::unique_ptr<obex::Link> OpenRoute(const uint8_t address[6], const std::vector<uint8_t>& sdpRequest)
{
    const uint16_t serviceClass = SearchedClass(sdpRequest.data(), sdpRequest.size());
    {
        std::lock_guard<std::mutex> guard(g_routeLock);
        if (g_serviceRoute)
            return g_serviceRoute(address, serviceClass);
        if (g_route)
            return g_route(address);
    }
#ifdef _WIN32
    // The variable is read on each call; port 0 means no rule applied and leads on to RFCOMM,
    // which needs a non-empty SDP request.
    if (uint16_t port = TcpPortFor(std::getenv("VLT_GOEP_PEERS"), address, serviceClass))
        return obex::ConnectTcpLoopback(port);
    if (!sdpRequest.empty())
        return obex::ConnectRfcommTo(address, sdpRequest.data(), sdpRequest.size());
#endif
    (void)sdpRequest;
    return nullptr;
}

} // namespace goep
