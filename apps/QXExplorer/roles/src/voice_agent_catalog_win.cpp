// The system's voice agents: the classes registered in the agents' component category,
// created in process, their events heard through CGatewayEventSink on the agent's threads.

#include "roles/callback_gate.h"
#include "roles/role_log.h"
#include "roles/voice_agent.h"

#include "atl/com_object.h"
#include "voiceagent/voice_agent_api.h"

#include <comcat.h>
#include <ocidl.h>
#include <oleauto.h>

#include <cstring>

namespace qxroles {

namespace {

std::wstring Take(BSTR text)
{
    std::wstring out = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return out;
}

// Free-threaded: the agent calls it on threads of its own.
class CGatewayEventSink : public IHfGatewayEvents, public atl::ObjectRootBase {
public:
    static const atl::InterfaceEntry* Interfaces()
    {
        static const atl::InterfaceEntry entries[] = {
            {&IID_IHfGatewayEvents, atl::CastTo<CGatewayEventSink, IHfGatewayEvents>}, {nullptr, nullptr}};
        return entries;
    }
    void Bind(std::function<void(AgentEvent)> events)
    {
        events_ = std::move(events);
        RoleChannels().Open(this);
    }
    // Returns once no event is inside the gateway; none enters it afterwards.
    void Detach() { RoleChannels().Close(this); }

    STDMETHODIMP AgentIdle() override { return Deliver("AgentIdle", AgentEvent::Idle); }
    STDMETHODIMP AgentConnected() override { return Deliver("AgentConnected", AgentEvent::Connected); }
    STDMETHODIMP AgentIncomingCall() override { return Deliver("AgentIncomingCall", AgentEvent::IncomingCall); }
    STDMETHODIMP AgentCallEnded() override { return Deliver("AgentCallEnded", AgentEvent::CallEnded); }
    STDMETHODIMP AgentCallConnected() override { return Deliver("AgentCallConnected", AgentEvent::CallConnected); }
    STDMETHODIMP AgentPong() override { return Deliver("AgentPong", AgentEvent::Pong); }
    STDMETHODIMP AgentDisconnected() override { return Deliver("AgentDisconnected", AgentEvent::Disconnected); }
    STDMETHODIMP AgentAvailable() override { return Deliver("AgentAvailable", AgentEvent::Available); }
    STDMETHODIMP AgentMissedCall() override { return Deliver("AgentMissedCall", AgentEvent::MissedCall); }
    STDMETHODIMP AgentOutgoingCall() override { return Deliver("AgentOutgoingCall", AgentEvent::OutgoingCall); }
    STDMETHODIMP AgentRing() override { return Deliver("AgentRing", AgentEvent::Ring); }

private:
    HRESULT Deliver(const char* name, AgentEvent event)
    {
        RoleLog("CGatewayEventSink::%s\n", name);
        CallbackGate::Pass inside(RoleChannels(), this);
        if (inside)
            events_(event);
        return S_OK;
    }

    std::function<void(AgentEvent)> events_;
};

// A created agent with its sink advised; destruction undoes whatever was done.
class ComVoiceAgent final : public VoiceAgent {
public:
    explicit ComVoiceAgent(IVoiceAgent* agent) : agent_(agent) {}
    ~ComVoiceAgent() override
    {
        if (sink_)
            sink_->Detach();
        if (point_) {
            if (cookie_)
                point_->Unadvise(cookie_);
            point_->Release();
        }
        if (sink_)
            sink_->Release();
        agent_->Release();
    }
    ComVoiceAgent(const ComVoiceAgent&) = delete;
    ComVoiceAgent& operator=(const ComVoiceAgent&) = delete;

    HRESULT Advise(std::function<void(AgentEvent)> events)
    {
        HRESULT hr = atl::ComObject<CGatewayEventSink>::CreateInstance(&sink_);
        if (FAILED(hr))
            return hr;
        sink_->Bind(std::move(events));
        IConnectionPointContainer* container = nullptr;
        hr = agent_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
        if (FAILED(hr))
            return hr;
        hr = container->FindConnectionPoint(IID_IHfGatewayEvents, &point_);
        container->Release();
        if (FAILED(hr))
            return hr;
        return point_->Advise(static_cast<IHfGatewayEvents*>(sink_), &cookie_);
    }

    int32_t Start() { return agent_->Start(); }
    int32_t Refresh() { return agent_->Refresh(); }
    int32_t Resume() override { return agent_->Resume(); }
    int32_t AnswerCall() override { return agent_->AnswerCall(); }
    int32_t Hangup() override { return agent_->Hangup(); }
    int32_t DialNumber(const std::wstring& number) override
    {
        BSTR text = SysAllocStringLen(number.data(), UINT(number.size()));
        const HRESULT hr = agent_->DialNumber(0, text);
        SysFreeString(text);
        return hr;
    }
    int32_t Redial() override { return agent_->Redial(); }
    int32_t GetAudioPath(AgentAudioPath kind, std::wstring& path) override
    {
        BSTR text = nullptr;
        const HRESULT hr = agent_->GetAudioPath(LONG(kind), &text);
        path = Take(text);
        return hr;
    }
    int32_t SetAudioPath(AgentAudioPath kind, const std::wstring& path) override
    {
        BSTR text = SysAllocStringLen(path.data(), UINT(path.size()));
        const HRESULT hr = agent_->SetAudioPath(LONG(kind), text);
        SysFreeString(text);
        return hr;
    }
    int32_t GetActiveCall(uint32_t& call) override
    {
        LONG id = 0;
        const HRESULT hr = agent_->GetActiveCall(&id);
        call = uint32_t(id);
        return hr;
    }
    int32_t GetCallerNumber(uint32_t call, std::wstring& number) override
    {
        BSTR text = nullptr;
        const HRESULT hr = agent_->GetCallerNumber(LONG(call), &text);
        number = Take(text);
        return hr;
    }

private:
    IVoiceAgent* agent_;
    atl::ComObject<CGatewayEventSink>* sink_ = nullptr;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
};

class ComAgentCatalog final : public AgentCatalog {
public:
    std::vector<AgentEntry> Agents() override
    {
        std::vector<AgentEntry> agents;
        ICatInformation* info = nullptr;
        if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatInformation,
                                    reinterpret_cast<void**>(&info))))
            return agents;
        CATID category = CATID_VoiceAgents;
        IEnumCLSID* classes = nullptr;
        if (SUCCEEDED(info->EnumClassesOfCategories(1, &category, 0, nullptr, &classes))) {
            CLSID id;
            ULONG fetched = 0;
            while (classes->Next(1, &id, &fetched) == S_OK && fetched == 1) {
                AgentEntry entry;
                LPOLESTR progId = nullptr;
                if (SUCCEEDED(ProgIDFromCLSID(id, &progId)) && progId)
                    entry.name = progId;
                CoTaskMemFree(progId);
                entry.name = entry.name.substr(0, entry.name.find(L'.'));
                if (entry.name.empty())
                    entry.name = L"<unkown>";
                std::memcpy(entry.classId.data(), &id, sizeof id);
                agents.push_back(std::move(entry));
            }
            classes->Release();
        }
        info->Release();
        return agents;
    }

    std::shared_ptr<VoiceAgent> Attach(const AgentEntry& entry, std::function<void(AgentEvent)> events) override
    {
        CLSID id;
        std::memcpy(&id, entry.classId.data(), sizeof id);
        IVoiceAgent* created = nullptr;
        HRESULT hr = CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IVoiceAgent, reinterpret_cast<void**>(&created));
        RoleLog("%s hr(0x%08X)", "CreateAgentInstance", unsigned(hr));
        if (FAILED(hr) || !created)
            return nullptr;
        auto agent = std::make_shared<ComVoiceAgent>(created);
        // a partial start is undone: the agent is unadvised and released with `agent`
        if (FAILED(agent->Advise(std::move(events))) || agent->Start() != S_OK || agent->Refresh() != S_OK)
            return nullptr;
        return agent;
    }
};

} // namespace

AgentCatalog* SystemAgentCatalog()
{
    static ComAgentCatalog catalog;
    return &catalog;
}

} // namespace qxroles
