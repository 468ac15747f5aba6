// The host has no Plug and Play: its system environment has no devices at all.
#include "devenv/device_env.h"

namespace devenv {
namespace {

// Both list calls succeed with nothing in them, so callers see a machine without devices rather
// than a failing one. Opens, control calls, state changes and registrations fail.
class NoDevices : public DeviceEnvironment {
public:
    bool SetupClassDevices(const std::wstring&, std::vector<DeviceNode>& devices, uint32_t& error) override
    {
        // The caller's vector may hold earlier results, which would otherwise pass for devices.
        devices.clear();
        error = 0;
        return true;
    }
    bool InterfaceList(const std::wstring&, std::vector<DeviceInterface>& interfaces, uint32_t& error) override
    {
        interfaces.clear();
        error = 0;
        return true;
    }
    bool SetDeviceEnabled(const std::wstring&, bool) override { return false; }
    // Zero means no node, so a walk of the tree ends before it starts.
    TreeNode TreeRoot() override { return 0; }
    TreeNode TreeChild(TreeNode) override { return 0; }
    TreeNode TreeSibling(TreeNode) override { return 0; }
    TreeNode TreeParent(TreeNode) override { return 0; }
    bool TreeNodeProperty(TreeNode, TreeProperty, uint32_t, std::wstring&) override { return false; }
    DeviceHandle Open(const std::wstring&, uint32_t, uint32_t, uint32_t, uint32_t) override { return kInvalidHandle; }
    bool Control(DeviceHandle, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t& returned) override
    {
        returned = 0;
        return false;
    }
    void Close(DeviceHandle) override {}
    // Fits the failed Open: the path names nothing that exists.
    uint32_t LastError() override { return kErrorFileNotFound; }
    uintptr_t RegisterInterfaceNotification(uintptr_t, const std::wstring&) override { return 0; }
    void UnregisterNotification(uintptr_t) override {}
};

} // namespace

DeviceEnvironment& SystemEnvironment()
{
    // Built on the first call, and shared by later callers because it holds no state.
    static NoDevices none;
    return none;
}

} // namespace devenv
