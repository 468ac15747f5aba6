#include "registered_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include "testing/process_start.h"

#include <windows.h>
#endif

namespace {

std::vector<std::wstring> Golden()
{
    const char* source = std::getenv("VLT_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/common/tests/data/registered_messages.golden");
    std::vector<std::wstring> lines;
    for (std::string line; std::getline(in, line);)
        lines.emplace_back(line.begin(), line.end());
    return lines;
}

TEST(RegisteredMessages, TableMatchesTheGoldenListInOrder)
{
    std::vector<std::wstring> golden = Golden();
    ASSERT_EQ(golden.size(), size_t(regmsg::kMessageCount));
    std::set<std::wstring> names;
    for (int i = 0; i < regmsg::kMessageCount; ++i) {
        const auto& m = regmsg::kMessages[i];
        SCOPED_TRACE(std::string(golden[i].begin(), golden[i].end()));
        EXPECT_EQ(regmsg::RegistrationString(m.name, m.group), golden[i]);
        names.insert(m.name);
    }
    EXPECT_EQ(names.size(), size_t(regmsg::kMessageCount));
}

TEST(RegisteredMessages, NamesReadAtRunTimeFindTheirIdentifier)
{
    for (int i = 0; i < regmsg::kMessageCount; ++i) {
        regmsg::Id id = regmsg::Id(0);
        ASSERT_TRUE(regmsg::FindByName(regmsg::kMessages[i].name, &id));
        EXPECT_EQ(id, regmsg::Id(i));
    }
    regmsg::Id id = regmsg::Id::WM_SEC_PIN_REQUEST;
    for (const wchar_t* unknown : {L"", L"WM_SEC_PIN_REQUES", L"wm_sec_pin_request",
                                   L"WM_SEC_PIN_REQUEST-{E469E649-5ABE-4a7e-B946-73BC127D13F6}"})
        EXPECT_FALSE(regmsg::FindByName(unknown, &id));
    EXPECT_FALSE(regmsg::FindByName(nullptr, &id));
    EXPECT_EQ(id, regmsg::Id::WM_SEC_PIN_REQUEST) << "left alone when not found";
}

TEST(RegisteredMessages, ShellExtensionsShareTheirSubsets)
{
    std::vector<std::wstring> shell = regmsg::ShellFolderRegistrationStrings();
    ASSERT_EQ(shell.size(), 73u);
    EXPECT_EQ(shell.front(), L"QXWM_APP_IS_APP_STARTED-{04C4FC21-ABB5-4a49-AD74-205293D2FF24}");
    EXPECT_EQ(shell.back(), L"WM_PM_SERVICE_DISPLAY_PROPERTY-{5BF19A92-B284-45ce-A86B-C3926BFE2D25}");
    auto disconnect = std::find(shell.begin(), shell.end(), L"WM_FTP_DISCONNECT-{0286E36F-47A5-4f61-BD5E-F41609DB2E71}");
    ASSERT_NE(disconnect, shell.end());
    EXPECT_EQ(*(disconnect + 1), L"WM_FTP_SHELLPROGRESS_DISPAIRED-{0286E36F-47A5-4f61-BD5E-F41609DB2E71}");
    int menu = 0;
    for (const auto& m : regmsg::kMessages)
        menu += (m.marks & regmsg::kShellMenu) ? 1 : 0;
    EXPECT_EQ(menu, 1);
    EXPECT_EQ(regmsg::kMessages[regmsg::kMessageCount - 1].marks, unsigned(regmsg::kShellMenu));
}

#ifdef _WIN32
std::vector<uint32_t> OwnNumbers()
{
#define VLT_COLLECT(name, group, marks) name,
    return {VLT_REGISTERED_MESSAGES(VLT_COLLECT)};
#undef VLT_COLLECT
}

TEST(RegisteredMessages, NumbersAreRegisteredBeforeMainAndDistinct)
{
    std::vector<std::wstring> golden = Golden();
    std::vector<uint32_t> numbers = OwnNumbers();
    ASSERT_EQ(numbers.size(), golden.size());
    std::set<uint32_t> seen;
    for (size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(numbers[i], 0xC000u);
        EXPECT_LE(numbers[i], 0xFFFFu);
        EXPECT_EQ(numbers[i], RegisterWindowMessageW(golden[i].c_str()));
        seen.insert(numbers[i]);
    }
    EXPECT_EQ(seen.size(), numbers.size());
}

TEST(RegisteredMessages, IdentifiersGiveTheRegisteredNumbersAndBack)
{
    const std::vector<uint32_t> numbers = OwnNumbers();
    for (int i = 0; i < regmsg::kMessageCount; ++i) {
        const regmsg::Id id = regmsg::Id(i);
        EXPECT_EQ(regmsg::Number(id), numbers[i]);
        regmsg::Id found = regmsg::Id(0);
        ASSERT_TRUE(regmsg::FindByNumber(numbers[i], &found));
        EXPECT_EQ(found, id);
    }
    regmsg::Id found = regmsg::Id(0);
    EXPECT_FALSE(regmsg::FindByNumber(0, &found));
    EXPECT_FALSE(regmsg::FindByNumber(WM_USER, &found));
    EXPECT_FALSE(regmsg::FindByNumber(RegisterWindowMessageW(L"TaskbarCreated"), &found));
}

TEST(RegisteredMessages, AnotherProcessGetsTheSameNumbers)
{
    const char* binary = std::getenv("VLT_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &sa, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(testing_support::StartProcess(nullptr, L"regmsg_probe.exe", true, si, pi));
    CloseHandle(writeEnd);
    std::string out;
    char buffer[4096];
    DWORD n;
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n)
        out.append(buffer, n);
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(readEnd);

    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    std::string mine;
    for (uint32_t v : OwnNumbers())
        mine += std::to_string(v) + "\n";
    EXPECT_EQ(out, mine);
}
#endif

} // namespace
