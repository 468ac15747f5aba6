// The device database family (calling form B; these exports do not log).

#include "btcoreapi/bt_ddb.h"
#include "bt_ddb_layout.h"
#include "family_request.h"

#include <cstring>

namespace {

// Form B without traces; results are read whatever the status.
template <typename Fill, typename Read = btcore::NoResults>
BtStatus DdbCall(uint32_t function, bool argumentsGiven, Fill fill, Read read = {})
{
    return btcore::FamilyRequest(btcore::kFormB, nullptr, BtOpcode(BTREQ_DDB, function),
                                 btcore::RefuseUnless(argumentsGiven), fill, read);
}

BtStatus Query(uint32_t function, BtDeviceQuery* query, BtDdbDeviceRecord* record)
{
    return DdbCall(
        function, query && record,
        [&](BtCoreRequest& r) {
            for (int i = 0; i < BT_DEVICE_QUERY_WORDS; ++i)
                r.setU32(DDBREQ_QUERY + 4 * i, query->words[i]);
        },
        [&](const BtCoreRequest& r) {
            query->words[3] = r.u32(DDBREQ_QUERY_POSITION);
            query->words[4] = r.u32(DDBREQ_QUERY_POSITION + 4);
            std::memcpy(record->bytes, r.at(DDBREQ_QUERY_RECORD), BT_DEVICE_RECORD_BYTES);
        });
}

BtStatus OneWord(uint32_t function, uint32_t value)
{
    return DdbCall(function, true, [&](BtCoreRequest& r) { r.setU32(DDBREQ_VALUE, value); });
}

} // namespace

extern "C" {

BtStatus BTDDB_QueryStart(BtDeviceQuery* query, BtDdbDeviceRecord* record) { return Query(0x01, query, record); }

BtStatus BTDDB_QueryNext(BtDeviceQuery* query, BtDdbDeviceRecord* record) { return Query(0x02, query, record); }

BtStatus BTDDB_Inquire(uint16_t value)
{
    return DdbCall(0x03, true, [&](BtCoreRequest& r) { r.setU16(DDBREQ_VALUE, value); });
}

BtStatus BTDDB_BindToACL(uint32_t device) { return OneWord(0x04, device); }

BtStatus BTDDB_UnbindFromACL(uint32_t device) { return OneWord(0x05, device); }

BtStatus BTDDB_FindDevice(uint32_t value) { return OneWord(0x06, value); }

BtStatus BTDDB_GetDeviceInfo(uint32_t device, BtDdbDeviceRecord* record)
{
    return DdbCall(
        0x07, record != nullptr, [&](BtCoreRequest& r) { r.setU32(DDBREQ_VALUE, device); },
        [&](const BtCoreRequest& r) { std::memcpy(record->bytes, r.at(DDBREQ_DEVICE_RECORD), BT_DEVICE_RECORD_BYTES); });
}

BtStatus BTDDB_AddDevice(const _BD_ADDR* address, uint32_t param, uint32_t* device)
{
    return DdbCall(
        0x08, address && device,
        [&](BtCoreRequest& r) {
            std::memcpy(r.at(DDBREQ_ADDRESS), address->addr, 6);
            r.setU32(DDBREQ_ADD_PARAM, param);
        },
        [&](const BtCoreRequest& r) { *device = r.u32(DDBREQ_ADDED_HANDLE); });
}

} // extern "C"
