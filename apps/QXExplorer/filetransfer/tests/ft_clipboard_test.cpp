// The clipboard and drop paths: drop lists made and read (by the shell's DragQueryFile too),
// malformed blocks from another process, the temporary folder's cleaning and the paste.

#include "ft_fixture.h"

#include "filetransfer/drop_block.h"
#include "seams/prompt.h"
#include "seams/winver.h"

#include <gtest/gtest.h>

#include <shellapi.h>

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

TEST(FtClipboard, EightBitListSizedByConvertedBytes)
{
    // a double-byte code page gives more bytes than characters
    auto narrow = [](const std::u16string& s) {
        std::wstring w(s.begin(), s.end());
        std::string out(w.size() * 2 + 1, '\0');
        out.resize(size_t(WideCharToMultiByte(932, 0, w.c_str(), int(w.size()), &out[0], int(out.size()), nullptr, nullptr)));
        return out;
    };
    const std::u16string path = u"C:\\\u65E5\u672C\\\u6587\u66F8.txt";
    const std::vector<uint8_t> block = dropblock::Build({path}, false, narrow);
    const std::string bytes = narrow(path);
    ASSERT_GT(bytes.size(), path.size());
    ASSERT_EQ(block.size(), sizeof(dropblock::Header) + bytes.size() + 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 20, bytes.size()), bytes);
    EXPECT_EQ(block[block.size() - 1], 0);
    EXPECT_EQ(block[block.size() - 2], 0);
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
    EXPECT_EQ(collection->GetAt(0)->m_strName, L"ok.txt");
    delete collection;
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
    EXPECT_EQ(fe.profile->m_dwTransferMode, uint32_t(TRANS_CLIPBOARD_GET));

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
    World().calls.clear();
    toClipboard({paths[0], paths[1]});
    EXPECT_EQ(fe.profile->PasteFromClipboard(0), S_OK);
    EXPECT_NE(World().Calls().find(L"SendFile(p1.txt) SendFile(p2.txt)"), std::wstring::npos);
    World().calls.clear();
    fe.profile->SetTransferMode(TRANS_NONE, FALSE);
    toClipboard({paths[2], paths[0]});
    EXPECT_EQ(fe.profile->PasteFromClipboard(0), 1);
    EXPECT_EQ(World().Calls().find(L"SendFile"), std::wstring::npos);
    seams::ClearPromptScript();
}

TEST(FtClipboard, PasteIntoANamedFolderReturnsToTheStartingFolder)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    root->SetPath(L"start");
    Dir dir(L"fttarget");
    const std::wstring file = dir.File(L"t.txt");
    const std::vector<std::u16string> list = {u"Pictures", std::u16string(file.begin(), file.end())};
    HGLOBAL block = Global(dropblock::Build(list, true, nullptr));
    CQXFTFileFolder* collection = nullptr;
    EXPECT_EQ(fe.profile->GetFilesFromHGlobal(block, &collection, 1), E_PENDING);
    GlobalFree(block);
    EXPECT_EQ(collection, fe.profile->m_pPasteFolder);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(collection->GetAt(0)->m_strName, L"Pictures\\t.txt");
    EXPECT_EQ(fe.profile->m_nPastePending, 1);
    EXPECT_EQ(fe.profile->m_strPasteReturnPath, L"start");
    EXPECT_NE(World().Calls().find(L"SetCurrentFolder(Pictures)"), std::wstring::npos) << World().Calls();

    // the target listed: nothing there clashes, back to where the user was
    fe.profile->m_bChangeDirOk = 1;
    EXPECT_EQ(fe.profile->PasteFromClipboard2(), S_OK);
    EXPECT_EQ(fe.profile->m_nPastePending, 2);
    EXPECT_EQ(root->m_strPath, L"start");
    EXPECT_NE(World().Calls().find(L"SetCurrentFolder(start)"), std::wstring::npos) << World().Calls();
    fe.profile->m_bChangeDirOk = 1;
    World().calls.clear();
    EXPECT_EQ(fe.profile->PasteFromClipboard3(), S_OK);
    EXPECT_EQ(fe.profile->m_pPasteFolder, nullptr);
    EXPECT_NE(World().Calls().find(L"SendFile(Pictures\\t.txt)"), std::wstring::npos) << World().Calls();
}

} // namespace
} // namespace fttest
