/*
 * Builds the records sent to the main window and reads the payloads that come back. A table ties
 * view triggers to the command code and to the kind of record that goes with it; MainLink looks
 * there for triggers it does not handle itself.
 */
#include "btfolder/link_records.h"

namespace btfolder {

DeviceCommandRecord MakeCommandRecord(const uint8_t address[6], uint16_t serviceClass, std::wstring_view text)
{
    using R = DeviceCommandRecord;
    R record;
    // Cleared first, so a null address leaves that field in its cleared state.
    record.clear();
    if (address)
        std::memcpy(record.at(R::kAddress), address, 6);
    record.setU16(R::kServiceClass, serviceClass);
    mainwnd::WriteTextField(record.at(R::kText), R::kTextUnits, text);
    return record;
}

namespace {

// Each row gives the kind and id of the trigger, the code to send and where the record's target
// comes from.
constexpr LinkTrigger kTriggers[] = {
    {TriggerKind::User, VIEWMSG_PAIR, MWCMD_PAIR, RecordKind::Device},
    {TriggerKind::Command, VIEWCMD_CONNECT, MWCMD_CONNECT_SERVICE, RecordKind::Service},
    {TriggerKind::Command, VIEWCMD_DISCONNECT, MWCMD_DISCONNECT_SERVICE, RecordKind::Service},
    {TriggerKind::Command, VIEWCMD_NAME_DISCOVERY, MWCMD_DISCOVER_NAMES, RecordKind::Device},
    {TriggerKind::User, VIEWMSG_PUSH_FILE, MWCMD_PUT_FILE, RecordKind::Service},
    {TriggerKind::User, VIEWMSG_PUSH_CARD, MWCMD_PUT_BUSINESS_CARD, RecordKind::Service},
    {TriggerKind::User, VIEWMSG_GET_CARD, MWCMD_GET_BUSINESS_CARD, RecordKind::Service},
    {TriggerKind::Command, VIEWCMD_DEVICE_PROPERTIES, MWCMD_DEVICE_PROPERTIES, RecordKind::Device},
    {TriggerKind::Command, VIEWCMD_PRINT_IMAGE, MWCMD_PRINT_IMAGE, RecordKind::Service},
    {TriggerKind::Command, VIEWCMD_SEND_IMAGE, MWCMD_SEND_IMAGE, RecordKind::Service},
    {TriggerKind::Command, VIEWCMD_SYNCHRONIZE, MWCMD_SYNCHRONIZE, RecordKind::Service},
    {TriggerKind::Command, VIEWCMD_CANCEL_SYNCHRONIZE, MWCMD_CANCEL_SYNCHRONIZE, RecordKind::Service},
    {TriggerKind::User, VIEWMSG_ASK_ADAPTER, MWCMD_REPORT_STACK_STATE, RecordKind::Folder},
};

} // namespace

// Kind and id must both match. The result points into the constant table, so it stays valid and
// needs no release.
const LinkTrigger* FindLinkTrigger(TriggerKind kind, uint32_t id)
{
    for (const LinkTrigger& trigger : kTriggers)
        if (trigger.kind == kind && trigger.id == id)
            return &trigger;
    return nullptr;
}

std::optional<uint32_t> ReadStatusCode(const uint8_t* data, size_t size)
{
    if (!data || size < ShellStatusCode::size())
        return std::nullopt;
    // Longer payloads are accepted and only the first four bytes count; a code above the last
    // known one is dropped here and never reaches OnStatus.
    const uint32_t code = bytes::ReadLE32(data);
    if (code > SHELLSTATUS_DEVICE_GONE)
        return std::nullopt;
    return code;
}

std::wstring ReadPayloadText(const uint8_t* data, size_t size)
{
    // The size is in bytes and the text in 16-bit units, so an odd last byte is ignored: 7 bytes
    // give 3 units.
    return data ? mainwnd::ReadTextField(data, size / 2) : std::wstring();
}

} // namespace btfolder
