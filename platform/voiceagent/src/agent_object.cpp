// A voice agent that does what its rules say (VLT_VOICE_AGENT, "Name=0xHRESULT|caller=number")
// and writes each call with its arguments to the file VLT_VOICE_AGENT_LOG names.

#include "agent_object.h"

#include "atl/connection_point.h"
#include "text_convert.h"
#include "voiceagent/voice_agent_api.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace vastandin {

// {6B1E2C9A-4D7F-4E21-9A3C-5F0D8B7E1A01}
const CLSID CLSID_NamedAgent = {0x6B1E2C9A, 0x4D7F, 0x4E21, {0x9A, 0x3C, 0x5F, 0x0D, 0x8B, 0x7E, 0x1A, 0x01}};
// {6B1E2C9A-4D7F-4E21-9A3C-5F0D8B7E1A02}
const CLSID CLSID_UnnamedAgent = {0x6B1E2C9A, 0x4D7F, 0x4E21, {0x9A, 0x3C, 0x5F, 0x0D, 0x8B, 0x7E, 0x1A, 0x02}};

namespace {

std::atomic<LONG> g_live{0};
std::mutex g_logLock;

void Log(const std::wstring& line)
{
    const char* path = getenv("VLT_VOICE_AGENT_LOG");
    if (!path || !*path)
        return;
    std::lock_guard<std::mutex> guard(g_logLock);
    if (FILE* f = fopen(path, "ab")) {
        const std::string bytes = text::WideToUtf8(line) + "\n";
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

// The rule for `name`: its value, or empty.
std::string Rule(const std::string& name)
{
    const char* rules = getenv("VLT_VOICE_AGENT");
    const std::string all = rules ? rules : "";
    size_t at = 0;
    while (at <= all.size()) {
        const size_t end = std::min(all.find('|', at), all.size());
        const std::string rule = all.substr(at, end - at);
        const size_t eq = rule.find('=');
        if (eq != std::string::npos && rule.substr(0, eq) == name)
            return rule.substr(eq + 1);
        at = end + 1;
    }
    return std::string();
}

HRESULT Result(const char* method)
{
    const std::string value = Rule(method);
    return value.empty() ? S_OK : HRESULT(strtoul(value.c_str(), nullptr, 0));
}

std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

class Agent;
std::mutex g_agentsLock;
std::set<Agent*> g_agents;

class Agent : public IVoiceAgent, public atl::ConnectionPointContainerImpl, public atl::ObjectRootBase {
public:
    static const atl::InterfaceEntry* Interfaces()
    {
        static const atl::InterfaceEntry entries[] = {
            {&IID_IVoiceAgent, atl::CastTo<Agent, IVoiceAgent>},
            {&IID_IConnectionPointContainer, atl::CastTo<Agent, IConnectionPointContainer>},
            {nullptr, nullptr}};
        return entries;
    }
    HRESULT FinalConstruct()
    {
        events_ = &AddConnectionPoint(IID_IHfGatewayEvents);
        ++g_live;
        std::lock_guard<std::mutex> guard(g_agentsLock);
        g_agents.insert(this);
        return S_OK;
    }
    void FinalRelease()
    {
        {
            std::lock_guard<std::mutex> guard(g_agentsLock);
            g_agents.erase(this);
        }
        --g_live;
    }

    HRESULT STDMETHODCALLTYPE Start() override { return Call(L"Start", "Start"); }
    HRESULT STDMETHODCALLTYPE Resume() override { return Call(L"Resume", "Resume"); }
    HRESULT STDMETHODCALLTYPE Refresh() override { return Call(L"Refresh", "Refresh"); }
    HRESULT STDMETHODCALLTYPE Reserved6() override { return Call(L"Reserved6", "Reserved6"); }
    HRESULT STDMETHODCALLTYPE GetAudioPath(LONG kind, BSTR* path) override
    {
        if (!path)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(lock_);
        *path = SysAllocString(paths_[kind].c_str());
        return Call(L"GetAudioPath " + std::to_wstring(kind), "GetAudioPath");
    }
    HRESULT STDMETHODCALLTYPE SetAudioPath(LONG kind, BSTR path) override
    {
        const HRESULT hr = Call(L"SetAudioPath " + std::to_wstring(kind) + L" " + Text(path), "SetAudioPath");
        if (SUCCEEDED(hr)) {
            std::lock_guard<std::mutex> guard(lock_);
            paths_[kind] = Text(path);
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Reserved9() override { return Call(L"Reserved9", "Reserved9"); }
    HRESULT STDMETHODCALLTYPE Reserved10() override { return Call(L"Reserved10", "Reserved10"); }
    HRESULT STDMETHODCALLTYPE DialNumber(LONG reserved, BSTR number) override
    {
        return Call(L"DialNumber " + std::to_wstring(reserved) + L" " + Text(number), "DialNumber");
    }
    HRESULT STDMETHODCALLTYPE AnswerCall() override { return Call(L"AnswerCall", "AnswerCall"); }
    HRESULT STDMETHODCALLTYPE Hangup() override { return Call(L"Hangup", "Hangup"); }
    HRESULT STDMETHODCALLTYPE Redial() override { return Call(L"Redial", "Redial"); }
    HRESULT STDMETHODCALLTYPE GetActiveCall(LONG* call) override
    {
        if (!call)
            return E_POINTER;
        *call = 1;
        return Call(L"GetActiveCall", "GetActiveCall");
    }
    HRESULT STDMETHODCALLTYPE GetCallerNumber(LONG call, BSTR* number) override
    {
        if (!number)
            return E_POINTER;
        *number = SysAllocString(text::Utf8ToWide(Rule("caller")).c_str());
        return Call(L"GetCallerNumber " + std::to_wstring(call), "GetCallerNumber");
    }

    void Fire(unsigned slot)
    {
        for (IUnknown* sink : events_->Sinks()) {
            auto* events = static_cast<IHfGatewayEvents*>(sink);
            using Method = HRESULT (STDMETHODCALLTYPE IHfGatewayEvents::*)();
            static const Method kMethods[] = {
                &IHfGatewayEvents::AgentIdle,         &IHfGatewayEvents::AgentConnected,
                &IHfGatewayEvents::AgentIncomingCall, &IHfGatewayEvents::AgentCallEnded,
                &IHfGatewayEvents::AgentCallConnected, &IHfGatewayEvents::AgentPong,
                &IHfGatewayEvents::AgentDisconnected, &IHfGatewayEvents::AgentAvailable,
                &IHfGatewayEvents::AgentMissedCall,   &IHfGatewayEvents::AgentOutgoingCall,
                &IHfGatewayEvents::AgentRing};
            (events->*kMethods[slot - kFirstAgentEventSlot])();
            sink->Release();
        }
    }

private:
    HRESULT Call(const std::wstring& line, const char* method)
    {
        Log(line);
        return Result(method);
    }

    atl::ConnectionPoint* events_ = nullptr;
    std::mutex lock_;
    std::map<LONG, std::wstring> paths_ = {{0, L"Microphone (Onboard)"}, {1, L"Speakers (Onboard)"}, {2, L"Speakers (Onboard)"}};
};

} // namespace

HRESULT CreateAgent(IUnknown* outer, REFIID iid, void** object)
{
    return atl::ComObject<Agent>::Create(outer, iid, object);
}

bool FireEvent(unsigned slot)
{
    if (slot < kFirstAgentEventSlot || slot > kLastAgentEventSlot)
        return false;
    // the agents' events come from their own threads, never from the caller's
    std::thread firing([slot] {
        std::lock_guard<std::mutex> guard(g_agentsLock);
        for (Agent* agent : g_agents)
            agent->Fire(slot);
    });
    firing.join();
    return true;
}

LONG LiveObjects() { return g_live.load(); }

} // namespace vastandin
