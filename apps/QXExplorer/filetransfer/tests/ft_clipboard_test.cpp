// The clipboard and drop paths: drop lists made and read (by the shell's DragQueryFile too),
// malformed blocks from another process, the temporary folder's cleaning and the paste.

#include "ft_fixture.h"

#include "filetransfer/drop_block.h"
#include "seams/drag_drop.h"
#include "seams/prompt.h"
#include "seams/winver.h"
#include "testing/shell_data_object.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fttest {
namespace {

struct Dir {
    explicit Dir(const wchar_t* leaf)
    {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        path = std::wstring(base) + leaf + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~Dir()
    {
        SHFILEOPSTRUCTW op{};
        std::wstring from = path + L'\0';
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
        SHFileOperationW(&op);
    }
    std::wstring File(const std::wstring& name, const char* text = "x") const
    {
        const std::wstring file = path + L"\\" + name;
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(h, text, DWORD(strlen(text)), &written, nullptr);
        CloseHandle(h);
        return file;
    }
    std::wstring path;
};

HGLOBAL Global(const std::vector<uint8_t>& bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

std::vector<std::wstring> DroppedW(HGLOBAL block)
{
    std::vector<std::wstring> out;
    const UINT n = DragQueryFileW(HDROP(block), 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < n; ++i) {
        std::wstring path(DragQueryFileW(HDROP(block), i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(HDROP(block), i, &path[0], UINT(path.size())));
        out.push_back(path);
    }
    return out;
}

TEST(FtClipboard, DropListOfTheTemporaryFolderAsTheShellReadsIt)
{
    FrontEnd fe;
    Dir dir(L"ftdrop");
    dir.File(L"a.txt");
    dir.File(L".y");
    CreateDirectoryW((dir.path + L"\\.x").c_str(), nullptr);
    HGLOBAL block = nullptr;
    ASSERT_EQ(fe.profile->CopyTmpDirToDropfiles((dir.path + L"\\").c_str(), block), S_OK);
    ASSERT_NE(block, nullptr);
    auto files = DroppedW(block);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::wstring>{dir.path + L"\\.y", dir.path + L"\\a.txt"}));
    GlobalFree(block);

    seams::PinWindowsVersion(4, 0);
    ASSERT_EQ(fe.profile->CopyTmpDirToDropfiles(dir.path.c_str(), block), S_OK);
    seams::UnpinWindowsVersion();
    EXPECT_EQ(static_cast<const dropblock::Header*>(GlobalLock(block))->wide, 0u);
    GlobalUnlock(block);
    char first[MAX_PATH] = {};
    EXPECT_EQ(DragQueryFileA(HDROP(block), 0xFFFFFFFF, nullptr, 0), 2u);
    DragQueryFileA(HDROP(block), 0, first, MAX_PATH);
    EXPECT_EQ(std::string(first).rfind(std::string(dir.path.begin(), dir.path.end()), 0), 0u);
    GlobalFree(block);

    Dir empty(L"ftempty");
    EXPECT_EQ(fe.profile->CopyTmpDirToDropfiles(empty.path.c_str(), block), S_OK);
    EXPECT_EQ(block, nullptr);
}

TEST(FtClipboard, MalformedDropBlocksSendNothing)
{
    FrontEnd fe;
    fe.ConnectedRoot();
    Dir dir(L"ftbad");
    const std::wstring file = dir.File(L"ok.txt");
    auto wide = [](const std::wstring& text, uint32_t offset = 20) {
        std::vector<uint8_t> b(20, 0);
        b[0] = uint8_t(offset);
        b[16] = 1;
        for (wchar_t c : text) {
            b.push_back(uint8_t(c));
            b.push_back(uint8_t(c >> 8));
        }
        return b;
    };
    const std::wstring list = file + std::wstring(1, L'\0') + std::wstring(1, L'\0');
    std::vector<uint8_t> odd = wide(list);
    odd.push_back(0);
    const struct {
        const char* name;
        std::vector<uint8_t> block;
    } kCases[] = {
        {"offset past the end", wide(list, 200)},
        {"no terminator", wide(file)},
        {"no files", wide(std::wstring(2, L'\0'))},
        {"wide flag with an odd byte count", odd},
        {"shorter than its header", std::vector<uint8_t>(12, 0)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        World().calls.clear();
        HGLOBAL block = Global(c.block);
        CQXFTFileFolder* collection = nullptr;
        EXPECT_EQ(fe.profile->GetFilesFromHGlobal(block, &collection, 0), E_INVALIDARG);
        EXPECT_EQ(collection, nullptr);
        EXPECT_EQ(World().Calls(), L"");
        GlobalFree(block);
    }
    // an over-long path is skipped whole, the error recorded; the rest is taken
    const std::wstring longPath = dir.path + L"\\" + std::wstring(260, L'n');
    HGLOBAL block = Global(wide(longPath + std::wstring(1, L'\0') + list));
    CQXFTFileFolder* collection = nullptr;
    EXPECT_EQ(fe.profile->GetFilesFromHGlobal(block, &collection, 0), S_OK);
    ASSERT_NE(collection, nullptr);
    ASSERT_EQ(collection->GetCount(), 1);
    EXPECT_EQ(collection->GetAt(0)->m_strName, dir.path + L"\\ok.txt");
    delete collection;
    GlobalFree(block);

    // an over-long first path of a paste into a named remote folder ends the paste: the next
    // local path is not taken for the folder
    const std::wstring two = dir.File(L"two.txt");
    World().calls.clear();
    block = Global(wide(longPath + std::wstring(1, L'\0') + two + std::wstring(1, L'\0') + list));
    collection = nullptr;
    EXPECT_EQ(fe.profile->GetFilesFromHGlobal(block, &collection, 1), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(collection, nullptr);
    EXPECT_EQ(fe.profile->m_nPastePending, 0);
    EXPECT_EQ(World().Calls(), L"");
    GlobalFree(block);
}

TEST(FtClipboard, CleaningRemovesAJunctionNotItsTarget)
{
    FrontEnd fe;
    ASSERT_EQ(fe.profile->CreateTmpFolder(), S_OK);
    const std::wstring tmp = fe.profile->m_pTmpFolder->m_strPath;
    EXPECT_NE(tmp.find(L"QXExplorer\\temp"), std::wstring::npos);
    Dir outside(L"ftoutside");
    const std::wstring kept = outside.File(L"keep.txt");
    const std::wstring link = tmp + L"\\link";
    if (!CreateSymbolicLinkW(link.c_str(), outside.path.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "no directory links here";
    CreateDirectoryW((tmp + L"\\sub").c_str(), nullptr);
    EXPECT_EQ(fe.profile->CleanTempFolder(), S_OK);
    EXPECT_EQ(GetFileAttributesW(link.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((tmp + L"\\sub").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(kept.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A file where the temporary folder or its parent belongs: the copy fails with its reason, and no
// other folder (%TEMP%) stands in for it and is cleaned.
TEST(FtClipboard, CopyFailsWhenItsTemporaryFolderCannotBeMade)
{
    for (const wchar_t* inTheWay : {L"QXExplorer", L"QXExplorer\\temp"}) {
        SCOPED_TRACE(std::string(inTheWay, inTheWay + wcslen(inTheWay)));
        testing_support::TempFolder profile("ftprofile");
        wchar_t saved[MAX_PATH] = {};
        const DWORD had = GetEnvironmentVariableW(L"VLT_PROFILE", saved, MAX_PATH);
        SetEnvironmentVariableW(L"VLT_PROFILE", profile.Path().wstring().c_str());
        const std::filesystem::path file = profile / L"Local" / inTheWay;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "in the way";
        Dir temp(L"ftkeep");
        const std::wstring kept = temp.File(L"keep.txt");
        {
            FrontEnd fe;
            CQXFTFileFolder* root = fe.ConnectedRoot();
            root->AddObj(new CQXFTFile(0x20, L"a.txt", 20240101, 0, 1));
            root->GetAt(0)->m_bMarked = 1;
            EXPECT_TRUE(FAILED(fe.profile->CopySelectedToClipboard(root)));
            EXPECT_FALSE(fe.profile->GetLastErrorText().empty());
            EXPECT_EQ(World().Calls().find(L"GetFile"), std::wstring::npos);
        }
        SetEnvironmentVariableW(L"VLT_PROFILE", had ? saved : nullptr);
        EXPECT_NE(GetFileAttributesW(kept.c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// The copy's folder is made again when it was removed under the program, and a copy whose
// folder the client refuses fails before anything is fetched: fetched, the files would land in
// the last transfer's folder, over its same-named files.
TEST(FtClipboard, ACopyFetchesOnlyIntoItsOwnTemporaryFolder)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    root->AddObj(new CQXFTFile(0x20, L"a.txt", 20240101, 0, 1));
    root->GetAt(0)->m_bMarked = 1;
    ASSERT_EQ(fe.profile->CreateTmpFolder(), S_OK);
    const std::wstring tmp = fe.profile->m_pTmpFolder->m_strPath;
    std::filesystem::remove_all(tmp);
    EXPECT_EQ(fe.profile->CopySelectedToClipboard(root), S_OK);
    EXPECT_NE(GetFileAttributesW(tmp.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(GetFileAttributesW(tmp.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(World().Calls().find(L"GetFile(a.txt)"), std::wstring::npos) << World().Calls();

    fe.profile->SetTransferMode(TRANS_NONE, FALSE);
    World().calls.clear();
    World().results[L"TransferDirectory"] = E_ACCESSDENIED;
    root->GetAt(0)->m_bMarked = 1;
    EXPECT_TRUE(FAILED(fe.profile->CopySelectedToClipboard(root)));
    EXPECT_FALSE(fe.profile->GetLastErrorText().empty());
    EXPECT_EQ(World().Calls().find(L"GetFile"), std::wstring::npos) << World().Calls();
}

TEST(FtClipboard, CopyWithNothingMarkedAndPaste)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    root->AddObj(new CQXFTFile(0x20, L"a.txt", 20240101, 0, 1));
    EXPECT_EQ(fe.profile->CopySelectedToClipboard(root), HRESULT(0x80070002));
    EXPECT_EQ(World().Calls().find(L"GetFile"), std::wstring::npos);

    root->GetAt(0)->m_bMarked = 1;
    EXPECT_EQ(fe.profile->CopySelectedToClipboard(root), S_OK);
    EXPECT_NE(World().Calls().find(L"GetFile(a.txt)"), std::wstring::npos);
    EXPECT_EQ(fe.profile->m_client.mode, uint32_t(TRANS_CLIPBOARD_GET));

    // three files pasted; then one that exists remotely with the prompt cancelled
    Dir dir(L"ftpaste");
    std::vector<std::u16string> paths;
    for (const wchar_t* name : {L"p1.txt", L"p2.txt", L"a.txt"}) {
        const std::wstring p = dir.File(name);
        paths.emplace_back(p.begin(), p.end());
    }
    auto toClipboard = [&](const std::vector<std::u16string>& list) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        SetClipboardData(CF_HDROP, Global(dropblock::Build(list, true, nullptr)));
        CloseClipboard();
    };
    seams::SetPromptScript([](const seams::PromptRequest& r, seams::PromptAnswer& a) {
        a.result = r.templateId == 289 ? IDCANCEL : IDOK;
        return true;
    });
    fe.profile->SetTransferMode(TRANS_NONE, FALSE); // the copy ended: a paste beside it is refused
    World().calls.clear();
    toClipboard({paths[0], paths[1]});
    EXPECT_EQ(fe.profile->PasteFromClipboard(0), S_OK);
    // each by its full local path
    const std::wstring p1(paths[0].begin(), paths[0].end()), p2(paths[1].begin(), paths[1].end());
    EXPECT_NE(World().Calls().find(L"SendFile(" + p1 + L") SendFile(" + p2 + L")"), std::wstring::npos)
        << World().Calls();
    World().calls.clear();
    fe.profile->SetTransferMode(TRANS_NONE, FALSE);
    toClipboard({paths[2], paths[0]});
    EXPECT_EQ(fe.profile->PasteFromClipboard(0), 1);
    EXPECT_EQ(World().Calls().find(L"SendFile"), std::wstring::npos);
    seams::ClearPromptScript();
}

// A file list announced on the clipboard whose owner renders nothing when it is asked for
// (another program's delayed rendering, gone or failing): the paste sends nothing and fails
// with a reason the window tells (not E_INVALIDARG, which it keeps quiet), never S_OK.
TEST(FtClipboard, APasteOfAListItsOwnerNeverGivesFails)
{
    FrontEnd fe;
    fe.ConnectedRoot();
    HWND owner = CreateWindowExW(0, L"STATIC", L"ft empty clipboard owner", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    // announced, rendered on demand: the static control ignores WM_RENDERFORMAT
    SetClipboardData(CF_HDROP, nullptr);
    CloseClipboard();
    ASSERT_TRUE(IsClipboardFormatAvailable(CF_HDROP));
    World().calls.clear();
    const HRESULT hr = fe.profile->PasteFromClipboard(0);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_NE(hr, E_INVALIDARG);
    EXPECT_FALSE(fe.profile->GetLastErrorText().empty());
    EXPECT_EQ(World().Calls().find(L"SendFile"), std::wstring::npos) << World().Calls();
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    DestroyWindow(owner);
}

// A list from two local folders, one name in both: each file is sent from its own folder (the
// first folder's namesake was sent instead); a file refused after others were queued makes the
// end a failure the window tells, not a success.
TEST(FtClipboard, APasteFromSeveralFoldersSendsEachFileFromItsOwn)
{
    FrontEnd fe;
    fe.ConnectedRoot();
    Dir first(L"ftfirst"), second(L"ftsecond");
    const std::wstring a = first.File(L"a.txt");
    first.File(L"b.txt", "the first folder's namesake");
    const std::wstring b = second.File(L"b.txt");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_HDROP, Global(dropblock::Build({std::u16string(a.begin(), a.end()),
                                                        std::u16string(b.begin(), b.end())},
                                                       true, nullptr)));
    CloseClipboard();
    World().calls.clear();
    World().results[L"SendFile(" + b + L")"] = E_INVALIDARG;
    EXPECT_EQ(fe.profile->PasteFromClipboard(0, 0), S_OK);
    const std::wstring calls = World().Calls();
    EXPECT_NE(calls.find(L"SendFile(" + a + L") SendFile(" + b + L")"), std::wstring::npos) << calls;
    EXPECT_EQ(fe.profile->GetLastFileName(), b);
    fe.Posted();
    fe.profile->Wait(FALSE, CompletionCode(0, QXFTP_FileFolder), BTFX_STATUS_SUCCESS, 0);
    EXPECT_EQ(fe.Posted(), std::vector<std::string>{"COMPLETE_FAILED(0,1)"});
    World().results.clear();
}

// A pasted or dropped list holding a path that cannot be read (over 259 units, or gone by the
// time of the paste) sends the rest, and its end is a failure naming that path, once; with
// nothing else to send it fails at once, named, so the window's failure box shows it. Both
// ended as done, the path never told.
TEST(FtClipboard, APasteOrDropTellsThePathItCouldNotRead)
{
    FrontEnd fe;
    fe.ConnectedRoot();
    Dir dir(L"ftunread");
    const std::wstring ok = dir.File(L"ok.txt");
    const std::wstring tooLong = dir.path + L"\\" + std::wstring(260 - dir.path.size(), L'n');
    const std::wstring gone = dir.path + L"\\gone.txt";
    const std::wstring named = tooLong.substr(0, 259); // the list's reader keeps no more of it
    const struct {
        const char* name;
        bool drop;
        std::vector<std::wstring> list;
        const wchar_t* unread; // the path told, if any
    } kCases[] = {
        {"paste: a 260-unit path and a file", false, {tooLong, ok}, named.c_str()},
        {"paste: a file and a gone one", false, {ok, gone}, gone.c_str()},
        {"paste: only a 260-unit path", false, {tooLong}, named.c_str()},
        {"paste: only a gone path", false, {gone}, gone.c_str()},
        {"drop: a gone path and a file", true, {gone, ok}, gone.c_str()},
        {"drop: only a 260-unit path", true, {tooLong}, named.c_str()},
        {"paste: the file alone, told done", false, {ok}, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::u16string> list;
        for (const std::wstring& path : c.list)
            list.emplace_back(path.begin(), path.end());
        HGLOBAL block = Global(dropblock::Build(list, true, nullptr));
        World().calls.clear();
        fe.Posted();
        HRESULT hr;
        if (c.drop) {
            hr = fe.profile->ReadDroppedFiles(block);
            if (SUCCEEDED(hr))
                hr = fe.profile->SendDroppedFiles();
            GlobalFree(block);
        } else {
            ASSERT_TRUE(OpenClipboard(nullptr));
            EmptyClipboard();
            SetClipboardData(CF_HDROP, block);
            CloseClipboard();
            hr = fe.profile->PasteFromClipboard(0, 0);
        }
        const bool sends = std::find(c.list.begin(), c.list.end(), ok) != c.list.end();
        EXPECT_EQ(World().Calls(), sends ? L"TransferDirectory(" + dir.path + L") SendFile(" + ok + L")" : L"");
        if (sends) {
            EXPECT_EQ(hr, S_OK);
            fe.profile->Wait(FALSE, CompletionCode(0, QXFTP_FileFolder), BTFX_STATUS_SUCCESS, 0);
            const std::vector<std::string> posted = fe.Posted();
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].rfind(c.unread ? "COMPLETE_FAILED(0,1)" : "COMPLETE_SUCCESS(0,", 0), 0u) << posted[0];
        } else {
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
            EXPECT_NE(hr, E_INVALIDARG) << "a failure the window keeps quiet about";
        }
        if (c.unread) {
            EXPECT_EQ(fe.profile->GetLastFileName(), c.unread);
            EXPECT_FALSE(fe.profile->GetLastErrorText().empty());
        }
    }
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
}

// A list whose names are not all full local paths (a drop's list left on the clipboard, its
// target name "." or a remote folder's name first) is refused whole: "." would be this
// program's working folder, uploaded as a folder, and the drop's files would go up again.
TEST(FtClipboard, APasteTakesOnlyFullLocalPaths)
{
    FrontEnd fe;
    fe.ConnectedRoot();
    Dir dir(L"ftrelative");
    const std::u16string a = [&] {
        const std::wstring file = dir.File(L"a.txt");
        return std::u16string(file.begin(), file.end());
    }();
    const struct {
        const char* name;
        int target;
        std::vector<std::u16string> list;
        std::wstring refused;
    } kCases[] = {
        {"a drop's list into this folder", 0, {u".", a}, L"."},
        {"a drop's list into a sub-folder", 0, {u"Photos", a}, L"Photos"},
        {"a relative path after a full one", 0, {a, u"a.txt"}, L"a.txt"},
        {"a relative path in a drop's list", 1, {u".", a, u".."}, L".."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        SetClipboardData(CF_HDROP, Global(dropblock::Build(c.list, true, nullptr)));
        CloseClipboard();
        World().calls.clear();
        EXPECT_EQ(fe.profile->PasteFromClipboard(c.target), HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME));
        EXPECT_EQ(World().Calls().find(L"Send"), std::wstring::npos) << World().Calls();
        EXPECT_EQ(fe.profile->GetLastFileName(), c.refused);
        EXPECT_EQ(fe.profile->m_nPastePending, 0);
    }
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
}

// Another program holds the clipboard when the Copy's files have come: the Copy is told failed
// with its reason, never done with the clipboard still holding what it held.
TEST(FtClipboard, ACopyWhoseClipboardCannotBeSetIsToldFailed)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    root->AddObj(new CQXFTFile(0x20, L"a.txt", 20240101, 0, 1));
    root->GetAt(0)->m_bMarked = 1;
    ASSERT_EQ(fe.profile->CopySelectedToClipboard(root, 0), S_OK);
    std::wstring tmp;
    ASSERT_EQ(fe.profile->GetTmpDirName(tmp), S_OK);
    std::ofstream((tmp + L"\\a.txt").c_str()) << "fetched";
    fe.Posted();
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        const bool open = OpenClipboard(nullptr) != 0;
        SetEvent(opened);
        WaitForSingleObject(release, 30000);
        if (open)
            CloseClipboard();
    });
    ASSERT_EQ(WaitForSingleObject(opened, 30000), WAIT_OBJECT_0);
    fe.profile->Wait(FALSE, CompletionCode(1, QXFTP_FileFolder), BTFX_STATUS_SUCCESS, 0);
    SetEvent(release);
    holder.join();
    CloseHandle(opened);
    CloseHandle(release);
    EXPECT_EQ(fe.Posted(), std::vector<std::string>{"COMPLETE_FAILED(0,1)"});
    EXPECT_FALSE(fe.profile->GetLastErrorText().empty());
    EXPECT_EQ(fe.profile->m_client.mode, 0u);
    // with the clipboard free, the next Copy is done once the clipboard holds its files
    root->GetAt(0)->m_bMarked = 1;
    ASSERT_EQ(fe.profile->CopySelectedToClipboard(root, 0), S_OK);
    std::ofstream((tmp + L"\\a.txt").c_str()) << "fetched";
    fe.profile->Wait(FALSE, CompletionCode(1, QXFTP_FileFolder), BTFX_STATUS_SUCCESS, 0);
    const std::vector<std::string> posted = fe.Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].rfind("COMPLETE_SUCCESS(0,", 0), 0u) << posted[0];
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP));
    DeleteFileW((tmp + L"\\a.txt").c_str());
}

// A Copy of two files whose second the client refuses is told failed and leaves the clipboard
// as it was: the first file alone is not what the user copied.
TEST(FtClipboard, ACopyWithARefusedFileLeavesTheClipboard)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    for (const wchar_t* name : {L"a.txt", L"b.txt"}) {
        root->AddObj(new CQXFTFile(0x20, name, 20240101, 0, 1));
        root->GetAt(root->GetCount() - 1)->m_bMarked = 1;
    }
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL earlier = GlobalAlloc(GMEM_MOVEABLE, 8);
    memcpy(GlobalLock(earlier), "earlier", 8);
    GlobalUnlock(earlier);
    SetClipboardData(CF_TEXT, earlier);
    CloseClipboard();
    World().results[L"GetFile(b.txt)"] = E_ACCESSDENIED;
    ASSERT_EQ(fe.profile->CopySelectedToClipboard(root, 0), S_OK);
    std::wstring tmp;
    ASSERT_EQ(fe.profile->GetTmpDirName(tmp), S_OK);
    std::ofstream((tmp + L"\\a.txt").c_str()) << "fetched";
    fe.Posted();
    fe.profile->Wait(FALSE, CompletionCode(1, QXFTP_FileFolder), BTFX_STATUS_SUCCESS, 0);
    EXPECT_EQ(fe.Posted(), std::vector<std::string>{"COMPLETE_FAILED(0,1)"});
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    DeleteFileW((tmp + L"\\a.txt").c_str());
}

struct OleSession {
    OleSession() { EXPECT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    ~OleSession() { OleUninitialize(); }
};

// Every prompt answered: the replace prompt (289) with `replace`; message boxes are kept.
struct ReplaceAnswer {
    explicit ReplaceAnswer(INT_PTR answer) : replace(answer)
    {
        seams::SetPromptScript([this](const seams::PromptRequest& r, seams::PromptAnswer& a) {
            if (r.kind == seams::PromptKind::Message)
                boxes.push_back(r.text);
            asked += r.templateId == 289;
            a.result = r.templateId == 289 ? replace : IDOK;
            return true;
        });
    }
    ~ReplaceAnswer() { seams::ClearPromptScript(); }
    INT_PTR replace;
    int asked = 0;
    std::vector<std::wstring> boxes;
};

TEST(FtClipboard, TheProfilesDataObjectOffersTheFetchedFilesAndTheirPasteSendsThem)
{
    OleSession ole;
    FrontEnd fe;
    CDragDropClipHelper* helper = fe.profile->m_pDragDropHelper;
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->m_pOwner, static_cast<IDragDropOwner*>(fe.profile.get()));
    EXPECT_EQ(helper->m_nCF_BTLV, CLIPFORMAT(RegisterClipboardFormatW(kRemoteListClipFormat)));

    CQXFTFileFolder* root = fe.ConnectedRoot();
    for (const wchar_t* name : {L"readme.txt", L"notes.txt"}) {
        root->AddObj(new CQXFTFile(0x20, name, 20240101, 0, 5));
        root->m_arrEntries.back()->m_bMarked = 1;
    }
    ASSERT_EQ(fe.profile->CopySelectedToClipboard(root), S_OK);
    EXPECT_NE(World().Calls().find(L"GetFile(readme.txt) GetFile(notes.txt)"), std::wstring::npos) << World().Calls();
    // what the get fetched into the temporary folder
    std::wstring tmp;
    ASSERT_EQ(fe.profile->GetTmpDirName(tmp), S_OK);
    std::vector<std::wstring> fetched;
    for (const wchar_t* name : {L"notes.txt", L"readme.txt"}) {
        fetched.push_back(tmp + L"\\" + name);
        std::ofstream(fetched.back().c_str()) << "fetched";
    }
    fe.profile->SetTransferMode(TRANS_NONE, FALSE);

    // the data object hands them out as Explorer reads a copy
    ASSERT_EQ(OleSetClipboard(static_cast<IDataObject*>(helper)), S_OK);
    IDataObject* clip = nullptr;
    ASSERT_EQ(OleGetClipboard(&clip), S_OK);
    FORMATETC hdrop = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    ASSERT_EQ(clip->GetData(&hdrop, &medium), S_OK);
    std::vector<std::wstring> offered = DroppedW(medium.hGlobal);
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, fetched);
    ReleaseStgMedium(&medium);
    clip->Release();
    ASSERT_EQ(OleFlushClipboard(), S_OK);

    // pasted back: both names exist remotely, "Yes to All" asked once
    ReplaceAnswer prompts(1121);
    World().calls.clear();
    EXPECT_EQ(fe.profile->PasteFromClipboard(0), S_OK);
    EXPECT_EQ(prompts.asked, 1);
    const std::wstring calls = World().Calls();
    for (const std::wstring& file : fetched)
        EXPECT_NE(calls.find(L"SendFile(" + file + L")"), std::wstring::npos) << calls;
    for (const std::wstring& file : fetched)
        DeleteFileW(file.c_str());
}

// A drop from Explorer whose only file went before the drop fails, and its box names that file
// and its error as a paste's failure box does; a drop refused beside the client's running
// request names nothing, the last file and error being that request's.
TEST(FtClipboard, AFailedDropsBoxNamesThePathItCouldNotRead)
{
    OleSession ole;
    Dir dir(L"ftdropgone");
    const std::wstring gone = dir.File(L"gone.txt");
    dir.File(L"here.txt");
    const struct {
        const char* name;
        const wchar_t* file;
        bool busy;
        std::wstring box;
    } kCases[] = {
        {"its only file gone", L"gone.txt", false,
         L"Unable to drop files.\nLast File: " + gone + L"\nLast Error: Unknown error"},
        {"beside a running request", L"here.txt", true, L"Unable to drop files"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd fe;
        fe.ConnectedRoot();
        if (c.busy) {
            fe.profile->SetTransferMode(TRANS_CLIENT_GET, FALSE);
            fe.profile->SetLastFileAndError(L"running.txt", E_FAIL);
        }
        IDataObject* files = testing_support::ShellDataObject(dir.path, {c.file});
        ASSERT_NE(files, nullptr);
        if (!c.busy)
            ASSERT_TRUE(DeleteFileW(gone.c_str()));
        ReplaceAnswer answers(IDYES);
        DWORD effect = DROPEFFECT_COPY;
        EXPECT_TRUE(FAILED(fe.profile->m_pDragDropHelper->Drop(files, 0, POINTL{1, 1}, &effect)));
        files->Release();
        EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
        EXPECT_EQ(World().Calls(), L"");
        EXPECT_EQ(answers.boxes, std::vector<std::wstring>{c.box});
        if (c.busy)
            EXPECT_EQ(fe.profile->GetLastFileName(), L"running.txt");
    }
}

// Entries dragged out of the list are fetched into the temporary folder, the clipboard left as
// it was; released outside the list while the fetch runs, the drag waits, and drops once the
// fetch has ended, offering the fetched files; a drag released over the list is cancelled.
TEST(FtClipboard, EntriesDraggedOutAreOfferedOnceFetched)
{
    OleSession ole;
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    root->AddObj(new CQXFTFile(0x20, L"readme.txt", 20240101, 0, 5));
    root->m_arrEntries.back()->m_bMarked = 1;
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    std::wstring tmp;
    ASSERT_EQ(fe.profile->GetTmpDirName(tmp), S_OK);
    const std::wstring fetched = tmp + L"\\readme.txt";

    DWORD allowed = 0;
    std::vector<std::wstring> offered;
    seams::SetDragScript([&](IDataObject* data, IDropSource* source, DWORD ok, DWORD* effect) {
        allowed = ok;
        EXPECT_NE(World().Calls().find(L"GetFile(readme.txt)"), std::wstring::npos) << World().Calls();
        static_cast<IDropTarget*>(fe.profile->m_pDragDropHelper)->DragLeave();
        EXPECT_EQ(source->QueryContinueDrag(FALSE, 0), S_OK);
        EXPECT_EQ(source->QueryContinueDrag(FALSE, 0), S_OK);
        std::ofstream(fetched.c_str()) << "fetched";
        fe.profile->Wait(FALSE, CompletionCode(1, QXFTP_FileFolder), 0, 0);
        EXPECT_EQ(source->QueryContinueDrag(FALSE, 0), S_OK);
        EXPECT_EQ(source->QueryContinueDrag(FALSE, 0), DRAGDROP_S_DROP);
        FORMATETC hdrop = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium = {};
        EXPECT_EQ(data->GetData(&hdrop, &medium), S_OK);
        if (medium.hGlobal)
            offered = DroppedW(medium.hGlobal);
        ReleaseStgMedium(&medium);
        *effect = DROPEFFECT_COPY;
        return HRESULT(DRAGDROP_S_DROP);
    });
    EXPECT_EQ(fe.profile->DragSelectedOut(root, MK_LBUTTON), S_OK);
    EXPECT_EQ(allowed, DWORD(DROPEFFECT_COPY));
    EXPECT_EQ(offered, std::vector<std::wstring>{fetched});
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));

    // released over the list itself: no drop
    root->m_arrEntries.back()->m_bMarked = 1;
    seams::SetDragScript([](IDataObject*, IDropSource* source, DWORD, DWORD*) {
        EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON), S_OK);
        return source->QueryContinueDrag(FALSE, 0);
    });
    EXPECT_EQ(fe.profile->DragSelectedOut(root, MK_LBUTTON), S_OK);
    seams::SetDragScript(nullptr);
    EXPECT_EQ(fe.profile->m_pDragDropHelper->m_bDragInProgress, 0);
    DeleteFileW(fetched.c_str());
}

// A phone's upload to the PC runs while the user drags entries out: the drag still waits for
// its own fetch, and the phone's end does not release it.
TEST(FtClipboard, ADragOutWaitsForItsFetchBesideAPhonesTransfer)
{
    OleSession ole;
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    root->AddObj(new CQXFTFile(0x20, L"readme.txt", 20240101, 0, 5));
    root->m_arrEntries.back()->m_bMarked = 1;
    long type = 0;
    ASSERT_EQ(fe.Manager().ServerSink()->OnFtpObjectRequest(atl::Bstr(L"phone.jpg").Get(), &type), S_OK);
    std::vector<int32_t> held;
    seams::SetDragScript([&](IDataObject*, IDropSource*, DWORD, DWORD*) {
        held.push_back(fe.profile->m_pDragDropHelper->m_bDragInProgress);
        fe.Manager().ServerSink()->OnFtpObjectComplete(atl::Bstr(L"phone.jpg").Get(), 0);
        held.push_back(fe.profile->m_pDragDropHelper->m_bDragInProgress);
        fe.profile->Wait(FALSE, CompletionCode(1, QXFTP_FileFolder), 0, 0);
        held.push_back(fe.profile->m_pDragDropHelper->m_bDragInProgress);
        return HRESULT(DRAGDROP_S_CANCEL);
    });
    EXPECT_EQ(fe.profile->DragSelectedOut(root, MK_LBUTTON), S_OK);
    seams::SetDragScript(nullptr);
    EXPECT_EQ(held, (std::vector<int32_t>{1, 1, 0}));
}

TEST(FtClipboard, FilesDroppedOntoTheListAreSent)
{
    OleSession ole;
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    root->AddObj(new CQXFTFile(0x20, L"two.txt", 20240101, 0, 5));
    HostedView host;
    host.view->SetFolder(root);
    CDragDropClipHelper* helper = fe.profile->m_pDragDropHelper;
    ASSERT_EQ(fe.profile->RegisterDropTarget(host.view->m_hWnd), S_OK);
    EXPECT_EQ(fe.profile->RegisterDropTarget(host.view->m_hWnd), S_OK);
    EXPECT_EQ(RegisterDragDrop(host.view->m_hWnd, helper), DRAGDROP_E_ALREADYREGISTERED);

    testing_support::TempFolder folder("ftdroplist");
    const std::vector<std::wstring> names = {L"one.txt", L"two.txt"};
    for (const std::wstring& name : names)
        std::ofstream(folder / name) << "x";
    const struct {
        const char* name;
        INT_PTR replace;
        HRESULT result;
        std::vector<std::wstring> sent;  // by their full local paths
    } kCases[] = {
        {"the clash skipped", IDNO, S_OK, {L"one.txt"}},
        {"the replace prompt cancelled: nothing sent, no failure shown", IDCANCEL, 1, {}},
        {"the clash replaced", IDYES, S_OK, {L"one.txt", L"two.txt"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ReplaceAnswer prompts(c.replace);
        World().calls.clear();
        fe.profile->SetTransferMode(TRANS_NONE, FALSE);
        IDataObject* files = testing_support::ShellDataObject(folder.Path().wstring(), names);
        ASSERT_NE(files, nullptr);
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        EXPECT_EQ(helper->DragEnter(files, MK_LBUTTON, POINTL{5, 5}, &effect), S_OK);
        EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
        EXPECT_EQ(helper->Drop(files, 0, POINTL{5, 5}, &effect), c.result);
        files->Release();
        std::wstring sent;
        for (const std::wstring& call : World().calls)
            if (call.rfind(L"SendFile", 0) == 0)
                sent += (sent.empty() ? L"" : L" ") + call;
        std::wstring want;
        for (const std::wstring& name : c.sent)
            want += (want.empty() ? L"" : L" ") + (L"SendFile(" + (folder / name).wstring() + L")");
        EXPECT_EQ(sent, want);
        EXPECT_EQ(prompts.asked, 1);
        EXPECT_TRUE(prompts.boxes.empty());
    }
    // the profile gone, the list takes no drops any more
    fe.profile.reset();
    CDragDropClipHelper spare;
    EXPECT_EQ(RegisterDragDrop(host.view->m_hWnd, &spare), S_OK);
    RevokeDragDrop(host.view->m_hWnd);
}

// A paste or a drop without a target asks its replace questions about the current folder, and
// the user answers Yes after acting in the main window meanwhile: a Browse is refused as busy
// (the client is the paste's or the drop's until it ends: a Copy started there lost its mode to
// the paste's put). The folder moves on by a road no command takes (a browse refused on the
// device going back, another connection). A sub-folder opened: nothing is sent (it would
// replace there what nobody asked about) and the user is told. The same folder listed again:
// the files go into it, as asked.
TEST(FtClipboard, PasteAndDropSendOnlyIntoTheFolderTheirReplacePromptAskedAbout)
{
    OleSession ole;
    testing_support::TempFolder folder("ftpasteasked");
    const std::vector<std::wstring> names = {L"a.txt", L"b.txt"};
    std::vector<std::u16string> paths;
    for (const std::wstring& name : names) {
        std::ofstream(folder / name) << "x";
        const std::wstring path = (folder / name).wstring();
        paths.emplace_back(path.begin(), path.end());
    }
    enum class Road { Paste, Drop };
    const struct {
        const char* name;
        Road road;
        bool openSubFolder;  // else the current folder is listed again
    } kCases[] = {
        {"paste, a sub-folder opened", Road::Paste, true},
        {"paste, the folder listed again", Road::Paste, false},
        {"drop, a sub-folder opened", Road::Drop, true},
        {"drop, the folder listed again", Road::Drop, false},
    };
    std::wstring sentBoth;
    for (const std::wstring& name : names)
        sentBoth += (sentBoth.empty() ? L"" : L" ") + (L"SendFile(" + (folder / name).wstring() + L")");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd fe;
        CQXFTFileFolder* root = fe.ConnectedRoot();
        root->AddObj(new CQXFTFile(0x20, L"a.txt", 20240101, 0, 1));
        auto* sub = new CQXFTFileFolder(0x10, L"sub", 20240101, 0, 0, &fe.Manager());
        sub->m_pParent = root;
        root->AddObj(sub);
        std::vector<std::wstring> boxes;
        HRESULT underPrompt = E_UNEXPECTED;
        seams::SetPromptScript([&](const seams::PromptRequest& r, seams::PromptAnswer& a) {
            if (r.kind == seams::PromptKind::Message)
                boxes.push_back(r.text);
            if (r.templateId == 289) {
                sub->m_bMarked = c.openSubFolder ? 1 : 0;
                underPrompt = fe.profile->FT_Browse(root, c.openSubFolder ? 1 : 0);
                EXPECT_EQ(boxes.size(), 1u) << "the busy box";
                boxes.clear();
                if (c.openSubFolder)
                    EXPECT_EQ(fe.Manager().SetRemoteFolder(sub), S_OK);
                else
                    EXPECT_EQ(fe.profile->BrowseCurrentFolder(), S_OK);
            }
            a.result = r.templateId == 289 ? IDYES : IDOK;
            return true;
        });
        World().calls.clear();
        HRESULT hr = E_UNEXPECTED;
        if (c.road == Road::Paste) {
            ASSERT_TRUE(OpenClipboard(nullptr));
            EmptyClipboard();
            SetClipboardData(CF_HDROP, Global(dropblock::Build(paths, true, nullptr)));
            CloseClipboard();
            hr = fe.profile->PasteFromClipboard(0);
        } else {
            CDragDropClipHelper* helper = fe.profile->m_pDragDropHelper;
            IDataObject* files = testing_support::ShellDataObject(folder.Path().wstring(), names);
            ASSERT_NE(files, nullptr);
            DWORD effect = DROPEFFECT_COPY;
            EXPECT_EQ(helper->DragEnter(files, MK_LBUTTON, POINTL{5, 5}, &effect), S_OK);
            hr = helper->Drop(files, 0, POINTL{5, 5}, &effect);
            files->Release();
        }
        seams::ClearPromptScript();
        EXPECT_EQ(underPrompt, kFtClientBusy);
        std::wstring sent;
        for (const std::wstring& call : World().calls)
            if (call.rfind(L"SendFile", 0) == 0)
                sent += (sent.empty() ? L"" : L" ") + call;
        if (c.openSubFolder) {
            EXPECT_EQ(hr, 1);
            EXPECT_EQ(sent, L"");
            EXPECT_EQ(boxes, std::vector<std::wstring>{L"Operation Cancelled"});
        } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(sent, sentBoth);
            EXPECT_TRUE(boxes.empty());
        }
    }
}

// The paste that names a target folder, driven as the frame drives it: the target's listing
// posts WM_USER+16, whose step lists the starting folder again and posts WM_USER+17, whose
// step sends what does not clash; the view then shows the starting folder again.
class PasteSteps {
public:
    explicit PasteSteps(CQXFTProfile& profile) : profile_(profile)
    {
        window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(this));
        SetWindowLongPtrW(window, GWLP_WNDPROC, LONG_PTR(&PasteSteps::Proc));
    }
    ~PasteSteps() { DestroyWindow(window); }
    HWND window;
    std::vector<UINT> steps;
    std::vector<HRESULT> results;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<PasteSteps*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_USER + 16 || message == WM_USER + 17) {
            self->steps.push_back(message);
            self->results.push_back(message == WM_USER + 16 ? self->profile_.PasteFromClipboard2()
                                                            : self->profile_.PasteFromClipboard3());
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    CQXFTProfile& profile_;
};

// The current folder changes while the paste's replace prompt is open (not by a command: those
// are refused while the step asks; by another device's connection, say): the paste ends with a
// message, its list freed, and the folder that stood in for the target gets its path back;
// nothing is listed in, or sent to, the wrong folder.
TEST(FtClipboard, PasteEndsWhenItsFolderChangesUnderTheReplacePrompt)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    root->SetPath(L"Pictures"); // the target's listing is in it
    root->AddObj(new CQXFTFile(0x20, L"u.txt", 20240101, 0, 1));
    auto* sub = new CQXFTFileFolder(0x10, L"sub", 20240101, 0, 0, &fe.Manager());
    sub->m_pParent = root;
    root->AddObj(sub);
    auto* paste = new CQXFTFileFolder(0x10, L"paste", 0, 0, 0, &fe.Manager());
    paste->AddObj(new CQXFTFile(0x20, L"u.txt", 20240101, 0, 1));
    fe.profile->m_pPasteFolder = paste;
    fe.profile->m_bChangeDirOk = 1;
    fe.profile->m_strPasteReturnPath = L"\\start";
    std::vector<std::wstring> boxes;
    seams::SetPromptScript([&](const seams::PromptRequest& r, seams::PromptAnswer& a) {
        if (r.kind == seams::PromptKind::Message)
            boxes.push_back(r.text);
        if (r.templateId == 289)
            EXPECT_EQ(fe.Manager().SetRemoteFolder(sub), S_OK);
        a.result = r.templateId == 289 ? IDYES : IDOK;
        return true;
    });
    World().calls.clear();
    EXPECT_EQ(fe.profile->PasteFromClipboard2(), 1);
    seams::ClearPromptScript();
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"Operation Cancelled"});
    EXPECT_EQ(fe.profile->m_nPastePending, 0);
    EXPECT_EQ(fe.profile->m_pPasteFolder, nullptr);
    EXPECT_EQ(World().Calls().find(L"start"), std::wstring::npos) << World().Calls();
    EXPECT_EQ(root->m_strPath, L"\\start");
}

// While the second step of a paste into a named folder asks its replace questions, the current
// folder stands in for the target: a command the user starts meanwhile is refused as busy, and
// nothing reaches the device but the step's own return to the starting folder.
TEST(FtClipboard, CommandsUnderThePastesSecondStepAreRefused)
{
    testing_support::TempFolder local("ftpastestep");
    std::ofstream(local / "mine.txt") << "x";
    const std::wstring mine = (local / "mine.txt").wstring();
    const struct {
        const char* name;
        std::function<HRESULT(CQXFTProfile&, CQXFTFileFolder*)> command;  // null: none
    } kCases[] = {
        {"nothing started", nullptr},
        {"send file", [](CQXFTProfile& p, CQXFTFileFolder*) { return p.FT_PutFile(); }},
        {"paste", [](CQXFTProfile& p, CQXFTFileFolder*) { return p.PasteFromClipboard(0); }},
        {"browse", [](CQXFTProfile& p, CQXFTFileFolder* root) { return p.FT_Browse(root, 0); }},
        {"new folder", [](CQXFTProfile& p, CQXFTFileFolder*) { return p.FT_NewFolder(); }},
        {"delete",
         [](CQXFTProfile& p, CQXFTFileFolder* root) {
             root->GetAt(0)->m_bMarked = 1;
             return p.FT_DelSelectedFiles(root, 0);
         }},
    };
    std::wstring alone;  // what the step sends with nothing started under it
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd fe;
        CQXFTFileFolder* root = fe.ConnectedRoot();
        root->SetPath(L"Pictures"); // the target's listing is in it
        root->AddObj(new CQXFTFile(0x20, L"u.txt", 20240101, 0, 1));
        auto* paste = new CQXFTFileFolder(0x10, L"paste", 0, 0, 0, &fe.Manager());
        paste->AddObj(new CQXFTFile(0x20, L"u.txt", 20240101, 0, 1));
        paste->AddObj(new CQXFTFile(0x20, L"v.txt", 20240101, 0, 1));
        fe.profile->m_pPasteFolder = paste;
        fe.profile->m_bChangeDirOk = 1;
        fe.profile->m_strPasteReturnPath = L"\\start";
        fe.profile->m_nPastePending = 1;
        HRESULT underPrompt = kFtClientBusy;
        seams::SetPromptScript([&](const seams::PromptRequest& r, seams::PromptAnswer& a) {
            a.result = IDOK;
            if (r.kind == seams::PromptKind::FileDialog)
                a.path = mine;
            if (r.templateId == 289) {
                if (c.command)
                    underPrompt = c.command(*fe.profile, root);
                a.result = IDNO;
            }
            return true;
        });
        World().calls.clear();
        EXPECT_EQ(fe.profile->PasteFromClipboard2(), S_OK);
        seams::ClearPromptScript();
        EXPECT_EQ(underPrompt, kFtClientBusy);
        EXPECT_EQ(fe.profile->m_nPastePending, 2);
        const std::wstring calls = World().Calls();
        if (!c.command)
            alone = calls;
        EXPECT_EQ(calls, alone);
    }
}

TEST(FtClipboard, PasteIntoANamedFolderReturnsToTheStartingFolder)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    root->SetPath(L"\\start");
    root->AddObj(new CQXFTFile(0x20, L"home.txt", 20240101, 0, 1));
    HostedView host;
    host.view->SetFolder(root);
    PasteSteps frame(*fe.profile);
    fe.profile->m_hWndParent = frame.window;
    ReplaceAnswer prompts(IDNO);

    Dir dir(L"fttarget");
    const std::wstring t = dir.File(L"t.txt"), u = dir.File(L"u.txt");
    const std::vector<std::u16string> list = {u"Pictures", std::u16string(t.begin(), t.end()),
                                              std::u16string(u.begin(), u.end())};
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_HDROP, Global(dropblock::Build(list, true, nullptr)));
    CloseClipboard();
    EXPECT_EQ(fe.profile->PasteFromClipboard(1), S_OK);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP)); // a target's paste empties the clipboard
    ASSERT_NE(fe.profile->m_pPasteFolder, nullptr);
    EXPECT_EQ(fe.profile->m_pPasteFolder->GetAt(0)->m_strName, L"Pictures\\" + t);
    EXPECT_EQ(fe.profile->m_nPastePending, 1);
    EXPECT_EQ(fe.profile->m_strPasteReturnPath, L"\\start");

    // the target's listing: u.txt is there (No keeps it), then the starting folder's
    CQXFTClientEventSink& sink = *fe.Manager().ClientSink();
    World().listing = {{L"u.txt", 0x20, 20240101, 0, 1}, {L"x.txt", 0x20, 20240101, 0, 1}};
    EXPECT_EQ(sink.OnFtpObjectComplete(atl::Bstr(L"Index_c.xml").Get(), 4, 0), S_OK);
    fe.Pump();
    EXPECT_EQ(frame.steps, std::vector<UINT>({WM_USER + 16}));
    EXPECT_EQ(prompts.asked, 1);
    EXPECT_EQ(fe.profile->m_nPastePending, 2);
    World().listing = {{L"home.txt", 0x20, 20240101, 0, 1}};
    EXPECT_EQ(sink.OnFtpObjectComplete(atl::Bstr(L"Index_c.xml").Get(), 4, 0), S_OK);
    fe.Pump();
    EXPECT_EQ(frame.steps, std::vector<UINT>({WM_USER + 16, WM_USER + 17}));
    EXPECT_EQ(frame.results, std::vector<HRESULT>({S_OK, S_OK}));
    EXPECT_EQ(fe.profile->m_nPastePending, 0);
    EXPECT_EQ(fe.profile->m_pPasteFolder, nullptr);

    std::wstring calls = World().Calls();
    const size_t there = calls.find(L"SetCurrentFolder(Pictures)"), back = calls.find(L"SetCurrentFolder(\\start)"),
                 sent = calls.find(L"SendFile(Pictures\\" + t + L")");
    EXPECT_TRUE(there < back && back < sent && sent != std::wstring::npos) << calls;
    EXPECT_EQ(calls.find(L"u.txt)"), std::wstring::npos) << calls;

    CQXFTFileFolder* current = nullptr;
    ASSERT_EQ(fe.Manager().GetRemoteFolder(&current), S_OK);
    EXPECT_EQ(current, root);
    EXPECT_EQ(root->m_strPath, L"\\start");
    host.view->SetFolder(root);
    ASSERT_EQ(host.Rows(), 1);
    EXPECT_EQ(host.Text(0, 0), L"home.txt");
    fe.profile->m_hWndParent = HWND(fe.frame.Handle());
}

} // namespace
} // namespace fttest
