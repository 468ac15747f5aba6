// The device database family (calling form B; these exports do not log).

#include "btcoreapi/bt_ddb.h"
#include "bt_ddb_layout.h"
#include "family_request.h"

#include <cstring>

namespace {

// Form B without traces; results are read whatever the status.
template <typename Fill, typename Read = btcore::NoResults>
BtStatus DdbCall(uint32_t opcode, bool argumentsGiven, Fill fill, Read read = {})
{
    return btcore::FamilyRequest(btcore::kFormB, nullptr, opcode, btcore::RefuseUnless(argumentsGiven), fill, read);
}

BtStatus Query(uint32_t opcode, BtDeviceQuery* query, BtDdbDeviceRecord* record)
{
    return DdbCall(
        opcode, query && record,
        [&](BtCoreRequest& r) {
            for (int i = 0; i < BT_DEVICE_QUERY_WORDS; ++i)
                r.setU32(DDBREQ_QUERY + 4 * i, query->words[i]);
        },
        [&](const BtCoreRequest& r) {
            query->words[DDB_POSITION_WORD] = r.u32(DDBREQ_QUERY_POSITION);
            query->words[DDB_POSITION_WORD + 1] = r.u32(DDBREQ_QUERY_POSITION + 4);
            std::memcpy(record->bytes, r.at(DDBREQ_QUERY_RECORD), BT_DEVICE_RECORD_BYTES);
        });
}

BtStatus OneWord(uint32_t opcode, uint32_t value)
{
    return DdbCall(opcode, true, [&](BtCoreRequest& r) { r.setU32(DDBREQ_VALUE, value); });
}

} // namespace

extern "C" {

BtStatus BTDDB_QueryStart(BtDeviceQuery* query, BtDdbDeviceRecord* record)
{
    return Query(DDB_QUERY_START, query, record);
}

BtStatus BTDDB_QueryNext(BtDeviceQuery* query, BtDdbDeviceRecord* record)
{
    return Query(DDB_QUERY_NEXT, query, record);
}

BtStatus BTDDB_Inquire(uint16_t value)
{
    return DdbCall(DDB_INQUIRE, true, [&](BtCoreRequest& r) { r.setU16(DDBREQ_VALUE, value); });
}

BtStatus BTDDB_BindToACL(uint32_t device) { return OneWord(DDB_BIND_TO_ACL, device); }

BtStatus BTDDB_UnbindFromACL(uint32_t device) { return OneWord(DDB_UNBIND_FROM_ACL, device); }

BtStatus BTDDB_FindDevice(uint32_t value) { return OneWord(DDB_FIND_DEVICE, value); }

BtStatus BTDDB_GetDeviceInfo(uint32_t device, BtDdbDeviceRecord* record)
{
    return DdbCall(
        DDB_GET_DEVICE_INFO, record != nullptr,
        [&](BtCoreRequest& r) { r.setU32(DDBREQ_VALUE, device); },
        [&](const BtCoreRequest& r) { std::memcpy(record->bytes, r.at(DDBREQ_DEVICE_RECORD), BT_DEVICE_RECORD_BYTES); });
}

BtStatus BTDDB_AddDevice(const _BD_ADDR* address, uint32_t param, uint32_t* device)
{
    return DdbCall(
        DDB_ADD_DEVICE, address && device,
        [&](BtCoreRequest& r) {
            std::memcpy(r.at(DDBREQ_ADDRESS), address->addr, 6);
            r.setU32(DDBREQ_ADD_PARAM, param);
        },
        [&](const BtCoreRequest& r) { *device = r.u32(DDBREQ_ADDED_HANDLE); });
}

} // extern "C"
