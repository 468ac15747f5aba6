// qx_window_client.exe: talks to the running main window ("Quaxon Manager") as the shell folder,
// the context menu and the voice agent do, from a process of its own. Every record is built and
// read here byte by byte at the offsets the interface fixes; nothing is shared with the program
// but the registered messages' names.
//
//   listen SECONDS [shell|voice|audio] [--raw DIR] [--stall MS]
//       registers a window (kind 1, 2 or 4; 0, 3 or 5 at the end), prints what the main window
//       sends it; --raw saves each payload as DIR\NNN_CODE.bin; --stall makes the first
//       WM_COPYDATA wait MS before it answers (a peer that stops answering)
//   discover SECONDS                          as the shell view starts a discovery: registers, sends
//       command 0 (class 0xFFFF), pings the main window with WM_NULL every 10 ms from a thread
//       of its own, and at status 3 registers anew for the devices as they are then; prints
//       "discovery N ms, longest stall M ms (from T ms)" and that snapshot (exit 1 without
//       status 3 in time)
//   command CODE [ADDRESS [0xCLASS [TEXT]]]   a 208-byte device command (nothing for the codes
//       that read none; code 100 lets TEXT run on past its field)
//   raw CODE HEX                              any payload
//   query                                     the paired-device query through "DataMap"
//   post ID                                   WM_COMMAND ID posted, once the window has its size
//   rect TITLE                                waits for a window of that title, prints "x y w h"
//   dismiss TITLE                             cancels the window of that title (a dialog or sheet)
//   owner TITLE [cancel]                      waits for a shown window of that title, prints "owner HEX
//       main HEX" (its owner window, 0 for none, and the main window); cancel then posts it
//       WM_COMMAND IDCANCEL (a dialog's Cancel or No)
//   end                                       ends the process of the main window (a test's own)
//   close                                     WM_CLOSE to the main window, then waits up to 30 s
//                                             for its process to end
//   start PATH                                starts the program at PATH, prints "pid N" and
//                                             leaves it running
//
// The main window is the window titled "Quaxon Manager" unless an option before the verb says
// which: --window HEX (its handle) or --pid N (that title, and every title the verbs look for,
// only among the windows of process N). Tests use them: stand-ins of other tests share the title.
#include "registered_messages.h"

#include <windows.h>

#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace {

const wchar_t kMainTitle[] = L"Quaxon Manager";

HWND g_main = nullptr;
HWND g_givenMain = nullptr;
DWORD g_pid = 0;
std::wstring g_rawFolder;
unsigned g_rawCount = 0;
DWORD g_stallMs = 0;
// discover: statuses and snapshots are kept, not printed
bool g_discovering = false;
bool g_discoveryEnded = false;
std::vector<uint8_t> g_lastSnapshot;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// UTF-16 text of at most `units` units at `offset`, stopping at a zero or the payload's end.
std::wstring Text(const uint8_t* data, size_t size, size_t offset, size_t units)
{
    std::wstring out;
    for (size_t i = 0; i < units && offset + 2 * i + 1 < size; ++i) {
        const uint16_t unit = U16(data + offset + 2 * i);
        if (!unit)
            break;
        out.push_back(wchar_t(unit));
    }
    return out;
}

std::string Utf8(const std::wstring& text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], length, nullptr, nullptr);
    return out;
}

std::string AddressText(const uint8_t* address)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address[5], address[4], address[3], address[2],
                  address[1], address[0]);
    return text;
}

bool ParseAddress(const wchar_t* text, uint8_t* address)
{
    unsigned b[6];
    if (swscanf(text, L"%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        address[5 - i] = uint8_t(b[i]);
    return true;
}

void Print(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void SaveRaw(ULONG_PTR code, const uint8_t* data, size_t size)
{
    if (g_rawFolder.empty())
        return;
    wchar_t name[64];
    swprintf(name, 64, L"\\%03u_%u.bin", g_rawCount++, unsigned(code));
    HANDLE file = CreateFileW((g_rawFolder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    if (size)
        WriteFile(file, data, DWORD(size), &written, nullptr);
    CloseHandle(file);
}

void PrintSnapshot(const uint8_t* data, size_t size)
{
    Print("snapshot " + std::to_string(size));
    size_t at = 0;
    while (size - at >= 1564) {
        const uint8_t* d = data + at;
        const uint32_t services = U32(d + 1560);
        char tail[96];
        std::snprintf(tail, sizeof tail, " state=%u connected=%u trusted=%u services=%u", U32(d + 1552), d[1308], d[1309],
                      services);
        Print("device " + Utf8(Text(data, size, at + 1192, 50)) + " \"" + Utf8(Text(data, size, at + 200, 248)) + "\" \"" +
              Utf8(Text(data, size, at + 696, 248)) + "\"" + tail);
        at += 1564;
        for (uint32_t i = 0; i < services && size - at >= 1688; ++i, at += 1688) {
            char head[32];
            std::snprintf(head, sizeof head, "service 0x%04X \"", U16(data + at));
            Print(head + Utf8(Text(data, size, at + 202, 100)) + "\" inuse=" + std::to_string(data[at + 608]));
        }
    }
    if (at != size)
        Print("snapshot cut at " + std::to_string(at));
    Print("end of snapshot");
}

LRESULT CALLBACK ListenProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COPYDATA)
        return DefWindowProcW(window, message, wParam, lParam);
    // only the main window is listened to
    if (HWND(wParam) != g_main || !lParam)
        return 0;
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const auto* data = static_cast<const uint8_t*>(cds->lpData);
    const size_t size = data ? cds->cbData : 0;
    SaveRaw(cds->dwData, data, size);
    if (g_stallMs) {
        const DWORD stall = g_stallMs;
        g_stallMs = 0;
        Print("stalling " + std::to_string(stall));
        Sleep(stall);
    }
    if (g_discovering) {
        if (cds->dwData == 1)
            g_lastSnapshot.assign(data, data + size);
        else if (cds->dwData == 2 && size == 4 && U32(data) == 3)
            g_discoveryEnded = true;
        return TRUE;
    }
    char line[160];
    switch (cds->dwData) {
    case 0: Print("listing " + std::to_string(size / 540)); break;
    case 1: PrintSnapshot(data, size); break;
    case 2:
        if (size == 4) {
            Print("status " + std::to_string(int32_t(U32(data))));
        } else if (size == 12) {
            std::snprintf(line, sizeof line, "voice %d %d %d", int32_t(U32(data)), int32_t(U32(data + 4)), int32_t(U32(data + 8)));
            Print(line);
        } else if (size == 20) {
            std::snprintf(line, sizeof line, "audio %d %d %d %s", int32_t(U32(data)), int32_t(U32(data + 4)),
                          int32_t(U32(data + 8)), AddressText(data + 12).c_str());
            Print(line);
        } else {
            Print("status of " + std::to_string(size) + " bytes");
        }
        break;
    case 4: Print("inbox " + Utf8(Text(data, size, 0, size / 2))); break;
    case 17: Print("browsefail " + Utf8(Text(data, size, 0, size / 2))); break;
    default: Print("copydata " + std::to_string(cds->dwData) + " " + std::to_string(size)); break;
    }
    return TRUE;
}

struct TitleSearch {
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK MatchTitle(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<TitleSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t text[256] = {};
    if (pid != g_pid || !GetWindowTextW(window, text, 256) || wcscmp(text, search->title) != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

// The top-level window of that title; with --pid only one of that process.
HWND FindTitled(const wchar_t* title)
{
    if (!g_pid)
        return FindWindowW(nullptr, title);
    TitleSearch search{title, nullptr};
    EnumWindows(&MatchTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND MainWindow()
{
    if (g_givenMain)
        return IsWindow(g_givenMain) ? g_givenMain : nullptr;
    return FindTitled(kMainTitle);
}

HWND FindMain()
{
    g_main = MainWindow();
    if (!g_main)
        std::fputs("no main window\n", stderr);
    return g_main;
}

HWND ListenerWindow()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ListenProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QxWindowClientListener";
    RegisterClassW(&wc);
    return CreateWindowW(wc.lpszClassName, L"qx_window_client", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

// Serves the window's messages until `done` or the deadline (a tick count); true when done.
template <typename Done> bool PumpUntil(DWORD end, Done done)
{
    MSG msg;
    for (;;) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        if (done())
            return true;
        const DWORD now = GetTickCount();
        if (int32_t(end - now) <= 0)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
    }
}

int Listen(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const DWORD seconds = DWORD(_wtoi(argv[2]));
    int kind = 1;
    for (int i = 3; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"shell") kind = 1;
        else if (a == L"voice") kind = 2;
        else if (a == L"audio") kind = 4;
        else if (a == L"--raw" && i + 1 < argc) g_rawFolder = argv[++i];
        else if (a == L"--stall" && i + 1 < argc) g_stallMs = DWORD(_wtoi(argv[++i]));
        else return 2;
    }
    if (!FindMain())
        return 1;
    HWND window = ListenerWindow();
    if (!window)
        return 1;
    const UINT registerMessage = regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND);
    Print("listening");
    const LRESULT answer = SendMessageW(g_main, registerMessage, WPARAM(window), LPARAM(kind));
    Print("registered " + std::to_string(answer));
    PumpUntil(GetTickCount() + seconds * 1000, [] { return false; });
    SendMessageTimeoutW(g_main, registerMessage, WPARAM(window), LPARAM(kind == 1 ? 0 : kind + 1), SMTO_NORMAL, 10000,
                        nullptr);
    DestroyWindow(window);
    Print("done");
    return 0;
}

int Send(ULONG_PTR code, const std::vector<uint8_t>& payload)
{
    if (!FindMain())
        return 1;
    COPYDATASTRUCT cds = {};
    cds.dwData = code;
    cds.cbData = DWORD(payload.size());
    cds.lpData = payload.empty() ? nullptr : const_cast<uint8_t*>(payload.data());
    DWORD_PTR reply = 0;
    if (!SendMessageTimeoutW(g_main, WM_COPYDATA, 0, LPARAM(&cds), SMTO_NORMAL, 30000, &reply)) {
        Print("no reply");
        return 1;
    }
    Print("reply " + std::to_string(reply));
    return 0;
}

// The longest a WM_NULL sent to the main window every 10 ms waited for its answer, while running.
class Pinger {
public:
    explicit Pinger(HWND main)
        : thread_([this, main] {
              while (!stop_) {
                  const auto start = std::chrono::steady_clock::now();
                  DWORD_PTR reply = 0;
                  SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 120000, &reply);
                  const auto waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
                  if (waited.count() > longest_) {
                      longest_ = waited.count();
                      longestAt_ = std::chrono::duration<double, std::milli>(start - begun_).count();
                  }
                  Sleep(10);
              }
          })
    {
    }
    // When the longest wait began, in ms from the start; read after Stop.
    double LongestAt() const { return longestAt_; }
    ~Pinger() { Stop(); }
    double Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return longest_;
    }

private:
    std::atomic<bool> stop_{false};
    const std::chrono::steady_clock::time_point begun_ = std::chrono::steady_clock::now();
    std::atomic<double> longest_{0};
    double longestAt_ = 0;
    std::thread thread_;
};

int Discover(int argc, wchar_t** argv)
{
    if (argc < 3 || !FindMain())
        return 2;
    const DWORD seconds = DWORD(_wtoi(argv[2]));
    HWND window = ListenerWindow();
    if (!window)
        return 1;
    g_discovering = true;
    const UINT registerMessage = regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND);
    if (!SendMessageW(g_main, registerMessage, WPARAM(window), 1))
        return 1;
    std::vector<uint8_t> record(208, 0);
    record[6] = record[7] = 0xFF;
    COPYDATASTRUCT cds = {0, DWORD(record.size()), record.data()};
    Pinger pinger(g_main);
    const auto start = std::chrono::steady_clock::now();
    DWORD_PTR reply = 0;
    if (!SendMessageTimeoutW(g_main, WM_COPYDATA, WPARAM(window), LPARAM(&cds), SMTO_NORMAL, 30000, &reply)) {
        Print("no reply");
        return 1;
    }
    const bool ended = PumpUntil(GetTickCount() + seconds * 1000, [] { return g_discoveryEnded; });
    const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    const double longest = pinger.Stop();
    // the devices as they are once the discovery has ended
    SendMessageW(g_main, registerMessage, WPARAM(window), 0);
    g_lastSnapshot.clear();
    SendMessageW(g_main, registerMessage, WPARAM(window), 1);
    SendMessageW(g_main, registerMessage, WPARAM(window), 0);
    DestroyWindow(window);
    char line[128];
    std::snprintf(line, sizeof line, "discovery %.0f ms, longest stall %.0f ms (from %.0f ms)", took.count(), longest,
                  pinger.LongestAt());
    Print(ended ? line : "discovery did not end");
    PrintSnapshot(g_lastSnapshot.data(), g_lastSnapshot.size());
    return ended ? 0 : 1;
}

bool ReadsNothing(unsigned code)
{
    const unsigned none[] = {1, 8, 19, 20, 21, 22, 23, 24};
    for (unsigned n : none)
        if (n == code)
            return true;
    return false;
}

int Command(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const unsigned code = unsigned(wcstoul(argv[2], nullptr, 0));
    std::vector<uint8_t> record;
    if (!ReadsNothing(code)) {
        record.assign(208, 0);
        if (argc > 3 && !ParseAddress(argv[3], record.data()))
            return 2;
        if (argc > 4) {
            const unsigned serviceClass = unsigned(wcstoul(argv[4], nullptr, 0));
            record[6] = uint8_t(serviceClass);
            record[7] = uint8_t(serviceClass >> 8);
        }
        if (argc > 5) {
            const std::wstring text = argv[5];
            // a path of code 100 runs on past the field, terminated; other texts are cut at it
            const size_t units = code == 100 ? text.size() + 1 : 100;
            record.resize(std::max<size_t>(208, 8 + 2 * units), 0);
            for (size_t i = 0; i < text.size() && i < units; ++i) {
                record[8 + 2 * i] = uint8_t(text[i]);
                record[9 + 2 * i] = uint8_t(text[i] >> 8);
            }
        }
    }
    return Send(code, record);
}

int Raw(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const ULONG_PTR code = ULONG_PTR(wcstoul(argv[2], nullptr, 0));
    std::vector<uint8_t> payload;
    const std::wstring hex = argc > 3 ? argv[3] : L"";
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        payload.push_back(uint8_t(wcstoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return Send(code, payload);
}

int Query()
{
    if (!FindMain())
        return 1;
    const UINT queryMessage = regmsg::Number(regmsg::Id::WM_EXP_QXE_QUERYDEVICE);
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutW(g_main, queryMessage, 0, 0, SMTO_NORMAL, 30000, &count))
        return 1;
    Print("count " + std::to_string(count));
    // room for the counted records, and one more that must stay untouched
    const DWORD bytes = DWORD((count + 1) * 508);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, L"DataMap");
    if (!mapping)
        return 1;
    auto* view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, bytes));
    if (!view)
        return 1;
    std::memset(view, 0xEE, bytes);
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(g_main, queryMessage, 0, 1, SMTO_NORMAL, 30000, &answer);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = view + i * 508;
        char head[64];
        std::snprintf(head, sizeof head, "device %s 0x%06X \"", AddressText(r + 500).c_str(), U32(r + 496));
        Print(head + Utf8(Text(r, 508, 0, 248)) + "\"");
    }
    bool spare = true;
    for (size_t i = count * 508; i < bytes; ++i)
        spare = spare && view[i] == 0xEE;
    Print(spare ? "spare untouched" : "spare written");
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return 0;
}

// Polls; the deadline is reached only by a fault.
int Post(unsigned id)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100)) {
        HWND main = MainWindow();
        RECT r = {};
        // start-up gives the frame its size last
        if (main && GetWindowRect(main, &r) && r.right - r.left == 700 && r.bottom - r.top == 500) {
            PostMessageW(main, WM_COMMAND, id, 0);
            Print("posted " + std::to_string(id));
            return 0;
        }
    }
    return 1;
}

int Rect(const wchar_t* title)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100)) {
        HWND window = FindTitled(title);
        RECT r = {};
        if (window && IsWindowVisible(window) && GetWindowRect(window, &r)) {
            RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
            char text[64];
            std::snprintf(text, sizeof text, "%ld %ld %ld %ld", long(r.left), long(r.top), long(r.right - r.left),
                          long(r.bottom - r.top));
            Print(text);
            return 0;
        }
    }
    return 1;
}

// Polls; the deadline is reached only by a fault.
int Owner(const wchar_t* title, bool cancel)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100)) {
        HWND window = FindTitled(title);
        if (!window || !IsWindowVisible(window))
            continue;
        char text[80];
        std::snprintf(text, sizeof text, "owner %llx main %llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(GetWindow(window, GW_OWNER))),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(MainWindow())));
        Print(text);
        if (cancel)
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    return 1;
}

// Ends the main window's process: by WM_CLOSE (`close`) or at once (`end`).
int EndMain(bool close)
{
    HWND main = MainWindow();
    DWORD pid = 0;
    if (!main || !GetWindowThreadProcessId(main, &pid))
        return 0;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process)
        return 1;
    if (close)
        PostMessageW(main, WM_CLOSE, 0, 0);
    else
        TerminateProcess(process, 1);
    const DWORD waited = WaitForSingleObject(process, 30000);
    CloseHandle(process);
    return waited == WAIT_OBJECT_0 ? 0 : 1;
}

int Start(const wchar_t* path)
{
    std::wstring command = L"\"" + std::wstring(path) + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    Print("pid " + std::to_string(pi.dwProcessId));
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // the options that name the main window come first; the verbs see the rest
    while (argc > 2) {
        const std::wstring option = argv[1];
        if (option == L"--window")
            g_givenMain = HWND(uintptr_t(wcstoull(argv[2], nullptr, 16)));
        else if (option == L"--pid")
            g_pid = DWORD(wcstoul(argv[2], nullptr, 10));
        else
            break;
        argv += 2;
        argc -= 2;
    }
    if (argc < 2) {
        std::fputs("qx_window_client [--window HEX|--pid N] listen|discover|command|raw|query|post|rect|owner|dismiss|end|close|start ...\n",
                   stderr);
        return 2;
    }
    const std::wstring verb = argv[1];
    if (verb == L"listen")
        return Listen(argc, argv);
    if (verb == L"command")
        return Command(argc, argv);
    if (verb == L"discover")
        return Discover(argc, argv);
    if (verb == L"raw")
        return Raw(argc, argv);
    if (verb == L"query")
        return Query();
    if (verb == L"post" && argc > 2)
        return Post(unsigned(wcstoul(argv[2], nullptr, 0)));
    if (verb == L"rect" && argc > 2)
        return Rect(argv[2]);
    if (verb == L"owner" && argc > 2)
        return Owner(argv[2], argc > 3 && std::wstring(argv[3]) == L"cancel");
    if (verb == L"end" || verb == L"close")
        return EndMain(verb == L"close");
    if (verb == L"start" && argc > 2)
        return Start(argv[2]);
    if (verb == L"dismiss" && argc > 2) {
        HWND window = FindTitled(argv[2]);
        // a property sheet's Cancel, which a dialog's IDCANCEL also is
        return window && PostMessageW(window, PSM_PRESSBUTTON, PSBTN_CANCEL, 0) ? 0 : 1;
    }
    return 2;
}
