// The link messages of a view window: the check slot, the clipboard's marker folder, paste and
// drop, and the completion that only the shell's folder creation brings.
#include "btfolder/remote_request.h"
#include "btfolder/resource_ids.h"
#include "box_recorder.h"
#include "clipboard_holder.h"
#include "fake_link_host.h"
#include "view_link_window.h"

#include "seams/clock.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace view_link_test {

using namespace btfolder;
using btfolder_test::kPhoneAddress;

constexpr const wchar_t* kPhoneKey = L"00:1A:7D:DA:71:13";

class LinkWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t old[MAX_PATH] = {};
        hadTemp_ = GetEnvironmentVariableW(L"TMP", old, MAX_PATH) > 0;
        oldTemp_ = old;
        // the marker folder goes into this test's own temporary folder
        SetEnvironmentVariableW(L"TMP", temp_.Path().wstring().c_str());
        auto* device = new CDevice;
        device->addressText = kPhoneKey;
        std::memcpy(device->address, kPhoneAddress, 6);
        ftp_ = new CService;
        ftp_->serviceClass = 0x1106;
        ftp_->typeText = L"FTP";
        device->AddService(ftp_);
        doc_.AddDevice(device);
        host_.pathText = std::wstring(kPhoneKey) + L"\\FTP@4358\\Docs";
        host_.labels = {L"readme.txt"};
        module_.mainWindow = btfolder_test::kMain;
        link_ = std::make_unique<MainLink>(module_, host_, &doc_);
        window_ = std::make_unique<ViewLinkWindow>(*link_);
        view_ = MakeView(*window_);
    }
    void TearDown() override
    {
        window_->Detach();
        DestroyWindow(view_);
        SetEnvironmentVariableW(L"TMP", hadTemp_ ? oldTemp_.c_str() : nullptr);
    }

    // A view window that hands its messages to `window`, attached.
    static HWND MakeView(ViewLinkWindow& window)
    {
        WNDCLASSW type{};
        type.lpfnWndProc = Procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"ViewLinkTestWindow";
        RegisterClassW(&type);
        HWND view = CreateWindowW(type.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, type.hInstance, nullptr);
        SetWindowLongPtrW(view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&window));
        window.Attach(view);
        return view;
    }
    // The shell's own paste of the clipboard's files into `destination`.
    static void ShellPaste(const std::filesystem::path& destination)
    {
        std::wstring from;
        for (const std::wstring& file : ClipboardFiles())
            from += file + L'\0';
        from += L'\0';
        const std::wstring to = destination.wstring() + L'\0';
        SHFILEOPSTRUCTW operation{};
        operation.wFunc = FO_COPY;
        operation.pFrom = from.c_str();
        operation.pTo = to.c_str();
        operation.fFlags = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_SILENT | FOF_NOERRORUI;
        ASSERT_EQ(SHFileOperationW(&operation), 0);
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* link = reinterpret_cast<ViewLinkWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        LRESULT result = 0;
        if (link && link->Handle(message, wParam, lParam, result))
            return result;
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // Serves the window's messages until `done` or a deadline only a fault reaches.
    template <typename Done>
    bool PumpUntil(Done done)
    {
        for (DWORD start = GetTickCount(); GetTickCount() - start < 20000;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            if (done())
                return true;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        return false;
    }
    void PumpPosted()
    {
        // a message posted after the others is handled after them
        bool reached = false;
        PostMessageW(view_, WM_NULL, 0, 0);
        MSG message;
        while (!reached && GetMessageW(&message, nullptr, 0, 0) > 0) {
            reached = message.hwnd == view_ && message.message == WM_NULL;
            DispatchMessageW(&message);
        }
    }

    std::wstring Marker() const { return (temp_ / window_->MarkerName()).wstring(); }
    static std::vector<std::wstring> ClipboardFiles()
    {
        std::vector<std::wstring> files;
        if (!OpenClipboard(nullptr))
            return files;
        if (HANDLE drop = GetClipboardData(CF_HDROP)) {
            const UINT count = DragQueryFileW(static_cast<HDROP>(drop), 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                wchar_t path[MAX_PATH + 1] = {};
                DragQueryFileW(static_cast<HDROP>(drop), i, path, MAX_PATH + 1);
                files.push_back(path);
            }
        }
        CloseClipboard();
        return files;
    }
    static void PutFilesOnClipboard(const std::wstring& path)
    {
        const size_t bytes = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        std::memcpy(drop + 1, path.c_str(), path.size() * sizeof(wchar_t));
        GlobalUnlock(block);
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        SetClipboardData(CF_HDROP, block);
        CloseClipboard();
    }
    static int32_t At(const std::vector<uint8_t>& bytes, size_t offset)
    {
        int32_t value = 0;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
    static std::wstring TextAt(const std::vector<uint8_t>& bytes, size_t offset)
    {
        return reinterpret_cast<const wchar_t*>(bytes.data() + offset);
    }

    testing_support::TempFolder temp_;
    bool hadTemp_ = false;
    std::wstring oldTemp_;
    LinkModuleState module_;
    btfolder_test::FakeLinkHost host_;
    CQXExplorerDoc doc_;
    CService* ftp_ = nullptr;
    std::unique_ptr<MainLink> link_;
    std::unique_ptr<ViewLinkWindow> window_;
    HWND view_ = nullptr;
    btfolder_test::BoxRecorder boxes_;
};

TEST_F(LinkWindow, NoAddressComesFromAMessage)
{
    // a changed main window: a check that ran would send the view to the root
    host_.mainWindow = 0x2000;
    std::atomic<bool> sent{false};
    std::thread other([&] {
        SendMessageW(view_, WM_COMMAND, VIEWCMD_CHECK_MAIN_WINDOW, 0x10);
        sent = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return sent.load(); }));
    other.join();
    PostMessageW(view_, WM_COMMAND, VIEWCMD_CHECK_MAIN_WINDOW, 0x10);
    PostMessageW(view_, WM_USER + VIEWMSG_COMPLETE_COPY, 0x10, 0x10);
    SendMessageW(view_, WM_USER + VIEWMSG_COPY_OUT, 0, 0);
    ASSERT_NE(link_->KeptRequest(), nullptr);
    PostMessageW(view_, WM_USER + VIEWMSG_COMPLETE_COPY, reinterpret_cast<WPARAM>(L"C:\\x\\#@A_FTP@#"), 0);
    PumpPosted();
    EXPECT_TRUE(host_.calls.empty());
    EXPECT_TRUE(host_.sent.empty());
    EXPECT_NE(link_->KeptRequest(), nullptr);

    // the view's own thread names its slot first
    int changed = -1;
    {
        CheckMainWindowSlot slot(&changed);
        SendMessageW(view_, WM_COMMAND, VIEWCMD_CHECK_MAIN_WINDOW, reinterpret_cast<LPARAM>(&changed));
    }
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"root"}));
}

TEST_F(LinkWindow, CopyPutsTheMarkerAndPasteLeavesItAlone)
{
    SendMessageW(view_, WM_USER + VIEWMSG_COPY_OUT, 1, 0);
    ASSERT_NE(link_->KeptRequest(), nullptr);
    EXPECT_EQ(link_->KeptRequest()->operation, REMOTE_MOVE);
    EXPECT_EQ(link_->KeptRequest()->names, L"readme.txt*");
    EXPECT_EQ(ClipboardFiles(), (std::vector<std::wstring>{Marker()}));
    EXPECT_EQ(GetFileAttributesW(Marker().c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));

    // the view's own marker is not pasted back, also when another program holds the clipboard
    // for a moment; a drop still goes (its argument in lParam)
    SendMessageW(view_, WM_USER + VIEWMSG_PASTE, 1, 0);
    EXPECT_TRUE(host_.sent.empty());
    {
        seams::ManualClock clock;
        seams::SetClock(&clock);
        btfolder_test::ClipboardHolder holder;
        std::thread letGo = holder.LetGoWhenWaiting(clock);
        SendMessageW(view_, WM_USER + VIEWMSG_PASTE, 1, 0);
        letGo.join();
        seams::SetClock(nullptr);
    }
    EXPECT_TRUE(host_.sent.empty());
    SendMessageW(view_, WM_USER + VIEWMSG_PASTE, 0, 1);
    ASSERT_EQ(host_.sent.size(), 1u);
    EXPECT_EQ(At(host_.sent[0].bytes, 2728), REMOTE_PASTE);
    EXPECT_EQ(At(host_.sent[0].bytes, 2732), 1);
    // the drop's list replaced the marker on the clipboard
    EXPECT_EQ(link_->KeptRequest(), nullptr);

    // outside a remote folder nothing is kept, not even the earlier cut, and the clipboard keeps
    // what it held
    SendMessageW(view_, WM_USER + VIEWMSG_COPY_OUT, 1, 0);
    ASSERT_NE(link_->KeptRequest(), nullptr);
    const std::wstring file = (temp_ / L"mine.txt").wstring();
    PutFilesOnClipboard(file);
    host_.pathText = kPhoneKey;
    host_.calls.clear();
    SendMessageW(view_, WM_USER + VIEWMSG_COPY_OUT, 0, 0);
    EXPECT_EQ(link_->KeptRequest(), nullptr);
    EXPECT_EQ(ClipboardFiles(), (std::vector<std::wstring>{file}));
    EXPECT_TRUE(host_.calls.empty());
    EXPECT_TRUE(boxes_.texts.empty());
}

// A copy or cut the main window could not take (its service busy, its device gone) keeps
// nothing, not even the earlier cut, leaves the clipboard as it was and is told once, the busy
// service apart from the gone device.
TEST_F(LinkWindow, ARefusedCopyOrCutLeavesTheClipboardAsItWasAndIsTold)
{
    const std::wstring docs = host_.pathText;
    const std::wstring file = (temp_ / L"mine.txt").wstring();
    const auto box = [](unsigned text) {
        return "box " + std::to_string(text) + "/" + std::to_string(IDS_HINT) + "/" + std::to_string(kBoxTopmost | kBoxWarning);
    };
    const struct {
        bool busy;
        WPARAM move;
        std::vector<std::string> told;
    } cases[] = {
        {true, 0, {box(IDS_FTP_BUSY)}},
        {true, 1, {box(IDS_FTP_BUSY)}},
        {false, 0, {"refresh", box(IDS_DEVICE_GONE)}},
        {false, 1, {"refresh", box(IDS_DEVICE_GONE)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.busy << c.move);
        ftp_->connected = 0;
        host_.pathText = docs;
        SendMessageW(view_, WM_USER + VIEWMSG_COPY_OUT, 1, 0);
        ASSERT_NE(link_->KeptRequest(), nullptr);
        PutFilesOnClipboard(file);
        if (c.busy)
            ftp_->connected = 1;
        else
            host_.pathText = L"00:11:22:33:44:55\\FTP@4358\\Docs";
        host_.calls.clear();
        SendMessageW(view_, WM_USER + VIEWMSG_COPY_OUT, c.move, 0);
        EXPECT_EQ(link_->KeptRequest(), nullptr);
        EXPECT_EQ(ClipboardFiles(), (std::vector<std::wstring>{file}));
        EXPECT_EQ(host_.calls, c.told);
        EXPECT_TRUE(boxes_.texts.empty());
    }
}

TEST_F(LinkWindow, PasteOfFilesSendsArgumentZero)
{
    const std::wstring file = (temp_ / L"upload.txt").wstring();
    PutFilesOnClipboard(file);
    SendMessageW(view_, WM_USER + VIEWMSG_PASTE, 1, 0);
    ASSERT_EQ(host_.sent.size(), 1u);
    EXPECT_EQ(host_.sent[0].code, uint32_t(MWCMD_SHELL_FTP_REQUEST));
    EXPECT_EQ(At(host_.sent[0].bytes, 2728), REMOTE_PASTE);
    EXPECT_EQ(At(host_.sent[0].bytes, 2732), 0);
    EXPECT_EQ(TextAt(host_.sent[0].bytes, 6), L"\\Docs");
}

// A drop's list names its target folder first ("." or a folder's name), then the dropped files.
// A drop whose paste is refused (the service busy, the device gone, the main window taking
// nothing) takes its list off the clipboard, where a later paste would upload the files again
// with the target's name taken for a local path.
TEST_F(LinkWindow, ARefusedDropTakesItsListOffTheClipboard)
{
    const std::wstring file = (temp_ / L"dropped.txt").wstring();
    const std::wstring docs = host_.pathText;
    enum Refusal { Busy, DeviceGone, NotTaken };
    for (const Refusal refusal : {Busy, DeviceGone, NotTaken}) {
        SCOPED_TRACE(refusal);
        ASSERT_TRUE(WriteClipboardFiles(view_, {L".", file}));
        ftp_->connected = refusal == Busy;
        host_.pathText = refusal == DeviceGone ? L"00:11:22:33:44:55\\FTP@4358\\Docs" : docs;
        host_.sendFails = refusal == NotTaken;
        host_.calls.clear();
        PostMessageW(view_, WM_USER + VIEWMSG_PASTE, 0, 1);
        PumpPosted();
        EXPECT_TRUE(host_.sent.empty());
        EXPECT_EQ(host_.calls.size(), 1u); // told once; the list refreshed when the device is gone
        EXPECT_TRUE(ClipboardFiles().empty());
        // the service free again, a paste has nothing to send
        ftp_->connected = 0;
        host_.pathText = docs;
        host_.sendFails = false;
        SendMessageW(view_, WM_USER + VIEWMSG_PASTE, 0, 0);
        EXPECT_TRUE(host_.sent.empty());
    }

    // another's clipboard is left alone, also when it holds a list of that form
    ASSERT_TRUE(WriteClipboardFiles(nullptr, {L"Photos", file}));
    ftp_->connected = 1;
    SendMessageW(view_, WM_USER + VIEWMSG_PASTE, 0, 1);
    EXPECT_EQ(ClipboardFiles(), (std::vector<std::wstring>{L"Photos", file}));
    // but never pasted: the main program read "Photos" as a local path
    ftp_->connected = 0;
    SendMessageW(view_, WM_USER + VIEWMSG_PASTE, 0, 0);
    EXPECT_TRUE(host_.sent.empty());
}

// A drop's paste the main window refuses (one request is under way: it tells the user itself) or
// that comes when the view no longer shows a remote folder is refused too: its list goes off the
// clipboard, where a later paste would upload the files, and the view tells nothing more.
TEST_F(LinkWindow, ADropTheMainWindowRefusesOrThatComesOutsideARemoteFolderTakesItsList)
{
    const std::wstring file = (temp_ / L"dropped.txt").wstring();
    const std::wstring docs = host_.pathText;
    const struct {
        const char* name;
        bool refused;
        std::wstring pathText;
        size_t sent;
    } kCases[] = {
        {"refused as busy", true, docs, 1},
        {"the device's service list", false, kPhoneKey, 0},
        {"the device list", false, L"", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteClipboardFiles(view_, {L".", file}));
        host_.sendRefused = c.refused;
        host_.pathText = c.pathText;
        host_.sent.clear();
        host_.calls.clear();
        PostMessageW(view_, WM_USER + VIEWMSG_PASTE, 0, 1);
        PumpPosted();
        EXPECT_EQ(host_.sent.size(), c.sent);
        EXPECT_TRUE(host_.calls.empty()) << ::testing::PrintToString(host_.calls);
        EXPECT_TRUE(ClipboardFiles().empty());
    }
    host_.sendRefused = false;
    host_.pathText = docs;
}

// A drop whose send went past its bound reached the main window, which reads its list when it
// comes to it: the list stays on the clipboard.
TEST_F(LinkWindow, AnUnansweredDropKeepsItsList)
{
    const std::wstring file = (temp_ / L"dropped.txt").wstring();
    ASSERT_TRUE(WriteClipboardFiles(view_, {L".", file}));
    host_.sendUnanswered = true;
    PostMessageW(view_, WM_USER + VIEWMSG_PASTE, 0, 1);
    PumpPosted();
    host_.sendUnanswered = false;
    ASSERT_EQ(host_.sent.size(), 1u);
    EXPECT_EQ(host_.calls.size(), 1u);
    EXPECT_EQ(ClipboardFiles(), (std::vector<std::wstring>{L".", file}));
}

// A drop whose paste the view never handled (it left first) takes its list with it; a drop
// handed to the main window leaves the list for the main program to read, whenever the view
// leaves.
TEST_F(LinkWindow, ADropTheViewNeverHandledGoesWithTheView)
{
    const std::wstring file = (temp_ / L"dropped.txt").wstring();
    ASSERT_TRUE(WriteClipboardFiles(view_, {L".", file}));
    PostMessageW(view_, WM_USER + VIEWMSG_PASTE, 0, 1);
    PumpPosted();
    ASSERT_EQ(host_.sent.size(), 1u);
    EXPECT_EQ(At(host_.sent[0].bytes, 2732), 1);
    window_->Detach();
    EXPECT_EQ(ClipboardFiles(), (std::vector<std::wstring>{L".", file}));

    window_->Attach(view_);
    host_.sent.clear();
    ASSERT_TRUE(WriteClipboardFiles(view_, {L"Photos", file}));
    PostMessageW(view_, WM_USER + VIEWMSG_PASTE, 0, 1);
    // the view's end, as the shell view runs it
    window_->Detach();
    DestroyWindow(view_);
    EXPECT_TRUE(ClipboardFiles().empty());
    EXPECT_TRUE(host_.sent.empty());
}

TEST_F(LinkWindow, TheShellsFolderCreationCompletesTheKeptCopy)
{
    SendMessageW(view_, WM_USER + VIEWMSG_COPY_OUT, 0, 0);
    ASSERT_NE(link_->KeptRequest(), nullptr);
    const std::filesystem::path destination = temp_ / L"Local";
    std::filesystem::create_directories(destination / window_->MarkerName());
    // a folder without the marker changes nothing, nor one whose name only begins with it
    SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW | SHCNF_FLUSH, destination.wstring().c_str(), nullptr);
    SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW | SHCNF_FLUSH, (destination / (window_->MarkerName() + L"0")).wstring().c_str(),
                   nullptr);
    SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW | SHCNF_FLUSH, (destination / window_->MarkerName()).wstring().c_str(), nullptr);
    ASSERT_TRUE(PumpUntil([this] { return !host_.sent.empty(); }));
    ASSERT_EQ(host_.sent.size(), 1u);
    const std::vector<uint8_t>& bytes = host_.sent[0].bytes;
    EXPECT_EQ(bytes.size(), 2748u);
    EXPECT_EQ(At(bytes, 2728), REMOTE_COPY);
    EXPECT_EQ(TextAt(bytes, 526), destination.wstring() + L"*readme.txt*");
    EXPECT_EQ(link_->KeptRequest(), nullptr);
}

// A copy or cut whose clipboard another program holds past the tries keeps nothing, not even
// the earlier cut whose marker the clipboard still holds, and says once what was not done.
TEST_F(LinkWindow, ACopyOrCutWhoseClipboardIsHeldKeepsNoRequestAndIsTold)
{
    const std::filesystem::path destination = temp_ / L"Local";
    std::filesystem::create_directories(destination);
    const struct {
        WPARAM move;
        unsigned told;
    } cases[] = {{0, IDS_COPY_NOT_DONE}, {1, IDS_CUT_NOT_DONE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.move);
        boxes_.texts.clear();
        host_.labels = {L"earlier.txt"};
        SendMessageW(view_, WM_USER + VIEWMSG_COPY_OUT, 1, 0);
        ASSERT_NE(link_->KeptRequest(), nullptr);
        const std::vector<std::wstring> before = ClipboardFiles();
        host_.labels = {L"later.txt"};
        {
            btfolder_test::ClipboardHolder holder;
            ASSERT_TRUE(holder.Held());
            SendMessageW(view_, WM_USER + VIEWMSG_COPY_OUT, c.move, 0);
        }
        EXPECT_EQ(link_->KeptRequest(), nullptr);
        ASSERT_FALSE(NotDoneText(c.told).empty());
        EXPECT_EQ(boxes_.texts, (std::vector<std::wstring>{NotDoneText(c.told)}));
        EXPECT_EQ(ClipboardFiles(), before);

        // the earlier marker's paste downloads nothing and deletes nothing
        ShellPaste(destination);
        EXPECT_TRUE(PumpUntil([&] { return !std::filesystem::exists(destination / window_->MarkerName()); }));
        EXPECT_TRUE(host_.sent.empty());
    }
}

// Each view's copy has its own marker: after a copy in one window and a copy in another, the
// paste completes only the last copy, in the view that made it.
TEST_F(LinkWindow, APasteCompletesOnlyTheCopyWhoseMarkerItCarries)
{
    btfolder_test::FakeLinkHost otherHost;
    otherHost.pathText = host_.pathText;
    otherHost.labels = {L"photo.jpg"};
    MainLink otherLink(module_, otherHost, &doc_);
    auto other = std::make_unique<ViewLinkWindow>(otherLink);
    HWND otherView = MakeView(*other);
    const std::wstring otherMarker = other->MarkerName();
    EXPECT_NE(otherMarker, window_->MarkerName());

    SendMessageW(view_, WM_USER + VIEWMSG_COPY_OUT, 0, 0);
    SendMessageW(otherView, WM_USER + VIEWMSG_COPY_OUT, 0, 0);
    ASSERT_NE(link_->KeptRequest(), nullptr);
    ASSERT_NE(otherLink.KeptRequest(), nullptr);
    const std::filesystem::path destination = temp_ / L"Local";
    std::filesystem::create_directories(destination);
    ShellPaste(destination);
    EXPECT_TRUE(PumpUntil([&] { return !otherHost.sent.empty(); }));
    PumpPosted();
    ASSERT_EQ(otherHost.sent.size(), 1u);
    EXPECT_EQ(TextAt(otherHost.sent[0].bytes, 526), destination.wstring() + L"*photo.jpg*");
    EXPECT_TRUE(host_.sent.empty());
    EXPECT_NE(link_->KeptRequest(), nullptr);

    // a view's marker goes with it; the other's stays
    ASSERT_TRUE(std::filesystem::exists(temp_ / otherMarker));
    other.reset();
    DestroyWindow(otherView);
    EXPECT_FALSE(std::filesystem::exists(temp_ / otherMarker));
    EXPECT_TRUE(std::filesystem::exists(Marker()));
}

// The marker's copy in the destination is taken away once its paste is seen: a second copy
// pasted into the same folder is seen too.
TEST_F(LinkWindow, EveryPasteIntoOneFolderIsSeen)
{
    const std::filesystem::path destination = temp_ / L"Local";
    std::filesystem::create_directories(destination);
    const std::wstring labels[] = {L"first.txt", L"second.txt"};
    for (size_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        host_.labels = {labels[round]};
        SendMessageW(view_, WM_USER + VIEWMSG_COPY_OUT, 0, 0);
        ShellPaste(destination);
        ASSERT_TRUE(PumpUntil([&] { return host_.sent.size() == round + 1; }));
        EXPECT_EQ(TextAt(host_.sent[round].bytes, 526), destination.wstring() + L"*" + labels[round] + L"*");
        EXPECT_FALSE(std::filesystem::exists(destination / window_->MarkerName()));
    }
}

} // namespace view_link_test
