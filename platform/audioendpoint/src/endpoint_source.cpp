#include "endpoint_source.h"

#include <dshow.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace endpoint {

const CLSID CLSID_EndpointSource = {0x5B0C7A31, 0x3D8E, 0x4F5A, {0x9C, 0x21, 0x6E, 0x4D, 0x2B, 0x8F, 0x1A, 0x70}};

namespace {

constexpr WORD kChannels = 2;
constexpr DWORD kRate = 44100;
constexpr WORD kBits = 16;
constexpr DWORD kBufferBytes = kRate / 10 * kChannels * kBits / 8;  // 100 ms
constexpr int kWaveBuffers = 4;

WAVEFORMATEX PcmFormat()
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = kChannels;
    f.nSamplesPerSec = kRate;
    f.wBitsPerSample = kBits;
    f.nBlockAlign = kChannels * kBits / 8;
    f.nAvgBytesPerSec = kRate * f.nBlockAlign;
    return f;
}

// The one media type, allocated as its receiver frees it (CoTaskMemFree of block and record).
AM_MEDIA_TYPE* NewMediaType()
{
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    auto* format = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (!mt || !format) {
        CoTaskMemFree(mt);
        CoTaskMemFree(format);
        return nullptr;
    }
    *format = PcmFormat();
    *mt = AM_MEDIA_TYPE{};
    mt->majortype = MEDIATYPE_Audio;
    mt->subtype = MEDIASUBTYPE_PCM;
    mt->bFixedSizeSamples = TRUE;
    mt->lSampleSize = format->nBlockAlign;
    mt->formattype = FORMAT_WaveFormatEx;
    mt->cbFormat = sizeof(WAVEFORMATEX);
    mt->pbFormat = reinterpret_cast<BYTE*>(format);
    return mt;
}

void FreeMediaType(AM_MEDIA_TYPE* mt)
{
    if (!mt)
        return;
    CoTaskMemFree(mt->pbFormat);
    if (mt->pUnk)
        mt->pUnk->Release();
    CoTaskMemFree(mt);
}

bool IsOurType(const AM_MEDIA_TYPE* mt)
{
    if (!mt || mt->majortype != MEDIATYPE_Audio)
        return false;
    if (mt->subtype != GUID_NULL && mt->subtype != MEDIASUBTYPE_PCM)
        return false;
    if (mt->formattype == FORMAT_WaveFormatEx && mt->pbFormat && mt->cbFormat >= sizeof(WAVEFORMATEX)) {
        const auto* f = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
        return f->nChannels == kChannels && f->nSamplesPerSec == kRate && f->wBitsPerSample == kBits;
    }
    return mt->formattype == GUID_NULL;
}

class Source;

// An enumerator of one item: the media type of the pin, or the filter's one pin.
template <class Enum, class Item>
class OneItemEnum : public Enum {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == iid_) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --refs_;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP Next(ULONG count, Item** items, ULONG* fetched) override
    {
        ULONG n = 0;
        if (count && items && at_ == 0) {
            items[0] = NewItem();
            if (items[0]) {
                n = 1;
                at_ = 1;
            }
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        at_ += count;
        return at_ <= 1 ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        at_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Enum** out) override
    {
        if (!out)
            return E_POINTER;
        *out = CloneAt(at_);
        return S_OK;
    }

protected:
    OneItemEnum(const IID& iid, ULONG at) : iid_(iid), at_(at) {}
    virtual ~OneItemEnum() = default;
    // The item handed out, with a reference of its own (null when it cannot be made).
    virtual Item* NewItem() = 0;
    virtual Enum* CloneAt(ULONG at) = 0;

private:
    const IID& iid_;
    std::atomic<ULONG> refs_{1};
    ULONG at_;
};

class MediaTypes : public OneItemEnum<IEnumMediaTypes, AM_MEDIA_TYPE> {
public:
    explicit MediaTypes(ULONG at = 0) : OneItemEnum(IID_IEnumMediaTypes, at) {}

private:
    AM_MEDIA_TYPE* NewItem() override { return NewMediaType(); }
    IEnumMediaTypes* CloneAt(ULONG at) override { return new MediaTypes(at); }
};

// The output pin; its references are the filter's.
class OutputPin : public IPin {
public:
    explicit OutputPin(Source& source) : source_(source) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override
    {
        if (!pin)
            return E_POINTER;
        *pin = peer_;
        if (!peer_)
            return VFW_E_NOT_CONNECTED;
        peer_->AddRef();
        return S_OK;
    }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override
    {
        if (!mt)
            return E_POINTER;
        if (!peer_)
            return VFW_E_NOT_CONNECTED;
        AM_MEDIA_TYPE* ours = NewMediaType();
        if (!ours)
            return E_OUTOFMEMORY;
        *mt = *ours;
        CoTaskMemFree(ours);
        return S_OK;
    }
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override
    {
        if (!direction)
            return E_POINTER;
        *direction = PINDIR_OUTPUT;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR* id) override
    {
        if (!id)
            return E_POINTER;
        *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof L"Capture"));
        if (!*id)
            return E_OUTOFMEMORY;
        std::memcpy(*id, L"Capture", sizeof L"Capture");
        return S_OK;
    }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mt) override { return IsOurType(mt) ? S_OK : S_FALSE; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override
    {
        if (!types)
            return E_POINTER;
        *types = new MediaTypes();
        return S_OK;
    }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    IMemInputPin* input_ = nullptr;
    IMemAllocator* allocator_ = nullptr;
    IPin* peer_ = nullptr;

private:
    Source& source_;
};

class Pins : public OneItemEnum<IEnumPins, IPin> {
public:
    Pins(IPin* pin, ULONG at) : OneItemEnum(IID_IEnumPins, at), pin_(pin) { pin_->AddRef(); }

private:
    ~Pins() override { pin_->Release(); }
    IPin* NewItem() override
    {
        pin_->AddRef();
        return pin_;
    }
    IEnumPins* CloneAt(ULONG at) override { return new Pins(pin_, at); }
    IPin* pin_;
};

class Source : public IBaseFilter, public IPersistPropertyBag, public IAMFilterMiscFlags {
public:
    Source() : pin_(*this) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IMediaFilter || iid == IID_IBaseFilter)
            *out = static_cast<IBaseFilter*>(this);
        else if (iid == IID_IPersistPropertyBag)
            *out = static_cast<IPersistPropertyBag*>(this);
        else if (iid == IID_IAMFilterMiscFlags)
            *out = static_cast<IAMFilterMiscFlags*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --refs_;
        if (!left)
            delete this;
        return left;
    }

    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_EndpointSource;
        return S_OK;
    }

    // IMediaFilter
    STDMETHODIMP Stop() override
    {
        // the allocator first: a reader waiting for a buffer then fails and ends
        if (pin_.allocator_)
            pin_.allocator_->Decommit();
        StopCapture();
        state_ = State_Stopped;
        return S_OK;
    }
    STDMETHODIMP Pause() override
    {
        if (state_ == State_Stopped && pin_.allocator_)
            pin_.allocator_->Commit();
        // a live source delivers nothing while paused. The reader is not waited for: a graph
        // stopping from running pauses the renderer first, which then holds the reader's
        // sample until the renderer stops
        delivering_ = false;
        state_ = State_Paused;
        return VFW_S_CANT_CUE;
    }
    STDMETHODIMP Run(REFERENCE_TIME start) override
    {
        if (state_ == State_Stopped)
            Pause();
        start_ = start;
        state_ = State_Running;
        delivering_ = true;
        return StartCapture() ? S_OK : E_FAIL;
    }
    STDMETHODIMP GetState(DWORD, FILTER_STATE* state) override
    {
        if (!state)
            return E_POINTER;
        *state = state_;
        return state_ == State_Paused ? VFW_S_CANT_CUE : S_OK;
    }
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override
    {
        if (clock_)
            clock_->Release();
        clock_ = clock;
        if (clock_)
            clock_->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override
    {
        if (!clock)
            return E_POINTER;
        *clock = clock_;
        if (clock_)
            clock_->AddRef();
        return S_OK;
    }

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** pins) override
    {
        if (!pins)
            return E_POINTER;
        *pins = new Pins(&pin_, 0);
        return S_OK;
    }
    STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override
    {
        if (!pin)
            return E_POINTER;
        *pin = nullptr;
        if (!id || lstrcmpW(id, L"Capture") != 0)
            return VFW_E_NOT_FOUND;
        *pin = &pin_;
        pin_.AddRef();
        return S_OK;
    }
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override
    {
        if (!info)
            return E_POINTER;
        lstrcpynW(info->achName, name_.c_str(), MAX_FILTER_NAME);
        info->pGraph = graph_;
        if (graph_)
            graph_->AddRef();
        return S_OK;
    }
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override
    {
        graph_ = graph;  // not counted: the graph holds the filter
        name_ = name ? name : L"";
        return S_OK;
    }
    STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    // IPersistPropertyBag: the instance's waveIn device
    STDMETHODIMP InitNew() override { return S_OK; }
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override
    {
        if (!bag)
            return E_POINTER;
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(bag->Read(L"WaveInName", &value, log)) && value.vt == VT_BSTR && value.bstrVal)
            waveIn_ = value.bstrVal;
        VariantClear(&value);
        return S_OK;
    }
    STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

    IUnknown* Unknown() { return static_cast<IBaseFilter*>(this); }

private:
    friend class OutputPin;
    virtual ~Source()
    {
        StopCapture();
        pin_.Disconnect();
        if (clock_)
            clock_->Release();
    }

    bool StartCapture();
    void StopCapture();
    void Deliver(const WAVEHDR& filled);

    std::atomic<ULONG> refs_{1};
    OutputPin pin_;
    IFilterGraph* graph_ = nullptr;
    IReferenceClock* clock_ = nullptr;
    std::wstring name_;
    std::wstring waveIn_;
    FILTER_STATE state_ = State_Stopped;
    REFERENCE_TIME start_ = 0;
    HWAVEIN device_ = nullptr;
    HANDLE filled_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> delivering_{false};
    std::thread reader_;
    WAVEHDR headers_[kWaveBuffers] = {};
    char buffers_[kWaveBuffers][kBufferBytes] = {};
};

STDMETHODIMP OutputPin::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPin) {
        *out = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
STDMETHODIMP_(ULONG) OutputPin::AddRef() { return source_.AddRef(); }
STDMETHODIMP_(ULONG) OutputPin::Release() { return source_.Release(); }

STDMETHODIMP OutputPin::QueryPinInfo(PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    info->pFilter = &source_;
    source_.AddRef();
    info->dir = PINDIR_OUTPUT;
    std::memcpy(info->achName, L"Capture", sizeof L"Capture");
    return S_OK;
}

STDMETHODIMP OutputPin::Connect(IPin* receiver, const AM_MEDIA_TYPE* mt)
{
    if (!receiver)
        return E_POINTER;
    if (peer_)
        return VFW_E_ALREADY_CONNECTED;
    if (mt && mt->majortype != GUID_NULL && !IsOurType(mt))
        return VFW_E_TYPE_NOT_ACCEPTED;
    AM_MEDIA_TYPE* ours = NewMediaType();
    if (!ours)
        return E_OUTOFMEMORY;
    HRESULT hr = receiver->ReceiveConnection(this, ours);
    FreeMediaType(ours);
    if (FAILED(hr))
        return VFW_E_NO_ACCEPTABLE_TYPES;
    hr = receiver->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input_));
    if (SUCCEEDED(hr) && FAILED(input_->GetAllocator(&allocator_)))
        hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                              reinterpret_cast<void**>(&allocator_));
    if (SUCCEEDED(hr)) {
        ALLOCATOR_PROPERTIES wanted{kWaveBuffers, LONG(kBufferBytes), 1, 0}, actual{};
        hr = allocator_->SetProperties(&wanted, &actual);
        if (SUCCEEDED(hr))
            hr = input_->NotifyAllocator(allocator_, FALSE);
    }
    if (FAILED(hr)) {
        receiver->Disconnect();
        if (allocator_)
            allocator_->Release();
        if (input_)
            input_->Release();
        allocator_ = nullptr;
        input_ = nullptr;
        return hr;
    }
    peer_ = receiver;
    peer_->AddRef();
    return S_OK;
}

STDMETHODIMP OutputPin::Disconnect()
{
    if (!peer_)
        return S_FALSE;
    if (allocator_)
        allocator_->Release();
    if (input_)
        input_->Release();
    peer_->Release();
    allocator_ = nullptr;
    input_ = nullptr;
    peer_ = nullptr;
    return S_OK;
}

bool Source::StartCapture()
{
    if (device_)
        return true;
    UINT id = WAVE_MAPPER;
    const UINT count = waveInGetNumDevs();
    for (UINT n = 0; n < count; ++n) {
        WAVEINCAPSW caps{};
        if (waveInGetDevCapsW(n, &caps, sizeof caps) == MMSYSERR_NOERROR && waveIn_ == caps.szPname)
            id = n;
    }
    const WAVEFORMATEX format = PcmFormat();
    filled_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!filled_ || waveInOpen(&device_, id, &format, DWORD_PTR(filled_), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        device_ = nullptr;
        return false;
    }
    for (int i = 0; i < kWaveBuffers; ++i) {
        headers_[i] = WAVEHDR{};
        headers_[i].lpData = buffers_[i];
        headers_[i].dwBufferLength = kBufferBytes;
        waveInPrepareHeader(device_, &headers_[i], sizeof headers_[i]);
        waveInAddBuffer(device_, &headers_[i], sizeof headers_[i]);
    }
    stopping_ = false;
    waveInStart(device_);
    reader_ = std::thread([this] {
        while (!stopping_) {
            if (WaitForSingleObject(filled_, 200) != WAIT_OBJECT_0)
                continue;
            for (WAVEHDR& h : headers_) {
                if (stopping_ || !(h.dwFlags & WHDR_DONE))
                    continue;
                if (delivering_)
                    Deliver(h);
                h.dwFlags &= ~WHDR_DONE;
                h.dwBytesRecorded = 0;
                waveInAddBuffer(device_, &h, sizeof h);
            }
        }
    });
    return true;
}

void Source::Deliver(const WAVEHDR& filled)
{
    if (!pin_.allocator_ || !pin_.input_ || filled.dwBytesRecorded == 0)
        return;
    IMediaSample* sample = nullptr;
    if (FAILED(pin_.allocator_->GetBuffer(&sample, nullptr, nullptr, 0)))
        return;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG size = std::min<LONG>(sample->GetSize(), LONG(filled.dwBytesRecorded));
    std::memcpy(data, filled.lpData, size_t(size));
    sample->SetActualDataLength(size);
    // no time stamps, as a live source may send: the renderer plays each buffer as it comes.
    // Stamped from the stream's start, every buffer reaches it already late (a buffer is
    // whole only after its own length of capture), and a renderer that drops late data
    // drops them all
    sample->SetTime(nullptr, nullptr);
    pin_.input_->Receive(sample);
    sample->Release();
}

void Source::StopCapture()
{
    stopping_ = true;
    if (reader_.joinable())
        reader_.join();
    if (device_) {
        waveInReset(device_);
        for (WAVEHDR& h : headers_)
            waveInUnprepareHeader(device_, &h, sizeof h);
        waveInClose(device_);
        device_ = nullptr;
    }
    if (filled_) {
        CloseHandle(filled_);
        filled_ = nullptr;
    }
}

} // namespace

HRESULT CreateEndpointSource(IUnknown* outer, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* source = new (std::nothrow) Source();
    if (!source)
        return E_OUTOFMEMORY;
    const HRESULT hr = source->QueryInterface(iid, object);
    source->Release();
    return hr;
}

} // namespace endpoint
