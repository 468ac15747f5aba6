#pragma once
// What the client's and the server's event sinks share: a dispatch interface that answers
// only Invoke, for one events interface, and the lines their events are written as.

#include <windows.h>
#include <oaidl.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace ftp::testing {

class EventSink : public IDispatch {
public:
    explicit EventSink(const IID& events) : events_(events) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    // The lines written since the last call.
    std::vector<std::string> Take();

protected:
    void Add(const std::string& line);

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;

private:
    IID events_;
};

} // namespace ftp::testing
