// The progress record and the display rules the main window and its progress window share.
#include "filetransfer/transfer_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace transfer_display;

TEST(TransferProgress, NameChangedMarkClearsOnFirstRead)
{
    TransferProgress progress;
    progress.SetSending(true, TransferProgress::FLAG_FILE_TRANSFER);
    progress.SetFileName(L"C:\\in\\x.jpg");
    progress.SetTotal(TransferProgress::kNoTotal);
    progress.SetTransferred(7);
    EXPECT_TRUE(progress.GetFlags() & TransferProgress::FLAG_NAME_CHANGED);
    EXPECT_EQ(progress.GetFileName(), L"C:\\in\\x.jpg");
    EXPECT_FALSE(progress.GetFlags() & TransferProgress::FLAG_NAME_CHANGED);
    EXPECT_EQ(progress.GetFileName(), L"C:\\in\\x.jpg");
    EXPECT_TRUE(progress.IsSending());
    EXPECT_EQ(progress.GetTotal(), TransferProgress::kNoTotal);
    EXPECT_EQ(progress.GetTransferred(), 7u);
    progress.SetSending(false, 0);
    EXPECT_FALSE(progress.IsSending());
    EXPECT_TRUE(progress.GetFlags() & TransferProgress::FLAG_FILE_TRANSFER);
}

// A writer on another thread while the GUI side reads: each member is whole (ASan/TSan-clean).
TEST(TransferProgress, ReaderAndWriterOnTwoThreads)
{
    TransferProgress progress;
    std::thread writer([&] {
        for (uint32_t i = 0; i < 2000; ++i) {
            progress.SetFileName(i % 2 ? L"odd.bin" : L"even.bin");
            progress.SetTransferred(i);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const std::wstring name = progress.GetFileName();
        EXPECT_TRUE(name.empty() || name == L"odd.bin" || name == L"even.bin");
        EXPECT_LT(progress.GetTransferred(), 2000u);
    }
    writer.join();
}

TEST(TransferDisplay, NamePart)
{
    EXPECT_EQ(NamePart(L"C:\\a\\b\\x.jpg"), L"x.jpg");
    EXPECT_EQ(NamePart(L"folder/y.txt"), L"y.txt");
    EXPECT_EQ(NamePart(L"plain"), L"plain");
    EXPECT_EQ(NamePart(L"C:\\a\\"), L"");
}

TEST(TransferDisplay, ShortenToExactlySeventyFour)
{
    const std::wstring name = L"abcdefghijklmnopqrst";  // 20 characters
    const std::wstring head(40, L'h');
    const std::wstring tail(20, L't');
    const struct {
        const char* name;
        std::wstring text;
        std::wstring want;
    } cases[] = {
        // 80 characters, 6 too many: the name keeps 11 characters, then "..."
        {"eighty with a twenty-character name", head + name + tail, head + L"abcdefghijk..." + tail},
        {"exactly the limit is kept", std::wstring(34, L'h') + name + tail, std::wstring(34, L'h') + name + tail},
        // 6 too many and a name of 9: one character and "..." would still be 4 too long
        {"name too short to take the cut", head + L"short.txt" + std::wstring(31, L't'),
         head + L"short.txt" + std::wstring(31, L't')},
        {"name not in the text", std::wstring(80, L'x'), std::wstring(80, L'x')},
    };
    for (const auto& c : cases) {
        const std::wstring out = ShortenText(c.text, c.text.find(name) != std::wstring::npos ? name : L"short.txt");
        EXPECT_EQ(out, c.want) << c.name;
        if (out != c.text)
            EXPECT_EQ(out.size(), kProgressTextLimit) << c.name;
    }
    // the smallest name that still takes the cut keeps one character
    const std::wstring text = head + L"abcdefghij" + std::wstring(30, L't');  // 80, name of 10
    EXPECT_EQ(ShortenText(text, L"abcdefghij"), head + L"a..." + std::wstring(30, L't'));
}

TEST(TransferDisplay, DivisorAndGrouping)
{
    EXPECT_EQ(Divisor(1000), 1u);
    EXPECT_EQ(Divisor(1001), 100u);
    EXPECT_EQ(1500 / Divisor(1500), 15u);
    const struct {
        uint32_t value;
        const wchar_t* want;
    } groups[] = {{0, L"0"}, {999, L"999"}, {1000, L"1,000"}, {12345, L"12,345"}, {1234567, L"1,234,567"},
                  {4294967295u, L"4,294,967,295"}};
    for (const auto& g : groups)
        EXPECT_EQ(GroupedNumber(g.value), g.want) << g.value;
}

TEST(TransferDisplay, SpeedMeter)
{
    SpeedMeter meter;
    meter.Start(50000);
    uint32_t rate = 0;
    // 0.4 s: no whole second yet
    EXPECT_FALSE(meter.Update(50400, 4000, &rate));
    // 0.6 s rounds to 1 s
    ASSERT_TRUE(meter.Update(50600, 1234567, &rate));
    EXPECT_EQ(rate, 1234567u);
    // past 10 s since the reference the reference moves on
    ASSERT_TRUE(meter.Update(61000, 11000000, &rate));
    EXPECT_EQ(rate, 1000000u);
    // a next object starting at 0 is not a wrapped rate: it becomes the reference
    EXPECT_FALSE(meter.Update(62000, 0, &rate));
    ASSERT_TRUE(meter.Update(64000, 2000, &rate));
    EXPECT_EQ(rate, 1000u);
    // nothing moved: the text stays
    meter.Start(0);
    EXPECT_FALSE(meter.Update(3000, 0, &rate));
}
