#include "atl/connection_point.h"

#include <algorithm>
#include <new>

namespace atl {

namespace {

// A snapshot enumerator over interface pointers or connection records.
template <class Enum, class Item, const IID* piid>
class Snapshot final : public Enum {
public:
    explicit Snapshot(std::vector<Item> items) : items_(std::move(items)) {}
    ~Snapshot()
    {
        for (auto& item : items_)
            Drop(item);
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, *piid)) {
            *object = static_cast<Enum*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return ULONG(left);
    }
    STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override
    {
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        for (; n < count && at_ < items_.size(); ++n, ++at_) {
            out[n] = items_[at_];
            Keep(out[n]);
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        size_t left = items_.size() - at_;
        at_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        at_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Enum** copy) override
    {
        if (!copy)
            return E_POINTER;
        std::vector<Item> items = items_;
        for (auto& item : items)
            Keep(item);
        auto* clone = new (std::nothrow) Snapshot(std::move(items));
        if (!clone)
            return E_OUTOFMEMORY;
        clone->at_ = at_;
        clone->AddRef();
        *copy = clone;
        return S_OK;
    }

private:
    static void Keep(IConnectionPoint* p) { p->AddRef(); }
    static void Drop(IConnectionPoint* p) { p->Release(); }
    static void Keep(CONNECTDATA& d) { d.pUnk->AddRef(); }
    static void Drop(CONNECTDATA& d) { d.pUnk->Release(); }

    std::vector<Item> items_;
    size_t at_ = 0;
    volatile LONG refs_ = 1;
};

using ConnectionsEnum = Snapshot<IEnumConnections, CONNECTDATA, &IID_IEnumConnections>;
using PointsEnum = Snapshot<IEnumConnectionPoints, IConnectionPoint*, &IID_IEnumConnectionPoints>;

} // namespace

ConnectionPoint::~ConnectionPoint() { UnadviseAll(); }

STDMETHODIMP ConnectionPoint::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IConnectionPoint)) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = iid_;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    *container = container_;
    container_->AddRef();
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    IUnknown* held = nullptr;
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&held))))
        return CONNECT_E_CANNOTCONNECT;
    std::lock_guard<std::mutex> guard(lock_);
    *cookie = nextCookie_++;
    sinks_.push_back({*cookie, held});
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD cookie)
{
    IUnknown* gone = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = std::find_if(sinks_.begin(), sinks_.end(), [cookie](const Sink& s) { return s.cookie == cookie; });
        if (it == sinks_.end())
            return CONNECT_E_NOCONNECTION;
        gone = it->unknown;
        sinks_.erase(it);
    }
    gone->Release();
    return S_OK;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** connections)
{
    if (!connections)
        return E_POINTER;
    std::vector<CONNECTDATA> items;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& s : sinks_) {
            s.unknown->AddRef();
            items.push_back({s.unknown, s.cookie});
        }
    }
    *connections = new (std::nothrow) ConnectionsEnum(std::move(items));
    return *connections ? S_OK : E_OUTOFMEMORY;
}

std::vector<IDispatch*> ConnectionPoint::DispatchSinks()
{
    std::vector<IDispatch*> sinks;
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& s : sinks_) {
        IDispatch* d = nullptr;
        if (SUCCEEDED(s.unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))))
            sinks.push_back(d);
    }
    return sinks;
}

std::vector<IUnknown*> ConnectionPoint::Sinks()
{
    std::vector<IUnknown*> sinks;
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& s : sinks_) {
        s.unknown->AddRef();
        sinks.push_back(s.unknown);
    }
    return sinks;
}

void ConnectionPoint::Fire(DISPID id, std::vector<VARIANT> args)
{
    std::reverse(args.begin(), args.end());
    for (IDispatch* sink : DispatchSinks()) {
        DISPPARAMS params = {args.empty() ? nullptr : args.data(), nullptr, UINT(args.size()), 0};
        VARIANT result;
        VariantInit(&result);
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        VariantClear(&result);
        sink->Release();
    }
    for (auto& v : args)
        VariantClear(&v);
}

void ConnectionPoint::UnadviseAll()
{
    std::vector<Sink> gone;
    {
        std::lock_guard<std::mutex> guard(lock_);
        gone.swap(sinks_);
    }
    for (auto& s : gone)
        s.unknown->Release();
}

ConnectionPointContainerImpl::~ConnectionPointContainerImpl()
{
    for (auto* p : points_)
        delete p;
}

ConnectionPoint& ConnectionPointContainerImpl::AddConnectionPoint(REFIID iid)
{
    points_.push_back(new ConnectionPoint(iid, this));
    return *points_.back();
}

ConnectionPoint* ConnectionPointContainerImpl::PointFor(REFIID iid)
{
    for (auto* p : points_)
        if (IsEqualIID(p->Iid(), iid))
            return p;
    return nullptr;
}

STDMETHODIMP ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    if (!points)
        return E_POINTER;
    std::vector<IConnectionPoint*> items;
    for (auto* p : points_) {
        p->AddRef();
        items.push_back(p);
    }
    *points = new (std::nothrow) PointsEnum(std::move(items));
    return *points ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP ConnectionPointContainerImpl::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    ConnectionPoint* found = PointFor(iid);
    *point = found;
    if (!found)
        return CONNECT_E_NOCONNECTION;
    found->AddRef();
    return S_OK;
}

} // namespace atl
