#include "audio/audio_window_command.h"
#include "audio/win_mm.h"

#include <windows.h>

#include <cstring>

namespace qxaudio {

intptr_t SendAudioWindowCommand()
{
    HWND window = FindWindowW(kAudioWindowName, kAudioWindowName);
    if (!window)
        return 0;
    AudioWindowCommand record;
    std::memset(&record, 0, sizeof record);
    record.command = kAudioWindowCommandStart;
    COPYDATASTRUCT copy{0, sizeof record, &record};
    // a receiver that does not answer must not hold the caller: the notice is dropped
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, LPARAM(&copy), SMTO_ABORTIFHUNG, kAudioWindowSendMs, &result))
        return 0;
    return intptr_t(result);
}

} // namespace qxaudio
