#pragma once
// Every message box, modal dialog or file dialog that waits for the user goes through here,
// so that tests answer it and no test ever blocks on a window.
//
// Scripts: in process SetPromptScript; for DLLs and child processes the environment variable
// VLT_PROMPTS holds rules "match=answer" separated by '|', tried in order:
//   match  "#123" (a dialog template id), "*" (anything), or a piece of the prompt's text
//   answer a number, IDOK IDCANCEL IDABORT IDRETRY IDIGNORE IDYES IDNO, "path:C:\\x.txt", or
//          "show": the real window appears, also under a test (for dialogs a test drives itself);
//          "drive:TEXT": the real dialog appears and, once initialised, the row of its list
//          with that text is chosen and OK pressed (DriveListDialog)
// VLT_PROMPT_LOG names a file that gets one line per prompt shown.
// Under a test (VLT_TESTING=1) a prompt that no script answers ends the process with exit
// code 3 after saying which prompt it was.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace seams {

enum class PromptKind { Message, Dialog, FileDialog };

struct PromptRequest {
    PromptKind kind = PromptKind::Message;
    std::wstring text;    // message text; a file dialog's proposed name
    std::wstring caption;
    unsigned templateId = 0; // dialog template id
    unsigned style = 0;      // message box flags
};

struct PromptAnswer {
    intptr_t result = 0;  // the button or the dialog's end code
    std::wstring path;    // a file dialog's chosen path
    bool show = false;    // the real window is to be shown after all
    std::wstring drive;   // with show: the list row a driver chooses before pressing OK
};

using PromptScript = std::function<bool(const PromptRequest&, PromptAnswer&)>;

void SetPromptScript(PromptScript script);
void ClearPromptScript();

// True with the answer when a script answered; false when the real window is to be shown.
// The script runs as an open prompt (ModalScope): when EndOpenPrompts runs meanwhile, the
// answer is IDCANCEL whatever the script said.
bool ScriptedPrompt(const PromptRequest& request, PromptAnswer& answer);

// How many prompts are open on the calling thread. A message handled meanwhile runs inside
// their loops, under callers that still hold what a tear-down would free: a tear-down waits
// until this is 0.
int ModalDepth();

// Ends every prompt open on the calling thread as cancelled: a script still running has its
// answer turned into IDCANCEL, a shown box or dialog that disabled its owner gets IDCANCEL.
void EndOpenPrompts();

// Keeps `post` until the last prompt open on the calling thread has ended, then calls it once,
// as that prompt's scope closes. `post` only posts the caller's message: the work itself must
// not run under the ending prompt's caller, which still holds what the work would free. A second
// call with a key still kept is dropped, so a message that a prompt's loop hands back is kept
// once. False, with nothing kept, when no prompt is open: the caller goes on now.
bool PostWhenPromptsEnd(uintptr_t key, std::function<void()> post);

// One open prompt for as long as it lives: ScriptedPrompt holds one while a script runs, the
// callers that show the real window hold one across it.
class ModalScope {
public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
    // EndOpenPrompts ran while this prompt was open.
    bool Ended() const;

private:
    size_t level_;
};

#ifdef _WIN32
// The driver of a "drive:" answer, for a dialog whose list is filled: selects the row of list
// control `listId` whose text is `text` and posts OK; without such a row it posts Cancel.
void DriveListDialog(void* dialog, int listId, const std::wstring& text);
// The window that owns a box shown on its thread whose caller names none (or a window that is
// gone): the program's main window, so that EndOpenPrompts finds the box. The clear takes it
// back only while it is still that window.
void SetFallbackPromptOwner(void* window);
void ClearFallbackPromptOwner(void* window);
// The owner to give a box or dialog shown for real: `owner` while it is a window, else the
// fallback owner. A file chooser or box with no owner cannot be told from a modeless window, so
// EndOpenPrompts would leave it open and a tear-down that waits for it would wait for ever.
void* PromptOwner(void* owner);
// MessageBoxW through the seam, owned by PromptOwner(owner).
int PromptMessageBox(void* owner, const wchar_t* text, const wchar_t* caption, unsigned type);
#endif

} // namespace seams
