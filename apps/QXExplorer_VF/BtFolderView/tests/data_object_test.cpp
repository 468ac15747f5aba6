// The drag's data object and format enumerator, and the list's drop target.
#include "btfolder/link_records.h"
#include "btfolder/resource_ids.h"
#include "box_recorder.h"
#include "clipboard_holder.h"
#include "nsf_data_object.h"
#include "shell_file_object.h"
#include "view_link_window.h"

#include "seams/clock.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

namespace data_object_test {

using namespace btfolder;

FORMATETC Format(CLIPFORMAT format, DWORD tymed) { return {format, nullptr, DVASPECT_CONTENT, -1, tymed}; }

std::vector<std::wstring> FilesOf(HGLOBAL block)
{
    std::vector<std::wstring> files;
    const UINT count = DragQueryFileW(static_cast<HDROP>(block), 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        wchar_t path[400] = {};
        DragQueryFileW(static_cast<HDROP>(block), i, path, 400);
        files.push_back(path);
    }
    return files;
}

// Serves one CF_HDROP block, made of these bytes.
class BlockObject : public IDataObject {
public:
    explicit BlockObject(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (format->cfFormat != CF_HDROP)
            return DV_E_FORMATETC;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes_.size());
        std::memcpy(GlobalLock(block), bytes_.data(), bytes_.size());
        GlobalUnlock(block);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryGetData(FORMATETC* format) override { return format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC; }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> WideBlock(const std::vector<std::wstring>& paths)
{
    std::vector<uint8_t> bytes(20, 0);
    bytes[0] = 20;
    bytes[16] = 1;
    for (const std::wstring& path : paths) {
        const auto* raw = reinterpret_cast<const uint8_t*>(path.c_str());
        bytes.insert(bytes.end(), raw, raw + (path.size() + 1) * 2);
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

TEST(DataObject, EnumeratorGivesTheDropFormatOnceUntilReset)
{
    auto* data = new CNSFDataObject(nullptr);
    IEnumFORMATETC* formats = nullptr;
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_GET, nullptr), E_POINTER);
    FORMATETC got[2] = {};
    ULONG fetched = 9;
    EXPECT_EQ(formats->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].cfFormat, CF_HDROP);
    EXPECT_EQ(got[0].tymed, DWORD(TYMED_HGLOBAL));
    EXPECT_EQ(got[0].lindex, -1);
    EXPECT_EQ(formats->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(formats->Reset(), S_OK);
    EXPECT_EQ(formats->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(formats->Next(1, nullptr, &fetched), E_POINTER);
    formats->Release();
    IUnknown* source = nullptr;
    EXPECT_EQ(data->QueryInterface(IID_IDropSource, reinterpret_cast<void**>(&source)), E_NOINTERFACE);
    EXPECT_EQ(data->QueryContinueDrag(TRUE, MK_LBUTTON), DRAGDROP_S_CANCEL);
    EXPECT_EQ(data->QueryContinueDrag(FALSE, 0), DRAGDROP_S_DROP);
    EXPECT_EQ(data->QueryContinueDrag(FALSE, MK_LBUTTON), S_OK);
    data->Release();
}

TEST(DataObject, GetDataServesTheMarkerInAGlobalBlockOnly)
{
    int kept = 0;
    std::wstring marker = L"C:\\temp\\#@A_FTP@#";
    auto* data = new CNSFDataObject([&] {
        ++kept;
        return marker;
    });
    FORMATETC drop = Format(CF_HDROP, TYMED_HGLOBAL);
    EXPECT_EQ(data->QueryGetData(&drop), DV_E_FORMATETC);
    STGMEDIUM medium{};
    FORMATETC stream = Format(CF_HDROP, TYMED_ISTREAM);
    EXPECT_EQ(data->GetData(&stream, &medium), DV_E_TYMED);
    FORMATETC text = Format(CF_UNICODETEXT, TYMED_HGLOBAL);
    EXPECT_EQ(data->GetData(&text, &medium), DV_E_FORMATETC);
    EXPECT_EQ(data->GetData(nullptr, &medium), E_POINTER);
    EXPECT_EQ(kept, 0);

    FORMATETC either = Format(CF_HDROP, TYMED_HGLOBAL | TYMED_ISTREAM);
    ASSERT_EQ(data->GetData(&either, &medium), S_OK);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(medium.tymed, DWORD(TYMED_HGLOBAL));
    EXPECT_EQ(FilesOf(medium.hGlobal), (std::vector<std::wstring>{marker}));
    ReleaseStgMedium(&medium);

    marker.clear(); // the request could not be kept
    EXPECT_EQ(data->GetData(&drop, &medium), E_NOTIMPL);
    data->Release();
}

class DropTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        view_ = CreateWindowW(L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        std::ofstream(temp_ / L"notes.txt") << "x";
    }
    void TearDown() override { DestroyWindow(view_); }
    bool PostedDrop()
    {
        MSG message;
        bool found = false;
        while (PeekMessageW(&message, view_, 0, 0, PM_REMOVE))
            found |= message.message == WM_USER + VIEWMSG_PASTE && message.lParam == 1 && message.wParam == 0;
        return found;
    }
    static std::vector<std::wstring> Clipboard()
    {
        std::vector<std::wstring> files;
        if (OpenClipboard(nullptr)) {
            if (HANDLE drop = GetClipboardData(CF_HDROP))
                files = FilesOf(drop);
            CloseClipboard();
        }
        return files;
    }

    testing_support::TempFolder temp_;
    HWND view_ = nullptr;
    btfolder_test::BoxRecorder boxes_;
};

TEST_F(DropTarget, TheShellsObjectOfAFileIsCopiedAndOneWithoutFilesRefused)
{
    const std::wstring file = (temp_ / L"notes.txt").wstring();
    IDataObject* shell = btfolder_test::ShellDataObjectOf(file);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(CInterfaceDropTarget::EffectFor(shell), DWORD(DROPEFFECT_COPY));
    // our own drag offers no CF_HDROP to ask for: a drop of it copies nothing
    IDataObject* empty = new CNSFDataObject(nullptr);
    EXPECT_EQ(CInterfaceDropTarget::EffectFor(empty), DWORD(DROPEFFECT_NONE));

    auto* target = new CInterfaceDropTarget(view_, nullptr, [](POINT) { return std::wstring(L"."); }, [] { return true; });
    EXPECT_FALSE(target->DropFiles(empty, {0, 0}));
    EXPECT_FALSE(PostedDrop());
    ASSERT_TRUE(target->DropFiles(shell, {0, 0}));
    EXPECT_TRUE(PostedDrop());
    EXPECT_EQ(Clipboard(), (std::vector<std::wstring>{L".", file}));

    // a drag loop still holds the target when the view lets go: the drop reaches no view
    target->AddRef();
    target->Revoke();
    target->Release();
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(shell, 0, {0, 0}, &effect);
    EXPECT_EQ(target->Drop(shell, 0, {0, 0}, &effect), S_OK);
    EXPECT_FALSE(PostedDrop());
    EXPECT_EQ(target->Release(), 0u);
    shell->Release();
    empty->Release();
}

// A dropped path longer than a path can be is left out, never cut, and named in one box; an
// unreadable list puts nothing and tells nothing.
TEST_F(DropTarget, ALongPathIsLeftOutAndNamedAndAnUnreadableListPutsNothing)
{
    const std::wstring file = (temp_ / L"notes.txt").wstring();
    const std::wstring longPath = L"C:\\" + std::wstring(297, L'a');
    const std::wstring named = longPath.substr(0, 259) + L"...";
    BlockObject both(WideBlock({longPath, file}));
    auto* made = new CInterfaceDropTarget(view_, nullptr, [](POINT) { return std::wstring(L"Pictures"); }, [] { return true; });
    CInterfaceDropTarget& target = *made;
    ASSERT_TRUE(target.DropFiles(&both, {5, 5}));
    EXPECT_TRUE(PostedDrop());
    EXPECT_EQ(Clipboard(), (std::vector<std::wstring>{L"Pictures", file}));
    ASSERT_NE(NotDoneText(IDS_DROP_LEFT_OUT).find(L"too long"), std::wstring::npos);
    EXPECT_EQ(boxes_.texts, (std::vector<std::wstring>{NotDoneText(IDS_DROP_LEFT_OUT, {named})}));

    boxes_.texts.clear();
    BlockObject onlyLong(WideBlock({longPath, longPath + L"b"}));
    EXPECT_FALSE(target.DropFiles(&onlyLong, {5, 5}));
    EXPECT_EQ(boxes_.texts, (std::vector<std::wstring>{NotDoneText(IDS_DROP_LEFT_OUT, {named, named})}));
    // many are named up to five, the others counted
    boxes_.texts.clear();
    BlockObject manyLong(WideBlock(std::vector<std::wstring>(8, longPath)));
    EXPECT_FALSE(target.DropFiles(&manyLong, {5, 5}));
    std::vector<std::wstring> firstFive(5, named);
    ASSERT_NE(NotDoneText(IDS_DROP_LEFT_OUT_MORE, {L"3"}).find(L"3"), std::wstring::npos);
    firstFive.push_back(NotDoneText(IDS_DROP_LEFT_OUT_MORE, {L"3"}));
    EXPECT_EQ(boxes_.texts, (std::vector<std::wstring>{NotDoneText(IDS_DROP_LEFT_OUT, firstFive)}));
    boxes_.texts.clear();
    std::vector<uint8_t> broken = WideBlock({file});
    broken.resize(broken.size() - 2); // no closing terminator
    BlockObject unreadable(broken);
    EXPECT_FALSE(target.DropFiles(&unreadable, {5, 5}));
    EXPECT_FALSE(PostedDrop());
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_EQ(Clipboard(), (std::vector<std::wstring>{L"Pictures", file}));
    made->Release();
}

// A drop whose list cannot reach the clipboard (another program holds it open past the tries)
// posts no paste, which would upload the files of the user's earlier copy, leaves that copy in
// place and says once that the drop was not uploaded.
TEST_F(DropTarget, ADropWhoseClipboardCannotBeOpenedPostsNothingAndIsTold)
{
    const std::wstring file = (temp_ / L"notes.txt").wstring();
    const std::wstring earlier = (temp_ / L"earlier.txt").wstring();
    BlockObject earlierCopy(WideBlock({earlier}));
    auto* made = new CInterfaceDropTarget(view_, nullptr, [](POINT) { return std::wstring(L"."); }, [] { return true; });
    ASSERT_TRUE(made->DropFiles(&earlierCopy, {5, 5}));
    ASSERT_TRUE(PostedDrop());
    const std::vector<std::wstring> before = Clipboard();
    ASSERT_EQ(before, (std::vector<std::wstring>{L".", earlier}));
    ASSERT_TRUE(boxes_.texts.empty());

    {
        btfolder_test::ClipboardHolder holder;
        ASSERT_TRUE(holder.Held());
        BlockObject drop(WideBlock({file}));
        EXPECT_FALSE(made->DropFiles(&drop, {5, 5}));
    }
    EXPECT_FALSE(PostedDrop());
    EXPECT_EQ(Clipboard(), before);
    ASSERT_NE(NotDoneText(IDS_DROP_NOT_DONE).find(L"not uploaded"), std::wstring::npos);
    EXPECT_EQ(boxes_.texts, (std::vector<std::wstring>{NotDoneText(IDS_DROP_NOT_DONE)}));

    // another program that lets go within the tries' bound does not stop the drop: the drop
    // waits on the seam's clock between its tries
    boxes_.texts.clear();
    seams::ManualClock clock;
    seams::SetClock(&clock);
    {
        btfolder_test::ClipboardHolder holder;
        std::thread letGo = holder.LetGoWhenWaiting(clock);
        BlockObject drop(WideBlock({file}));
        EXPECT_TRUE(made->DropFiles(&drop, {5, 5}));
        letGo.join();
    }
    seams::SetClock(nullptr);
    EXPECT_TRUE(PostedDrop());
    EXPECT_EQ(Clipboard(), (std::vector<std::wstring>{L".", file}));
    EXPECT_TRUE(boxes_.texts.empty());
    made->Release();
}

// A throw inside the drop (an allocation of the dropped list's copies) leaves no COM method: the
// drop answers a failure, posts nothing, and the user's earlier copy stays on the clipboard.
TEST_F(DropTarget, AThrowInsideTheDropIsAnsweredAsAFailureAndLeavesTheClipboard)
{
    const std::wstring file = (temp_ / L"notes.txt").wstring();
    const std::wstring earlier = (temp_ / L"earlier.txt").wstring();
    const struct {
        const char* name;
        std::function<void()> fail;
        HRESULT answer;
    } kThrows[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"anything else", [] { throw std::runtime_error("target"); }, E_FAIL},
    };
    for (const auto& c : kThrows) {
        SCOPED_TRACE(c.name);
        bool failing = false;
        auto* target = new CInterfaceDropTarget(
            view_, nullptr,
            [&](POINT) {
                if (failing)
                    c.fail();
                return std::wstring(L".");
            },
            [] { return true; });
        BlockObject earlierCopy(WideBlock({earlier}));
        ASSERT_TRUE(target->DropFiles(&earlierCopy, {5, 5}));
        ASSERT_TRUE(PostedDrop());
        const std::vector<std::wstring> before = Clipboard();
        failing = true;
        BlockObject drop(WideBlock({file}));
        DWORD effect = DROPEFFECT_COPY;
        target->DragEnter(&drop, 0, {0, 0}, &effect);
        EXPECT_EQ(target->Drop(&drop, 0, {0, 0}, &effect), c.answer);
        EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
        EXPECT_FALSE(PostedDrop());
        EXPECT_EQ(Clipboard(), before);
        EXPECT_TRUE(boxes_.texts.empty());
        EXPECT_EQ(target->Release(), 0u) << "the drop's own reference given back";
    }
}

} // namespace data_object_test
