/*
 * Hands the view its pane, progress and dialog objects through one replaceable factory.
 * CurrentViewJoins picks the installed factory, or a built-in one while the pointer is null. Panes
 * and progress objects are made anew for each request and belong to the caller, while the dialogs
 * object stays with its factory.
 */
#include "view_joins.h"

#include "registered_messages.h"

namespace btfolder {

namespace {

constexpr const wchar_t* kPaneAreaClass = L"NSFPaneArea";

class PaneArea : public ViewPane {
public:
    void Create(HWND view) override
    {
        const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(view, GWLP_HINSTANCE));
        WNDCLASSW type{};
        // A window class is registered once per module, so a later pane finds it here and skips
        // registration.
        if (!GetClassInfoW(instance, kPaneAreaClass, &type)) {
            type.lpfnWndProc = DefWindowProcW;
            type.hInstance = instance;
            type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
            type.lpszClassName = kPaneAreaClass;
            RegisterClassW(&type);
        }
        // Starts with no size; LayOut gives it one.
        area_ = CreateWindowExW(0, kPaneAreaClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, view, nullptr, instance,
                                nullptr);
    }
    void LayOut(HWND, HWND list, int width, int height) override
    {
        // A width of 802 gives left = 200, so the list gets the remaining 602.
        const int left = ListLeft(width, false);
        if (area_)
            MoveWindow(area_, 0, 0, left, height, TRUE);
        if (list)
            MoveWindow(list, left, 0, width - left, height, TRUE);
    }
    void Destroy() override
    {
        if (area_)
            DestroyWindow(area_);
        area_ = nullptr;
    }

private:
    HWND area_ = nullptr;
};

class QuietProgress : public ViewProgress {
public:
    void Show(HWND) override {}
    void LetClose(HWND view) override
    {
        // Posted, not sent, so LetClose returns before the view handles the message.
        PostMessageW(view, RegisterWindowMessageW(regmsg::RegistrationString(
                               regmsg::kShellProgressDispaired, regmsg::Row(regmsg::Id::WM_FTP_DISCONNECT).group)
                                                      .c_str()),
                     0, 0);
    }
};

class NoDialogs : public ViewDialogs {
public:
    void About(HWND) override {}
    void FileProperties(HWND, const RemoteEntry&) override {}
};

class StandIns : public ViewJoins {
public:
    std::unique_ptr<ViewPane> MakePane() override { return std::make_unique<PaneArea>(); }
    std::unique_ptr<ViewProgress> MakeProgress() override { return std::make_unique<QuietProgress>(); }
    ViewDialogs& Dialogs() override { return dialogs_; }

private:
    NoDialogs dialogs_;
};

// Not owned: an installed factory must outlive its use here.
ViewJoins* current = nullptr;

} // namespace

void SetViewJoins(ViewJoins* joins) { current = joins; }

ViewJoins& CurrentViewJoins()
{
    static StandIns standIns;
    return current ? *current : standIns;
}

// Integer division rounds down, so 803 gives 200.
int ListLeft(int width, bool rightToLeft) { return rightToLeft ? 0 : width / 4; }

} // namespace btfolder
