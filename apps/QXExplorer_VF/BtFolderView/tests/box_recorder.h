#pragma once
// Answers every box the code under test shows with OK and keeps its text, while it lives.

#include "seams/prompt.h"

#include <windows.h>

#include <string>
#include <vector>

namespace btfolder_test {

class BoxRecorder {
public:
    BoxRecorder()
    {
        seams::SetPromptScript([this](const seams::PromptRequest& r, seams::PromptAnswer& a) {
            texts.push_back(r.text);
            a.result = IDOK;
            return true;
        });
    }
    ~BoxRecorder() { seams::ClearPromptScript(); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<std::wstring> texts;
};

} // namespace btfolder_test
