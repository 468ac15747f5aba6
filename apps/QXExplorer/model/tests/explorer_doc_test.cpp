#include "model_test_support.h"
#include "qx_explorer_doc.h"
#include "qx_folders.h"

#include "seams/prompt.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <filesystem>
#include <iterator>

using namespace qxtest;

namespace {

std::string ReadAll(const CString& path)
{
    std::string bytes;
    (void)files::ReadWholeFile(std::filesystem::path(path.GetString()), bytes);
    return bytes;
}

class ExplorerDoc : public ::testing::Test {
protected:
    void SetUp() override
    {
        OfferAllServicesExcept();
        CString folder;
        ASSERT_TRUE(QXProfileFolder(folder));
        path_ = folder + L"\\qxarchive.qxs";
        DeleteFileW(path_);
        SetFileAttributesW(path_, FILE_ATTRIBUTE_NORMAL);
        seams::SetPromptScript([this](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
            ++prompts_;
            answer.result = IDOK;
            return true;
        });
    }
    void TearDown() override
    {
        seams::ClearPromptScript();
        SetFileAttributesW(path_, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path_);
    }
    void WriteArchive(const std::string& bytes) { std::ofstream(path_.GetString(), std::ios::binary) << bytes; }

    CString path_;
    int prompts_ = 0;
};

TEST_F(ExplorerDoc, MissingArchiveIsCreatedEmptyWithDefaultPages)
{
    CQXExplorerDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.GetPathName(), path_);
    EXPECT_EQ(doc.GetPages().GetSize(), 10);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(GetFileAttributesW(path_) != INVALID_FILE_ATTRIBUTES, true);
    EXPECT_EQ(ReadAll(path_), "");
    doc.SetTitle(L"ignored");
    EXPECT_EQ(doc.GetTitle(), L"qxarchive.qxs");
}

TEST_F(ExplorerDoc, SavedArchiveComesBackAtTheNextStart)
{
    {
        CQXExplorerDoc doc;
        doc.OnNewDocument();
        doc.AddDevice(new CDevice(Address(1), L"Phone"));
        QXSettings().GetGeneralPage()->m_nDeviceFilter = 0;
        EXPECT_TRUE(doc.SaveModified());
    }
    const std::string saved = ReadAll(path_);
    EXPECT_GT(saved.size(), 100u);
    CQXExplorerDoc doc;
    doc.OnNewDocument();
    EXPECT_NE(doc.FindDevice(Address(1)), nullptr);
    EXPECT_EQ(QXSettings().GetDeviceFilter(), 0);
    EXPECT_EQ(prompts_, 0);
    EXPECT_EQ(ReadAll(path_), saved);
}

// An archive that reads only in part (bytes that decode as no archive, or a saved one cut short
// in its settings pages) is kept like one that cannot be read: told once, the default pages, and
// no later save writes over it.
TEST_F(ExplorerDoc, ADamagedArchiveIsKeptToldOnceAndNeverSavedOver)
{
    std::string whole;
    {
        CQXExplorerDoc doc;
        doc.OnNewDocument();
        doc.AddDevice(new CDevice(Address(5), L"Phone"));
        ASSERT_TRUE(doc.SaveModified());
        whole = ReadAll(path_);
    }
    ASSERT_GT(whole.size(), 100u);
    const struct {
        const char* name;
        std::string bytes;
    } kDamaged[] = {
        {"no archive", std::string("\x01\x00\xFF\xFE\xFF\x05Z", 7)},
        {"cut in its pages", whole.substr(0, whole.size() - 8)},
    };
    for (const auto& c : kDamaged) {
        SCOPED_TRACE(c.name);
        WriteArchive(c.bytes);
        prompts_ = 0;
        CQXExplorerDoc doc;
        doc.OnNewDocument();
        EXPECT_TRUE(doc.IsArchiveKept());
        EXPECT_EQ(prompts_, 1);
        EXPECT_EQ(doc.GetPages().GetSize(), 10);
        doc.AddDevice(new CDevice(Address(6), L"New"));
        EXPECT_TRUE(doc.SaveModified());
        EXPECT_EQ(prompts_, 1);
        EXPECT_EQ(ReadAll(path_), c.bytes);
    }
}

// An archive that cannot be rewritten is still read, and never emptied.
TEST_F(ExplorerDoc, ReadOnlyArchiveIsReadAndNotTruncated)
{
    {
        CQXExplorerDoc doc;
        doc.OnNewDocument();
        doc.AddDevice(new CDevice(Address(2), L""));
        doc.SaveModified();
    }
    const std::string saved = ReadAll(path_);
    SetFileAttributesW(path_, FILE_ATTRIBUTE_READONLY);
    CQXExplorerDoc doc;
    doc.OnNewDocument();
    EXPECT_NE(doc.FindDevice(Address(2)), nullptr);
    EXPECT_EQ(ReadAll(path_), saved);
}

// An archive that is there but cannot be read at start-up (another program holds it, so that
// it cannot be opened at all or not for the document's read) is no missing one: it is kept as it
// is, the user is told once, the document has its default pages, and no later save writes them
// over the devices and settings the file holds.
TEST_F(ExplorerDoc, AnUnreadableArchiveIsKeptToldOnceAndNeverSavedOver)
{
    {
        CQXExplorerDoc doc;
        doc.OnNewDocument();
        doc.AddDevice(new CDevice(Address(3), L"Phone"));
        ASSERT_TRUE(doc.SaveModified());
    }
    const std::string saved = ReadAll(path_);
    ASSERT_GT(saved.size(), 100u);
    const struct {
        const char* name;
        DWORD access;
        DWORD share;
    } kHolders[] = {
        {"held with no sharing: not opened at all", GENERIC_READ, 0},
        {"held for writing: read, but not opened for the document", GENERIC_WRITE, FILE_SHARE_READ},
    };
    for (const auto& c : kHolders) {
        SCOPED_TRACE(c.name);
        prompts_ = 0;
        HANDLE holder = CreateFileW(path_, c.access, c.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        CQXExplorerDoc doc;
        doc.OnNewDocument();
        CloseHandle(holder);
        EXPECT_TRUE(doc.IsArchiveKept());
        EXPECT_EQ(prompts_, 1);
        EXPECT_EQ(doc.GetPages().GetSize(), 10);
        EXPECT_EQ(doc.FindDevice(Address(3)), nullptr);
        doc.AddDevice(new CDevice(Address(4), L"New"));
        EXPECT_TRUE(doc.SaveModified()) << "a close goes on";
        EXPECT_TRUE(doc.SaveModified());
        EXPECT_EQ(prompts_, 1);
        EXPECT_EQ(ReadAll(path_), saved);
    }
    // readable again at the next start: all of it comes back
    CQXExplorerDoc doc;
    doc.OnNewDocument();
    EXPECT_FALSE(doc.IsArchiveKept());
    EXPECT_NE(doc.FindDevice(Address(3)), nullptr);
}

// A removed device is freed by the GUI thread's message loop, never within the call that removed
// it: the caller (and any handler further up) may still read it.
TEST_F(ExplorerDoc, ARemovedDeviceIsFreedByTheMessageLoop)
{
    CQXExplorerDoc doc;
    doc.OnNewDocument();
    auto* device = new CDevice(Address(5), L"Going");
    doc.AddDevice(device);
    ASSERT_TRUE(doc.RemoveDevice(device));
    EXPECT_EQ(device->m_strRemoteName, L"Going");
    EXPECT_TRUE(doc.HasRemoved());
    const ULONGLONG deadline = GetTickCount64() + 20000; // reached only when the step never runs
    while (doc.HasRemoved() && GetTickCount64() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    EXPECT_FALSE(doc.HasRemoved());
}

// The installation's values in the registry (the product key; the test holds its lock).
TEST_F(ExplorerDoc, ServiceTablesFromTheRegistry)
{
    // only the values set here (a run of the program may have offered every class)
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServerServiceKey);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServerServiceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1, two = 2;
    const CString push = ServiceValueName(0x1105), files = ServiceValueName(0x1106);
    RegSetValueExW(key, push, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegSetValueExW(key, files, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), sizeof two);
    SetServiceValueReader(RegistryServiceValueReader());
    LoadServerServiceTable();
    EXPECT_TRUE(IsServerServiceOffered(0x1105));
    EXPECT_FALSE(IsServerServiceOffered(0x1106));
    EXPECT_FALSE(IsServerServiceOffered(0x1104));
    RegCloseKey(key);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServerServiceKey);
}

} // namespace
