#pragma once
// The stand-in's COM objects: the store namespace and its folders, the message streams and
// minimal MIME messages the folders hand out, and the inert MIME allocator.

#include "store_data.h"

#include "MailStore_h.h"
#include "atl/com_module.h"

#include <memory>
#include <string>

namespace mailstandin {

// Reference counting and QueryInterface for an object of one interface; each object holds
// the module while it lives.
template <class Itf>
class SingleInterface : public Itf {
public:
    SingleInterface(const IID& iid, std::shared_ptr<StoreData> data);
    virtual ~SingleInterface();
    SingleInterface(const SingleInterface&) = delete;
    SingleInterface& operator=(const SingleInterface&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

protected:
    std::shared_ptr<StoreData> data_;

private:
    const IID& iid_;
    volatile LONG refs_ = 1;
};

template <class Itf>
SingleInterface<Itf>::SingleInterface(const IID& iid, std::shared_ptr<StoreData> data) : data_(std::move(data)), iid_(iid)
{
    atl::Module::Instance().Lock();
}

template <class Itf>
SingleInterface<Itf>::~SingleInterface()
{
    atl::Module::Instance().Unlock();
}

template <class Itf>
STDMETHODIMP SingleInterface<Itf>::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, iid_))
        return E_NOINTERFACE;
    *object = static_cast<Itf*>(this);
    AddRef();
    return S_OK;
}

template <class Itf>
STDMETHODIMP_(ULONG) SingleInterface<Itf>::AddRef()
{
    return ULONG(InterlockedIncrement(&refs_));
}

template <class Itf>
STDMETHODIMP_(ULONG) SingleInterface<Itf>::Release()
{
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0)
        delete this;
    return ULONG(left);
}

// The class objects' creation functions.
HRESULT CreateStoreNamespace(IUnknown* outer, REFIID iid, void** object);
HRESULT CreateMimeAllocator(IUnknown* outer, REFIID iid, void** object);

// A folder of the store, a stream over one message (committed into its file) or over a
// new message's bytes (no file until the folder commits it), and a message's MIME face.
IStoreFolder* NewStoreFolder(std::shared_ptr<StoreData> data, const FolderEntry& folder);
IStream* NewMessageStream(std::shared_ptr<StoreData> data, const FolderEntry* folder, uint32_t id, std::string bytes);
IMimeMessage* NewMimeMessage(std::shared_ptr<StoreData> data, std::string bytes);

// The first Date header of a message's head, its folded lines joined; false without one.
bool FirstDateHeader(const std::string& message, std::string& value);

} // namespace mailstandin
