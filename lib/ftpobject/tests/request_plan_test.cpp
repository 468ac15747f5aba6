#include "request_plan.h"

#include <gtest/gtest.h>

namespace ftp {

void PrintTo(const Step& s, std::ostream* os)
{
    *os << "(" << std::string(s.name.begin(), s.name.end()) << "," << int(s.kind) << ")";
}

namespace {

using Steps = std::vector<Step>;
const uint8_t SP = TXTYPE_SETPATH, LS = TXTYPE_FOLDERLISTING;

TEST(RequestPlan, SetCurrentFolderPaths)
{
    const struct { const char* name; const wchar_t* path; const wchar_t* remote; Steps want; } kCases[] = {
        {"same path only re-lists", L"\\A\\B", L"\\A\\B", {}},
        {"relative", L"sub", L"\\A", {{L"sub", SP}}},
        {"relative up", L"..", L"\\A", {{L"..", SP}}},
        {"up one", L"\\A", L"\\A\\B", {{L"..", SP}}},
        {"up two", L"\\A", L"\\A\\B\\C", {{L"..", SP}, {L"..", SP}}},
        {"down one", L"\\A\\B\\C", L"\\A\\B", {{L"C", SP}}},
        {"from the root", L"\\A\\B", L"", {{L"A", SP}, {L"B", SP}}},
        {"elsewhere", L"\\X", L"\\A\\B", {{L"", SP}, {L"X", SP}}},
        {"lone backslash", L"\\", L"\\A\\B", {{L"", SP}, {L"", SP}}},
        {"prefix that is no level", L"\\AB", L"\\A", {{L"", SP}, {L"AB", SP}}},
        {"remote is a longer name", L"\\A", L"\\AB", {{L"", SP}, {L"A", SP}}},
        {"unrelated deeper", L"\\B\\A\\C", L"\\A", {{L"", SP}, {L"B", SP}, {L"A", SP}, {L"C", SP}}},
        {"trailing backslash ends the walk", L"\\A\\B\\", L"", {{L"A", SP}, {L"B", SP}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanSetCurrentFolder(c.path, c.remote), c.want);
    }
}

TEST(RequestPlan, RemotePathFollowsSetPath)
{
    const struct { const wchar_t* remote; const wchar_t* name; const wchar_t* want; } kCases[] = {
        {L"\\A\\B", L"..", L"\\A"}, {L"\\A", L"..", L""}, {L"", L"..", L""},
        {L"\\A", L"", L""}, {L"\\A", L".", L"\\A"}, {L"\\A", L"B", L"\\A\\B"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.remote, c.remote + wcslen(c.remote)));
        EXPECT_EQ(FollowSetPath(c.remote, c.name), c.want);
    }
}

FileList Listing()
{
    return {{L"..", FTATTR_FOLDER, 0, 0, 0}, {L"d1", FTATTR_FOLDER, 0, 0, 0}, {L"f1", 0, 0, 0, 5},
            {L"d2", FTATTR_FOLDER, 0, 0, 0}};
}

TEST(RequestPlan, QueuesOfOperationsAndRecursions)
{
    const uint8_t PUT = TXTYPE_PUTFILE, GET = TXTYPE_GETFILE, DEL = TXTYPE_DELETE, GF = TXTYPE_GETFOLDER,
                  UP = TXTYPE_PARENTFOLDER, DC = TXTYPE_DELETECONTENTS, RL = TXTYPE_RESETLOCALPATH,
                  EN = TXTYPE_ENTERFOLDER, EF = TXTYPE_ENSUREFOLDER, SF = TXTYPE_SENDFOLDER;
    RequestQueue q;
    PlanDeleteFile(L"d1", Listing(), q);
    EXPECT_EQ(Steps(q.begin(), q.end()), (Steps{{L"d1", SP}, {L"", LS}, {L"d1", DC}, {L"..", SP}, {L"", LS}, {L"d1", DEL}}));
    q.clear();
    PlanDeleteFile(L"f1", Listing(), q);
    EXPECT_EQ(Steps(q.begin(), q.end()), (Steps{{L"f1", DEL}}));

    q = {{L"tail", LS}};
    int32_t depth = 0;
    ExpandGetAll(Listing(), q, depth);
    EXPECT_EQ(depth, 1);
    // the last listed entry runs first, each folder's whole tree before what follows
    EXPECT_EQ(Steps(q.begin(), q.end()),
              (Steps{{L"d2", SP}, {L"", LS}, {L"d2", GF}, {L"..", UP}, {L"f1", GET}, {L"d1", SP}, {L"", LS},
                     {L"d1", GF}, {L"..", UP}, {L"tail", LS}}));

    q.clear();
    ExpandDeleteAll(Listing(), q);
    EXPECT_EQ(Steps(q.begin(), q.end()),
              (Steps{{L"d2", SP}, {L"", LS}, {L"d2", DC}, {L"..", SP}, {L"d2", DEL}, {L"f1", DEL}, {L"d1", SP},
                     {L"", LS}, {L"d1", DC}, {L"..", SP}, {L"d1", DEL}}));

    q.clear();
    ExpandSendFolder({{L"x", true}, {L"y.txt", false}}, q);
    EXPECT_EQ(Steps(q.begin(), q.end()), (Steps{{L"y.txt", PUT}, {L"x", EF}, {L"", LS}, {L"x", SF}, {L"..", UP}}));

    q.clear();
    depth = 0;
    PlanSend(SplitSendName(L"\\A\\B\\song.mp3"), false, q, depth);
    EXPECT_EQ(depth, 2);
    EXPECT_EQ(Steps(q.begin(), q.end()),
              (Steps{{L"", RL}, {L"A", SP}, {L"B", SP}, {L"song.mp3", PUT}, {L"..", UP}, {L"..", UP}}));

    q.clear();
    depth = 0;
    PlanSend(SplitSendName(L"A\\pics"), true, q, depth);
    EXPECT_EQ(Steps(q.begin(), q.end()), (Steps{{L"", RL}, {L"A", EN}, {L"", LS}, {L"pics", EF}, {L"", LS},
                                                {L"pics", SF}, {L"..", UP}, {L"..", UP}}));
}

TEST(RequestPlan, SendNames)
{
    const struct { const wchar_t* in; std::vector<std::wstring> levels; const wchar_t* name; bool isFull; } kCases[] = {
        {L"a.txt", {}, L"a.txt", false},
        {L"A\\a.txt", {L"A"}, L"a.txt", false},
        {L"\\A\\B\\a.txt", {L"A", L"B"}, L"a.txt", false},
        {L"\\a.txt", {}, L"\\a.txt", false},
        {L"C:a.txt", {L"C:"}, L"a.txt", false},
        {L"\\\\", {}, L"\\\\", true},
        // a full local path is the source itself, never a chain of remote folders
        {L"C:\\d\\a.txt", {}, L"C:\\d\\a.txt", true},
        {L"\\\\srv\\s\\a.txt", {}, L"\\\\srv\\s\\a.txt", true},
        // remote folders in front of a full local path: the levels, and the path as the source
        {L"A\\B\\C:\\d\\a.txt", {L"A", L"B"}, L"C:\\d\\a.txt", true},
        {L"\\A\\\\\\srv\\s\\a.txt", {L"A"}, L"\\\\srv\\s\\a.txt", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.in, c.in + wcslen(c.in)));
        SendName s = SplitSendName(c.in);
        EXPECT_EQ(s.levels, c.levels);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.isFullPath, c.isFull);
    }
}

} // namespace
} // namespace ftp
