// What another process sends the main window: every code's payload at the sizes around its
// fixed part, texts without terminators, and texts that would run past the payload.
#include "window/command_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using qxwindow::Command;
using qxwindow::Payload;
using qxwindow::ReadCommand;
using qxwindow::ReadResult;

namespace {

// The payload in a buffer of exactly its size, so that ASan sees a read past it.
struct ExactBuffer {
    explicit ExactBuffer(const std::vector<uint8_t>& bytes) : size(bytes.size())
    {
        if (size) {
            data.reset(new uint8_t[size]);
            std::memcpy(data.get(), bytes.data(), size);
        }
    }
    std::unique_ptr<uint8_t[]> data;
    size_t size;
};

ReadResult Read(uint32_t code, const std::vector<uint8_t>& bytes, Command& out)
{
    ExactBuffer buffer(bytes);
    return ReadCommand(code, buffer.data.get(), buffer.size, out);
}

std::vector<uint8_t> Text(const std::wstring& text, bool terminated)
{
    std::vector<uint8_t> out;
    for (wchar_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    if (terminated)
        out.insert(out.end(), {0, 0});
    return out;
}

TEST(CommandReader, SizeTablePerCode)
{
    const struct { uint32_t code; size_t fixed; } kCodes[] = {
        {0, 208}, {2, 208}, {4, 208}, {14, 208}, {18, 208}, {12, 2748}, {100, 8}, {101, 526}, {636, 520}, {25, 8},
    };
    for (const auto& c : kCodes) {
        SCOPED_TRACE(c.code);
        Command out;
        EXPECT_EQ(Read(c.code, {}, out), ReadResult::TooShort);                             // cbData 0
        EXPECT_EQ(Read(c.code, std::vector<uint8_t>(c.fixed - 1, 0x41), out), ReadResult::TooShort);
        EXPECT_EQ(Read(c.code, std::vector<uint8_t>(c.fixed, 0x41), out), ReadResult::Ok);  // texts fill their fields
        EXPECT_EQ(Read(c.code, std::vector<uint8_t>(c.fixed + 300, 0x41), out), ReadResult::Ok);
    }
    // the codes that read nothing take any payload, none included
    for (uint32_t code : {1u, 8u, 19u, 20u, 21u, 22u, 23u, 24u}) {
        Command out;
        EXPECT_EQ(Read(code, {}, out), ReadResult::Ok);
        EXPECT_EQ(out.payload, Payload::None);
        EXPECT_EQ(Read(code, {1, 2, 3}, out), ReadResult::Ok);
    }
    Command out;
    EXPECT_EQ(Read(26, std::vector<uint8_t>(208), out), ReadResult::UnknownCode);
    EXPECT_EQ(Read(637, std::vector<uint8_t>(520), out), ReadResult::UnknownCode);
    EXPECT_EQ(ReadCommand(0, nullptr, 208, out), ReadResult::TooShort);  // a size without data
}

TEST(CommandReader, DeviceCommandFields)
{
    std::vector<uint8_t> record(208, 0);
    const uint8_t address[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
    std::memcpy(record.data(), address, 6);
    record[6] = 0xFF;  // class 0xFFFF: the voice agent's headset
    record[7] = 0xFF;
    const auto name = Text(std::wstring(100, L'n'), false);  // fills its field, no terminator
    std::copy(name.begin(), name.end(), record.begin() + 8);
    Command out;
    ASSERT_EQ(Read(4, record, out), ReadResult::Ok);
    EXPECT_EQ(0, std::memcmp(out.device.address.addr, address, 6));
    EXPECT_EQ(out.device.serviceClass, 0xFFFF);
    EXPECT_EQ(out.device.text, std::wstring(100, L'n'));
}

TEST(CommandReader, TextsNeverRunPastThePayload)
{
    const std::wstring path = L"C:\\a very long folder name that runs on past the field\\file.txt";
    // code 100: the path runs on beyond the 100-unit field to its zero inside the payload
    {
        std::vector<uint8_t> record(8, 0);
        const auto text = Text(std::wstring(150, L'p') + path, true);
        record.insert(record.end(), text.begin(), text.end());
        Command out;
        ASSERT_EQ(Read(100, record, out), ReadResult::Ok);
        EXPECT_EQ(out.device.text, std::wstring(150, L'p') + path);
        record.resize(record.size() - 2);  // no terminator: ends with the payload
        ASSERT_EQ(Read(100, record, out), ReadResult::Ok);
        EXPECT_EQ(out.device.text, std::wstring(150, L'p') + path);
        record.push_back(L'x');  // an odd last byte is not half a unit
        ASSERT_EQ(Read(100, record, out), ReadResult::Ok);
        EXPECT_EQ(out.device.text, std::wstring(150, L'p') + path);
    }
    // code 12: the appended text starts inside the fixed part and ends with the payload, what
    // ever length the sender wrote at 2736
    const struct { const char* name; std::vector<uint8_t> tail; int32_t declared; uint32_t flag; std::wstring want; } kCases[] = {
        {"appended, terminated", Text(L"a*b", true), 6, 1, L"a*b"},
        {"length beyond payload", Text(L"a*b", false), 0x7FFFFFFF, 1, L"a*b"},
        {"negative length", Text(L"a*b", true), -8, 1, L"a*b"},
        {"flag clear", Text(L"a*b", true), 6, 0, L""},
        {"nothing appended", {}, 0, 1, L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> request(2748, 0);
        bytes::WriteLE32(&request[2736], uint32_t(c.declared));
        bytes::WriteLE32(&request[2740], c.flag);
        request.resize(2744);  // the text starts at 2744, inside the fixed part
        request.insert(request.end(), c.tail.begin(), c.tail.end());
        request.resize(std::max<size_t>(request.size(), 2748), 0);
        Command out;
        ASSERT_EQ(Read(12, request, out), ReadResult::Ok);
        EXPECT_EQ(out.ftpText, c.want);
        EXPECT_EQ(int32_t(out.ftp.u32(ShellFtpRequest::kTextLength)), c.declared);
    }
}

TEST(CommandReader, MetadataIsCappedAtItsPacket)
{
    Command out;
    ASSERT_EQ(Read(25, std::vector<uint8_t>(4000, 7), out), ReadResult::Ok);
    EXPECT_EQ(out.metadata.size(), 1712u);
    ASSERT_EQ(Read(25, std::vector<uint8_t>(20, 7), out), ReadResult::Ok);
    EXPECT_EQ(out.metadata.size(), 20u);
}

} // namespace
