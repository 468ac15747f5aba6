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
    return SendMessageW(window, WM_COPYDATA, 0, LPARAM(&copy));
}

} // namespace qxaudio
