// The identifiers the driver answers and asks for, and the filter descriptors of its four
// miniports: the Wave filters (one streaming pin and one bridge pin round a converter node)
// and the Topology filters (the analog side with volume and mute nodes).

#include "a2dp_portcls.h"

namespace a2dp {

const GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kIidA2dpAdapter = {0x7EDA2950, 0xBF9F, 0x11D0, {0x87, 0x1F, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
const GUID kIidA2dpLinkInterface = {0x13E41FC3, 0x6E76, 0x42B7, {0xA0, 0x0A, 0xA0, 0xA7, 0xFB, 0x45, 0x3E, 0xBA}};
const GUID kIidAdapterPowerManagement = {0x793417D0, 0x35FE, 0x11D1, {0xAD, 0x08, 0x00, 0xA0, 0xC9, 0x0A, 0xB1, 0xB0}};
const GUID kIidA2dpPropertyHandler = {0xD5125B91, 0x1539, 0x4C2F, {0xAE, 0x67, 0xF0, 0x69, 0xC7, 0x40, 0xD0, 0x8D}};
const GUID kIidA2dpPortHolder = {0x3FD9EDD5, 0xBB1E, 0x43DF, {0x9F, 0xA3, 0xCE, 0x00, 0x21, 0xE9, 0xC5, 0xD6}};
const GUID kIidA2dpStreamSink = {0x94057CEC, 0x1990, 0x4A30, {0x8D, 0xF3, 0xAC, 0x0E, 0x6E, 0xF1, 0x9D, 0xB8}};
#define A2DP_PORTCLS_ID(first) {first, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}}
const GUID kIidMiniport = A2DP_PORTCLS_ID(0xB4C90A24);
const GUID kIidMiniportWaveCyclic = A2DP_PORTCLS_ID(0xB4C90A27);
const GUID kIidMiniportWaveCyclicStream = A2DP_PORTCLS_ID(0xB4C90A28);
const GUID kIidMiniportTopology = A2DP_PORTCLS_ID(0xB4C90A31);
const GUID kClsidPortWaveCyclic = A2DP_PORTCLS_ID(0xB4C90A2A);
const GUID kIidPortWaveCyclic = A2DP_PORTCLS_ID(0xB4C90A26);
const GUID kClsidPortTopology = A2DP_PORTCLS_ID(0xB4C90A32);
const GUID kIidPortTopology = A2DP_PORTCLS_ID(0xB4C90A30);
#undef A2DP_PORTCLS_ID
const GUID kIidDmaChannel = {0x22C6AC61, 0x851B, 0x11D0, {0x9A, 0x7F, 0x00, 0xAA, 0x00, 0x38, 0xAC, 0xFE}};
const GUID kIidUnregisterSubdevice = {0x16738177, 0xE199, 0x41F9, {0x9A, 0x87, 0xAB, 0xB2, 0xA5, 0x43, 0x2F, 0x21}};
const GUID kIidUnregisterPhysicalConnection = {
    0x6C38E231, 0x2A0D, 0x428D, {0x81, 0xF8, 0x07, 0xCC, 0x42, 0x8B, 0xB9, 0xA4}};

namespace {

#define A2DP_KS_ID(first, second, third) {first, second, third, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}}
const GUID kNodeDac = A2DP_KS_ID(0x507AE360, 0xC554, 0x11D0);
const GUID kNodeAdc = A2DP_KS_ID(0x4D837FE0, 0xC555, 0x11D0);
const GUID kNodeVolume = A2DP_KS_ID(0x3A5ACC00, 0xC557, 0x11D0);
const GUID kNodeMute = A2DP_KS_ID(0x02B223C0, 0xC557, 0x11D0);
const GUID kNodeSum = A2DP_KS_ID(0xDA441A60, 0xC556, 0x11D0);
#undef A2DP_KS_ID
const GUID kCategoryAudio = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const GUID kNodeSpeaker = {0xDFF21CE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const GUID kNodeLineConnector = {0xDFF21FE3, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const GUID kFormatTypeAudio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubtypeAnalog = {0x6DBA3190, 0x67BD, 0x11CF, {0xA0, 0xF7, 0x00, 0x20, 0xAF, 0xD1, 0x56, 0xE4}};
const GUID kSpecifierWaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
const GUID kSpecifierNone = {0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const GUID kPropsetAudio = {0x45FFAAA0, 0x6E1B, 0x11D0, {0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID kPropsetGeneral = {0x1464EDA5, 0x6A8F, 0x11D1, {0x9A, 0xA7, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const GUID kPropsetPin = {0x8C134960, 0x51AD, 0x11CF, {0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00}};
// the names of pins and nodes
#define A2DP_NAME_ID(first) {first, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}}
const GUID kNameCapture = A2DP_NAME_ID(0x185FEDFA);
const GUID kNameSpeaker = A2DP_NAME_ID(0x185FEDF7);
const GUID kNameLineIn = A2DP_NAME_ID(0x185FEDF9);
const GUID kNameWaveVolume = A2DP_NAME_ID(0x185FEDE5);
const GUID kNameWaveMute = A2DP_NAME_ID(0x185FEDE6);
const GUID kNameMasterVolume = A2DP_NAME_ID(0x185FEDE3);
const GUID kNameMasterMute = A2DP_NAME_ID(0x185FEDE4);
const GUID kNameRecordVolume = A2DP_NAME_ID(0x185FEDEB);
const GUID kNameRecordSum = A2DP_NAME_ID(0x185FEDEF);
#undef A2DP_NAME_ID

constexpr ULONG kGetSetSupport = kVerbGet | kVerbSet | kVerbBasicSupport;
constexpr ULONG kGetSupport = kVerbGet | kVerbBasicSupport;
constexpr ULONG kSetSupport = kVerbSet | kVerbBasicSupport;

const PCPROPERTY_ITEM kVolumeProperties[] = {
    {&kPropsetAudio, kPropVolumeLevel, kGetSetSupport, DispatchMiniportProperty},
    {&kPropsetAudio, kPropCpuResources, kGetSupport, DispatchMiniportProperty},
};
const PCPROPERTY_ITEM kMuteProperties[] = {
    {&kPropsetAudio, kPropMute, kGetSetSupport, DispatchMiniportProperty},
    {&kPropsetAudio, kPropCpuResources, kGetSupport, DispatchMiniportProperty},
};
const PCPROPERTY_ITEM kWaveFilterProperties[] = {
    {&kPropsetGeneral, kPropComponentId, kGetSupport, DispatchMiniportProperty},
    {&kPropsetPin, kPropProposedFormat, kSetSupport, DispatchMiniportProperty},
};

#define A2DP_AUTOMATION(properties)                                                                                    \
    {sizeof(PCPROPERTY_ITEM), sizeof(properties) / sizeof(properties[0]), properties, 0, 0, nullptr, 0, 0, nullptr, 0}
const PCAUTOMATION_TABLE kVolumeAutomation = A2DP_AUTOMATION(kVolumeProperties);
const PCAUTOMATION_TABLE kMuteAutomation = A2DP_AUTOMATION(kMuteProperties);
const PCAUTOMATION_TABLE kWaveFilterAutomation = A2DP_AUTOMATION(kWaveFilterProperties);
#undef A2DP_AUTOMATION

// ---- data ranges
constexpr KSDATARANGE_AUDIO PcmRange(ULONG minRate, ULONG maxRate)
{
    return {{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, kFormatTypeAudio, kSubtypePcm, kSpecifierWaveFormatEx}},
            2, 8, 16, minRate, maxRate};
}
const KSDATARANGE_AUDIO kSourcePcmRange = PcmRange(48000, 48000);
const KSDATARANGE_AUDIO kSinkPcmRange = PcmRange(16000, 48000);
const KSDATARANGE kAnalogRange = {{sizeof(KSDATARANGE), 0, 0, 0, kFormatTypeAudio, kSubtypeAnalog, kSpecifierNone}};

const PKSDATARANGE kSourcePcmRanges[] = {PKSDATARANGE(&kSourcePcmRange)};
const PKSDATARANGE kSinkPcmRanges[] = {PKSDATARANGE(&kSinkPcmRange)};
const PKSDATARANGE kAnalogRanges[] = {PKSDATARANGE(&kAnalogRange)};

constexpr KSPIN_DESCRIPTOR KsPin(const PKSDATARANGE* ranges, KSPIN_DATAFLOW flow, KSPIN_COMMUNICATION communication,
                                 const GUID* category, const GUID* name)
{
    return {0, nullptr, 0, nullptr, 1, const_cast<PKSDATARANGE*>(ranges), flow, communication, category, name, {}};
}

// ---- the Wave filters
const PCPIN_DESCRIPTOR kSourceWavePins[] = {
    {1, 1, 0, nullptr, KsPin(kSourcePcmRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, &kCategoryAudio, nullptr)},
    {0, 0, 0, nullptr, KsPin(kAnalogRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &kCategoryAudio, nullptr)},
};
const PCPIN_DESCRIPTOR kSinkWavePins[] = {
    {1, 1, 0, nullptr,
     KsPin(kSinkPcmRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, &kCategoryAudio, &kNameCapture)},
    {0, 0, 0, nullptr, KsPin(kAnalogRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, &kCategoryAudio, nullptr)},
};
const PCNODE_DESCRIPTOR kSourceWaveNodes[] = {{0, nullptr, &kNodeDac, nullptr}};
const PCNODE_DESCRIPTOR kSinkWaveNodes[] = {{0, nullptr, &kNodeAdc, nullptr}};
constexpr ULONG kFilter = PCFILTER_NODE;
const PCCONNECTION_DESCRIPTOR kSourceWaveConnections[] = {{kFilter, 0, 0, 1}, {0, 0, kFilter, 1}};
const PCCONNECTION_DESCRIPTOR kSinkWaveConnections[] = {{kFilter, 1, 0, 1}, {0, 0, kFilter, 0}};

// ---- the Topology filters
const PCPIN_DESCRIPTOR kSourceTopologyPins[] = {
    {0, 0, 0, nullptr, KsPin(kAnalogRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, &kCategoryAudio, nullptr)},
    {0, 0, 0, nullptr,
     KsPin(kAnalogRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &kNodeSpeaker, &kNameSpeaker)},
};
const PCNODE_DESCRIPTOR kSourceTopologyNodes[] = {
    {0, &kVolumeAutomation, &kNodeVolume, &kNameWaveVolume}, {0, &kMuteAutomation, &kNodeMute, &kNameWaveMute},
    {0, nullptr, &kNodeSum, nullptr},
    {0, &kVolumeAutomation, &kNodeVolume, &kNameMasterVolume}, {0, &kMuteAutomation, &kNodeMute, &kNameMasterMute},
};
const PCCONNECTION_DESCRIPTOR kSourceTopologyConnections[] = {
    {kFilter, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}, {3, 0, 4, 1}, {4, 0, kFilter, 1},
};
const PCPIN_DESCRIPTOR kSinkTopologyPins[] = {
    {0, 0, 0, nullptr,
     KsPin(kAnalogRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, &kNodeLineConnector, &kNameLineIn)},
    {0, 0, 0, nullptr, KsPin(kAnalogRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &kCategoryAudio, nullptr)},
};
const PCNODE_DESCRIPTOR kSinkTopologyNodes[] = {
    {0, &kVolumeAutomation, &kNodeVolume, &kNameRecordVolume},
    {0, nullptr, &kNodeSum, &kNameRecordSum},
};
const PCCONNECTION_DESCRIPTOR kSinkTopologyConnections[] = {{kFilter, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, kFilter, 1}};

#define A2DP_COUNT(array) ULONG(sizeof(array) / sizeof(array[0]))
#define A2DP_FILTER(automation, pins, nodes, connections)                                                             \
    {0,                                                                                                                \
     automation,                                                                                                       \
     sizeof(PCPIN_DESCRIPTOR),                                                                                         \
     A2DP_COUNT(pins),                                                                                                 \
     pins,                                                                                                             \
     sizeof(PCNODE_DESCRIPTOR),                                                                                        \
     A2DP_COUNT(nodes),                                                                                                \
     nodes,                                                                                                            \
     A2DP_COUNT(connections),                                                                                          \
     connections,                                                                                                      \
     0,                                                                                                                \
     nullptr}

} // namespace

const PCFILTER_DESCRIPTOR kSourceWaveFilter =
    A2DP_FILTER(&kWaveFilterAutomation, kSourceWavePins, kSourceWaveNodes, kSourceWaveConnections);
const PCFILTER_DESCRIPTOR kSinkWaveFilter =
    A2DP_FILTER(&kWaveFilterAutomation, kSinkWavePins, kSinkWaveNodes, kSinkWaveConnections);
const PCFILTER_DESCRIPTOR kSourceTopologyFilter =
    A2DP_FILTER(nullptr, kSourceTopologyPins, kSourceTopologyNodes, kSourceTopologyConnections);
const PCFILTER_DESCRIPTOR kSinkTopologyFilter =
    A2DP_FILTER(nullptr, kSinkTopologyPins, kSinkTopologyNodes, kSinkTopologyConnections);
#undef A2DP_FILTER
#undef A2DP_COUNT

} // namespace a2dp
