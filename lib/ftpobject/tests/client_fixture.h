#pragma once
// A BtFxClient in this process, a sink that records its events, and a device: a folder
// service of the ObexFileLib stand-in, or an OBEX peer on the loopback interface.

#include "event_sink.h"
#include "testing/file_bytes.h"
#include "testing/temp_folder.h"
#include "bt_fx_client.h"
#include "atl/com_helpers.h"
#include "testing/com_registration.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ftp::testing {

class EventLog : public EventSink {
public:
    EventLog() : EventSink(DIID__IBtFxClientEvents) {}
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

    // "Complete(name,type,status)" and "Status(n)"; progress is counted, not listed.
    // Waits until an event equal to `line` has come, at most 60 s (a deadline that only a fault reaches).
    bool WaitFor(const std::string& line);
    // Waits until one of `lines` has come, at most 60 s.
    bool WaitForAny(const std::vector<std::string>& lines);
    int progressCount = 0;
    // Runs on the thread that fires each event other than progress, as the event arrives; set
    // before the events it is for.
    std::function<void(const std::string&)> onEvent;
};

struct ClientFixture {
    ClientFixture();
    ~ClientFixture();
    // Points device handle 7 at a peer ("folder:..." or "tcp:...") and connects to it.
    HRESULT Connect(const std::wstring& peer);
    std::vector<std::wstring> Names();

    IBtFxClient* client = nullptr;
    EventLog log;
    DWORD cookie = 0;
    testing_support::TempFolder deviceFolder{"device"};
    testing_support::TempFolder transferFolder{"transfer"};
    std::wstring device = deviceFolder.Path().wstring();     // the device's folder
    std::wstring transfer = transferFolder.Path().wstring(); // the transfer directory
};

using testing_support::ReadFile;
using testing_support::WriteFile;
// FtpObject.dll beside the test program.
std::wstring ModulePath();
using testing_support::Regsvr32;

} // namespace ftp::testing
