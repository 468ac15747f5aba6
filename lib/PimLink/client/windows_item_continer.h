#pragma once
// WindowsItemContiner: the library's IClient. It creates one store object per item type on
// first request, for the PIM program chosen at creation, and destroys them with itself.

#include "pimlink/pim_interfaces.h"

#include <functional>

class WindowsItemContiner : public IClient {
public:
    explicit WindowsItemContiner(_clientType clientType);
    WindowsItemContiner(const WindowsItemContiner&) = delete;
    WindowsItemContiner& operator=(const WindowsItemContiner&) = delete;
    virtual ~WindowsItemContiner();

    int QueryInterface(uint32_t itemType, IOutLook** store) override;
    // Each store's FlushChanges; false when one of them lost what it took.
    bool FlushStores();
    _clientType ClientType() const { return clientType_; }

    // Tests put their own store class behind the factory's matrix.
    using StoreFactory = std::function<IOutLook*(_clientType, uint32_t itemType)>;
    static void SetStoreFactory(StoreFactory factory);

private:
    IOutLook** SlotOf(uint32_t itemType);

    IOutLook* calendar_ = nullptr;
    IOutLook* contacts_ = nullptr;
    IOutLook* inbox_ = nullptr;
    IOutLook* outbox_ = nullptr;
    IOutLook* sentItems_ = nullptr;
    IOutLook* notes_ = nullptr;
    _clientType clientType_;
};

// The store class of the matrix for a client type and a single item type bit; NULL for a
// pair the matrix does not serve.
IOutLook* CreateStore(_clientType clientType, uint32_t itemType);

// A new WindowsItemContiner in *client and 1; NULL and 0 for a type outside 0 to 2 or one
// that CheckClientSupport gives 0.
int CreateClientInstance(_clientType clientType, IClient** client);
// Destroys a client this library created (its stores first) and gives 1, or PIM_E_FAIL when
// a store could not write back what it took (those changes are lost); leaves any other
// object alone and still gives 1; NULL gives 0.
int DestroyClientInstance(IClient* client);
