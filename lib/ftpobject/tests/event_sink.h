#pragma once
// What the client's and the server's event sinks share: a dispatch interface that answers
// only Invoke, for one events interface, and the lines their events are written as.

#include "testing/com_events.h"

#include <windows.h>
#include <oaidl.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace ftp::testing {

class EventSink : public testing_support::EventDispatch {
public:
    using EventDispatch::EventDispatch;

    // The lines written since the last call.
    std::vector<std::string> Take();

protected:
    void Add(const std::string& line);

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

} // namespace ftp::testing
