/*
 * Checks how ReadICalLine cuts input into lines: breaks by CR LF or bare LF, folded lines joined
 * again, and lines that end near the edge of a chunk. Two helpers call it until it returns false,
 * one with the calendar's input set to a memory block, the other to a file. The table runs every
 * case through both, so the two sources must give the same lines.
 */
#include "convert/ical/ical_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> LinesFromMemory(const std::string& text)
{
    ICalCalendar calendar;
    // The input points into the caller's string, which has to outlive the reading loop.
    calendar.input.data = text.data();
    calendar.input.size = text.size();
    std::vector<std::string> lines;
    std::string line;
    while (ReadICalLine(calendar, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> LinesFromStream(const std::string& text)
{
    // tmpfile opens in binary mode, so CR LF reaches the reader unchanged; the rewind is needed
    // between writing and reading.
    FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    ICalCalendar calendar;
    calendar.input.file = file;
    std::vector<std::string> lines;
    std::string line;
    while (ReadICalLine(calendar, line))
        lines.push_back(line);
    std::fclose(file);
    return lines;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(ICalLineReader, ChunkEdgesFoldsAndBreaks)
{
    // a chunk holds 79 bytes: lines of 77 to 80 bytes plus CR LF straddle its end
    const std::string l78 = "X:" + Repeat('a', 76), l79 = "X:" + Repeat('b', 77), l80 = "X:" + Repeat('c', 78),
                      l81 = "X:" + Repeat('d', 79), l200 = "X:" + Repeat('e', 198);
    // A closing line break adds no empty line, while one between two others does count; empty
    // input gives no line at all.
    const struct {
        const char* name;
        std::string in;
        std::vector<std::string> want;
    } kCases[] = {
        {"78 bytes: CR ends the chunk, LF opens the next", l78 + "\r\nY:1\r\n", {l78, "Y:1"}},
        {"79 bytes: CR LF in the next chunk", l79 + "\r\nY:1\r\n", {l79, "Y:1"}},
        {"80 bytes: one byte and CR LF in the next chunk", l80 + "\r\nY:1\r\n", {l80, "Y:1"}},
        {"81 bytes", l81 + "\r\nY:1\r\n", {l81, "Y:1"}},
        {"200 bytes in three chunks, trailing blanks lost", l200 + "   \r\nY:1\r\n", {l200, "Y:1"}},
        {"fold by space", "DESCRIPTION:abc\r\n def\r\nY:1\r\n", {"DESCRIPTION:abcdef", "Y:1"}},
        {"fold by TAB", "DESCRIPTION:abc\r\n\tdef\r\n", {"DESCRIPTION:abcdef"}},
        {"fold after a long line", l200 + "\r\n more\r\n", {l200 + "more"}},
        {"fold at a chunk edge", l79 + "\r\n x\r\n", {l79 + "x"}},
        {"bare LF lines", "A:1\nB:2\n", {"A:1", "B:2"}},
        {"no final line break", "A:1\r\nB:2", {"A:1", "B:2"}},
        {"empty line in between", "A:1\r\n\r\nB:2\r\n", {"A:1", "", "B:2"}},
        {"empty input", "", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinesFromMemory(c.in), c.want);
        EXPECT_EQ(LinesFromStream(c.in), c.want);
    }
}

TEST(ICalLineReader, CrLfSplitAcrossChunksIsOneBreak)
{
    // 78 bytes of line and its CR fill the chunk; the LF opens the next one
    const std::string line = "X:" + Repeat('z', 76);
    // Were the LF taken as a second break, an empty line would separate the fold from its line and
    // the single joined element would not come out.
    EXPECT_EQ(LinesFromMemory(line + "\r\n folded\r\n"), std::vector<std::string>({line + "folded"}));
}

} // namespace
