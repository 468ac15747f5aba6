#include "event_sink.h"

namespace ftp::testing {

std::vector<std::string> EventSink::Take()
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> taken;
    taken.swap(lines_);
    return taken;
}

void EventSink::Add(const std::string& line)
{
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(line);
    changed_.notify_all();
}

} // namespace ftp::testing
