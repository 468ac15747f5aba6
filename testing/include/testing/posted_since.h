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

    std::vector<RecordedMessage> Next()
    {
        postMarker_();
        EXPECT_TRUE(frame_.WaitFor(marker_, ++markers_));
        std::vector<RecordedMessage> all = frame_.Messages();
        std::vector<RecordedMessage> arrived;
        for (; seen_ < all.size(); ++seen_)
            if (all[seen_].name != marker_)
                arrived.push_back(all[seen_]);
        return arrived;
    }

private:
    RecorderWindow& frame_;
    std::wstring marker_;
    std::function<void()> postMarker_;
    size_t seen_ = 0;
    size_t markers_ = 0;
};

} // namespace testing_support
