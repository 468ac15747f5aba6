#include "audio/audio_graphs.h"
#include "audio/win_mm.h"
#include "graph_devices_win.h"

#include "seams/audio_devices.h"
#include "seams/clock.h"


namespace qxaudio {

namespace {
// KSCATEGORY_CAPTURE {65E8773D-8F56-11D0-A3B9-00A0C9223196}
const GUID kCaptureCategory = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr int kCapturePasses = 6;
constexpr uint32_t kCapturePassPauseMs = 200;
} // namespace

int CQXCaptureGraph::GRAPH_Initialize(uintptr_t owner, const std::wstring& captureName)
{
    owner_ = owner;
    captureName_ = captureName;
    return 0;
}

int CQXCaptureGraph::GetInterfaces()
{
    if (!builder_) {
        if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL, IID_ICaptureGraphBuilder2,
                                    reinterpret_cast<void**>(&builder_))))
            return 1;
        if (!builder_)
            return 2;
    }
    if (!graph_) {
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(&graph_))))
            return 3;
        if (!graph_)
            return 4;
    }
    if (FAILED(builder_->SetFiltergraph(graph_)))
        return 5;
    if (FAILED(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_))))
        return 6;
    if (FAILED(graph_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio_))))
        return 7;
    return 0;
}

bool CQXCaptureGraph::FindCaptureDevice()
{
    if (capture_)
        return true;
    const std::wstring wanted = captureName_;
    // the endpoint may appear a moment after its link: six passes, 200 ms apart
    for (int pass = 0; pass < kCapturePasses; ++pass) {
        if (pass)
            seams::SleepMs(kCapturePassPauseMs);
        const HRESULT hr = BindDeviceByName(
            kCaptureCategory, [&](const std::wstring& name) { return name.find(wanted) != std::wstring::npos; },
            &capture_);
        if (hr != S_FALSE)
            return SUCCEEDED(hr) && capture_;
    }
    return false;
}

bool CQXCaptureGraph::FindPlaybackDevice()
{
    if (render_)
        return true;
    const std::wstring current = CurrentDefaultName(seams::Audio(), seams::AudioKind::Playback);
    if (current.empty())
        return false;
    if (!IsBluetoothName(current)) {
        GraphLog("default playback is NOT bluetooth device\n");
        return true;
    }
    GraphLog("default playback is bluetooth device\n");
    std::wstring own;
    for (const seams::DirectSoundDevice& d : seams::Audio().DirectSoundPlayback()) {
        if (d.hasGuid && !IsBluetoothName(d.description)) {
            own = Lowered(d.description);
            break;
        }
    }
    if (own.empty())
        return false;
    const HRESULT hr = BindDeviceByName(
        CLSID_AudioRendererCategory,
        [&](const std::wstring& name) { return own.find(Lowered(name)) != std::wstring::npos; }, &render_);
    return hr == S_OK && render_;
}

bool CQXCaptureGraph::GRAPH_Render()
{
    if (!graph_ || !capture_)
        return false;
    graph_->AddFilter(capture_, L"Audio Capture");
    if (render_)
        graph_->AddFilter(render_, L"Audio Playback");
    const HRESULT hr = builder_->RenderStream(nullptr, &MEDIATYPE_Audio, capture_, nullptr, render_);
    rendered_ = hr == S_OK || hr == VFW_S_NOPREVIEWPIN;
    GraphLog("%s(Line %d) EXIT(0x%08X) \n", "CQXCaptureGraph::GRAPH_Render", __LINE__, unsigned(hr));
    return rendered_;
}

int CQXCaptureGraph::GRAPH_Run()
{
    if (!control_) {
        const int interfaces = GetInterfaces();
        // a graph that is not whole is released: kept, it would run unrendered and the next
        // run would never search the endpoints again
        if (interfaces != 0 || !FindCaptureDevice() || !FindPlaybackDevice() || !GRAPH_Render()) {
            GraphLog("%s(Line %d) EXIT(0x%08X) \n", "CQXCaptureGraph::GRAPH_Run", __LINE__, unsigned(interfaces));
            ReleaseCapture();
            running_ = false;
            return 0;
        }
    }
    RunUntilRunning(control_);
    running_ = true;
    return 1;
}

int CQXCaptureGraph::GRAPH_Stop()
{
    ReleaseCapture();
    running_ = false;
    return 0;
}

void CQXCaptureGraph::DestroyCaptureStream()
{
    if (graph_ && capture_)
        graph_->RemoveFilter(capture_);
    if (graph_ && render_)
        graph_->RemoveFilter(render_);
    ReleaseAndClear(capture_);
    ReleaseAndClear(render_);
}

void CQXCaptureGraph::FreeInterfaces()
{
    ReleaseAndClear(audio_);
    ReleaseAndClear(control_);
    ReleaseAndClear(builder_);
    ReleaseAndClear(graph_);
}

void CQXCaptureGraph::ReleaseCapture()
{
    if (control_)
        control_->Stop();
    DestroyCaptureStream();
    FreeInterfaces();
    rendered_ = false;
}

void CQXCaptureGraph::GRAPH_UnInitialize()
{
    ReleaseCapture();
    running_ = false;
    captureName_.clear();
}

bool CQXCaptureGraph::SetVolume(long volume)
{
    if (!audio_ || volume < -10000 || volume > 0)
        return false;
    return SUCCEEDED(audio_->put_Volume(volume));
}

int CQXPlayGraph::GRAPH_Initialize(uintptr_t owner, const std::wstring& captureName, const std::wstring& playbackName)
{
    owner_ = owner;
    captureName_ = Lowered(captureName);
    playbackName_ = playbackName;
    initialised_ = true;
    return 0;
}

int CQXPlayGraph::GetInterfaces()
{
    if (!builder_ && FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL,
                                             IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder_))))
        return 1;
    if (!builder_)
        return 2;
    ReleaseAndClear(graph_);
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph_))))
        return 3;
    if (!graph_)
        return 4;
    if (FAILED(builder_->SetFiltergraph(graph_)))
        return 5;
    if (FAILED(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_))))
        return 6;
    return 0;
}

bool CQXPlayGraph::FindCaptureDevice()
{
    if (capture_)
        return true;
    if (captureName_.empty())
        return false;
    const HRESULT hr = BindDeviceByName(
        CLSID_AudioInputDeviceCategory,
        [&](const std::wstring& name) { return Lowered(name).find(captureName_) != std::wstring::npos; }, &capture_);
    return hr == S_OK && capture_;
}

bool CQXPlayGraph::FindPlaybackDevice()
{
    if (render_)
        return true;
    const HRESULT hr = BindDeviceByName(
        CLSID_AudioRendererCategory,
        [&](const std::wstring& name) { return name.find(playbackName_) != std::wstring::npos; }, &render_);
    return hr == S_OK && render_;
}

bool CQXPlayGraph::GRAPH_Render()
{
    if (!graph_ || !capture_ || !render_)
        return false;
    graph_->AddFilter(capture_, L"Audio Capture");
    graph_->AddFilter(render_, L"Audio Playback");
    const HRESULT hr = builder_->RenderStream(nullptr, &MEDIATYPE_Audio, capture_, nullptr, render_);
    rendered_ = hr == S_OK || hr == VFW_S_NOPREVIEWPIN;
    return rendered_;
}

int CQXPlayGraph::GRAPH_Run()
{
    if (!control_) {
        if (GetInterfaces() != 0 || !FindCaptureDevice() || !FindPlaybackDevice() || !GRAPH_Render()) {
            ReleaseCapture();
            return 0;
        }
    }
    RunUntilRunning(control_);
    return 1;
}

void CQXPlayGraph::ReleaseCapture()
{
    if (control_)
        control_->Stop();
    if (graph_ && capture_)
        graph_->RemoveFilter(capture_);
    if (graph_ && render_)
        graph_->RemoveFilter(render_);
    ReleaseAndClear(capture_);
    ReleaseAndClear(render_);
    FreeInterfaces();
    rendered_ = false;
}

void CQXPlayGraph::FreeInterfaces()
{
    ReleaseAndClear(control_);
    ReleaseAndClear(builder_);
    ReleaseAndClear(graph_);
}

void CQXPlayGraph::GRAPH_UnInitialize()
{
    ReleaseCapture();
    captureName_.clear();
    playbackName_.clear();
}

} // namespace qxaudio
