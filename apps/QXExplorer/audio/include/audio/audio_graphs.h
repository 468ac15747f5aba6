#pragma once
// Two small DirectShow graphs between a Bluetooth endpoint and the PC's own device, found by
// friendly name among the system's device categories. Both build on their first run and
// release everything on stop, so each build searches the endpoints again; a build that fails
// keeps nothing. Neither locks: the owner runs and stops a graph under its own lock, on a
// thread with COM initialised. Windows only.

#include <cstdint>
#include <string>

struct IGraphBuilder;
struct ICaptureGraphBuilder2;
struct IMediaControl;
struct IBasicAudio;
struct IBaseFilter;

namespace qxaudio {

// Captures from a Bluetooth input endpoint (KSCATEGORY_CAPTURE, friendly name containing the
// capture name) and renders to the PC's own speakers: the default renderer unless the default
// playback device is a Bluetooth one.
class CQXCaptureGraph {
public:
    CQXCaptureGraph() = default;
    ~CQXCaptureGraph() { GRAPH_UnInitialize(); }
    CQXCaptureGraph(const CQXCaptureGraph&) = delete;
    CQXCaptureGraph& operator=(const CQXCaptureGraph&) = delete;

    int GRAPH_Initialize(uintptr_t owner, const std::wstring& captureName);
    // 1 when the graph was built (or existed) and runs, 0 when building failed.
    int GRAPH_Run();
    int GRAPH_Stop();
    bool GRAPH_IsRun() const { return running_; }
    void ReleaseCapture();
    void GRAPH_UnInitialize();
    // IBasicAudio::put_Volume, hundredths of a dB from -10000 to 0; false without the interface.
    bool SetVolume(long volume);
    bool HasRenderFilter() const { return render_ != nullptr; }

private:
    int GetInterfaces();
    bool FindCaptureDevice();
    bool FindPlaybackDevice();
    bool GRAPH_Render();
    void DestroyCaptureStream();
    void FreeInterfaces();

    uintptr_t owner_ = 0;
    std::wstring captureName_;
    IGraphBuilder* graph_ = nullptr;
    ICaptureGraphBuilder2* builder_ = nullptr;
    IMediaControl* control_ = nullptr;
    IBasicAudio* audio_ = nullptr;
    IBaseFilter* capture_ = nullptr;
    IBaseFilter* render_ = nullptr;
    bool rendered_ = false;
    bool running_ = false;
};

// Captures from the PC's own recording device (audio input category, lowered friendly name
// containing the capture name) and renders to a Bluetooth output endpoint.
class CQXPlayGraph {
public:
    CQXPlayGraph() = default;
    ~CQXPlayGraph() { GRAPH_UnInitialize(); }
    CQXPlayGraph(const CQXPlayGraph&) = delete;
    CQXPlayGraph& operator=(const CQXPlayGraph&) = delete;

    int GRAPH_Initialize(uintptr_t owner, const std::wstring& captureName, const std::wstring& playbackName);
    bool IsInitialized() const { return initialised_; }
    int GRAPH_Run();
    void GRAPH_Stop() { ReleaseCapture(); }
    void ReleaseCapture();
    void GRAPH_UnInitialize();
    bool IsBuilt() const { return control_ != nullptr; }

private:
    int GetInterfaces();
    bool FindCaptureDevice();
    bool FindPlaybackDevice();
    bool GRAPH_Render();
    void FreeInterfaces();

    uintptr_t owner_ = 0;
    std::wstring playbackName_;
    std::wstring captureName_;
    IGraphBuilder* graph_ = nullptr;
    ICaptureGraphBuilder2* builder_ = nullptr;
    IMediaControl* control_ = nullptr;
    IBaseFilter* render_ = nullptr;
    IBaseFilter* capture_ = nullptr;
    bool rendered_ = false;
    bool initialised_ = false;
};

} // namespace qxaudio
