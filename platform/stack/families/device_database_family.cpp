// The device database family (request class 0xA).

#include "families.h"

#include "bt_ddb_layout.h"

#include "stack_sim/device_record.h"
#include "stack_sim/event_records.h"

#include <algorithm>
#include <cstring>

namespace stacksim {

namespace {

// Answers device database requests from the simulated world's device list: walking the known
// devices, looking one up by handle, adding one, and starting an inquiry or raising and dropping a
// link. A device counts here only once its known flag is set, and DDB_ADD_DEVICE sets it. Handle
// lookups and the walk skip other entries. Records go out in a fixed byte layout, and link work is
// handed to the world, which the family shares with the rest of the stack.
void WriteDeviceRecord(const DeviceState& d, uint8_t* out)
{
    std::memset(out, 0, BT_DEVICE_RECORD_SIZE);
    std::memcpy(out + DEVREC_ADDRESS, d.info.address.addr, 6);
    bytes::WriteLE32(out + DEVREC_CLASS, d.info.classOfDevice);
    bytes::WriteLE32(out + DEVREC_HANDLE, d.handle);
    // The copy stops at the field size, so a name that fills the field has no terminating zero.
    // Shorter names are padded by the memset above.
    std::memcpy(out + DEVREC_NAME, d.info.name.data(), std::min<size_t>(d.info.name.size(), DEVREC_NAME_SIZE));
    bytes::WriteLE32(out + DEVREC_FLAGS, d.linkUp ? uint32_t(DEVREC_LINK_UP) : 0u);
}

class DeviceDatabase : public RequestFamily {
public:
    void Answer(Exchange& x) override
    {
        StackWorld& w = x.world;
        const BtCoreRequest& in = x.request;
        BtCoreRequest& out = x.reply;
        DeviceState* byHandle = w.FindHandle(in.u32(DDBREQ_VALUE));
        // A device can be in the world without being in the database, so such a handle is treated
        // as not found by the cases below.
        if (byHandle && !byHandle->known)
            byHandle = nullptr;
        switch (in.opcode()) {
        case DDB_QUERY_START: // word 3 is the position, word 4 the count of known devices
        case DDB_QUERY_NEXT: {
            uint32_t position = in.opcode() == DDB_QUERY_START ? 0 : in.u32(DDBREQ_QUERY_POSITION);
            uint32_t index = 0, count = 0;
            const DeviceState* found = nullptr;
            for (const auto& d : w.devices) {
                if (!d.known)
                    continue;
                // The loop runs on after the match because the reply also needs the total count.
                if (index++ == position && !found)
                    found = &d;
                ++count;
            }
            // With three known devices, START returns the first record and position 1. NEXT with
            // position 3 finds nothing, leaves 3 in place and reports a count of 3, a zeroed
            // record and BT_STATUS_NOT_FOUND.
            out.setU32(DDBREQ_QUERY_POSITION, found ? position + 1 : position);
            out.setU32(DDBREQ_QUERY_POSITION + 4, count);
            std::memset(out.at(DDBREQ_QUERY_RECORD), 0, BT_DEVICE_RECORD_SIZE);
            if (found)
                WriteDeviceRecord(*found, out.at(DDBREQ_QUERY_RECORD));
            else
                x.setStatus(BT_STATUS_NOT_FOUND);
            break;
        }
        case DDB_INQUIRE:
            x.setStatus(BT_STATUS_PENDING);
            FollowWithInquiry(x, 0, false);
            break;
        case DDB_BIND_TO_ACL: // the link comes up (or fails) as stack event BTEVENT_LINK_CONNECT_CNF
            if (!byHandle) {
                x.setStatus(BT_STATUS_DEVICE_NOT_FOUND);
            } else if (!byHandle->linkUp) {
                // Only a link that is down is paged. If it is already up, the status stays as it
                // was and no page starts.
                x.setStatus(BT_STATUS_PENDING);
                w.Page(*byHandle, x.opener, 0);
            }
            break;
        case DDB_UNBIND_FROM_ACL:
            if (!byHandle)
                x.setStatus(BT_STATUS_DEVICE_NOT_FOUND);
            else if (byHandle->linkUp)
                w.LinkDown(*byHandle, BEC_LOCAL_TERMINATED, x.opener, 0);
            break;
        case DDB_FIND_DEVICE:
            if (!byHandle)
                x.setStatus(BT_STATUS_NOT_FOUND);
            break;
        case DDB_GET_DEVICE_INFO:
            if (!byHandle)
                x.setStatus(BT_STATUS_DEVICE_NOT_FOUND);
            else
                WriteDeviceRecord(*byHandle, out.at(DDBREQ_DEVICE_RECORD));
            break;
        case DDB_ADD_DEVICE: {
            DeviceState& d = w.AddDevice(in.at(DDBREQ_ADDRESS));
            // The flag must be read before the next line sets it, or every add would report a
            // duplicate.
            x.setStatus(d.known ? BtStatus(DDB_ALREADY_KNOWN) : BtStatus(BT_STATUS_SUCCESS));
            d.known = true;
            out.setU32(DDBREQ_ADDED_HANDLE, d.handle);
            break;
        }
        default:
            x.setStatus(BT_STATUS_NOT_SUPPORTED);
            break;
        }
    }
};

} // namespace

std::unique_ptr<RequestFamily> MakeDeviceDatabaseFamily() { return std::make_unique<DeviceDatabase>(); }

} // namespace stacksim
