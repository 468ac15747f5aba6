#pragma once
// A stand-in for the stack's bus driver under one profile-service device node: a lower
// device that answers interface queries with the stack's nine interfaces (a size or version
// that differs from the stack's fails), counts their references, logs every slot call with
// its arguments, answers as the test scripts it, and raises the stack's events and requests
// towards the driver. A slot called while the caller holds a spin lock is a kernel-rule
// violation.

#include "kernel/km.h"
#include "stack_bus.h"

#include "byte_layout.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace busstandin {

using stackbus::BtStatus;

struct Call {
    std::string slot; // "Interface.Slot", e.g. "HcrpClient.Send"
    std::vector<int64_t> args;
    std::vector<uint8_t> data;
};

class BusStandIn;
// every interface's context names the bus and the interface, so references count per name
struct InterfaceContext {
    BusStandIn* bus;
    const char* name;
};

class BusStandIn {
public:
    BusStandIn();
    ~BusStandIn();
    BusStandIn(const BusStandIn&) = delete;
    BusStandIn& operator=(const BusStandIn&) = delete;

    km::DeviceObject* Pdo() { return pdo_; }

    // ---- what the stack knows
    uint32_t serviceId = 0;
    bytes::Record<stackbus::kProfileInfoBytes> profileInfo{};
    uint8_t remoteAddress[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    // interfaces the node does not answer (by name, e.g. "StackIfAC5A7D49")
    std::vector<std::string> missingInterfaces;

    // ---- scripting: the next answers of a slot, else its default (0, or 2 where the stack
    // answers later: HCRP sends and control requests, HID connect, record queries and
    // output reports, A2DP sends, configuration, start, suspend and close)
    void Answer(const std::string& slot, BtStatus status);
    void DefaultAnswer(const std::string& slot, BtStatus status);
    // drops the scripted answers not used yet
    void ClearAnswers();
    // called with the slot's name after each slot call is logged, outside the log's lock: a
    // test acts there while the driver is inside that call
    std::function<void(const std::string&)> onCall;

    // ---- the log
    std::vector<Call> Calls();
    std::vector<Call> CallsOf(const std::string& slot);
    void ClearCalls();
    int References(const std::string& interfaceName);
    int TotalReferences();

    // ---- the stack's requests and events towards the driver
    BtStatus ConnectRequest(const uint8_t* configuration552);
    BtStatus DisconnectRequest();
    BtStatus QueryState(uint8_t* state816);
    bool HasProfileCallbacks();
    void LinkEvent(uint8_t event, BtStatus status, void* data = nullptr);
    void ClientEvent(uint8_t code, BtStatus status, uint16_t result = 0, const void* data = nullptr, uint16_t length = 0);
    void ServerEvent(uint8_t code, const void* data = nullptr, uint16_t length = 0);
    void HidEvent(uint8_t code, BtStatus status, const void* data = nullptr, uint16_t length = 0, void* stackRecord = nullptr);
    void FireTimer();

    // ---- the A2DP endpoint (StackIfD1313C41). Each sent packet is framed as the stack
    // frames it (12-byte RTP header, the SBC payload header with the frame count, the frames)
    // and kept until ReturnSentPackets hands it back with stream event 19.
    uint16_t mediaMtu = 895;
    uint8_t streamState = stackbus::kStreamConfigurable;
    void* streamRecord = nullptr;
    stackbus::StreamEventProc streamCallback = nullptr;
    uint8_t endpointCapabilities[4] = {};
    const stackbus::AudioCallbacks* audioCallbacks = nullptr;
    // raises a stream event towards the driver
    void StreamEvent(uint8_t code, uint8_t error = 0, void* data = nullptr, uint16_t length = 0);
    // stream event 17 with a media packet: RTP header, SBC payload header, frames
    void MediaPacketEvent(const std::vector<uint8_t>& packet);
    BtStatus HoldAudio();
    BtStatus ReleaseAudio();
    // the media packets sent so far, framed, oldest first
    std::vector<std::vector<uint8_t>> SentMedia();
    // stream event 19 for every sent packet still kept
    void ReturnSentPackets();
    size_t KeptPackets();
    // frames a sent packet; a packet the stack answered as pending is kept
    void KeepSent(stackbus::MediaPacket* packet, bool keep);
    // A capture of the endpoint's traffic as a stack would log it (pcap, H4 with a direction
    // header): the L2CAP connections and the AVDTP signalling (discover, set configuration
    // with the negotiated bytes, open, start), then the media channel's packets both ways.
    bool WriteCapture(const std::string& path);
    // (the stand-in's own records; true: from the remote)
    void CaptureAcl(bool received, uint16_t cid, const std::vector<uint8_t>& payload);
    void CaptureSignalling(bool received, uint8_t header, uint8_t signal, const std::vector<uint8_t>& data);
    void CaptureChannel(uint16_t localCid, uint16_t remoteCid);
    void CaptureConnection(const uint8_t* address);

    // the last records the driver handed over
    stackbus::PacketRecord* LastPacket();
    std::vector<stackbus::PacketRecord*> Packets() { return packets_; }
    void* HidStackRecord() { return hidRecord_; }
    stackbus::ServerRecord* Server() { return server_; }
    // a connection object the stack hands out; its address is remoteAddress
    void* Connection() { return &connection_; }

    // ---- slot bodies (called through the tables)
    BtStatus Slot(const std::string& name, std::vector<int64_t> args, const void* data = nullptr, size_t length = 0);
    void Reference(const std::string& name);
    void Dereference(const std::string& name);

    stackbus::ProfileCallbacks callbacks{};
    void* driverContext = nullptr;
    stackbus::LinkRecord* link = nullptr;
    stackbus::ClientRecord* client = nullptr;
    stackbus::ServerRecord* server_ = nullptr;
    void* hidRecord_ = nullptr;
    stackbus::HidCallback hidCallback = nullptr;
    stackbus::TimerRecord* timer = nullptr;
    stackbus::TimerCallback timerCallback = nullptr;
    void* timerContext = nullptr;
    std::vector<stackbus::PacketRecord*> packets_;
    // the stack's lists that driver records join
    stackbus::ListEntry lists[2];

private:
    static NTSTATUS DispatchPnp(km::DeviceObject* device, km::Irp* irp);
    NTSTATUS AnswerQuery(km::Irp* irp);

    std::mutex lock_;
    std::vector<Call> calls_;
    std::map<std::string, std::deque<BtStatus>> answers_;
    std::map<std::string, BtStatus> defaults_;
    std::map<std::string, int> references_;
    km::DriverObject* driver_;
    km::DeviceObject* pdo_;
    int connection_ = 0;
    InterfaceContext contexts_[9];
    std::vector<std::vector<uint8_t>> sentMedia_;
    std::vector<std::pair<bool, std::vector<uint8_t>>> capture_;
    uint8_t captureId_ = 0;
    std::vector<stackbus::MediaPacket*> kept_;
    uint16_t sequence_ = 0;
    uint32_t timestamp_ = 0;
};

} // namespace busstandin
