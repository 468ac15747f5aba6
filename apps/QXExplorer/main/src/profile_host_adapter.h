#pragma once
// The frame's side of the profile area (`qxprofiles::ProfileHost`): the service selection, the
// three dialogs, the registry values, the A2DP sink capture graph, the fax relay, the outside
// audio window, and the frame's own operations the handlers call.

#include "profiles/profile_host.h"

#include "audio/audio_graphs.h"

#include <windows.h>

#include <cstdint>

class CFrameStack;

// The registry steps, by root and path so that tests run them on keys of their own.
// A REG_DWORD written in a key that is opened with full access, or created non-volatile (as
// start-up creates the product key) when missing.
bool WriteProfileDword(HKEY root, const wchar_t* path, const wchar_t* name, DWORD value);
// A REG_DWORD read with read access; false when the key or the value is missing (the key is
// never created by the read).
bool ReadProfileDword(HKEY root, const wchar_t* path, const wchar_t* name, DWORD& value);
// "NeedDelay" of the product key: 1 while the audio stream needs its delay.
void WriteNeedDelay(uint32_t value);

class ProfileHostAdapter final : public qxprofiles::ProfileHost {
public:
    explicit ProfileHostAdapter(CFrameStack& stack) : stack_(stack) {}

    CService* SelectedService() override;
    std::unique_ptr<qxprofiles::RequestDialog> CreateA2dpRequestDialog() override;
    std::unique_ptr<qxprofiles::RequestDialog> CreateHfRequestDialog(const CString& text) override;
    qxprofiles::SwitchAnswer AskSwitchAudio(bool a2dp) override;
    bool ReminderSuppressed() override;
    void WriteNeedDelay(uint32_t value) override;
    void WriteMediaPlayerPluginValues() override;
    bool ReadPanelVolume(uint32_t& volume) override;
    void AudioWindowNotice() override;
    int ConnectComClient() override;
    int ConnectComServer() override;
    void DisconnectComClient() override;
    void DisconnectComServer() override;
    int FtpState() override;
    void EnterFtpState(int state, CService* service) override;
    void ShowFtpBusy() override;
    void DisplayServiceProperty(int kind) override;
    bool SelectAndDeleteDevice(CDevice* device) override;
    int ConfirmConnectOnOpen(CService* service) override;
    int CheckPortService(CService* service) override;
    void VoiceAgentAudio(int code, int argument, int third, const _BD_ADDR& address) override;
    void PrintBanner(const char* text) override;
    qxprofiles::CaptureGraph* Capture() override;

    // The bring-up's three capture-graph steps.
    void InitializeCaptureGraph();
    void ReleaseCaptureGraph();
    // Puts another graph in the place of the frame's own while it is initialised (tests watch
    // what reaches the graph without a capture device); null gives the own graph back.
    void ReplaceCaptureGraph(qxprofiles::CaptureGraph* graph) { replacement_ = graph; }

private:
    class Graph : public qxprofiles::CaptureGraph {
    public:
        void EnterThread() override;
        void LeaveThread() override;
        int Run() override { return graph.GRAPH_Run(); }
        int Stop() override { return graph.GRAPH_Stop(); }
        bool IsRun() override { return graph.GRAPH_IsRun(); }
        bool SetVolume(long volume) override { return graph.SetVolume(volume); }
        qxaudio::CQXCaptureGraph graph;
        bool initialised = false;
    };
    CWnd* Owner();

    CFrameStack& stack_;
    Graph graph_;
    qxprofiles::CaptureGraph* replacement_ = nullptr;
};
