#include "filetransfer/ft_dialogs.h"

#include "qx_device.h"
#include "qx_texts.h"
#include "seams/prompt.h"

#include <atomic>

namespace {

enum : unsigned { IDS_FT_ASK_CREATE_FOLDER = 61276 };

intptr_t AskThroughSeam(unsigned templateId, const std::wstring& text, intptr_t otherwise)
{
    seams::PromptRequest request;
    request.kind = seams::PromptKind::Dialog;
    request.templateId = templateId;
    request.text = text;
    seams::PromptAnswer answer;
    return seams::ScriptedPrompt(request, answer) ? answer.result : otherwise;
}

class SeamDialogs : public FtDialogs {
public:
    INT_PTR AskTransfer(HWND, const std::wstring& text, const std::wstring& name, int) override
    {
        return AskThroughSeam(369, text + L"\n" + name, IDCANCEL);
    }
    INT_PTR AskCreateFolder(CDevice* device, const std::wstring& name, int, HWND) override
    {
        std::wstring text = QXLoadString(IDS_FT_ASK_CREATE_FOLDER).GetString();
        const std::wstring values[2] = {device ? device->m_strDisplayName.GetString() : L"", name};
        size_t at = 0;
        for (const std::wstring& value : values) {
            at = text.find(L"%s", at);
            if (at == std::wstring::npos)
                break;
            text.replace(at, 2, value);
            at += value.size();
        }
        return AskThroughSeam(377, text, IDCANCEL);
    }
    void ShowInfo(const std::wstring& caption, const std::wstring& text) override
    {
        seams::PromptRequest request;
        request.kind = seams::PromptKind::Dialog;
        request.templateId = 381;
        request.caption = caption;
        request.text = text;
        seams::PromptAnswer answer;
        seams::ScriptedPrompt(request, answer);
    }
    int ShowMessage(const std::wstring& text, const std::wstring& caption, unsigned type) override
    {
        return seams::PromptMessageBox(GetForegroundWindow(), text.c_str(), caption.c_str(), type);
    }
};

SeamDialogs g_seamDialogs;
std::atomic<FtDialogs*> g_dialogs{nullptr};
std::atomic<ClientWindowLookup> g_clientWindow{nullptr};

} // namespace

void SetFtDialogs(FtDialogs* dialogs) { g_dialogs = dialogs; }

FtDialogs& CurrentFtDialogs()
{
    FtDialogs* d = g_dialogs;
    return d ? *d : g_seamDialogs;
}

void SetClientWindowLookup(ClientWindowLookup lookup) { g_clientWindow = lookup; }

HWND GetRegisteredClientWindow()
{
    ClientWindowLookup lookup = g_clientWindow;
    return lookup ? lookup() : nullptr;
}
