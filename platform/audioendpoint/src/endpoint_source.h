#pragma once
// A DirectShow live capture source with one PCM output pin that reads a waveIn device: the
// stand-in for an audio endpoint's capture filter. Its registered instance names the device
// in the property bag value "WaveInName" (read through IPersistPropertyBag when the system
// device enumerator binds the instance).

#include <windows.h>

namespace endpoint {

// {5B0C7A31-3D8E-4F5A-9C21-6E4D2B8F1A70}
extern const CLSID CLSID_EndpointSource;

HRESULT CreateEndpointSource(IUnknown* outer, REFIID iid, void** object);

} // namespace endpoint
