#include "profiles/audio_switching.h"

#include "qx_service.h"
#include "qx_settings.h"
#include "roles/handsfree_ag.h"
#include "roles/handsfree_hf.h"
#include "roles/headset_ag.h"
#include "roles/owner_messages.h"
#include "roles/profile_in_use.h"
#include "roles/role_log.h"
#include "seams/audio_devices.h"
#include "seams/clock.h"
#include "seams/winver.h"
#include "text_convert.h"

#include "btcoreapi/bt_pmgr.h"

namespace qxprofiles {

namespace {

constexpr uint32_t kStartIndicationMs = 5000;

std::string Narrow(const std::wstring& text) { return text::WideToUtf8(text); }

} // namespace

// ---- the capture thread

bool CCaptureRunner::Lock(bool stoppable)
{
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait(held, [&] { return !held_ || (stoppable && stop_); });
    if (held_)
        return false;
    held_ = true;
    return true;
}

void CCaptureRunner::Unlock()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        held_ = false;
    }
    changed_.notify_all();
}

void CCaptureRunner::Stop()
{
    std::thread old;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
        old = std::move(thread_);
    }
    changed_.notify_all();
    if (old.joinable())
        old.join();
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = false;
}

void CCaptureRunner::Arrival()
{
    qxroles::RoleLog("%s(Line %d) \n", "CMainFrame::OnCaptureDeviceArrival", __LINE__);
    // the thread still running is asked to stop and joined: its graph run, if one is under
    // way, ends whole under the lock
    Stop();
    std::lock_guard<std::mutex> guard(lock_);
    startEvent_ = false;
    finished_ = false;
    thread_ = std::thread([this] { Run(); });
}

intptr_t CCaptureRunner::StartIndication()
{
    qxroles::RoleLog("OnCaptureDeviceStartInd ==>");
    {
        std::lock_guard<std::mutex> guard(lock_);
        startEvent_ = true;
    }
    changed_.notify_all();
    qxroles::RoleLog("OnCaptureDeviceStartInd <==");
    return 1;
}

intptr_t CCaptureRunner::StopGraph()
{
    Lock(false);
    if (CaptureGraph* graph = host_.Capture())
        if (graph->IsRun())
            graph->Stop();
    Unlock();
    return 1;
}

bool CCaptureRunner::SetVolume(long volume)
{
    Lock(false);
    CaptureGraph* graph = host_.Capture();
    const bool set = graph && graph->SetVolume(volume);
    Unlock();
    return set;
}

bool CCaptureRunner::ThreadRunning()
{
    std::lock_guard<std::mutex> guard(lock_);
    return thread_.joinable() && !finished_;
}

bool CCaptureRunner::StartEventSet()
{
    std::lock_guard<std::mutex> guard(lock_);
    return startEvent_;
}

void CCaptureRunner::Run()
{
    CaptureGraph* graph = host_.Capture();
    if (graph)
        graph->EnterThread();
    {
        qxaudio::CWinMM devices;
        qxroles::RoleLog("[thread]A2dpProfileStartCapture ==>\r\n");
        bool stopped = false;
        {
            std::unique_lock<std::mutex> held(lock_);
            // a missing indication only delays the start
            seams::WaitForCondition(changed_, held, [&] { return startEvent_ || stop_; }, kStartIndicationMs);
            stopped = stop_;
        }
        if (!stopped) {
            qxroles::RoleLog("[thread]A2dpProfileStartCapture Start Ind ==>\r\n");
            if (Lock(true)) {
                const std::wstring previous = devices.SetPlaybackDeviceToNoneBt();
                if (graph) {
                    graph->Run();
                    uint32_t volume = 0;
                    if (host_.ReadPanelVolume(volume))
                        graph->SetVolume(long(int32_t(volume)));
                    else
                        graph->SetVolume(0);
                }
                const uint32_t sink = CQXProfileManager::Manager().PM_GetServerId(ProfA2dpSnk, std::wstring());
                if (sink != CQXProfileManager::kNoId)
                    PMGR_ServicePause(sink);
                devices.UnSetPlaybackDeviceToNoneBt(previous);
                Unlock();
                std::lock_guard<std::mutex> guard(lock_);
                startEvent_ = false;
            }
        }
        qxroles::RoleLog("[thread]A2dpProfileStartCapture <==\r\n");
    }
    if (graph)
        graph->LeaveThread();
    std::lock_guard<std::mutex> guard(lock_);
    finished_ = true;
}

// ---- the switch handlers

CAudioSwitching::CAudioSwitching(ProfileContext& context)
    : c_(context), audio_(std::make_unique<qxaudio::CWinMM>()), capture_(context.profiles)
{
}

CAudioSwitching::~CAudioSwitching()
{
    retryTimer_.Stop();
    capture_.Stop();
}

intptr_t CAudioSwitching::OnHandsfreeSwitchAudioRequest(uintptr_t wParam, _BD_ADDR requestedFor)
{
    static const char* const kName = "CMainFrame::OnHandsfreeSwitchAudioRequest";
    qxroles::RoleLog("%s(Line %d) Enter(%u) \n", kName, __LINE__, unsigned(wParam));
    if (wParam == 1) {
        qxroles::CQXHandsfree_HF::Unit().SwitchAudioDevices(0);
        return 0;
    }
    CPrefHandsfree* page = QXSettings().GetHandsfreePage();
    int answer = 0;
    if (page && !page->m_bHandsfreeAsk) {
        answer = page->m_bHandsfreeSwitch ? 1 : 0;
        const std::wstring current =
            qxaudio::Lowered(qxaudio::CurrentDefaultName(seams::Audio(), seams::AudioKind::Playback));
        if (answer == 1 && current.find(L"bluetooth a2dp source") != std::wstring::npos)
            answer = 0;
    } else {
        audioSwitchRole_ = wParam;
        audioSwitchFor_ = requestedFor;
        if (askingAudioSwitch_) {
            qxroles::RoleLog("%s(Line %d) asked already \n", kName, __LINE__);
            return 0;
        }
        askingAudioSwitch_ = true;
        const SwitchAnswer asked = c_.profiles.AskSwitchAudio(false);
        askingAudioSwitch_ = false;
        answer = asked.yes ? 1 : 0;
        if (asked.remember)
            QXSettings().SetHandsfreeSwitch(answer);
        QXSettings().SetHandsfreeAsk(asked.remember ? 1 : 0);
        wParam = audioSwitchRole_;
        requestedFor = audioSwitchFor_;
    }
    // the link may have ended while the question was open: the gateway switches only while it
    // is still connected to the address the request was posted for
    if (wParam == 0)
        qxroles::CQXHandsfree_AG::Gateway().SwitchAudioDevices(answer, requestedFor);
    else
        qxroles::CQXHeadset_AG::Gateway().SwitchAudioDevices(answer, requestedFor);
    return 0;
}

intptr_t CAudioSwitching::OnProfileSwitchAudioRequest(uintptr_t type, uintptr_t retry)
{
    static const char* const kName = "CMainFrame::OnProfileSwitchAudioRequest";
    qxroles::RoleLog("%s(Line %d) Enter \n", kName, __LINE__);
    CQXProfileManager& manager = CQXProfileManager::Manager();
    if (type == ProfA2dpSrc) {
        if (retry == 0) {
            retries_ = kSwitchAttempts;
            int answer = 0;
            if (QXSettings().GetStereoAsk() == 1) {
                if (askingStereoSwitch_) {
                    // the open question answers for the link that came since
                    qxroles::RoleLog("%s(Line %d) asked already \n", kName, __LINE__);
                    return 0;
                }
                askingStereoSwitch_ = true;
                const SwitchAnswer asked = c_.profiles.AskSwitchAudio(true);
                askingStereoSwitch_ = false;
                answer = asked.yes ? 1 : 0;
                if (asked.remember)
                    QXSettings().SetStereoSwitch(answer);
                QXSettings().SetStereoAsk(asked.remember ? 1 : 0);
            } else {
                answer = QXSettings().GetStereoSwitch();
            }
            if (answer == 0) {
                qxroles::RoleLog("%s(Line %d) Exit \n", kName, __LINE__);
                return 0;
            }
        }
        if (retries_.fetch_sub(1) <= 0) {
            qxroles::RoleLog("%s(Line %d) Exit \n", kName, __LINE__);
            return 0;
        }
        if (seams::GetWindowsVersion().major == 6) {
            qxroles::OpenSoundControlPanel();
            return 0;
        }
        std::wstring name;
        if (qxroles::A2dpSourceInUse && manager.GetA2dpSourceResourceName(name) && !name.empty()) {
            a2dpDevice_ = name;
            qxroles::RoleLog("%s Audio Device %s \n", kName, Narrow(name).c_str());
            if (audio_->SetCurrentPlaybackDevice(name, true)) {
                audio_->UnmuteWavMixer(name);
                audio_->AudioNewStream();
            } else {
                qxroles::RoleLog("%s A2DP device appear slowly, try again\n", kName);
                // the next attempt comes from a timer, as a posted request of its own: the GUI
                // thread never sleeps for it
                const qxroles::OwnerWindow window = c_.host.MainWindow();
                retryTimer_.Start(kRetryDelayMs, [window](uint32_t) {
                    qxroles::PostValueToOwner(window, regmsg::Id::WM_PM_SWITCH_AUDIO_REQUEST, ProfA2dpSrc, 1);
                });
            }
        }
    } else if (type == 6) {
        if (qxroles::g_handsfreeLinkUp) {
            std::wstring sco;
            manager.GetServerResourceName(ProfScoAG, sco);
            if (qxaudio::Lowered(audio_->GetCurrentPlaybackDevice()) != qxaudio::Lowered(sco) &&
                !audio_->SetCurrentPlaybackDevice(sco, true) && !a2dpDevice_.empty())
                audio_->UnSetCurrentPlaybackDevice(a2dpDevice_);
        } else if (!a2dpDevice_.empty()) {
            audio_->UnSetCurrentPlaybackDevice(a2dpDevice_);
        }
        retries_ = 0;
        retryTimer_.Kill();
    }
    qxroles::RoleLog("%s(Line %d) Exit \n", kName, __LINE__);
    return 0;
}

intptr_t CAudioSwitching::OnProfileUnmuteAudio()
{
    std::wstring name;
    CQXProfileManager::Manager().GetServerResourceName(ProfA2dpSrc, name);
    a2dpDevice_ = name;
    if (!name.empty()) {
        qxroles::RoleLog("%s Audio Device %s \n", "CMainFrame::OnProfileUnmuteAudio", Narrow(name).c_str());
        audio_->UnmuteWavMixer(name);
    }
    return 0;
}

bool CAudioSwitching::ProfileA2DPConnectHelper(CService* service)
{
    qxroles::RoleLog("%s(Line %d) Enter \n", "CMainFrame::ProfileA2DPConnectHelper", __LINE__);
    const bool connected = service && CQXProfileManager::Manager().PM_IsServerConnected(RemoteOf(*service));
    qxroles::RoleLog("%s(Line %d) Exit \n", "CMainFrame::ProfileA2DPConnectHelper", __LINE__);
    return connected;
}

void CAudioSwitching::SetEndpointVolume(const std::wstring& name, int32_t level)
{
    seams::AudioDevices& devices = seams::Audio();
    const unsigned count = devices.MixerCount();
    for (unsigned n = 0; n < count; ++n) {
        if (devices.MixerName(n) != name)
            continue;
        seams::MixerVolumeControl control;
        if (devices.OpenWaveOutVolume(n, control) != seams::MixerStep::Done)
            return;
        devices.SetMixerValue(control, qxaudio::MixerValueForLevel(level, control.minimum, control.maximum));
        devices.CloseMixer(control.mixer);
        return;
    }
}

} // namespace qxprofiles
