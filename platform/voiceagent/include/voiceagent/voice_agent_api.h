#pragma once
// The voice agents' COM interfaces as the hands-free gateway calls them: the agent interface
// (slots 3 to 16) and the event interface its connection point calls (slots 3 to 13), with the
// category the agents register in. Every method returns an HRESULT.

#include <windows.h>
#include <unknwn.h>

#include <cstddef>

// {5E3A7F55-F7C0-4953-8BF8-1C2A9C9C296B}
inline constexpr GUID CATID_VoiceAgents = {0x5E3A7F55, 0xF7C0, 0x4953, {0x8B, 0xF8, 0x1C, 0x2A, 0x9C, 0x9C, 0x29, 0x6B}};
// {28443419-A043-4204-9959-C69952372146}
inline constexpr GUID IID_IVoiceAgent = {0x28443419, 0xA043, 0x4204, {0x99, 0x59, 0xC6, 0x99, 0x52, 0x37, 0x21, 0x46}};
// {01C83F3B-3BC3-4ECC-870F-4440DD51EF68}
inline constexpr GUID IID_IHfGatewayEvents = {0x01C83F3B, 0x3BC3, 0x4ECC, {0x87, 0x0F, 0x44, 0x40, 0xDD, 0x51, 0xEF, 0x68}};

struct IVoiceAgent : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Start() = 0;                                   // 3
    virtual HRESULT STDMETHODCALLTYPE Resume() = 0;                                  // 4
    virtual HRESULT STDMETHODCALLTYPE Refresh() = 0;                                 // 5
    virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;                               // 6
    virtual HRESULT STDMETHODCALLTYPE GetAudioPath(LONG kind, BSTR* path) = 0;       // 7
    virtual HRESULT STDMETHODCALLTYPE SetAudioPath(LONG kind, BSTR path) = 0;        // 8
    virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;                               // 9
    virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;                              // 10
    virtual HRESULT STDMETHODCALLTYPE DialNumber(LONG reserved, BSTR number) = 0;    // 11
    virtual HRESULT STDMETHODCALLTYPE AnswerCall() = 0;                              // 12
    virtual HRESULT STDMETHODCALLTYPE Hangup() = 0;                                  // 13
    virtual HRESULT STDMETHODCALLTYPE Redial() = 0;                                  // 14
    virtual HRESULT STDMETHODCALLTYPE GetActiveCall(LONG* call) = 0;                 // 15
    virtual HRESULT STDMETHODCALLTYPE GetCallerNumber(LONG call, BSTR* number) = 0;  // 16
};

// The agent's events; the slot of each is its position from 3.
struct IHfGatewayEvents : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AgentIdle() = 0;           // 3
    virtual HRESULT STDMETHODCALLTYPE AgentConnected() = 0;      // 4
    virtual HRESULT STDMETHODCALLTYPE AgentIncomingCall() = 0;   // 5
    virtual HRESULT STDMETHODCALLTYPE AgentCallEnded() = 0;      // 6
    virtual HRESULT STDMETHODCALLTYPE AgentCallConnected() = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE AgentPong() = 0;           // 8
    virtual HRESULT STDMETHODCALLTYPE AgentDisconnected() = 0;   // 9
    virtual HRESULT STDMETHODCALLTYPE AgentAvailable() = 0;      // 10
    virtual HRESULT STDMETHODCALLTYPE AgentMissedCall() = 0;     // 11
    virtual HRESULT STDMETHODCALLTYPE AgentOutgoingCall() = 0;   // 12
    virtual HRESULT STDMETHODCALLTYPE AgentRing() = 0;           // 13
};

enum : unsigned { kFirstAgentEventSlot = 3, kLastAgentEventSlot = 13 };
