#pragma once
// Stand-ins of the two file-transfer automation objects, registered for their class ids in
// this process (CoRegisterClassObject) for as long as a FakeObjects lives. Every call is
// written to the world's log; results, the listing and the server's peer come from the world.

#include "FtpObject_h.h"
#include "atl/connection_point.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fttest {

struct ListedEntry {
    std::wstring name;
    long attributes, date, time, size;
};

struct FakeWorld {
    std::vector<std::wstring> calls;             // "GetFile(a.txt)", "Connect", ...
    std::map<std::wstring, HRESULT> results;     // by call text, else by method name; S_OK otherwise
    std::vector<ListedEntry> listing;            // what GetFirstFileInfo and GetNextFileInfo walk
    std::vector<uint8_t> serverAddress = {1, 2, 3, 4, 5, 6};
    std::map<std::wstring, HRESULT> createFails;  // "client", "server": CoCreateInstance's failure
    std::map<std::wstring, bool> noEvents;        // "client", "server": no connection point
    size_t walk = 0;
    std::function<void(const std::wstring&)> onCall; // after a call is logged

    HRESULT Result(const std::wstring& method, const std::wstring& call);
    std::wstring Calls(); // joined with " "
};
FakeWorld& World();

// The registration of both stand-ins; the world is emptied at its start.
class FakeObjects {
public:
    FakeObjects();
    ~FakeObjects();
    FakeObjects(const FakeObjects&) = delete;
    FakeObjects& operator=(const FakeObjects&) = delete;

private:
    DWORD clientCookie_ = 0, serverCookie_ = 0;
};

} // namespace fttest
