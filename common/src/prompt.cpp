#include "seams/prompt.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <commctrl.h>
#endif

namespace seams {

namespace {

std::mutex scriptLock;
PromptScript inProcessScript;

// The prompts open on this thread, innermost last: whether each was ended.
thread_local std::vector<bool> openPrompts;

// What waits for this thread's last prompt to end, by key, in the order it came.
thread_local std::vector<std::pair<uintptr_t, std::function<void()>>> waitingPosts;

std::wstring Widen(const char* text)
{
    std::wstring out;
    for (; *text; ++text)
        out += wchar_t(static_cast<unsigned char>(*text));
    return out;
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

bool ParseAnswer(const std::wstring& text, PromptAnswer& answer)
{
    static const struct { const wchar_t* name; int value; } kNames[] = {
        {L"IDOK", 1}, {L"IDCANCEL", 2}, {L"IDABORT", 3}, {L"IDRETRY", 4},
        {L"IDIGNORE", 5}, {L"IDYES", 6}, {L"IDNO", 7},
    };
    if (text == L"show") {
        answer.show = true;
        return true;
    }
    if (text.rfind(L"drive:", 0) == 0) {
        answer.show = true;
        answer.drive = text.substr(6);
        return true;
    }
    if (text.rfind(L"path:", 0) == 0) {
        answer.result = 1;
        answer.path = text.substr(5);
        return true;
    }
    for (const auto& n : kNames) {
        if (text == n.name) {
            answer.result = n.value;
            return true;
        }
    }
    if (!text.empty() && (std::iswdigit(text[0]) || text[0] == L'-')) {
        answer.result = std::wcstol(text.c_str(), nullptr, 10);
        return true;
    }
    return false;
}

bool Matches(const std::wstring& match, const PromptRequest& request)
{
    if (match == L"*")
        return true;
    if (!match.empty() && match[0] == L'#')
        return request.templateId != 0 && std::wcstoul(match.c_str() + 1, nullptr, 10) == request.templateId;
    return request.text.find(match) != std::wstring::npos || request.caption.find(match) != std::wstring::npos;
}

bool FromEnvironment(const PromptRequest& request, PromptAnswer& answer)
{
    const char* rules = std::getenv("VLT_PROMPTS");
    if (!rules)
        return false;
    std::wstring all = Widen(rules);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(L'|', start);
        if (end == std::wstring::npos)
            end = all.size();
        std::wstring rule = all.substr(start, end - start);
        size_t eq = rule.rfind(L'=');
        if (eq != std::wstring::npos && Matches(rule.substr(0, eq), request) && ParseAnswer(rule.substr(eq + 1), answer))
            return true;
        start = end + 1;
    }
    return false;
}

void Log(const PromptRequest& request, const PromptAnswer* answer)
{
    const char* path = std::getenv("VLT_PROMPT_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%d|%u|%s|%s|%s\n", int(request.kind), request.templateId, Narrow(request.caption).c_str(),
                     Narrow(request.text).c_str(), answer ? std::to_string(answer->result).c_str() : "shown");
        std::fclose(f);
    }
}

bool UnderTest()
{
    const char* testing = std::getenv("VLT_TESTING");
    return testing && *testing == '1';
}

#ifdef _WIN32
// The boxes PromptMessageBox shows on this thread, innermost last. A box is ended by its handle:
// its loop dispatches what was queued before it is shown, and while it is hidden, or while its
// owner is not disabled, nothing else tells it from a modeless dialog.
thread_local std::vector<HWND> shownBoxes;
thread_local HHOOK boxHook = nullptr;
thread_local bool boxWanted = false;

bool IsDialogClass(LPCWSTR name)
{
    if (IS_INTRESOURCE(name))
        return reinterpret_cast<ULONG_PTR>(name) == 0x8002;
    return name && std::wcscmp(name, L"#32770") == 0;
}

// The first dialog made once MessageBoxW starts is its box.
LRESULT CALLBACK CatchBox(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && boxWanted) {
        const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        if (create && create->lpcs && IsDialogClass(create->lpcs->lpszClass)) {
            boxWanted = false;
            shownBoxes.push_back(reinterpret_cast<HWND>(wParam));
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A shown box or dialog of this thread in its modal loop: a dialog that disabled its owner.
// A property sheet runs a loop of its own, which only its Cancel ends.
BOOL CALLBACK EndModalWindow(HWND window, LPARAM)
{
    wchar_t name[16] = {};
    const HWND owner = GetWindow(window, GW_OWNER);
    if (!GetClassNameW(window, name, 16) || std::wcscmp(name, L"#32770") != 0 || !IsWindowVisible(window) ||
        !IsWindowEnabled(window) || !owner || IsWindowEnabled(owner))
        return TRUE;
    if (FindWindowExW(window, nullptr, WC_TABCONTROLW, nullptr))
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    else
        EndDialog(window, IDCANCEL);
    return TRUE;
}
#endif

} // namespace

ModalScope::ModalScope() : level_(openPrompts.size()) { openPrompts.push_back(false); }

ModalScope::~ModalScope()
{
    openPrompts.resize(level_);
    if (level_ != 0 || waitingPosts.empty())
        return;
    auto posts = std::move(waitingPosts);
    waitingPosts.clear();
    for (auto& post : posts)
        if (post.second)
            post.second();
}

bool PostWhenPromptsEnd(uintptr_t key, std::function<void()> post)
{
    if (openPrompts.empty())
        return false;
    for (const auto& waiting : waitingPosts)
        if (waiting.first == key)
            return true;
    waitingPosts.emplace_back(key, std::move(post));
    return true;
}

bool ModalScope::Ended() const { return level_ < openPrompts.size() && openPrompts[level_]; }

int ModalDepth() { return int(openPrompts.size()); }

void EndOpenPrompts()
{
    if (openPrompts.empty())
        return;
    openPrompts.assign(openPrompts.size(), true);
#ifdef _WIN32
    for (HWND box : shownBoxes)
        if (IsWindow(box))
            EndDialog(box, IDCANCEL);
    EnumThreadWindows(GetCurrentThreadId(), EndModalWindow, 0);
#endif
}

void SetPromptScript(PromptScript script)
{
    std::lock_guard<std::mutex> guard(scriptLock);
    inProcessScript = std::move(script);
}

void ClearPromptScript() { SetPromptScript(nullptr); }

bool ScriptedPrompt(const PromptRequest& request, PromptAnswer& answer)
{
    answer.show = false;
    answer.drive.clear();
    PromptScript script;
    {
        std::lock_guard<std::mutex> guard(scriptLock);
        script = inProcessScript;
    }
    ModalScope open;
    const bool answered = (script && script(request, answer)) || FromEnvironment(request, answer);
    if (open.Ended()) {
        // whatever the script said, its caller sees a cancel
        answer = PromptAnswer{};
        answer.result = 2;
        Log(request, &answer);
        return true;
    }
    if (answered) {
        if (answer.show) {
            Log(request, nullptr);
            return false;
        }
        Log(request, &answer);
        return true;
    }
    if (UnderTest()) {
        std::fprintf(stderr, "unscripted prompt: kind %d template %u caption \"%s\" text \"%s\"\n", int(request.kind),
                     request.templateId, Narrow(request.caption).c_str(), Narrow(request.text).c_str());
        std::fflush(stderr);
        std::_Exit(3);
    }
    Log(request, nullptr);
    return false;
}

#ifdef _WIN32
namespace {
std::atomic<HWND> fallbackOwner{nullptr};
}

void SetFallbackPromptOwner(void* window) { fallbackOwner = static_cast<HWND>(window); }

void ClearFallbackPromptOwner(void* window)
{
    HWND expected = static_cast<HWND>(window);
    fallbackOwner.compare_exchange_strong(expected, nullptr);
}

void DriveListDialog(void* dialog, int listId, const std::wstring& text)
{
    const HWND window = static_cast<HWND>(dialog);
    const HWND list = GetDlgItem(window, listId);
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = text.c_str();
    const int row = list ? int(SendMessageW(list, LVM_FINDITEMW, WPARAM(-1), LPARAM(&find))) : -1;
    if (row < 0) {
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&state));
    // after the dialog's own start-up has run
    PostMessageW(window, WM_COMMAND, IDOK, 0);
}

void* PromptOwner(void* owner)
{
    const HWND window = static_cast<HWND>(owner);
    if (window && IsWindow(window))
        return window;
    // the fallback owns only prompts of its own thread, the one whose prompts EndOpenPrompts ends
    const HWND fallback = fallbackOwner.load();
    return fallback && GetWindowThreadProcessId(fallback, nullptr) == GetCurrentThreadId() ? fallback : nullptr;
}

int PromptMessageBox(void* owner, const wchar_t* text, const wchar_t* caption, unsigned type)
{
    PromptRequest request;
    request.kind = PromptKind::Message;
    request.text = text ? text : L"";
    request.caption = caption ? caption : L"";
    request.style = type;
    PromptAnswer answer;
    if (ScriptedPrompt(request, answer))
        return int(answer.result);
    const HWND window = static_cast<HWND>(PromptOwner(owner));
    ModalScope open;
    const size_t boxes = shownBoxes.size();
    const bool outermost = !boxHook;
    if (outermost)
        boxHook = SetWindowsHookExW(WH_CBT, CatchBox, nullptr, GetCurrentThreadId());
    boxWanted = true;
    const int result = MessageBoxW(window, text, caption, type);
    boxWanted = false;
    shownBoxes.resize(boxes);
    if (outermost && boxHook) {
        UnhookWindowsHookEx(boxHook);
        boxHook = nullptr;
    }
    return open.Ended() ? IDCANCEL : result;
}
#endif

} // namespace seams
