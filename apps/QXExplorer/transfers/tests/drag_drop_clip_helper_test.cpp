// The drag-and-drop object through its COM methods, with a recording owner; the file list it
// hands out is read back by the system's DragQueryFileW, also through the OLE clipboard.
#include "transfers/drag_drop_clip_helper.h"

#include "filetransfer/drop_block.h"
#include "seams/prompt.h"
#include "testing/shell_data_object.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <shellapi.h>
#include <shlobj.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

class RecordingOwner : public IDragDropOwner {
public:
    HRESULT GetTmpDirName(std::wstring& path) override
    {
        path = folder;
        return S_OK;
    }
    HRESULT CopyTmpDirToDropfiles(const wchar_t* folderPath, HGLOBAL& block) override
    {
        calls += L"build(" + std::wstring(folderPath) + L") ";
        std::vector<std::u16string> paths;
        for (const std::wstring& name : files) {
            const std::wstring path = std::wstring(folderPath) + L"\\" + name;
            paths.emplace_back(path.begin(), path.end());
        }
        const std::vector<uint8_t> bytes = dropblock::Build(paths, true, nullptr);
        block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
        return S_OK;
    }
    HRESULT ReadDroppedFiles(HGLOBAL block) override
    {
        dropped = ReadBack(block);
        calls += L"read ";
        return S_OK;
    }
    HRESULT SendDroppedFiles() override
    {
        calls += L"send ";
        return sendResult;
    }
    void DropFailure(HRESULT failure, std::wstring& file, std::wstring& error) override
    {
        calls += L"failure(" + std::to_wstring(long(failure)) + L") ";
        file = failedFile;
        error = failedError;
    }
    void ClearDragScratch() override { calls += L"scratch "; }

    static std::vector<std::wstring> ReadBack(HGLOBAL block)
    {
        std::vector<std::wstring> paths;
        HDROP drop = static_cast<HDROP>(block);
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            wchar_t path[MAX_PATH] = {};
            DragQueryFileW(drop, i, path, MAX_PATH);
            paths.push_back(path);
        }
        return paths;
    }

    std::wstring folder = L"C:\\qxtemp";
    std::vector<std::wstring> files = {L"a.txt", L"b c.jpg"};
    std::vector<std::wstring> dropped;
    std::wstring calls;
    HRESULT sendResult = S_OK;
    std::wstring failedFile, failedError; // what DropFailure gives
};

struct Helper {
    Helper()
    {
        helper.m_pOwner = &owner;
        helper.m_nCF_BTLV = CLIPFORMAT(RegisterClipboardFormatW(kRemoteListClipFormat));
    }
    RecordingOwner owner;
    CDragDropClipHelper helper;
};

FORMATETC Format(CLIPFORMAT format, DWORD aspect = DVASPECT_CONTENT, DWORD tymed = TYMED_HGLOBAL, LONG index = -1)
{
    return FORMATETC{format, nullptr, aspect, index, tymed};
}

TEST(QxTransfersDragDrop, QueryGetDataChecksInOrder)
{
    Helper h;
    DVTARGETDEVICE device = {};
    const struct {
        const char* name;
        FORMATETC format;
        HRESULT want;
    } kCases[] = {
        {"file list", Format(CF_HDROP), S_OK},
        {"remote list", Format(h.helper.m_nCF_BTLV), S_OK},
        {"text", Format(CF_UNICODETEXT), DV_E_FORMATETC},
        {"icon aspect before the medium", Format(CF_HDROP, DVASPECT_ICON, TYMED_FILE), DV_E_DVASPECT},
        {"file medium", Format(CF_HDROP, DVASPECT_CONTENT, TYMED_FILE), DV_E_TYMED},
        {"medium before the index", Format(CF_HDROP, DVASPECT_CONTENT, TYMED_ISTREAM, 2), DV_E_TYMED},
        {"index", Format(CF_HDROP, DVASPECT_CONTENT, TYMED_HGLOBAL, 0), DV_E_LINDEX},
        {"target device", FORMATETC{CF_HDROP, &device, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, E_UNEXPECTED},
    };
    for (auto c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(h.helper.QueryGetData(&c.format), c.want);
    }
    EXPECT_EQ(h.helper.QueryGetData(nullptr), E_POINTER);
    STGMEDIUM medium = {};
    FORMATETC text = Format(CF_UNICODETEXT);
    EXPECT_EQ(h.helper.GetData(&text, &medium), DV_E_FORMATETC);
}

TEST(QxTransfersDragDrop, GetDataGivesTheFileListAndTheMarker)
{
    Helper h;
    FORMATETC hdrop = Format(CF_HDROP);
    STGMEDIUM medium = {};
    ASSERT_EQ(h.helper.GetData(&hdrop, &medium), S_OK);
    EXPECT_EQ(medium.tymed, DWORD(TYMED_HGLOBAL));
    EXPECT_EQ(medium.pUnkForRelease, nullptr);
    EXPECT_EQ(RecordingOwner::ReadBack(medium.hGlobal),
              (std::vector<std::wstring>{L"C:\\qxtemp\\a.txt", L"C:\\qxtemp\\b c.jpg"}));
    EXPECT_EQ(h.owner.calls, L"build(C:\\qxtemp) ");
    ReleaseStgMedium(&medium);

    FORMATETC marker = Format(h.helper.m_nCF_BTLV);
    ASSERT_EQ(h.helper.GetData(&marker, &medium), S_OK);
    ASSERT_EQ(GlobalSize(medium.hGlobal), 4u);
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(medium.hGlobal));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x0B, 0x0B, 0x0B, 0x0B}));
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);

    // only the file list is offered, and nothing can be set
    IEnumFORMATETC* formats = nullptr;
    EXPECT_EQ(h.helper.EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);
    ASSERT_EQ(h.helper.EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    FORMATETC got[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(formats->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].cfFormat, CF_HDROP);
    formats->Release();
    EXPECT_EQ(h.helper.SetData(&hdrop, &medium, FALSE), E_NOTIMPL);
    EXPECT_EQ(h.helper.GetDataHere(&hdrop, &medium), E_NOTIMPL);
    EXPECT_EQ(h.helper.DUnadvise(1), OLE_E_NOCONNECTION);
}

TEST(QxTransfersDragDrop, TheLastReleaseLeavesTheObjectAlive)
{
    Helper h;
    IDropTarget* target = nullptr;
    ASSERT_EQ(h.helper.QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&target)), S_OK);
    IDataObject* data = nullptr;
    ASSERT_EQ(target->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data)), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(data), static_cast<IUnknown*>(static_cast<IDataObject*>(&h.helper)));
    void* none = &none;
    EXPECT_EQ(h.helper.QueryInterface(IID_IStream, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(data->Release(), 2u);
    EXPECT_EQ(target->Release(), 1u);
    EXPECT_EQ(h.helper.Release(), 1u); // back to 1, never 0
    EXPECT_EQ(h.helper.AddRef(), 2u);
}

TEST(QxTransfersDragDrop, QueryContinueDragSequences)
{
    const DWORD left = MK_LBUTTON, cancelKey = MK_RBUTTON;
    const struct {
        const char* name;
        int leftWindow, inProgress;
        std::vector<std::pair<BOOL, DWORD>> reports;
        std::vector<HRESULT> want;
    } kCases[] = {
        {"released over the list itself", 0, 0, {{FALSE, left}, {FALSE, 0}}, {S_OK, DRAGDROP_S_CANCEL}},
        {"outside while the owner drags", 1, 1, {{FALSE, 0}, {FALSE, cancelKey}, {TRUE, left}},
         {S_OK, DRAGDROP_S_CANCEL, DRAGDROP_S_CANCEL}},
        {"dropped on the second release", 1, 0, {{FALSE, left}, {FALSE, 0}, {FALSE, 0}, {FALSE, 0}},
         {S_OK, S_OK, DRAGDROP_S_DROP, S_OK}},
        {"escape", 1, 0, {{TRUE, left}}, {DRAGDROP_S_CANCEL}},
        {"cancel key", 1, 0, {{FALSE, left | cancelKey}}, {DRAGDROP_S_CANCEL}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Helper h;
        h.helper.m_dwKeepGoingKeys = left;
        h.helper.m_dwCancelKeys = cancelKey;
        h.helper.m_bDragInProgress = c.inProgress;
        if (c.leftWindow)
            EXPECT_EQ(h.helper.DragLeave(), S_OK);
        for (size_t i = 0; i < c.reports.size(); ++i)
            EXPECT_EQ(h.helper.QueryContinueDrag(c.reports[i].first, c.reports[i].second), c.want[i]) << i;
    }
    Helper h;
    EXPECT_EQ(h.helper.GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
}

// Data that offers no file list (text dragged from an editor, say).
class NoFilesData : public IDataObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        *out = iid == IID_IUnknown || iid == IID_IDataObject ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

TEST(QxTransfersDragDrop, DropsFromExplorerAreSentAndOthersRefused)
{
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    testing_support::TempFolder folder("qxtransfers_drop");
    std::vector<std::wstring> paths, names = {L"one.txt", L"two.txt"};
    for (const std::wstring& name : names) {
        std::ofstream(folder / name) << "x";
        paths.push_back((folder / name).wstring());
    }
    std::vector<std::wstring> boxes;
    seams::SetPromptScript([&](const seams::PromptRequest& r, seams::PromptAnswer& a) {
        boxes.push_back(r.caption + L": " + r.text);
        a.result = IDOK;
        return true;
    });
    {
        Helper h;
        IDataObject* files = testing_support::ShellDataObject(folder.Path().wstring(), names);
        ASSERT_NE(files, nullptr);
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        EXPECT_EQ(h.helper.DragEnter(files, MK_LBUTTON, POINTL{5, 5}, &effect), S_OK);
        EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
        effect = DROPEFFECT_MOVE;
        EXPECT_EQ(h.helper.DragOver(MK_LBUTTON, POINTL{6, 6}, &effect), S_OK);
        EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
        // a source that allows a move is told the files were copied
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        EXPECT_EQ(h.helper.Drop(files, 0, POINTL{6, 6}, &effect), S_OK);
        EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
        EXPECT_EQ(h.owner.calls, L"read send ");
        ASSERT_EQ(h.owner.dropped.size(), 2u);
        EXPECT_EQ(_wcsicmp(h.owner.dropped[0].c_str(), paths[0].c_str()), 0) << h.owner.dropped[0];
        files->Release();

        // the list's own drag is not dropped onto itself
        effect = DROPEFFECT_COPY;
        EXPECT_EQ(h.helper.DragEnter(static_cast<IDataObject*>(&h.helper), MK_LBUTTON, POINTL{1, 1}, &effect), S_OK);
        EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
        EXPECT_TRUE(boxes.empty());

        // data without a file list, and a failed send: the box, the failure returned
        NoFilesData none;
        EXPECT_EQ(h.helper.DragEnter(&none, MK_LBUTTON, POINTL{1, 1}, &effect), S_OK);
        EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        EXPECT_EQ(h.helper.Drop(&none, 0, POINTL{1, 1}, &effect), DV_E_FORMATETC);
        EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
        EXPECT_EQ(h.owner.calls, L"read send ");
        h.owner.sendResult = E_FAIL;
        files = testing_support::ShellDataObject(folder.Path().wstring(), names);
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        EXPECT_EQ(h.helper.Drop(files, 0, POINTL{1, 1}, &effect), E_FAIL);
        EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
        files->Release();
    }
    seams::ClearPromptScript();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], L"Hint: Unable to drop files");
    OleUninitialize();
}

// A failed drop's box names the file and error its owner recorded, as a paste's failure box
// does; one whose owner recorded none, or that never reached the owner, names nothing. The box
// comes before Drop returns, as it does for every failed drop.
TEST(QxTransfersDragDrop, AFailedDropsBoxNamesWhatItsOwnerRecorded)
{
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    testing_support::TempFolder folder("qxtransfers_drop_failure");
    std::ofstream(folder / L"one.txt") << "x";
    const struct {
        const char* name;
        bool files;
        HRESULT sent;
        const wchar_t* file;
        const wchar_t* box;
        const wchar_t* calls;
    } kCases[] = {
        {"a path that could not be read", true, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"C:\\gone\\a.txt",
         L"Hint: Unable to drop files.\nLast File: C:\\gone\\a.txt\nLast Error: Unknown error",
         L"read send failure(-2147024894) "},
        {"a failure with nothing recorded", true, E_FAIL, L"", L"Hint: Unable to drop files",
         L"read send failure(-2147467259) "},
        {"no file list: the owner is not asked", false, S_OK, L"C:\\other.txt", L"Hint: Unable to drop files", L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Helper h;
        h.owner.sendResult = c.sent;
        h.owner.failedFile = c.file;
        h.owner.failedError = L"Unknown error";
        bool returned = false;
        std::vector<std::wstring> boxes;
        seams::SetPromptScript([&](const seams::PromptRequest& r, seams::PromptAnswer& a) {
            EXPECT_FALSE(returned);
            boxes.push_back(r.caption + L": " + r.text);
            a.result = IDOK;
            return true;
        });
        NoFilesData none;
        IDataObject* data = c.files ? testing_support::ShellDataObject(folder.Path().wstring(), {L"one.txt"}) : &none;
        ASSERT_NE(data, nullptr);
        DWORD effect = DROPEFFECT_COPY;
        EXPECT_TRUE(FAILED(h.helper.Drop(data, 0, POINTL{1, 1}, &effect)));
        returned = true;
        seams::ClearPromptScript();
        if (c.files)
            data->Release();
        EXPECT_EQ(boxes, std::vector<std::wstring>{c.box});
        EXPECT_EQ(h.owner.calls, c.calls);
    }
    OleUninitialize();
}

TEST(QxTransfersDragDrop, TheFileListThroughTheOleClipboard)
{
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    {
        Helper h;
        ASSERT_EQ(OleSetClipboard(static_cast<IDataObject*>(&h.helper)), S_OK);
        IDataObject* clip = nullptr;
        ASSERT_EQ(OleGetClipboard(&clip), S_OK);
        FORMATETC hdrop = Format(CF_HDROP);
        STGMEDIUM medium = {};
        ASSERT_EQ(clip->GetData(&hdrop, &medium), S_OK);
        EXPECT_EQ(RecordingOwner::ReadBack(medium.hGlobal),
                  (std::vector<std::wstring>{L"C:\\qxtemp\\a.txt", L"C:\\qxtemp\\b c.jpg"}));
        ReleaseStgMedium(&medium);
        clip->Release();
        // flushing renders the list into the clipboard and lets go of the object
        EXPECT_EQ(OleFlushClipboard(), S_OK);
        ASSERT_TRUE(OpenClipboard(nullptr));
        HANDLE rendered = GetClipboardData(CF_HDROP);
        ASSERT_NE(rendered, nullptr);
        EXPECT_EQ(RecordingOwner::ReadBack(rendered).size(), 2u);
        EmptyClipboard();
        CloseClipboard();
    }
    OleUninitialize();
}

} // namespace
