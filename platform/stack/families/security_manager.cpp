#include "stack_sim/security_manager.h"

#include <algorithm>
#include <cstring>

namespace stacksim {

namespace {
enum : uint8_t { KEY_COMBINATION = 0, KEY_UNAUTHENTICATED = 4 };

void LinkKeyFor(const uint8_t* address, uint8_t* key)
{
    for (unsigned i = 0; i < BtDeviceRecord::kLinkKeySize; ++i)
        key[i] = uint8_t(address[i % 6] ^ (0x5A + 7 * i));
}
} // namespace

BtCoreEventRecord SecurityEvent(BtEventType type, BtErrorCode error, uint32_t handler, const DeviceState* device)
{
    BtCoreEventRecord r;
    r.clear();
    r.setU8(BtCoreEventRecord::kClass, BTEVCLASS_SEC);
    uint8_t* p = r.at(BtCoreEventRecord::kPayload);
    p[SECEV_TYPE] = type;
    p[SECEV_ERROR] = error;
    bytes::WriteLE32(p + SECEV_HANDLER, handler);
    if (device) {
        bytes::WriteLE32(p + SECEV_DATA, device->handle);
        std::memcpy(r.at(BtCoreEventRecord::kAddress), device->info.address.addr, 6);
    }
    return r;
}

SecurityManager::Key SecurityManager::KeyOf(const uint8_t* address)
{
    Key k;
    std::memcpy(k.data(), address, 6);
    return k;
}

BtDeviceRecord* SecurityManager::Find(const uint8_t* address)
{
    for (auto& record : records_)
        if (!std::memcmp(record.at(BtDeviceRecord::kAddress), address, 6))
            return &record;
    return nullptr;
}

bool SecurityManager::HasRecord(const _BD_ADDR& address) const
{
    return const_cast<SecurityManager*>(this)->Find(address.addr) != nullptr;
}

bool SecurityManager::IsTrusted(const _BD_ADDR& address) const
{
    const BtDeviceRecord* r = const_cast<SecurityManager*>(this)->Find(address.addr);
    return r && r->u32(BtDeviceRecord::kTrusted) != 0;
}

void SecurityManager::UseSimplePairing(const _BD_ADDR& address, uint32_t numericValue)
{
    simplePairing_[KeyOf(address.addr)] = numericValue;
}

void SecurityManager::ToHandler(StackWorld& world, const Registration& to, BtCoreEventRecord record)
{
    if (to.opener)
        world.Send(to.opener, record);
}

void SecurityManager::StartPairing(StackWorld& world, DeviceState& device, bool local)
{
    PendingPairing p;
    p.local = local;
    if (justWorks_.count(KeyOf(device.info.address.addr))) {
        p.simple = true;
        pairings_[KeyOf(device.info.address.addr)] = p;
        FinishPairing(world, device, BEC_NO_ERROR, KEY_UNAUTHENTICATED);
        return;
    }
    auto simple = simplePairing_.find(KeyOf(device.info.address.addr));
    if (simple != simplePairing_.end()) {
        p.simple = true;
        p.numeric = simple->second;
        BtCoreEventRecord r = SecurityEvent(BTEVENT_USER_CONFIRM_REQ, BEC_NO_ERROR, pairingHandler_.handler, &device);
        uint8_t* payload = r.at(BtCoreEventRecord::kPayload);
        bytes::WriteLE32(payload + SECEV_NUMERIC, p.numeric);
        payload[SECEV_SP_MODE] = ioCapabilities_;
        ToHandler(world, pairingHandler_, r);
    } else {
        ToHandler(world, pairingHandler_, SecurityEvent(BTEVENT_PIN_REQ, BEC_NO_ERROR, pairingHandler_.handler, &device));
    }
    pairings_[KeyOf(device.info.address.addr)] = p;
}

void SecurityManager::FinishPairing(StackWorld& world, DeviceState& device, BtErrorCode error, uint8_t keyType, bool trusted)
{
    const Key key = KeyOf(device.info.address.addr);
    const PendingPairing p = pairings_[key];
    pairings_.erase(key);
    BtCoreEventRecord done = SecurityEvent(BTEVENT_PAIRING_COMPLETE, error, pairingHandler_.handler, &device);
    if (!error) {
        uint8_t* payload = done.at(BtCoreEventRecord::kPayload);
        payload[SECEV_KEY_TYPE] = keyType;
        LinkKeyFor(key.data(), payload + SECEV_KEY);
        BtDeviceRecord* record = Find(key.data());
        if (!record && !withoutRecord_.count(key)) {
            records_.emplace_back();
            record = &records_.back();
            record->clear();
            std::memcpy(record->at(BtDeviceRecord::kAddress), key.data(), 6);
        }
        if (record) {
            std::memcpy(record->at(BtDeviceRecord::kLinkKey), payload + SECEV_KEY, BtDeviceRecord::kLinkKeySize);
            record->setU8(BtDeviceRecord::kKeyType, keyType);
            if (trusted)
                record->setU32(BtDeviceRecord::kTrusted, 1);
        }
    }
    ToHandler(world, pairingHandler_, done);
    if (p.local)
        ToHandler(world, pairingHandler_, SecurityEvent(BTEVENT_AUTHENTICATE_CNF, error, pairingHandler_.handler, &device));
}

void SecurityManager::RemoteRequestsPairing(StackWorld& world, const _BD_ADDR& address)
{
    if (DeviceState* device = world.FindDevice(address.addr))
        StartPairing(world, *device, false);
}

void SecurityManager::RemoteRequestsAuthorization(StackWorld& world, const _BD_ADDR& address, uint16_t serviceClass)
{
    DeviceState* device = world.FindDevice(address.addr);
    if (!device)
        return;
    authorizing_.push_back(KeyOf(address.addr));
    BtCoreEventRecord r = SecurityEvent(BTEVENT_AUTHORIZATION_REQ, BEC_NO_ERROR, authorizeHandler_.handler, device);
    bytes::WriteLE16(r.at(BtCoreEventRecord::kPayload + SECEV_DATA + 4), serviceClass);
    ToHandler(world, authorizeHandler_, r);
}

void SecurityManager::Answer(Exchange& x)
{
    StackWorld& w = x.world;
    const BtCoreRequest& in = x.request;
    BtCoreRequest& out = x.reply;
    switch (in.opcode()) {
    case SEC_REGISTER_PAIRING_HANDLER:
        pairingHandler_ = {in.u32(SECREQ_HANDLER) ? x.opener : 0, in.u32(SECREQ_HANDLER)};
        break;
    case SEC_REGISTER_AUTHORIZE_HANDLER:
        authorizeHandler_ = {in.u32(SECREQ_HANDLER) ? x.opener : 0, in.u32(SECREQ_HANDLER)};
        break;
    case SEC_AUTHORIZE_SERVICE: {
        const Key key = KeyOf(in.at(SECREQ_ADDRESS));
        if (BtDeviceRecord* record = Find(key.data()))
            record->setU32(BtDeviceRecord::kTrusted, in.u32(SECREQ_TRUST) ? 1 : 0);
        auto pending = std::find(authorizing_.begin(), authorizing_.end(), key);
        if (pending != authorizing_.end()) {
            authorizing_.erase(pending);
            const BtEventType type = in.u32(SECREQ_GRANT) ? BTEVENT_ACCESS_APPROVED : BTEVENT_ACCESS_DENIED;
            ToHandler(w, authorizeHandler_, SecurityEvent(type, BEC_NO_ERROR, authorizeHandler_.handler, w.FindDevice(key.data())));
        }
        break;
    }
    case SEC_SET_PIN: {
        DeviceState* device = w.FindDevice(in.at(SECREQ_ADDRESS));
        if (!device || !pairings_.count(KeyOf(device->info.address.addr))) {
            x.setStatus(BT_STATUS_FAILED);
            break;
        }
        const std::string pin(reinterpret_cast<const char*>(in.at(SECREQ_PIN)), in.u8(SECREQ_PIN_LENGTH));
        BtErrorCode error = BEC_NO_ERROR;
        if (in.u8(SECREQ_PIN_REFUSE))
            error = BEC_AUTHENTICATE_FAILURE;
        else if (device->info.pairing == Pairing::Reject)
            error = BEC_PAIRING_NOT_ALLOWED;
        else if (device->info.pairing == Pairing::Pin && pin != device->info.pin)
            error = BEC_AUTHENTICATE_FAILURE;
        x.setStatus(BT_STATUS_PENDING);
        FinishPairing(w, *device, error, KEY_COMBINATION, in.u8(SECREQ_PIN_TYPE) == SEC_PIN_SAVE_TRUSTED);
        break;
    }
    case SEC_AUTHENTICATE_LINK: {
        DeviceState* device = w.FindDevice(in.at(SECREQ_ADDRESS));
        if (!device) {
            x.setStatus(BT_STATUS_DEVICE_NOT_FOUND);
        } else if (Find(device->info.address.addr)) {
            x.setStatus(BT_STATUS_PENDING);
            ToHandler(w, pairingHandler_, SecurityEvent(BTEVENT_AUTHENTICATE_CNF, BEC_NO_ERROR, pairingHandler_.handler, device));
        } else if (!pairingHandler_.opener) {
            x.setStatus(BT_STATUS_FAILED);
        } else {
            x.setStatus(BT_STATUS_PENDING);
            StartPairing(w, *device, true);
        }
        break;
    }
    case SEC_SET_LINK_ENCRYPTION: {
        DeviceState* device = w.FindDevice(in.at(SECREQ_ADDRESS));
        if (!device || !device->linkUp) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
            break;
        }
        device->encrypted = in.u8(SECREQ_ENCRYPT_MODE) != 0;
        x.setStatus(BT_STATUS_PENDING);
        ToHandler(w, pairingHandler_, SecurityEvent(BTEVENT_ENCRYPT_COMPLETE, BEC_NO_ERROR, pairingHandler_.handler, device));
        break;
    }
    case SEC_ENABLE_SECURITY_MODE3:
    case SEC_DISABLE_SECURITY_MODE3:
        securityMode3_ = in.opcode() == SEC_ENABLE_SECURITY_MODE3;
        x.setStatus(BT_STATUS_PENDING);
        w.Send(x.opener, SecurityEvent(BTEVENT_SECURITY3_COMPLETE, BEC_NO_ERROR, in.u32(SECREQ_HANDLER), nullptr));
        break;
    case SEC_DELETE_DEVICE_RECORD: {
        BtDeviceRecord* record = Find(in.at(SECREQ_ADDRESS));
        if (!record)
            x.setStatus(BT_STATUS_NOT_FOUND);
        else
            records_.erase(records_.begin() + (record - records_.data()));
        break;
    }
    case SEC_FIND_DEVICE_RECORD: {
        const BtDeviceRecord* record = Find(in.at(SECREQ_ADDRESS));
        if (!record)
            x.setStatus(BT_STATUS_NOT_FOUND);
        else
            std::memcpy(out.at(SECREP_FIND_RECORD), record->raw, sizeof record->raw);
        break;
    }
    case SEC_ENUM_DEVICE_RECORDS: {
        const uint16_t index = in.u16(SECREQ_VALUE);
        if (index >= records_.size())
            x.setStatus(BT_STATUS_NOT_FOUND);
        else
            std::memcpy(out.at(SECREP_ENUM_RECORD), records_[index].raw, sizeof records_[index].raw);
        break;
    }
    case SEC_ADD_DEVICE_RECORD: {
        BtDeviceRecord* record = Find(in.at(SECREQ_RECORD));
        if (!record) {
            records_.emplace_back();
            record = &records_.back();
        }
        std::memcpy(record->raw, in.at(SECREQ_RECORD), sizeof record->raw);
        break;
    }
    case SEC_USER_CONFIRM: {
        DeviceState* device = w.FindDevice(in.at(SECREQ_ADDRESS));
        auto pending = device ? pairings_.find(KeyOf(device->info.address.addr)) : pairings_.end();
        if (pending == pairings_.end() || !pending->second.simple) {
            x.setStatus(BT_STATUS_FAILED);
            break;
        }
        x.setStatus(BT_STATUS_PENDING);
        const bool accepted = in.u8(SECREQ_CONFIRM_ACCEPT) && device->info.pairing != Pairing::Reject;
        FinishPairing(w, *device, accepted ? BtErrorCode(BEC_NO_ERROR) : BtErrorCode(BEC_AUTHENTICATE_FAILURE), KEY_UNAUTHENTICATED);
        break;
    }
    case SEC_OOB_DATA_RECEIVED:
    case SEC_GET_LOCAL_OOB_DATA:
        break;
    case SEC_SET_AUTH_REQUIREMENTS:
        authRequirements_ = in.u8(SECREQ_VALUE);
        out.setU8(SECREP_VALUE, authRequirements_);
        break;
    case SEC_GET_AUTH_REQUIREMENTS:
        out.setU8(SECREP_VALUE, authRequirements_);
        break;
    case SEC_GET_SIMPLE_PAIRING_MODE:
        out.setU8(SECREP_VALUE, simplePairingMode_);
        break;
    case SEC_SET_BONDING_MODE:
        bondingMode_ = in.u8(SECREQ_VALUE);
        out.setU8(SECREP_VALUE, bondingMode_);
        break;
    case SEC_GET_BONDING_MODE:
        out.setU8(SECREP_VALUE, bondingMode_);
        break;
    case SEC_SET_IO_CAPABILITIES:
        ioCapabilities_ = in.u8(SECREQ_VALUE);
        out.setU8(SECREP_VALUE, ioCapabilities_);
        break;
    case SEC_GET_IO_CAPABILITIES:
        out.setU8(SECREP_VALUE, ioCapabilities_);
        break;
    default:
        x.setStatus(BT_STATUS_NOT_SUPPORTED);
        break;
    }
}

} // namespace stacksim
