#pragma once
// Texts as the folder's own string table gives them, for the platform-free tests.

#include "btfolder/text_source.h"

#include <string>

namespace btfolder_test {

struct FakeTexts : btfolder::TextSource {
    std::wstring Text(unsigned id) const override
    {
        switch (id) {
        case 101: return L"Lumeway";
        case 103: return L"Disconnected";
        case 106: return L"Connected";
        case 107: return L"Paired";
        case 33001: return L"Enabled";
        case 33002: return L"Disabled";
        case 33003: return L"My Local Services";
        default: return L"#" + std::to_wstring(id);
        }
    }
};

} // namespace btfolder_test
