// Unregistration closes the Explorer window that shows the folder, found through the shell's
// window collection (a class object of the test's: Wine's explorer registers no browsers).
#include "registration.h"
#include "shell_windows_fake.h"

#include <gtest/gtest.h>

namespace {

using namespace btfolder_test;

const wchar_t kUserKey[] = L"SOFTWARE\\Veltora\\QXE";

// The stored "ShellWnd", put back as it was afterwards.
class StoredShellWindow {
public:
    StoredShellWindow()
    {
        DWORD size = sizeof saved_;
        had_ = RegGetValueW(HKEY_CURRENT_USER, kUserKey, L"ShellWnd", RRF_RT_QWORD, nullptr, &saved_, &size) == 0;
    }
    ~StoredShellWindow()
    {
        if (had_)
            Set(saved_);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kUserKey, L"ShellWnd");
    }
    static void Set(ULONGLONG handle)
    {
        RegSetKeyValueW(HKEY_CURRENT_USER, kUserKey, L"ShellWnd", REG_QWORD, &handle, sizeof handle);
    }

private:
    ULONGLONG saved_ = 0;
    bool had_ = false;
};

TEST(Unregistration, ClosesTheStoredWindowOnly)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    HWND shown = CreateWindowW(L"STATIC", L"shown", WS_OVERLAPPED, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    HWND other = CreateWindowW(L"STATIC", L"other", WS_OVERLAPPED, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    FakeBrowser browserShown(shown), browserOther(other);
    FakeDispatch notABrowser;
    FakeShellWindows windows;
    windows.items = {&notABrowser, &browserOther, &browserShown};
    ShellWindowsFactory factory;
    factory.windows = &windows;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_ShellWindows, &factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    StoredShellWindow stored;

    StoredShellWindow::Set(reinterpret_cast<UINT_PTR>(shown));
    btfolder::UnregisterFolder();
    EXPECT_EQ(factory.created, 1);
    EXPECT_EQ(browserShown.quits, 1);
    EXPECT_EQ(browserOther.quits, 0);

    // a handle of a window that is gone, or none: the collection is not even asked
    DestroyWindow(other);
    StoredShellWindow::Set(reinterpret_cast<UINT_PTR>(other));
    btfolder::UnregisterFolder();
    StoredShellWindow::Set(0);
    btfolder::UnregisterFolder();
    EXPECT_EQ(factory.created, 1);
    EXPECT_EQ(browserShown.quits, 1);

    CoRevokeClassObject(cookie);
    DestroyWindow(shown);
    CoUninitialize();
}

} // namespace
