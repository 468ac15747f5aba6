// A vCard bridge for the binding's tests: every call is appended to the file VLT_COUNTING_LOG
// names; OPvCInitialize answers VLT_COUNTING_INIT and OPvCImportVCard VLT_COUNTING_IMPORT
// (decimal or 0x hexadecimal, 0 without), having run the thread's pending messages (as a real
// bridge's calls do); the listing is empty. OPvCExportVCard fails, unless VLT_COUNTING_EXPORT
// names a card: it writes that card into the session's folder, runs the thread's pending
// messages and answers its name. The tests copy it in place of a bridge's file name.

#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// The process's variable as it is now (the C runtime's copy was taken at start-up).
std::string Variable(const char* name)
{
    char value[MAX_PATH] = {};
    const DWORD size = GetEnvironmentVariableA(name, value, MAX_PATH);
    return size && size < MAX_PATH ? value : "";
}

void Count(const char* call)
{
    const std::string log = Variable("VLT_COUNTING_LOG");
    if (!log.empty())
        if (FILE* file = std::fopen(log.c_str(), "ab")) {
            std::fprintf(file, "%s\n", call);
            std::fclose(file);
        }
}

int Answer(const char* variable)
{
    return int(std::strtoul(Variable(variable).c_str(), nullptr, 0));
}

void RunPendingMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

} // namespace

namespace {
std::wstring g_folder; // the open session's folder
} // namespace

extern "C" int OPvCInitialize(const wchar_t* folder)
{
    Count("OPvCInitialize");
    g_folder = folder ? folder : L"";
    return Answer("VLT_COUNTING_INIT");
}

extern "C" int OPvCUninitialize()
{
    Count("OPvCUninitialize");
    return 0;
}

extern "C" int OPvCGetFirstContact(wchar_t**, wchar_t**)
{
    Count("OPvCGetFirstContact");
    return 1;
}

extern "C" int OPvCGetNextContact(wchar_t**, wchar_t**)
{
    Count("OPvCGetNextContact");
    return 1;
}

extern "C" int OPvCImportVCard(const wchar_t*)
{
    Count("OPvCImportVCard");
    RunPendingMessages();
    return Answer("VLT_COUNTING_IMPORT");
}

extern "C" int OPvCExportVCard(const wchar_t*, wchar_t** name)
{
    Count("OPvCExportVCard");
    const std::string card = Variable("VLT_COUNTING_EXPORT");
    if (card.empty() || !name)
        return int(0x8000FFFF);
    const std::wstring wide(card.begin(), card.end());
    if (FILE* file = _wfopen((g_folder + L"\\" + wide).c_str(), L"wb")) {
        std::fputs("BEGIN:VCARD\r\nFN:Exported\r\nEND:VCARD\r\n", file);
        std::fclose(file);
    }
    RunPendingMessages();
    *name = new wchar_t[wide.size() + 1];
    std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, *name);
    return 0;
}
