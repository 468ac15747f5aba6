#pragma once
// A scripted ObjectPush, registered for its class id in this process (CoRegisterClassObject)
// while a FakePushObject lives: every call is written to the world's log, results come from
// the world, and a test fires the object's events through its connection point.

#include "PushObject_h.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace optest {

struct PushWorld {
    std::vector<std::wstring> calls;         // "PutObject(010203040506,C:\x.txt,0)", "GetObject(1,)", ...
    std::map<std::wstring, HRESULT> results; // by method name; S_OK otherwise
    std::vector<uint8_t> serverAddress = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    HRESULT createFails = S_OK;
    std::vector<long> answerFor;             // the request numbers AnswerFor was given, in order

    // Joined with " ", then forgotten.
    std::wstring Calls();
    // Fires an event of the last object made (1 request, numbered `done`; 2 complete; 3
    // progress); a completion and a progress say `server` (its inbox server's, else its
    // client's), a completion whether it `failed`.
    void Fire(DISPID id, const std::wstring& name, long done = 0, long total = 0, long server = 0, long failed = 0);
};
PushWorld& World();

class FakePushObject {
public:
    FakePushObject();
    ~FakePushObject();
    FakePushObject(const FakePushObject&) = delete;
    FakePushObject& operator=(const FakePushObject&) = delete;

private:
    DWORD cookie_ = 0;
};

} // namespace optest
