#pragma once
// A profile service instance of the stack as the main program keeps it: the stack's
// configuration record as PMGR_GetConfiguration gave it, the service id and the program's state
// of it. The profile-manager settings page lists them as `BtService`, which adds the tree label.

#include <afx.h>

#include "bt_pmgr_layout.h"
#include "bt_types.h"

#include <cstdint>
#include <string>

class BtServiceInstance {
public:
    virtual ~BtServiceInstance() = default;
    _BtServiceConfig config;  // type, enabled word, then the bytes from the remote address on
    uint32_t serviceId = 0;
    uint32_t state = 0;

    _BtProfileType Type() const { return config.u32(_BtServiceConfig::kType); }
    bool Enabled() const { return config.u32(_BtServiceConfig::kEnabled) != 0; }
    _BD_ADDR Address() const;
    void SetAddress(const _BD_ADDR& address);
    std::wstring Name() const;  // the UTF-8 service name as wide text
};

class BtService : public BtServiceInstance {
public:
    CString m_strLabel;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(BtServiceInstance) == 576, "32-bit BtServiceInstance");
#endif

// The service name of a configuration record (UTF-8, at most 64 bytes) as wide text.
std::wstring ServiceConfigName(const _BtServiceConfig& config);

// The 16-bit class of a profile type: the peer's (remote) or the local view's key, which
// names the type's label and icon.
uint32_t ProfileTypeToServiceClass(uint32_t type, bool remote);
