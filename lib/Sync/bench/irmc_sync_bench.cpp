// IrMC synchronisation of N contacts: sync's client code (what sync.dll is built from) over
// RFCOMM against the irmc-phone of BtStackService.exe holding N generated contacts, the PC's
// store the in-process one of the sync tests. A first sync brings the phone's whole store into
// the empty PC store; then 1% of the contacts change on each side (the PC's store, and puts
// to the phone that its change log notes) and a second sync exchanges just those. Prints
// both times for N = 1,000 and 10,000, the per-item ratio of each, and how often the handler
// heard of progress. Runs under Wine from make bench, each size in a process of its own
// (an argument N runs that size alone; IRMC_BENCH_TRACE=1 lists the statuses with their times).

#include "sync/sync_api.h"

#include "fake_pim.h"
#include "sync_context.h"

#include "obex/rfcomm_link.h"
#include "testing/obex_caller.h"
#include "testing/process_start.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const uint8_t kPhone[6] = {0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00};

// a sync that has not ended by then is a fault, not a figure
const auto kSyncDeadline = std::chrono::minutes(10);

struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<int, Clock::time_point>> events;
} g_heard;

// Names, two numbers, an e-mail; every third contact has non-ASCII names.
std::string Card(size_t i, const char* revision)
{
    const std::string n = std::to_string(i);
    const bool wide = i % 3 == 0;
    const std::string last = (wide ? "M\xC3\xBCller-\xC3\x85str\xC3\xB6m" : "Miller-Astrom") + n;
    const std::string first = wide ? "J\xC3\xBCrgen" : "Jurgen";
    const std::string charset = wide ? ";CHARSET=UTF-8" : "";
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nN" + charset + ":" + last + ";" + first + "\r\nFN" + charset + ":" + first +
           " " + last + "\r\nTEL;CELL:+49 170 555 " + n + "\r\nTEL;WORK:+49 30 1234 " + n +
           "\r\nEMAIL;INTERNET:contact" + n + "@example.org\r\nNOTE:" + revision + "\r\nEND:VCARD\r\n";
}

void Write(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

struct SyncTime {
    double seconds = -1;
    size_t events = 0;
    double longestGap = 0; // between the start, each event and the end
    int after = 0;         // the status that ended the longest wait
};

SyncTime TimedSync()
{
    {
        std::lock_guard<std::mutex> guard(g_heard.lock);
        g_heard.events.clear();
    }
    const Clock::time_point start = Clock::now();
    sync_client_req();
    std::unique_lock<std::mutex> guard(g_heard.lock);
    const bool ended = g_heard.changed.wait_for(guard, kSyncDeadline, [] {
        return std::any_of(g_heard.events.begin(), g_heard.events.end(),
                           [](const auto& e) { return e.first == SYNC_CLIENT_ENDED; });
    });
    SyncTime time;
    if (!ended)
        return time;
    Clock::time_point before = start;
    for (const auto& e : g_heard.events) {
        const double gap = std::chrono::duration<double>(e.second - before).count();
        if (gap > time.longestGap) {
            time.longestGap = gap;
            time.after = e.first;
        }
        if (std::getenv("IRMC_BENCH_TRACE"))
            std::printf("    %.3f s: status %d\n", std::chrono::duration<double>(e.second - start).count(), e.first);
        before = e.second;
    }
    time.events = g_heard.events.size();
    time.seconds = std::chrono::duration<double>(before - start).count();
    return time;
}

// What a phone's user does: puts through the phone's own service, noted in its change log.
bool EditOnPhone(size_t count, size_t first, const char* revision)
{
    static const std::vector<uint8_t> query(irmc::kIrmcServiceQuery, irmc::kIrmcServiceQuery + sizeof irmc::kIrmcServiceQuery);
    // the sync's own channel may still be closing in the simulator: the phone takes one at a time
    std::unique_ptr<testing_support::ObexCaller> phone;
    for (int attempt = 0; attempt < 40 && !phone; ++attempt) {
        if (attempt)
            Sleep(250);
        std::unique_ptr<obex::Link> link = obex::ConnectRfcommTo(kPhone, query.data(), query.size());
        if (!link)
            continue;
        phone = std::make_unique<testing_support::ObexCaller>(std::move(link));
        if (phone->connect({}).code != obex::RSP_SUCCESS)
            phone.reset();
    }
    if (!phone) {
        std::printf("irmc sync: the phone's own service did not answer\n");
        return false;
    }
    for (size_t k = 0; k < count; ++k) {
        const size_t i = k * 100 + first;
        const std::string name = "telecom/pb/luid/P" + std::to_string(i) + ".vcf";
        if (phone->put(name, Card(i, revision), {}, true).code != obex::RSP_SUCCESS) {
            std::printf("irmc sync: the phone refused %s\n", name.c_str());
            return false;
        }
    }
    phone->disconnect();
    return true;
}

struct Figures {
    SyncTime first, changed;
};

bool Run(size_t total, Figures& out)
{
    testing_support::TempFolder folder("irmc-bench");
    const std::filesystem::path world = folder / "world";
    std::filesystem::create_directories(world / "phone" / "pb");
    std::filesystem::create_directories(folder / "pc");
    Write(world / "bench.scenario", "[radio]\naddress = 00:1B:DC:0F:10:01\nname = Bench PC\n\n"
                                    "[device]\naddress = 00:1A:7D:DA:71:01\nname = Phone\nclass = 0x5A020C\n"
                                    "service = 0x1104 irmc-phone phone\n");
    for (size_t i = 1; i <= total; ++i)
        Write(world / "phone" / "pb" / ("P" + std::to_string(i) + ".vcf"), Card(i, "as made"));

    testing_support::StackServiceProcess service(L"irmcbench", L"--scenario \"" + (world / "bench.scenario").wstring() + L"\"");
    if (!service.Serving()) {
        std::printf("irmc sync %zu: BtStackService.exe did not serve its pipe\n", total);
        return false;
    }
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());

    // the stack stays started for the whole run, as the main program keeps it: a link's own
    // start and cleanup would otherwise take it down and up between the phone's edits and a sync
    HMODULE core = LoadLibraryW(L"BtCoreApi.dll");
    auto startup = core ? reinterpret_cast<uint16_t (*)()>(reinterpret_cast<void*>(GetProcAddress(core, "BT_Startup"))) : nullptr;
    auto cleanup = core ? reinterpret_cast<uint16_t (*)()>(reinterpret_cast<void*>(GetProcAddress(core, "BT_Cleanup"))) : nullptr;
    const bool started = startup && cleanup && startup() == 0;
    if (!started)
        std::printf("irmc sync %zu: BtCoreApi.dll did not start\n", total);

    irmc::testing::FakePim pc;
    pc.templatePath = (folder / "pc").string();
    irmc::testing::UseFakePim(pc);
    sync_register_ClientHandler([](int event, const void*) {
        {
            std::lock_guard<std::mutex> guard(g_heard.lock);
            g_heard.events.emplace_back(event, Clock::now());
        }
        g_heard.changed.notify_all();
    });
    init_profile();
    bool done = started && sync_register_client() == 0;
    set_remote_addr(kPhone);

    // a phone in use: its change counter is past 0, so the change log after the first sync
    // is read as a log (the simulated phone takes a log from 0 for a reset)
    done = done && EditOnPhone(1, 1, "as made");
    if (done) {
        out.first = TimedSync();
        done = out.first.seconds >= 0 && pc.contacts().items.size() == total;
        if (!done)
            std::printf("irmc sync %zu: the first sync ended with %zu contacts on the PC\n", total, pc.contacts().items.size());
    }
    const size_t onePercent = total / 100;
    if (done) {
        // the PC changes contacts 100, 200, ...; the phone 51, 151, ...
        std::vector<std::pair<size_t, std::string>> changes;
        for (const auto& item : pc.contacts().items) {
            const size_t at = item.second.find("EMAIL;INTERNET:contact");
            const size_t i = at == std::string::npos ? 0 : std::strtoul(item.second.c_str() + at + 22, nullptr, 10);
            if (i % 100 == 0)
                changes.emplace_back(i, item.first);
        }
        for (const auto& change : changes)
            pc.Modify(ITEM_CONTACTS, change.second, Card(change.first, "changed on the PC"));
        done = EditOnPhone(onePercent, 51, "changed on the phone");
        if (!done)
            std::printf("irmc sync %zu: the phone's contacts could not be changed\n", total);
    }
    if (done) {
        out.changed = TimedSync();
        done = out.changed.seconds >= 0 &&
               pc.Count(ITEM_CONTACTS, "changed on the phone") == int(onePercent);
        if (!done)
            std::printf("irmc sync %zu: the second sync did not bring the phone's changes\n", total);
    }
    deinit_profile(30000);
    sync_unregister_ClientHandler();
    sync_deregister_client();
    if (started)
        cleanup();
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
    return done;
}

// One size in a process of its own: BtCoreApi stays bound to the service it first reached.
bool RunInChild(size_t total, double& first, double& changed)
{
    wchar_t exe[MAX_PATH];
    const std::wstring command = L"\"" + std::wstring(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH)) + L"\" " +
                                 std::to_wstring(total);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    const bool started = testing_support::StartProcess(nullptr, command, true, startup, process);
    CloseHandle(writeEnd);
    std::string output;
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got)
            output.append(buffer, got);
        // each sync has its own deadline; the child only outlives them through a fault
        if (WaitForSingleObject(process.hProcess, 30 * 60 * 1000) != WAIT_OBJECT_0)
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    std::fputs(output.c_str(), stdout);
    const size_t at = output.find("irmc sync " + std::to_string(total) + ": first ");
    return at != std::string::npos &&
           std::sscanf(output.c_str() + at, "irmc sync %*u: first %lf s, 1%% changed %lf s", &first, &changed) == 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2) {
        const size_t total = std::strtoul(argv[1], nullptr, 10);
        Figures f;
        if (total < 100 || !Run(total, f))
            return 1;
        std::printf("irmc sync %zu: first %.2f s, 1%% changed %.2f s\n", total, f.first.seconds, f.changed.seconds);
        std::printf("  progress: first %zu statuses, longest wait %.2f s (before status %d); 1%% changed %zu statuses, "
                    "longest wait %.2f s (before status %d)\n",
                    f.first.events, f.first.longestGap, f.first.after, f.changed.events, f.changed.longestGap,
                    f.changed.after);
        return 0;
    }
    double first[2], changed[2];
    if (!RunInChild(1000, first[0], changed[0]) || !RunInChild(10000, first[1], changed[1]))
        return 1;
    // per item: the time over the items, 10,000 against 1,000
    std::printf("per-item ratio 10000/1000: first %.2f, 1%% changed %.2f (goal: 1.3 or less)\n",
                first[1] / first[0] / 10, changed[1] / changed[0] / 10);
    return 0;
}
