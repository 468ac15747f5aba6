#pragma once
// A copy of the music phone's scenario in a test's folder (its headset writes a transcript
// below the scenario's folder); the scenario file's path.

#include "testing/temp_folder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

inline std::wstring CopyMusicPhoneScenario(const testing_support::TempFolder& folder)
{
    const char* source = std::getenv("VLT_SOURCE_DIR");
    if (!source)
        return {};
    const std::filesystem::path scenarios =
        std::filesystem::path(L"Z:" + std::wstring(source, source + strlen(source))) / L"platform" / L"stack" /
        L"scenarios";
    for (const wchar_t* name : {L"music-phone.scenario", L"music-phone.player"})
        std::filesystem::copy_file(scenarios / name, folder / name);
    return (folder / L"music-phone.scenario").wstring();
}
