// BtFolderView.dll in processes of its own: only a process named explorer.exe that wins the
// single-instance mutex gets the image lists and a device model; start-up waits for the first
// call into the module; the language library is chosen, read with read access and mapped as
// data only.
#include "probe_process.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using btfolder_test::BinFolder;
using btfolder_test::PrivateMachine;
using btfolder_test::Probe;
using btfolder_test::RunProbe;

struct Layout {
    testing_support::TempFolder folder{"btfolder"};
    fs::path exe, dll;
    // The probe under `exeName` and the DLL in `dllFolder` below the temporary folder.
    explicit Layout(const wchar_t* exeName, const wchar_t* dllFolder = L"")
    {
        exe = folder.Path() / exeName;
        fs::create_directories(folder.Path() / dllFolder);
        dll = folder.Path() / dllFolder / L"BtFolderView.dll";
        fs::copy_file(BinFolder() / L"btfolder_probe.exe", exe);
        fs::copy_file(BinFolder() / L"BtFolderView.dll", dll);
    }
    void AddGerman(const fs::path& name) { fs::copy_file(BinFolder() / L"BtFolderView_GER.dll", folder.Path() / name); }
};

std::wstring Snapshot()
{
    return fs::path(std::getenv("VLT_SOURCE_DIR")) / "apps/QXExplorer_VF/BtFolderView/tests/data/default_devices.snapshot";
}

TEST(ShellProcess, ExplorerGetsTheModelAndTheImageLists)
{
    Layout layout(L"explorer.exe");
    PrivateMachine machine;
    const std::string out =
        RunProbe(layout.exe, layout.dll, L"list", {{L"VLT_PROBE_HKLM", machine.Path()}, {L"VLT_SHELL_SNAPSHOT", Snapshot()}});
    // devices by name, their icons drawn from the lists, one element each (cb 43 + 2)
    for (const char* line : {"Phone | Phone | folder=1 | icon=150 drawn | size=45",
                             "Headset | Headset | folder=1 | icon=33 drawn | size=45",
                             "Printer | Printer | folder=1 | icon=99 drawn | size=45",
                             "Laptop | Laptop | folder=1 | icon=75 drawn | size=45",
                             "My Computer | My Local Services | folder=1 | icon=75 drawn | size=45"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_NE(out.find("\ncount 5\n"), std::string::npos) << out;
}

TEST(ShellProcess, AnotherNameOrASecondExplorerGetsNone)
{
    PrivateMachine machine;
    const btfolder_test::Environment env{{L"VLT_PROBE_HKLM", machine.Path()}, {L"VLT_SHELL_SNAPSHOT", Snapshot()}};
    {
        Layout other(L"notexplorer.exe");
        EXPECT_EQ(RunProbe(other.exe, other.dll, L"list", env), "count 0\n");
    }
    const std::wstring event = L"btfolder_hold_" + std::to_wstring(GetCurrentProcessId());
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (event + L"_ready").c_str());
    Layout first(L"explorer.exe", L"first");
    Probe holder(first.exe, first.dll, L"hold " + event, env);
    ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
    Layout second(L"explorer.exe", L"second");
    EXPECT_EQ(RunProbe(second.exe, second.dll, L"list", env), "count 0\n");
    SetEvent(done);
    EXPECT_NE(holder.Finish().find("count 5"), std::string::npos);
    CloseHandle(done);
    CloseHandle(ready);
}

TEST(ShellProcess, LoadingAloneTakesNoMutexAndWritesNothing)
{
    Layout layout(L"explorer.exe");
    PrivateMachine machine;
    EXPECT_EQ(RunProbe(layout.exe, layout.dll, L"loader", {{L"VLT_PROBE_HKLM", machine.Path()}}),
              "loaded: mutex=0 written=0\ncalled: mutex=1 written=1\n");
}

TEST(ShellProcess, Languages)
{
    struct Case {
        const char* name;
        bool derive;               // DisableLangFromLocal 0
        const wchar_t* tag;        // ShellLanguage, or none
        const wchar_t* dllFolder;  // where the DLL lies below the temporary folder
        const wchar_t* german;     // where the German library is put
        bool readOnlyKey;          // the product key grants read access only
        const char* want;
    };
    const Case kCases[] = {
        {"GER beside the DLL", false, L"GER", L"", L"BtFolderView_GER.dll", false, "Lumeway (Deutsch)\n"},
        {"a read-only product key", false, L"GER", L"", L"BtFolderView_GER.dll", true, "Lumeway (Deutsch)\n"},
        {"a tag that leaves the folder", false, L"..\\..\\x", L"a\\b", L"x.dll", false, "Lumeway\n"},
        {"derived from English", true, nullptr, L"", L"BtFolderView_GER.dll", false, "Lumeway\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Layout layout(L"probe.exe", c.dllFolder);
        layout.AddGerman(c.german);
        PrivateMachine machine;
        machine.SetDword(L"DisableLangFromLocal", c.derive ? 0 : 1);
        if (c.tag)
            machine.SetString(L"ShellLanguage", c.tag);
        if (c.readOnlyKey) {
            PSECURITY_DESCRIPTOR sd = nullptr;
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &sd,
                                                                            nullptr));
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, machine.ProductKey().c_str(), 0, WRITE_DAC, &key), ERROR_SUCCESS);
            EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
            RegCloseKey(key);
            LocalFree(sd);
            // the prefix enforces it: all access is refused, reading is not
            EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, machine.ProductKey().c_str(), 0, KEY_ALL_ACCESS, &key), 5);
            EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, machine.ProductKey().c_str(), 0, KEY_READ, &key), 0);
            RegCloseKey(key);
        }
        const fs::path marker = layout.folder / L"marker";
        EXPECT_EQ(RunProbe(layout.exe, layout.dll, L"name",
                           {{L"VLT_PROBE_HKLM", machine.Path()}, {L"VLT_LANGUAGE_MARKER", marker.wstring()}}),
                  c.want);
        EXPECT_FALSE(fs::exists(marker)); // the library's code never ran
        if (c.derive) {
            EXPECT_EQ(machine.String(L"ShellLanguage"), L"");
            EXPECT_EQ(machine.String(L"HelpFile"), L"lumeway user guide.chm");
        } else if (!c.readOnlyKey) {
            EXPECT_EQ(machine.String(L"HelpFile"), L"<none>"); // never rewritten
        }
        if (c.readOnlyKey) {
            // give the key back to its owner so it can go
            HKEY key = nullptr;
            PSECURITY_DESCRIPTOR sd = nullptr;
            ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr);
            if (RegOpenKeyExW(HKEY_CURRENT_USER, machine.ProductKey().c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
                RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd);
                RegCloseKey(key);
            }
            LocalFree(sd);
        }
    }
}

} // namespace
