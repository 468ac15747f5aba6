// BtStackService.exe [--scenario FILE] [--pipe NAME]
// Serves the Bluetooth stack simulator to BtCoreApi in other processes. Without --scenario
// it loads "default.scenario" beside the program; without --pipe it serves the pipe named
// by VLT_STACK_PIPE, or the default one.

#include "pipe_server.h"

#include "stack_sim/btsnoop.h"
#include "stack_sim/profile_families.h"
#include "stack_sim/remote_services.h"
#include "stack_pipe.h"
#include "text_convert.h"
#include "whole_file.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring BesideProgram(const wchar_t* fileName)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + fileName;
}

std::string Narrow(const std::wstring& text) { return text::WideToUtf8(text); }

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring scenarioPath = BesideProgram(L"default.scenario");
    std::wstring pipeName = stackpipe::PipeName();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::wstring option = argv[i];
        if (option == L"--scenario") {
            scenarioPath = argv[i + 1];
        } else if (option == L"--pipe") {
            pipeName = argv[i + 1];
        } else {
            std::fprintf(stderr, "BtStackService: unknown option %s\n", Narrow(option).c_str());
            return 2;
        }
    }

    std::string text, error;
    stacksim::Scenario scenario;
    if (!files::ReadWholeFile(std::filesystem::path(scenarioPath), text)) {
        std::fprintf(stderr, "BtStackService: cannot read %s\n", Narrow(scenarioPath).c_str());
        return 1;
    }
    if (!stacksim::ParseScenario(text, scenario, error)) {
        std::fprintf(stderr, "BtStackService: %s: %s\n", Narrow(scenarioPath).c_str(), error.c_str());
        return 1;
    }
    scenario.folder = stacksim::FolderOfPath(Narrow(scenarioPath));
    stacksim::Simulator simulator(scenario);
    // a connection's thread serves its next request while an inquiry's results are raised
    simulator.RunFollowUpsOnTimer(true);
    stacksim::ServeHostedServices(simulator, stacksim::InstallProfileFamilies(simulator), scenario);
    // VLT_BTSNOOP: a btsnoop capture of the radio's HCI commands, rewritten after each one
    wchar_t capturePath[MAX_PATH];
    const DWORD captureLength = GetEnvironmentVariableW(L"VLT_BTSNOOP", capturePath, MAX_PATH);
    if (captureLength > 0 && captureLength < MAX_PATH) {
        const std::wstring path(capturePath, captureLength);
        simulator.Act([path](stacksim::StackWorld& world) {
            world.hciObserver = [path](const std::vector<stacksim::HciCommand>& commands) {
                const std::vector<uint8_t> capture = stacksim::HciCommandsBtsnoop(commands);
                HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
                if (file == INVALID_HANDLE_VALUE)
                    return;
                DWORD written = 0;
                WriteFile(file, capture.data(), DWORD(capture.size()), &written, nullptr);
                CloseHandle(file);
            };
            world.hciObserver(world.radio.hciCommands);  // the file exists from the start
        });
    }
    std::printf("BtStackService: serving %u simulated devices of %s on %s\n", unsigned(scenario.devices.size()),
                Narrow(scenarioPath).c_str(), Narrow(pipeName).c_str());
    std::fflush(stdout);
    PipeServer server(simulator, pipeName);
    if (!server.Run()) {
        std::fprintf(stderr, "BtStackService: cannot serve %s (already served?)\n", Narrow(pipeName).c_str());
        return 1;
    }
    return 0;
}
