/*
 * Shows OK-only notices and refuses an action while a hands-free or headset role is in use. Texts
 * are looked up by number in the profile server settings, with English wording as the substitute.
 * RefusedWhileAudioRoleBusy reads three role states, picks one of two notices and shows it over
 * the foreground window before it reports the refusal.
 */
#include "roles/hint_box.h"

#include "roles/audio_role_states.h"
#include "roles/profile_servers.h"
#include "seams/prompt.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>

namespace qxroles {

void ShowHintBox(OwnerWindow owner, uint32_t textId, const wchar_t* fallback)
{
    ProfileServerSettings* env = ServerSettings();
    std::wstring caption = env ? env->LoadText(61314) : L"";
    std::wstring text = env ? env->LoadText(textId) : L"";
    if (caption.empty())
        caption = L"Hint";
    // Without settings both texts start out empty, so the fallback must be a real string and not
    // null.
    if (text.empty())
        text = fallback;
#ifdef _WIN32
    seams::PromptMessageBox(reinterpret_cast<void*>(owner), text.c_str(), caption.c_str(),
                            MB_ICONEXCLAMATION | MB_OK | MB_TOPMOST);
#else
    (void)owner;
    seams::PromptRequest request;
    request.text = text;
    request.caption = caption;
    request.style = 0x00040030;  // exclamation, OK, topmost
    seams::PromptAnswer answer;
    seams::ScriptedPrompt(request, answer);
#endif
}

OwnerWindow ForegroundWindow()
{
#ifdef _WIN32
    return reinterpret_cast<OwnerWindow>(GetForegroundWindow());
#else
    return 0;
#endif
}

bool RefusedWhileAudioRoleBusy()
{
    bool busy = false, connecting = false;
    for (AudioRole role : {AudioRole::HandsfreeGateway, AudioRole::HandsfreeUnit, AudioRole::HeadsetGateway}) {
        const uint32_t state = AudioRoleState(role);
        // Any state above idle is busy, and connecting wins: a connected gateway beside a
        // connecting unit gives the "please wait" notice.
        busy = busy || state > HFSTATE_IDLE;
        connecting = connecting || state == HFSTATE_CONNECTING;
    }
    if (!busy)
        return false;
    if (connecting)
        ShowHintBox(ForegroundWindow(), 61296,
                    L"You are just trying to connect a Handsfree or Headset device , please wait a moment.");
    else
        ShowHintBox(ForegroundWindow(), 61267,
                    L"You have connected a Handsfree or Headset device , please disconnect it first.");
    return true;
}

} // namespace qxroles
