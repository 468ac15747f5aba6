#pragma once
// What a program posted to a RecorderWindow since the test last looked, in order. A look posts
// a marker message of the test's own and waits for it, so everything posted before the look
// has arrived; the markers are left out.

#include "testing/recorder_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class PostedSince {
public:
    // `postMarker` posts the registered message named `marker` to `frame`; the program under
    // test never posts it.
    PostedSince(RecorderWindow& frame, std::wstring marker, std::function<void()> postMarker)
        : frame_(frame), marker_(std::move(marker)), postMarker_(std::move(postMarker))
    {
    }

    // One line a message, as `line` writes it with the message's name in 8-bit text.
    std::vector<std::string> Lines(const std::function<std::string(const std::string& name, const RecordedMessage&)>& line)
    {
        postMarker_();
        EXPECT_TRUE(frame_.WaitFor(marker_, ++markers_));
        std::vector<RecordedMessage> all = frame_.Messages();
        std::vector<std::string> lines;
        for (; seen_ < all.size(); ++seen_)
            if (all[seen_].name != marker_)
                lines.push_back(line(std::string(all[seen_].name.begin(), all[seen_].name.end()), all[seen_]));
        return lines;
    }

private:
    RecorderWindow& frame_;
    std::wstring marker_;
    std::function<void()> postMarker_;
    size_t seen_ = 0;
    size_t markers_ = 0;
};

} // namespace testing_support
