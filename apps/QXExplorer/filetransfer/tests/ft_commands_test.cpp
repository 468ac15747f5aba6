// The transfer commands against the stand-in objects: marking, the replace prompt, the
// refusals of the new-folder command, delete confirmation and the file times after a get.

#include "ft_fixture.h"

#include "qx_device.h"
#include "seams/prompt.h"
#include "seams/timezone.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace fttest {
namespace {

// Answers prompts in order and notes each as "#TEMPLATE", "file" or "box:TEXT".
struct Prompts {
    Prompts()
    {
        seams::SetPromptScript([this](const seams::PromptRequest& r, seams::PromptAnswer& a) {
            if (r.kind == seams::PromptKind::Message)
                shown.push_back(L"box:" + r.text);
            else if (r.kind == seams::PromptKind::FileDialog)
                shown.push_back(L"file");
            else
                shown.push_back(L"#" + std::to_wstring(r.templateId));
            if (answers.empty())
                return false;
            a = answers.front();
            answers.pop_front();
            return true;
        });
    }
    ~Prompts() { seams::ClearPromptScript(); }
    void Answer(intptr_t result, const std::wstring& path = L"") { answers.push_back({result, path, false, {}}); }

    std::deque<seams::PromptAnswer> answers;
    std::vector<std::wstring> shown;
};

struct TempDir {
    TempDir()
    {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        path = std::wstring(base) + L"ftcmd" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~TempDir()
    {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do
                DeleteFileW((path + L"\\" + data.cFileName).c_str());
            while (FindNextFileW(find, &data));
            FindClose(find);
        }
        RemoveDirectoryW(path.c_str());
    }
    std::wstring Touch(const std::wstring& name) const
    {
        const std::wstring file = path + L"\\" + name;
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(h, "x", 1, &written, nullptr);
        CloseHandle(h);
        return file;
    }
    std::wstring path;
};

void AddEntry(CQXFTFileFolder* folder, const std::wstring& name, bool isFolder = false, bool marked = true)
{
    CQXFTFile* entry = isFolder ? new CQXFTFileFolder(0x10, name, 20240101, 120000, 0, folder->m_pManager)
                                : new CQXFTFile(0x20, name, 20240101, 120000, 1);
    entry->m_bMarked = marked ? 1 : 0;
    if (isFolder)
        static_cast<CQXFTFileFolder*>(entry)->m_pParent = folder;
    folder->AddObj(entry);
}

// "sub" added to the connected root and browsed into: the folder made current, its listing
// still to come.
void BrowseIntoSub(FrontEnd& fe, CQXFTFileFolder* root, CQXFTFileFolder*& sub)
{
    AddEntry(root, L"sub", true);
    ASSERT_EQ(fe.profile->FT_Browse(root, 1), S_OK);
    fe.Manager().GetRemoteFolder(&sub);
    ASSERT_NE(sub, root);
}

std::wstring Calls(const wchar_t* method)
{
    std::wstring out;
    for (const std::wstring& call : World().calls)
        if (call.rfind(method, 0) == 0)
            out += (out.empty() ? L"" : L" ") + call;
    return out;
}

TEST(FtCommands, GetWithNothingMarkedAsksNothing)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    TempDir dir;
    Prompts prompts;
    AddEntry(root, L"a.txt", false, false);
    EXPECT_EQ(fe.profile->FT_GetSelectedFiles(root, dir.path.c_str()), 1);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(Calls(L"GetFile"), L"");
}

TEST(FtCommands, ReplacePromptAnswersDecideWhatIsFetched)
{
    const struct {
        const char* name;
        std::vector<intptr_t> answers;
        size_t asked;
        const wchar_t* fetched;
    } kCases[] = {
        {"No skips one and asks again", {IDNO, IDYES, IDYES}, 3, L"GetFile(b.txt) GetFile(c.txt)"},
        {"Cancel skips the rest", {IDYES, IDCANCEL}, 2, L"GetFile(a.txt)"},
        {"Yes to All replaces the rest", {1121}, 1, L"GetFile(a.txt) GetFile(b.txt) GetFile(c.txt)"},
        {"Cancel at once fetches nothing", {IDCANCEL}, 1, L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd fe;
        CQXFTFileFolder* root = fe.ConnectedRoot();
        TempDir dir;
        for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) {
            dir.Touch(name);
            AddEntry(root, name);
        }
        // names that would leave the folder are never asked about nor fetched
        for (const wchar_t* name : {L"..\\x", L"NUL", L"a/b"})
            AddEntry(root, name);
        Prompts prompts;
        for (intptr_t a : c.answers)
            prompts.Answer(a);
        std::vector<std::wstring> reported{L"left from before"};
        const HRESULT hr = fe.profile->FT_GetSelectedFiles(root, dir.path.c_str(), 0, &reported);
        EXPECT_EQ(hr, *c.fetched ? S_OK : 1);
        EXPECT_EQ(prompts.shown.size(), c.asked);
        EXPECT_EQ(Calls(L"GetFile"), c.fetched);
        // the caller learns what the get fetches; a get that starts nothing leaves the list alone
        std::wstring reportedCalls;
        for (const std::wstring& name : reported)
            reportedCalls += (reportedCalls.empty() ? L"" : L" ") + (L"GetFile(" + name + L")");
        EXPECT_EQ(reportedCalls, *c.fetched ? c.fetched : L"GetFile(left from before)");
        for (CQXFTFile* entry : root->m_arrEntries)
            EXPECT_EQ(entry->m_bMarked, 0) << std::string(entry->m_strName.begin(), entry->m_strName.end());
        EXPECT_EQ(fe.profile->m_client.mode, *c.fetched ? uint32_t(TRANS_CLIENT_GET) : 0u);
        EXPECT_EQ(fe.profile->m_pLastTmpFolder != nullptr, *c.fetched != 0);
        EXPECT_EQ(fe.profile->m_strTransferFolder, dir.path);
    }
}

TEST(FtCommands, PutOfAFileNamedAsARemoteFolderSendsNothing)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    AddEntry(root, L"docs", true, false);
    TempDir dir;
    Prompts prompts;
    prompts.Answer(IDOK, dir.Touch(L"DOCS"));
    prompts.Answer(IDOK);
    EXPECT_EQ(fe.profile->FT_PutFile(), 1);
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1], L"box:Can not create the folder or the file with the given name. ");
    EXPECT_EQ(Calls(L"SendFile"), L"");

    // an ordinary file is sent from its own folder
    prompts.shown.clear();
    prompts.Answer(IDOK, dir.Touch(L"new.txt"));
    EXPECT_EQ(fe.profile->FT_PutFile(), S_OK);
    EXPECT_EQ(Calls(L"SendFile"), L"SendFile(new.txt)");
    EXPECT_EQ(fe.profile->GetLastFileName(), L"new.txt");
    EXPECT_EQ(fe.profile->m_client.mode, uint32_t(TRANS_CLIENT_PUT));
}

TEST(FtCommands, NewFolderLengthAndDuplicateRefusals)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    root->m_strPath = L"Phone\\Pictures";
    AddEntry(root, L"Music", true, false);
    const size_t room = 259 - root->m_strPath.size() - 1;
    const struct {
        const char* name;
        std::wstring folder;
        HRESULT want;
        const wchar_t* box;
    } kCases[] = {
        {"path of 259 accepted", std::wstring(room, L'n'), S_OK, nullptr},
        {"path of 260 refused", std::wstring(room + 1, L'n'), E_ABORT,
         L"box:the name length of the folder to create should shorter than 260 Charactors !"},
        {"duplicate in other case", L"MUSIC", E_ABORT, L"box:Folder \" MUSIC \" already exists!"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        World().calls.clear();
        fe.profile->SetTransferMode(TRANS_NONE, FALSE);
        fe.Manager().SetRemoteFolder(root);
        Prompts prompts;
        prompts.Answer(IDOK, c.folder);
        prompts.Answer(IDOK);
        EXPECT_EQ(fe.profile->FT_NewFolder(), c.want);
        EXPECT_EQ(prompts.shown.size(), c.box ? 2u : 1u);
        if (c.box && prompts.shown.size() == 2) {
            EXPECT_EQ(prompts.shown[1], c.box);
        }
        EXPECT_EQ(Calls(L"CreateFolder").empty(), c.want != S_OK);
    }
    Prompts cancelled;
    cancelled.Answer(IDCANCEL);
    EXPECT_EQ(fe.profile->FT_NewFolder(), E_ABORT);
}

TEST(FtCommands, DeleteConfirmation)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    Prompts prompts;
    AddEntry(root, L"a.txt");
    prompts.Answer(IDNO);
    EXPECT_EQ(fe.profile->FT_DelSelectedFiles(root, 1), 1);
    EXPECT_EQ(prompts.shown, std::vector<std::wstring>{
                                 L"box:Are you sure you want to permanently delete the selected files?"});
    EXPECT_EQ(Calls(L"DeleteFile"), L"");
    EXPECT_EQ(root->GetAt(0)->m_bMarked, 0);

    prompts.shown.clear();
    root->GetAt(0)->m_bMarked = 1;
    EXPECT_EQ(fe.profile->FT_DelSelectedFiles(root, 0), S_OK);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(Calls(L"DeleteFile"), L"DeleteFile(a.txt)");
    EXPECT_EQ(fe.profile->m_client.mode, uint32_t(TRANS_CLIENT_DELETE));
    EXPECT_EQ(root->GetCount(), 1); // the selection only borrowed the entry
}

// Every command beside the client's running request (an Explorer request's delete of several
// files, which posts no progress, so the window stays ready) is refused before it touches that
// request: the delete keeps its mode and ends as its own, under its own number, and the user
// is told the client is busy. The client refuses whatever it is asked meanwhile, as the object
// does while busy.
TEST(FtCommands, ACommandBesideARunningRequestIsRefusedAndLeavesIt)
{
    constexpr uint32_t kRequest = 9;
    TempDir local;
    const struct {
        const char* name;
        std::function<HRESULT(FrontEnd&, CQXFTFileFolder*)> run;
    } cases[] = {
        {"copy", [](FrontEnd& fe, CQXFTFileFolder* root) { return fe.profile->CopySelectedToClipboard(root, 0); }},
        {"drag out", [](FrontEnd& fe, CQXFTFileFolder* root) { return fe.profile->DragSelectedOut(root, MK_LBUTTON, 0); }},
        {"get", [&](FrontEnd& fe, CQXFTFileFolder* root) { return fe.profile->FT_GetSelectedFiles(root, local.path.c_str(), 0); }},
        {"delete", [](FrontEnd& fe, CQXFTFileFolder* root) { return fe.profile->FT_DelSelectedFiles(root, 0, 0); }},
        {"send file", [](FrontEnd& fe, CQXFTFileFolder*) { return fe.profile->FT_PutFile(0); }},
        {"new folder", [](FrontEnd& fe, CQXFTFileFolder*) { return fe.profile->FT_NewFolder(0); }},
        {"up", [](FrontEnd& fe, CQXFTFileFolder*) { return fe.profile->FT_UpFolder(0); }},
        {"paste", [](FrontEnd& fe, CQXFTFileFolder*) { return fe.profile->PasteFromClipboard(0, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrontEnd fe;
        CQXFTFileFolder* root = fe.ConnectedRoot();
        AddEntry(root, L"sub", true, false);
        CQXFTFileFolder* sub = static_cast<CQXFTFileFolder*>(root->GetAt(0));
        fe.Manager().SetRemoteFolder(sub);
        AddEntry(sub, L"a.txt");
        AddEntry(sub, L"b.txt");
        ASSERT_EQ(fe.profile->FT_DelSelectedFiles(sub, 0, kRequest), S_OK);
        World().Calls();
        fe.Posted();
        for (const wchar_t* method : {L"GetFile", L"SendFile", L"DeleteFile", L"CreateFolder", L"SetCurrentFolder"})
            World().results[method] = E_ACCESSDENIED;
        sub->GetAt(0)->m_bMarked = 1;
        Prompts prompts;
        prompts.Answer(IDOK, local.Touch(L"c.txt"));
        EXPECT_EQ(c.run(fe, sub), kFtClientBusy);
        EXPECT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(World().Calls(), L"");
        EXPECT_EQ(fe.profile->m_client.mode, uint32_t(TRANS_CLIENT_DELETE));
        EXPECT_EQ(fe.profile->m_nClientRequest, kRequest);
        EXPECT_EQ(fe.Posted(), std::vector<std::string>{});
        fe.Manager().ClientSink()->OnFtpObjectComplete(atl::Bstr(L"b.txt").Get(), 2, BTFX_STATUS_SUCCESS);
        const std::vector<std::string> posted = fe.Posted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].rfind("COMPLETE_SUCCESS(" + std::to_string(FtFailedWParam(false, kRequest)) + ",", 0), 0u)
            << posted[0];
    }
}

TEST(FtCommands, UpAndBrowse)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    EXPECT_EQ(fe.profile->FT_UpFolder(), E_INVALIDARG);
    AddEntry(root, L"sub", true);
    EXPECT_EQ(fe.profile->FT_Browse(root, 1), S_OK);
    CQXFTFileFolder* current = nullptr;
    fe.Manager().GetRemoteFolder(&current);
    ASSERT_NE(current, root);
    EXPECT_EQ(current->m_strName, L"sub");
    EXPECT_EQ(fe.profile->GetLastFileName(), L"sub");
    fe.profile->m_bBrowsePending = 0;
    EXPECT_EQ(fe.profile->FT_UpFolder(), S_OK);
    fe.Manager().GetRemoteFolder(&current);
    EXPECT_EQ(current, root);
    EXPECT_EQ(fe.profile->m_pSelectedFolder, root);
    EXPECT_EQ(fe.profile->m_bBrowsePending, 1);
}

// Up while a browse into a sub-folder is pending does nothing; the sub-folder's listing fills
// the sub-folder, also when another folder was made current before it came, never that folder.
TEST(FtCommands, AListingFillsTheFolderItsBrowseWasFor)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    AddEntry(root, L"sub", true);
    AddEntry(root, L"keep.txt", false, false);
    ASSERT_EQ(fe.profile->FT_Browse(root, 1), S_OK);
    CQXFTFileFolder* sub = nullptr;
    fe.Manager().GetRemoteFolder(&sub);
    ASSERT_NE(sub, root);
    ASSERT_EQ(fe.profile->m_bBrowsePending, 1);
    {
        Prompts prompts;
        prompts.Answer(IDOK);
        EXPECT_EQ(fe.profile->FT_UpFolder(), kFtClientBusy) << "Up waits for the pending browse";
        EXPECT_EQ(prompts.shown.size(), 1u) << "and the user is told";
    }
    CQXFTFileFolder* current = nullptr;
    fe.Manager().GetRemoteFolder(&current);
    EXPECT_EQ(current, sub);
    EXPECT_EQ(fe.profile->m_bBrowsePending, 1);

    fe.Manager().SetRemoteFolder(root);
    fe.profile->m_bBrowsePending = 0;
    World().listing = {{L"inner.txt", 0x20, 20240101, 0, 1}};
    EXPECT_EQ(fe.Manager().ClientSink()->OnFtpObjectComplete(atl::Bstr(L"Index_c.xml").Get(), 4, 0), S_OK);
    ASSERT_EQ(root->GetCount(), 2) << "the parent keeps its own entries";
    EXPECT_EQ(root->GetAt(1)->m_strName, L"keep.txt");
    ASSERT_EQ(sub->GetCount(), 1);
    EXPECT_EQ(sub->GetAt(0)->m_strName, L"inner.txt");
}

TEST(FtCommands, UpWhoseBrowseFailsAtOnceLeavesNothingPending)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    AddEntry(root, L"sub", true);
    EXPECT_EQ(fe.profile->FT_Browse(root, 1), S_OK);
    fe.profile->m_bBrowsePending = 0;
    World().results[L"SetCurrentFolder"] = E_FAIL;
    EXPECT_TRUE(FAILED(fe.profile->FT_UpFolder()));
    EXPECT_EQ(fe.profile->m_bBrowsePending, 0);
    EXPECT_EQ(fe.profile->GetLastFileName(), root->m_strName);
}

// A browse the client refuses at once (a path of 260 units, a link gone) leaves the client in
// the folder the window shows: so does the window, with that folder's entries and the ones
// around it. The next put goes there, and its listing and success are that folder's. The
// profile tells nothing itself: the window's failure box is the one word the user gets.
TEST(FtCommands, ABrowseRefusedAtOnceLeavesTheShownFolderCurrent)
{
    const struct {
        const char* name;
        bool fromSub; // the window shows the sub-folder, else the root
        const wchar_t* refused;
        std::function<HRESULT(FrontEnd&, CQXFTFileFolder*)> run;
    } cases[] = {
        {"into a folder past the path limit", false, nullptr,
         [](FrontEnd& fe, CQXFTFileFolder* root) { return fe.profile->FT_Browse(root, 1); }},
        {"up, the link gone", true, L"SetCurrentFolder(..)",
         [](FrontEnd& fe, CQXFTFileFolder*) { return fe.profile->FT_UpFolder(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrontEnd fe;
        CQXFTFileFolder* root = fe.ConnectedRoot();
        root->m_strPath = L"\\Card";
        AddEntry(root, L"keep.txt", false, false);
        const std::wstring deep(259 - root->m_strPath.size(), L'd');
        AddEntry(root, deep, true, !c.fromSub);
        const CQXFTFolderRef sub(static_cast<CQXFTFileFolder*>(root->GetAt(1)));
        sub->SetPath((root->m_strPath + L"\\" + deep).c_str());
        ASSERT_EQ(sub->m_strPath.size(), 260u);
        AddEntry(sub, L"inside.txt", false, false);
        CQXFTFileFolder* shown = c.fromSub ? sub.Get() : root;
        fe.Manager().SetRemoteFolder(shown);
        World().results[c.refused ? std::wstring(c.refused) : L"SetCurrentFolder(" + sub->m_strPath + L")"] =
            c.fromSub ? E_FAIL : E_INVALIDARG;
        const CQXFTFolderRef selected = fe.profile->m_pSelectedFolder;

        Prompts prompts;
        EXPECT_TRUE(FAILED(c.run(fe, root)));
        CQXFTFileFolder* current = nullptr;
        ASSERT_EQ(fe.Manager().GetRemoteFolder(&current), S_OK);
        EXPECT_EQ(current, shown);
        EXPECT_EQ(fe.profile->m_pSelectedFolder.Get(), selected.Get());
        ASSERT_NE(sub.Get(), nullptr) << "the shown folder's parent kept its entries";
        EXPECT_EQ(root->GetCount(), 2);
        EXPECT_EQ(sub->GetCount(), 1);
        EXPECT_EQ(fe.profile->m_bBrowsePending, 0);
        EXPECT_TRUE(prompts.shown.empty());
        EXPECT_TRUE(fe.dialogs.shown.empty());
        EXPECT_EQ(fe.Posted(), std::vector<std::string>{});

        World().results.clear();
        TempDir dir;
        prompts.Answer(IDOK, dir.Touch(L"new.txt"));
        ASSERT_EQ(fe.profile->FT_PutFile(), S_OK);
        World().listing = {{L"new.txt", 0x20, 20240101, 0, 1}};
        fe.Manager().ClientSink()->OnFtpObjectComplete(atl::Bstr(L"Index_c.xml").Get(), 4, 0);
        EXPECT_EQ(shown->GetCount(), 1);
        EXPECT_EQ(shown->GetAt(0)->m_strName, L"new.txt");
        const std::vector<std::string> posted = fe.Posted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0], "COMPLETE_SUCCESS(" + std::to_string(FtFailedWParam(false, 0)) + "," + Key(shown) + ")");
    }
}

// A browse whose SETPATH the phone refuses, whatever its code, leaves the phone in the folder
// shown before it: the window shows that folder again (never the refused one, never its
// parent), and the next command acts there. An Up keeps the folder shown, an entry of the
// parent it lists, until the phone has left it: its browse freed it as it went out, so a
// refused Up left the window in the parent while the phone stayed in the folder.
TEST(FtCommands, ARefusedBrowsePutsBackTheFolderShownBeforeIt)
{
    const struct {
        const char* name;
        const wchar_t* step; // the SETPATH the phone refuses
        std::function<HRESULT(FrontEnd&, CQXFTFileFolder*)> run;
    } kCases[] = {
        {"into an inner folder", L"inner",
         [](FrontEnd& fe, CQXFTFileFolder* shown) {
             shown->GetAt(0)->m_bMarked = 1;
             return fe.profile->FT_Browse(shown, 1);
         }},
        {"up", L"..", [](FrontEnd& fe, CQXFTFileFolder*) { return fe.profile->FT_UpFolder(); }},
    };
    for (const auto& c : kCases)
        for (const long refusal :
             {long(BTFX_STATUS_FAILED), long(BTFX_STATUS_OPFAILED), long(BTFX_STATUS_UNAUTHORIZED)}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(refusal);
            FrontEnd fe;
            CQXFTFileFolder* root = fe.ConnectedRoot();
            CQXFTFileFolder* sub = nullptr;
            ASSERT_NO_FATAL_FAILURE(BrowseIntoSub(fe, root, sub));
            const CQXFTFolderRef shown(sub);
            World().listing = {{L"inner", 0x10, 20240101, 0, 0}, {L"keep.txt", 0x20, 20240101, 0, 1}};
            ASSERT_EQ(fe.Manager().ClientSink()->OnFtpObjectComplete(atl::Bstr(L"Index_c.xml").Get(), 4, 0), S_OK);
            ASSERT_EQ(shown->GetCount(), 2);
            fe.Posted();
            ASSERT_EQ(c.run(fe, shown), S_OK);
            CQXFTFileFolder* current = nullptr;
            ASSERT_EQ(fe.Manager().GetRemoteFolder(&current), S_OK);
            ASSERT_NE(current, shown.Get()) << "the browse went out";
            World().calls.clear();
            fe.Manager().ClientSink()->OnFtpObjectComplete(atl::Bstr(c.step).Get(), 3, refusal);
            ASSERT_NE(shown.Get(), nullptr) << "the folder the phone is in is kept";
            ASSERT_EQ(fe.Manager().GetRemoteFolder(&current), S_OK);
            EXPECT_EQ(current, shown.Get());
            EXPECT_EQ(shown->GetCount(), 2);
            EXPECT_EQ(root->GetCount(), 1);
            EXPECT_FALSE(shown->IsLocked());
            EXPECT_EQ(fe.profile->m_bBrowsePending, 0);
            EXPECT_EQ(Calls(L"SetCurrentFolder"), L"") << "nothing climbs";
            EXPECT_EQ(fe.dialogs.shown.size(), 1u) << "the refusal is told once";

            Prompts prompts;
            prompts.Answer(IDOK, L"N");
            ASSERT_EQ(fe.profile->FT_NewFolder(), S_OK);
            EXPECT_EQ(shown->GetAt(shown->GetCount() - 1)->m_strName, L"N") << "made in the folder the phone is in";
        }
}

// A browse the phone answers with a failure, or one whose wait the user cancels, ends without
// a listing: the next listing, a new folder's, fills the new folder, and the folder it was made
// in is listed again after it. A cancelled browse kept its folder as the target, so the new
// folder's listing went into the folder it was made in, freeing the new folder.
TEST(FtCommands, AFailedBrowseLeavesTheNextListingToItsOwnFolder)
{
    // -1: the user cancels the browse's wait once it runs long, and no listing comes
    for (const long failure :
         {long(BTFX_STATUS_FAILED), long(BTFX_STATUS_OPFAILED), long(BTFX_STATUS_TIMEOUT), -1L}) {
        SCOPED_TRACE(failure);
        FrontEnd fe;
        CQXFTFileFolder* root = fe.ConnectedRoot();
        CQXFTFileFolder* sub = nullptr;
        ASSERT_NO_FATAL_FAILURE(BrowseIntoSub(fe, root, sub));
        if (failure == -1) {
            fe.clock.Advance(35000);
            fe.profile->OnCancelOperation();
        } else {
            fe.Manager().ClientSink()->OnFtpObjectComplete(atl::Bstr(L"Index_c.xml").Get(), 4, failure);
        }
        EXPECT_EQ(fe.profile->m_bBrowsePending, 0);
        AddEntry(sub, L"old.txt", false, false);

        Prompts prompts;
        prompts.Answer(IDOK, L"N");
        ASSERT_EQ(fe.profile->FT_NewFolder(), S_OK);
        // the device made N and went into it
        fe.Manager().ClientSink()->OnFtpObjectComplete(atl::Bstr(L"N").Get(), 3, BTFX_STATUS_NOTFINAL);
        ASSERT_EQ(sub->GetCount(), 2) << "the folder N was made in keeps its entries";
        World().calls.clear();
        World().listing = {{L"..", 0x10, 20240101, 0, 0}}; // N is empty: its listing holds only its parent
        EXPECT_EQ(fe.Manager().ClientSink()->OnFtpObjectComplete(atl::Bstr(L"Index_c.xml").Get(), 4, 0), S_OK);
        EXPECT_EQ(Calls(L"SetCurrentFolder"), L"SetCurrentFolder(..)") << "the folder N was made in is listed again";
        CQXFTFileFolder* current = nullptr;
        EXPECT_EQ(fe.Manager().GetRemoteFolder(&current), S_OK);
        EXPECT_EQ(current, sub);

        World().listing = {{L"N", 0x10, 20240101, 0, 0}, {L"old.txt", 0x20, 20240101, 0, 1}};
        EXPECT_EQ(fe.Manager().ClientSink()->OnFtpObjectComplete(atl::Bstr(L"Index_c.xml").Get(), 4, 0), S_OK);
        ASSERT_EQ(sub->GetCount(), 2);
        EXPECT_EQ(sub->GetAt(0)->m_strName, L"N");
        EXPECT_EQ(root->GetCount(), 1) << "the parent keeps its own entries";
    }
}

// A multi-file request whose later file is refused after earlier ones were queued: the queued
// ones (and the ones after it) complete under the command's mode, and the refused file is
// recorded.
TEST(FtCommands, LaterRefusalKeepsTheModeOfTheQueuedRequests)
{
    const struct {
        const char* name;
        const wchar_t* method;
        uint32_t mode;
    } kCases[] = {
        {"get", L"GetFile", TRANS_CLIENT_GET},
        {"delete", L"DeleteFile", TRANS_CLIENT_DELETE},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd fe;
        CQXFTFileFolder* root = fe.ConnectedRoot();
        TempDir dir;
        for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"})
            AddEntry(root, name);
        World().results[std::wstring(c.method) + L"(b.txt)"] = E_FAIL;
        Prompts prompts;
        const HRESULT hr = c.mode == TRANS_CLIENT_GET ? fe.profile->FT_GetSelectedFiles(root, dir.path.c_str())
                                                      : fe.profile->FT_DelSelectedFiles(root, 0);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(Calls(c.method),
                  std::wstring(c.method) + L"(a.txt) " + c.method + L"(b.txt) " + c.method + L"(c.txt)");
        EXPECT_EQ(fe.profile->m_client.mode, c.mode);
        EXPECT_EQ(fe.profile->GetLastFileName(), L"b.txt");
    }
}

// A multi-file get goes on past each item it cannot fetch: a name Windows cannot take and a
// file the client refuses are left out, every other one is fetched, and the end is a failure
// whose report names every item left out.
TEST(FtCommands, AMultiFileGetGoesOnPastEachRefusedItemAndNamesThemAll)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    TempDir dir;
    for (const wchar_t* name : {L"a.txt", L"10:30 notes.txt", L"b.txt", L"CON.txt", L"c.txt"})
        AddEntry(root, name);
    World().results[L"GetFile(b.txt)"] = E_FAIL;
    Prompts prompts;
    EXPECT_EQ(fe.profile->FT_GetSelectedFiles(root, dir.path.c_str()), S_OK);
    EXPECT_EQ(Calls(L"GetFile"), L"GetFile(a.txt) GetFile(b.txt) GetFile(c.txt)");
    EXPECT_EQ(fe.profile->GetLastFileName(), L"10:30 notes.txt, CON.txt, b.txt");
    fe.Posted();
    fe.profile->Wait(FALSE, CompletionCode(1, QXFTP_FileFolder), BTFX_STATUS_SUCCESS, 0);
    EXPECT_EQ(fe.Posted(), std::vector<std::string>{"COMPLETE_FAILED(0,1)"});
    EXPECT_EQ(fe.profile->GetLastFileName(), L"10:30 notes.txt, CON.txt, b.txt");
}

// The items a command left out are its own: a Send file after a get that left one out is told
// done when its file went (it was told failed, the get's item counted as its own).
TEST(FtCommands, TheItemsACommandLeftOutAreNotTheNextCommands)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    TempDir dir;
    for (const wchar_t* name : {L"a.txt", L"CON.txt"})
        AddEntry(root, name);
    Prompts prompts;
    ASSERT_EQ(fe.profile->FT_GetSelectedFiles(root, dir.path.c_str()), S_OK);
    fe.Posted();
    fe.profile->Wait(FALSE, CompletionCode(1, QXFTP_FileFolder), BTFX_STATUS_SUCCESS, 0);
    ASSERT_EQ(fe.Posted(), std::vector<std::string>{"COMPLETE_FAILED(0,1)"});

    prompts.Answer(IDOK, dir.Touch(L"new.txt"));
    ASSERT_EQ(fe.profile->FT_PutFile(), S_OK);
    World().listing = {{L"new.txt", 0x20, 20240101, 0, 1}};
    fe.Manager().ClientSink()->OnFtpObjectComplete(atl::Bstr(L"Index_c.xml").Get(), 4, 0);
    EXPECT_EQ(fe.Posted(), std::vector<std::string>{"COMPLETE_SUCCESS(0," + Key(root) + ")"});
}

// A command keeps its folder across a prompt while the folder is listed again under it: the
// parent's listing (not a command's: those are refused while the prompt is open, Up among them;
// a browse refused on the device goes back to the parent so) frees the shown folder and its
// entries, a new listing of it frees its entries. The command uses only what it copied and ends
// with a message when its folder is no longer the shown one; no request goes out with names of
// freed entries. The main window's Up under the prompt is refused and the command goes on.
TEST(FtCommands, FolderFreedUnderAPrompt)
{
    enum class Command { Delete, Get, NewFolder };
    enum class Event { Up, ParentListed, Relist };
    const wchar_t* const kDeletedBoth = L"DeleteFile(first-entry-name.txt) DeleteFile(second-entry-name.txt)";
    const wchar_t* const kFetchedBoth = L"GetFile(first-entry-name.txt) GetFile(second-entry-name.txt)";
    const struct {
        const char* name;
        Command command;
        Event event;
        const wchar_t* method;
        const wchar_t* sent;
    } kCases[] = {
        {"delete, up", Command::Delete, Event::Up, L"DeleteFile", kDeletedBoth},
        {"delete, parent listed", Command::Delete, Event::ParentListed, L"DeleteFile", L""},
        {"delete, listed again", Command::Delete, Event::Relist, L"DeleteFile", kDeletedBoth},
        {"get, up", Command::Get, Event::Up, L"GetFile", kFetchedBoth},
        {"get, parent listed", Command::Get, Event::ParentListed, L"GetFile", L""},
        {"get, listed again", Command::Get, Event::Relist, L"GetFile", kFetchedBoth},
        {"new folder, up", Command::NewFolder, Event::Up, L"CreateFolder", L"CreateFolder(made)"},
        {"new folder, parent listed", Command::NewFolder, Event::ParentListed, L"CreateFolder", L""},
        {"new folder, listed again", Command::NewFolder, Event::Relist, L"CreateFolder", L"CreateFolder(made)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd fe;
        CQXFTFileFolder* root = fe.ConnectedRoot();
        CQXFTFileFolder* sub = nullptr;
        ASSERT_NO_FATAL_FAILURE(BrowseIntoSub(fe, root, sub));
        sub->m_bInvalid = 0;
        for (const wchar_t* name : {L"first-entry-name.txt", L"second-entry-name.txt"})
            AddEntry(sub, name);
        fe.profile->m_bBrowsePending = 0;
        World().calls.clear();
        TempDir dir;
        std::vector<std::wstring> shown;
        bool injected = false;
        // the event happens while the command's first prompt is open
        seams::SetPromptScript([&](const seams::PromptRequest& r, seams::PromptAnswer& a) {
            shown.push_back(r.kind == seams::PromptKind::Message ? L"box:" + r.text : L"prompt");
            if (!injected) {
                injected = true;
                switch (c.event) {
                case Event::Up: EXPECT_EQ(fe.profile->FT_UpFolder(), kFtClientBusy); break;
                case Event::ParentListed:
                    fe.Manager().SetRemoteFolder(root);
                    EXPECT_EQ(fe.profile->BrowseCurrentFolder(), S_OK);
                    break;
                case Event::Relist: EXPECT_EQ(fe.profile->BrowseCurrentFolder(), S_OK); break;
                }
            }
            a = {c.command == Command::Delete ? intptr_t(IDYES) : intptr_t(IDOK),
                 c.command == Command::NewFolder ? L"made" : dir.path, false, {}};
            return true;
        });
        HRESULT hr = E_FAIL;
        switch (c.command) {
        case Command::Delete: hr = fe.profile->FT_DelSelectedFiles(sub, 1); break;
        case Command::Get: hr = fe.profile->FT_GetSelectedFiles(sub, nullptr); break;
        case Command::NewFolder: hr = fe.profile->FT_NewFolder(); break;
        }
        seams::ClearPromptScript();
        EXPECT_TRUE(injected);
        EXPECT_EQ(Calls(c.method), c.sent);
        if (*c.sent) {
            EXPECT_EQ(hr, S_OK);
        } else {
            EXPECT_EQ(hr, 1);
            EXPECT_EQ(shown.back(), L"box:Operation Cancelled");
            EXPECT_EQ(fe.profile->m_client.mode, 0u);
        }
    }
}

// While a command waits on its prompt the client is that command's: a command started under
// the prompt (the main window's Copy or Up, an Explorer request's Get or Send file) is refused
// as busy, the user told, and sends nothing. Once the prompt is answered the first command's
// request goes out under its own mode and number, and its end is its own: a Copy started
// there had its mode and number taken over, was told done without the clipboard written, and
// an Explorer request's Get stayed open.
TEST(FtCommands, ACommandUnderAnotherCommandsPromptIsRefused)
{
    constexpr uint32_t kFirst = 5, kSecond = 7;
    enum class Prompt { Delete, Destination, Replace, NewFolder, PutFile };
    const struct {
        const char* name;
        Prompt prompt;
        const wchar_t* method;
        uint32_t mode;
        const wchar_t* names;  // what its request names
    } kFirsts[] = {
        {"delete", Prompt::Delete, L"DeleteFile", TRANS_CLIENT_DELETE, L"a.txt"},
        {"get, destination", Prompt::Destination, L"GetFile", TRANS_CLIENT_GET, L"a.txt"},
        {"get, replace", Prompt::Replace, L"GetFile", TRANS_CLIENT_GET, L"a.txt"},
        {"new folder", Prompt::NewFolder, L"CreateFolder", TRANS_CLIENT_NEWFOLDER, L"made"},
        {"send file", Prompt::PutFile, L"SendFile", TRANS_CLIENT_PUT, L"new.txt"},
    };
    TempDir dir;
    const std::wstring local = dir.Touch(L"new.txt");
    const struct {
        const char* name;
        std::function<HRESULT(FrontEnd&, CQXFTFileFolder*)> run;
    } kSeconds[] = {
        {"copy", [](FrontEnd& fe, CQXFTFileFolder* sub) { return fe.profile->CopySelectedToClipboard(sub, 0); }},
        {"explorer get",
         [&](FrontEnd& fe, CQXFTFileFolder* sub) {
             return fe.profile->FT_GetSelectedFiles(sub, dir.path.c_str(), kSecond);
         }},
        {"explorer send file", [](FrontEnd& fe, CQXFTFileFolder*) { return fe.profile->FT_PutFile(kSecond); }},
        {"up", [](FrontEnd& fe, CQXFTFileFolder*) { return fe.profile->FT_UpFolder(0); }},
    };
    for (const auto& first : kFirsts) {
        for (const auto& second : kSeconds) {
            SCOPED_TRACE(std::string(first.name) + " under which " + second.name);
            FrontEnd fe;
            CQXFTFileFolder* root = fe.ConnectedRoot();
            CQXFTFileFolder* sub = nullptr;
            ASSERT_NO_FATAL_FAILURE(BrowseIntoSub(fe, root, sub));
            sub->m_bInvalid = 0;
            const bool selects = first.prompt == Prompt::Delete || first.prompt == Prompt::Destination ||
                                 first.prompt == Prompt::Replace;
            AddEntry(sub, L"a.txt", false, selects);
            AddEntry(sub, L"big.txt", false, false);
            fe.profile->m_bBrowsePending = 0;
            const std::wstring replaced = first.prompt == Prompt::Replace ? dir.Touch(L"a.txt") : L"";
            World().Calls();
            fe.Posted();
            std::vector<std::wstring> shown;
            HRESULT underPrompt = E_UNEXPECTED;
            std::wstring sentUnderPrompt = L"-";
            seams::SetPromptScript([&](const seams::PromptRequest& r, seams::PromptAnswer& a) {
                shown.push_back(r.kind == seams::PromptKind::Message ? L"box" : L"prompt");
                const bool own = shown.size() == 1;
                if (own) {
                    sub->GetAt(1)->m_bMarked = 1;  // big.txt, the second command's
                    World().Calls();
                    underPrompt = second.run(fe, sub);
                    sentUnderPrompt = World().Calls();
                }
                // the first command's prompt is answered; anything asked beside it is cancelled
                const bool yesNo = first.prompt == Prompt::Delete || first.prompt == Prompt::Replace;
                a.result = !own ? IDCANCEL : yesNo ? IDYES : IDOK;
                a.path = first.prompt == Prompt::NewFolder ? L"made"
                         : first.prompt == Prompt::PutFile ? local
                                                           : dir.path;
                return true;
            });
            HRESULT hr = E_FAIL;
            switch (first.prompt) {
            case Prompt::Delete: hr = fe.profile->FT_DelSelectedFiles(sub, 1, kFirst); break;
            case Prompt::Destination: hr = fe.profile->FT_GetSelectedFiles(sub, nullptr, kFirst); break;
            case Prompt::Replace: hr = fe.profile->FT_GetSelectedFiles(sub, dir.path.c_str(), kFirst); break;
            case Prompt::NewFolder: hr = fe.profile->FT_NewFolder(kFirst); break;
            case Prompt::PutFile: hr = fe.profile->FT_PutFile(kFirst); break;
            }
            seams::ClearPromptScript();
            if (!replaced.empty())
                DeleteFileW(replaced.c_str());
            EXPECT_EQ(underPrompt, kFtClientBusy);
            ASSERT_EQ(shown.size(), 2u) << "the user is told once";
            EXPECT_EQ(shown[1], L"box");
            EXPECT_EQ(sentUnderPrompt, L"");
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(Calls(first.method), std::wstring(first.method) + L"(" + first.names + L")");
            EXPECT_EQ(Calls(L"GetFile(big.txt)"), L"");
            EXPECT_EQ(fe.profile->m_client.mode, first.mode);
            EXPECT_EQ(fe.profile->m_nClientRequest, kFirst);
            EXPECT_EQ(fe.Posted(), std::vector<std::string>{});
        }
    }
}

// The main window's events under each prompt of the front end. For the adapter removed and tray
// Exit the window ends every open prompt and tears the front end down once the prompt is left
// (the objects released, or the profile freed); a device leaves the document; "Up" is refused
// (the client is the command's until it ends). A prompt the window ended sends nothing whatever
// the user pressed and asks nothing more; an answered one goes on with what the command holds,
// only while its folder is still the shown one; the tear-down afterwards leaves nothing running.
TEST(FtCommands, MainWindowEventsUnderEachPrompt)
{
    enum class Prompt { Delete, Destination, Replace, NewFolder, PutFile, Transfer, CreateFolder };
    enum class Event { AdapterRemoved, TrayExit, DeviceLeft, Up };
    const struct {
        const char* name;
        Prompt prompt;
        Event event;
        const wchar_t* method;
        const wchar_t* sent;  // the calls of `method` afterwards
        HRESULT result;
    } kCases[] = {
        {"destination, adapter removed", Prompt::Destination, Event::AdapterRemoved, L"GetFile", L"", 1},
        {"destination, tray exit", Prompt::Destination, Event::TrayExit, L"GetFile", L"", 1},
        {"destination, device left", Prompt::Destination, Event::DeviceLeft, L"GetFile", L"GetFile(a.txt)", S_OK},
        {"destination, up", Prompt::Destination, Event::Up, L"GetFile", L"GetFile(a.txt)", S_OK},
        {"replace, adapter removed", Prompt::Replace, Event::AdapterRemoved, L"GetFile", L"", 1},
        {"replace, tray exit", Prompt::Replace, Event::TrayExit, L"GetFile", L"", 1},
        {"replace, device left", Prompt::Replace, Event::DeviceLeft, L"GetFile", L"GetFile(a.txt)", S_OK},
        {"replace, up", Prompt::Replace, Event::Up, L"GetFile", L"GetFile(a.txt)", S_OK},
        {"delete, adapter removed", Prompt::Delete, Event::AdapterRemoved, L"DeleteFile", L"", 1},
        {"delete, tray exit", Prompt::Delete, Event::TrayExit, L"DeleteFile", L"", 1},
        {"delete, device left", Prompt::Delete, Event::DeviceLeft, L"DeleteFile", L"DeleteFile(a.txt)", S_OK},
        {"delete, up", Prompt::Delete, Event::Up, L"DeleteFile", L"DeleteFile(a.txt)", S_OK},
        {"new folder, adapter removed", Prompt::NewFolder, Event::AdapterRemoved, L"CreateFolder", L"", E_ABORT},
        {"new folder, tray exit", Prompt::NewFolder, Event::TrayExit, L"CreateFolder", L"", E_ABORT},
        {"new folder, device left", Prompt::NewFolder, Event::DeviceLeft, L"CreateFolder", L"CreateFolder(made)", S_OK},
        {"new folder, up", Prompt::NewFolder, Event::Up, L"CreateFolder", L"CreateFolder(made)", S_OK},
        {"put, adapter removed", Prompt::PutFile, Event::AdapterRemoved, L"SendFile", L"", 1},
        {"put, tray exit", Prompt::PutFile, Event::TrayExit, L"SendFile", L"", 1},
        {"put, device left", Prompt::PutFile, Event::DeviceLeft, L"SendFile", L"SendFile(new.txt)", S_OK},
        {"put, up", Prompt::PutFile, Event::Up, L"SendFile", L"SendFile(new.txt)", S_OK},
        // the server's requests: the answer goes to the server; a folder creation is answered
        // through the request itself (1 allowed)
        {"transfer, adapter removed", Prompt::Transfer, Event::AdapterRemoved, L"Approve", L"Approve(0)", S_OK},
        {"transfer, tray exit", Prompt::Transfer, Event::TrayExit, L"Approve", L"Approve(0)", S_OK},
        {"transfer, device left", Prompt::Transfer, Event::DeviceLeft, L"Approve", L"Approve(1)", S_OK},
        {"create folder, adapter removed", Prompt::CreateFolder, Event::AdapterRemoved, L"", L"0", S_OK},
        {"create folder, tray exit", Prompt::CreateFolder, Event::TrayExit, L"", L"0", S_OK},
        {"create folder, device left", Prompt::CreateFolder, Event::DeviceLeft, L"", L"1", S_OK},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd fe;
        // the server's peer, known to the document
        Document document;
        auto* laptop = new CDevice(_BD_ADDR{{1, 2, 3, 4, 5, 6}}, CString(L"Laptop"));
        document.AddDevice(laptop);
        fe.profile->SetDocument(&document);
        // the server's prompts as the program shows them, through the prompt seam
        SetFtDialogs(nullptr);
        CQXFTFileFolder* root = fe.ConnectedRoot();
        CQXFTFileFolder* sub = nullptr;
        ASSERT_NO_FATAL_FAILURE(BrowseIntoSub(fe, root, sub));
        sub->m_bInvalid = 0;
        AddEntry(sub, L"a.txt");
        fe.profile->m_bBrowsePending = 0;
        World().calls.clear();
        TempDir dir;
        if (c.prompt == Prompt::Replace)
            dir.Touch(L"a.txt");
        const std::wstring local = dir.Touch(L"new.txt");
        std::vector<std::wstring> shown;
        seams::SetPromptScript([&](const seams::PromptRequest& r, seams::PromptAnswer& a) {
            shown.push_back(r.kind == seams::PromptKind::Message ? L"box:" + r.text : L"prompt");
            if (shown.size() == 1) {
                switch (c.event) {
                case Event::AdapterRemoved:
                case Event::TrayExit: seams::EndOpenPrompts(); break;
                case Event::DeviceLeft: document.RemoveDevice(laptop); break;
                case Event::Up: EXPECT_EQ(fe.profile->FT_UpFolder(), kFtClientBusy); break;
                }
            }
            // the user's answer: yes to everything
            const bool yesNo = c.prompt == Prompt::Delete || c.prompt == Prompt::Replace;
            a.result = c.prompt == Prompt::Transfer ? IDYESTOALL_DEVICE : yesNo ? IDYES : IDOK;
            a.path = c.prompt == Prompt::NewFolder ? L"made" : c.prompt == Prompt::PutFile ? local : dir.path;
            return true;
        });
        HRESULT hr = E_FAIL;
        long request = 0;
        switch (c.prompt) {
        case Prompt::Delete: hr = fe.profile->FT_DelSelectedFiles(sub, 1); break;
        case Prompt::Destination: hr = fe.profile->FT_GetSelectedFiles(sub, nullptr); break;
        case Prompt::Replace: hr = fe.profile->FT_GetSelectedFiles(sub, dir.path.c_str()); break;
        case Prompt::NewFolder: hr = fe.profile->FT_NewFolder(); break;
        case Prompt::PutFile: hr = fe.profile->FT_PutFile(); break;
        case Prompt::Transfer:
        case Prompt::CreateFolder:
            request = CompletionCode(c.prompt == Prompt::Transfer ? 0 : 3, QXFTP_Server);
            hr = fe.profile->PermissionToReceive(request, L"a.txt");
            break;
        }
        seams::ClearPromptScript();
        EXPECT_EQ(hr, c.result);
        if (*c.method)
            EXPECT_EQ(Calls(c.method), c.sent);
        else
            EXPECT_EQ(std::to_wstring(request), c.sent);
        // "Yes to all" marks only a device still in the document
        EXPECT_EQ(laptop->m_bAlwaysAllowFileTransfer, 0u);
        const bool ended = c.event == Event::AdapterRemoved || c.event == Event::TrayExit;
        if (ended)
            EXPECT_EQ(shown.size(), 1u) << "asked again after the window ended the prompt";
        if (c.event == Event::Up)
            EXPECT_EQ(shown.size(), 2u) << "the prompt, then the busy box of the refused Up";
        // the window's own work once the prompt is left
        if (c.event == Event::AdapterRemoved) {
            fe.profile->Shutdown();
            EXPECT_EQ(fe.profile->m_client.mode, 0u);
            EXPECT_EQ(fe.profile->m_bBrowsePending, 0);
        } else if (c.event == Event::TrayExit) {
            fe.profile.reset();
        }
        if (fe.profile)
            fe.profile->SetDocument(nullptr);
        document.ReleaseRemoved();
    }
}

TEST(FtCommands, FailedGetLeavesNoFileTimesToSet)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    TempDir dir;
    AddEntry(root, L"a.txt");
    ASSERT_EQ(fe.profile->FT_GetSelectedFiles(root, dir.path.c_str()), S_OK);
    EXPECT_NE(fe.profile->m_pLastTmpFolder, nullptr);
    EXPECT_EQ(fe.profile->m_client.mode, uint32_t(TRANS_CLIENT_GET));
    // a phone's push to the PC that fails meanwhile leaves the get's file times
    fe.profile->m_server.mode = TRANS_SERVER_RECEIVES;
    fe.profile->Wait(FALSE, CompletionCode(0, QXFTP_Server), 1, 0);
    EXPECT_NE(fe.profile->m_pLastTmpFolder, nullptr);
    fe.profile->Wait(FALSE, CompletionCode(1, QXFTP_FileFolder), 1, 0);
    EXPECT_EQ(fe.profile->m_pLastTmpFolder, nullptr);
}

// Central European rules of 2024: +2 h from 31 March 01:00 UTC to 27 October 01:00 UTC.
class CentralEurope2024 : public seams::TimeZone {
public:
    int64_t OffsetAtUtc(int64_t utc) override { return utc >= kStart && utc < kEnd ? 7200 : 3600; }
    int64_t OffsetAtLocal(int64_t local) override { return OffsetAtUtc(local - 3600); }
    static constexpr int64_t kStart = 1711846800, kEnd = 1729990800;
};

int64_t LastWriteUtcSeconds(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    const uint64_t ticks = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    return int64_t(ticks / 10000000ULL) - 11644473600LL;
}

TEST(FtCommands, FixupFiletimesTakesListedStampsAsUniversalTime)
{
    CentralEurope2024 zone;
    seams::SetTimeZone(&zone);
    {
        FrontEnd fe;
        CQXFTFileFolder* root = fe.ConnectedRoot();
        TempDir dir;
        fe.profile->m_strTransferFolder = dir.path;
        auto* fetched = new CQXFTFileFolder(0x10, CQXFTFileFolder::kSelectionName, 0, 0, 0, &fe.Manager());
        AddEntry(root, L"spring.txt");
        AddEntry(root, L"old.txt");
        AddEntry(root, L"first.txt");
        root->GetAt(0)->m_nDate = 20240331;
        root->GetAt(0)->m_nTime = 23000;
        root->GetAt(1)->m_nDate = 19000101;
        root->GetAt(2)->m_nDate = 19800101;
        root->GetAt(2)->m_nTime = 0;
        for (CQXFTFile* entry : root->m_arrEntries) {
            dir.Touch(entry->m_strName);
            fetched->AddObj(entry);
        }
        fe.profile->m_pLastTmpFolder = fetched;
        fe.profile->FixupFiletimes();
        EXPECT_EQ(fe.profile->m_pLastTmpFolder, nullptr);
        EXPECT_EQ(LastWriteUtcSeconds(dir.path + L"\\spring.txt"), 1711852200); // 2024-03-31 02:30:00 UTC
        EXPECT_EQ(LastWriteUtcSeconds(dir.path + L"\\first.txt"), 315532800); // 1980-01-01 00:00:00 UTC
        EXPECT_LE(std::llabs(LastWriteUtcSeconds(dir.path + L"\\old.txt") - seams::NowUtcSeconds()), 60);
    }
    seams::SetTimeZone(nullptr);
}

} // namespace
} // namespace fttest
