#include "btcoreapi/app_debug.h"

#include "testing/debug_capture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using testing_support::SetEnableAppDebug;

class AppDebug : public testing::Test {
protected:
    void TearDown() override { SetEnableAppDebug(nullptr); }
};

TEST_F(AppDebug, FirstUseReadsTheSettingOnceAndSaysSo)
{
    SetEnableAppDebug(nullptr);
    testing_support::DebugChannelCapture capture;
    AppDebugTraceA("%s", "not shown\n");
    EXPECT_EQ(AppDebugGetFlags(), 0u);
    AppDebugTraceAltA("not shown either\n");
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"AppDebug=0\n"});
}

TEST_F(AppDebug, EachChannelFollowsItsBit)
{
    const struct {
        DWORD setting;
        const char* want;
    } kCases[] = {
        {0, ""},
        {1, "wide 1\n"},
        {2, "wide 2\n"},
        {4, "narrow 4\n"},
        {8, "narrow 8\n"},
        {0xFFFF000F, "wide 1\nwide 2\nnarrow 4\nnarrow 8\n"}, // only the low 16 bits count
        {0x00010000, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.setting);
        SetEnableAppDebug(&c.setting);
        AppDebugReadSetting();
        EXPECT_EQ(AppDebugGetFlags(), c.setting & 0xFFFF);
        testing_support::DebugChannelCapture capture;
        AppDebugTrace(L"wide %d\n", 1);
        AppDebugTraceAlt(L"%s %d\n", L"wide", 2);
        AppDebugTraceA("narrow %d\n", 4);
        AppDebugTraceAltA("%s %d\n", "narrow", 8);
        EXPECT_EQ(capture.Text(), c.want);
    }
}

TEST_F(AppDebug, LongTraceIsCutNotDropped)
{
    const DWORD all = 0xF;
    SetEnableAppDebug(&all);
    AppDebugReadSetting();
    std::string longText(5000, 'x');
    testing_support::DebugChannelCapture capture;
    AppDebugTraceA("%s", longText.c_str());
    std::string got = capture.Text();
    EXPECT_EQ(got, std::string(2047, 'x'));
}

TEST_F(AppDebug, FormatIsBoundedTo128)
{
    char buffer[APPDEBUG_FORMAT_CHARS + 8];
    memset(buffer, '#', sizeof buffer);
    AppDebugFormat(buffer, "%s", std::string(300, 'y').c_str());
    EXPECT_EQ(std::string(buffer), std::string(127, 'y'));
    EXPECT_EQ(buffer[128], '#');
}

// What OutputDebugString does with the channel once it has opened it: waits for the buffer
// (here up to a deadline only a fault reaches), writes the process id and the text, says the
// data is ready; it keeps the section and events open until it is done.
class ChannelWriter {
public:
    ChannelWriter()
        : section_(OpenFileMappingW(FILE_MAP_WRITE, FALSE, L"DBWIN_BUFFER")),
          bufferReady_(OpenEventW(SYNCHRONIZE, FALSE, L"DBWIN_BUFFER_READY")),
          dataReady_(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"DBWIN_DATA_READY"))
    {
        if (section_)
            view_ = static_cast<char*>(MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, 0));
    }
    ~ChannelWriter()
    {
        if (view_)
            UnmapViewOfFile(view_);
        for (HANDLE h : {dataReady_, bufferReady_, section_})
            if (h)
                CloseHandle(h);
    }
    bool Opened() const { return view_ && bufferReady_ && dataReady_; }
    bool Write(const char* text)
    {
        if (WaitForSingleObject(bufferReady_, 20000) != WAIT_OBJECT_0)
            return false;
        const DWORD pid = GetCurrentProcessId();
        std::memcpy(view_, &pid, sizeof pid);
        std::memcpy(view_ + sizeof pid, text, std::strlen(text) + 1);
        SetEvent(dataReady_);
        return true;
    }

private:
    HANDLE section_;
    HANDLE bufferReady_;
    HANDLE dataReady_;
    char* view_ = nullptr;
};

// A thread that is in the middle of a trace when a capture ends must not be left waiting for
// the buffer (Wine gives up only after 10 s a line): a library thread stalled so in a
// callback outlived the library's wait for it and was terminated with its locks held.
TEST(DebugChannel, AWriterHoldingTheChannelWhenTheCaptureEndsIsStillAnswered)
{
    auto capture = std::make_unique<testing_support::DebugChannelCapture>();
    std::atomic<bool> ended{false};
    std::thread ender;
    {
        ChannelWriter writer;
        ASSERT_TRUE(writer.Opened());
        ASSERT_TRUE(writer.Write("kept\n"));
        EXPECT_EQ(capture->Text(), "kept\n");
        ender = std::thread([&] {
            capture.reset();
            ended = true;
        });
        // texts written after the end are answered, no longer kept
        int afterTheEnd = 0;
        for (int i = 0; i < 200 && afterTheEnd < 2; ++i) {
            if (!writer.Write("late\n")) {
                ADD_FAILURE() << "text " << i << " was not answered";
                break;
            }
            if (ended)
                ++afterTheEnd;
        }
    }
    ender.join();
    // the capture ends once nobody holds the channel; a later writer finds none
    ChannelWriter later;
    EXPECT_FALSE(later.Opened());
}

} // namespace
