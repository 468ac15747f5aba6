#include "roles/unit_audio.h"

#include "audio/audio_graphs.h"

#include <objbase.h>

namespace qxroles {

namespace {

class GraphUnitAudio final : public UnitAudio {
public:
    void Initialize(OwnerWindow window, const std::wstring& endpoint, const std::wstring& microphone) override
    {
        capture_.GRAPH_Initialize(window, endpoint);
        if (!microphone.empty())
            play_.GRAPH_Initialize(window, microphone, endpoint);
    }
    bool PlayInitialized() override { return play_.IsInitialized(); }
    void RunCapture() override { capture_.GRAPH_Run(); }
    void RunPlay() override { play_.GRAPH_Run(); }
    void StopCapture() override { capture_.GRAPH_Stop(); }
    void StopPlay() override { play_.GRAPH_Stop(); }
    void Release() override
    {
        capture_.ReleaseCapture();
        play_.ReleaseCapture();
    }
    bool InitializeCom() override
    {
        // S_FALSE counts too: it is one more initialisation to undo
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        return hr == S_OK || hr == S_FALSE;
    }
    void UninitializeCom() override { CoUninitialize(); }

private:
    qxaudio::CQXCaptureGraph capture_;
    qxaudio::CQXPlayGraph play_;
};

} // namespace

std::unique_ptr<UnitAudio> SystemUnitAudio() { return std::make_unique<GraphUnitAudio>(); }

} // namespace qxroles
