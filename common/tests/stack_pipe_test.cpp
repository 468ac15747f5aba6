#include "stack_pipe.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Every opener and the service itself take the name from here, so an unset, empty or long
// variable must give all of them the same pipe.
TEST(StackPipe, NameFromTheEnvironment)
{
    const std::wstring kDefault = L"\\\\.\\pipe\\VeltoraBtStack";
    const std::wstring longName = L"\\\\.\\pipe\\" + std::wstring(300, L'x');
    const struct {
        const char* name;
        const wchar_t* value; // null: unset
        std::wstring want;
    } kCases[] = {
        {"unset", nullptr, kDefault},
        {"empty", L"", kDefault},
        {"named", L"\\\\.\\pipe\\VeltoraBtStack-test", L"\\\\.\\pipe\\VeltoraBtStack-test"},
        {"longer than a fixed buffer", longName.c_str(), longName},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetEnvironmentVariableW(L"VLT_STACK_PIPE", c.value) || !c.value);
        EXPECT_EQ(stackpipe::PipeName(), c.want);
    }
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
}

} // namespace
