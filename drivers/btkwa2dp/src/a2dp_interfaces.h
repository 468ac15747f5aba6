#pragma once
// The driver's own interfaces between the adapter, the link and the wave streams.

#include "kernel/km.h"

#include <cstdint>

namespace a2dp {

// {94057CEC-1990-4A30-8DF3-AC0E6EF19DB8}: what the link tells a stream about its audio
struct IA2dpStreamSink {
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // bytes sent (source) or captured (sink)
    virtual void DataTransferred(uint32_t bytes) = 0;
    // room for `bytes` of captured PCM, or null
    virtual void* GetWriteBuffer(uint32_t bytes) = 0;
    // takes `bytes` written at `memory` into the ring; answers the bytes taken
    virtual uint32_t CommitCapture(void* memory, uint32_t bytes) = 0;

protected:
    ~IA2dpStreamSink() = default;
};

// installs and removes the Wave subdevice; the link calls it from its event work item,
// holding a reference on the control's object across the step
struct IA2dpSubdeviceControl {
    virtual NTSTATUS InstallWaveSubdevice() = 0;
    virtual NTSTATUS RemoveWaveSubdevice() = 0;
    // a reference for a step, unless the object's count is already 0 (it is being destroyed,
    // and no step may run on it); answers whether it was taken
    virtual bool ReferenceForStep() = 0;
    // gives a step's reference back; the last one destroys the object
    virtual void ReleaseStep() = 0;

protected:
    ~IA2dpSubdeviceControl() = default;
};

} // namespace a2dp
