#pragma once
// Services that simulated devices host on their RFCOMM server channels, by kind. A scenario
// line "service = 0x1106 obex-folder phone-files" names the service class, the kind and the
// kind's argument; the kind checks the argument when the scenario is read and makes the
// service when the simulator starts serving.
//
// A kind is one file in platform/stack/remote_services/kinds: FILE.cpp defines
// `const RemoteServiceKind& stacksim::kinds::FILE()`; the build lists every file of that
// folder, and FindRemoteServiceKind knows them all.

#include "stack_sim/audio_peer.h"
#include "stack_sim/rfcomm_layer.h"
#include "stack_sim/scenario.h"

#include <memory>
#include <string_view>

namespace stacksim {

class Simulator;
struct ProfileFamilies;

// Where a service is made: its scenario (for paths relative to its folder), its device and
// its declaration.
struct ServiceSite {
    const Scenario& scenario;
    const RemoteDevice& device;
    const HostedService& service;
};

struct RemoteServiceKind {
    const char* name;
    // The argument as the scenario gives it: null when it is good, else why it is not.
    const char* (*check)(std::string_view argument);
    // A service for the channel; null when it cannot be made (the channel is then left free).
    std::shared_ptr<RemoteRfcommService> (*make)(const ServiceSite& site);
    // The second attachment, for kinds that take no RFCOMM channel: the device's peer of the
    // PC's audio-gateway or hands-free channels.
    std::shared_ptr<AudioPeer> (*makePeer)(const ServiceSite& site) = nullptr;
};

// The scripted peer of an audio kind: FOLDER/script read (missing: a peer that only answers;
// faulty: none of its steps, the fault the transcript's first line), FOLDER/transcript written.
std::shared_ptr<AudioPeer> MakeScriptedPeer(const ServiceSite& site, PeerSide side);

const RemoteServiceKind* FindRemoteServiceKind(std::string_view name);

// Attaches each hosted service of the scenario's devices to the RFCOMM channel that the
// device's SDP record for its class names.
void ServeHostedServices(Simulator& simulator, const ProfileFamilies& families, const Scenario& scenario);

} // namespace stacksim
