// The topology miniports CA2dpSourceTopology (role 4: a render line with volume and mute that
// ends in a speaker) and CA2dpSinkTopology (role 5: a line input with one volume). Their
// controls live in the adapter's mixer cache.

#include "a2dp_portcls.h"

#include <cstring>
#include <new>

namespace a2dp {

namespace {

class CA2dpTopologyMiniport final : public IMiniportTopology, public IA2dpPropertyHandler, public CUnknownBase {
public:
    CA2dpTopologyMiniport(PUNKNOWN outerUnknown, bool sink) : CUnknownBase(outerUnknown), sinkRole(sink) {}

    A2DP_DELEGATING_UNKNOWN

    // ---- IMiniport
    NTSTATUS STDMETHODCALLTYPE GetDescription(PPCFILTER_DESCRIPTOR* out) override
    {
        *out = const_cast<PPCFILTER_DESCRIPTOR>(description);
        return STATUS_SUCCESS;
    }
    NTSTATUS STDMETHODCALLTYPE DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID,
                                                     PULONG) override
    {
        return STATUS_NOT_IMPLEMENTED;
    }

    // ---- IMiniportTopology
    NTSTATUS STDMETHODCALLTYPE Init(PUNKNOWN adapterUnknown, PRESOURCELIST, PPORTTOPOLOGY) override
    {
        const NTSTATUS status = adapterUnknown->QueryInterface(kIidA2dpAdapter, reinterpret_cast<PVOID*>(&adapter));
        if (!NT_SUCCESS(status)) {
            adapter = nullptr;
            return status;
        }
        adapter->ResetMixerCache();
        description = sinkRole ? &kSinkTopologyFilter : &kSourceTopologyFilter;
        return STATUS_SUCCESS;
    }

    // ---- IA2dpPropertyHandler
    NTSTATUS STDMETHODCALLTYPE HandleProperty(PPCPROPERTY_REQUEST request) override
    {
        A2dpLinkInterface* link = nullptr;
        NTSTATUS status = adapter->QueryInterface(kIidA2dpLinkInterface, reinterpret_cast<PVOID*>(&link));
        if (!NT_SUCCESS(status))
            return status;
        PropertyRequest r = ToPropertyRequest(request);
        status = HandleTopologyProperty(link->Mixer(), link->Link(), &r);
        request->ValueSize = r.valueSize;
        link->Release();
        return status;
    }

protected:
    void* Lookup(REFIID id) override
    {
        if (SameId(id, kIidUnknown))
            return NonDelegating();
        if (SameId(id, kIidMiniport) || SameId(id, kIidMiniportTopology))
            return static_cast<IMiniportTopology*>(this);
        if (SameId(id, kIidA2dpPropertyHandler))
            return static_cast<IA2dpPropertyHandler*>(this);
        return nullptr;
    }
    void Destroy() override
    {
        if (adapter)
            adapter->Release();
        this->~CA2dpTopologyMiniport();
        km::FreePool(this);
    }

private:
    bool sinkRole;
    IA2dpAdapter* adapter = nullptr;
    const PCFILTER_DESCRIPTOR* description = nullptr;
};

NTSTATUS CreateTopology(PUNKNOWN* unknown, PUNKNOWN outer, bool sink)
{
    *unknown = nullptr;
    void* memory = km::AllocatePool(sizeof(CA2dpTopologyMiniport), kAdapterTag);
    if (!memory)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(memory, 0, sizeof(CA2dpTopologyMiniport));
    auto* miniport = new (memory) CA2dpTopologyMiniport(outer, sink);
    miniport->NonDelegatingAddRef();
    *unknown = miniport->NonDelegating();
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS CreateSourceTopology(PUNKNOWN* unknown, PUNKNOWN outer, POOL_TYPE)
{
    return CreateTopology(unknown, outer, false);
}
NTSTATUS CreateSinkTopology(PUNKNOWN* unknown, PUNKNOWN outer, POOL_TYPE) { return CreateTopology(unknown, outer, true); }

} // namespace a2dp
