/*
 * Counts the devices that qualify and writes them as fixed-size records into a caller's buffer,
 * both through one walk under the document's lock. Each call takes the lock separately, so the
 * document can change between counting and filling. The fill is therefore bounded by the buffer's
 * capacity and returns the number it wrote.
 */
#include "window/query_devices.h"

#include "main_window_records.h"
#include "qx_document_model.h"

#include <cstring>
#include <functional>
#include <mutex>

namespace qxwindow {

namespace {

void ForEachQualifying(CQXDocumentModel& document, const std::function<bool(CDevice&)>& visit)
{
    std::lock_guard<std::recursive_mutex> guard(document.Lock());
    POSITION position = nullptr;
    CString key;
    for (bool first = true; first || position; first = false) {
        CDevice* device = nullptr;
        document.GetNextDevice(position, device, key);
        if (device && QueryDeviceQualifies(*device) && !visit(*device))
            return;
    }
}

} // namespace

bool QueryDeviceQualifies(CDevice& device)
{
    // The mask keeps the major device class: 0x240404 gives 0x0400, audio/video, and 0x002540
    // gives 0x0500, peripheral; both are left out.
    const DWORD major = device.m_dwClassOfDevice & 0x1F00;
    return device.IsTrusted() && major != 0x0400 && major != 0x0500;
}

size_t CountQueryDevices(CQXDocumentModel& document)
{
    size_t count = 0;
    ForEachQualifying(document, [&](CDevice&) { ++count; return true; });
    return count;
}

size_t WriteQueryDevices(CQXDocumentModel& document, uint8_t* view, size_t capacity)
{
    using R = QueryDeviceRecord;
    size_t written = 0;
    ForEachQualifying(document, [&](CDevice& device) {
        // Only whole records are written: with 508-byte records, 608 bytes hold one, as two need
        // 1016. Returning false ends the walk.
        if ((written + 1) * sizeof(R) > capacity)
            return false;
        uint8_t* r = view + written * sizeof(R);
        std::memset(r, 0, sizeof(R));
        const CString& name = device.m_strRemoteName;
        mainwnd::WriteTextField(r + R::kName, R::kNameUnits, std::wstring_view(name.GetString(), size_t(name.GetLength())));
        bytes::WriteLE32(r + R::kClassOfDevice, device.m_dwClassOfDevice);
        std::memcpy(r + R::kAddress, device.m_address.addr, 6);
        ++written;
        return true;
    });
    return written;
}

} // namespace qxwindow
